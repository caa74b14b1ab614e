#pragma once
// Where a form stands, how large it is and whether it is maximised, kept in a section of a
// settings storage ("FormLeft", "FormTop", "FormWidth", "FormHeight", "FormWindowState").

#include <QRect>
#include <QSize>
#include <QString>

class QScreen;
class QWidget;

namespace cvn {

class TNTSettingsStorageW;

/// Writes the form's normal placement and its state (0 normal, 1 minimised, 2 maximised). Sizes
/// are stored in 96-dpi units.
void procini_SaveIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section);
/// Reads and applies them; a missing value keeps the form's own. A position left of or above the
/// virtual desktop, or a size larger than it, is ignored; a stored minimised state opens normal;
/// "/fullscreen" maximises.
void procini_LoadIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section);
/// The same, with `fullScreen` in place of the "/fullscreen" switch of the command line.
void procini_LoadIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section, bool fullScreen);
/// Pulls the form, its frame included, onto the monitor at its top-left corner (its whole
/// rectangle as far as it fits in its device pixels, `procini_UsableMonitorArea`; see
/// `procini_FitFrameToWork`); a sizeable form taller than the monitor is made as high as it.
void procini_FitFormToMonitor(QWidget& form);
/// The largest length in device-independent pixels whose device pixels fit in `length` as a screen
/// reports it at the device pixel ratio `ratio`. A screen of 1000 device pixels at 1.5 reports
/// 667 (rounded), of which only 666 fit: 667 would end half a device pixel, one whole row, below.
int procini_UsableLength(int length, double ratio);
/// The work area of a screen (without task bars) as far as it fits in its device pixels.
QRect procini_UsableWorkArea(const QScreen* screen);
/// The whole rectangle of a screen as far as it fits in its device pixels.
QRect procini_UsableMonitorArea(const QScreen* screen);
/// Where a form's frame goes so that it lies inside `work` (a usable area of a screen): a
/// sizeable frame larger than the work area shrinks to it (never below `minimum`, the frame of the
/// form's smallest size), then the frame moves in from the edges it passes.
QRect procini_FitFrameToWork(const QRect& frame, const QRect& work, bool sizeable, const QSize& minimum);

} // namespace cvn
