/*
 * Tests the backup side of the registry fixer: undo file names, when full and system backups fall
 * due, opening folders taken from registry text, checking and making backup folders,
 * version-dependent restore questions and tools, restore points and their failures, and flushing
 * hives to their files. BackupTest gives each test a fresh temporary machine, the numbered
 * language file (so messages read as "M84" and the like) and default settings. It saves the global
 * WinVersionId and puts it back afterwards. TScopedProcessHost records each program start in
 * Fake().Requests(), and TScopedMsgBoxAnswers answers each message box in turn and keeps what was
 * shown.
 */
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"

#include "foundation/uMsgBox.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uRestorePoint.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uEnvironment.h"
#include "platform/uProcess.h"
#include "platform/uRegistryStore.h"
#include "platform/uRestorePoints.h"
#include "platform/uWinFiles.h"
#include "support/uPagesTestKit.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace cvn;
using namespace cvn::test;

namespace {

// Tests overwrite WinVersionId and the settings, which outlive a single test, so SetUp and
// TearDown reset the settings and restore the version around every test.
class BackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders and file exist before Open(). "My Folder" has a space to exercise quoting,
        // and file.txt is the existing non-folder that the folder checks must refuse.
        m_machine.Folder("lang").Folder("users/Public/Temp").Folder("Docs/My Folder").File("Docs/file.txt", "x");
        m_machine.Open();
        // An ASSERT in SetUp ends the test early when the language fails to load, so no test runs
        // without messages.
        m_lang = LoadLang(m_machine, NumberedLanguageFile());
        ASSERT_TRUE(m_lang);
        // The language is attached before the settings reset; TearDown resets first and detaches
        // last, the reverse order.
        RF_SetLang(services, m_lang.get());
        RF_ResetSettings(services);
        // Saved after the reset; TearDown writes it back even when a test changed it.
        m_version = WinVersionId;
    }
    void TearDown() override
    {
        WinVersionId = m_version;
        RF_ResetSettings(services);
        RF_SetLang(services, nullptr);
    }
    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TTempMachine m_machine;
    // Members are destroyed in reverse order, so the language goes before the machine and
    // services; TearDown has already detached it from services.
    std::unique_ptr<TLang> m_lang;
    TWinVersionId m_version = TWinVersionId::wvUnknown;
};

} // namespace

// Names are year_month_day_hourminutesecond.reg with every field zero-padded. The year 987 becomes
// "0987", so every name has the same width.
TEST_F(BackupTest, UndoFileNameFollowsTheDatePattern)
{
    struct Row
    {
        QDateTime when;
        QString name;
    };
    for (const Row& r : {Row{QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)), "2024_03_07_090500.reg"},
                         Row{QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "2024_12_31_235959.reg"},
                         Row{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), "2025_01_02_030405.reg"},
                         Row{QDateTime(QDate(987, 1, 2), QTime(0, 0, 0)), "0987_01_02_000000.reg"}})
        EXPECT_EQ(RF_GetUndoFileNameAt(r.when), r.name);
    // The name for the current time has the fixed width of 21 characters, the length of the
    // sample.
    EXPECT_EQ(RF_GetUndoFileName().size(), QStringLiteral("2024_03_07_090500.reg").size());
}

// A full backup is due once at least the period in days has passed since the last one: with period
// 7, 6 days is not due and 7 is. With no last date it is due unless the period is 0. Switched off,
// it is never due, and a last date in the future is not due.
TEST_F(BackupTest, FullBackupDueByTheDaysOfThePeriod)
{
    struct Row
    {
        bool on;
        int period;
        QDate last;
        QDate today;
        bool due;
    };
    const QDate d(2024, 3, 7);
    const Row rows[] = {
        {true, 1, d, d, false},
        {true, 1, d, d.addDays(1), true},
        {true, 7, d, d.addDays(6), false},
        {true, 7, d, d.addDays(7), true},
        {true, 30, d, d.addDays(45), true},
        {true, 1, QDate(), d, true},  // never made: due
        {true, 0, QDate(), d, false}, // period 0: never
        {false, 5, QDate(), d, false},
        {true, 1, d.addDays(3), d, false}, // a date in the future
    };
    for (const Row& r : rows) {
        RF_Settings(services).CreateFullBackup = r.on;
        RF_Settings(services).PeriodFullRegBackup = r.period;
        RF_Settings(services).DateLastFullBackup = r.last;
        // On failure, the period and the day are printed so the failing row can be found.
        EXPECT_EQ(RF_IsFullBackupDueOn(services, r.today), r.due)
            << r.period << " " << r.today.toString().toStdString();
    }
}

// A system backup is due from the day after the last one, whatever the hour, across a year
// boundary too, and at once when none was ever made.
TEST_F(BackupTest, SystemBackupDueFromTheNextDay)
{
    struct Row
    {
        bool on;
        QDate last;
        QDate today;
        bool due;
    };
    const QDate d(2024, 12, 31); // made at 23:59 of this day
    for (const Row& r : {Row{true, d, d, false}, Row{true, d, QDate(2025, 1, 1), true}, Row{true, QDate(), d, true},
                         Row{false, QDate(), d, false}, Row{true, d, QDate(2026, 6, 1), true}}) {
        RF_Settings(services).AutoCreateSysBackup = r.on;
        RF_Settings(services).DateLastSysBackup = r.last;
        EXPECT_EQ(RF_IsSysBackupDueOn(services, r.today), r.due);
    }
}

// "Open folder" takes its text from registry data: only an existing folder of the machine is
// opened, as a folder; files, host paths, addresses and missing folders are refused.
TEST_F(BackupTest, OpenFolderOpensOnlyExistingFoldersOfTheMachine)
{
    // xdg-open is the only program the fake host knows. Each accepted text must add exactly one
    // request, and each refused text adds none.
    TScopedProcessHost host;
    host.Fake().SetExecutables({"xdg-open"});

    struct Row
    {
        QString text;
        bool opened;
    };
    const Row rows[] = {
        {"\"C:\\Docs\\My Folder\"", true},
        {"'C:\\Docs\\My Folder\\'", true},
        {"C:\\Docs\\file.txt", false},
        {"C:\\Docs\\My Folder\\..\\file.txt", false},
        {"%SystemDrive%\\Docs\\file.txt", false},
        {"C:\\Docs\\missing", false},
        {"", false},
        {"\"\"", false},
        {"https://example.org/", false},
        {"\\\\?\\unix\\tmp", false},
        {"\\\\server\\share", false},
        {"/tmp", false},
    };
    for (const Row& r : rows) {
        // The count is taken before each call, so a refused text that still starts a program is
        // caught.
        const auto before = host.Fake().Requests().size();
        EXPECT_EQ(RF_OpenFolder(r.text), r.opened) << r.text.toStdString();
        EXPECT_EQ(host.Fake().Requests().size(), before + (r.opened ? 1 : 0)) << r.text.toStdString();
    }
    // The last request comes from the single-quoted row. Canonical paths are compared so a
    // trailing slash or a symlink does not matter.
    const TProcessRequest& last = host.Fake().Requests().back();
    EXPECT_EQ(last.Program, "/usr/bin/xdg-open");
    ASSERT_EQ(last.Arguments.size(), 1);
    EXPECT_EQ(QDir(last.Arguments[0]).canonicalPath(),
              QDir(m_machine.HostPath("drive_c/Docs/My Folder")).canonicalPath());
}

TEST_F(BackupTest, OpenFolderExpandsEnvironmentVariables)
{
    TScopedProcessHost host;
    host.Fake().SetExecutables({"xdg-open"});
    // TEMP comes from the machine's own environment and must be a C: path. mid(3) drops "C:\" so
    // the folder is made under drive_c on the host first.
    const QString temp = GetEnvironmentVariableW("TEMP");
    ASSERT_TRUE(temp.startsWith("C:\\", Qt::CaseInsensitive)) << temp.toStdString();
    QDir().mkpath(m_machine.HostPath("drive_c/" + temp.mid(3).replace('\\', '/')));
    const QString hostTemp = WinPathToHostPath(temp);
    ASSERT_FALSE(hostTemp.isEmpty());
    // The quoted %TEMP% is expanded before the existing-folder check, so it opens the host form of
    // that folder.
    ASSERT_TRUE(RF_OpenFolder("\"%TEMP%\""));
    ASSERT_EQ(host.Fake().Requests().size(), 1u);
    EXPECT_EQ(QDir(host.Fake().Requests()[0].Arguments.value(0)).canonicalPath(), QDir(hostTemp).canonicalPath());
}

// One missing path is tried three ways: answered No, answered Yes, and without a question.
TEST_F(BackupTest, FolderChecksAskAndReport)
{
    // A missing folder: No keeps it missing; without asking it is made.
    {
        // The answer object supplies IDNO to the next question. The refusal returns false and
        // leaves the folder missing.
        TScopedMsgBoxAnswers answers{IDNO};
        EXPECT_FALSE(RF_IsValidCreateDir(services, "C:\\new\\undo", true));
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Text, "M84"); // the numbered file has no placeholder
        EXPECT_FALSE(QDir(m_machine.HostPath("drive_c/new/undo")).exists());
    }
    {
        TScopedMsgBoxAnswers answers{IDYES};
        EXPECT_TRUE(RF_IsValidCreateDir(services, "C:\\new\\undo", true));
        EXPECT_TRUE(QDir(m_machine.HostPath("drive_c/new/undo")).exists());
    }
    // With asking off, the folder is made directly and no answers object is needed.
    EXPECT_TRUE(RF_IsValidCreateDir(services, "C:\\other", false));
    EXPECT_TRUE(QDir(m_machine.HostPath("drive_c/other")).exists());

    // The path is taken by reference. ".bkf" is appended when no extension is present, and an
    // existing .BKF keeps its case.
    QString file = "C:\\other\\CVN_system_state";
    EXPECT_TRUE(IsValidNTBackupFilePathName(services, file, false));
    EXPECT_EQ(file, "C:\\other\\CVN_system_state.bkf");
    file = "C:\\other\\state.BKF";
    EXPECT_TRUE(IsValidNTBackupFilePathName(services, file, false));
    EXPECT_EQ(file, "C:\\other\\state.BKF");
}

// A folder Windows could not hold is refused with the reason before the question and before anything
// is made, asked or not; one of such a name that is there is taken.
TEST_F(BackupTest, AFolderWindowsCouldNotHoldIsRefusedBeforeTheQuestion)
{
    // The tree is snapshotted before the attempts; entries starting with "corvenna-" are left out
    // of the comparison.
    const auto before = TreeContents(m_machine.Path(), {QStringLiteral("corvenna-")});
    // A reserved device name, a colon inside a name, and a device name with an extension.
    for (const QString& folder :
         {QStringLiteral("C:\\q5\\NUL"), QStringLiteral("C:\\a:b\\c"), QStringLiteral("C:\\q10\\CONOUT$.txt")}) {
        SCOPED_TRACE(folder.toStdString());
        {
            TScopedMsgBoxAnswers answers{IDYES};
            EXPECT_FALSE(RF_IsValidCreateDir(services, folder, true));
            // Even with Yes ready, exactly one message appears: the refusal, shown instead of the
            // question.
            ASSERT_EQ(answers.Requests().size(), 1u) << "no question";
            EXPECT_TRUE(answers.Requests()[0].Text.startsWith("M16 Nothing was made, as the folder "))
                << answers.Requests()[0].Text.toStdString();
        }
        // Refused without a question too, and by procmain_CreateBackupDir. TypedFolderRefusal
        // gives the same reason without the "M16 " prefix.
        EXPECT_FALSE(RF_IsValidCreateDir(services, folder, false));
        EXPECT_FALSE(procmain_CreateBackupDir(folder));
        const QString why = TypedFolderRefusal(folder);
        EXPECT_TRUE(why.startsWith("Nothing was made, as the folder ")) << why.toStdString();
        EXPECT_EQ(TreeContents(m_machine.Path(), {QStringLiteral("corvenna-")}), before) << "nothing is made";
    }
    // A folder named CON that already exists on the host is accepted, with or without a trailing
    // backslash.
    ASSERT_TRUE(QDir().mkpath(m_machine.HostPath("drive_c/CON")));
    EXPECT_TRUE(RF_IsValidCreateDir(services, "C:\\CON", false));
    EXPECT_TRUE(procmain_CreateBackupDir("C:\\CON\\"));
}

TEST_F(BackupTest, WholeRegistryRestoreQuestionByWindowsVersion)
{
    using enum TWinVersionId;
    struct Row
    {
        TWinVersionId v;
        std::uint32_t help;
    };
    // Help contexts by version: 98 is 350, ME is 360, 2000 and 2003 are 370, XP is 380, and 2003
    // R2, XP Professional x64 and 10 share 1240.
    for (const Row& r : {Row{wv98, 350}, Row{wvME, 360}, Row{wv2000, 370}, Row{wv2003, 370}, Row{wvXP, 380},
                         Row{wv2003R2, 1240}, Row{wvXPPro64, 1240}, Row{wv10, 1240}}) {
        WinVersionId = r.v;
        TScopedMsgBoxAnswers answers{IDYES};
        EXPECT_TRUE(RF_RestoreTheEntireRegistryDialog(services));
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].HelpContext, r.help);
        // Two messages are joined by a blank line.
        EXPECT_EQ(answers.Requests()[0].Text, "M54\r\n\r\nM40");
    }
    // Server 2008 gets no question to confirm: the call returns false after showing M117.
    WinVersionId = wv2008;
    TScopedMsgBoxAnswers answers{IDYES};
    EXPECT_FALSE(RF_RestoreTheEntireRegistryDialog(services));
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].Text, "M117");
}

TEST_F(BackupTest, BackupToolsByWindowsVersion)
{
    using enum TWinVersionId;
    TScopedProcessHost host;
    // XP Professional x64 has no tool to start by hand.
    WinVersionId = wvXPPro64;
    {
        TScopedMsgBoxAnswers answers;
        EXPECT_FALSE(RF_CreateFullRegBackupManually(services));
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Text, "M117");
    }
    // A system outside the backup systems needs no system backup.
    WinVersionId = wv2008R2;
    // Returns 0 without starting any program.
    EXPECT_EQ(RF_CreateSysRegBackup(services, true), 0);
    EXPECT_TRUE(host.Fake().Requests().empty());

    // The restore-point program gets the description as one argument and its exit code counts.
    WinVersionId = wv10;
    RF_Settings(services).UseRestorePointExe = true;
    // The restore-point program lies in the program folder (here one of the machine's drive).
    m_machine.File("Program Files/Corvenna/rstpnt.exe");
    // The variable is saved and restored before the ASSERT below, so an assertion failure cannot
    // leave it changed for later tests.
    const QByteArray oldProgramDir = qgetenv("CVN_PROGRAM_DIR");
    qputenv("CVN_PROGRAM_DIR", m_machine.HostPath("drive_c/Program Files/Corvenna").toUtf8());
    const QString description = "Corvenna \"backup\" & more";
    // Without Wine on the host the program cannot start: its start error is the result.
    EXPECT_NE(RF_CreateRestorePoint(services, description), 0);
    host.Fake().SetExecutables({"wine"});
    // With this script the call returns 5, showing that the program's exit code is passed back as
    // the result.
    host.Fake().Script("wine", {0, 5, 0});
    const std::int32_t code = RF_CreateRestorePoint(services, description);
    if (oldProgramDir.isEmpty())
        qunsetenv("CVN_PROGRAM_DIR");
    else
        qputenv("CVN_PROGRAM_DIR", oldProgramDir);
    EXPECT_EQ(code, 5);
    ASSERT_FALSE(host.Fake().Requests().empty());
    // A description with quotes and an ampersand arrives unchanged as one argument, and the start
    // is hidden.
    EXPECT_EQ(host.Fake().Requests().back().Arguments.back(), description);
    EXPECT_TRUE(host.Fake().Requests().back().Hidden);
}

namespace {

// A minimal system hive that InitOSInfo reads as Windows 7, as the ASSERT after it checks.
QString Windows7Hive()
{
    return QStringLiteral("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
                          "\"CurrentVersion\"=\"6.1\"\n\"CurrentBuildNumber\"=\"7601\"\n\n"
                          "[System\\\\CurrentControlSet\\\\Control\\\\ProductOptions] 1700000000\n"
                          "\"ProductType\"=\"WinNT\"\n");
}

// The replacement begin call sets a nonzero status and reports failure, so every restore point
// fails.
bool FailingBegin(const RESTOREPOINTINFOW*, STATEMGRSTATUS* status)
{
    status->nStatus = 1058;
    return false;
}
// The other two slots of the table just succeed.
bool SetA(const RESTOREPOINTINFOA*, STATEMGRSTATUS*)
{
    return true;
}
DWORD Remove(DWORD)
{
    return 0;
}

} // namespace

// The system backup before a scan: a restore point on the newer systems (XP Professional x64
// included); a failure gives 3, tells why and starts the system's own tool when so set.
TEST(SysBackupTest, RestorePointBeforeAScan)
{
    // A plain test rather than the fixture, because the system hive must be in place before Open()
    // and InitOSInfo.
    TCvnServices services;
    TTempMachine machine;
    machine.System(Windows7Hive()).Folder("lang").Open();
    InitOSInfo();
    auto lang = LoadLang(machine, NumberedLanguageFile());
    ASSERT_TRUE(lang);
    RF_SetLang(services, lang.get());
    RF_ResetSettings(services);
    const TWinVersionId saved = WinVersionId;
    ASSERT_EQ(WinVersionId, TWinVersionId::wv7);

    // With the default functions a real restore point is made: result 0, today recorded, one point
    // with the default description.
    EXPECT_EQ(RF_CreateSysRegBackup(services, true), 0);
    EXPECT_EQ(RF_Settings(services).DateLastSysBackup, QDate::currentDate());
    ASSERT_EQ(ListRestorePoints().size(), 1);
    EXPECT_EQ(ListRestorePoints()[0].Description, "Corvenna backup");

    // XP Professional x64 also takes the restore-point path in an automatic full backup, adding a
    // second point.
    WinVersionId = TWinVersionId::wvXPPro64;
    std::int32_t code = -1;
    EXPECT_TRUE(RF_CreateFullRegBackupAutomatic(services, QString(), true, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ListRestorePoints().size(), 2);
    WinVersionId = TWinVersionId::wv7;

    // A failing restore point: result 3, the task dialog with the reason, then the system's tool.
    TSrClientFunctions failing{&SetA, &FailingBegin, &Remove};
    SetSrClientFunctionsForTests(&failing);
    // Clearing the date makes the backup due; a failure must leave it cleared.
    RF_Settings(services).DateLastSysBackup = QDate();
    RF_Settings(services).StartManualSysBackupOnFailedAutomatic = true;
    {
        TScopedProcessHost host;
        TScopedMsgBoxAnswers answers;
        // Result 3, a task dialog with the reason, then the system tool, whose start failure is
        // reported as M1.
        EXPECT_EQ(RF_CreateSysRegBackup(services, true), 3);
        ASSERT_GE(answers.Requests().size(), 2u);
        EXPECT_EQ(answers.Requests()[0].Kind, TMsgBoxKind::mkTaskDialog);
        EXPECT_EQ(answers.Requests()[0].Instruction, "M80");
        EXPECT_TRUE(answers.Requests()[0].Text.endsWith("\r\n\r\nM119")) << answers.Requests()[0].Text.toStdString();
        // The tool is missing on this machine: its start failure is told.
        EXPECT_EQ(answers.Requests()[1].Text, "M1");
    }
    EXPECT_FALSE(RF_Settings(services).DateLastSysBackup.isValid());
    // Without asking nothing is shown.
    {
        TScopedMsgBoxAnswers answers;
        // Without asking, the failure still returns 3 but shows nothing.
        EXPECT_EQ(RF_CreateSysRegBackup(services, false), 3);
        EXPECT_TRUE(answers.Requests().empty());
    }
    // The table, version, settings and language are global, so each is restored here; an earlier
    // ASSERT failure skips this.
    SetSrClientFunctionsForTests(nullptr);
    WinVersionId = saved;
    RF_ResetSettings(services);
    RF_SetLang(services, nullptr);
}

namespace {

// Creates the key if needed and writes a REG_SZ value as UTF-16 bytes with the terminating zero,
// so "yes" takes 8 bytes. It returns the first failing code.
LONG SetTextAt(HKEY root, const QString& path, const QString& name, const QString& text)
{
    HKEY k = 0;
    LONG rc = RegCreateKeyExW(root, path, 0, KEY_SET_VALUE, &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    const QByteArray b(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    rc = RegSetValueExW(k, name, REG_SZ, reinterpret_cast<const BYTE*>(b.constData()), DWORD(b.size()));
    RegCloseKey(k);
    return rc;
}

} // namespace

// A restore point that fails saves the debug log only while "SaveLogOnFailedRestorePoint" is on
// and the trace runs: the bug report is written and the user is told where it is.
TEST_F(BackupTest, AFailedRestorePointSavesTheDebugLogWhenAsked)
{
    using enum TWinVersionId;
    struct TCase
    {
        bool saveLog;
        bool trace;
        bool saved;
    };
    // Only with both the setting and the trace on is the log saved.
    const TCase cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    TScopedProcessHost host; // no Wine: the restore-point program cannot start
    WinVersionId = wv10;
    RF_Settings(services).UseRestorePointExe = true;
    // The trace state is global; it is restored after the loop.
    const bool traceWasOn = TraceEnabled();
    const QString dump = m_machine.HostPath("drive_c/dumps/dump.txt");
    for (const TCase& c : cases) {
        QFile::remove(dump);
        // The handler is rebuilt for each case so the new trace setting takes effect.
        // C:\dumps\dump.txt maps to drive_c/dumps/dump.txt on the host.
        FreeTraceHandler();
        SetTraceEnabled(c.trace);
        InitTraceHandler(0);
        TPelloryHandler& h = *TraceHandler();
        h.SetwsDumpFilePath(QStringLiteral("C:\\dumps"));
        h.SetwsDumpFileName(QStringLiteral("dump"));
        h.SetwsDumpFileExt(QStringLiteral("txt"));
        h.bCreateReport = false;
        h.MsgIconType = 1;
        RF_Settings(services).SaveLogOnFailedRestorePoint = c.saveLog;
        TScopedMsgBoxAnswers answers;
        EXPECT_NE(RF_CreateRestorePoint(services, QStringLiteral("Corvenna backup")), 0);
        EXPECT_EQ(QFile::exists(dump), c.saved) << c.saveLog << c.trace;
        EXPECT_EQ(h.MsgIconType, 1) << "the handler's own severity is kept";
        if (c.saved) {
            ASSERT_EQ(answers.Requests().size(), 1u);
            EXPECT_TRUE(answers.Requests()[0].Text.contains(QStringLiteral("Restore Point returned an error.")));
            // The saved-log notice uses the warning icon.
            EXPECT_EQ(answers.Requests()[0].Style & MB_ICONMASK, std::uint32_t(MB_ICONWARNING));
        } else {
            EXPECT_TRUE(answers.Requests().empty());
        }
    }
    FreeTraceHandler();
    SetTraceEnabled(traceWasOn);
}

TEST_F(BackupTest, FlushRootKeysWritesEveryRootsHiveAndReportsAFailedOne)
{
    struct Row
    {
        HKEY root;
        const char* file;
    };
    // The user hive writes user.reg and the machine hive system.reg. The value must be missing
    // before the flush and present after it.
    for (const Row& r : {Row{HKEY_CURRENT_USER, "user.reg"}, Row{HKEY_LOCAL_MACHINE, "system.reg"}}) {
        ASSERT_EQ(
            SetTextAt(r.root, QStringLiteral("Software\\FlushCheck"), QStringLiteral("written"), QStringLiteral("yes")),
            ERROR_SUCCESS);
        EXPECT_FALSE(ReadAll(m_machine.HostPath(QString::fromLatin1(r.file))).contains("FlushCheck")) << r.file;
        EXPECT_TRUE(RF_FlushRootKeys()) << r.file;
        EXPECT_TRUE(ReadAll(m_machine.HostPath(QString::fromLatin1(r.file))).contains("FlushCheck")) << r.file;
    }

    // A hive that cannot reach its file is reported, and its change stays pending until it can.
    ASSERT_EQ(
        SetTextAt(HKEY_CURRENT_USER, QStringLiteral("Software\\FlushLater"), QStringLiteral("v"), QStringLiteral("1")),
        ERROR_SUCCESS);
    // A hook that fails every save step makes the flush report false. Clearing it lets the pending
    // change reach user.reg on the next flush.
    TRegistryStore::SetSaveFaultHook([](TRegistryStore::TSaveStep, const QString&) { return false; });
    EXPECT_FALSE(RF_FlushRootKeys());
    TRegistryStore::SetSaveFaultHook({});
    EXPECT_FALSE(ReadAll(m_machine.HostPath(QStringLiteral("user.reg"))).contains("FlushLater"));
    EXPECT_TRUE(RF_FlushRootKeys());
    EXPECT_TRUE(ReadAll(m_machine.HostPath(QStringLiteral("user.reg"))).contains("FlushLater"));
}
