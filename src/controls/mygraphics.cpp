/*
 * Paints two-colour gradients on a TCanvas. GradientFillRect fills 255 bands along one axis, each
 * band in an evenly interpolated colour. GradientFillAngle gets from Geometry the rectangle's
 * extent along the gradient axis, a pen width and a step. It then draws n + 1 wide parallel lines,
 * each clipped to the rectangle by ClipGradientLine and one step further along the axis. Both
 * restore the canvas brush or pen they changed.
 */
#include "controls/mygraphics.h"

#include "foundation/uDpi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cvn {

namespace {

/// Rounds to the nearest integer, halves to even.
int RoundEven(double v)
{
    return int(std::nearbyint(v));
}

// s and k are the sine and cosine of the angle, D the rectangle's extent along the axis (s, k),
// pen the line width (D / 96 rounded, at least 2), step half a pen and n the number of steps
// across D. Example: 200 x 100 at angle 0 gives D = 100, pen 2, step 1, n 100; 1000 x 1000 at
// angle 0 gives pen 10, step 5, n 200.
struct TAngleGeometry
{
    double s = 0;
    double k = 0;
    double D = 0;
    int pen = 2;
    double step = 1;
    int n = 0;
};

TAngleGeometry Geometry(int w, int h, int angle)
{
    TAngleGeometry g;
    const double theta = angle * std::numbers::pi / 1800.0;
    g.s = std::sin(theta);
    g.k = std::cos(theta);
    g.D = std::abs(w * g.s) + std::abs(h * g.k);
    g.pen = RoundEven(g.D / 96.0);
    if (g.pen < 2)
        g.pen = 2;
    g.step = g.pen / 2.0;
    g.n = RoundEven(g.D / g.step);
    return g;
}

} // namespace

int NormaliseGradientAngle(int angle)
{
    while (angle > 1800)
        angle -= 3600;
    while (angle < -1799)
        angle += 3600;
    return angle;
}

void GradientFillRect(TCanvas& canvas, const TRect& r, TFillDirection direction, TColor colour1, TColor colour2)
{
    using enum TFillDirection;
    const bool reversed = direction == fdBottomToTop || direction == fdRightToLeft;
    const bool vertical = direction == fdTopToBottom || direction == fdBottomToTop;
    const TColor start = ColorToRGB(reversed ? colour2 : colour1);
    const TColor end = ColorToRGB(reversed ? colour1 : colour2);
    const int dr = GetRValue(end) - GetRValue(start);
    const int dg = GetGValue(end) - GetGValue(start);
    const int db = GetBValue(end) - GetBValue(start);
    const TBrush saved = canvas.Brush;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    // Band i covers i/255 to (i + 1)/255 of the span, so in a span under 255 pixels some bands are
    // empty and FillRect skips them. The colour moves by i/254, which makes band 0 exactly the
    // start colour and band 254 exactly the end colour.
    for (int i = 0; i <= 254; ++i) {
        TRect band = r;
        if (vertical) {
            band.Top = r.Top + MulDiv(i, RectHeight(r), 255);
            band.Bottom = r.Top + MulDiv(i + 1, RectHeight(r), 255);
        } else {
            band.Left = r.Left + MulDiv(i, RectWidth(r), 255);
            band.Right = r.Left + MulDiv(i + 1, RectWidth(r), 255);
        }
        canvas.Brush.Color = RGB(GetRValue(start) + MulDiv(i, dr, 254), GetGValue(start) + MulDiv(i, dg, 254),
                                 GetBValue(start) + MulDiv(i, db, 254));
        canvas.FillRect(band);
    }
    canvas.Brush = saved;
}

bool ClipGradientLine(double x1, double y1, double x2, double y2, int W, int H, QPoint& p1, QPoint& p2)
{
    if (std::abs(x2 - x1) < 0.0001) {
        p1 = QPoint(std::clamp(RoundEven(x1), 0, W), std::clamp(RoundEven(y1), 0, H));
        p2 = QPoint(std::clamp(RoundEven(x2), 0, W), std::clamp(RoundEven(y2), 0, H));
        return true;
    }
    // The line is y = m x + b, with b its crossing of x = 0. The left, right, top and bottom edges
    // are tested in that order, and the first two crossings inside the box are kept; y = 5 in a 10
    // x 20 box gives (0, 5) and (10, 5).
    const double m = (y2 - y1) / (x2 - x1);
    const double b = (y1 * x2 - y2 * x1) / (x2 - x1);
    QPoint found[2];
    int count = 0;
    auto add = [&](int x, int y) {
        if (count < 2)
            found[count++] = QPoint(x, y);
    };
    const int yLeft = RoundEven(b);
    if (yLeft >= 0 && yLeft <= H)
        add(0, yLeft);
    const int yRight = RoundEven(W * m + b);
    if (yRight >= 0 && yRight <= H)
        add(W, yRight);
    if (std::abs(m) > 0.0001) {
        const int xTop = RoundEven(-b / m);
        if (xTop >= 0 && xTop <= W)
            add(xTop, 0);
        const int xBottom = RoundEven((H - b) / m);
        if (xBottom >= 0 && xBottom <= W)
            add(xBottom, H);
    }
    if (count < 2)
        return false;
    p1 = found[0];
    p2 = found[1];
    return true;
}

int GradientLineCount(int w, int h, int angle)
{
    return Geometry(w, h, angle).n;
}

void GradientFillAngle(TCanvas& canvas, const TRect& r, TColor colour1, TColor colour2, int angle)
{
    const int w = RectWidth(r);
    const int h = RectHeight(r);
    if (w > 40000 || h > 40000)
        return;
    const TColor c1 = ColorToRGB(colour1);
    const TColor c2 = ColorToRGB(colour2);
    const TAngleGeometry g = Geometry(w, h, angle);
    const double s = g.s;
    const double k = g.k;
    // The sum is taken in 64 bits because two squares of 40000 overflow 32 bits.
    const double L = std::sqrt(double(std::int64_t(w) * w + std::int64_t(h) * h));

    const TPen saved = canvas.Pen;
    canvas.Pen.Width = g.pen;
    canvas.Pen.Style = TPenStyle::psSolid;

    double x = 0;
    double y = 0;
    // The start point lies on the line through the corner with the smallest projection on the
    // axis, where colour1 begins: (0, 0) for angles 0..900, (0, h) when only the cosine is
    // negative, (w, h) when both are negative, and (w, 0) when only the sine is.
    if (k >= 0 && s >= 0) {
        x = w * k * k;
        y = -w * s * k;
    } else if (k < 0 && s >= 0) {
        x = h * s * k;
        y = h * k * k;
    } else if (k < 0 && s < 0) {
        x = w * s * s;
        y = h + w * s * k;
    } else {
        x = w - h * s * k;
        y = h * s * s;
    }

    TRect q = r;
    if (std::abs(angle) < 5)
        q.Top += RoundEven(g.step);
    q.Right -= RoundEven(g.step);
    q.Bottom -= RoundEven(g.step);
    const int W = q.Right - q.Left;
    const int H = q.Bottom - q.Top;

    for (int i = 0; i <= g.n; ++i) {
        // With n = 0 a single line in colour1 is drawn, and there is no division by n.
        if (g.n == 0) {
            canvas.Pen.Color = c1;
        } else {
            canvas.Pen.Color = RGB(GetRValue(c1) + (GetRValue(c2) - GetRValue(c1)) * i / g.n,
                                   GetGValue(c1) + (GetGValue(c2) - GetGValue(c1)) * i / g.n,
                                   GetBValue(c1) + (GetBValue(c2) - GetBValue(c1)) * i / g.n);
        }
        QPoint p1;
        QPoint p2;
        if (ClipGradientLine(x, y, x - L * k, y + L * s, W, H, p1, p2)) {
            canvas.MoveTo(p1.x() + q.Left, p1.y() + q.Top);
            canvas.LineTo(p2.x() + q.Left, p2.y() + q.Top);
        }
        x += g.step * s;
        y += g.step * k;
    }
    canvas.Pen = saved;
}

} // namespace cvn
