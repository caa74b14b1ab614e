#pragma once
// The text helpers every part of the program calls: conversions between the program's UTF-16
// texts and the ANSI (Windows-1252) and UTF-8 byte texts of files; comparison with and without
// case; searching; editing; reading a text line by line; small number parsers; the message
// formatter and the system's error texts.
//
// Conventions: "W" functions take QString, their "A" twins take QByteArray (ANSI bytes unless
// the contract says UTF-8). Positions are 1-based and count UTF-16 code units (bytes for "A");
// 0 means "not found". An empty text and an absent text are the same value. Characters compare
// as code units unless a contract says otherwise. Nothing here keeps state: every function is
// reentrant and may be called from scan threads.

#include "platform/uCvnException.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace cvn {

/// Raised when a caller breaks a position precondition that the text helpers cannot answer with
/// a "nothing found" result (for example inserting before position 0).
class ETextRangeError : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

/// The 33 characters that end a word for `ContainsWordW`.
inline constexpr char16_t WordSeparatorsW[] = u" \"`~!@#$%^&*()_+|{}:<>?-=\\[];',./";
/// The line break the lists, language files and bug report write: CR LF.
inline constexpr char CrLfA[] = "\r\n";
inline constexpr char16_t CrLfW[] = u"\r\n";

// ---------------------------------------------------------------------------------------------
// Conversions. Each returns a new text; an empty input gives an empty result.

/// Bytes in `codePage` (CP_ACP, 1252 or CP_UTF8, see platform/uCodePage.h) to UTF-16 with the
/// conversion `flags`; empty when the conversion fails (unknown code page, or invalid bytes with
/// MB_ERR_INVALID_CHARS).
[[nodiscard]] QString AnsiToWideCP(const QByteArray& s, std::uint32_t codePage, std::uint32_t flags);
/// UTF-16 to bytes in `codePage`; characters the code page lacks become '?'. Empty on failure.
[[nodiscard]] QByteArray WideToAnsiCP(const QString& s, std::uint32_t codePage, std::uint32_t flags);
/// ANSI bytes to UTF-16 (the five bytes Windows-1252 leaves undefined become '?').
[[nodiscard]] QString AnsiToWide(const QByteArray& s);
/// UTF-16 to ANSI bytes ('?' for characters outside the code page).
[[nodiscard]] QByteArray WideToAnsi(const QString& s);
/// UTF-8 to UTF-16. Each malformed sequence becomes one U+FFFD; a byte-order mark is kept.
[[nodiscard]] QString UTF8ToWide(const QByteArray& s);
/// UTF-16 to UTF-8. An unpaired surrogate becomes the encoding of U+FFFD.
[[nodiscard]] QByteArray WideToUTF8(const QString& s);
/// UTF-8 to ANSI through UTF-16.
[[nodiscard]] QByteArray UTF8ToAnsi(const QByteArray& s);
/// ANSI to UTF-8 through UTF-16.
[[nodiscard]] QByteArray AnsiToUTF8(const QByteArray& s);

/// Number of code units before the terminating NUL; 0 for a null pointer.
[[nodiscard]] int StrLenW(const char16_t* p) noexcept;
/// Copies `src` with its terminating NUL into `dest` (which must be large enough); returns
/// `dest`. A null `src` writes an empty text.
char16_t* StrCopyW(char16_t* dest, const char16_t* src) noexcept;
/// The code units before the terminating NUL as a text; empty for a null pointer.
[[nodiscard]] QString StrFromPWideW(const char16_t* p);

// ---------------------------------------------------------------------------------------------
// Comparison and case.

/// Locale ids the comparison understands (any other id fails with -2).
inline constexpr std::uint32_t LOCALE_INVARIANT = 0x007F;
inline constexpr std::uint32_t LOCALE_USER_DEFAULT = 0x0400;
inline constexpr std::uint32_t LOCALE_SYSTEM_DEFAULT = 0x0800;

/// Linguistic comparison of the two whole texts without regard to case under `locale` (a
/// Windows locale id: the defaults, the invariant locale or a language id such as 0x0409):
/// -1, 0 or 1 for less, equal, greater; -2 when the locale is unknown.
[[nodiscard]] int CompareTextW(const QString& s1, const QString& s2, std::uint32_t locale);
/// `CompareTextW` under the user's default locale gives 0.
[[nodiscard]] bool SameTextW(const QString& s1, const QString& s2);
/// Same length and equal without regard to case (simple Unicode case folding per code unit).
[[nodiscard]] bool EqualTextW(const QString& s1, const QString& s2);
/// Same length and every code unit equal; two empty texts are equal.
[[nodiscard]] bool SameStrW(const QString& s1, const QString& s2) noexcept;
/// Linguistic comparison of two ANSI texts without regard to case: negative, 0 or positive.
[[nodiscard]] int CompareTextA(const QByteArray& s1, const QByteArray& s2);
/// ANSI form of `EqualTextW`.
[[nodiscard]] bool EqualTextA(const QByteArray& s1, const QByteArray& s2);
/// ANSI form of `SameStrW`.
[[nodiscard]] bool SameStrA(const QByteArray& s1, const QByteArray& s2) noexcept;
/// Copy with every code unit mapped by the simple Unicode case mapping; the length never
/// changes (so positions found in the copy hold in the original). Surrogates stay as they are.
[[nodiscard]] QString UpperCaseW(const QString& s);
[[nodiscard]] QString LowerCaseW(const QString& s);
/// One code unit of `LowerCaseW`.
[[nodiscard]] char16_t LowerCaseCharW(char16_t ch) noexcept;
/// Copy with every ANSI byte lower-cased within the code page (A-Z, accented capitals, Š Œ Ž Ÿ).
[[nodiscard]] QByteArray LowerCaseA(const QByteArray& s);
/// Copy in which only "a" to "z" become "A" to "Z".
[[nodiscard]] QString UpperCaseAsciiW(const QString& s);
/// Copy in which only "A" to "Z" become "a" to "z".
[[nodiscard]] QString LowerCaseAsciiW(const QString& s);

// ---------------------------------------------------------------------------------------------
// Searching. All positions 1-based, 0 = not found.

/// First occurrence of `sub` in `s`; 0 when either is empty or `sub` is longer than `s`.
[[nodiscard]] int PosW(const QString& sub, const QString& s) noexcept;
/// First occurrence starting at `offset` or later; 0 when `offset` is below 1 or above
/// Length(s) - Length(sub) + 1, and in the cases of `PosW`.
[[nodiscard]] int PosExW(const QString& sub, const QString& s, int offset) noexcept;
[[nodiscard]] int PosExA(const QByteArray& sub, const QByteArray& s, int offset) noexcept;
/// `PosW` of the lower-case forms of both texts.
[[nodiscard]] int PosTextW(const QString& sub, const QString& s);
/// Start of the last complete occurrence; 0 when there is none, when either is empty or `sub`
/// is longer than `s`.
[[nodiscard]] int LastPosW(const QString& sub, const QString& s) noexcept;
[[nodiscard]] int LastPosA(const QByteArray& sub, const QByteArray& s) noexcept;
/// First position of `ch`; 0 when absent.
[[nodiscard]] int CharPosW(QChar ch, const QString& s) noexcept;
[[nodiscard]] int CharPosA(char ch, const QByteArray& s) noexcept;
/// First position of `ch` at `offset` or later (an offset below 1 counts as 1); 0 when the
/// offset lies beyond the end or the character is absent.
[[nodiscard]] int CharPosExW(QChar ch, const QString& s, int offset) noexcept;
[[nodiscard]] int CharPosExA(char ch, const QByteArray& s, int offset) noexcept;
/// Last position of `ch`; 0 when absent or `s` is empty.
[[nodiscard]] int LastCharPosW(QChar ch, const QString& s) noexcept;
/// True when `s` holds `sub` starting exactly at `index`; false when either is empty, `sub` is
/// longer than `s`, or `index` is below 1 or above Length(s) - Length(sub) + 1.
[[nodiscard]] bool IsSubStrAtW(const QString& sub, const QString& s, int index) noexcept;
[[nodiscard]] bool IsSubStrAtA(const QByteArray& sub, const QByteArray& s, int index) noexcept;
/// `IsSubStrAtW` on the lower-case forms of both texts.
[[nodiscard]] bool IsSubTextAtW(const QString& sub, const QString& s, int index);
/// True when `sub` occurs in `s`. With `wholeWord` only the first occurrence is judged: the code
/// unit before and after it (where there is one) must be one of `WordSeparatorsW`. False when
/// either text is empty.
[[nodiscard]] bool ContainsWordW(const QString& sub, const QString& s, bool wholeWord) noexcept;
/// True when `s` holds a brace-enclosed GUID: a "{" followed by at least 37 characters, of which
/// the 36 after the brace are hex digits, "-" or "}" with "-" at 9, 14, 19 and 24 places after
/// the brace. A "{" with fewer than 37 characters after it ends the search.
[[nodiscard]] bool ContainsGuidA(const QByteArray& s) noexcept;

// ---------------------------------------------------------------------------------------------
// Editing.

/// The `count` code units from `index`, cut at the end; empty when `s` is empty, `index` or
/// `count` is below 1 or `index` lies beyond the end.
[[nodiscard]] QString CopyW(const QString& s, int index, int count);
/// Removes `count` code units at `index` (fewer at the end); nothing when `index` is below 1 or
/// beyond the end or `count` is below 1.
void DeleteW(QString& s, int index, int count);
/// Inserts `sub` so that it starts at `index`; an empty `s` becomes `sub`; an index beyond the
/// end appends. Raises ETextRangeError for an index below 1 (on a non-empty `s`).
void InsertW(const QString& sub, QString& s, int index);
/// Copy without leading and trailing spaces (the space only, not tabs or line breaks).
[[nodiscard]] QString TrimSpacesW(const QString& s);
/// Copy without leading and trailing occurrences of `ch`.
[[nodiscard]] QString TrimCharW(const QString& s, QChar ch);
[[nodiscard]] QString TrimLeftCharW(const QString& s, QChar ch);
[[nodiscard]] QString TrimRightCharW(const QString& s, QChar ch);
/// Removes leading and trailing occurrences of `ch` from `s` itself.
void StripCharW(QString& s, QChar ch);
/// Copy from which whole occurrences of `sub` are removed again and again at the start, then at
/// the end. An empty `sub` leaves `s` as it is.
[[nodiscard]] QString TrimSubStrW(const QString& s, const QString& sub);
/// Replaces every `oldCh` in `s` by `newCh`; true when at least one was found.
bool ReplaceCharW(QString& s, QChar oldCh, QChar newCh);
/// Replaces every non-overlapping occurrence of `oldStr` in `s`, left to right, by `newStr`
/// (never searched again). Without `caseSensitive` the search runs on lower-case forms while the
/// untouched parts keep their case. True when at least one was replaced; false, with `s`
/// unchanged, when `s` or `oldStr` is empty or nothing was found.
bool StrReplaceExW(const QString& oldStr, const QString& newStr, QString& s, bool caseSensitive);
/// `StrReplaceExW` with caseSensitive true.
bool StrReplaceInPlaceW(const QString& oldStr, const QString& newStr, QString& s);
/// result := s, then `StrReplaceExW` on result.
bool StrReplaceCopyW(QString& result, const QString& oldStr, const QString& newStr, const QString& s,
                     bool caseSensitive);
/// `StrReplaceCopyW` case-sensitive, respectively without case.
bool StrReplaceW(QString& result, const QString& oldStr, const QString& newStr, const QString& s);
bool StrReplaceTextW(QString& result, const QString& oldStr, const QString& newStr, const QString& s);
/// Around the first occurrence of `sub`: `left` before it, `right` after it, true. When `sub`
/// does not occur (or is empty) both are empty and the result is false.
[[nodiscard]] bool SplitAtStrW(const QString& sub, const QString& s, QString& left, QString& right);
/// The same around the first occurrence of a character.
[[nodiscard]] bool SplitAtCharW(QChar ch, const QString& s, QString& left, QString& right);
[[nodiscard]] bool SplitAtCharA(char ch, const QByteArray& s, QByteArray& left, QByteArray& right);
/// `s` when not longer than `maxLen`; else its first maxLen - 3 code units and "..." (just "..."
/// when maxLen is below 4).
[[nodiscard]] QString EllipsisW(const QString& s, std::uint16_t maxLen);
/// Caption without accelerator marks: in each run of "&" the first one is deleted ("&&" gives
/// "&", "&F" gives "F").
[[nodiscard]] QString StripHotkeyW(const QString& caption);
/// The same for a UTF-8 caption, except that an "&" in the last position stays.
[[nodiscard]] QByteArray StripHotkeyA(const QByteArray& caption);

// ---------------------------------------------------------------------------------------------
// Lines and numbers.

/// `line` := the text from `pos` up to (not including) the next CR or LF or the end. False, with
/// an empty line, when `pos` is below 1 or beyond the end.
[[nodiscard]] bool ReadLineAtW(const QString& s, int pos, QString& line);
[[nodiscard]] bool ReadLineAtA(const QByteArray& s, int pos, QByteArray& line);
/// Reads the line at `pos` and moves `pos` past it and past one CR, one LF or one CR LF. Start
/// with pos 1 and loop while true; false (pos unchanged) once pos has passed the end.
[[nodiscard]] bool ReadNextLineW(const QString& s, QString& line, int& pos);
[[nodiscard]] bool ReadNextLineA(const QByteArray& s, QByteArray& line, int& pos);
/// The whole text as a 32-bit signed decimal integer with an optional sign; false (value 0) when
/// any character is left over, nothing is there or the number does not fit.
[[nodiscard]] bool TryStrToIntA(const QByteArray& s, std::int32_t& value) noexcept;
/// A signed whole number as the settings files write it: decimal, or hexadecimal after "$" ("0x"
/// and "0X" count as "$"), with an optional sign before either. Hexadecimal fills the bits of the
/// type, so "$FFFFFFFF" is -1 in 32 bits. False (value unchanged) for anything else, spaces
/// included, or a number outside the type.
[[nodiscard]] bool TryStrToIntW(QStringView s, std::int32_t& value) noexcept;
[[nodiscard]] bool TryStrToInt64W(QStringView s, std::int64_t& value) noexcept;
/// True when `s` is not empty and holds only "0" to "9".
[[nodiscard]] bool IsDigitsA(const QByteArray& s) noexcept;
/// A positive decimal number "integer.fraction" as undo files store date-times: the integer part
/// (its first 9 characters) must be above 0, the fraction (its first 12 characters) only digits.
/// "." is the separator whatever the user's locale. False without a dot, for an empty fraction,
/// or for anything else that does not convert; `value` then holds 0 or the integer part.
[[nodiscard]] bool TryStrToDecimalA(const QByteArray& s, double& value) noexcept;

// ---------------------------------------------------------------------------------------------
// Formatting and system-error texts.

/// One value of a `FormatWinW` argument list: a number (any integer type or char16_t) or a text.
/// A `const char*` is UTF-8 text; ANSI bytes go in as a QByteArray.
class TFormatArg
{
public:
    TFormatArg(int v) : m_value(std::int64_t(v)) {}
    TFormatArg(unsigned v) : m_value(std::int64_t(v)) {}
    TFormatArg(long v) : m_value(std::int64_t(v)) {}
    TFormatArg(unsigned long v) : m_value(std::int64_t(v)) {}
    TFormatArg(long long v) : m_value(std::int64_t(v)) {}
    TFormatArg(unsigned long long v) : m_value(std::int64_t(v)) {}
    TFormatArg(char16_t v) : m_value(std::int64_t(v)) {}
    TFormatArg(QChar v) : m_value(std::int64_t(v.unicode())) {}
    TFormatArg(const QString& v) : m_value(v) {}
    TFormatArg(const char16_t* v) : m_value(QString::fromUtf16(v)) {}
    TFormatArg(const char* v) : m_value(QString::fromUtf8(v)) {}
    TFormatArg(const QByteArray& v) : m_value(v) {}

    bool IsNumber() const noexcept { return std::holds_alternative<std::int64_t>(m_value); }
    bool IsText() const noexcept { return !IsNumber(); }
    std::int64_t Number() const noexcept { return IsNumber() ? std::get<std::int64_t>(m_value) : 0; }
    /// The text of a text argument (a byte argument decoded as ANSI); empty for a number.
    QString Text() const;
    /// The bytes of a text argument (a UTF-16 argument encoded as ANSI); empty for a number.
    QByteArray Bytes() const;

private:
    std::variant<std::int64_t, QString, QByteArray> m_value;
};

/// The formatter's buffer: the result holds at most this many code units minus the NUL.
inline constexpr int FormatBufferSize = 1024;

/// Fills the placeholders of a printf-style template (wvsprintf syntax: %s %S %c %C %d %i %u %x
/// %X %p, flags "-" "0" "#", width, precision, "l" "h" "I64" size prefixes, "%%") from `args`.
/// Templates come from language files users edit, so each placeholder is checked against its
/// argument: when any placeholder does not fit (a text for %d, a number for %s, an unknown
/// conversion, too few arguments) the template itself comes back unchanged. The result is cut
/// to 1023 code units (the 1024-unit buffer holds the NUL).
[[nodiscard]] QString FormatWinW(const QString& templ, std::initializer_list<TFormatArg> args);
/// The same for an ANSI template: texts go in as ANSI bytes, the buffer is 1024 bytes.
[[nodiscard]] QByteArray FormatWinA(const QByteArray& templ, std::initializer_list<TFormatArg> args);

/// The system's message text for a Windows error code in the user's language (English on the
/// machine), ending with the system's line break (CR LF); empty for a code without a text.
[[nodiscard]] QString SysErrorMessageW(std::uint32_t code);
/// A failure line that ends in a Windows error code ("KEY | value: error 5") with what the code
/// means added ("KEY | value: error 5 (Access is denied.)"); any other line as it is.
[[nodiscard]] QString WithSysErrorTextW(const QString& line);

} // namespace cvn
