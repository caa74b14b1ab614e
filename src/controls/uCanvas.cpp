/*
 * Carries the controls' colour values and classic drawing calls onto a QPainter. System colours
 * resolve through the application palette by their index. TCanvas keeps Pen, Brush, Font and a pen
 * position as plain fields and turns them into Qt pens and brushes only inside each call. Any
 * change to the painter's pen, brush, font or clip is made between save and restore. Every drawing
 * call returns without painting when the canvas has no painter, and one-pixel outlines go through
 * OutlineBox.
 */
#include "controls/uCanvas.h"

#include "foundation/uDpi.h"

#include <QColor>
#include <QGuiApplication>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygon>
#include <QRegularExpression>
#include <QScreen>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cvn {

namespace {

// These are the palette roles behind the header's system colour indices; any other index falls
// back to the Window colour.
QColor SystemColor(std::uint32_t index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 5:
        return pal.color(QPalette::Active, QPalette::Base);
    case 8:
        return pal.color(QPalette::Active, QPalette::Text);
    case 13:
        return pal.color(QPalette::Active, QPalette::Highlight);
    case 14:
        return pal.color(QPalette::Active, QPalette::HighlightedText);
    case 15:
        return pal.color(QPalette::Active, QPalette::Button);
    case 16:
        return pal.color(QPalette::Active, QPalette::Dark);
    case 17:
        return pal.color(QPalette::Disabled, QPalette::Text);
    case 18:
        return pal.color(QPalette::Active, QPalette::ButtonText);
    case 20:
        return pal.color(QPalette::Active, QPalette::Light);
    case 21:
        return pal.color(QPalette::Active, QPalette::Shadow);
    case 22:
        return pal.color(QPalette::Active, QPalette::Midlight);
    default:
        return pal.color(QPalette::Active, QPalette::Window);
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    // The top bit marks a system colour, with its palette index in the low byte; a fixed colour
    // keeps only its three colour bytes.
    if (color & clSystemColor)
        return QColorToColor(SystemColor(color & 0xFF));
    return color & 0xFFFFFF;
}

QColor ColorToQColor(TColor color)
{
    const TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor QColorToColor(const QColor& color)
{
    return RGB(color.red(), color.green(), color.blue());
}

int GetSystemMetrics(int index)
{
    // Only the menu check-box size is known. Its 13 pixels are scaled to the primary screen's
    // logical dpi, rounded; 96 is used when there is no screen or the dpi rounds to 0.
    if (index != SM_CXMENUCHECK && index != SM_CYMENUCHECK)
        return 0;
    std::uint32_t dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = std::uint32_t(std::lround(screen->logicalDotsPerInch()));
    return ScaleDpi(dpi == 0 ? 96 : dpi, 13);
}

std::uint32_t FormDpi(const QWidget* widget)
{
    if (!widget)
        return 96;
    return GetWindowDpi(reinterpret_cast<TWindowHandle>(widget->window()));
}

// --- TCanvas ------------------------------------------------------------------------------------

TCanvas::TCanvas(QPainter* painter) : m_painter(painter)
{
    // Text measures and draws in the painter's font until Font is changed.
    if (m_painter)
        Font = m_painter->font();
}

void TCanvas::ApplyPen() const
{
    if (Pen.Style == TPenStyle::psClear) {
        m_painter->setPen(Qt::NoPen);
        return;
    }
    QPen pen(ColorToQColor(Pen.Color));
    // A one-pixel pen stays one device pixel wide at any scale, so outlines on the last row or
    // column of a widget stay inside it when Qt scales by a fractional device pixel ratio.
    pen.setWidth(Pen.Width <= 1 ? 0 : Pen.Width);
    // Wide lines are drawn whole with round ends, as the system's geometric pens draw them, so
    // that a band of wide lines leaves no gap at its edges.
    pen.setCapStyle(Pen.Width >= 2 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (Pen.Style) {
    case TPenStyle::psDash:
        pen.setStyle(Qt::DashLine);
        break;
    case TPenStyle::psDot:
        pen.setStyle(Qt::DotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    m_painter->setPen(pen);
}

void TCanvas::FillRect(const TRect& r)
{
    if (!m_painter || Brush.Style == TBrushStyle::bsClear || IsRectEmpty(r))
        return;
    m_painter->fillRect(ToQRect(r), ColorToQColor(Brush.Color));
}

QRectF TCanvas::OutlineBox(int left, int top, int right, int bottom) const
{
    // At unit scale, drawRect on this box with a cosmetic pen covers the cells left..right-1 and
    // top..bottom-1.
    const QRectF plain(left, top, right - left - 1, bottom - top - 1);
    const QTransform m = m_painter->deviceTransform();
    // A rotated or sheared transform keeps the plain box.
    if (m.type() > QTransform::TxScale)
        return plain;
    const QPointF a = m.map(QPointF(left, top));
    const QPointF z = m.map(QPointF(right, bottom));
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    // An unscaled transform whose origin is a whole device pixel needs no adjustment either.
    if (m.m11() == 1 && m.m22() == 1 && whole(a.x()) && whole(a.y()))
        return plain;
    // The first device pixel that starts inside the cells and the last that ends inside them; a
    // hundredth of a device pixel inward keeps rounding on the right side of the pixel edge.
    const auto first = [](qreal v) { return std::ceil(v - 1e-6) + 0.01; };
    const auto last = [](qreal v) { return std::ceil(v - 1e-6) - 1 + 0.01; };
    // Example: at scale 1.5 with the widget's origin at device x 10.5, cells 0..10 map to
    // 10.5..25.5. first gives 11.01 and last gives 25.01, so the outline lands on device pixels 11
    // and 25 and not on pixel 10, which the widget shares with its neighbour.
    const QTransform back = m.inverted();
    return QRectF(back.map(QPointF(first(a.x()), first(a.y()))), back.map(QPointF(last(z.x()), last(z.y()))));
}

void TCanvas::FrameRect(const TRect& r)
{
    if (!m_painter || IsRectEmpty(r))
        return;
    const QColor c = ColorToQColor(Brush.Color);
    // The frame takes the brush colour whatever the brush style is; the corner pixels are filled
    // twice.
    m_painter->fillRect(QRect(r.Left, r.Top, RectWidth(r), 1), c);
    m_painter->fillRect(QRect(r.Left, r.Bottom - 1, RectWidth(r), 1), c);
    m_painter->fillRect(QRect(r.Left, r.Top, 1, RectHeight(r)), c);
    m_painter->fillRect(QRect(r.Right - 1, r.Top, 1, RectHeight(r)), c);
}

void TCanvas::Rectangle(const TRect& r)
{
    if (!m_painter || IsRectEmpty(r))
        return;
    FillRect(r);
    if (Pen.Style == TPenStyle::psClear)
        return;
    m_painter->save();
    ApplyPen();
    m_painter->setBrush(Qt::NoBrush);
    const int w = std::max(1, Pen.Width);
    // A wider pen is centred (w - 1)/2 inside each edge, so its stroke runs along the inside of r:
    // a 3-pixel pen on 0..10 has its centre lines at 1 and 8.
    if (w == 1)
        m_painter->drawRect(OutlineBox(r.Left, r.Top, r.Right, r.Bottom));
    else
        m_painter->drawRect(QRectF(r.Left + (w - 1) / 2.0, r.Top + (w - 1) / 2.0, RectWidth(r) - w, RectHeight(r) - w));
    m_painter->restore();
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int ellipseW, int ellipseH)
{
    if (!m_painter || right <= left || bottom <= top)
        return;
    // The fill uses the full cell rectangle with no pen, while the outline uses OutlineBox, so the
    // outline follows the fill's outermost cells. Negative ellipse sizes give square corners.
    const QRectF box = OutlineBox(left, top, right, bottom);
    const qreal rx = std::max(0, ellipseW) / 2.0;
    const qreal ry = std::max(0, ellipseH) / 2.0;
    m_painter->save();
    if (Brush.Style != TBrushStyle::bsClear) {
        m_painter->setPen(Qt::NoPen);
        m_painter->setBrush(ColorToQColor(Brush.Color));
        m_painter->drawRoundedRect(QRectF(left, top, right - left, bottom - top), rx, ry);
    }
    if (Pen.Style != TPenStyle::psClear) {
        ApplyPen();
        m_painter->setBrush(Qt::NoBrush);
        m_painter->drawRoundedRect(box, rx, ry);
    }
    m_painter->restore();
}

void TCanvas::LineTo(int x, int y)
{
    // The pen position moves even when nothing is drawn: with no painter, a clear pen, or a
    // zero-length line.
    const QPoint from = m_penPos;
    m_penPos = QPoint(x, y);
    if (!m_painter || Pen.Style == TPenStyle::psClear)
        return;
    if (from == QPoint(x, y))
        return;
    m_painter->save();
    ApplyPen();
    // A one-pixel pen with flat caps leaves out the end point, as the system's lines do; wider
    // lines are drawn whole.
    m_painter->drawLine(from, QPoint(x, y));
    m_painter->restore();
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (m_painter)
        m_painter->fillRect(QRect(x, y, 1, 1), ColorToQColor(color));
}

void TCanvas::Polygon(const QList<QPoint>& points)
{
    if (!m_painter || points.isEmpty())
        return;
    m_painter->save();
    if (Pen.Style == TPenStyle::psClear)
        m_painter->setPen(Qt::NoPen);
    else
        ApplyPen();
    if (Brush.Style == TBrushStyle::bsClear)
        m_painter->setBrush(Qt::NoBrush);
    else
        m_painter->setBrush(ColorToQColor(Brush.Color));
    m_painter->drawPolygon(QPolygon(points));
    m_painter->restore();
}

void TCanvas::DrawEdge(const TRect& r, std::uint32_t edge, std::uint32_t flags)
{
    if (!m_painter || IsRectEmpty(r))
        return;
    // Each ring paints its top and left sides in the first colour, then its bottom and right sides
    // in the second. Where both touching sides are on, the top-right and bottom-left corners
    // therefore end up in the second colour.
    auto ring = [&](TRect q, TColor topLeft, TColor bottomRight) {
        if (IsRectEmpty(q))
            return;
        const QColor tl = ColorToQColor(topLeft);
        const QColor br = ColorToQColor(bottomRight);
        if (flags & BF_TOP)
            m_painter->fillRect(QRect(q.Left, q.Top, RectWidth(q), 1), tl);
        if (flags & BF_LEFT)
            m_painter->fillRect(QRect(q.Left, q.Top, 1, RectHeight(q)), tl);
        if (flags & BF_BOTTOM)
            m_painter->fillRect(QRect(q.Left, q.Bottom - 1, RectWidth(q), 1), br);
        if (flags & BF_RIGHT)
            m_painter->fillRect(QRect(q.Right - 1, q.Top, 1, RectHeight(q)), br);
    };
    TRect q = r;
    // Raised wins when both the raised and the sunken bit of the same ring are set. The inner ring
    // moves one pixel in only when an outer ring was asked for.
    const bool outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
    if (edge & BDR_RAISEDOUTER)
        ring(q, cl3DLight, cl3DDkShadow);
    else if (edge & BDR_SUNKENOUTER)
        ring(q, clBtnShadow, clBtnHighlight);
    // A lone inner ring lies on the rectangle's own edge.
    if (outer)
        ShrinkRect(q, 1, 1);
    if (edge & BDR_RAISEDINNER)
        ring(q, clBtnHighlight, clBtnShadow);
    else if (edge & BDR_SUNKENINNER)
        ring(q, cl3DDkShadow, cl3DLight);
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    if (!m_painter || IsRectEmpty(r))
        return;
    m_painter->save();
    m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    m_painter->setPen(QPen(Qt::white, 0));
    auto dot = [&](int x, int y) {
        if (((x - r.Left) + (y - r.Top)) % 2 == 0)
            m_painter->drawPoint(x, y);
    };
    // Each pixel is visited once: the side columns skip the corner rows, and the bottom row or
    // right column is skipped when it coincides with the top row or left column. XOR-ing a pixel
    // twice would erase its dot, and the parity counted from r's corner keeps the pattern the same
    // on repeated calls.
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        if (r.Bottom - 1 > r.Top)
            dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        dot(r.Left, y);
        if (r.Right - 1 > r.Left)
            dot(r.Right - 1, y);
    }
    m_painter->restore();
}

void TCanvas::DrawFrameControl(const TRect& r, std::uint32_t type, std::uint32_t state)
{
    if (!m_painter || type != DFC_BUTTON || IsRectEmpty(r))
        return;
    // Only the low four bits choose the button kind, and DFCS_BUTTONRADIO among them means radio;
    // every other value draws a check box. A checked three-state box is drawn as mixed, with its
    // tick in the shadow colour on the button face, the colours of an inactive box.
    const bool radio = (state & 0xF) == DFCS_BUTTONRADIO;
    const bool mixed = (state & DFCS_BUTTON3STATE) && (state & DFCS_CHECKED);
    const bool checked = (state & DFCS_CHECKED) != 0;
    const bool inactive = (state & DFCS_INACTIVE) != 0;
    const bool flat = (state & DFCS_FLAT) != 0;
    const QColor face = ColorToQColor((mixed || inactive) ? clBtnFace : clWindow);
    const QColor mark = ColorToQColor((mixed || inactive) ? clBtnShadow : clWindowText);
    // The control is the largest square centred in r: a 20 x 13 rectangle at (0, 0) gives side 13
    // and a box spanning x 3..16.
    const int side = std::min(RectWidth(r), RectHeight(r));
    const TRect box{r.Left + (RectWidth(r) - side) / 2, r.Top + (RectHeight(r) - side) / 2,
                    r.Left + (RectWidth(r) - side) / 2 + side, r.Top + (RectHeight(r) - side) / 2 + side};
    m_painter->save();
    if (radio) {
        m_painter->setRenderHint(QPainter::Antialiasing, true);
        m_painter->setPen(QPen(ColorToQColor(flat ? clBtnShadow : clGray), 1));
        m_painter->setBrush(face);
        m_painter->drawEllipse(QRectF(box.Left + 0.5, box.Top + 0.5, side - 1, side - 1));
        if (checked) {
            // The dot is 40% of the side and at least 2 pixels across, for example 5.2 for side
            // 13.
            const qreal d = std::max(2.0, side * 0.4);
            m_painter->setPen(Qt::NoPen);
            m_painter->setBrush(mark);
            m_painter->drawEllipse(QRectF(box.Left + (side - d) / 2.0, box.Top + (side - d) / 2.0, d, d));
        }
    } else {
        TRect inner = box;
        // A flat box gets a one-pixel shadow border, filled whole and then covered inside; a
        // normal box gets the two-pixel sunken edge.
        if (flat) {
            m_painter->fillRect(ToQRect(box), ColorToQColor(clBtnShadow));
            ShrinkRect(inner, 1, 1);
        } else {
            DrawEdge(box, EDGE_SUNKEN, BF_RECT);
            ShrinkRect(inner, 2, 2);
        }
        m_painter->fillRect(ToQRect(inner), face);
        if (checked && !IsRectEmpty(inner)) {
            const qreal w = RectWidth(inner);
            const qreal h = RectHeight(inner);
            // The tick is the inner height over 4.5, rounded, and at least 2: a side-13 sunken box
            // has a 9-pixel interior and a 2-pixel tick.
            QPen pen(mark, std::max(2.0, std::round(h / 4.5)));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            m_painter->setPen(pen);
            m_painter->setBrush(Qt::NoBrush);
            const QPointF o(inner.Left, inner.Top);
            const QPointF pts[3] = {o + QPointF(w * 0.15, h * 0.45), o + QPointF(w * 0.40, h * 0.72),
                                    o + QPointF(w * 0.85, h * 0.22)};
            m_painter->drawPolyline(pts, 3);
        }
    }
    m_painter->restore();
}

int TCanvas::TextHeight(const QString&) const
{
    // The height of a line of the font, whatever its characters.
    return QFontMetrics(Font).height();
}

int TCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(Font).horizontalAdvance(text);
}

int TCanvas::DrawText(const QString& text, TRect& r, std::uint32_t flags)
{
    // An empty text draws nothing, and with DT_CALCRECT r shrinks to zero size at its top-left.
    if (text.isEmpty()) {
        if (flags & DT_CALCRECT) {
            r.Right = r.Left;
            r.Bottom = r.Top;
        }
        return 0;
    }
    const QFontMetrics fm(Font);
    const bool single = flags & DT_SINGLELINE;
    const bool wrap = (flags & DT_WORDBREAK) && !single;
    int qtFlags = (flags & DT_NOPREFIX) ? 0 : int(Qt::TextShowMnemonic);
    if (single)
        qtFlags |= Qt::TextSingleLine;
    if (wrap)
        qtFlags |= Qt::TextWordWrap;
    if (flags & DT_CENTER)
        qtFlags |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qtFlags |= Qt::AlignRight;
    else
        qtFlags |= Qt::AlignLeft;
    if (single && (flags & DT_VCENTER))
        qtFlags |= Qt::AlignVCenter;
    else if (single && (flags & DT_BOTTOM))
        qtFlags |= Qt::AlignBottom;
    else
        qtFlags |= Qt::AlignTop;

    QString shown = text;
    // Each line is shortened on its own, and only when the text is neither wrapped nor being
    // measured. The width test strips "&x" to x the same way the drawn text hides the mark.
    if ((flags & DT_END_ELLIPSIS) && !wrap && !(flags & DT_CALCRECT)) {
        QStringList lines = shown.split(QLatin1Char('\n'));
        for (QString& line : lines) {
            // Measured as shown: an accelerator mark takes no room.
            QString plainLine = line;
            if (qtFlags & Qt::TextShowMnemonic)
                plainLine.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            if (fm.horizontalAdvance(plainLine) > RectWidth(r))
                line = fm.elidedText(line, Qt::ElideRight, std::max(0, RectWidth(r)), qtFlags & Qt::TextShowMnemonic);
        }
        shown = lines.join(QLatin1Char('\n'));
    }
    // Wrapped text is measured at r's width (at least 1). Unwrapped text gets a huge layout box,
    // and its size is then recomputed from advance widths below.
    const int layoutWidth = wrap ? std::max(1, RectWidth(r)) : 1000000;
    QRect bounds = fm.boundingRect(
        QRect(0, 0, layoutWidth, 1000000),
        (qtFlags & ~Qt::AlignVertical_Mask & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft | Qt::AlignTop, shown);
    if (!wrap) {
        // Unwrapped lines measure by their advance widths, as the text-width helpers do.
        QString plain = shown;
        if (qtFlags & Qt::TextShowMnemonic)
            plain.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
        const QStringList lines = single ? QStringList{plain} : plain.split(QLatin1Char('\n'));
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        // The height is one line height plus the line spacing for each extra line, so three lines
        // give 2 × lineSpacing + height. DT_SINGLELINE measures the whole text as one line,
        // newlines included.
        bounds = QRect(0, 0, width, fm.lineSpacing() * int(lines.size() - 1) + fm.height());
    }
    if (flags & DT_CALCRECT) {
        r.Right = r.Left + bounds.width();
        r.Bottom = r.Top + bounds.height();
        return bounds.height();
    }
    // Without a painter the height is still returned, so the call measures like DT_CALCRECT but
    // leaves r unchanged.
    if (!m_painter)
        return bounds.height();
    m_painter->save();
    if (!(flags & DT_NOCLIP))
        m_painter->setClipRect(ToQRect(r), Qt::IntersectClip);
    m_painter->setFont(Font);
    m_painter->setPen(ColorToQColor(FontColor));
    QRect target = ToQRect(r);
    // An r with no height, or any r under DT_NOCLIP, is stretched down to the text's height so
    // that drawText's box does not cut it off. An r with no width takes the text's width.
    if (target.height() <= 0 || (flags & DT_NOCLIP))
        target.setHeight(std::max(target.height(), bounds.height()));
    if (target.width() <= 0)
        target.setWidth(bounds.width());
    m_painter->drawText(target, qtFlags, shown);
    m_painter->restore();
    return bounds.height();
}

} // namespace cvn
