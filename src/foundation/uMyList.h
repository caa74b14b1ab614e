#pragma once
// The program's base list: a doubly linked chain of nodes, each carrying one data pointer and
// one attached object, with a built-in cursor for sequential walks, a virtual item factory
// (`NewItem`) and a virtual item release (`FreeItem`). Lists of records derive from it and
// decide what an item's data is; the base class stores bare pointers and allocates nothing for
// them.
//
// The list never forgets an item silently: every release passes through `FreeItem`, and when
// that reports that the item still holds something the list raises `EMyListError` ("fDestroyItem
// returned false") and keeps the item where it was. With the base `FreeItem` both the data and
// the attached object must be null afterwards, so a list whose items carry objects either lets
// `OnDestroyItem` release each object or calls `ClearObjects` before it deletes items.
//
// Attached objects are untyped references (`void*`): the list never owns them and never
// dereferences them; only the owner's `OnDestroyItem` handler knows what they are.
//
// Not thread-safe: one thread at a time.

#include "platform/uCvnException.h"

#include <cstdint>
#include <functional>
#include <iterator>

namespace cvn {

/// Raised when an item cannot be released; the list is unchanged by the failed release.
class EMyListError : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

/// One link of the chain. Only the list changes it; readers use its getters.
class TMyListNode
{
public:
    void* Data() const noexcept { return m_data; }
    void* Object() const noexcept { return m_obj; }

private:
    friend class TMyList;
    void* m_data = nullptr;
    void* m_obj = nullptr;
    TMyListNode* m_prev = nullptr;
    TMyListNode* m_next = nullptr;
};

class TMyList
{
public:
    /// Receives the attached object of an item being released, by reference; it is expected to
    /// release the object and set the reference to null.
    using TDestroyItemEvent = std::function<void(void*& obj)>;

    /// An empty list: no nodes, no cursor, no `OnDestroyItem` handler.
    TMyList() = default;
    /// Clears the list. C++ destructors do not reach a subclass's overrides, so a subclass whose
    /// `FreeItem` or `Clear` does more than the base must clear in its own destructor. A refused
    /// release here is not raised (a destructor must not throw): the node goes, the object stays
    /// with its owner.
    virtual ~TMyList();

    TMyList(const TMyList&) = delete;
    TMyList& operator=(const TMyList&) = delete;

    /// A new item's data for `AddNew`; the base gives null.
    virtual void* NewItem();
    /// Releases one item. Base: calls `OnDestroyItem` (when set) with the object; true exactly
    /// when data and object are both null afterwards. False makes the list raise `EMyListError`.
    virtual bool FreeItem(void*& data, void*& obj);
    /// `AddObject(data, nullptr)`.
    virtual int Add(void* data);
    /// Appends an item; returns its index (count - 1).
    virtual int AddObject(void* data, void* obj);
    /// Appends an item made by `NewItem`; returns its data.
    virtual void* AddNew();
    /// Removes the item at `index`: true when released, false when there is no item there.
    /// Raises `EMyListError` (item kept) when `FreeItem` refuses.
    virtual bool Delete(int index);
    /// As `Delete`, for a node of this list; sets `node` to null on success; false for null.
    virtual bool DeleteNode(TMyListNode*& node);
    /// Removes the first item whose data pointer is `data`; false when there is none.
    virtual bool Remove(void* data);
    /// Removes all items in chain order. When `FreeItem` refuses one, the items from that one on
    /// stay in the list and `EMyListError` is raised. The cursor is null afterwards.
    virtual void Clear();

    /// Inserts an item before the one at `index`; appends when there is none (index negative,
    /// equal to the count or beyond). Always true.
    bool InsertItem(int index, void* data, void* obj);
    /// Replaces the data at `index` after releasing the old data through `FreeItem` (with a null
    /// object: the attached object stays). False when there is no item at `index`; raises
    /// `EMyListError` (old data kept) when the release is refused.
    bool SetItem(int index, void* data);
    /// Replaces the attached object at `index`; the old one is neither released nor passed to
    /// `OnDestroyItem`. False when there is no item at `index`.
    bool SetObject(int index, void* obj);
    /// Data at `index`; null when there is none.
    void* GetItem(int index) const;
    /// Attached object at `index`; null when there is none.
    void* GetObject(int index) const;
    /// Index of the first item whose data pointer is `data`; -1 when none.
    int IndexOf(const void* data) const;
    /// Sets every attached object to null without releasing any.
    void ClearObjects() noexcept;

    int GetCount() const noexcept { return m_count; }
    int ItemCount() const noexcept { return m_count; }

    /// Puts the cursor on the first node and returns its data; null when empty.
    void* GetFirst() noexcept;
    /// Moves the cursor on and returns the data there; null (cursor null) at the end, and null
    /// without moving when the cursor is already null.
    void* GetNext() noexcept;

    TMyListNode* GetFirstNode() const noexcept { return m_first; }
    TMyListNode* GetLastNode() const noexcept { return m_last; }
    static TMyListNode* GetNextNode(const TMyListNode* node) noexcept { return node ? node->m_next : nullptr; }
    static TMyListNode* GetPrevNode(const TMyListNode* node) noexcept { return node ? node->m_prev : nullptr; }
    static void* GetNodeData(const TMyListNode* node) noexcept { return node ? node->m_data : nullptr; }

    TDestroyItemEvent OnDestroyItem;

    /// Range-for over the data pointers, in chain order. Removing the current item invalidates
    /// the iterator (use the node operations or the cursor for that).
    class TDataIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = void*;
        using difference_type = std::ptrdiff_t;
        using pointer = void* const*;
        using reference = void*;

        explicit TDataIterator(const TMyListNode* node = nullptr) : m_node(node) {}
        void* operator*() const noexcept { return m_node->Data(); }
        TDataIterator& operator++() noexcept
        {
            m_node = GetNextNode(m_node);
            return *this;
        }
        TDataIterator operator++(int) noexcept
        {
            TDataIterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const TDataIterator& other) const noexcept { return m_node == other.m_node; }
        bool operator!=(const TDataIterator& other) const noexcept { return m_node != other.m_node; }

    private:
        const TMyListNode* m_node;
    };
    TDataIterator begin() const noexcept { return TDataIterator(m_first); }
    TDataIterator end() const noexcept { return TDataIterator(); }

protected:
    /// The node at `index`; null when `index` is negative or not below the count. Sequential
    /// index loops are cheap: the walk starts from the last node asked for when that is nearer.
    TMyListNode* GetNodeAt(int index) const;
    /// First node whose data pointer is `data`; null when none.
    TMyListNode* FindNode(const void* data) const;
    /// Releases and unlinks `node` (see `Delete`); false for null.
    bool RemoveNode(TMyListNode*& node);
    /// Lets a subclass fill an item's fields in place (both null in a new node).
    static void*& NodeDataRef(TMyListNode* node) noexcept { return node->m_data; }
    static void*& NodeObjectRef(TMyListNode* node) noexcept { return node->m_obj; }

private:
    TMyListNode* NewNode();
    void AppendNode(TMyListNode* node) noexcept;
    void InsertNodeAt(int index, TMyListNode* node);
    void Unlink(TMyListNode* node) noexcept;
    void InvalidateIndexCache() const noexcept
    {
        m_cacheNode = nullptr;
        m_cacheIndex = -1;
    }
    [[noreturn]] static void RaiseRefused();

    TMyListNode* m_first = nullptr;
    TMyListNode* m_last = nullptr;
    TMyListNode* m_cursor = nullptr;
    int m_count = 0;
    // The node last reached by index, so that index loops walk one step per index.
    mutable TMyListNode* m_cacheNode = nullptr;
    mutable int m_cacheIndex = -1;
};

} // namespace cvn
