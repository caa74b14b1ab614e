/*
 * Runs one test on a fixture machine in a fixed order: it loads the scan settings and exclusions
 * from the two ini files, saves the settings back, and scans so that entries exist. It then
 * excludes a checked run entry and raises an invalid-path entry to high risk, checking both the
 * entries and the sections written to the exclusions file.
 */
#include "pagekit/intface_regfix.h"

#include "../engine/uRegFixClassTestSupport.h"
#include "engine/uEntriesGroups.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

// Gives the category's first entry, or nullptr when the engine has no list for it or the list is
// empty, so callers assert before using it.
TEntry* FirstEntry(TRegFixClass& engine, TEntryType category)
{
    TEntries* list = engine.EntryList(category);
    return (list && list->GetCount() > 0) ? list->GetEntry(0) : nullptr;
}

} // namespace

TEST(ListsTest, ScanSettingsExclusionsAndRisks)
{
    TEngineMachine machine;
    machine.m.Folder("ProgramData/Corvenna");
    TRegFixClass& engine = machine.Open();
    TNTSettingsStorageW settings(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"), TStorageKind::skIniFile);
    TNTSettingsStorageW exclusions(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN_exclusions.ini"),
                                   TStorageKind::skIniFile);
    // The load must succeed before anything else runs; afterwards the settings file reads
    // DefFileVer "7".
    ASSERT_TRUE(RF_LoadRegFixScanSettings(engine, settings, exclusions));
    EXPECT_EQ(settings.ReadString("Main", "DefFileVer", ""), "7");
    RF_SaveRegFixScanSettings(engine, settings);
    EXPECT_TRUE(settings.SectionExists("RegFix"));

    ASSERT_TRUE(machine.Scan(FixtureCategories(), false, false));
    TEntry* run = FirstEntry(engine, TEntryType::etRunEntries);
    ASSERT_TRUE(run);
    SetEntryChecked(run, true);

    // Excluding: the entry is unchecked and its text is kept with the comment.
    int notAdded = -1;
    // The list ends with nullptr. notAdded counts entries that were already covered: 0 here, 1 for
    // the repeat below, where the call returns false.
    ASSERT_TRUE(RF_AddEntriesListToExcludedW({run, nullptr}, engine, "not mine", exclusions, notAdded));
    EXPECT_EQ(notAdded, 0);
    EXPECT_FALSE(run->Checked);
    const QString section = engine.Exclusions().UserExclSections(TEntryType::etRunEntries);
    TWStrList names;
    exclusions.ReadSection(section, &names);
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_EQ(exclusions.ReadString(section, names.Strings(0), ""), "not mine");
    // The same entry again is covered already.
    EXPECT_FALSE(RF_AddEntriesListToExcludedW({run}, engine, "again", exclusions, notAdded));
    EXPECT_EQ(notAdded, 1);

    // A new risk level: the entry moves to that level's group and the lists are saved.
    TEntry* path = FirstEntry(engine, TEntryType::etInvalidPath);
    ASSERT_TRUE(path);
    // A null entry is refused.
    EXPECT_FALSE(RF_AddEntryToRiskEntriesListW(engine, nullptr, TRiskLevel::rlHigh, "c", exclusions));
    ASSERT_TRUE(RF_AddEntryToRiskEntriesListW(engine, path, TRiskLevel::rlHigh, "risky", exclusions));
    EXPECT_EQ(path->RiskLevel, TRiskLevel::rlHigh);
    // Raising the risk level also regroups the entry: under the risk grouping it now sits in the
    // high-risk group.
    EXPECT_EQ(engine.GroupsAll().GetGroupOfEntry(gkRisk, path), engine.GroupsAll().GetRiskGroup(TRiskLevel::rlHigh));
    const QString riskSection = engine.Exclusions().UserRiskSections(TEntryType::etInvalidPath, TRiskLevel::rlHigh);
    EXPECT_FALSE(exclusions.SectionIsEmpty(riskSection));
}
