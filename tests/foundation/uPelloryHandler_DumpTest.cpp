/*
 * Checks how TPelloryHandler writes its dump file and shows its error box. The DumpTest fixture
 * points CVN_PROGRAM_DIR at a temporary host folder and opens a TTempMachine with drive Z mapped
 * to the host root, a user registry hive from kUserHive and a few folders. It frees any handler
 * before and after each test. Most tests build a handler directly, often aimed at
 * C:\dumps\dump.txt through UseDumpFolder, call HandleException and then read the dump back from
 * its host path. TScopedMsgBoxAnswers answers each box and records what it was asked. Other tests
 * cover the dump name setters, report path expansion, the settings file reader and the box title.
 */
#include "foundation/uPelloryHandler.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uMsgBox.h"
#include "foundation/uPelloryIniFile.h"
#include "platform/uCvnException.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Returns an empty array when the file cannot be opened, so a missing dump fails the content
// checks instead of throwing.
QByteArray ReadHost(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the bytes as UTF-16 in host byte order; the division drops an odd last byte.
QString Utf16Text(const QByteArray& bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

// Two keys: the upper one holds a string value and a dword value, and the lower one is its only
// subkey, which the dump reports as "2 values, 1 subkeys". The string's content must never show in
// the dump. Its size does, as 16 bytes: seven characters plus a terminating NUL, at two bytes
// each.
const char* const kUserHive = R"reg([Software\\Corvenna] 1700000000
"Secret"="hunter2"
"Count"=dword:0000002a

[Software\\Corvenna\\Sub] 1700000000
)reg";

/// A machine with the program folder on the host (CVN_PROGRAM_DIR, seen through Z:) and a
/// handler that writes its dump into C:\dumps.
class DumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv returns a null array when the variable is unset. TearDown uses this to tell
        // unset from set-but-empty when it restores the variable.
        m_oldProgramDir = qgetenv("CVN_PROGRAM_DIR");
        qputenv("CVN_PROGRAM_DIR", m_program.path().toUtf8());
        // Drive Z shows the host root, so the program folder on the host can also be reached from
        // inside the machine.
        m_machine.Drive('z', QStringLiteral("/"))
            .User(QString::fromLatin1(kUserHive))
            .Folder(QStringLiteral("users/demo/Desktop"))
            .Folder(QStringLiteral("users/demo/AppData/Roaming"))
            .Folder(QStringLiteral("dumps"))
            .Open();
        // Tests that need the global handler create it themselves with InitTraceHandler.
        FreeTraceHandler();
        SetTraceEnabled(true);
    }
    void TearDown() override
    {
        FreeTraceHandler();
        SetTraceEnabled(true);
        if (m_oldProgramDir.isNull())
            qunsetenv("CVN_PROGRAM_DIR");
        else
            qputenv("CVN_PROGRAM_DIR", m_oldProgramDir);
    }
    // Host path of a file in the program folder, outside the machine.
    QString ProgramFile(const QString& name) const { return m_program.path() + QLatin1Char('/') + name; }
    void WriteProgramFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(ProgramFile(name));
        // An ASSERT inside a helper ends only the helper, so the test goes on even when the write
        // fails.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    /// A handler with a fixed dump file C:\dumps\dump.txt.
    static void UseDumpFolder(TPelloryHandler& h, bool unicode)
    {
        h.SetwsDumpFilePath(QStringLiteral("C:\\dumps"));
        h.SetwsDumpFileName(QStringLiteral("dump"));
        h.SetwsDumpFileExt(QStringLiteral("txt"));
        h.bDumpFileUnicode = unicode;
        h.bCreateReport = false;
    }
    // Host location of C:\dumps\dump.txt under the machine's drive_c folder.
    QString DumpHost() const { return m_machine.HostPath(QStringLiteral("drive_c/dumps/dump.txt")); }

    QTemporaryDir m_program;
    QByteArray m_oldProgramDir;
    TTempMachine m_machine;
};

} // namespace

// The report tool's settings say where the dump goes; an exception writes it with the trace block
// and the user is told where it is.
TEST_F(DumpTest, ExceptionWritesTheDumpWhereTheSettingsSay)
{
    // The report name carries a folder of its own, and OutputFolder picks the folder. Two registry
    // keys are listed, and the second one does not exist in the hive.
    WriteProgramFile(QStringLiteral("pellory.ini"), "[GENERAL]\r\n"
                                                    "ReportFileName=C:\\elsewhere\\crash\r\n"
                                                    "ReportFileExt=log\r\n"
                                                    "OutputFolder=2\r\n"
                                                    "DumpFileUnicode=1\r\n"
                                                    "[SYSTEM]\r\n"
                                                    "EnumProcesses=1\r\n"
                                                    "EnumVisibleWindows=0\r\n"
                                                    "[REGISTRY KEYS]\r\n"
                                                    "1=HKEY_CURRENT_USER\\Software\\Corvenna\r\n"
                                                    "2=HKEY_CURRENT_USER\\Software\\Missing\r\n");
    // Its password value must show as redacted in the dump.
    WriteProgramFile(QStringLiteral("settings.CVN"), "[Main]\r\nPassword=opensesame\r\n");

    InitTraceHandler(0);
    TPelloryHandler& h = *TraceHandler();
    // wsCaption becomes the title of the error box.
    h.wsCaption = QStringLiteral("Corvenna 1.0");
    int oks = 0;
    // Counts how often the handler runs OnOk after the box is answered.
    h.OnOk = [&](TPelloryHandler&) { ++oks; };
    {
        TPelloryIniFileReader reader(GetExeDirW() + QStringLiteral("pellory.ini"));
        EXPECT_EQ(reader.ReportFileName(), QStringLiteral("C:\\elsewhere\\crash"));
        // The name's folder part is dropped, and a dot is added before the extension. The result
        // is the program folder plus "crash.log", the same folder that SetSaveDumpPathTo(2) gives
        // in DumpNameSetters.
        reader.ApplyToHandler(h);
        EXPECT_EQ(reader.wsDumpFileNameFull(), GetExeDirW() + QStringLiteral("crash.log"));
    }
    EXPECT_TRUE(h.bDumpFileUnicode);
    EXPECT_TRUE(h.bEnumProcesses);
    EXPECT_FALSE(h.bEnumVisibleWindows);
    // EnumProcessModules is not named in the file, so it reads as off.
    EXPECT_FALSE(h.bEnumProcessModules);
    EXPECT_EQ(h.RegistryKeys.GetCount(), 2);
    // The wildcard matches settings.CVN in the program folder.
    EXPECT_TRUE(h.AddIniFile(GetExeDirW() + QStringLiteral("*.CVN")));

    std::string_view name;
    TraceEnter(name, "TCVN_main.FormCreate");
    TraceMsg("loading the settings");
    // The box is answered with IDOK. RunGuarded catches what the lambda throws and hands it to the
    // handler.
    TScopedMsgBoxAnswers answers{IDOK};
    RunGuarded([] { throw ECvnException(QStringLiteral("Index out of range (7)")); });

    const QByteArray bytes = ReadHost(ProgramFile(QStringLiteral("crash.log")));
    // FF FE is the UTF-16LE byte order mark, and the text is decoded from just after it.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << "a new dump with DumpFileUnicode 1 is UTF-16LE";
    const QString dump = Utf16Text(bytes.mid(2));
    // The exception line names the class chain from std::exception down to the thrown type,
    // followed by the message.
    EXPECT_TRUE(dump.contains(QStringLiteral(
        "Exception: std::exception => std::runtime_error => cvn::ECvnException  Index out of range (7)")))
        << dump.toStdString();
    // Registry values appear with their type and size only; kUserHive shows where the 16 comes
    // from.
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Secret\" = <REG_SZ, 16 bytes, redacted>"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("2 values, 1 subkeys")));
    // A listed key that is absent gets a notice in place of its values.
    EXPECT_TRUE(dump.contains(QStringLiteral("HKEY_CURRENT_USER\\Software\\Missing\r\n  (missing or not readable)")));
    EXPECT_TRUE(dump.contains(QStringLiteral("Password=<redacted>")));
    EXPECT_FALSE(dump.contains(QStringLiteral("hunter2"))) << "registry data never reaches the dump";
    EXPECT_FALSE(dump.contains(QStringLiteral("opensesame"))) << "settings values never reach the dump";
    EXPECT_TRUE(dump.contains(QStringLiteral("[Processes] (names only)")));
    EXPECT_FALSE(dump.contains(QStringLiteral("[Visible windows]")));
    // The trace block follows the system report and ends the file with its end marker and no CR LF
    // after it.
    const qsizetype trace = dump.indexOf(QStringLiteral("---------------TRACE----------------\r\n"));
    ASSERT_GE(trace, 0);
    EXPECT_GT(trace, dump.indexOf(QStringLiteral("-------------END SYSTEM REPORT--------------")));
    EXPECT_TRUE(dump.mid(trace).contains(QStringLiteral(" TCVN_main.FormCreate ->\r\n")));
    EXPECT_TRUE(dump.mid(trace).contains(QStringLiteral("loading the settings\r\n")));
    EXPECT_TRUE(dump.endsWith(QStringLiteral("-------------END TRACE--------------")));

    // One box per exception. Its text is the message, a blank line, then where the dump was
    // written.
    ASSERT_EQ(answers.Requests().size(), 1u);
    const TMsgBoxRequest& box = answers.Requests()[0];
    EXPECT_EQ(box.Caption, QStringLiteral("Corvenna 1.0"));
    EXPECT_EQ(box.Style, MB_ICONERROR);
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Index out of range (7)\r\n\r\n")));
    EXPECT_TRUE(box.Text.contains(QStringLiteral("Dump file is created: \"%1crash.log\"").arg(GetExeDirW())))
        << box.Text.toStdString();
    EXPECT_EQ(oks, 1);

    // A second exception appends to the same file.
    RunGuarded([] { throw std::logic_error("second"); });
    const QString again = Utf16Text(ReadHost(ProgramFile(QStringLiteral("crash.log"))).mid(2));
    EXPECT_TRUE(again.contains(QStringLiteral("std::exception => std::logic_error  second")));
    EXPECT_EQ(again.count(QStringLiteral("---------------TRACE----------------")), 2);
}

TEST_F(DumpTest, ExistingUtf8DumpStaysUtf8)
{
    // The dump file is created before the handler runs and starts with the UTF-8 byte order mark
    // EF BB BF.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(DumpHost()).path()));
    QFile f(DumpHost());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBFold dump");
    f.close();
    TPelloryHandler h;
    // Unicode is requested here, but the encoding of the existing file decides.
    UseDumpFolder(h, true);
    h.MsgIconType = 0;
    const std::runtime_error e("café");
    h.HandleException(nullptr, &e);
    const QByteArray bytes = ReadHost(DumpHost());
    // The new text is appended after the old content, separated by CR LF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFold dump\r\n"));
    EXPECT_TRUE(bytes.contains("---------------TRACE----------------\r\n")) << "UTF-8, not UTF-16";
    // The handler records the file's encoding by clearing the flag it was given.
    EXPECT_FALSE(h.bDumpFileUnicode) << "the file's own encoding wins";
}

TEST_F(DumpTest, TraceBlockVariants)
{
    {
        // Tracing off at the exception: the message text, and the disabled marker before the end.
        TPelloryHandler h;
        UseDumpFolder(h, false);
        h.MsgIconType = 0;
        // This text opens the dump, between a leading CR LF and a blank line.
        h.wsMessageText = QStringLiteral("Please restart the program and repeat the steps.");
        // Lines added with AddMessage reach the dump even while recording is off.
        h.AddMessage("kept line");
        h.SetbLogTrace(false);
        h.HandleException(nullptr, nullptr);
        // mid(3) skips the three-byte UTF-8 byte order mark at the start of a new UTF-8 dump.
        const QString dump = QString::fromUtf8(ReadHost(DumpHost()).mid(3));
        EXPECT_TRUE(dump.startsWith(QStringLiteral("\r\nPlease restart the program and repeat the steps.\r\n\r\n")));
        EXPECT_TRUE(dump.contains(QStringLiteral("kept line\r\n")));
        // With recording off, the trace block ends in a notice instead of trace lines.
        EXPECT_TRUE(dump.endsWith(QStringLiteral("*** Log trace is disabled\r\n-------------END TRACE--------------")))
            << dump.toStdString();
    }
    // Removing the file makes the second handler start a new dump instead of appending.
    QFile::remove(DumpHost());
    {
        TPelloryHandler h;
        UseDumpFolder(h, false);
        h.MsgIconType = 0;
        // With the trace not kept, the block holds only a notice, which runs straight into the end
        // marker with no CR LF between them.
        h.SetbSaveCodeTraceOnException(false);
        h.HandleException(nullptr, nullptr);
        const QString dump = QString::fromUtf8(ReadHost(DumpHost()).mid(3));
        EXPECT_TRUE(dump.endsWith(QStringLiteral(
            "---------------TRACE----------------\r\n*** Save log trace = false-------------END TRACE--------------")))
            << dump.toStdString();
    }
}

TEST_F(DumpTest, WithoutAnExceptionObject)
{
    TPelloryHandler h;
    UseDumpFolder(h, false);
    // bCreateReport and bAskOpenDump together make the box a yes-or-no question with a help
    // button.
    h.bCreateReport = true;
    h.wsMessageText = QStringLiteral("A full bug-report was created. Open it?");
    h.bAskOpenDump = true;
    int yes = 0, help = 0;
    h.OnYes = [&](TPelloryHandler&) { ++yes; };
    h.OnHelp = [&](TPelloryHandler&) { ++help; };
    // IDYES answers the box, which must run OnYes once.
    TScopedMsgBoxAnswers answers{IDYES};
    h.HandleException(nullptr, nullptr);
    // With no exception object, the exception line reads n/a.
    EXPECT_TRUE(QString::fromUtf8(ReadHost(DumpHost())).contains(QStringLiteral("Exception: n/a\r\n")));
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].Style, MB_ICONERROR | MB_YESNO | MB_HELP);
    // The path of the dump comes first, then a blank line and the handler's own message.
    EXPECT_EQ(
        answers.Requests()[0].Text,
        QStringLiteral("Dump file is created: \"C:\\dumps\\dump.txt\"\r\n\r\nA full bug-report was created. Open it?"));
    EXPECT_EQ(yes, 1);
    // PressHelp on the recorded request runs OnHelp after the box has already been answered.
    answers.Requests()[0].PressHelp();
    EXPECT_EQ(help, 1);
}

TEST_F(DumpTest, UnwritableFolderShowsOnlyTheCannotCreateBox)
{
    TPelloryHandler h;
    // The fixture does not map Q:, so the file cannot be created there.
    h.SetwsDumpFilePath(QStringLiteral("Q:\\nowhere"));
    h.SetwsDumpFileName(QStringLiteral("dump"));
    // The extension already has a dot, and the reported name shows that the dot is not doubled.
    h.SetwsDumpFileExt(QStringLiteral(".txt"));
    TScopedMsgBoxAnswers answers{IDOK};
    h.HandleException(nullptr, nullptr);
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].Text, QStringLiteral("Cannot create file: \"Q:\\nowhere\\dump.txt\""));
    // With no wsCaption set, the box title is "PelloryHandler".
    EXPECT_EQ(answers.Requests()[0].Caption, QStringLiteral("PelloryHandler"));
    EXPECT_EQ(answers.Requests()[0].Style, MB_ICONERROR);

    // With bCatchExceptions off, HandleException neither writes a dump nor shows a box.
    h.bCatchExceptions = false;
    h.HandleException(nullptr, nullptr);
    EXPECT_EQ(answers.Requests().size(), 1u) << "nothing at all while exceptions are not caught";
}

TEST_F(DumpTest, DumpNameSetters)
{
    TPelloryHandler h;
    // The default full name is debug.txt in the user's Desktop folder.
    EXPECT_TRUE(h.wsDumpFileNameFull().startsWith(QStringLiteral("C:\\users\\")));
    EXPECT_TRUE(h.wsDumpFileNameFull().endsWith(QStringLiteral("\\Desktop\\debug.txt")));
    // Pairs of the extension given and the expected end of the name: "log" gains a dot, while "x",
    // ".dmp" and "" come out as given.
    const std::pair<const char*, const char*> exts[] = {{"log", ".log"}, {"x", "x"}, {".dmp", ".dmp"}, {"", ""}};
    for (auto [in, out] : exts) {
        h.SetwsDumpFileExt(QString::fromLatin1(in));
        EXPECT_TRUE(h.wsDumpFileNameFull().endsWith(QStringLiteral("\\debug") + QString::fromLatin1(out))) << in;
    }
    // Only the last part of a name that includes folders is kept; the folder stays the Desktop.
    h.SetwsDumpFileName(QStringLiteral("C:\\other\\report"));
    EXPECT_TRUE(h.wsDumpFileNameFull().endsWith(QStringLiteral("\\Desktop\\report")));
    h.SetwsDumpFilePath(QStringLiteral("C:\\dumps"));
    // An empty folder leaves the previous folder in place.
    h.SetwsDumpFilePath(QString());
    EXPECT_EQ(h.wsDumpFileNameFull(), QStringLiteral("C:\\dumps\\report"));
    h.SetSaveDumpPathTo(7);
    EXPECT_EQ(h.wsDumpFileNameFull(), QStringLiteral("C:\\dumps\\report")) << "another value keeps the folder";
    // 3 selects the temp folder and 2 the program folder, while 7 changes nothing.
    h.SetSaveDumpPathTo(3);
    EXPECT_EQ(h.wsDumpFileNameFull(), GetTempDirW() + QStringLiteral("report"));
    h.SetSaveDumpPathTo(2);
    EXPECT_EQ(h.wsDumpFileNameFull(), GetExeDirW() + QStringLiteral("report"));
}

TEST_F(DumpTest, ReportPathsAreExpandedAndListedOnce)
{
    TPelloryHandler h;
    // The expanded folder has no trailing backslash.
    const QString appData = h.ExpandReportPath(QStringLiteral("CSIDL_APPDATA"));
    ASSERT_FALSE(appData.isEmpty());
    EXPECT_FALSE(appData.endsWith(QLatin1Char('\\')));
    EXPECT_TRUE(h.AddFolder(QStringLiteral("CSIDL_APPDATA\\Corvenna")));
    // This call differs only in case, so it counts as the same folder: it still returns true, and
    // one entry is stored with a trailing backslash added.
    EXPECT_TRUE(h.AddFolder(QStringLiteral("csidl_appdata\\CORVENNA")));
    EXPECT_EQ(h.Folders.GetCount(), 1);
    EXPECT_EQ(h.Folders.Strings(0), appData + QStringLiteral("\\Corvenna\\"));
    // The longest name wins: the desktop folder's own name, not the desktop followed by "DIRECTORY".
    EXPECT_EQ(h.ExpandReportPath(QStringLiteral("CSIDL_DESKTOPDIRECTORY\\x")),
              h.ExpandReportPath(QStringLiteral("CSIDL_DESKTOPDIRECTORY")) + QStringLiteral("\\x"));
    EXPECT_FALSE(h.ExpandReportPath(QStringLiteral("CSIDL_DESKTOPDIRECTORY")).endsWith(QStringLiteral("DIRECTORY")));
    // Names between percent signs are expanded from the environment, where SystemRoot is
    // C:\windows.
    EXPECT_EQ(h.ExpandReportPath(QStringLiteral("%SystemRoot%\\x.ini")), QStringLiteral("C:\\windows\\x.ini"));
    // An unknown name is left as written.
    EXPECT_EQ(h.ExpandReportPath(QStringLiteral("CSIDL_NOSUCH\\x")), QStringLiteral("CSIDL_NOSUCH\\x"));
    // An empty file name is refused. Names that differ only in case are accepted but kept once.
    EXPECT_FALSE(h.AddFile(QString()));
    EXPECT_TRUE(h.AddFile(QStringLiteral("C:\\a.txt")));
    EXPECT_TRUE(h.AddFile(QStringLiteral("c:\\A.TXT")));
    EXPECT_EQ(h.Files.GetCount(), 1);
}

TEST_F(DumpTest, MissingSettingsFileReadsAsEmpty)
{
    TPelloryHandler h;
    h.bEnumProcesses = true;
    h.AddFolder(QStringLiteral("C:\\keep"));
    // The file does not exist, so the reader finds no settings.
    TPelloryIniFileReader reader(QStringLiteral("C:\\nothing\\pellory.ini"));
    reader.ApplyToHandler(h);
    // Flags the file does not set are cleared, while lists it does not name are kept.
    EXPECT_FALSE(h.bEnumProcesses);
    EXPECT_FALSE(h.bDumpFileUnicode);
    EXPECT_EQ(h.Folders.GetCount(), 1) << "a list the file does not name stays";
    // No name and no extension: the dump gets the default name in the chosen folder.
    EXPECT_EQ(h.wsDumpFileNameFull(), GetTempDirW());
    // With no name and no extension, HandleException writes debug.txt into the temp folder.
    h.MsgIconType = 0;
    h.bCreateReport = false;
    h.HandleException(nullptr, nullptr);
    EXPECT_TRUE(FileExistsW(GetTempDirW() + QStringLiteral("debug.txt")));
}

// The box's window title is one line: the report's heading over several lines (the address, then a row
// of "=") gives its first line, and a heading that says nothing gives the program's name.
TEST_F(DumpTest, TheBoxTitleIsOneLineOfTheCaption)
{
    // A row of 73 equals signs, like the one under a report heading.
    const QString rule(73, QLatin1Char('='));
    const QString app = QCoreApplication::applicationName(); // the program's name where it runs
    // Each case gives a caption and the title the box must show for it.
    const struct
    {
        QString caption;
        QString title;
    } cases[] = {
        {QStringLiteral("Corvenna 11.3"), QStringLiteral("Corvenna 11.3")},
        {QStringLiteral("Corvenna 11.3 - Please send this report to help@example.org\r\n") + rule,
         QStringLiteral("Corvenna 11.3 - Please send this report to help@example.org")},
        {QStringLiteral("\r\n") + rule + QStringLiteral("\nCorvenna 11.3 \n") + rule, QStringLiteral("Corvenna 11.3")},
        {QStringLiteral("Corvenna\u2028second line"), QStringLiteral("Corvenna")},
        {rule + QStringLiteral("\r\n") + rule, app},
        {QString(), app},
    };
    // Each case gets a fresh handler answered with IDOK. The title is the first line that is
    // neither blank nor made only of equals signs, with trailing spaces removed; CR LF, LF and
    // U+2028 all end a line. When no such line exists, the program's name is used.
    for (const auto& c : cases) {
        TPelloryHandler h;
        UseDumpFolder(h, false);
        h.wsCaption = c.caption;
        TScopedMsgBoxAnswers answers{IDOK};
        h.HandleException(nullptr, nullptr);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Caption, c.title) << c.caption.toStdString();
        EXPECT_EQ(h.wsCaption, c.caption) << "the report keeps its heading as it is";
    }
}
