#include "foundation/uMyList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace cvn;

namespace {

// A list of int records, as the program's record lists use the base: it owns the data, and its
// attached objects must be released by the handler or cleared.
class TIntList : public TMyList
{
public:
    ~TIntList() override { Clear(); }
    void* NewItem() override
    {
        ++made;
        return new int(0);
    }
    bool FreeItem(void*& data, void*& obj) override
    {
        void* none = nullptr;
        if (!TMyList::FreeItem(none, obj)) // the object first: a refusal keeps the record
            return false;
        delete static_cast<int*>(data);
        data = nullptr;
        ++freed;
        return true;
    }
    int AddInt(int v) { return Add(new int(v)); }
    int IntAt(int i) const { return *static_cast<int*>(GetItem(i)); }
    std::vector<int> Values() const
    {
        std::vector<int> out;
        for (void* p : *this)
            out.push_back(*static_cast<int*>(p));
        return out;
    }
    int made = 0;
    int freed = 0;
};

struct TObj
{
    int* releases;
};

// Walks the chain both ways and checks it against the count.
void ExpectConsistent(const TMyList& list)
{
    int n = 0;
    const TMyListNode* prev = nullptr;
    for (const TMyListNode* node = list.GetFirstNode(); node; node = TMyList::GetNextNode(node)) {
        EXPECT_EQ(TMyList::GetPrevNode(node), prev);
        prev = node;
        ++n;
    }
    EXPECT_EQ(prev, list.GetLastNode());
    EXPECT_EQ(n, list.GetCount());
    EXPECT_EQ(list.ItemCount(), list.GetCount());
    EXPECT_EQ(list.GetFirstNode() == nullptr, list.GetCount() == 0);
}

} // namespace

TEST(MyList, EmptyList)
{
    TMyList list;
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.GetObject(0), nullptr);
    EXPECT_FALSE(list.Delete(0));
    EXPECT_FALSE(list.SetItem(0, nullptr));
    EXPECT_FALSE(list.SetObject(0, nullptr));
    EXPECT_EQ(list.IndexOf(&list), -1);
    TMyListNode* none = nullptr;
    EXPECT_FALSE(list.DeleteNode(none));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(TMyList::GetNextNode(nullptr), nullptr);
    EXPECT_EQ(TMyList::GetNodeData(nullptr), nullptr);
}

TEST(MyList, AddInsertAndIndexes)
{
    TIntList list;
    EXPECT_EQ(list.AddInt(1), 0);
    EXPECT_EQ(list.AddInt(2), 1);
    EXPECT_TRUE(list.InsertItem(2, new int(3), nullptr));  // at the count: appended
    EXPECT_TRUE(list.InsertItem(-1, new int(4), nullptr)); // negative: appended
    EXPECT_TRUE(list.InsertItem(0, new int(0), nullptr));  // a new first item
    EXPECT_TRUE(list.InsertItem(2, new int(9), nullptr));  // before the third
    EXPECT_TRUE(list.InsertItem(99, new int(5), nullptr));
    EXPECT_EQ(list.Values(), (std::vector<int>{0, 1, 9, 2, 3, 4, 5}));
    ExpectConsistent(list);
    for (int i = 6; i >= 0; --i) // backward index walk
        EXPECT_EQ(list.IntAt(i), list.Values()[std::size_t(i)]);
    EXPECT_EQ(list.GetItem(7), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    int* added = static_cast<int*>(list.AddNew());
    EXPECT_EQ(list.made, 1);
    EXPECT_EQ(list.GetItem(7), added);
    EXPECT_EQ(list.IndexOf(added), 7);
}

TEST(MyList, IndexCacheFollowsStructuralChanges)
{
    TIntList list;
    for (int i = 0; i < 100; ++i)
        list.AddInt(i);
    EXPECT_EQ(list.IntAt(50), 50);
    list.InsertItem(10, new int(-1), nullptr);
    EXPECT_EQ(list.IntAt(50), 49);
    EXPECT_EQ(list.IntAt(51), 50);
    list.Delete(0);
    EXPECT_EQ(list.IntAt(50), 50);
    list.AddInt(100);
    EXPECT_EQ(list.IntAt(49), 49);
    EXPECT_EQ(list.IntAt(100), 100);
    // Deleting in an index loop from the back, as the path lists do.
    for (int i = list.GetCount() - 1; i >= 0; --i)
        if (list.IntAt(i) % 2)
            list.Delete(i);
    EXPECT_EQ(list.GetCount(), 50); // 2, 4, ..., 100
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(list.IntAt(i), 2 * (i + 1));
    ExpectConsistent(list);
}

TEST(MyList, RefusedReleaseRaisesAndKeepsTheItem)
{
    TIntList list;
    int releases = 0;
    TObj obj{&releases};
    list.AddInt(1);
    list.AddObject(new int(2), &obj);
    list.AddInt(3);
    EXPECT_THROW(list.Delete(1), EMyListError);
    try {
        list.Delete(1);
    } catch (const ECvnException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("fDestroyItem returned false"));
    }
    // Raised before the unlink: the item, its data and the chain are all intact.
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetObject(1), &obj);
    ExpectConsistent(list);
    EXPECT_THROW(list.Remove(list.GetItem(1)), EMyListError);
    TMyListNode* node = TMyList::GetNextNode(list.GetFirstNode());
    EXPECT_THROW(list.DeleteNode(node), EMyListError);
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(list.GetCount(), 3);

    // Clear stops at the refused item and keeps it and all after it.
    EXPECT_THROW(list.Clear(), EMyListError);
    EXPECT_EQ(list.Values(), (std::vector<int>{2, 3}));
    ExpectConsistent(list);

    list.ClearObjects();
    EXPECT_EQ(list.GetObject(0), nullptr);
    EXPECT_TRUE(list.Delete(0));
    EXPECT_EQ(list.Values(), (std::vector<int>{3}));
    EXPECT_EQ(releases, 0);
}

TEST(MyList, DestroyHandlerReleasesEveryObjectOnce)
{
    int releases = 0;
    {
        TIntList list;
        list.OnDestroyItem = [](void*& obj) {
            auto* o = static_cast<TObj*>(obj);
            ++*o->releases;
            delete o;
            obj = nullptr;
        };
        for (int i = 0; i < 5; ++i)
            list.AddObject(new int(i), new TObj{&releases});
        EXPECT_TRUE(list.Delete(2));
        EXPECT_EQ(releases, 1);
        list.Clear();
        EXPECT_EQ(releases, 5);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.freed, 5);
        list.AddObject(new int(9), new TObj{&releases});
    } // the destructor releases the rest through the same handler
    EXPECT_EQ(releases, 6);
}

TEST(MyList, SetItemAndSetObject)
{
    TIntList list;
    int releases = 0;
    TObj a{&releases}, b{&releases};
    list.AddObject(new int(1), &a);
    // The old data is released; the attached object stays and is not passed to the handler.
    int handlerCalls = 0;
    void* seen = &list;
    list.OnDestroyItem = [&](void*& obj) {
        ++handlerCalls;
        seen = obj;
    };
    EXPECT_TRUE(list.SetItem(0, new int(7)));
    EXPECT_EQ(list.IntAt(0), 7);
    EXPECT_EQ(list.GetObject(0), &a);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(seen, nullptr);
    int eight = 8;
    EXPECT_FALSE(list.SetItem(1, &eight));
    EXPECT_TRUE(list.SetObject(0, &b)); // not released
    EXPECT_EQ(list.GetObject(0), &b);
    EXPECT_EQ(releases, 0);
    list.OnDestroyItem = nullptr;
    list.ClearObjects();
}

TEST(MyList, BaseReleaseRefusesDataItCannotFree)
{
    // The base keeps bare pointers and cannot release them; only null data goes.
    class TBareList : public TMyList
    {
    public:
        ~TBareList() override
        {
            letGo = true;
            Clear();
        }
        bool FreeItem(void*& data, void*& obj) override
        {
            if (letGo)
                data = nullptr;
            return TMyList::FreeItem(data, obj);
        }
        bool letGo = false;
    };
    TBareList list;
    int x = 0, y = 0;
    list.Add(&x);
    EXPECT_THROW(list.SetItem(0, &y), EMyListError);
    EXPECT_EQ(list.GetItem(0), &x);
    list.Add(nullptr);
    EXPECT_TRUE(list.Delete(1));
    EXPECT_THROW(list.Delete(0), EMyListError);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(MyList, CursorWalkAndRemovalUnderTheCursor)
{
    TIntList list;
    for (int i = 0; i < 4; ++i)
        list.AddInt(i);
    std::vector<int> seen;
    for (void* p = list.GetFirst(); p; p = list.GetNext())
        seen.push_back(*static_cast<int*>(p));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.GetNext(), nullptr); // stays at the end

    list.GetFirst();
    void* second = list.GetNext(); // cursor on 1
    EXPECT_TRUE(list.Remove(second));
    // The cursor moved to the successor: the next step gives 3.
    EXPECT_EQ(*static_cast<int*>(list.GetNext()), 3);
    EXPECT_TRUE(list.Delete(list.GetCount() - 1)); // the last item, under the cursor
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.Values(), (std::vector<int>{0, 2}));

    list.GetFirst();
    list.Clear();
    EXPECT_EQ(list.GetNext(), nullptr);
}

TEST(MyList, RemoveTakesOnlyTheFirstOccurrence)
{
    class TPtrList : public TMyList
    {
    public:
        bool FreeItem(void*& data, void*& obj) override
        {
            data = nullptr; // bare pointers, owned elsewhere
            return TMyList::FreeItem(data, obj);
        }
    };
    TPtrList list;
    int a = 0, b = 0;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0), &b);
    EXPECT_EQ(list.GetItem(1), &a);
    EXPECT_FALSE(list.Remove(&list));
    EXPECT_EQ(list.IndexOf(&a), 1);
    ExpectConsistent(list);
    list.Clear();
}
