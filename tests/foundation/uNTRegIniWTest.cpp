// INI-style access to one registry key: creation and the read-only fallback, typed values stored as
// text, sections as subkeys.

#include "foundation/uNTRegIniW.h"

#include "foundation/uUnicodeStringList.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <clocale>

using namespace cvn;

namespace {

// Each test gets a fresh user hive. It holds the main key with one top-level value, its subkeys
// Main (typed text values plus Nested) and Other, and two keys whose access is limited by the key
// security file written below.
class NTRegIniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.User(R"([Software\\Valcor Software\\CVN\\5.1] 1700000000
"Top"="t"

[Software\\Valcor Software\\CVN\\5.1\\Main] 1700000000
"Hex"="0x1F"
"HexUp"="0X1F"
"Dec"="31"
"NoPrefix"="x1F"
"Dollar"="$1f"
"Neg"="-12"
"HexAll"="0xFFFFFFFF"
"Big"="4294967296"
"Empty"=""
"Spaced"=" 5"
"Two"="2"
"Text"="abc"
"Float"="2.5"
"Exp"="1e3"
"Int64"="9000000000"
"Bin"=hex:31,00,32,00,00,00

[Software\\Valcor Software\\CVN\\5.1\\Main\\Nested] 1700000000
"n"="1"

[Software\\Valcor Software\\CVN\\5.1\\Other] 1700000000

[Software\\ReadOnly] 1700000000

[Software\\ReadOnly\\Main] 1700000000
"Value"="7"

[Software\\Locked] 1700000000
)");
        // Each line holds a full key path and an access level separated by a tab. ro makes
        // Software\ReadOnly readable only, and none leaves Software\Locked unopenable, as the last
        // two tests check.
        QFile f(m.HostPath("corvenna-keysecurity.txt"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HKEY_CURRENT_USER\\Software\\ReadOnly\tro\nHKEY_CURRENT_USER\\Software\\Locked\tnone\n");
        f.close();
        // The machine opens after the file exists, so it sees these access rules.
        m.Open();
    }

    // Copies the list into a QStringList so that the whole contents compare in one expectation.
    static QStringList Names(const TWStrList& l)
    {
        QStringList out;
        for (const QString& s : l)
            out << s;
        return out;
    }

    const QString key = QStringLiteral("Software\\Valcor Software\\CVN\\5.1");
    test::TTempMachine m;
};

} // namespace

TEST_F(NTRegIniTest, ReadsIntegersInDecimalAndHexadecimal)
{
    // The key exists and has no access rule, so it opens writable, and FileName reports the key
    // path.
    TNTRegIniFileW ini(key);
    EXPECT_FALSE(ini.ReadOnly());
    EXPECT_EQ(ini.FileName(), key);
    struct
    {
        const char* ident;
        int expected;
    } const table[] = {{"Hex", 31},  {"HexUp", 31},  {"Dec", 31},   {"NoPrefix", -5}, {"Dollar", 31},
                       {"Neg", -12}, {"HexAll", -1}, {"Big", -5},   {"Empty", -5},    {"Missing", -5},
                       {"Text", -5}, {"Spaced", -5}, {"Float", -5}, {"Int64", -5}};
    for (const auto& row : table)
        EXPECT_EQ(ini.ReadInteger("Main", row.ident, -5), row.expected) << row.ident;
    EXPECT_EQ(ini.ReadInteger("Missing", "Dec", 9), 9);
    EXPECT_EQ(ini.ReadInt64("Main", "Int64", 0), 9000000000LL);
    // ReadInt64 takes the same hex text without wrapping, so 0xFFFFFFFF reads as 4294967295 there.
    EXPECT_EQ(ini.ReadInt64("Main", "HexAll", 0), 0xFFFFFFFFLL);
    EXPECT_EQ(ini.ReadInt64("Main", "Text", 3), 3);
}

TEST_F(NTRegIniTest, BooleansAndStrings)
{
    TNTRegIniFileW ini(key);
    // Any nonzero number is true. Text that is not a number gives back the default, whichever it
    // is.
    EXPECT_TRUE(ini.ReadBool("Main", "Two", false));
    EXPECT_TRUE(ini.ReadBool("Main", "Text", true));
    EXPECT_FALSE(ini.ReadBool("Main", "Text", false));
    // ReadBoolA accepts hex too, and 0x1F is nonzero.
    EXPECT_TRUE(ini.ReadBoolA("Main", "Hex", false));
    // Booleans are stored as the text 1 or 0.
    ini.WriteBool("Main", "Flag", true);
    EXPECT_EQ(ini.ReadString("Main", "Flag", ""), "1");
    ini.WriteBool("Main", "Flag", false);
    EXPECT_EQ(ini.ReadString("Main", "Flag", ""), "0");
    EXPECT_FALSE(ini.ReadBool("Main", "Flag", true));

    EXPECT_EQ(ini.ReadString("Main", "Text", "d"), "abc");
    EXPECT_EQ(ini.ReadString("Main", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "d"), "d");
    // A missing section gives the default, just as a missing value does.
    EXPECT_EQ(ini.ReadString("Nope", "Text", "d"), "d");
    // The key itself is the empty section.
    EXPECT_EQ(ini.ReadString("", "Top", "d"), "t");
    // Raw data of another type comes back as its code units.
    EXPECT_EQ(ini.ReadString("Main", "Bin", "d"), QString::fromUtf16(u"12\0", 3));
    // UTF-8 bytes are stored as UTF-16 text and can be read back either way.
    ini.WriteStringUTF8("Main", "Utf",
                        "Gr\xc3\xbc\xc3\x9f"
                        "e");
    EXPECT_EQ(ini.ReadString("Main", "Utf", ""), QString::fromUtf16(u"Grüße"));
    EXPECT_EQ(ini.ReadStringUTF8("Main", "Utf", ""), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                "e"));
    EXPECT_EQ(ini.ReadStringUTF8("Main", "Missing", "d\xc3\xbc"), QByteArray("d\xc3\xbc"));
}

TEST_F(NTRegIniTest, WritersCreateSectionsAndStoreText)
{
    TNTRegIniFileW ini(key);
    // Writers create every missing section level, here New and New\Deep, and store numbers as
    // decimal text.
    ini.WriteInteger("New\\Deep", "I", -42);
    ini.WriteInt64("New\\Deep", "L", 1LL << 40);
    // 0.1 is stored in its shortest form, with no trailing digits.
    ini.WriteFloat("New\\Deep", "F", 0.1);
    EXPECT_TRUE(ini.SectionExists("New\\Deep"));
    EXPECT_EQ(ini.ReadString("New\\Deep", "I", ""), "-42");
    EXPECT_EQ(ini.ReadString("New\\Deep", "L", ""), "1099511627776");
    EXPECT_EQ(ini.ReadString("New\\Deep", "F", ""), "0.1");
    EXPECT_EQ(ini.ReadInteger("New\\Deep", "I", 0), -42);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("New\\Deep", "F", 0), 0.1);
    EXPECT_TRUE(ini.ValueExists("New\\Deep", "I"));
    EXPECT_FALSE(ini.ValueExists("New\\Deep", "Nope"));
    EXPECT_FALSE(ini.ValueExists("Nope", "I"));
    // The object's own key is still the current key afterwards.
    EXPECT_EQ(ini.CurrentPath(), key);
    // A section beginning with a backslash is taken from the root.
    ini.WriteString("\\Software\\Elsewhere", "v", "x");
    // A section with a leading backslash is absolute, so the same path without it, taken under the
    // main key, does not exist.
    EXPECT_TRUE(ini.SectionExists("\\Software\\Elsewhere"));
    EXPECT_FALSE(ini.SectionExists("Software\\Elsewhere"));
}

TEST_F(NTRegIniTest, FloatsUseAPointWhateverTheLocale)
{
    TNTRegIniFileW ini(key);
    // The process locale is saved here and restored at the end, since setlocale changes it for the
    // whole process.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A system without the German locale skips only the comma check, and the point checks still
    // run.
    const bool haveComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Float", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Exp", 0), 1000.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Text", 7.5), 7.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Empty", 7.5), 7.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Missing", 7.5), 7.5);
    ini.WriteFloat("Main", "Out", 2.5);
    EXPECT_EQ(ini.ReadString("Main", "Out", ""), "2.5");
    if (haveComma) {
        // The program's own separator is left as it was.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 2.5);
        EXPECT_STREQ(buf, "2,5");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(NTRegIniTest, SectionsAndErasing)
{
    TNTRegIniFileW ini(key);
    TWStrList list;
    list.Add("stale");
    // The stale entry is replaced, and only direct subkeys are listed, so Nested, under Main, is
    // not.
    ini.ReadSections(&list);
    EXPECT_EQ(Names(list), QStringList({"Main", "Other"}));
    // ReadSection lists the value names of a nested section path. A missing section leaves the
    // list empty.
    ini.ReadSection("Main\\Nested", &list);
    EXPECT_EQ(Names(list), QStringList{"n"});
    ini.ReadSection("Missing", &list);
    EXPECT_TRUE(Names(list).isEmpty());

    ini.DeleteKey("Main", "Two");
    EXPECT_FALSE(ini.ValueExists("Main", "Two"));
    // Deleting a value from a missing section is accepted without error.
    ini.DeleteKey("Missing", "Two");

    // Erasing a section removes its subkeys with it, and erasing it again returns false.
    EXPECT_TRUE(ini.EraseSection("Main"));
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_FALSE(ini.SectionExists("Main\\Nested"));
    EXPECT_TRUE(ini.SectionExists("Other"));
    EXPECT_FALSE(ini.EraseSection("Main"));
}

TEST_F(NTRegIniTest, CreatesAMissingKey)
{
    // A key that does not exist is created, so the object is still writable.
    TNTRegIniFileW ini("Software\\Valcor Software\\CVN\\6.0");
    EXPECT_FALSE(ini.ReadOnly());
    EXPECT_TRUE(ini.KeyExists("\\Software\\Valcor Software\\CVN\\6.0"));
}

TEST_F(NTRegIniTest, AReadOnlyKeyReadsAndRefusesEveryWrite)
{
    // The ro rule opens the key for reading only. Reads work, and every write, erase or delete
    // throws ERegistryException.
    TNTRegIniFileW ini("Software\\ReadOnly");
    EXPECT_TRUE(ini.ReadOnly());
    EXPECT_EQ(ini.ReadInteger("Main", "Value", 0), 7);
    EXPECT_TRUE(ini.SectionExists("Main"));
    try {
        ini.WriteString("Main", "Value", "8");
        FAIL() << "write accepted";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Cannot write into registry key \"Software\\ReadOnly\" - it was opened as read-only");
    }
    EXPECT_THROW(ini.WriteInteger("Main", "Value", 8), ERegistryException);
    EXPECT_THROW(ini.WriteBool("Main", "Value", true), ERegistryException);
    EXPECT_THROW(ini.EraseSection("Main"), ERegistryException);
    EXPECT_THROW(ini.DeleteKey("Main", "Value"), ERegistryException);
    EXPECT_THROW(ini.CheckWritable(), ERegistryException);
    EXPECT_EQ(ini.ReadString("Main", "Value", ""), "7");
}

TEST_F(NTRegIniTest, AKeyThatCannotBeOpenedRaises)
{
    try {
        // With access none the constructor itself throws, so no object is ever made.
        TNTRegIniFileW ini("Software\\Locked");
        FAIL() << "opened";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Cannot open registry key \"Software\\Locked\"");
    }
}
