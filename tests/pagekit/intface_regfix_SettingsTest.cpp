/*
 * Tests the RegFix settings routines against an ini file on a temporary machine. It covers
 * defaults when keys are missing, how loads clamp or invert stored values, save-then-load round
 * trips, whole-day date storage, the key lists used when migrating old settings, check-list boxes
 * kept in a section, and AddPathToDirList. Every test works on the settings held in the fixture's
 * services object and reads them back with RF_Settings. Each test uses one TNTSettingsStorageW on
 * C:\ProgramData\Corvenna\CVN.ini, made fresh in SetUp. Settings are reset before and after each
 * test, so values cannot carry over from one test to the next.
 */
#include "pagekit/intface_regfix.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uServices.h"
#include "support/uPagesTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>

using namespace cvn;
using namespace cvn::test;

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Opens the machine's ProgramData/Corvenna folder before the storage that names a file in
        // it is made.
        m_machine.Folder("ProgramData/Corvenna").Open();
        // Starts each test from the default settings, the values MissingKeysKeepTheDefaults
        // checks.
        RF_ResetSettings(services);
        m_storage = std::make_unique<TNTSettingsStorageW>(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"),
                                                          TStorageKind::skIniFile);
    }
    void TearDown() override
    {
        // Frees the storage before the settings are reset; as the last-declared member it would be
        // destroyed before m_machine in any case.
        m_storage.reset();
        RF_ResetSettings(services);
    }
    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TTempMachine m_machine;
    std::unique_ptr<TNTSettingsStorageW> m_storage;
};

// Copies a TWStrList into a QStringList so whole lists can be compared with EXPECT_EQ and printed
// on failure.
QStringList Strings(const TWStrList& l)
{
    QStringList out;
    for (int i = 0; i < l.GetCount(); ++i)
        out << l.Strings(i);
    return out;
}

} // namespace

TEST_F(SettingsTest, MissingKeysKeepTheDefaults)
{
    // None of these keys exist yet, so each load keeps the value RF_ResetSettings gave. Scan
    // counts of -1 and an invalid date stand for no earlier session.
    RF_LoadShowSettings(services, *m_storage);
    RF_LoadBackupSettings(services, *m_storage);
    RF_LoadPrevSessionResults(services, *m_storage);
    const TRegFixSettings& s = RF_Settings(services);
    EXPECT_TRUE(s.ShowRegKeysAdding);
    EXPECT_FALSE(s.UseSafetyLevels);
    EXPECT_TRUE(s.WebSearchQueryStr.contains("/search?q=\"%s\""));
    EXPECT_TRUE(s.CreateFullBackup);
    EXPECT_TRUE(s.AutoCreateSysBackup);
    EXPECT_EQ(s.PeriodFullRegBackup, 1);
    EXPECT_TRUE(s.UndoPath.isEmpty());
    EXPECT_FALSE(s.DateLastFullBackup.isValid());
    EXPECT_EQ(s.LastScanEntriesFound, -1);
    EXPECT_EQ(s.LastScanEntriesCorrected, -1);
    // Saving without an undo folder writes no "UndoPath".
    RF_SaveBackupSettings(services, *m_storage);
    EXPECT_FALSE(m_storage->ValueExists("RegFix", "UndoPath"));
    // NeverCreateFullBackup is written even at its default, while UseRestorePointExe is not
    // written at all.
    EXPECT_TRUE(m_storage->ValueExists("RegFix", "NeverCreateFullBackup"));
    EXPECT_FALSE(m_storage->ValueExists("RegFix", "UseRestorePointExe"));
}

TEST_F(SettingsTest, PeriodRangeAndTheInvertedSwitch)
{
    struct Row
    {
        const char* period;
        bool never;
        int expected;
    };
    // The rows show the rule. A stored period from 0 to 30 is kept; one outside that range, or one
    // that is not a number, gives 1. NeverCreateFullBackup set to true forces the period to 0
    // whatever was stored, and CreateFullBackup is its inverse.
    for (const Row& r : {Row{"45", false, 1}, Row{"-1", false, 1}, Row{"0", false, 0}, Row{"30", false, 30},
                         Row{"7", true, 0}, Row{"x", false, 1}}) {
        // Resets for each row so that a value left by an earlier row cannot hide a load that
        // failed.
        RF_ResetSettings(services);
        m_storage->WriteString("RegFix", "PeriodFullRegBackup", r.period);
        m_storage->WriteBool("RegFix", "NeverCreateFullBackup", r.never);
        RF_LoadBackupSettings(services, *m_storage);
        EXPECT_EQ(RF_Settings(services).PeriodFullRegBackup, r.expected) << r.period;
        EXPECT_EQ(RF_Settings(services).CreateFullBackup, !r.never);
    }
}

TEST_F(SettingsTest, ShowAndBackupSettingsRoundTrip)
{
    // s is a reference into services, so after RF_ResetSettings and the reloads below it shows the
    // reloaded values.
    TRegFixSettings& s = RF_Settings(services);
    s.LastTextDir = "C:\\exports";
    s.ShowScanDirs = true;
    s.ShowRegKeysAdding = false;
    s.UseSafetyLevels = true;
    s.WebSearchQueryStr = "https://example.org/search?q=\"%s\"";
    s.CreateFullBackup = false;
    s.AutoCreateSysBackup = false;
    s.PeriodFullRegBackup = 0;
    s.RegBackupCustomCommand = "cmd";
    RF_SetUndoPath(services, "C:\\undo");
    RF_SaveShowSettings(services, *m_storage);
    RF_SaveBackupSettings(services, *m_storage);
    // These three flags are written straight to the storage, with no field set above. This checks
    // that RF_LoadBackupSettings reads UseRestorePointExe from RegFix and the other two from the
    // Main section.
    m_storage->WriteBool("RegFix", "UseRestorePointExe", true);
    m_storage->WriteBool("Main", "SaveLogOnFailedRestorePoint", true);
    m_storage->WriteBool("Main", "StartManualSysBackupOnFailedAutomatic", true);
    // Flushes the values to disk so that the second storage object reads the same file.
    ASSERT_TRUE(m_storage->UpdateFile());

    RF_ResetSettings(services);
    // A second storage on the same path proves the values came from the file, not from the memory
    // of m_storage.
    TNTSettingsStorageW again(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"), TStorageKind::skIniFile);
    RF_LoadShowSettings(services, again);
    RF_LoadBackupSettings(services, again);
    EXPECT_EQ(s.LastTextDir, "C:\\exports");
    EXPECT_TRUE(s.ShowScanDirs);
    EXPECT_FALSE(s.ShowRegKeysAdding);
    EXPECT_TRUE(s.UseSafetyLevels);
    EXPECT_EQ(s.WebSearchQueryStr, "https://example.org/search?q=\"%s\"");
    EXPECT_FALSE(s.CreateFullBackup);
    EXPECT_FALSE(s.AutoCreateSysBackup);
    EXPECT_EQ(s.PeriodFullRegBackup, 0);
    EXPECT_EQ(s.RegBackupCustomCommand, "cmd");
    EXPECT_EQ(s.UndoPath, "C:\\undo");
    EXPECT_TRUE(s.UseRestorePointExe);
    EXPECT_TRUE(s.SaveLogOnFailedRestorePoint);
    EXPECT_TRUE(s.StartManualSysBackupOnFailedAutomatic);
    // The undo folder was made when the settings were read.
    EXPECT_TRUE(QDir(m_machine.HostPath("drive_c/undo")).exists());
}

TEST_F(SettingsTest, DatesAreWholeDays)
{
    TRegFixSettings& s = RF_Settings(services);
    s.DateLastFullBackup = QDate(2024, 3, 7);
    s.DateLastSysBackup = QDate(1899, 12, 31);
    s.LastScanEntriesFound = 12;
    s.LastScanEntriesCorrected = 3;
    RF_SavePrevSessionResults(services, *m_storage);
    // Dates are stored as whole day counts: 2024-03-07 is 45358 and 1899-12-31 is 1, so 0 would
    // fall on 1899-12-30.
    EXPECT_EQ(m_storage->ReadInteger("RegFix", "DateLastFullBackup", 0), 45358);
    EXPECT_EQ(m_storage->ReadInteger("RegFix", "DateLastSysBackup", 0), 1);
    RF_ResetSettings(services);
    RF_LoadPrevSessionResults(services, *m_storage);
    EXPECT_EQ(s.DateLastFullBackup, QDate(2024, 3, 7));
    EXPECT_EQ(s.LastScanEntriesFound, 12);
    EXPECT_EQ(s.LastScanEntriesCorrected, 3);
    // A stored date with a time of day (23:59) reads as that day; nonsense reads as never.
    m_storage->WriteString("RegFix", "DateLastFullBackup", "45358.9993");
    m_storage->WriteString("RegFix", "DateLastSysBackup", "-5");
    RF_LoadPrevSessionResults(services, *m_storage);
    EXPECT_EQ(s.DateLastFullBackup, QDate(2024, 3, 7));
    EXPECT_FALSE(s.DateLastSysBackup.isValid());
    EXPECT_EQ(DayNumberToDate(45358), QDate(2024, 3, 7));
    // 0 means no date in both directions: an invalid date saves as 0, and 0 loads as an invalid
    // date.
    EXPECT_EQ(DateToDayNumber(QDate()), 0);
    EXPECT_FALSE(DayNumberToDate(0).isValid());
}

TEST_F(SettingsTest, MigrationSectionsAndKeys)
{
    TWStrList sections;
    // Only the first argument differs: with 8 the list also has "Colors", placed right after
    // "RegFix".
    RF_GetOldSettingsSections(7, 9, sections);
    EXPECT_EQ(Strings(sections), QStringList({"RegFix", "KnownPathBreakList", "KnownExtensions"}));
    sections.Clear();
    RF_GetOldSettingsSections(8, 9, sections);
    EXPECT_EQ(Strings(sections), QStringList({"RegFix", "Colors", "KnownPathBreakList", "KnownExtensions"}));

    TWStrList keys;
    keys.Add("Anything");
    // The key list is left alone when the two numbers are equal, when the first is 0, or when the
    // section is not RegFix.
    RF_FilterOldSettingsKeys(9, 9, "RegFix", keys);
    EXPECT_EQ(Strings(keys), QStringList({"Anything"}));
    RF_FilterOldSettingsKeys(0, 9, "RegFix", keys);
    EXPECT_EQ(Strings(keys), QStringList({"Anything"}));
    RF_FilterOldSettingsKeys(7, 9, "Colors", keys);
    EXPECT_EQ(Strings(keys), QStringList({"Anything"}));
    // The section name matches RegFix without regard to case; the list then holds 22 keys, from
    // WarningTotalFoundEntries to ShowWarningOnEndScan.
    RF_FilterOldSettingsKeys(7, 9, "regfix", keys);
    ASSERT_EQ(keys.GetCount(), 22);
    EXPECT_EQ(keys.Strings(0), "WarningTotalFoundEntries");
    EXPECT_EQ(keys.Strings(21), "ShowWarningOnEndScan");
}

TEST_F(SettingsTest, CheckListBoxKeptInASection)
{
    m_storage->WriteBool("Searching_paths", "C:\\", true);
    m_storage->WriteBool("Searching_paths", "D:\\", false);
    QListWidget box;
    box.addItem("keep me");
    // A missing section returns false and leaves the box as it was.
    EXPECT_FALSE(RF_LoadCheckListBoxFromRegIniSection(*m_storage, "Missing", &box));
    EXPECT_EQ(box.count(), 1);
    // Loading a section replaces the box's items, so "keep me" goes. Each value becomes an item
    // named by its value name and checked according to its boolean.
    ASSERT_TRUE(RF_LoadCheckListBoxFromRegIniSection(*m_storage, "Searching_paths", &box));
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.item(0)->text(), "C:\\");
    EXPECT_EQ(box.item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(box.item(1)->checkState(), Qt::Unchecked);

    box.item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(RF_SaveCheckListBoxToRegIniSection(*m_storage, "Excluded_paths", &box));
    EXPECT_TRUE(m_storage->ReadBool("Excluded_paths", "D:\\", false));
    box.clear();
    // An empty box saves nothing and returns false.
    EXPECT_FALSE(RF_SaveCheckListBoxToRegIniSection(*m_storage, "Excluded_paths", &box));
}

TEST_F(SettingsTest, AddPathToDirList)
{
    struct Row
    {
        QStringList before;
        QString folder;
        QStringList after;
        int result;
    };
    // Each row gives the list before, the folder added, the list after and the result. A parent of
    // listed folders takes the place of the first of them and drops the rest (0). A folder under a
    // listed one is refused (-1). An unrelated folder is appended (1). One already listed, in any
    // case, is refused (-2). An empty list simply gains the folder (0).
    const Row rows[] = {
        {{"C:\\A\\B", "D:\\X"}, "C:\\A", {"C:\\A", "D:\\X"}, 0},
        {{"C:\\A"}, "C:\\A\\B", {"C:\\A"}, -1},
        {{"C:\\A\\B", "C:\\A\\C", "D:\\X"}, "C:\\A", {"C:\\A", "D:\\X"}, 0},
        {{"D:\\X"}, "C:\\A", {"D:\\X", "C:\\A"}, 1},
        {{"D:\\X", "c:\\a"}, "C:\\A", {"D:\\X", "c:\\a"}, -2},
        {{}, "C:\\A", {"C:\\A"}, 0},
    };
    for (const Row& r : rows) {
        TWStrList list;
        for (const QString& s : r.before)
            list.Add(s);
        EXPECT_EQ(AddPathToDirList(list, r.folder), r.result) << r.before.join(";").toStdString();
        EXPECT_EQ(Strings(list), r.after);
    }
}
