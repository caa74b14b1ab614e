// The category entry lists: what each one offers, applies, checks and says.

#include "engine/uEntries.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::KeyThere;
using cvn::test::ReadValueData;
using cvn::test::ValueThere;
using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;
using enum TRiskLevel;

namespace {

// Fixture that gives each test a temporary machine whose system and user hives are loaded from
// text dumps, so corrections can really change the registry and the tests can check the result
// with KeyThere and ValueThere.
class Categories : public ::testing::Test
{
protected:
    // Runs before every test, so each test starts from the same registry contents no matter what
    // an earlier test deleted.
    void SetUp() override
    {
        // The system dump holds an App Paths key without a default value but with another value,
        // one whose Path lists two folders, a component key with a plain value, a value whose name
        // contains a backslash, a default value and a subkey matching that name, and three type
        // libraries whose registration keys differ in what else they hold; the user dump holds a
        // Run value, an empty extension key, a stray TypeLib key with one value and an empty
        // vendor key.
        m.System(R"([Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\a.exe] 1700000000
"Other"="1"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\b.exe] 1700000000
"Path"="C:\\bad;C:\\good"

[Software\\Components\\ABC] 1700000000
"P1"="C:\\x.dll"
"Sub\\Key"="C:\\y.dll"
@="C:\\z.dll"

[Software\\Components\\ABC\\Sub\\Key] 1700000000
"keep"="1"

[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000001}\\1.0] 1700000000
@="Lone Library"
[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000001}\\1.0\\0\\win32] 1700000000
@="C:\\gone\\lone.tlb"
[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000001}\\1.0\\FLAGS] 1700000000
@="0"
[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000002}\\2.0\\0\\win32] 1700000000
@="C:\\gone\\pair32.tlb"
[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000002}\\2.0\\0\\win64] 1700000000
@="C:\\gone\\pair64.tlb"
"Extra"="1"
[Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000003}\\3.0\\0\\win32] 1700000000
@="C:\\gone\\only.tlb"
)")
            .User(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Tool"="C:\\gone\\tool.exe"

[.ext] 1700000000

[Software\\Stray\\TypeLib] 1700000000
"Stray"="1"

[Software\\Gone Vendor] 1700000000
)")
            .Open();
    }

    // Builds one entry the way a scan would: type, error kinds and found count first, then the
    // location and texts, and only then the category's corrections, which depend on all of these.
    template <typename TList>
    TEntry* Entry(TList& list, TEntryType type, TErrorSet errors, HKEY root, const QString& key,
                  const QString& name = QString(), const QString& data = QString(), const QString& invalid = QString(),
                  int found = 1)
    {
        TEntry* e = list.AddNewEntry();
        e->EntryType = type;
        e->ErrorSet = errors;
        // Most callers keep the default of 1; the App Paths test passes 2 to show that the default
        // correction depends on this count.
        e->FoundCount = found;
        // Takes the root, key, value name, value data and invalid part from the caller; the empty
        // braces and 255 are passed as they stand for every entry built here.
        InitEntry(e, root, {}, key, name, data, invalid, {}, {}, 255);
        // Must come after InitEntry, because the corrections offered depend on the error kinds,
        // data and invalid text already stored in the entry.
        list.FillCorrections(e);
        return e;
    }

    // The temporary machine, rebuilt for each test, that holds the hives the tests read and
    // change.
    test::TTempMachine m;
};

} // namespace

// CreateEntriesForType returns a category's own list class where one exists; the null arguments
// are enough to build any of them.
TEST_F(Categories, EachCategoryGetsItsOwnList)
{
    EXPECT_NE(dynamic_cast<TRunEntries*>(CreateEntriesForType(etRunEntries, nullptr, nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<TInvalidUninstallEntries*>(CreateEntriesForType(etInvalidUninstall, nullptr, nullptr).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<TEmptyEntries*>(CreateEntriesForType(etEmptyKey, nullptr, nullptr).get()), nullptr);
    // Search matches have no list class of their own, so the factory falls back to the plain base
    // list.
    const auto search = CreateEntriesForType(etSrchMatch, nullptr, nullptr);
    const TEntries& searchList = *search;
    // typeid on a reference to a polymorphic object yields its dynamic type, so equality proves no
    // subclass was created.
    EXPECT_EQ(typeid(searchList), typeid(TEntries));
}

// The a.exe key has no default value but does hold "Other", so both a cut and a delete must treat
// the whole key as the unit removed.
TEST_F(Categories, AppPathWithoutDefaultGoesAsAWholeKey)
{
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\a.exe";
    for (TCorrectionAction action : {caCut, caDelete}) {
        TInvalidAppPathEntries list;
        TEntry* e = Entry(list, etInvalidAppPath, {itAppPathDefaultEmpty, itInvalidValueData}, HKEY_LOCAL_MACHINE, key,
                          "", "", "a.exe");
        // ASSERT, not EXPECT, because every later step runs the selected correction and would mean
        // nothing without it.
        ASSERT_GE(SelectEntryCorrectionByAction(e, action), 0);
        EXPECT_FALSE(list.IsCorrected(e));
        // A pass with only cmUndoLines records undo text without touching the registry: the key
        // survives, and its undo lines include the sibling value "Other", so an undo restores the
        // whole key.
        EXPECT_TRUE(list.Correct(e, cmUndoLines));
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, key));
        EXPECT_TRUE(list.UndoLines()->IndexOfText("\"Other\"=\"1\"") >= 0);
        // Only the delete is then applied to the registry; IsCorrected turns true once the key is
        // really gone, and was false after the undo pass alone.
        if (action == caDelete) {
            EXPECT_TRUE(list.Correct(e, cmChangeRegistry));
            EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key));
            EXPECT_TRUE(list.IsCorrected(e));
        }
    }
}

// With FoundCount 2 the default correction for the bad Path item is a cut; with a count of 1 it
// becomes a delete.
TEST_F(Categories, AppPathDefaultsFollowTheNumberOfPaths)
{
    TInvalidAppPathEntries list;
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\b.exe";
    TEntry* many = Entry(list, etInvalidAppPath, {itAppPathInvalidPath, itInvalidValueData}, HKEY_LOCAL_MACHINE, key,
                         "Path", "C:\\bad;C:\\good", "C:\\bad;", 2);
    EXPECT_EQ(GetEntryDefaultCorrectionAction(many), caCut);
    TEntry* one = Entry(list, etInvalidAppPath, {itAppPathInvalidPath, itInvalidValueData}, HKEY_LOCAL_MACHINE, key,
                        "Path", "C:\\bad;C:\\good", "C:\\bad;", 1);
    EXPECT_EQ(GetEntryDefaultCorrectionAction(one), caDelete);
    // The full path of this value entry is the root, the key and a trailing backslash; the value
    // name "Path" is not added.
    EXPECT_EQ(list.GetEntryFullPath(one), "HKEY_LOCAL_MACHINE\\" + key + "\\");
    QString folder, file;
    EXPECT_TRUE(list.SplitEntryFilePath(one, folder, file));
    // The file name is the invalid text after its last backslash: "C:\bad;" gives "bad;", with the
    // list separator kept.
    EXPECT_EQ(list.GetEntryFileName(many), "bad;");
}

TEST_F(Categories, RunEntriesDefaultsRiskAndDescription)
{
    // Only two templates are filled; the list reads its descriptions from this array through the
    // pointer it is given.
    TErrorTypeDescrArrayW texts;
    texts[std::size_t(itRunEntryIsOK)] = "OK: %s.";
    texts[std::size_t(itInvalidFilePath)] = "Program %s missing: %s";
    TRunEntries list(nullptr, &texts);
    const QString run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // An empty error set: deleted as a value and verified by its absence.
    TEntry* plain = Entry(list, etRunEntries, {}, HKEY_CURRENT_USER, run, "Tool", "C:\\gone\\tool.exe");
    // Delete is selected for the empty error set; undo lines and the registry change are then done
    // in one Correct call.
    SelectEntryCorrectionByAction(plain, caDelete);
    EXPECT_TRUE(list.Correct(plain, cmUndoLines | cmChangeRegistry));
    EXPECT_TRUE(plain->ErrorSet.IsEmpty());
    EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, run, "Tool"));
    // Only the value goes; the Run key itself stays, with no other value left in it.
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, run));
    EXPECT_TRUE(list.IsCorrected(plain));

    // With no risk list configured, an OK run entry is medium risk and its default correction is
    // still a delete.
    TEntry* ok = Entry(list, etRunEntries, {itRunEntryIsOK}, HKEY_CURRENT_USER, run, "Ok", "c:\\ok.exe");
    EXPECT_EQ(list.UpdateEntryRisk(ok), rlMedium);
    EXPECT_EQ(GetEntryDefaultCorrectionAction(ok), caDelete);
    const TErrorDescriptionRec d = list.GetErrorDescription(ok);
    // The prefix comes from the template up to its "%s", here "OK: "; a highlight of 0 is expected
    // for this kind.
    EXPECT_TRUE(d.Prefix.startsWith("OK: ")) << d.Prefix.toStdString();
    EXPECT_EQ(d.Highlight, 0);

    // Risk lists hold lower-case full key paths with a trailing backslash; once the Run key is
    // added, the same entry is reported as high on the next call, so the risk is worked out again
    // on each UpdateEntryRisk.
    list.RiskList(rlHigh)->Add("hkey_current_user\\software\\microsoft\\windows\\currentversion\\run\\");
    EXPECT_EQ(list.UpdateEntryRisk(ok), rlHigh);

    // A known run parameter is high risk even though its key is on no list, and its default is to
    // leave it alone.
    TEntry* param = Entry(list, etRunEntries, {itKnownRunParameter}, HKEY_LOCAL_MACHINE, "Software\\R", "P", "x");
    EXPECT_EQ(list.UpdateEntryRisk(param), rlHigh);
    EXPECT_EQ(GetEntryDefaultCorrectionAction(param), caLeave);

    // The entry's comment is shown in parentheses after the value name in the name part.
    TEntry* withComment = Entry(list, etRunEntries, {itInvalidValueData, itInvalidFilePath}, HKEY_LOCAL_MACHINE,
                                "Software\\R", "Tool", "C:\\gone.exe", "C:\\gone.exe");
    withComment->Comment = "Vendor tool";
    const TErrorDescriptionRec first = list.GetErrorDescription(withComment);
    EXPECT_EQ(first.NamePart, "Tool (Vendor tool)");
    // Describing the entry a second time gives the same name part and prefix, so the comment is
    // not appended again on each call.
    const TErrorDescriptionRec second = list.GetErrorDescription(withComment);
    EXPECT_EQ(second.NamePart, first.NamePart);
    EXPECT_EQ(second.Prefix, first.Prefix);
}

// When neither the 64-bit nor the 32-bit KnownDLLs folder is found, two replace corrections are
// offered, one for each folder.
TEST_F(Categories, KnownDllsOfferBothFolders)
{
    TInvalidKnownDLLs list;
    TEntry* e = Entry(list, etInvalidKnownDLL, {itNoKnownDLLPath, itNoKnownDLLPath32, itInvalidValueData},
                      HKEY_LOCAL_MACHINE, "System\\KnownDLLs", "DllDirectory");
    EXPECT_EQ(CountEntryCorrections(e, caReplace), 2);
    // The selected replacement is the SysWOW64 folder, and it is also the default.
    EXPECT_EQ(GetEntryCorrectionText(e, e->SelectedCorrection), "%SystemRoot%\\syswow64");
    EXPECT_EQ(e->SelectedCorrection, e->DefaultCorrection);
}

// For uninstall entries a key on the high-risk list is lowered to medium when the entry has an
// unknown key or value; a plain invalid key name keeps the list's high risk.
TEST_F(Categories, RiskIsRaisedButAnUnknownPartSetsAnUninstallEntryToMedium)
{
    const QString key = "Software\\Components\\ABC";
    TInvalidUninstallEntries uninstall;
    uninstall.RiskList(rlHigh)->Add("hkey_local_machine\\software\\components\\");
    TEntry* high = Entry(uninstall, etInvalidUninstall, {itUnknownKey, itInvalidKeyName}, HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(uninstall.UpdateEntryRisk(high), rlMedium) << "a high-risk list's entry is lowered";
    EXPECT_EQ(high->RiskLevel, rlMedium);
    TEntry* highValue = Entry(uninstall, etInvalidUninstall, {itUnknownValue, itInvalidValueName}, HKEY_LOCAL_MACHINE,
                              key, "DisplayName");
    EXPECT_EQ(uninstall.UpdateEntryRisk(highValue), rlMedium);
    TEntry* highPlain = Entry(uninstall, etInvalidUninstall, {itInvalidKeyName}, HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(uninstall.UpdateEntryRisk(highPlain), rlHigh) << "without an unknown part the list's risk stays";
    // A key that is on no list, with an unknown part, also comes out medium.
    TEntry* low =
        Entry(uninstall, etInvalidUninstall, {itUnknownKey, itInvalidKeyName}, HKEY_LOCAL_MACHINE, "Software\\Other");
    EXPECT_EQ(uninstall.UpdateEntryRisk(low), rlMedium);

    // The same high-risk prefix and error kinds give a type library entry high risk: the lowering
    // belongs to the uninstall list only.
    TInvalidTypeLibEntries typeLib;
    typeLib.RiskList(rlHigh)->Add("hkey_local_machine\\software\\components\\");
    TEntry* tl = Entry(typeLib, etInvalidTypeLib, {itUnknownKey, itInvalidKeyName}, HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(typeLib.UpdateEntryRisk(tl), rlHigh);

    // For extensions an unknown named value is medium, while an unknown default value, with no
    // name, is only low.
    TInvalidExtEntries ext;
    TEntry* unknownValue =
        Entry(ext, etInvalidExt, {itUnknownValue, itInvalidValueName}, HKEY_CURRENT_USER, ".ext", "x");
    EXPECT_EQ(ext.UpdateEntryRisk(unknownValue), rlMedium);
    TEntry* unnamed = Entry(ext, etInvalidExt, {itUnknownValue, itInvalidValueName}, HKEY_CURRENT_USER, ".ext");
    EXPECT_EQ(ext.UpdateEntryRisk(unnamed), rlLow);
}

TEST_F(Categories, InstallerComponentTakesItsProductKeyAndRefusesOtherNames)
{
    TInvalidUninstallEntries list;
    const QString key = "Software\\Components\\ABC";
    // A value name with a backslash would name a key further down; an empty one the component itself.
    for (const QString& name : {QStringLiteral("Sub\\Key"), QString()}) {
        TEntry* e = Entry(list, etInvalidUninstall, {itInvalidValueData, itInvalidInstallerComponent},
                          HKEY_LOCAL_MACHINE, key, name, "C:\\y.dll", "C:\\y.dll");
        SelectEntryCorrectionByAction(e, caDelete);
        EXPECT_FALSE(list.Correct(e, cmUndoLines | cmChangeRegistry));
        EXPECT_TRUE(list.LastError.contains("names no subkey")) << list.LastError.toStdString();
    }
    // After both refusals the subkey, the backslash-named value and the default value are all
    // still there.
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, key + "\\Sub\\Key"));
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, key, "Sub\\Key"));
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, key, ""));

    // A product without a subkey of its own: only the value goes.
    TEntry* p1 = Entry(list, etInvalidUninstall, {itInvalidValueData, itInvalidInstallerComponent}, HKEY_LOCAL_MACHINE,
                       key, "P1", "C:\\x.dll", "C:\\x.dll");
    SelectEntryCorrectionByAction(p1, caDelete);
    EXPECT_TRUE(list.Correct(p1, cmUndoLines | cmChangeRegistry));
    EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, key, "P1"));
    EXPECT_TRUE(list.IsCorrected(p1));

    // A found file for a component: the delete stays default and selected.
    TEntry* found = Entry(list, etInvalidUninstall, {itInvalidValueData, itInvalidInstallerComponent},
                          HKEY_LOCAL_MACHINE, key, "P2", "C:\\x.dll", "C:\\x.dll");
    // Adding a correction for a file found elsewhere does not take over: the delete stays both
    // selected and default for a component entry.
    list.AddFoundFileCorrection(found, "D:\\", "x.dll", "d:\\", {});
    EXPECT_EQ(GetEntrySelectedCorrectionAction(found), caDelete);
    EXPECT_EQ(GetEntryDefaultCorrectionAction(found), caDelete);
}

// For an empty key the name part is the key name, the prefix is the whole template, the full path
// ends in a backslash and there is no file name.
TEST_F(Categories, KeyCategoriesDeleteTheKeyAndDescribeTheKeyName)
{
    TErrorTypeDescrArrayW texts;
    texts[std::size_t(itInvalidKeyName)] = "Empty key";
    TEmptyEntries list(nullptr, &texts);
    TEntry* e = Entry(list, etEmptyKey, {itEmptyKey, itInvalidKeyName}, HKEY_CURRENT_USER, ".ext", "", "", ".ext");
    const TErrorDescriptionRec d = list.GetErrorDescription(e);
    EXPECT_EQ(d.NamePart, ".ext"); // kept although the template holds no "%s"
    EXPECT_EQ(d.Prefix, "Empty key");
    EXPECT_EQ(list.GetEntryFullPath(e), "HKEY_CURRENT_USER\\.ext\\");
    EXPECT_TRUE(list.GetEntryFileName(e).isEmpty());
    SelectEntryCorrectionByAction(e, caDelete);
    // The delete removes the empty ".ext" key from the user hive.
    EXPECT_TRUE(list.Correct(e, cmUndoLines | cmChangeRegistry));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, ".ext"));
    EXPECT_TRUE(list.IsCorrected(e));
}

// Three lists share one template array, so the only difference between their descriptions is the
// list class.
TEST_F(Categories, EmptySoftwareKeysGoAsKeysAndKeepTheCommonDescription)
{
    TErrorTypeDescrArrayW texts;
    texts[std::size_t(itInvalidKeyName)] = "Empty key";
    TEmptySoftEntries list(nullptr, &texts);
    TEntries plain(nullptr, &texts);
    const QString key = "Software\\Gone Vendor";
    TEmptyEntries keys(nullptr, &texts);
    const TErrorSet errors{itEmptyKey, itInvalidKeyName};
    // The same error kinds, key and invalid text are given to all three entries.
    TEntry* e = Entry(list, etEmptySoftEntry, errors, HKEY_CURRENT_USER, key, "", "", "Gone Vendor");
    TEntry* same = Entry(plain, etEmptySoftEntry, errors, HKEY_CURRENT_USER, key, "", "", "Gone Vendor");
    TEntry* asKey = Entry(keys, etEmptySoftEntry, errors, HKEY_CURRENT_USER, key, "", "", "Gone Vendor");
    const TErrorDescriptionRec d = list.GetErrorDescription(e);
    const TErrorDescriptionRec common = plain.GetErrorDescription(same);
    const TErrorDescriptionRec keyName = keys.GetErrorDescription(asKey);
    // The empty-software list describes its entry exactly as the plain base list does, and unlike
    // the empty-key list, which uses the key name.
    EXPECT_EQ(d.Prefix, common.Prefix);
    EXPECT_EQ(d.NamePart, common.NamePart);
    EXPECT_EQ(d.Highlight, common.Highlight);
    EXPECT_NE(d.NamePart, keyName.NamePart) << "not the key-name description of the empty keys";
    EXPECT_EQ(list.GetEntryFullPath(e), "HKEY_CURRENT_USER\\" + key + "\\");
    // The outputs are preset to "x" and "y" to show that a failing SplitEntryFilePath empties both
    // rather than leaving old text.
    QString folder = "x", file = "y";
    EXPECT_FALSE(list.SplitEntryFilePath(e, folder, file));
    EXPECT_TRUE(folder.isEmpty() && file.isEmpty());
    // ASSERT because the deletion check below means nothing if the vendor key was never loaded.
    ASSERT_TRUE(KeyThere(HKEY_CURRENT_USER, key));
    SelectEntryCorrectionByAction(e, caDelete);
    EXPECT_TRUE(list.Correct(e, cmUndoLines | cmChangeRegistry));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(list.IsCorrected(e));
}

// An extension whose default value, the program ID, is empty offers a user-defined replacement,
// but applying it fails because there is no default value text to replace.
TEST_F(Categories, ExtensionKeyIsDeletedOnlyWhenTheDeleteIsChosen)
{
    TInvalidExtEntries list;
    TEntry* e = Entry(list, etInvalidExt, {itExtEmptyReferenceProgID, itInvalidValueData}, HKEY_CURRENT_USER, ".ext",
                      "", "", "");
    SetEntrySelectedCorrection(e, AddEntryCorrection(e, caReplace, tcsReplaceToUserStrDefined, "txtfile"));
    EXPECT_FALSE(list.Correct(e, cmUndoLines | cmChangeRegistry)); // the default value is missing: no text to replace
    // The failed replace leaves the key in place and the entry not corrected; only the delete then
    // removes the key.
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, ".ext"));
    SelectEntryCorrectionByAction(e, caDelete);
    EXPECT_FALSE(list.IsCorrected(e));
    EXPECT_TRUE(list.Correct(e, cmUndoLines | cmChangeRegistry));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, ".ext"));
    EXPECT_TRUE(list.IsCorrected(e));
}

TEST_F(Categories, ATypeLibraryDeletionTakesAlongTheRegistrationKeysItEmpties)
{
    // Each row: the key of the value deleted (its default value), the keys gone afterwards, the
    // keys still there.
    const QString lib = QStringLiteral("Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-00000000000");
    // One case: the key whose default value is deleted, the keys expected gone afterwards, and the
    // keys expected to stay.
    struct TCase
    {
        QString key;
        QStringList gone;
        QStringList kept;
    };
    const TCase cases[] = {
        // The platform and language keys go; the version key keeps its name and its flags.
        {lib + "1}\\1.0\\0\\win32", {lib + "1}\\1.0\\0\\win32", lib + "1}\\1.0\\0"}, {lib + "1}\\1.0\\FLAGS"}},
        // A platform key with another value stays, and so does everything above it.
        {lib + "2}\\2.0\\0\\win64", {}, {lib + "2}\\2.0\\0\\win64", lib + "2}\\2.0\\0\\win32"}},
        // A language key with another platform stays.
        {lib + "2}\\2.0\\0\\win32", {lib + "2}\\2.0\\0\\win32"}, {lib + "2}\\2.0\\0"}},
        // A library with nothing else goes up to its own key; the TypeLib key stays.
        {lib + "3}\\3.0\\0\\win32", {lib + "3}"}, {"Software\\Classes\\TypeLib"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        TInvalidTypeLibEntries list;
        TEntry* e = Entry(list, etInvalidTypeLib, {itInvalidValueData, itInvalidFilePath}, HKEY_LOCAL_MACHINE, c.key,
                          "", "C:\\gone\\x.tlb", "C:\\gone\\x.tlb");
        ASSERT_EQ(GetEntrySelectedCorrectionAction(e), caDelete);
        // A type library file entry reaches both its value and keys, so the registry pass may
        // remove keys left empty above it.
        EXPECT_EQ(list.GetCorrectionReach(e), TCorrectionReach::crValueAndKey);
        // The undo pass alone keeps the default value; only the registry pass deletes it and
        // prunes the emptied keys.
        EXPECT_TRUE(list.Correct(e, cmUndoLines));
        EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, c.key, ""));
        EXPECT_TRUE(list.Correct(e, cmChangeRegistry)) << list.LastError.toStdString();
        EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, c.key, ""));
        EXPECT_TRUE(list.IsCorrected(e));
        // Gone and kept keys are both checked, so a removal that reaches too high or stops too low
        // fails.
        for (const QString& k : c.gone)
            EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, k)) << k.toStdString();
        for (const QString& k : c.kept)
            EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << k.toStdString();
    }

    // A value of a TypeLib key itself goes alone, even when the key is left empty.
    const QString typeLib = QStringLiteral("Software\\Stray\\TypeLib");
    // A value directly on a key named TypeLib is not a registration value: the reach is the value
    // only and the key stays, even though it is left empty.
    TInvalidTypeLibEntries list;
    TEntry* stray = Entry(list, etInvalidTypeLib, {itUnknownValue, itInvalidValueName}, HKEY_CURRENT_USER, typeLib,
                          "Stray", "1", "Stray");
    ASSERT_EQ(GetEntrySelectedCorrectionAction(stray), caDelete);
    EXPECT_EQ(list.GetCorrectionReach(stray), TCorrectionReach::crValue);
    EXPECT_TRUE(list.Correct(stray, cmUndoLines | cmChangeRegistry)) << list.LastError.toStdString();
    EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, typeLib, "Stray"));
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, typeLib));
}

// For each category and action, the reach tells how much of the registry a correction removes:
// nothing, a text inside the data, the value, the key, or the value with the keys it empties.
TEST_F(Categories, WhatACorrectionRemovesFollowsItsList)
{
    const QString apps = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\b.exe";
    const QString run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const QString tool = "C:\\gone\\tool.exe";
    const TErrorSet path{itInvalidValueData, itInvalidFilePath};
    const TErrorSet appDefault{itAppPathInvalidDefaultFile, itInvalidValueData, itInvalidFilePath};
    const TErrorSet appPath{itAppPathInvalidPath, itInvalidValueData, itInvalidFilePath};
    const TErrorSet emptyProgId{itExtEmptyReferenceProgID, itInvalidValueData};
    const TErrorSet emptyKey{itEmptyKey, itInvalidKeyName};
    const TErrorSet disabled{itInvalidDisabledRunKey, itInvalidValueData, itInvalidFilePath};
    const TErrorSet component{itInvalidValueData, itInvalidInstallerComponent};
    const TErrorSet size{itInvalidDataSize, itInvalidValueData};
    // A QString counts its length, so the tool path, a NUL character and "x" stay one string with
    // data after the NUL.
    const QString nulJunk = tool + QChar(u'\0') + "x";
    struct TCase
    {
        const char* name;
        TEntryType type;
        TErrorSet errors;
        QString key;
        QString value;
        QString data;
        QString invalid;
        TCorrectionAction action;
        TCorrectionReach reach;
    };
    using enum TCorrectionReach;
    const TCase cases[] = {
        {"a path's value", etInvalidPath, path, run, "Tool", tool, tool, caDelete, crValue},
        {"a cut of one list item", etInvalidPath, path, apps, "Path", "C:\\bad;C:\\good", "C:\\bad", caCut, crText},
        {"a cut that leaves nothing", etInvalidPath, path, run, "Tool", tool, tool, caCut, crValue},
        {"left as it is", etInvalidPath, path, run, "Tool", tool, tool, caLeave, crNothing},
        {"an application's default file", etInvalidAppPath, appDefault, apps, "", tool, tool, caDelete, crValueAndKey},
        {"an application's Path", etInvalidAppPath, appPath, apps, "Path", "C:\\bad", "C:\\bad", caDelete, crKey},
        {"an empty program id", etInvalidExt, emptyProgId, ".ext", "", "", "", caDelete, crKey},
        {"an extension's icon", etInvalidExt, path, ".ext", "", tool, tool, caDelete, crValue},
        {"an empty key", etEmptyKey, emptyKey, ".ext", "", "", ".ext", caDelete, crKey},
        {"a run value without kinds", etRunEntries, {}, run, "Tool", tool, "", caDelete, crValue},
        {"a disabled run key", etRunEntries, disabled, run, "command", tool, "", caDelete, crKey},
        {"an installer component", etInvalidUninstall, component, "Software\\Components\\ABC", "P1", tool, tool,
         caDelete, crValueAndKey},
        {"a type library's file", etInvalidTypeLib, path, "Software\\Classes\\TypeLib\\{1}\\1.0\\0\\win32", "", tool,
         tool, caDelete, crValueAndKey},
        {"a value of a TypeLib key", etInvalidTypeLib, path, "Software\\Classes\\TypeLib", "Tool", tool, tool, caDelete,
         crValue},
        {"a text up to its NUL", etInvalidActiveCOM, size, run, "Tool", nulJunk, "", caReplace, crText},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its list from the factory, so the reach shown is the one of that
        // category's own list class.
        const std::unique_ptr<TEntries> list = CreateEntriesForType(c.type, nullptr, nullptr);
        // Every case builds its entry under HKEY_CURRENT_USER; several keys in the table, such as
        // the {1} type library and the Run key's "command" value, are not in the hives.
        TEntry* e = Entry(*list, c.type, c.errors, HKEY_CURRENT_USER, c.key, c.value, c.data, c.invalid);
        // ASSERT because the reach is only read for the selected correction, which must exist for
        // the action given.
        ASSERT_GE(SelectEntryCorrectionByAction(e, c.action), 0);
        EXPECT_EQ(GetEntryCorrectionReach(e), c.reach);
    }
}

// When two entries in different categories name the same value and share a target, both must
// report the same lead.
TEST_F(Categories, TheTwinWhoseCorrectionRemovesMostLeads)
{
    // Two entries of one value in two categories, each with its own default correction (or the
    // one given); the lead is the one whose correction the fix applies to the value.
    const QString apps = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe";
    const QString win32 = "Software\\Classes\\TypeLib\\{11111111-0000-0000-0000-000000000001}\\1.0\\0\\win32";
    const QString server = "Software\\Classes\\CLSID\\{22222222-0000-0000-0000-000000000001}\\InprocServer32";
    const QString gone = "C:\\Gone\\ghost.exe";
    const QString list = "C:\\Gone\\ghost.exe;C:\\windows";
    const QString nulJunk = QStringLiteral("C:\\windows\\x.dll") + QChar(u'\0') + "junk";
    const TErrorSet path{itInvalidValueData, itInvalidFilePath};
    struct TSide
    {
        TEntryType type;
        TErrorSet errors;
        // caNone leaves the default correction from FillCorrections in place instead of selecting
        // one.
        TCorrectionAction action; // caNone: the default
    };
    // The entries, each with its default correction or the one named.
    const TSide pathDefault{etInvalidPath, path, caNone};
    const TSide pathDelete{etInvalidPath, path, caDelete};
    const TSide pathCut{etInvalidPath, path, caCut};
    const TSide appDefault{
        etInvalidAppPath, {itAppPathInvalidDefaultFile, itInvalidValueData, itInvalidFilePath}, caNone};
    const TSide appCut{etInvalidAppPath, appDefault.errors, caCut};
    const TSide typeLibDefault{etInvalidTypeLib, path, caNone};
    const TSide disabledRunKey{etRunEntries, {itInvalidDisabledRunKey, itInvalidFilePath}, caDelete};
    const TSide runDefault{etRunEntries, path, caNone};
    const TSide serverSize{etInvalidActiveCOM, {itInvalidDataSize, itInvalidValueData}, caNone};
    struct TCase
    {
        const char* name;
        QString key;
        QString data;
        QString invalid;
        TSide first;
        TSide second;
        // chosen is stored in the target as the entry the user picked the correction through; lead
        // is the index of the entry expected to lead.
        int chosen; // the entry the user chose the correction through: 0, 1, or -1 none
        int lead;
    };
    const TCase cases[] = {
        {"an application's default file over the file path", apps, gone, gone, pathDefault, appDefault, -1, 1},
        {"a type library's file over the file path", win32, gone, gone, pathDefault, typeLibDefault, -1, 1},
        {"a key deletion over a value deletion that takes the key along", apps, gone, gone, appDefault, disabledRunKey,
         -1, 1},
        {"a value deletion over a cut", apps, list, gone, pathCut, runDefault, -1, 1},
        {"a file path's deletion over the text up to the NUL", server, nulJunk, nulJunk, serverSize, pathDefault, -1,
         1},
        {"equal deletions: the first category", apps, gone, gone, runDefault, pathDefault, -1, 1},
        {"the user's deletion through the file path takes the key along", apps, gone, gone, pathDelete, appDefault, 0,
         1},
        {"the user's cut stays the user's", apps, gone, gone, pathDelete, appCut, 1, 1},
        {"the user's cut over a deletion", apps, list, gone, pathCut, runDefault, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TEntries> lists[2];
        TEntry* e[2] = {};
        const TSide* sides[2] = {&c.first, &c.second};
        auto target = std::make_shared<TEntryTarget>();
        for (int i = 0; i < 2; ++i) {
            lists[i] = CreateEntriesForType(sides[i]->type, nullptr, nullptr);
            // Entries with a data-size error get an empty invalid text, as in the NUL row of the
            // reach table; the others get the case's invalid text.
            const QString invalid = sides[i]->errors.Has(itInvalidDataSize) ? QString() : c.invalid;
            e[i] = Entry(*lists[i], sides[i]->type, sides[i]->errors, HKEY_LOCAL_MACHINE, c.key, "", c.data, invalid);
            if (sides[i]->action != caNone) {
                ASSERT_GE(SelectEntryCorrectionByAction(e[i], sides[i]->action), 0);
            }
            // Both entries share one target, and the target lists them in order, first side then
            // second.
            e[i]->Target = target;
            target->Entries.push_back(e[i]);
        }
        // With no choice, the lead follows which correction removes more; the "equal deletions"
        // case still expects the second side, the file path entry, so listing order does not
        // decide.
        if (c.chosen >= 0)
            target->Chosen = e[c.chosen];
        // Asking through either entry must give the same lead: in the last case the user's chosen
        // cut leads although the other side would delete the value.
        EXPECT_EQ(GetEntryTargetLead(e[0]), e[c.lead]);
        EXPECT_EQ(GetEntryTargetLead(e[1]), e[c.lead]);
    }
}
