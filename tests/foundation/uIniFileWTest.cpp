/*
 * Tests TIniFileW, which loads an INI file of a temporary machine into memory, answers reads and
 * writes from that copy, and writes it back through UpdateFile or its destructor. The fixture
 * writes raw bytes under the machine's drive_c/data on the host and hands the object the matching
 * C:\data Windows path, so every expectation can compare exact file bytes. The cases cover the
 * line format, merging of repeated headers and keys, detected and forced encodings, number
 * parsing, escaping of texts that would break lines, and refusal of links, pipes, oversized and
 * unreadable files. Refusals are checked through notices collected by TakePendingHiveNotice.
 */
#include "foundation/uIniFileW.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uHiveList.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace cvn;

namespace {

using test::ReadAll;
using test::WriteAll;

// Reads a fixture from the ini folder under the directory named by CVN_FIXTURES; if the variable
// is unset, the path starts at /ini/.
QByteArray Fixture(const QString& name)
{
    return ReadAll(qEnvironmentVariable("CVN_FIXTURES") + QStringLiteral("/ini/") + name);
}

// Encodes each UTF-16 code unit by hand as low byte then high byte, after an FF FE mark unless
// mark is false; for example "A" becomes 41 00.
QByteArray Utf16Le(const QString& text, bool mark = true)
{
    QByteArray out = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar ch : text) {
        out.append(char(ch.unicode() & 0xFF));
        out.append(char(ch.unicode() >> 8));
    }
    return out;
}

// Copies the list into a QStringList so that gtest can compare it with QStringList literals and
// print it on failure.
QStringList Names(TWStrList& list)
{
    QStringList out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

/// INI files live in C:\data of a temporary machine and are named by their Windows paths.
class IniFileTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so every test opens its own machine with a data
    // folder that Host and Win address.
    void SetUp() override { m_machine.Folder("data").Open(); }
    QString Host(const QString& name) const { return m_machine.HostPath("drive_c/data/" + name); }
    static QString Win(const QString& name) { return "C:\\data\\" + name; }
    /// Writes the bytes as C:\data\<name>; returns the Windows path.
    QString Put(const QString& name, const QByteArray& bytes)
    {
        WriteAll(Host(name), bytes);
        return Win(name);
    }
    cvn::test::TTempMachine m_machine;
};

} // namespace

// [main] repeats [Main] in another case, so both count as one section under the first spelling;
// writing A, even with its old value, makes UpdateFile rewrite the file, and the second header
// goes away.
TEST_F(IniFileTest, RepeatedHeaderContinuesTheSectionAndIsWrittenMerged)
{
    const QString file = Put("a.ini", "[Main]\r\nA=1\r\n[main]\r\nB=2\r\n");
    TIniFileW ini(file);
    EXPECT_EQ(ini.SectionNames(), QStringList{"Main"});
    EXPECT_EQ(ini.ReadString("MAIN", "a", "x"), "1");
    EXPECT_EQ(ini.ReadString("main", "B", "x"), "2");
    ini.WriteString("Main", "A", "1");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("a.ini")), "[Main]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniFileTest, LinesAreParsedAsTheFormatSays)
{
    // The first line comes before any header, and the section contains a comment, an empty header,
    // a line without a key, an empty value, a repeated key in other case and a line of spaces.
    const QString file = Put("p.ini", "top line\r\n"
                                      "[S]\r\n"
                                      "key = value\r\n"
                                      "A=1\r\n"
                                      "; comment\r\n"
                                      "[]\r\n"
                                      "=x\r\n"
                                      "Empty=\r\n"
                                      "a=3\r\n"
                                      "   \r\n"
                                      "[ T ]\r\n");
    TIniFileW ini(file);
    // Lines before the first header form the section with the empty name; "[]" is not taken as a
    // header, and " T " keeps its spaces while lookups ignore case.
    EXPECT_EQ(ini.SectionNames(), (QStringList{"", "S", " T "}));
    EXPECT_EQ(ini.ReadString("", "top line", "d"), "d") << "a keyless line is no key";
    EXPECT_EQ(ini.ReadString("S", "key", "d"), " value") << "the value keeps its leading space";
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "3") << "a repeated key takes the later value";
    EXPECT_EQ(ini.ReadString("S", "Empty", "d"), "") << "an existing empty value is not the default";
    EXPECT_EQ(ini.ReadString("S", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("S", "", "d"), "d") << "an empty ident names no value";
    EXPECT_TRUE(ini.SectionExists(" t "));

    // ReadSection appends, so "kept" stays first. Each line of S then adds one name, and keyless
    // lines add an empty name. The repeated a=3 adds nothing because it updates the line of A.
    TWStrList names;
    names.Add("kept");
    ini.ReadSection("S", &names);
    EXPECT_EQ(Names(names), (QStringList{"kept", "key", "A", "", "", "", "Empty", ""}));
    TWStrList n2, v2;
    // Section names match in any case, and a keyless line comes back with its whole text as the
    // value, so names and values stay paired line by line.
    ASSERT_TRUE(ini.ReadSectionValues("s", &n2, &v2));
    EXPECT_EQ(Names(n2), (QStringList{"key", "A", "", "", "", "Empty", ""}));
    EXPECT_EQ(Names(v2), (QStringList{" value", "3", "; comment", "[]", "=x", "", "   "}));
    EXPECT_FALSE(ini.ReadSectionValues("nope", &n2, &v2));
}

// The empty ident names no value, so writing it changes neither the comment nor the "=x" line and
// adds nothing; A changes in place and B goes after the last line of S.
TEST_F(IniFileTest, WritingKeepsCommentsKeylessLinesAndTheirPlaces)
{
    const QString file = Put("c.ini", "[S]\r\n; comment\r\n=x\r\nA=1\r\n");
    TIniFileW ini(file);
    ini.WriteString("S", "", "must not land on the comment");
    ini.WriteString("S", "A", "2");
    ini.WriteString("S", "B", "3");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("c.ini")), "[S]\r\n; comment\r\n=x\r\nA=2\r\nB=3\r\n");
}

TEST_F(IniFileTest, SectionsListStartsWithTheLeadingSectionOnlyWhenThereAreLeadingLines)
{
    // ReadSections replaces the list's old contents, unlike ReadSection, and a blank line before
    // the first header does not make an empty-named section.
    TIniFileW headed(Put("h.ini", "\r\n[One]\r\nx=1\r\n\r\n[Two]\r\n"));
    TWStrList list;
    list.Add("old");
    EXPECT_TRUE(headed.ReadSections(&list));
    EXPECT_EQ(Names(list), (QStringList{"One", "Two"}));

    // A key line before any header does start the empty-named section.
    TIniFileW leading(Put("l.ini", "x=1\r\n[One]\r\n"));
    EXPECT_EQ(leading.SectionNames(), (QStringList{"", "One"}));
    EXPECT_EQ(leading.ReadString("", "x", ""), "1");
}

// The whole result is compared with the expected fixture, so every line that no write touches must
// keep its exact bytes.
TEST_F(IniFileTest, HandEditedAnsiFileKeepsEveryUntouchedByte)
{
    const QString file = Put("hand.ini", Fixture("hand-edited-ansi.ini"));
    {
        TIniFileW ini(file);
        EXPECT_EQ(ini.ReadString("Main", "Path", ""), QString::fromUtf8("C:\\Program Files\\Caf\u00e9"));
        EXPECT_EQ(ini.ReadString("Main", "Late", ""), " added later");
        EXPECT_EQ(ini.ReadString("Colors", "1", ""), "16777215");
        // Writes also find sections in any case; section New does not exist yet and is appended.
        ini.WriteBool("Main", "ShowSplashScreen", false);
        ini.WriteString("main", "Language", "deutsch.lan");
        ini.WriteInteger("COLORS", "2", 255);
        ini.WriteString("New", "X", "1");
    } // the destructor writes
    EXPECT_EQ(ReadAll(Host("hand.ini")), Fixture("hand-edited-ansi.expected.ini"));
}

// Each value is written back unchanged, yet the file is still rewritten, and its bytes must come
// out identical whatever encoding, line breaks or missing final break it had.
TEST_F(IniFileTest, UnchangedContentIsWrittenBackByteForByteInEveryEncoding)
{
    const QString text = QString::fromUtf8("[Main]\r\nName = Caf\u00e9 \u2713\r\n\r\n; note\r\n[Other]\r\nA=1");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        TTextFileType type;
    };
    const std::vector<Case> cases = {
        {"UTF-16LE with mark", Utf16Le(text), TTextFileType::ftUnicode_le},
        {"UTF-16LE without mark", Utf16Le(text, false), TTextFileType::ftUnknown},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), TTextFileType::ftUTF8},
        {"ANSI with the undefined bytes", QByteArray("[Main]\nName=\x81\x8D\x8F\x90\x9D\xE9\n"), TTextFileType::ftAnsi},
        {"CR line breaks", QByteArray("[Main]\rName=x\r\r[B]\rC=1\r"), TTextFileType::ftAnsi},
        {"UTF-16BE", Fixture("utf16be.ini"), TTextFileType::ftUnicode_be},
    };
    for (const Case& c : cases) {
        const QString file = Put("enc.ini", c.bytes);
        TIniFileW ini(file);
        // "?" is returned only if Name were missing, and every case holds a Name under Main.
        ini.WriteString("Main", "Name", ini.ReadString("Main", "Name", "?"));
        ASSERT_TRUE(ini.UpdateFile()) << c.what;
        EXPECT_EQ(ReadAll(Host("enc.ini")), c.bytes) << c.what;
    }
}

// The fixture is UTF-16BE; after a value is added, the result must equal a UTF-16BE expected
// fixture, not a converted copy.
TEST_F(IniFileTest, BigEndianFileIsReadAndStaysBigEndian)
{
    const QString file = Put("be.ini", Fixture("utf16be.ini"));
    TIniFileW ini(file);
    EXPECT_EQ(ini.ReadString("Main", "Name", ""), QString::fromUtf8("\u00dcn\u00efc\u00f8d\u00e9 \u2713"));
    ini.WriteString("Main", "Added", "ok");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("be.ini")), Fixture("utf16be.expected.ini"));
}

// An unmarked 8-bit file whose bytes are valid UTF-8 reads as UTF-8, and any other such file reads
// as ANSI. A file of ASCII only counts as ANSI, so the check mark is written there as "?".
// SetAnsiAsUTF8 forces UTF-8, and then invalid bytes read as U+FFFD and are written back in UTF-8.
TEST_F(IniFileTest, EightBitFilesAreUtf8WhenTheirBytesSaySoElseAnsi)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool utf8Setting;
        QString read;
        QByteArray written; // after B := check mark
    };
    const QByteArray utf8 = QString::fromUtf8("[S]\r\nA=\u00dcbersicht \u20ac\r\n").toUtf8();
    const std::vector<Case> cases = {
        {"UTF-8 without mark", utf8, false, QString::fromUtf8("\u00dcbersicht \u20ac"), utf8 + "B=\xE2\x9C\x93\r\n"},
        {"ANSI", QByteArray("[S]\r\nA=Caf\xE9\r\n"), false, QString::fromUtf8("Caf\u00e9"),
         QByteArray("[S]\r\nA=Caf\xE9\r\nB=?\r\n")},
        {"ASCII only", QByteArray("[S]\r\nA=x\r\n"), false, "x", QByteArray("[S]\r\nA=x\r\nB=?\r\n")},
        {"language file", QByteArray("[S]\r\nA=x\r\n"), true, "x", QByteArray("[S]\r\nA=x\r\nB=\xE2\x9C\x93\r\n")},
        {"language file, bad UTF-8", QByteArray("[S]\r\nA=\xE9\r\n"), true, QString(QChar(0xFFFD)),
         QByteArray("[S]\r\nA=\xEF\xBF\xBD\r\nB=\xE2\x9C\x93\r\n")},
    };
    for (const Case& c : cases) {
        {
            TIniFileW ini(Put("u.ini", c.bytes));
            // The setting is given before the first read in every case, and the destructor at the
            // end of the inner block writes B.
            ini.SetAnsiAsUTF8(c.utf8Setting);
            EXPECT_EQ(ini.ReadString("S", "A", ""), c.read) << c.what;
            ini.WriteString("S", "B", QString::fromUtf8("\u2713"));
        }
        EXPECT_EQ(ReadAll(Host("u.ini")), c.written) << c.what;
    }
}

// A file that does not exist yet is written as UTF-16LE with a mark unless a type is forced, and
// even a forced UTF-16BE yields UTF-16LE here.
TEST_F(IniFileTest, NewFileIsUtf16LeWithMarkUnlessATypeIsForced)
{
    struct Case
    {
        bool force;
        TTextFileType type;
        QByteArray bytes;
    };
    const QString text = "[Main]\r\nA=\u00e9\r\n";
    const std::vector<Case> cases = {
        {false, TTextFileType::ftAnsi, Utf16Le(text)}, // not forced: the default for a new file
        {true, TTextFileType::ftUnicode_le, Utf16Le(text)},
        {true, TTextFileType::ftAnsi, QByteArray("[Main]\r\nA=\xE9\r\n")},
        {true, TTextFileType::ftUTF8, QByteArray("\xEF\xBB\xBF[Main]\r\nA=\xC3\xA9\r\n")},
        {true, TTextFileType::ftUnicode_be, Utf16Le(text)},
    };
    for (const Case& c : cases) {
        // The file from the previous case is removed, so each case creates the file anew.
        QFile::remove(Host("new.ini"));
        TIniFileW ini(Win("new.ini"));
        ini.SetIniFileType(c.type, c.force);
        // Setting the type alone leaves the copy unmodified, so UpdateFile writes nothing and
        // returns false.
        EXPECT_FALSE(ini.UpdateFile()) << "nothing modified yet";
        ini.WriteString("Main", "A", "\u00e9");
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(ReadAll(Host("new.ini")), c.bytes) << int(c.type) << c.force;
        // A successful write clears Modified.
        EXPECT_FALSE(ini.Modified());
    }
}

// A forced type overrides the detected ANSI, so the existing byte E9 is converted to é in UTF-16LE
// along with the new line.
TEST_F(IniFileTest, ForcedTypeConvertsAnExistingFile)
{
    const QString file = Put("f.ini", "[Main]\r\nA=\xE9\r\n");
    TIniFileW ini(file);
    ini.SetIniFileType(TTextFileType::ftUnicode_le, true);
    ini.WriteString("Main", "B", "2");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("f.ini")), Utf16Le("[Main]\r\nA=\u00e9\r\nB=2\r\n"));
}

// The last line x=1 has no break, so one is added before the blank line that opens [B]; the file's
// LF style is used throughout, and the new last line again gets no break.
TEST_F(IniFileTest, NewSectionsGetOneBlankLineAndFileStyleIsKept)
{
    const QString file = Put("n.ini", "[A]\nx=1");
    TIniFileW ini(file);
    ini.WriteString("B", "y", "2");
    ini.WriteString("C", "z", "3");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("n.ini")), "[A]\nx=1\n\n[B]\ny=2\n\n[C]\nz=3") << "LF breaks, no final break";
}

TEST_F(IniFileTest, EraseSectionAndValueExists)
{
    // z= holds an empty value, which still exists; key names match in any case.
    const QString file = Put("e.ini", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=\r\n");
    TIniFileW ini(file);
    EXPECT_TRUE(ini.ValueExists("c", "Z"));
    EXPECT_FALSE(ini.ValueExists("c", "y"));
    EXPECT_FALSE(ini.ValueExists("D", "z"));
    // EraseSection ignores case and returns false once the section is gone; B's header, key and
    // trailing blank line go, while the blank line after x=1 stays with A.
    EXPECT_TRUE(ini.EraseSection("b"));
    EXPECT_FALSE(ini.EraseSection("b"));
    EXPECT_TRUE(ini.Modified());
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("e.ini")), "[A]\r\nx=1\r\n\r\n[C]\r\nz=\r\n");
}

TEST_F(IniFileTest, NumbersBooleansAndFloats)
{
    // HEX repeats hex in another case, so its value 0X1F replaces hex's, and the "hex" case below
    // reads 0X1F.
    const QString file = Put("num.ini", "[N]\r\n"
                                        "dec=31\r\n"
                                        "spaced = 31 \r\n"
                                        "hex=0x1F\r\n"
                                        "HEX=0X1F\r\n"
                                        "dollar=$1F\r\n"
                                        "neg=-5\r\n"
                                        "bad=x1F\r\n"
                                        "empty=\r\n"
                                        "big=2147483648\r\n"
                                        "allbits=$FFFFFFFF\r\n"
                                        "two=2\r\n"
                                        "float=2.5\r\n"
                                        "comma=2,5\r\n");
    TIniFileW ini(file);
    struct Case
    {
        const char* key;
        int expected;
    };
    // Spaces are trimmed, and 0x, 0X and $ mark hex digits. Junk, empty values and values beyond a
    // signed 32-bit integer give the default. $FFFFFFFF keeps all 32 bits and reads as -1, while
    // decimal 2147483648 is refused.
    for (const Case& c : std::vector<Case>{{"dec", 31},
                                           {"spaced", 31},
                                           {"hex", 31},
                                           {"dollar", 31},
                                           {"neg", -5},
                                           {"bad", 7},
                                           {"empty", 7},
                                           {"big", 7},
                                           {"allbits", -1},
                                           {"missing", 7}})
        EXPECT_EQ(ini.ReadInteger("N", c.key, 7), c.expected) << c.key;
    // ReadInt64 takes the value that is too large for ReadInteger.
    EXPECT_EQ(ini.ReadInt64("N", "big", 7), 2147483648LL);
    // Any nonzero number reads as true; x1F is no number, so ReadBool returns its default of true.
    EXPECT_TRUE(ini.ReadBool("N", "two", false));
    EXPECT_FALSE(ini.ReadBool("N", "missing", false));
    EXPECT_TRUE(ini.ReadBool("N", "bad", true));

    const QLocale saved;
    // Under a German default locale, the file still uses a dot, and a comma value is invalid.
    // WriteFloat keeps 15 significant digits, so one third becomes 0.333333333333333, and true is
    // written as 1.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "float", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "comma", -1), -1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "bad", -1), -1);
    ini.WriteFloat("N", "f", 45000.125);
    ini.WriteFloat("N", "third", 1.0 / 3.0);
    ini.WriteBool("N", "b", true);
    ini.WriteInt64("N", "i64", -9000000000LL);
    EXPECT_EQ(ini.ReadString("N", "f", ""), "45000.125");
    EXPECT_EQ(ini.ReadString("N", "third", ""), "0.333333333333333");
    EXPECT_EQ(ini.ReadString("N", "b", ""), "1");
    EXPECT_EQ(ini.ReadInt64("N", "i64", 0), -9000000000LL);
    EXPECT_EQ(QLocale().toString(2.5), "2,5") << "the program's own separator is unchanged";
    // The saved default locale is restored so later tests see the original one.
    QLocale::setDefault(saved);
}

TEST_F(IniFileTest, Utf8Accessors)
{
    // WriteStringUTF8 takes UTF-8 bytes, while ReadStringUTF8 returns bytes and passes the default
    // through unchanged; update on destroy is off, so this file is never written.
    TIniFileW ini(Win("u8.ini"));
    ini.WriteStringUTF8("S", "K", "\xE2\x9C\x93");
    EXPECT_EQ(ini.ReadString("S", "K", ""), QString::fromUtf8("\u2713"));
    EXPECT_EQ(ini.ReadStringUTF8("S", "missing", "d\xC3\xA9"), "d\xC3\xA9");
    ini.SetUpdateOnDestroy(false);
}

TEST_F(IniFileTest, ReloadDropsChangesAndAVanishedFileIsNotWrittenEmpty)
{
    const QString file = Put("r.ini", "[S]\r\nA=1\r\n");
    {
        TIniFileW ini(file);
        ini.WriteString("S", "A", "2");
        // Reload reads the file again and drops the unsaved change, which leaves Modified false.
        EXPECT_TRUE(ini.Reload());
        EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
        EXPECT_FALSE(ini.Modified());

        // Once the file is gone, Reload fails and leaves an empty, unmodified copy, so neither
        // UpdateFile nor the destructor creates an empty file in its place.
        ASSERT_TRUE(QFile::remove(Host("r.ini")));
        EXPECT_FALSE(ini.Reload());
        EXPECT_TRUE(ini.SectionNames().isEmpty());
        EXPECT_FALSE(ini.Modified());
        EXPECT_FALSE(ini.UpdateFile());
    }
    EXPECT_FALSE(QFile::exists(Host("r.ini"))) << "no empty file in place of the vanished one";
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndTheFirstWriteCreatesIt)
{
    {
        // A missing file loads as empty without failing, and nothing is written unless a value
        // changes.
        TIniFileW ini(Win("missing.ini"));
        EXPECT_EQ(ini.ReadString("S", "A", "d"), "d");
        EXPECT_TRUE(ini.Loaded());
        EXPECT_FALSE(ini.LoadFailed());
    }
    EXPECT_FALSE(QFile::exists(Host("missing.ini"))) << "nothing written without a change";
    {
        TIniFileW ini(Win("missing.ini"));
        ini.WriteString("S", "A", "1");
    }
    // The first write creates the file as UTF-16LE with a mark, the default for a new file.
    EXPECT_EQ(ReadAll(Host("missing.ini")), Utf16Le("[S]\r\nA=1\r\n"));
}

TEST_F(IniFileTest, UnreadableFileIsNeverReplacedByTheNewValuesAlone)
{
    // A settings file the program may not read. Root reads any file, so there a name that loops
    // back on itself stands in: it exists but cannot be opened.
    const QString host = Host("locked.ini");
    const bool root = ::geteuid() == 0;
    if (root) {
        // The link is named locked.ini and points at that same name, so resolving it never ends.
        ASSERT_EQ(::symlink("locked.ini", QFile::encodeName(host).constData()), 0);
    } else {
        WriteAll(host, "[S]\r\nKeep=me\r\n");
        // Mode 0 removes every permission, so a reader that is not root cannot open the file.
        ASSERT_EQ(::chmod(QFile::encodeName(host).constData(), 0), 0);
    }
    {
        TIniFileW ini(Win("locked.ini"));
        EXPECT_EQ(ini.ReadString("S", "Keep", "d"), "d");
        // LoadFailed keeps the memory copy apart from the file, so writes stay in memory,
        // UpdateFile refuses and Modified stays set.
        EXPECT_TRUE(ini.LoadFailed());
        ini.WriteString("S", "New", "1");
        EXPECT_EQ(ini.ReadString("S", "New", ""), "1") << "the memory copy still works";
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_TRUE(ini.Modified());
    } // nor does the destructor write
    if (root) {
        EXPECT_TRUE(QFileInfo(host).isSymLink()) << "the entry was not replaced";
    } else {
        // Read permission comes back only so the test can check that the content is unchanged.
        ASSERT_EQ(::chmod(QFile::encodeName(host).constData(), 0600), 0);
        EXPECT_EQ(ReadAll(host), "[S]\r\nKeep=me\r\n");
    }
}

// A file that is itself a symbolic link is never read and never written, neither through the link nor over
// it: whatever it leads to (a file of the user's outside the machine, a file inside it, nothing), its text
// never comes into the machine, the link and what it leads to stay as they were, and the user is told once,
// with the reason, that the settings it holds are not used.
TEST_F(IniFileTest, AFileThatIsALinkIsNeverReadNorWritten)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.path() + "/secret.ini";
    WriteAll(secret, "[Main]\r\nsecret=42\r\n");
    // Mode 0600 is checked after the rounds to show that nothing changed the target's mode through
    // the link.
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    Put("inside.ini", "[Main]\r\nsecret=42\r\n");
    const struct
    {
        const char* what;
        QString target;
    } cases[] = {
        {"a link to a file outside the machine", secret},
        {"a link to a file inside the machine", Host("inside.ini")},
        {"a link that leads nowhere", outside.path() + "/missing.ini"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("link%1.ini").arg(++n);
        (void)TakePendingHiveNotice(m_machine.Path());
        ASSERT_TRUE(QFile::link(c.target, Host(name)));
        const QByteArray targetBefore = QFile::exists(c.target) ? ReadAll(c.target) : QByteArray();
        // Two objects in turn open the same link. Both must fail the same way, and neither Reload
        // nor later writes may get past the refusal.
        for (int round = 0; round < 2; ++round) {
            TIniFileW ini(Win(name));
            EXPECT_EQ(ini.ReadString("Main", "secret", "d"), "d");
            EXPECT_TRUE(ini.SectionNames().isEmpty());
            EXPECT_TRUE(ini.LoadFailed());
            EXPECT_TRUE(ini.LoadError().contains("symbolic link")) << ini.LoadError().toStdString();
            // The error gives the reason without any of the target's content.
            EXPECT_FALSE(ini.LoadError().contains("42")) << ini.LoadError().toStdString();
            ini.WriteString("Main", "other", "1");
            EXPECT_FALSE(ini.UpdateFile());
            EXPECT_TRUE(ini.Reload() == false && ini.LoadFailed());
            ini.WriteString("Main", "other", "2");
        } // nor does the destructor write
        EXPECT_EQ(QFileInfo(Host(name)).symLinkTarget(), QFileInfo(c.target).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(Host(name)).isSymLink());
        // A link that leads nowhere has no target content to compare.
        if (!targetBefore.isEmpty()) {
            EXPECT_EQ(ReadAll(c.target), targetBefore);
        }
        EXPECT_FALSE(QFileInfo::exists(outside.path() + "/missing.ini")) << "nothing made through the link";
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Nothing in the machine but the file inside it holds the text, and nothing else was made.
        QStringList holding;
        // Every regular file under drive_c is searched for the secret. Links are skipped because
        // reading through them would find the target's text.
        for (QDirIterator it(m_machine.HostPath("drive_c"), QDir::Files | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString file = it.next();
            if (!QFileInfo(file).isSymLink() && ReadAll(file).contains("secret=42"))
                holding << file;
        }
        EXPECT_EQ(holding, QStringList{Host("inside.ini")});
        // Told once, with the reason.
        const QStringList told = TakePendingHiveNotice(m_machine.Path());
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains(Win(name)) && told[0].contains("symbolic link") && told[0].contains("not used"))
            << told[0].toStdString();
    }
}

// A file read while it was a regular one and put in place of by a link before it is written back: the write
// is refused, and the link and what it leads to stay as they are.
TEST_F(IniFileTest, ALinkPutInPlaceOfTheFileAfterItWasReadIsNotWrittenOver)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.path() + "/secret.ini";
    WriteAll(secret, "[Main]\r\nsecret=42\r\n");
    const QString file = Put("swapped.ini", "[Main]\r\nA=1\r\n");
    (void)TakePendingHiveNotice(m_machine.Path());
    {
        TIniFileW ini(file);
        EXPECT_EQ(ini.ReadString("Main", "A", "d"), "1");
        // The file is read as a regular file and only then replaced by a link, so the write must
        // look at the entry again rather than rely on the earlier load.
        ASSERT_TRUE(QFile::remove(Host("swapped.ini")));
        ASSERT_TRUE(QFile::link(secret, Host("swapped.ini")));
        ini.WriteString("Main", "B", "2");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_TRUE(ini.Modified());
    } // nor does the destructor write
    EXPECT_TRUE(QFileInfo(Host("swapped.ini")).isSymLink());
    EXPECT_EQ(ReadAll(secret), "[Main]\r\nsecret=42\r\n");
    // The refused write yields one notice that names the Windows path and the reason.
    const QStringList told = TakePendingHiveNotice(m_machine.Path());
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(file) && told[0].contains("symbolic link")) << told[0].toStdString();
}

// A write never widens a file's mode: the file written in place of another takes the other's mode.
TEST_F(IniFileTest, AFileWrittenAnewKeepsTheModeOfTheFileItReplaces)
{
    // Each mode is set on a fresh file and must survive the rewrite exactly, with no bits added
    // for group or others.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
        const QString file = Put("mode.ini", "[Main]\r\nA=1\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(Host("mode.ini")).constData(), mode), 0);
        {
            TIniFileW ini(file);
            ini.WriteString("Main", "B", "2");
            EXPECT_TRUE(ini.UpdateFile());
        }
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(Host("mode.ini")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(ReadAll(Host("mode.ini")), "[Main]\r\nA=1\r\nB=2\r\n");
    }
}

TEST_F(IniFileTest, FailedWriteKeepsTheOldFileAndTriesAgainLater)
{
    const QString file = Put("ro.ini", "[S]\r\nA=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Host("ro.ini")).constData(), 0444), 0); // read-only attribute
    TIniFileW ini(file);
    ini.WriteString("S", "A", "2");
    // The failed write keeps the change pending, and once the mode allows writing, the next
    // UpdateFile succeeds without a new WriteString.
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ReadAll(Host("ro.ini")), "[S]\r\nA=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Host("ro.ini")).constData(), 0644), 0);
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Host("ro.ini")), "[S]\r\nA=2\r\n");
    // One file remains in the folder after both the failed and the successful write.
    QDir dir(m_machine.HostPath("drive_c/data"));
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1) << "no temporary file left";
}

// The 256 bytes must map to 256 characters and back: 0xE9 gives é, 0x80 gives the euro sign, 0x81
// keeps its own value, and the check mark has no byte, so it comes back as "?".
TEST(AnsiLosslessTest, EveryByteComesBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = AnsiTextLossless(all);
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(AnsiBytesLossless(text), all);
    EXPECT_EQ(AnsiBytesLossless(QString::fromUtf8("\u2713")), "?");
}

// A section of many lines and a file of many sections are looked up by index: the answers are
// those of the line-by-line rules (any case, the first line of a key, a repeated key updating its
// first place, a repeated header joining its section), before and after writes and an erase.
TEST_F(IniFileTest, LargeSectionsAndManySectionsAnswerAsSmallOnes)
{
    QByteArray text = "[Big]\r\n";
    for (int i = 0; i < 400; ++i)
        text += "Key" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\r\n";
    // key7 repeats Key7 in another case, so it updates that key's first line; the comment and
    // blank line also belong to Big.
    text += "key7=again\r\n; a comment\r\n\r\n";
    for (int s = 0; s < 300; ++s)
        text += "[S" + QByteArray::number(s) + "]\r\nA=" + QByteArray::number(s) + "\r\n";
    // [big] comes after 300 other sections and joins Big, so KEY399 updates the existing key and
    // Extra is added to Big.
    text += "[big]\r\nKEY399=last\r\nExtra=1\r\n";
    TIniFileW ini(Put("big.ini", text));
    // Update on destroy is turned off, so the writes below stay in memory and only the lookups are
    // checked.
    ini.SetUpdateOnDestroy(false);
    EXPECT_EQ(ini.ReadString("BIG", "key0", "-"), "v0");
    EXPECT_EQ(ini.ReadString("Big", "KEY7", "-"), "again") << "a repeated key updates its first place";
    EXPECT_EQ(ini.ReadString("Big", "Key399", "-"), "last") << "a repeated header joins its section";
    EXPECT_EQ(ini.ReadString("Big", "extra", "-"), "1");
    EXPECT_EQ(ini.ReadString("Big", "Key400", "-"), "-");
    EXPECT_EQ(ini.ReadString("s299", "a", "-"), "299");
    EXPECT_EQ(ini.ReadString("S150", "A", "-"), "150");
    // The 300 S sections plus Big make 301, because the repeated [big] adds no name.
    EXPECT_EQ(ini.SectionNames().size(), 301);
    TWStrList names;
    ini.ReadSection("Big", &names);
    EXPECT_EQ(names.GetCount(), 402) << "400 keys, the comment line and Extra";
    ini.WriteString("big", "New", "n");
    ini.WriteString("BIG", "key5", "five");
    EXPECT_EQ(ini.ReadString("Big", "NEW", "-"), "n");
    EXPECT_EQ(ini.ReadString("Big", "Key5", "-"), "five");
    EXPECT_EQ(ini.ReadString("Big", "Key6", "-"), "v6");
    // After S10 is erased, lookups in S11 must still work; writing to s10 again appends the
    // section at the end under the new spelling.
    EXPECT_TRUE(ini.EraseSection("s10"));
    EXPECT_FALSE(ini.SectionExists("S10"));
    EXPECT_EQ(ini.ReadString("S11", "A", "-"), "11");
    ini.WriteString("s10", "B", "back");
    EXPECT_EQ(ini.ReadString("S10", "b", "-"), "back");
    EXPECT_EQ(ini.SectionNames().back(), "s10");
}

// An INI file over 16 MiB (sparse here) or a pipe in its place is refused with the reason and never
// written over; one just at the bound is read.
TEST_F(IniFileTest, FilesBeyondTheBoundOrNotRegularAreRefusedAndKept)
{
    const QString big = Put("big.ini", "[Main]\r\nA=1\r\n");
    // QFile::resize grows the file to one byte past kMaxTextFileBytes without writing data, so the
    // file stays sparse.
    ASSERT_TRUE(QFile::resize(Host("big.ini"), cvn::kMaxTextFileBytes + 1));
    // The entry named pipe.ini is a FIFO, not a regular file, and is refused with "cannot be
    // read".
    ASSERT_EQ(::mkfifo(QFile::encodeName(Host("pipe.ini")).constData(), 0644), 0);
    const struct
    {
        QString file;
        const char* why;
    } cases[] = {{big, "larger than 16 MiB"}, {Win("pipe.ini"), "cannot be read"}};
    for (const auto& c : cases) {
        TIniFileW ini(c.file);
        EXPECT_TRUE(ini.SectionNames().isEmpty()) << c.file.toStdString();
        EXPECT_TRUE(ini.LoadFailed()) << c.file.toStdString();
        EXPECT_TRUE(ini.LoadError().contains(QLatin1String(c.why))) << ini.LoadError().toStdString();
        ini.WriteString("Main", "B", "2");
        EXPECT_FALSE(ini.UpdateFile()) << c.file.toStdString();
    }
    // The size is unchanged, so the refused write did not replace the file.
    EXPECT_EQ(QFileInfo(Host("big.ini")).size(), cvn::kMaxTextFileBytes + 1);
    // A file of exactly kMaxTextFileBytes is accepted, and the zero bytes that follow A=1 do not
    // hide the key.
    ASSERT_TRUE(QFile::resize(Host("big.ini"), cvn::kMaxTextFileBytes));
    TIniFileW ini(big);
    EXPECT_FALSE(ini.LoadFailed()) << ini.LoadError().toStdString();
    EXPECT_EQ(ini.ReadString("Main", "A", "x"), "1");
}

TEST_F(IniFileTest, AWrittenFileReadsBackInTheEncodingItWasWrittenIn)
{
    // Texts whose bytes in the file's own encoding a reading would take for another encoding; the
    // file is then written so that the next reading gives every value as it was set. An empty
    // section name is the part before the first header.
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString section;
        QString ident;
        QString value;
    };
    // In ANSI, the value's bytes C3 A9 look like UTF-8. An empty section puts the key at the very
    // start of the file, where ÿþ or ï»¿ would look like a byte order mark. The unmarked UTF-16
    // file receives CJK characters that ANSI cannot hold.
    const std::vector<Case> cases = {
        {"ANSI, a value whose bytes form UTF-8", QByteArray("[Main]\r\nA=1\r\n"), "Main", "Name",
         QString::fromUtf8("\u00c3\u00a9")},
        {"ANSI, first bytes like a UTF-16 mark", QByteArray("[Main]\r\nA=1\r\n"), "", QString::fromUtf8("\u00ff\u00fe"),
         "x"},
        {"ANSI, first bytes like a UTF-8 mark", QByteArray("[Main]\r\nA=1\r\n"), "",
         QString::fromUtf8("\u00ef\u00bb\u00bf"), "x"},
        {"empty file, a value whose bytes form UTF-8", QByteArray(), "Main", "Name",
         QString::fromUtf8("x\u00c3\u00a9")},
        {"UTF-16 without mark, first characters beyond Latin", Utf16Le(QStringLiteral("[Main]\r\nA=1\r\n"), false), "",
         QString::fromUtf8("\u4e2d\u6587"), "x"},
    };
    for (const Case& c : cases) {
        const QString file = Put("back.ini", c.bytes);
        {
            TIniFileW ini(file);
            ini.WriteString(c.section, c.ident, c.value);
            ASSERT_TRUE(ini.UpdateFile()) << c.what;
        }
        TIniFileW again(file);
        again.SetUpdateOnDestroy(false);
        EXPECT_EQ(again.ReadString(c.section, c.ident, "?"), c.value) << c.what;
        // The empty file has no A=1 to check.
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(again.ReadString("Main", "A", "?"), QStringLiteral("1")) << c.what;
        }
    }
}

// Whatever a section name, key name or value holds, it reads back as it was written and never becomes a
// line of its own: a line break, "=" in a key name, spaces at its ends, a leading "[" or the escape mark
// itself. Texts that need no escape are written as before, in every encoding.
TEST_F(IniFileTest, EveryTextReadsBackAsItWasGivenAndNoneBecomesALineOfItsOwn)
{
    // Texts that begin with this mark, or hold line breaks, must be escaped when written and
    // unescaped when read.
    const QChar mark(char16_t(0xFDD0));
    const struct
    {
        const char* what;
        QString section;
        QString key;
        QString value;
    } cases[] = {
        {"a value that would make a section of its own", "S", "K", "first\r\n[Injected]\r\nUndoPath=Z:\\tmp"},
        {"a value holding a lone LF, a lone CR and a NUL", "S", "K", QStringLiteral("a\nb\rc") + QChar(u'\0') + "d"},
        {"a value ending in a line break", "S", "K", "C:\\new\\x\r\n"},
        {"a value that begins with the mark", "S", "K", mark + QStringLiteral("\\u000D")},
        {"a value name holding CR LF", "excl_ie", "HKEY_CURRENT_USER\\Software\\X\\\\first\r\nsecond\\", "why"},
        {"a key name holding the separator", "S", "a=b", "c"},
        {"a key name with spaces at its ends and a header's form", "S", "  [x ", "y]"},
        {"a section name holding a line break", "S\r\nUndoPath=Z:\\tmp", "K", "v"},
        {"a section name that begins with the mark", mark + QStringLiteral("S"), "K", "v"},
    };
    const struct
    {
        const char* name;
        bool force;
        TTextFileType type;
    } encodings[] = {
        {"UTF-16", false, TTextFileType::ftUnicode_le},
        {"UTF-8", true, TTextFileType::ftUTF8},
        {"ANSI", true, TTextFileType::ftAnsi},
    };
    // Every case runs in each encoding: UTF-16 is the default for a new file, while UTF-8 and ANSI
    // are forced.
    for (const auto& e : encodings)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(e.name) + ": " + c.what);
            QFile::remove(Host("esc.ini"));
            {
                TIniFileW ini(Win("esc.ini"));
                ini.SetIniFileType(e.type, e.force);
                ini.WriteString("Main", "Plain", "C:\\tmp\\new");
                ini.WriteString(c.section, c.key, c.value);
                ASSERT_TRUE(ini.UpdateFile());
            }
            TIniFileW ini(Win("esc.ini"));
            ini.SetUpdateOnDestroy(false);
            // Exactly Main and the case's section exist, so no part of the texts turned into a
            // header of its own.
            EXPECT_EQ(ini.SectionNames(), (QStringList{"Main", c.section}));
            EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.value);
            TWStrList names;
            ini.ReadSection(c.section, &names);
            // The section holds one key name only, so neither the key nor the value became a line.
            EXPECT_EQ(Names(names), QStringList{c.key});
            EXPECT_EQ(ini.ReadString("Main", "Plain", "-"), "C:\\tmp\\new");
            EXPECT_FALSE(ini.ValueExists("Injected", "UndoPath"));
            EXPECT_FALSE(ini.ValueExists("S", "UndoPath"));
            // Written back unchanged, it stays as it is.
            const QByteArray bytes = ReadAll(Host("esc.ini"));
            // Writing the same value again and letting UpdateFile rewrite must give identical
            // bytes, so escaping is stable across a rewrite.
            ini.WriteString("Main", "Plain", "C:\\tmp\\new");
            ini.SetUpdateOnDestroy(true);
            ASSERT_TRUE(ini.UpdateFile());
            EXPECT_EQ(ReadAll(Host("esc.ini")), bytes);
        }
}

// The escape changes nothing a file of the plain form holds: a text that merely begins with the mark, or
// looks like an escaped text without being exactly one, is read as it stands (and written back so that it
// reads so again); plain texts are written as before, byte for byte.
TEST_F(IniFileTest, TextsOfThePlainFormAndNearEscapesReadAsTheyStand)
{
    const QString mark(QChar(char16_t(0xFDD0)));
    const QString text = "[S]\r\nPath=C:\\new\\tab\\u000D\r\nA=" + mark + "plain\r\nB=" + mark + "bad\\q\r\nC=" + mark +
                         "\\u000d\r\nD=" + mark + "\\u0041\r\n";
    TIniFileW ini(Put("near.ini", Utf16Le(text)));
    EXPECT_EQ(ini.ReadString("S", "Path", "-"), "C:\\new\\tab\\u000D");
    EXPECT_EQ(ini.ReadString("S", "A", "-"), mark + "plain");
    EXPECT_EQ(ini.ReadString("S", "B", "-"), mark + "bad\\q");
    EXPECT_EQ(ini.ReadString("S", "C", "-"), mark + "\\u000d") << "not the exact form: lower-case digits";
    EXPECT_EQ(ini.ReadString("S", "D", "-"), mark + "\\u0041") << "not the exact form: \"A\" needs no escape";
    ini.WriteString("S", "New", "x");
    ASSERT_TRUE(ini.UpdateFile());
    // The file keeps its plain lines byte for byte; the marked values may be written in another
    // form, so the loop below compares the values read back instead of bytes.
    EXPECT_TRUE(ReadAll(Host("near.ini")).startsWith(Utf16Le("[S]\r\nPath=C:\\new\\tab\\u000D\r\nA=")));
    TIniFileW again(Win("near.ini"));
    again.SetUpdateOnDestroy(false);
    for (const char* key : {"Path", "A", "B", "C", "D", "New"})
        EXPECT_EQ(again.ReadString("S", key, "-"), ini.ReadString("S", key, "+")) << key;
}
