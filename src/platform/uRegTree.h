#pragma once
// The in-memory registry tree: keys with case-preserving names kept in case-insensitive order,
// values in file order (a new one where Wine would put it) with byte-exact data. The store guards every node with its
// lock; nothing here locks by itself.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <type_traits>
#include <vector>

namespace cvn::reg {

struct THive;

/// A readers-writer lock that lets a waiting writer in before new readers, so a stream of scan threads
/// cannot starve a fix. Not recursive: a thread takes it once. Usable with std::shared_lock and
/// std::unique_lock.
class TRegLock
{
public:
    TRegLock();
    ~TRegLock();
    TRegLock(const TRegLock&) = delete;
    TRegLock& operator=(const TRegLock&) = delete;
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t m_lock;
};

/// Memory for what a hive file holds (keys, names, value data), taken in large blocks that the kernel
/// may back with huge pages, and given back all at once with the hive. Loading a big hive then costs
/// a few allocations instead of millions. Single-threaded: it is filled while a hive is parsed.
class TArena
{
public:
    TArena() = default;
    ~TArena();
    TArena(const TArena&) = delete;
    TArena& operator=(const TArena&) = delete;

    /// `size` bytes aligned to `align` (a power of two up to 64).
    void* Allocate(size_t size, size_t align);
    /// Bytes reserved so far.
    size_t Reserved() const noexcept { return m_reserved; }

private:
    struct TBlock
    {
        void* base;
        size_t size;
    };
    std::vector<TBlock> m_blocks;
    char* m_pos = nullptr;
    char* m_end = nullptr;
    size_t m_next = size_t(256) << 10;
    size_t m_reserved = 0;
};

/// The lower-case form of one UTF-16 code unit, as names compare (a table built once).
char16_t FoldChar(char16_t c) noexcept;

/// Orders two names as the hive files keep them: code unit by code unit after folding, then the
/// shorter first. Negative, zero or positive.
int CompareNames(const char16_t* a, qsizetype na, const char16_t* b, qsizetype nb) noexcept;
inline int CompareNames(const QString& a, const QString& b) noexcept
{
    return CompareNames(reinterpret_cast<const char16_t*>(a.constData()), a.size(),
                        reinterpret_cast<const char16_t*>(b.constData()), b.size());
}
/// Equal without regard to case.
bool SameName(const char16_t* a, qsizetype na, const char16_t* b, qsizetype nb) noexcept;
inline bool SameName(const QString& a, const QString& b) noexcept
{
    return SameName(reinterpret_cast<const char16_t*>(a.constData()), a.size(),
                    reinterpret_cast<const char16_t*>(b.constData()), b.size());
}
/// Hash of the folded name (equal names without regard to case hash alike).
std::uint32_t FoldHash(const char16_t* s, qsizetype n) noexcept;

/// One value: name (empty = default value), type number and raw data.
struct TRegValue
{
    QString name;
    std::uint32_t type = 0;
    QByteArray data;
};

/// A hash table over the values of a key with many of them, built on the first lookup.
struct TValueIndex;
/// Where each value of a list sits once values were inserted or erased before its end.
struct TValueOrder;

/// A position in a value list; `TValue` is `TRegValue` or `const TRegValue`. Random access: the
/// list answers each step, so an iterator stays valid while no value is inserted or erased.
template <class TList, class TValue> class TValueIter
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TRegValue;
    using difference_type = std::ptrdiff_t;
    using pointer = TValue*;
    using reference = TValue&;

    TValueIter() = default;
    TValueIter(TList* list, std::size_t at) noexcept : m_list(list), m_at(at) {}
    /// A mutable position converts to a read-only one.
    template <class L, class V>
    requires(std::is_const_v<TValue> && !std::is_const_v<V>) TValueIter(const TValueIter<L, V>& other)
    noexcept : m_list(other.List()), m_at(other.Index()) {}

    std::size_t Index() const noexcept { return m_at; }
    TList* List() const noexcept { return m_list; }

    reference operator*() const noexcept { return (*m_list)[m_at]; }
    pointer operator->() const noexcept { return &(*m_list)[m_at]; }
    reference operator[](difference_type n) const noexcept { return (*m_list)[std::size_t(difference_type(m_at) + n)]; }
    TValueIter& operator++() noexcept { return ++m_at, *this; }
    TValueIter& operator--() noexcept { return --m_at, *this; }
    TValueIter operator++(int) noexcept { return TValueIter(m_list, m_at++); }
    TValueIter operator--(int) noexcept { return TValueIter(m_list, m_at--); }
    TValueIter& operator+=(difference_type n) noexcept { return m_at = std::size_t(difference_type(m_at) + n), *this; }
    TValueIter& operator-=(difference_type n) noexcept { return m_at = std::size_t(difference_type(m_at) - n), *this; }
    friend TValueIter operator+(TValueIter it, difference_type n) noexcept { return it += n; }
    friend TValueIter operator+(difference_type n, TValueIter it) noexcept { return it += n; }
    friend TValueIter operator-(TValueIter it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(const TValueIter& a, const TValueIter& b) noexcept
    {
        return difference_type(a.m_at) - difference_type(b.m_at);
    }
    friend bool operator==(const TValueIter& a, const TValueIter& b) noexcept { return a.m_at == b.m_at; }
    friend auto operator<=>(const TValueIter& a, const TValueIter& b) noexcept { return a.m_at <=> b.m_at; }

private:
    TList* m_list = nullptr;
    std::size_t m_at = 0;
};

/// The values of a key. A value, once stored, stays in its slot until it is erased: the first slots
/// may come from the hive's arena (as the loader makes them, exactly the size the file needs), and
/// growing moves them all to the heap. While values are only appended, positions are slots; the
/// first insert or erase before the end of a list with many values gives it an order of its own
/// (blocks of slots), so that inserting, erasing and finding a value cost about the same whatever
/// the list's size and wherever the value goes. A list with many values finds one by name through a
/// hash table of slots, which no insert or erase invalidates.
class TValueList
{
public:
    using iterator = TValueIter<TValueList, TRegValue>;
    using const_iterator = TValueIter<const TValueList, const TRegValue>;

    TValueList() = default;
    ~TValueList();
    TValueList(const TValueList&) = delete;
    TValueList& operator=(const TValueList&) = delete;

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    TRegValue& operator[](std::size_t i) noexcept { return m_data[m_order ? SlotAt(i) : i]; }
    const TRegValue& operator[](std::size_t i) const noexcept { return m_data[m_order ? SlotAt(i) : i]; }
    iterator begin() noexcept { return iterator(this, 0); }
    iterator end() noexcept { return iterator(this, m_size); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, m_size); }
    TRegValue& back() noexcept { return (*this)[m_size - 1]; }

    void push_back(TRegValue&& v);
    void push_back(const TRegValue& v) { push_back(TRegValue(v)); }
    /// Inserts before index `at` (at the end when `at` is past it).
    void insert(std::size_t at, TRegValue&& v);
    /// Where Wine puts a new value: found by halving on the names' order, so a key whose values
    /// are in name order (as every hive Wine wrote) stays in name order.
    std::size_t InsertionPoint(const QString& name) const noexcept;
    /// Erases the value at `pos`; returns the position that now holds the next value.
    iterator erase(const_iterator pos);
    void reserve(std::size_t n);
    /// Room for `n` values in `arena`; only while the list is empty and has no storage.
    void ReserveIn(TArena& arena, std::size_t n);
    /// Index of the value named `s` (any case), or -1. Safe from many readers at once; the caller holds
    /// the store's lock for reading at least.
    qsizetype Find(const char16_t* s, qsizetype n) const;
    /// The value named `s` (any case), or null; as Find, without working out its index.
    const TRegValue* Named(const char16_t* s, qsizetype n) const;
    /// Forgets the name index (after a value was renamed in place; writers only).
    void DropIndex() noexcept;
    /// The name index, once a lookup has built it (null before, and after DropIndex).
    const TValueIndex* NameIndex() const noexcept { return m_index.load(std::memory_order_acquire); }

private:
    std::uint32_t SlotAt(std::size_t i) const noexcept;
    /// The slot of the value named `s`, or -1.
    qsizetype FindSlot(const char16_t* s, qsizetype n) const;
    const TValueIndex* BuiltIndex() const;
    void Grow(std::size_t n);
    /// A slot to put a new value in (a freed one first); writers only.
    std::uint32_t TakeSlot();
    /// Gives the list an order of its own (positions stop being slots).
    void Order();
    void Indexed(std::uint32_t slot) noexcept;
    void Unindexed(std::uint32_t slot) noexcept;
    void Restart() noexcept;

    mutable std::atomic<TValueIndex*> m_index{nullptr};

    TRegValue* m_data = nullptr;
    TValueOrder* m_order = nullptr; ///< null while positions are slots
    std::uint32_t m_size = 0;       ///< values in the list
    std::uint32_t m_slots = 0;      ///< slots in use, freed ones included
    std::uint32_t m_cap = 0;
    bool m_heap = false;
};

/// Key flags.
enum TKeyFlag : std::uint16_t
{
    kfLink = 0x0001,     ///< a symbolic link: SymbolicLinkValue (REG_LINK) names the target
    kfVolatile = 0x0002, ///< kept in memory only, never written
    kfDeleted = 0x0004,  ///< removed from the tree; only handles still hold it
    kfMount = 0x0008,    ///< a mount point: opening it opens `mount` (HKU\<sid>_Classes)
    kfVirtual = 0x0010,  ///< a node of our own above the hives (the registry root, HKEY_USERS)
};

/// A hash table over the children of a key with many of them, built on the first lookup.
struct TChildIndex;

/// The children of a key in order: a vector with room at both ends, so that keys added before the
/// first or after the last (an import in either order) and keys taken from either end (a key deleted
/// with its subkeys) cost a constant each.
class TChildList
{
public:
    using value_type = struct TRegKey*;
    using iterator = TRegKey**;
    using const_iterator = TRegKey* const*;

    TChildList() = default;
    TChildList(std::initializer_list<TRegKey*> keys) { *this = keys; }
    ~TChildList();
    TChildList(const TChildList&) = delete;
    TChildList& operator=(const TChildList&) = delete;
    TChildList& operator=(std::initializer_list<TRegKey*> keys);

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    TRegKey* operator[](std::size_t i) const noexcept { return m_data[m_first + i]; }
    TRegKey* front() const noexcept { return m_data[m_first]; }
    TRegKey* back() const noexcept { return m_data[m_first + m_size - 1]; }
    iterator begin() noexcept { return m_data + m_first; }
    iterator end() noexcept { return m_data + m_first + m_size; }
    const_iterator begin() const noexcept { return m_data + m_first; }
    const_iterator end() const noexcept { return m_data + m_first + m_size; }

    void push_back(TRegKey* key) { insert(end(), key); }
    /// Inserts before `pos`, moving whichever side is shorter.
    iterator insert(const_iterator pos, TRegKey* key);
    iterator erase(const_iterator pos) noexcept;
    void clear() noexcept { m_first = m_cap / 2, m_size = 0; }

private:
    void Regrow(std::size_t atLeast);

    TRegKey** m_data = nullptr;
    std::size_t m_cap = 0;
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

/// Where a mount point leads: a key path below a root node.
struct TMountTarget
{
    struct TRegKey* root = nullptr;
    std::vector<QString> path;
};

/// One key. Children are owned by their parent; a deleted key that handles still use is owned by
/// the store's orphan list until its last handle is closed.
struct TRegKey
{
    QString name;
    TRegKey* parent = nullptr;
    THive* hive = nullptr;
    TChildList children; ///< in CompareNames order
    TValueList values;   ///< in file order; a new value where Wine would put it
    std::unique_ptr<QString> className;
    std::unique_ptr<TMountTarget> mount;
    std::uint64_t modified = 0;               ///< last write time as FILETIME
    std::uint32_t seconds = 0;                ///< unix seconds as the hive file wrote them beside the key
    std::atomic<TChildIndex*> index{nullptr}; ///< for keys with many children; kept through additions and removals
    std::atomic<std::int32_t> handles{0};
    std::uint16_t flags = 0;

    TRegKey() = default;
    /// Keys come from the heap or from a hive's arena; deleting an arena key runs its destructor only.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* at) noexcept { return at; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}
    /// A new key in `arena` (freed with the arena).
    static TRegKey* NewIn(TArena& arena);
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    ~TRegKey();

    bool Has(std::uint16_t f) const noexcept { return (flags & f) != 0; }

    /// Index of the child named `name` (any case), or -1; `insertAt` receives where it belongs. A binary
    /// search of the ordered children.
    qsizetype FindChild(const char16_t* s, qsizetype n, qsizetype* insertAt = nullptr) const noexcept;
    /// The child named `s` (any case), or null: hashed by folded name once a key has many children.
    /// Safe from many readers at once; the caller holds the store's lock for reading at least.
    TRegKey* Lookup(const char16_t* s, qsizetype n) const;
    TRegKey* Child(const QString& n) const
    {
        return Lookup(reinterpret_cast<const char16_t*>(n.constData()), n.size());
    }
    /// Inserts a new child (the name must not exist) and returns it.
    TRegKey* AddChild(const QString& n);
    /// Inserts `child` (named, its name not taken yet) in order and returns it.
    TRegKey* InsertChild(TRegKey* child);
    /// Takes `child` out of the children (it is not freed).
    void DetachChild(TRegKey* child) noexcept;

    /// Index of the value named `n` (any case), or -1.
    qsizetype FindValue(const QString& n) const noexcept;
    const TRegValue* Value(const QString& n) const noexcept;

    /// Depth below the hive root (the root is 0).
    int Depth() const noexcept;
};

/// Forgets the child index of `key` (after its children changed; writers only).
void DropIndex(TRegKey* key) noexcept;

/// FILETIME of a unix time in seconds, and the seconds Wine writes beside a key for a FILETIME.
inline constexpr std::uint64_t kTicksPerSecond = 10000000ull;
inline constexpr std::uint64_t kTicks1601To1970 = 86400ull * (369ull * 365ull + 89ull) * kTicksPerSecond;
inline std::uint64_t FileTimeFromUnix(std::uint32_t seconds) noexcept
{
    return std::uint64_t(seconds) * kTicksPerSecond + kTicks1601To1970;
}
inline std::uint32_t UnixFromFileTime(std::uint64_t ft) noexcept
{
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(kTicks1601To1970)) /
                                      static_cast<std::int64_t>(kTicksPerSecond));
}
/// The current time as FILETIME.
std::uint64_t NowFileTime() noexcept;

} // namespace cvn::reg
