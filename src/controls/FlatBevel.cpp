/*
 * Draws the flat or 3D outline shapes used by the bevel and panel controls, and implements the
 * bevel widget. DrawFlatShape picks the lines or rectangles for a shape and hands them to
 * TShapePainter, which sets the colours on the caller's canvas for each stroke. TFlatBevel's
 * setters repaint only on a real change. paintEvent copies the members into a params block, draws,
 * then lends the canvas to OnPaint. Mouse and hover events reach their callbacks only while the
 * widget is enabled.
 */
#include "controls/FlatBevel.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace cvn {

namespace {

using enum TBevelCut;

// Holds references only, so it must not outlive the canvas and params it wraps; every call sets
// the colour it needs itself.
struct TShapePainter
{
    TCanvas& canvas;
    const TFlatShapeParams& p;

    void Rect(int x1, int y1, int x2, int y2, TColor pen) const
    {
        canvas.Pen.Color = pen;
        canvas.Brush.Color = p.Background;
        canvas.Brush.Style = TBrushStyle::bsSolid;
        if (p.CornerRound > 0)
            canvas.RoundRect(x1, y1, x2, y2, p.CornerRound, p.CornerRound);
        else
            canvas.Rectangle(x1, y1, x2, y2);
    }
    void Line(int x1, int y1, int x2, int y2, TColor pen) const
    {
        canvas.Pen.Color = pen;
        canvas.MoveTo(x1, y1);
        canvas.LineTo(x2, y2);
    }
    // Top and left lines: shadow when lowered, highlight when raised.
    void LineTL(int x1, int y1, int x2, int y2, TBevelCut cut) const
    {
        // A cut other than lowered or raised, such as bvNone, draws nothing.
        if (cut == bvLowered)
            Line(x1, y1, x2, y2, clBtnShadow);
        else if (cut == bvRaised)
            Line(x1, y1, x2, y2, clBtnHighlight);
    }
    void LineBR(int x1, int y1, int x2, int y2, TBevelCut cut) const
    {
        if (cut == bvLowered)
            Line(x1, y1, x2, y2, clBtnHighlight);
        else if (cut == bvRaised)
            Line(x1, y1, x2, y2, clBtnShadow);
    }
    // Rect fills with the background, so the rectangle drawn second covers the first one where
    // they overlap. A lowered 50 x 50 box with bw 1 draws shadow 0,0..48,48, then highlight
    // 1,1..49,49, so only the shadow's top and left lines stay visible.
    void Frame(int x1, int y1, int x2, int y2, TBevelCut cut) const
    {
        const int bw = p.BevelWidth;
        if (cut == bvLowered) {
            Rect(x1, y1, x2 - 2 * bw, y2 - 2 * bw, clBtnShadow);
            Rect(x1 + bw, y1 + bw, x2 - bw, y2 - bw, clBtnHighlight);
        } else if (cut == bvRaised) {
            Rect(x1 + bw, y1 + bw, x2 - bw, y2 - bw, clBtnShadow);
            Rect(x1, y1, x2 - 2 * bw, y2 - 2 * bw, clBtnHighlight);
        }
    }
};

} // namespace

// Shape is a plain ordinal, so bevel and panel shapes both fit; 8 and above return before the
// canvas is touched.
void DrawFlatShape(TCanvas& canvas, const TFlatShapeParams& params, int W, int H)
{
    using enum TFlatBevelShape;
    const auto shape = TFlatBevelShape(params.Shape);
    if (shape == fbsNone || params.Shape > 8)
        return;
    // Pen and brush are restored at the end, so OnPaint finds them as the caller left them.
    const TPen savedPen = canvas.Pen;
    const TBrush savedBrush = canvas.Brush;
    canvas.Pen.Width = params.BevelWidth;
    canvas.Pen.Style = TPenStyle::psSolid;
    const TShapePainter d{canvas, params};
    const int bw = params.BevelWidth;
    const TBevelCut bo = params.BevelOuter;
    const TBevelCut bi = params.BevelInner;
    if (params.Ctl3D) {
        // Each edge is an outer line at the border using the outer cut and an inner line bw
        // further in using the inner cut, the pen itself being bw wide.
        auto top = [&] {
            d.LineTL(0, 0, W, 0, bo);
            d.LineTL(0, bw, W, bw, bi);
        };
        auto bottom = [&] {
            d.LineBR(0, H, W, H, bo);
            d.LineBR(0, H - bw, W, H - bw, bi);
        };
        auto left = [&] {
            d.LineTL(0, 0, 0, H, bo);
            d.LineTL(bw, 0, bw, H, bi);
        };
        auto right = [&] {
            d.LineBR(W, 0, W, H, bo);
            d.LineBR(W - bw, 0, W - bw, H, bi);
        };
        switch (shape) {
        case fbsBox:
            d.Frame(0, 0, W, H, bo);
            break;
        case fbsFrame:
            d.Frame(0, 0, W, H, bo);
            d.Frame(bw, bw, W - bw, H - bw, bi);
            break;
        case fbsTopLine:
            top();
            break;
        case fbsBottomLine:
            bottom();
            break;
        case fbsLeftLine:
            left();
            break;
        case fbsRightLine:
            right();
            break;
        case fbsTopBottomLine:
            top();
            bottom();
            break;
        case fbsLeftRightLine:
            right();
            left();
            break;
        case fbsNone:
            break;
        }
    } else {
        // Flat mode ignores both cuts and draws every line in ColorBevel; Box and Frame give the
        // same filled rectangle.
        const TColor c = params.ColorBevel;
        switch (shape) {
        case fbsBox:
        case fbsFrame:
            d.Rect(0, 0, W, H, c);
            break;
        case fbsTopLine:
            d.Line(0, 0, W, 0, c);
            break;
        case fbsBottomLine:
            // Bottom and right lines move in by bw to stay on the canvas: with H 41 and bw 1 the
            // line runs along row 40, the last one.
            d.Line(0, H - bw, W, H - bw, c);
            break;
        case fbsLeftLine:
            d.Line(0, 0, 0, H, c);
            break;
        case fbsRightLine:
            d.Line(W - bw, 0, W - bw, H, c);
            break;
        case fbsTopBottomLine:
            d.Line(0, 0, W, 0, c);
            d.Line(0, H - bw, W, H - bw, c);
            break;
        case fbsLeftRightLine:
            d.Line(0, 0, 0, H, c);
            d.Line(W - bw, 0, W - bw, H, c);
            break;
        case fbsNone:
            break;
        }
    }
    canvas.Pen = savedPen;
    canvas.Brush = savedBrush;
}

// --- TFlatBevel ---------------------------------------------------------------------------------

TFlatBevel::TFlatBevel(QWidget* parent) : QWidget(parent)
{
    resize(50, 50);
}

void TFlatBevel::SetFlatShape(TFlatBevelShape value)
{
    if (value == m_flatShape)
        return;
    m_flatShape = value;
    // Only ordinals up to fbsRightLine (5) reach m_shape; the double lines and None leave it as it
    // was. Painting reads m_flatShape.
    if (std::uint8_t(value) <= std::uint8_t(TFlatBevelShape::fbsRightLine))
        m_shape = int(value);
    update();
}

void TFlatBevel::SetCtl3D(bool value)
{
    if (value == m_ctl3D)
        return;
    m_ctl3D = value;
    update();
}

void TFlatBevel::SetColorBevel(TColor value)
{
    if (value == m_colorBevel)
        return;
    m_colorBevel = value;
    update();
}

void TFlatBevel::SetBevelWidth(int value)
{
    if (value == m_bevelWidth)
        return;
    m_bevelWidth = value;
    update();
}

void TFlatBevel::SetCornerRound(int value)
{
    // Clamping before the comparison makes -5 equal to a stored 0, so it causes no repaint.
    value = std::max(0, value);
    if (value == m_cornerRound)
        return;
    m_cornerRound = value;
    update();
}

void TFlatBevel::SetBevelOuter(TBevelCut value)
{
    if (value == m_bevelOuter)
        return;
    m_bevelOuter = value;
    update();
}

void TFlatBevel::SetBevelInner(TBevelCut value)
{
    if (value == m_bevelInner)
        return;
    m_bevelInner = value;
    update();
}

void TFlatBevel::SetColor(TColor value)
{
    // ParentColor is switched off before the equality test, so even passing the current colour
    // makes Color the fill from now on.
    m_parentColor = false;
    if (value == m_color)
        return;
    m_color = value;
    update();
}

void TFlatBevel::SetParentColor(bool value)
{
    if (value == m_parentColor)
        return;
    m_parentColor = value;
    update();
}

void TFlatBevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    TFlatShapeParams params;
    params.Shape = int(m_flatShape);
    params.Ctl3D = m_ctl3D;
    params.ColorBevel = m_colorBevel;
    params.Background = m_color;
    // The parent's background is read at every paint; without a parent the widget's own colour is
    // used.
    if (m_parentColor && parentWidget())
        params.Background = QColorToColor(parentWidget()->palette().color(parentWidget()->backgroundRole()));
    params.BevelWidth = m_bevelWidth;
    params.CornerRound = m_cornerRound;
    params.BevelOuter = m_bevelOuter;
    params.BevelInner = m_bevelInner;
    DrawFlatShape(canvas, params, width(), height());
    // canvas is local to this call, so the pointer is published only around OnPaint and cleared
    // before the canvas goes away.
    m_canvas = &canvas;
    if (OnPaint)
        OnPaint(this);
    m_canvas = nullptr;
}

void TFlatBevel::mousePressEvent(QMouseEvent* event)
{
    // The base handler runs first; the callback gets the position rounded to whole pixels and is
    // skipped while disabled.
    QWidget::mousePressEvent(event);
    if (isEnabled() && OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint().x(),
                    event->position().toPoint().y());
}

void TFlatBevel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (isEnabled() && OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}

void TFlatBevel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // m_mouseOver makes the enter and leave callbacks alternate, and while disabled the flag stays
    // as it was.
    if (isEnabled() && !m_mouseOver) {
        m_mouseOver = true;
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
}

void TFlatBevel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (isEnabled() && m_mouseOver) {
        m_mouseOver = false;
        if (OnMouseLeave)
            OnMouseLeave(this);
    }
}

} // namespace cvn
