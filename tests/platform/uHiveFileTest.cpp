/*
 * Tests the text form of Wine registry hives. ParseHive reads text into a THive of TRegKey nodes,
 * WriteHive writes it back, and TRegistryStore loads and saves the system.reg, user.reg and
 * userdef.reg files of a folder. Fixture files must come back byte-identical, and hand-built
 * values must be written in the expected line forms. Everything written must parse back to the
 * same type and bytes. Syntax errors must report the right line. The Parse helper sets up an empty
 * hive whose root points back to it, which ParseHive needs before it can add keys.
 */
#include "platform/uHiveFile.h"

#include "platform/uRegistryStore.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::reg;

namespace {

// CVN_FIXTURES, when set, replaces the fixtures folder found next to this source file.
QString Fixtures()
{
    const QString env = qEnvironmentVariable("CVN_FIXTURES");
    return env.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../fixtures") : env;
}

using test::ReadAll;

/// A hive of `text` parsed; fails the test on a parse error.
std::unique_ptr<THive> Parse(const QByteArray& text, THiveError* error = nullptr)
{
    auto hive = std::make_unique<THive>();
    hive->root = std::make_unique<TRegKey>();
    // The root refers back to its owning hive; parsed keys are added under it.
    hive->root->hive = hive.get();
    THiveError err;
    // On failure the helper returns nullptr and copies the error to the caller only when one was
    // asked for.
    if (!ParseHive(text.constData(), text.size(), *hive, &err)) {
        if (error)
            *error = err;
        return nullptr;
    }
    return hive;
}

const QByteArray kHeader = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

QByteArray Utf16(const QString& s, bool nul = true)
{
    // The bytes are the UTF-16 units in host byte order, plus two zero bytes when nul is set. For
    // example, on a little-endian host "ab" gives 61 00 62 00 00 00.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), (s.size() + (nul ? 1 : 0)) * 2);
}

} // namespace

TEST(THiveFile, WinePrefixFilesComeBackByteIdentical)
{
    QTemporaryDir dir;
    const QString src = Fixtures() + QStringLiteral("/hives/wine-forms");
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        ASSERT_TRUE(QFile::copy(src + '/' + name, dir.path() + '/' + name)) << name;
    {
        // The store is destroyed at the end of this block, before the files are compared.
        TRegistryStore store(dir.path());
        ASSERT_EQ(store.LoadError(), QString());
        QString why;
        ASSERT_TRUE(store.SaveAll(&why)) << why.toStdString();
    }
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        EXPECT_EQ(ReadAll(dir.path() + '/' + name), ReadAll(src + '/' + name)) << name;
}

TEST(THiveFile, ReadsWineFormsIntoTheRightBytes)
{
    QTemporaryDir dir;
    const QString src = Fixtures() + QStringLiteral("/hives/wine-forms");
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        ASSERT_TRUE(QFile::copy(src + '/' + name, dir.path() + '/' + name));
    TRegistryStore store(dir.path());
    HKEY k = 0;
    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, "Software\\CorvennaFixture", 0, KEY_READ, &k), ERROR_SUCCESS);
    struct TCase
    {
        const char* name;
        DWORD type;
        QByteArray data;
    };
    // Type numbers are the Windows registry types: 1 string, 2 expandable, 3 binary, 4 dword, 7
    // multi-string. A type no reader knows (0xffff0000) and a three-byte dword are kept with their
    // exact bytes. The empty name is the key's default value.
    const TCase cases[] = {
        {"Controls", 1,
         QByteArray("\x07\0\x1b\0\x01\0"
                    "5\0\t\0\n\0\0\0",
                    14)},
        {"EmbeddedNul", 1, QByteArray("a\0\0\0b\0\0\0", 8)},
        {"HexFollow", 1, Utf16(QString::fromUtf16(u"\u00e9a\u00e9g"))},
        {"Unicode", 1, Utf16(QString::fromUtf16(u"\u00e9t\u00e9 \u65e5\u672c"))},
        {"Quote\"Back\\slash", 1, Utf16("a\"b\\c")},
        {"Multi", 7, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
        {"Expand", 2, Utf16("%A%")},
        {"ShortDword", 4, QByteArray("\1\2\3")},
        {"Weird", 0xffff0000u, QByteArray("\1\2")},
        {"EmptyBin", 3, QByteArray()},
        {"Empty", 1, QByteArray("\0\0", 2)},
        {"", 1, Utf16("def")},
    };
    for (const TCase& c : cases) {
        DWORD type = 0;
        // Every expected value fits in 256 bytes, so a single query per case is enough.
        BYTE buf[256];
        DWORD size = sizeof(buf);
        ASSERT_EQ(store.QueryValue(k, QString::fromUtf8(c.name), &type, buf, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf), qsizetype(size)), c.data) << c.name;
    }
    store.CloseKey(k);

    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, "Software\\CorvennaFixture\\Hand", 0, KEY_READ, &k), ERROR_SUCCESS);
    BYTE buf[16];
    DWORD size = sizeof(buf);
    // String values stored without a terminator, or with an odd byte count, report their exact
    // size; type may be null.
    EXPECT_EQ(store.QueryValue(k, "NoNulRaw", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    size = sizeof(buf);
    EXPECT_EQ(store.QueryValue(k, "OddSz", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    FILETIME ft;
    // The key's last-write time is the FILETIME of the seconds written in its key line.
    EXPECT_EQ(store.QueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, &ft), ERROR_SUCCESS);
    EXPECT_EQ(ft.Value(), FileTimeFromUnix(1700000000));
    store.CloseKey(k);

    // The escaped names come back as they were.
    EXPECT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, "Software\\CorvennaFixture\\Br[ack]et", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    store.CloseKey(k);
    // A key whose name has non-ASCII letters is found by its exact name.
    EXPECT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, QString::fromUtf16(u"Software\\CorvennaFixture\\\u00fcN\u00cf"), 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    store.CloseKey(k);
    // The link key leads to its target.
    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Time Zones\\UTC", 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    EXPECT_EQ(store.QueryValue(k, "Std", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    store.CloseKey(k);
}

TEST(THiveFile, WritesEachValueTheWayWineDoes)
{
    struct TCase
    {
        DWORD type;
        QByteArray data;
        const char* line;
    };
    // A string is written in quotes only when it ends in a NUL and has an even size; otherwise
    // hex(1) is used. Only a four-byte dword uses dword:, and binary uses bare hex:. Other types
    // use hex(n) with n in lowercase hex: 11 gives hex(b). In the last case, é before the digit 1
    // becomes \x00e9 so the digit is not read as part of the escape, while before z it is \xe9.
    // The code 1 before 7 is written as \001, ESC as \e.
    const TCase cases[] = {
        {1, Utf16("x"), "\"v\"=\"x\""},
        {1, Utf16("ab", false), "\"v\"=hex(1):61,00,62,00"}, // no terminating NUL
        {1, QByteArray("a\0b", 3), "\"v\"=hex(1):61,00,62"}, // odd size
        {2, Utf16("%P%"), "\"v\"=str(2):\"%P%\""},
        {2, QByteArray("\0", 1), "\"v\"=hex(2):00"},
        {7, QByteArray("a\0\0\0\0\0", 6), "\"v\"=str(7):\"a\\0\""},
        {7, QByteArray(), "\"v\"=hex(7):"},
        {4, QByteArray("\x2a\0\0\0", 4), "\"v\"=dword:0000002a"},
        {4, QByteArray("\x2a\0", 2), "\"v\"=hex(4):2a,00"},
        {5, QByteArray("\0\0\0\1", 4), "\"v\"=hex(5):00,00,00,01"},
        {11, QByteArray("\1\0\0\0\0\0\0\0", 8), "\"v\"=hex(b):01,00,00,00,00,00,00,00"},
        {3, QByteArray(), "\"v\"=hex:"},
        {0, QByteArray("\xff", 1), "\"v\"=hex(0):ff"},
        {0x12345, QByteArray("\1", 1), "\"v\"=hex(12345):01"},
        {1,
         Utf16(QString::fromUtf16(u"\u00e9"
                                  "1\u00e9z\u0001"
                                  "7\u0002\u001b\\\"")),
         "\"v\"=\"\\x00e91\\xe9z\\0017\\2\\e\\\\\\\"\""},
    };
    for (const TCase& c : cases) {
        // Each case gets a fresh hive with one key K, whose key line carries the seconds value
        // 1700000000.
        auto hive = Parse(kHeader + "\n[K] 1700000000\n");
        ASSERT_TRUE(hive);
        TRegKey* k = hive->root->Child("K");
        k->values.push_back(TRegValue{"v", c.type, c.data});
        const QByteArray out = WriteHive(*hive);
        // The writer adds a #time line holding the FILETIME of those seconds in hex.
        const QByteArray expected =
            kHeader + "\n[K] 1700000000\n#time=" + QByteArray::number(qulonglong(FileTimeFromUnix(1700000000)), 16) +
            "\n" + c.line + "\n";
        EXPECT_EQ(out, expected) << c.line;
        // And it reads back to the same bytes.
        auto again = Parse(out);
        ASSERT_TRUE(again) << c.line;
        const TRegValue* v = again->root->Child("K")->Value("v");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, c.type) << c.line;
        EXPECT_EQ(v->data, c.data) << c.line;
    }
}

TEST(THiveFile, WrapsLongHexLinesAsWineDoes)
{
    // The default value is written with the name @.
    auto hive = Parse(kHeader + "\n[K] 1700000000\n");
    ASSERT_TRUE(hive);
    QByteArray data;
    // Thirty bytes need more than one line: the first line holds 24 bytes and ends with a
    // backslash, and the last 6 follow indented.
    for (int i = 0; i < 30; ++i)
        data.append(char(i));
    hive->root->Child("K")->values.push_back(TRegValue{"", 3, data});
    const QByteArray out = WriteHive(*hive);
    // "@=hex:" and 24 bytes fill the first line up to the 76th column, then two spaces indent.
    EXPECT_TRUE(out.endsWith("@=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
                             "  18,19,1a,1b,1c,1d\n"))
        << out.toStdString();
}

TEST(THiveFile, KeysAreWrittenSortedAndOnlyWhenTheyMustBe)
{
    // [A\\x] comes before [a], so the key is first seen as "A". [a] then gives that key its value
    // and time 3. b only appears as the parent of Leaf.
    auto hive = Parse(kHeader + "\n[b\\\\Leaf] 1\n#time=1\n\n[A\\\\x] 2\n#time=2\n\"v\"=\"1\"\n\n[a] 3\n#time=3\n"
                                "\"w\"=\"2\"\n\n[_u] 4\n#time=4\n");
    ASSERT_TRUE(hive);
    const QByteArray out = WriteHive(*hive);
    // '_' sorts before letters; [A] keeps the case it was first seen with and holds a value, so it is
    // written before its subkey; b only exists as a parent and is implied.
    EXPECT_EQ(out, kHeader + "\n[_u] 4\n#time=000000004\n\n[A] 3\n#time=000000003\n\"w\"=\"2\"\n\n[A\\\\x] 2\n"
                             "#time=000000002\n\"v\"=\"1\"\n\n[b\\\\Leaf] 1\n#time=000000001\n");
}

TEST(THiveFile, EscapesSurviveARoundTrip)
{
    // Random names and strings of every kind of code unit go through the writer and the reader unchanged.
    QRandomGenerator rng(1234);
    // The fixed seed makes all 200 rounds repeat the same way on every run.
    for (int round = 0; round < 200; ++round) {
        QString name;
        QString text;
        const int n = rng.bounded(1, 12);
        for (int i = 0; i < n; ++i) {
            // The pool mixes hex and octal digits, escape characters, brackets, control codes,
            // DEL, non-ASCII and surrogate halves. The surrogates are drawn one at a time, so they
            // may be unpaired.
            static const char16_t pool[] = {u'a', u'0', u'7', u'f', u'F', u'x', u'\\',  u'"',   u'[',   u']',   1,
                                            7,    27,   31,   127,  128,  0xe9, 0x65e5, 0xfffd, 0xd83d, 0xde00, u' '};
            const char16_t c = pool[rng.bounded(int(sizeof(pool) / sizeof(pool[0])))];
            name.append(QChar(c == u'\\' ? u'_' : c)); // a key name never holds a backslash
            text.append(QChar(pool[rng.bounded(int(sizeof(pool) / sizeof(pool[0])))]));
        }
        // The appended NUL selects the quoted string form; without it the writer would use hex(1).
        text.append(QChar(0)); // a terminated string is written as text
        auto hive = Parse(kHeader);
        ASSERT_TRUE(hive);
        TRegKey* k = hive->root->AddChild(name);
        // The key is given a fixed time.
        k->modified = 5;
        k->values.push_back(TRegValue{name, 1, Utf16(text, false)});
        const QByteArray out = WriteHive(*hive);
        auto again = Parse(out);
        ASSERT_TRUE(again) << out.toStdString();
        ASSERT_EQ(again->root->children.size(), 1u) << out.toStdString();
        const TRegKey* k2 = again->root->children.front();
        EXPECT_EQ(k2->name, name) << out.toStdString();
        ASSERT_EQ(k2->values.size(), 1u);
        EXPECT_EQ(k2->values[0].name, name) << out.toStdString();
        EXPECT_EQ(k2->values[0].data, Utf16(text, false)) << out.toStdString();
        // Writing the re-read hive must give the same text, so the writer's output is stable.
        EXPECT_EQ(WriteHive(*again), out);
    }
}

TEST(THiveFile, SyntaxErrorsNameTheirLine)
{
    struct TCase
    {
        QByteArray text;
        int line;
        const char* message;
    };
    const TCase cases[] = {
        {"REGEDIT4\n", 1, "not a Wine registry file"},
        {kHeader + "\n[Software\\\\X 12\n", 6, "Malformed key"},
        {kHeader + "\"v\"=\"1\"\n", 5, "Value without key"},
        {kHeader + "\n[K] 1\nsomething\n", 7, "Unrecognized input"},
        {kHeader + "\n[K] 1\n\"v=\"1\"\n", 7, "Malformed value name"},
        {kHeader + "\n[K] 1\n\"v\"=hex:zz\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=hex:100\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=\"open\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=dword:\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=hex(2:01\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=str(3):\"x\"\n", 7, "Malformed value"},
        {kHeader + "\n[K] 1\n\"v\"=hex:01,\\\n", 7, "the file ends inside hex data"},
        {"WINE REGISTRY Version 2\n#arch=win128\n", 2, "Unknown architecture"},
    };
    // Each case must fail, name the expected line, and have a message containing the expected
    // text.
    for (const TCase& c : cases) {
        THiveError err;
        EXPECT_FALSE(Parse(c.text, &err)) << c.text.toStdString();
        EXPECT_EQ(err.line, c.line) << c.text.toStdString();
        EXPECT_TRUE(err.message.contains(QLatin1String(c.message))) << err.message.toStdString();
    }
}

TEST(THiveFile, ContinuedHexAndCrLfLinesAreRead)
{
    // CRLF line ends, a continued hex line, and spaces around the items are accepted.
    auto hive = Parse("WINE REGISTRY Version 2\r\n\r\n[K] 1\r\n\"v\"=hex:01,02,\\\r\n  03 , 04\r\n");
    ASSERT_TRUE(hive);
    EXPECT_EQ(hive->root->Child("K")->Value("v")->data, QByteArray("\1\2\3\4"));
}

TEST(THiveFile, TimesOfKeysAndImpliedParents)
{
    // This #time line gives key B its FILETIME directly, while the seconds from the key line are
    // kept apart in seconds.
    auto hive = Parse(kHeader + "\n[A\\\\B] 1700000000\n#time=1da1747c66d0001\n\n[C] 1600000000\n");
    ASSERT_TRUE(hive);
    const TRegKey* a = hive->root->Child("A");
    EXPECT_EQ(a->Child("B")->modified, 0x1da1747c66d0001ull);
    EXPECT_EQ(a->Child("B")->seconds, 1700000000u);
    // Key A appears only as B's parent and takes B's time.
    EXPECT_EQ(a->modified, 0x1da1747c66d0001ull) << "an implied key takes its first child's time";
    // Key C has no #time line, so its time is derived from the seconds in its key line.
    EXPECT_EQ(hive->root->Child("C")->modified, FileTimeFromUnix(1600000000));
}

TEST(THiveFile, OldHeaderFormNamesTheUserSid)
{
    // This older header form lacks the REGISTRY prefix. relativeTo keeps the path with doubled
    // backslashes reduced to single ones.
    auto hive = Parse("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-1-2-3-500\n");
    ASSERT_TRUE(hive);
    EXPECT_EQ(hive->relativeTo, "\\User\\S-1-5-21-1-2-3-500");
    auto modern = Parse("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n");
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->relativeTo, "REGISTRY\\User\\S-1-5-21-0-0-0-1000");
}
