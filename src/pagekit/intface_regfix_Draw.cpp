// The painters of one found-entry line: the key line, the value line and the correction line with
// its link, the colour choice by the selected and read-only state, and the link's hit test.
#include "pagekit/intface_regfix.h"

#include "engine/uRegFixClass.h"
#include "foundation/uDpi.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace cvn {

using enum TEntryColors;

// Returns a reference to the callback held by the services' correction object. Every caller tests
// it before calling it.
const std::function<void(std::int32_t Right)>& OnEntryLineDrawn(const TCvnServices& services)
{
    return services.Correction().OnEntryLineDrawn;
}

namespace {

// The drawing runs past the rectangle because clipping is off, and it stays on one line.
constexpr int kDrawFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;

/// Every colour kind has three slots: normal, selected, read-only.
QColor StateColor(const TEntryColorTable& Table, TEntryColors Normal, const TEntry* Entry, bool Selected)
{
    // Selected wins over read-only. With the table's order, ciWarningColor is slot 6, its selected
    // colour is slot 7 and its read-only colour is slot 8. The entry must not be null.
    int slot = int(Normal);
    if (Selected)
        slot += 1;
    else if (!Entry->HasWriteAccess)
        slot += 2;
    return ColorToQColor(Table[std::size_t(slot)].Color);
}

int TextWidth(const QPainter& Canvas, const QString& Text)
{
    return QFontMetrics(Canvas.font()).horizontalAdvance(Text);
}

/// Draws one span at the running left edge and moves the edge right by its width. The text is
/// drawn as it stands: no accelerator marks, no format placeholders.
void DrawSpan(QPainter& Canvas, QRect& R, const QString& Text, const QColor& Color)
{
    // An empty span changes neither the pen nor the edge.
    if (Text.isEmpty())
        return;
    Canvas.setPen(Color);
    // The rectangle is kept at least 1×1 so that a fully consumed width still draws. The edge
    // moves by the font's advance, not by the rectangle.
    Canvas.drawText(QRect(R.left(), R.top(), std::max(R.width(), 1), std::max(R.height(), 1)), kDrawFlags, Text);
    R.setLeft(R.left() + TextWidth(Canvas, Text));
}

/// The text in up to three spans, the part [Start, Start + Length) in the warning colour.
void DrawWithWarning(QPainter& Canvas, QRect& R, const QString& Text, qsizetype Start, qsizetype Length,
                     const QColor& Plain, const QColor& Warning)
{
    // With no mark, the whole text is drawn plain. For example, "abcdef" with Start 2 and Length 2
    // draws "ab" plain, "cd" in warning colour and "ef" plain.
    if (Start < 0 || Length <= 0) {
        DrawSpan(Canvas, R, Text, Plain);
        return;
    }
    DrawSpan(Canvas, R, Text.left(Start), Plain);
    DrawSpan(Canvas, R, Text.mid(Start, Length), Warning);
    DrawSpan(Canvas, R, Text.mid(Start + Length), Plain);
}

std::uint32_t CanvasDpi(const QPainter& Canvas)
{
    const QPaintDevice* device = Canvas.device();
    // A canvas without a device is taken as 96 DPI, and a device's DPI is kept at 1 or more.
    return device ? std::uint32_t(std::max(device->logicalDpiX(), 1)) : 96u;
}

} // namespace

QColor RF_GetEntryTextColor(const TEntry* Entry, bool Selected, const TEntryColorTable& Table)
{
    return StateColor(Table, ciTextColor, Entry, Selected);
}

QColor RF_GetEntryCorrectionColor(const TEntry* Entry, int CorrectionIndex, bool Selected,
                                  const TEntryColorTable& Table)
{
    // ciCorrection3Color covers replacements, any other action, and a cut of an entry type not
    // listed below.
    TEntryColors base = ciCorrection3Color;
    switch (GetEntryCorrectionAction(Entry, CorrectionIndex)) {
    case TCorrectionAction::caLeave:
        base = ciCorrection0Color;
        break;
    case TCorrectionAction::caDelete:
        base = ciCorrection1Color;
        break;
    case TCorrectionAction::caCut:
        switch (Entry->EntryType) {
        case TEntryType::etInvalidPath:
        case TEntryType::etInvalidAppPath:
        case TEntryType::etInvalidUninstall:
        case TEntryType::etInvalidTypeLib:
        case TEntryType::etSrchMatch:
            base = ciCorrection2Color;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return StateColor(Table, base, Entry, Selected);
}

int RF_GetEntryViewLines(int Category)
{
    // An out-of-range category gives -1. An empty key takes two lines; every other type takes
    // three.
    if (Category < 0 || Category >= EntryTypeCount)
        return -1;
    return Category == int(TEntryType::etEmptyKey) ? 2 : 3;
}

QString RF_GetEntryLinkText(TCvnServices& services, const TEntry* Entry)
{
    // With replacements to choose from the link says how many corrections its menu offers: all of
    // them, as the menu lists them, not only the replacements.
    if (CountEntryCorrections(Entry, TCorrectionAction::caReplace) > 0)
        return FormatWinW(RF_TextI(services, 465) + QLatin1Char(' '), {GetEntryCorrectionCount(Entry)});
    return RF_TextI(services, 61) + QLatin1Char(' ');
}

namespace {

/// The key as the key line shows it: the stored "[root] \path" as one path, "[root]\path".
QString KeyLinePath(const TEntry* Entry)
{
    QString path = Entry->DisplayPath;
    // Only the first "] \" is changed, and only when the path starts with '['. For example,
    // "[root] \a\b" becomes "[root]\a\b".
    if (path.startsWith(u'[')) {
        const qsizetype close = path.indexOf(QStringLiteral("] \\"));
        if (close > 0)
            path.remove(close + 1, 1);
    }
    return path;
}

} // namespace

QString RF_GetEntryKeyLineText(TCvnServices& services, const TEntry* Entry)
{
    if (!Entry)
        return {};
    // Text 17 is a template by design; the path is its argument and never read as a format.
    return FormatWinW(RF_TextI(services, 17), {KeyLinePath(Entry)});
}

int RF_GetEntryLinesWidth(TCvnServices& services, const QFont& Font, TEntry* Entry)
{
    if (!Entry)
        return 0;
    QFont bold = Font;
    bold.setBold(true);
    QFont link = Font;
    link.setUnderline(true);
    const QFontMetrics plain(Font);
    const QFontMetrics strong(bold);
    const bool twoLines = RF_GetEntryViewLines(int(Entry->EntryType)) == 2;
    // A two-line entry's key line is measured in bold.
    int width = (twoLines ? strong : plain).horizontalAdvance(RF_GetEntryKeyLineText(services, Entry));
    // The value line is measured in bold with the same long-part swaps that the painter makes, and
    // it is skipped for two-line entries or entries without an owner.
    if (!twoLines && Entry->Owner) {
        const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, Entry);
        const QString& sub = Entry->InvalidSubString;
        const QString name = d.Highlight == 2 && IsLongStrW(d.NamePart) ? sub : d.NamePart;
        const QString data = d.Highlight == 4 && IsLongStrW(d.ValuePart) ? sub : d.ValuePart;
        width = std::max(width, strong.horizontalAdvance(d.Prefix + name + d.Middle + data + d.Suffix));
    }
    // The gap of 5 is the same gap the correction line leaves after its link.
    const int correction = QFontMetrics(link).horizontalAdvance(RF_GetEntryLinkText(services, Entry)) + 5 +
                           plain.horizontalAdvance(GetEntrySelectedCorrectionText(Entry));
    return std::max(width, correction);
}

void RF_GetEntryKeyLineMark(const TEntry* Entry, const QString& Text, qsizetype& Start, qsizetype& Length)
{
    // -1 and 0 mean no mark, and every early return keeps these values.
    Start = -1;
    Length = 0;
    if (!Entry)
        return;
    if (Entry->ErrorSet.Has(TErrorType::itInvalidKeyName) && !Entry->InvalidSubString.isEmpty()) {
        // The mark lies in the key's own name, the part a search tests and a cut changes: never in
        // a parent's name, nor in the line's own words.
        QString parent, name;
        SplitKeyName(Entry->KeyPath, parent, name);
        const QString path = KeyLinePath(Entry);
        const qsizetype pathAt = Text.indexOf(path);
        const qsizetype inPath = name.isEmpty() ? -1 : path.lastIndexOf(name);
        // The offset is searched in the key's name. For example, for Text "Key: [root]\a\bad":
        // pathAt is 5, "bad" sits at 9 in the path and "ad" sits at 1 in the name, so Start
        // becomes 15 and Length 2.
        const qsizetype at = pathAt < 0 || inPath < 0 ? -1 : name.indexOf(Entry->InvalidSubString);
        const qsizetype nameAt = pathAt + inPath;
        if (at >= 0) {
            Start = nameAt + at;
            Length = Entry->InvalidSubString.size();
        } else if (!Text.isEmpty() && Entry->InvalidSubString.contains(Text)) {
            Start = 0;
            Length = Text.size();
        }
    }
}

QString RF_GroupCaptionShown(const QFontMetrics& Metrics, int Width, int Height, const QString& Name,
                             const QString& Count)
{
    QString count = Count.trimmed();
    // No-break spaces keep word wrap from splitting the count.
    count.replace(QLatin1Char(' '), QChar(0x00A0));
    const auto join = [&](const QString& name) { return name.isEmpty() ? count : name + QLatin1Char(' ') + count; };
    const auto fits = [&](const QString& text) {
        const QRect r = Metrics.boundingRect(QRect(0, 0, std::max(1, Width), 1 << 20),
                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return r.width() <= Width && r.height() <= Height;
    };
    const QString name = Name.trimmed();
    // A caption with an empty name is returned even when it does not fit.
    if (fits(join(name)) || name.isEmpty())
        return join(name);
    // The longest start of the name that lets the caption fit, with "..." where the rest was.
    qsizetype lo = 0;
    // Binary search over the prefix length in [0, size-1], assuming that a longer prefix never
    // fits better. The result lo=0 leaves only "…" before the count.
    qsizetype hi = name.size() - 1;
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(join(name.left(mid).trimmed() + QChar(0x2026))))
            lo = mid;
        else
            hi = mid - 1;
    }
    return join(name.left(lo).trimmed() + QChar(0x2026));
}

void RF_DrawEntryKeyLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected,
                         const TEntry* Entry, const TEntryColorTable* Table)
{
    if (!Table || !Entry)
        return;
    QRect r = Rect;
    const QString text = RF_GetEntryKeyLineText(services, Entry);
    const QColor plain = RF_GetEntryTextColor(Entry, Selected, *Table);
    qsizetype start = -1;
    qsizetype length = 0;
    // The mark is computed on the same text that is drawn, so its offsets line up.
    RF_GetEntryKeyLineMark(Entry, text, start, length);
    DrawWithWarning(Canvas, r, text, start, length, plain, StateColor(*Table, ciWarningColor, Entry, Selected));
    if (OnEntryLineDrawn(services))
        OnEntryLineDrawn(services)(Rect.right() + 1);
}

TErrorDescriptionRec RF_GetEntryValueLineParts(TCvnServices& services, TEntry* Entry)
{
    // Without an owner there is no error description, so an empty record is returned.
    if (!Entry || !Entry->Owner)
        return {};
    return ShapeValueLineParts(Entry->Owner->GetErrorDescription(Entry), Entry, RF_TextI(services, 267));
}

void RF_DrawEntryValueLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected, TEntry* Entry,
                           const TEntryColorTable* Table)
{
    if (!Table || !Entry || !Entry->Owner)
        return;
    const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, Entry);
    const QColor textColor = RF_GetEntryTextColor(Entry, Selected, *Table);
    const QColor warning = StateColor(*Table, ciWarningColor, Entry, Selected);
    const QColor nameColor = StateColor(*Table, ciParameterColor, Entry, Selected);
    const QColor dataColor = StateColor(*Table, ciValueColor, Entry, Selected);
    const QString& sub = Entry->InvalidSubString;

    // A part longer than 500 characters is never drawn whole: the invalid substring stands for it.
    const bool longName = d.Highlight == 2 && IsLongStrW(d.NamePart);
    const bool longData = d.Highlight == 4 && IsLongStrW(d.ValuePart);
    const QString namePart = longName ? sub : d.NamePart;
    const QString dataPart = longData ? sub : d.ValuePart;

    QRect r = Rect;
    const int width = TextWidth(Canvas, d.Prefix) + TextWidth(Canvas, namePart) + TextWidth(Canvas, d.Middle) +
                      TextWidth(Canvas, dataPart) + TextWidth(Canvas, d.Suffix);
    // The callback gets the predicted end of the drawn text plus a 16-pixel gap scaled to the
    // canvas DPI, and it is called before any drawing.
    if (OnEntryLineDrawn(services))
        OnEntryLineDrawn(services)(Rect.left() + width + ScaleDpi(CanvasDpi(Canvas), 16));

    DrawSpan(Canvas, r, d.Prefix, textColor);
    if (longName)
        DrawSpan(Canvas, r, namePart, warning);
    else if (d.Highlight == 2 && !sub.isEmpty())
        DrawWithWarning(Canvas, r, namePart, namePart.indexOf(sub), sub.size(), nameColor, warning);
    else
        DrawSpan(Canvas, r, namePart, nameColor);
    DrawSpan(Canvas, r, d.Middle, textColor);
    if (longData) {
        // A long data part with an empty substring draws nothing.
        if (!sub.isEmpty())
            DrawSpan(Canvas, r, dataPart, warning);
    } else if (d.Highlight == 4 && !sub.isEmpty())
        DrawWithWarning(Canvas, r, dataPart, dataPart.indexOf(sub), sub.size(), dataColor, warning);
    else
        DrawSpan(Canvas, r, dataPart, dataColor);
    DrawSpan(Canvas, r, d.Suffix, textColor);
}

void RF_DrawEntryCorrectionLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected,
                                const TEntry* Entry, const TEntryColorTable* Table)
{
    if (!Table || !Entry)
        return;
    QRect r = Rect;
    // The colour follows the entry's selected correction.
    const QColor correction = RF_GetEntryCorrectionColor(Entry, Entry->SelectedCorrection, Selected, *Table);
    const QFont oldFont = Canvas.font();
    QFont linkFont = oldFont;
    linkFont.setUnderline(true);
    Canvas.setFont(linkFont);
    const QString link = RF_GetEntryLinkText(services, Entry);
    const int linkWidth = TextWidth(Canvas, link);
    // The link uses the single link slot, so its colour does not change with selection or write
    // access.
    Canvas.setPen(ColorToQColor(EntryColor(*Table, ciCorrectionColorLink)));
    Canvas.drawText(QRect(r.left(), r.top(), std::max(r.width(), 1), std::max(r.height(), 1)), kDrawFlags, link);
    r.setLeft(r.left() + linkWidth + 5);
    // The font is restored before the correction text, so only the link is underlined.
    Canvas.setFont(oldFont);
    DrawSpan(Canvas, r, GetEntrySelectedCorrectionText(Entry), correction);
    if (OnEntryLineDrawn(services))
        OnEntryLineDrawn(services)(Rect.right() + 1);
}

bool RF_IsPointInsideRect(int X, int Y, const QRect& Rect)
{
    // Windows rectangles: right and bottom are the first pixels outside.
    const int right = Rect.left() + Rect.width();
    const int bottom = Rect.top() + Rect.height();
    // The left and top edges are excluded as well. For example, in a rectangle from 0 to 10, only
    // x from 1 to 9 is inside.
    return Rect.left() < X && X < right && Rect.top() < Y && Y < bottom;
}

} // namespace cvn
