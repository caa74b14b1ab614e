// The start-up sequence: what it opens, that a second machine sees nothing of the first, the trace
// handler's start-up settings, and the program's own files on machines whatever their Z: drive.

#include "engine/uStartup.h"

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uSpecialFolders.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"
#include "uRegFixClassTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// Writes the main settings file of the machine (C:\ProgramData\Corvenna\CVN.ini).
void WriteMainSettings(TTempMachine& m, const QByteArray& text)
{
    m.File(QStringLiteral("ProgramData/Corvenna/CVN.ini"), text);
}

// Options that differ only in the debug switch; most tests pass false and leave the trace off.
TStartupOptions WithTrace(bool debug)
{
    TStartupOptions o;
    o.debug = debug;
    return o;
}

} // namespace

TEST(StartupTest, OpensTheMachineWithEverythingAfterItAndClosesItAgain)
{
    TTempMachine m;
    // A CurrentVersion of 6.1 gives the major and minor versions checked after Open. D: is mapped
    // to the machine's windows folder, so the path checker sees a second drive letter.
    m.System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.1"
"CurrentBuildNumber"="7601"
)")
        .Drive('d', "../drive_c/windows")
        .WriteHives();
    {
        TStartup s(WithTrace(false));
        QString error;
        ASSERT_TRUE(s.Open(m.Path(), &error)) << error.toStdString();
        EXPECT_TRUE(s.IsOpen());
        EXPECT_EQ(TStartup::Current(), &s);
        EXPECT_EQ(s.MachineFolder(), QDir::cleanPath(m.Path()));
        // The current machine's folder equals the start-up's folder, both cleaned of redundant
        // separators.
        EXPECT_EQ(TMachine::Current().Folder(), s.MachineFolder());
        EXPECT_TRUE(s.ReadOnlyReason().isEmpty());
        EXPECT_EQ(WinMajorVersion, 6u);
        EXPECT_EQ(WinMinorVersion, 1u);
        // C from the machine plus the mapped D: gives "CD".
        EXPECT_EQ(PathCheckDriveLetters(), QStringLiteral("CD"));
        ASSERT_NE(TraceHandler(), nullptr);
        EXPECT_FALSE(TraceEnabled()) << "the trace is off unless the debug mode is on";
    }
    // The destructor closed all of it.
    EXPECT_FALSE(TMachine::HasCurrent());
    EXPECT_EQ(TraceHandler(), nullptr);
    EXPECT_TRUE(TraceEnabled()) << "the switch is back at its start value";
    EXPECT_EQ(TStartup::Current(), nullptr);
}

TEST(StartupTest, AddedStepsOpenAfterTheSevenInOrderAndCloseInReverse)
{
    TTempMachine m;
    m.WriteHives();
    QStringList log;
    QStringList registered; // what the steps made and have not closed yet
    TStartup s(WithTrace(false));
    for (const char* name : {"settings", "language", "task bar"}) {
        const QString n = QString::fromLatin1(name);
        // Each step has a name, an open action and a close action, and the close action may be
        // empty.
        s.AddStep({n,
                   [&, n] {
                       // Everything of the seven is there when a step opens.
                       EXPECT_TRUE(TMachine::HasCurrent()) << name;
                       EXPECT_NE(TraceHandler(), nullptr) << name;
                       EXPECT_FALSE(registered.contains(n)) << name << " made twice";
                       registered << n;
                       log << QStringLiteral("open ") + n;
                   },
                   [&, n] {
                       EXPECT_NE(TraceHandler(), nullptr) << "closed before the trace";
                       registered.removeOne(n);
                       log << QStringLiteral("close ") + n;
                   }});
    }
    // values has no close action, so it never appears in the close logs below.
    s.AddStep({QStringLiteral("values"), [&] { log << QStringLiteral("open values"); }, {}});
    EXPECT_EQ(s.StepNames(), (QStringList{"settings", "language", "task bar", "values"}));
    EXPECT_TRUE(log.isEmpty()) << "adding runs nothing";

    QString error;
    ASSERT_TRUE(s.Open(m.Path(), &error)) << error.toStdString();
    EXPECT_EQ(log, (QStringList{"open settings", "open language", "open task bar", "open values"}));
    EXPECT_EQ(registered, (QStringList{"settings", "language", "task bar"}));

    // A second Open closes first: no service is there twice.
    log.clear();
    // Reopening first closes the added steps in reverse order, then opens them all again in order.
    ASSERT_TRUE(s.Open(m.Path(), &error)) << error.toStdString();
    EXPECT_EQ(log, (QStringList{"close task bar", "close language", "close settings", "open settings", "open language",
                                "open task bar", "open values"}));
    EXPECT_EQ(registered, (QStringList{"settings", "language", "task bar"}));

    log.clear();
    s.Close();
    EXPECT_EQ(log, (QStringList{"close task bar", "close language", "close settings"}));
    EXPECT_TRUE(registered.isEmpty());
    log.clear();
    // The steps were already closed, so this second Close logs nothing.
    s.Close();
    EXPECT_TRUE(log.isEmpty()) << "closing twice closes nothing twice";
}

TEST(StartupTest, AFailingStepClosesTheStepsBeforeItAndNamesItself)
{
    TTempMachine m;
    m.WriteHives();
    QStringList log;
    TStartup s(WithTrace(false));
    s.AddStep({QStringLiteral("settings"), [&] { log << QStringLiteral("open settings"); },
               [&] { log << QStringLiteral("close settings"); }});
    // language throws from its open action. Its close action is never logged and task bar never
    // opens, because only steps that opened are closed, in reverse order.
    s.AddStep({QStringLiteral("language"), [] { throw std::runtime_error("no language file"); },
               [&] { log << QStringLiteral("close language"); }});
    s.AddStep({QStringLiteral("task bar"), [&] { log << QStringLiteral("open task bar"); }, {}});
    QString error;
    EXPECT_FALSE(s.Open(m.Path(), &error));
    // The error names the failing step in quotes and adds the exception's text.
    EXPECT_EQ(error, QStringLiteral("the start-up step \"language\" failed: no language file"));
    EXPECT_EQ(log, (QStringList{"open settings", "close settings"}));
    EXPECT_FALSE(s.IsOpen());
    // A failed step also leaves no current machine and no current start-up.
    EXPECT_FALSE(TMachine::HasCurrent());
    EXPECT_EQ(TStartup::Current(), nullptr);
}

TEST(StartupTest, AMissingFolderIsAnErrorAndOpensNothing)
{
    TStartup s;
    QString error;
    // The folder is checked before anything opens, so MachineFolder stays empty.
    EXPECT_FALSE(s.Open(QStringLiteral("/nonexistent/corvenna-machine"), &error));
    EXPECT_EQ(error, QStringLiteral("no machine folder: /nonexistent/corvenna-machine"));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(TMachine::HasCurrent());
    EXPECT_TRUE(s.MachineFolder().isEmpty());
}

TEST(StartupTest, ASecondMachineSeesNothingOfTheFirst)
{
    TTempMachine first;
    first
        .System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.1"
"CurrentBuildNumber"="7601"
)")
        .User(R"([Environment] 1700000000
"ONLYFIRST"="first"
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Personal"="C:\\First\\Docs"
)")
        .Folder(QStringLiteral("First/Docs"))
        .Drive('d', "../drive_c/First")
        .Open();
    // The first machine leaves state in an environment variable, a special folder, the current
    // directory, the user hive list and a second drive letter, and each is checked again once the
    // second machine opens.
    ASSERT_EQ(GetEnvironmentVariableW(QStringLiteral("ONLYFIRST")), QStringLiteral("first"));
    ASSERT_EQ(MachineSpecialFolder(CSIDL_PERSONAL), QStringLiteral("C:\\First\\Docs"));
    ASSERT_TRUE(SetCurrentDirectoryW(QStringLiteral("C:\\First")));
    UserHives().Add(TTempMachine::UserSid()); // as a scan of the user hives leaves it
    ASSERT_EQ(PathCheckDriveLetters(), QStringLiteral("CD"));

    TTempMachine second;
    second
        .System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19045"
)")
        .Open();
    EXPECT_EQ(TMachine::Current().Folder(), QDir::cleanPath(second.Path()));
    EXPECT_TRUE(GetEnvironmentVariableW(QStringLiteral("ONLYFIRST")).isEmpty());
    EXPECT_NE(MachineSpecialFolder(CSIDL_PERSONAL), QStringLiteral("C:\\First\\Docs"));
    // The current directory is back at the root of C:.
    EXPECT_EQ(GetCurrentDirectoryW(), QStringLiteral("C:\\"));
    EXPECT_EQ(UserHives().GetCount(), 0);
    EXPECT_EQ(PathCheckDriveLetters(), QStringLiteral("C"));
    EXPECT_EQ(WinMajorVersion, 10u);
    EXPECT_EQ(WinBuildNumber, 19045u);
    // Opening the second machine closed the first machine's start-up as well.
    EXPECT_EQ(first.Startup()->IsOpen(), false) << "opening the second closed the first";
}

TEST(StartupTest, TheDebugModeSetsTheReportTexts)
{
    TTempMachine m;
    m.WriteHives();
    TStartupOptions o = WithTrace(true);
    o.onYes = [](TPelloryHandler&) {};
    TStartup s(o);
    QString error;
    ASSERT_TRUE(s.Open(m.Path(), &error)) << error.toStdString();
    TPelloryHandler* h = TraceHandler();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(TraceEnabled());
    EXPECT_TRUE(s.DebugMode());
    EXPECT_EQ(h->wsMessageText, QStringLiteral("A full bug-report was created. Open it?"));
    EXPECT_TRUE(h->wsCaption.startsWith(QStringLiteral("Corvenna 11.3 - Please send this report to ")));
    // The caption ends with a line break and a row of 73 equals signs.
    EXPECT_TRUE(h->wsCaption.endsWith(QStringLiteral("\r\n") + QString(73, QLatin1Char('='))));
    EXPECT_TRUE(h->bAskOpenDump);
    EXPECT_EQ(h->MsgIconType, 1);
    EXPECT_FALSE(h->bCatchExceptions) << "headless runs report on stderr";
    EXPECT_EQ(h->iMaxTraceLines(), 1000) << "no setting gives 1000";

    // Turning debug mode off turns the trace off and swaps in the text that asks for the report to
    // be sent, without offering to open the dump.
    s.SetDebugMode(false);
    EXPECT_FALSE(TraceEnabled());
    EXPECT_TRUE(h->wsMessageText.startsWith(QStringLiteral("In order to send the report to the developers")));
    EXPECT_FALSE(h->bAskOpenDump);

    // Switched on again (and again): the title names the address once, as the first time.
    const QString title = h->wsCaption;
    s.SetDebugMode(true);
    s.SetDebugMode(true);
    EXPECT_EQ(h->wsCaption, title);
    EXPECT_EQ(h->wsCaption.count(QStringLiteral(" - Please send this report to ")), 1);
    EXPECT_TRUE(h->bAskOpenDump);
}

TEST(StartupTest, TheMainSettingsGiveTheTraceSizeAndMaySwitchTheTraceOn)
{
    struct TCase
    {
        const char* ini;
        int lines;
        bool traceOn;
    };
    // ExcptCatcherMaxCount gives the trace size: 250 and 0 are kept, while 100000, -5 and a
    // missing entry give 1000. TraceProcOnExcpt=1 turns both the trace and debug mode on, and 0
    // leaves them off.
    const TCase cases[] = {
        {"[Main]\r\nExcptCatcherMaxCount=250\r\n", 250, false},
        {"[Main]\r\nExcptCatcherMaxCount=0\r\n", 0, false},
        {"[Main]\r\nExcptCatcherMaxCount=100000\r\n", 1000, false},
        {"[Main]\r\nExcptCatcherMaxCount=-5\r\nTraceProcOnExcpt=1\r\n", 1000, true},
        {"[Main]\r\nTraceProcOnExcpt=0\r\n", 1000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ini);
        TTempMachine m;
        WriteMainSettings(m, c.ini);
        m.WriteHives();
        TStartup s(WithTrace(false));
        QString error;
        ASSERT_TRUE(s.Open(m.Path(), &error)) << error.toStdString();
        ASSERT_NE(TraceHandler(), nullptr);
        EXPECT_EQ(TraceHandler()->iMaxTraceLines(), c.lines);
        EXPECT_EQ(TraceEnabled(), c.traceOn);
        EXPECT_EQ(s.DebugMode(), c.traceOn);
    }
    // 99999 is kept while 100000 gives 1000, so the cut-off lies between the two; a negative
    // setting also gives 1000.
    EXPECT_EQ(TStartup::TraceLinesFromSetting(99999), 99999);
    EXPECT_EQ(TStartup::TraceLinesFromSetting(-1), 1000);
}

TEST(StartupTest, EngineTraceLinesCarryTheirClassName)
{
    test::TEngineMachine em;
    // The engine machine needs a definitions file in its program folder before the engine is
    // built.
    ASSERT_TRUE(test::WriteDefinitions(em.program.path(), test::MinimalDefinitions));
    // The trace is on, so the engine's calls are recorded.
    TStartup s(WithTrace(true));
    QString error;
    ASSERT_TRUE(s.Open(em.m.Path(), &error)) << error.toStdString();
    em.engine = std::make_unique<TRegFixClass>(QStringLiteral("P:\\"), QStringLiteral("excluded.def"),
                                               QByteArray(kDefFileKeyDefault), QStringLiteral("Corvenna"));
    em.Bind();
    ASSERT_TRUE(em.Scan(TEntryTypeSet{TEntryType::etRunEntries}, true));
    em.engine.reset();
    const QByteArray trace = TraceHandler()->GetTraceText();
    // Entry and exit lines carry the class and method name followed by -> or <- and end with CR
    // LF.
    EXPECT_TRUE(trace.contains(" TRegFixClass.FillAnalyseKeys ->\r\n")) << trace.constData();
    EXPECT_TRUE(trace.contains(" TRegFixClass.DoScanReg <-\r\n"));
    EXPECT_TRUE(trace.contains("TRegFixClass.LoadExcludedRegEntriesFromSettings ->"));
}

// ---------------------------------------------------------------------------------------------
// The program's files on machines whatever their Z: drive, through cvn-dev.

namespace {

struct TDevResult
{
    // The exit code stays -1 when the program did not end or ended abnormally.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the development tool with HOME set to the given folder and waits up to 120 s. A run that
// does not end is killed and reported in err with exit code -1.
TDevResult RunDev(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CVN_DEV_PROGRAM), args);
    TDevResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("cvn-dev did not end: ") + args.join(QLatin1Char(' '));
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Splits the text on newlines, drops empty lines, and keeps the lines that do not contain
// unwanted.
QStringList LinesWithout(const QString& text, const QString& unwanted)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.contains(unwanted))
            out << line;
    return out;
}

} // namespace

TEST(StartupTest, ProgramFilesAndUserFilesWorkWhateverTheMachinesZDrive)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Registry data on Z:, judged only where a Z: drive maps it.
    const QByteArray zKey = "\n[Software\\\\Zpaths] 1700000000\n"
                            "\"Gone\"=\"Z:\\\\nonexistent-corvenna\\\\gone.exe\"\n"
                            "\"Shell\"=\"Z:\\\\bin\\\\sh\"\n";
    struct TVariant
    {
        const char* name;
        QString zTarget; // empty: no z:
    };
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Z: points at the file system root, at a freshly made empty folder, or nowhere.
    const TVariant variants[] = {{"root", QStringLiteral("/")}, {"elsewhere", elsewhere}, {"none", QString()}};
    QStringList scans[3];
    QStringList zLines[3];
    for (int i = 0; i < 3; ++i) {
        const TVariant& v = variants[i];
        SCOPED_TRACE(v.name);
        const QString machine = root.path() + QStringLiteral("/") + QLatin1String(v.name);
        ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(machine));
        QFile user(machine + QStringLiteral("/user.reg"));
        ASSERT_TRUE(user.open(QIODevice::Append));
        user.write(zKey);
        user.close();
        if (!v.zTarget.isEmpty()) {
            // A symbolic link named z: in dosdevices maps the drive; without it the machine has no
            // Z:.
            ASSERT_TRUE(QFile::link(v.zTarget, machine + QStringLiteral("/dosdevices/z:")));
        }
        // The user's home lies on no drive of the "elsewhere" and "none" machines.
        const QString home = root.path() + QStringLiteral("/home-") + QLatin1String(v.name);
        ASSERT_TRUE(QDir().mkpath(home));

        const TDevResult scan = RunDev({QStringLiteral("scan"), QStringLiteral("--machine"), machine}, home);
        ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
        EXPECT_FALSE(scan.err.contains(QStringLiteral("Error in program config"))) << scan.err.toStdString();
        // Lines about Zpaths depend on the variant, so they are split off. All other scan lines
        // must be the same across the three machines.
        scans[i] = LinesWithout(scan.out, QStringLiteral("\\Software\\Zpaths"));
        zLines[i] = scan.out.split(QLatin1Char('\n')).filter(QStringLiteral("\\Software\\Zpaths"));

        const TDevResult exported =
            RunDev({QStringLiteral("reg"), QStringLiteral("export"), QStringLiteral("--machine"), machine,
                    QStringLiteral("--format"), QStringLiteral("5"), QStringLiteral("HKEY_CURRENT_USER\\Software"),
                    home + QStringLiteral("/out.reg")},
                   home);
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // An export of HKEY_CURRENT_USER\Software larger than 1000 bytes shows the user's keys
        // were read.
        EXPECT_GT(QFileInfo(home + QStringLiteral("/out.reg")).size(), 1000);

        const TDevResult before =
            RunDev({QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"), machine}, home);
        ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();
        const TDevResult fix = RunDev({QStringLiteral("fix"), QStringLiteral("--machine"), machine,
                                       QStringLiteral("--undo"), home + QStringLiteral("/undo.reg")},
                                      home);
        ASSERT_EQ(fix.exitCode, 0) << fix.err.toStdString();
        EXPECT_TRUE(fix.out.contains(QStringLiteral("corrected\t"))) << fix.out.toStdString();
        ASSERT_TRUE(QFileInfo(home + QStringLiteral("/undo.reg")).isFile());
        const TDevResult fixed =
            RunDev({QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"), machine}, home);
        EXPECT_NE(fixed.out, before.out) << "the fix changed nothing";

        const TDevResult import = RunDev({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"),
                                          machine, home + QStringLiteral("/undo.reg")},
                                         home);
        ASSERT_EQ(import.exitCode, 0) << import.err.toStdString();
        const TDevResult after =
            RunDev({QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"), machine}, home);
        EXPECT_EQ(after.out, before.out) << "the undo file restores the registry";
    }
    EXPECT_FALSE(scans[0].isEmpty());
    EXPECT_EQ(scans[0], scans[1]) << "z: -> / and z: -> another folder find the same outside Z:";
    EXPECT_EQ(scans[0], scans[2]) << "z: -> / and no z: find the same outside Z:";
    // On Z: itself: a missing file where Z: is mapped, nothing where it is not.
    EXPECT_EQ(zLines[0].filter(QStringLiteral("\tGone\t")).size(), 1) << zLines[0].join('\n').toStdString();
    EXPECT_EQ(zLines[0].filter(QStringLiteral("\tShell\t")).size(), 0);
    EXPECT_EQ(zLines[1].filter(QStringLiteral("\tShell\t")).size(), 1) << zLines[1].join('\n').toStdString();
    EXPECT_TRUE(zLines[2].filter(QStringLiteral("Zpaths")).isEmpty()) << zLines[2].join('\n').toStdString();
}

TEST(StartupDeathTest, AnExceptionNobodyCaughtEndsInTheBugReport)
{
    // The fast style runs the statement in a forked child without restarting the test, so the
    // child uses the temporary folders made here.
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folders
    TTempMachine m;
    m.WriteHives();
    QTemporaryDir program; // the program folder, on no drive of the machine
    ASSERT_TRUE(program.isValid());
    // The report tool's settings of the program folder put the dump there.
    QFile ini(program.path() + QStringLiteral("/pellory.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[GENERAL]\r\nReportFileName=crash\r\nReportFileExt=log\r\nOutputFolder=2\r\n");
    ini.close();
    // The old value is saved so it can be restored after the death test; a null value means it was
    // unset.
    const QByteArray oldProgramDir = qgetenv("CVN_PROGRAM_DIR");
    qputenv("CVN_PROGRAM_DIR", QFile::encodeName(program.path()));
    // The exception is thrown in a separate thread where nothing catches it. With catchExceptions
    // on, the process must die after writing the report. The empty pattern accepts any error
    // output.
    EXPECT_DEATH(
        {
            TStartupOptions o;
            o.catchExceptions = true;
            TStartup s(o);
            if (s.Open(m.Path(), nullptr))
                std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        "");
    if (oldProgramDir.isNull())
        qunsetenv("CVN_PROGRAM_DIR");
    else
        qputenv("CVN_PROGRAM_DIR", oldProgramDir);
    // The report's name comes from ReportFileName and ReportFileExt in the ini file written above.
    QFile dump(program.path() + QStringLiteral("/crash.log"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly)) << "no bug report in the program folder";
    const QByteArray bytes = dump.readAll();
    // A file that starts with the two-byte marker is read as UTF-16 from the bytes after it; any
    // other file is read as UTF-8.
    const QString text =
        bytes.startsWith("\xFF\xFE")
            ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            : QString::fromUtf8(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("nobody catches this"))) << text.left(2000).toStdString();
}
