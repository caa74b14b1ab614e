/*
 * A panel docked to one side that collapses to a thin size and expands again, either from code or
 * by a click on a 5-pixel strip along its inner edge, and that can also be dragged to a new size.
 * SetAlign picks the strip side and whether the owned animator changes width or height.
 * SetExpandState and a strip click both go through MoveTo, which either animates or sets the size
 * at once; in both cases AnimationFinished then shows the children and fires OnExpanded or
 * OnCollapsed. m_pressState tracks the mouse: 0 idle, 1 pressed on the strip, 2 dragging the size.
 */
#include "controls/SpkExpandPanel.h"

#include "foundation/uDpi.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace cvn {

using enum TAlign;
using enum TExpandState;

TSpkExpandPanel::TSpkExpandPanel(QWidget* parent) : QWidget(parent)
{
    // Moves without a pressed button must arrive so the strip can light up under the cursor.
    setMouseTracking(true);
    m_animator.Settings.Duration = 250;
    m_animator.Settings.AnimatedBound = abWidth;
    m_animator.Settings.Easing = true;
    // With decelerating easing the size moves fast at first and then settles on the target.
    m_animator.Settings.EasingKind = 1;
    m_animator.Settings.Control = this;
    m_animator.OnFinishAnimation = [this](QObject*) { AnimationFinished(); };
    resize(185, 41);
}

TSpkExpandPanel::~TSpkExpandPanel()
{
    // The handler captures this panel; clearing it means no finish call reaches the panel once its
    // destruction has begun.
    m_animator.OnFinishAnimation = nullptr;
}

void TSpkExpandPanel::SetAlign(TAlign value)
{
    m_align = value;
    // The strip lies on the edge away from the docked side. Docked right puts it at the left (0),
    // bottom at the top (1), left at the right (2) and top at the bottom (3); 4 means no strip, so
    // no hit and no arrow.
    switch (value) {
    case alRight:
        m_stripSide = 0;
        break;
    case alBottom:
        m_stripSide = 1;
        break;
    case alLeft:
        m_stripSide = 2;
        break;
    case alTop:
        m_stripSide = 3;
        break;
    default:
        m_stripSide = 4;
        break;
    }
    // Any other align keeps the bound the animator already had.
    if (value == alTop || value == alBottom)
        m_animator.Settings.AnimatedBound = abHeight;
    else if (value == alLeft || value == alRight)
        m_animator.Settings.AnimatedBound = abWidth;
    update();
}

void TSpkExpandPanel::SetPanelBorder(TPanelBorder value)
{
    m_panelBorder = value;
    repaint();
}

void TSpkExpandPanel::SetDrawArrow(bool value)
{
    if (value == m_drawArrow)
        return;
    m_drawArrow = value;
    update();
}

void TSpkExpandPanel::SetBevelOuter(TBevelCut value)
{
    m_bevelOuter = value;
    update();
}

void TSpkExpandPanel::SetBevelInner(TBevelCut value)
{
    m_bevelInner = value;
    update();
}

void TSpkExpandPanel::SetBevelWidth(int value)
{
    m_bevelWidth = std::max(1, value);
    update();
}

void TSpkExpandPanel::SetColor(TColor value)
{
    m_color = value;
    update();
}

int TSpkExpandPanel::Size() const
{
    // Every align other than top and bottom, including none, measures the width.
    return (m_align == alTop || m_align == alBottom) ? height() : width();
}

void TSpkExpandPanel::SetSize(int value)
{
    SetControlBound(this, (m_align == alTop || m_align == alBottom) ? abHeight : abWidth, value);
}

void TSpkExpandPanel::ShowChildren(bool show)
{
    // Only direct children are changed; their own children follow their visibility.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(show);
}

void TSpkExpandPanel::SetExpandState(TExpandState value)
{
    // A request while an animation runs would leave the state ahead of the size and fire the
    // wrong event when the animation ends: it is ignored.
    if (!m_animator.IsIdle())
        return;
    // An unchanged state sets the size at once, without animation, and still fires OnExpanded or
    // OnCollapsed.
    const bool changed = value != m_expandState;
    if (changed)
        m_animator.Settings.Duration = AnimationTime;
    m_expandState = value;
    const int S = Size();
    // The collapsed size is the minimum constraint along the animated axis. When the arrow strip
    // is drawn, 15 pixels at 96 dpi are added, scaled to the form's dpi.
    int C = (m_align == alTop || m_align == alBottom) ? Constraints.MinHeight : Constraints.MinWidth;
    if (m_drawArrow)
        C += ScaleDpi(FormDpi(this), 15);
    if (value == esCollapsed) {
        // Children are hidden before a collapse starts and shown only after an expand finishes, so
        // they stay hidden while either animation runs.
        if (HideChildren)
            ShowChildren(false);
        MoveTo(S, C, Animate && changed);
    } else {
        MoveTo(S, ExpandSize, Animate && changed);
    }
}

void TSpkExpandPanel::MoveTo(int from, int to, bool animate)
{
    // The refusal RunAnimation may return is not checked, because both callers have just seen the
    // animator idle.
    if (animate) {
        m_animator.RunAnimation(from, to);
        return;
    }
    // Without animation the size is set and the finish step is called directly, so the events fire
    // the same way on both paths.
    SetSize(to);
    AnimationFinished();
}

void TSpkExpandPanel::AnimationFinished()
{
    if (m_expandState == esExpanded) {
        if (HideChildren)
            ShowChildren(true);
        if (OnExpanded)
            OnExpanded(this);
    } else if (OnCollapsed) {
        OnCollapsed(this);
    }
}

bool TSpkExpandPanel::HitStrip(int x, int y) const
{
    // Each strip is 5 pixels thick and inset 2 pixels from the edge and from its ends; for
    // example, strip side 2 on a 100-pixel-wide panel is hit at x 93..97.
    if (x < 0 || y < 0)
        return false;
    const int W = width();
    const int H = height();
    switch (m_stripSide) {
    case 0:
        return x >= 2 && x <= 6 && y >= 2 && y <= H - 3;
    case 1:
        return x >= 2 && x <= W - 3 && y >= 2 && y <= 6;
    case 2:
        return x >= W - 7 && x <= W - 3 && y >= 2 && y <= H - 3;
    case 3:
        return x >= 2 && x <= W - 3 && y >= H - 7 && y <= H - 3;
    default:
        return false;
    }
}

// --- Painting -----------------------------------------------------------------------------------

void TSpkExpandPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    const int W = width();
    const int H = height();
    const int BW = m_bevelWidth;
    painter.fillRect(rect(), ColorToQColor(m_color));
    canvas.Brush = TBrush{m_color, TBrushStyle::bsSolid};
    canvas.Pen.Width = BW;

    auto line = [&](int x1, int y1, int x2, int y2, TColor c) {
        canvas.Pen.Color = c;
        canvas.MoveTo(x1, y1);
        canvas.LineTo(x2, y2);
    };
    // ruleA colours lines on the top and left edges (dark for lowered, light for raised), and
    // ruleB swaps these colours for the bottom and right edges. A cut other than lowered or raised
    // draws nothing.
    auto ruleA = [&](int x1, int y1, int x2, int y2, TBevelCut cut) {
        if (cut == TBevelCut::bvLowered)
            line(x1, y1, x2, y2, clBtnShadow);
        else if (cut == TBevelCut::bvRaised)
            line(x1, y1, x2, y2, clBtnHighlight);
    };
    auto ruleB = [&](int x1, int y1, int x2, int y2, TBevelCut cut) {
        if (cut == TBevelCut::bvLowered)
            line(x1, y1, x2, y2, clBtnHighlight);
        else if (cut == TBevelCut::bvRaised)
            line(x1, y1, x2, y2, clBtnShadow);
    };
    auto frame = [&](int x1, int y1, int x2, int y2, TBevelCut cut) {
        auto rectangle = [&](int l, int t, int r, int b, TColor c) {
            canvas.Pen.Color = c;
            canvas.Rectangle(l, t, r, b);
        };
        // The two rectangles are offset by the bevel width. The second one is filled with the
        // panel brush and drawn over the first, and lowered and raised swap the colours.
        if (cut == TBevelCut::bvLowered) {
            rectangle(x1, y1, x2 - 2 * BW, y2 - 2 * BW, clBtnShadow);
            rectangle(x1 + BW, y1 + BW, x2 - BW, y2 - BW, clBtnHighlight);
        } else if (cut == TBevelCut::bvRaised) {
            rectangle(x1 + BW, y1 + BW, x2 - BW, y2 - BW, clBtnShadow);
            rectangle(x1, y1, x2 - 2 * BW, y2 - 2 * BW, clBtnHighlight);
        }
    };
    switch (m_panelBorder) {
    case TPanelBorder::pbFrame:
        frame(0, 0, W - 5, H - 5, m_bevelOuter);
        frame(BW, BW, W - BW - 5, H - BW - 5, m_bevelInner);
        break;
    case TPanelBorder::pbTopLine:
        ruleA(0, 0, W, 0, m_bevelOuter);
        ruleA(0, BW, W, BW, m_bevelInner);
        break;
    case TPanelBorder::pbBottomLine:
        // The outer line lies on row H, just outside the panel; the inner one shows.
        ruleB(0, H, W, H, m_bevelOuter);
        ruleB(0, H - BW, W, H - BW, m_bevelInner);
        break;
    case TPanelBorder::pbLeftLine:
        ruleA(0, 0, 0, H, m_bevelOuter);
        ruleA(BW, 0, BW, H, m_bevelInner);
        break;
    case TPanelBorder::pbRightLine:
        // As with the bottom line, the outer line lies on column W, just outside the panel.
        ruleB(W, 0, W, H, m_bevelOuter);
        ruleB(W - BW, 0, W - BW, H, m_bevelInner);
        break;
    }
    if (m_drawArrow)
        DrawArrowButton(canvas, m_hot);
}

void TSpkExpandPanel::DrawArrowButton(TCanvas& canvas, bool hot) const
{
    const int W = width();
    const int H = height();
    // When hot, the colours swap: a highlight fill with a panel-coloured arrow.
    canvas.Brush = TBrush{hot ? clHighlight : m_color, TBrushStyle::bsSolid};
    canvas.Pen.Color = hot ? m_color : clHighlight;
    canvas.Pen.Width = 1;
    const bool expanded = m_expandState == esExpanded;
    auto vertical = [&](int x, int half, int my) {
        canvas.MoveTo(x, my - half);
        canvas.LineTo(x, my + half + 1);
    };
    auto horizontal = [&](int y, int half, int mx) {
        canvas.MoveTo(mx - half, y);
        canvas.LineTo(mx + half + 1, y);
    };
    // Base of 5 pixels, then 3 pixels and the tip, each one pixel further towards the tip.
    auto arrowX = [&](int base, int tip) {
        const int dir = tip > base ? 1 : -1;
        vertical(base, 2, H / 2);
        vertical(base + dir, 1, H / 2);
        vertical(tip, 0, H / 2);
    };
    auto arrowY = [&](int base, int tip) {
        const int dir = tip > base ? 1 : -1;
        horizontal(base, 2, W / 2);
        horizontal(base + dir, 1, W / 2);
        horizontal(tip, 0, W / 2);
    };
    switch (m_stripSide) {
    case 0:
        canvas.FillRect(TRect{2, 2, 7, H - 2});
        // The arrow points the way a click will move the edge: towards the docked side while
        // expanded, away from it while collapsed.
        expanded ? arrowX(3, 5) : arrowX(5, 3);
        break;
    case 1:
        canvas.FillRect(TRect{2, 2, W - 2, 7});
        expanded ? arrowY(3, 5) : arrowY(5, 3);
        break;
    case 2:
        canvas.FillRect(TRect{W - 7, 2, W - 2, H - 2});
        expanded ? arrowX(W - 4, W - 6) : arrowX(W - 6, W - 4);
        break;
    case 3:
        canvas.FillRect(TRect{2, H - 7, W - 2, H - 2});
        expanded ? arrowY(H - 4, H - 6) : arrowY(H - 6, H - 4);
        break;
    default:
        break;
    }
}

// --- Input --------------------------------------------------------------------------------------

void TSpkExpandPanel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    // Presses made while an animation runs are dropped, so their release cannot start a second
    // animation.
    if (event->button() == Qt::LeftButton && m_pressState == 0 && m_animator.IsIdle() && HitStrip(p.x(), p.y()))
        m_pressState = 1;
}

void TSpkExpandPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // State 1 means the press never became a drag. A release after a drag (state 2), or a release
    // off the strip, only ends the press.
    if (m_pressState == 1 && m_animator.IsIdle() && HitStrip(p.x(), p.y())) {
        const int S = Size();
        if (m_expandState == esExpanded) {
            // Collapsing stores the current size as the size to expand back to. It then collapses
            // to 9 pixels, whatever the constraints say.
            ExpandSize = S;
            m_expandState = esCollapsed;
            if (HideChildren)
                ShowChildren(false);
            MoveTo(S, 9, Animate);
        } else {
            m_expandState = esExpanded;
            MoveTo(S, ExpandSize, Animate);
        }
        update();
    }
    m_pressState = 0;
    if (cursor().shape() != Qt::ArrowCursor)
        unsetCursor();
}

void TSpkExpandPanel::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // Without the arrow there is no hot tracking and no drag resize.
    if (!m_drawArrow)
        return;
    const QPoint p = event->position().toPoint();
    const bool hot = HitStrip(p.x(), p.y());
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
    const QPoint cursorPos = event->globalPosition().toPoint();
    // The first move after a press on an expanded panel turns the press into a drag, so a press
    // that moves at all no longer toggles on release. The anchor makes cursor − anchor (or anchor
    // − cursor when docked right or bottom) equal the current size. Docked left with width 200 and
    // cursor x 500, the anchor is 300, and moving to 520 makes the width 220.
    if (m_pressState == 1 && m_expandState == esExpanded && AllowResize && m_animator.IsIdle()) {
        switch (m_align) {
        case alTop:
            m_dragAnchor = cursorPos.y() - height();
            break;
        case alBottom:
            m_dragAnchor = cursorPos.y() + height();
            break;
        case alLeft:
            m_dragAnchor = cursorPos.x() - width();
            break;
        case alRight:
            m_dragAnchor = cursorPos.x() + width();
            break;
        default:
            break;
        }
        m_pressState = 2;
    }
    if (m_pressState == 2) {
        int w = width();
        int h = height();
        switch (m_align) {
        case alTop:
            h = cursorPos.y() - m_dragAnchor;
            break;
        case alBottom:
            h = m_dragAnchor - cursorPos.y();
            break;
        case alLeft:
            w = cursorPos.x() - m_dragAnchor;
            break;
        case alRight:
            w = m_dragAnchor - cursorPos.x();
            break;
        default:
            break;
        }
        // A constraint of 0 means no limit on that side.
        if (Constraints.MinWidth != 0 && w < Constraints.MinWidth)
            w = Constraints.MinWidth;
        if (Constraints.MinHeight != 0 && h < Constraints.MinHeight)
            h = Constraints.MinHeight;
        if (Constraints.MaxWidth != 0 && w > Constraints.MaxWidth)
            w = Constraints.MaxWidth;
        if (Constraints.MaxHeight != 0 && h > Constraints.MaxHeight)
            h = Constraints.MaxHeight;
        if (w != width())
            SetControlBound(this, abWidth, w);
        if (h != height())
            SetControlBound(this, abHeight, h);
        repaint();
    }
}

void TSpkExpandPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // During a press or drag the strip stays highlighted after the cursor leaves.
    if (m_drawArrow && m_pressState == 0) {
        m_hot = false;
        update();
    }
}

} // namespace cvn
