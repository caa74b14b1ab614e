#pragma once
// The splash window shown while the program starts: a picture without border that closes on
// Escape, a click, or a delay counted from the first idle moment. Main thread only.

#include <QString>

namespace cvn {

/// What ShowSplash uses; the program block fills them before showing it.
struct TSplashParams
{
    QString Caption;
    QString Picture;     ///< the picture file; missing or unreadable: no splash
    int DelayMs = 2500;  ///< after the first idle moment; 0 or less closes it then
    bool Border = false; ///< single border with caption, else none
    int Style = 3;       ///< 1 normal, 2 on top of all windows, 3 on top of the program's, else splash
};
extern TSplashParams SplashParams;

/// Shows the splash (closing an earlier one first); any failure leaves the program without one.
void ShowSplash();
/// Closes the splash if one is open.
void CloseSplash();
/// Whether a splash is shown now.
bool SplashShown();

} // namespace cvn
