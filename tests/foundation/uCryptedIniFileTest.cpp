/*
 * Checks the enciphered settings reader. EncipherBytes and DecipherBytes run the same keyed cipher
 * in each direction, and CipherKeyBytes turns a key of any length into the ten bytes the cipher
 * uses. Further helpers decipher a whole file, either to text or to another file. TCryptedIniFileW
 * deciphers its file when it is constructed and answers section, name and value lookups from that
 * text. The fixture writes each enciphered file under C:\data of a temporary machine and gives the
 * tests its Windows path.
 */
#include "foundation/uCryptedIniFile.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uCvnException.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

using namespace cvn;

namespace {

using test::ReadAll;
using test::WriteAll;

/// Files live on drive C of a temporary machine and are named by their Windows paths.
class CryptedIniTest : public ::testing::Test
{
protected:
    // The data folder is declared before Open, so drive C already holds it when a test writes
    // files.
    void SetUp() override { m_machine.Folder("data").Open(); }
    /// Writes the enciphered text as C:\data\<name>; returns that Windows path.
    QString Enciphered(const QString& name, const QByteArray& plain, const QByteArray& key = kDefFileKeyDefault)
    {
        // The file is written through its host path but returned as a Windows path, because the
        // readers under test take Windows paths.
        WriteAll(Host(name), EncipherBytes(key, plain));
        return Win(name);
    }
    QString Host(const QString& name) const { return m_machine.HostPath("drive_c/data/" + name); }
    static QString Win(const QString& name) { return "C:\\data\\" + name; }
    cvn::test::TTempMachine m_machine;
};

} // namespace

// Vectors computed by a separate implementation written from the algorithm's description
// (80-bit PC1, products and sums of the step reduced modulo 0xFFFF).
TEST(CipherTest, DeciphersKnownVectors)
{
    // Each vector pairs a key, the expected cipher text in hex and the plain text.
    struct Vector
    {
        QByteArray key;
        QByteArray cipherHex;
        QByteArray plain;
    };
    const std::vector<Vector> vectors = {
        {"Cvn#Excl.def", "d6f3b49049b8833000fb23e8e126cc975cd364", "[main]\r\nVersion=7\r\n"},
        {"abc", "e3d122aea9", "Hello"},       // padded with six "&"
        {"123456789", "476d25d820", "Hello"}, // nine characters: the tenth key byte is 0
    };
    // Both directions are checked for every vector, so a change that breaks only encipherment
    // still fails.
    for (const Vector& v : vectors) {
        const QByteArray cipher = QByteArray::fromHex(v.cipherHex);
        EXPECT_EQ(DecipherBytes(v.key, cipher), v.plain) << v.key.constData();
        EXPECT_EQ(EncipherBytes(v.key, v.plain), cipher) << v.key.constData();
    }
}

TEST(CipherTest, KeyPreparation)
{
    // Shorter keys are padded with '&' up to nine bytes, and the tenth byte is 0: "abcde" becomes
    // "abcde&&&&" followed by a zero byte.
    EXPECT_EQ(CipherKeyBytes("abcde"), QByteArray("abcde&&&&\0", 10));
    EXPECT_EQ(CipherKeyBytes("123456789"), QByteArray("123456789\0", 10));
    // A key of ten or more characters keeps its first ten and gets no zero byte.
    EXPECT_EQ(CipherKeyBytes("abcdefghijkl"), QByteArray("abcdefghij"));
    // An empty key still yields ten bytes: nine '&' and the zero byte.
    EXPECT_EQ(CipherKeyBytes(""), QByteArray("&&&&&&&&&\0", 10));
    // Only the first ten characters count.
    const QByteArray data = "some longer text to encipher";
    EXPECT_EQ(EncipherBytes("abcdefghijXY", data), EncipherBytes("abcdefghijZZ", data));
    // Nine characters and ten differ in the tenth key byte (0 against 'j'), so the cipher texts
    // must differ.
    EXPECT_NE(EncipherBytes("abcdefghi", data), EncipherBytes("abcdefghij", data));
}

TEST(CipherTest, InPlaceRepeatableAndIndependentAcrossThreads)
{
    // The 4096 bytes vary with i, so a cipher whose state drifted during a long buffer would give
    // a mismatch somewhere.
    QByteArray plain;
    for (int i = 0; i < 4096; ++i)
        plain += char(i * 7 + i / 13);
    const QByteArray cipher = EncipherBytes("threadkey", plain);

    QByteArray buffer = cipher;
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data());
    // Source and target are the same pointer, so the buffer is deciphered in place.
    DecipherBuffer("threadkey", p, p, std::size_t(buffer.size()));
    EXPECT_EQ(buffer, plain) << "source and target may be one buffer";
    EXPECT_EQ(DecipherBytes("threadkey", cipher), plain) << "each call starts from a fresh state";

    // Eight threads decipher the same cipher text twenty times each, and every round must match;
    // that holds only if no call shares cipher state with another.
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < 20; ++r)
                ok[std::size_t(t)] += DecipherBytes("threadkey", cipher) == plain;
        });
    for (auto& th : threads)
        th.join();
    for (int n : ok)
        EXPECT_EQ(n, 20);
}

TEST_F(CryptedIniTest, ReadDecipheredTextFailures)
{
    QString text = "stale";
    // An empty path fails and empties the output rather than leaving the old text.
    EXPECT_FALSE(ReadDecipheredText("k", QString(), text));
    EXPECT_TRUE(text.isEmpty());
    text = "stale";
    EXPECT_FALSE(ReadDecipheredText("k", Win("missing"), text));
    EXPECT_TRUE(text.isEmpty());
    // An empty file is a failure here, while DecipherFileToFile turns an empty source into an
    // empty target.
    WriteAll(Host("empty"), {});
    EXPECT_FALSE(ReadDecipheredText("k", Win("empty"), text));
    EXPECT_FALSE(ReadDecipheredText("k", "C:\\data", text)) << "a folder is not a file";

    // The plain text is UTF-8 with a leading byte-order mark and two non-ASCII letters, enciphered
    // with the key "k".
    const QString utf8 = Enciphered("u",
                                    "\xEF\xBB\xBF"
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e",
                                    "k");
    ASSERT_TRUE(ReadDecipheredText("k", utf8, text));
    EXPECT_EQ(text, QStringLiteral("Grüße")) << "the byte-order mark is not part of the text";
}

TEST_F(CryptedIniTest, DecipherFileToFile)
{
    const char raw[] = "[main]\r\nVersion=7\r\n\x00\xFF binary too";
    // sizeof raw - 1 drops only the literal's terminating zero. The embedded zero and 0xFF bytes
    // stay, so the copy must be byte-exact rather than text-based.
    const QByteArray plain(raw, sizeof raw - 1);
    const QString source = Enciphered("source.def", plain, "k");
    ASSERT_TRUE(DecipherFileToFile("k", source, Win("plain.txt")));
    EXPECT_EQ(ReadAll(Host("plain.txt")), plain);
    // The state starts afresh with every call: an existing target is replaced by the same text.
    ASSERT_TRUE(DecipherFileToFile("k", source, Win("plain.txt")));
    EXPECT_EQ(ReadAll(Host("plain.txt")), plain);
    // Source and target may be the same file.
    ASSERT_TRUE(DecipherFileToFile("k", source, source));
    EXPECT_EQ(ReadAll(Host("source.def")), plain);
    WriteAll(Host("empty"), {});
    // An empty source succeeds and still creates an empty target.
    ASSERT_TRUE(DecipherFileToFile("k", Win("empty"), Win("empty.out")));
    EXPECT_TRUE(QFile::exists(Host("empty.out")));
    EXPECT_TRUE(ReadAll(Host("empty.out")).isEmpty());

    // Failures leave the target as it was.
    WriteAll(Host("kept.txt"), "kept");
    Enciphered("other.def", plain, "k");
    struct TCase
    {
        QString source, target;
    };
    // The cases are a missing source, a folder as source, an empty source path, an empty target
    // path and a folder as target. Each must fail, and kept.txt is read back after every case.
    for (const TCase& c :
         {TCase{Win("missing.def"), Win("kept.txt")}, TCase{"C:\\data", Win("kept.txt")},
          TCase{QString(), Win("kept.txt")}, TCase{Win("other.def"), QString()}, TCase{Win("other.def"), "C:\\data"}}) {
        EXPECT_FALSE(DecipherFileToFile("k", c.source, c.target))
            << c.source.toStdString() << " > " << c.target.toStdString();
        EXPECT_EQ(ReadAll(Host("kept.txt")), "kept");
    }
}

TEST_F(CryptedIniTest, ParsesSectionsNamesAndValues)
{
    // The text mixes CRLF, LF and a lone CR (before [KnownRunFiles]). It has a comment and a name
    // before any section, blank and whitespace-only lines, a value holding '=' and a section of
    // bare names.
    const QString path = Enciphered("excluded.def", "; before any section\r\n"
                                                    "ignored=1\r\n"
                                                    "[main]\r\n"
                                                    "Version=2024.1\r\n"
                                                    "\r\n"
                                                    "   \r\n"
                                                    "[excl_ip.def]\n"
                                                    "HKLM\\Software\\A=S12\n"
                                                    "name = value \n"
                                                    "a=b=c\r"
                                                    "[KnownRunFiles]\n"
                                                    "explorer.exe\n"
                                                    "ctfmon.exe\n"
                                                    "x=[bracketed]\n"
                                                    "after=1\n"
                                                    "[ odd ]name\n");
    TCryptedIniFileW ini(path);
    EXPECT_EQ(ini.wsFileName(), path);
    // Lines before the first section are dropped. By this list, a line holding brackets anywhere
    // opens a section named by the line without its brackets, so "x=[bracketed]" and "[ odd ]name"
    // become sections too.
    EXPECT_EQ(ini.SectionNames(), (QStringList{"main", "excl_ip.def", "KnownRunFiles", "x=bracketed", " odd name"}));

    EXPECT_EQ(ini.ReadString("MAIN", "version"), "2024.1") << "lookups ignore case";
    // "ignored=1" came before any section, so [main] does not see it.
    EXPECT_EQ(ini.ReadString("main", "ignored"), "");
    EXPECT_EQ(ini.ReadString("excl_ip.def", "name "), " value ") << "spaces around '=' stay";
    // The name ends at the first '=', so everything after it, '=' included, is the value.
    EXPECT_EQ(ini.ReadString("excl_ip.def", "a"), "b=c");
    EXPECT_EQ(ini.ReadString("excl_ip.def", ""), "");
    EXPECT_EQ(ini.ReadString("nosuch", "a"), "");

    QStringList names{"stale"}, values{"stale"};
    // Both outputs are cleared first, so "stale" must not survive in either list.
    ASSERT_TRUE(ini.ReadSectionValues("excl_ip.def", &names, &values));
    EXPECT_EQ(names, (QStringList{"HKLM\\Software\\A", "name ", "a"}));
    EXPECT_EQ(values, (QStringList{"S12", " value ", "b=c"}));
    // An empty section name fails and still empties both lists.
    EXPECT_FALSE(ini.ReadSectionValues("", &names, &values));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(values.isEmpty());

    QStringList list{"kept"};
    // Unlike ReadSectionValues, ReadSection appends to the list, so "kept" stays at the front.
    ASSERT_TRUE(ini.ReadSection("knownrunfiles", &list));
    EXPECT_EQ(list, (QStringList{"kept", "explorer.exe", "ctfmon.exe"}));
    // A bare name has no value, so ReadString gives "" for it.
    EXPECT_EQ(ini.ReadString("KnownRunFiles", "explorer.exe"), "");
    EXPECT_FALSE(ini.ReadSection("KnownRunFiles", static_cast<QStringList*>(nullptr)));
    EXPECT_FALSE(ini.ReadSection("missing", &list));

    // The program's string lists get the same answers.
    TWStrList wNames, wValues;
    wNames.Add("stale");
    ASSERT_TRUE(ini.ReadSectionValues("EXCL_IP.DEF", &wNames, &wValues));
    // Text ends every item with CRLF, the last included; "stale" is gone, so this overload also
    // clears first.
    EXPECT_EQ(wNames.Text(), "HKLM\\Software\\A\r\nname \r\na\r\n");
    EXPECT_EQ(wValues.Text(), "S12\r\n value \r\nb=c\r\n");
    TWStrList wList;
    wList.Add("kept");
    ASSERT_TRUE(ini.ReadSection("KnownRunFiles", &wList));
    // The TWStrList overload of ReadSection appends too, keeping "kept".
    EXPECT_EQ(wList.Text(), "kept\r\nexplorer.exe\r\nctfmon.exe\r\n");
    EXPECT_FALSE(ini.ReadSection("KnownRunFiles", static_cast<TWStrList*>(nullptr)));
}

TEST_F(CryptedIniTest, NameOnlyLinesDoNotShiftLaterValues)
{
    const QString path = Enciphered("mixed.def", "[s]\r\nalone\r\nkey=value\r\n");
    TCryptedIniFileW ini(path);
    EXPECT_EQ(ini.ReadString("s", "key"), "value");
    QStringList names, values;
    ASSERT_TRUE(ini.ReadSectionValues("s", &names, &values));
    // The bare name gets an empty value, so names[i] and values[i] stay paired.
    EXPECT_EQ(names, (QStringList{"alone", "key"}));
    EXPECT_EQ(values, (QStringList{"", "value"}));
}

TEST_F(CryptedIniTest, MissingEmptyOrWronglyKeyedFiles)
{
    TCryptedIniFileW missing(Win("nothere.def"));
    // A file that cannot be read leaves the name empty, while an empty but existing file keeps it.
    EXPECT_TRUE(missing.wsFileName().isEmpty());
    EXPECT_TRUE(missing.SectionNames().isEmpty());

    WriteAll(Host("empty.def"), {});
    TCryptedIniFileW empty(Win("empty.def"));
    EXPECT_EQ(empty.wsFileName(), Win("empty.def"));
    EXPECT_TRUE(empty.SectionNames().isEmpty());

    const QString path = Enciphered("k.def", "[main]\r\nVersion=1\r\n", "rightkey1");
    EXPECT_EQ(TCryptedIniFileW(path, "rightkey1").ReadString("main", "Version"), "1");
    // A wrong key deciphers to text without a [main] section, so the lookup just finds nothing.
    EXPECT_EQ(TCryptedIniFileW(path, "wrongkey1").ReadString("main", "Version"), "");
}
