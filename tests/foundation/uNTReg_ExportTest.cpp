// Registry-editor text: byte-exact exports against hand-written golden files, the block order,
// headers, escaping, wrapping, deletion lines, and the refusals that keep an undo file honest.

#include "foundation/uNTReg.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uRegTreeLib.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <QDir>

using namespace cvn;
using enum TRegFileType;
using enum TRegExportKind;

namespace {

// Builds a fixture path under the regedit folder of the directory named by CVN_FIXTURES. The tests
// that read such a file assert the bytes are non-empty, so a wrong path fails loudly instead of
// being compared against nothing.
QString Fixture(const QString& name)
{
    return qEnvironmentVariable("CVN_FIXTURES") + QStringLiteral("/regedit/") + name;
}

using test::ReadAll;

// Copies the list into a QStringList so gtest can compare a whole block or file against a
// QStringList literal in one EXPECT_EQ.
QStringList ToStringList(const TWStrList& l)
{
    QStringList out;
    for (const QString& s : l)
        out << s;
    return out;
}

// Formats a single entry, REGEDIT5 by default, into a fresh list. A refusal is reported through
// EXPECT_TRUE and returns the list as the formatter left it, which the refusal tests below show is
// unchanged, so here it is empty.
QStringList Block(const TRegExportEntry& e, TRegFileType ft = rftRegEdit5)
{
    QStringList lines;
    EXPECT_TRUE(RegExportFormatEntry(e, ft, lines));
    return lines;
}

// Every value built here sits under HKEY_CURRENT_USER\Software\K, so its block starts with
// KeyLine. Setting hex marks DataText as comma-separated byte text instead of the type's readable
// form, which is how the DWORD case below reaches hex(4).
TRegExportEntry Value(const QString& name, DWORD type, const QString& data, bool hex = false)
{
    TRegExportEntry e;
    e.Kind = rekValue;
    e.RootName = "HKEY_CURRENT_USER";
    e.KeyPath = "Software\\K";
    e.ValueName = name;
    e.RegType = type;
    e.DataText = data;
    e.bHexData = hex;
    return e;
}

// This is the header line that each block from Value() starts with, so whole blocks can be
// compared as {KeyLine, line}.
const QString KeyLine = QStringLiteral("[HKEY_CURRENT_USER\\Software\\K]");

// Each test calls Open itself, exactly once, before it touches the registry. It may pass a
// key-security text that makes some keys unreadable.
class RegExportTest : public ::testing::Test
{
protected:
    // Loads the export tree fixture and then appends Other with its Locked, Locked\Deep and Wide
    // subkeys. Wide holds a character that Windows-1252 has no byte for, in a str(2) value, a
    // str(7) value and a plain quoted string, and the REGEDIT4 tests rely on that. The security
    // text is written to the host folder before m.Open. The tests that pass a line naming a key
    // followed by none then find that key unreadable.
    void Open(const QString& security = {})
    {
        const QByteArray tree = ReadAll(Fixture("export_tree.user.txt"));
        ASSERT_FALSE(tree.isEmpty());
        m.User(QString::fromUtf8(tree));
        m.User(R"(
[Software\\Other] 1700000000
"v"="1"

[Software\\Other\\Locked] 1700000000
"x"="y"

[Software\\Other\\Locked\\Deep] 1700000000

[Software\\Other\\Wide] 1700000000
"cjk"=str(2):"%ABC%\x4e2d"
"cjkmulti"=str(7):"\x4e2d\0"
"cjksz"="\x4e2d"
)");
        if (!security.isEmpty()) {
            QFile f(m.HostPath("corvenna-keysecurity.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(security.toUtf8());
        }
        m.Open();
    }
    // This is the temporary machine whose user hive the tests fill. Its C: drive is the host
    // folder drive_c, which is why C:\x.reg is read back through HostPath("drive_c/x.reg").
    test::TTempMachine m;
};

} // namespace

TEST(RegExportFormat, HexTextWrapsAfterEvery25thByteWhenMoreFollow)
{
    // Empty input gives empty text. Bytes come out as two upper-case hex digits each, joined by
    // commas, with no comma after the last byte.
    EXPECT_EQ(RegBytesToHexText(QByteArray()), "");
    EXPECT_EQ(RegBytesToHexText(QByteArray("\x00\xff\x7a", 3)), "00,FF,7A");
    // The wrap marker is treated as an opaque string. The test pins how many markers appear and
    // where, not what the marker is made of.
    const QString marker = QString::fromUtf16(RegHexWrapMarker);
    for (int n : {25, 26, 50, 51, 75}) {
        const QString t = RegBytesToHexText(QByteArray(n, '\x01'));
        // Worked through the list: 25 bytes give no marker, 26 give 1, 50 still give 1, 51 give 2
        // and 75 give 2. A marker is placed only after a 25th byte that another byte follows.
        EXPECT_EQ(t.count(marker), (n - 1) / 25) << n;
        // The marker never ends the text, and a comma is only written between bytes. So no length,
        // including exact multiples of 25, leaves a trailing comma.
        EXPECT_FALSE(t.endsWith(u',')) << n;
    }
    // With 26 bytes the break comes after the 25th byte's comma, and the 26th byte stands alone
    // after the marker.
    EXPECT_TRUE(RegBytesToHexText(QByteArray(26, '\x01')).endsWith(QStringLiteral("01,") + marker + "01"));
}

TEST(RegExportFormat, KeyLinesAndNameParts)
{
    // A path without its leading backslash and with trailing ones gives the clean key line.
    EXPECT_EQ(Block(TRegExportEntry::Key("HKEY_CURRENT_USER", "Software\\K\\\\")), QStringList({KeyLine, ""}));
    // A leading backslash is dropped as well, so both spellings give the same key line.
    EXPECT_EQ(Block(TRegExportEntry::Key("HKEY_CURRENT_USER", "\\Software\\K")), QStringList({KeyLine, ""}));
    // An empty path gives the root alone. Like every key-only block, it is followed by a blank
    // line.
    EXPECT_EQ(Block(TRegExportEntry::Key("HKEY_USERS", "")), QStringList({"[HKEY_USERS]", ""}));
    // A key deletion is one line with a minus inside the bracket. Trailing backslashes are trimmed
    // here too, and no blank line follows.
    EXPECT_EQ(Block(TRegExportEntry::DeleteKey("HKEY_CURRENT_USER", "Software\\K\\")),
              QStringList{"[-HKEY_CURRENT_USER\\Software\\K]"});
    // A value deletion still needs its key line, followed by the quoted name and =-. For the
    // default value (the empty name) the name becomes @, as the next case shows.
    EXPECT_EQ(Block(TRegExportEntry::DeleteValue("HKEY_CURRENT_USER", "Software\\K", "v")),
              QStringList({KeyLine, "\"v\"=-"}));
    EXPECT_EQ(Block(TRegExportEntry::DeleteValue("HKEY_CURRENT_USER", "Software\\K", "")),
              QStringList({KeyLine, "@=-"}));

    // Each row gives a name, its data and the expected value line. The empty name becomes @, and
    // backslashes and double quotes are escaped with a backslash in names and data alike. Data of
    // "-" or "-1" stays quoted, so it can never be read as a deletion, and empty data gives "".
    struct
    {
        const char* name;
        const char* data;
        const char* line;
    } const table[] = {
        {"", "d", R"(@="d")"},
        {" ", "space", R"(" "="space")"},
        {"Path", "C:\\Program Files", R"("Path"="C:\\Program Files")"},
        {"a\"b\\c", "say \"hi\" \\\"", R"("a\"b\\c"="say \"hi\" \\\"")"},
        {"Dash", "-", R"("Dash"="-")"},
        {"Minus", "-1", R"("Minus"="-1")"},
        {"E", "", R"("E"="")"},
    };
    // Each row is formatted alone, so one bad row cannot shift the blocks of the others. The row
    // name is streamed into the failure message.
    for (const auto& row : table)
        EXPECT_EQ(Block(Value(row.name, REG_SZ, row.data)), QStringList({KeyLine, row.line})) << row.name;
}

TEST(RegExportFormat, DwordTakesASigned32BitDecimalText)
{
    // DWORD text is read as signed 32-bit decimal and printed as eight upper-case hex digits. For
    // example, 255 gives 000000FF and -1 gives FFFFFFFF as two's complement.
    EXPECT_EQ(Block(Value("n", REG_DWORD, "255")).last(), "\"n\"=dword:000000FF");
    EXPECT_EQ(Block(Value("n", REG_DWORD, "-1")).last(), "\"n\"=dword:FFFFFFFF");
    // The lowest 32-bit value, -2147483648, gives 80000000, so the negative end of the range is
    // accepted.
    EXPECT_EQ(Block(Value("n", REG_DWORD, "-2147483648")).last(), "\"n\"=dword:80000000");
    EXPECT_EQ(Block(Value("n", REG_DWORD, "0")).last(), "\"n\"=dword:00000000");
    // Each rejected text must leave the caller's list exactly as it was. The rejected texts are:
    // empty, not a number, digits followed by letters, a number beyond 32 bits, and a 0x prefix.
    QStringList lines{"untouched"};
    for (const char* bad : {"", "x", "12x", "99999999999", "0x10"}) {
        EXPECT_FALSE(RegExportFormatEntry(Value("n", REG_DWORD, bad), rftRegEdit5, lines)) << bad;
        EXPECT_EQ(lines, QStringList{"untouched"});
    }
    // With the hex flag set, DWORD byte text goes out as hex(4). The two bytes are written as
    // given, without being checked against a four-byte size.
    EXPECT_EQ(Block(Value("n", REG_DWORD, "01,02", true)).last(), "\"n\"=hex(4):01,02");
}

// Only REG_BINARY uses the bare hex: form. Every other type is written as hex(n), where n is the
// type number in lower-case hexadecimal. For example, REG_RESOURCE_REQUIREMENTS_LIST (10) gives a,
// REG_QWORD (11) gives b, and the unnamed type 0x20 gives 20.
TEST(RegExportFormat, EveryTypeHasAByteForm)
{
    struct
    {
        DWORD type;
        const char* line;
    } const table[] = {
        {REG_NONE, R"("v"=hex(0):01,02)"},
        {REG_BINARY, R"("v"=hex:01,02)"},
        {REG_EXPAND_SZ, R"("v"=hex(2):01,02)"},
        {REG_DWORD_BIG_ENDIAN, R"("v"=hex(5):01,02)"},
        {REG_LINK, R"("v"=hex(6):01,02)"},
        {REG_MULTI_SZ, R"("v"=hex(7):01,02)"},
        {REG_RESOURCE_LIST, R"("v"=hex(8):01,02)"},
        {REG_FULL_RESOURCE_DESCRIPTOR, R"("v"=hex(9):01,02)"},
        {REG_RESOURCE_REQUIREMENTS_LIST, R"("v"=hex(a):01,02)"},
        {REG_QWORD, R"("v"=hex(b):01,02)"},
        {0x20, R"("v"=hex(20):01,02)"},
    };
    // Every row feeds the same byte text "01,02", so only the hex(n) prefix differs between the
    // expected lines.
    for (const auto& row : table)
        EXPECT_EQ(Block(Value("v", row.type, "01,02")), QStringList({KeyLine, row.line})) << row.type;
    // A REG_NONE value without data is still a value, also as the default value.
    EXPECT_EQ(Block(Value("", REG_NONE, "")), QStringList({KeyLine, "@=hex(0):"}));
}

// Sixty bytes split as 25, 25 and 10. Each broken line ends after its 25th byte's comma with a
// continuation backslash, and the following lines are indented. That gives one key line plus three
// data lines, four lines in all.
TEST(RegExportFormat, SixtyBytesMakeThreeLines)
{
    QByteArray bytes;
    for (int i = 0; i < 60; ++i)
        bytes.append(char(i));
    // The byte text comes from RegBytesToHexText, so it already carries the wrap markers that the
    // formatter turns into line breaks.
    const QStringList lines = Block(Value("b", REG_BINARY, RegBytesToHexText(bytes)));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "\"b\"=hex:00,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13,14,15,16,17,18,\\ ");
    EXPECT_EQ(lines[2], "      19,1A,1B,1C,1D,1E,1F,20,21,22,23,24,25,26,27,28,29,2A,2B,2C,2D,2E,2F,30,31,\\ ");
    EXPECT_EQ(lines[3], "      32,33,34,35,36,37,38,39,3A,3B");
}

TEST(RegExportFormat, LineBreaksNeverReachTheText)
{
    // Data with CR or LF goes into the byte form of the flavour.
    EXPECT_EQ(Block(Value("s", REG_SZ, "a\r\nb")).last(), "\"s\"=hex(1):61,00,0D,00,0A,00,62,00,00,00");
    // In REGEDIT4 the same kind of data becomes single bytes, and this expectation shows no
    // terminator byte at the end.
    EXPECT_EQ(Block(Value("s", REG_SZ, "a\nb"), rftRegEdit4).last(), "\"s\"=hex(1):61,0A,62");
    // A name cannot take a byte form: such an entry is refused.
    QStringList lines{"untouched"};
    // A name, key path or deletion name containing CR or LF cannot be moved into a byte form, so
    // each of these is refused.
    EXPECT_FALSE(RegExportFormatEntry(Value("a\nb", REG_SZ, "x"), rftRegEdit5, lines));
    EXPECT_FALSE(RegExportFormatEntry(Value("a\rb", REG_BINARY, "01"), rftRegEdit5, lines));
    EXPECT_FALSE(RegExportFormatEntry(TRegExportEntry::Key("HKEY_CURRENT_USER", "Software\\a\nb"), rftRegEdit5, lines));
    EXPECT_FALSE(
        RegExportFormatEntry(TRegExportEntry::DeleteValue("HKEY_CURRENT_USER", "K", "x\ny"), rftRegEdit5, lines));
    // Byte text that itself contains a newline is refused too, instead of being written across two
    // lines.
    EXPECT_FALSE(RegExportFormatEntry(Value("v", REG_BINARY, "01,\n02"), rftRegEdit5, lines));
    // None of the refusals above touched the list.
    EXPECT_EQ(lines, QStringList{"untouched"});
    // REGEDIT4 bytes must exist in Windows-1252.
    EXPECT_FALSE(RegExportFormatEntry(Value("s", REG_SZ, QString::fromUtf16(u"\u4e2d\n")), rftRegEdit4, lines));
}

// With clear set, the old lines are thrown away and the flavour header and a blank line come
// first. Without clear, the new block goes right after that header, ahead of older blocks, with a
// blank line between them.
TEST(RegExportAddEntry, ClearStartsANewTextAndLaterBlocksGoFirst)
{
    TWStrList lines;
    lines.Add("old");
    lines.Add("text");
    lines.Add("here");
    ASSERT_TRUE(RegExportAddEntry(&lines, "HKEY_CURRENT_USER", "Software\\K", "a", "1", TRegDataType::rdString, true,
                                  rftRegEdit5));
    EXPECT_EQ(ToStringList(lines), QStringList({"Windows Registry Editor Version 5.00", "", KeyLine, "\"a\"=\"1\""}));
    // Worked through: after a and then b, the order is header, blank, b's block, blank, a's block.
    // The newest entry is always nearest the top.
    ASSERT_TRUE(RegExportAddEntry(&lines, "HKEY_CURRENT_USER", "Software\\K", "b", "2", TRegDataType::rdInteger, false,
                                  rftRegEdit5));
    EXPECT_EQ(ToStringList(lines), QStringList({"Windows Registry Editor Version 5.00", "", KeyLine,
                                                "\"b\"=dword:00000002", "", KeyLine, "\"a\"=\"1\""}));
    // A null list is refused rather than dereferenced.
    EXPECT_FALSE(RegExportAddEntry(nullptr, TRegExportEntry::Key("HKEY_USERS", ""), false, rftRegEdit5));

    TWStrList four;
    // REGEDIT4 text starts with the header REGEDIT4. A key-only block still ends with its blank
    // line.
    ASSERT_TRUE(RegExportAddEntry(&four, TRegExportEntry::Key("HKEY_USERS", ".DEFAULT"), false, rftRegEdit4));
    EXPECT_EQ(ToStringList(four), QStringList({"REGEDIT4", "", "[HKEY_USERS\\.DEFAULT]", ""}));
}

TEST(RegExportAddEntry, SeparateFieldsCarryDeletionAsItsOwnFlag)
{
    // Each call starts a fresh list with clear set and then drops the two lines that clear puts
    // first, the header and the blank line, so that only the block is compared.
    const auto one = [](const QString& root, const QString& name, const QString& data, TRegDataType type,
                        bool deleteValue) {
        TWStrList lines;
        EXPECT_TRUE(RegExportAddEntry(&lines, root, "Software\\K", name, data, type, true, rftRegEdit5, deleteValue));
        QStringList l = ToStringList(lines);
        l.removeFirst();
        l.removeFirst();
        return l;
    };
    using enum TRegDataType;
    // A string "-" is a value.
    EXPECT_EQ(one("HKEY_CURRENT_USER", "v", "-", rdString, false), QStringList({KeyLine, "\"v\"=\"-\""}));
    EXPECT_EQ(one("HKEY_CURRENT_USER", "v", "", rdString, true), QStringList({KeyLine, "\"v\"=-"}));
    // A root written with a leading minus asks for a key deletion. The name, data and type are
    // then ignored.
    EXPECT_EQ(one("-HKEY_CURRENT_USER", "", "", rdUnknown, false), QStringList{"[-HKEY_CURRENT_USER\\Software\\K]"});
    // With no name and an unknown type, only the key is written.
    EXPECT_EQ(one("HKEY_CURRENT_USER", "", "", rdUnknown, false), QStringList({KeyLine, ""}));
    // With a name and an unknown type, the entry becomes a REG_NONE value with no bytes.
    EXPECT_EQ(one("HKEY_CURRENT_USER", "n", "", rdUnknown, false), QStringList({KeyLine, "\"n\"=hex(0):"}));
    EXPECT_EQ(one("HKEY_CURRENT_USER", "q", "01,02", rdQWord, false), QStringList({KeyLine, "\"q\"=hex(b):01,02"}));
}

// Exports the Export tree in both flavours and turns the lines into file bytes with
// RegExportTextBytes. Those bytes must match the golden file exactly, so the header, line ends,
// encoding and wrapping are all pinned there.
TEST_F(RegExportTest, KeyTreeMatchesTheGoldenFilesByteForByte)
{
    Open();
    for (const auto& [ft, file] :
         {std::pair{rftRegEdit5, "export_tree_v5.reg"}, std::pair{rftRegEdit4, "export_tree_v4.reg"}}) {
        TWStrList lines;
        QString error;
        ASSERT_TRUE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export", true, ft, &error))
            << error.toStdString();
        QByteArray bytes;
        ASSERT_TRUE(RegExportTextBytes(ToStringList(lines), ft, bytes));
        const QByteArray golden = ReadAll(Fixture(file));
        ASSERT_FALSE(golden.isEmpty()) << file;
        EXPECT_EQ(bytes, golden) << file;
    }
}

// Stray leading and trailing backslashes in the key path must not change a single line of the
// export.
TEST_F(RegExportTest, KeyPathWithStrayBackslashesGivesTheSameText)
{
    Open();
    TWStrList a;
    TWStrList b;
    ASSERT_TRUE(RegExportKey(&a, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export", true, rftRegEdit5));
    ASSERT_TRUE(RegExportKey(&b, "HKEY_CURRENT_USER", "\\Software\\Corvenna\\Export\\", true, rftRegEdit5));
    EXPECT_EQ(ToStringList(a), ToStringList(b));
}

// A missing value is exported as its deletion line, so importing the text takes the value away
// again.
TEST_F(RegExportTest, ExportValueOfMissingValuesAndKeys)
{
    Open();
    TWStrList lines;
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Other", "nope", true, rftRegEdit5));
    EXPECT_EQ(ToStringList(lines), QStringList({"Windows Registry Editor Version 5.00", "",
                                                "[HKEY_CURRENT_USER\\Software\\Other]", "\"nope\"=-"}));
    // When the key itself is missing, the whole export is the key deletion. Each call here clears,
    // so the list holds only the newest text.
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Missing", "v", true, rftRegEdit5));
    EXPECT_EQ(ToStringList(lines),
              QStringList({"Windows Registry Editor Version 5.00", "", "[-HKEY_CURRENT_USER\\Software\\Missing]"}));
    // In REGEDIT4 a string "-" also stays quoted, and the default value is written as @.
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export", "Dash", true, rftRegEdit4));
    EXPECT_EQ(ToStringList(lines).last(), "\"Dash\"=\"-\"");
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export", "", true, rftRegEdit4));
    EXPECT_EQ(ToStringList(lines).last(), "@=\"Default text\"");
}

// The security line makes Locked unreadable. That must give a failure, never the deletion line
// that a missing key would give.
TEST_F(RegExportTest, AKeyThatCannotBeReadIsAFailureNeverADeletion)
{
    Open("HKEY_CURRENT_USER\\Software\\Other\\Locked\tnone\n");
    TWStrList lines;
    lines.Add("REGEDIT4");
    lines.Add("");
    lines.Add("[HKEY_USERS]");
    // The list is compared afterwards against this snapshot. The refusals must leave earlier text
    // in place even for the calls made with clear set.
    const QStringList before = ToStringList(lines);
    QString error;
    EXPECT_FALSE(
        RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Locked", "x", false, rftRegEdit4, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Locked", "x", true, rftRegEdit4));
    EXPECT_FALSE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Locked", true, rftRegEdit4));
    // A tree holding an unreadable key cannot be restored from the text: all or nothing.
    EXPECT_FALSE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Other", true, rftRegEdit4, &error));
    EXPECT_TRUE(error.contains("Locked")) << error.toStdString();
    EXPECT_EQ(ToStringList(lines), before);
}

TEST_F(RegExportTest, MissingKeysAndUnknownRoots)
{
    Open();
    TWStrList lines;
    QString error;
    // A missing key is an error for a key export, not a deletion line as it is for a value export.
    EXPECT_FALSE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Missing", true, rftRegEdit5, &error));
    EXPECT_TRUE(error.contains("does not exist"));
    // Only full root names are accepted. The short form HKCU is refused by both exports.
    EXPECT_FALSE(RegExportKey(&lines, "HKCU", "Software\\Other", true, rftRegEdit5));
    EXPECT_FALSE(RegExportValue(&lines, "HKCU", "Software\\Other", "v", true, rftRegEdit5));
    // None of the failures wrote a line.
    EXPECT_EQ(lines.GetCount(), 0);
    // A null list is refused.
    EXPECT_FALSE(RegExportKey(nullptr, "HKEY_CURRENT_USER", "Software\\Other", true, rftRegEdit5));
}

TEST_F(RegExportTest, SuccessiveExportsStackNewestFirst)
{
    Open();
    TWStrList lines;
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Other", "v", true, rftRegEdit5));
    // The fourth argument is false here, so the earlier text is kept. The header appears once, and
    // the new export sits whole above the Other block.
    ASSERT_TRUE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export\\Sub", false, rftRegEdit5));
    // Inside the Sub export, the key's own block (key line and blank) is followed by a separate
    // block that repeats the key line for its value w.
    EXPECT_EQ(ToStringList(lines), QStringList({"Windows Registry Editor Version 5.00", "",
                                                "[HKEY_CURRENT_USER\\Software\\Corvenna\\Export\\Sub]", "", "",
                                                "[HKEY_CURRENT_USER\\Software\\Corvenna\\Export\\Sub]", "\"w\"=\"x\"",
                                                "", "[HKEY_CURRENT_USER\\Software\\Other]", "\"v\"=\"1\""}));
}

TEST_F(RegExportTest, Regedit4RefusesWhatWindows1252CannotHold)
{
    Open();
    TWStrList lines;
    TRegExportEntry e;
    QString error;
    // The str(2) and str(7) values can only go out in a byte form. In REGEDIT4 that byte form
    // needs a Windows-1252 byte the character lacks, so the read already fails.
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other\\Wide", "cjk", rftRegEdit4, e, &error),
              TRegReadResult::rrFailed);
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other\\Wide", "cjkmulti", rftRegEdit4, e),
              TRegReadResult::rrFailed);
    // The same values make the whole REGEDIT4 tree export fail, while REGEDIT5 takes them.
    EXPECT_FALSE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Wide", true, rftRegEdit4));
    EXPECT_TRUE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Wide", true, rftRegEdit5));
    // A quoted string is converted when the file is written: the writer refuses it there.
    ASSERT_TRUE(RegExportValue(&lines, "HKEY_CURRENT_USER", "Software\\Other\\Wide", "cjksz", true, rftRegEdit4));
    QByteArray bytes;
    // The same lines fail only when written as REGEDIT4 bytes. As REGEDIT5 they convert.
    EXPECT_FALSE(RegExportTextBytes(ToStringList(lines), rftRegEdit4, bytes));
    EXPECT_TRUE(RegExportTextBytes(ToStringList(lines), rftRegEdit5, bytes));
}

// Text whose first character is U+FEFF or U+FFFE is text like any other, in data and in names: the
// character is neither dropped as a byte-order mark nor a sign to swap the bytes after it.
TEST(RegExportLeadingMark, ComesBackByteForByteAndRegedit4RefusesIt)
{
    // The hive values begin with one of the two mark characters in several string types. Two of
    // them are listed as one with a mark and nothing after it, and one with the mark before a
    // swapped-looking order.
    test::TTempMachine m;
    m.User(R"([Software\\B] 1700000000
"sz"=hex(1):ff,fe,61,00,00,00
"swapped"=hex(1):fe,ff,00,61,00,00
"mark alone"=hex(1):ff,fe
"exp"=hex(2):ff,fe,25,00,41,00,25,00,00,00
"multi"=hex(7):fe,ff,61,00,00,00,00,00
)");
    m.Open();
    HKEY key = 0;
    // The key is opened with full access so that a value name and a subkey name starting with a
    // mark can be added through the API next to the hive values.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\B", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const QString markedName = QChar(0xFEFF) + QStringLiteral("named");
    const QString markedKey = QChar(0xFFFE) + QStringLiteral("sub");
    ASSERT_EQ(RegSetValueBytes(key, markedName, REG_BINARY, QByteArray("\x01\x02", 2)), ERROR_SUCCESS);
    HKEY sub = 0;
    ASSERT_EQ(RegCreateKeyExW(key, markedKey, 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    const QStringList names{"sz", "swapped", "mark alone", "exp", "multi", markedName};
    // The type and bytes of every value are recorded so they can be compared after the export,
    // delete and import round trip.
    std::vector<std::pair<DWORD, QByteArray>> before;
    for (const QString& name : names) {
        DWORD type = REG_NONE;
        QByteArray data;
        ASSERT_EQ(RegQueryValueBytes(key, name, &type, &data), ERROR_SUCCESS) << name.toStdString();
        before.emplace_back(type, data);
    }

    TRegExportEntry e;
    // A REG_SZ starting with U+FEFF still reads as quoted text. The mark is kept as the first
    // character of DataText.
    ASSERT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\B", "sz", rftRegEdit5, e), TRegReadResult::rrOk);
    EXPECT_FALSE(e.bHexData);
    EXPECT_EQ(e.DataText, QString(QChar(0xFEFF)) + "a");

    QString error;
    // C:\b.reg is the host file drive_c/b.reg, which is loaded further down.
    ASSERT_TRUE(RegExportKeyToFile("HKEY_CURRENT_USER", "Software\\B", "C:\\b.reg", rftRegEdit5, &error))
        << error.toStdString();
    // Every value and the marked subkey are removed first, so anything found afterwards can only
    // have come from the imported file.
    for (const QString& name : names)
        ASSERT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(key, markedKey), ERROR_SUCCESS);
    TRegKeyTree tree;
    // TRegKeyTree reads the file back and WriteToRegistry applies it, the same path an undo would
    // take.
    ASSERT_TRUE(tree.LoadFromFile(m.HostPath("drive_c/b.reg"), &error)) << error.toStdString();
    TRegTreeApplyResult applied;
    ASSERT_TRUE(tree.WriteToRegistry(applied));
    // Each value must come back with its original type and identical bytes. The bytes are compared
    // as hex so that a mismatch prints readably.
    for (qsizetype i = 0; i < names.size(); ++i) {
        DWORD type = REG_NONE;
        QByteArray data;
        ASSERT_EQ(RegQueryValueBytes(key, names[i], &type, &data), ERROR_SUCCESS) << names[i].toStdString();
        EXPECT_EQ(type, before[std::size_t(i)].first) << names[i].toStdString();
        EXPECT_EQ(data.toHex(), before[std::size_t(i)].second.toHex()) << names[i].toStdString();
    }
    // The subkey whose name starts with U+FFFE must exist again, so key names keep the mark as
    // well.
    EXPECT_EQ(RegOpenKeyExW(key, markedKey, 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);

    // Windows-1252 has no byte for either character: no REGEDIT4 text is made without it.
    for (const char* name : {"exp", "multi"})
        EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\B", name, rftRegEdit4, e),
                  TRegReadResult::rrFailed)
            << name;
    // With values that REGEDIT4 cannot hold, the whole file export is refused.
    EXPECT_FALSE(RegExportKeyToFile("HKEY_CURRENT_USER", "Software\\B", "C:\\b4.reg", rftRegEdit4, &error));
}

TEST_F(RegExportTest, GetValueDataTextTellsMissingFromUnreadable)
{
    Open("HKEY_CURRENT_USER\\Software\\Other\\Locked\tnone\n");
    TRegExportEntry e;
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other", "v", rftRegEdit5, e), TRegReadResult::rrOk);
    EXPECT_EQ(e.Kind, rekValue);
    EXPECT_EQ(e.RegType, REG_SZ);
    EXPECT_EQ(e.DataText, "1");
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other", "w", rftRegEdit5, e),
              TRegReadResult::rrValueMissing);
    EXPECT_EQ(e.Kind, rekDeleteValue);
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Nope", "w", rftRegEdit5, e),
              TRegReadResult::rrKeyMissing);
    EXPECT_EQ(e.Kind, rekDeleteKey);
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other\\Locked", "x", rftRegEdit5, e),
              TRegReadResult::rrFailed);
    EXPECT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\Other\\Locked\\Deep", "x", rftRegEdit5, e),
              TRegReadResult::rrFailed);
}

TEST(RegExportMultiSz, Regedit4WrapFallsOnlyInsideAString)
{
    // 25 string bytes that end a string: no wrap there; the next string's bytes count on.
    test::TTempMachine m;
    m.User(R"([Software\\M] 1700000000
"edge"=hex(7):61,00,62,00,63,00,64,00,65,00,66,00,67,00,68,00,69,00,6a,00,6b,00,6c,00,6d,00,6e,00,6f,00,70,00,71,00,72,00,73,00,74,00,75,00,76,00,77,00,78,00,79,00,00,00,7a,00,00,00,00,00
"empty"=hex(7):
"gap"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00
)");
    m.Open();
    TRegExportEntry e;
    // The REGEDIT4 form of a multi-string is each string's single bytes followed by 00, plus one
    // more 00 that ends the list.
    ASSERT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\M", "edge", rftRegEdit4, e), TRegReadResult::rrOk);
    // Worked through: 25 bytes, then 00, then one byte, then 00, then the final 00 make 29 bytes
    // in all. The byte text read here carries no wrap marker.
    EXPECT_EQ(e.DataText, "61,62,63,64,65,66,67,68,69,6A,6B,6C,6D,6E,6F,70,71,72,73,74,75,76,77,78,79,00,7A,00,00");
    ASSERT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\M", "empty", rftRegEdit4, e), TRegReadResult::rrOk);
    // An empty multi-string value reads as empty byte text, not as a failure.
    EXPECT_EQ(e.DataText, "");
    // An empty string inside the list keeps the strings after it.
    ASSERT_EQ(RegGetValueDataText("HKEY_CURRENT_USER", "Software\\M", "gap", rftRegEdit4, e), TRegReadResult::rrOk);
    // The empty string keeps its own 00, so the second string follows it instead of being cut off,
    // and the final 00 still closes the list.
    EXPECT_EQ(e.DataText, "61,00,00,62,00,00");
}

TEST_F(RegExportTest, WriteFileReplacesTheFileAndAFailedWriteKeepsTheOldOne)
{
    Open();
    TWStrList lines;
    ASSERT_TRUE(RegExportKey(&lines, "HKEY_CURRENT_USER", "Software\\Corvenna\\Export", true, rftRegEdit5));
    QString error;
    // The written file must match the same golden file that RegExportTextBytes matches, so writing
    // adds nothing to the bytes.
    ASSERT_TRUE(RegExportWriteFile(lines, "C:\\undo.reg", rftRegEdit5, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("drive_c/undo.reg")), ReadAll(Fixture("export_tree_v5.reg")));

    // Text that a REGEDIT4 file cannot hold is refused before anything is written.
    TWStrList wide;
    ASSERT_TRUE(RegExportValue(&wide, "HKEY_CURRENT_USER", "Software\\Other\\Wide", "cjksz", true, rftRegEdit4));
    // This refusal comes before anything is written, so the earlier undo.reg is still byte for
    // byte the golden text.
    EXPECT_FALSE(RegExportWriteFile(wide, "C:\\undo.reg", rftRegEdit4, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(m.HostPath("drive_c/undo.reg")), ReadAll(Fixture("export_tree_v5.reg")));

    // A folder that does not exist and an empty file name both fail without needing an error
    // pointer.
    EXPECT_FALSE(RegExportWriteFile(lines, "C:\\no such folder\\undo.reg", rftRegEdit5));
    EXPECT_FALSE(RegExportWriteFile(lines, "", rftRegEdit5));
}

TEST_F(RegExportTest, AStreamedExportIsTheFileOfTheListByteForByte)
{
    // Every key of the fixture, both formats: the file written as the keys are read is the one the
    // list makes (the golden files hold the same for the tree under Export).
    Open();
    // Because Open passes no security text, Locked is readable here. The last path adds stray
    // backslashes so that the streamed export also trims them.
    for (const TRegFileType ft : {rftRegEdit5, rftRegEdit4}) {
        for (const char* key : {"Software\\Corvenna\\Export", "Software\\Corvenna", "Software\\Other\\Locked",
                                "\\Software\\Corvenna\\Export\\Sub\\"}) {
            TWStrList lines;
            QString error;
            // The list and the stream are written to different files in every round, so the
            // comparison never reads a file left over from an earlier flavour or key.
            ASSERT_TRUE(RegExportKey(&lines, "HKEY_CURRENT_USER", key, true, ft, &error)) << error.toStdString();
            ASSERT_TRUE(RegExportWriteFile(lines, "C:\\list.reg", ft, &error)) << error.toStdString();
            ASSERT_TRUE(RegExportKeyToFile("HKEY_CURRENT_USER", key, "C:\\stream.reg", ft, &error))
                << key << ": " << error.toStdString();
            EXPECT_EQ(ReadAll(m.HostPath("drive_c/stream.reg")), ReadAll(m.HostPath("drive_c/list.reg")))
                << key << " " << int(ft);
        }
    }
    QString error;
    ASSERT_TRUE(
        RegExportKeyToFile("HKEY_CURRENT_USER", "Software\\Corvenna\\Export", "C:\\stream.reg", rftRegEdit4, &error));
    // The streamed REGEDIT4 export must also equal the golden file directly.
    EXPECT_EQ(ReadAll(m.HostPath("drive_c/stream.reg")), ReadAll(Fixture("export_tree_v4.reg")));
}

TEST_F(RegExportTest, AStreamedExportThatFailsKeepsTheOldFileAndLeavesNothing)
{
    // Only Deep is unreadable here, so the failure has to be found below Locked. The first export
    // must still succeed and leave out.reg equal to the golden file.
    Open("HKEY_CURRENT_USER\\Software\\Other\\Locked\\Deep\tnone\n");
    QString error;
    ASSERT_TRUE(
        RegExportKeyToFile("HKEY_CURRENT_USER", "Software\\Corvenna\\Export", "C:\\out.reg", rftRegEdit5, &error))
        << error.toStdString();
    const QByteArray old = ReadAll(m.HostPath("drive_c/out.reg"));
    ASSERT_EQ(old, ReadAll(Fixture("export_tree_v5.reg")));
    struct TCase
    {
        const char* what;
        const char* root;
        const char* key;
        TRegFileType type;
        const char* file;
        const char* says;
    };
    // Each case gives the text its error must contain. An empty text only requires a non-empty
    // error, since every string contains the empty one.
    const TCase cases[] = {
        {"an unreadable key deep in the tree", "HKEY_CURRENT_USER", "Software\\Other", rftRegEdit5, "C:\\out.reg",
         "Deep"},
        {"a missing key", "HKEY_CURRENT_USER", "Software\\Missing", rftRegEdit5, "C:\\out.reg", "does not exist"},
        {"text REGEDIT4 cannot hold", "HKEY_CURRENT_USER", "Software\\Other\\Wide", rftRegEdit4, "C:\\out.reg", ""},
        {"an unknown root", "HKCU", "Software\\Other", rftRegEdit5, "C:\\out.reg", "unknown root"},
        {"a missing folder", "HKEY_CURRENT_USER", "Software\\Other\\Wide", rftRegEdit5, "C:\\no such folder\\out.reg",
         "cannot write"},
        {"no file name", "HKEY_CURRENT_USER", "Software\\Other\\Wide", rftRegEdit5, "", ""},
    };
    for (const TCase& c : cases) {
        // The error is cleared before each call so that a message left from an earlier case cannot
        // satisfy the checks.
        error.clear();
        EXPECT_FALSE(RegExportKeyToFile(c.root, c.key, c.file, c.type, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(ReadAll(m.HostPath("drive_c/out.reg")), old) << c.what;
        // drive_c must hold out.reg alone, hidden files included, so a leftover temporary file
        // from a failed write fails the case.
        EXPECT_EQ(QDir(m.HostPath("drive_c")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("out.reg")})
            << c.what << ": nothing else is left";
    }
}

// A file that must be new is created whole or not at all, and never put over one that exists: two fixes
// given the same undo path, in this process or two, never lose the first one's file.
TEST_F(RegExportTest, AFileThatMustBeNewNeverReplacesOne)
{
    Open();
    TWStrList first;
    first.Add("Windows Registry Editor Version 5.00");
    first.Add("");
    first.Add("[HKEY_CURRENT_USER\\Software\\First]");
    TWStrList second;
    second.Add("Windows Registry Editor Version 5.00");
    second.Add("");
    second.Add("[HKEY_CURRENT_USER\\Software\\Second]");
    QString error;
    bool exists = true;
    // The fifth argument false forbids replacing. The out-flag reports false because no file was
    // there.
    ASSERT_TRUE(RegExportWriteFile(first, "C:\\undo.reg", rftRegEdit5, &error, false, &exists)) << error.toStdString();
    EXPECT_FALSE(exists);
    const QByteArray written = ReadAll(m.HostPath("drive_c/undo.reg"));
    // The second write to the same path is refused and reports that the file exists. The error
    // says exists already, and the first file's bytes stay unchanged.
    EXPECT_FALSE(RegExportWriteFile(second, "C:\\undo.reg", rftRegEdit5, &error, false, &exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(error.contains("exists already")) << error.toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("drive_c/undo.reg")), written);
    // No .tmp file may be left in drive_c, hidden ones included.
    EXPECT_TRUE(QDir(m.HostPath("drive_c")).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left";
    // Replacing stays what the caller asks for when it may.
    ASSERT_TRUE(RegExportWriteFile(second, "C:\\undo.reg", rftRegEdit5, &error, true, &exists));
    EXPECT_FALSE(exists);
    EXPECT_NE(ReadAll(m.HostPath("drive_c/undo.reg")), written);
}

// String data that is no clean text (NULs inside, no terminator, no bytes, an odd size) comes back
// byte for byte through an export and an import in either format, or the export refuses it with
// the reason: never is it written changed. Each value stands alone in its key, so one refusal
// leaves the others to be tried.
TEST(RegExportOddStrings, ComeBackExactlyOrAreRefused)
{
    struct TCase
    {
        const char* name;
        const char* data; // the value's line in the hive text
        // This field is false where REGEDIT4 must refuse the value. REGEDIT5 is expected to give
        // back every case.
        bool regedit4;    // whether REGEDIT4 text gives it back
    };
    const TCase cases[] = {
        {"clean", R"(hex(1):76,00,00,00)", true},
        {"hidden tail", R"(hex(1):76,00,69,00,73,00,00,00,68,00,69,00,64,00,00,00)", true},
        {"no terminator", R"(hex(1):61,00,62,00,63,00)", false},
        {"no bytes", R"(hex(1):)", false},
        {"odd size", R"(hex(1):61,00,62,00,00,00,7a)", false},
        {"double nul", R"(hex(1):61,00,62,00,00,00,00,00)", true},
        {"one odd byte", R"(hex(1):61)", false},
        {"expand hidden", R"(hex(2):25,00,41,00,25,00,00,00,6a,00,00,00)", true},
        {"expand no terminator", R"(hex(2):25,00,41,00,25,00)", false},
        {"expand no bytes", R"(hex(2):)", false},
        {"multi no final nul", R"(hex(7):61,00,00,00,62,00)", true},
        {"multi odd size", R"(hex(7):61,00,00,00,00,00,62)", false},
        {"multi after end", R"(hex(7):61,00,00,00,00,00,62,00,00,00,00,00)", true},
    };
    test::TTempMachine m;
    // Each case becomes a numbered subkey of Odd holding one value named after the case. The
    // doubled backslashes are the hive text's own escaping.
    QString hive = QStringLiteral("[Software\\\\Odd] 1700000000\n");
    for (int i = 0; i < int(std::size(cases)); ++i)
        hive += QStringLiteral("\n[Software\\\\Odd\\\\%1] 1700000000\n\"%2\"=%3\n")
                    .arg(i)
                    .arg(QString::fromLatin1(cases[i].name), QString::fromLatin1(cases[i].data));
    m.User(hive);
    m.Open();
    for (const TRegFileType ft : {rftRegEdit5, rftRegEdit4}) {
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const TCase& c = cases[i];
            const QString name = QString::fromLatin1(c.name);
            const QString path = QStringLiteral("Software\\Odd\\%1").arg(i);
            // The trace adds the case name and flavour to every failure inside this loop.
            SCOPED_TRACE(std::string(c.name) + (ft == rftRegEdit4 ? " REGEDIT4" : " version 5.00"));
            HKEY key = 0;
            // The key is opened with full access because the value is deleted and its bytes read
            // again later.
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
            DWORD type = REG_NONE;
            QByteArray before;
            ASSERT_EQ(RegQueryValueBytes(key, name, &type, &before), ERROR_SUCCESS);
            QString error;
            // Worked example: "odd size" is exact in REGEDIT5 but not in REGEDIT4, so there both
            // exports must fail.
            const bool exact = ft == rftRegEdit5 || c.regedit4;
            const bool written = RegExportKeyToFile("HKEY_CURRENT_USER", path, "C:\\odd.reg", ft, &error);
            // The lists of an undo file and a single value's export say the same.
            TWStrList lines;
            QString valueError;
            // The single-value export must succeed or fail exactly when the file export is
            // expected to, so both kinds of undo text agree.
            EXPECT_EQ(RegExportValue(&lines, "HKEY_CURRENT_USER", path, name, true, ft, &valueError), exact);
            // On refusal, both errors name the value and no odd.reg file may exist.
            if (!exact) {
                EXPECT_FALSE(written);
                EXPECT_TRUE(error.contains(name)) << error.toStdString();
                EXPECT_TRUE(valueError.contains(name)) << valueError.toStdString();
                EXPECT_FALSE(QFile::exists(m.HostPath("drive_c/odd.reg")));
                RegCloseKey(key);
                continue;
            }
            ASSERT_TRUE(written) << error.toStdString();
            // The value is deleted before the import, so a value that comes back was written by
            // the file.
            ASSERT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
            TRegKeyTree tree;
            ASSERT_TRUE(tree.LoadFromFile(m.HostPath("drive_c/odd.reg"), &error)) << error.toStdString();
            TRegTreeApplyResult applied;
            EXPECT_TRUE(tree.WriteToRegistry(applied));
            DWORD typeBack = REG_NONE;
            QByteArray back;
            EXPECT_EQ(RegQueryValueBytes(key, name, &typeBack, &back), ERROR_SUCCESS);
            EXPECT_EQ(typeBack, type);
            // Both the type and the hex of the bytes must equal the bytes read before the export.
            EXPECT_EQ(back.toHex(), before.toHex());
            RegCloseKey(key);
            // The file is removed so that the next case's check that no file exists is not fooled
            // by this one.
            ASSERT_TRUE(QFile::remove(m.HostPath("drive_c/odd.reg")));
        }
    }
}
