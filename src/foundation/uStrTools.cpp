/*
 * Implements the text helpers of the header over QString and QByteArray. Templates in the
 * anonymous namespace hold one loop for each W and A twin, and the public functions mostly turn
 * 1-based positions into 0-based Qt calls and back. Case-insensitive searching and replacing work
 * on lower-case copies built one code unit at a time, so a position found in a copy is valid in
 * the original. Two pieces of state are shared: a function-local table that maps each ANSI byte to
 * its lower-case byte, built on first use, and a per-thread cache of one QCollator that
 * CompareTextW reuses until a different locale id comes in. Conversions hand off to the code-page
 * routines of the platform layer and turn any failure into an empty result.
 */
#include "foundation/uStrTools.h"

#include "platform/uCodePage.h"

#include <QCollator>
#include <QLocale>

#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

namespace cvn {

namespace {

// Shared loops for the W and A twins: QString and QByteArray offer the same read interface.
template <typename S> int Len(const S& s) noexcept
{
    return int(s.size());
}

// Compares the code units of `sub` with `s` from the 0-based `start0` without checking bounds, so
// every caller first makes sure that start0 + Len(sub) stays within `s`.
template <typename S> bool MatchAt(const S& sub, const S& s, int start0) noexcept
{
    const auto* a = s.constData() + start0;
    const auto* b = sub.constData();
    for (int k = 0, n = Len(sub); k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

template <typename S> int PosExImpl(const S& sub, const S& s, int offset) noexcept
{
    const int ls = Len(s), lsub = Len(sub);
    // The upper bound keeps a match inside the text: for a 5-unit `s` and a 2-unit `sub` the last
    // start that can hold a match is 4, so offset 5 gives 0 without calling indexOf.
    if (lsub == 0 || ls == 0 || lsub > ls || offset < 1 || offset > ls - lsub + 1)
        return 0;
    // indexOf takes a 0-based start, hence offset - 1, and its 0-based result is turned back into
    // a 1-based position.
    const qsizetype found = s.indexOf(sub, offset - 1);
    return found < 0 ? 0 : int(found) + 1;
}

template <typename S> int LastPosImpl(const S& sub, const S& s) noexcept
{
    const int ls = Len(s), lsub = Len(sub);
    if (lsub == 0 || ls == 0 || lsub > ls)
        return 0;
    // Walks the start positions from the last one that fits down to 0, so the first match is the
    // rightmost complete one: "ab" in "abab" matches at start0 2 and gives 3.
    for (int start0 = ls - lsub; start0 >= 0; --start0)
        if (MatchAt(sub, s, start0))
            return start0 + 1;
    return 0;
}

template <typename S, typename C> int CharPosExImpl(C ch, const S& s, int offset) noexcept
{
    // Unlike PosExImpl, an offset below 1 is clamped rather than rejected, so an offset of 0
    // searches the whole text.
    if (offset < 1)
        offset = 1;
    if (offset > Len(s))
        return 0;
    const qsizetype found = s.indexOf(ch, offset - 1);
    return found < 0 ? 0 : int(found) + 1;
}

template <typename S> bool IsSubStrAtImpl(const S& sub, const S& s, int index) noexcept
{
    const int ls = Len(s), lsub = Len(sub);
    // The same bounds as PosExImpl, which also keep MatchAt inside `s`.
    if (lsub == 0 || ls == 0 || lsub > ls || index < 1 || index > ls - lsub + 1)
        return false;
    return MatchAt(sub, s, index - 1);
}

template <typename S, typename C> bool SplitAtCharImpl(C ch, const S& s, S& left, S& right)
{
    const qsizetype p = s.indexOf(ch);
    if (p < 0) {
        left.clear();
        right.clear();
        return false;
    }
    // Build both before assigning: `s` may be one of the outputs.
    S l = s.left(p);
    S r = s.mid(p + 1);
    left = std::move(l);
    right = std::move(r);
    return true;
}

template <typename S> bool IsLineBreak(const S& s, int i0) noexcept
{
    return s[i0] == '\r' || s[i0] == '\n';
}

template <typename S> bool ReadLineAtImpl(const S& s, int pos, S& line)
{
    const int ls = Len(s);
    if (pos < 1 || pos > ls) {
        line.clear();
        return false;
    }
    int end = pos - 1;
    // The line ends at the first CR or LF; skipping the break itself is left to ReadNextLineImpl.
    while (end < ls && !IsLineBreak(s, end))
        ++end;
    line = s.mid(pos - 1, end - (pos - 1));
    return true;
}

template <typename S> bool ReadNextLineImpl(const S& s, S& line, int& pos)
{
    if (!ReadLineAtImpl(s, pos, line))
        return false;
    const int ls = Len(s);
    int p = pos + Len(line); // 1-based position of the code unit after the line
    // CR is tested before LF so that CR LF counts as one break: "ab\r\ncd" from pos 1 gives "ab"
    // and pos 5, then "cd" and pos 7, and the next call fails because 7 lies beyond the 6 units.
    // LF CR counts as two breaks with an empty line between them, and a final break yields no
    // empty last line.
    if (p <= ls && s[p - 1] == '\r')
        ++p;
    if (p <= ls && s[p - 1] == '\n')
        ++p;
    pos = p;
    return true;
}

// Case mapping of one code unit. The simple (one-to-one) mapping keeps every text's length, which
// the "search in the lower-case copy, cut from the original" pattern depends on.
inline char16_t LowerUnit(char16_t c) noexcept
{
    // ASCII takes a fast path; every other code unit goes to Qt's per-character mapping.
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    // A lone surrogate half has no case of its own, so it is kept; characters outside the BMP
    // therefore never change case here.
    if (QChar::isSurrogate(c))
        return c;
    return char16_t(QChar::toLower(char32_t(c)));
}

inline char16_t UpperUnit(char16_t c) noexcept
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    const char32_t u = QChar::toUpper(char32_t(c));
    // A mapping that would leave the BMP cannot fit in one code unit, so the unit stays as it is
    // and the text keeps its length.
    return u > 0xFFFF ? c : char16_t(u);
}

inline char16_t FoldUnit(char16_t c) noexcept
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    const char32_t f = QChar::toCaseFolded(char32_t(c));
    return f > 0xFFFF ? c : char16_t(f);
}

template <typename F> QString MapUnits(const QString& s, F f)
{
    // The output is created uninitialized because the loop writes every one of its units.
    QString out(s.size(), Qt::Uninitialized);
    const char16_t* src = reinterpret_cast<const char16_t*>(s.constData());
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < s.size(); ++i)
        dst[i] = f(src[i]);
    return out;
}

// Lower-case table of the ANSI code page, derived from the character each byte stands for.
const std::array<std::uint8_t, 256>& AnsiLowerTable()
{
    // Built once on first use; C++ runs the initialisation of a function-local static only once,
    // even when several threads reach it together.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            // Each byte starts as itself, so a byte for which Cp1252Char gives 0, or whose
            // lower-case character has no byte (Cp1252Byte below 0), maps to itself.
            t[b] = std::uint8_t(b);
            const char16_t ch = Cp1252Char(std::uint8_t(b));
            if (ch == 0)
                continue;
            const int lower = Cp1252Byte(LowerUnit(ch));
            if (lower >= 0)
                t[b] = std::uint8_t(lower);
        }
        return t;
    }();
    return table;
}

// A collator per thread and locale: QCollator objects are cheap to use but not to make, and the
// text helpers are called from scan threads at the same time.
const QCollator* CollatorFor(std::uint32_t locale)
{
    QLocale loc;
    switch (locale) {
    // The two defaults and 0 map to the system locale; the invariant id maps to the C locale.
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case 0:
        loc = QLocale::system();
        break;
    case LOCALE_INVARIANT:
        loc = QLocale::c();
        break;
    default: {
        // A Windows language id: primary language in the low 10 bits. Only the languages the
        // program ships texts for are named; the rest are unknown to this layer.
        switch (locale & 0x3FF) {
        case 0x09:
            loc = QLocale(QLocale::English);
            break;
        case 0x07:
            loc = QLocale(QLocale::German);
            break;
        case 0x0C:
            loc = QLocale(QLocale::French);
            break;
        case 0x0A:
            loc = QLocale(QLocale::Spanish);
            break;
        case 0x10:
            loc = QLocale(QLocale::Italian);
            break;
        case 0x13:
            loc = QLocale(QLocale::Dutch);
            break;
        case 0x15:
            loc = QLocale(QLocale::Polish);
            break;
        case 0x16:
            loc = QLocale(QLocale::Portuguese);
            break;
        case 0x19:
            loc = QLocale(QLocale::Russian);
            break;
        case 0x05:
            loc = QLocale(QLocale::Czech);
            break;
        case 0x1F:
            loc = QLocale(QLocale::Turkish);
            break;
        default:
            return nullptr;
        }
        // Any bit above the low 16 makes the id unknown: 0x0409 passes with language 0x09,
        // English, while 0x00010409 gives nullptr.
        if ((locale & 0xFFFF0000u) != 0)
            return nullptr;
    }
    }
    struct TCache
    {
        // Starting key; the null collator alone already forces the first build.
        std::uint32_t locale = 0xFFFFFFFFu;
        std::unique_ptr<QCollator> collator;
    };
    // One cache per thread holds the collator of the last id asked for, and another id replaces
    // it. The key is the raw id, so alternating between 0x0409 and 0x0809 rebuilds every time even
    // though both map to English.
    thread_local TCache cache;
    if (!cache.collator || cache.locale != locale) {
        cache.collator = std::make_unique<QCollator>(loc);
        // Case-insensitive, as CompareTextW promises.
        cache.collator->setCaseSensitivity(Qt::CaseInsensitive);
        cache.locale = locale;
    }
    return cache.collator.get();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

QString AnsiToWideCP(const QByteArray& s, std::uint32_t codePage, std::uint32_t flags)
{
    // An empty input gives an empty result, and so does a failed conversion.
    if (s.isEmpty())
        return {};
    QString out;
    if (!MultiByteToWide(codePage, flags, s, out))
        return {};
    return out;
}

QByteArray WideToAnsiCP(const QString& s, std::uint32_t codePage, std::uint32_t flags)
{
    if (s.isEmpty())
        return {};
    QByteArray out;
    if (!WideToMultiByte(codePage, flags, s, out))
        return {};
    return out;
}

QString AnsiToWide(const QByteArray& s)
{
    return Cp1252ToWide(s);
}

QByteArray WideToAnsi(const QString& s)
{
    return WideToCp1252(s);
}

QString UTF8ToWide(const QByteArray& s)
{
    return AnsiToWideCP(s, CP_UTF8, 0);
}

QByteArray WideToUTF8(const QString& s)
{
    return WideToAnsiCP(s, CP_UTF8, 0);
}

QByteArray UTF8ToAnsi(const QByteArray& s)
{
    return WideToAnsi(UTF8ToWide(s));
}

QByteArray AnsiToUTF8(const QByteArray& s)
{
    return WideToUTF8(AnsiToWide(s));
}

int StrLenW(const char16_t* p) noexcept
{
    if (!p)
        return 0;
    int n = 0;
    while (p[n] != 0)
        ++n;
    return n;
}

// Copies up to and including the NUL; with a null `src` the loop is skipped and only the NUL at
// dest[0] is written.
char16_t* StrCopyW(char16_t* dest, const char16_t* src) noexcept
{
    int i = 0;
    if (src)
        for (; src[i] != 0; ++i)
            dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

QString StrFromPWideW(const char16_t* p)
{
    return p ? QString::fromUtf16(p, StrLenW(p)) : QString();
}

// ---------------------------------------------------------------------------------------------
// Comparison and case

int CompareTextW(const QString& s1, const QString& s2, std::uint32_t locale)
{
    const QCollator* collator = CollatorFor(locale);
    // -2 marks an unknown locale id and cannot collide with the normalised results below.
    if (!collator)
        return -2;
    // QCollator::compare may return any negative or positive value; it is squeezed to -1, 0 or 1.
    const int r = collator->compare(s1, s2);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool SameTextW(const QString& s1, const QString& s2)
{
    return CompareTextW(s1, s2, LOCALE_USER_DEFAULT) == 0;
}

bool EqualTextW(const QString& s1, const QString& s2)
{
    if (s1.size() != s2.size())
        return false;
    const char16_t* a = reinterpret_cast<const char16_t*>(s1.constData());
    const char16_t* b = reinterpret_cast<const char16_t*>(s2.constData());
    for (qsizetype i = 0; i < s1.size(); ++i)
        if (a[i] != b[i] && FoldUnit(a[i]) != FoldUnit(b[i]))
            return false;
    return true;
}

bool SameStrW(const QString& s1, const QString& s2) noexcept
{
    return s1.size() == s2.size() && s1 == s2;
}

int CompareTextA(const QByteArray& s1, const QByteArray& s2)
{
    // Both sides are decoded from ANSI and compared under the user's default locale, which
    // CollatorFor always maps, so -2 never comes back here.
    return CompareTextW(AnsiToWide(s1), AnsiToWide(s2), LOCALE_USER_DEFAULT);
}

bool EqualTextA(const QByteArray& s1, const QByteArray& s2)
{
    if (s1.size() != s2.size())
        return false;
    const auto& lower = AnsiLowerTable();
    for (qsizetype i = 0; i < s1.size(); ++i)
        if (lower[std::uint8_t(s1[i])] != lower[std::uint8_t(s2[i])])
            return false;
    return true;
}

bool SameStrA(const QByteArray& s1, const QByteArray& s2) noexcept
{
    return s1 == s2;
}

QString UpperCaseW(const QString& s)
{
    return MapUnits(s, UpperUnit);
}

char16_t LowerCaseCharW(char16_t ch) noexcept
{
    return LowerUnit(ch);
}

QString LowerCaseW(const QString& s)
{
    return MapUnits(s, LowerUnit);
}

QByteArray LowerCaseA(const QByteArray& s)
{
    const auto& lower = AnsiLowerTable();
    QByteArray out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = char(lower[std::uint8_t(s[i])]);
    return out;
}

QString UpperCaseAsciiW(const QString& s)
{
    return MapUnits(s, [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; });
}

QString LowerCaseAsciiW(const QString& s)
{
    return MapUnits(s, [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; });
}

// ---------------------------------------------------------------------------------------------
// Searching

int PosW(const QString& sub, const QString& s) noexcept
{
    return PosExImpl(sub, s, 1);
}

int PosExW(const QString& sub, const QString& s, int offset) noexcept
{
    return PosExImpl(sub, s, offset);
}

int PosExA(const QByteArray& sub, const QByteArray& s, int offset) noexcept
{
    return PosExImpl(sub, s, offset);
}

int PosTextW(const QString& sub, const QString& s)
{
    // The early exits avoid building two lower-case copies when no match can exist; since
    // LowerCaseW keeps the length, a position in the copies is the same position in the originals.
    if (sub.isEmpty() || s.isEmpty() || sub.size() > s.size())
        return 0;
    return PosW(LowerCaseW(sub), LowerCaseW(s));
}

int LastPosW(const QString& sub, const QString& s) noexcept
{
    return LastPosImpl(sub, s);
}

int LastPosA(const QByteArray& sub, const QByteArray& s) noexcept
{
    return LastPosImpl(sub, s);
}

int CharPosW(QChar ch, const QString& s) noexcept
{
    return CharPosExImpl(ch, s, 1);
}

int CharPosA(char ch, const QByteArray& s) noexcept
{
    return CharPosExImpl(ch, s, 1);
}

int CharPosExW(QChar ch, const QString& s, int offset) noexcept
{
    return CharPosExImpl(ch, s, offset);
}

int CharPosExA(char ch, const QByteArray& s, int offset) noexcept
{
    return CharPosExImpl(ch, s, offset);
}

int LastCharPosW(QChar ch, const QString& s) noexcept
{
    // lastIndexOf gives -1 for an absent character or an empty text, hence 0.
    const qsizetype found = s.lastIndexOf(ch);
    return found < 0 ? 0 : int(found) + 1;
}

bool IsSubStrAtW(const QString& sub, const QString& s, int index) noexcept
{
    return IsSubStrAtImpl(sub, s, index);
}

bool IsSubStrAtA(const QByteArray& sub, const QByteArray& s, int index) noexcept
{
    return IsSubStrAtImpl(sub, s, index);
}

bool IsSubTextAtW(const QString& sub, const QString& s, int index)
{
    const int ls = Len(s), lsub = Len(sub);
    if (lsub == 0 || ls == 0 || lsub > ls || index < 1 || index > ls - lsub + 1)
        return false;
    // Compares the lower-case forms without copying the whole of `s`.
    const char16_t* a = reinterpret_cast<const char16_t*>(s.constData()) + (index - 1);
    const char16_t* b = reinterpret_cast<const char16_t*>(sub.constData());
    for (int k = 0; k < lsub; ++k)
        if (a[k] != b[k] && LowerUnit(a[k]) != LowerUnit(b[k]))
            return false;
    return true;
}

bool ContainsWordW(const QString& sub, const QString& s, bool wholeWord) noexcept
{
    const int p = PosW(sub, s);
    if (p == 0)
        return false;
    if (!wholeWord)
        return true;
    const std::u16string_view separators(WordSeparatorsW);
    auto isSeparator = [&](QChar c) { return separators.find(c.unicode()) != std::u16string_view::npos; };
    // s[p - 2] is the unit just before the 1-based position p. Only the first occurrence is
    // tested: "cat" in "concat cat" is found at 4 after "n", so the answer is false although the
    // second "cat" stands alone.
    if (p > 1 && !isSeparator(s[p - 2]))
        return false;
    const int after0 = p - 1 + Len(sub); // 0-based index of the code unit after the occurrence
    if (after0 < Len(s) && !isSeparator(s[after0]))
        return false;
    return true;
}

bool ContainsGuidA(const QByteArray& s) noexcept
{
    const int ls = Len(s);
    auto isGuidChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' || c == '}';
    };
    for (int b = s.indexOf('{'); b >= 0; b = s.indexOf('{', b + 1)) {
        // A brace at b needs at least 37 units after it; braces further right have fewer still, so
        // the search stops at the first one that is too close to the end.
        if (ls - 1 - b < 37)
            return false;
        // The four dash places are tested first as a cheap filter before the full scan.
        if (s[b + 9] != '-' || s[b + 14] != '-' || s[b + 19] != '-' || s[b + 24] != '-')
            continue;
        bool ok = true;
        // The 36 units after the brace, dashes included, must all be hex digits, "-" or "}".
        for (int k = 1; k <= 36 && ok; ++k)
            ok = isGuidChar(s[b + k]);
        if (ok)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Editing

QString CopyW(const QString& s, int index, int count)
{
    // mid cuts the count at the end: CopyW("abcdef", 5, 10) gives "ef".
    if (s.isEmpty() || index < 1 || count < 1 || index > Len(s))
        return {};
    return s.mid(index - 1, count);
}

void DeleteW(QString& s, int index, int count)
{
    // QString::remove also cuts a count that runs past the end.
    if (index < 1 || index > Len(s) || count < 1)
        return;
    s.remove(index - 1, count);
}

void InsertW(const QString& sub, QString& s, int index)
{
    // The empty case comes first, so an empty `s` takes `sub` even for an index below 1, which
    // would otherwise throw.
    if (s.isEmpty()) {
        s = sub;
        return;
    }
    if (index < 1)
        throw ETextRangeError(QStringLiteral("InsertW: position %1 is below 1").arg(index));
    if (index > Len(s))
        s.append(sub);
    else
        s.insert(index - 1, sub);
}

QString TrimSpacesW(const QString& s)
{
    return TrimCharW(s, u' ');
}

QString TrimCharW(const QString& s, QChar ch)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s[a] == ch)
        ++a;
    while (b > a && s[b - 1] == ch)
        --b;
    // A text made only of `ch` ends with a equal to b and gives an empty copy; when nothing is
    // trimmed, `s` itself is returned instead of a cut copy.
    return (a == 0 && b == s.size()) ? s : s.mid(a, b - a);
}

QString TrimLeftCharW(const QString& s, QChar ch)
{
    qsizetype a = 0;
    while (a < s.size() && s[a] == ch)
        ++a;
    return a == 0 ? s : s.mid(a);
}

QString TrimRightCharW(const QString& s, QChar ch)
{
    qsizetype b = s.size();
    while (b > 0 && s[b - 1] == ch)
        --b;
    return b == s.size() ? s : s.left(b);
}

void StripCharW(QString& s, QChar ch)
{
    s = TrimCharW(s, ch);
}

QString TrimSubStrW(const QString& s, const QString& sub)
{
    if (sub.isEmpty() || s.isEmpty())
        return s;
    const qsizetype ln = sub.size();
    qsizetype a = 0, b = s.size();
    while (b - a >= ln && QStringView(s).mid(a, ln) == sub)
        a += ln;
    // The end is tried only while more than one `sub` length remains: "abXab" with "ab" keeps
    // "Xab" after the front loop, then the end loop drops the last "ab" and leaves "X".
    if (ln < b - a)
        while (b - a >= ln && QStringView(s).mid(b - ln, ln) == sub)
            b -= ln;
    return s.mid(a, b - a);
}

bool ReplaceCharW(QString& s, QChar oldCh, QChar newCh)
{
    if (!s.contains(oldCh))
        return false;
    s.replace(oldCh, newCh);
    return true;
}

bool StrReplaceExW(const QString& oldStr, const QString& newStr, QString& s, bool caseSensitive)
{
    if (s.isEmpty() || oldStr.isEmpty())
        return false;
    // Without case the search runs over a lower-case copy of the same length; the pieces always
    // come from `s`, so untouched text keeps its case.
    const QString lowS = caseSensitive ? QString() : LowerCaseW(s);
    const QString lowOld = caseSensitive ? QString() : LowerCaseW(oldStr);
    const QString& hay = caseSensitive ? s : lowS;
    const QString& needle = caseSensitive ? oldStr : lowOld;

    // Qt::CaseSensitive holds even in caseless mode, because hay and needle are then both
    // lower-case already.
    qsizetype found = hay.indexOf(needle, 0, Qt::CaseSensitive);
    if (found < 0)
        return false;
    QString result;
    result.reserve(s.size());
    qsizetype from = 0;
    while (found >= 0) {
        result.append(QStringView(s).mid(from, found - from));
        result.append(newStr);
        // Positions found in `hay` are used in `s` directly, which holds because LowerCaseW keeps
        // the length. The search resumes after each match, so replacing "aa" by "b" in "aaa" gives
        // "ba".
        from = found + needle.size();
        found = from < hay.size() ? hay.indexOf(needle, from, Qt::CaseSensitive) : -1;
    }
    result.append(QStringView(s).mid(from));
    s = std::move(result);
    return true;
}

bool StrReplaceInPlaceW(const QString& oldStr, const QString& newStr, QString& s)
{
    return StrReplaceExW(oldStr, newStr, s, true);
}

bool StrReplaceCopyW(QString& result, const QString& oldStr, const QString& newStr, const QString& s,
                     bool caseSensitive)
{
    QString copy = s; // `result` may be bound to `s` or to one of the patterns
    const bool replaced = StrReplaceExW(oldStr, newStr, copy, caseSensitive);
    result = std::move(copy);
    return replaced;
}

bool StrReplaceW(QString& result, const QString& oldStr, const QString& newStr, const QString& s)
{
    return StrReplaceCopyW(result, oldStr, newStr, s, true);
}

bool StrReplaceTextW(QString& result, const QString& oldStr, const QString& newStr, const QString& s)
{
    return StrReplaceCopyW(result, oldStr, newStr, s, false);
}

bool SplitAtStrW(const QString& sub, const QString& s, QString& left, QString& right)
{
    const int p = PosW(sub, s);
    if (p == 0) {
        left.clear();
        right.clear();
        return false;
    }
    QString l = s.left(p - 1);
    // Both parts are built before either output is assigned, since `s` may be bound to one of
    // them; "=" in "a=b=c" gives "a" and "b=c".
    QString r = s.mid(p - 1 + sub.size());
    left = std::move(l);
    right = std::move(r);
    return true;
}

bool SplitAtCharW(QChar ch, const QString& s, QString& left, QString& right)
{
    return SplitAtCharImpl(ch, s, left, right);
}

bool SplitAtCharA(char ch, const QByteArray& s, QByteArray& left, QByteArray& right)
{
    return SplitAtCharImpl(ch, s, left, right);
}

QString EllipsisW(const QString& s, std::uint16_t maxLen)
{
    if (s.size() <= maxLen)
        return s;
    // A 15-unit text with maxLen 10 keeps 7 units plus "...", 10 in all; with maxLen 3 the result
    // is "..." alone.
    if (maxLen < 4)
        return QStringLiteral("...");
    return s.left(maxLen - 3) + QStringLiteral("...");
}

namespace {

template <typename S> S StripHotkeyImpl(const S& caption, bool keepLast)
{
    S out;
    out.reserve(caption.size());
    const qsizetype n = caption.size();
    qsizetype i = 0;
    while (i < n) {
        if (caption[i] != '&') {
            out.append(caption[i]);
            ++i;
            continue;
        }
        // keepLast matters only when a run of "&" starts at the final unit: "Save&" stays "Save&"
        // in the A form but becomes "Save" in the W form, while "a&&" gives "a&" in both.
        if (keepLast && i == n - 1) {
            out.append(caption[i]);
            break;
        }
        ++i; // the first "&" of the run goes
        // The rest of the run is copied unchanged, so "&&&F" loses only its first "&" and gives
        // "&&F".
        while (i < n && caption[i] == '&')
            out.append(caption[i++]);
    }
    return out;
}

} // namespace

QString StripHotkeyW(const QString& caption)
{
    return StripHotkeyImpl(caption, false);
}

QByteArray StripHotkeyA(const QByteArray& caption)
{
    return StripHotkeyImpl(caption, true);
}

// ---------------------------------------------------------------------------------------------
// Lines and numbers

bool ReadLineAtW(const QString& s, int pos, QString& line)
{
    return ReadLineAtImpl(s, pos, line);
}

bool ReadLineAtA(const QByteArray& s, int pos, QByteArray& line)
{
    return ReadLineAtImpl(s, pos, line);
}

bool ReadNextLineW(const QString& s, QString& line, int& pos)
{
    return ReadNextLineImpl(s, line, pos);
}

bool ReadNextLineA(const QByteArray& s, QByteArray& line, int& pos)
{
    return ReadNextLineImpl(s, line, pos);
}

bool TryStrToIntA(const QByteArray& s, std::int32_t& value) noexcept
{
    // Zeroed first, so every failure path leaves 0.
    value = 0;
    const char* first = s.constData();
    const char* last = first + s.size();
    if (first != last && *first == '+')
        ++first; // from_chars takes "-" but not "+"
    // With one "+" already dropped, a second "+" means "++5", which is rejected here.
    if (first == last || *first == '+')
        return false;
    if (*first == '-' && s.startsWith('+'))
        return false; // "+-5"
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v, 10);
    // ptr != last rejects leftover characters such as "12a"; from_chars reports
    // result_out_of_range for a number beyond 32 bits.
    if (ec != std::errc() || ptr != last)
        return false;
    value = v;
    return true;
}

namespace {

template <typename Int> bool TryStrToWholeW(QStringView text, Int& value) noexcept
{
    using UInt = std::make_unsigned_t<Int>;
    qsizetype i = 0;
    bool negative = false;
    // The sign comes before the hex marker, so "-$10" gives -16.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    bool hex = false;
    if (i < text.size() && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return false;
    const unsigned base = hex ? 16 : 10;
    // Decimal allows up to the magnitude of the type's minimum; hexadecimal all its bits.
    const UInt limit =
        hex ? std::numeric_limits<UInt>::max() : UInt(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    UInt magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        unsigned d;
        if (c >= u'0' && c <= u'9')
            d = unsigned(c - u'0');
        else if (hex && c >= u'a' && c <= u'f')
            d = unsigned(c - u'a' + 10);
        else if (hex && c >= u'A' && c <= u'F')
            d = unsigned(c - u'A' + 10);
        else
            return false;
        // Overflow is tested before multiplying: in 32-bit decimal with limit 2147483647,
        // magnitude 214748364 accepts digit 7, since (2147483647 - 7) / 10 is 214748364, but
        // rejects 8, since (2147483647 - 8) / 10 is 214748363.
        if (magnitude > (limit - d) / base)
            return false;
        magnitude = UInt(magnitude * base + d);
    }
    // Negation runs in the unsigned type: "-2147483648" has magnitude 2147483648, and 0 minus it
    // is 0x80000000, the 32-bit minimum.
    value = Int(negative ? UInt(UInt(0) - magnitude) : magnitude);
    return true;
}

} // namespace

bool TryStrToIntW(QStringView s, std::int32_t& value) noexcept
{
    return TryStrToWholeW(s, value);
}

bool TryStrToInt64W(QStringView s, std::int64_t& value) noexcept
{
    return TryStrToWholeW(s, value);
}

bool IsDigitsA(const QByteArray& s) noexcept
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool TryStrToDecimalA(const QByteArray& s, double& value) noexcept
{
    value = 0;
    QByteArray intPart, fraction;
    if (!SplitAtCharA('.', s, intPart, fraction))
        return false;
    std::int32_t whole = 0;
    // Only the first 9 characters of the integer part are read, which keeps it within 32 bits; an
    // integer part of 0 or below fails.
    if (!TryStrToIntA(intPart.left(9), whole) || whole <= 0)
        return false;
    if (!fraction.isEmpty() && !IsDigitsA(fraction))
        return false;
    value = whole;
    // "." plus the fraction, read with "." as the separator whatever the user's locale; a lone
    // "." is no number.
    const QByteArray text = "0." + fraction.left(12);
    if (fraction.isEmpty())
        return false;
    double frac = 0;
    const auto [ptr, ec] = std::from_chars(text.constData(), text.constData() + text.size(), frac);
    if (ec != std::errc() || ptr != text.constData() + text.size())
        return false;
    // "12.5" gives whole 12 and the text "0.5", so value becomes 12.5; fraction digits after the
    // 12th are dropped.
    value = whole + frac;
    return true;
}

} // namespace cvn
