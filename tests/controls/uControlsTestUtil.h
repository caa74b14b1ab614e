#pragma once
// Small helpers of the control tests: pictures of widgets, colour probes, waiting on the event
// loop, and a dpi for the forms.

#include "controls/uCanvas.h"
#include "foundation/uDpi.h"
#include "support/uTestGui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <functional>

namespace cvn::test {

/// The widget as painted now (device pixel ratio 1).
inline QImage Grab(QWidget* w)
{
    w->ensurePolished();
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

inline TColor PixelAt(const QImage& image, int x, int y)
{
    return QColorToColor(image.pixelColor(x, y));
}

/// Each channel within `tolerance`.
inline bool Near(TColor a, TColor b, int tolerance = 8)
{
    a = ColorToRGB(a);
    b = ColorToRGB(b);
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

} // namespace cvn::test
