#pragma once
// The text helpers that need the GUI: measuring and drawing text, and the clipboard. A device
// context is a font's metrics (measuring) or a painter (drawing); a null one fails the way a
// failing system call does.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QFontMetrics;
class QPainter;

namespace cvn {

/// A width and a height in pixels.
struct TSize
{
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};
/// A rectangle in pixels: Right and Bottom lie just outside it.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

TSize MakeSize(int Width, int Height);
/// Fills `rect` and returns it.
TRect& MakeRect(TRect& rect, int Left, int Top, int Right, int Bottom);

// Format flags of text drawing (the system's DT_ values).
inline constexpr std::uint32_t DT_LEFT = 0x0;
inline constexpr std::uint32_t DT_TOP = 0x0;
inline constexpr std::uint32_t DT_CENTER = 0x1;
inline constexpr std::uint32_t DT_RIGHT = 0x2;
inline constexpr std::uint32_t DT_VCENTER = 0x4;
inline constexpr std::uint32_t DT_BOTTOM = 0x8;
inline constexpr std::uint32_t DT_WORDBREAK = 0x10;
inline constexpr std::uint32_t DT_SINGLELINE = 0x20;
inline constexpr std::uint32_t DT_EXPANDTABS = 0x40;
inline constexpr std::uint32_t DT_NOCLIP = 0x100;
inline constexpr std::uint32_t DT_CALCRECT = 0x400;
inline constexpr std::uint32_t DT_NOPREFIX = 0x800;
inline constexpr std::uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr std::uint32_t DT_HIDEPREFIX = 0x100000;

/// Extent of the whole text as one line ("&" counts as a character); false, both 0, without a
/// device context.
bool GetTextSizeW(const QFontMetrics* dc, const QString& s, int& width, int& height);
/// The same for a UTF-8 text, measured as its ANSI form (characters the code page lacks as "?").
bool GetTextSizeA(const QFontMetrics* dc, const QByteArray& s, int& width, int& height);
bool TryGetTextWidthW(const QFontMetrics* dc, const QString& s, int& value);
bool TryGetTextHeightW(const QFontMetrics* dc, const QString& s, int& value);
bool TryGetTextWidthA(const QFontMetrics* dc, const QByteArray& s, int& value);
bool TryGetTextHeightA(const QFontMetrics* dc, const QByteArray& s, int& value);
/// Width in pixels, 0 on failure.
int GetTextWidthW(const QFontMetrics* dc, const QString& s);
int GetTextWidthA(const QFontMetrics* dc, const QByteArray& s);
int GetTextHeightA(const QFontMetrics* dc, const QByteArray& s);

/// Measures a text block as the system's text drawer does with DT_CALCRECT: `rect` starts at
/// (0, 0) as wide as `bounds` and becomes what the text needs (with DT_WORDBREAK lines wrap at that
/// width; a word wider than it widens the rectangle); `size` is its width and height. An empty
/// text gives an all-zero rectangle and size and false; otherwise true when the height is not 0.
bool CalcTextRectW(const QFontMetrics* dc, const QString& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size);
/// The same for a UTF-8 text measured as its ANSI form.
bool CalcTextRectA(const QFontMetrics* dc, const QByteArray& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size);
/// Draws the whole text in the rectangle with the format flags (alignment, word break, prefix).
void DrawTextStrW(QPainter* dc, const QString& s, const TRect& rect, std::uint32_t format);

/// The text as a wrapped label lays it out: a drive and the name after it ("C:\Backups") are held
/// together by an invisible word joiner, so that no line ends at the drive's colon.
QString KeepDrivesWholeW(const QString& s);
/// The text with break points (zero-width spaces) in every word wider than `width` pixels, so that
/// no piece of it is wider: a long path wraps instead of running past its line. A word is a run
/// without white space. A piece ends after a "\" or "/" where one falls in its second half, else
/// where the width is full; a drive stays with the name after it ("C:\"), and nothing else of the
/// text changes. A width of less than one character changes nothing.
QString BreakLongWordsW(const QFontMetrics& dc, const QString& s, int width);
/// The text with every word wider than `width` pixels shortened in its middle with an ellipsis to
/// fit that width; the other words and the white space stay as they are.
QString ElideLongWordsW(const QFontMetrics& dc, const QString& s, int width);
/// The text on one line of `width` pixels, shortened only inside the names it quotes ("..."): each
/// name longer than the others is cut with an ellipsis (a third of what it keeps from its start, the
/// rest from its end), the longest first, until the line fits; every word outside the quotes stays, so that the
/// sentence still says what it said. The text itself when it fits; an empty text when even the shortest form (every
/// quoted name cut to a few characters) does not, or when the text has no quoted name or a line break: the caller then
/// wraps it.
QString ShortenQuotedNamesW(const QFontMetrics& dc, const QString& s, int width);
/// A text of counts ("Entries corrected: 21   Not corrected: 3") laid out for a wrapped label of
/// `width` pixels so that no count parts from its label: the pairs, parted by three or more blanks,
/// fill each line as a whole (the lines parted by "\n"), and a pair wider than the line stands on
/// lines of its own, wrapping inside its label's words while its last word keeps the count. A pair
/// is a piece that ends in a count (digits and the locale's group separators). The text itself
/// when it fits on one line or holds no such pair.
QString KeepCountsWithLabelsW(const QFontMetrics& dc, const QString& s, int width);
/// A tool tip's text broken into lines no wider than `width` pixels: at blanks where it can, and
/// inside a word wider than that after a "\" or "/" (a path) or where the width is full. Only line
/// breaks are added (a blank a line ends at becomes one); a text that fits comes back as it is.
QString FitToolTipW(const QFontMetrics& dc, const QString& s, int width);

// Clipboard formats (the system's CF_ values).
inline constexpr std::uint32_t CF_TEXT = 1;
inline constexpr std::uint32_t CF_UNICODETEXT = 13;

/// Puts the text on the clipboard in both text formats (CF_TEXT as ANSI, CF_UNICODETEXT); an
/// empty text changes nothing. Data in other formats stays on the clipboard. GUI thread only.
void CopyTextToClipboardW(const QString& s);
/// CF_TEXT with the characters and their NUL; nothing for an empty text.
void SetClipboardTextA(const QByteArray& s);
/// CF_UNICODETEXT with the characters and their NUL; nothing for an empty text.
void SetClipboardTextW(const QString& s);
/// Puts `size` bytes under `format`, replacing only that format. Text formats are stored up to
/// their first NUL. False when there is no clipboard (no GUI application) or no data.
bool SetClipboardBuffer(std::uint32_t format, const void* data, std::int64_t size);

} // namespace cvn
