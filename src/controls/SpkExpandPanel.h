#pragma once
// TSpkExpandPanel: a panel that collapses to a thin strip and expands again, optionally animated,
// and that the user can resize by dragging its strip. The strip lies on the panel's inner edge,
// chosen from Align: a right-aligned panel has it on its left edge, a bottom-aligned one on its
// top edge, a left-aligned one on its right edge, a top-aligned one on its bottom edge.
//
// Collapsing and expanding run on the animator's timer; while an animation runs, clicks on the
// strip and SetExpandState requests are ignored, so the state never runs ahead of the size.
// OnCollapsed and OnExpanded fire when the size has arrived (after the animation, or at once).
//
// The panel sets its own width or height (a fixed size when a layout manages it). Sizes are in
// pixels; the collapsed size of SetExpandState adds 15 pixels at 96 dpi for the arrow strip.

#include "controls/SpkAnimator.h"
#include "controls/uCanvas.h"

#include <QWidget>

#include <cstdint>

namespace cvn {

enum class TAlign : std::uint8_t
{
    alNone = 0,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient,
    alCustom
};
enum class TPanelBorder : std::uint8_t
{
    pbFrame = 0,
    pbTopLine,
    pbBottomLine,
    pbLeftLine,
    pbRightLine
};
enum class TExpandState : std::uint8_t
{
    esExpanded = 0,
    esCollapsed = 1
};

/// The panel's own size limits (0 = no limit): the collapsed size and the drag-resize clamp.
struct TSizeConstraints
{
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
};

class TSpkExpandPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TSpkExpandPanel(QWidget* parent = nullptr);
    ~TSpkExpandPanel() override;

    /// Sets the strip side and the animated bound (height for top and bottom, width for left and
    /// right).
    void SetAlign(TAlign value);
    void SetPanelBorder(TPanelBorder value);
    TExpandState ExpandState() const { return m_expandState; }
    /// Collapsed: the size becomes the minimum of Constraints (plus the arrow strip with
    /// DrawArrow); expanded: ExpandSize. Animated when Animate is on and the state changes; setting
    /// the current state again re-applies the size and fires the event again. Ignored while an
    /// animation runs.
    void SetExpandState(TExpandState value);
    /// The width or height the panel expands to.
    int ExpandSize = 0;
    /// Hide the child widgets while collapsed.
    bool HideChildren = true;
    /// The user may drag the strip to resize (with DrawArrow).
    bool AllowResize = true;
    TSizeConstraints Constraints;
    bool Animate = false;
    /// Milliseconds; taken over by the animator at the next state change through SetExpandState.
    int AnimationTime = 250;
    bool DrawArrow() const { return m_drawArrow; }
    /// Paints the strip with its arrow; also switches hot tracking and drag-resizing on.
    void SetDrawArrow(bool value);

    /// The panel's own bevels (raised outer line, one pixel) and colour.
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    TNotifyEvent OnCollapsed;
    TNotifyEvent OnExpanded;

    TSpkAnimator& Animator() { return m_animator; }
    /// 0 left edge, 1 top edge, 2 right edge, 3 bottom edge, 4 none.
    int StripSide() const { return m_stripSide; }
    /// The point lies on the strip (inclusive bounds; negative coordinates never do).
    bool HitStrip(int x, int y) const;
    /// 0 idle, 1 pressed on the strip, 2 dragging.
    int PressState() const { return m_pressState; }
    bool Hot() const { return m_hot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int Size() const;
    void SetSize(int value);
    void ShowChildren(bool show);
    /// Goes from size `from` to `to`, animated or at once; the state is set already. The children
    /// and the event follow when the size has arrived.
    void MoveTo(int from, int to, bool animate);
    void AnimationFinished();
    void DrawArrowButton(TCanvas& canvas, bool hot) const;

    TAlign m_align = TAlign::alNone;
    int m_stripSide = 4;
    TPanelBorder m_panelBorder = TPanelBorder::pbFrame;
    TExpandState m_expandState = TExpandState::esExpanded;
    bool m_hot = false;
    int m_pressState = 0;
    bool m_drawArrow = false;
    int m_dragAnchor = 0;
    TBevelCut m_bevelOuter = TBevelCut::bvRaised;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
    int m_bevelWidth = 1;
    TColor m_color = clBtnFace;
    TSpkAnimator m_animator;
};

} // namespace cvn
