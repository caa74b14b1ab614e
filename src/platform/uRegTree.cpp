#include "platform/uRegTree.h"

#include <QChar>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <sys/random.h>

namespace cvn::reg {

namespace {

/// The next number of a splitmix64 sequence.
std::uint64_t SplitMix(std::uint64_t& state) noexcept
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct TFoldTable
{
    char16_t map[65536];
    std::uint64_t seed[4]; // of the name hash, new in each process: no file can aim at its slots
    TFoldTable() noexcept
    {
        for (std::uint32_t c = 0; c < 65536; ++c) {
            // Surrogate halves stay as they are: folding works on code units, as the hive files do.
            if (c >= 0xD800 && c <= 0xDFFF)
                map[c] = char16_t(c);
            else
                map[c] = char16_t(QChar::toLower(char32_t(c)) <= 0xFFFF ? QChar::toLower(char32_t(c)) : c);
        }
        std::uint64_t state = 0;
        if (::getrandom(&state, sizeof state, GRND_NONBLOCK) != ssize_t(sizeof state))
            state = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    std::uint64_t(reinterpret_cast<std::uintptr_t>(this));
        for (std::uint64_t& part : seed)
            part = SplitMix(state) | 1;
    }
};

__extension__ typedef unsigned __int128 TWide;

/// The high and low halves of a 128-bit product, mixed.
inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) noexcept
{
    const TWide p = static_cast<TWide>(a) * b;
    return std::uint64_t(p) ^ std::uint64_t(p >> 64);
}

const TFoldTable& Folds() noexcept
{
    static const TFoldTable table;
    return table;
}

inline char16_t Fold(const char16_t* map, char16_t c) noexcept
{
    if (c < 128)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return map[c];
}

} // namespace

char16_t FoldChar(char16_t c) noexcept
{
    return Fold(Folds().map, c);
}

int CompareNames(const char16_t* a, qsizetype na, const char16_t* b, qsizetype nb) noexcept
{
    const char16_t* map = Folds().map;
    const qsizetype n = na < nb ? na : nb;
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(Fold(map, a[i])) - int(Fold(map, b[i]));
        if (d)
            return d;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

bool SameName(const char16_t* a, qsizetype na, const char16_t* b, qsizetype nb) noexcept
{
    if (na != nb)
        return false;
    const char16_t* map = Folds().map;
    for (qsizetype i = 0; i < na; ++i)
        if (a[i] != b[i] && Fold(map, a[i]) != Fold(map, b[i]))
            return false;
    return true;
}

std::uint32_t FoldHash(const char16_t* s, qsizetype n) noexcept
{
    // Four folded code units at a time through a full 64x64-bit product, from a seed of this
    // process: every bit of a name reaches the low bits the tables use, so names alike but for a
    // few bits (numbered ones, or ones differing only in the high bits of their code units) spread,
    // and a file cannot be made to pile its names up on one slot.
    const TFoldTable& folds = Folds();
    const char16_t* map = folds.map;
    std::uint64_t h = folds.seed[0] ^ std::uint64_t(n);
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t w = std::uint64_t(Fold(map, s[i])) | std::uint64_t(Fold(map, s[i + 1])) << 16 |
                                std::uint64_t(Fold(map, s[i + 2])) << 32 | std::uint64_t(Fold(map, s[i + 3])) << 48;
        h = Mix(w ^ folds.seed[1], h ^ folds.seed[2]);
    }
    std::uint64_t tail = 0;
    for (int shift = 0; i < n; ++i, shift += 16)
        tail |= std::uint64_t(Fold(map, s[i])) << shift;
    h = Mix(tail ^ folds.seed[3], h ^ folds.seed[2]);
    return std::uint32_t(Mix(h ^ folds.seed[1], folds.seed[3]));
}

TRegLock::TRegLock()
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
#ifdef __GLIBC__
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
    pthread_rwlock_init(&m_lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

TRegLock::~TRegLock()
{
    pthread_rwlock_destroy(&m_lock);
}

void TRegLock::lock()
{
    pthread_rwlock_wrlock(&m_lock);
}

void TRegLock::unlock()
{
    pthread_rwlock_unlock(&m_lock);
}

void TRegLock::lock_shared()
{
    pthread_rwlock_rdlock(&m_lock);
}

void TRegLock::unlock_shared()
{
    pthread_rwlock_unlock(&m_lock);
}

std::uint64_t NowFileTime() noexcept
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return std::uint64_t(ticks) + kTicks1601To1970;
}

TArena::~TArena()
{
    for (const TBlock& b : m_blocks)
        ::munmap(b.base, b.size);
}

void* TArena::Allocate(size_t size, size_t align)
{
    char* p =
        reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m_pos) + (align - 1)) & ~std::uintptr_t(align - 1));
    if (!m_pos || p + size > m_end) {
        // Blocks grow from 256 KiB to 32 MiB so a small hive stays small; a huge request gets its own.
        size_t blockSize = std::max(m_next, size + align);
        blockSize = (blockSize + (size_t(2) << 20) - 1) & ~((size_t(2) << 20) - 1);
        void* base = ::mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        (void)::madvise(base, blockSize, MADV_HUGEPAGE);
#endif
        m_blocks.push_back({base, blockSize});
        m_reserved += blockSize;
        m_next = std::min(m_next * 2, size_t(32) << 20);
        m_pos = static_cast<char*>(base);
        m_end = m_pos + blockSize;
        p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m_pos) + (align - 1)) &
                                    ~std::uintptr_t(align - 1));
    }
    m_pos = p + size;
    return p;
}

struct TValueIndex
{
    struct TSlot
    {
        std::uint32_t hash;
        std::uint32_t slot; // slot + 1; 0 = empty, kErased = a value erased since
    };
    std::vector<TSlot> slots; // open addressing, power-of-two size
    std::size_t mask = 0;
    std::size_t used = 0; // entries not empty, erased ones included
};

struct TValueOrder
{
    /// A block splits in two beyond this many values, so an insert or an erase moves at most this
    /// many slots, and the blocks after it have their start moved by one.
    static constexpr std::size_t kBlockMax = 512;

    struct TBlock
    {
        std::size_t number; ///< place in `blocks`
        std::vector<std::uint32_t> slots;
    };
    std::vector<std::unique_ptr<TBlock>> blocks; ///< in list order, none empty
    std::vector<std::uint32_t> starts;           ///< the position of each block's first value
    std::vector<TBlock*> blockOf;                ///< the block of each slot in use; null for a freed one
    std::vector<std::uint32_t> freed;            ///< slots of erased values, taken again first

    /// The block holding position `at` (below the list's size).
    std::size_t BlockAt(std::size_t at) const noexcept
    {
        const auto after = std::upper_bound(starts.begin(), starts.end(), std::uint32_t(at));
        return std::size_t(after - starts.begin()) - 1;
    }
    std::uint32_t SlotAt(std::size_t at) const noexcept
    {
        const std::size_t b = BlockAt(at);
        return blocks[b]->slots[at - starts[b]];
    }
    std::size_t PositionOf(std::uint32_t slot) const noexcept
    {
        const TBlock* block = blockOf[slot];
        const auto in = std::find(block->slots.begin(), block->slots.end(), slot);
        return starts[block->number] + std::size_t(in - block->slots.begin());
    }
    void Renumber(std::size_t from) noexcept
    {
        for (std::size_t b = from; b < blocks.size(); ++b)
            blocks[b]->number = b;
    }
    void Shift(std::size_t after, int by) noexcept
    {
        for (std::size_t b = after + 1; b < starts.size(); ++b)
            starts[b] = std::uint32_t(int(starts[b]) + by);
    }
    /// Puts `slot` at position `at` of a list of `size` values (at the end when `at` is past it).
    void Insert(std::size_t at, std::uint32_t slot, std::size_t size)
    {
        if (blocks.empty()) {
            blocks.push_back(std::make_unique<TBlock>(TBlock{0, {}}));
            starts.push_back(0);
        }
        std::size_t b = blocks.size() - 1;
        std::size_t offset = blocks[b]->slots.size();
        if (at < size) {
            b = BlockAt(at);
            offset = at - starts[b];
        }
        TBlock& block = *blocks[b];
        block.slots.insert(block.slots.begin() + std::ptrdiff_t(offset), slot);
        if (blockOf.size() <= slot)
            blockOf.resize(std::size_t(slot) + 1, nullptr);
        blockOf[slot] = &block;
        Shift(b, +1);
        if (block.slots.size() > kBlockMax)
            Split(b);
    }
    void Split(std::size_t b)
    {
        TBlock& block = *blocks[b];
        const std::size_t half = block.slots.size() / 2;
        auto tail = std::make_unique<TBlock>(TBlock{b + 1, {}});
        tail->slots.assign(block.slots.begin() + std::ptrdiff_t(half), block.slots.end());
        block.slots.resize(half);
        for (const std::uint32_t s : tail->slots)
            blockOf[s] = tail.get();
        blocks.insert(blocks.begin() + std::ptrdiff_t(b) + 1, std::move(tail));
        starts.insert(starts.begin() + std::ptrdiff_t(b) + 1, std::uint32_t(starts[b] + half));
        Renumber(b + 1);
    }
    /// Takes position `at` out and returns its slot.
    std::uint32_t Erase(std::size_t at) noexcept
    {
        const std::size_t b = BlockAt(at);
        TBlock& block = *blocks[b];
        const auto in = block.slots.begin() + std::ptrdiff_t(at - starts[b]);
        const std::uint32_t slot = *in;
        block.slots.erase(in);
        blockOf[slot] = nullptr;
        Shift(b, -1);
        if (block.slots.empty()) {
            blocks.erase(blocks.begin() + std::ptrdiff_t(b));
            starts.erase(starts.begin() + std::ptrdiff_t(b));
            Renumber(b);
        }
        return slot;
    }
};

namespace {

constexpr std::size_t kValueIndexFrom = 16; // below this a plain scan is as quick
constexpr std::uint32_t kErased = 0xFFFFFFFFu;

std::mutex& ValueIndexLock()
{
    static std::mutex lock;
    return lock;
}

std::uint32_t NameHashOf(const QString& name) noexcept
{
    return FoldHash(reinterpret_cast<const char16_t*>(name.constData()), name.size());
}

bool IsNamed(const TRegValue& v, const char16_t* s, qsizetype n) noexcept
{
    return SameName(reinterpret_cast<const char16_t*>(v.name.constData()), v.name.size(), s, n);
}

void PutSlot(TValueIndex& idx, std::uint32_t hash, std::uint32_t slot) noexcept
{
    std::size_t i = hash & idx.mask;
    while (idx.slots[i].slot)
        i = (i + 1) & idx.mask;
    idx.slots[i] = {hash, slot + 1};
    ++idx.used;
}

} // namespace

void TValueList::DropIndex() noexcept
{
    delete m_index.exchange(nullptr, std::memory_order_acq_rel);
}

void TValueList::Indexed(std::uint32_t slot) noexcept
{
    // A new value goes into the table while it has room; a full table is built again, twice the
    // size, on the next lookup.
    TValueIndex* idx = m_index.load(std::memory_order_acquire);
    if (!idx)
        return;
    if ((idx->used + 1) * 4 > idx->slots.size() * 3) {
        DropIndex();
        return;
    }
    PutSlot(*idx, NameHashOf(m_data[slot].name), slot);
}

void TValueList::Unindexed(std::uint32_t slot) noexcept
{
    // The entry is marked erased, so lookups go on past it.
    TValueIndex* idx = m_index.load(std::memory_order_acquire);
    if (!idx)
        return;
    const std::uint32_t h = NameHashOf(m_data[slot].name);
    for (std::size_t i = h & idx->mask; idx->slots[i].slot; i = (i + 1) & idx->mask) {
        if (idx->slots[i].slot == slot + 1) {
            idx->slots[i].slot = kErased;
            return;
        }
    }
    DropIndex(); // not found (a value renamed in place): never trust it again
}

std::uint32_t TValueList::SlotAt(std::size_t i) const noexcept
{
    return m_order->SlotAt(i);
}

const TValueIndex* TValueList::BuiltIndex() const
{
    TValueIndex* idx = m_index.load(std::memory_order_acquire);
    if (idx)
        return idx;
    // Many readers may ask at once: one builds, the others wait and use it.
    std::lock_guard guard(ValueIndexLock());
    idx = m_index.load(std::memory_order_acquire);
    if (idx)
        return idx;
    idx = new TValueIndex;
    std::size_t size = 64;
    while (size < std::size_t(m_size) * 2)
        size *= 2;
    idx->slots.assign(size, TValueIndex::TSlot{0, 0});
    idx->mask = size - 1;
    if (m_order) {
        for (const auto& block : m_order->blocks)
            for (const std::uint32_t slot : block->slots)
                PutSlot(*idx, NameHashOf(m_data[slot].name), slot);
    } else {
        for (std::uint32_t slot = 0; slot < m_size; ++slot)
            PutSlot(*idx, NameHashOf(m_data[slot].name), slot);
    }
    m_index.store(idx, std::memory_order_release);
    return idx;
}

qsizetype TValueList::FindSlot(const char16_t* s, qsizetype n) const
{
    const TValueIndex* idx = BuiltIndex();
    const std::uint32_t h = FoldHash(s, n);
    for (std::size_t i = h & idx->mask;; i = (i + 1) & idx->mask) {
        const TValueIndex::TSlot& entry = idx->slots[i];
        if (!entry.slot)
            return -1;
        if (entry.hash == h && entry.slot != kErased && IsNamed(m_data[entry.slot - 1], s, n))
            return qsizetype(entry.slot - 1);
    }
}

qsizetype TValueList::Find(const char16_t* s, qsizetype n) const
{
    if (m_size < kValueIndexFrom) {
        for (std::size_t i = 0; i < m_size; ++i)
            if (IsNamed((*this)[i], s, n))
                return qsizetype(i);
        return -1;
    }
    const qsizetype slot = FindSlot(s, n);
    if (slot < 0 || !m_order)
        return slot;
    return qsizetype(m_order->PositionOf(std::uint32_t(slot)));
}

const TRegValue* TValueList::Named(const char16_t* s, qsizetype n) const
{
    if (m_size < kValueIndexFrom) {
        const qsizetype i = Find(s, n);
        return i < 0 ? nullptr : &(*this)[std::size_t(i)];
    }
    const qsizetype slot = FindSlot(s, n);
    return slot < 0 ? nullptr : &m_data[slot];
}

TValueList::~TValueList()
{
    DropIndex();
    delete m_order;
    for (std::uint32_t i = 0; i < m_slots; ++i)
        m_data[i].~TRegValue();
    if (m_heap)
        ::operator delete(m_data);
}

void TValueList::Grow(std::size_t n)
{
    auto* fresh = static_cast<TRegValue*>(::operator new(n * sizeof(TRegValue)));
    for (std::uint32_t i = 0; i < m_slots; ++i) {
        new (fresh + i) TRegValue(std::move(m_data[i]));
        m_data[i].~TRegValue();
    }
    if (m_heap)
        ::operator delete(m_data);
    m_data = fresh;
    m_cap = std::uint32_t(n);
    m_heap = true;
}

std::uint32_t TValueList::TakeSlot()
{
    if (m_order && !m_order->freed.empty()) {
        const std::uint32_t slot = m_order->freed.back();
        m_order->freed.pop_back();
        return slot;
    }
    if (m_slots == m_cap)
        Grow(m_cap ? std::size_t(m_cap) * 2 : 4);
    new (m_data + m_slots) TRegValue;
    return m_slots++;
}

void TValueList::Order()
{
    // Positions were slots: blocks half full take them in turn.
    auto* order = new TValueOrder;
    order->blockOf.assign(m_slots, nullptr);
    const std::size_t step = TValueOrder::kBlockMax / 2;
    for (std::uint32_t first = 0; first < m_size; first += std::uint32_t(step)) {
        auto block = std::make_unique<TValueOrder::TBlock>(TValueOrder::TBlock{order->blocks.size(), {}});
        for (std::uint32_t slot = first; slot < m_size && slot < first + step; ++slot) {
            block->slots.push_back(slot);
            order->blockOf[slot] = block.get();
        }
        order->starts.push_back(first);
        order->blocks.push_back(std::move(block));
    }
    m_order = order;
}

void TValueList::push_back(TRegValue&& v)
{
    insert(m_size, std::move(v));
}

void TValueList::insert(std::size_t at, TRegValue&& v)
{
    if (at >= m_size && !m_order) {
        // Appended while positions are slots (a loading hive): nothing else moves.
        const std::uint32_t slot = TakeSlot();
        m_data[slot] = std::move(v);
        ++m_size;
        Indexed(slot);
        return;
    }
    if (!m_order && m_size < kValueIndexFrom) {
        // A short list moves its later values along.
        DropIndex();
        const std::uint32_t last = TakeSlot();
        for (std::size_t i = last; i > at; --i)
            m_data[i] = std::move(m_data[i - 1]);
        m_data[at] = std::move(v);
        ++m_size;
        return;
    }
    if (!m_order)
        Order();
    const std::uint32_t slot = TakeSlot();
    m_data[slot] = std::move(v);
    m_order->Insert(at, slot, m_size);
    ++m_size;
    Indexed(slot);
}

std::size_t TValueList::InsertionPoint(const QString& name) const noexcept
{
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (CompareNames((*this)[mid].name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

TValueList::iterator TValueList::erase(const_iterator pos)
{
    const std::size_t at = pos.Index();
    if (!m_order && at + 1 == m_size) {
        Unindexed(std::uint32_t(at));
        m_data[at].~TRegValue();
        --m_size;
        --m_slots;
    } else if (!m_order && m_size < kValueIndexFrom) {
        DropIndex(); // every later value moves
        for (std::size_t i = at; i + 1 < m_size; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        m_data[m_size - 1].~TRegValue();
        --m_size;
        --m_slots;
    } else {
        if (!m_order)
            Order();
        const std::uint32_t slot = m_order->Erase(at);
        Unindexed(slot);
        m_data[slot] = TRegValue();
        m_order->freed.push_back(slot);
        --m_size;
        if (m_size == 0)
            Restart();
    }
    return iterator(this, at);
}

void TValueList::Restart() noexcept
{
    // An emptied list starts over with positions as slots, its storage kept.
    DropIndex();
    delete m_order;
    m_order = nullptr;
    for (std::uint32_t i = 0; i < m_slots; ++i)
        m_data[i].~TRegValue();
    m_slots = 0;
}

void TValueList::reserve(std::size_t n)
{
    if (n > m_cap)
        Grow(n);
}

void TValueList::ReserveIn(TArena& arena, std::size_t n)
{
    if (m_data || !n)
        return;
    m_data = static_cast<TRegValue*>(arena.Allocate(n * sizeof(TRegValue), alignof(TRegValue)));
    m_cap = std::uint32_t(n);
    m_heap = false;
}

namespace {
// Every key carries a small header before it that says where its memory came from.
constexpr size_t kKeyHeader = 16;
constexpr std::uint32_t kFromHeap = 0x48454150;  // "HEAP"
constexpr std::uint32_t kFromArena = 0x4152454e; // "AREN"
} // namespace

void* TRegKey::operator new(size_t size)
{
    void* raw = std::malloc(size + kKeyHeader);
    if (!raw)
        throw std::bad_alloc();
    *static_cast<std::uint32_t*>(raw) = kFromHeap;
    return static_cast<char*>(raw) + kKeyHeader;
}

void TRegKey::operator delete(void* p) noexcept
{
    if (!p)
        return;
    void* raw = static_cast<char*>(p) - kKeyHeader;
    if (*static_cast<std::uint32_t*>(raw) == kFromHeap)
        std::free(raw);
}

TRegKey* TRegKey::NewIn(TArena& arena)
{
    char* raw = static_cast<char*>(arena.Allocate(sizeof(TRegKey) + kKeyHeader, 16));
    *reinterpret_cast<std::uint32_t*>(raw) = kFromArena;
    return new (raw + kKeyHeader) TRegKey;
}

struct TChildIndex
{
    struct TSlot
    {
        std::uint32_t hash;
        TRegKey* key;
    };
    std::vector<TSlot> slots; // open addressing, power-of-two size, null key = empty
    std::size_t mask = 0;
    std::size_t used = 0; // slots not empty, removed ones included
};

namespace {
/// Marks the slot of a removed child: lookups go on past it, additions do not reuse it.
TRegKey* const kRemovedChild = reinterpret_cast<TRegKey*>(alignof(TRegKey));
} // namespace

namespace {

constexpr std::size_t kIndexFrom = 24; // below this a binary search is as quick

std::mutex& IndexBuildLock()
{
    static std::mutex lock;
    return lock;
}

TChildIndex* BuildIndex(const TChildList& children)
{
    auto* idx = new TChildIndex;
    std::size_t size = 64;
    while (size < children.size() * 2)
        size *= 2;
    idx->slots.assign(size, TChildIndex::TSlot{0, nullptr});
    idx->mask = size - 1;
    for (TRegKey* c : children) {
        const std::uint32_t h = FoldHash(reinterpret_cast<const char16_t*>(c->name.constData()), c->name.size());
        std::size_t i = h & idx->mask;
        while (idx->slots[i].key)
            i = (i + 1) & idx->mask;
        idx->slots[i] = {h, c};
    }
    idx->used = children.size();
    return idx;
}

/// Adds a new child to the key's index when there is one with room, else drops the index (the
/// next lookup builds it at twice the size): many keys added one by one, each looked up before the
/// next (an import), cost a constant each instead of a rebuild each. Writers only.
void AddToIndex(TRegKey* key, TRegKey* child) noexcept
{
    TChildIndex* idx = key->index.load(std::memory_order_acquire);
    if (!idx)
        return;
    if ((idx->used + 1) * 4 > idx->slots.size() * 3) {
        delete key->index.exchange(nullptr, std::memory_order_acq_rel);
        return;
    }
    const std::uint32_t h = FoldHash(reinterpret_cast<const char16_t*>(child->name.constData()), child->name.size());
    std::size_t i = h & idx->mask;
    while (idx->slots[i].key)
        i = (i + 1) & idx->mask;
    idx->slots[i] = {h, child};
    ++idx->used;
}

/// Takes a child out of the key's index, if it has one: its slot is marked removed, so that deleting
/// the children of a big key one by one keeps the index (a rebuild each would cost the whole list).
void RemoveFromIndex(TRegKey* key, TRegKey* child) noexcept
{
    TChildIndex* idx = key->index.load(std::memory_order_acquire);
    if (!idx)
        return;
    const std::uint32_t h = FoldHash(reinterpret_cast<const char16_t*>(child->name.constData()), child->name.size());
    for (std::size_t i = h & idx->mask; idx->slots[i].key; i = (i + 1) & idx->mask) {
        if (idx->slots[i].key == child) {
            idx->slots[i].key = kRemovedChild;
            return;
        }
    }
    delete key->index.exchange(nullptr, std::memory_order_acq_rel); // not found: never trust it again
}

} // namespace

void DropIndex(TRegKey* key) noexcept
{
    // Only writers change children, and they hold the store's lock alone: no reader sees this.
    delete key->index.exchange(nullptr, std::memory_order_acq_rel);
}

TRegKey::~TRegKey()
{
    delete index.load(std::memory_order_relaxed);
    for (TRegKey* c : children)
        delete c;
}

TRegKey* TRegKey::Lookup(const char16_t* s, qsizetype n) const
{
    if (children.size() < kIndexFrom) {
        const qsizetype i = FindChild(s, n);
        return i < 0 ? nullptr : children[size_t(i)];
    }
    TChildIndex* idx = index.load(std::memory_order_acquire);
    if (!idx) {
        // Many readers may ask at once: one builds, the others wait and use it.
        std::lock_guard guard(IndexBuildLock());
        idx = index.load(std::memory_order_acquire);
        if (!idx) {
            idx = BuildIndex(children);
            const_cast<TRegKey*>(this)->index.store(idx, std::memory_order_release);
        }
    }
    const std::uint32_t h = FoldHash(s, n);
    for (std::size_t i = h & idx->mask;; i = (i + 1) & idx->mask) {
        const TChildIndex::TSlot& slot = idx->slots[i];
        if (!slot.key)
            return nullptr;
        if (slot.hash == h && slot.key != kRemovedChild &&
            SameName(reinterpret_cast<const char16_t*>(slot.key->name.constData()), slot.key->name.size(), s, n))
            return slot.key;
    }
}

qsizetype TRegKey::FindChild(const char16_t* s, qsizetype n, qsizetype* insertAt) const noexcept
{
    qsizetype lo = 0;
    qsizetype hi = qsizetype(children.size()) - 1;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        const QString& cn = children[size_t(mid)]->name;
        const int r = CompareNames(reinterpret_cast<const char16_t*>(cn.constData()), cn.size(), s, n);
        if (r == 0) {
            if (insertAt)
                *insertAt = mid;
            return mid;
        }
        if (r > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (insertAt)
        *insertAt = lo;
    return -1;
}

TRegKey* TRegKey::AddChild(const QString& n)
{
    auto* k = new TRegKey;
    k->name = n;
    return InsertChild(k);
}

TRegKey* TRegKey::InsertChild(TRegKey* k)
{
    qsizetype at = 0;
    // Hive files list keys in order, so the common case appends.
    if (children.empty() || CompareNames(children.back()->name, k->name) < 0)
        at = qsizetype(children.size());
    else
        (void)FindChild(reinterpret_cast<const char16_t*>(k->name.constData()), k->name.size(), &at);
    k->parent = this;
    k->hive = hive;
    AddToIndex(this, k);
    children.insert(children.begin() + at, k);
    return k;
}

void TRegKey::DetachChild(TRegKey* child) noexcept
{
    // Children are in name order: found by halving, the list scanned only if that misses (a child
    // renamed in place).
    qsizetype at = FindChild(reinterpret_cast<const char16_t*>(child->name.constData()), child->name.size());
    if (at < 0 || children[size_t(at)] != child) {
        at = -1;
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i] == child) {
                at = qsizetype(i);
                break;
            }
        }
    }
    if (at >= 0) {
        RemoveFromIndex(this, child);
        children.erase(children.begin() + at);
    }
    child->parent = nullptr;
}

qsizetype TRegKey::FindValue(const QString& n) const noexcept
{
    return values.Find(reinterpret_cast<const char16_t*>(n.constData()), n.size());
}

const TRegValue* TRegKey::Value(const QString& n) const noexcept
{
    return values.Named(reinterpret_cast<const char16_t*>(n.constData()), n.size());
}

TChildList::~TChildList()
{
    std::free(m_data);
}

TChildList& TChildList::operator=(std::initializer_list<TRegKey*> keys)
{
    clear();
    for (TRegKey* k : keys)
        push_back(k);
    return *this;
}

void TChildList::Regrow(std::size_t atLeast)
{
    // Room at both ends, the keys in the middle.
    const std::size_t cap = std::max<std::size_t>(8, atLeast * 2);
    auto** fresh = static_cast<TRegKey**>(std::malloc(cap * sizeof(TRegKey*)));
    if (!fresh)
        throw std::bad_alloc();
    const std::size_t first = (cap - m_size) / 2;
    if (m_size)
        std::memcpy(fresh + first, m_data + m_first, m_size * sizeof(TRegKey*));
    std::free(m_data);
    m_data = fresh;
    m_cap = cap;
    m_first = first;
}

TChildList::iterator TChildList::insert(const_iterator pos, TRegKey* key)
{
    std::size_t at = m_data ? std::size_t(pos - begin()) : 0;
    const bool front = at < m_size / 2;
    if ((front && m_first == 0) || (!front && m_first + m_size == m_cap))
        Regrow(m_size + 1);
    if (front) {
        std::memmove(m_data + m_first - 1, m_data + m_first, at * sizeof(TRegKey*));
        --m_first;
    } else {
        std::memmove(m_data + m_first + at + 1, m_data + m_first + at, (m_size - at) * sizeof(TRegKey*));
    }
    m_data[m_first + at] = key;
    ++m_size;
    return begin() + at;
}

TChildList::iterator TChildList::erase(const_iterator pos) noexcept
{
    const std::size_t at = std::size_t(pos - begin());
    if (at < m_size / 2) {
        std::memmove(m_data + m_first + 1, m_data + m_first, at * sizeof(TRegKey*));
        ++m_first;
    } else {
        std::memmove(m_data + m_first + at, m_data + m_first + at + 1, (m_size - at - 1) * sizeof(TRegKey*));
    }
    --m_size;
    return begin() + at;
}

int TRegKey::Depth() const noexcept
{
    int d = 0;
    for (const TRegKey* k = this; k->parent && !k->parent->Has(kfVirtual); k = k->parent)
        ++d;
    return d;
}

} // namespace cvn::reg
