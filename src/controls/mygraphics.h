#pragma once
// The two gradient painters of the controls: GradientFillRect (two colours in one of four
// directions, in 255 bands) and GradientFillAngle (two colours at any angle, as parallel lines).
// Angles are tenths of a degree: 0 runs top to bottom, 900 left to right, 1800 bottom to top,
// -900 right to left; the gradient axis of angle a is (sin a, cos a) with y downwards.

#include "controls/uCanvas.h"

#include <cstdint>

namespace cvn {

enum class TFillDirection : std::uint8_t
{
    fdTopToBottom = 0,
    fdBottomToTop = 1,
    fdLeftToRight = 2,
    fdRightToLeft = 3
};

/// An angle in tenths of a degree brought into -1799..1800 by adding or subtracting 3600.
int NormaliseGradientAngle(int angle);

/// Paints `r` in 255 bands from colour1 to colour2 (fdBottomToTop and fdRightToLeft start with
/// colour2 at the top or left). Keeps the canvas brush as it found it.
void GradientFillRect(TCanvas& canvas, const TRect& r, TFillDirection direction, TColor colour1, TColor colour2);

/// Paints `r` with lines perpendicular to the axis of `angle`, from colour1 to colour2. A rectangle
/// wider or higher than 40000 pixels is left unpainted. Keeps the canvas pen as it found it.
void GradientFillAngle(TCanvas& canvas, const TRect& r, TColor colour1, TColor colour2, int angle);

/// The line clipping of GradientFillAngle, exposed for tests: the segment of the line through
/// (x1, y1) and (x2, y2) inside a W x H box with its corner at (0, 0); false when it misses.
bool ClipGradientLine(double x1, double y1, double x2, double y2, int W, int H, QPoint& p1, QPoint& p2);

/// The line count of GradientFillAngle for a w x h rectangle (the number of steps n; n + 1 lines).
int GradientLineCount(int w, int h, int angle);

} // namespace cvn
