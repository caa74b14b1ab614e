// The registry object: path rule, open fallback, key tests, recursive delete, moves between roots,
// key information, typed values and renames, name enumerations.

#include "foundation/uNTReg.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using enum TRegDataType;

namespace {

/// A machine whose user hive holds Software\T with a few keys and values; "Locked" cannot be opened
/// and "ReadOnly" can only be read.
class NTRegistryTest : public ::testing::Test
{
protected:
    // The Types key holds values whose type and length don't match, for the reader tests: DWORD
    // bytes read as a string, a string with an embedded NUL, an odd length, and a single byte.
    // Software\Target in the system hive is the destination for moves to HKEY_LOCAL_MACHINE.
    void SetUp() override
    {
        m.User(R"([Software\\T] 1700000000
"S"="text"
"D"=dword:0000002a

[Software\\T\\A] 1700000000
"v"="1"

[Software\\T\\A\\B] 1700000000
"w"=hex:01,02

[Software\\T\\A\\B\\C] 1700000000

[Software\\T\\Locked] 1700000000
"secret"="x"

[Software\\T\\Locked\\Inner] 1700000000

[Software\\T\\ReadOnly] 1700000000
"keep"="me"

[Software\\T\\Types] 1700000000
"DwordBA"=dword:00410042
"SzEmb"=hex(1):61,00,62,00,00,00,63,00,64,00
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Sz4"=hex(1):07,00,00,00
"QW"=hex(b):01,00,00,00,00,00,00,00
"One"=hex:05
"Odd"=hex(1):41,00,42
)");
        m.System(R"([Software\\Target] 1700000000
)");
        // The security lines are written before Open, which is called last: "none" makes Locked
        // impossible to open and "ro" makes ReadOnly readable only.
        WriteSecurity(QStringLiteral("HKEY_CURRENT_USER\\Software\\T\\Locked\tnone\n"
                                     "HKEY_CURRENT_USER\\Software\\T\\ReadOnly\tro\n"));
        m.Open();
    }

    void WriteSecurity(const QString& text)
    {
        QFile f(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope at the end of this method.
        f.write(text.toUtf8());
    }

    // This checks through RegKeyExistsW, so the result does not depend on any TNTRegistry's
    // current key.
    static bool Exists(HKEY root, const QString& path) { return RegKeyExistsW(root, path); }

    test::TTempMachine m;
};

} // namespace

TEST_F(NTRegistryTest, PathRuleTakesAbsolutePathsFromTheRootAndOthersFromTheCurrentKey)
{
    TNTRegistry reg;
    // A new object starts on HKEY_CURRENT_USER with no current key, so a relative path is taken
    // below the root.
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software", false));
    EXPECT_EQ(reg.CurrentPath(), "Software");
    // A leading backslash makes the path absolute from the root, whatever the current key is.
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T");
    // A path without a leading backslash is appended to the current path.
    ASSERT_TRUE(reg.OpenKey("A", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T\\A");
    EXPECT_EQ(reg.ReadString("v"), "1");
    // Trailing backslashes are no part of the name.
    ASSERT_TRUE(reg.OpenKey("B\\", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T\\A\\B");
    // A failed open leaves the current key as it was.
    EXPECT_FALSE(reg.OpenKey("Missing", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T\\A\\B");
    // CloseKey clears the current path, so the next relative open starts at the root again.
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(NTRegistryTest, OpenKeyWithCreateAndEmptyPathCreatesNothing)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // With create set, an empty path reopens the current key rather than creating a subkey with an
    // empty name.
    ASSERT_TRUE(reg.OpenKey("", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T");
    EXPECT_EQ(reg.ReadString("S"), "text");

    // Missing intermediate keys are created too: New and New\Deep both appear.
    ASSERT_TRUE(reg.OpenKey("New\\Deep", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\T\\New\\Deep");
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\New\\Deep"));
}

TEST_F(NTRegistryTest, OpenFallsBackToReadAccessWhileOpenKeyAccessTriesOnce)
{
    TNTRegistry reg;
    // OpenKey asks for full access first and falls back to read access, so a read-only key still
    // opens.
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\ReadOnly", false));
    EXPECT_EQ(reg.ReadString("keep"), "me");
    // Opened for reading only: the write is refused, quietly.
    reg.WriteString("new", "x");
    EXPECT_FALSE(reg.ValueExists("new"));

    TNTRegistry once;
    // OpenKeyAccess makes one attempt with exactly the access it is given, with no fallback.
    EXPECT_FALSE(once.OpenKeyAccess("\\Software\\T\\ReadOnly", KEY_ALL_ACCESS));
    EXPECT_TRUE(once.OpenKeyAccess("\\Software\\T\\ReadOnly", KEY_READ));
    // With create, a key that can only be read is not opened: the caller asked for a writable key.
    TNTRegistry create;
    EXPECT_FALSE(create.OpenKey("\\Software\\T\\ReadOnly", true));
}

TEST_F(NTRegistryTest, GetKeyGivesANewHandleAndLeavesTheCurrentKey)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // GetKey returns a new handle that the caller owns and must close with RegCloseKey. It returns
    // 0 for a key that cannot be opened and for a missing key.
    const HKEY h = reg.GetKey("A");
    ASSERT_NE(h, HKEY(0));
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(reg.GetKey("Locked"), HKEY(0));
    EXPECT_EQ(reg.GetKey("Missing"), HKEY(0));
}

TEST_F(NTRegistryTest, KeyExistsFindsKeysTheCallerCannotOpen)
{
    TNTRegistry reg;
    // KeyExists finds keys that OpenKey refuses. Names match regardless of letter case, and a
    // trailing backslash is ignored.
    EXPECT_TRUE(reg.KeyExists("\\Software\\T\\Locked"));
    EXPECT_FALSE(reg.OpenKey("\\Software\\T\\Locked", false));
    EXPECT_TRUE(reg.KeyExists("Software\\T\\locked\\"));
    EXPECT_FALSE(reg.KeyExists("Software\\T\\Missing"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    EXPECT_TRUE(reg.KeyExists("A\\B"));
    // A relative path is taken below the current key: "B" exists only below A, not directly below
    // T.
    EXPECT_FALSE(reg.KeyExists("B"));
}

TEST_F(NTRegistryTest, SetRootKeyKeepsTheKeyForTheSameRootAndClosesItForAnother)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // Setting the same root keeps the open key; switching to another root closes it, so the
    // relative open below then starts at HKEY_LOCAL_MACHINE.
    reg.SetRootKey(HKEY_CURRENT_USER);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    // Without a current key a relative path is taken below the root.
    EXPECT_TRUE(reg.OpenKey("Software\\Target", false));
}

TEST_F(NTRegistryTest, DeleteKeyRemovesTheWholeTree)
{
    TNTRegistry reg;
    // The key is removed with its subkeys B and C, while its parent stays.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\T\\A"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\T\\A"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T"));
    // A second deletion of the same key fails because it is gone.
    EXPECT_FALSE(reg.DeleteKey("\\Software\\T\\A"));
    EXPECT_FALSE(reg.DeleteKey("Software\\T\\Missing"));
}

TEST_F(NTRegistryTest, DeleteKeyRelativeToTheCurrentKey)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    EXPECT_TRUE(reg.DeleteKey("A\\B"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\T\\A\\B"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\A"));
}

TEST_F(NTRegistryTest, DeleteKeyRefusesToEmptyAWholeRoot)
{
    TNTRegistry reg;
    // Both "" and "\\" name the root itself, so both are refused and the whole tree stays.
    EXPECT_FALSE(reg.DeleteKey(""));
    EXPECT_FALSE(reg.DeleteKey("\\"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\A\\B\\C"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\ReadOnly"));
}

TEST_F(NTRegistryTest, DeleteKeyOfATreeWithAnUndeletableSubkeyFailsAndKeepsTheKey)
{
    TNTRegistry reg;
    // Locked has the subkey Inner, and the key cannot be opened, so the delete fails as a whole
    // and the key stays.
    EXPECT_FALSE(reg.DeleteKey("\\Software\\T\\Locked"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\Locked"));
}

TEST_F(NTRegistryTest, MoveKeyCopiesAWholeTreeBetweenRootsAndDeletesTheSource)
{
    TNTRegistry reg;
    // The last argument set to true deletes the source once it has been copied. The object's root
    // stays HKEY_CURRENT_USER even though the target is in HKEY_LOCAL_MACHINE.
    EXPECT_TRUE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "\\Software\\T\\A", "\\Software\\Target\\A", true));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\T\\A"));
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);

    TNTRegistry check;
    check.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(check.OpenKey("Software\\Target\\A", false));
    EXPECT_EQ(check.ReadString("v"), "1");
    ASSERT_TRUE(check.OpenKey("B", false));
    DWORD type = 0;
    QByteArray data;
    ASSERT_TRUE(check.ReadRawValue("w", type, data));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(check.KeyExists("C"));
}

TEST_F(NTRegistryTest, MoveKeyKeepsTypeNumbersAndBytesAsTheyAre)
{
    TNTRegistry reg;
    // With false the source is kept, so Types can still be read below and compared value by value.
    EXPECT_TRUE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "\\Software\\T\\Types", "\\Software\\Copy", false));
    TNTRegistry a;
    TNTRegistry b;
    ASSERT_TRUE(a.OpenKey("\\Software\\T\\Types", false));
    ASSERT_TRUE(b.OpenKey("\\Software\\Copy", false));
    // Every value, including those with an odd length and embedded NULs, must keep its exact type
    // number and bytes, which rules out a copy through the typed readers.
    for (const char* name : {"DwordBA", "SzEmb", "Multi", "Sz4", "QW", "One", "Odd"}) {
        DWORD ta = 0, tb = 0;
        QByteArray da, db;
        ASSERT_TRUE(a.ReadRawValue(name, ta, da)) << name;
        ASSERT_TRUE(b.ReadRawValue(name, tb, db)) << name;
        EXPECT_EQ(ta, tb) << name;
        EXPECT_EQ(da, db) << name;
    }
}

TEST_F(NTRegistryTest, MoveKeyIntoItselfIsRefused)
{
    TNTRegistry reg;
    // A target equal to the source, or below it, is refused; the comparison ignores letter case,
    // as the second call shows. Nothing is created.
    EXPECT_FALSE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "\\Software\\T\\A", "\\Software\\T\\A", true));
    EXPECT_FALSE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "\\Software\\T\\A", "\\software\\t\\a\\X", true));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\A\\B\\C"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\T\\A\\X"));
}

TEST_F(NTRegistryTest, MoveKeyKeepsTheSourceWhenTheCopyIsIncomplete)
{
    // Locked\Inner cannot be opened, so the copy cannot be whole: the source must stay.
    TNTRegistry reg;
    EXPECT_FALSE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "\\Software\\T", "\\Software\\Moved", true));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\A\\B\\C"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\T\\Locked"));
}

TEST_F(NTRegistryTest, MoveKeyWithRelativePathsAndAnotherRootDeletesTheRightSource)
{
    // The relative source is below the current key; switching to the target root closes that key, and
    // the deletion must still hit the key that was copied, not one of the same name below the root.
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // The leading backslash makes this create A directly below the root. It is a key with the same
    // name as the relative source Software\T\A, and it must survive the move.
    ASSERT_TRUE(reg.CreateKey("\\A"));
    EXPECT_TRUE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "A", "\\Software\\Target\\Rel", true));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\T\\A"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "A"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Software\\Target\\Rel\\B\\C"));
}

TEST_F(NTRegistryTest, MoveKeyOfAMissingSourceDoesNothing)
{
    TNTRegistry reg;
    // When the source is missing, the move fails before anything is created at the target.
    EXPECT_FALSE(reg.MoveKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "\\Software\\Nope", "\\Software\\Target\\N", true));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Software\\Target\\N"));
}

TEST_F(NTRegistryTest, GetKeyInfoGivesCountsLengthsAndTheLastWriteTime)
{
    TNTRegistry reg;
    TRegKeyInfo info;
    // The value 99 is set in advance to show that a call with no open key fails and clears the
    // counts.
    info.NumSubKeys = 99;
    EXPECT_FALSE(reg.GetKeyInfo(info));
    EXPECT_EQ(info.NumSubKeys, 0u);

    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    ASSERT_TRUE(reg.GetKeyInfo(info));
    // Four subkeys: A, Locked, ReadOnly and Types.
    EXPECT_EQ(info.NumSubKeys, 4u);
    EXPECT_EQ(info.MaxSubKeyLen, 8u); // "ReadOnly"
    // Name lengths count characters, so the longest value name, "S" or "D", gives 1. Data lengths
    // count bytes: 10 is five UTF-16 units of 2 bytes, more than the 4-byte DWORD "D".
    EXPECT_EQ(info.NumValues, 2u);
    EXPECT_EQ(info.MaxValueLen, 1u);
    EXPECT_EQ(info.MaxDataLen, 10u); // "text" and its NUL
    EXPECT_TRUE(reg.HasSubKeys());

    // A write stamps the key with the present time.
    const std::uint64_t before = std::uint64_t(QDateTime::currentSecsSinceEpoch() - 2 + 11644473600LL) * 10000000ull;
    reg.WriteString("new", "x");
    ASSERT_TRUE(reg.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 3u);
    EXPECT_GE(info.FileTime.Value(), before);
    const std::uint64_t after = std::uint64_t(QDateTime::currentSecsSinceEpoch() + 2 + 11644473600LL) * 10000000ull;
    EXPECT_LE(info.FileTime.Value(), after);

    ASSERT_TRUE(reg.OpenKey("A\\B\\C", false));
    // The leaf key C has no subkeys.
    EXPECT_FALSE(reg.HasSubKeys());
}

TEST_F(NTRegistryTest, ReadStringCutsStringTypesAtTheFirstNulAndGivesOtherTypesRaw)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\Types", false));
    // Types other than strings are read raw. The DWORD's bytes 42 00 41 00 read as two UTF-16
    // units give "BA".
    EXPECT_EQ(reg.ReadString("DwordBA"), "BA");
    EXPECT_EQ(reg.ReadString("SzEmb"), "ab");
    // The multi-string is not cut: all five units come back, NULs included.
    EXPECT_EQ(reg.ReadString("Multi"), QString::fromUtf16(u"a\0b\0\0", 5));
    // A single byte makes no full UTF-16 unit, so the result is empty; from the three bytes of
    // Odd, only the first unit is kept.
    EXPECT_EQ(reg.ReadString("One"), "");
    EXPECT_EQ(reg.ReadString("Odd"), "A");
    EXPECT_EQ(reg.ReadString("Missing"), "");
}

TEST_F(NTRegistryTest, ReadIntegerTakesUpToFourBytesOfAnyType)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\Types", false));
    // A 4-byte string value is read as an integer: bytes 07 00 00 00 give 7. The 8-byte QWORD
    // gives 0, and the single byte gives 5.
    EXPECT_EQ(reg.ReadInteger("Sz4"), 7);
    EXPECT_EQ(reg.ReadInteger("QW"), 0);
    EXPECT_EQ(reg.ReadInteger("One"), 5);
    EXPECT_EQ(reg.ReadInteger("DwordBA"), 0x00410042);
    EXPECT_EQ(reg.ReadInteger("Missing"), 0);
}

TEST_F(NTRegistryTest, DataInfoAndGetData)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\Types", false));
    TRegDataInfo info;
    ASSERT_TRUE(reg.GetDataInfo("QW", info));
    EXPECT_EQ(info.RegData, rdQWord);
    EXPECT_EQ(info.DataSize, 8);
    EXPECT_EQ(reg.GetDataType("Multi"), rdMultiString);
    // A missing value gives a size of -1 and the type rdUnknown.
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);

    char buf[8] = {};
    TRegDataType type = rdUnknown;
    // GetData returns the number of bytes it copied; when the buffer is smaller than the data, it
    // returns -1.
    EXPECT_EQ(reg.GetData("QW", buf, 8, type), 8);
    EXPECT_EQ(type, rdQWord);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(reg.GetData("QW", buf, 4, type), -1);
    EXPECT_EQ(reg.GetData("Missing", buf, 8, type), -1);

    // For binary data the return value is the number of bytes copied. A missing value gives 0
    // here, unlike the -1 from GetData.
    EXPECT_EQ(reg.ReadBinaryData("One", buf, 8), 1);
    EXPECT_EQ(buf[0], 5);
    buf[0] = 0;
    // Not binary: the size without the data.
    EXPECT_EQ(reg.ReadBinaryData("QW", buf, 8), 8);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(reg.ReadBinaryData("Missing", buf, 8), 0);
}

TEST_F(NTRegistryTest, WritersStoreTheDocumentedBytes)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // A REG_SZ value is stored with its terminating NUL in UTF-16: "ab" takes 6 bytes, and even ""
    // takes 2.
    reg.WriteString("s", "ab");
    reg.WriteString("e", "");
    reg.WriteExpandString("x", "%A%");
    const std::uint32_t v = 0x01020304;
    // rdDWordBE maps to the type number REG_DWORD_BIG_ENDIAN; this test checks only the type, not
    // the bytes.
    reg.PutData("p", &v, 4, rdDWordBE);
    // rdUnknown maps to REG_NONE, and its data is stored exactly as given, with no terminator
    // added.
    reg.PutData("n", "zz", 2, rdUnknown);

    DWORD type = 0;
    QByteArray data;
    ASSERT_TRUE(reg.ReadRawValue("s", type, data));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, QByteArray("a\0b\0\0\0", 6));
    ASSERT_TRUE(reg.ReadRawValue("e", type, data));
    EXPECT_EQ(data, QByteArray("\0\0", 2));
    ASSERT_TRUE(reg.ReadRawValue("x", type, data));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    ASSERT_TRUE(reg.ReadRawValue("p", type, data));
    EXPECT_EQ(type, REG_DWORD_BIG_ENDIAN);
    ASSERT_TRUE(reg.ReadRawValue("n", type, data));
    EXPECT_EQ(type, REG_NONE);
    EXPECT_EQ(data, QByteArray("zz"));
}

TEST_F(NTRegistryTest, RenameValueMovesTypeAndDataAndRefusesAnExistingName)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\Types", false));
    // The renamed value keeps its whole data, including the units after the embedded NUL: 10
    // bytes.
    EXPECT_TRUE(reg.RenameValue("SzEmb", "Renamed"));
    EXPECT_FALSE(reg.ValueExists("SzEmb"));
    DWORD type = 0;
    QByteArray data;
    ASSERT_TRUE(reg.ReadRawValue("Renamed", type, data));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, QByteArray("a\0b\0\0\0c\0d\0", 10));

    // When the new name already exists, the rename is refused; the source stays and QW keeps its
    // own data.
    EXPECT_FALSE(reg.RenameValue("Renamed", "QW"));
    EXPECT_TRUE(reg.ValueExists("Renamed"));
    EXPECT_EQ(reg.ReadInteger("QW"), 0);
    EXPECT_FALSE(reg.RenameValue("Missing", "Other"));
    EXPECT_FALSE(reg.ValueExists("Other"));
    // A name differing only in case is the same name.
    EXPECT_FALSE(reg.RenameValue("Renamed", "RENAMED"));
    EXPECT_TRUE(reg.ValueExists("Renamed"));
}

TEST_F(NTRegistryTest, RenameValueOnAKeyThatCannotBeWrittenLosesNothing)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\ReadOnly", false));
    // On a key that can only be read, the rename fails without deleting the source first.
    EXPECT_FALSE(reg.RenameValue("keep", "kept"));
    EXPECT_EQ(reg.ReadString("keep"), "me");
    EXPECT_FALSE(reg.ValueExists("kept"));
}

TEST_F(NTRegistryTest, DeleteValue)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // DeleteValueA and DeleteValue both delete a value; deleting a value that is already gone
    // returns false.
    EXPECT_TRUE(reg.DeleteValueA("S"));
    EXPECT_FALSE(reg.ValueExists("S"));
    EXPECT_FALSE(reg.DeleteValue("S"));
}

namespace {

// Collects the names passed to the callback; stopAfter set to -1 never stops, and a positive n
// stops once n names are collected.
struct TNames
{
    QStringList names;
    int stopAfter = -1;
};

// Returns false once stopAfter names have been collected, which ends the walk; the tests below
// show how each method reports that.
bool CollectProc(HKEY, const QString& name, void* data)
{
    auto* n = static_cast<TNames*>(data);
    n->names << name;
    return n->stopAfter < 0 || n->names.size() < n->stopAfter;
}

} // namespace

TEST_F(NTRegistryTest, NameEnumerationsAndTheirResults)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    TNames keys;
    // The second callback slot takes an empty std::function, so only the plain callback runs.
    EXPECT_TRUE(reg.EnumerateKeyNames(CollectProc, {}, &keys));
    EXPECT_EQ(keys.names, QStringList({"A", "Locked", "ReadOnly", "Types"}));

    TNames values;
    EXPECT_TRUE(reg.EnumerateValueNames(
        nullptr, [&](HKEY k, const QString& n, void* d) { return CollectProc(k, n, d); }, &values));
    EXPECT_EQ(values.names, QStringList({"S", "D"}));

    // A callback that stops at the first name: the value walk still says the key has values, the key
    // walk says it was stopped.
    TNames first{{}, 1};
    EXPECT_TRUE(reg.EnumerateValueNames(CollectProc, {}, &first));
    EXPECT_EQ(first.names.size(), 1);
    TNames firstKey{{}, 1};
    EXPECT_FALSE(reg.EnumerateKeyNames(CollectProc, {}, &firstKey));
    EXPECT_EQ(firstKey.names.size(), 1);

    // Both callbacks run, Proc first; the method's answer counts.
    QStringList order;
    TNames both;
    EXPECT_FALSE(reg.EnumerateKeyNames(
        CollectProc,
        [&](HKEY, const QString& n, void*) {
            order << n;
            return false;
        },
        &both));
    EXPECT_EQ(both.names, QStringList{"A"});
    EXPECT_EQ(order, QStringList{"A"});

    // With no callback at all, the walk returns false.
    EXPECT_FALSE(reg.EnumerateKeyNames(nullptr, {}, nullptr));
    ASSERT_TRUE(reg.OpenKey("A\\B\\C", false));
    TNames none;
    // The leaf key C has neither subkeys nor values, so both walks return false and collect
    // nothing.
    EXPECT_FALSE(reg.EnumerateKeyNames(CollectProc, {}, &none));
    EXPECT_FALSE(reg.EnumerateValueNames(CollectProc, {}, &none));
    EXPECT_TRUE(none.names.isEmpty());
}

TEST_F(NTRegistryTest, KeyNameEnumerationWithoutAnOpenKeyRaises)
{
    TNTRegistry reg;
    TNames n;
    // With no open key, the key walk raises ERegistryException. Given no callback, it returns
    // false without raising, and the value walk just returns false.
    EXPECT_THROW(reg.EnumerateKeyNames(CollectProc, {}, &n), ERegistryException);
    EXPECT_FALSE(reg.EnumerateKeyNames(nullptr, {}, &n));
    EXPECT_FALSE(reg.EnumerateValueNames(CollectProc, {}, &n));
}

TEST_F(NTRegistryTest, EnumerationOfAHandleWithoutTheRightToEnumerateEnds)
{
    HKEY h = 0;
    // The handle carries only KEY_SET_VALUE, without the rights to list the key. Both walks end
    // with false, and so does a null handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\T", 0, KEY_SET_VALUE, &h), ERROR_SUCCESS);
    TNames n;
    EXPECT_FALSE(EnumRegKeyNamesW(h, CollectProc, {}, &n));
    EXPECT_FALSE(EnumRegValueNamesW(h, CollectProc, {}, &n));
    EXPECT_FALSE(EnumRegKeyNamesW(0, CollectProc, {}, &n));
    RegCloseKey(h);
}

TEST(TRegDataType, MapsEveryTypeNumberBothWays)
{
    struct
    {
        DWORD reg;
        TRegDataType rd;
    } const table[] = {{REG_NONE, rdUnknown},
                       {REG_SZ, rdString},
                       {REG_EXPAND_SZ, rdExpandString},
                       {REG_DWORD, rdInteger},
                       {REG_DWORD_BIG_ENDIAN, rdDWordBE},
                       {REG_BINARY, rdBinary},
                       {REG_MULTI_SZ, rdMultiString},
                       {REG_QWORD, rdQWord},
                       {REG_LINK, rdLink},
                       {REG_RESOURCE_LIST, rdResList},
                       {REG_FULL_RESOURCE_DESCRIPTOR, rdResDescrptr},
                       {REG_RESOURCE_REQUIREMENTS_LIST, rdResRequirList}};
    // Every registry type number maps to its enum member and back again.
    for (const auto& row : table) {
        EXPECT_EQ(RegTypeToDataType(row.reg), row.rd) << row.reg;
        EXPECT_EQ(DataTypeToRegType(row.rd), row.reg) << row.reg;
    }
    // 12 is the first number after REG_QWORD's 11; it and a far larger number both map to
    // rdUnknown.
    EXPECT_EQ(RegTypeToDataType(12), rdUnknown);
    EXPECT_EQ(RegTypeToDataType(0xFFFF0001u), rdUnknown);
    // The enum's last member has the value 11.
    EXPECT_EQ(int(rdResRequirList), 11);
}

TEST(MultiSz, BytesAndStringsFollowTheDocumentedRules)
{
    // Each string is followed by a UTF-16 NUL, and one more NUL ends the list: "a","b" gives 10
    // bytes. An empty list gives no bytes at all, not a lone terminator.
    EXPECT_EQ(StringsToMultiSzBytes({"a", "b"}), QByteArray("a\0\0\0b\0\0\0\0\0", 10));
    EXPECT_EQ(StringsToMultiSzBytes({}), QByteArray());
    // Turns a UTF-16 literal into its bytes, 2 per unit, in host byte order.
    const auto u16 = [](std::u16string_view s) {
        return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2));
    };
    EXPECT_EQ(MultiSzBytesToStrings(u16(std::u16string_view(u"a\0b\0\0", 5))), QStringList({"a", "b"}));
    // A lone terminator pair reads as one empty string. Data without any NUL still yields its
    // single string.
    EXPECT_EQ(MultiSzBytesToStrings(u16(std::u16string_view(u"\0\0", 2))), QStringList{""});
    EXPECT_EQ(MultiSzBytesToStrings(u16(u"ab")), QStringList{"ab"});
    EXPECT_EQ(MultiSzBytesToStrings(QByteArray()), QStringList());
}

namespace {

QStringList Items(const TWStrList& l)
{
    QStringList out;
    for (const QString& s : l)
        out << s;
    return out;
}

} // namespace

// Data whose last string lost its NUL (or never had it) keeps that string: read as the strings
// before it only, every rewrite of the value would drop it. What stands after the end of the list
// (a NUL after a NUL) is not part of it.
TEST(MultiSz, ALastStringWithoutItsNulIsAString)
{
    // Same conversion as in the test above: 2 bytes per unit, in host byte order.
    const auto u16 = [](std::u16string_view s) {
        return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2));
    };
    struct TCase
    {
        std::u16string_view data;
        QStringList strings;
    };
    // A double NUL ends the list, so in the last two cases "b" stands after the end and is
    // dropped.
    const TCase cases[] = {
        {std::u16string_view(u"a\0b", 3), {"a", "b"}},
        {std::u16string_view(u"a\0b\0", 4), {"a", "b"}},
        {std::u16string_view(u"one\0two\0three", 13), {"one", "two", "three"}},
        {std::u16string_view(u"\0b", 2), {"", "b"}},
        {std::u16string_view(u"a\0\0b", 4), {"a"}},
        {std::u16string_view(u"a\0\0b\0\0", 6), {"a"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(MultiSzBytesToStrings(u16(c.data)), c.strings) << c.strings.join(u'|').toStdString();
        // Written back, the strings come back with their NULs, the last one included.
        EXPECT_EQ(MultiSzBytesToStrings(StringsToMultiSzBytes(c.strings)), c.strings);
    }
    // An odd last byte is no character.
    EXPECT_EQ(MultiSzBytesToStrings(u16(std::u16string_view(u"a\0b", 3)) + 'c'), QStringList({"a", "b"}));
    TWStrList out;
    // The count is in UTF-16 units: 3 covers "x", NUL and "y".
    MultiSzToStrings(u"x\0y", 3, &out);
    EXPECT_EQ(Items(out), QStringList({"x", "y"}));
}

TEST_F(NTRegistryTest, MultiStringsThroughTheStringList)
{
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\T\\Types", false));
    TWStrList list;
    list.Add("a");
    list.Add("b");
    // The list is written in the same layout StringsToMultiSzBytes gives: 10 bytes for "a","b".
    reg.WriteMultiString("ab", &list);
    DWORD type = 0;
    QByteArray data;
    ASSERT_TRUE(reg.ReadRawValue("ab", type, data));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(data, QByteArray("a\0\0\0b\0\0\0\0\0", 10));

    TWStrList back;
    // The stale entry shows that ReadMultiString replaces the list's content rather than appending
    // to it.
    back.Add("stale");
    ASSERT_TRUE(reg.ReadMultiString("ab", &back));
    EXPECT_EQ(Items(back), QStringList({"a", "b"}));
    ASSERT_TRUE(reg.ReadMultiString("Multi", &back));
    EXPECT_EQ(Items(back), QStringList({"a", "b"}));
    // An empty string ends the list for every reader.
    reg.WriteRawValue("gap", REG_MULTI_SZ, QByteArray("a\0\0\0\0\0b\0\0\0\0\0", 12));
    ASSERT_TRUE(reg.ReadMultiString("gap", &back));
    EXPECT_EQ(Items(back), QStringList{"a"});

    // Another type leaves the list; a missing value or no list gives false.
    EXPECT_FALSE(reg.ReadMultiString("QW", &back));
    EXPECT_EQ(Items(back), QStringList{"a"});
    EXPECT_FALSE(reg.ReadMultiString("Missing", &back));
    EXPECT_FALSE(reg.ReadMultiString("ab", nullptr));

    TWStrList empty;
    // An empty list is stored as REG_MULTI_SZ with no bytes, and it reads back as zero strings.
    reg.WriteMultiString("none", &empty);
    ASSERT_TRUE(reg.ReadRawValue("none", type, data));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_TRUE(data.isEmpty());
    ASSERT_TRUE(reg.ReadMultiString("none", &back));
    EXPECT_EQ(back.GetCount(), 0);

    // Four zero bytes are two NUL units, which read as one empty string.
    reg.WriteRawValue("nulnul", REG_MULTI_SZ, QByteArray(4, '\0'));
    ASSERT_TRUE(reg.ReadMultiString("nulnul", &back));
    EXPECT_EQ(Items(back), QStringList{""});
    // A null list writes no value at all.
    reg.WriteMultiString("nil", nullptr);
    EXPECT_FALSE(reg.ValueExists("nil"));
}

TEST(MultiSz, BufferFormsNeverPassTheirSize)
{
    TWStrList list;
    list.Add("ab");
    list.Add("");
    list.Add("c");
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    StringsToMultiSz(buf, 14, &list); // room for 7 characters: a b NUL NUL c NUL NUL
    EXPECT_EQ(std::u16string_view(buf, 8), std::u16string_view(u"ab\0\0c\0\0#", 8));
    std::fill(std::begin(buf), std::end(buf), u'#');
    // Six bytes hold three units: "ab" and one NUL. The writer stops there, in the middle of the
    // list, and leaves the rest of the buffer untouched.
    StringsToMultiSz(buf, 6, &list);
    EXPECT_EQ(std::u16string_view(buf, 4), std::u16string_view(u"ab\0#", 4));
    // A null buffer and a zero size are both accepted.
    StringsToMultiSz(nullptr, 6, &list);
    StringsToMultiSz(buf, 0, &list);

    TWStrList out;
    out.Add("stale");
    // The stale entry is replaced by the strings read.
    MultiSzToStrings(u"x\0y\0\0", 5, &out);
    EXPECT_EQ(Items(out), QStringList({"x", "y"}));
    MultiSzToStrings(u"\0", 1, &out);
    EXPECT_EQ(Items(out), QStringList{""});
    // With a count of 0, the list still holds the single empty string left by the call before.
    MultiSzToStrings(u"q", 0, &out);
    EXPECT_EQ(Items(out), QStringList{""});
}

TEST_F(NTRegistryTest, KeyAndValueNamesIntoTheStringList)
{
    TNTRegistry reg;
    TWStrList names;
    names.Add("stale");
    // With no open key, GetKeyNames raises, while GetValueNames empties the list. A null list is
    // accepted without raising even with no key open.
    EXPECT_THROW(reg.GetKeyNames(&names), ERegistryException);
    reg.GetValueNames(&names);
    EXPECT_EQ(names.GetCount(), 0);
    reg.GetKeyNames(nullptr);

    ASSERT_TRUE(reg.OpenKey("\\Software\\T", false));
    // Key and value names come back in the same order the enumeration test expects.
    reg.GetKeyNames(&names);
    EXPECT_EQ(Items(names), QStringList({"A", "Locked", "ReadOnly", "Types"}));
    reg.GetValueNames(&names);
    EXPECT_EQ(Items(names), QStringList({"S", "D"}));
}

TEST(NTRegistryLinks, DeleteKeyRemovesALinkWithoutEmptyingWhereItPoints)
{
    test::TTempMachine m;
    // The "#link" line marks Link as a link key, and its SymbolicLinkValue names the key it leads
    // to.
    m.System(R"([Software\\Parent\\Link] 1700000000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,45,00,47,00,49,00,53,00,54,00,52,00,59,00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,74,00,77,00,61,00,72,00,65,00,5c,00,54,00,61,00,72,00,67,00,65,00,74,00

[Software\\Parent\\Plain] 1700000000
"p"="1"

[Software\\Target\\Child] 1700000000
"c"="kept"
)")
        .Open();
    TNTRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The assertion checks that the target's Child can be reached through the link.
    ASSERT_TRUE(reg.KeyExists("\\Software\\Parent\\Link\\Child")) << "the link leads to the target";
    // Deleting Parent removes the link key itself; the key it leads to keeps its subkey and value.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Parent"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Parent"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Target\\Child"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Target\\Child", false));
    EXPECT_EQ(reg.ReadString("c"), "kept");
}
