#pragma once
// The splash window shown while the program starts: a picture without border over the main window
// that closes on Escape, a click, or a delay counted from the first idle moment. Main thread only.

#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace cvn {

class TCvnServices;

/// What ShowSplash uses; the program block fills them before showing it.
struct TSplashParams
{
    QString Caption;
    QString Version;          ///< the version line of the program's own picture
    QString Picture;          ///< a picture file to show; empty, missing or unreadable: the program's own
    QWidget* Owner = nullptr; ///< the main window: the splash stays over it (style 3)
    int DelayMs = 2500;       ///< after the first idle moment; 0 or less closes it then
    bool Border = false;      ///< single border with caption, else none
    int Style = 3;            ///< 1 normal, 2 on top of all windows, 3 on top of the program's, else splash
};
/// The splash parameters of the shell state (shell/uShellState.h).
TSplashParams& SplashParams(TCvnServices& services);

/// Shows the splash (closing an earlier one first); any failure leaves the program without one.
void ShowSplash(TCvnServices& services);
/// The program's own splash picture, drawn here: the program icon, name and version on a band of
/// the pages' colours. `scale` is the device pixel ratio.
QPixmap DrawSplashPicture(const QIcon& icon, const QString& version, qreal scale);
/// The splash window while one is shown (tests), else null.
QWidget* SplashWindow(TCvnServices& services);
/// Closes the splash if one is open.
void CloseSplash(TCvnServices& services);
/// Whether a splash is shown now.
bool SplashShown(TCvnServices& services);

} // namespace cvn
