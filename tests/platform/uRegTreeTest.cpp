#include "platform/uRegTree.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

using namespace cvn::reg;

TEST(TRegTree, NamesOrderAsWineWritesThem)
{
    // Folded code units first, then the shorter name: '_' (0x5f) sorts before letters, '[' too.
    QStringList names = {"b", "A", "a_", "_x", "ab", "[k", "Z", QString::fromUtf16(u"\u00e9"), "a b", "a"};
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& x, const QString& y) { return CompareNames(x, y) < 0; });
    EXPECT_EQ(names, QStringList({"[k", "_x", "A", "a", "a b", "a_", "ab", "b", "Z", QString::fromUtf16(u"\u00e9")}))
        << "A and a are equal and keep their order";
    EXPECT_EQ(CompareNames("Software", "SOFTWARE"), 0);
    EXPECT_TRUE(SameName(QString::fromUtf16(u"\u00c9T\u00c9"), QString::fromUtf16(u"\u00e9t\u00e9")));
    EXPECT_FALSE(SameName("abc", "abd"));
    EXPECT_EQ(FoldHash(u"ABC", 3), FoldHash(u"abc", 3));
}

TEST(TRegTree, ChildrenStayOrderedAndFoundInAnyCase)
{
    TRegKey root;
    for (const char* n : {"delta", "Alpha", "charlie", "Bravo"})
        root.AddChild(QString::fromLatin1(n));
    QStringList order;
    for (const TRegKey* c : root.children)
        order << c->name;
    EXPECT_EQ(order, QStringList({"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_EQ(root.Child("BRAVO")->name, "Bravo");
    EXPECT_EQ(root.Child("echo"), nullptr);
    TRegKey* c = root.Child("charlie");
    root.DetachChild(c);
    EXPECT_EQ(root.Child("Charlie"), nullptr);
    EXPECT_EQ(c->parent, nullptr);
    delete c;
}

TEST(TRegTree, ValueListGrowsOutOfItsArenaAndErases)
{
    TArena arena;
    TRegKey key;
    key.values.ReserveIn(arena, 2);
    for (int i = 0; i < 7; ++i)
        key.values.push_back(TRegValue{QStringLiteral("v%1").arg(i), 1, QByteArray(i, 'x')});
    ASSERT_EQ(key.values.size(), 7u);
    key.values.erase(key.values.begin() + 1);
    key.values.erase(key.values.end() - 1);
    QStringList names;
    for (const TRegValue& v : key.values)
        names << v.name;
    EXPECT_EQ(names, QStringList({"v0", "v2", "v3", "v4", "v5"}));
    EXPECT_EQ(key.FindValue("V3"), 2);
    EXPECT_EQ(key.Value("v4")->data, QByteArray(4, 'x'));
}

// A big key added to from both ends and emptied from both ends keeps its order and its child index: a
// removal never makes the next lookup rebuild the index over every remaining child.
TEST(TRegTree, BigKeysKeepOrderAndIndexThroughAdditionsAndRemovals)
{
    constexpr int kCount = 600;
    TRegKey root;
    for (int i = kCount - 1; i >= 0; i -= 2) // descending, then ascending, then in the middle
        root.AddChild(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 0; i < kCount; i += 4)
        root.AddChild(QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 2; i < kCount; i += 4)
        root.AddChild(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_EQ(root.children.size(), size_t(kCount));
    for (size_t i = 1; i < root.children.size(); ++i)
        ASSERT_LT(CompareNames(root.children[i - 1]->name, root.children[i]->name), 0) << i;
    ASSERT_NE(root.Child("k0300"), nullptr);
    const TChildIndex* index = root.index.load();
    ASSERT_NE(index, nullptr);
    // Take children from the back, the front and the middle; each stays found until it goes.
    const struct
    {
        const char* name;
    } removals[] = {{"k0599"}, {"K0000"}, {"k0300"}, {"k0001"}, {"k0598"}, {"k0150"}};
    for (const auto& r : removals) {
        TRegKey* c = root.Child(QString::fromLatin1(r.name));
        ASSERT_NE(c, nullptr) << r.name;
        root.DetachChild(c);
        EXPECT_EQ(root.Child(QString::fromLatin1(r.name)), nullptr) << r.name;
        EXPECT_EQ(c->parent, nullptr);
        delete c;
        EXPECT_EQ(root.index.load(), index) << "the index is kept through removing " << r.name;
    }
    EXPECT_EQ(root.children.size(), size_t(kCount) - std::size(removals));
    EXPECT_EQ(root.Child("K0002")->name, "k0002");
    EXPECT_EQ(root.children.front()->name, "k0002");
    EXPECT_EQ(root.children.back()->name, "k0597");
    root.AddChild("k0300");
    EXPECT_EQ(root.Child("K0300")->name, "k0300");
}

// Values of a crowded key are found in any case after appends, inserts and erases.
TEST(TRegTree, CrowdedValuesAreFoundAfterEveryKindOfChange)
{
    TRegKey key;
    for (int i = 0; i < 200; ++i)
        key.values.push_back(TRegValue{QStringLiteral("v%1").arg(i), 4, QByteArray(1, char(i))});
    EXPECT_EQ(key.FindValue("V150"), 150);
    key.values.push_back(TRegValue{QStringLiteral("Late"), 1, {}});
    EXPECT_EQ(key.FindValue("late"), 200);
    key.values.insert(0, TRegValue{QStringLiteral("First"), 1, {}});
    EXPECT_EQ(key.FindValue("v150"), 151);
    key.values.erase(key.values.begin() + 10);
    EXPECT_EQ(key.FindValue("v8"), 9);
    EXPECT_EQ(key.FindValue("v9"), -1);
    EXPECT_EQ(key.FindValue("v10"), 10);
    EXPECT_EQ(key.FindValue("first"), 0);
    EXPECT_EQ(key.FindValue("missing"), -1);
    EXPECT_EQ(key.Value("V199")->data, QByteArray(1, char(199)));
}

TEST(TRegTree, ArenaKeysAndHeapKeysFreeAlike)
{
    // A tree mixing keys from an arena and from the heap is freed through its root either way.
    TArena arena;
    auto* root = TRegKey::NewIn(arena);
    root->name = "root";
    TRegKey* heapChild = root->AddChild("heap");
    TRegKey* arenaChild = TRegKey::NewIn(arena);
    arenaChild->name = "arena";
    root->InsertChild(arenaChild);
    heapChild->AddChild("leaf");
    EXPECT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children.front(), arenaChild);
    EXPECT_GT(arena.Reserved(), 0u);
    delete root; // runs every destructor; the arena's memory goes with the arena
}

TEST(TRegTree, FileTimesAndUnixSeconds)
{
    EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000ull);
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(1700000000)), 1700000000u);
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(1700000000) + 9999999), 1700000000u) << "seconds are cut, not rounded";
    EXPECT_GT(NowFileTime(), FileTimeFromUnix(1700000000));
}
