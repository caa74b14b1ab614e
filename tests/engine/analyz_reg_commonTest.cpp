/*
 * Tests the shared base of the registry analyzers. It covers reading string and DWORD values while
 * judging their stored type and size, building start keys for the machine and each user hive,
 * checking paths in value data and names, and which paths are never judged. It also covers passing
 * report fields to the engine, mapping entry types to prefixes and the risk floor of found
 * entries. A recording subclass hooks OnFound and copies the analyzer's current report fields into
 * a vector, so each test reads what was announced. The fixture plants Software\T with crafted
 * values and keeps that key open for the readers.
 */
#include "engine/analyz_reg_common.h"

#include "engine/uFilePathCheckW.h"
#include "foundation/uOSInfo.h"
#include "platform/uDriveMap.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace cvn;
using enum TErrorType;

namespace {

/// One report as the analyzer announced it.
struct TReport
{
    QString name;
    QString data;
    // The text shown to the user: the offending path for a path finding, the value's name for an
    // empty value.
    QString shown;
    TErrorSet errors;
    // The size reported for a wrong-size value: in characters for a string, in bytes for a DWORD
    // (8 for LongDword).
    int dataSize = 0;
};

/// An analyzer of the base class with its reports recorded.
class TRecordingAnalyzer : public TClassScanRegPathCheck
{
public:
    TRecordingAnalyzer() : TClassScanRegPathCheck(TEntryType::etInvalidPath)
    {
        // OnFound fires on each report; the record is a copy taken at that moment, so a later
        // report cannot change an earlier record.
        OnFound = [this](TClassScanReg*) {
            reports.push_back({wsRegValueName, wsRegValueData, wsInvalidSubString, ErrorSet, iInvalidDataSize});
        };
    }
    std::vector<TReport> reports;
};

class AnalyzerBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hex(n) forms are registry export notation with raw UTF-16LE bytes: hex(1) a string,
        // hex(4) a DWORD, hex(7) a multi-string, so sizes can be set by hand. NoNul holds 6 bytes,
        // a, b, c without terminator; NulInside 12 bytes with a NUL after "ab" and a terminator;
        // NulOpen those bytes minus the terminator (10); Odd 7 bytes; LongDword 8 bytes. Path,
        // Unc, Bare and Words feed the path checks.
        m_machine
            .System(R"([Software\\T] 1700000000
"Complete"="abc"
"NoNul"=hex(1):61,00,62,00,63,00
"NulInside"=hex(1):61,00,62,00,00,00,63,00,64,00,00,00
"NulOpen"=hex(1):61,00,62,00,00,00,63,00,64,00
"Empty"=hex(1):
"Odd"=hex(1):61,00,62,00,63
"Multi"=str(7):"a\0b\0"
"MultiOpen"=hex(7):61,00,00,00,62,00
"Dword"=dword:00000007
"LongDword"=hex(4):01,00,00,00,00,00,00,00
"EmptyDword"=hex(4):
"Path"="C:\\Gone\\x.exe"
"Unc"="\\\\server\\share\\x.exe"
"Bare"="notepad"
"Words"="no such program here"
)")
            .File(QStringLiteral("windows/notepad.exe"))
            .File(QStringLiteral("windows/system32/kernel32.dll"))
            .Folder(QStringLiteral("Program Files/App"))
            .Open();
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T"), 0, KEY_READ, &m_key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(m_key);
        ClearUserHives();
    }

    test::TTempMachine m_machine;
    HKEY m_key = 0;
};

// ReadString returns true for a string value that raised no finding; with report flags it returns
// false once it reports, and sets reported. "abc" stored with its terminator reads back as "abc"
// with nothing reported.
TEST_F(AnalyzerBaseTest, ReadStringJudgesTheStoredSize)
{
    TRecordingAnalyzer a;
    QString text;
    bool reported = true;
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("Complete"), rfWrongSize, text, reported));
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_FALSE(reported);

    // Three letters without their terminator: read whole, reported with two characters.
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("NoNul"), rfWrongSize, text, reported));
    EXPECT_TRUE(reported);
    EXPECT_EQ(text, QStringLiteral("abc"));
    ASSERT_EQ(a.reports.size(), 1u);
    EXPECT_EQ(a.reports[0].errors, (TErrorSet{itInvalidDataSize, itInvalidValueData}));
    EXPECT_EQ(a.reports[0].dataSize, 2);
    EXPECT_EQ(a.reports[0].data, QStringLiteral("abc"));

    // A NUL inside: cut only by the final character, and reported.
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("NulInside"), rfWrongSize, text, reported));
    EXPECT_EQ(text, QString::fromUtf16(u"ab\0cd", 5));
    EXPECT_EQ(a.reports.back().dataSize, 5);
    // A NUL inside and no terminator: no character goes, the entry's text is the value's whole text.
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("NulOpen"), rfWrongSize, text, reported));
    EXPECT_EQ(text, QString::fromUtf16(u"ab\0cd", 5));
    EXPECT_EQ(a.reports.back().data, QString::fromUtf16(u"ab\0cd", 5));
    EXPECT_EQ(a.reports.back().dataSize, 4);

    // An odd size: the last byte becomes a character of its own.
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("Odd"), rfWrongSize, text, reported));
    EXPECT_EQ(text, QStringLiteral("abc"));

    // Without report flags nothing is reported, the kind is still told.
    a.reports.clear();
    // With flag 0 the return value only tells the kind: NoNul and Empty are strings and return
    // true, Dword returns false; a missing value returns false and reports nothing even with flags
    // given.
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("NoNul"), 0, text, reported));
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("Empty"), 0, text, reported));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("Dword"), 0, text, reported));
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("Missing"), 7, text, reported));
    EXPECT_TRUE(a.reports.empty());

    // rfEmptyData reports an empty value with its name as the shown text; rfWrongType reports a
    // DWORD read as a string.
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("Empty"), rfEmptyData, text, reported));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itEmptyValue, itInvalidValueData}));
    EXPECT_EQ(a.reports.back().shown, QStringLiteral("Empty"));
    EXPECT_FALSE(a.ReadString(m_key, QStringLiteral("Dword"), rfWrongType, text, reported));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itInvalidDataType, itInvalidValueData}));

    // A multi-string keeps its separators and loses its final terminator.
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("Multi"), 7, text, reported));
    EXPECT_EQ(text, QString::fromUtf16(u"a\0b\0", 4));
    // A last item written without its terminator keeps every character.
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("MultiOpen"), 7, text, reported));
    EXPECT_EQ(text, QString::fromUtf16(u"a\0b", 3));
}

TEST_F(AnalyzerBaseTest, SizeFindingSkipsExcludedFragments)
{
    TRecordingAnalyzer a;
    TWStrList fragments;
    fragments.Add(QStringLiteral("BC"));
    // The fragment "BC" matches NoNul's data "abc" though case differs, which silences the size
    // finding: the call returns true as for a clean value and records nothing.
    a.SetExcludedNames(&fragments);
    QString text;
    bool reported = false;
    EXPECT_TRUE(a.ReadString(m_key, QStringLiteral("NoNul"), rfWrongSize, text, reported));
    EXPECT_FALSE(reported);
    EXPECT_TRUE(a.reports.empty());
}

TEST_F(AnalyzerBaseTest, ReadDWordJudgesTheStoredSize)
{
    TRecordingAnalyzer a;
    std::uint32_t value = 0;
    bool reported = false;
    // Unlike ReadString, ReadDWord returns true for a DWORD even when it reports: LongDword's 8
    // bytes give 1 with size 8 reported, and an empty DWORD reports under rfEmptyData yet returns
    // true. A string read as a DWORD returns false, and with flags 0 the same calls add no report.
    EXPECT_TRUE(a.ReadDWord(m_key, QStringLiteral("Dword"), 7, value, reported));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(a.ReadDWord(m_key, QStringLiteral("LongDword"), rfWrongSize, value, reported));
    EXPECT_TRUE(reported);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(a.reports.back().dataSize, 8);
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itInvalidDataSize, itInvalidValueData}));
    EXPECT_TRUE(a.ReadDWord(m_key, QStringLiteral("EmptyDword"), rfEmptyData, value, reported));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itEmptyValue, itInvalidValueData}));
    EXPECT_FALSE(a.ReadDWord(m_key, QStringLiteral("Complete"), rfWrongType, value, reported));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itInvalidDataType, itInvalidValueData}));
    const auto count = a.reports.size();
    EXPECT_TRUE(a.ReadDWord(m_key, QStringLiteral("LongDword"), 0, value, reported));
    EXPECT_FALSE(a.ReadDWord(m_key, QStringLiteral("Complete"), 0, value, reported));
    EXPECT_EQ(a.reports.size(), count);
}

TEST_F(AnalyzerBaseTest, UserRootsSkipClassesHives)
{
    TRecordingAnalyzer a;
    // AddUserRoots adds one HKEY_USERS key per listed hive, skipping the "_Classes" hive; the
    // first path serves .DEFAULT and the second the other hives, each lowercased with leading and
    // trailing backslashes, and the last argument becomes iRootTag.
    UserHives().Add(QStringLiteral(".DEFAULT"));
    UserHives().Add(QStringLiteral("S-1-5-18"));
    UserHives().Add(QStringLiteral("S-1-5-21-1_Classes"));
    EXPECT_TRUE(a.AddUserRoots(QStringLiteral("\\Software"), QStringLiteral("\\Software"), TSearchInSet::All(), 3));
    ASSERT_EQ(a.KeysToScan.GetCount(), 2);
    EXPECT_EQ(a.KeysToScan.Entry(0)->hRootKey, HKEY_USERS);
    EXPECT_EQ(a.KeysToScan.Entry(0)->wsKeyPath, QStringLiteral("\\.default\\software\\"));
    EXPECT_EQ(a.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\s-1-5-18\\software\\"));
    EXPECT_EQ(a.KeysToScan.Entry(1)->iRootTag, 3);

    // The default user's path may come without its backslash; an empty path is the hive itself.
    a.ClearKeys();
    EXPECT_TRUE(a.AddUserRoots(QStringLiteral("Software"), QString(), TSearchInSet::All(), 1));
    EXPECT_EQ(a.KeysToScan.Entry(0)->wsKeyPath, QStringLiteral("\\.default\\software\\"));
    EXPECT_EQ(a.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\s-1-5-18\\"));

    ClearUserHives();
    a.ClearKeys();
    // With the hive list empty no key can be added, and the call returns false.
    EXPECT_FALSE(a.AddUserRoots(QStringLiteral("\\Software"), QStringLiteral("\\Software"), TSearchInSet::All(), 1));
}

TEST_F(AnalyzerBaseTest, RootsWithAndWithoutUserHives)
{
    TRecordingAnalyzer a;
    // Without user hives, AddUserRootsOf gives two keys, HKEY_CURRENT_USER and
    // HKEY_USERS\.default, and the hive list stays empty.
    a.AddRoots(false);
    a.AddUserRootsOf(QStringLiteral("\\Software\\X"), 1);
    ASSERT_EQ(a.KeysToScan.GetCount(), 2);
    EXPECT_EQ(a.KeysToScan.Entry(0)->hRootKey, HKEY_CURRENT_USER);
    EXPECT_EQ(a.KeysToScan.Entry(0)->wsKeyPath, QStringLiteral("\\software\\x\\"));
    EXPECT_EQ(a.KeysToScan.Entry(1)->hRootKey, HKEY_USERS);
    EXPECT_EQ(a.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\.default\\software\\x\\"));
    EXPECT_EQ(UserHives().GetCount(), 0);

    // With user hives: one start key per hive of the machine, the classes hive left out.
    a.AddRoots(true);
    EXPECT_EQ(a.KeysToScan.GetCount(), 0);
    QStringList hives;
    for (const QString& h : UserHives())
        hives << h.toLower();
    EXPECT_TRUE(hives.contains(QStringLiteral(".default")));
    EXPECT_TRUE(hives.contains(test::TTempMachine::UserSid().toLower()));
    a.AddUserRootsOf(QStringLiteral("\\Software\\X"), 1);
    QStringList paths;
    for (int i = 0; i < a.KeysToScan.GetCount(); ++i)
        paths << a.KeysToScan.Entry(i)->wsKeyPath;
    EXPECT_TRUE(paths.contains(QStringLiteral("\\.default\\software\\x\\")));
    EXPECT_TRUE(paths.contains(QStringLiteral("\\") + test::TTempMachine::UserSid().toLower() +
                               QStringLiteral("\\software\\x\\")));
    for (const QString& p : paths)
        EXPECT_FALSE(p.contains(QStringLiteral("_classes"))) << p.toStdString();

    // The 32-bit branch is added on a 64-bit machine only.
    a.ClearKeys();
    // The 32-bit branch goes right after "software"; the architecture ASSERT states the test's
    // precondition for expecting two keys.
    a.AddMachineRootWith64(QStringLiteral("\\Software\\Y\\"), 2);
    ASSERT_EQ(ProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    ASSERT_EQ(a.KeysToScan.GetCount(), 2);
    EXPECT_EQ(a.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\software\\wow6432node\\y\\"));
}

TEST_F(AnalyzerBaseTest, PathFindings)
{
    TRecordingAnalyzer a;
    // CheckValueDataAsPath returns true when it reports a missing file and shows that path;
    // CheckNameAsPath judges the value's name as a path, leaves data empty, and reports nothing
    // for an empty name or an existing file.
    EXPECT_TRUE(a.CheckValueDataAsPath(m_key, QStringLiteral("Path")));
    EXPECT_EQ(a.reports.back().name, QStringLiteral("Path"));
    EXPECT_EQ(a.reports.back().shown, QStringLiteral("C:\\Gone\\x.exe"));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itInvalidValueData, itInvalidFilePath}));

    EXPECT_TRUE(a.CheckNameAsPath(QStringLiteral("C:\\Gone\\lib.dll")));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itInvalidValueName, itInvalidFilePath}));
    EXPECT_TRUE(a.reports.back().data.isEmpty());
    EXPECT_FALSE(a.CheckNameAsPath(QString()));
    EXPECT_FALSE(a.CheckNameAsPath(QStringLiteral("C:\\windows\\notepad.exe")));

    // All paths of the data: a text without a path must name a program on the system path; a
    // network path is never judged.
    a.reports.clear();
    // "notepad" resolves to the planted windows\notepad.exe and passes, the UNC path is skipped,
    // and "no such program here" resolves to nothing and is shown whole.
    EXPECT_FALSE(a.CheckValueDataPaths(m_key, QStringLiteral("Bare")));
    EXPECT_FALSE(a.CheckValueDataPaths(m_key, QStringLiteral("Unc")));
    EXPECT_TRUE(a.reports.empty());
    EXPECT_TRUE(a.CheckValueDataPaths(m_key, QStringLiteral("Words")));
    EXPECT_EQ(a.reports.back().shown, QStringLiteral("no such program here"));
    // Empty data is the reader's finding, not the path check's.
    EXPECT_FALSE(a.CheckValueDataPaths(m_key, QStringLiteral("Empty")));
    EXPECT_EQ(a.reports.back().errors, (TErrorSet{itEmptyValue, itInvalidValueData}));

    // The value's name is judged when its data is fine.
    a.reports.clear();
    EXPECT_FALSE(a.CheckValueAsPath(m_key, QStringLiteral("Complete")));
    EXPECT_TRUE(a.reports.empty());

    QString path;
    EXPECT_TRUE(a.GetFirstInvalidPath(QStringLiteral("C:\\A\\a.exe C:\\windows\\notepad.exe C:\\B\\b.exe"), path));
    EXPECT_EQ(path, QStringLiteral("C:\\B\\b.exe"));
    EXPECT_EQ(a.iFound, 2);
    // When every path exists the call returns false and clears the out path, so the earlier
    // C:\B\b.exe does not linger.
    EXPECT_FALSE(a.GetFirstInvalidPath(QStringLiteral("C:\\windows\\notepad.exe"), path));
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(AnalyzerBaseTest, UnjudgedPaths)
{
    // Drive E: is mapped to a fresh folder, the drive map reloaded, the drive marked removable,
    // and only then is InitFilePathCheck called.
    QDir(m_machine.Path()).mkpath(QStringLiteral("drive_e"));
    m_machine.Drive('e', QStringLiteral("../drive_e"));
    TMachine::Current().Drives().Reload();
    TMachine::Current().Drives().SetDriveType(QLatin1Char('E'), TDriveType::Removable);
    InitFilePathCheck();
    // Network detection skips leading blanks and a quote; a doubled backslash inside a drive path
    // does not make it a network path.
    EXPECT_TRUE(IsNetworkPathW(QStringLiteral("\\\\server\\share\\x.dll")));
    EXPECT_TRUE(IsNetworkPathW(QStringLiteral(" \"\\\\server\\x\"")));
    EXPECT_FALSE(IsNetworkPathW(QStringLiteral("C:\\x\\\\y")));
    EXPECT_TRUE(IsUnjudgedPathW(QStringLiteral("E:\\setup\\x.chm")));
    EXPECT_TRUE(IsUnjudgedPathW(QStringLiteral("\"e:\\x\"")));
    EXPECT_FALSE(IsUnjudgedPathW(QStringLiteral("C:\\x")));
    EXPECT_TRUE(IsUnjudgedPathW(QStringLiteral("G:\\x"))) << "G: is not mapped";
    EXPECT_TRUE(IsUnjudgedPathW(QStringLiteral("\\\\?\\unix\\etc\\passwd"))) << "a host path is never judged";
    EXPECT_FALSE(IsUnjudgedPathW(QStringLiteral("Extra")));
}

TEST_F(AnalyzerBaseTest, ReportFieldsReachTheEngine)
{
    TRecordingAnalyzer a;
    TClassScanReg* walker = &a;
    // AnalyzerReport exposes a walker's report fields and gives nullptr for a plain TClassScanReg;
    // ReportEntry adds one to iFound, sets ErrorSet and leaves wsComment empty.
    TAnalyzerReport* report = AnalyzerReport(walker);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->EntryType, TEntryType::etInvalidPath);
    EXPECT_EQ(report->iFound, 0);
    EXPECT_TRUE(report->ErrorSet.IsEmpty());
    a.ReportEntry(QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("s"), {itUnknownValue});
    EXPECT_EQ(report->iFound, 1);
    EXPECT_EQ(report->ErrorSet, (TErrorSet{itUnknownValue}));
    EXPECT_TRUE(a.wsComment.isEmpty());
    TClassScanReg plain;
    EXPECT_EQ(AnalyzerReport(&plain), nullptr);
}

TEST_F(AnalyzerBaseTest, CategoryPrefixes)
{
    // One prefix per entry type in the enum's order, 0 to EntryTypeCount - 1; the reverse lookup
    // is fed uppercased prefixes, so it ignores case, and an unknown prefix returns false.
    const char* prefixes[] = {"paths",   "empt", "ext",      "actvxcom", "font",   "smnu",    "apps",   "hlps",
                              "shrdlls", "runs", "softempt", "knwndlls", "uninst", "typelib", "firwll", "srch"};
    for (int i = 0; i < EntryTypeCount; ++i) {
        EXPECT_EQ(CategoryPrefix(TEntryType(i)), QLatin1String(prefixes[i]));
        TEntryType back;
        ASSERT_TRUE(CategoryFromPrefix(QString::fromLatin1(prefixes[i]).toUpper(), back));
        EXPECT_EQ(back, TEntryType(i));
    }
    TEntryType none;
    EXPECT_FALSE(CategoryFromPrefix(QStringLiteral("bogus"), none));
}

/// A found entry of `category` at the given key, built as the engine builds it.
TEntry* NewEntry(TEntries& list, TEntryType category, HKEY root, const QString& key, const QString& value,
                 const QString& shown, const TErrorSet& errors)
{
    TEntry* e = list.AddNewEntry();
    e->EntryType = category;
    // The flags mark which InitEntry arguments are filled: root, key path, value name and shown
    // text; FillCorrections runs after the error set is assigned.
    InitEntry(e, root, QString(), key, value, QString(), shown, QString(), QString(),
              ieRootKey | ieKeyPath | ieValueName | ieInvalidSubString);
    e->ErrorSet = errors;
    list.FillCorrections(e);
    return e;
}

TEST_F(AnalyzerBaseTest, RiskFloorsOfCategoriesAndSystemPlaces)
{
    // A risk list that calls everything low does not make a known DLL low, nor checked.
    auto dlls = CreateEntriesForType(TEntryType::etInvalidKnownDLL, nullptr, nullptr);
    // A risk list can raise an entry above its category's floor but not lower it: a known DLL
    // stays high under an HKLM low rule and is never auto-checked, even with its risk set low by
    // hand; a firewall rule starts medium and a matching high rule lifts it to high.
    dlls->RiskList(TRiskLevel::rlLow)->Add(QStringLiteral("HKEY_LOCAL_MACHINE\\"));
    TEntry* dll =
        NewEntry(*dlls, TEntryType::etInvalidKnownDLL, HKEY_LOCAL_MACHINE,
                 QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs"),
                 QStringLiteral("lmhook"), QStringLiteral("lmhook.dll"), {itInvalidValueData, itInvalidFilePath});
    EXPECT_EQ(UpdateFoundEntryRisk(*dlls, dll), TRiskLevel::rlHigh);
    EXPECT_EQ(dll->RiskLevel, TRiskLevel::rlHigh);
    EXPECT_FALSE(IsFoundEntryAutoChecked(dll));
    dll->RiskLevel = TRiskLevel::rlLow;
    EXPECT_FALSE(IsFoundEntryAutoChecked(dll)); // never, whatever its risk

    auto rules = CreateEntriesForType(TEntryType::etInvalidFirewallRule, nullptr, nullptr);
    TEntry* rule = NewEntry(*rules, TEntryType::etInvalidFirewallRule, HKEY_LOCAL_MACHINE,
                            QStringLiteral("Software\\Vendor\\Rules"), QStringLiteral("r"),
                            QStringLiteral("C:\\Gone\\x.exe"), {itInvalidValueData, itInvalidFilePath});
    EXPECT_EQ(UpdateFoundEntryRisk(*rules, rule), TRiskLevel::rlMedium);
    rules->RiskList(TRiskLevel::rlHigh)->Add(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor\\"));
    EXPECT_EQ(UpdateFoundEntryRisk(*rules, rule), TRiskLevel::rlHigh);

    // Places of the system: HKLM\SYSTEM, missing files in the Windows folder, empty keys of
    // Windows' own branches. A leftover of a program stays low.
    auto paths = CreateEntriesForType(TEntryType::etInvalidPath, nullptr, nullptr);
    struct TPlace
    {
        const char16_t* key;
        const char16_t* shown;
        TRiskLevel risk;
    } places[] = {
        {u"System\\CurrentControlSet\\Services\\X", u"C:\\Program Files\\Gone\\x.exe", TRiskLevel::rlMedium},
        {u"Software\\Microsoft\\DirectMusic", u"C:\\windows\\system32\\drivers\\gm.dls", TRiskLevel::rlMedium},
        {u"Software\\Vendor", u"%SystemRoot%\\system32\\gone.dll", TRiskLevel::rlMedium},
        {u"Software\\Vendor", u"C:\\Program Files\\Gone\\x.exe", TRiskLevel::rlLow},
        {u"Software\\Vendor", u"C:\\windowsold\\x.exe", TRiskLevel::rlLow},
        // Machine-wide class registrations are shared by everyone: never low.
        {u"Software\\Classes\\.dll", u"C:\\Program Files\\Gone\\x.exe", TRiskLevel::rlMedium},
        {u"Software\\Wow6432Node\\Classes\\CLSID\\{1}", u"C:\\Program Files\\Gone\\x.exe", TRiskLevel::rlMedium},
        {u"Software\\ClassesOld", u"C:\\Program Files\\Gone\\x.exe", TRiskLevel::rlLow},
    };
    // Medium for anything under HKLM\System, for a missing file in the Windows folder written as
    // C:\windows or %SystemRoot%, and for machine-wide Classes keys, also under Wow6432Node; low
    // for a program's leftover. "windowsold" and "ClassesOld" stay low, so folder and key names
    // must match whole.
    for (const TPlace& p : places) {
        TEntry* e = NewEntry(*paths, TEntryType::etInvalidPath, HKEY_LOCAL_MACHINE, QString::fromUtf16(p.key),
                             QStringLiteral("v"), QString::fromUtf16(p.shown), {itInvalidValueData, itInvalidFilePath});
        EXPECT_EQ(UpdateFoundEntryRisk(*paths, e), p.risk) << QString::fromUtf16(p.shown).toStdString();
    }

    auto soft = CreateEntriesForType(TEntryType::etEmptySoftEntry, nullptr, nullptr);
    struct TKeyPlace
    {
        HKEY root;
        const char16_t* key;
        TRiskLevel risk;
    } keys[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Policies", TRiskLevel::rlMedium},
        {HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Wine", TRiskLevel::rlMedium},
        {HKEY_USERS, u".DEFAULT\\Software\\Microsoft", TRiskLevel::rlMedium},
        {HKEY_LOCAL_MACHINE, u"Software\\Oldware", TRiskLevel::rlLow},
        {HKEY_CURRENT_USER, u"Software\\Wow6432Node\\Oldware", TRiskLevel::rlLow},
    };
    // Empty keys of the listed system branches are medium, including one under Wow6432Node and the
    // default user's; a program's own key is low in HKLM and in HKCU under Wow6432Node alike.
    for (const TKeyPlace& k : keys) {
        TEntry* e = NewEntry(*soft, TEntryType::etEmptySoftEntry, k.root, QString::fromUtf16(k.key), QString(),
                             QString(), {itEmptyKey, itInvalidKeyName});
        EXPECT_EQ(UpdateFoundEntryRisk(*soft, e), k.risk) << QString::fromUtf16(k.key).toStdString();
    }
}

} // namespace
