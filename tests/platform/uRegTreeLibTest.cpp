/*
 * Tests the .reg key tree. Parse and AddBytes turn REGEDIT4 or version 5 text, in any of the
 * detected encodings, into keys and items that keep their line number, exact value bytes and the
 * index of the file they came from; a failed or stopped add leaves the tree as it was.
 * WriteToRegistry, WriteKey and WriteItem apply the items to a temporary machine in file order,
 * counting applied, failed and skipped items overall and for each source. AddFromRegistry and
 * ReadRegistryInto build the tree from registry keys instead, and Listing renders ItemsInOrder so
 * that a whole write order can be compared as strings.
 */
#include "platform/uRegTreeLib.h"

#include "platform/uCodePage.h"
#include "platform/uMachine.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::KeyThere;
using cvn::test::ReadValueData;
using cvn::test::ValueThere;

namespace {

// Two bytes per UTF-16 unit, exactly as QString holds them in memory, after an optional FF FE mark
// and with no terminator.
QByteArray Utf16Le(const QString& text, bool bom = true)
{
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    b += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return b;
}

// Registry string data: the text plus the NUL that QString keeps after its data, hence (size + 1)
// * 2 bytes, so "ab" gives 6 bytes.
QByteArray Utf16z(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

const QString V5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");

// Returns the first value item of `key` whose name matches exactly, with case; a null key gives
// nullptr, so a FindKey result can be passed straight in.
const TRegTreeItem* FindValueItem(const TRegTreeKey* key, const QString& name)
{
    if (!key)
        return nullptr;
    for (const TRegTreeItem& it : key->Items())
        if (it.IsValueItem() && it.ValueName == name)
            return &it;
    return nullptr;
}

} // namespace

TEST(RegTreeLibParse, MalformedFilesNameTheLineAndGiveNoTree)
{
    struct TCase
    {
        const char* text;
        int line;
        const char* fragment;
    };
    // Each case gives the 1-based line the error must name. The header check reports the first
    // non-blank line (3 in the REGEDIT5 case). A bad byte on a continuation line reports that
    // physical line (5), not the line where the value began. A nine-digit dword, an empty byte
    // between commas and a continuation mark at the end of the file are each refused.
    const TCase cases[] = {
        {"", 1, "no registry-editor header"},
        {"\r\n\r\nREGEDIT5\r\n", 3, "no registry-editor header"},
        {"REGEDIT4\r\n\"a\"=\"b\"\r\n", 2, "before the first key line"},
        {"REGEDIT4\r\n[HKEY_NOWHERE\\X]\r\n", 2, "unknown root key"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X\r\n", 2, "closing \"]\""},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X\\\\Y]\r\n", 2, "empty key name"},
        {"REGEDIT4\r\n[-HKEY_LOCAL_MACHINE]\r\n", 2, "whole root key"},
        {"REGEDIT4\r\n[-HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n", 3, "deleted key"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=dword:123456789\r\n", 3, "bad dword"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=dword:0000zz00\r\n", 3, "bad dword"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\r\n\"a\"=hex:01,02,\\\r\n  03,zz\r\n", 5, "bad byte"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=hex:01,,02\r\n", 3, "bad byte"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=hex:01,\\\r\n", 3, "past the end"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=hex(x):01\r\n", 3, "bad type"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a=\"b\"\r\n", 3, "\"=\" expected"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\r\n", 3, "without closing quote"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\\q\"\r\n", 3, "unknown escape"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\" junk\r\n", 3, "after the closing quote"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=text\r\n", 3, "unrecognised value data"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\nname=\"b\"\r\n", 3, "unrecognised line"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TRegKeyTree tree;
        QString error;
        EXPECT_FALSE(tree.Parse(QByteArray(c.text), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("line %1: ").arg(c.line))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.fragment))) << error.toStdString();
        // A failed parse leaves no roots and no items.
        EXPECT_EQ(tree.RootCount(), 0);
        EXPECT_EQ(tree.ItemCount(), 0);
    }
}

TEST(RegTreeLibParse, Version5ValueFormsKeepTheirBytes)
{
    const QString text = V5 + QStringLiteral("; a comment\r\n"
                                             "[HKEY_CURRENT_USER\\Software\\Ünï]\r\n"
                                             "@=\"default \\\"quoted\\\" C:\\\\path\"\r\n"
                                             "\"na\\\"me\\\\x\"=dword:0000002a\r\n"
                                             "\"bin\"=hex:00,01,fe,FF\r\n"
                                             "\"odd\"=hex(4):01,02,03\r\n"
                                             "\"q\"=hex(b):01,00,00,00,00,00,00,80\r\n"
                                             "\"none\"=hex(0):\r\n"
                                             "\"ex\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                                             "\"multi\"=hex(7):61,00,00,00,62,00,00,00,\\\r\n"
                                             "  00,00\r\n"
                                             "\"gone\"=-\r\n"
                                             "\r\n"
                                             "[-HKEY_CURRENT_USER\\Software\\Old]\r\n");
    TRegKeyTree tree;
    QString error;
    ASSERT_TRUE(tree.Parse(Utf16Le(text), &error)) << error.toStdString();
    EXPECT_EQ(tree.Format(), TRegTreeFormat::rtfRegEdit5);
    EXPECT_EQ(tree.Encoding(), TRegTreeEncoding::rteUtf16Le);
    // FindKey accepts the HKCU abbreviation and ignores case, also in non-ASCII letters (ÜNÏ finds
    // Ünï); FullPath keeps the spelling from the file.
    const TRegTreeKey* key = tree.FindKey(QStringLiteral("HKCU\\software\\ÜNÏ"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->FullPath(), QStringLiteral("HKEY_CURRENT_USER\\Software\\Ünï"));
    EXPECT_EQ(key->RootHandle(), HKEY_CURRENT_USER);

    struct TExpect
    {
        QString name;
        DWORD type;
        QByteArray data;
    };
    const TExpect expected[] = {
        {QString(), REG_SZ, Utf16z(QStringLiteral("default \"quoted\" C:\\path"))},
        {QStringLiteral("na\"me\\x"), REG_DWORD, QByteArray("\x2a\0\0\0", 4)},
        {QStringLiteral("bin"), REG_BINARY, QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("odd"), REG_DWORD, QByteArray("\x01\x02\x03", 3)},
        {QStringLiteral("q"), REG_QWORD, QByteArray("\x01\0\0\0\0\0\0\x80", 8)},
        {QStringLiteral("none"), REG_NONE, QByteArray()},
        {QStringLiteral("ex"), REG_EXPAND_SZ, Utf16z(QStringLiteral("%A%"))},
        {QStringLiteral("multi"), REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
    };
    for (const TExpect& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        const TRegTreeItem* it = FindValueItem(key, e.name);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->Kind, TRegTreeItemKind::rtiValue);
        EXPECT_EQ(it->Type, e.type);
        EXPECT_EQ(it->Data, e.data);
    }
    const TRegTreeItem* gone = FindValueItem(key, QStringLiteral("gone"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->Kind, TRegTreeItemKind::rtiDeleteValue);
    EXPECT_EQ(FindValueItem(key, QStringLiteral("multi"))->Line, 12);

    const TRegTreeKey* old = tree.FindKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Old"));
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->IsDeleted());
    EXPECT_EQ(tree.ItemCount(), 11); // the key line, eight values, one value deletion, one key deletion
}

TEST(RegTreeLibParse, Regedit4StringsAreAnsi)
{
    // "Äpfel" in Windows-1252 inside quotes and as the hex(2) and hex(7) bytes of REGEDIT4.
    QByteArray text("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"s\"=\"\xC4pfel\"\r\n"
                    "\"e\"=hex(2):25,c4,25,00\r\n\"e2\"=hex(2):41\r\n\"m\"=hex(7):c4,00,62,00,00\r\n");
    TRegKeyTree tree;
    QString error;
    ASSERT_TRUE(tree.Parse(text, &error)) << error.toStdString();
    EXPECT_EQ(tree.Format(), TRegTreeFormat::rtfRegEdit4);
    EXPECT_EQ(tree.Encoding(), TRegTreeEncoding::rteAnsi);
    const TRegTreeKey* key = tree.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\A"));
    ASSERT_NE(key, nullptr);
    // REGEDIT4 string data is read in the ANSI code page and stored as UTF-16 with a terminator.
    EXPECT_EQ(FindValueItem(key, QStringLiteral("s"))->Data, Utf16z(QStringLiteral("Äpfel")));
    // hex(2) bytes in REGEDIT4 are ANSI text as well and are converted the same way.
    EXPECT_EQ(FindValueItem(key, QStringLiteral("e"))->Data, Utf16z(QStringLiteral("%Ä%")));
    // Without its terminator in the file the text still ends with one in the registry.
    EXPECT_EQ(FindValueItem(key, QStringLiteral("e2"))->Data, Utf16z(QStringLiteral("A")));
    // In REGEDIT4 each hex(7) byte becomes one UTF-16 unit, so five bytes give five units, 10
    // bytes of data.
    const QString multi = QStringLiteral("Ä") + QChar(u'\0') + QStringLiteral("b") + QChar(u'\0') + QChar(u'\0');
    EXPECT_EQ(FindValueItem(key, QStringLiteral("m"))->Data,
              QByteArray(reinterpret_cast<const char*>(multi.utf16()), multi.size() * 2));
}

TEST(RegTreeLibParse, EncodingsByMarkAndContent)
{
    const QString text = V5 + QStringLiteral("[HKEY_CURRENT_USER\\Ω]\r\n\"k\"=\"ω\"\r\n");
    struct TCase
    {
        QByteArray bytes;
        TRegTreeEncoding encoding;
    };
    // Big-endian by hand: the FE FF mark, then the high byte of each unit first.
    QByteArray be("\xFE\xFF", 2);
    for (QChar c : text) {
        be.append(char(c.unicode() >> 8));
        be.append(char(c.unicode() & 0xFF));
    }
    // UTF-16LE and UTF-8 are recognised from content alone, with or without a mark; UTF-16BE is
    // given only with its mark.
    const TCase cases[] = {
        {Utf16Le(text), TRegTreeEncoding::rteUtf16Le},
        {Utf16Le(text, false), TRegTreeEncoding::rteUtf16Le},
        {be, TRegTreeEncoding::rteUtf16Be},
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TRegTreeEncoding::rteUtf8},
        {text.toUtf8(), TRegTreeEncoding::rteUtf8},
    };
    for (const TCase& c : cases) {
        TRegKeyTree tree;
        QString error;
        ASSERT_TRUE(tree.Parse(c.bytes, &error)) << error.toStdString();
        EXPECT_EQ(tree.Encoding(), c.encoding);
        const TRegTreeItem* it = FindValueItem(tree.FindKey(QStringLiteral("HKEY_CURRENT_USER\\Ω")), "k");
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->Data, Utf16z(QStringLiteral("ω")));
    }
}

TEST(RegTreeLibApply, WritesValuesByteExactAndDeletesInFileOrder)
{
    test::TTempMachine m;
    m.User(R"([Software\\App] 1700000000
"Old"="old value"
"Keep"="kept"

[Software\\App\\Doomed] 1700000000
"x"=dword:00000001

[Software\\App\\Doomed\\Deep] 1700000000

[Software\\App\\Recreated] 1700000000
"stale"="stale"
)")
        .Open();
    const QString text = V5 + QStringLiteral("[HKEY_CURRENT_USER\\Software\\App]\r\n"
                                             "\"Old\"=-\r\n"
                                             "\"odd\"=hex(4):01,02,03\r\n"
                                             "\"q\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\r\n"
                                             "\"empty\"=hex:\r\n"
                                             "\"nul\"=hex(1):61,00,00,00,62,00\r\n"
                                             "\r\n"
                                             "[-HKEY_CURRENT_USER\\Software\\App\\Doomed]\r\n"
                                             "\r\n"
                                             "[-HKEY_CURRENT_USER\\Software\\App\\Recreated]\r\n"
                                             "\r\n"
                                             "[HKEY_CURRENT_USER\\Software\\App\\Recreated]\r\n"
                                             "\"fresh\"=\"yes\"\r\n"
                                             "\r\n"
                                             "[HKEY_LOCAL_MACHINE\\Software\\New\\Key]\r\n"
                                             "\r\n"
                                             "[HKEY_CURRENT_USER\\Software\\App]\r\n"
                                             "\"Missing\"=-\r\n"
                                             "\r\n"
                                             "[-HKEY_CURRENT_USER\\Software\\NotThere]\r\n");
    TRegKeyTree tree;
    QString error;
    ASSERT_TRUE(tree.Parse(Utf16Le(text), &error)) << error.toStdString();
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result)) << result.Errors.join(u'\n').toStdString();
    EXPECT_EQ(result.Failed, 0);
    // Applied equals ItemCount: deleting a value that is absent (Missing) or a key that is absent
    // (NotThere) counts as applied, not failed.
    EXPECT_EQ(result.Applied, tree.ItemCount());

    DWORD type = 0;
    EXPECT_TRUE(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Old", &type).isEmpty());
    // 0xFFFFFFFF is the type ReadValueData reports for a value that is not there.
    EXPECT_EQ(type, 0xFFFFFFFFu);
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Keep"), Utf16z("kept"));
    // Three bytes are written as REG_DWORD unchanged, just as the parse kept them.
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "odd", &type), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "q", &type), QByteArray(8, '\xff'));
    EXPECT_EQ(type, REG_QWORD);
    EXPECT_TRUE(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "empty", &type).isEmpty());
    EXPECT_EQ(type, REG_BINARY);
    // In version 5 text, hex(1) bytes are written as given with no terminator added, unlike
    // REGEDIT4 hex(2) data, which gains one.
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App", "nul", &type), QByteArray("a\0\0\0b\0", 6));
    EXPECT_EQ(type, REG_SZ);
    // Doomed is removed together with its Deep subkey.
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\Doomed"));
    // Deleted, then created again: the order of the file decides.
    EXPECT_TRUE(ReadValueData(HKEY_CURRENT_USER, "Software\\App\\Recreated", "stale").isEmpty());
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\App\\Recreated", "fresh"), Utf16z("yes"));
    // The parent key New, absent before, is created on the way to Key.
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, "Software\\New\\Key"));
}

TEST(RegTreeLibApply, UncheckedItemsStayOutAndFailuresDoNotStopTheRest)
{
    test::TTempMachine m;
    m.User(R"([Software\\Locked] 1700000000
"v"="locked"

[Software\\Open] 1700000000
)");
    m.WriteHives();
    // The host security file marks HKCU\Software\Locked `ro`; the write to its value below fails
    // with error 5, access denied.
    QFile sec(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
    ASSERT_TRUE(sec.open(QIODevice::WriteOnly));
    sec.write("HKEY_CURRENT_USER\\Software\\Locked\tro\n");
    sec.close();
    m.Open();

    const QString text = V5 + QStringLiteral("[HKEY_CURRENT_USER\\Software\\Locked]\r\n\"v\"=\"changed\"\r\n\r\n"
                                             "[HKEY_CURRENT_USER\\Software\\Open]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n");
    TRegKeyTree tree;
    ASSERT_TRUE(tree.Parse(Utf16Le(text)));
    TRegTreeKey* open = tree.FindKey("HKEY_CURRENT_USER\\Software\\Open");
    ASSERT_NE(open, nullptr);
    // Unchecking b makes it skipped: counted, but never written.
    for (int i = 0; i < open->ItemCount(); ++i)
        if (open->Item(i).ValueName == "b")
            open->Item(i).Checked = false;
    // One unchecked item is enough for the key to report that it is not checked.
    EXPECT_FALSE(open->IsChecked(false));

    TRegTreeApplyResult result;
    // WriteToRegistry returns false because one item failed, yet it goes on and writes the
    // remaining items.
    EXPECT_FALSE(tree.WriteToRegistry(result));
    EXPECT_EQ(result.Failed, 1);
    EXPECT_EQ(result.Skipped, 1);
    ASSERT_EQ(result.Errors.size(), 1);
    // Error lines read "<key path> | <value name>: error <code>".
    EXPECT_TRUE(result.Errors[0].startsWith("HKEY_CURRENT_USER\\Software\\Locked | v: error 5"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Locked", "v"), Utf16z("locked"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Open", "a"), Utf16z("1"));
    EXPECT_TRUE(ReadValueData(HKEY_CURRENT_USER, "Software\\Open", "b").isEmpty());
}

TEST(RegTreeLibRead, AddFromRegistryReadsTheWholeTreeAndWritesItBackAsItWas)
{
    test::TTempMachine m;
    m.System(R"([Software\\Src] 1700000000
"s"="text"
"b"=hex:01,02,03
"q"=hex(b):01,02,03,04,05,06,07,08

[Software\\Src\\Sub] 1700000000
@="default"
)")
        .Open();
    TRegKeyTree tree;
    QString error;
    // Leading and trailing backslashes in the subkey path are ignored.
    ASSERT_TRUE(tree.AddFromRegistry(HKEY_LOCAL_MACHINE, "\\Software\\Src\\", &error)) << error.toStdString();
    // 6 items: the Src key line, its three values, the Sub key line and its default value.
    EXPECT_EQ(tree.ItemCount(), 6);
    const TRegTreeKey* sub = tree.FindKey("HKLM\\Software\\Src\\Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(FindValueItem(sub, QString())->Data, Utf16z("default"));

    TRegKeyTree missing;
    EXPECT_FALSE(missing.AddFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Nope", &error));
    // The error names the full path with its root, and a failed read adds no root.
    EXPECT_TRUE(error.contains("HKEY_LOCAL_MACHINE\\Software\\Nope")) << error.toStdString();
    EXPECT_EQ(missing.RootCount(), 0);

    // Delete the source, write the tree back: everything is there again.
    HKEY k = 0;
    // Opening the key first proves that it exists, so the deletions below really remove it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "Software\\Src", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // Sub is deleted first, since Src still has it as a subkey until then.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, "Software\\Src\\Sub"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, "Software\\Src"), ERROR_SUCCESS);
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result));
    DWORD type = 0;
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Src", "q", &type),
              QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08"));
    // The write-back keeps the REG_QWORD type and the exact 8 bytes.
    EXPECT_EQ(type, REG_QWORD);
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Src\\Sub", ""), Utf16z("default"));
}

namespace {

// The literal's bytes up to its first NUL: one-byte text for REGEDIT4 input.
QByteArray Ansi(const char* text)
{
    return QByteArray(text);
}

/// Every item of the tree as "path | name | kind | state | source" in write order.
QStringList Listing(const TRegKeyTree& tree)
{
    QStringList out;
    // Kind is printed as a number. In these tests 0 is a key line, 1 a key deletion, 2 a value and
    // 3 a value deletion, and deletions carry State -1.
    for (const TRegKeyTree::TOrderedItem& o : tree.ItemsInOrder())
        out << QStringLiteral("%1 | %2 | %3 | %4 | %5")
                   .arg(o.Key->FullPath(), o.Item->ValueName)
                   .arg(int(o.Item->Kind))
                   .arg(o.Item->State)
                   .arg(o.Item->Source);
    return out;
}

} // namespace

TEST(RegTreeLibAdd, SeveralFilesAddUpWithStableItemsAndSources)
{
    TRegKeyTree tree;
    QString error;
    // The first file becomes source 0.
    ASSERT_TRUE(tree.AddBytes(Ansi("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"x\"=\"1\"\r\n\"gone\"=-\r\n"),
                              nullptr, nullptr, &error))
        << error.toStdString();
    TRegTreeKey* a = tree.FindKey("HKCU\\Software\\A");
    ASSERT_NE(a, nullptr);
    const TRegTreeItem* x = a->Value(0);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(tree.AddBytes(Utf16Le(V5 + QStringLiteral("[HKEY_CURRENT_USER\\Software\\A]\r\n\"y\"=\"2\"\r\n\r\n"
                                                          "[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n")),
                              nullptr, nullptr, &error))
        << error.toStdString();
    // The second file joined the first one's key; the first file's items did not move.
    EXPECT_EQ(tree.FindKey("HKCU\\Software\\A"), a);
    EXPECT_EQ(a->Value(0), x);
    EXPECT_EQ(tree.SourceCount(), 2);
    EXPECT_EQ(tree.RootCount(), 2);
    // Each file has its own key item for A, so the second file adds a second key line, with source
    // 1, after all of file 0's items; the write order follows the file order.
    EXPECT_EQ(Listing(tree), (QStringList{
                                 "HKEY_CURRENT_USER\\Software\\A |  | 0 | 0 | 0",
                                 "HKEY_CURRENT_USER\\Software\\A | x | 2 | 0 | 0",
                                 "HKEY_CURRENT_USER\\Software\\A | gone | 3 | -1 | 0",
                                 "HKEY_CURRENT_USER\\Software\\A |  | 0 | 0 | 1",
                                 "HKEY_CURRENT_USER\\Software\\A | y | 2 | 0 | 1",
                                 "HKEY_LOCAL_MACHINE\\Software\\Old |  | 1 | -1 | 1",
                             }));
    // ValueCount includes deletions: x, gone and y. Value past the end gives nullptr, and each
    // value points back to its key.
    EXPECT_EQ(a->ValueCount(), 3);
    EXPECT_EQ(a->Value(3), nullptr);
    EXPECT_EQ(a->Value(1)->Key, a);
    // What a key item says of itself.
    const TRegTreeKey* root = tree.Root(0);
    // Root(0) is HKEY_CURRENT_USER itself, with an empty Caption and Path because it has no path
    // below the root.
    EXPECT_EQ(root->RootHandle(), HKEY_CURRENT_USER);
    EXPECT_TRUE(root->Caption().isEmpty());
    EXPECT_TRUE(root->Path().isEmpty());
    EXPECT_EQ(a->Caption(), QStringLiteral("A"));
    EXPECT_EQ(a->Path(), QStringLiteral("Software\\A"));
    // The container above the roots has a null handle and an empty path.
    EXPECT_EQ(tree.Container()->RootHandle(), HKEY(0));
    EXPECT_TRUE(tree.Container()->FullPath().isEmpty());
}

TEST(RegTreeLibAdd, ABadFileOrAStopAddsNothing)
{
    QString lines = V5;
    // 3000 keys, each a key line and a dword line, after the two header lines: 6002 lines and 6000
    // items.
    for (int i = 0; i < 3000; ++i)
        lines += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Many\\K%1]\r\n\"v\"=dword:%2\r\n")
                     .arg(i)
                     .arg(i, 8, 16, QChar(u'0'));
    const QByteArray big = Utf16Le(lines);

    struct TCase
    {
        const char* name;
        QByteArray bytes;
        bool stopBefore;
        int stopAfterSteps; ///< the step routine sets the flag after this many calls; 0 never
        const char* fragment;
    };
    const TCase cases[] = {
        {"malformed", Ansi("REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=what\r\n"), false, 0, "line 3"},
        {"stopped before", big, true, 0, "stopped"},
        {"stopped midway", big, false, 2, "stopped"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRegKeyTree tree;
        // A file that is already in the tree, source 0; every case below must leave it exactly as
        // it was.
        ASSERT_TRUE(tree.AddBytes(Ansi("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n")));
        const QStringList before = Listing(tree);
        std::atomic<bool> stop{c.stopBefore};
        int steps = 0;
        TRegTreeProgress progress;
        progress.Stop = &stop;
        // The callback raises the stop flag after call number stopAfterSteps; a value of 0 never
        // matches, since `steps` starts counting at 1.
        progress.OnStep = [&](int) {
            if (++steps == c.stopAfterSteps)
                stop = true;
        };
        QString error;
        EXPECT_FALSE(tree.AddBytes(c.bytes, nullptr, &progress, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.fragment))) << error.toStdString();
        // The listing is unchanged and there is still only one source, so a failed or stopped add
        // commits nothing.
        EXPECT_EQ(Listing(tree), before);
        EXPECT_EQ(tree.SourceCount(), 1);
        if (c.stopAfterSteps > 0) {
            EXPECT_EQ(steps, c.stopAfterSteps) << "the stop is seen at the next check";
        }
    }

    // Without a stop the routines count the lines: one total, steps adding up to at most it.
    TRegKeyTree tree;
    int total = -1;
    qint64 stepped = 0;
    int calls = 0;
    TRegTreeProgress progress;
    progress.OnTotal = [&](int n) { total = n; };
    progress.OnStep = [&](int n) {
        stepped += n;
        ++calls;
    };
    ASSERT_TRUE(tree.AddBytes(big, nullptr, &progress));
    EXPECT_EQ(total, 6002);
    EXPECT_GT(calls, 1);
    EXPECT_LE(stepped, total);
    // Steps are reported in batches, so their sum may fall short of the total, but by fewer than
    // 256 lines.
    EXPECT_GT(stepped, total - 256);
    EXPECT_EQ(tree.ItemCount(), 6000);
}

TEST(RegTreeLibRead, ReadRegistryIntoMakesATopKeyOfItsOwn)
{
    test::TTempMachine m;
    m.System(R"([Software\\Src] 1700000000
"s"="text"

[Software\\Src\\Sub] 1700000000
"d"=dword:00000007

[Software\\Src\\Sub\\Deep] 1700000000
)")
        .Open();
    TRegKeyTree tree;
    // Two empty placeholder keys under the container; ReadRegistryInto turns each one into a top
    // key holding what it read.
    TRegTreeKey* whole = tree.Container()->AddSubKey(QString());
    TRegTreeKey* flat = tree.Container()->AddSubKey(QString());
    QString error;
    ASSERT_TRUE(tree.ReadRegistryInto(whole, HKEY_LOCAL_MACHINE, "Software\\Src", true, nullptr, &error))
        << error.toStdString();
    // Leading and trailing backslashes are accepted here too, and with `false` only the key's own
    // values are read.
    ASSERT_TRUE(tree.ReadRegistryInto(flat, HKEY_LOCAL_MACHINE, "\\Software\\Src\\Sub\\", false, nullptr, &error));
    EXPECT_EQ(whole->RootHandle(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(whole->Path(), QStringLiteral("Software\\Src"));
    EXPECT_EQ(whole->Caption(), QStringLiteral("Src"));
    // Src has one subkey, Sub, and Deep sits below Sub.
    ASSERT_EQ(whole->SubKeyCount(), 1);
    const TRegTreeKey* deep = whole->SubKey(0)->SubKey(0);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->FullPath(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Src\\Sub\\Deep"));
    EXPECT_EQ(deep->Caption(), QStringLiteral("Deep"));
    EXPECT_EQ(flat->SubKeyCount(), 0) << "without the flag the subkeys are not read";
    EXPECT_EQ(flat->ValueCount(), 1);
    // FindKey reaches keys read into a placeholder by their full registry path.
    EXPECT_EQ(tree.FindKey("HKLM\\Software\\Src\\Sub\\Deep"), deep);
    // Each successful read counts as a source, so the two reads give 2.
    EXPECT_EQ(tree.SourceCount(), 2);

    // A missing key, a filled item and a stop leave the item empty.
    TRegTreeKey* other = tree.Container()->AddSubKey(QString());
    EXPECT_FALSE(tree.ReadRegistryInto(other, HKEY_LOCAL_MACHINE, "Software\\Nope", true, nullptr, &error));
    // `whole` is already filled, so a second read into it is refused.
    EXPECT_FALSE(tree.ReadRegistryInto(whole, HKEY_LOCAL_MACHINE, "Software\\Src", true, nullptr, &error));
    std::atomic<bool> stop{true};
    TRegTreeProgress progress;
    progress.Stop = &stop;
    EXPECT_FALSE(tree.ReadRegistryInto(other, HKEY_LOCAL_MACHINE, "Software\\Src", true, &progress, &error));
    EXPECT_TRUE(error.contains("stopped")) << error.toStdString();
    EXPECT_EQ(other->ItemCount(), 0);
    // After a missing key and a stop, `other` holds no items and has not become a top key.
    EXPECT_FALSE(other->IsTop());
}

TEST(RegTreeLibApply, WriteKeyCountsEachSourceAndStops)
{
    test::TTempMachine m;
    m.User(R"([Software\\Locked] 1700000000
"v"="locked"
)");
    m.WriteHives();
    QFile sec(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
    ASSERT_TRUE(sec.open(QIODevice::WriteOnly));
    sec.write("HKEY_CURRENT_USER\\Software\\Locked\tro\n");
    sec.close();
    m.Open();

    TRegKeyTree tree;
    ASSERT_TRUE(tree.AddBytes(Ansi("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Fine]\r\n\"a\"=\"1\"\r\n")));
    ASSERT_TRUE(tree.AddBytes(Ansi("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Locked]\r\n\"v\"=\"new\"\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\Fine2]\r\n\"b\"=\"2\"\r\n")));
    TRegTreeApplyResult result;
    EXPECT_FALSE(TRegKeyTree::WriteKey(*tree.Container(), result));
    EXPECT_EQ(result.Failed, 1);
    // Source 0: the Fine key line and a, 2 applied. Source 1: the Locked and Fine2 key lines and
    // b, 3 applied, and v failed, 1. The Locked key line counts as applied even though its value
    // cannot be written.
    EXPECT_EQ(result.AppliedBySource.value(0), 2);
    EXPECT_EQ(result.FailedBySource.value(0), 0);
    EXPECT_EQ(result.AppliedBySource.value(1), 3);
    EXPECT_EQ(result.FailedBySource.value(1), 1);
    ASSERT_EQ(result.Errors.size(), 1);
    EXPECT_TRUE(result.Errors[0].startsWith("HKEY_CURRENT_USER\\Software\\Locked | v: error 5"));
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Fine2", "b"), Utf16z("2"));

    // One value alone; then a write-back stopped before it began leaves everything unwritten,
    // each item counted against its file.
    TRegTreeApplyResult one;
    const TRegTreeKey* fine = tree.FindKey("HKCU\\Software\\Fine");
    ASSERT_NE(fine, nullptr);
    // WriteItem writes one value on its own and counts it.
    EXPECT_TRUE(TRegKeyTree::WriteItem(*fine->Value(0), one));
    EXPECT_EQ(one.Applied, 1);
    // This file becomes source 2.
    ASSERT_TRUE(tree.AddBytes(Ansi("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Later]\r\n\"c\"=\"3\"\r\n")));
    std::atomic<bool> stop{true};
    TRegTreeProgress progress;
    progress.Stop = &stop;
    TRegTreeApplyResult stopped;
    EXPECT_FALSE(TRegKeyTree::WriteKey(*tree.FindKey("HKCU\\Software\\Later"), stopped, &progress));
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Applied, 0);
    EXPECT_EQ(stopped.Failed, 0);
    // Nothing was written, so Applied and Failed stay 0, yet both items of source 2, the key line
    // and c, are counted against it in FailedBySource, and Later is never created.
    EXPECT_EQ(stopped.FailedBySource.value(2), 2);
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\Later"));
}

// A value named twice in one file is set twice by an import, so the last line wins: the tree holds it
// once, where it was first listed, with the last line's data, and writes it back in the last line's
// place. Two files that name one value still give two items, one of each file.
TEST(RegTreeLibAdd, AValueNamedTwiceInAFileIsOneItemWhoseLastLineWins)
{
    const QString key = QStringLiteral("[HKEY_CURRENT_USER\\Software\\Twice]\r\n");
    // In every case the tree holds one item for File1 with the last line's data. Name matching
    // ignores case and keeps the first spelling. A deletion on the last line turns the item into a
    // value deletion. After a key deletion and re-creation, the item stands after the second key
    // line.
    const struct
    {
        const char* Name;
        QString Text;
        QStringList Values; ///< "name=data" of the key's value items in their listed order
        QStringList Order;  ///< the items in write order, as `Listing` gives them
        QByteArray After;   ///< the data of "File1" after the write-back; empty when it is gone
    } cases[] = {
        {"set twice",
         key + "\"File1\"=\"a\"\r\n\"Count\"=dword:00000003\r\n\"File1\"=\"b\"\r\n",
         {"File1=b", "Count=0x00000003 (3)"},
         {"HKEY_CURRENT_USER\\Software\\Twice |  | 0 | 0 | 0", "HKEY_CURRENT_USER\\Software\\Twice | Count | 2 | 0 | 0",
          "HKEY_CURRENT_USER\\Software\\Twice | File1 | 2 | 0 | 0"},
         Utf16z("b")},
        {"another case of the name",
         key + "\"File1\"=\"a\"\r\n\"FILE1\"=\"b\"\r\n",
         {"File1=b"},
         {"HKEY_CURRENT_USER\\Software\\Twice |  | 0 | 0 | 0",
          "HKEY_CURRENT_USER\\Software\\Twice | File1 | 2 | 0 | 0"},
         Utf16z("b")},
        {"set, then deleted",
         key + "\"File1\"=\"a\"\r\n\"File1\"=-\r\n",
         {"File1=(deleted)"},
         {"HKEY_CURRENT_USER\\Software\\Twice |  | 0 | 0 | 0",
          "HKEY_CURRENT_USER\\Software\\Twice | File1 | 3 | -1 | 0"},
         {}},
        {"set again after its key was deleted and made again",
         key + "\"File1\"=\"a\"\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Twice]\r\n\r\n" + key + "\"File1\"=\"b\"\r\n",
         {"File1=b"},
         {"HKEY_CURRENT_USER\\Software\\Twice |  | 0 | 0 | 0", "HKEY_CURRENT_USER\\Software\\Twice |  | 1 | -1 | 0",
          "HKEY_CURRENT_USER\\Software\\Twice |  | 0 | 0 | 0",
          "HKEY_CURRENT_USER\\Software\\Twice | File1 | 2 | 0 | 0"},
         Utf16z("b")},
    };
    // Each case gets a fresh machine where File1 holds "old", so After shows only what the
    // write-back did; After is empty when the value was deleted.
    for (const auto& c : cases) {
        test::TTempMachine m;
        m.User("[Software\\\\Twice] 1700000000\n\"File1\"=\"old\"\n").Open();
        TRegKeyTree tree;
        QString error;
        ASSERT_TRUE(tree.AddBytes(Utf16Le(V5 + c.Text), nullptr, nullptr, &error)) << c.Name << error.toStdString();
        const TRegTreeKey* twice = tree.FindKey(QStringLiteral("HKCU\\Software\\Twice"));
        ASSERT_NE(twice, nullptr) << c.Name;
        QStringList values;
        for (int i = 0; i < twice->ValueCount(); ++i)
            values << twice->Value(i)->ValueName + u'=' + RegTreeValueText(*twice->Value(i), 40);
        // In the listed order File1 stays where it was first named, before Count, while Listing
        // puts it after Count, where its last line stood.
        EXPECT_EQ(values, c.Values) << c.Name;
        EXPECT_EQ(Listing(tree), c.Order) << c.Name;
        TRegTreeApplyResult result;
        ASSERT_TRUE(tree.WriteToRegistry(result)) << c.Name << result.Errors.join(u'\n').toStdString();
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Twice", "File1"), c.After) << c.Name;
    }

    // Two files: each keeps its own item.
    TRegKeyTree tree;
    // The same value set by two files gives two items, one with source 0 and one with source 1, in
    // the order the files were added.
    ASSERT_TRUE(tree.AddBytes(Utf16Le(V5 + key + "\"File1\"=\"a\"\r\n")));
    ASSERT_TRUE(tree.AddBytes(Utf16Le(V5 + key + "\"File1\"=\"b\"\r\n")));
    const TRegTreeKey* twice = tree.FindKey(QStringLiteral("HKCU\\Software\\Twice"));
    ASSERT_NE(twice, nullptr);
    ASSERT_EQ(twice->ValueCount(), 2);
    EXPECT_EQ(twice->Value(0)->Source, 0);
    EXPECT_EQ(twice->Value(1)->Source, 1);
}
