#include "engine/uFilePathCheckW.h"

#include "foundation/uFolders.h"
#include "platform/uDriveMap.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

using namespace cvn;

namespace {

/// A machine with a few programs, a 32-bit program, a leftover folder and drives of every kind:
/// D: CD-ROM, E: removable, F: of unknown type, H: network; there is no G:.
class FilePathCheckTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_machine = std::make_unique<test::TTempMachine>();
        test::TTempMachine& m = *s_machine;
        m.File(QStringLiteral("windows/notepad.exe"))
            .File(QStringLiteral("windows/system32/shell32.dll"))
            .File(QStringLiteral("windows/system32/kernel32.dll"))
            .File(QStringLiteral("windows/syswow64/wow32only.dll"))
            .File(QStringLiteral("Program Files/App/app.exe"))
            .File(QStringLiteral("Program Files/Common Files/Shared/common64.dll"))
            .File(QStringLiteral("Program Files (x86)/Old32/old.exe"))
            .File(QStringLiteral("Program Files (x86)/Common Files/Shared/common32.dll"))
            .File(QStringLiteral("Program Files/Lumen Media/install.log"), "log")
            .File(QStringLiteral("users/Public/readme.txt"), "x")
            .Folder(QStringLiteral("windows/Help"));
        for (const char* d : {"drive_d", "drive_e", "drive_f", "drive_h"})
            QDir(m.Path()).mkpath(QString::fromLatin1(d));
        m.Drive('d', QStringLiteral("../drive_d"))
            .Drive('e', QStringLiteral("../drive_e"))
            .Drive('f', QStringLiteral("../drive_f"))
            .Drive('h', QStringLiteral("../drive_h"));
    }
    static void TearDownTestSuite() { s_machine.reset(); }

    void SetUp() override
    {
        s_machine->Open();
        TDriveMap& drives = TMachine::Current().Drives();
        drives.SetDriveType(QLatin1Char('D'), TDriveType::CdRom);
        drives.SetDriveType(QLatin1Char('E'), TDriveType::Removable);
        drives.SetDriveType(QLatin1Char('F'), TDriveType::Unknown);
        drives.SetDriveType(QLatin1Char('H'), TDriveType::Remote);
        InitFilePathCheck();
    }
    void TearDown() override { TMachine::Close(); }

    static std::unique_ptr<test::TTempMachine> s_machine;
};

std::unique_ptr<test::TTempMachine> FilePathCheckTest::s_machine;

QStringList ToList(const TWStrList& l)
{
    QStringList out;
    for (const QString& s : l)
        out << s;
    return out;
}

struct TPathCase
{
    const char16_t* text;
    bool expand;
    const char16_t* invalidPath; // what GetInvalidPath reports; empty: nothing
};

TEST_F(FilePathCheckTest, InvalidPathOfRegistryTexts)
{
    const TPathCase cases[] = {
        // Programs with arguments, quoted and not: the existing program decides.
        {u"\"C:\\Program Files\\App\\app.exe\" -run", true, u""},
        {u"C:\\Program Files\\App\\app.exe -run /x", true, u""},
        {u"'C:\\Program Files\\App\\app.exe' arg", true, u""},
        {u"\"C:\\Program Files\\Gone\\app.exe\" -run", true, u"C:\\Program Files\\Gone\\app.exe"},
        // Two missing quoted paths: the rightmost is reported.
        {u"\"C:\\Program Files\\Gone\\a.exe\" \"C:\\Program Files\\Away\\b.exe\"", true,
         u"C:\\Program Files\\Away\\b.exe"},
        // Icon forms: the path part stops before the resource index.
        {u"%SystemRoot%\\system32\\shell32.dll,12", true, u""},
        {u"%SystemRoot%\\system32\\nothere.dll,-12", true, u"%SystemRoot%\\system32\\nothere.dll"},
        {u"\"%ProgramFiles%\\App\\app.exe\",0", true, u""},
        // rundll32 lines: the DLL with its entry point and arguments.
        {u"rundll32.exe C:\\windows\\system32\\shell32.dll,Control_RunDLL x", true, u""},
        {u"rundll32.exe C:\\windows\\system32\\gone.dll,Entry arg", true, u"C:\\windows\\system32\\gone.dll"},
        {u"%SystemRoot%\\system32\\rundll32.exe %SystemRoot%\\system32\\shell32.dll,Options_RunDLL 1", true,
         u"%SystemRoot%\\system32\\rundll32.exe"},
        // The 32-bit program-files folder and syswow64.
        {u"%ProgramFiles%\\Old32\\old.exe", true, u""},
        {u"%CommonProgramFiles%\\Shared\\common32.dll", true, u""},
        {u"%ProgramFiles%\\Nope\\x.exe", true, u"%ProgramFiles%\\Nope\\x.exe"},
        {u"C:\\windows\\system32\\wow32only.dll", true, u""},
        {u"%SystemRoot%\\System32\\wow32only.dll", true, u""},
        {u"C:\\Windows\\System32\\nowhere.dll", true, u"C:\\Windows\\System32\\nowhere.dll"},
        // Short names, and a program named without its extension.
        {u"C:\\PROGRA~1\\App\\app.exe", true, u""},
        {u"C:\\PROGRA~2\\Old32\\old.exe -s", true, u""},
        {u"C:\\windows\\notepad", true, u""},
        // Drives that cannot be judged (CD-ROM, removable, unknown, and a letter the machine does
        // not map) are never reported; a network drive is judged.
        {u"D:\\setup\\gone.exe", true, u""},
        {u"E:\\x.exe", true, u""},
        {u"F:\\Tools\\t.exe", true, u""},
        {u"H:\\share\\gone.exe", true, u"H:\\share\\gone.exe"},
        {u"G:\\Stuff\\x.exe", true, u""},
        // A missing file in an existing folder: the whole candidate.
        {u"C:\\Program Files\\Lumen Media\\lumen.exe", true, u"C:\\Program Files\\Lumen Media\\lumen.exe"},
        {u"C:\\Program Files\\Lumen Media\\lumen.exe /tray", true, u"C:\\Program Files\\Lumen Media\\lumen.exe"},
        // A missing folder below an existing one.
        {u"C:\\Program Files (x86)\\Oldware\\ow.exe", true, u"C:\\Program Files (x86)\\Oldware\\ow.exe"},
        // Per-user variables are not judged unless asked for.
        {u"%APPDATA%\\Vendor\\missing.exe", true, u""},
        // Value names: variables are neither anchors nor expanded.
        {u"%SystemRoot%\\gone.dll", false, u""},
        {u"C:\\gone\\x.dll", false, u"C:\\gone\\x.dll"},
        // Texts without a path.
        {u"", true, u""},
        {u"C", true, u""},
        {u"C:\\", true, u""},
        {u"C:\\\\", true, u""},
        {u"just some words", true, u""},
        {u"%NOSUCHVAR%\\x.exe", true, u""},
        {u"C:\\\"", true, u""},
    };
    TFilePathCheckW check;
    for (const TPathCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QString path = QStringLiteral("junk");
        check.GetInvalidPath(path, text, c.expand);
        EXPECT_EQ(path, QString::fromUtf16(c.invalidPath)) << text.toStdString();
    }
}

TEST_F(FilePathCheckTest, APassGivesTheAnswersOfTheDisk)
{
    // Inside a pass the answers are remembered, and below a missing folder nothing is looked at:
    // texts whose components Windows rewrites ("..", ".", trailing dots, doubled or forward
    // slashes), files used as folders, short names and case variants must still come out as
    // without a pass, the first time and from memory.
    const char16_t* texts[] = {
        u"C:\\Gone\\..\\windows\\notepad.exe",
        u"C:\\Gone\\.\\x.exe",
        u"C:\\windows\\.\\notepad.exe",
        u"C:\\windows\\notepad.exe.",
        u"C:\\windows.\\notepad.exe",
        u"C:\\windows \\notepad.exe",
        u"C:\\\\windows\\notepad.exe",
        u"C:\\windows/system32\\shell32.dll",
        u"C:\\WINDOWS\\NOTEPAD.EXE",
        u"c:\\Windows\\System32\\SHELL32.dll,1",
        u"C:\\windows\\notepad.exe\\sub\\x.dll",
        u"C:\\windows\\notepad\\x.dll",
        u"C:\\PROGRA~1\\Gone\\x.exe",
        u"C:\\PROGRA~1\\App\\app",
        u"C:\\Program Files\\App",
        u"C:\\Program Files\\App\\app -x",
        u"C:\\Program Files\\Gone\\x.exe C:\\Program Files\\Gone\\y.exe",
        u"C:\\Program Files\\Gone\\Deeper\\x.exe /a C:\\Program Files\\App\\app.exe",
        u"C:\\Program Files (x86)\\Old32\\old.exe",
        u"%ProgramFiles%\\Old32\\old.exe",
        u"%SystemRoot%\\system32\\wow32only.dll",
        u"G:\\Stuff\\x.exe",
        u"H:\\share\\gone.exe",
        u"Z:\\tmp\\x.exe",
        u"C:\\Program Files\\Gone\\\xD83D\xDE00.exe",
        u"C:\\windows\\\xD800notepad.exe",
    };
    auto answers = [&] {
        QStringList out;
        TFilePathCheckW check;
        for (const char16_t* text : texts) {
            TWStrList invalid;
            TWStrList valid;
            const bool bad = check.CheckPathString(QString::fromUtf16(text), &invalid, &valid, true);
            out << QStringList{bad ? QStringLiteral("bad") : QStringLiteral("ok"), ToList(invalid).join(u'|'),
                               ToList(valid).join(u'|')}
                       .join(u'\t');
        }
        return out;
    };
    const QStringList outside = answers();
    BeginPathCheckPass();
    const QStringList first = answers();
    const QStringList remembered = answers();
    EndPathCheckPass();
    EXPECT_EQ(first, outside);
    EXPECT_EQ(remembered, outside);
}

TEST_F(FilePathCheckTest, APassForgetsWhatTheLastOneSaw)
{
    const QString text = QStringLiteral("\"C:\\Program Files\\Later\\Bin\\later.exe\" /run");
    const QString folder = s_machine->HostPath(QStringLiteral("drive_c/Program Files/Later"));
    TFilePathCheckW check;
    QString path;
    BeginPathCheckPass();
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, QStringLiteral("C:\\Program Files\\Later\\Bin\\later.exe"));
    EndPathCheckPass();

    // Made between two passes, below a folder the first pass found missing.
    s_machine->File(QStringLiteral("Program Files/Later/Bin/later.exe"));
    BeginPathCheckPass();
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, QString());
    EndPathCheckPass();

    // Outside a pass every check looks at the disk.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, QStringLiteral("C:\\Program Files\\Later\\Bin\\later.exe"));
    s_machine->File(QStringLiteral("Program Files/Later/Bin/later.exe"));
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, QString());
    EXPECT_TRUE(QDir(folder).removeRecursively());
}

/// While the check of one path has looked its folder's parent up, another check records the parent.
std::atomic<bool> g_recording{false};
void RecordAppMeanwhile(const QString& parent)
{
    if (g_recording.load() || parent.compare(QStringLiteral("C:\\Program Files\\App"), Qt::CaseInsensitive) != 0)
        return;
    g_recording.store(true);
    TFilePathCheckW other;
    TWStrList invalid;
    TWStrList valid;
    (void)other.CheckPathString(QStringLiteral("C:\\Program Files\\App\\app.exe"), &invalid, &valid, true);
    g_recording.store(false);
}

TEST_F(FilePathCheckTest, AParentRecordedByAnotherCheckMeanwhileLeavesTheFolderFound)
{
    s_machine->File(QStringLiteral("Program Files/App/Tools/tool.exe"));
    TFilePathCheckW check;
    QString path = QStringLiteral("unset");
    BeginPathCheckPass();
    SetFolderLookupHook(&RecordAppMeanwhile);
    check.GetInvalidPath(path, QStringLiteral("C:\\Program Files\\App\\Tools\\tool.exe"), true);
    QString again = QStringLiteral("unset");
    check.GetInvalidPath(again, QStringLiteral("C:\\Program Files\\App\\Tools\\tool.exe"), true);
    SetFolderLookupHook(nullptr);
    EndPathCheckPass();
    EXPECT_EQ(path, QString());
    EXPECT_EQ(again, QString()); // and the pass did not remember the folder as missing
    EXPECT_TRUE(QDir(s_machine->HostPath(QStringLiteral("drive_c/Program Files/App/Tools"))).removeRecursively());
}

TEST_F(FilePathCheckTest, PathPartsOfValidCandidates)
{
    TFilePathCheckW check;
    TWStrList invalid;
    TWStrList valid;
    EXPECT_FALSE(check.CheckPathString(QStringLiteral("C:\\Program Files\\App\\app.exe -run"), &invalid, &valid, true));
    EXPECT_EQ(ToList(valid), QStringList{QStringLiteral("C:\\Program Files\\App\\app.exe")});
    EXPECT_EQ(invalid.GetCount(), 0);

    EXPECT_FALSE(
        check.CheckPathString(QStringLiteral("%SystemRoot%\\system32\\shell32.dll,12"), &invalid, &valid, true));
    EXPECT_EQ(ToList(valid), QStringList{QStringLiteral("%SystemRoot%\\system32\\shell32.dll")});

    // A drive root followed by a quote is a candidate of its own and valid on a present drive.
    EXPECT_FALSE(check.CheckPathString(QStringLiteral("C:\\\""), &invalid, &valid, true));
    EXPECT_EQ(ToList(valid), QStringList{QStringLiteral("C:\\")});

    // Lists given are cleared; absent lists are allowed.
    EXPECT_TRUE(check.CheckPathString(QStringLiteral("C:\\Gone\\a.exe;C:\\windows"), &invalid, &valid, true));
    EXPECT_EQ(ToList(invalid), QStringList{QStringLiteral("C:\\Gone\\a.exe")});
    EXPECT_EQ(ToList(valid), QStringList{QStringLiteral("C:\\windows")});
    EXPECT_TRUE(check.CheckPathString(QStringLiteral("C:\\Gone\\a.exe"), nullptr, nullptr, true));
}

TEST_F(FilePathCheckTest, CandidatesAreCutRightmostFirst)
{
    TFilePathCheckW check;
    TWStrList list;
    ASSERT_TRUE(check.ExtractPathCandidates(QStringLiteral("\"C:\\a b\\x.exe\" -in \"D:\\data\\in.txt\" /o:C:\\out"),
                                            &list, true));
    EXPECT_EQ(ToList(list), (QStringList{QStringLiteral("C:\\out"), QStringLiteral("D:\\data\\in.txt"),
                                         QStringLiteral("C:\\a b\\x.exe")}));

    // Variables whose value is a drive path anchor candidates only when asked to.
    ASSERT_TRUE(check.ExtractPathCandidates(QStringLiteral("x;%windir%\\a.dll;%SystemRoot%\\b.dll"), &list, true));
    EXPECT_EQ(ToList(list), (QStringList{QStringLiteral("%SystemRoot%\\b.dll"), QStringLiteral("%windir%\\a.dll;")}));
    EXPECT_FALSE(check.ExtractPathCandidates(QStringLiteral("x;%windir%\\a.dll"), &list, false));
    EXPECT_EQ(list.GetCount(), 0);

    // An apostrophe before the candidate ends it at the next apostrophe; control characters end it.
    ASSERT_TRUE(check.ExtractPathCandidates(QStringLiteral("'C:\\x\\y.exe' z"), &list, true));
    EXPECT_EQ(ToList(list), QStringList{QStringLiteral("C:\\x\\y.exe")});
    ASSERT_TRUE(check.ExtractPathCandidates(QStringLiteral("C:\\x\\y.exe\tmore"), &list, true));
    EXPECT_EQ(ToList(list), QStringList{QStringLiteral("C:\\x\\y.exe")});

    EXPECT_FALSE(check.ExtractPathCandidates(QStringLiteral("x"), &list, true));
    EXPECT_FALSE(check.ExtractPathCandidates(QStringLiteral("C:\\x"), nullptr, true));
}

TEST_F(FilePathCheckTest, ACandidateEndsAtANul)
{
    // String data with an extra terminator, or a terminator and leftover bytes, ends at the NUL
    // for every program; the items of a multi-string read with its NULs are paths of their own.
    struct TCase
    {
        QString text;
        bool expand;
        QString invalidPath; // what GetInvalidPath reports; empty: nothing
        QStringList candidates;
    };
    const QString nul(QChar(u'\0'));
    const QString app = QStringLiteral("C:\\Program Files\\App\\app.exe");
    const QString gone = QStringLiteral("C:\\Program Files\\Gone\\app.exe");
    const QString shell = QStringLiteral("%SystemRoot%\\system32\\shell32.dll,12");
    const TCase cases[] = {
        {app + nul, true, {}, {app}},
        {app + nul + nul, true, {}, {app}},
        {app + nul + QStringLiteral("garbage"), true, {}, {app}},
        {QStringLiteral("C:\\windows") + nul, true, {}, {QStringLiteral("C:\\windows")}},
        {u'"' + app + QStringLiteral("\" -run") + nul + QStringLiteral("x"), true, {}, {app}},
        {shell + nul, true, {}, {shell}},
        {gone + nul + QStringLiteral("garbage"), true, gone, {gone}},
        // Items of a multi-string: each is judged, the rightmost invalid one reported.
        {app + nul + QStringLiteral("C:\\windows\\notepad.exe"),
         true,
         {},
         {QStringLiteral("C:\\windows\\notepad.exe"), app}},
        {gone + nul + app, true, gone, {app, gone}},
        // Value names are cut the same way.
        {app + nul, false, {}, {app}},
    };
    TFilePathCheckW check;
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString(c.text).replace(nul, QStringLiteral("<NUL>")).toStdString());
        QString path = QStringLiteral("junk");
        check.GetInvalidPath(path, c.text, c.expand);
        EXPECT_EQ(path, c.invalidPath);
        TWStrList list;
        EXPECT_EQ(check.ExtractPathCandidates(c.text, &list, c.expand), !c.candidates.isEmpty());
        EXPECT_EQ(ToList(list), c.candidates);
    }
}

TEST_F(FilePathCheckTest, PerUserPathsAreCheckedOnRequest)
{
    TFilePathCheckW check;
    QString part;
    EXPECT_FALSE(check.CheckCandidate(QStringLiteral("%APPDATA%\\Vendor\\missing.exe"), part, true));
    EXPECT_EQ(part, QStringLiteral("%APPDATA%\\Vendor\\missing.exe"));
    check.bCheckUserEnvVarPaths = true;
    EXPECT_TRUE(check.CheckCandidate(QStringLiteral("%APPDATA%\\Vendor\\missing.exe"), part, true));
    EXPECT_EQ(part, QStringLiteral("%APPDATA%\\Vendor\\missing.exe"));
}

TEST_F(FilePathCheckTest, TheLastCandidatesVariablesCanBeRead)
{
    // Candidate checked, then whether it held a variable of the table and whether the deciding one
    // is a per-user variable; each check forgets what the one before it saw.
    struct TCase
    {
        const char* candidate;
        bool envVar;
        bool perUser;
    };
    const TCase cases[] = {
        {"%APPDATA%\\Vendor\\missing.exe", true, true},
        {"C:\\windows\\notepad.exe", false, false},
        {"%ProgramFiles%\\App\\app.exe", true, false},
        {"%NotAVariable%\\x.exe", false, false},
    };
    TFilePathCheckW check;
    EXPECT_FALSE(check.bPathContainsEnvVar());
    EXPECT_FALSE(check.bPathContainsEnvVarUser());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.candidate);
        QString part;
        (void)check.CheckCandidate(QString::fromLatin1(c.candidate), part, true);
        EXPECT_EQ(check.bPathContainsEnvVar(), c.envVar);
        EXPECT_EQ(check.bPathContainsEnvVarUser(), c.perUser);
    }
}

TEST_F(FilePathCheckTest, RetriesFollowTheFlag)
{
    TFilePathCheckW check;
    check.bTryWow64Paths = false;
    QString part;
    EXPECT_TRUE(check.CheckCandidate(QStringLiteral("C:\\windows\\system32\\wow32only.dll"), part, true));
    EXPECT_TRUE(check.CheckCandidate(QStringLiteral("%ProgramFiles%\\Old32\\old.exe"), part, true));
    EXPECT_TRUE(check.bPathContainsProgramFiles);
    check.bTryWow64Paths = true;
    EXPECT_FALSE(check.CheckCandidate(QStringLiteral("%ProgramFiles%\\Old32\\old.exe"), part, true));
    EXPECT_EQ(part, QStringLiteral("%ProgramFiles%\\Old32\\old.exe"));
}

TEST_F(FilePathCheckTest, ReportLastInvalidWhenAsked)
{
    TFilePathCheckW check;
    check.bReportFirstInvalid = false;
    QString path;
    check.GetInvalidPath(path, QStringLiteral("C:\\Gone\\a.exe C:\\Away\\b.exe"), true);
    EXPECT_EQ(path, QStringLiteral("C:\\Gone\\a.exe"));
}

TEST_F(FilePathCheckTest, TablesComeFromTheMachine)
{
    EXPECT_EQ(PathCheckDriveLetters(), QStringLiteral("CDEFH"));
    EXPECT_TRUE(IsSkippedDrive(QStringLiteral("d:\\x")));
    EXPECT_FALSE(IsSkippedDrive(QStringLiteral("C:\\x")));
}

TEST_F(FilePathCheckTest, DriveRootsFilesAndFolders)
{
    // Drives C, D, E, F and H exist; G does not.
    const std::pair<const char16_t*, bool> roots[] = {
        {u"C", true},      {u"c:", true},   {u"C:\\", true}, {u"h:\\", true}, {u"G:\\", false},
        {u"C:\\x", false}, {u"C:/", false}, {u"CC", false},  {u"", false},
    };
    for (const auto& [text, root] : roots)
        EXPECT_EQ(IsExistingDriveRoot(QString::fromUtf16(text)), root) << QString::fromUtf16(text).toStdString();

    struct TCase
    {
        const char16_t* path;
        bool exists;
        bool folder;
    };
    const TCase cases[] = {
        {u"C:\\", true, true},
        {u"d:", true, true},
        {u"C:\\windows\\Help", true, true},
        {u"C:\\windows\\notepad.exe", true, false},
        {u"C:\\windows\\notepad", true, false}, // a known extension completes it
        {u"C:\\windows\\system32\\shell32", true, false},
        {u"C:\\users\\Public\\readme", false, false}, // ".txt" is not a program's extension
        {u"C:\\Gone\\a.exe", false, false},
        {u"G:\\", false, false},
        {u"", false, false},
    };
    for (const TCase& c : cases) {
        bool folder = !c.folder;
        EXPECT_EQ(FileOrFolderExists(QString::fromUtf16(c.path), folder), c.exists)
            << QString::fromUtf16(c.path).toStdString();
        EXPECT_EQ(folder, c.folder) << QString::fromUtf16(c.path).toStdString();
    }
}

TEST_F(FilePathCheckTest, EnvVarTableFlags)
{
    TEnvVarNamesList list;
    const int a = list.Add(QStringLiteral("%a%"));
    list.Add(QStringLiteral("%b%"));
    list.SetFlags(a, EnvVarPerUser);
    list.SetFlags(a, EnvVarDrive);
    list.SetFlags(7, EnvVarDrive);
    EXPECT_EQ(list.Flags(a), EnvVarPerUser | EnvVarDrive);
    EXPECT_EQ(list.Flags(1), 0);
    EXPECT_EQ(list.Flags(5), 0);
    list.Clear(); // frees the flag bytes (checked by the sanitizer builds)
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(FilePathCheckTest, SystemPathSearch)
{
    QString found;
    EXPECT_TRUE(FindInSystemPath(QStringLiteral("notepad.exe"), found));
    EXPECT_TRUE(found.endsWith(QStringLiteral("notepad.exe"), Qt::CaseInsensitive)) << found.toStdString();
    EXPECT_TRUE(FindInSystemPath(QStringLiteral("shell32"), found));
    EXPECT_TRUE(found.endsWith(QStringLiteral("shell32.dll"), Qt::CaseInsensitive)) << found.toStdString();
    EXPECT_FALSE(FindInSystemPath(QStringLiteral("nosuchprogram"), found));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(FindInSystemPath(QString(), found));
}

TEST_F(FilePathCheckTest, SeparatorCharacters)
{
    const QString separators = QStringLiteral(" ,;:'`!@#$%^&()=[]{}");
    for (QChar c : separators)
        EXPECT_TRUE(IsPathSeparatorChar(c)) << c.toLatin1();
    for (QChar c : QStringLiteral("\\._-/a\"*"))
        EXPECT_FALSE(IsPathSeparatorChar(c)) << c.toLatin1();
}

} // namespace

namespace {

QString Repeated(const QString& head, const QString& part, int times, const QString& tail = QString())
{
    QString s = head;
    for (int i = 0; i < times; ++i)
        s += part;
    return s + tail;
}

} // namespace

// Texts of thousands of names or arguments: below a missing folder nothing is looked at again, so
// the answers come at the cost of the text's length and are those a name-by-name walk gives; a
// text that would need more prefix tests than the bound allows is not judged (no finding), in a
// scan pass and outside one.
TEST_F(FilePathCheckTest, LongTextsAreJudgedWithinABoundedNumberOfTests)
{
    for (const bool pass : {false, true}) {
        if (pass)
            BeginPathCheckPass();
        TFilePathCheckW check;
        QString path;
        // Every prefix below C:\a is missing: the whole text is the invalid path.
        const QString deep = Repeated(QStringLiteral("C:"), QStringLiteral("\\a"), 6000);
        check.GetInvalidPath(path, deep, true);
        EXPECT_EQ(path, deep) << "pass " << pass;
        // Below a present file the rest are its arguments.
        check.GetInvalidPath(path, Repeated(QStringLiteral("C:\\windows\\notepad.exe"), QStringLiteral("\\a"), 6000),
                             true);
        EXPECT_EQ(path, QString()) << "pass " << pass;
        // A missing program in a present folder with many arguments after it: still judged.
        check.GetInvalidPath(path, Repeated(QStringLiteral("C:\\windows\\gone.exe"), QStringLiteral(" -x"), 100), true);
        EXPECT_EQ(path, QStringLiteral("C:\\windows\\gone.exe")) << "pass " << pass;
        // More splits than the bound in one present folder: not judged.
        check.GetInvalidPath(
            path,
            Repeated(QStringLiteral("C:\\windows\\"), QStringLiteral("x "), MaxPathSplits + 10, QStringLiteral("x")),
            true);
        EXPECT_EQ(path, QString()) << "pass " << pass;
        // The bound is per text: the next text is judged again.
        check.GetInvalidPath(path, QStringLiteral("C:\\windows\\missing.dll"), true);
        EXPECT_EQ(path, QStringLiteral("C:\\windows\\missing.dll")) << "pass " << pass;
        // Many anchors in one text: each is a candidate, and the rightmost invalid one is reported.
        check.GetInvalidPath(
            path,
            Repeated(QString(), QStringLiteral("C:\\windows\\notepad.exe "), 3000, QStringLiteral("C:\\no\\x.exe")),
            true);
        EXPECT_EQ(path, QStringLiteral("C:\\no\\x.exe")) << "pass " << pass;
        if (pass)
            EndPathCheckPass();
    }
}
