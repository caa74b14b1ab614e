/*
 * Tests process launching: shell error texts, starts that are split from exit codes, bounded and
 * pumped waits, shell opening with its last-error text, and the restart prompt. TScopedProcessHost
 * installs a TFakeProcessHost whose executables and scripted runs decide what each launch does. It
 * also records every request, which tests then inspect by position. TTempMachine provides C: and a
 * Z: drive mapped to the host root, so Windows paths resolve to host files.
 */
#include "foundation/uProcLaunch.h"

#include "foundation/uMsgBox.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// A blocking wait of at most `ms`.
TProcessWait BoundedWait(int ms)
{
    // A wmBounded wait lasting `ms` milliseconds.
    return {TProcessWait::TMode::wmBounded, ms};
}

void OpenMachine(TTempMachine& m)
{
    // Z: maps to the host root, so Z:\bin\sh is the host's /bin/sh, which runs without the fake
    // host.
    m.Drive('z', QStringLiteral("/"))
        .File(QStringLiteral("tools/app.exe"), "MZ\x90")
        .File(QStringLiteral("tools/cleanup.exe"), "MZ\x90")
        .File(QStringLiteral("docs/readme.txt"), "text")
        .Open();
}

/// An application object for the life of a test (other tests expect none to be left behind).
class TScopedApp
{
public:
    // An application is made only when none exists. QCoreApplication keeps references to argc and
    // argv, so they are members declared before m_app, and m_app is destroyed first.
    TScopedApp()
    {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[16] = "test_foundation";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

} // namespace

TEST(ProcLaunchTest, ShellErrorTexts)
{
    // Codes 0, 2 and 31 have texts; 1, 4, 33, 42 and -1 give an empty string.
    EXPECT_EQ(ShellExecuteErrorText(2), QStringLiteral("The specified file was not found"));
    EXPECT_EQ(ShellExecuteErrorText(31),
              QStringLiteral("There is no application associated with the given filename extension"));
    EXPECT_EQ(ShellExecuteErrorText(0), QStringLiteral("The operating system is out of memory or resources"));
    for (int code : {1, 4, 33, 42, -1})
        EXPECT_TRUE(ShellExecuteErrorText(code).isEmpty()) << code;
}

// A start that fails is told apart from a program that ran and returned the same number.
TEST(ProcLaunchTest, StartErrorsAndExitCodesAreSeparate)
{
    TTempMachine m;
    OpenMachine(m);
    // A missing program fails to start with ERROR_FILE_NOT_FOUND, which is 2, the same number the
    // shell run below returns as its exit code.
    const TProcessResult missing =
        RunProcessExitCodeW(QStringLiteral("C:\\tools\\missing.exe"), {}, true, BoundedWait(5000));
    EXPECT_FALSE(missing.Started);
    EXPECT_EQ(missing.StartError, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(missing.Finished);

    const TProcessResult two = RunProcessExitCodeW(
        QStringLiteral("Z:\\bin\\sh"), {QStringLiteral("-c"), QStringLiteral("exit 2")}, true, BoundedWait(10000));
    EXPECT_TRUE(two.Started);
    EXPECT_EQ(two.StartError, 0u);
    EXPECT_TRUE(two.Finished);
    EXPECT_EQ(two.ExitCode, 2u);

    // Without Wine a Windows program cannot run here: a start error, not an exit code.
    TScopedProcessHost scoped;
    // With no executables set on the fake host there is no wine, so the program is refused before
    // any request is made.
    const TProcessResult app =
        RunProcessExitCodeW(QStringLiteral("C:\\tools\\app.exe"), {}, false, TProcessWait::None());
    EXPECT_FALSE(app.Started);
    EXPECT_EQ(app.StartError, ERROR_NOT_SUPPORTED_HERE);
    EXPECT_TRUE(scoped.Fake().Requests().empty());
}

TEST(ProcLaunchTest, WaitsAreBoundedOrPumpEvents)
{
    TTempMachine m;
    OpenMachine(m);
    TScopedApp app;
    TScopedProcessHost scoped;
    TFakeProcessHost& fake = scoped.Fake();
    fake.SetExecutables({QStringLiteral("wine")});
    // With wine available, each run follows the script given here.
    fake.Script(QStringLiteral("wine"), {0, 3, -1}); // never ends

    const auto start = std::chrono::steady_clock::now();
    const TProcessResult bounded =
        RunProcessExitCodeW(QStringLiteral("C:\\tools\\app.exe"), {}, false, BoundedWait(40));
    EXPECT_TRUE(bounded.Started);
    EXPECT_FALSE(bounded.Finished) << "still running when the bound ran out";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A run still going at the end of the wait is released, not killed, and counted.
    EXPECT_EQ(fake.ReleasedRunning(), 1) << "a program that outlives the wait is left running";

    // A pumped wait lets the caller's timers fire while the program runs.
    fake.Script(QStringLiteral("wine"), {0, 5, 150});
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    const TProcessResult pumped =
        RunProcessExitCodeW(QStringLiteral("C:\\tools\\app.exe"), {QStringLiteral("/s")}, true, TProcessWait::Pumped());
    EXPECT_TRUE(pumped.Finished);
    EXPECT_EQ(pumped.ExitCode, 5u);
    EXPECT_TRUE(fired) << "events were processed during the wait";
    EXPECT_GT(fake.WaitCalls(), 2);

    // A pumped wait with a limit ends at the limit.
    fake.Script(QStringLiteral("wine"), {0, 0, -1});
    // A pumped wait with a limit returns true once the limit ends it, and the run is released.
    EXPECT_TRUE(RunProcessW(QStringLiteral("C:\\tools\\app.exe"), {}, false, TProcessWait::Pumped(30)));
    EXPECT_EQ(fake.ReleasedRunning(), 2);
    ASSERT_EQ(fake.Requests().size(), 3u);
    // The second request ran the program through wine with its host path, then the /s argument.
    // Passing true as the third argument sets Hidden.
    EXPECT_EQ(fake.Requests()[1].Arguments,
              QStringList({m.HostPath(QStringLiteral("drive_c/tools/app.exe")), QStringLiteral("/s")}));
    EXPECT_TRUE(fake.Requests()[1].Hidden);
}

TEST(ProcLaunchTest, ShellExecKeepsTheLastError)
{
    TTempMachine m;
    OpenMachine(m);
    TScopedProcessHost scoped;
    TFakeProcessHost& fake = scoped.Fake();
    fake.SetExecutables({QStringLiteral("xdg-open"), QStringLiteral("wine")});

    // A failure sets LastShellExecError; ShellExecW clears it on success, but ShellExecExW leaves
    // it as it was.
    EXPECT_FALSE(ShellExecW(0, QStringLiteral("open"), QStringLiteral("C:\\docs\\missing.txt")));
    EXPECT_EQ(LastShellExecError, QStringLiteral("The specified file was not found"));
    EXPECT_TRUE(ShellExecW(0, QStringLiteral("open"), QStringLiteral("C:\\docs\\readme.txt")));
    EXPECT_TRUE(LastShellExecError.isEmpty()) << "a success clears it";

    EXPECT_FALSE(ShellExecExW(0, QStringLiteral("open"), QStringLiteral("C:\\nofolder\\x.txt"), {}, false,
                              TProcessWait::None()));
    EXPECT_EQ(LastShellExecError, QStringLiteral("The specified path was not found"));
    EXPECT_TRUE(
        ShellExecExW(0, QStringLiteral("open"), QStringLiteral("C:\\docs\\readme.txt"), {}, false, BoundedWait(100)));
    EXPECT_EQ(LastShellExecError, QStringLiteral("The specified path was not found")) << "kept after a success";

    // A folder path ending in "\" opens the folder; a program starts in its own folder.
    EXPECT_TRUE(ShellExecW(0, QString(), QStringLiteral("C:\\docs\\")));
    EXPECT_TRUE(ShellExecExW(0, QStringLiteral("open"), QStringLiteral("C:\\tools\\cleanup.exe"),
                             {QStringLiteral("--all files")}, true, TProcessWait::Pumped(1000)));
    EXPECT_TRUE(ShellExecA(0, "open", "C:\\docs\\readme.txt", {}));
    const auto& r = fake.Requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(QDir::cleanPath(r[2].Arguments.value(0)), QDir::cleanPath(m.HostPath(QStringLiteral("drive_c/docs"))));
    EXPECT_EQ(r[3].Program, QStringLiteral("/usr/bin/wine"));
    EXPECT_EQ(r[3].Arguments.value(1), QStringLiteral("--all files"));
    EXPECT_EQ(QDir::cleanPath(r[3].WorkingDirectory), QDir::cleanPath(m.HostPath(QStringLiteral("drive_c/tools"))));
}

TEST(ProcLaunchTest, RestartPromptNeverRestarts)
{
    // IDOK is queued as the answer, yet the dialog returns IDNO, and the prompt is shown once with
    // the given text at its start.
    TScopedMsgBoxAnswers answers{IDOK};
    EXPECT_EQ(ShowRestartDialog(0, QStringLiteral("Hive files were replaced."), 2), IDNO);
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_TRUE(answers.Requests()[0].Text.startsWith(QStringLiteral("Hive files were replaced.")));
}
