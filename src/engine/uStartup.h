#pragma once
// The one start-up sequence of the program: everything a process needs before it works on a
// machine, made in one fixed order and closed in the reverse order. The program's main(), every
// cvn-dev command and the tests' machine fixture go through it; nothing else knows the order.
//
//   1. the machine (the folder, its hold and its pending changes; TMachine)
//   2. the OS facts (version, processors, the administrator flag)
//   3. the machine's environment (built anew: nothing of a machine opened before is kept)
//   4. the special folders (read from the machine on every use; the process's current folder
//      goes back to the root of C:), and what killed writers left in the program's settings and
//      undo folders swept
//   5. the file-path checker's tables (drive letters, skipped drives, variables)
//   6. the user hives of the scan (read again from HKEY_USERS by the next scan)
//   7. the trace handler and the exception catcher with the debug mode, "pellory.ini" of the
//      program folder and the settings "TraceProcOnExcpt" and "ExcptCatcherMaxCount"
//
// Its owner adds the steps that follow (AddStep); they open after step 7 in the order added and
// close before it in the reverse order. The window program adds the shell's services
// (app/uProgram.h, AddShellStartupSteps):
//   8. the shell's values (title, executable, version texts, the settings files of the machine)
//   9. the settings storages ("CVN.ini", then the exclusions' file)
//  10. the program icon and the help file
//  11. the language object with the shell's language settings, loaded
//  12. the agent and update state (the update checker with the program's version, and what the
//      agent and update procedures work on)
//  13. the task bar button's progress (bound to the main window once that exists)
//  14. the shared data module (the menus and image lists the pages share)
// The main window made after them finds every service there and only binds itself to them; it
// also installs the shell's own trace and exception catcher, so the window program leaves out
// step 7 (`traceHandler` off).
//
// Only one TStartup is open at a time (the current machine is a process-wide service); opening a
// second one closes the first.

#include "CvnVersion.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

namespace cvn {

class TPelloryHandler;

/// What a TStartup sets up besides the machine.
struct TStartupOptions
{
    /// The "/debug" switch: the function trace is on from the start.
    bool debug = false;
    /// Make the trace handler (step 7). Off for the tests of units that set up the trace themselves.
    bool traceHandler = true;
    /// Let the handler write the bug report of an exception nobody caught and show its box
    /// (`bCatchExceptions`). The window program turns it on; headless runs report on stderr.
    bool catchExceptions = false;
    /// The title of the report box, the program title with its version.
    QString caption = QStringLiteral(CVN_PROGRAM_TITLE);
    /// Who receives the bug reports; named in the report box's title while the debug mode is on.
    QString supportAddress = QStringLiteral("the Corvenna developers");
    /// Handlers of the report box's Yes (open the dump) and OK (an exception was confirmed) answers.
    std::function<void(TPelloryHandler&)> onYes;
    std::function<void(TPelloryHandler&)> onOk;
};

/// A step its owner adds after the seven: what opens it and what closes it again.
struct TStartupStep
{
    QString name;
    std::function<void()> open;
    /// Empty: the step leaves nothing to close.
    std::function<void()> close;
};

class TStartup
{
public:
    explicit TStartup(TStartupOptions options = {});
    /// Closes everything that Open set up, in reverse order.
    ~TStartup();
    TStartup(const TStartup&) = delete;
    TStartup& operator=(const TStartup&) = delete;

    /// Opens the machine in `machineFolder` and everything after it. An empty folder picks the
    /// machine as the program does (WINEPREFIX, else ~/.wine, else the demo machine; see
    /// SelectionReason). False with one line in `error` when there is no machine to open; the
    /// object is then closed. Opening again first closes what is open.
    [[nodiscard]] bool Open(const QString& machineFolder, QString* error);
    /// Closes in reverse order; nothing when closed. Leaves a machine alone that someone else
    /// made current meanwhile.
    void Close();

    /// Adds a step after the ones added before. It opens with the next Open, after step 7 and the
    /// steps added before it, and closes in the reverse order, before step 7. A step whose open
    /// throws makes Open fail: the steps opened before it are closed again, with the rest, and
    /// the error names it.
    void AddStep(TStartupStep step);
    /// The names of the added steps, in the order they open.
    QStringList StepNames() const;

    bool IsOpen() const noexcept { return m_open; }
    /// Host path of the open machine; empty while closed.
    const QString& MachineFolder() const noexcept { return m_folder; }
    /// Why the machine's registry cannot be changed (a Wine server runs for it); empty when it can,
    /// and while closed.
    QString ReadOnlyReason() const;
    /// One line for the log: which machine was picked and why ("machine: DIR (WINEPREFIX)").
    const QString& SelectionReason() const noexcept { return m_selection; }
    const TStartupOptions& Options() const noexcept { return m_options; }

    /// The debug-mode switch: the trace on or off and the report box's texts to match (on: the
    /// question to open the full report, with the support note and a rule in the title; off: the
    /// request to restart and repeat the steps). Nothing but the switch while there is no handler.
    void SetDebugMode(bool on);
    bool DebugMode() const noexcept { return m_debug; }

    /// The trace-ring size a value of "ExcptCatcherMaxCount" gives: the value when 0 to 99999,
    /// else 1000.
    static int TraceLinesFromSetting(int value) noexcept;
    /// The open TStartup; null when none is open.
    static TStartup* Current() noexcept;

private:
    void OpenTrace();
    void CloseTrace() noexcept;
    [[nodiscard]] bool OpenSteps(QString& why);
    void CloseSteps() noexcept;

    TStartupOptions m_options;
    QString m_folder;
    QString m_selection;
    bool m_open = false;
    bool m_traceMade = false;
    bool m_debug = false;
    std::terminate_handler m_oldTerminate = nullptr;
    std::vector<TStartupStep> m_steps;
    /// How many of m_steps are open (they open from the front).
    std::size_t m_stepsOpen = 0;
};

} // namespace cvn
