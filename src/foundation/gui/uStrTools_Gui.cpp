#include "foundation/gui/uStrTools_Gui.h"

#include "foundation/uStrTools.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace cvn {

TSize MakeSize(int Width, int Height)
{
    return TSize{Width, Height};
}

TRect& MakeRect(TRect& rect, int Left, int Top, int Right, int Bottom)
{
    rect = TRect{Left, Top, Right, Bottom};
    return rect;
}

namespace {

/// The ANSI form of a UTF-8 text as the ANSI calls would see it, back in UTF-16 for measuring.
QString AnsiView(const QByteArray& utf8)
{
    return AnsiToWide(UTF8ToAnsi(utf8));
}

int QtFlags(std::uint32_t format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    // The system draws "&x" as an underlined x unless told otherwise.
    if (format & DT_NOPREFIX)
        ;
    else if (format & DT_HIDEPREFIX)
        flags |= Qt::TextHideMnemonic;
    else
        flags |= Qt::TextShowMnemonic;
    return flags;
}

} // namespace

bool GetTextSizeW(const QFontMetrics* dc, const QString& s, int& width, int& height)
{
    width = height = 0;
    if (!dc)
        return false;
    width = dc->horizontalAdvance(s);
    height = dc->height();
    return true;
}

bool GetTextSizeA(const QFontMetrics* dc, const QByteArray& s, int& width, int& height)
{
    return GetTextSizeW(dc, AnsiView(s), width, height);
}

bool TryGetTextWidthW(const QFontMetrics* dc, const QString& s, int& value)
{
    int h = 0;
    return GetTextSizeW(dc, s, value, h);
}

bool TryGetTextHeightW(const QFontMetrics* dc, const QString& s, int& value)
{
    int w = 0;
    return GetTextSizeW(dc, s, w, value);
}

bool TryGetTextWidthA(const QFontMetrics* dc, const QByteArray& s, int& value)
{
    int h = 0;
    return GetTextSizeA(dc, s, value, h);
}

bool TryGetTextHeightA(const QFontMetrics* dc, const QByteArray& s, int& value)
{
    int w = 0;
    return GetTextSizeA(dc, s, w, value);
}

int GetTextWidthW(const QFontMetrics* dc, const QString& s)
{
    int w = 0;
    TryGetTextWidthW(dc, s, w);
    return w;
}

int GetTextWidthA(const QFontMetrics* dc, const QByteArray& s)
{
    int w = 0;
    TryGetTextWidthA(dc, s, w);
    return w;
}

int GetTextHeightA(const QFontMetrics* dc, const QByteArray& s)
{
    int h = 0;
    TryGetTextHeightA(dc, s, h);
    return h;
}

bool CalcTextRectW(const QFontMetrics* dc, const QString& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size)
{
    if (s.isEmpty() || !dc) {
        rect = TRect{};
        size = TSize{};
        return false;
    }
    const int width = bounds.Right - bounds.Left;
    const int flags = QtFlags(format);
    QRect need;
    if (format & DT_WORDBREAK) {
        need = dc->boundingRect(QRect(0, 0, width > 0 ? width : 1, 1 << 20), flags, s);
        // A word wider than the rectangle is not cut: the rectangle comes back wider.
    } else {
        need = dc->boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags & ~int(Qt::AlignHCenter | Qt::AlignRight), s);
    }
    rect = TRect{0, 0, need.x() + need.width(), need.y() + need.height()};
    if (format & DT_SINGLELINE)
        rect.Bottom = dc->height();
    size = TSize{rect.Right - rect.Left, rect.Bottom - rect.Top};
    return size.cy != 0;
}

bool CalcTextRectA(const QFontMetrics* dc, const QByteArray& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size)
{
    return CalcTextRectW(dc, s.isEmpty() ? QString() : AnsiView(s), bounds, format, rect, size);
}

void DrawTextStrW(QPainter* dc, const QString& s, const TRect& rect, std::uint32_t format)
{
    if (!dc)
        return;
    dc->drawText(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)), QtFlags(format), s);
}

// --- Long words ---------------------------------------------------------------------------------

namespace {

/// Calls `word` for each run of the text without white space and `space` for each run of it.
template <typename TWord, typename TSpace> void ForEachWord(const QString& s, TWord word, TSpace space)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        qsizetype j = i;
        const bool blank = s.at(i).isSpace();
        while (j < n && s.at(j).isSpace() == blank)
            ++j;
        if (blank)
            space(QStringView(s).mid(i, j - i));
        else
            word(QStringView(s).mid(i, j - i));
        i = j;
    }
}

constexpr char16_t kWordJoiner = 0x2060;
constexpr char16_t kZeroWidthSpace = 0x200B;

/// Whether a piece of a word may end just before `at`: never inside a character of two code units, before
/// a combining mark, or between a drive's letter, its colon, the joiner that holds it and the "\" after it.
bool MayCutBefore(QStringView w, qsizetype at)
{
    const QChar c = w.at(at);
    const QChar before = w.at(at - 1);
    if (c.isLowSurrogate() || c.isMark() || c == QChar(kWordJoiner) || before == QChar(kWordJoiner))
        return false;
    if (c == QLatin1Char(':'))
        return false;
    return !(before == QLatin1Char(':') && (c == QLatin1Char('\\') || c == QLatin1Char('/')));
}

} // namespace

QString KeepDrivesWholeW(const QString& s)
{
    static const QRegularExpression drive(QStringLiteral("(?<![\\p{L}\\p{N}_])([A-Za-z]:)(?=[\\\\/])"));
    QString out = s;
    out.replace(drive, QStringLiteral("\\1") + QChar(kWordJoiner));
    return out;
}

QString BreakLongWordsW(const QFontMetrics& dc, const QString& s, int width)
{
    if (width < dc.horizontalAdvance(QLatin1Char('W')))
        return s;
    QString out;
    out.reserve(s.size() + s.size() / 16);
    ForEachWord(
        s,
        [&](QStringView w) {
            if (dc.horizontalAdvance(w.toString()) <= width) {
                out += w;
                return;
            }
            qsizetype start = 0;
            const qsizetype n = w.size();
            while (start < n) {
                // The longest piece from `start` that fits (at least one character): found by doubling
                // its length, then halving the step, so that a very long word costs few measurements.
                const auto fits = [&](qsizetype stop) {
                    return dc.horizontalAdvance(w.mid(start, stop - start).toString()) <= width;
                };
                qsizetype lo = start + 1, hi = start + 2;
                while (hi < n && fits(hi)) {
                    lo = hi;
                    hi = std::min(n, start + 2 * (hi - start));
                }
                hi = std::min(hi, n);
                while (lo < hi) {
                    const qsizetype mid = (lo + hi + 1) / 2;
                    if (fits(mid))
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                qsizetype end = lo;
                if (end >= n) {
                    out += w.mid(start);
                    break;
                }
                qsizetype cut = 0;
                for (qsizetype i = end; i > start + (end - start) / 2; --i)
                    if ((w.at(i - 1) == QLatin1Char('\\') || w.at(i - 1) == QLatin1Char('/')) && MayCutBefore(w, i)) {
                        cut = i;
                        break;
                    }
                for (qsizetype i = end; cut == 0 && i > start; --i)
                    if (MayCutBefore(w, i))
                        cut = i;
                if (cut == 0)
                    cut = end; // nothing better: a piece must end somewhere
                out += w.mid(start, cut - start);
                out += QChar(kZeroWidthSpace);
                start = cut;
            }
        },
        [&](QStringView blank) { out += blank; });
    return out;
}

QString ElideLongWordsW(const QFontMetrics& dc, const QString& s, int width)
{
    QString out;
    out.reserve(s.size());
    ForEachWord(
        s,
        [&](QStringView w) {
            const QString word = w.toString();
            out +=
                dc.horizontalAdvance(word) <= width ? word : dc.elidedText(word, Qt::ElideMiddle, std::max(width, 0));
        },
        [&](QStringView blank) { out += blank; });
    return out;
}

QString ShortenQuotedNamesW(const QFontMetrics& dc, const QString& s, int width)
{
    if (dc.horizontalAdvance(s) <= width)
        return s;
    if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        return {};
    // The quoted names: what stands between a quote and the next one.
    struct TName
    {
        qsizetype Start;
        qsizetype Length;
    };
    std::vector<TName> names;
    qsizetype longest = 0;
    for (qsizetype open = s.indexOf(QLatin1Char('"')); open >= 0;) {
        const qsizetype close = s.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            break;
        names.push_back({open + 1, close - open - 1});
        longest = std::max(longest, close - open - 1);
        open = s.indexOf(QLatin1Char('"'), close + 1);
    }
    // A name keeps at least this many characters of its own beside the ellipsis.
    constexpr qsizetype kShortest = 6;
    if (names.empty() || longest <= kShortest)
        return {};
    // Every name longer than `keep` characters shows its first and last characters around "…".
    const auto shortened = [&](qsizetype keep) {
        QString out;
        out.reserve(s.size());
        qsizetype at = 0;
        for (const TName& n : names) {
            out += QStringView(s).mid(at, n.Start - at);
            const QStringView name = QStringView(s).mid(n.Start, n.Length);
            if (n.Length <= keep) {
                out += name;
            } else {
                // The end of a name (a key's or a file's own name) says most: it keeps two
                // thirds, the start (its root, its drive) one.
                qsizetype head = keep / 3;
                qsizetype tail = keep - head;
                // A character of two code units stays whole.
                if (head > 0 && name.at(head - 1).isHighSurrogate())
                    --head;
                if (tail > 0 && name.at(n.Length - tail).isLowSurrogate())
                    --tail;
                out += name.left(head);
                out += QChar(0x2026);
                out += name.right(tail);
            }
            at = n.Start + n.Length;
        }
        out += QStringView(s).mid(at);
        return out;
    };
    // A pixel to spare: a line laid out with fractional advances may come out that much wider than
    // measured, and would wrap.
    const auto fits = [&](const QString& line) { return dc.horizontalAdvance(line) < width; };
    if (!fits(shortened(kShortest)))
        return {};
    // The most characters each name may keep while the line still fits.
    qsizetype lo = kShortest, hi = longest - 1;
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(shortened(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return shortened(lo);
}

namespace {

/// The blank before the count that ends `piece`: -1 when the piece does not end in a count after a
/// label.
qsizetype BlankBeforeCount(const QString& piece)
{
    static const QRegularExpression count(QStringLiteral("\\S\\s+(\\d[\\d,.'\u00A0\u202F]*)$"));
    const QRegularExpressionMatch m = count.match(piece);
    if (!m.hasMatch())
        return -1;
    // The blanks before the count are glued as one: the count's own group separators stay.
    return m.capturedStart(0) + 1;
}

} // namespace

QString KeepCountsWithLabelsW(const QFontMetrics& dc, const QString& s, int width)
{
    // A pixel to spare, as for a quoted name: a line laid out with fractional advances may come out
    // that much wider than measured.
    const auto fits = [&](const QString& line) { return dc.horizontalAdvance(line) < width; };
    if (fits(s) || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        return s;
    static const QRegularExpression parting(QStringLiteral("[ \\t]{3,}"));
    const QStringList pieces = s.split(parting);
    bool anyPair = false;
    for (const QString& piece : pieces)
        anyPair = anyPair || BlankBeforeCount(piece) >= 0;
    if (!anyPair)
        return s;
    const QString gap = QStringLiteral("   ");
    const QChar glue(0x00A0);
    // A piece held together where it fits a line, else only its count with the last word of its label.
    const auto held = [&](const QString& piece) {
        QString out = piece;
        if (fits(piece)) {
            out.replace(QLatin1Char(' '), glue);
            return out;
        }
        const qsizetype blank = BlankBeforeCount(piece);
        if (blank >= 0) {
            qsizetype end = blank;
            while (end < out.size() && out.at(end).isSpace())
                ++end;
            out.replace(blank, end - blank, glue);
        }
        return out;
    };
    QStringList lines;
    QString line;      // as measured
    QString shownLine; // as drawn
    for (const QString& piece : pieces) {
        if (!fits(piece)) {
            if (!line.isEmpty())
                lines << shownLine;
            lines << held(piece);
            line.clear();
            shownLine.clear();
        } else if (line.isEmpty()) {
            line = piece;
            shownLine = held(piece);
        } else if (fits(line + gap + piece)) {
            line += gap + piece;
            shownLine += gap + held(piece);
        } else {
            lines << shownLine;
            line = piece;
            shownLine = held(piece);
        }
    }
    if (!line.isEmpty())
        lines << shownLine;
    return lines.join(QLatin1Char('\n'));
}

QString FitToolTipW(const QFontMetrics& dc, const QString& s, int width)
{
    if (width < dc.horizontalAdvance(QLatin1Char('W')))
        return s;
    bool fits = true;
    for (const QString& line : s.split(QLatin1Char('\n')))
        fits = fits && dc.horizontalAdvance(line) <= width;
    if (fits)
        return s;
    QStringList out;
    for (const QString& line : s.split(QLatin1Char('\n'))) {
        // Break points in the long words, then the lines as a wrapped text lays them out.
        const QString broken = BreakLongWordsW(dc, line, width);
        QString current;
        QString pendingBlank;
        ForEachWord(
            broken,
            [&](QStringView w) {
                // A word with break points is laid out piece by piece.
                const QStringList pieces = w.toString().split(QChar(kZeroWidthSpace));
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    const QString& piece = pieces.at(i);
                    const QString joined = current + (i == 0 ? pendingBlank : QString()) + piece;
                    if (!current.isEmpty() && dc.horizontalAdvance(joined) > width) {
                        out << current;
                        current = piece;
                    } else {
                        current = joined;
                    }
                    if (i == 0)
                        pendingBlank.clear();
                }
            },
            [&](QStringView blank) { pendingBlank = blank.toString(); });
        out << current + pendingBlank;
    }
    return out.join(QLatin1Char('\n'));
}

// --- Clipboard ----------------------------------------------------------------------------------

namespace {

QString MimeOf(std::uint32_t format)
{
    switch (format) {
    case CF_UNICODETEXT:
        return QStringLiteral("text/plain");
    case CF_TEXT:
        return QStringLiteral("text/plain;charset=windows-1252");
    default:
        return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(format);
    }
}

QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

bool SetClipboardBuffer(std::uint32_t format, const void* data, std::int64_t size)
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard || !data || size <= 0)
        return false;
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    auto* mime = new QMimeData;
    // Every other format stays; only this one is replaced.
    if (const QMimeData* old = clipboard->mimeData())
        for (const QString& f : old->formats())
            mime->setData(f, old->data(f));
    if (format == CF_UNICODETEXT) {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
        mime->setText(text);
    } else {
        if (format == CF_TEXT && bytes.indexOf('\0') >= 0)
            bytes.truncate(bytes.indexOf('\0'));
        mime->setData(MimeOf(format), bytes);
    }
    clipboard->setMimeData(mime);
    return true;
}

void SetClipboardTextA(const QByteArray& s)
{
    if (s.isEmpty())
        return;
    SetClipboardBuffer(CF_TEXT, s.constData(), s.size() + 1);
}

void SetClipboardTextW(const QString& s)
{
    if (s.isEmpty())
        return;
    SetClipboardBuffer(CF_UNICODETEXT, s.utf16(), 2 * std::int64_t(s.size()) + 2);
}

void CopyTextToClipboardW(const QString& s)
{
    if (s.isEmpty())
        return;
    SetClipboardTextA(WideToAnsi(s));
    SetClipboardTextW(s);
}

} // namespace cvn
