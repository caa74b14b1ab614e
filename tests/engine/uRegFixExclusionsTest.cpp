// The exclusion and risk lists: the covering rule, the definitions file and its comments, the user's
// lists in the exclusions storage, entries excluded or given a risk from the result view, and the
// lists turned into what a scan leaves out.

#include "engine/uRegFixExclusions.h"

#include "engine/analyz_reg3.h"
#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TEntryType;
using enum TRiskLevel;

namespace {

// Relative to the temporary machine's C: drive: SetUp creates it through the builder, and
// WriteProgramFile reaches it as the host path "drive_c/" plus this text, so both must name the
// same folder.
const QString kProgramFolder = QStringLiteral("Program Files/Corvenna");
// The same excluded.def that WriteDefinitions writes under drive_c, given in the Windows form the
// lists open it by; changing one of the two without the other leaves the lists reading a missing
// file.
const QString kDefFile = QStringLiteral("C:\\Program Files\\Corvenna\\excluded.def");
// SetUp creates only the folder; the file appears when a test's settings storage calls UpdateFile,
// and several tests remove it first to start with no user lists.
const QString kStorageFile = QStringLiteral("C:\\ProgramData\\Corvenna\\CVN_exclusions.ini");
// Ends in a backslash, so an item is this prefix, a key name and one more backslash, e.g.
// kAppPaths + "gone1.exe\\", the same form the lists keep and report.
const QString kAppPaths =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");

// Gives the bytes the definitions file must hold on disk: the text as UTF-8, enciphered with the
// same default key the lists below are built with. The "other key" case shows that a file
// enciphered with any other key fails to load.
QByteArray Enciphered(const QString& iniText)
{
    return EncipherBytes(kDefFileKeyDefault, iniText.toUtf8());
}

// Copies a list item by item in its order, so gtest can compare it with a QStringList and print
// both on failure.
QStringList Items(const TWStrList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << s;
    return out;
}

/// A machine with three application paths whose programs are missing, a Run value, a program
/// folder with the definitions file and the language exclusion file, and an empty settings folder.
class ExclusionsTest : public ::testing::Test
{
protected:
    // The language file's S1 to S3 are the numbered comments the tests resolve; S2 holds
    // %FULLPROGNAME%, which loading replaces. The Acme and Acme\Sub keys give entries to exclude
    // by key and by parent.
    void SetUp() override
    {
        m.System(R"([Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone1.exe] 1700000000
@="C:\\Program Files\\Gone1\\gone1.exe"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone2.exe] 1700000000
@="C:\\Program Files\\Gone2\\gone2.exe"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone3.exe] 1700000000
@="C:\\Program Files\\Gone3\\gone3.exe"

[Software\\Acme] 1700000000
"Tool"="C:\\acme\\tool.exe"

[Software\\Acme\\Sub] 1700000000
"Deep"="1"

[Software\\Wine] 1700000000
"Version"="win10"
)")
            .Folder(kProgramFolder)
            .Folder(QStringLiteral("ProgramData/Corvenna"))
            .File(kProgramFolder + QStringLiteral("/english.exc"),
                  "\xEF\xBB\xBF[Program]\r\nprogram=Corvenna\r\nlanguage=English\r\nlangid=1033\r\n\r\n" +
                      QByteArray(640, ';') + // a language file is read only when it is long enough for its header
                      "\r\n[Strings]\r\nS1=Part of Windows\r\nS2=Used by %FULLPROGNAME% itself\r\n"
                      "S3=Shared by many programs\r\n");
        // Every builder call has to come before Open; after it the tests change the machine only
        // through host paths or the registry functions.
        m.Open();
    }

    // Each call truncates the file, so the definitions a test sees are exactly the text of its
    // last call.
    void WriteDefinitions(const QString& iniText)
    {
        // Goes through WriteProgramFile so enciphered text and the raw bytes of the failure cases
        // land in the same place.
        WriteProgramFile(QStringLiteral("excluded.def"), Enciphered(iniText));
    }

    void WriteProgramFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(m.HostPath(QStringLiteral("drive_c/") + kProgramFolder + QLatin1Char('/') + name));
        // A failed ASSERT here returns only from this helper; the calling test goes on and then
        // fails when the lists cannot read the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The entry is owned by the list and has only its root (HKEY_LOCAL_MACHINE), key path and
    // value name set, as the flags say; the category is set after InitEntry, since the exclusion
    // and risk calls pick their lists by it.
    TEntry* NewEntry(TEntries& list, TEntryType category, const QString& keyPath, const QString& valueName = {})
    {
        TEntry* e = list.AddNewEntry();
        InitEntry(e, HKEY_LOCAL_MACHINE, QString(), keyPath, valueName, QString(), QString(), QString(), QString(),
                  ieRootKey | ieKeyPath | ieValueName);
        e->EntryType = category;
        return e;
    }

    // One temporary machine per test, made in SetUp and gone with the fixture.
    TTempMachine m;
};

// ---------------------------------------------------------------------------------------------
// The covering rule

TEST(CoveringRuleTest, AddsReplacesAndRefuses)
{
    TEntriesInfoList list;
    int index = -1;
    // On an empty list the text is appended and index tells where: 0.
    EXPECT_EQ(AddByCoveringRule(list, "HKEY_CURRENT_USER\\Software\\A\\B\\", index), TCoverAdd::caAppended);
    EXPECT_EQ(index, 0);
    // A record on item 0, so the replacement further down can show that the record stays with the
    // slot.
    list.EnsureInfo(0)->wsCommentText = "kept";
    EXPECT_EQ(AddByCoveringRule(list, "HKEY_CURRENT_USER\\Software\\C\\", index), TCoverAdd::caAppended);
    EXPECT_EQ(AddByCoveringRule(list, "HKEY_CURRENT_USER\\Software\\D\\E\\", index), TCoverAdd::caAppended);
    EXPECT_EQ(index, 2);

    // Covered: an item occurs inside the text (any case); the list does not change.
    EXPECT_EQ(AddByCoveringRule(list, "hkey_current_user\\software\\a\\b\\\\Value\\", index), TCoverAdd::caCovered);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(AddByCoveringRule(list, "HKEY_CURRENT_USER\\Software\\A\\B\\", index), TCoverAdd::caCovered)
        << "an equal text is covered";

    // More general: the first item it occurs in is replaced (keeping its record), the others go.
    EXPECT_EQ(AddByCoveringRule(list, "HKEY_CURRENT_USER\\Software\\", index), TCoverAdd::caReplaced);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Items(list), QStringList{"HKEY_CURRENT_USER\\Software\\"});
    ASSERT_NE(list.Info(0), nullptr);
    EXPECT_EQ(list.Info(0)->wsCommentText, "kept");

    // An empty text is refused: index is set to -1 and the list keeps its one item.
    EXPECT_EQ(AddByCoveringRule(list, QString(), index), TCoverAdd::caRefused);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(list.GetCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// The definitions file

TEST_F(ExclusionsTest, DefinitionsCommentsByNumberOrText)
{
    // Only "S" followed by a number that resolves, in either case, refers to a language comment:
    // S3 and s2 resolve, while "S", "S0", "S3 and more", "S12a" and the over-long number stay
    // literal. A line with an empty value or with no "=" is still an item, with an empty comment.
    WriteDefinitions(QStringLiteral("[main]\r\nVersion=7\r\n[excl_apps.def]\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Numbered\\=S3\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Small\\=s2\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Letter\\=S\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Zero\\=S0\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Mixed\\=S3 and more\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Suffix\\=S12a\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Huge\\=S99999999999\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\Plain\\=Kept by hand\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\None\\=\r\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\NoEquals\\\r\n"));
    // Building the lists reads nothing; the language file and the definitions are read by the two
    // Load calls below.
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    // No German language file exists in the program folder, so a success here means english.exc
    // was read in its place.
    ASSERT_TRUE(lists.LoadExcludedRegEntriesDefaultLang(QStringLiteral("German"))) << "falls back to english.exc";
    // Comment numbers index the list directly: S1 is at 1, so slot 0 is empty and 2 holds S2 with
    // the macro replaced.
    EXPECT_EQ(lists.GetExclusionComment(0), "");
    EXPECT_EQ(lists.GetExclusionComment(2), "Used by Corvenna itself") << "the macro is replaced";

    QString version;
    QString error;
    // With no storage only the definitions are read; the version comes back through the out
    // parameter and is also kept in wsDefFileVersion.
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error)) << error.toStdString();
    EXPECT_EQ(version, "7");
    EXPECT_EQ(lists.wsDefFileVersion, "7");
    TEntriesInfoList& d = lists.DefaultExcludedEntries(etInvalidAppPath);
    // Ten lines, ten items: the line without "=" and the one with an empty value count like the
    // rest.
    ASSERT_EQ(d.GetCount(), 10);
    const struct
    {
        const char* key;
        const char* comment;
    } cases[] = {
        {"Numbered", "Shared by many programs"},
        {"Small", "Used by Corvenna itself"},
        {"Letter", "S"},
        {"Zero", "S0"},
        {"Mixed", "S3 and more"},
        {"Suffix", "S12a"}, // a number followed by other text is a comment of its own, not a failed load
        {"Huge", "S99999999999"},
        {"Plain", "Kept by hand"},
        {"None", ""},
        {"NoEquals", ""},
    };
    for (const auto& c : cases) {
        // The key is rebuilt in the list's form, with a trailing backslash, for the lookup.
        const int i = d.IndexOfText(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\%1\\").arg(c.key));
        ASSERT_GE(i, 0) << c.key;
        // ItemComment turns a numbered reference into the language text and returns any other
        // record's text unchanged.
        EXPECT_EQ(lists.ItemComment(d, i), c.comment) << c.key;
    }
    // Literal comments live in their records: they never take a number the language file owns.
    EXPECT_EQ(lists.ExclusionComments.GetCount(), 4);
}

TEST_F(ExclusionsTest, NumberedCommentWithoutLanguageTextIsEmpty)
{
    // Item 0 has a literal comment and item 1 refers to number 1, and no language file is loaded
    // in this test.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[excl_apps.def]\nHKEY_LOCAL_MACHINE\\Software\\A\\=Text first\n"
                                    "HKEY_LOCAL_MACHINE\\Software\\B\\=S1\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    TEntriesInfoList& d = lists.DefaultExcludedEntries(etInvalidAppPath);
    // No language comments loaded (as in the pages): number 1 must not show "Text first".
    EXPECT_EQ(lists.ItemComment(d, 0), "Text first");
    // Number 1 has no language text to resolve to, so the comment is empty rather than another
    // item's literal text.
    EXPECT_EQ(lists.ItemComment(d, 1), "");
}

TEST_F(ExclusionsTest, UnusableDefinitionsAreAnErrorAndChangeNothing)
{
    // A good load first: one app-path item and one known run file are the state that each failed
    // load below must leave untouched.
    WriteDefinitions(QStringLiteral("[main]\nVersion=3\n[excl_apps.def]\nHKEY_LOCAL_MACHINE\\Software\\A\\\n"
                                    "[KnownRunFiles]\nctfmon.exe\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    ASSERT_EQ(lists.DefaultExcludedEntries(etInvalidAppPath).GetCount(), 1);

    // An empty byte array marks the case where no file is written at all.
    const struct
    {
        const char* what;
        QByteArray bytes; // empty: no file
    } cases[] = {
        {"missing", QByteArray()},
        {"garbled", QByteArray("\x13\x99\x42\x07garbage that deciphers to noise")},
        {"other key", EncipherBytes("another key", "[main]\nVersion=3\n")},
        {"no version", Enciphered("[main]\nName=x\n[excl_apps.def]\nHKEY_LOCAL_MACHINE\\Software\\B\\\n")},
        {"empty version", Enciphered("[main]\nVersion=\n")},
    };
    // Each case removes the file and writes its own bytes, so the same lists object faces every
    // kind of unusable file in turn.
    for (const auto& c : cases) {
        const QString host = m.HostPath(QStringLiteral("drive_c/") + kProgramFolder + QStringLiteral("/excluded.def"));
        // The result is not checked because the file may already be gone.
        QFile::remove(host);
        if (!c.bytes.isEmpty())
            WriteProgramFile(QStringLiteral("excluded.def"), c.bytes);
        QString err;
        // Each case fails with a message that starts "Error in program config".
        EXPECT_FALSE(lists.LoadScanSettings(nullptr, version, err)) << c.what;
        EXPECT_TRUE(err.startsWith("Error in program config")) << c.what << ": " << err.toStdString();
        EXPECT_EQ(Items(lists.DefaultExcludedEntries(etInvalidAppPath)),
                  QStringList{"HKEY_LOCAL_MACHINE\\Software\\A\\"})
            << c.what;
        EXPECT_EQ(Items(*lists.KnownRunFilesList), QStringList{"ctfmon.exe"}) << c.what;
        // A folder list with a placeholder item, to see whether a failed load of the scan folders
        // touches the caller's list.
        TWStrList folders;
        folders.Add("stale");
        // Loading the scan folders reads the same unusable file and fails too.
        EXPECT_FALSE(lists.LoadExcludedScanFoldersDefault(&folders, err)) << c.what;
        // Nothing is added to or cleared from the caller's list when the load fails.
        EXPECT_EQ(Items(folders), QStringList{"stale"}) << c.what << ": the folders stay as they were";
    }
}

TEST_F(ExclusionsTest, DefinitionsFileIsOpenedAndClosedAgain)
{
    // Only a version and a known run file: enough for the file to open.
    WriteDefinitions(QStringLiteral("[main]\nVersion=5\n[KnownRunFiles]\nctfmon.exe\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString error;
    // CreateCryptedDefFile also stores the version it read in wsDefFileVersion, as the next check
    // shows.
    std::unique_ptr<TCryptedIniFileW> reader = lists.CreateCryptedDefFile(error);
    ASSERT_NE(reader, nullptr) << error.toStdString();
    EXPECT_EQ(lists.wsDefFileVersion, QStringLiteral("5"));
    EXPECT_EQ(reader->ReadString(QStringLiteral("main"), QStringLiteral("Version")), QStringLiteral("5"));
    // Destroy takes the pointer by reference and resets it to null.
    TRegFixExclusionLists::DestroyCryptedDefFile(reader);
    EXPECT_EQ(reader, nullptr);
    // With the pointer already null, a second call has nothing to close and the pointer stays
    // null.
    TRegFixExclusionLists::DestroyCryptedDefFile(reader); // nothing for a closed file
    EXPECT_EQ(reader, nullptr);
}

// The inner scope writes the user's items and flushes them to the file; the storage made after it
// reads them back from disk.
TEST_F(ExclusionsTest, UnusableDefinitionsStillReadTheUsersListsSoASaveKeepsThem)
{
    {
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        s.WriteString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\Mine\\", "kept");
        s.WriteString("apps_risk_high", "HKEY_LOCAL_MACHINE\\Software\\R\\", "risky");
        ASSERT_TRUE(s.UpdateFile());
    }
    TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    // This test writes no definitions file, so the load reports failure, yet the user's lists are
    // still read from the storage.
    ASSERT_FALSE(lists.LoadScanSettings(&s, version, error)) << "no definitions file";
    EXPECT_EQ(Items(lists.UserExcludedEntries(etInvalidAppPath)), QStringList{"HKEY_LOCAL_MACHINE\\Software\\Mine\\"});
    // Saving after a failed load writes back what was read, so the user's items survive an
    // unusable definitions file.
    lists.SaveExcludedRegEntriesToSettings(&s);
    lists.SaveRiskRegEntriesToSettings(&s);
    EXPECT_EQ(s.ReadString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\Mine\\", "x"), "kept");
    EXPECT_EQ(s.ReadString("apps_risk_high", "HKEY_LOCAL_MACHINE\\Software\\R\\", "x"), "risky");
}

// A name with "=x" keeps the part before the "=", both for known run files and for scan folders.
TEST_F(ExclusionsTest, KnownRunFilesAndScanFoldersAreNamesOnly)
{
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[KnownRunFiles]\nctfmon.exe\nrundll32.exe=x\n"
                                    "[excl_scanfolders.def]\nC:\\windows\\\nC:\\ProgramData\\=1\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    // Put in before the load, so the check below shows the load replaces the list rather than
    // adding to it.
    lists.KnownRunFilesList->Add("old");
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    EXPECT_EQ(Items(*lists.KnownRunFilesList), (QStringList{"ctfmon.exe", "rundll32.exe"}));
    TWStrList folders;
    ASSERT_TRUE(lists.LoadExcludedScanFoldersDefault(&folders, error));
    EXPECT_EQ(Items(folders), (QStringList{"C:\\windows\\", "C:\\ProgramData\\"}));
    // With no list to fill, the load fails.
    EXPECT_FALSE(lists.LoadExcludedScanFoldersDefault(nullptr, error));
}

// ---------------------------------------------------------------------------------------------
// The user's lists

TEST_F(ExclusionsTest, UserListsLoadAndSaveWithTheirComments)
{
    // The smallest definitions a load accepts, so LoadScanSettings can succeed and the user's
    // lists decide the rest.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n"));
    {
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        s.WriteString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\A\\", "mine");
        // A\B lies inside A: when the lists are loaded the covering rule keeps A and drops A\B.
        s.WriteString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\A\\B\\", "covered by A");
        s.WriteString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\C\\", "");
        s.WriteString("apps_risk_high", "HKEY_LOCAL_MACHINE\\Software\\R\\", "risky");
        // Reads like a numbered reference, but the user's comments are never resolved.
        s.WriteString("excl_font", "HKEY_LOCAL_MACHINE\\Software\\F\\", "S1");
        ASSERT_TRUE(s.UpdateFile());
    }
    TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    // The language file is loaded so that a numbered reading of "S1" would have given "Part of
    // Windows"; it must not.
    ASSERT_TRUE(lists.LoadExcludedRegEntriesDefaultLang("English"));
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(&s, version, error));

    TEntriesInfoList& u = lists.UserExcludedEntries(etInvalidAppPath);
    EXPECT_EQ(Items(u), (QStringList{"HKEY_LOCAL_MACHINE\\Software\\A\\", "HKEY_LOCAL_MACHINE\\Software\\C\\"}));
    EXPECT_EQ(lists.ItemComment(u, 0), "mine");
    EXPECT_EQ(lists.ItemComment(u, 1), "") << "a name without a value has an empty comment";
    EXPECT_EQ(lists.ItemComment(lists.UserExcludedEntries(etInvalidFont), 0), "S1")
        << "the user's comments are texts, never numbers";
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlHigh).GetCount(), 1);

    // Saving writes every item back (an empty comment as an empty value) and erases empty lists.
    lists.UserExcludedEntries(etInvalidFont).Clear();
    // The saved sections follow the lists: excl_font was cleared, so its section goes, and A\B
    // never entered a list, so it is not written.
    lists.SaveExcludedRegEntriesToSettings(&s);
    EXPECT_TRUE(s.ValueExists("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\C\\"));
    EXPECT_EQ(s.ReadString("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\C\\", "x"), "");
    EXPECT_FALSE(s.ValueExists("excl_apps", "HKEY_LOCAL_MACHINE\\Software\\A\\B\\")) << "the covered item is gone";
    EXPECT_FALSE(s.SectionExists("excl_font"));
    // With no storage nothing can be saved, and the call says so.
    EXPECT_FALSE(lists.SaveEntriesWithInfoListToSettings(nullptr, "excl_apps", u));

    // A reload replaces the user's risk lists: an item removed elsewhere does not linger.
    s.EraseSection("apps_risk_high");
    // A low-risk item only in the file, to see the reload put it in the low list.
    s.WriteString("apps_risk_low", "HKEY_LOCAL_MACHINE\\Software\\L\\", "");
    // The reload reads the risk sections anew: the erased high section empties the high list
    // instead of leaving the old item.
    lists.LoadRiskRegEntriesFromSettings(&s);
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlHigh).GetCount(), 0);
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlLow).GetCount(), 1);
}

// Just before a fix the user's lists are read again: what was added or removed in another window
// since the scan counts, what this object added stays even when the file lacks it, and a file that
// cannot be read leaves the lists as they were.
TEST_F(ExclusionsTest, AFixReadsTheUsersListsAgainAndNeverLosesThem)
{
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n"));
    const QString host = m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/CVN_exclusions.ini"));
    const QString a = "HKEY_LOCAL_MACHINE\\Software\\A\\";
    const QString b = "HKEY_LOCAL_MACHINE\\Software\\B\\";
    const QString acme = "HKEY_LOCAL_MACHINE\\Software\\Acme\\";
    // The entry list AddEntryToExcludedRegEntries works with; the entry made in it is the one
    // excluded in this object only.
    auto list = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    TEntry* entry = NewEntry(*list, etInvalidAppPath, "Software\\Acme");
    // Loads the definitions and the user's lists from the given storage and returns whether the
    // load succeeded.
    const auto loaded = [&](TNTSettingsStorageW& s, TRegFixExclusionLists& lists) {
        QString version;
        QString error;
        return lists.LoadScanSettings(&s, version, error);
    };

    // Added and removed elsewhere since the scan; the entry excluded here never reached the file.
    {
        // Every step starts without an exclusions file.
        QFile::remove(host);
        {
            TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
            s.WriteString("excl_apps", a, "old");
            ASSERT_TRUE(s.UpdateFile());
        }
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
        ASSERT_TRUE(loaded(s, lists));
        QString text;
        // For an app path the exclusion is the key: Software\Acme becomes
        // "HKEY_LOCAL_MACHINE\\Software\\Acme\\". It is added in memory only and never saved.
        ASSERT_TRUE(lists.AddEntryToExcludedRegEntries(*list, entry, "here", text));
        ASSERT_EQ(text, acme);
        {
            // A second storage on the same file plays the other window: A is removed, B is added,
            // and the file is written.
            TNTSettingsStorageW other(kStorageFile, TStorageKind::skIniFile);
            other.EraseSection("excl_apps");
            other.WriteString("excl_apps", b, "new");
            ASSERT_TRUE(other.UpdateFile());
        }
        // The reload works from what s holds, so s has to read the file again first.
        s.Reload();
        ASSERT_TRUE(lists.ReloadExcludedRegEntriesForFix(&s));
        TEntriesInfoList& u = lists.UserExcludedEntries(etInvalidAppPath);
        // B and its comment come from the file, Acme and its comment stay from this object, and A
        // is gone because the file no longer has it.
        EXPECT_EQ(Items(u), (QStringList{b, acme}));
        EXPECT_EQ(lists.ItemComment(u, 0), "new");
        EXPECT_EQ(lists.ItemComment(u, 1), "here");
    }

    // A file that cannot be read (a link in its place, or gone): the lists stay as they were.
    const std::vector<std::pair<const char*, std::function<void()>>> unreadable = {
        {"a link", [&] { ASSERT_TRUE(QFile::link(host + ".elsewhere", host)); }},
        {"gone", [] {}},
    };
    // Each case starts from a fresh file holding A, loads it, then makes the file unreadable
    // before the fix reloads it.
    for (const auto& [name, spoil] : unreadable) {
        SCOPED_TRACE(name);
        QFile::remove(host);
        QFile::remove(host + ".elsewhere");
        {
            TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
            s.WriteString("excl_apps", a, "old");
            ASSERT_TRUE(s.UpdateFile());
        }
        // The copy is what the link points at, so the link leads to readable content, yet the
        // reload still fails.
        ASSERT_TRUE(QFile::copy(host, host + ".elsewhere"));
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
        ASSERT_TRUE(loaded(s, lists));
        // The real file has to go first: the link is made in its place, or the file simply stays
        // gone.
        ASSERT_TRUE(QFile::remove(host));
        ASSERT_NO_FATAL_FAILURE(spoil());
        // The storage reads again, finding a link or no file.
        s.Reload();
        // The reload fails, and the lists keep what was loaded before, just A.
        EXPECT_FALSE(lists.ReloadExcludedRegEntriesForFix(&s));
        EXPECT_EQ(Items(lists.UserExcludedEntries(etInvalidAppPath)), QStringList{a});
    }
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    // With no storage there is nothing to read and the reload fails.
    EXPECT_FALSE(lists.ReloadExcludedRegEntriesForFix(nullptr));
}

TEST(ExclusionCommentsTest, SetPadsWithEmptyTexts)
{
    // A comment list with nothing loaded, to test the setters on their own.
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    // Setting index 3 on an empty list pads slots 0 to 2 with empty texts.
    lists.SetExclusionComment(3, "three");
    EXPECT_EQ(Items(lists.ExclusionComments), (QStringList{"", "", "", "three"}));
    lists.SetExclusionComment(0, "zero");
    // A negative index is ignored: the count stays 4.
    lists.SetExclusionComment(-1, "minus");
    EXPECT_EQ(lists.ExclusionComments.GetCount(), 4);
    // Appending returns the new index, 4, one past the last padded or set slot.
    EXPECT_EQ(lists.AddExclusionComment("four"), 4);
    EXPECT_EQ(lists.GetExclusionComment(4), "four");
    // Out of range, on either side, reads as an empty text instead of failing.
    EXPECT_EQ(lists.GetExclusionComment(5), "");
    EXPECT_EQ(lists.GetExclusionComment(-1), "");
}

// ---------------------------------------------------------------------------------------------
// Entries from the result view

TEST_F(ExclusionsTest, ExcludingAnEntryFromTheView)
{
    // A default exclusion of the gone1 key.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[excl_apps.def]\n") + kAppPaths +
                     QStringLiteral("gone1.exe\\\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QStringList told;
    // The hook receives the text of the item that already covers a refused entry.
    lists.OnExclusionExists = [&](const QString& t) { told << t; };
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    auto list = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    QString text;

    // Covered by a default exclusion: refused, the default item is named.
    TEntry* e1 =
        NewEntry(*list, etInvalidAppPath, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone1.exe");
    // Covered by a default item: refused, no text comes back, and the hook names the default item.
    EXPECT_FALSE(lists.AddEntryToExcludedRegEntries(*list, e1, "c", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(told, QStringList{kAppPaths + "gone1.exe\\"});

    // A key below a user exclusion: refused, the parent named.
    TEntry* child = NewEntry(*list, etInvalidAppPath, "Software\\Acme\\Sub", "Deep");
    TEntry* parent = NewEntry(*list, etInvalidAppPath, "Software\\Acme");
    // The entry has a value, "Deep", yet for an app path the exclusion text ends at the key.
    ASSERT_TRUE(lists.AddEntryToExcludedRegEntries(*list, child, "child", text));
    EXPECT_EQ(text, "HKEY_LOCAL_MACHINE\\Software\\Acme\\Sub\\") << "an application path is excluded by its key";
    // The parent's text covers the child's item, so it replaces it under the covering rule instead
    // of being refused.
    ASSERT_TRUE(lists.AddEntryToExcludedRegEntries(*list, parent, "parent", text)) << "the parent replaces its child";
    TEntriesInfoList& u = lists.UserExcludedEntries(etInvalidAppPath);
    EXPECT_EQ(Items(u), QStringList{"HKEY_LOCAL_MACHINE\\Software\\Acme\\"});
    // The replaced slot takes the new comment "parent"; the child's comment is not kept.
    EXPECT_EQ(lists.ItemComment(u, 0), "parent") << "the replaced item takes the new comment";
    told.clear();
    // Now the child is covered by the parent's item: refused, and the hook names the parent.
    EXPECT_FALSE(lists.AddEntryToExcludedRegEntries(*list, child, "again", text));
    EXPECT_EQ(told, QStringList{"HKEY_LOCAL_MACHINE\\Software\\Acme\\"});

    // No text to exclude: false, no hook.
    told.clear();
    // An entry without root or key gives no text to exclude.
    TEntry* empty = list->AddNewEntry();
    empty->EntryType = etInvalidAppPath;
    // With no text, and with no entry, the call returns false without calling the hook.
    EXPECT_FALSE(lists.AddEntryToExcludedRegEntries(*list, empty, "x", text));
    EXPECT_FALSE(lists.AddEntryToExcludedRegEntries(*list, nullptr, "x", text));
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(ExclusionsTest, ChangingAnEntrysRisk)
{
    // A default medium-risk item for gone2; gone3 is in no list.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[apps_risk_medium]\n") + kAppPaths +
                     QStringLiteral("gone2.exe\\\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QStringList told;
    // Told the text of a default item that already gives an entry's level.
    lists.OnRiskEntryExists = [&](const QString& t) { told << t; };
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    auto list = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    QString text;

    TEntry* e = NewEntry(*list, etInvalidAppPath, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone3.exe");
    // Removing fails while the entry is in none of the user's risk lists.
    EXPECT_FALSE(lists.RemoveEntryFromRiskRegEntries(*list, e, "", text)) << "in no user list";
    // The entry's RiskLevel picks the user list the next call adds to.
    e->RiskLevel = rlHigh;
    ASSERT_TRUE(lists.AddEntryToRiskRegEntries(*list, e, "why", text));
    EXPECT_EQ(text, kAppPaths + "gone3.exe\\");
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlHigh).GetCount(), 1);
    // The page lowers it: out of the high list, into the low one.
    EXPECT_TRUE(lists.RemoveEntryFromRiskRegEntries(*list, e, "", text));
    EXPECT_EQ(text, "");
    // With the level now low, the same call adds the item to the low list.
    e->RiskLevel = rlLow;
    ASSERT_TRUE(lists.AddEntryToRiskRegEntries(*list, e, "", text));
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlHigh).GetCount(), 0);
    EXPECT_EQ(lists.UserRiskEntries(etInvalidAppPath, rlLow).GetCount(), 1);

    // Covered by a default risk item of the same level: refused, named.
    TEntry* d = NewEntry(*list, etInvalidAppPath, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone2.exe");
    d->RiskLevel = rlMedium;
    // A default item of the same level already covers gone2: refused, and the hook names it.
    EXPECT_FALSE(lists.AddEntryToRiskRegEntries(*list, d, "", text));
    EXPECT_EQ(told, QStringList{kAppPaths + "gone2.exe\\"});
    // Removal works only on the user's lists, so the default item stays.
    EXPECT_FALSE(lists.RemoveEntryFromRiskRegEntries(*list, d, "", text)) << "default lists never change";
    EXPECT_EQ(lists.DefaultRiskEntries(etInvalidAppPath, rlMedium).GetCount(), 1);

    // The lists reach the entry list and decide a new entry's risk.
    lists.FillRegKeysToRiskListsType(etInvalidAppPath, *list);
    // gone2 gets medium from the default list.
    EXPECT_EQ(list->UpdateEntryRisk(d), rlMedium);
    e->RiskLevel = rlHigh;
    // e's field was set back to high, yet the lists put it in the low user list, so
    // UpdateEntryRisk returns low.
    EXPECT_EQ(list->UpdateEntryRisk(e), rlLow);
}

TEST_F(ExclusionsTest, DisposingRecordsKeepsTheItems)
{
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[excl_apps.def]\nHKEY_LOCAL_MACHINE\\Software\\A\\=note\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    // Frees the records of the category's lists; the item texts stay.
    lists.DisposeRegKeysInfoListOfType(etInvalidAppPath);
    TEntriesInfoList& d = lists.DefaultExcludedEntries(etInvalidAppPath);
    EXPECT_EQ(d.GetCount(), 1);
    // The record of item 0 is gone, so its comment "note" can no longer be read and comes back
    // empty.
    EXPECT_EQ(d.Info(0), nullptr);
    EXPECT_EQ(lists.ItemComment(d, 0), "");
}

// ---------------------------------------------------------------------------------------------
// What a scan leaves out

TEST_F(ExclusionsTest, FillKeepsExistingEntriesAndCountsDefaults)
{
    // Two default items: the gone1 key exists in the fixture and Software\NotThere does not.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[excl_apps.def]\n") + kAppPaths +
                     QStringLiteral("gone1.exe\\\nHKEY_LOCAL_MACHINE\\Software\\NotThere\\\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error));
    int index = -1;
    (void)AddByCoveringRule(lists.UserExcludedEntries(etInvalidAppPath), kAppPaths + "gone2.exe\\", index);
    auto list = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    // Turns the category's default and user items into the keys the scan skips.
    lists.FillRegKeysToExcludeListsType(etInvalidAppPath, *list);
    // Both default items are counted, including the missing key.
    EXPECT_EQ(lists.DefaultExclusionCount(etInvalidAppPath), 2);
    // Trace: gone1 (default) and gone2 (user) exist, NotThere does not, so 2 keys.
    EXPECT_EQ(list->ExcludedKeys()->GetCount(), 2) << "only keys that exist reach the scan";
}

/// The application-path analyzer over the fixture, with the category's excluded keys; the names
/// of the programs it reports.
QStringList ScanAppPaths(TEntries& list)
{
    FillEnvVarTable();
    // The analyzer is chosen by the category's number, passed as a byte.
    auto walker = NewCategoryAnalyzer(std::uint8_t(etInvalidAppPath));
    QStringList found;
    // Each finding is offered to the list; AddFoundEntry can return null, and then the finding is
    // not recorded. The name recorded is the key path's last part, the program's key.
    walker->SetMode(
        false, list.CountLevel,
        [&](TClassScanReg* w) {
            if (TEntry* e = AddFoundEntry(list, w))
                found << e->KeyPath.section(QLatin1Char('\\'), -1);
        },
        nullptr, nullptr);
    // Roots and excluded keys are set through TClassScanRegA.
    auto* a = dynamic_cast<TClassScanRegA*>(walker.get());
    a->AddRoots(false);
    // Cleared first, so only this list's excluded keys apply to the walk.
    a->ClearExcludedKeys();
    a->AddExcludedKeys(list.ExcludedKeys());
    walker->Scan();
    found.sort();
    // Sorted and each name kept once, so the result compares as a set of program keys.
    found.removeDuplicates();
    return found;
}

TEST_F(ExclusionsTest, DefaultAndUserExclusionsKeepEntriesOutOfTheResults)
{
    // A default exclusion of gone1 whose comment refers to language text 1.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n[excl_apps.def]\n") + kAppPaths +
                     QStringLiteral("gone1.exe\\=S1\n"));
    auto list = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    // A fresh list has no excluded keys, so all three missing programs are found.
    EXPECT_EQ(ScanAppPaths(*list), (QStringList{"gone1.exe", "gone2.exe", "gone3.exe"})) << "without exclusions";

    TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
    // Written to the storage object only, without UpdateFile; the load below reads it from that
    // same object.
    s.WriteString("excl_apps", kAppPaths + "gone2.exe\\", "my own");
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(&s, version, error));
    auto excluded = CreateEntriesForType(etInvalidAppPath, nullptr, nullptr);
    // The default exclusion (gone1) and the user's (gone2) both become excluded keys.
    lists.FillRegKeysToExcludeListsType(etInvalidAppPath, *excluded);
    // Only gone3 is in neither list.
    EXPECT_EQ(ScanAppPaths(*excluded), QStringList{"gone3.exe"});
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The definitions the program ships

namespace {

/// Wine hive text of a link key's value pointing at `target` ("\\REGISTRY\\Machine\\...").
QString LinkValue(const QString& target)
{
    // The value's bytes, two hex digits each and comma-separated, low byte then high byte per
    // UTF-16 code unit: 'A' (0x41) gives "41,00". No terminating zero is added.
    QStringList bytes;
    for (const QChar c : target) {
        bytes << QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
        bytes << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
    }
    // "#link" marks the key as a link, and hex(6) gives the value's type in the hive text.
    return QStringLiteral("#link\n\"SymbolicLinkValue\"=hex(6):") + bytes.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// Reads from the host's program data folder; an unreadable file gives an empty array, which the
// tests treat as a failure.
QByteArray ProgramFile(const QString& name)
{
    QFile f(TMachine::ProgramDataFolder() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A machine whose Z: is the host's root, so the program folder is seen through it; with the
/// places the shipped lists speak of.
class ShippedDefinitionsTest : public ::testing::Test
{
protected:
    // Values of the same "Tool" name in the machine, the user and the default user, which the path
    // scan should report, next to places that only the shipped lists keep out; CurrentControlSet
    // is a link to ControlSet001.
    void SetUp() override
    {
        m.System(R"([Software\\Acme] 1700000000
"Tool"="C:\\acme\\tool.exe"

[Software\\Wine\\AppDefaults\\x.exe] 1700000000
"Path"="C:\\wine-only\\x.exe"

[System\\ControlSet001\\Services\\ghost] 1700000000
"ImagePath"="C:\\windows\\system32\\drivers\\ghost.sys"

[System\\Select] 1700000000
"Current"=dword:00000001

[System\\CurrentControlSet] 1700000000
)" + LinkValue("\\REGISTRY\\Machine\\System\\ControlSet001") +
                 R"(

[Software\\Classes\\.acme] 1700000000
@="Acme.Doc"
)")
            .User(R"([Software\\Acme] 1700000000
"Tool"="C:\\acme\\usertool.exe"

[Software\\Wine\\Explorer] 1700000000
"Desktop"="C:\\wine-only\\desktop.exe"
)")
            .UserDefault(R"([Software\\Acme] 1700000000
"Tool"="C:\\acme\\default.exe"
)")
            .Drive('z', "/");
        // Open comes after every builder call, as in the other fixture.
        m.Open();
        // Z: is the host's root, so the host path of the program's data folder has a Windows form
        // the lists can open; an empty result fails the tests that check it.
        defFile = HostPathToWinPath(TMachine::ProgramDataFolder() + QStringLiteral("/excluded.def"));
    }

    // One machine per test, built in SetUp.
    TTempMachine m;
    // The shipped definitions file in Windows form, empty when the path could not be converted.
    QString defFile;
};

} // namespace

// Ties the shipped file to its source: deciphering one and enciphering the other with the default
// key must both give the other file exactly.
TEST(ShippedDefinitionsFileTest, EncipheredFileIsItsSource)
{
    // Both files are read from the host's program data folder.
    const QByteArray source = ProgramFile(QStringLiteral("src/excluded.def.ini"));
    const QByteArray shipped = ProgramFile(QStringLiteral("excluded.def"));
    ASSERT_FALSE(source.isEmpty());
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(DecipherBytes(kDefFileKeyDefault, shipped), source)
        << "rebuild it: cvn-dev defs encipher data/src/excluded.def.ini data/excluded.def";
    EXPECT_EQ(EncipherBytes(kDefFileKeyDefault, source), shipped);
}

TEST_F(ShippedDefinitionsTest, LoadsWithEveryCommentResolved)
{
    ASSERT_FALSE(defFile.isEmpty());
    TRegFixExclusionLists lists(defFile, kDefFileKeyDefault);
    // The shipped definitions are read with the program's own English language file.
    ASSERT_TRUE(lists.LoadExcludedRegEntriesDefaultLang(QStringLiteral("English")));
    // Fewer than two comments means the language file was not read.
    ASSERT_GE(lists.ExclusionComments.GetCount(), 2) << "english.exc was not read";
    EXPECT_EQ(lists.GetExclusionComment(10), "Settings of Corvenna itself.");
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error)) << error.toStdString();
    EXPECT_FALSE(version.isEmpty());
    EXPECT_GT(lists.KnownRunFilesList->GetCount(), 0);
    TWStrList folders;
    ASSERT_TRUE(lists.LoadExcludedScanFoldersDefault(&folders, error));
    // The scan folders from the shipped file include the side-by-side store under C:\windows.
    EXPECT_GE(folders.IndexOfText(QStringLiteral("C:\\windows\\winsxs\\")), 0);
    int items = 0;
    // Goes over every category's default exclusion list and its default risk list of each level.
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        std::vector<TEntriesInfoList*> all{&lists.DefaultExcludedEntries(category)};
        for (int l = 0; l < RiskLevelCount; ++l)
            all.push_back(&lists.DefaultRiskEntries(category, TRiskLevel(l)));
        for (TEntriesInfoList* list : all)
            for (int i = 0; i < list->GetCount(); ++i, ++items) {
                // Every shipped item has the list form: a root name at the start and a backslash
                // at the end.
                EXPECT_TRUE(list->Strings(i).startsWith(QStringLiteral("HKEY_"))) << list->Strings(i).toStdString();
                EXPECT_TRUE(list->Strings(i).endsWith(QLatin1Char('\\'))) << list->Strings(i).toStdString();
                // Non-empty after resolving, so every numbered comment in the shipped file has a
                // text in the English file.
                EXPECT_FALSE(lists.ItemComment(*list, i).isEmpty()) << list->Strings(i).toStdString();
            }
    }
    EXPECT_GT(items, 100);
}

// The shipped risk lists alone, loaded without user storage.
TEST_F(ShippedDefinitionsTest, SystemWideAndSharedEntriesAreNeverLowRisk)
{
    TRegFixExclusionLists lists(defFile, kDefFileKeyDefault);
    QString version;
    QString error;
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error)) << error.toStdString();
    const struct
    {
        HKEY root;
        const char* path;
        const char* value;
        TRiskLevel least;
    } places[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Acme", "Tool", rlMedium},
        {HKEY_LOCAL_MACHINE, "System\\ControlSet001\\Services\\ghost", "ImagePath", rlHigh},
        {HKEY_LOCAL_MACHINE, "System\\Select", "Current", rlHigh},
        {HKEY_USERS, ".DEFAULT\\Software\\Acme", "Tool", rlMedium},
        {HKEY_CLASSES_ROOT, ".acme", "", rlMedium},
    };
    // Each category gets its own entry list filled from the shipped risk lists and is checked on
    // every place.
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        auto list = CreateEntriesForType(category, nullptr, nullptr);
        lists.FillRegKeysToRiskListsType(category, *list);
        for (const auto& p : places) {
            TEntry* e = list->AddNewEntry();
            // Only root, key path and value name are set, as an entry found in that place would
            // have them.
            InitEntry(e, p.root, QString(), p.path, p.value, QString(), QString(), QString(), QString(),
                      ieRootKey | ieKeyPath | ieValueName);
            e->EntryType = category;
            QString text;
            // The full path is used only in the failure message.
            ASSERT_TRUE(GetFullRegPathW(p.root, p.path, p.value, text));
            // Compared as numbers, which assumes the levels are ordered from low to high.
            EXPECT_GE(int(list->UpdateEntryRisk(e)), int(p.least))
                << CategoryPrefix(category).toStdString() << " " << text.toStdString();
        }
        // The user's own entries stay low: the lists must not raise everything.
        TEntry* own = list->AddNewEntry();
        InitEntry(own, HKEY_CURRENT_USER, QString(), "Software\\Acme", "Tool", QString(), QString(), QString(),
                  QString(), ieRootKey | ieKeyPath | ieValueName);
        own->EntryType = category;
        // The same value under HKEY_CURRENT_USER must stay low in every category.
        EXPECT_EQ(list->UpdateEntryRisk(own), rlLow) << CategoryPrefix(category).toStdString();
    }
}

TEST_F(ShippedDefinitionsTest, PathScanStaysAwayFromWineAndServices)
{
    // As in every walk here, called before the analyzer is made.
    FillEnvVarTable();
    TRegFixExclusionLists lists(defFile, kDefFileKeyDefault);
    QString version;
    QString error;
    // The shipped definitions decide which keys the path scan skips.
    ASSERT_TRUE(lists.LoadScanSettings(nullptr, version, error)) << error.toStdString();
    auto list = CreateEntriesForType(etInvalidPath, nullptr, nullptr);
    lists.FillRegKeysToExcludeListsType(etInvalidPath, *list);
    auto walker = NewCategoryAnalyzer(std::uint8_t(etInvalidPath));
    QStringList found;
    // Each finding's value data is recorded, so the result names the missing files found.
    walker->SetMode(
        false, list->CountLevel,
        [&](TClassScanReg* w) {
            if (TEntry* e = AddFoundEntry(*list, w))
                found << e->ValueData;
        },
        nullptr, nullptr);
    auto* a = dynamic_cast<TClassScanRegA*>(walker.get());
    // The walk needs TClassScanRegA for its roots and excluded keys.
    ASSERT_NE(a, nullptr);
    a->AddRoots(false);
    a->ClearExcludedKeys();
    a->AddExcludedKeys(list->ExcludedKeys());
    walker->Scan();
    found.sort();
    found.removeDuplicates();
    // Only the three Acme tools; the fixture's other missing files lie in keys the shipped lists
    // exclude.
    EXPECT_EQ(found, (QStringList{"C:\\acme\\default.exe", "C:\\acme\\tool.exe", "C:\\acme\\usertool.exe"}));

    // An exclusion written the way an entry of a user hive or of the machine's classes shows its
    // key still holds, though the walk compares such keys in another form.
    int index = -1;
    (void)AddByCoveringRule(lists.UserExcludedEntries(etInvalidPath),
                            "HKEY_USERS\\" + TTempMachine::UserSid() + "\\Software\\Acme\\", index);
    (void)AddByCoveringRule(lists.UserExcludedEntries(etInvalidPath), "HKEY_LOCAL_MACHINE\\Software\\Acme\\\\Tool\\",
                            index);
    // The user's two items are turned into excluded keys together with the shipped ones.
    lists.FillRegKeysToExcludeListsType(etInvalidPath, *list);
    // Cleared first so the walk sees the new set of excluded keys.
    a->ClearExcludedKeys();
    a->AddExcludedKeys(list->ExcludedKeys());
    // Emptied so the result reflects only the second walk.
    found.clear();
    walker->Scan();
    // The walk compares every user hive (HKEY_USERS\\.DEFAULT too) as HKEY_CURRENT_USER, so an
    // exclusion of a user's key holds in each of them.
    EXPECT_TRUE(found.isEmpty()) << found.join(", ").toStdString();
}

// The exclusions file is an INI file, where a name holding "=" would come back cut short.
TEST_F(ExclusionsTest, TextsTheExclusionsFileCannotHold)
{
    // Loading is not needed here: the items are added and saved from memory.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n"));
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    // For this category an entry with a value is excluded by its value unless the text cannot be
    // stored.
    auto list = CreateEntriesForType(etSrchMatch, nullptr, nullptr);
    QString text;
    const struct
    {
        const char* key;
        const char* value;
        const char* stored; // "" refused
    } cases[] = {
        {"Software\\Acme\\Sub", "a=b", "HKEY_LOCAL_MACHINE\\Software\\Acme\\Sub\\"},
        {"Software\\Acme\\K=V\\Deep", "", "HKEY_LOCAL_MACHINE\\Software\\Acme\\"},
        {"Software\\K=V", "", ""}, // the whole Software branch would go: refused
    };
    for (const auto& c : cases) {
        TEntry* e = NewEntry(*list, etSrchMatch, c.key, c.value);
        // A case is accepted when it has a stored text. Trace: "a=b" falls back to the key Sub;
        // "K=V\\Deep" falls back to Acme, which covers and replaces Sub; for "Software\\K=V" the
        // parent would be Software, so it is refused.
        EXPECT_EQ(lists.AddEntryToExcludedRegEntries(*list, e, "why", text), *c.stored != 0) << c.key;
        EXPECT_EQ(text, c.stored) << c.key;
        // Risk items have no fallback: any of these texts is refused.
        e->RiskLevel = rlHigh;
        EXPECT_FALSE(lists.AddEntryToRiskRegEntries(*list, e, "", text)) << c.key;
    }
    // Saved and reloaded through the same storage object, without writing the file.
    TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
    lists.SaveExcludedRegEntriesToSettings(&s);
    TRegFixExclusionLists reloaded(kDefFile, kDefFileKeyDefault);
    reloaded.LoadExcludedRegEntriesFromSettings(&s);
    // The saved items read back equal to those in memory.
    EXPECT_EQ(Items(reloaded.UserExcludedEntries(etSrchMatch)), Items(lists.UserExcludedEntries(etSrchMatch)))
        << "what is kept comes back whole";
    // Only Acme is left, because it replaced Sub.
    EXPECT_EQ(Items(lists.UserExcludedEntries(etSrchMatch)), QStringList{"HKEY_LOCAL_MACHINE\\Software\\Acme\\"});
}

namespace {

// A value name may hold a line break (any program can write one): its exclusion is stored as it is and
// comes back whole when the storage is read again (after a restart), in its own category only.
TEST_F(ExclusionsTest, AnExclusionWhoseValueNameHoldsALineBreakHoldsAfterARestart)
{
    // The definitions file must exist, though this test loads nothing from it.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n"));
    auto list = CreateEntriesForType(etSrchMatch, nullptr, nullptr);
    const struct
    {
        const char* name;
        QString valueName;
    } cases[] = {
        {"CR LF", QStringLiteral("first\r\n[Injected]\r\nUndoPath")},
        {"a lone LF", QStringLiteral("first\nsecond")},
        {"a lone CR at the end", QStringLiteral("first\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no exclusions file.
        QFile::remove(m.HostPath("drive_c/ProgramData/Corvenna/CVN_exclusions.ini"));
        QString text;
        {
            TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
            // A new entry in the shared list for each case; the value name holds the line break.
            TEntry* e = NewEntry(*list, etSrchMatch, "Software\\Acme", c.valueName);
            ASSERT_TRUE(lists.AddEntryToExcludedRegEntries(*list, e, "why", text));
            // The value form of an exclusion: key, a second backslash, the value name unchanged,
            // and a closing backslash.
            EXPECT_EQ(text, "HKEY_LOCAL_MACHINE\\Software\\Acme\\\\" + c.valueName + "\\");
            TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
            // The file is written as UTF-16LE.
            s.SetIniFileType(TTextFileType::ftUnicode_le, true);
            lists.SaveExcludedRegEntriesToSettings(&s);
            // Flushed inside the scope, so the file holds the item before the new storage reads
            // it.
            ASSERT_TRUE(s.UpdateFile());
        }
        // A new storage reads the file, as after a restart.
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        TWStrList sections;
        s.ReadSections(&sections);
        // One section only: the line break in the name did not start a section of its own.
        EXPECT_EQ(sections.GetCount(), 1);
        TRegFixExclusionLists reloaded(kDefFile, kDefFileKeyDefault);
        reloaded.LoadExcludedRegEntriesFromSettings(&s);
        // The item reloads in its own category only; every other category's list stays empty.
        for (int t = 0; t < EntryTypeCount; ++t)
            EXPECT_EQ(Items(reloaded.UserExcludedEntries(TEntryType(t))),
                      TEntryType(t) == etSrchMatch ? QStringList{text} : QStringList())
                << t;
        // The comment survives the round trip too.
        EXPECT_EQ(reloaded.ItemComment(reloaded.UserExcludedEntries(etSrchMatch), 0), "why");
    }
}

} // namespace

namespace {

// The scan's side of it: a value whose name holds CR LF, found as a broken path, is excluded from the
// view, the storage is written and read anew as after a restart, and the next scan leaves it out.
TEST_F(ExclusionsTest, AValueWhoseNameHoldsCrLfStaysOutOfTheScanAfterARestart)
{
    // The definitions must load, since this test ends with LoadScanSettings.
    WriteDefinitions(QStringLiteral("[main]\nVersion=1\n"));
    const QString name = QStringLiteral("first\r\n[Injected]\r\nsecond");
    HKEY key = 0;
    // Made through the registry functions after the machine is opened, because the name holds CR
    // LF.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Acme"), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    const QString data = QStringLiteral("C:\\gone\\missing.exe");
    // Written as UTF-16 with its terminating zero: 19 characters give (19 + 1) * 2 = 40 bytes.
    ASSERT_EQ(
        RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const BYTE*>(data.utf16()), DWORD((data.size() + 1) * 2)),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // Walks the file paths with the list's excluded keys and records the value names found.
    const auto scan = [&](TEntries& list) {
        FillEnvVarTable();
        auto walker = NewCategoryAnalyzer(std::uint8_t(etInvalidPath));
        QStringList found;
        walker->SetMode(
            false, list.CountLevel,
            [&](TClassScanReg* w) {
                if (TEntry* e = AddFoundEntry(list, w))
                    found << e->ValueName;
            },
            nullptr, nullptr);
        auto* a = dynamic_cast<TClassScanRegA*>(walker.get());
        a->AddRoots(false);
        a->ClearExcludedKeys();
        a->AddExcludedKeys(list.ExcludedKeys());
        walker->Scan();
        return found;
    };
    auto list = CreateEntriesForType(etInvalidPath, nullptr, nullptr);
    // Without exclusions the value must be found, or the last check would prove nothing.
    ASSERT_TRUE(scan(*list).contains(name)) << "found without exclusions";
    TEntry* found = nullptr;
    // The entry that goes to the exclusion is taken from the list the walk filled.
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetEntry(i)->ValueName == name)
            found = list->GetEntry(i);
    ASSERT_NE(found, nullptr);
    {
        TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
        QString text;
        // The excluded text holds the name with its CR LF; it is saved as UTF-16LE and flushed.
        ASSERT_TRUE(lists.AddEntryToExcludedRegEntries(*list, found, "not mine", text));
        TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
        s.SetIniFileType(TTextFileType::ftUnicode_le, true);
        lists.SaveExcludedRegEntriesToSettings(&s);
        ASSERT_TRUE(s.UpdateFile());
    }
    // After a restart: everything is read from the file again.
    TNTSettingsStorageW s(kStorageFile, TStorageKind::skIniFile);
    // New lists read the definitions and the user's lists only from the file.
    TRegFixExclusionLists lists(kDefFile, kDefFileKeyDefault);
    QString version;
    QString error;
    // With a storage, the user's exclusion is read along with the definitions.
    ASSERT_TRUE(lists.LoadScanSettings(&s, version, error)) << error.toStdString();
    auto next = CreateEntriesForType(etInvalidPath, nullptr, nullptr);
    // The user's item becomes an excluded key of the new list.
    lists.FillRegKeysToExcludeListsType(etInvalidPath, *next);
    // The walk passes the excluded value by, so its name is not found again.
    EXPECT_FALSE(scan(*next).contains(name));
}

} // namespace
