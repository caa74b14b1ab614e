/*
 * Keeps the chain with first, last, count, a walk cursor and an index cache of the node last
 * reached by index. Every removal path asks FreeItem first and unlinks only after an accepted
 * release, raising through RaiseRefused otherwise, so a refusal leaves the chain as it was.
 * Appending keeps the cache valid; inserting and unlinking shift indexes and clear it. Only the
 * destructor logs a refusal instead of raising it.
 */
#include "foundation/uMyList.h"

#include <QtGlobal>

#include <cstdlib>

namespace cvn {

TMyList::~TMyList()
{
    // The subclass parts are gone here; what is left is the base release. A refused release
    // cannot be raised from a destructor, so the node is freed and the object left to its owner.
    TMyListNode* node = m_first;
    // Head, tail, cursor and count are reset first, so the list reads as empty while the detached
    // chain is released.
    m_first = m_last = m_cursor = nullptr;
    m_count = 0;
    while (node) {
        TMyListNode* next = node->m_next;
        try {
            // Exceptions from a subclass release or OnDestroyItem are caught, since one escaping a
            // destructor would end the program.
            if (!FreeItem(node->m_data, node->m_obj))
                qWarning("TMyList: an item still held data or an object when its list was destroyed");
        } catch (...) {
            qWarning("TMyList: releasing an item raised while its list was destroyed");
        }
        delete node;
        node = next;
    }
}

void TMyList::RaiseRefused()
{
    throw EMyListError(QStringLiteral("fDestroyItem returned false"));
}

void* TMyList::NewItem()
{
    return nullptr;
}

bool TMyList::FreeItem(void*& data, void*& obj)
{
    if (OnDestroyItem)
        OnDestroyItem(obj);
    // The handler gets the object by reference; unless it nulls it, and data is null too, the
    // release is refused.
    return data == nullptr && obj == nullptr;
}

int TMyList::Add(void* data)
{
    return AddObject(data, nullptr);
}

int TMyList::AddObject(void* data, void* obj)
{
    TMyListNode* node = NewNode();
    node->m_data = data;
    node->m_obj = obj;
    // NewNode has already appended and counted the node, so the first item added gets index 0.
    return m_count - 1;
}

void* TMyList::AddNew()
{
    void* data = NewItem();
    Add(data);
    return data;
}

bool TMyList::Delete(int index)
{
    TMyListNode* node = GetNodeAt(index);
    return RemoveNode(node);
}

bool TMyList::DeleteNode(TMyListNode*& node)
{
    return RemoveNode(node);
}

bool TMyList::Remove(void* data)
{
    TMyListNode* node = FindNode(data);
    return RemoveNode(node);
}

void TMyList::Clear()
{
    m_cursor = nullptr;
    InvalidateIndexCache();
    while (m_first) {
        TMyListNode* node = m_first;
        // Released before it is unlinked: a refusal leaves this item and all after it listed.
        if (!FreeItem(node->m_data, node->m_obj))
            RaiseRefused();
        // Unlinking only after the accepted release is what keeps a refused item and all after it
        // listed.
        m_first = node->m_next;
        if (m_first)
            m_first->m_prev = nullptr;
        else
            m_last = nullptr;
        --m_count;
        delete node;
    }
}

bool TMyList::InsertItem(int index, void* data, void* obj)
{
    auto* node = new TMyListNode;
    node->m_data = data;
    node->m_obj = obj;
    InsertNodeAt(index, node);
    return true;
}

bool TMyList::SetItem(int index, void* data)
{
    TMyListNode* node = GetNodeAt(index);
    if (!node)
        return false;
    // A local null is passed as the object, so OnDestroyItem sees null and the node's attached
    // object is neither released nor checked.
    void* obj = nullptr; // the attached object stays on the node
    if (!FreeItem(node->m_data, obj))
        RaiseRefused();
    node->m_data = data;
    return true;
}

bool TMyList::SetObject(int index, void* obj)
{
    TMyListNode* node = GetNodeAt(index);
    if (!node)
        return false;
    node->m_obj = obj;
    return true;
}

void* TMyList::GetItem(int index) const
{
    return GetNodeData(GetNodeAt(index));
}

void* TMyList::GetObject(int index) const
{
    const TMyListNode* node = GetNodeAt(index);
    return node ? node->m_obj : nullptr;
}

int TMyList::IndexOf(const void* data) const
{
    int i = 0;
    for (const TMyListNode* node = m_first; node; node = node->m_next, ++i)
        if (node->m_data == data)
            return i;
    return -1;
}

void TMyList::ClearObjects() noexcept
{
    for (TMyListNode* node = m_first; node; node = node->m_next)
        node->m_obj = nullptr;
}

void* TMyList::GetFirst() noexcept
{
    m_cursor = m_first;
    return GetNodeData(m_cursor);
}

void* TMyList::GetNext() noexcept
{
    if (!m_cursor)
        return nullptr;
    // A null cursor is never moved, so after the end GetNext keeps returning null until GetFirst.
    m_cursor = m_cursor->m_next;
    return GetNodeData(m_cursor);
}

TMyListNode* TMyList::GetNodeAt(int index) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    // Start from whichever known node is nearest: the first, the last or the one asked for last.
    TMyListNode* node = m_first;
    int at = 0;
    int distance = index;
    // Head or tail by distance: with 10 items and index 8 the tail is 1 step away against 8 from
    // the head, so the walk starts at the tail.
    if (m_count - 1 - index < distance) {
        node = m_last;
        at = m_count - 1;
        distance = m_count - 1 - index;
    }
    // The cache is taken only when strictly nearer: for index 4 with the cache on 3 it is one step
    // against four from the head.
    if (m_cacheNode && std::abs(index - m_cacheIndex) < distance) {
        node = m_cacheNode;
        at = m_cacheIndex;
    }
    while (at < index) {
        node = node->m_next;
        ++at;
    }
    while (at > index) {
        node = node->m_prev;
        --at;
    }
    // Every successful lookup moves the cache, so an ascending index loop walks one node per call.
    m_cacheNode = node;
    m_cacheIndex = index;
    return node;
}

TMyListNode* TMyList::FindNode(const void* data) const
{
    for (TMyListNode* node = m_first; node; node = node->m_next)
        if (node->m_data == data)
            return node;
    return nullptr;
}

bool TMyList::RemoveNode(TMyListNode*& node)
{
    if (!node)
        return false;
    // Release first: when the release is refused the node is still in its place and the list
    // stays whole (count, links, cursor).
    if (!FreeItem(node->m_data, node->m_obj))
        RaiseRefused();
    // The cursor moves to the following node so it never points at the node deleted below.
    if (m_cursor == node)
        m_cursor = node->m_next;
    Unlink(node);
    delete node;
    node = nullptr;
    return true;
}

TMyListNode* TMyList::NewNode()
{
    auto* node = new TMyListNode;
    AppendNode(node);
    return node;
}

void TMyList::AppendNode(TMyListNode* node) noexcept
{
    // Appending keeps every existing index, so the index cache stays valid.
    node->m_next = nullptr;
    node->m_prev = m_last;
    if (m_last)
        m_last->m_next = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
}

void TMyList::InsertNodeAt(int index, TMyListNode* node)
{
    // This lookup also sets the cache to the node that the insertion then shifts, hence the
    // invalidation at the end.
    TMyListNode* at = GetNodeAt(index);
    if (!at) {
        AppendNode(node);
        return;
    }
    node->m_prev = at->m_prev;
    node->m_next = at;
    if (at->m_prev)
        at->m_prev->m_next = node;
    else
        m_first = node;
    at->m_prev = node;
    ++m_count;
    InvalidateIndexCache();
}

void TMyList::Unlink(TMyListNode* node) noexcept
{
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_first = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_last = node->m_prev;
    node->m_prev = node->m_next = nullptr;
    --m_count;
    InvalidateIndexCache();
}

} // namespace cvn
