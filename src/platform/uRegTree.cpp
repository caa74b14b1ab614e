#include "platform/uRegTree.h"

#include <QChar>

#include <chrono>

namespace cvn::reg {

namespace {

struct TFoldTable
{
    char16_t map[65536];
    TFoldTable() noexcept
    {
        for (std::uint32_t c = 0; c < 65536; ++c) {
            // Surrogate halves stay as they are: folding works on code units, as the hive files do.
            if (c >= 0xD800 && c <= 0xDFFF)
                map[c] = char16_t(c);
            else
                map[c] = char16_t(QChar::toLower(char32_t(c)) <= 0xFFFF ? QChar::toLower(char32_t(c)) : c);
        }
    }
};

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
    const char16_t* map = Folds().map;
    std::uint32_t h = 2166136261u;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= Fold(map, s[i]);
        h *= 16777619u;
    }
    return h;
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

TRegKey::~TRegKey()
{
    for (TRegKey* c : children)
        delete c;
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

TRegKey* TRegKey::Child(const QString& n) const noexcept
{
    const qsizetype i = FindChild(reinterpret_cast<const char16_t*>(n.constData()), n.size());
    return i < 0 ? nullptr : children[size_t(i)];
}

TRegKey* TRegKey::AddChild(const QString& n)
{
    qsizetype at = 0;
    // Hive files list keys in order, so the common case appends.
    if (children.empty() || CompareNames(children.back()->name, n) < 0)
        at = qsizetype(children.size());
    else
        (void)FindChild(reinterpret_cast<const char16_t*>(n.constData()), n.size(), &at);
    auto* k = new TRegKey;
    k->name = n;
    k->parent = this;
    k->hive = hive;
    k->nameHash = FoldHash(reinterpret_cast<const char16_t*>(n.constData()), n.size());
    children.insert(children.begin() + at, k);
    return k;
}

void TRegKey::DetachChild(TRegKey* child) noexcept
{
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] == child) {
            children.erase(children.begin() + qsizetype(i));
            break;
        }
    }
    child->parent = nullptr;
}

qsizetype TRegKey::FindValue(const QString& n) const noexcept
{
    const auto* s = reinterpret_cast<const char16_t*>(n.constData());
    for (size_t i = 0; i < values.size(); ++i) {
        const QString& vn = values[i].name;
        if (SameName(reinterpret_cast<const char16_t*>(vn.constData()), vn.size(), s, n.size()))
            return qsizetype(i);
    }
    return -1;
}

const TRegValue* TRegKey::Value(const QString& n) const noexcept
{
    const qsizetype i = FindValue(n);
    return i < 0 ? nullptr : &values[size_t(i)];
}

int TRegKey::Depth() const noexcept
{
    int d = 0;
    for (const TRegKey* k = this; k->parent && !k->parent->Has(kfVirtual); k = k->parent)
        ++d;
    return d;
}

} // namespace cvn::reg
