#pragma once
// The program block: opens the machine, shows the splash, builds the main window, runs the event
// loop and shuts everything down in order. Also the Qt front end's own option
// "--screenshot FILE.png": a picture of the main window at the first idle moment with no pass
// running, then the program ends with 0.

#include <QString>
#include <QStringList>

class QWidget;

namespace cvn {

class TCvnServices;
class TStartup;
} // namespace cvn

namespace cvn {

/// What the front end takes out of the arguments before the program sees them.
struct TFrontEndOptions
{
    QString ScreenshotFile; ///< "--screenshot FILE" (or "--screenshot=FILE")
    bool Bad = false;       ///< "--screenshot" without a file
    bool Help = false;      ///< "--help" (or "-h"): print the usage and end
    bool Version = false;   ///< "--version": print the version and end
};
/// Removes the front end's options from the arguments (the first one, the program, stays).
TFrontEndOptions TakeFrontEndOptions(QStringList& args);
/// The line "--version" prints: the program's name and its four version numbers.
QString ProgramVersionLine();

/// Adds the shell's services to the program's start-up, after its seven steps: the shell's
/// values, the settings storages, the program icon and help file, the language, the agent and
/// update state, the task bar button and the shared data module (engine/uStartup.h gives the whole
/// order). Each closes in the reverse order.
void AddShellStartupSteps(TCvnServices& services, TStartup& startup);
/// Opens the machine the program works on (WINEPREFIX, else ~/.wine, else the demo machine) with
/// everything `startup` holds, and says which one it is in `status`; when a Wine server holds it,
/// `readOnlyReason` says why and the machine is read-only. False (with the reason in `status`) when
/// no machine could be opened.
[[nodiscard]] bool OpenShellMachine(TStartup& startup, QString& status, QString& readOnlyReason);
/// The line under the pages for the current machine: its folder, why its registry is read-only
/// (`readOnly`) or could not be read whole (`unreadable`), each reason once (one line each), and the
/// restores queued that wait for the next opening of the machine.
QString MachineStatusLine(TCvnServices& services, const QString& readOnly, const QString& unreadable);

/// True when nothing runs that a picture should wait for: the window is shown, its first idle
/// work is done, no page change, pass, modal dialog or splash is in progress.
bool ShellIdleForPicture(TCvnServices& services, QWidget* mainWindow);

/// The program: returns the process exit code.
int CvnProgramMain(TCvnServices& services, int argc, char** argv);

} // namespace cvn
