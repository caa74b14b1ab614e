// The entry record's routines and the entry list's items, corrections offered, risk and texts.

#include "engine/uEntries.h"

#include "engine/uRegistryScan.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;
using enum TRiskLevel;

namespace {

// Puts the entry under HKEY_CURRENT_USER\Software\X. The mask 254 | 1 adds bit 1 to 254, which
// takes the root from its text, so the passed handle is used, as with 255 in the test below.
TEntry* NewEntry(TEntries& list, TEntryType type, TErrorSet errors, const QString& valueName = "Name",
                 const QString& data = "data", const QString& invalid = QString())
{
    TEntry* e = list.AddNewEntry();
    e->EntryType = type;
    e->ErrorSet = errors;
    InitEntry(e, HKEY_CURRENT_USER, QString(), "Software\\X", valueName, data, invalid, QString(), QString(), 254 | 1);
    return e;
}

// Gives the actions in the order they were offered, for comparison with an expected list.
std::vector<TCorrectionAction> Actions(const TEntry* e)
{
    std::vector<TCorrectionAction> out;
    for (const TCorrection& c : e->Corrections)
        out.push_back(c.Action);
    return out;
}

} // namespace

TEST(EntryRecord, ErrorSetBitsFollowTheStoredLayout)
{
    TErrorSet s{itInvalidDataSize, itInvalidValueName};
    EXPECT_EQ(s.Bytes()[2], 0x80); // kind 23: bit 7 of the third byte
    EXPECT_EQ(s.Bytes()[4], 0x02); // kind 33: bit 1 of the fifth byte
    // Meets is true when any listed kind is in the set.
    EXPECT_TRUE(s.Meets({itEmptyKey, itInvalidValueName}));
    EXPECT_FALSE(s.Meets({itEmptyKey, itEmptyValue}));
    s.Exclude(itInvalidDataSize);
    // Turning the set into bytes and back gives an equal set.
    EXPECT_EQ(TErrorSet::FromBytes(s.Bytes()), TErrorSet{itInvalidValueName});
}

TEST(EntryRecord, InitEntryFillsByMaskWithLowerCaseCopies)
{
    TEntry e;
    InitEntry(&e, HKEY_LOCAL_MACHINE, QString(), "Software\\Ab", "NaMe", "DaTa", "InV", "01/02/2024 10:00AM", "cmt",
              255);
    EXPECT_EQ(e.RootKey, HKEY_LOCAL_MACHINE);
    // The display path is built as "[root] \path", and each text field also gets a lower-case
    // copy.
    EXPECT_EQ(e.DisplayPath, "[HKEY_LOCAL_MACHINE] \\Software\\Ab");
    EXPECT_EQ(e.DisplayPathLower, "[hkey_local_machine] \\software\\ab");
    EXPECT_EQ(e.ValueNameLower, "name");
    EXPECT_EQ(e.ValueDataLower, "data");
    EXPECT_EQ(e.InvalidSubStringLower, "inv");
    EXPECT_EQ(e.Comment, "cmt");
    // Mask 254: the root from its text, the stored handle replaced.
    InitEntry(&e, 0, "HKEY_USERS", "S", "n", "d", "i", "", "", 254);
    EXPECT_EQ(e.RootKey, HKEY_USERS);
    EXPECT_EQ(e.DisplayPath, "[HKEY_USERS] \\S");
    // Only the data.
    InitEntry(&e, 0, QString(), QString(), QString(), "new", QString(), QString(), QString(), ieValueData);
    EXPECT_EQ(e.ValueData, "new");
    EXPECT_EQ(e.KeyPath, "S");
}

TEST(EntryRecord, SelectionQueriesAndChangedFlag)
{
    TEntry e;
    ResetEntryCorrections(&e);
    // An index of -1 gives caNone rather than failing.
    EXPECT_EQ(GetEntryCorrectionAction(&e, -1), caNone);
    // Adding returns the new correction's index; a leave correction keeps no text, so "ignored" is
    // dropped.
    EXPECT_EQ(AddEntryCorrection(&e, caLeave, tcsLeaveAsIs, "ignored"), 0);
    EXPECT_EQ(AddEntryCorrection(&e, caReplace, tcsReplaceStrLength, "kept"), 1);
    EXPECT_TRUE(e.Corrections[0].Text.isEmpty());
    EXPECT_EQ(GetEntryCorrectionText(&e, 1), "kept");
    EXPECT_EQ(FindEntryCorrectionByAction(&e, caDelete), -1);
    EXPECT_EQ(CountEntryCorrections(&e, caLeave), 1);

    SetEntrySelectedCorrection(&e, 2); // equal to the count: nothing
    EXPECT_EQ(e.SelectedCorrection, -1);
    EXPECT_FALSE(e.Changed);
    SetEntrySelectedCorrection(&e, 1);
    EXPECT_TRUE(e.Changed);
    e.Changed = false;
    SetEntrySelectedCorrection(&e, -1); // deselects and marks
    EXPECT_TRUE(e.Changed);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(&e), caNone);
    // Nothing selected and low risk: auto-checked.
    EXPECT_TRUE(IsEntryAutoChecked(&e));
    // Selecting by action returns the index found; with leave selected the entry is no longer
    // auto-checked.
    EXPECT_EQ(SelectEntryCorrectionByAction(&e, caLeave), 0);
    EXPECT_FALSE(IsEntryAutoChecked(&e));
    // Setting the default by action returns its index, and SelectEntryDefaultCorrection then
    // copies that index into the selection.
    EXPECT_EQ(SetEntryDefaultCorrectionByAction(&e, caReplace), 1);
    SelectEntryDefaultCorrection(&e);
    EXPECT_EQ(e.SelectedCorrection, 1);
    // Index 5 is past the two corrections, so nothing is set.
    EXPECT_FALSE(SetEntryCorrection(&e, 5, caDelete, tcsDeleteSimpl));
    ResetEntryCorrections(&e);
    // A reset also puts BestScore back to ResetBestScore.
    EXPECT_EQ(e.BestScore, ResetBestScore);
    EXPECT_EQ(GetEntryCorrectionCount(&e), 0);
}

TEST(EntryRecord, CaptionsComeFromTheOwnersTemplates)
{
    TCorrectionTypeDescrArrayW captions;
    // The templates are indexed by kind: %s takes the value name, the cut text or the replacement,
    // and %d the replacement's length, 3 for "abc".
    captions[std::size_t(tcsDeleteValue)] = "Delete value %s";
    captions[std::size_t(tcsCutSubStr)] = "Cut \"%s\"";
    captions[std::size_t(tcsReplaceStrLength)] = "Cut to %d characters: %s";
    captions[std::size_t(tcsReplaceToUserStrDefined)] = "Replace by %s";
    // Captions are given but no error texts.
    TEntries list(&captions, nullptr);
    TEntry* e = NewEntry(list, etSrchMatch, {itInvalidValueData}, "Val", "a;b", "b");
    AddEntryCorrection(e, caDelete, tcsDeleteValue);
    AddEntryCorrection(e, caCut, tcsCutSubStr);
    AddEntryCorrection(e, caReplace, tcsReplaceStrLength, "abc");
    AddEntryCorrection(e, caReplace, tcsNone, "C:\\found\\%s.exe");
    AddEntryCorrection(e, caReplace, tcsReplaceToUserStrUnknown, "x");
    EXPECT_EQ(GetEntryCorrectionCaption(e, 0), "Delete value Val");
    EXPECT_EQ(GetEntryCorrectionCaption(e, 1), "Cut \"b\"");
    EXPECT_EQ(GetEntryCorrectionCaption(e, 2), "Cut to 3 characters: abc");
    EXPECT_EQ(GetEntryCorrectionCaption(e, 3), "C:\\found\\%s.exe"); // a found file is shown as it is
    EXPECT_EQ(GetEntryCorrectionCaption(e, 4), "x");                 // no template: its own text
    // Nothing is selected yet, so the selected text is empty.
    EXPECT_TRUE(GetEntrySelectedCorrectionText(e).isEmpty());
}

TEST(EntryRecord, CutTextsAndListItems)
{
    TEntry e;
    // The invalid "a" is a whole item of "a | b | ", so it goes with its " | ", which leaves "b |
    // ".
    InitEntry(&e, HKEY_CURRENT_USER, {}, "Software\\bad\\Key", "xbadx", "a | b | ", "a", {}, {}, 255);
    EXPECT_EQ(GetEntryCutFromData(&e), "b | ");
    InitEntry(&e, 0, {}, {}, {}, "x;y;", "y", {}, {}, ieValueData | ieInvalidSubString);
    // "y" is a whole item, and removing it with its ";" leaves "x;".
    EXPECT_EQ(GetEntryCutFromData(&e), "x;");
    InitEntry(&e, 0, {}, {}, {}, "c:\\a c:\\a", "c:\\a", {}, {}, ieValueData | ieInvalidSubString);
    EXPECT_EQ(GetEntryCutFromData(&e), "c:\\a "); // the last occurrence
    InitEntry(&e, 0, {}, {}, {}, {}, "bad", {}, {}, ieInvalidSubString);
    // In the value name "xbadx" there is no separator, so only "bad" goes and "xx" is left.
    EXPECT_EQ(GetEntryCutFromValueName(&e), "xx");
    // A key's cut works in its own name only: a parent's part of the path is never cut.
    EXPECT_EQ(GetEntryCutFromKeyPath(&e), "Software\\bad\\Key");
    InitEntry(&e, 0, {}, "Software\\bad\\xbadKeybad", {}, {}, "bad", {}, {}, ieKeyPath | ieInvalidSubString);
    // Only the key's own name "xbadKeybad" is cut, and only its first "bad" goes, giving
    // "xKeybad"; the parent element "bad" stays.
    EXPECT_EQ(GetEntryCutFromKeyPath(&e), "Software\\bad\\xKeybad");

    struct TCase
    {
        const char* sub;
        const char* text;
        bool item;
    };
    // A substring is a list item only when ";" or " | " sets it apart. A space is no separator,
    // "a;" counts, and an empty text, a missing one or the whole text "ab" alone is not an item.
    const TCase cases[] = {
        {"b", "a;b", true}, {"a", "a b", false}, {"a", "a | b", true}, {"a;", "a;b", true},
        {"a", "a;b", true}, {"", "a;b", false},  {"z", "a;b", false},  {"ab", "ab", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsListItemSubStrW(c.sub, c.text), c.item) << c.sub << " in " << c.text;
}

// A cut takes a list's separator along only with a whole item, and works on the text up to a NUL
// inside the data (what a program reads), leaving the NUL and what follows it as they are.
TEST(EntryRecord, ACutTakesTheSeparatorOnlyWithAWholeItemAndStopsAtANul)
{
    struct TCase
    {
        QString data;
        const char* sub;
        QString left;
    };
    const QChar nul(u'\0');
    const TCase cases[] = {
        // Text inside an item: the separator after it stays, the items stay apart.
        {QStringLiteral("C:\\Tools\\qqOld;C:\\Windows"), "qqOld", QStringLiteral("C:\\Tools\\;C:\\Windows")},
        {QStringLiteral("one qqOld | two | "), "qqOld", QStringLiteral("one  | two | ")},
        {QStringLiteral("xy;z"), "y", QStringLiteral("x;z")},
        // A whole item goes with its separator.
        {QStringLiteral("a;b;c"), "b", QStringLiteral("a;c")},
        {QStringLiteral("x; y;z"), "y", QStringLiteral("x; z")},
        {QStringLiteral("a | b | "), "b", QStringLiteral("a | ")},
        {QStringLiteral("qqOld;C:\\Windows"), "qqOld", QStringLiteral("C:\\Windows")},
        // Only the text before a NUL is cut.
        {QStringLiteral("x qqx y") + nul, "qqx", QStringLiteral("x  y") + nul},
        {QStringLiteral("pre zqx") + nul + QStringLiteral("garbage zqx tail"), "zqx",
         QStringLiteral("pre ") + nul + QStringLiteral("garbage zqx tail")},
        {QStringLiteral("pre") + nul + QStringLiteral("zqx"), "zqx",
         QStringLiteral("pre") + nul + QStringLiteral("zqx")},
    };
    for (const TCase& c : cases) {
        // The data is traced with control characters escaped, so a NUL is visible in a failure
        // message.
        SCOPED_TRACE(EscapeControlCharsW(c.data).toStdString());
        TEntry e;
        InitEntry(&e, 0, {}, {}, {}, c.data, QString::fromUtf8(c.sub), {}, {}, ieValueData | ieInvalidSubString);
        EXPECT_EQ(GetEntryCutFromData(&e), c.left);
    }
    // A replacement by the user's text works on the same text.
    TEntry e;
    e.ErrorSet = {itInvalidValueData};
    InitEntry(&e, 0, {}, {}, {}, QStringLiteral("pre zqx") + nul + QStringLiteral("garbage zqx tail"),
              QStringLiteral("zqx"), {}, {}, ieValueData | ieInvalidSubString);
    // The user's text replaces the invalid substring only in the part before the NUL, the same
    // part a cut works on.
    const int i = AddEntryUserStrCorrection(&e, QStringLiteral("Q"));
    EXPECT_EQ(GetEntryCorrectionText(&e, i), QStringLiteral("pre Q") + nul + QStringLiteral("garbage zqx tail"));
}

TEST(EntryRecord, EscapingAndTitleSplit)
{
    // Each control character becomes '0xHH', joined to its neighbours by '+', with no '+' at
    // either end.
    EXPECT_EQ(EscapeControlCharsW(QStringLiteral("ab\ncd")), "ab+'0x0A'+cd");
    EXPECT_EQ(EscapeControlCharsW(QStringLiteral("\t\t")), "'0x09'+'0x09'");
    EXPECT_EQ(EscapeControlCharsW(QStringLiteral("x\t")), "x+'0x09'");
    QString p, m, s;
    // The title is split at its two %s into prefix, middle and suffix.
    EXPECT_TRUE(SplitTitleW("Value %s has %s here", p, m, s));
    EXPECT_EQ(p, "Value ");
    EXPECT_EQ(m, " has ");
    EXPECT_EQ(s, " here");
    // Without a placeholder it returns false, and the whole text goes to the prefix.
    EXPECT_FALSE(SplitTitleW("No placeholder", p, m, s));
    EXPECT_EQ(p, "No placeholder");
    EXPECT_TRUE(m.isEmpty() && s.isEmpty());
}

TEST(EntryRecord, FoundFileReplacementKeepsTrailingCharacters)
{
    // The matched old path is replaced case-insensitively and what follows it in the old text is
    // kept: the quote and " /x" here, ",1" in the next case.
    EXPECT_EQ(GetFoundFileReplacement("\"C:\\Old\\App\\\" /x", "C:\\Old\\App\\", "D:\\New\\App\\"),
              "\"D:\\New\\App\\\" /x");
    EXPECT_EQ(GetFoundFileReplacement("c:\\old\\a.exe,1", "C:\\OLD\\A.EXE,", "D:\\a.exe"), "D:\\a.exe,1");
    // With no old text the new path is returned without its trailing backslash.
    EXPECT_EQ(GetFoundFileReplacement(QString(), "C:\\x.dll", "D:\\y\\x.dll\\"), "D:\\y\\x.dll");
}

TEST(EntryRecord, FoundFilesAreScoredButNeverSelectedForTheUser)
{
    TEntries list;
    TEntry* e = NewEntry(list, etInvalidPath, {itInvalidValueData, itInvalidFilePath}, "Run",
                         "c:\\program files\\vendor\\app\\app.exe", "c:\\program files\\vendor\\app\\app.exe");
    // The selection and default chosen here are recorded, so the test can show that found files do
    // not change them.
    list.FillCorrections(e);
    const int selected = e->SelectedCorrection;
    const int def = e->DefaultCorrection;
    list.SetChecked(e, false);

    // A candidate in a folder that shares nothing scores -10000 and is not even a candidate.
    const int far = list.AddFoundFileCorrection(e, "D:\\xyz", "app.exe", "D:\\xyz", {});
    EXPECT_EQ(e->Corrections[std::size_t(far)].Score, NoMatchScore);
    // A candidate scored at NoMatchScore is not taken as the best found file.
    EXPECT_EQ(e->BestFoundFileCorrection, -1);

    // The arguments are the found folder, the file name and the folder in lower case.
    const int near = list.AddFoundFileCorrection(e, "D:\\Program Files\\vendor\\app", "app.exe",
                                                 "d:\\program files\\vendor\\app", {});
    EXPECT_GT(e->Corrections[std::size_t(near)].Score, 0);
    EXPECT_EQ(e->BestFoundFileCorrection, near);
    // The correction's text joins the folder and the file name with a backslash.
    EXPECT_EQ(e->Corrections[std::size_t(near)].Text, "D:\\Program Files\\vendor\\app\\app.exe");
    // Offered, never chosen: default, selection and checked flag stay as they were.
    EXPECT_EQ(e->SelectedCorrection, selected);
    EXPECT_EQ(e->DefaultCorrection, def);
    EXPECT_FALSE(e->Checked);

    // A tie: the shorter text wins; with equal length the later one.
    const int same = list.AddFoundFileCorrection(e, "E:\\Program Files\\vendor\\app", "app.exe",
                                                 "d:\\program files\\vendor\\app", {});
    EXPECT_EQ(e->Corrections[std::size_t(same)].Score, e->Corrections[std::size_t(near)].Score);
    EXPECT_EQ(e->BestFoundFileCorrection, same);
    // "EE:" is one character longer at the same score, so the earlier "E:" candidate stays best.
    const int longer = list.AddFoundFileCorrection(e, "EE:\\Program Files\\vendor\\app", "app.exe",
                                                   "d:\\program files\\vendor\\app", {});
    EXPECT_EQ(e->Corrections[std::size_t(longer)].Score, e->Corrections[std::size_t(near)].Score);
    EXPECT_EQ(e->BestFoundFileCorrection, same);
}

TEST(EntryRecord, ScoreFollowsMatchingFolderElements)
{
    TEntry e;
    InitEntry(&e, 0, {}, {}, {}, {}, "c:\\program files\\vendor\\app.exe", {}, {}, ieInvalidSubString);
    // One correction gives the score an index 0 to be stored under.
    AddEntryCorrection(&e, caReplace, tcsNone, "x");
    // "vendor" matches its element; "program files" its own: both count all their characters.
    EXPECT_EQ(UpdateEntryFoundFileScore(&e, 0, "d:\\program files\\vendor"), 6 + 13);
    // The innermost element of the candidate does not match: one penalty of 100, then "vendor".
    // "program files" then meets only "other" (penalty 99) and the drive, which is no element.
    EXPECT_EQ(UpdateEntryFoundFileScore(&e, 0, "d:\\other\\vendor\\bin"), -100 + 6 - 99);
}

TEST(EntryRecord, AvailabilityGroups)
{
    TEntries list;
    TEntry* e = NewEntry(list, etInvalidPath, {itInvalidValueData});
    // Availability is 3 with nothing offered, 1 with only a deletion, 0 once a replacement is
    // offered too. It becomes 2 when an unknown-value error is set and 3 again without write
    // access.
    EXPECT_EQ(GetEntryCorrectionAvailability(e), 3); // nothing offered yet
    AddEntryCorrection(e, caDelete, tcsDeleteSimpl);
    EXPECT_EQ(GetEntryCorrectionAvailability(e), 1);
    AddEntryCorrection(e, caReplace, tcsNone, "t");
    EXPECT_EQ(GetEntryCorrectionAvailability(e), 0);
    e->ErrorSet.Include(itUnknownValue);
    EXPECT_EQ(GetEntryCorrectionAvailability(e), 2);
    e->HasWriteAccess = false;
    EXPECT_EQ(GetEntryCorrectionAvailability(e), 3);
}

TEST(EntryList, CheckedCountFollowsEveryChangeAndRelease)
{
    TEntries list;
    TEntry* a = NewEntry(list, etInvalidPath, {itInvalidValueData});
    TEntry* b = NewEntry(list, etInvalidPath, {itInvalidValueData});
    NewEntry(list, etInvalidPath, {itInvalidValueData});
    // Checking b twice still counts it once, so the count is 2.
    SetEntryChecked(a, true);
    SetEntryChecked(b, true);
    SetEntryChecked(b, true);
    EXPECT_EQ(list.CheckedCount(), 2);
    // The node is a cursor: GetFirstChecked sets it, and each GetNextChecked moves it on in list
    // order until it returns null.
    TMyListNode* node = nullptr;
    EXPECT_EQ(list.GetFirstChecked(node), a);
    EXPECT_EQ(list.GetNextChecked(node), b);
    EXPECT_EQ(list.GetNextChecked(node), nullptr);

    TEntry* gone = a;
    // DeleteEntry takes the pointer by reference, frees the entry, sets the pointer to null and
    // lowers the checked count.
    EXPECT_TRUE(list.DeleteEntry(gone));
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(list.CheckedCount(), 1);
    TEntries other;
    TEntry* stranger = NewEntry(other, etInvalidPath, {});
    // An entry of another list is refused, and the reason is stored in LastError; PopLastError
    // returns it and empties it.
    EXPECT_FALSE(list.DeleteEntry(stranger));
    EXPECT_EQ(list.LastError, "DeleteEntry: Entry is not found in the list");
    EXPECT_EQ(list.PopLastError(), QByteArray("DeleteEntry: Entry is not found in the list"));
    EXPECT_TRUE(list.LastError.isEmpty());
    list.ClearEntries();
    EXPECT_EQ(list.CheckedCount(), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(EntryList, CorrectionsOfferedAndDefaults)
{
    TEntries list;
    // No write access: one leave correction, default and selected.
    TEntry* ro = NewEntry(list, etInvalidPath, {itInvalidValueData});
    ro->HasWriteAccess = false;
    list.FillCorrections(ro);
    ASSERT_EQ(ro->Corrections.size(), 1u);
    EXPECT_EQ(ro->Corrections[0].Kind, tcsLeaveAsIsNoPermission);
    EXPECT_EQ(ro->SelectedCorrection, 0);
    EXPECT_EQ(ro->DefaultCorrection, 0);

    // An empty value name turns the deletion into that of the default value.
    TEntry* srchDefault = NewEntry(list, etSrchMatch, {itInvalidValueData}, QString());
    list.FillCorrections(srchDefault);
    EXPECT_EQ(srchDefault->Corrections[1].Kind, tcsDeleteValueDefault);

    // A key-name error offers the deletion of all subkeys, a cut and a replacement by an unknown
    // user text, with leave selected.
    TEntry* srchKey = NewEntry(list, etSrchMatch, {itInvalidKeyName});
    list.FillCorrections(srchKey);
    EXPECT_EQ(Actions(srchKey), (std::vector<TCorrectionAction>{caLeave, caDelete, caCut, caReplace}));
    EXPECT_EQ(srchKey->Corrections[1].Kind, tcsDeleteAllSubkeys);
    EXPECT_EQ(srchKey->Corrections[3].Kind, tcsReplaceToUserStrUnknown);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(srchKey), caLeave);

    // An empty key or value is offered only leave and delete.
    TEntry* empty = NewEntry(list, etInvalidPath, {itEmptyKey, itEmptyValue});
    list.FillCorrections(empty);
    EXPECT_EQ(Actions(empty), (std::vector<TCorrectionAction>{caLeave, caDelete}));
    EXPECT_EQ(empty->Corrections[1].Kind, tcsDeleteEmpty);

    // The help-file category offers no cut.
    TEntry* help = NewEntry(list, etInvalidHelpFile, {itInvalidValueData});
    list.FillCorrections(help);
    EXPECT_EQ(CountEntryCorrections(help, caCut), 0);

    // A wrong data size is corrected by cutting the data at its NUL: "abc" is left, and this
    // replacement is selected.
    TEntry* size = NewEntry(list, etInvalidPath, {itInvalidDataSize, itInvalidValueData}, "n",
                            QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("junk"));
    list.FillCorrections(size);
    const TCorrection* sel = GetEntrySelectedCorrection(size);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->Kind, tcsReplaceStrLength);
    EXPECT_EQ(sel->Text, "abc");

    // An obsolete value is offered its own deletion kind, which is selected.
    TEntry* obsolete = NewEntry(list, etInvalidPath, {itObsoleteValue, itInvalidValueName});
    list.FillCorrections(obsolete);
    EXPECT_EQ(obsolete->Corrections[1].Kind, tcsDeleteObsolete);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(obsolete), caDelete);

    TEntry* user = NewEntry(list, etSrchMatch, {itInvalidValueData}, "n", "Hello WORLD hello", "hello");
    // Every occurrence of "hello" is replaced whatever its case: "Hello WORLD hello" becomes "bye
    // WORLD bye".
    const int idx = AddEntryUserStrCorrection(user, "bye");
    EXPECT_EQ(GetEntryCorrectionText(user, idx), "bye WORLD bye");
    TEntry* nowhere = NewEntry(list, etSrchMatch, {});
    // With no error in the set, no user replacement is added and -1 is returned.
    EXPECT_EQ(AddEntryUserStrCorrection(nowhere, "x"), -1);
}

TEST(EntryList, AnEmptyValueIsOfferedTheDeletionOfWhatGoes)
{
    // The caption of an empty finding's deletion names what the category's deletion takes: the value
    // alone, or the key.
    struct TCase
    {
        const char* what;
        TEntryType category;
        TErrorSet errors;
        QString valueName;
        TCorrectionTypeDescr kind;
    };
    const TCase cases[] = {
        {"a firewall rule without a field",
         etInvalidFirewallRule,
         {itEmptyValue, itInvalidValueName},
         "Rule",
         tcsDeleteValue},
        {"an empty default value",
         etInvalidFirewallRule,
         {itEmptyValue, itInvalidValueName},
         "",
         tcsDeleteValueDefault},
        {"an empty content type",
         etInvalidExt,
         {itExtEmptyReferenceContentType, itEmptyValue, itInvalidValueName},
         "Content Type",
         tcsDeleteValue},
        {"an empty text of a type library",
         etInvalidTypeLib,
         {itEmptyValue, itInvalidValueData},
         "",
         tcsDeleteValueDefault},
        {"an extension without its program id: the key goes",
         etInvalidExt,
         {itExtEmptyReferenceProgID, itEmptyValue, itInvalidValueData},
         "",
         tcsDeleteEmpty},
        {"a disabled start command without its command: the key goes",
         etRunEntries,
         {itInvalidDisabledRunKey, itEmptyValue, itInvalidFilePath},
         "command",
         tcsDeleteEmpty},
        {"an empty key", etEmptyKey, {itEmptyKey, itInvalidKeyName}, "", tcsDeleteEmpty},
    };
    TCorrectionTypeDescrArrayW captions;
    captions[std::size_t(tcsDeleteEmpty)] = "Delete the empty key";
    captions[std::size_t(tcsDeleteValue)] = "Delete value %s";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds the list its category gets, with the two captions and no error texts.
        const std::unique_ptr<TEntries> list = CreateEntriesForType(c.category, &captions, nullptr);
        TEntry* e = NewEntry(*list, c.category, c.errors, c.valueName, QString());
        list->FillCorrections(e);
        const int del = FindEntryCorrectionByAction(e, caDelete);
        ASSERT_GE(del, 0);
        EXPECT_EQ(e->Corrections[std::size_t(del)].Kind, c.kind);
        if (c.kind == tcsDeleteValue) {
            EXPECT_EQ(GetEntryCorrectionCaption(e, del), "Delete value " + c.valueName);
        }
        // The kind asked for on the way leaves the selection as the defaults make it.
        EXPECT_EQ(e->SelectedCorrection, e->DefaultCorrection);
        if (c.kind != tcsDeleteEmpty) {
            EXPECT_EQ(e->SelectedCorrection, del) << "the deletion stays the default";
        }
    }
}

TEST(EntryList, ErrorDescriptionIsBuiltOnceAndCached)
{
    // The error templates are indexed by error kind; an index left empty gets no template.
    TErrorTypeDescrArrayW texts;
    texts[std::size_t(itInvalidFilePath)] = "Value %s refers to %s";
    texts[std::size_t(itUnknownValue)] = "Unknown value %s";
    texts[std::size_t(itInvalidDataSize)] = "%s holds %d characters";
    TEntries list(nullptr, &texts);

    TEntry* path = NewEntry(list, etInvalidPath, {itInvalidValueData, itInvalidFilePath}, "Run", "c:\\x\tz.exe");
    // The template is split at its %s: the value name goes in NamePart, the data in ValuePart with
    // its tab escaped.
    TErrorDescriptionRec d = list.GetErrorDescription(path);
    EXPECT_EQ(d.Prefix, "Value ");
    EXPECT_EQ(d.NamePart, "Run");
    EXPECT_EQ(d.Middle, " refers to ");
    EXPECT_EQ(d.ValuePart, "c:\\x+'0x09'+z.exe");
    EXPECT_EQ(d.Highlight, 4);
    // Changing the template afterwards leaves the stored description as it was.
    texts[std::size_t(itInvalidFilePath)] = "changed";
    EXPECT_EQ(list.GetErrorDescription(path).Prefix, "Value "); // served from the cache

    TEntry* unknown = NewEntry(list, etInvalidPath, {itUnknownValue}, QString(), "v");
    d = list.GetErrorDescription(unknown);
    // An empty value name is shown as "(Default)".
    EXPECT_EQ(d.NamePart, "(Default)");
    EXPECT_EQ(d.ValuePart, "v");
    EXPECT_EQ(d.Prefix, "Unknown value ");

    TEntry* size = NewEntry(list, etInvalidPath, {itInvalidDataSize, itInvalidValueData}, "n", "abc");
    // %d is filled from DataLength, 7 here, not from the length of "abc".
    size->DataLength = 7;
    d = list.GetErrorDescription(size);
    EXPECT_EQ(d.Middle, " holds 7 characters");
    EXPECT_EQ(d.Highlight, 2);

    // With no template for the kind, Middle falls back to " = " and the record is still marked
    // filled.
    TEntry* none = NewEntry(list, etInvalidPath, {itEmptyKey});
    d = list.GetErrorDescription(none);
    EXPECT_EQ(d.Middle, " = ");
    EXPECT_TRUE(d.Filled);
}

TEST(EntryList, RiskFromTheListsHighestFirst)
{
    // A temporary registry with one value under HKEY_CURRENT_USER\Software\Vendor\App; the risk
    // paths below are tested against it.
    test::TTempMachine m;
    m.User(R"([Software\\Vendor\\App] 1700000000
"Path"="c:\\x"
)")
        .Open();
    TEntries list;
    int found = -1;
    // AddRiskPath returns the new item's index or -1, and sets found to the index of an item that
    // already covers the path, else -1.
    EXPECT_EQ(list.AddRiskPath(rlHigh, "HKEY_CURRENT_USER\\Software\\Vendor\\", found), 0);
    EXPECT_EQ(list.AddRiskPath(rlHigh, "HKEY_CURRENT_USER\\Software\\Vendor\\App\\", found), -1);
    EXPECT_EQ(found, 0); // covered by the first item
    // A key that does not exist in the registry is not added.
    EXPECT_EQ(list.AddRiskPath(rlLow, "HKEY_CURRENT_USER\\Software\\Nothing\\", found), -1);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(list.AddRiskPath(rlMedium, "\\App\\\\Path\\", found), -1); // no root: cannot be tested
    // Added straight to the medium list, without the existence test, so
    // HKEY_LOCAL_MACHINE\Software\App's value Path matches it below.
    list.RiskList(rlMedium)->Add("app\\\\path");

    TEntry* e = NewEntry(list, etInvalidPath, {itInvalidValueData}, "Path");
    InitEntry(e, 0, {}, "Software\\Vendor\\App", {}, {}, {}, {}, {}, ieKeyPath);
    // The key lies under the high-risk Software\Vendor, so high wins.
    EXPECT_EQ(list.UpdateEntryRisk(e), rlHigh);
    TEntry* other = NewEntry(list, etInvalidPath, {itInvalidValueData}, "Path");
    InitEntry(other, HKEY_LOCAL_MACHINE, {}, "Software\\App", {}, {}, {}, {}, {}, ieRootKey | ieKeyPath);
    EXPECT_EQ(list.UpdateEntryRisk(other), rlMedium);
    // With no list matching, the list's DefaultRisk is returned.
    list.DefaultRisk = rlMedium;
    TEntry* none = NewEntry(list, etInvalidPath, {itInvalidValueData}, "Other");
    EXPECT_EQ(list.UpdateEntryRisk(none), rlMedium);
}

TEST(EntryList, ExcludedEntriesMustExistAndAreNotListedTwice)
{
    test::TTempMachine m;
    m.System(R"([Software\\Classes\\CLSID\\{X}] 1700000000
"v"="1"
)")
        .User(R"([Software\\Vendor] 1700000000
"Path"="x"

[Software\\Vendor\\Sub] 1700000000
)")
        .Open();
    TEntries list;
    // Starts at 5 so the test can show it is set to -1 when nothing covers the path.
    int existing = 5;
    EXPECT_EQ(list.AddExcludedEntry("HKEY_CURRENT_USER\\Software\\Vendor\\Sub\\", existing), 0);
    EXPECT_EQ(existing, -1);
    // The parent covers the child: it takes the child's place.
    EXPECT_EQ(list.AddExcludedEntry("HKEY_CURRENT_USER\\Software\\Vendor\\", existing), 0);
    EXPECT_EQ(existing, 0);
    EXPECT_EQ(list.ExcludedKeys()->GetCount(), 1);
    // Stored in lower case, without the root, between backslashes.
    EXPECT_EQ(list.ExcludedKeys()->Entry(0)->wsKeyPath, "\\software\\vendor\\");
    // Covered already, missing, or nothing at all: not added.
    EXPECT_EQ(list.AddExcludedEntry("HKEY_CURRENT_USER\\Software\\Vendor\\\\Path\\", existing), -1);
    EXPECT_EQ(list.AddExcludedEntry("HKEY_CURRENT_USER\\Software\\Nothing\\", existing), -1);
    EXPECT_EQ(list.AddExcludedEntry("", existing), -1);
    EXPECT_EQ(list.ExcludedKeys()->GetCount(), 1);
    // Found after normalisation: HKEY_CLASSES_ROOT text of a machine class.
    EXPECT_EQ(list.AddExcludedEntry("HKEY_CLASSES_ROOT\\CLSID\\{X}\\\\v\\", existing), 1);
    EXPECT_EQ(list.ExcludedKeys()->GetCount(), 2);
}
