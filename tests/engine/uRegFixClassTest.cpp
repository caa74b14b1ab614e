// The engine object itself: reading and writing its settings, the storage list routines, category
// and risk positions, group visibility, captions from hooks, the view filter, the find, and which
// new entries start checked.

#include "uRegFixClassTestSupport.h"

#include "engine/uEntriesGroups.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

/// An engine on a machine with an INI storage in its settings folder.
class RegFixClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open writes the minimal definitions (Version=7), opens the machine and builds the engine
        // on program folder P:\.
        engine = &t.Open();
        storage = std::make_unique<TNTSettingsStorageW>(QStringLiteral("C:\\settings.ini"), TStorageKind::skIniFile);
        // The INI storage is loaded before any test reads or writes it.
        storage->EnsureLoaded();
    }

    // Writes the ScanFor text, reloads the scan settings and returns the set they produced.
    TEntryTypeSet ScanForOf(const QString& stored)
    {
        storage->WriteString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"), stored);
        engine->LoadScanSettings(QStringLiteral("RegFix"), storage.get());
        return engine->ScanFor;
    }

    // Declared before the pointer it owns; the engine lives as long as `t`.
    TEngineMachine t;
    TRegFixClass* engine = nullptr;
    std::unique_ptr<TNTSettingsStorageW> storage;
};

// Each number is cast straight to a TEntryType, so Set({9}) is the category whose value is 9.
TEntryTypeSet Set(std::initializer_list<int> bits)
{
    TEntryTypeSet s;
    for (int b : bits)
        s.Include(TEntryType(b));
    return s;
}

TEST_F(RegFixClassTest, ScanForSwitchesOnCategoriesZeroToFourteenButNeverSearchMatches)
{
    const TEntryTypeSet all15 = Set({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    // ListedCategories leaves out 1, while a loaded ScanFor may still include it.
    EXPECT_EQ(ListedCategories(), Set({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(ScanForOf(QStringLiteral("255")), all15);
    EXPECT_EQ(ScanForOf(QStringLiteral("1")), all15) << "beyond the text a category is on, empty keys too";
    EXPECT_TRUE(ScanForOf(QStringLiteral("1")).Has(TEntryType::etEmptyKey));
    EXPECT_EQ(ScanForOf(QStringLiteral("111111111111111111")), all15);
    EXPECT_EQ(ScanForOf(QStringLiteral("000000000000000")), TEntryTypeSet{});
    // Traced per character: '0' at 0 and 2 is off, '1' at 1 and 3 is on, and positions 4 to 14 lie
    // past the text and are on.
    EXPECT_EQ(ScanForOf(QStringLiteral("0101")), Set({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // 'x' at 0 switches category 0 off, and 2 to 14 lie past the text and are on.
    EXPECT_EQ(ScanForOf(QStringLiteral("x1")), Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Even with a '1' in every position the search-match category is not switched on.
    EXPECT_FALSE(ScanForOf(QStringLiteral("1111111111111111111")).Has(TEntryType::etSrchMatch));
    storage->EraseSection(QStringLiteral("RegFix"));
    engine->LoadScanSettings(QStringLiteral("RegFix"), storage.get());
    // With the section erased, every category from 0 to 14 is on.
    EXPECT_EQ(engine->ScanFor, all15) << "the default";
}

TEST_F(RegFixClassTest, ScanForIsSavedAsFifteenCharacters)
{
    // Traced: positions 0, 1, 9 and 14 become '1' in a 15-character text; 15 has no position, so
    // it is dropped on save and absent after reload.
    engine->ScanFor = Set({0, 1, 9, 14, 15});
    engine->SaveScanSettings(QStringLiteral("RegFix"), storage.get());
    EXPECT_EQ(storage->ReadString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"), QString()),
              QStringLiteral("110000000100001"));
    engine->LoadScanSettings(QStringLiteral("RegFix"), storage.get());
    EXPECT_EQ(engine->ScanFor, Set({0, 1, 9, 14}));
}

TEST_F(RegFixClassTest, SettingsOutsideTheirRangesAreIgnored)
{
    // The value from before the load, to show that an out-of-range thread count leaves it
    // unchanged.
    const std::int32_t threads = engine->MaxThreadsScanReg;
    struct
    {
        const char* key;
        const char* value;
    } const rows[] = {{"RegScanPriority", "0"},           {"MaxThreadsScanReg", "100"}, {"MaxLevelCountReg", "0"},
                      {"iWarningTotalFoundEntries", "0"}, {"UseRegThreads", "0"},       {"MaxCheckModifyCycles", "5"}};
    for (const auto& r : rows)
        storage->WriteString(QStringLiteral("RegFix"), QLatin1String(r.key), QLatin1String(r.value));
    engine->LoadScanSettings(QStringLiteral("RegFix"), storage.get());
    // Both 0 and, later, 6 are rejected, so the priority stays 4.
    EXPECT_EQ(engine->RegScanPriority, 4);
    EXPECT_EQ(engine->MaxThreadsScanReg, threads);
    // A level count of 0 is rejected and 3 is kept.
    EXPECT_EQ(engine->MaxLevelCountReg, 3);
    EXPECT_EQ(engine->iWarningTotalFoundEntries, 0);
    EXPECT_FALSE(engine->bWarningTotalFoundEntries) << "a limit below 1 switches the warning off";
    EXPECT_FALSE(engine->UseRegThreads);
    // A cycle count of 5 is accepted as stored.
    EXPECT_EQ(engine->MaxCheckModifyCycles, 5);
    storage->WriteString(QStringLiteral("RegFix"), QStringLiteral("RegScanPriority"), QStringLiteral("6"));
    engine->LoadScanSettings(QStringLiteral("RegFix"), storage.get());
    EXPECT_EQ(engine->RegScanPriority, 4);
    engine->LoadScanSettings(QStringLiteral("RegFix"), nullptr); // nothing happens
}

TEST_F(RegFixClassTest, SearchRegInKeepsItsThreeBitsAndZeroMeansAll)
{
    // Traced: 0 loads as 7 (all three), 9 is 1001 in binary and keeps its low three bits as 1, and
    // 6 and 7 pass unchanged.
    for (const auto& [stored, expected] : std::initializer_list<std::pair<int, int>>{{0, 7}, {9, 1}, {6, 6}, {7, 7}}) {
        storage->WriteInteger(QStringLiteral("RegSearch"), QStringLiteral("SearchRegIn"), stored);
        engine->LoadSearchSettings(QStringLiteral("RegSearch"), storage.get());
        EXPECT_EQ(engine->SearchRegIn.Byte(), expected) << stored;
    }
    engine->SearchRegIn = TSearchInSet{};
    // Saving an empty set writes 7, matching how 0 loads.
    engine->SaveSearch(QStringLiteral("RegSearch"), storage.get());
    EXPECT_EQ(storage->ReadInteger(QStringLiteral("RegSearch"), QStringLiteral("SearchRegIn"), -1), 7);
}

TEST_F(RegFixClassTest, StorageListRoutines)
{
    TNTSettingsStorageW* s = storage.get();
    const QString sec = QStringLiteral("Excluded_drvs");
    s->WriteBool(sec, QStringLiteral("A"), true);
    s->WriteBool(sec, QStringLiteral("B"), false);
    s->WriteBool(sec, QStringLiteral("C"), true);
    TWStrList list;
    list.Add(QStringLiteral("old"));
    // With the checked flag, only names stored as true load and the earlier "old" is replaced;
    // Text ends every line with CRLF.
    EXPECT_TRUE(LoadStringsFromRegIniSectionChecked(s, sec, &list, true));
    EXPECT_EQ(list.Text(), QStringLiteral("A\r\nC\r\n"));
    EXPECT_TRUE(LoadStringsFromRegIniSectionChecked(s, sec, &list, false));
    EXPECT_EQ(list.GetCount(), 3);
    // A missing section returns false and leaves the list as it was.
    EXPECT_FALSE(LoadStringsFromRegIniSectionChecked(s, QStringLiteral("Missing"), &list, true));
    EXPECT_EQ(list.GetCount(), 3) << "a section without names leaves the list";
    EXPECT_FALSE(LoadStringsFromRegIniSectionChecked(s, sec, nullptr, true));

    TWStrList names;
    TWStrList values;
    names.Add(QStringLiteral("x"));
    names.Add(QStringLiteral("y"));
    values.Add(QStringLiteral("1"));
    // Two names and one value: "y" is saved with an empty value, and the earlier A, B and C are
    // gone because the section is erased first.
    EXPECT_TRUE(SaveStringsToRegIniSection(s, sec, &names, &values));
    TWStrList n2;
    TWStrList v2;
    EXPECT_TRUE(LoadStringsFromRegIniSection(s, sec, &n2, &v2));
    EXPECT_EQ(n2.Text(), QStringLiteral("x\r\ny\r\n")) << "the section was erased first";
    EXPECT_EQ(v2.Text(), QStringLiteral("1\r\n\r\n"));
    // Without names the call returns false before erasing anything.
    EXPECT_FALSE(SaveStringsToRegIniSection(s, sec, nullptr, nullptr));
    EXPECT_TRUE(s->SectionExists(sec)) << "nothing erased without names";
    // An empty value name is refused.
    EXPECT_FALSE(SaveStringToRegIniSection(s, sec, QString(), QStringLiteral("v")));
    TWStrList sections;
    // The four scan list sections are added in this order.
    AddScanListSectionNames(&sections);
    EXPECT_EQ(sections.Text(),
              QStringLiteral("KnownRunFiles\r\nSearching_paths\r\nExcluded_paths\r\nExcluded_drvs\r\n"));
}

TEST_F(RegFixClassTest, AnEmptyDriveSectionKeepsTheFirstLoad)
{
    storage->WriteBool(QStringLiteral("Excluded_drvs"), QStringLiteral("$recycle"), true);
    ASSERT_TRUE(engine->LoadScanSettings(storage.get()));
    EXPECT_EQ(engine->ExcludedDrives->Text(), QStringLiteral("$recycle\r\n"));
    storage->EraseSection(QStringLiteral("Excluded_drvs"));
    ASSERT_TRUE(engine->LoadScanSettings(storage.get()));
    // An emptied drive section leaves the list from the first load in place.
    EXPECT_EQ(engine->ExcludedDrives->Text(), QStringLiteral("$recycle\r\n"));
    // Taken from Version=7 in the definitions file that SetUp wrote.
    EXPECT_EQ(engine->wsDefFileVersion, QStringLiteral("7"));
}

TEST_F(RegFixClassTest, SearchFoldersDefaultToTheDrivesThatAnswer)
{
    ASSERT_TRUE(engine->LoadScanSettings(storage.get()));
    // With no Searching_paths section, the defaults include C:\.
    EXPECT_TRUE(engine->SearchingPaths->IndexOfText(QStringLiteral("C:\\")) >= 0);
    storage->WriteBool(QStringLiteral("Searching_paths"), QStringLiteral("C:\\Archive"), true);
    storage->WriteBool(QStringLiteral("Searching_paths"), QStringLiteral("C:\\Off"), false);
    engine->LoadSearchingPaths(storage.get());
    // Once the section exists, only its entries stored as true are loaded and the defaults are
    // gone.
    EXPECT_EQ(engine->SearchingPaths->Text(), QStringLiteral("C:\\Archive\r\n"));
}

TEST(RegFixPositions, CategoryAndRiskIndexes)
{
    EXPECT_EQ(TRegFixClass::ListIndexToCategory(13), etInvalidFirewallRule);
    // List index 14 maps to search matches, yet search matches map back to -1 from
    // CategoryToListIndex.
    EXPECT_EQ(TRegFixClass::ListIndexToCategory(14), etSrchMatch);
    EXPECT_EQ(TRegFixClass::ListIndexToCategory(1), etInvalidExt);
    EXPECT_EQ(TRegFixClass::CategoryToListIndex(etEmptyKey), -1);
    EXPECT_EQ(TRegFixClass::CategoryToListIndex(etSrchMatch), -1);
    EXPECT_EQ(TRegFixClass::CategoryToListIndex(etInvalidExt), 1);
    EXPECT_EQ(TRegFixClass::ListIndexToRiskLevel(5), TRiskLevel::rlLow);
    EXPECT_EQ(TRegFixClass::ListIndexToRiskLevel(2), TRiskLevel::rlHigh);
    // Built directly rather than through TEngineMachine, so no scan has run on it.
    TRegFixClass e(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                   QStringLiteral("Corvenna"));
    e.ScanFor = Set({2, 9, 14});
    // With ScanFor {2, 9, 14}, run entries (value 9) sit at enabled index 1, the firewall rules at
    // 2, and search matches follow at 3 though not in the set; invalid paths are not enabled and
    // give -1.
    EXPECT_EQ(e.CategoryToEnabledIndex(etRunEntries), 1);
    EXPECT_EQ(e.CategoryToEnabledIndex(etInvalidPath), -1);
    EXPECT_EQ(e.EnabledIndexToCategory(2), etInvalidFirewallRule);
    EXPECT_EQ(e.EnabledIndexToCategory(3), etSrchMatch);
    // Each category list has its own CountLevel: 4 for uninstall entries, 3 for paths, 1 for run
    // entries.
    EXPECT_EQ(e.EntryList(etInvalidUninstall)->CountLevel, 4);
    EXPECT_EQ(e.EntryList(etInvalidPath)->CountLevel, 3);
    EXPECT_EQ(e.EntryList(etRunEntries)->CountLevel, 1);
    EXPECT_EQ(e.RegEntriesPrefix(etInvalidFirewallRule), QStringLiteral("firwll"));
    // The run entries' progress record starts with 5000 keys.
    EXPECT_EQ(e.ProgressRecord(etRunEntries).iKeysTotal, 5000);
}

TEST(RegFixGroups, OnlyTheShownGroupingAndItsScannedCategoriesAreVisible)
{
    TRegFixClass e(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                   QStringLiteral("Corvenna"));
    e.iGroupView = gkCategory;
    e.ScanFor = Set({9});
    // With the category grouping shown, only category groups scanned by ScanFor become visible;
    // risk groups stay hidden.
    e.ResetGroupsVisibleFlag();
    for (int c = 0; c < EntryTypeCount; ++c)
        EXPECT_EQ(e.GroupsAll().GetCategoryGroup(TEntryType(c))->Visible, c == 9) << c;
    EXPECT_FALSE(e.GroupsAll().GetRiskGroup(TRiskLevel::rlLow)->Visible);
    EXPECT_EQ(e.GetVisibleGroup(0), e.GroupsAll().GetCategoryGroup(etRunEntries));
    // Only one group is visible, so index 1 gives null.
    EXPECT_EQ(e.GetVisibleGroup(1), nullptr);
    e.iGroupView = gkRisk;
    e.ResetGroupsVisibleFlag();
    EXPECT_TRUE(e.GroupsAll().GetRiskGroup(TRiskLevel::rlHigh)->Visible);
    // No group counts as changed until SetGroupChanged marks one.
    EXPECT_FALSE(e.HasChangedGroups());
    e.SetGroupChanged(2, true);
    EXPECT_TRUE(e.HasChangedGroups());
}

TEST(RegFixGroups, CaptionsComeFromTheHooksAndUnsetHooksAreSkipped)
{
    TRegFixClass e(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                   QStringLiteral("Corvenna"));
    e.OnGroupCategoryCaption = [](QString& t, TEntryType c) { t = QStringLiteral("cat %1").arg(int(c)); };
    e.OnGroupRiskImage = [](TRiskLevel r) { return 10 + int(r); };
    e.OnGroupAvailabilityDescription = [](QString& t, int i) { t = QStringLiteral("avail %1").arg(i); };
    // Only the three hooks set here fill their groups; the one-group caption stays empty because
    // its hook is unset.
    e.FillGroupCaptions(); // the other hooks are unset
    EXPECT_EQ(e.GroupsAll().GetCategoryGroup(etRunEntries)->Caption, QStringLiteral("cat 9"));
    EXPECT_EQ(e.GroupsAll().GetRiskGroup(TRiskLevel::rlHigh)->ImageIndex, 12);
    EXPECT_EQ(e.GroupsAll().GetCorrAvailableGroup(3)->Description, QStringLiteral("avail 3"));
    EXPECT_EQ(e.GroupsAll().GetOneGroup()->Caption, QString());
    e.FillCorrectionStrings();
    // Both fill calls run once with their hooks unset, and this must not fail.
    e.procFillInvalidEntriesErrorDescriptions();
    e.OnGetCorrectionText = [](QString& t, TCorrectionTypeDescr k) { t = QString::number(int(k)); };
    e.OnGetErrorDescription = [](QString& t, TEntryType c, TErrorType k) {
        t = QStringLiteral("%1/%2").arg(int(c)).arg(int(k));
    };
    e.FillCorrectionStrings();
    e.procFillInvalidEntriesErrorDescriptions();
    EXPECT_EQ(e.CorrectionCaptionArray[15], QStringLiteral("15"));
    EXPECT_EQ(e.ErrorDescriptionArrays[9][36], QStringLiteral("9/36"));
    // The hook formats category/kind, so "9/35" means run entries with itInvalidFilePath as kind
    // 35.
    EXPECT_EQ(e.EntryList(etRunEntries)->GetErrorTypeText(TErrorType::itInvalidFilePath), QStringLiteral("9/35"));
}

/// An entry of a list, its texts set.
TEntry* MakeEntry(TEntries& list, const QString& key, const QString& name, const QString& data, bool writable = true)
{
    TEntry* e = list.AddNewEntry();
    // A current-user entry with key, name, data and the invalid substring "sub" set, and the flags
    // marking which texts are valid.
    InitEntry(e, HKEY_CURRENT_USER, QString(), key, name, data, QStringLiteral("sub"), QString(), QString(),
              ieRootKey | ieKeyPath | ieValueName | ieValueData | ieInvalidSubString);
    e->HasWriteAccess = writable;
    return e;
}

TEST(RegFixFilter, ConditionsAndTheAnyTextMode)
{
    TRegFixClass e(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                   QStringLiteral("Corvenna"));
    TEntries& list = *e.EntryList(etInvalidPath);
    TEntry* a = MakeEntry(list, QStringLiteral("Software\\Alpha"), QStringLiteral("Name"), QStringLiteral("C:\\x"));
    TEntry* b =
        MakeEntry(list, QStringLiteral("Software\\Beta"), QStringLiteral("Other"), QStringLiteral("D:\\alpha"), false);
    TFilterRecord f;
    f.SetKeyPath(true, QString());
    e.FilterEntry(a, f);
    // An empty key path in an active condition hides every entry.
    EXPECT_TRUE(a->FilteredOut) << "an empty key path never matches";
    f.SetKeyPath(true, QStringLiteral("ALPHA"));
    e.FilterEntry(a, f);
    e.FilterEntry(b, f);
    EXPECT_FALSE(a->FilteredOut);
    // The key path match ignores case; b's data holds "alpha", but this condition looks only at
    // the key path.
    EXPECT_TRUE(b->FilteredOut);
    f.SetKeyReadOnly(true);
    f.SetKeyPath(false, QString());
    e.FilterEntry(b, f);
    EXPECT_TRUE(b->FilteredOut) << "a key that cannot be written is hidden";
    f.SetAnyText(true, QStringLiteral("alpha"));
    f.SetErrorCategory(true, etRunEntries); // not looked at in the any-text mode
    e.FilterEntry(a, f);
    e.FilterEntry(b, f);
    EXPECT_FALSE(a->FilteredOut);
    // In any-text mode a's key path and b's data both contain "alpha", and the category condition
    // is ignored.
    EXPECT_FALSE(b->FilteredOut) << "the data holds the text";
    f.SetAnyText(true, QString());
    e.FilterEntry(a, f);
    EXPECT_TRUE(a->FilteredOut);
    // The filter grouping follows.
    e.GroupsAll().AddEntry(a);
    e.GroupsAll().AddEntry(b);
    TFilterRecord none;
    e.FilterAllEntries(none);
    // An empty filter puts both entries in filter group 0.
    EXPECT_EQ(e.GroupsAll().GetFilterGroup(0)->GetCount(), 2);
    f.SetAnyText(true, QStringLiteral("beta"));
    e.FilterAllEntries(f);
    // a lacks "beta" and so moves to filter group 1.
    EXPECT_EQ(e.GroupsAll().GetFilterGroup(1)->GetEntry(0), a);
    TEntry* gone = a;
    e.RemoveEntry(gone);
    // RemoveEntry nulls the caller's pointer and takes the entry out of both its list and its
    // filter group.
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(e.GroupsAll().GetFilterGroup(1)->GetCount(), 0);
}

TEST(RegFixFilter, EntryContainsTextAtAPositionOrAnywhere)
{
    TEntries list;
    TEntry* e =
        MakeEntry(list, QStringLiteral("\\Software\\Alpha\\"), QStringLiteral("Name"), QStringLiteral("only-data"));
    // The third argument picks where to look: by these expectations 1 covers the key path and the
    // invalid substring, 2 does not see the key path, and 0 searches every text.
    EXPECT_TRUE(TRegFixClass::EntryContainsText(e, QStringLiteral("SOFTWARE"), 1));
    EXPECT_FALSE(TRegFixClass::EntryContainsText(e, QStringLiteral("SOFTWARE"), 2));
    EXPECT_TRUE(TRegFixClass::EntryContainsText(e, QStringLiteral("only"), 0));
    EXPECT_TRUE(TRegFixClass::EntryContainsText(e, QStringLiteral("SUB"), 1)) << "the invalid substring";
    EXPECT_FALSE(TRegFixClass::EntryContainsText(e, QStringLiteral("zzz"), 0));
}

TEST(RegFixAutoCheck, OnlyLowRiskWritableChangesOfCategoriesThatUndoCleanly)
{
    TEntries list;
    struct
    {
        TEntryType category;
        TRiskLevel risk;
        bool writable;
        TCorrectionAction selected;
        bool checked;
    } const rows[] = {
        {etInvalidPath, TRiskLevel::rlLow, true, TCorrectionAction::caDelete, true},
        {etInvalidPath, TRiskLevel::rlMedium, true, TCorrectionAction::caDelete, false},
        {etInvalidPath, TRiskLevel::rlLow, false, TCorrectionAction::caDelete, false},
        {etInvalidPath, TRiskLevel::rlLow, true, TCorrectionAction::caLeave, false},
        {etInvalidPath, TRiskLevel::rlLow, true, TCorrectionAction::caNone, false},
        {etRunEntries, TRiskLevel::rlLow, true, TCorrectionAction::caCut, true},
        {etInvalidKnownDLL, TRiskLevel::rlLow, true, TCorrectionAction::caDelete, false},
        {etInvalidSharedDLL, TRiskLevel::rlLow, true, TCorrectionAction::caDelete, false},
        {etInvalidFirewallRule, TRiskLevel::rlLow, true, TCorrectionAction::caDelete, false},
        {etSrchMatch, TRiskLevel::rlLow, true, TCorrectionAction::caDelete, false},
    };
    for (const auto& r : rows) {
        TEntry* e =
            MakeEntry(list, QStringLiteral("Software\\X"), QStringLiteral("v"), QStringLiteral("d"), r.writable);
        e->EntryType = r.category;
        e->RiskLevel = r.risk;
        if (r.selected != TCorrectionAction::caNone)
            SetEntrySelectedCorrection(e, AddEntryCorrection(e, r.selected, TCorrectionTypeDescr::tcsDeleteSimpl));
        // Per the table, only low-risk writable entries whose selected correction changes
        // something are checked, and never in the known DLL, shared DLL, firewall or search-match
        // categories.
        EXPECT_EQ(IsScanEntryAutoChecked(e), r.checked) << int(r.category) << " " << int(r.selected);
    }
    // A null entry is never auto-checked.
    EXPECT_FALSE(IsScanEntryAutoChecked(nullptr));
}

} // namespace
