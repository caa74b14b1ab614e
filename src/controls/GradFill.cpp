/*
 * Implements the gradient widget, whose paint fills the whole client area from the begin to the
 * end colour at EffectiveAngle, plus two thin wrappers over the platform memory query.
 */
#include "controls/GradFill.h"

#include "platform/uEnvironment.h"

#include <QPainter>

#include <algorithm>

namespace cvn {

TGradientFill::TGradientFill(QWidget* parent) : QWidget(parent)
{
    resize(105, 105);
}

void TGradientFill::SetBeginColor(TColor value)
{
    m_beginColor = value;
    update();
}

void TGradientFill::SetEndColor(TColor value)
{
    m_endColor = value;
    update();
}

void TGradientFill::SetFillDirection(TFillDirection value)
{
    if (value == m_fillDirection)
        return;
    m_fillDirection = value;
    // Reset only on a real direction change; setting the same direction again keeps a custom
    // angle.
    m_gradientAngle = 0;
    update();
}

void TGradientFill::SetGradientAngle(int value)
{
    value = NormaliseGradientAngle(value);
    if (value == m_gradientAngle)
        return;
    m_gradientAngle = value;
    update();
}

void TGradientFill::SetNumberOfColors(int value)
{
    m_numberOfColors = std::clamp(value, 1, 255);
    update();
}

void TGradientFill::SetAutoSize(bool value)
{
    m_autoSize = value;
    update();
}

int TGradientFill::EffectiveAngle() const
{
    if (m_gradientAngle != 0)
        return m_gradientAngle;
    // Angles are in tenths of a degree: top to bottom 0, left to right 900 (90 degrees), bottom to
    // top 1800, right to left -900. A value outside the four directions gives 0.
    switch (m_fillDirection) {
    case TFillDirection::fdTopToBottom:
        return 0;
    case TFillDirection::fdBottomToTop:
        return 1800;
    case TFillDirection::fdLeftToRight:
        return 900;
    case TFillDirection::fdRightToLeft:
        return -900;
    }
    return 0;
}

void TGradientFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    GradientFillAngle(canvas, TRect{0, 0, width(), height()}, m_beginColor, m_endColor, EffectiveAngle());
}

std::uint64_t GetTotalPhysMemory()
{
    // Each function makes its own query, so total and available come from separate readings.
    return QueryHostMemoryStatus().totalPhys;
}

std::uint64_t GetAvailPhysMemory()
{
    return QueryHostMemoryStatus().availPhys;
}

} // namespace cvn
