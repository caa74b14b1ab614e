/*
 * Converts between bytes and UTF-16 text for two code pages only: Windows-1252, which also stands
 * in for the ANSI code pages, and UTF-8. The single-character mappings go through the table of the
 * 0x80..0x9F range. The buffer helpers either put a replacement character in place of invalid
 * input or, when strict, clear the output and return false. The two public multi-byte entry points
 * choose a helper by code page and return false with empty output for any other code page.
 */
#include "platform/uCodePage.h"

#include <array>

namespace cvn {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five bytes the code page leaves undefined. Every other
// byte is the Latin-1 character of the same number.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// CP_ACP and CP_THREAD_ACP both mean Windows-1252 here; no other ANSI code page is converted.
bool IsAnsiCodePage(std::uint32_t codePage) noexcept
{
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_WINDOWS1252;
}

// Each byte gives exactly one UTF-16 unit, so the output is sized up front and written in place. A
// table value of 0 means undefined only when the byte itself is not 0, so NUL passes through. Byte
// 0x81, for example, becomes DefaultCharW, or fails and empties the output when strict.
bool Cp1252ToWideImpl(QByteArrayView bytes, bool failOnInvalid, QString& out)
{
    out.resize(bytes.size());
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char16_t ch = Cp1252Char(static_cast<std::uint8_t>(bytes[i]));
        if (ch == 0 && bytes[i] != 0) {
            if (failOnInvalid) {
                out.clear();
                return false;
            }
            dst[i] = DefaultCharW;
        } else {
            dst[i] = ch;
        }
    }
    return true;
}

// Callers pass only values up to 0x10FFFF: either a surrogate pair already combined, a
// non-surrogate unit or U+FFFD. For example, U+20AC becomes E2 82 AC.
void AppendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// UTF-8 decoding that replaces each maximal ill-formed subsequence by one U+FFFD (the
// Unicode-recommended practice, which the system conversion follows as well).
bool Utf8ToWideImpl(QByteArrayView bytes, bool failOnInvalid, QString& out)
{
    out.clear();
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::uint8_t b0 = p[i];
        if (b0 < 0x80) {
            out.append(QChar(char16_t(b0)));
            ++i;
            continue;
        }
        // Lead bytes 0x80..0xC1 and 0xF5..0xFF leave need at 0, so ok starts false and each such
        // byte yields one U+FFFD.
        int need = 0;
        char32_t cp = 0;
        // Narrowing the second byte's range after E0, ED, F0 and F4 rejects overlong forms and
        // encoded surrogates, and caps the result at U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F; // no encoded surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        }
        qsizetype j = i + 1;
        bool ok = need > 0;
        for (int k = 0; ok && k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const std::uint8_t b = p[j];
            const std::uint8_t l = k == 0 ? lo : 0x80;
            const std::uint8_t h = k == 0 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            if (failOnInvalid) {
                out.clear();
                return false;
            }
            out.append(QChar(char16_t(0xFFFD)));
            // For E2 82 41, the loop stops at 0x41 with j = i + 2, so one U+FFFD replaces E2 82
            // and 0x41 is decoded on the next pass.
            i = (j > i + 1) ? j : i + 1; // skip the valid prefix of the broken sequence
            continue;
        }
        // Code points above the BMP become a surrogate pair: U+1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i = j;
    }
    return true;
}

bool WideToUtf8Impl(QStringView text, bool failOnInvalid, QByteArray& out)
{
    out.clear();
    out.reserve(text.size() + text.size() / 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        // A high surrogate joins with the next unit only when that unit is a low surrogate;
        // otherwise the next check treats it as a lone surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            const char16_t d = text[i + 1].unicode();
            if (d >= 0xDC00 && d <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(d) - 0xDC00));
                ++i;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (failOnInvalid) {
                out.clear();
                return false;
            }
            AppendUtf8(out, 0xFFFD);
            continue;
        }
        AppendUtf8(out, c);
    }
    return true;
}

} // namespace

char16_t Cp1252Char(std::uint8_t byte) noexcept
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh1252[byte - 0x80];
    return byte;
}

// Returns -1 when the character has no Windows-1252 byte. The range 0xA0..0xFF maps to itself, and
// 0x80..0x9F is found by searching the table.
int Cp1252Byte(char16_t ch) noexcept
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (std::size_t i = 0; i < kHigh1252.size(); ++i)
        if (kHigh1252[i] == ch && ch != 0)
            return int(0x80 + i);
    return -1;
}

QString Cp1252ToWide(QByteArrayView bytes)
{
    QString out;
    (void)Cp1252ToWideImpl(bytes, false, out);
    return out;
}

QByteArray WideToCp1252(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = Cp1252Byte(text[i].unicode());
        // A character with no byte becomes DefaultCharA, so this conversion never fails.
        out[i] = b < 0 ? DefaultCharA : char(b);
    }
    return out;
}

bool MultiByteToWide(std::uint32_t codePage, std::uint32_t flags, QByteArrayView bytes, QString& out)
{
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Only the UTF-8 path and this path honour MB_ERR_INVALID_CHARS; any other flag bits are not
    // looked at.
    if (IsAnsiCodePage(codePage))
        return Cp1252ToWideImpl(bytes, strict, out);
    if (codePage == CP_UTF8)
        return Utf8ToWideImpl(bytes, strict, out);
    // Any other code page is unsupported: the output is emptied and the call reports failure.
    out.clear();
    return false;
}

bool WideToMultiByte(std::uint32_t codePage, std::uint32_t flags, QStringView text, QByteArray& out)
{
    // The ANSI path does not read flags and always succeeds, replacing unmappable characters as
    // WideToCp1252 does.
    if (IsAnsiCodePage(codePage)) {
        out = WideToCp1252(text);
        return true;
    }
    if (codePage == CP_UTF8)
        return WideToUtf8Impl(text, (flags & WC_ERR_INVALID_CHARS) != 0, out);
    out.clear();
    return false;
}

} // namespace cvn
