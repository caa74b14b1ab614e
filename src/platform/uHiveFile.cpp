#include "platform/uHiveFile.h"

#include <QStringList>

#include <cstring>
#include <string>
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

/// Unescapes a string up to `endChar` as Wine's reader does. Returns the position after the closing
/// character, or nullptr when it is missing. `out` receives the characters without a terminator.
const char* ParseString(const char* p, const char* end, char endChar, std::vector<char16_t>& out)
{
    out.clear();
    while (p < end && *p != endChar) {
        if (*p == '\\') {
            ++p;
            if (p >= end)
                return nullptr;
            switch (*p) {
            case 'a': out.push_back(u'\a'); ++p; continue;
            case 'b': out.push_back(u'\b'); ++p; continue;
            case 'e': out.push_back(char16_t(27)); ++p; continue;
            case 'f': out.push_back(u'\f'); ++p; continue;
            case 'n': out.push_back(u'\n'); ++p; continue;
            case 'r': out.push_back(u'\r'); ++p; continue;
            case 't': out.push_back(u'\t'); ++p; continue;
            case 'v': out.push_back(u'\v'); ++p; continue;
            case 'x': {
                ++p;
                int d = p < end ? HexDigit(*p) : -1;
                if (d < 0) {
                    out.push_back(u'x');
                    continue;
                }
                unsigned v = 0;
                for (int i = 0; i < 4 && p < end && (d = HexDigit(*p)) >= 0; ++i, ++p)
                    v = v * 16 + unsigned(d);
                out.push_back(char16_t(v));
                continue;
            }
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                unsigned v = unsigned(*p++ - '0');
                for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i)
                    v = v * 8 + unsigned(*p++ - '0');
                out.push_back(char16_t(v));
                continue;
            }
            default:
                break; // any other escaped character stands for itself
            }
        }
        unsigned char ch = static_cast<unsigned char>(*p++);
        if (ch < 0x80) {
            out.push_back(ch);
            continue;
        }
        // UTF-8, as Wine decodes it: a bad sequence is dropped.
        const int len = Utf8Length(ch);
        if (!len)
            continue;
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
        if (!ok || res < kMin[len] || res > 0x10ffff)
            continue;
        if (res <= 0xffff) {
            out.push_back(char16_t(res));
        } else {
            res -= 0x10000;
            out.push_back(char16_t(0xd800 | (res >> 10)));
            out.push_back(char16_t(0xdc00 | (res & 0x3ff)));
        }
    }
    if (p >= end)
        return nullptr;
    return p + 1;
}

/// Parses Wine's comma-separated hex bytes; returns the position after them or nullptr on a bad byte.
const char* ParseHexBytes(const char* p, const char* end, QByteArray& out)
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
        out.append(char(v));
        while (p < end && IsSpace(*p))
            ++p;
        if (p < end && *p == ',')
            ++p;
        while (p < end && IsSpace(*p))
            ++p;
    }
    return p;
}

inline QString ToQString(const std::vector<char16_t>& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

bool StartsWith(const char* p, const char* end, const char* tag, qsizetype n)
{
    return end - p >= n && std::memcmp(p, tag, size_t(n)) == 0;
}

/// Splits an unescaped key path at backslashes and creates every key below `base`.
TRegKey* CreatePath(TRegKey* base, const std::vector<char16_t>& path, bool* tooDeep)
{
    TRegKey* key = base;
    size_t i = 0;
    int depth = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != u'\\')
            ++j;
        if (j > i) {
            if (++depth > 512) {
                *tooDeep = true;
                return nullptr;
            }
            const char16_t* s = path.data() + i;
            const qsizetype n = qsizetype(j - i);
            TRegKey* next = nullptr;
            // Hive files list keys in order, so the wanted child is usually the last one.
            if (!key->children.empty()) {
                TRegKey* last = key->children.back();
                if (SameName(reinterpret_cast<const char16_t*>(last->name.constData()), last->name.size(), s, n))
                    next = last;
            }
            if (!next) {
                const qsizetype at = key->FindChild(s, n);
                next = at >= 0 ? key->children[size_t(at)]
                               : key->AddChild(QString(reinterpret_cast<const QChar*>(s), n));
            }
            key = next;
        }
        i = j + 1;
    }
    return key;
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

void AppendHex32(QByteArray& out, std::uint32_t v, int width)
{
    char buf[16];
    int n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    while (n < width)
        buf[n++] = '0';
    while (n)
        out.append(buf[--n]);
}

void AppendUInt(QByteArray& out, std::uint32_t v)
{
    char buf[16];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out.append(buf[--n]);
}

void AppendOctal(QByteArray& out, unsigned v, int width)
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

void AppendPath(QByteArray& out, const TRegKey* key, const TRegKey* base)
{
    if (key->parent && key->parent != base) {
        AppendPath(out, key->parent, base);
        out.append("\\\\", 2);
    }
    AppendEscaped(out, reinterpret_cast<const char16_t*>(key->name.constData()), key->name.size(), '[', ']');
}

void AppendValue(QByteArray& out, const TRegValue& v)
{
    qsizetype lineStart = out.size();
    if (!v.name.isEmpty()) {
        out.append('"');
        AppendEscaped(out, reinterpret_cast<const char16_t*>(v.name.constData()), v.name.size(), '"', '"');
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
            std::vector<char16_t> units(size_t(len / 2 - 1));
            if (!units.empty())
                std::memcpy(units.data(), bytes, units.size() * 2);
            AppendEscaped(out, units.data(), qsizetype(units.size()), '"', '"');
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
        out.append(kHex[bytes[i] >> 4]);
        out.append(kHex[bytes[i] & 15]);
        count += 2;
        if (i < len - 1) {
            out.append(',');
            if (++count > 76) {
                out.append("\\\n  ", 4);
                count = 2;
            }
        }
    }
    out.append('\n');
}

void SaveKeys(QByteArray& out, const TRegKey* key, const TRegKey* base)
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
            AppendEscaped(out, reinterpret_cast<const char16_t*>(key->className->constData()), key->className->size(),
                          '"', '"');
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
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const bool hasNext = i + 1 < n;
        if (c > 127) {
            const char16_t next = hasNext ? s[i + 1] : 0;
            out.append("\\x", 2);
            AppendHex32(out, c, (hasNext && next < 128 && HexDigit(char(next)) >= 0) ? 4 : 0);
            continue;
        }
        if (c < 32) {
            out.append('\\');
            if (kEscapes[c] != '.')
                out.append(kEscapes[c]);
            else
                AppendOctal(out, c, (hasNext && s[i + 1] >= u'0' && s[i + 1] <= u'7') ? 3 : 0);
            continue;
        }
        if (c == u'\\' || c == char16_t(escape0) || c == char16_t(escape1))
            out.append('\\');
        out.append(char(c));
    }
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
    std::vector<char16_t> buf;
    buf.reserve(256);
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
            const char* after = ParseString(p + 1, e, ']', buf);
            if (!after)
                return fail(QStringLiteral("Malformed key"));
            bool tooDeep = false;
            key = CreatePath(root, buf, &tooDeep);
            if (!key)
                return fail(tooDeep ? QStringLiteral("key path deeper than 512 keys") : QStringLiteral("Malformed key"));
            // " %u" after the bracket: the unix time Wine writes beside the key.
            const char* q = after;
            while (q < e && IsSpace(*q))
                ++q;
            if (q < e && *q >= '0' && *q <= '9') {
                std::uint64_t secs = 0;
                while (q < e && *q >= '0' && *q <= '9') {
                    secs = secs * 10 + std::uint64_t(*q - '0');
                    if (secs > 0xFFFFFFFFull)
                        secs = 0xFFFFFFFFull;
                    ++q;
                }
                key->seconds = std::uint32_t(secs);
                key->modified = FileTimeFromUnix(key->seconds);
            } else {
                key->modified = now;
                key->seconds = UnixFromFileTime(now);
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
                q = ParseString(p + 1, e, '"', buf);
                if (!q)
                    return fail(QStringLiteral("Malformed value name"));
                name = ToQString(buf);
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
                if (!ParseString(q, e, '"', buf))
                    return fail(QStringLiteral("Malformed value"));
                buf.push_back(0); // Wine keeps the terminating NUL in the data
                data = QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size() * 2));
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
                    if (v > 0xFFFFFFFFull)
                        v = 0xFFFFFFFFull; // strtoul saturates; the value is cut to 32 bits anyway
                }
                const auto dw = std::uint32_t(v);
                data = QByteArray(reinterpret_cast<const char*>(&dw), 4);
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
                for (;;) {
                    q = ParseHexBytes(q, le, data);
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
            } else {
                return fail(QStringLiteral("Malformed value"));
            }
            const qsizetype at = key->FindValue(name);
            if (at >= 0) {
                key->values[size_t(at)].type = type;
                key->values[size_t(at)].data = std::move(data);
            } else {
                key->values.push_back(TRegValue{std::move(name), type, std::move(data)});
            }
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
                for (const char* q = p + 6; q < e && HexDigit(*q) >= 0; ++q)
                    t = (t << 4) | std::uint64_t(HexDigit(*q));
                key->modified = t;
            } else if (StartsWith(p, e, "#class=", 7)) {
                if (e - p < 8 || p[7] != '"' || !ParseString(p + 8, e, '"', buf))
                    return fail(QStringLiteral("Malformed class"));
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

    // The preamble ends before the blank line that precedes the first key.
    QByteArray pre(text, preambleEnd);
    if (seenKey && pre.endsWith("\n\n"))
        pre.chop(1);
    else if (seenKey && pre.endsWith("\r\n\r\n"))
        pre.chop(2);
    hive.preamble = pre;
    FillImpliedTimes(root, now);
    return true;
}

QByteArray WriteHive(const THive& hive)
{
    QByteArray out;
    out.reserve(1 << 16);
    out.append(hive.preamble.isEmpty() ? MakePreamble(hive.relativeTo) : hive.preamble);
    SaveKeys(out, hive.root.get(), hive.root.get());
    return out;
}

} // namespace cvn::reg
