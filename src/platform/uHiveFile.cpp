#include "platform/uHiveFile.h"

#include "platform/uFdFiles.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cvn::reg {

namespace {

inline bool IsSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Wine's UTF-8 lead byte table for 0x80..0xFF: number of continuation bytes (0 = invalid).
inline int Utf8Length(unsigned char c) noexcept
{
    if (c < 0xC0)
        return 0;
    if (c < 0xE0)
        return 1;
    if (c < 0xF0)
        return 2;
    if (c < 0xF5)
        return 3;
    return 0;
}

/// Reads lines one at a time; `line` counts from 1. Lines end at '\n'; a '\r' before it is dropped.
class TLineReader
{
public:
    TLineReader(const char* text, qsizetype size) : m_p(text), m_end(text + size) {}

    /// False at the end of the text. The line is [begin, end) and carries no terminator.
    bool Next(const char*& begin, const char*& end)
    {
        if (m_p >= m_end)
            return false;
        ++m_line;
        begin = m_p;
        const void* nl = std::memchr(m_p, '\n', size_t(m_end - m_p));
        const char* e = nl ? static_cast<const char*>(nl) : m_end;
        m_p = nl ? e + 1 : m_end;
        if (e > begin && e[-1] == '\r')
            --e;
        end = e;
        return true;
    }
    int Line() const noexcept { return m_line; }
    const char* Position() const noexcept { return m_p; }

private:
    const char* m_p;
    const char* m_end;
    int m_line = 0;
};

/// A growable buffer of UTF-16 units that is reused from string to string without clearing.
class TUnits
{
public:
    void Reset(size_t room)
    {
        if (room > m_cap) {
            m_cap = std::max(room, m_cap * 2);
            m_buf = std::make_unique<char16_t[]>(m_cap);
        }
        m_len = 0;
    }
    char16_t* Data() noexcept { return m_buf.get(); }
    const char16_t* Data() const noexcept { return m_buf.get(); }
    size_t Size() const noexcept { return m_len; }
    void SetSize(size_t n) noexcept { m_len = n; }
    bool Empty() const noexcept { return m_len == 0; }
    char16_t operator[](size_t i) const noexcept { return m_buf[i]; }
    void Push(char16_t c) { m_buf[m_len++] = c; } // room was reserved by Reset

private:
    std::unique_ptr<char16_t[]> m_buf;
    size_t m_cap = 0;
    size_t m_len = 0;
};

/// A name kept in the hive's arena: the QString points at it and never frees it.
QString ArenaString(TArena& arena, const char16_t* s, size_t n)
{
    if (!n)
        return QString();
    auto* d = static_cast<char16_t*>(arena.Allocate(n * 2, 2));
    std::memcpy(d, s, n * 2);
    return QString::fromRawData(reinterpret_cast<const QChar*>(d), qsizetype(n));
}

/// Value data kept in the hive's arena.
QByteArray ArenaBytes(TArena& arena, const void* s, size_t n)
{
    if (!n)
        return QByteArray();
    auto* d = static_cast<char*>(arena.Allocate(n, 1));
    std::memcpy(d, s, n);
    return QByteArray::fromRawData(d, qsizetype(n));
}

/// Unescapes a string up to `endChar` as Wine's reader does. Returns the position after the closing
/// character, or nullptr when it is missing. `out` receives the characters without a terminator and
/// keeps one unit of room after them. `odd` (may be null) is set when the text holds what Wine never
/// writes and the units cannot give back: an unknown escape, "\\x" without digits, bad UTF-8.
const char* ParseString(const char* p, const char* end, char endChar, TUnits& out, bool* odd = nullptr)
{
    // Every input byte gives at most one unit (a 4-byte UTF-8 sequence gives two).
    out.Reset(size_t(end - p) + 2);
    char16_t* d = out.Data();
    while (p < end) {
        // The common case: a run of plain ASCII.
        const char c0 = *p;
        if (c0 == endChar)
            break;
        if (c0 != '\\' && static_cast<unsigned char>(c0) < 0x80) {
            *d++ = char16_t(c0);
            ++p;
            continue;
        }
        if (c0 == '\\') {
            ++p;
            if (p >= end)
                return nullptr;
            switch (*p) {
            case 'a':
                *d++ = u'\a';
                ++p;
                continue;
            case 'b':
                *d++ = u'\b';
                ++p;
                continue;
            case 'e':
                *d++ = char16_t(27);
                ++p;
                continue;
            case 'f':
                *d++ = u'\f';
                ++p;
                continue;
            case 'n':
                *d++ = u'\n';
                ++p;
                continue;
            case 'r':
                *d++ = u'\r';
                ++p;
                continue;
            case 't':
                *d++ = u'\t';
                ++p;
                continue;
            case 'v':
                *d++ = u'\v';
                ++p;
                continue;
            case 'x': {
                ++p;
                int dg = p < end ? HexDigit(*p) : -1;
                if (dg < 0) {
                    if (odd)
                        *odd = true;
                    *d++ = u'x';
                    continue;
                }
                unsigned v = 0;
                for (int i = 0; i < 4 && p < end && (dg = HexDigit(*p)) >= 0; ++i, ++p)
                    v = v * 16 + unsigned(dg);
                *d++ = char16_t(v);
                continue;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                unsigned v = unsigned(*p++ - '0');
                for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i)
                    v = v * 8 + unsigned(*p++ - '0');
                *d++ = char16_t(v);
                continue;
            }
            default:
                // Any other escaped character stands for itself; Wine escapes only these.
                if (odd && *p != '\\' && *p != '"' && *p != '[' && *p != ']')
                    *odd = true;
                break;
            }
        }
        unsigned char ch = static_cast<unsigned char>(*p++);
        if (ch < 0x80) {
            *d++ = ch;
            continue;
        }
        // UTF-8, as Wine decodes it: a bad sequence is dropped.
        const int len = Utf8Length(ch);
        if (!len) {
            if (odd)
                *odd = true;
            continue;
        }
        static constexpr unsigned kMask[4] = {0x7f, 0x1f, 0x0f, 0x07};
        static constexpr unsigned kMin[4] = {0x0, 0x80, 0x800, 0x10000};
        unsigned res = ch & kMask[len];
        bool ok = true;
        for (int i = 0; i < len; ++i) {
            const unsigned c = p < end ? (static_cast<unsigned char>(*p) ^ 0x80u) : 0x40u;
            if (c >= 0x40) {
                ok = false;
                break;
            }
            res = (res << 6) | c;
            ++p;
        }
        if (!ok || res < kMin[len] || res > 0x10ffff) {
            if (odd)
                *odd = true;
            continue;
        }
        if (res <= 0xffff) {
            *d++ = char16_t(res);
        } else {
            res -= 0x10000;
            *d++ = char16_t(0xd800 | (res >> 10));
            *d++ = char16_t(0xdc00 | (res & 0x3ff));
        }
    }
    out.SetSize(size_t(d - out.Data()));
    if (p >= end)
        return nullptr;
    return p + 1;
}

/// Parses Wine's comma-separated hex bytes; returns the position after them or nullptr on a bad byte.
const char* ParseHexBytes(const char* p, const char* end, std::string& out)
{
    while (p < end && HexDigit(*p) >= 0) {
        unsigned v = 0;
        while (p < end) {
            const int d = HexDigit(*p);
            if (d < 0)
                break;
            v = v * 16 + unsigned(d);
            if (v > 0xff)
                return nullptr;
            ++p;
        }
        out.push_back(char(v));
        while (p < end && IsSpace(*p))
            ++p;
        if (p < end && *p == ',')
            ++p;
        while (p < end && IsSpace(*p))
            ++p;
    }
    return p;
}

inline QString ToQString(const TUnits& s)
{
    return QString(reinterpret_cast<const QChar*>(s.Data()), qsizetype(s.Size()));
}

/// Recently made value names: hives repeat the same few names in key after key, so one shared copy
/// saves an allocation for most values.
class TNameCache
{
public:
    explicit TNameCache(TArena& arena) : m_arena(arena) {}
    QString Get(const TUnits& units)
    {
        const char16_t* s = units.Data();
        const size_t n = units.Size();
        std::uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ s[i]) * 16777619u;
        QString& slot = m_slots[h & (kSlots - 1)];
        if (size_t(slot.size()) != n || std::memcmp(slot.constData(), s, n * 2) != 0)
            slot = ArenaString(m_arena, s, n);
        return slot;
    }

private:
    TArena& m_arena;
    static constexpr size_t kSlots = 512;
    QString m_slots[kSlots];
};

/// An open-addressing table of positions in a list, hashed by folded name (FoldHash); the list
/// itself answers whether a position holds the name looked for.
class TNameIndex
{
public:
    bool Empty() const noexcept { return m_count == 0; }
    /// The position of a name of hash `h` for which `same(position)` holds, or -1.
    template <class TSame> std::ptrdiff_t Find(std::uint32_t h, TSame same) const
    {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = m_slots[i];
            if (!slot)
                return -1;
            const size_t pos = size_t(std::uint32_t(slot)) - 1;
            if (std::uint32_t(slot >> 32) == h && same(pos))
                return std::ptrdiff_t(pos);
        }
    }
    /// Adds `position` for a name of hash `h` (not in the table yet).
    void Insert(std::uint32_t h, size_t position)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        Place(h, position);
        ++m_count;
    }

private:
    void Place(std::uint32_t h, size_t position)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = h & mask;
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = (std::uint64_t(h) << 32) | std::uint64_t(std::uint32_t(position + 1));
    }
    void Grow()
    {
        std::vector<std::uint64_t> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), 0);
        for (const std::uint64_t slot : old)
            if (slot)
                Place(std::uint32_t(slot >> 32), size_t(std::uint32_t(slot)) - 1);
    }

    std::vector<std::uint64_t> m_slots;
    size_t m_count = 0;
};

inline std::uint32_t NameHash(const QString& name)
{
    return FoldHash(reinterpret_cast<const char16_t*>(name.constData()), name.size());
}

/// What the reader keeps beside the tree so that no input makes it slow: name tables for keys with
/// many values and for keys whose subkeys come out of order.
struct TParseState
{
    /// Look-ups are by scanning up to this many values; a table beyond.
    static constexpr size_t kScanLimit = 16;
    TNameIndex pendingIndex;                             ///< of the values read for the current key
    std::unordered_map<TRegKey*, TNameIndex> valueIndex; ///< of keys whose section came again
    /// Keys whose subkeys came out of order: their children are appended and sorted at the end.
    std::unordered_map<TRegKey*, TNameIndex> unsorted;
};

/// Adds `v` to `values` or replaces the value of the same name (any case), as a repeated name in a
/// file overwrites the earlier one. `index` maps folded names to positions once the list is long.
template <class TList> bool PutValue(TList& values, TRegValue&& v, TNameIndex& index)
{
    const auto* s = reinterpret_cast<const char16_t*>(v.name.constData());
    if (values.size() < TParseState::kScanLimit) {
        for (TRegValue& old : values) {
            if (SameName(reinterpret_cast<const char16_t*>(old.name.constData()), old.name.size(), s, v.name.size())) {
                old.type = v.type;
                old.data = std::move(v.data);
                return true;
            }
        }
        values.push_back(std::move(v));
        return false;
    }
    if (index.Empty()) {
        for (size_t i = 0; i < values.size(); ++i)
            index.Insert(NameHash(values[i].name), i);
    }
    const std::uint32_t h = NameHash(v.name);
    const std::ptrdiff_t at = index.Find(h, [&](size_t i) {
        const QString& n = values[i].name;
        return SameName(reinterpret_cast<const char16_t*>(n.constData()), n.size(), s, v.name.size());
    });
    if (at >= 0) {
        TRegValue& old = values[size_t(at)];
        old.type = v.type;
        old.data = std::move(v.data);
        return true;
    }
    index.Insert(h, values.size());
    values.push_back(std::move(v));
    return false;
}

/// Moves the values read for `key` into it with no spare room.
void FlushValues(TArena& arena, TRegKey* key, std::vector<TRegValue>& pending, TParseState& state)
{
    state.pendingIndex = TNameIndex();
    if (!key || pending.empty())
        return;
    if (key->values.empty()) {
        key->values.ReserveIn(arena, pending.size());
        for (TRegValue& v : pending)
            key->values.push_back(std::move(v));
    } else {
        // The key's section came again: its table lives on for the sections still to come.
        auto& index = state.valueIndex[key];
        for (TRegValue& v : pending)
            (void)PutValue(key->values, std::move(v), index);
    }
    pending.clear();
}

bool StartsWith(const char* p, const char* end, const char* tag, qsizetype n)
{
    return end - p >= n && std::memcmp(p, tag, size_t(n)) == 0;
}

/// Splits an unescaped key path at backslashes and creates every key below `base`.
TRegKey* CreatePath(TArena& arena, TRegKey* base, const TUnits& path, bool* tooDeep, TParseState& state)
{
    TRegKey* key = base;
    const char16_t* p = path.Data();
    const size_t n = path.Size();
    size_t i = 0;
    int depth = 0;
    auto newChild = [&](const char16_t* s, qsizetype len) {
        TRegKey* next = TRegKey::NewIn(arena);
        next->name = ArenaString(arena, s, size_t(len));
        next->parent = key;
        next->hive = key->hive;
        DropIndex(key);
        key->children.push_back(next);
        return next;
    };
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] != u'\\')
            ++j;
        if (j > i) {
            if (++depth > 512) {
                *tooDeep = true;
                return nullptr;
            }
            const char16_t* s = p + i;
            const qsizetype len = qsizetype(j - i);
            TRegKey* next = nullptr;
            const auto loose = state.unsorted.find(key);
            if (loose != state.unsorted.end()) {
                // Subkeys of this key came out of order: they are found by name and sorted at the end.
                const std::uint32_t h = FoldHash(s, len);
                const std::ptrdiff_t at = loose->second.Find(h, [&](size_t c) {
                    const QString& cn = key->children[c]->name;
                    return SameName(reinterpret_cast<const char16_t*>(cn.constData()), cn.size(), s, len);
                });
                if (at >= 0) {
                    next = key->children[size_t(at)];
                } else {
                    loose->second.Insert(h, key->children.size());
                    next = newChild(s, len);
                }
            } else {
                // Hive files list keys in order: the wanted child is the last one, or comes after it.
                int order = -1;
                if (!key->children.empty()) {
                    TRegKey* last = key->children.back();
                    order = CompareNames(reinterpret_cast<const char16_t*>(last->name.constData()), last->name.size(),
                                         s, len);
                    if (order == 0)
                        next = last;
                }
                if (!next) {
                    const qsizetype at = order < 0 ? -1 : key->FindChild(s, len);
                    if (at >= 0) {
                        next = key->children[size_t(at)];
                    } else if (order < 0) {
                        next = newChild(s, len);
                    } else {
                        // Out of order: inserting in place would move every later sibling each time.
                        TNameIndex& table = state.unsorted[key];
                        for (size_t c = 0; c < key->children.size(); ++c)
                            table.Insert(NameHash(key->children[c]->name), c);
                        table.Insert(FoldHash(s, len), key->children.size());
                        next = newChild(s, len);
                    }
                }
            }
            key = next;
        }
        i = j + 1;
    }
    return key;
}

/// Puts the subkeys that came out of order into their order.
void SortLooseChildren(TParseState& state)
{
    for (auto& [key, table] : state.unsorted) {
        std::sort(key->children.begin(), key->children.end(),
                  [](const TRegKey* a, const TRegKey* b) { return CompareNames(a->name, b->name) < 0; });
        DropIndex(key);
    }
    state.unsorted.clear();
}

/// Gives keys that only exist as parents in the file the time of their first written descendant,
/// as Wine does when it loads them.
void FillImpliedTimes(TRegKey* key, std::uint64_t fallback)
{
    // Iterative post-order: a parent without a time takes the first child's.
    struct TFrame
    {
        TRegKey* key;
        size_t next;
    };
    std::vector<TFrame> stack;
    stack.push_back({key, 0});
    while (!stack.empty()) {
        TFrame& f = stack.back();
        if (f.next < f.key->children.size()) {
            TRegKey* c = f.key->children[f.next++];
            stack.push_back({c, 0});
            continue;
        }
        TRegKey* k = f.key;
        stack.pop_back();
        if (!k->modified) {
            k->modified = k->children.empty() ? fallback : k->children.front()->modified;
            k->seconds = UnixFromFileTime(k->modified);
        }
    }
}

/// Text being written: a byte buffer filled through a raw pointer, grown by doubling.
class TTextOut
{
public:
    explicit TTextOut(qsizetype reserve)
    {
        m_buf.resize(std::max<qsizetype>(reserve, 256));
        AdviseHugePages(m_buf.data(), m_buf.size());
        m_p = m_buf.data();
    }
    qsizetype size() const noexcept { return m_p - m_buf.constData(); }
    void append(char c)
    {
        if (m_p == m_buf.constData() + m_buf.size())
            Grow(1);
        *m_p++ = c;
    }
    void append(const char* s, qsizetype n)
    {
        if (m_buf.constData() + m_buf.size() - m_p < n)
            Grow(n);
        std::memcpy(m_p, s, size_t(n));
        m_p += n;
    }
    void append(const QByteArray& b) { append(b.constData(), b.size()); }
    QByteArray Take()
    {
        m_buf.resize(size());
        return std::move(m_buf);
    }

private:
    void Grow(qsizetype n)
    {
        const qsizetype used = size();
        m_buf.resize(std::max(m_buf.size() * 2, used + n));
        AdviseHugePages(m_buf.data() + used, m_buf.size() - used);
        m_p = m_buf.data() + used;
    }
    QByteArray m_buf;
    char* m_p;
};

void AppendHex32(TTextOut& out, std::uint32_t v, int width)
{
    char buf[16];
    int n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    while (n < width)
        buf[n++] = '0';
    char rev[16];
    for (int i = 0; i < n; ++i)
        rev[i] = buf[n - 1 - i];
    out.append(rev, n);
}

void AppendUInt(TTextOut& out, std::uint32_t v)
{
    char buf[16];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    char rev[16];
    for (int i = 0; i < n; ++i)
        rev[i] = buf[n - 1 - i];
    out.append(rev, n);
}

void AppendOctal(TTextOut& out, unsigned v, int width)
{
    char buf[8];
    int n = 0;
    do {
        buf[n++] = char('0' + (v & 7));
        v >>= 3;
    } while (v);
    while (n < width)
        buf[n++] = '0';
    while (n)
        out.append(buf[--n]);
}

/// Wine's escaping of `n` UTF-16 units given as little-endian bytes (value data need not be aligned).
void EscapeUnits(TTextOut& out, const unsigned char* b, qsizetype n, char escape0, char escape1)
{
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    auto unit = [b](qsizetype i) { return char16_t(b[2 * i] | (b[2 * i + 1] << 8)); };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = unit(i);
        const bool hasNext = i + 1 < n;
        if (c >= 32 && c <= 127) {
            if (c == u'\\' || c == char16_t(escape0) || c == char16_t(escape1))
                out.append('\\');
            out.append(char(c));
            continue;
        }
        if (c > 127) {
            const char16_t next = hasNext ? unit(i + 1) : 0;
            out.append("\\x", 2);
            AppendHex32(out, c, (hasNext && next < 128 && HexDigit(char(next)) >= 0) ? 4 : 0);
            continue;
        }
        out.append('\\');
        if (kEscapes[c] != '.')
            out.append(kEscapes[c]);
        else
            AppendOctal(out, c, (hasNext && unit(i + 1) >= u'0' && unit(i + 1) <= u'7') ? 3 : 0);
    }
}

void EscapeName(TTextOut& out, const QString& s, char escape0, char escape1)
{
    // QString holds host-order units; the hosts this runs on are little-endian.
    EscapeUnits(out, reinterpret_cast<const unsigned char*>(s.constData()), s.size(), escape0, escape1);
}

void AppendPath(TTextOut& out, const TRegKey* key, const TRegKey* base)
{
    if (key->parent && key->parent != base) {
        AppendPath(out, key->parent, base);
        out.append("\\\\", 2);
    }
    EscapeName(out, key->name, '[', ']');
}

void AppendValue(TTextOut& out, const TRegValue& v)
{
    const qsizetype lineStart = out.size();
    if (!v.name.isEmpty()) {
        out.append('"');
        EscapeName(out, v.name, '"', '"');
        out.append("\"=", 2);
    } else {
        out.append("@=", 2);
    }
    const qsizetype len = v.data.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(v.data.constData());
    switch (v.type) {
    case 1:
    case 2:
    case 7:
        // Only a properly terminated string is written as text; anything else keeps its bytes as hex.
        if (len >= 2 && len % 2 == 0 && bytes[len - 1] == 0 && bytes[len - 2] == 0) {
            if (v.type != 1) {
                out.append("str(", 4);
                AppendHex32(out, v.type, 0);
                out.append("):", 2);
            }
            out.append('"');
            EscapeUnits(out, bytes, len / 2 - 1, '"', '"');
            out.append("\"\n", 2);
            return;
        }
        break;
    case 4:
        if (len == 4) {
            std::uint32_t dw;
            std::memcpy(&dw, bytes, 4);
            out.append("dword:", 6);
            AppendHex32(out, dw, 8);
            out.append('\n');
            return;
        }
        break;
    default:
        break;
    }
    if (v.type == 3) {
        out.append("hex:", 4);
    } else {
        out.append("hex(", 4);
        AppendHex32(out, v.type, 0);
        out.append("):", 2);
    }
    int count = int(out.size() - lineStart);
    static constexpr char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < len; ++i) {
        const char pair[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15], ','};
        count += 2;
        if (i < len - 1) {
            out.append(pair, 3);
            if (++count > 76) {
                out.append("\\\n  ", 4);
                count = 2;
            }
        } else {
            out.append(pair, 2);
        }
    }
    out.append('\n');
}

void SaveKeys(TTextOut& out, const TRegKey* key, const TRegKey* base)
{
    if (key->Has(kfVolatile))
        return;
    if (!key->values.empty() || key->children.empty() || key->className || key->Has(kfLink)) {
        out.append("\n[", 2);
        if (key != base)
            AppendPath(out, key, base);
        out.append("] ", 2);
        AppendUInt(out, key->seconds);
        out.append("\n#time=", 7);
        AppendHex32(out, std::uint32_t(key->modified >> 32), 0);
        AppendHex32(out, std::uint32_t(key->modified), 8);
        out.append('\n');
        if (key->className) {
            out.append("#class=\"", 8);
            EscapeName(out, *key->className, '"', '"');
            out.append("\"\n", 2);
        }
        if (key->Has(kfLink))
            out.append("#link\n", 6);
        for (const TRegValue& v : key->values)
            AppendValue(out, v);
    }
    for (const TRegKey* c : key->children)
        SaveKeys(out, c, base);
}

} // namespace

void AppendEscaped(QByteArray& out, const char16_t* s, qsizetype n, char escape0, char escape1)
{
    TTextOut text(n * 2 + 16);
    EscapeUnits(text, reinterpret_cast<const unsigned char*>(s), n, escape0, escape1);
    out.append(text.Take());
}

QByteArray MakePreamble(const QString& relativeTo)
{
    QByteArray out("WINE REGISTRY Version 2\n;; All keys relative to ");
    // The path keeps its backslashes doubled, as Wine writes a key path.
    const QStringList parts = relativeTo.split(QLatin1Char('\\'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out.append("\\\\", 2);
        AppendEscaped(out, reinterpret_cast<const char16_t*>(parts[i].constData()), parts[i].size(), '[', ']');
    }
    out.append("\n\n#arch=win64\n");
    return out;
}

bool ParseHive(const char* text, qsizetype size, THive& hive, THiveError* error)
{
    TLineReader reader(text, size);
    const char* b = nullptr;
    const char* e = nullptr;
    hive.inexactLine = 0;
    hive.inexactWhy.clear();
    auto note = [&](const char* why) {
        if (!hive.inexactLine) {
            hive.inexactLine = reader.Line();
            hive.inexactWhy = QString::fromLatin1(why);
        }
    };
    auto restIsBlank = [](const char* q, const char* end) {
        while (q < end && IsSpace(*q))
            ++q;
        return q == end;
    };
    bool odd = false;
    auto checkOdd = [&] {
        if (odd) {
            note("it holds an escape or a byte sequence that Wine does not write");
            odd = false;
        }
    };
    auto fail = [&](const QString& message) {
        if (error) {
            error->line = reader.Line();
            error->message = message;
        }
        return false;
    };
    static constexpr char kHeader[] = "WINE REGISTRY Version 2";
    if (!reader.Next(b, e) || e - b != qsizetype(sizeof(kHeader) - 1) || std::memcmp(b, kHeader, sizeof(kHeader) - 1))
        return fail(QStringLiteral("not a Wine registry file (the first line is not \"WINE REGISTRY Version 2\")"));

    TRegKey* root = hive.root.get();
    TRegKey* key = nullptr;
    bool seenKey = false;
    const std::uint64_t now = NowFileTime();
    TUnits buf;
    TArena& arena = *hive.arena;
    TNameCache names(arena);
    std::string bytes;
    std::vector<TRegValue> pending;
    TParseState state;
    qsizetype preambleEnd = size;

    while (true) {
        const char* lineStart = reader.Position();
        if (!reader.Next(b, e))
            break;
        const char* p = b;
        while (p < e && IsSpace(*p))
            ++p;
        if (p == e)
            continue;
        switch (*p) {
        case '[': {
            if (!seenKey) {
                seenKey = true;
                preambleEnd = lineStart - text;
            }
            const char* after = ParseString(p + 1, e, ']', buf, &odd);
            if (!after)
                return fail(QStringLiteral("Malformed key"));
            checkOdd();
            FlushValues(arena, key, pending, state);
            bool tooDeep = false;
            key = CreatePath(arena, root, buf, &tooDeep, state);
            if (!key)
                return fail(tooDeep ? QStringLiteral("key path deeper than 512 keys")
                                    : QStringLiteral("Malformed key"));
            // " %u" after the bracket: the unix time Wine writes beside the key.
            const char* q = after;
            while (q < e && IsSpace(*q))
                ++q;
            if (q < e && *q >= '0' && *q <= '9') {
                std::uint64_t secs = 0;
                while (q < e && *q >= '0' && *q <= '9') {
                    secs = secs * 10 + std::uint64_t(*q - '0');
                    if (secs > 0xFFFFFFFFull) {
                        secs = 0xFFFFFFFFull;
                        note("the key's time is too big for 32 bits");
                    }
                    ++q;
                }
                key->seconds = std::uint32_t(secs);
                key->modified = FileTimeFromUnix(key->seconds);
                if (!restIsBlank(q, e))
                    note("text follows the key's time");
            } else {
                key->modified = now;
                key->seconds = UnixFromFileTime(now);
                if (!restIsBlank(q, e))
                    note("the key line holds text in place of a time");
            }
            break;
        }
        case '@':
        case '"': {
            if (!key)
                return fail(QStringLiteral("Value without key"));
            QString name;
            const char* q = nullptr;
            if (*p == '@') {
                q = p + 1;
            } else {
                q = ParseString(p + 1, e, '"', buf, &odd);
                if (!q)
                    return fail(QStringLiteral("Malformed value name"));
                checkOdd();
                name = names.Get(buf);
            }
            while (q < e && IsSpace(*q))
                ++q;
            if (q >= e || *q != '=')
                return fail(QStringLiteral("Malformed value name"));
            ++q;
            while (q < e && IsSpace(*q))
                ++q;
            std::uint32_t type = 0;
            QByteArray data;
            if (StartsWith(q, e, "\"", 1) || StartsWith(q, e, "str:\"", 5) || StartsWith(q, e, "str(2):\"", 8) ||
                StartsWith(q, e, "str(7):\"", 8)) {
                if (*q == '"') {
                    type = 1;
                    q += 1;
                } else if (q[3] == ':') {
                    type = 1;
                    q += 5;
                } else {
                    type = std::uint32_t(q[4] - '0');
                    q += 8;
                }
                const char* after = ParseString(q, e, '"', buf, &odd);
                if (!after)
                    return fail(QStringLiteral("Malformed value"));
                checkOdd();
                if (!restIsBlank(after, e))
                    note("text follows the value");
                buf.Push(0); // Wine keeps the terminating NUL in the data
                data = ArenaBytes(arena, buf.Data(), buf.Size() * 2);
            } else if (StartsWith(q, e, "dword:", 6)) {
                type = 4;
                q += 6;
                while (q < e && IsSpace(*q))
                    ++q;
                if (q >= e || HexDigit(*q) < 0)
                    return fail(QStringLiteral("Malformed value"));
                std::uint64_t v = 0;
                while (q < e && HexDigit(*q) >= 0) {
                    v = (v << 4) | std::uint64_t(HexDigit(*q++));
                    if (v > 0xFFFFFFFFull) {
                        v = 0xFFFFFFFFull; // strtoul saturates; the value is cut to 32 bits anyway
                        note("its number is too big for a dword");
                    }
                }
                if (!restIsBlank(q, e))
                    note("text follows the value");
                const auto dw = std::uint32_t(v);
                data = ArenaBytes(arena, &dw, 4);
            } else if (StartsWith(q, e, "hex:", 4) || StartsWith(q, e, "hex(", 4)) {
                if (q[3] == ':') {
                    type = 3;
                    q += 4;
                } else {
                    q += 4;
                    std::uint64_t t = 0;
                    int digits = 0;
                    while (q < e && HexDigit(*q) >= 0) {
                        t = (t << 4) | std::uint64_t(HexDigit(*q++));
                        if (t > 0xFFFFFFFFull)
                            return fail(QStringLiteral("Malformed value"));
                        ++digits;
                    }
                    if (!digits || e - q < 2 || q[0] != ')' || q[1] != ':')
                        return fail(QStringLiteral("Malformed value"));
                    type = std::uint32_t(t);
                    q += 2;
                }
                const char* le = e;
                bytes.clear();
                for (;;) {
                    q = ParseHexBytes(q, le, bytes);
                    if (!q)
                        return fail(QStringLiteral("Malformed value"));
                    while (q < le && IsSpace(*q))
                        ++q;
                    if (q == le)
                        break;
                    if (*q != '\\')
                        return fail(QStringLiteral("Malformed value"));
                    if (!reader.Next(b, le))
                        return fail(QStringLiteral("Malformed value (the file ends inside hex data)"));
                    q = b;
                    while (q < le && IsSpace(*q))
                        ++q;
                }
                data = ArenaBytes(arena, bytes.data(), bytes.size());
            } else {
                return fail(QStringLiteral("Malformed value"));
            }
            if (PutValue(pending, TRegValue{std::move(name), type, std::move(data)}, state.pendingIndex))
                note("it names a value of its key a second time");
            break;
        }
        case '#': {
            if (!key) {
                if (StartsWith(p, e, "#arch=", 6)) {
                    const QByteArray arch(p + 6, qsizetype(e - p - 6));
                    if (arch != "win32" && arch != "win64")
                        return fail(QStringLiteral("Unknown architecture"));
                }
                break;
            }
            if (StartsWith(p, e, "#time=", 6)) {
                std::uint64_t t = 0;
                const char* q = p + 6;
                for (; q < e && HexDigit(*q) >= 0; ++q) {
                    if (t >> 60)
                        note("its time is too big for 64 bits");
                    t = (t << 4) | std::uint64_t(HexDigit(*q));
                }
                if (!restIsBlank(q, e))
                    note("text follows the time");
                key->modified = t;
            } else if (StartsWith(p, e, "#class=", 7)) {
                if (e - p < 8 || p[7] != '"' || !ParseString(p + 8, e, '"', buf, &odd))
                    return fail(QStringLiteral("Malformed class"));
                checkOdd();
                key->className = std::make_unique<QString>(ToQString(buf));
            } else if (StartsWith(p, e, "#link", 5)) {
                key->flags |= kfLink;
            }
            break;
        }
        case ';':
            if (!seenKey && StartsWith(p, e, ";; All keys relative to ", 24)) {
                // The escaped path of the hive's root: unescaped, its doubled backslashes become the
                // single separators of a key path.
                std::string rest(p + 24, size_t(e - p - 24));
                rest.push_back('\0');
                if (ParseString(rest.data(), rest.data() + rest.size(), '\0', buf))
                    hive.relativeTo = ToQString(buf);
            }
            break;
        default:
            return fail(QStringLiteral("Unrecognized input"));
        }
    }

    FlushValues(arena, key, pending, state);
    // Wine writes every hive whole, ending with a line break: anything else was cut off (a partial
    // copy, a full disk) and would be saved shortened.
    if (size > 0 && text[size - 1] != '\n')
        return fail(QStringLiteral("the file ends inside a line: it is not complete"));
    SortLooseChildren(state);
    // The preamble ends before the blank line that precedes the first key.
    QByteArray pre(text, preambleEnd);
    if (seenKey && pre.endsWith("\n\n"))
        pre.chop(1);
    else if (seenKey && pre.endsWith("\r\n\r\n"))
        pre.chop(2);
    hive.preamble = pre;
    hive.textSize = size;
    FillImpliedTimes(root, now);
    return true;
}

QByteArray WriteKeyTree(const TRegKey* base, const QByteArray& preamble)
{
    // Room for the whole hive it belongs to (as for a save of the hive), so that a big key's text is not
    // copied as it grows; what a small key leaves unused is never touched.
    const qsizetype hiveText = base->hive ? base->hive->textSize : 0;
    TTextOut out(preamble.size() + hiveText + hiveText / 8 + (1 << 16));
    out.append(preamble);
    SaveKeys(out, base, base);
    return out.Take();
}

QByteArray WriteHive(const THive& hive)
{
    TTextOut out(hive.textSize + hive.textSize / 8 + (1 << 16));
    out.append(hive.preamble.isEmpty() ? MakePreamble(hive.relativeTo) : hive.preamble);
    SaveKeys(out, hive.root.get(), hive.root.get());
    return out.Take();
}

bool ReplayJournal(THive& hive, const std::vector<TJournalOp>& ops, QString* conflict)
{
    auto keyText = [&hive](const std::vector<QString>& path) {
        QString text = hive.displayRoot;
        for (const QString& part : path)
            text += QLatin1Char('\\') + part;
        return text;
    };
    auto walk = [&hive](const std::vector<QString>& path, size_t count) {
        TRegKey* key = hive.root.get();
        for (size_t i = 0; i < count && key; ++i)
            key = key->Child(path[i]);
        return key;
    };
    auto touch = [](TRegKey* key) {
        key->modified = NowFileTime();
        key->seconds = UnixFromFileTime(key->modified);
    };
    for (const TJournalOp& op : ops) {
        switch (op.kind) {
        case TJournalOp::TKind::jkCreateKey: {
            if (op.path.empty())
                break;
            TRegKey* parent = walk(op.path, op.path.size() - 1);
            if (!parent) {
                *conflict = QStringLiteral("another process deleted %1 meanwhile").arg(keyText(op.path));
                return false;
            }
            if (!parent->Child(op.path.back())) {
                touch(parent->AddChild(op.path.back()));
                touch(parent);
            }
            break;
        }
        case TJournalOp::TKind::jkSetValue: {
            TRegKey* key = walk(op.path, op.path.size());
            if (!key) {
                *conflict = QStringLiteral("another process deleted %1 meanwhile").arg(keyText(op.path));
                return false;
            }
            const qsizetype at = key->FindValue(op.name);
            if (at >= 0) {
                key->values[size_t(at)].type = op.type;
                key->values[size_t(at)].data = op.data;
            } else {
                key->values.insert(key->values.InsertionPoint(op.name), TRegValue{op.name, op.type, op.data});
            }
            touch(key);
            break;
        }
        case TJournalOp::TKind::jkDeleteValue: {
            TRegKey* key = walk(op.path, op.path.size());
            const qsizetype at = key ? key->FindValue(op.name) : -1;
            if (at >= 0) {
                key->values.erase(key->values.begin() + at);
                touch(key);
            }
            break;
        }
        case TJournalOp::TKind::jkDeleteKey: {
            TRegKey* key = op.path.empty() ? nullptr : walk(op.path, op.path.size());
            if (!key)
                break; // gone already
            if (!key->children.empty()) {
                *conflict = QStringLiteral("another process added subkeys to %1 meanwhile").arg(keyText(op.path));
                return false;
            }
            TRegKey* parent = key->parent;
            parent->DetachChild(key);
            delete key;
            touch(parent);
            break;
        }
        }
    }
    return true;
}

} // namespace cvn::reg
