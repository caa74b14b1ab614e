/*
 * Tests the registry analyzers of each scan category against a fixed temporary Windows machine.
 * The fixture writes system and user hive text, files and a CD-ROM D: drive once per suite. Each
 * test reopens that machine, runs one category's analyzer through RunCategory, turns every finding
 * into a tab-joined line, and compares the sorted lines with expected rows. Walked respells those
 * expected rows the way the analyzer names its start keys. Further tests cover threaded runs
 * against main-thread runs, other users' hives, a Windows 7 machine, string data cut by a NUL, the
 * category factory, the search analyzer and run-command token extraction. SetUp must open the
 * machine before it changes the drive type and calls InitFilePathCheck and FillEnvVarTable, and
 * TearDown clears user hives before closing.
 */
#include "engine/analyz_reg3.h"

#include "driver/uDevEntryLine.h"
#include "engine/analyz_reg_invalidext.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uMultiThreader.h"
#include "foundation/Fileman.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "platform/uDriveMap.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uDemoManifest.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace cvn;
using enum TErrorType;

namespace {

/// The error kinds without their "it" prefix, joined by ",".
QString Kinds(const TErrorSet& errors)
{
    // SkipEmptyParts turns an empty error set into an empty list, so the result is "" and not a
    // lone separator; for example "itEmptyKey,itInvalidKeyName" becomes "EmptyKey,InvalidKeyName".
    QStringList names = dev::ErrorKindsText(errors).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& name : names)
        name.remove(0, 2);
    return names.join(QLatin1Char(','));
}

/// A finding as one line: full key, value name, error kinds, display text.
QString Line(TClassScanReg* w)
{
    // A finding without a report gets "?" as its kinds column, so it can match no expected row and
    // fails the comparison instead of dereferencing null.
    const TAnalyzerReport* r = AnalyzerReport(w);
    // The column order (key, value name, kinds, display text) must match Row, because whole lines
    // are compared as strings.
    return QStringList{dev::EntryKeyText(w->wsRegRootKey, w->wsRegPath), w->wsRegValueName,
                       r ? Kinds(r->ErrorSet) : QStringLiteral("?"), w->wsInvalidSubString}
        .join(QLatin1Char('\t'));
}

// Builds an expected line in Line's column order; `kinds` must list the kinds in the order Kinds
// produces them, e.g. "InvalidValueData,InvalidFilePath".
QString Row(const QString& key, const QString& value, const char* kinds, const QString& shown)
{
    return QStringList{key, value, QString::fromLatin1(kinds), shown}.join(QLatin1Char('\t'));
}

// Lets expectations use u"" literals; u"" yields an empty value-name or display-text column.
QString Row(const QString& key, const char16_t* value, const char* kinds, const char16_t* shown)
{
    return Row(key, QString::fromUtf16(value), kinds, QString::fromUtf16(shown));
}

/// Runs the analyzer of `category` in the main thread, as a scan without worker threads does.
QStringList RunCategory(TEntryType category, bool userHives = false)
{
    // The factory takes the category as a plain number, as AnalyzerFactoryTest also does.
    auto walker = NewCategoryAnalyzer(std::uint8_t(category));
    // A missing analyzer is reported here and an empty list is returned, so the caller's
    // comparison fails without a null dereference.
    EXPECT_NE(walker, nullptr);
    if (!walker)
        return {};
    QStringList out;
    // The found-callback appends to `out` by reference, which holds because Scan runs to its end
    // before this function returns.
    walker->SetMode(
        false, 1, [&out](TClassScanReg* w) { out << Line(w); }, nullptr, nullptr);
    // The reference dynamic_cast throws std::bad_cast if the analyzer is not a TClassScanRegA;
    // `userHives` true adds other users' roots under HKEY_USERS, as the SID test shows.
    dynamic_cast<TClassScanRegA&>(*walker).AddRoots(userHives);
    walker->Scan();
    // Any scan error fails the test and is printed one per line.
    EXPECT_TRUE(walker->ScanErrors.isEmpty()) << walker->ScanErrors.join(QLatin1Char('\n')).toStdString();
    // Sorted because the walk order (innermost key first for empty keys) differs from the order
    // expectations are written in, so the lists compare as sets.
    out.sort();
    return out;
}

/// `rows` as the analyzer of `category` names them (the part of a path its start keys cover as they
/// were added, in lower case), sorted.
QStringList Walked(TEntryType category, QStringList rows)
{
    // A second analyzer of the same category is built only to read its start keys; RunCategory has
    // already reported a missing one, so rows are returned unchanged.
    auto walker = NewCategoryAnalyzer(std::uint8_t(category));
    if (!walker)
        return rows;
    // Must add the same roots as RunCategory's default run, or KeysToScan would not match the keys
    // the walk reports.
    dynamic_cast<TClassScanRegA&>(*walker).AddRoots(false);
    for (QString& row : rows)
        row = test::AsWalkedFrom(walker->KeysToScan, row);
    // Sorted after rewriting, since lower-casing can change the order.
    rows.sort();
    return rows;
}

/// Runs the analyzers of `categories` in worker threads of a pool, as a threaded scan does.
QStringList RunThreaded(const std::vector<TEntryType>& categories, int maxThreads)
{
    TMultiThreader pool(QStringLiteral("ScReg"));
    pool.bFreeThreadsOnTerminate = false;
    (void)pool.SetMaxThreadsRun(maxThreads);
    QStringList out;
    for (TEntryType category : categories) {
        // Each thread builds and owns its own category analyzer, numbered like the factory's
        // categories.
        auto thread = std::make_unique<TThreadScanRegA>(std::uint8_t(category));
        // Every finding reported by a thread is appended as the same line RunCategory would
        // produce for it.
        thread->OnSyncFound = [&out](TThreadScanReg* t) { out << Line(t->ClassScanReg.get()); };
        // The same 1 that RunCategory hands to SetMode, so both runs search alike.
        thread->iMaxLevel = 1;
        // Must come before the roots are added and the thread is queued; with no analyzer it
        // throws ECvnException, as AnalyzerFactoryTest shows.
        thread->ConnectClassScanReg();
        dynamic_cast<TClassScanRegA&>(*thread->ClassScanReg).AddRoots(false);
        pool.Add(std::move(thread));
    }
    // `ended` flips only when the pool reports that all threads terminated.
    bool ended = false;
    // Set before StartAll so that an early end of all threads is not missed.
    pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
    pool.StartAll();
    // Waits with a limit of 60000; on timeout the test fails and whatever was collected so far is
    // compared.
    EXPECT_TRUE(WaitPumping([&ended] { return ended; }, 60000));
    out.sort();
    return out;
}

// Sorts an expected list that does not need Walked's key respelling.
QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

// Root prefixes carry their trailing backslash so that K can join them directly to a path.
constexpr char16_t HKLM[] = u"HKEY_LOCAL_MACHINE\\";
constexpr char16_t HKCU[] = u"HKEY_CURRENT_USER\\";

// K(HKLM, u"Software\\Good") gives "HKEY_LOCAL_MACHINE\\Software\\Good".
QString K(const char16_t* root, const char16_t* path)
{
    return QString::fromUtf16(root) + QString::fromUtf16(path);
}

// The trailing backslash lets a subkey name such as "left.exe" be appended directly.
const char16_t AppPaths[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char16_t WowAppPaths[] = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

/// The fixture machine: a Windows 10 with a good program, the leftovers of a removed one
/// ("Left": its folder holds only a log), a removed 32-bit one ("Gone": no folder at all), and
/// the valid entries that look like trouble. D: is a CD-ROM.
class AnalyzerCategoryTest : public ::testing::Test
{
protected:
    // Built once for all fixture tests, since writing hives and files is shared work; each test
    // opens it again in SetUp.
    static void SetUpTestSuite()
    {
        s_machine = std::make_unique<test::TTempMachine>();
        test::TTempMachine& m = *s_machine;
        // Good's folder holds its files, Left's folder exists but holds only install.log, and Gone
        // has no folder, so any value naming a Left or Gone file is a finding. A change here moves
        // rows in several tests at once: C:\\Program Files\\Left\\left.exe alone appears in the
        // file-path, App Paths, run and firewall expectations.
        m.System(QString::fromUtf8(R"REG([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19045"
"ProductName"="Windows 10 Pro"
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Common Programs"="C:\\ProgramData\\Programs"
[Software\\Good] 1700000000
"Exe"="\"C:\\Program Files\\Good\\good.exe\" -run"
"Icon"=str(2):"%SystemRoot%\\system32\\shell32.dll,12"
"Missing"="C:\\Program Files\\Left\\left.exe"
"Multi"=str(7):"C:\\windows\\notepad.exe\0C:\\Gone\\x.exe\0"
"Cd"="D:\\setup.exe"
"Unc"="\\\\server\\share\\x.exe"
[Software\\Good\\Names] 1700000000
"C:\\Program Files\\Left\\gone.dll"=dword:00000001
"C:\\windows\\notepad.exe"=dword:00000001
[Software\\Good\\{12345678-1234-1234-1234-123456789ABC}] 1700000000
[Software\\GuidHolder\\{12345678-1234-1234-1234-123456789ABD}] 1700000000
[Software\\EmptyVendor] 1700000000
[Software\\ChainVendor\\Product] 1700000000
[Software\\Wow6432Node\\EmptyOld] 1700000000
[Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts] 1700000000
"Arial (TrueType)"="arial.ttf"
"Arial upper"="ARIAL.TTF"
"Good Font"="C:\\Program Files\\Good\\fonts\\goodfont.ttf"
"Gone Font"="gonefont.ttf"
"Left Font"="C:\\Program Files\\Left\\left.ttf"
"Cd Font"="D:\\fonts\\cd.ttf"
"Unmapped Font"="Q:\\fonts\\q.ttf"
"Number"=dword:00000001
[Software\\Microsoft\\Windows\\CurrentVersion\\Fonts] 1700000000
"Old Font"="old.fon"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\good.exe] 1700000000
@="C:\\Program Files\\Good\\good.exe"
"Path"="C:\\Program Files\\Good;"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\wordpad.exe] 1700000000
@=str(2):"\"%ProgramFiles%\\Good\\good.exe\""
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\left.exe] 1700000000
@="C:\\Program Files\\Left\\left.exe"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\empty.exe] 1700000000
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\nofile.exe] 1700000000
"Path"="C:\\Program Files\\Good"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\badtype.exe] 1700000000
@=dword:00000001
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\old.exe] 1700000000
"Path"="C:\\Program Files (x86)\\Old32"
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe] 1700000000
"Path"="C:\\Program Files (x86)\\Gone"
[Software\\Microsoft\\Windows\\Help] 1700000000
"good.chm"="C:\\Program Files\\Good"
"x.chm"="C:\\windows\\Help\\"
"left.chm"="C:\\Program Files\\Left"
"cd.chm"="D:\\help"
"q.chm"="Q:\\help"
"net.chm"="\\\\server\\help"
"gonefolder.hlp"="C:\\Program Files\\GoneHelp"
"nopath.hlp"="help"
"bin"=hex:01
[Software\\Microsoft\\Windows\\Html Help] 1700000000
"good.chm"=str(2):"%ProgramFiles%\\Good"
[Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs] 1700000000
"C:\\Program Files\\Good\\good.dll"=dword:00000001
"C:\\Program Files\\Good\\text.dll"=" 3 "
"C:\\Program Files\\Good\\zero.dll"=dword:00000000
"C:\\Program Files\\Good\\word.dll"="many"
"C:\\Program Files\\Left\\left.dll"=dword:00000001
"\\\\server\\share\\net.dll"=dword:00000001
"relative.dll"=dword:00000001
"D:\\cd.dll"=dword:00000001
"C:\\Program Files\\Good\\bin.dll"=hex:02,00,00,00
"C:\\Program Files\\Good\\longbin.dll"=hex:01,00,00,00,00
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs] 1700000000
"C:\\Program Files (x86)\\Gone\\g.dll"=dword:00000001
[Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Sec"=str(2):"%windir%\\notepad.exe"
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Old"="C:\\Program Files (x86)\\Old32\\old.exe"
"Gone32"="C:\\Program Files (x86)\\Gone\\x.exe /s"
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32] 1700000000
"Old"=hex:02,00,00,00,00,00,00,00,00,00,00,00
"Nope"=hex:03,00,00,00,00,00,00,00,00,00,00,00
[System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs] 1700000000
"DllDirectory"=str(2):"%SystemRoot%\\system32"
"DllDirectory32"=str(2):"%SystemRoot%\\syswow64"
"kernel32"="kernel32.dll"
"NORMALIZ"="normaliz.dll"
"gone"="gone.dll"
"num"=dword:00000001
[System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules] 1700000000
"Svc"="v2.10|Action=Allow|Dir=In|App=%SystemRoot%\\system32\\kernel32.dll|Name=x|"
"Sys"="v2.10|Action=Allow|App=System|Name=s|"
"NoApp"="v2.10|Action=Allow|Dir=Out|Name=n|"
"Left"="v2.10|Action=Allow|App=C:\\Program Files\\Left\\left.exe|Name=l|"
"Bare"="v2.10|App=notepad.exe|"
"Pipe"="no pipes here"
"Num"=dword:00000001
"Unc"="v2.10|App=\\\\server\\x.exe|"
)REG"))
            .User(QString::fromUtf8(
                R"REG([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Programs"="C:\\users\\tester\\Programs"
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\Kept] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\Common Kept] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\OldTool] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\OldTool\\Sub] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs\\Accessories Menu] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Favorites] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu2\\Programs\\Gone2] 1700000000
"Order"=hex:00
[Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Good"="\"C:\\Program Files\\Good\\good.exe\" -tray"
"Left"="\"C:\\Program Files\\Left\\left.exe\" -tray"
"Notepad"="notepad"
"Exec"="myprog.exec"
"Dll"="rundll32.exe shell32.dll,Control_RunDLL x"
"Quoted"="rundll32.exe \"C:\\Program Files\\Good\\good.dll\",Entry"
"Lib"="regsvr32 /s mylib"
"Empty"=""
"Zero"=hex(1):
"Bin"=hex:01
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run] 1700000000
"Good"=hex:02,00,00,00,00,00,00,00,00,00,00,00
"Removed"=hex:03,00,00,00,00,00,00,00,00,00,00,00
[Software\\UserEmpty] 1700000000
)REG"));
        // These files decide which paths exist. Program Files/Left gets only install.log, so the
        // help entry "left.chm" pointing at C:\\Program Files\\Left is reported: the folder exists
        // but holds no left.chm. The entry "good.chm" finds its file in Good.
        for (const char* f :
             {"windows/notepad.exe", "windows/system32/shell32.dll", "windows/system32/kernel32.dll",
              "windows/syswow64/normaliz.dll", "windows/Fonts/arial.ttf", "windows/Help/x.chm",
              "Program Files/Good/good.exe", "Program Files/Good/good.chm", "Program Files/Good/good.dll",
              "Program Files/Good/text.dll", "Program Files/Good/zero.dll", "Program Files/Good/word.dll",
              "Program Files/Good/bin.dll", "Program Files/Good/longbin.dll", "Program Files/Good/fonts/goodfont.ttf",
              "Program Files/Left/install.log", "Program Files (x86)/Old32/old.exe"})
            m.File(QString::fromLatin1(f));
        // The Kept and Common Kept folders lie under the user and common Programs folders named in
        // Shell Folders, which is why their MenuOrder keys are absent from the StartMenu
        // expectations while OldTool's are present.
        m.Folder(QStringLiteral("users/tester/Programs/Kept"))
            .Folder(QStringLiteral("ProgramData/Programs/Common Kept"));
        // D: maps to drive_d, which holds an empty help/cd.chm. HelpFiles asserts that this file
        // exists, showing its cd.chm finding comes from the drive type and not from a missing
        // file.
        QDir(m.Path()).mkpath(QStringLiteral("drive_d/help"));
        QFile onCd(m.Path() + QStringLiteral("/drive_d/help/cd.chm"));
        // Opening for writing creates the empty file; the assertion stops suite set-up if that
        // fails.
        ASSERT_TRUE(onCd.open(QIODevice::WriteOnly));
        m.Drive('d', QStringLiteral("../drive_d"));
    }
    // Deletes the machine after the last fixture test.
    static void TearDownTestSuite() { s_machine.reset(); }

    void SetUp() override
    {
        // Pairs with TMachine::Close in TearDown, so every test starts from the same opened
        // machine.
        s_machine->Open();
        // D: becomes a CD-ROM drive after the start-up took the drive types: the tables again.
        TMachine::Current().Drives().SetDriveType(QLatin1Char('D'), TDriveType::CdRom);
        InitFilePathCheck();
        FillEnvVarTable();
    }
    void TearDown() override
    {
        // User hives are cleared before the machine closes; tests without the fixture call
        // ClearUserHives themselves.
        ClearUserHives();
        TMachine::Close();
    }

    // Shared by all tests of the suite; it is defined out of the class below.
    static std::unique_ptr<test::TTempMachine> s_machine;
};

std::unique_ptr<test::TTempMachine> AnalyzerCategoryTest::s_machine;

// The later expectations rely on this being a 64-bit Windows 10: Wow6432Node keys are walked and
// DllDirectory32 is required.
TEST_F(AnalyzerCategoryTest, MachineIsWindows10x64)
{
    // The dword CurrentMajorVersionNumber 0x0a (10) in the fixture's system hive is what makes
    // this Windows 10.
    EXPECT_EQ(WinVersionId, TWinVersionId::wv10);
    EXPECT_EQ(ProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

// In "Multi" only the missing item C:\\Gone\\x.exe is shown, not the whole multi-string. The
// quoted "Exe" with arguments, "Cd" on D: and the UNC "Unc" give no finding in this category.
// "Gone32" is shown without its " /s" argument.
TEST_F(AnalyzerCategoryTest, FilePaths)
{
    const QString good = K(HKLM, u"Software\\Good");
    EXPECT_EQ(
        RunCategory(TEntryType::etInvalidPath),
        Walked(TEntryType::etInvalidPath,
               {
                   Row(good, u"Missing", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.exe"),
                   Row(good, u"Multi", "InvalidValueData,InvalidFilePath", u"C:\\Gone\\x.exe"),
                   Row(K(HKLM, u"Software\\Good\\Names"), u"C:\\Program Files\\Left\\gone.dll",
                       "InvalidValueName,InvalidFilePath", u"C:\\Program Files\\Left\\gone.dll"),
                   Row(K(HKLM, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"), u"Left Font",
                       "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.ttf"),
                   Row(K(HKLM, AppPaths) + QStringLiteral("left.exe"), u"", "InvalidValueData,InvalidFilePath",
                       u"C:\\Program Files\\Left\\left.exe"),
                   Row(K(HKLM, WowAppPaths) + QStringLiteral("gone.exe"), u"Path", "InvalidValueData,InvalidFilePath",
                       u"C:\\Program Files (x86)\\Gone"),
                   Row(K(HKLM, u"Software\\Microsoft\\Windows\\Help"), u"gonefolder.hlp",
                       "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\GoneHelp"),
                   Row(K(HKLM, u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
                       u"C:\\Program Files\\Left\\left.dll", "InvalidValueName,InvalidFilePath",
                       u"C:\\Program Files\\Left\\left.dll"),
                   Row(K(HKLM, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
                       u"C:\\Program Files (x86)\\Gone\\g.dll", "InvalidValueName,InvalidFilePath",
                       u"C:\\Program Files (x86)\\Gone\\g.dll"),
                   Row(K(HKLM, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"), u"Gone32",
                       "InvalidValueData,InvalidFilePath", u"C:\\Program Files (x86)\\Gone\\x.exe"),
                   Row(K(HKLM, u"System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
                               u"FirewallRules"),
                       u"Left", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.exe"),
                   Row(K(HKCU, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run"), u"Left",
                       "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.exe"),
               }));
}

TEST_F(AnalyzerCategoryTest, EmptyKeys)
{
    // Empty-key findings have no value name and show their own full key as display text.
    const char* kinds = "EmptyKey,InvalidKeyName";
    auto row = [kinds](const QString& key) { return Row(key, QString(), kinds, key); };
    // Innermost first is the walk's order; the result is compared as a set. The GUID-named key and
    // its parent are not reported.
    // The start keys are "\\Software" of each root, as added (lower case).
    EXPECT_EQ(RunCategory(TEntryType::etEmptyKey),
              Sorted({
                  row(K(HKLM, u"software\\EmptyVendor")),
                  row(K(HKLM, u"software\\ChainVendor")),
                  row(K(HKLM, u"software\\ChainVendor\\Product")),
                  row(K(HKLM, u"software\\Wow6432Node\\EmptyOld")),
                  row(K(HKLM, u"software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\empty.exe")),
                  row(K(HKCU, u"software\\UserEmpty")),
              }));
}

// Bare names are looked up among existing font files: "arial.ttf" and "ARIAL.TTF" both match
// windows/Fonts/arial.ttf, while gonefont.ttf and old.fon do not. A font on the CD-ROM D: or the
// unmapped Q: is reported. A dword value is a type error with empty display text.
TEST_F(AnalyzerCategoryTest, Fonts)
{
    const QString nt = K(HKLM, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
    EXPECT_EQ(
        RunCategory(TEntryType::etInvalidFont),
        Walked(TEntryType::etInvalidFont,
               {
                   Row(nt, u"Gone Font", "InvalidValueData,InvalidFilePath", u"gonefont.ttf"),
                   Row(nt, u"Left Font", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.ttf"),
                   Row(nt, u"Cd Font", "InvalidValueData,InvalidFilePath", u"D:\\fonts\\cd.ttf"),
                   Row(nt, u"Unmapped Font", "InvalidValueData,InvalidFilePath", u"Q:\\fonts\\q.ttf"),
                   Row(nt, u"Number", "InvalidDataType,InvalidValueName", u""),
                   Row(K(HKLM, u"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts"), u"Old Font",
                       "InvalidValueData,InvalidFilePath", u"old.fon"),
               }));
}

// Only MenuOrder keys whose folder is missing are reported, OldTool and its Sub alike; the display
// text starts at "Programs".
TEST_F(AnalyzerCategoryTest, StartMenu)
{
    const QString menu = K(HKCU, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\");
    const char* kinds = "ObsoleteKey,InvalidKeyName";
    EXPECT_EQ(RunCategory(TEntryType::etObsoleteStartMenu),
              Walked(TEntryType::etObsoleteStartMenu,
                     {
                         Row(menu + QStringLiteral("Start Menu\\Programs\\OldTool"), u"", kinds, u"Programs\\OldTool"),
                         Row(menu + QStringLiteral("Start Menu\\Programs\\OldTool\\Sub"), u"", kinds,
                             u"Programs\\OldTool\\Sub"),
                         Row(menu + QStringLiteral("Start Menu2\\Programs\\Gone2"), u"", kinds, u"Programs\\Gone2"),
                     }));
}

TEST_F(AnalyzerCategoryTest, ApplicationPaths)
{
    EXPECT_EQ(RunCategory(TEntryType::etInvalidAppPath),
              Walked(TEntryType::etInvalidAppPath,
                     {
                         Row(K(HKLM, AppPaths) + QStringLiteral("left.exe"), u"",
                             "AppPathInvalidDefaultFile,InvalidValueData,InvalidFilePath",
                             u"C:\\Program Files\\Left\\left.exe"),
                         Row(K(HKLM, AppPaths) + QStringLiteral("empty.exe"), u"",
                             "AppPathDefaultEmpty,InvalidValueData", u"empty.exe"),
                         Row(K(HKLM, AppPaths) + QStringLiteral("nofile.exe"), u"Path",
                             "AppPathInvalidFile,InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Good"),
                         Row(K(HKLM, AppPaths) + QStringLiteral("badtype.exe"), u"", "InvalidDataType", u""),
                         Row(K(HKLM, WowAppPaths) + QStringLiteral("gone.exe"), u"Path",
                             "AppPathInvalidPath,InvalidValueData,InvalidFilePath", u"C:\\Program Files (x86)\\Gone"),
                     }));
}

// Value names are help files and data are folders: x.chm passes with a trailing backslash,
// left.chm fails because Left lacks the file, and the relative "help" fails. The Html Help key's
// expandable good.chm passes.
TEST_F(AnalyzerCategoryTest, HelpFiles)
{
    const QString help = K(HKLM, u"Software\\Microsoft\\Windows\\Help");
    ASSERT_TRUE(FileExistsW(QStringLiteral("D:\\help\\cd.chm")));
    // Help on a CD-ROM (though its file is there), an unmapped drive or a share without a drive
    // letter is reported.
    EXPECT_EQ(
        RunCategory(TEntryType::etInvalidHelpFile),
        Walked(TEntryType::etInvalidHelpFile,
               {
                   Row(help, u"cd.chm", "InvalidValueData,InvalidFilePath", u"D:\\help"),
                   Row(help, u"q.chm", "InvalidValueData,InvalidFilePath", u"Q:\\help"),
                   Row(help, u"net.chm", "InvalidValueData,InvalidFilePath", u"\\\\server\\help"),
                   Row(help, u"left.chm", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left"),
                   Row(help, u"gonefolder.hlp", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\GoneHelp"),
                   Row(help, u"nopath.hlp", "InvalidValueData,InvalidFilePath", u"help"),
                   Row(help, u"bin", "InvalidDataType,InvalidValueName", u""),
               }));
}

// " 3 " as text and the four-byte binary count pass. A zero dword gives InvalidDLLCount, and the
// text "many" gives a type error that still shows the name. The five-byte binary gives a type
// error with empty display text.
TEST_F(AnalyzerCategoryTest, SharedDlls)
{
    const QString dlls = K(HKLM, u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
    // A count between blanks, a binary count and a DLL on a CD-ROM are fine; a network name is no
    // path the counts can keep.
    EXPECT_EQ(RunCategory(TEntryType::etInvalidSharedDLL),
              Walked(TEntryType::etInvalidSharedDLL,
                     {
                         Row(dlls, u"\\\\server\\share\\net.dll", "InvalidValueName,InvalidFilePath",
                             u"\\\\server\\share\\net.dll"),
                         Row(dlls, u"C:\\Program Files\\Good\\zero.dll", "InvalidDLLCount,InvalidValueName",
                             u"C:\\Program Files\\Good\\zero.dll"),
                         Row(dlls, u"C:\\Program Files\\Good\\word.dll", "InvalidDataType,InvalidValueName",
                             u"C:\\Program Files\\Good\\word.dll"),
                         Row(dlls, u"C:\\Program Files\\Left\\left.dll", "InvalidValueName,InvalidFilePath",
                             u"C:\\Program Files\\Left\\left.dll"),
                         Row(dlls, u"relative.dll", "InvalidValueName,InvalidFilePath", u"relative.dll"),
                         Row(dlls, u"C:\\Program Files\\Good\\longbin.dll", "InvalidDataType,InvalidValueName", u""),
                         Row(K(HKLM, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
                             u"C:\\Program Files (x86)\\Gone\\g.dll", "InvalidValueName,InvalidFilePath",
                             u"C:\\Program Files (x86)\\Gone\\g.dll"),
                     }));
}

// Run values are judged by their program token: "Exec" shows "" because no token comes out of
// "myprog.exec", and "Lib" shows the regsvr32 argument "mylib". Bare "notepad" and the rundll32
// lines pass. Approval entries are kept only where a matching run value exists: "Good" in HKCU Run
// and "Old" in the Wow6432Node Run do, while "Removed" and "Nope" show their own names.
TEST_F(AnalyzerCategoryTest, RunEntries)
{
    const QString run = K(HKCU, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    const char* path = "InvalidValueData,InvalidFilePath";
    const char* approval = "InvalidDisabledRunKey,UnknownValue,InvalidValueName";
    EXPECT_EQ(RunCategory(TEntryType::etRunEntries),
              Walked(TEntryType::etRunEntries,
                     {
                         Row(run, u"Left", path, u"C:\\Program Files\\Left\\left.exe"),
                         Row(run, u"Exec", path, u""),
                         Row(run, u"Lib", path, u"mylib"),
                         Row(run, u"Empty", path, u""),
                         Row(run, u"Zero", "InvalidDataType,InvalidValueName", u""),
                         Row(run, u"Bin", "InvalidDataType,InvalidValueName", u""),
                         Row(K(HKLM, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"), u"Gone32",
                             path, u"C:\\Program Files (x86)\\Gone\\x.exe"),
                         Row(K(HKCU, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"),
                             u"Removed", approval, u"Removed"),
                         Row(K(HKLM, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"),
                             u"Nope", approval, u"Nope"),
                     }));
}

// Unlike the empty-key category, findings here show empty display text and GuidHolder is reported.
TEST_F(AnalyzerCategoryTest, EmptySoftwareKeys)
{
    const char* kinds = "EmptyKey,InvalidKeyName";
    // Only vendor keys: ChainVendor once, not its empty product key; GuidHolder's GUID key is spared
    // by the empty-key category only.
    EXPECT_EQ(
        RunCategory(TEntryType::etEmptySoftEntry),
        Walked(TEntryType::etEmptySoftEntry, {
                                                 Row(K(HKLM, u"Software\\EmptyVendor"), u"", kinds, u""),
                                                 Row(K(HKLM, u"Software\\ChainVendor"), u"", kinds, u""),
                                                 Row(K(HKLM, u"Software\\GuidHolder"), u"", kinds, u""),
                                                 Row(K(HKLM, u"Software\\Wow6432Node\\EmptyOld"), u"", kinds, u""),
                                                 Row(K(HKCU, u"Software\\UserEmpty"), u"", kinds, u""),
                                             }));
}

// kernel32 lies in system32 and normaliz in syswow64, and both pass, so a DLL found in either
// DllDirectory folder counts.
TEST_F(AnalyzerCategoryTest, KnownDlls)
{
    const QString key = K(HKLM, u"System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs");
    EXPECT_EQ(
        RunCategory(TEntryType::etInvalidKnownDLL),
        Walked(TEntryType::etInvalidKnownDLL, {
                                                  Row(key, u"gone", "InvalidValueData,InvalidFilePath", u"gone.dll"),
                                                  Row(key, u"num", "InvalidDataType,InvalidValueName", u""),
                                              }));
}

// An App field with an expandable path, "System", a rule without App, a bare "App=notepad.exe" and
// a UNC App all pass. A value with no "|" gives EmptyValue showing its name, and a dword is a type
// error.
TEST_F(AnalyzerCategoryTest, FirewallRules)
{
    const QString key =
        K(HKLM, u"System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules");
    EXPECT_EQ(RunCategory(TEntryType::etInvalidFirewallRule),
              Walked(TEntryType::etInvalidFirewallRule,
                     {
                         Row(key, u"Left", "InvalidValueData,InvalidFilePath", u"C:\\Program Files\\Left\\left.exe"),
                         Row(key, u"Pipe", "EmptyValue,InvalidValueName", u"Pipe"),
                         Row(key, u"Num", "InvalidDataType,InvalidValueName", u""),
                     }));
}

// The 11 categories run in a pool of 3 threads and must yield the same sorted findings as one
// main-thread run each.
TEST_F(AnalyzerCategoryTest, ThreadsFindWhatTheMainThreadFinds)
{
    const std::vector<TEntryType> categories = {
        TEntryType::etInvalidPath,       TEntryType::etEmptyKey,           TEntryType::etInvalidFont,
        TEntryType::etObsoleteStartMenu, TEntryType::etInvalidAppPath,     TEntryType::etInvalidHelpFile,
        TEntryType::etInvalidSharedDLL,  TEntryType::etRunEntries,         TEntryType::etEmptySoftEntry,
        TEntryType::etInvalidKnownDLL,   TEntryType::etInvalidFirewallRule};
    QStringList alone;
    for (TEntryType c : categories)
        alone << RunCategory(c);
    alone.sort();
    EXPECT_EQ(RunThreaded(categories, 3), alone);
}

// Only HKEY_CURRENT_USER rows change, to HKEY_USERS plus the lower-cased SID; HKEY_LOCAL_MACHINE
// rows are expected unchanged in the run with user hives.
TEST_F(AnalyzerCategoryTest, OtherUsersHivesGiveTheSameFindingsUnderTheirSid)
{
    QStringList expected;
    for (QString row : RunCategory(TEntryType::etRunEntries)) {
        // The user roots are start keys too: the user's name is as they were added.
        row.replace(QStringLiteral("HKEY_CURRENT_USER\\"),
                    QStringLiteral("HKEY_USERS\\") + test::TTempMachine::UserSid().toLower() + QLatin1Char('\\'));
        expected << row;
    }
    expected.sort();
    EXPECT_EQ(RunCategory(TEntryType::etRunEntries, true), expected);
}

// A separate machine without the fixture, so KnownDLLs holds only these values and gone.dll yields
// no row.
TEST(KnownDllFolderTest, FolderFindings)
{
    // A missing DllDirectory32 on a 64-bit machine is one finding and no DLL is checked; a folder
    // that does not exist is reported with its element.
    test::TTempMachine m;
    m.System(R"([System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs] 1700000000
"DllDirectory"="C:\\NoSuchFolder"
"gone"="gone.dll"
)")
        .Open();
    const QString k = K(HKLM, u"System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs");
    EXPECT_EQ(
        RunCategory(TEntryType::etInvalidKnownDLL),
        Walked(TEntryType::etInvalidKnownDLL,
               {
                   Row(k, u"DllDirectory", "NoKnownDLLPath,InvalidValueData,InvalidFilePath", u"C:\\NoSuchFolder"),
                   Row(k, u"DllDirectory32", "NoKnownDLLPath32", u""),
               }));
}

// --- Factory and search ------------------------------------------------------------------------

TEST(AnalyzerFactoryTest, CategoriesGiveTheirAnalyzers)
{
    // Both 0 and 200 give the file-path analyzer, so a number beyond the listed categories yields
    // that analyzer too.
    EXPECT_NE(dynamic_cast<TClassScanRegForInvalidFilePaths*>(NewCategoryAnalyzer(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<TClassScanRegForInvalidFilePaths*>(NewCategoryAnalyzer(200).get()), nullptr);
    EXPECT_NE(dynamic_cast<TClassScanRegForRunEntries*>(NewCategoryAnalyzer(9).get()), nullptr);
    EXPECT_NE(dynamic_cast<TClassScanRegForStrMatchesA*>(NewCategoryAnalyzer(15).get()), nullptr);
    // For each of these numbers the analyzer's report carries the same number as its EntryType.
    for (std::uint8_t c : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15}) {
        auto a = NewCategoryAnalyzer(c);
        ASSERT_NE(a, nullptr) << int(c);
        ASSERT_NE(AnalyzerReport(a.get()), nullptr) << int(c);
        EXPECT_EQ(AnalyzerReport(a.get())->EntryType, TEntryType(c));
    }
    // The one-branch categories are built in too; a registered maker takes a category's place.
    for (std::uint8_t c : {2, 3, 12, 13}) {
        // 2, 3, 12 and 13 give one-branch analyzers, and 2 is the invalid-extension one.
        auto a = NewCategoryAnalyzer(c);
        ASSERT_NE(dynamic_cast<TClassScanRegOneBranch*>(a.get()), nullptr) << int(c);
        EXPECT_EQ(AnalyzerReport(a.get())->EntryType, TEntryType(c));
    }
    EXPECT_NE(dynamic_cast<TClassScanRegForInvalidExts*>(NewCategoryAnalyzer(2).get()), nullptr);

    // Building the thread builds its analyzer, marks it threaded and gives it the thread's id.
    TThreadScanRegA thread(9);
    ASSERT_NE(thread.ClassScanReg, nullptr);
    EXPECT_TRUE(thread.ClassScanReg->bThreaded);
    EXPECT_EQ(thread.ClassScanReg->iThreadID, thread.ThreadID());
    // With its analyzer removed, connecting must throw rather than continue.
    TThreadScanRegA none(3);
    none.SetClassScanReg(nullptr);
    EXPECT_THROW(none.ConnectClassScanReg(), ECvnException);
}

// The search analyzer sets its own start keys through SetSearchPlaces; no AddRoots is called.
TEST(SearchMatchAnalyzerTest, PlacesAndKinds)
{
    test::TTempMachine m;
    m.System(R"([Software\\Needle] 1700000000
"A"="hay needle hay"
"needle"="x"
)")
        .Open();
    TClassScanRegForStrMatchesA search;
    EXPECT_EQ(search.EntryType, TEntryType::etSrchMatch);
    search.SetSearchPlaces(false, 4);
    ASSERT_EQ(search.KeysToScan.GetCount(), 3);
    EXPECT_EQ(search.KeysToScan.Entry(0)->hRootKey, HKEY_CURRENT_USER);
    EXPECT_EQ(search.KeysToScan.Entry(1)->hRootKey, HKEY_USERS);
    EXPECT_EQ(search.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\.default\\"));
    EXPECT_EQ(search.KeysToScan.Entry(2)->hRootKey, HKEY_LOCAL_MACHINE);
    search.SearchStrings.Add(QStringLiteral("needle"));
    QStringList found;
    search.OnFound = [&found](TClassScanReg* w) { found << Line(w); };
    search.Scan();
    // With 4 only the data "hay needle hay" of A matches, showing "needle"; the value named needle
    // and the key Needle are not reported.
    EXPECT_EQ(found, QStringList{Row(K(HKLM, u"Software\\Needle"), u"A", "InvalidValueData", u"needle")});

    // With 3 the key Needle and the value name needle match, so the match ignores case.
    search.SetSearchPlaces(false, 3);
    found.clear();
    search.Scan();
    EXPECT_EQ(Sorted(found), Sorted({Row(K(HKLM, u"Software\\Needle"), u"", "InvalidKeyName", u"Needle"),
                                     Row(K(HKLM, u"Software\\Needle"), u"needle", "InvalidValueName", u"needle")}));

    // With true the start keys become all of HKEY_USERS (empty path) and HKEY_LOCAL_MACHINE.
    search.SetSearchPlaces(true, 7);
    ASSERT_EQ(search.KeysToScan.GetCount(), 2);
    EXPECT_EQ(search.KeysToScan.Entry(0)->hRootKey, HKEY_USERS);
    EXPECT_EQ(search.KeysToScan.Entry(0)->wsKeyPath, QString());
    EXPECT_EQ(search.KeysToScan.Entry(1)->hRootKey, HKEY_LOCAL_MACHINE);
}

// --- Windows 7: the disabled start-up entries of the system configuration tool ---------------------

TEST(RunEntriesWindows7Test, DisabledEntries)
{
    // CurrentVersion "6.1" makes this Windows 7. Each startupreg subkey's "command" is checked:
    // "Good" exists, "Blank" gives EmptyValue, "Unknown" shows only its token, and the
    // startupfolder entry passes because its backup file exists.
    test::TTempMachine m;
    m.System(QString::fromUtf8(R"([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.1"
"CurrentBuildNumber"="7601"
[Software\\Microsoft\\Shared Tools\\MSConfig\\startupreg\\Good] 1700000000
"command"="C:\\windows\\notepad.exe /x"
[Software\\Microsoft\\Shared Tools\\MSConfig\\startupreg\\Blank] 1700000000
"command"=""
[Software\\Microsoft\\Shared Tools\\MSConfig\\startupreg\\Gone] 1700000000
"command"="C:\\Gone\\gone.exe"
[Software\\Microsoft\\Shared Tools\\MSConfig\\startupreg\\Unknown] 1700000000
"command"="nosuchprogram -x"
[Software\\Microsoft\\Shared Tools\\MSConfig\\startupfolder\\C:^Users^x^Startup^tool.lnk] 1700000000
"backup"="C:\\Windows\\pss\\tool.lnk.Startup"
[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run] 1700000000
"Ignored"=hex:03,00
)"))
        .File(QStringLiteral("windows/notepad.exe"))
        .File(QStringLiteral("windows/pss/tool.lnk.Startup"))
        .Open();
    ASSERT_EQ(WinVersionId, TWinVersionId::wv7);
    const QString reg = K(HKLM, u"Software\\Microsoft\\Shared Tools\\MSConfig\\startupreg\\");
    // The approval lists of Windows 8 and later are not looked at on Windows 7.
    EXPECT_EQ(RunCategory(TEntryType::etRunEntries),
              Walked(TEntryType::etRunEntries,
                     {
                         Row(reg + QStringLiteral("Blank"), u"command",
                             "InvalidDisabledRunKey,EmptyValue,InvalidFilePath", u""),
                         Row(reg + QStringLiteral("Gone"), u"command",
                             "InvalidDisabledRunKey,InvalidValueData,InvalidFilePath", u"C:\\Gone\\gone.exe"),
                         Row(reg + QStringLiteral("Unknown"), u"command",
                             "InvalidDisabledRunKey,InvalidValueData,InvalidFilePath", u"nosuchprogram"),
                     }));
}

// --- String data with a NUL before its end ---------------------------------------------------------

/// A value line of the Wine registry text holding `data` as REG_SZ bytes, with one NUL after it.
QString NulValueLine(const QString& name, const QString& data)
{
    // Each UTF-16 unit becomes two hex bytes, low byte first: 'A' (0x41) gives "41,00" and the
    // appended NUL gives "00,00". Hex form is needed because quoted text cannot carry the NULs.
    const QString all = data + QChar(u'\0');
    QStringList hex;
    for (const QChar ch : all) {
        const char16_t c = ch.unicode();
        hex << QStringLiteral("%1,%2").arg(c & 0xff, 2, 16, QLatin1Char('0')).arg(c >> 8, 2, 16, QLatin1Char('0'));
    }
    return u'"' + name + QStringLiteral("\"=hex(1):") + hex.join(u',') + u'\n';
}

// All 11 cases run with each of 3 tails: a lone NUL, NUL plus junk, and NUL plus a missing path.
// The hidden path must never be reported.
TEST(NulEndedDataTest, EachCategoryJudgesTheTextUpToTheNul)
{
    // What a program reads is the text up to the first NUL: an existing file there is valid
    // whatever follows, and a missing one is reported by that text alone.
    const QString nul(QChar(u'\0'));
    const QString junk = nul + QStringLiteral("garbage");
    const QString hiddenPath = nul + QStringLiteral("C:\\Gone\\hidden.exe");
    struct TCase
    {
        TEntryType category;
        QString key; // below HKEY_LOCAL_MACHINE
        QString text;
        QString missing; // the display text of the one finding; empty: none
    };
    const QString fonts = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
    const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    const QString known = QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs");
    const QString rules =
        QStringLiteral("System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules");
    const QString help = QStringLiteral("Software\\Microsoft\\Windows\\Help");
    const QString tool = QStringLiteral("Software\\NulTool");
    const TCase cases[] = {
        {TEntryType::etInvalidFont, fonts, QStringLiteral("arial.ttf"), {}},
        {TEntryType::etInvalidFont, fonts, QStringLiteral("C:\\windows\\Fonts\\arial.ttf"), {}},
        {TEntryType::etInvalidFont, fonts, QStringLiteral("gone.ttf"), QStringLiteral("gone.ttf")},
        {TEntryType::etRunEntries, run, QStringLiteral("C:\\windows\\notepad.exe"), {}},
        {TEntryType::etRunEntries, run, QStringLiteral("notepad"), {}},
        {TEntryType::etInvalidKnownDLL, known, QStringLiteral("kernel32.dll"), {}},
        {TEntryType::etInvalidKnownDLL, known, QStringLiteral("gone.dll"), QStringLiteral("gone.dll")},
        {TEntryType::etInvalidFirewallRule,
         rules,
         QStringLiteral("v2.10|Action=Allow|App=C:\\windows\\notepad.exe"),
         {}},
        {TEntryType::etInvalidHelpFile, help, QStringLiteral("C:\\windows\\Help"), {}},
        {TEntryType::etInvalidPath, tool, QStringLiteral("C:\\windows\\notepad.exe"), {}},
        {TEntryType::etInvalidPath, tool, QStringLiteral("C:\\Gone\\gone.exe"), QStringLiteral("C:\\Gone\\gone.exe")},
    };
    for (const QString& tail : {nul, junk, hiddenPath}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE((c.key + u' ' + c.text + QString(tail).replace(nul, QStringLiteral(" NUL "))).toStdString());
            // The value is named like the help file the help category looks for in the folder.
            const QString name =
                c.category == TEntryType::etInvalidHelpFile ? QStringLiteral("x.chm") : QStringLiteral("Nul");
            QString keyText = c.key;
            // Backslashes are doubled for the registry text, as in the fixture's raw strings.
            keyText.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
            // A fresh machine per case and tail keeps findings from one value out of the next.
            test::TTempMachine m;
            // The KnownDLLs case also adds both DllDirectory values, since without DllDirectory32
            // no DLL is checked.
            m.System(QStringLiteral("[%1] 1700000000\n").arg(keyText) + NulValueLine(name, c.text + tail) +
                     (c.category == TEntryType::etInvalidKnownDLL
                          ? QStringLiteral("\"DllDirectory\"=str(2):\"%SystemRoot%\\\\system32\"\n"
                                           "\"DllDirectory32\"=str(2):\"%SystemRoot%\\\\syswow64\"\n")
                          : QString()))
                .File(QStringLiteral("windows/notepad.exe"))
                .File(QStringLiteral("windows/Fonts/arial.ttf"))
                .File(QStringLiteral("windows/Help/x.chm"))
                .File(QStringLiteral("windows/system32/kernel32.dll"))
                .File(QStringLiteral("windows/syswow64/kernel32.dll"))
                .Open();
            // Only rows for the test value are kept, because a category can report other values of
            // the key.
            QStringList rows;
            for (const QString& row : RunCategory(c.category))
                if (row.section(u'\t', 1, 1) == name)
                    rows << row;
            if (c.missing.isEmpty()) {
                EXPECT_EQ(rows, QStringList());
            } else {
                ASSERT_EQ(rows.size(), 1) << rows.join(u'\n').toStdString();
                // Section 3 is the display text, which must be the text before the NUL.
                EXPECT_EQ(rows[0].section(u'\t', 3), c.missing);
            }
            // No fixture TearDown runs here, so user hives are cleared each round.
            ClearUserHives();
        }
    }
}

TEST(NulEndedDataTest, TheItemsOfAMultiStringAreJudgedOneByOne)
{
    // A one-branch analyzer reads a multi-string with its separating NULs: each item is a path of
    // its own, the first as much as the last.
    test::TTempMachine m;
    // "Both" passes with two existing items. "FirstGone" must be reported for its first item even
    // though its last one exists.
    m.System(QStringLiteral(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool] 1700000000
"UninstallString"="C:\\windows\\notepad.exe /u"
"Both"=str(7):"C:\\windows\\notepad.exe\0C:\\windows\\regedit.exe\0"
"FirstGone"=str(7):"C:\\Gone\\gone.exe\0C:\\windows\\notepad.exe\0"
)"))
        .File(QStringLiteral("windows/notepad.exe"))
        .File(QStringLiteral("windows/regedit.exe"))
        .Open();
    QStringList rows;
    // Section 1 onward drops the key column, keeping value name, kinds and display text.
    for (const QString& row : RunCategory(TEntryType::etInvalidUninstall))
        rows << row.section(u'\t', 1);
    EXPECT_EQ(rows, QStringList{QStringLiteral("FirstGone\tInvalidValueData,InvalidFilePath\tC:\\Gone\\gone.exe")});
    ClearUserHives();
}

// --- The run-command rules -------------------------------------------------------------------------

TEST(RunCommandTest, ProgramTokens)
{
    // The cases fix the token rules. Quotes are stripped, and a comma or blank ends the token. A
    // name whose ".exe" goes on, as in ".exec" or ".exe_old", gives "". A leading "(xy)" gives xy,
    // but a one-character "(x)" gives "". "=a" and an empty command give "".
    struct TCase
    {
        const char16_t* command;
        const char16_t* token;
    } cases[] = {
        {u"notepad", u"notepad"},
        {u"notepad.exe /p x.txt", u"notepad.exe"},
        {u"\"tool.exe\" -a", u"tool.exe"},
        {u"myprog.exec", u""},
        {u"my.exe_old", u""},
        {u"run.exe,arg", u"run.exe"},
        {u"  (xy) prog -a", u"xy"},
        {u"  (x) prog -a", u""},
        {u"=a", u""},
        {u"", u""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TClassScanRegForRunEntries::ExtractRunProgramToken(QString::fromUtf16(c.command)),
                  QString::fromUtf16(c.token))
            << QString::fromUtf16(c.command).toStdString();
}

} // namespace
