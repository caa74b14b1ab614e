// Applying and verifying corrections on a small machine: the registry primitives, their undo
// lines, their refusals, and the check that follows.

#include "engine/uEntries.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::KeyThere;
using cvn::test::ReadValueData;
using cvn::test::ValueThere;
using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;

namespace {

QByteArray Utf16z(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

/// The registry-editor text of the undo lines, parsed back.
bool UndoParses(const TEntries& list, TRegKeyTree& tree, QString* error = nullptr)
{
    return tree.ParseText(list.UndoLines()->Text(), error);
}

void WriteKeySecurity(test::TTempMachine& m, const QByteArray& rules)
{
    QFile f(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rules);
}

class EntriesCorrect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.User(R"([Software\\App] 1700000000
"Keep"="keep"
"Old"="old data"
"New"="taken"
"Num"=dword:0000002a
"Text"="C:\\Old\\a.exe;C:\\Good\\b.exe"
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00

[Software\\App\\Sub] 1700000000
"v"=hex:01,02

[Software\\Lonely] 1700000000
"ONLY"="x"

[Software\\Locked] 1700000000
"v"="1"

[Software\\Hidden] 1700000000

[Software\\Hidden\\Secret] 1700000000
"s"="1"

[Software\\Target] 1700000000
"t"="target"
)");
        m.WriteHives();
        WriteKeySecurity(
            m, "HKEY_CURRENT_USER\\Software\\Locked\tro\nHKEY_CURRENT_USER\\Software\\Hidden\\Secret\tnone\n");
        m.Open();
    }

    TEntry* Entry(TEntryType type, TErrorSet errors, const QString& key, const QString& name = QString(),
                  const QString& data = QString(), const QString& invalid = QString())
    {
        TEntry* e = list.AddNewEntry();
        e->EntryType = type;
        e->ErrorSet = errors;
        InitEntry(e, HKEY_CURRENT_USER, {}, key, name, data, invalid, {}, {}, 255);
        return e;
    }

    test::TTempMachine m;
    TEntries list;
};

} // namespace

TEST_F(EntriesCorrect, ModeTwoOnlyWritesUndoLines)
{
    const QStringList before = test::DumpWholeRegistry();
    EXPECT_TRUE(list.RegDeleteKey(HKEY_CURRENT_USER, "Software\\App", cmUndoLines));
    EXPECT_TRUE(list.RegDeleteValue(HKEY_CURRENT_USER, "Software\\Lonely", "only", cmUndoLines, true));
    EXPECT_TRUE(list.RegReplaceValue(HKEY_CURRENT_USER, "Software\\App", "Old", "Fresh", cmUndoLines));
    EXPECT_TRUE(list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Text", "x", cmUndoLines));
    EXPECT_TRUE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App\\Sub", "Software\\Moved", cmUndoLines));
    EXPECT_EQ(test::DumpWholeRegistry(), before);
    ASSERT_GT(list.UndoLines()->GetCount(), 2);
    EXPECT_EQ(list.UndoLines()->Strings(0), "Windows Registry Editor Version 5.00");
    // The newest block first: the move's deletion of its target.
    EXPECT_EQ(list.UndoLines()->Strings(2), "[-HKEY_CURRENT_USER\\Software\\Moved]");
    TRegKeyTree tree;
    QString error;
    EXPECT_TRUE(UndoParses(list, tree, &error)) << error.toStdString();
    // The emptied key is re-created by a key line of its own.
    EXPECT_TRUE(list.UndoLines()->IndexOfText("[HKEY_CURRENT_USER\\Software\\Lonely]") >= 0);
}

TEST_F(EntriesCorrect, AMovesUndoRemovesTheParentsItMade)
{
    // The target's parents do not exist: the move makes them, and its undo removes them all again.
    const QStringList before = test::DumpWholeRegistry();
    EXPECT_TRUE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App\\Sub", "Software\\Made\\Deeper\\Sub",
                                cmUndoLines | cmChangeRegistry))
        << list.LastError.toStdString();
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Made\\Deeper\\Sub"));
    EXPECT_EQ(list.UndoLines()->Strings(2), "[-HKEY_CURRENT_USER\\Software\\Made]");
    TRegKeyTree tree;
    ASSERT_TRUE(UndoParses(list, tree));
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result));
    EXPECT_EQ(test::DumpWholeRegistry(), before);
}

TEST_F(EntriesCorrect, AKeysReplacementChangesItsOwnNameOnly)
{
    // The parent holds the matched text too: the replacement leaves it, and the key is renamed
    // where it stands.
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\AppQq\\xQqy", 0, KEY_ALL_ACCESS, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    TEntry* key = Entry(etSrchMatch, {itInvalidKeyName}, "Software\\AppQq\\xQqy", {}, {}, "Qq");
    const int replace = AddEntryUserStrCorrection(key, "Zz");
    EXPECT_EQ(GetEntryCorrectionText(key, replace), "Software\\AppQq\\xZzy");
    SetEntrySelectedCorrection(key, replace);
    EXPECT_FALSE(list.IsCorrected(key));
    EXPECT_TRUE(list.Correct(key, cmChangeRegistry)) << list.LastError.toStdString();
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\AppQq\\xZzy"));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\AppQq\\xQqy"));
    EXPECT_TRUE(list.IsCorrected(key));

    // A replacement that changes the letter case only renames nothing (key names know no case), and
    // is never done.
    TEntry* same = Entry(etSrchMatch, {itInvalidKeyName}, "Software\\AppQq\\xZzy", {}, {}, "Zz");
    SetEntrySelectedCorrection(same, AddEntryUserStrCorrection(same, "zz"));
    EXPECT_FALSE(list.Correct(same, cmChangeRegistry));
    EXPECT_FALSE(list.IsCorrected(same));
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\AppQq\\xZzy"));

    // A parent renamed under a key: the key's old path is gone, but its own name holds the text
    // still, so its rename is not taken for done.
    TEntry* child = Entry(etSrchMatch, {itInvalidKeyName}, "Software\\AppQq\\xZzy", {}, {}, "Zz");
    SetEntrySelectedCorrection(child, AddEntryCorrection(child, caCut, tcsCutSubStr));
    EXPECT_TRUE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\AppQq", "Software\\App2", cmChangeRegistry));
    EXPECT_FALSE(list.IsCorrected(child));
}

TEST_F(EntriesCorrect, DeleteKeyThatCannotBeOpenedForWritingFails)
{
    EXPECT_FALSE(list.RegDeleteKey(HKEY_CURRENT_USER, "Software\\Locked", cmChangeRegistry));
    EXPECT_EQ(list.LastError, "RegDeleteKey: can't open key \"Software\\Locked\"");
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Locked"));
    EXPECT_FALSE(list.RegDeleteKey(HKEY_CURRENT_USER, "Software\\Missing", cmChangeRegistry));
    EXPECT_FALSE(list.RegDeleteKey(HKEY_CURRENT_USER, "\\", cmChangeRegistry));
    EXPECT_EQ(list.LastError, "RegDeleteKey: asRegPath is not defined");
}

TEST_F(EntriesCorrect, NothingChangesWhenTheUndoLinesCannotBeMade)
{
    const QStringList before = test::DumpWholeRegistry();
    // A subkey that cannot be read: the export fails, so the key is not deleted either.
    EXPECT_FALSE(list.RegDeleteKey(HKEY_CURRENT_USER, "Software\\Hidden", cmUndoLines | cmChangeRegistry));
    EXPECT_TRUE(list.LastError.startsWith("RegDeleteKey: undo lines of \"Software\\Hidden\" could not be made"))
        << list.LastError.toStdString();
    EXPECT_EQ(list.UndoLines()->GetCount(), 0);
    EXPECT_FALSE(
        list.RegMoveKey(HKEY_CURRENT_USER, "Software\\Hidden", "Software\\Elsewhere", cmUndoLines | cmChangeRegistry));
    EXPECT_EQ(test::DumpWholeRegistry(), before);
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Hidden"));
}

TEST_F(EntriesCorrect, RenameOntoAnExistingValueIsRefused)
{
    for (std::uint8_t mode : {std::uint8_t(cmChangeRegistry), std::uint8_t(cmUndoLines | cmChangeRegistry)}) {
        EXPECT_FALSE(list.RegReplaceValue(HKEY_CURRENT_USER, "Software\\App", "Old", "new", mode));
        EXPECT_EQ(list.LastError, "RegReplaceValue: value \"new\" exists already in key \"Software\\App\"");
    }
    EXPECT_EQ(list.UndoLines()->GetCount(), 0);
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Old"), Utf16z("old data"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "New"), Utf16z("taken"));

    EXPECT_TRUE(list.RegReplaceValue(HKEY_CURRENT_USER, "Software\\App", "Old", "Fresh", cmChangeRegistry));
    EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\App", "Old"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Fresh"), Utf16z("old data"));
}

TEST_F(EntriesCorrect, MoveOntoAnExistingKeyIsRefused)
{
    EXPECT_FALSE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App", "Software\\Target", cmChangeRegistry));
    EXPECT_EQ(list.LastError, "RegMoveKey: key \"Software\\Target\" exists already");
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\Sub"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Target", "t"), Utf16z("target"));
    // Onto its own parent (a cut that left "Software\App\"): refused as well.
    EXPECT_FALSE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App\\Sub", "Software\\App\\", cmChangeRegistry));
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\Sub"));
    EXPECT_FALSE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App\\Sub", "Software\\\\X", cmChangeRegistry));

    EXPECT_TRUE(list.RegMoveKey(HKEY_CURRENT_USER, "Software\\App\\Sub", "Software\\Moved", cmChangeRegistry));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\Sub"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Moved", "v"), QByteArray("\x01\x02"));
}

TEST_F(EntriesCorrect, ReplaceDataKeepsTheTypeAndRefusesNonText)
{
    DWORD type = 0;
    // A plain string whose new text names variables becomes expandable; one "%" is no variable.
    struct TCase
    {
        const char* text;
        DWORD want;
    };
    const TCase cases[] = {
        {"50% off", REG_SZ},
        {"%A% and %B%", REG_EXPAND_SZ},
        {"100%", REG_EXPAND_SZ}, // expandable now: it stays so, whatever the text
        {"%%", REG_EXPAND_SZ},
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Keep", c.text, cmChangeRegistry));
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Keep", &type), Utf16z(c.text)) << c.text;
        EXPECT_EQ(type, c.want) << c.text;
    }
    // Only the change bit changes the type.
    EXPECT_TRUE(list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Old", "%X%", cmUndoLines));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Old", &type), Utf16z("old data"));
    EXPECT_EQ(type, REG_SZ);

    EXPECT_TRUE(list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Multi", "x | y | ", cmChangeRegistry));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Multi", &type), QByteArray("x\0\0\0y\0\0\0\0\0", 10));
    EXPECT_EQ(type, REG_MULTI_SZ);

    const int undoLines = list.UndoLines()->GetCount();
    EXPECT_FALSE(
        list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Num", "1", cmUndoLines | cmChangeRegistry));
    EXPECT_TRUE(list.LastError.contains("holds no text")) << list.LastError.toStdString();
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Num", &type), QByteArray("\x2a\0\0\0", 4));
    EXPECT_EQ(list.UndoLines()->GetCount(), undoLines);
    EXPECT_FALSE(list.RegReplaceDataStr(HKEY_CURRENT_USER, "Software\\App", "Nope", "1", cmChangeRegistry));

    // The entry of such a value is not corrected, and its check says so.
    TEntry* e = Entry(etInvalidPath, {itInvalidValueData}, "Software\\App", "Num", "42", "42");
    SetEntrySelectedCorrection(e, AddEntryCorrection(e, caReplace, tcsReplaceToUserStrDefined, "43"));
    EXPECT_FALSE(list.Correct(e, cmChangeRegistry));
    EXPECT_FALSE(list.IsCorrected(e));
}

TEST_F(EntriesCorrect, DeleteValueTakesTheEmptiedKeyAlong)
{
    EXPECT_TRUE(
        list.RegDeleteValue(HKEY_CURRENT_USER, "Software\\Lonely", "only", cmUndoLines | cmChangeRegistry, true));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\Lonely"));
    // The key keeps its other values when it has them.
    EXPECT_TRUE(list.RegDeleteValue(HKEY_CURRENT_USER, "Software\\App", "Keep", cmChangeRegistry, true));
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\App"));
    EXPECT_FALSE(list.RegDeleteValue(HKEY_CURRENT_USER, "Software\\App", "Keep", cmChangeRegistry, false));
    EXPECT_EQ(list.LastError, "RegDeleteValue: key value deletion failed: \"Software\\App | Keep\"");
    EXPECT_FALSE(list.RegDeleteValue(HKEY_CURRENT_USER, "Software\\Locked", "v", cmChangeRegistry, false));
    EXPECT_EQ(list.LastError, "RegDeleteValue: can't open key \"Software\\Locked\"");

    // Importing the undo lines brings the key and its value back.
    TRegKeyTree tree;
    ASSERT_TRUE(UndoParses(list, tree));
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Lonely", "ONLY"), Utf16z("x"));
}

TEST_F(EntriesCorrect, CutsOfNamesAndKeysAndTheirChecks)
{
    // A cut that leaves an empty value name deletes the value.
    TEntry* name = Entry(etSrchMatch, {itInvalidValueName}, "Software\\App", "Keep", "keep", "Keep");
    SetEntrySelectedCorrection(name, AddEntryCorrection(name, caCut, tcsCutSubStr));
    EXPECT_TRUE(list.Correct(name, cmUndoLines | cmChangeRegistry));
    EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\App", "Keep"));
    EXPECT_TRUE(list.IsCorrected(name));

    // A cut that leaves a name renames, and the check wants the value under its new name.
    TEntry* rename = Entry(etSrchMatch, {itInvalidValueName}, "Software\\App", "Old", "old data", "O");
    SetEntrySelectedCorrection(rename, AddEntryCorrection(rename, caCut, tcsCutSubStr));
    EXPECT_FALSE(list.IsCorrected(rename));
    EXPECT_TRUE(list.Correct(rename, cmChangeRegistry));
    EXPECT_EQ(rename->NewText, "ld");
    EXPECT_TRUE(list.IsCorrected(rename));
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(k, "ld"), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_FALSE(list.IsCorrected(rename)); // the old name is gone, but so is the new one

    // A cut that would leave a key without a name is refused: the key stays, and it is not done.
    TEntry* key = Entry(etSrchMatch, {itInvalidKeyName}, "Software\\Lonely", {}, {}, "Lonely");
    SetEntrySelectedCorrection(key, AddEntryCorrection(key, caCut, tcsCutSubStr));
    EXPECT_FALSE(list.Correct(key, cmUndoLines | cmChangeRegistry));
    EXPECT_TRUE(list.LastError.contains(QStringLiteral("usable name"))) << list.LastError.toStdString();
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Lonely"));
    EXPECT_FALSE(list.IsCorrected(key));
    EXPECT_EQ(list.GetCorrectionReach(key), TCorrectionReach::crNothing);

    // A data cut of one list item.
    TEntry* data = Entry(etInvalidPath, {itInvalidValueData}, "Software\\App", "Text", "C:\\Old\\a.exe;C:\\Good\\b.exe",
                         "C:\\Old\\a.exe");
    SetEntrySelectedCorrection(data, AddEntryCorrection(data, caCut, tcsCutSubStr));
    EXPECT_TRUE(list.Correct(data, cmChangeRegistry));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Text"), Utf16z("C:\\Good\\b.exe"));
    EXPECT_TRUE(list.IsCorrected(data));

    // Leaving it as it is is always done; nothing selected never is.
    TEntry* leave = Entry(etInvalidPath, {itInvalidValueData}, "Software\\Nowhere", "x");
    SetEntrySelectedCorrection(leave, AddEntryCorrection(leave, caLeave, tcsLeaveAsIs));
    EXPECT_TRUE(list.IsCorrected(leave));
    SetEntrySelectedCorrection(leave, -1);
    EXPECT_FALSE(list.IsCorrected(leave));
    EXPECT_FALSE(list.Correct(leave, cmChangeRegistry));
}

TEST_F(EntriesCorrect, ACutThatLeavesNoPathDeletesTheValue)
{
    // Data, the invalid part cut out, and whether the value stays (holding what is left).
    struct TCase
    {
        const char* data;
        const char* invalid;
        const char* left; ///< null: the value is deleted
    };
    const TCase cases[] = {
        {"C:\\Program Files\\Ghost\\", "C:\\Program Files\\Ghost", nullptr},
        {"\"C:\\Ghost\\g.exe\"", "C:\\Ghost\\g.exe", nullptr},
        {"\"C:\\Ghost\\g.exe\" \"%1\"", "C:\\Ghost\\g.exe", "\"\" \"%1\""},
        {"C:\\Ghost\\g.dll; ", "C:\\Ghost\\g.dll", nullptr},
        {"C:\\Ghost\\g.dll;C:\\Good\\b.dll", "C:\\Ghost\\g.dll", "C:\\Good\\b.dll"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.data);
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        const QString data = QString::fromUtf8(c.data);
        const QByteArray bytes = Utf16z(data);
        ASSERT_EQ(
            RegSetValueExW(k, "Cut", REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size())),
            ERROR_SUCCESS);
        RegCloseKey(k);
        TEntry* e =
            Entry(etInvalidPath, {itInvalidValueData}, "Software\\App", "Cut", data, QString::fromUtf8(c.invalid));
        SetEntrySelectedCorrection(e, AddEntryCorrection(e, caCut, tcsCutSubStr));
        EXPECT_FALSE(list.IsCorrected(e));
        EXPECT_TRUE(list.Correct(e, cmUndoLines | cmChangeRegistry)) << list.LastError.toStdString();
        if (c.left) {
            EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Cut"), Utf16z(QString::fromUtf8(c.left)));
        } else {
            EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\App", "Cut"));
        }
        EXPECT_TRUE(list.IsCorrected(e));
    }
    for (const char* empty : {"", " ", "\\", "\"\"", " ; | , / '"})
        EXPECT_TRUE(IsCutRemainderEmpty(QString::fromUtf8(empty))) << empty;
    for (const char* some : {"a", "\"\" \"%1\"", "\\\\server"})
        EXPECT_FALSE(IsCutRemainderEmpty(QString::fromUtf8(some))) << some;
}

TEST_F(EntriesCorrect, DeleteChecksTellAnUnreadableKeyFromAGoneOne)
{
    TEntry* hidden = Entry(etInvalidPath, {itInvalidKeyName}, "Software\\Hidden\\Secret");
    SetEntrySelectedCorrection(hidden, AddEntryCorrection(hidden, caDelete, tcsDeleteSimpl));
    EXPECT_FALSE(list.IsCorrected(hidden));
    TEntry* value = Entry(etInvalidPath, {itInvalidValueData}, "Software\\Hidden\\Secret", "s");
    SetEntrySelectedCorrection(value, AddEntryCorrection(value, caDelete, tcsDeleteSimpl));
    EXPECT_FALSE(list.IsCorrected(value));
    TEntry* gone = Entry(etInvalidPath, {itInvalidValueData}, "Software\\NoSuchKey", "s");
    SetEntrySelectedCorrection(gone, AddEntryCorrection(gone, caDelete, tcsDeleteSimpl));
    EXPECT_TRUE(list.IsCorrected(gone));
}

namespace {

QByteArray Units(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

void SetRaw(const QString& key, const QString& name, DWORD type, const QByteArray& bytes)
{
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, name, type, reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

} // namespace

// Data with a NUL inside: the cut and its check read the value as the list shows it, the cut takes
// the text before the NUL, what follows the NUL stays byte for byte, and the outcome is told as it
// is: a cut with nothing to take there changes nothing and is not done. The undo lines give the
// bytes back.
TEST_F(EntriesCorrect, ACutOfDataWithANulCutsTheShownTextAndKeepsTheRest)
{
    struct TCase
    {
        const char* name;
        QByteArray bytes;
        const char* sub;
        QByteArray left; ///< empty: nothing to cut, the value stays as it is
    };
    const QByteArray nul("\0\0", 2);
    const TCase cases[] = {
        {"two NULs", Units("x qqx y") + nul + nul, "qqx", Units("x  y") + nul + nul},
        {"junk after the NUL", Units("pre zqx") + nul + Units("garbage zqx tail") + nul, "zqx",
         Units("pre ") + nul + Units("garbage zqx tail") + nul},
        {"no terminator", Units("pre zqx") + nul + Units("tail"), "zqx", Units("pre ") + nul + Units("tail")},
        {"odd last byte", Units("pre zqx") + nul + Units("t") + QByteArray("A", 1), "zqx",
         Units("pre ") + nul + Units("t") + QByteArray("A", 1)},
        {"only behind the NUL", Units("pre") + nul + Units("zqx") + nul, "zqx", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw("Software\\App", "Nul", REG_SZ, c.bytes);
        list.UndoLines()->Clear();
        TEntry* e = Entry(etSrchMatch, {itInvalidValueData}, "Software\\App", "Nul", StringDataAsShown(REG_SZ, c.bytes),
                          QString::fromUtf8(c.sub));
        SetEntrySelectedCorrection(e, AddEntryCorrection(e, caCut, tcsCutSubStr));
        EXPECT_FALSE(list.IsCorrected(e));
        const bool cut = list.Correct(e, cmUndoLines | cmChangeRegistry);
        if (c.left.isEmpty()) {
            EXPECT_FALSE(cut);
            EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Nul"), c.bytes);
            EXPECT_FALSE(list.IsCorrected(e)) << "nothing changed";
            continue;
        }
        EXPECT_TRUE(cut) << list.LastError.toStdString();
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Nul").toHex(), c.left.toHex());
        EXPECT_TRUE(list.IsCorrected(e));
        TRegKeyTree tree;
        ASSERT_TRUE(UndoParses(list, tree));
        TRegTreeApplyResult result;
        ASSERT_TRUE(tree.WriteToRegistry(result));
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Nul").toHex(), c.bytes.toHex());
    }
}

// A multi-string's list ends at a double NUL; items written after it are read by no program, but
// they are the value's bytes: a cut or replacement of the list keeps them as they stand, and a
// replacement that would leave the bytes as they are is no correction.
TEST_F(EntriesCorrect, AMultiStringKeepsItsItemsAfterADoubleNul)
{
    struct TCase
    {
        const char* name;
        QByteArray bytes;
        TCorrectionAction action;
        const char* sub;  ///< the matched text
        const char* with; ///< the replacement of the whole text (replacements)
        QByteArray left;  ///< empty: no change
    };
    const QByteArray nul("\0\0", 2);
    const QByteArray hidden = nul + Units("hidden") + nul + nul;
    const TCase cases[] = {
        {"cut", Units("one qqx") + nul + hidden, caCut, "qqx", "", Units("one ") + nul + hidden},
        {"replacement", Units("one qqx") + nul + hidden, caReplace, "qqx", "one New | ",
         Units("one New") + nul + hidden},
        {"whole item cut", Units("qqx") + nul + Units("two") + nul + hidden, caCut, "qqx", "",
         Units("two") + nul + hidden},
        {"hidden item without a terminator", Units("one qqx") + nul + nul + Units("tail"), caCut, "qqx", "",
         Units("one ") + nul + nul + Units("tail")},
        {"replacement by the same text", Units("one qqx") + nul + hidden, caReplace, "qqx", "one qqx | ", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw("Software\\App", "MultiH", REG_MULTI_SZ, c.bytes);
        list.UndoLines()->Clear();
        TEntry* e = Entry(etSrchMatch, {itInvalidValueData}, "Software\\App", "MultiH",
                          StringDataAsShown(REG_MULTI_SZ, c.bytes), QString::fromUtf8(c.sub));
        SetEntrySelectedCorrection(e, c.action == caCut
                                          ? AddEntryCorrection(e, caCut, tcsCutSubStr)
                                          : AddEntryCorrection(e, caReplace, tcsReplaceToUserStrDefined, c.with));
        e->Scanned = ReadScannedValue(e);
        // A replacement that leaves the text as it is writes nothing and is refused.
        EXPECT_EQ(list.Correct(e, cmUndoLines | cmChangeRegistry), !c.left.isEmpty()) << list.LastError.toStdString();
        const QByteArray want = c.left.isEmpty() ? c.bytes : c.left;
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "MultiH").toHex(), want.toHex());
        EXPECT_EQ(list.IsCorrected(e), !c.left.isEmpty());
        TRegKeyTree tree;
        ASSERT_TRUE(UndoParses(list, tree));
        TRegTreeApplyResult result;
        ASSERT_TRUE(tree.WriteToRegistry(result));
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "MultiH").toHex(), c.bytes.toHex());
    }
}

// A replacement whose text is the text the value shows writes nothing, also when the bytes lack the
// terminator a write would add: it changes nothing a program reads, so it is no correction. Another
// text is written, with its terminator.
TEST_F(EntriesCorrect, AReplacementByTheSameTextWritesNothing)
{
    struct TCase
    {
        const char* name;
        DWORD type;
        QByteArray bytes;
        const char* with;
        QByteArray left; ///< empty: no change
    };
    const QByteArray nul("\0\0", 2);
    const TCase cases[] = {
        {"a string", REG_SZ, Units("a qqs b") + nul, "a qqs b", {}},
        {"a string without its terminator", REG_SZ, Units("a qqs b"), "a qqs b", {}},
        {"an expandable string without its terminator", REG_EXPAND_SZ, Units("%A% qqs"), "%A% qqs", {}},
        {"a multi-string without its final NUL", REG_MULTI_SZ, Units("a") + nul + Units("qqs"), "a | qqs | ", {}},
        {"another text for a string without its terminator", REG_SZ, Units("a qqs b"), "a New b",
         Units("a New b") + nul},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw("Software\\App", "Same", c.type, c.bytes);
        list.UndoLines()->Clear();
        list.LastError.clear();
        TEntry* e = Entry(etSrchMatch, {itInvalidValueData}, "Software\\App", "Same",
                          StringDataAsShown(c.type, c.bytes), QStringLiteral("qqs"));
        SetEntrySelectedCorrection(e, AddEntryCorrection(e, caReplace, tcsReplaceToUserStrDefined, c.with));
        e->Scanned = ReadScannedValue(e);
        EXPECT_EQ(list.Correct(e, cmUndoLines | cmChangeRegistry), !c.left.isEmpty());
        if (c.left.isEmpty()) {
            EXPECT_TRUE(list.LastError.contains(QStringLiteral("holds that text already")))
                << list.LastError.toStdString();
        }
        const QByteArray want = c.left.isEmpty() ? c.bytes : c.left;
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Same").toHex(), want.toHex());
        EXPECT_EQ(list.IsCorrected(e), !c.left.isEmpty());
    }
}

// The matches of a search in one value's name and data (or of two strings in one of them) make one
// change: every part's cut or replacement, the value deleted when one of them deletes it. The
// change is made and checked as one, and its undo lines give the value back. So do two strings in
// one key's name.
TEST_F(EntriesCorrect, TheMatchesOfOneValueMakeOneChange)
{
    struct TPart
    {
        TErrorType where;
        const char* sub;
        TCorrectionAction action;
        const char* text; ///< a replacement's new name or data
    };
    struct TCase
    {
        const char* name;
        std::vector<TPart> parts;
        const char* newName; ///< null: the value is deleted
        const char* newData;
        std::size_t left; ///< parts that cannot join the change
    };
    const TCase cases[] = {
        {"name and data cut",
         {{itInvalidValueName, "GhostH", caCut, nullptr}, {itInvalidValueData, "GhostH", caCut, nullptr}},
         "ook",
         "C:\\Tools\\elper.exe",
         0},
        {"two strings in the data",
         {{itInvalidValueData, "Ghost", caCut, nullptr}, {itInvalidValueData, "Tools", caCut, nullptr}},
         "GhostHook",
         "C:\\\\Helper.exe",
         0},
        {"a replacement then a cut",
         {{itInvalidValueData, "Helper", caCut, nullptr},
          {itInvalidValueData, "Tools", caReplace, "C:\\Kit\\GhostHelper.exe"}},
         "GhostHook",
         "C:\\Kit\\Ghost.exe",
         0},
        {"two replacements",
         {{itInvalidValueData, "Ghost", caReplace, "C:\\Tools\\XHelper.exe"},
          {itInvalidValueData, "Tools", caReplace, "C:\\Kit\\GhostHelper.exe"}},
         "GhostHook",
         "C:\\Tools\\XHelper.exe",
         1},
        {"the name deleted",
         {{itInvalidValueName, "GhostH", caDelete, nullptr}, {itInvalidValueData, "GhostH", caCut, nullptr}},
         nullptr,
         nullptr,
         0},
        {"a cut that leaves no path",
         {{itInvalidValueName, "Ghost", caCut, nullptr},
          {itInvalidValueData, "C:\\Tools\\GhostHelper.exe", caCut, nullptr}},
         nullptr,
         nullptr,
         0},
    };
    const QString data = QStringLiteral("C:\\Tools\\GhostHelper.exe");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = test::DumpWholeRegistry();
        SetRaw("Software\\App", "GhostHook", REG_SZ, Utf16z(data));
        const QStringList withValue = test::DumpWholeRegistry();
        list.UndoLines()->Clear();
        std::vector<TEntry*> parts;
        for (const TPart& p : c.parts) {
            TEntry* e = Entry(etSrchMatch, {p.where}, "Software\\App", "GhostHook",
                              p.where == itInvalidValueData ? data : QString(), QString::fromUtf8(p.sub));
            SetEntrySelectedCorrection(
                e, AddEntryCorrection(e, p.action, p.action == caReplace ? tcsReplaceToUserStrDefined : tcsCutSubStr,
                                      QString::fromUtf8(p.text)));
            parts.push_back(e);
        }
        std::vector<TEntry*> left;
        (void)GetSearchMatchesChange(parts, &left);
        EXPECT_EQ(left.size(), c.left);
        std::vector<TEntry*> joined;
        for (TEntry* e : parts)
            if (std::find(left.begin(), left.end(), e) == left.end())
                joined.push_back(e);
        EXPECT_FALSE(list.AreSearchMatchesCorrected(joined));
        EXPECT_TRUE(list.CorrectSearchMatches(joined, cmUndoLines | cmChangeRegistry)) << list.LastError.toStdString();
        EXPECT_TRUE(list.AreSearchMatchesCorrected(joined));
        if (c.newName && QString::fromUtf8(c.newName) != "GhostHook") {
            EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\App", "GhostHook"));
        }
        if (c.newName) {
            EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", QString::fromUtf8(c.newName)),
                      Utf16z(QString::fromUtf8(c.newData)));
        } else {
            EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\App", "GhostHook"));
        }
        TRegKeyTree tree;
        ASSERT_TRUE(UndoParses(list, tree));
        TRegTreeApplyResult result;
        ASSERT_TRUE(tree.WriteToRegistry(result));
        EXPECT_EQ(test::DumpWholeRegistry(), withValue);
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(k, "GhostHook"), ERROR_SUCCESS);
        RegCloseKey(k);
        EXPECT_EQ(test::DumpWholeRegistry(), before);
    }

    {
        // The name's cut would land on a value that exists already: the rename is refused, and the
        // data's cut is not made either, so a correction reported failed changed nothing.
        SetRaw("Software\\App", "GhostHook", REG_SZ, Utf16z(data));
        SetRaw("Software\\App", "ook", REG_SZ, Utf16z("kept"));
        const QStringList withBoth = test::DumpWholeRegistry();
        list.UndoLines()->Clear();
        std::vector<TEntry*> taken;
        for (TErrorType where : {itInvalidValueName, itInvalidValueData}) {
            TEntry* e = Entry(etSrchMatch, {where}, "Software\\App", "GhostHook",
                              where == itInvalidValueData ? data : QString(), QStringLiteral("GhostH"));
            SetEntrySelectedCorrection(e, AddEntryCorrection(e, caCut, tcsCutSubStr));
            taken.push_back(e);
        }
        EXPECT_FALSE(list.CorrectSearchMatches(taken, cmChangeRegistry));
        EXPECT_TRUE(list.LastError.contains(QStringLiteral("exists already"))) << list.LastError.toStdString();
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "GhostHook"), Utf16z(data));
        EXPECT_EQ(test::DumpWholeRegistry(), withBoth);
        EXPECT_FALSE(list.AreSearchMatchesCorrected(taken));
        HKEY app = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &app), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(app, "GhostHook"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(app, "ook"), ERROR_SUCCESS);
        RegCloseKey(app);
    }

    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\App\\GhostToolsKit", 0, KEY_ALL_ACCESS, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    SetRaw("Software\\App\\GhostToolsKit", "v", REG_SZ, Utf16z("x"));
    const QStringList withKey = test::DumpWholeRegistry();
    list.UndoLines()->Clear();
    std::vector<TEntry*> parts;
    for (const char* sub : {"Ghost", "Tools"}) {
        TEntry* e = Entry(etSrchMatch, {itInvalidKeyName}, "Software\\App\\GhostToolsKit", {}, {}, sub);
        SetEntrySelectedCorrection(e, AddEntryCorrection(e, caCut, tcsCutSubStr));
        parts.push_back(e);
    }
    const TSearchMatchesChange change = GetSearchMatchesChange(parts);
    EXPECT_TRUE(change.Move);
    EXPECT_EQ(change.Path, "Software\\App\\Kit");
    EXPECT_TRUE(list.CorrectSearchMatches(parts, cmUndoLines | cmChangeRegistry)) << list.LastError.toStdString();
    EXPECT_TRUE(list.AreSearchMatchesCorrected(parts));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\GhostToolsKit"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App\\Kit", "v"), Utf16z("x"));
    TRegKeyTree tree;
    ASSERT_TRUE(UndoParses(list, tree));
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result));
    EXPECT_EQ(test::DumpWholeRegistry(), withKey);
}
