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

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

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

/// Pixels that differ between two pictures of one size, counted inside `area` and outside it.
struct TPictureDiff
{
    int inside = 0;
    int outside = 0;
};
inline TPictureDiff DiffPixels(const QImage& a, const QImage& b, const QRect& area)
{
    TPictureDiff diff;
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++(area.contains(x, y) ? diff.inside : diff.outside);
    return diff;
}

/// The rows [first, last] of `area` that hold a pixel darker than `threshold` in red, green and
/// blue (ink of text); (-1, -1) when none does.
inline std::pair<int, int> InkRows(const QImage& image, const QRect& area, int threshold = 128)
{
    int first = -1;
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < threshold && c.green() < threshold && c.blue() < threshold) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    return {first, last};
}

} // namespace cvn::test
