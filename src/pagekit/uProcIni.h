#pragma once
// Where a form stands, how large it is and whether it is maximised, kept in a section of a
// settings storage ("FormLeft", "FormTop", "FormWidth", "FormHeight", "FormWindowState").

#include <QString>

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
/// Pulls the form onto the monitor nearest to its top-left corner.
void procini_FitFormToMonitor(QWidget& form);

} // namespace cvn
