#pragma once
// TFlatPanel: a container panel that draws a flat or 3D shape around its area (as TFlatBevel
// does), then its caption (embossed while disabled), then lets its owner paint through OnPaint.
// The panel's background is filled with Color before each paint.

#include "controls/FlatBevel.h"

#include <QString>
#include <QWidget>

#include <cstdint>

namespace cvn {

enum class TFlatPanelShape : std::uint8_t
{
    fpsBox = 0,
    fpsFrame = 1,
    fpsTopLine = 2,
    fpsBottomLine = 3,
    fpsLeftLine = 4,
    fpsRightLine = 5,
    fpsTopBottomLine = 6,
    fpsLeftRightLine = 7,
    fpsNone = 8
};

class TFlatPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TFlatPanel(QWidget* parent = nullptr);

    TFlatPanelShape FlatShape() const { return m_flatShape; }
    void SetFlatShape(TFlatPanelShape value);
    /// Off by default: flat lines in ColorBevel.
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool value);
    TColor ColorBevel() const { return m_colorBevel; }
    void SetColorBevel(TColor value);
    /// Negative values become 0 (square corners).
    int CornerRound() const { return m_cornerRound; }
    void SetCornerRound(int value);

    /// The panel's own bevel settings, which drive the 3D look and the line distance.
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);
    /// Background colour (clBtnFace); with ParentColor the parent's.
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& value);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    /// Caption colour while enabled (clBtnText).
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor value);

    /// The canvas of the paint in progress; null outside OnPaint.
    TCanvas* Canvas() const { return m_canvas; }
    /// Fired at the end of each paint.
    TNotifyEvent OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor BackgroundColor() const;

    TFlatPanelShape m_flatShape = TFlatPanelShape::fpsNone;
    bool m_ctl3D = false;
    TColor m_colorBevel = clBlue;
    int m_cornerRound = 10;
    TBevelCut m_bevelOuter = TBevelCut::bvRaised;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
    int m_bevelWidth = 1;
    TColor m_color = clBtnFace;
    bool m_parentColor = false;
    QString m_caption;
    TAlignment m_alignment = TAlignment::taCenter;
    TColor m_fontColor = clBtnText;
    TCanvas* m_canvas = nullptr;
};

} // namespace cvn
