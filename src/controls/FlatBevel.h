#pragma once
// TFlatBevel: a windowless separator line or frame, drawn as flat lines in one colour or as
// classic 3D lines, optionally with rounded corners. The shape drawing is shared with TFlatPanel.

#include "controls/uCanvas.h"

#include <QWidget>

#include <cstdint>

namespace cvn {

enum class TFlatBevelShape : std::uint8_t
{
    fbsBox = 0,
    fbsFrame = 1,
    fbsTopLine = 2,
    fbsBottomLine = 3,
    fbsLeftLine = 4,
    fbsRightLine = 5,
    fbsTopBottomLine = 6,
    fbsLeftRightLine = 7,
    fbsNone = 8
};

/// What the shape drawing needs of a bevel or panel. `shape` is the ordinal of TFlatBevelShape or
/// TFlatPanelShape (the two have the same members in the same order).
struct TFlatShapeParams
{
    int Shape = 8;
    bool Ctl3D = true;
    TColor ColorBevel = clBlue;
    TColor Background = clBtnFace;
    int BevelWidth = 1;
    int CornerRound = 10;
    TBevelCut BevelOuter = TBevelCut::bvNone;
    TBevelCut BevelInner = TBevelCut::bvNone;
};

/// Draws the shape on a W x H canvas. In the 3D look the outer bottom and right lines lie on row H
/// and column W, just outside the canvas, so with a one-pixel pen only the inner line shows.
void DrawFlatShape(TCanvas& canvas, const TFlatShapeParams& params, int W, int H);

class TFlatBevel : public QWidget
{
    Q_OBJECT
public:
    explicit TFlatBevel(QWidget* parent = nullptr);

    TFlatBevelShape FlatShape() const { return m_flatShape; }
    /// Box ... RightLine also set the base Shape to the same ordinal; repaints on every change.
    void SetFlatShape(TFlatBevelShape value);
    /// The base bevel's shape (the ordinal of the last Box ... RightLine set).
    int Shape() const { return m_shape; }
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool value);
    TColor ColorBevel() const { return m_colorBevel; }
    void SetColorBevel(TColor value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);
    /// Negative values become 0 (square corners).
    int CornerRound() const { return m_cornerRound; }
    void SetCornerRound(int value);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut value);
    /// The fill colour of boxes: the parent's background while ParentColor is on (the default).
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);

    /// The canvas of the paint in progress; null outside OnPaint.
    TCanvas* Canvas() const { return m_canvas; }

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    /// Fired after the bevel has drawn itself.
    TNotifyEvent OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TFlatBevelShape m_flatShape = TFlatBevelShape::fbsNone;
    int m_shape = 0;
    bool m_ctl3D = true;
    TColor m_colorBevel = clBlue;
    int m_bevelWidth = 1;
    int m_cornerRound = 10;
    TBevelCut m_bevelOuter = TBevelCut::bvNone;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
    TColor m_color = clBtnFace;
    bool m_parentColor = true;
    bool m_mouseOver = false;
    TCanvas* m_canvas = nullptr;
};

} // namespace cvn
