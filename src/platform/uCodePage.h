#pragma once
// The machine's 8-bit ("ANSI") code page and the conversions between it, UTF-8 and UTF-16, in
// the shape of the system's multibyte conversions. The ANSI code page is Windows-1252, as on a
// Western European or US Windows and in a default Wine prefix.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace cvn {

// Code-page numbers the conversions accept.
inline constexpr std::uint32_t CP_ACP = 0;        ///< the ANSI code page of the machine
inline constexpr std::uint32_t CP_THREAD_ACP = 3; ///< the calling thread's ANSI code page (the same here)
inline constexpr std::uint32_t CP_WINDOWS1252 = 1252;
inline constexpr std::uint32_t CP_UTF8 = 65001;

// Conversion flags.
inline constexpr std::uint32_t MB_ERR_INVALID_CHARS = 0x00000008; ///< fail on bytes without a character
inline constexpr std::uint32_t WC_ERR_INVALID_CHARS = 0x00000080; ///< fail on unpaired surrogates (UTF-8 only)

/// Replacement written for a character or byte that has no counterpart in the other encoding.
inline constexpr char16_t DefaultCharW = u'?';
inline constexpr char DefaultCharA = '?';

/// Multibyte to UTF-16. Windows-1252: every byte gives one code unit; the five bytes 1252 leaves
/// undefined (81, 8D, 8F, 90, 9D) give '?', or failure with MB_ERR_INVALID_CHARS. UTF-8:
/// malformed sequences give U+FFFD each, or failure with MB_ERR_INVALID_CHARS; a byte-order mark
/// is kept as U+FEFF. False for an unsupported code page (then `out` is empty).
[[nodiscard]] bool MultiByteToWide(std::uint32_t codePage, std::uint32_t flags, QByteArrayView bytes, QString& out);

/// UTF-16 to multibyte. Windows-1252: a character outside the code page gives one '?'. UTF-8: an
/// unpaired surrogate gives the encoding of U+FFFD, or failure with WC_ERR_INVALID_CHARS. False
/// for an unsupported code page (then `out` is empty).
[[nodiscard]] bool WideToMultiByte(std::uint32_t codePage, std::uint32_t flags, QStringView text, QByteArray& out);

/// Windows-1252 bytes to UTF-16 ('?' for the undefined bytes).
QString Cp1252ToWide(QByteArrayView bytes);
/// UTF-16 to Windows-1252 ('?' for characters outside the code page).
QByteArray WideToCp1252(QStringView text);
/// The character of one Windows-1252 byte; 0 for the five undefined bytes.
char16_t Cp1252Char(std::uint8_t byte) noexcept;
/// The Windows-1252 byte of one UTF-16 code unit; -1 when the code page has none.
int Cp1252Byte(char16_t ch) noexcept;

} // namespace cvn
