/*
 * Tests the Win32-style registry functions against a temporary machine whose hives are built from
 * registry-export text. Each test fills a test::TTempMachine with machine text through System()
 * and user text through User(), calls Open(), and then works only through the Reg* calls and the
 * test::ReadValueData and test::KeyThere helpers. The tests check returned error codes,
 * buffer-size reporting, the order of enumerations, and how HKCR, HKU, HKCC and link keys map onto
 * the two hives. The local helpers turn enumerations into string lists and build NUL-terminated
 * UTF-16 bytes to compare with stored REG_SZ data.
 */
#include "platform/uWinReg.h"

#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::KeyThere;
using cvn::test::ReadValueData;
using cvn::test::ValueThere;

namespace {

// Walks the subkeys by index until ERROR_NO_MORE_ITEMS. Any other error appends a "<error N>"
// entry and stops, so a comparison fails visibly instead of looping forever.
QStringList SubKeys(HKEY key)
{
    QStringList out;
    char16_t name[300];
    for (DWORD i = 0;; ++i) {
        // The call overwrites len with the name length, so it must be reset to the buffer size
        // before every index.
        DWORD len = 300;
        const LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            out << QStringLiteral("<error %1>").arg(rc);
            break;
        }
        out << QString::fromUtf16(name, len);
    }
    return out;
}

// Works like SubKeys, but over value names. Type and data are left null, so only the names are
// fetched.
QStringList ValueNames(HKEY key)
{
    QStringList out;
    char16_t name[300];
    for (DWORD i = 0;; ++i) {
        DWORD len = 300;
        const LONG rc = RegEnumValueW(key, i, name, &len, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            out << QStringLiteral("<error %1>").arg(rc);
            break;
        }
        out << QString::fromUtf16(name, len);
    }
    return out;
}

// Returns the string's UTF-16 code units plus the terminating NUL, which is the form REG_SZ data
// takes. For example, "x" gives 4 bytes.
QByteArray Utf16z(const QString& s)
{
    QByteArray b(reinterpret_cast<const char*>(s.utf16()), (s.size() + 1) * 2);
    return b;
}

} // namespace

TEST(TWinReg, OpensEnumeratesAndQueries)
{
    test::TTempMachine m;
    m.System(R"([Software\\Corvenna] 1700000000
#time=1da1234567890ab
"Name"="value"
"Count"=dword:0000002a
@="default"

[Software\\Corvenna\\beta] 1700000000

[Software\\Corvenna\\Alpha] 1700000000
"Bin"=hex:01,02,03
)")
        .Open();
    HKEY k = 0;
    // The path is given in a different case from the text, so the open shows that lookups ignore
    // case.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "software\\CORVENNA", 0, KEY_READ, &k), ERROR_SUCCESS);
    // Subkeys come back as Alpha, then beta, although the text has beta first, so subkeys are
    // listed in case-insensitive name order.
    EXPECT_EQ(SubKeys(k), QStringList({"Alpha", "beta"}));
    // Values keep their order from the text, and the default value has the empty name.
    EXPECT_EQ(ValueNames(k), QStringList({"Name", "Count", ""}));

    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME ft;
    ASSERT_EQ(RegQueryInfoKeyW(k, &subKeys, &maxSub, &values, &maxName, &maxData, &ft), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The longest subkey name is "Alpha" with 5 characters; "beta" has 4.
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(values, 3u);
    // The longest value name is "Count" with 5 characters, against 4 for "Name" and 0 for the
    // default value.
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 16u); // "default" and its NUL in UTF-16
    // The key's time comes from the #time line, not from the number after the bracketed path.
    EXPECT_EQ(ft.Value(), 0x1da1234567890abull);
    RegCloseKey(k);

    DWORD type = 0;
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Corvenna", "name", &type), Utf16z("value"));
    EXPECT_EQ(type, REG_SZ);
    // The DWORD 0x2a is stored as 4 little-endian bytes.
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Corvenna", "Count", &type), QByteArray("\x2a\0\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    // The QByteArray here is built up to the first zero byte, so it holds the 3 bytes 01 02 03.
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Corvenna\\Alpha", "Bin", &type), QByteArray("\1\2\3"));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Corvenna", "", &type), Utf16z("default"));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, "Software\\Missing"));
}

TEST(TWinReg, BufferRulesOfTheEnumerations)
{
    test::TTempMachine m;
    m.System(R"([Software\\Corvenna\\LongName] 1700000000
"ValueName"=hex:01,02,03,04,05
)")
        .Open();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "Software\\Corvenna", 0, KEY_READ, &k), ERROR_SUCCESS);
    char16_t name[64];
    DWORD len = 8; // "LongName" needs 9 with its NUL
    // A buffer of 8 characters cannot hold the name and its NUL. The call fails, and len keeps its
    // value instead of reporting the size it needs.
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &len, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(len, 8u);
    len = 9;
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &len, nullptr), ERROR_SUCCESS);
    // On success, len counts the name without its NUL.
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(QString::fromUtf16(name), "LongName");
    len = 64;
    EXPECT_EQ(RegEnumKeyExW(k, 1, name, &len, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "Software\\Corvenna\\LongName", 0, KEY_READ, &k), ERROR_SUCCESS);
    BYTE data[4];
    DWORD size = sizeof(data);
    DWORD type = 0;
    len = 64;
    // The 5-byte value does not fit the 4-byte buffer. The call fails and reports the size it
    // needs in size.
    EXPECT_EQ(RegEnumValueW(k, 0, name, &len, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    // size must be reset because the call above left it at 5.
    size = sizeof(data);
    EXPECT_EQ(RegQueryValueExW(k, "ValueName", &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    len = 64;
    EXPECT_EQ(RegEnumValueW(k, 1, name, &len, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Every out-pointer may be null; a missing value still gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(k, "Missing", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST(TWinReg, SetsDeletesAndCreates)
{
    test::TTempMachine m;
    m.User(R"([Software\\App] 1700000000
"Keep"="1"
)")
        .Open();
    HKEY k = 0;
    DWORD disposition = 0;
    // The intermediate key New is created along with Deep.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\App\\New\\Deep", 0, KEY_ALL_ACCESS, &k, &disposition),
              ERROR_SUCCESS);
    // Disposition 1 means a new key was created; disposition 2 below means an existing key was
    // opened.
    EXPECT_EQ(disposition, 1u);
    const QByteArray odd("\x01\x02\x03", 3);
    // 0x1234 is not a standard value type, yet it is accepted.
    EXPECT_EQ(RegSetValueExW(k, "Odd", 0x1234, reinterpret_cast<const BYTE*>(odd.constData()), 3), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &k, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, 2u);
    // A key that still has subkeys cannot be deleted, so children must go first. The relative path
    // New\Deep is accepted.
    EXPECT_EQ(RegDeleteKeyW(k, "New"), ERROR_ACCESS_DENIED) << "not recursive";
    EXPECT_EQ(RegDeleteKeyW(k, "New\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(k, "New"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(k, "New"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(k, "Keep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, "Keep"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);

    DWORD type = 0;
    // The key was deleted, so reading its value gives no data.
    EXPECT_TRUE(ReadValueData(HKEY_CURRENT_USER, "Software\\App\\New\\Deep", "Odd", &type).isEmpty());
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\App\\New"));
}

TEST(TWinReg, NewValuesTakeThePlaceWineGivesThem)
{
    // Wine keeps a key's values in name order; a value deleted and set again (an undo) comes back
    // where it was, while values loaded from a file keep the file's order.
    test::TTempMachine m;
    m.User(R"([Software\\Sorted] 1700000000
"Alpha"="1"
"last_run"="2"
"Zeta"="3"
[Software\\Unsorted] 1700000000
"Zeta"="1"
"Alpha"="2"
)")
        .Open();
    const QByteArray one = Utf16z("x");
    const auto set = [&](HKEY k, const char* name) {
        return RegSetValueExW(k, name, REG_SZ, reinterpret_cast<const BYTE*>(one.constData()), DWORD(one.size()));
    };
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Sorted", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const QStringList before = ValueNames(k);
    // Each value is deleted and set again in turn, and it must return to its old place in the
    // enumeration.
    for (const char* name : {"Alpha", "last_run", "Zeta"}) {
        ASSERT_EQ(RegDeleteValueW(k, name), ERROR_SUCCESS);
        ASSERT_EQ(set(k, name), ERROR_SUCCESS);
        EXPECT_EQ(ValueNames(k), before) << name;
    }
    ASSERT_EQ(set(k, "Mid"), ERROR_SUCCESS);
    ASSERT_EQ(set(k, ""), ERROR_SUCCESS);
    ASSERT_EQ(set(k, "LAST"), ERROR_SUCCESS);
    // New names fall in case-insensitive order. The empty name sorts first, and "LAST" comes
    // before "last_run" because it is its prefix. "last_run" stays before "Zeta", as it did in the
    // loaded text, although its lowercase l comes after Z in plain code-unit order.
    EXPECT_EQ(ValueNames(k), QStringList({"", "Alpha", "LAST", "last_run", "Mid", "Zeta"}));
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Unsorted", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // Values loaded in unsorted order are not re-sorted.
    EXPECT_EQ(ValueNames(k), QStringList({"Zeta", "Alpha"}));
    RegCloseKey(k);
}

TEST(TWinReg, ReadHandleRefusesWrites)
{
    test::TTempMachine m;
    m.User(R"([Software\\App] 1700000000
)")
        .Open();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &k), ERROR_SUCCESS);
    const BYTE one = 1;
    // A KEY_READ handle refuses setting, deleting and creating with ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegSetValueExW(k, "X", REG_BINARY, &one, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(k, "X"), ERROR_ACCESS_DENIED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyExW(k, "Sub", 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
}

TEST(TWinReg, DeletedKeyHandleIsEmptyAndRefusesWrites)
{
    test::TTempMachine m;
    m.User(R"([Software\\App\\Gone] 1700000000
"V"="1"
)")
        .Open();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App\\Gone", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // The key is deleted through a separate path while k stays open.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\App\\Gone"), ERROR_SUCCESS);
    // The open handle now sees no values and no subkeys, but it is still a valid handle.
    EXPECT_EQ(ValueNames(k), QStringList());
    EXPECT_EQ(SubKeys(k), QStringList());
    const BYTE one = 1;
    // Writes through it fail with ERROR_KEY_DELETED instead of ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegSetValueExW(k, "X", REG_BINARY, &one, 1), ERROR_KEY_DELETED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyExW(k, "Sub", 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // The first close frees the handle, so a second close finds nothing.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST(TWinReg, UserHiveIsOneTreeUnderEveryName)
{
    test::TTempMachine m;
    m.User(R"([Software\\Classes\\.txt] 1700000000
@="txtfile"
)")
        .Open();
    const QString sid = test::TTempMachine::UserSid();
    HKEY k = 0;
    // HKU\<sid> is the same tree as HKCU, so a value written here must be readable through HKCU.
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, sid + "\\Software\\Corvenna", 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
    const QByteArray v = Utf16z("through HKU");
    ASSERT_EQ(RegSetValueExW(k, "V", REG_SZ, reinterpret_cast<const BYTE*>(v.constData()), DWORD(v.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Corvenna", "V"), v);
    // HKU\<sid>_Classes shows the user's Software\Classes, where the .txt key was written.
    EXPECT_EQ(ReadValueData(HKEY_USERS, sid + "_Classes\\.txt", ""), Utf16z("txtfile"));
    EXPECT_EQ(SubKeys(HKEY_USERS), QStringList({".DEFAULT", sid, sid + "_Classes"}));
}

TEST(TWinReg, ClassesRootMergesUserOverMachine)
{
    test::TTempMachine m;
    m.System(R"([Software\\Classes\\.txt] 1700000000
@="machinefile"
"MachineOnly"="m"

[Software\\Classes\\.zip] 1700000000
@="zipfile"
)")
        .User(R"([Software\\Classes\\.txt] 1700000000
@="userfile"
)")
        .Open();
    // The user's default value hides the machine's default value for the same key.
    EXPECT_EQ(ReadValueData(HKEY_CLASSES_ROOT, ".txt", ""), Utf16z("userfile"));
    // A value only the machine has is still seen in the merged key.
    EXPECT_EQ(ReadValueData(HKEY_CLASSES_ROOT, ".txt", "MachineOnly"), Utf16z("m"));
    EXPECT_EQ(ReadValueData(HKEY_CLASSES_ROOT, ".zip", ""), Utf16z("zipfile"));
    // The .txt key exists in both hives but is listed once.
    EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT), QStringList({".txt", ".zip"}));

    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ".txt", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const QByteArray v = Utf16z("new");
    ASSERT_EQ(RegSetValueExW(k, "Added", REG_SZ, reinterpret_cast<const BYTE*>(v.constData()), DWORD(v.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // A write through HKCR goes to the user's copy when the user has the key.
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, "Software\\Classes\\.txt", "Added"), v) << "the key exists for the user";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ".zip", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, "Added", REG_SZ, reinterpret_cast<const BYTE*>(v.constData()), DWORD(v.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // When only the machine has the key, the write goes to the machine's copy.
    EXPECT_EQ(ReadValueData(HKEY_LOCAL_MACHINE, "Software\\Classes\\.zip", "Added"), v) << "only the machine has it";
}

TEST(TWinReg, FollowsLinkKeysAndCurrentConfig)
{
    test::TTempMachine m;
    m.System(R"([System\\ControlSet001\\Hardware Profiles\\Current\\Software] 1700000000
"Profile"="one"

[System\\CurrentControlSet] 1700000000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,45,00,47,00,49,00,53,00,54,00,52,00,59,00,5c,00,4d,00,\
  61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,\
  00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,\
  30,00,31,00
)")
        .Open();
    // The test expects the path through the #link key CurrentControlSet to reach the value stored
    // under ControlSet001.
    EXPECT_EQ(
        ReadValueData(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software", "Profile"),
        Utf16z("one"));
    // HKCC resolves to the current hardware profile under the same control set.
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_CONFIG, "Software", "Profile"), Utf16z("one"));
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "System", 0, KEY_READ, &k), ERROR_SUCCESS);
    // The link key is listed as an ordinary subkey, and its target is not repeated in the list.
    EXPECT_EQ(SubKeys(k), QStringList({"ControlSet001", "CurrentControlSet"}));
    RegCloseKey(k);
}

TEST(TWinReg, WideKeysAreFoundInAnyCase)
{
    // Enough subkeys for the hashed lookup, and changes after it was built.
    QString text;
    // This builds Key0 to Key299, so Key300 does not exist at first.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("[Software\\\\Wide\\\\Key%1] 1700000000\n\n").arg(i);
    test::TTempMachine m;
    m.User(text).Open();
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Wide\\KEY123"));
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\Wide\\Key300"));
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\Wide\\key300", 0, KEY_ALL_ACCESS, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // A key created after the lookup was built is found in another case.
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Wide\\KEY300"));
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\Wide\\Key5"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "Software\\Wide\\key5"));
    // Deleting Key5 leaves its neighbour Key6 findable.
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "Software\\Wide\\key6"));
}

TEST(TWinReg, HandleOnADeletedKeyMayOutliveTheMachine)
{
    test::TTempMachine m;
    m.User("[Software\\\\App\\\\Gone] 1700000000\n").Open();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App\\Gone", 0, KEY_READ, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\App\\Gone"), ERROR_SUCCESS);
    // The machine is torn down while a handle to a deleted key is still open. After that, the
    // handle is no longer valid.
    TMachine::Close(); // the handle is never closed: the store must still free everything cleanly
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST(TWinReg, HiveLoadUnloadAndSaveNeedAnAdministrator)
{
    test::TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"1\"\n").Open();
    const QString file = m.HostPath("profile.reg");
    ASSERT_EQ(RegSaveKeyW(HKEY_CURRENT_USER, file), ERROR_SUCCESS);
    // Hives can be loaded under HKU but not under HKLM.
    EXPECT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, "Other", file), ERROR_INVALID_PARAMETER);
    // Setting CVN_USER_ADMIN to 0 makes the caller a non-administrator. Once the variable is
    // unset, the same load succeeds.
    qputenv("CVN_USER_ADMIN", "0");
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, "Other", file), ERROR_PRIVILEGE_NOT_HELD);
    qunsetenv("CVN_USER_ADMIN");
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, "Other", file), ERROR_SUCCESS);
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, "Other\\Software\\App", 0, KEY_READ, &k), ERROR_SUCCESS);
    QByteArray data;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueBytes(k, "v", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Utf16z("1"));
    EXPECT_EQ(type, REG_SZ);
    // Unloading is refused while any key inside the hive is open.
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, "Other"), ERROR_ACCESS_DENIED) << "a key is open";
    RegCloseKey(k);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, "Other"), ERROR_SUCCESS);
    // Once the hive is unloaded, the name is gone.
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, "Other"), ERROR_FILE_NOT_FOUND);
}
