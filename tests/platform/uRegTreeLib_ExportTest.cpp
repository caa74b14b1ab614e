/*
 * Tests writing registry trees to .reg files. Every value type must come back byte for byte in
 * both formats, or a REGEDIT4 save must be refused and leave the old file alone. Undo and redo
 * files built from a comparison must turn the live user hive of a temporary machine back and forth
 * between its two states. Further checks cover how RegTreeValueText renders and cuts each value
 * type, and confirm that a symbolic link sitting at the export target is replaced rather than
 * written through.
 */
#include "platform/uRegTreeLib.h"

#include "support/uRegDump.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;

namespace {

QByteArray Utf16z(const QString& text)
{
    // Copies the UTF-16 code units plus the terminating null, so the size is (length + 1) * 2
    // bytes; for example, "d" gives 4 bytes.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

/// A tree of one key holding one value.
void OneValue(TRegKeyTree& tree, const QString& name, DWORD type, const QByteArray& data)
{
    // Builds HKEY_CURRENT_USER\Software\Vals. An item left at its default kind is added before the
    // value item, and each gets a fresh sequence number from the tree.
    TRegTreeKey* key = tree.RootCreate("HKEY_CURRENT_USER")->SubKeyCreate("Software")->SubKeyCreate("Vals");
    TRegTreeItem k;
    k.Sequence = tree.NextSequence();
    key->AddItem(k);
    TRegTreeItem v;
    v.Kind = TRegTreeItemKind::rtiValue;
    v.ValueName = name;
    v.Type = type;
    v.Data = data;
    v.Sequence = tree.NextSequence();
    key->AddItem(v);
}

} // namespace

TEST(RegTreeLibExport, ValuesComeBackByteExactOrTheSaveIsRefused)
{
    QTemporaryDir dir;
    struct TCase
    {
        const char* label;
        QString name;
        DWORD type;
        QByteArray data;
        bool v4; ///< REGEDIT4 can hold it without change
    };
    // A 300-byte binary value sits far beyond the other cases in length.
    const QByteArray longBinary(300, '\x5a');
    // Cases marked false are expected to be refused in REGEDIT4 but must still round trip in
    // version 5. The 3-byte dword must also come back unchanged in both formats.
    const TCase cases[] = {
        {"string", QStringLiteral("s \"q\" \\"), REG_SZ, Utf16z(QStringLiteral("C:\\x \"y\"")), true},
        {"default", QString(), REG_SZ, Utf16z(QStringLiteral("d")), true},
        {"string outside the ANSI page", QStringLiteral("w"), REG_SZ, Utf16z(QStringLiteral("Ω")), false},
        {"string with a line break", QStringLiteral("nl"), REG_SZ, Utf16z(QStringLiteral("a\r\nb")), true},
        {"string without terminator", QStringLiteral("nt"), REG_SZ, QByteArray("a\0b\0", 4), false},
        {"dword", QStringLiteral("d"), REG_DWORD, QByteArray("\x01\x02\x03\x04", 4), true},
        {"odd dword", QStringLiteral("d3"), REG_DWORD, QByteArray("\x01\x02\x03", 3), true},
        {"expand", QStringLiteral("e"), REG_EXPAND_SZ, Utf16z(QStringLiteral("%Ä%")), true},
        {"multi", QStringLiteral("m"), REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10), true},
        {"long binary", QStringLiteral("b"), REG_BINARY, longBinary, true},
        {"empty", QStringLiteral("n"), REG_NONE, QByteArray(), true},
        {"name outside the ANSI page", QStringLiteral("Ω"), REG_DWORD, QByteArray(4, '\0'), false},
    };
    for (const TCase& c : cases) {
        for (const TRegTreeFormat format : {TRegTreeFormat::rtfRegEdit4, TRegTreeFormat::rtfRegEdit5}) {
            const bool v4 = format == TRegTreeFormat::rtfRegEdit4;
            SCOPED_TRACE(std::string(c.label) + (v4 ? " REGEDIT4" : " version 5"));
            TRegKeyTree tree;
            OneValue(tree, c.name, c.type, c.data);
            const QString file = dir.filePath(QStringLiteral("out.reg"));
            // Writing "old" first lets a refused save be checked for leaving the existing file
            // untouched.
            test::WriteAll(file, "old");
            QString error;
            const bool saved =
                RegTreeSaveRegFile(*tree.Container(), file, format, TRegTreeExportKind::rekAll, nullptr, &error);
            // Only REGEDIT4 ever refuses here; every version 5 save must succeed.
            if (v4 && !c.v4) {
                EXPECT_FALSE(saved);
                EXPECT_TRUE(error.contains("REGEDIT4")) << error.toStdString();
                EXPECT_EQ(test::ReadAll(file), QByteArray("old")) << "a refused save leaves the old file";
                continue;
            }
            ASSERT_TRUE(saved) << error.toStdString();
            TRegKeyTree back;
            ASSERT_TRUE(back.LoadFromFile(file, &error)) << error.toStdString();
            EXPECT_EQ(back.Format(), format);
            // Looked up with the short hive name HKCU, although the file holds the key under
            // HKEY_CURRENT_USER.
            const TRegTreeKey* key = back.FindKey("HKCU\\Software\\Vals");
            ASSERT_NE(key, nullptr);
            ASSERT_EQ(key->ValueCount(), 1);
            EXPECT_EQ(key->Value(0)->ValueName, c.name);
            EXPECT_EQ(key->Value(0)->Type, c.type);
            // Data is compared byte for byte, so terminators, the odd-length dword and the empty
            // value must all survive the round trip.
            EXPECT_EQ(key->Value(0)->Data, c.data);
        }
    }
}

TEST(RegTreeLibExport, RedoAndUndoFilesOfAComparisonTurnOneStateIntoTheOther)
{
    test::TTempMachine m;
    m.User(R"([Software\\App] 1700000000
"kept"="x"
"changed"="old"
"removed"=dword:00000001

[Software\\App\\Gone] 1700000000
"v"="a"

[Software\\App\\Gone\\Deep] 1700000000
)")
        .Open();
    TRegKeyTree before;
    // The tree read from the registry hangs under an unnamed subkey of the container, and that
    // subkey, not the container, is what gets compared.
    TRegTreeKey* a = before.Container()->AddSubKey(QString());
    ASSERT_TRUE(before.ReadRegistryInto(a, HKEY_CURRENT_USER, "Software\\App", true));
    // Dumps of all of HKEY_CURRENT_USER taken before and after the change are the states the undo
    // and redo files must reproduce.
    const QStringList dumpBefore = test::DumpRegistry(HKEY_CURRENT_USER);

    // The change: one value changed, one deleted, one added, a key tree removed, a key added.
    QTemporaryDir dir;
    const QString change = dir.filePath("change.reg");
    test::WriteAll(change, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\App]\r\n\"changed\"=\"new\"\r\n"
                           "\"removed\"=-\r\n\"added\"=\"+\"\r\n[-HKEY_CURRENT_USER\\Software\\App\\Gone]\r\n"
                           "[HKEY_CURRENT_USER\\Software\\App\\New]\r\n\"n\"=dword:00000002\r\n");
    QString error;
    ASSERT_TRUE(test::ImportRegFile(change, error)) << error.toStdString();
    const QStringList dumpAfter = test::DumpRegistry(HKEY_CURRENT_USER);
    // Makes sure the change really altered the registry, so that matching dumpBefore after undo
    // proves something.
    ASSERT_NE(dumpAfter, dumpBefore);
    TRegKeyTree after;
    TRegTreeKey* b = after.Container()->AddSubKey(QString());
    ASSERT_TRUE(after.ReadRegistryInto(b, HKEY_CURRENT_USER, "Software\\App", true));

    TRegKeyTree diff;
    ASSERT_TRUE(RegTreeCompare(*a, *b, diff, nullptr));
    const QString undo = dir.filePath("undo.reg");
    const QString redo = dir.filePath("redo.reg");
    // Undo is written in version 5 and redo in REGEDIT4, so the import covers both formats.
    ASSERT_TRUE(RegTreeSaveRegFile(*diff.Container(), undo, TRegTreeFormat::rtfRegEdit5, TRegTreeExportKind::rekUndo,
                                   nullptr, &error))
        << error.toStdString();
    ASSERT_TRUE(RegTreeSaveRegFile(*diff.Container(), redo, TRegTreeFormat::rtfRegEdit4, TRegTreeExportKind::rekRedo,
                                   nullptr, &error))
        << error.toStdString();

    // The order matters: undo is applied to the changed state and must give the first dump; redo
    // then starts from that restored state and must give the second.
    ASSERT_TRUE(test::ImportRegFile(undo, error)) << error.toStdString();
    EXPECT_EQ(test::DumpRegistry(HKEY_CURRENT_USER), dumpBefore);
    ASSERT_TRUE(test::ImportRegFile(redo, error)) << error.toStdString();
    EXPECT_EQ(test::DumpRegistry(HKEY_CURRENT_USER), dumpAfter);
}

TEST(RegTreeLibExport, ValueTextIsCutAndShowsEveryType)
{
    struct TCase
    {
        TRegTreeItemKind kind;
        DWORD type;
        QByteArray data;
        int max;
        const char* text;
    };
    // Here max is a character limit on the text, not a byte count. For example, 100000 bytes of
    // 0x11 cut at 7 give "11 11 1". A multi-string is joined with spaces, a dword shows 8 hex
    // digits followed by its decimal value, a deleted value reads "(deleted)" and a key item gives
    // empty text.
    const TCase cases[] = {
        {TRegTreeItemKind::rtiValue, REG_SZ, Utf16z(QStringLiteral("hello world")), 5, "hello"},
        {TRegTreeItemKind::rtiValue, REG_EXPAND_SZ, Utf16z(QStringLiteral("%A%")), 60, "%A%"},
        {TRegTreeItemKind::rtiValue, REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10), 60, "a b"},
        {TRegTreeItemKind::rtiValue, REG_DWORD, QByteArray("\x2a\0\0\0", 4), 60, "0x0000002a (42)"},
        {TRegTreeItemKind::rtiValue, REG_QWORD, QByteArray("\x01\0\0\0\0\0\0\0", 8), 60, "0x0000000000000001 (1)"},
        {TRegTreeItemKind::rtiValue, REG_BINARY, QByteArray("\x00\x01\xff", 3), 60, "00 01 ff"},
        {TRegTreeItemKind::rtiValue, REG_BINARY, QByteArray(100000, '\x11'), 7, "11 11 1"},
        {TRegTreeItemKind::rtiDeleteValue, REG_NONE, QByteArray(), 60, "(deleted)"},
        {TRegTreeItemKind::rtiKey, REG_NONE, QByteArray(), 60, ""},
    };
    for (const TCase& c : cases) {
        TRegTreeItem item;
        item.Kind = c.kind;
        item.Type = c.type;
        item.Data = c.data;
        EXPECT_EQ(RegTreeValueText(item, c.max), QString::fromUtf8(c.text));
    }
}

// A link planted at the name an export (an undo file) is written to is replaced itself: the file it
// points to outside is never written through.
TEST(RegTreeLibExport, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    TRegKeyTree tree;
    OneValue(tree, QStringLiteral("v"), REG_SZ, Utf16z(QStringLiteral("x")));
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    const QString victim = outside.filePath("victim.txt");
    test::WriteAll(victim, "outside");
    // The target name inside dir is made a link to the victim file in the other directory.
    const QString target = dir.filePath("2026_01_02_030405.reg");
    ASSERT_TRUE(QFile::link(victim, target));
    QString error;
    ASSERT_TRUE(RegTreeSaveRegFile(*tree.Container(), target, TRegTreeFormat::rtfRegEdit4, TRegTreeExportKind::rekAll,
                                   nullptr, &error))
        << error.toStdString();
    // The victim keeps its content, and the target becomes a regular file that starts with the
    // REGEDIT4 header.
    EXPECT_EQ(test::ReadAll(victim), QByteArray("outside"));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(test::ReadAll(target).startsWith("REGEDIT4")) << test::ReadAll(target).toStdString();
}
