// The message formatter. Its templates come from language files that users edit, so the
// formatter never trusts a template: each placeholder is matched against the type of its
// argument, and a template that does not fit its arguments comes back as it stands instead of
// being filled from whatever happens to be there.

#include "foundation/uStrTools.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace cvn {

QString TFormatArg::Text() const
{
    if (const auto* s = std::get_if<QString>(&m_value))
        return *s;
    if (const auto* b = std::get_if<QByteArray>(&m_value))
        return AnsiToWide(*b);
    return {};
}

QByteArray TFormatArg::Bytes() const
{
    if (const auto* b = std::get_if<QByteArray>(&m_value))
        return *b;
    if (const auto* s = std::get_if<QString>(&m_value))
        return WideToAnsi(*s);
    return {};
}

namespace {

// Text-type glue so one formatter serves the UTF-16 and the ANSI template.
template <typename S> struct TTextKind;

template <> struct TTextKind<QString>
{
    static QString TextOf(const TFormatArg& a) { return a.Text(); }
    static void AppendChar(QString& out, std::int64_t code) { out.append(QChar(char16_t(code & 0xFFFF))); }
    static char At(const QString& s, qsizetype i)
    {
        const char16_t c = s[i].unicode();
        return c < 0x80 ? char(c) : '\x7f'; // any non-ASCII unit is no format character
    }
    static QString Cut(QString s)
    {
        const qsizetype max = FormatBufferSize - 1;
        if (s.size() > max) {
            s.truncate(max);
            // Do not leave half a surrogate pair at the cut.
            if (s.back().isHighSurrogate())
                s.chop(1);
        }
        return s;
    }
};

template <> struct TTextKind<QByteArray>
{
    static QByteArray TextOf(const TFormatArg& a) { return a.Bytes(); }
    static void AppendChar(QByteArray& out, std::int64_t code)
    {
        const char16_t c = char16_t(code & 0xFFFF);
        if (c < 0x100)
            out.append(char(c)); // a byte value passes through as it is
        else
            out.append(WideToAnsi(QString(QChar(c))));
    }
    static char At(const QByteArray& s, qsizetype i) { return s[i]; }
    static QByteArray Cut(QByteArray s)
    {
        if (s.size() > FormatBufferSize - 1)
            s.truncate(FormatBufferSize - 1);
        return s;
    }
};

struct TPlaceholder
{
    bool left = false; // "-"
    bool zero = false; // "0"
    bool alt = false;  // "#"
    int width = 0;
    int precision = -1;  // -1: none
    bool wide64 = false; // "I64"
    char conv = 0;
};

std::string Digits(std::uint64_t v, int base, bool upper)
{
    if (v == 0)
        return "0";
    std::string d;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (v) {
        d.insert(d.begin(), set[v % unsigned(base)]);
        v /= unsigned(base);
    }
    return d;
}

// The number text of one numeric conversion, padded as the flags ask.
std::string FormatNumber(const TPlaceholder& ph, std::int64_t value)
{
    std::string sign, prefix, digits;
    switch (ph.conv) {
    case 'd':
    case 'i': {
        const std::int64_t v = ph.wide64 ? value : std::int64_t(std::int32_t(value));
        if (v < 0)
            sign = "-";
        digits = Digits(v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v), 10, false);
        break;
    }
    case 'u':
        digits = Digits(ph.wide64 ? std::uint64_t(value) : std::uint64_t(std::uint32_t(value)), 10, false);
        break;
    case 'x':
    case 'X': {
        const std::uint64_t v = ph.wide64 ? std::uint64_t(value) : std::uint64_t(std::uint32_t(value));
        digits = Digits(v, 16, ph.conv == 'X');
        if (ph.alt && v != 0)
            prefix = ph.conv == 'X' ? "0X" : "0x";
        break;
    }
    case 'p':
        digits = Digits(std::uint64_t(value), 16, true);
        digits.insert(0, std::string(digits.size() < 16 ? 16 - digits.size() : 0, '0'));
        break;
    default:
        break;
    }
    if (ph.precision >= 0 && int(digits.size()) < ph.precision)
        digits.insert(0, std::string(std::size_t(ph.precision) - digits.size(), '0'));
    const int body = int(sign.size() + prefix.size() + digits.size());
    if (body >= ph.width)
        return sign + prefix + digits;
    const std::string pad(std::size_t(ph.width - body), ph.zero && !ph.left ? '0' : ' ');
    if (ph.left)
        return sign + prefix + digits + pad;
    if (ph.zero)
        return sign + prefix + pad + digits;
    return pad + sign + prefix + digits;
}

template <typename S> void AppendPadded(S& out, const S& text, const TPlaceholder& ph)
{
    const qsizetype pad = ph.width > text.size() ? ph.width - text.size() : 0;
    const char padChar = ph.zero && !ph.left ? '0' : ' ';
    if (!ph.left)
        out.append(S(pad, padChar));
    out.append(text);
    if (ph.left)
        out.append(S(pad, padChar));
}

// Reads one placeholder after the "%" at `i`; `i` ends on the conversion character. nullopt for
// a placeholder the formatter does not know.
template <typename S> std::optional<TPlaceholder> ParsePlaceholder(const S& t, qsizetype& i)
{
    using K = TTextKind<S>;
    TPlaceholder ph;
    const qsizetype n = t.size();
    auto at = [&](qsizetype k) { return k < n ? K::At(t, k) : '\0'; };
    for (;; ++i) {
        const char c = at(i);
        if (c == '-')
            ph.left = true;
        else if (c == '0')
            ph.zero = true;
        else if (c == '#')
            ph.alt = true;
        else
            break;
    }
    // Widths beyond the buffer are cut by the buffer anyway; keep the arithmetic small.
    while (at(i) >= '0' && at(i) <= '9') {
        ph.width = std::min(ph.width * 10 + (at(i) - '0'), FormatBufferSize);
        ++i;
    }
    if (at(i) == '.') {
        ++i;
        ph.precision = 0;
        while (at(i) >= '0' && at(i) <= '9') {
            ph.precision = std::min(ph.precision * 10 + (at(i) - '0'), FormatBufferSize);
            ++i;
        }
    }
    if (at(i) == 'l' || at(i) == 'h' || at(i) == 'w') {
        ++i;
    } else if (at(i) == 'I' && at(i + 1) == '6' && at(i + 2) == '4') {
        ph.wide64 = true;
        i += 3;
    }
    const char c = at(i);
    switch (c) {
    case 's':
    case 'S':
    case 'c':
    case 'C':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
        ph.conv = (c == 'S') ? 's' : (c == 'C' ? 'c' : c);
        return ph;
    default:
        return std::nullopt;
    }
}

// Fills `templ`; nullopt when a placeholder and its argument do not fit together.
template <typename S> std::optional<S> TryFormat(const S& templ, std::initializer_list<TFormatArg> args)
{
    using K = TTextKind<S>;
    S out;
    out.reserve(templ.size() + 64);
    auto next = args.begin();
    const qsizetype n = templ.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (K::At(templ, i) != '%')
            continue;
        out.append(templ.mid(from, i - from));
        ++i;
        if (i < n && K::At(templ, i) == '%') {
            out.append(templ.mid(i, 1));
            from = i + 1;
            continue;
        }
        const std::optional<TPlaceholder> ph = ParsePlaceholder(templ, i);
        if (!ph || next == args.end())
            return std::nullopt;
        const TFormatArg& arg = *next++;
        if (ph->conv == 's') {
            if (!arg.IsText())
                return std::nullopt;
            S text = K::TextOf(arg);
            if (ph->precision >= 0 && text.size() > ph->precision)
                text.truncate(ph->precision);
            AppendPadded(out, text, *ph);
        } else if (ph->conv == 'c') {
            if (!arg.IsNumber())
                return std::nullopt;
            S ch;
            K::AppendChar(ch, arg.Number());
            AppendPadded(out, ch, *ph);
        } else {
            if (!arg.IsNumber())
                return std::nullopt;
            out.append(S::fromStdString(FormatNumber(*ph, arg.Number())));
        }
        from = i + 1;
    }
    if (from < n)
        out.append(templ.mid(from));
    return out;
}

template <typename S> S FormatWin(const S& templ, std::initializer_list<TFormatArg> args)
{
    std::optional<S> filled = TryFormat(templ, args);
    return TTextKind<S>::Cut(filled ? std::move(*filled) : templ);
}

} // namespace

QString FormatWinW(const QString& templ, std::initializer_list<TFormatArg> args)
{
    return FormatWin(templ, args);
}

QByteArray FormatWinA(const QByteArray& templ, std::initializer_list<TFormatArg> args)
{
    return FormatWin(templ, args);
}

} // namespace cvn
