#pragma once
// TGradientFill: the gradient band behind the page headers and the about box, painted in two
// colours in one of four directions or at any angle (controls/mygraphics.h); and the two memory
// figures the about box shows.

#include "controls/mygraphics.h"

#include <QWidget>

#include <cstdint>

namespace cvn {

class TGradientFill : public QWidget
{
    Q_OBJECT
public:
    /// 105 x 105 pixels, blue to black, top to bottom.
    explicit TGradientFill(QWidget* parent = nullptr);

    TColor BeginColor() const { return m_beginColor; }
    /// Stores and repaints (also when unchanged).
    void SetBeginColor(TColor value);
    TColor EndColor() const { return m_endColor; }
    void SetEndColor(TColor value);
    /// A new direction also sets GradientAngle to 0, so the direction is what is painted.
    void SetFillDirection(TFillDirection value);
    /// Tenths of a degree, normalised into -1799..1800; 0 takes the direction from FillDirection.
    int GradientAngle() const { return m_gradientAngle; }
    void SetGradientAngle(int value);
    /// 1..255; stored only, the painting does not use it.
    int NumberOfColors() const { return m_numberOfColors; }
    void SetNumberOfColors(int value);
    /// Stored only; it does not size the control.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);

    /// The angle the paint uses: GradientAngle, or the direction's angle when that is 0.
    int EffectiveAngle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor m_beginColor = clBlue;
    TColor m_endColor = clBlack;
    TFillDirection m_fillDirection = TFillDirection::fdTopToBottom;
    int m_gradientAngle = 0;
    int m_numberOfColors = 255;
    bool m_autoSize = false;
};

/// The total physical memory in bytes, 0 when it cannot be read. The program works on a machine
/// folder, not on a running Windows: the memory it reports is that of the computer it runs on (the
/// platform layer's QueryHostMemoryStatus), which has one memory query for every system version.
std::uint64_t GetTotalPhysMemory();
/// The physical memory available now in bytes, 0 when it cannot be read (as GetTotalPhysMemory).
std::uint64_t GetAvailPhysMemory();

} // namespace cvn
