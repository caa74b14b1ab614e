// Root-key names and numbers, full-path splitting, and the key tests.

#include "foundation/uNTReg.h"

#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;

// Each row is checked in every direction: both string forms of the name, the handle, and the
// numeric id, which runs 1 to 6 in table order. For example, HKEY_USERS maps to id 4, and
// RootIdToNameA(4) gives back "HKEY_USERS".
TEST(RootKeyNames, TableBothWays)
{
    struct
    {
        HKEY key;
        const char* name;
        int id;
    } const table[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", 1},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", 2},
                       {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", 3},   {HKEY_USERS, "HKEY_USERS", 4},
                       {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", 5}, {HKEY_DYN_DATA, "HKEY_DYN_DATA", 6}};
    for (const auto& row : table) {
        EXPECT_EQ(RootKeyToNameW(row.key), row.name);
        EXPECT_EQ(RootKeyToNameA(row.key), QByteArray(row.name));
        EXPECT_EQ(RootKeyFromNameW(row.name), row.key);
        EXPECT_EQ(RootKeyFromNameA(row.name), row.key);
        EXPECT_EQ(RootKeyToId(row.key), row.id);
        EXPECT_EQ(RootIdToKey(row.id), row.key);
        EXPECT_EQ(RootIdToNameA(row.id), QByteArray(row.name));
    }
}

// Name lookup folds case but only accepts the full name. Anything else gives a null handle, and
// any handle outside the table gives an empty name and id 255.
TEST(RootKeyNames, UnknownNamesAndHandles)
{
    EXPECT_EQ(RootKeyFromNameW("hkey_local_machine"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RootKeyFromNameA("Hkey_Users"), HKEY_USERS);
    // Abbreviations are not recognised.
    EXPECT_EQ(RootKeyFromNameW("HKLM"), HKEY(0));
    EXPECT_EQ(RootKeyFromNameW(""), HKEY(0));
    // The name must be the whole string, so even a trailing separator makes it unknown.
    EXPECT_EQ(RootKeyFromNameW("HKEY_LOCAL_MACHINE\\"), HKEY(0));
    // Only ASCII letters fold: the Kelvin sign is no "K".
    EXPECT_EQ(RootKeyFromNameW(QString::fromUtf16(u"H\u212AEY_USERS")), HKEY(0));
    EXPECT_EQ(RootKeyToNameW(HKEY_PERFORMANCE_DATA), "");
    // 255 is the id for any handle not in the table, the null handle included.
    EXPECT_EQ(RootKeyToId(HKEY_PERFORMANCE_DATA), 255);
    EXPECT_EQ(RootKeyToId(0), 255);
    EXPECT_EQ(RootIdToKey(0), HKEY(0));
    // Only ids 1 to 6 map back to a handle; 0 and 7 fall outside and give null.
    EXPECT_EQ(RootIdToKey(7), HKEY(0));
    EXPECT_EQ(RootIdToNameA(255), QByteArray());
}

// The root name is found only at the start, after an optional "[", an optional leading segment
// such as "Computer", or both. It must end at a separator or at the end of the text, and unlike
// RootKeyFromNameW it is case-sensitive. Separators, "]", spaces and ")" between the root and the
// key are skipped, so "HKEY_CURRENT_CONFIG\\\\] )System" yields "System", while a trailing "]"
// stays in the key path.
TEST(SplitRegPathW, AnchorsTheRootNameAtTheStart)
{
    struct
    {
        const char16_t* path;
        bool ok;
        HKEY root;
        const char* rootName;
        const char16_t* keyPath;
    } const table[] = {
        {u"[HKEY_CURRENT_USER\\Software\\X]", true, HKEY_CURRENT_USER, "HKEY_CURRENT_USER", u"Software\\X]"},
        {u"My Computer\\HKEY_USERS\\.DEFAULT", true, HKEY_USERS, "HKEY_USERS", u".DEFAULT"},
        {u"Computer\\HKEY_LOCAL_MACHINE\\Software", true, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", u"Software"},
        {u"[Computer\\HKEY_CLASSES_ROOT\\.txt]", true, HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", u".txt]"},
        {u"HKEY_LOCAL_MACHINE", true, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", u""},
        {u"HKEY_CURRENT_CONFIG\\\\] )System", true, HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", u"System"},
        {u"HKEY_DYN_DATA\\X", true, HKEY_DYN_DATA, "HKEY_DYN_DATA", u"X"},
        // A root name inside the key path belongs to a key name.
        {u"HKEY_USERS\\S-1-5-21\\Software\\HKEY_CLASSES_ROOT", true, HKEY_USERS, "HKEY_USERS",
         u"S-1-5-21\\Software\\HKEY_CLASSES_ROOT"},
        {u"HKEY_CURRENT_USER\\Software\\HKEY_LOCAL_MACHINE\\X", true, HKEY_CURRENT_USER, "HKEY_CURRENT_USER",
         u"Software\\HKEY_LOCAL_MACHINE\\X"},
        {u"Software\\Classes\\HKEY_USERS\\x", false, 0, "", u""},
        {u"Software\\X", false, 0, "", u""},
        {u"xHKEY_USERS\\x", false, 0, "", u""},
        {u"HKEY_CURRENT_USERX\\x", false, 0, "", u""},
        {u"hkey_local_machine\\x", false, 0, "", u""},
        {u"[-HKEY_LOCAL_MACHINE\\x]", false, 0, "", u""},
        {u"", false, 0, "", u""},
    };
    for (const auto& row : table) {
        // Sentinel values let the failure branch prove that a rejected path leaves every output
        // argument unchanged.
        HKEY root = 12345;
        QString keyPath = "untouched";
        QString rootName = "untouched";
        const QString path = QString::fromUtf16(row.path);
        // The path is streamed so that a failure names its row.
        EXPECT_EQ(SplitRegPathW(path, root, keyPath, rootName), row.ok) << path.toStdString();
        if (row.ok) {
            EXPECT_EQ(root, row.root) << path.toStdString();
            EXPECT_EQ(rootName, row.rootName) << path.toStdString();
            EXPECT_EQ(keyPath, QString::fromUtf16(row.keyPath)) << path.toStdString();
        } else {
            EXPECT_EQ(root, HKEY(12345));
            EXPECT_EQ(keyPath, "untouched");
            EXPECT_EQ(rootName, "untouched");
        }
    }
}

namespace {

// The user hive holds Software\T, with "v" and a default value, and its subkey Locked. The
// security file, written before Open(), gives Locked the access "none", and the tests below expect
// it to exist yet refuse opening.
class RegKeyTestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.User(R"([Software\\T] 1700000000
"v"="1"
@="d"

[Software\\T\\Locked] 1700000000
"x"="y"
)");
        QFile f(m.HostPath("corvenna-keysecurity.txt"));
        // ASSERT in SetUp stops the test before the machine is opened without the security file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HKEY_CURRENT_USER\\Software\\T\\Locked\tnone\n");
        f.close();
        m.Open();
    }
    test::TTempMachine m;
};

} // namespace

// Existence is checked without opening the key itself. Matching ignores case and leading or
// trailing backslashes.
TEST_F(RegKeyTestsTest, KeyExistsWithoutAccessToTheKey)
{
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\T\\Locked"));
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "\\software\\t\\LOCKED\\"));
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\T\\"));
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "Software"));
    EXPECT_FALSE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\T\\Missing"));
    EXPECT_FALSE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\Missing\\T"));
    // Below a key that cannot be opened nothing can be seen.
    EXPECT_FALSE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\T\\Locked\\Any"));
    // An empty path, or backslashes only, tests the base key itself.
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, ""));
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "\\\\"));
    // A null base handle fails even when the path is empty.
    EXPECT_FALSE(RegKeyExistsW(HKEY(0), ""));
}

TEST_F(RegKeyTestsTest, ValueExistsAndCreateSubKey)
{
    EXPECT_TRUE(RegValueExistsW(HKEY_CURRENT_USER, "\\Software\\T\\", "v"));
    // An empty name tests the default value written as @ in the hive.
    EXPECT_TRUE(RegValueExistsW(HKEY_CURRENT_USER, "Software\\T", ""));
    EXPECT_FALSE(RegValueExistsW(HKEY_CURRENT_USER, "Software\\T", "w"));
    // The value exists, but Locked cannot be opened to read it.
    EXPECT_FALSE(RegValueExistsW(HKEY_CURRENT_USER, "Software\\T\\Locked", "x"));
    EXPECT_FALSE(RegValueExistsW(HKEY_CURRENT_USER, "Software\\Missing", "v"));

    // Missing intermediate keys are created; New did not exist before this call.
    EXPECT_TRUE(RegCreateSubKeyW(HKEY_CURRENT_USER, "Software\\T\\New\\Deeper"));
    EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, "Software\\T\\New\\Deeper"));
    // Creating a key that already exists still succeeds.
    EXPECT_TRUE(RegCreateSubKeyW(HKEY_CURRENT_USER, "Software\\T\\New"));
    // Creation below the key that cannot be opened fails.
    EXPECT_FALSE(RegCreateSubKeyW(HKEY_CURRENT_USER, "Software\\T\\Locked\\Sub"));
}
