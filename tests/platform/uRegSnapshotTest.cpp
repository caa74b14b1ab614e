/*
 * Checks the registry snapshot store from end to end. A sample tree is encoded, saved, loaded and
 * compared key by key. The encoded bytes are then damaged one field at a time, to show that
 * Decode, LoadFromFile and ReadComment refuse them with a named reason and leave the target empty.
 * Reseal recomputes both checksums after a deliberate change, so that only the check under test
 * can refuse the file. Further tests cover replacing a file whole, clearing leftover temporary
 * files and picking fresh names. The last tests compare RegReadTreeW on a temporary machine with a
 * handle-by-handle walk, with a broken hive and with a thread that writes while the tree is read.
 */
#include "platform/uRegSnapshot.h"

#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;

namespace {

TSnapValue Val(const QString& name, std::uint32_t type, const QByteArray& data)
{
    return TSnapValue{name, type, data};
}

/// A small snapshot with what a registry may hold: odd types and sizes, embedded NULs, names that
/// differ in case only from nothing else, an empty name, characters outside Latin-1, a deep branch.
TRegSnapshot Sample()
{
    // Root() is the container above the registry roots. The key counts checked below leave it out,
    // so this tree counts 46 keys, not 47.
    TRegSnapshot s;
    s.Comment = QStringLiteral("before the install – ünïcode");
    s.Created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    TSnapKey hklm;
    hklm.Name = QStringLiteral("HKEY_LOCAL_MACHINE");
    TSnapKey soft;
    soft.Name = QStringLiteral("Software");
    // The explicit length 6 keeps the embedded NULs in the data; the char-pointer constructor
    // alone would stop at the first NUL.
    soft.Values.push_back(Val(QString(), 1, QByteArray("d\0e\0\0\0", 6)));
    // A type number far outside the usual registry types must come back unchanged, so the format
    // stores the type as a plain 32-bit number.
    soft.Values.push_back(Val(QStringLiteral("Odd"), 0x12345678, QByteArray("\x01\x00\xff", 3)));
    // An empty value: zero data bytes, which the round trip must keep apart from a missing value.
    soft.Values.push_back(Val(QStringLiteral("Empty"), 3, QByteArray()));
    TSnapKey deep;
    deep.Name = QStringLiteral("Déjà\u4e2d");
    // Builds a chain of 40 single-child keys, L0 to L39, under the key with the non-Latin-1 name.
    // `at` moves to the newest, deepest key each turn, and the pointer stays valid because no
    // parent's vector receives another element after it is taken.
    TSnapKey* at = &deep;
    for (int i = 0; i < 40; ++i) {
        at->SubKeys.emplace_back();
        at = &at->SubKeys.back();
        at->Name = QStringLiteral("L%1").arg(i);
    }
    at->Values.push_back(Val(QStringLiteral("Leaf"), 4, QByteArray("\x2a\0\0\0", 4)));
    TSnapKey alpha;
    alpha.Name = QStringLiteral("alpha");
    soft.SubKeys.push_back(std::move(alpha));
    TSnapKey beta;
    beta.Name = QStringLiteral("Beta");
    soft.SubKeys.push_back(std::move(beta));
    soft.SubKeys.push_back(std::move(deep));
    hklm.SubKeys.push_back(std::move(soft));
    TSnapKey hku;
    hku.Name = QStringLiteral("HKEY_USERS");
    s.Root().SubKeys.push_back(std::move(hklm));
    s.Root().SubKeys.push_back(std::move(hku));
    // Sorting is needed before Encode, since Decode refuses siblings out of order. The order
    // ignores case, so alpha comes before Beta; the keys-out-of-order case depends on that.
    s.Root().SortSubKeys();
    return s;
}

// Compares two trees recursively by name, value list and subkey order. `where` grows by a
// backslash and the child's name, so a failure names the path. An ASSERT_EQ on a count returns
// only from the current level of recursion, so the siblings are still compared.
void ExpectSameKey(const TSnapKey& a, const TSnapKey& b, const QString& where)
{
    EXPECT_EQ(a.Name, b.Name) << where.toStdString();
    ASSERT_EQ(a.Values.size(), b.Values.size()) << where.toStdString();
    for (std::size_t i = 0; i < a.Values.size(); ++i) {
        EXPECT_EQ(a.Values[i].Name, b.Values[i].Name);
        EXPECT_EQ(a.Values[i].Type, b.Values[i].Type);
        EXPECT_EQ(a.Values[i].Data, b.Values[i].Data);
    }
    ASSERT_EQ(a.SubKeys.size(), b.SubKeys.size()) << where.toStdString();
    for (std::size_t i = 0; i < a.SubKeys.size(); ++i)
        ExpectSameKey(a.SubKeys[i], b.SubKeys[i], where + QLatin1Char('\\') + a.SubKeys[i].Name);
}

// Reads 4 bytes in host order at byte offset `at`; memcpy allows an offset that is not aligned.
std::uint32_t U32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

void SetU32(QByteArray& b, int at, std::uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

/// Makes both checksums right again after a test changed the bytes on purpose, so that the check
/// under test is the one that refuses the file.
void Reseal(QByteArray& b)
{
    // Layout as used here: the comment length at byte 32, the comment right after the
    // kHeaderSize-byte header, then the key data up to the end of the file.
    const std::uint32_t comment = U32(b, 32);
    const int body = TRegSnapshot::kHeaderSize + int(comment);
    // The body checksum, stored at byte 44, covers every byte after the comment.
    SetU32(b, 44, SnapshotCrc32(b.constData() + body, std::size_t(b.size() - body)));
    // The header checksum at byte 60 covers the 60 bytes before it. The running value, passed as
    // the third argument, then carries it on over the comment text, which is why a damaged comment
    // is reported as a header checksum error.
    std::uint32_t crc = SnapshotCrc32(b.constData(), 60);
    crc = SnapshotCrc32(b.constData() + TRegSnapshot::kHeaderSize, comment, crc);
    SetU32(b, 60, crc);
}

/// The tree below `key` read call by call through handles, as a program outside the store would.
void ReadByHandles(HKEY key, TSnapKey& out, std::int64_t& skipped)
{
    // Buffers are sized from the key's longest value name, subkey name and data, so each
    // enumeration call fits; one extra unit leaves room for a terminator.
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, &subKeys, &maxSubKey, &values, &maxName, &maxData, nullptr), ERROR_SUCCESS);
    for (DWORD i = 0; i < values; ++i) {
        std::u16string name(maxName + 1, u'\0');
        // nameLen goes in as the buffer's capacity and comes back as the length of the name, which
        // is what fromUtf16 uses.
        DWORD nameLen = DWORD(name.size());
        QByteArray data(qsizetype(maxData), '\0');
        DWORD size = DWORD(data.size());
        DWORD type = 0;
        ASSERT_EQ(RegEnumValueW(key, i, name.data(), &nameLen, &type, reinterpret_cast<BYTE*>(data.data()), &size),
                  ERROR_SUCCESS);
        // data.left(size) trims the buffer to the bytes this value actually has.
        out.Values.push_back(Val(QString::fromUtf16(name.data(), nameLen), type, data.left(size)));
    }
    for (DWORD i = 0; i < subKeys; ++i) {
        std::u16string name(maxSubKey + 1, u'\0');
        DWORD len = DWORD(name.size());
        ASSERT_EQ(RegEnumKeyExW(key, i, name.data(), &len, nullptr), ERROR_SUCCESS);
        const QString n = QString::fromUtf16(name.data(), len);
        HKEY sub = 0;
        // REG_OPTION_OPEN_LINK opens a link key itself instead of its target, so the walk keeps
        // links as stored, as the tree read does.
        const LONG rc = RegOpenKeyExW(key, n, REG_OPTION_OPEN_LINK, KEY_READ, &sub);
        // A key closed by its security is left out and counted; `skipped` must match the tree
        // read's own count.
        if (rc == ERROR_ACCESS_DENIED) {
            ++skipped;
            continue;
        }
        // An ASSERT here returns only from this call of the recursion, and the key handle stays
        // open on that path.
        ASSERT_EQ(rc, ERROR_SUCCESS) << n.toStdString();
        TSnapKey& child = out.SubKeys.emplace_back();
        child.Name = n;
        ReadByHandles(sub, child, skipped);
        RegCloseKey(sub);
    }
}

// EXPECT rather than ASSERT, so a failed Encode is recorded and the caller gets an empty array,
// which later checks then fail on.
QByteArray Encoded(const TRegSnapshot& s)
{
    QByteArray b;
    EXPECT_TRUE(s.Encode(b));
    return b;
}

} // namespace

// 0xCBF43926 is the standard CRC-32 check value of the nine ASCII digits, and an empty input gives
// 0.
TEST(uRegSnapshotTest, Crc32IsTheZipChecksum)
{
    EXPECT_EQ(SnapshotCrc32("123456789", 9), 0xCBF43926u);
    // Continued over two pieces as over one.
    EXPECT_EQ(SnapshotCrc32("56789", 5, SnapshotCrc32("1234", 4)), 0xCBF43926u);
    EXPECT_EQ(SnapshotCrc32("", 0), 0u);
}

TEST(uRegSnapshotTest, FileKeepsEveryNameTypeAndByte)
{
    QTemporaryDir dir;
    const TRegSnapshot original = Sample();
    // A separate copy is saved, because SaveToFile sets FileName on it; `original` stays untouched
    // as the reference for the comparison.
    TRegSnapshot saved = Sample();
    const QString path = dir.filePath(QStringLiteral("a.snp"));
    ASSERT_TRUE(saved.SaveToFile(path));
    EXPECT_EQ(saved.FileName, path);

    TRegSnapshot loaded;
    QString error;
    ASSERT_TRUE(loaded.LoadFromFile(path, &error)) << error.toStdString();
    ExpectSameKey(original.Root(), loaded.Root(), QString());
    EXPECT_EQ(loaded.Comment, original.Comment);
    EXPECT_EQ(loaded.Created, original.Created);
    EXPECT_EQ(loaded.FileName, path);
    // 2 roots, Software, its 3 subkeys and the 40-key chain below the third, 46 in all; the
    // container is not counted.
    EXPECT_EQ(loaded.KeyCount(), 2 + 1 + 3 + 40);
    // Lookup ignores case in every part of the path, and a missing last part gives nullptr.
    ASSERT_NE(loaded.FindKey(QStringLiteral("hkey_local_machine\\SOFTWARE\\beta")), nullptr);
    EXPECT_EQ(loaded.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Gamma")), nullptr);
    // No temporary file is left beside it; the file is its owner's alone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(uRegSnapshotTest, CommentIsReadFromTheHeaderAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.snp"));
    TRegSnapshot s = Sample();
    QByteArray bytes = Encoded(s);
    // A damaged body does not stop the comment from being read; the header is all it needs.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QString comment;
    QDateTime created;
    // ReadComment succeeds because it needs only the header checksum, which covers the header and
    // the comment but not the body; LoadFromFile on the same bytes fails.
    ASSERT_TRUE(TRegSnapshot::ReadComment(path, comment, &created));
    EXPECT_EQ(comment, s.Comment);
    EXPECT_EQ(created, s.Created);
    TRegSnapshot loaded;
    EXPECT_FALSE(loaded.LoadFromFile(path));

    // A damaged comment is refused.
    bytes = Encoded(s);
    // kHeaderSize + 2 lies inside the comment, which the header checksum covers (see Reseal).
    bytes[TRegSnapshot::kHeaderSize + 2] = 'X';
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QString error;
    EXPECT_FALSE(TRegSnapshot::ReadComment(path, comment, nullptr, &error));
    // On failure the comment out-parameter is cleared rather than left holding the text of the
    // earlier read.
    EXPECT_TRUE(comment.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("header checksum"))) << error.toStdString();
}

TEST(uRegSnapshotTest, DamagedFilesAreRefusedAndLeaveNothing)
{
    const QByteArray good = Encoded(Sample());
    // `body` is where the key data starts: the header plus the comment length stored at byte 32.
    const int body = TRegSnapshot::kHeaderSize + int(U32(good, 32));
    struct TCase
    {
        const char* name;
        std::function<void(QByteArray&)> damage;
        const char* message;
    };
    // Each case damages one field. Those that change a checked field reseal afterwards, so both
    // checksums pass and the check named in `message` is the one that refuses the file.
    const TCase cases[] = {
        {"empty file", [](QByteArray& b) { b.clear(); }, "too short"},
        {"cut inside the header", [](QByteArray& b) { b.truncate(40); }, "cut short"},
        {"cut inside the comment", [](QByteArray& b) { b.truncate(TRegSnapshot::kHeaderSize + 3); }, "cut short"},
        {"cut by one byte", [](QByteArray& b) { b.chop(1); }, "cut short"},
        {"not a snapshot", [](QByteArray& b) { b[0] = 'X'; }, "not a snapshot"},
        {"another version",
         [](QByteArray& b) {
             // Byte 8 holds the format version; version 2 is refused with its number in the
             // message.
             SetU32(b, 8, 2);
             Reseal(b);
         },
         "format version 2"},
        {"header checksum", [](QByteArray& b) { b[50] = 1; }, "header checksum"},
        {"body checksum", [body](QByteArray& b) { b[body + 20] = char(b[body + 20] ^ 1); }, "checksum is wrong"},
        {"name length past the end",
         [body](QByteArray& b) {
             // The first root's name length.
             SetU32(b, body + 12, 0x7FFFFFFF);
             // A name length of 0x7FFFFFFF runs far past the remaining bytes and must be reported
             // as such, not followed.
             Reseal(b);
         },
         "past the end"},
        {"count past the end",
         [body](QByteArray& b) {
             // The container's subkey count.
             SetU32(b, body + 8, 0x40000000);
             // 0x40000000 subkeys cannot fit in the bytes that are left, so the count is refused
             // as running past the end.
             Reseal(b);
         },
         "past the end"},
        {"bytes after the last key",
         [](QByteArray& b) {
             b.append(4, '\0');
             // Bytes 16 to 23 hold the file size. It is raised to count the 4 extra bytes, so the
             // size check passes and only the trailing-data check can refuse the file.
             std::uint64_t size = std::uint64_t(b.size());
             std::memcpy(b.data() + 16, &size, 8);
             Reseal(b);
         },
         "follow the last key"},
        {"keys out of order",
         [](QByteArray& b) {
             // "Software\alpha" becomes "Software\zlpha", after its sibling "Beta".
             const qsizetype at = b.indexOf(QByteArray("a\0l\0p\0h\0a\0", 10));
             // ASSERT_GT inside the lambda returns only from the lambda; a missed search would
             // leave the bytes undamaged, and the expectations would then fail.
             ASSERT_GT(at, 0);
             b[at] = 'z';
             Reseal(b);
         },
         "out of order"},
        {"wrong key total",
         [](QByteArray& b) {
             // Byte 36 holds the key total that the header promises; a total one higher than the
             // tree holds must be refused.
             SetU32(b, 36, U32(b, 36) + 1);
             Reseal(b);
         },
         "header says"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.damage(bytes);
        TRegSnapshot s = Sample();
        // The target starts filled and named, so the checks after Decode show that a refusal
        // clears both the old content and FileName.
        s.FileName = QStringLiteral("/somewhere/old.snp");
        QString error;
        EXPECT_FALSE(s.Decode(bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
        // Nothing of the old content or of a partial read remains to be compared.
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_TRUE(s.FileName.isEmpty());
        EXPECT_TRUE(s.Comment.isEmpty());
    }
}

TEST(uRegSnapshotTest, NamesNoRegistryPathHoldsAreRefused)
{
    // A root no registry has, a name with a backslash (it would read as nested keys) and an empty
    // name (it would be counted but never shown or exported) refuse the file as other damage does.
    struct TCase
    {
        const char* name;
        std::function<void(TSnapKey& container)> damage;
        const char* message;
    };
    const TCase cases[] = {
        {"unknown root", [](TSnapKey& c) { c.SubKeys.back().Name = QStringLiteral("HKEY_BOGUS"); }, "no root"},
        {"short root name", [](TSnapKey& c) { c.SubKeys.back().Name = QStringLiteral("HKU"); }, "no root"},
        {"backslash in a key name",
         [](TSnapKey& c) { c.SubKeys.front().SubKeys.front().SubKeys.front().Name = QStringLiteral("al\\pha"); },
         "backslash"},
        {"empty key name", [](TSnapKey& c) { c.SubKeys.front().SubKeys.front().SubKeys.front().Name.clear(); },
         "empty"},
        {"empty root name", [](TSnapKey& c) { c.SubKeys.back().Name.clear(); }, "empty"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRegSnapshot damaged = Sample();
        c.damage(damaged.Root());
        // Sorting again after the rename keeps the sibling order valid, so the order check does
        // not refuse the file before the name check under test.
        damaged.Root().SortSubKeys();
        QByteArray bytes;
        // Encode accepts these names; only Decode refuses them.
        ASSERT_TRUE(damaged.Encode(bytes));
        TRegSnapshot s;
        QString error;
        EXPECT_FALSE(s.Decode(bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
        EXPECT_TRUE(s.IsEmpty());
    }
    // Value names may be empty (the default value) and hold backslashes: the sample has both.
    TRegSnapshot s = Sample();
    // Adds a value name that holds a backslash under Software, whose default value already has an
    // empty name; Decode must accept both.
    s.Root().SubKeys.front().SubKeys.front().Values.push_back(Val(QStringLiteral("a\\b"), 1, QByteArray()));
    TRegSnapshot back;
    QString error;
    EXPECT_TRUE(back.Decode(Encoded(s), &error)) << error.toStdString();
}

TEST(uRegSnapshotTest, OnlyARegularFileOfASnapshotsSizeIsRead)
{
    // A pipe in place of a snapshot is refused without waiting on it; a file far bigger than any
    // snapshot (here 6 GiB with holes) is refused by its size before a byte of it is read.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.snp"));
    // A FIFO in place of the snapshot file. Opening it for reading would block until a writer
    // appears, so the test would hang if the file type were not checked first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TRegSnapshot s;
    QString error;
    EXPECT_FALSE(s.LoadFromFile(pipe, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();
    QString comment;
    EXPECT_FALSE(TRegSnapshot::ReadComment(pipe, comment, nullptr, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();

    const QString big = dir.filePath(QStringLiteral("big.snp"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encoded(Sample()));
    }
    // off_t(6) << 30 is 6442450944 bytes, 6 GiB. truncate extends the file with a hole, so the
    // disk holds little more than the encoded sample.
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), off_t(6) << 30), 0);
    EXPECT_FALSE(s.LoadFromFile(big, &error));
    EXPECT_TRUE(error.contains(QLatin1String("larger than"))) << error.toStdString();
    // A refused load leaves the snapshot empty as well.
    EXPECT_TRUE(s.IsEmpty());
}

TEST(uRegSnapshotTest, ASaveTakesAwayWhatKilledSavesOfTheFileLeft)
{
    // Two temporary files of earlier saves of a.snp: one whose writer was killed an hour ago, one a
    // live writer holds now. The next save removes the first only; other names stay.
    QTemporaryDir dir;
    // ".a.snp." followed by six characters marks a temporary file of saves of a.snp; ".b.snp."
    // belongs to another file and must survive.
    const QString dead = dir.filePath(QStringLiteral(".a.snp.Ab12Cd"));
    const QString live = dir.filePath(QStringLiteral(".a.snp.Zz98Yx"));
    const QString other = dir.filePath(QStringLiteral(".b.snp.Ab12Cd"));
    for (const QString& path : {dead, live, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("part of a snapshot");
        f.close();
        // Every file is dated an hour back, so age alone does not tell the dead writer's file from
        // the live one; only the lock does.
        const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    }
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An exclusive flock on the live file stands for a writer still at work; the save must leave a
    // locked file in place.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    TRegSnapshot s = Sample();
    ASSERT_TRUE(s.SaveToFile(dir.filePath(QStringLiteral("a.snp"))));
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other));
    ::close(held);
}

TEST(uRegSnapshotTest, StoppedLoadLeavesNothing)
{
    TRegSnapshot big;
    TSnapKey root;
    root.Name = QStringLiteral("HKEY_LOCAL_MACHINE");
    // 10000 keys named K00000 to K09999; the zero padding keeps them in sorted order without
    // SortSubKeys.
    for (int i = 0; i < 10000; ++i) {
        root.SubKeys.emplace_back();
        root.SubKeys.back().Name = QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
    }
    big.Root().SubKeys.push_back(std::move(root));
    const QByteArray bytes = Encoded(big);
    TSnapProgress progress;
    std::int64_t total = 0;
    progress.OnTotal = [&](std::int64_t t) { total = t; };
    // Returning false asks for a stop, so the load stops once `done` reaches 4096, well before the
    // last key.
    progress.OnStep = [](std::int64_t done) { return done < 4096; };
    TRegSnapshot s;
    QString error;
    EXPECT_FALSE(s.Decode(bytes, &error, &progress));
    EXPECT_EQ(error, QStringLiteral("stopped"));
    // 10000 keys plus the HKEY_LOCAL_MACHINE root; the container is not counted.
    EXPECT_EQ(total, 10001);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(uRegSnapshotTest, NewFileNeverReplacesAnExistingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("201214_203000.snp"));
    TRegSnapshot first = Sample();
    first.Comment = QStringLiteral("first");
    QString savedFirst;
    ASSERT_TRUE(first.SaveAsNewFile(path, &savedFirst));
    EXPECT_EQ(savedFirst, path);
    const QByteArray firstBytes = Encoded(first);

    // The same second again, twice.
    QStringList saved;
    for (int i = 0; i < 2; ++i) {
        TRegSnapshot next = Sample();
        next.Comment = QStringLiteral("next %1").arg(i);
        QString p;
        ASSERT_TRUE(next.SaveAsNewFile(path, &p));
        EXPECT_EQ(next.FileName, p);
        saved << QFileInfo(p).fileName();
    }
    // A taken name gets _2, then _3, inserted before the extension; the first file keeps its name
    // and its bytes.
    EXPECT_EQ(saved, QStringList({QStringLiteral("201214_203000_2.snp"), QStringLiteral("201214_203000_3.snp")}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), firstBytes);
    // Exactly three files, so no temporary file of any save is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(uRegSnapshotTest, FailedSaveLeavesNoFileAndNoName)
{
    QTemporaryDir dir;
    TRegSnapshot s = Sample();
    s.FileName = QStringLiteral("/old/name.snp");
    QString error;
    const QString path = dir.filePath(QStringLiteral("missing/folder/a.snp"));
    EXPECT_FALSE(s.SaveToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed save clears FileName instead of keeping the old name.
    EXPECT_TRUE(s.FileName.isEmpty());
    EXPECT_FALSE(s.SaveAsNewFile(path, nullptr, &error));
    EXPECT_FALSE(QFile::exists(path));

    // A failed replacement leaves the old file whole.
    const QString target = dir.filePath(QStringLiteral("keep.snp"));
    ASSERT_TRUE(s.SaveToFile(target));
    // A directory with the target's name blocks the final replacement, after the temporary file
    // has already been written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocker.snp")));
    EXPECT_FALSE(s.SaveToFile(dir.filePath(QStringLiteral("blocker.snp")), &error));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("blocker.snp"))).isDir());
    // Only keep.snp remains: no temporary file of the failed save is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(uRegSnapshotTest, TreeReadSeesWhatHandlesSee)
{
    // A link (kept as stored), a key its security keeps closed (left out and counted), the user's
    // hive with its classes mounted under HKEY_USERS, and the default user.
    test::TTempMachine m;
    // The link key's SymbolicLinkValue uses type hex(6), REG_LINK, and the walk by handles must
    // read it from the link key itself rather than from its target.
    m.System(R"([System\\ControlSet001\\Services\\Svc] 1700000000
"Start"=dword:00000002

[System\\CurrentControlSet] 1700000000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,45,00,47,00,49,00,53,00,54,00,52,00,59,00,5c,00,4d,00,\
  61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,\
  00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,\
  30,00,31,00

[Software\\Locked\\Inner] 1700000000
"Secret"="x"

[Software\\Open] 1700000000
@="default"
"Bin"=hex:00,01,ff
)")
        .User(R"([Software\\Classes\\.txt] 1700000000
@="txtfile"

[Software\\Tool] 1700000000
"Opt"="on"
)")
        .WriteHives();
    // This host file gives Software\Locked\Inner the security `none`. The handle walk meets that
    // key as ERROR_ACCESS_DENIED and the tree read as one skipped key.
    test::WriteAll(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")), "HKLM\\Software\\Locked\\Inner\tnone\n");
    m.Open();

    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS}) {
        TSnapKey byHandles;
        std::int64_t skipped = 0;
        ReadByHandles(root, byHandles, skipped);
        TSnapKey inOnePiece;
        TRegTreeRead how;
        // stepDepth = 1 makes one step for the root and one for each direct subkey, which is the
        // step count checked below.
        how.stepDepth = 1;
        ASSERT_EQ(RegReadTreeW(root, inOnePiece, how), ERROR_SUCCESS);
        ExpectSameKey(inOnePiece, byHandles, QStringLiteral("root"));
        EXPECT_EQ(how.skipped, skipped);
        EXPECT_EQ(skipped, root == HKEY_LOCAL_MACHINE ? 1 : 0);
        std::int64_t keys = 0;
        std::int64_t values = 0;
        inOnePiece.CountBelow(keys, values);
        // `keys` counts the root as well, hence the +1 over CountBelow.
        EXPECT_EQ(how.keys.load(), keys + 1);
        EXPECT_EQ(how.steps.load(), 1 + std::int64_t(inOnePiece.SubKeys.size()));
    }
    TSnapKey users;
    TRegTreeRead how;
    ASSERT_EQ(RegReadTreeW(HKEY_USERS, users, how), ERROR_SUCCESS);
    // The user's classes hive is mounted under HKEY_USERS as the user's SID followed by
    // "_Classes".
    EXPECT_NE(users.FindSubKey(test::TTempMachine::UserSid() + QStringLiteral("_Classes")), nullptr);
    EXPECT_EQ(how.skipped, 0);

    // The merged view is left to the caller; a stop ends the read.
    TSnapKey untouched;
    TRegTreeRead merged;
    // HKEY_CLASSES_ROOT is a merged view. The read returns kTreeReadMerged and leaves the output
    // empty, so the caller reads the parts it is merged from.
    EXPECT_EQ(RegReadTreeW(HKEY_CLASSES_ROOT, untouched, merged), kTreeReadMerged);
    EXPECT_TRUE(untouched.Values.empty() && untouched.SubKeys.empty());
    // The stop flag is set before the call, so the read ends at once with kTreeReadStopped.
    std::atomic<bool> stop{true};
    TRegTreeRead stopped;
    stopped.stop = &stop;
    TSnapKey partial;
    EXPECT_EQ(RegReadTreeW(HKEY_LOCAL_MACHINE, partial, stopped), kTreeReadStopped);
}

TEST(uRegSnapshotTest, TreeReadNamesTheKeyOfABrokenHive)
{
    test::TTempMachine m;
    // The user hive is built from a value line whose hex data has no valid digits; reading
    // HKEY_USERS must then fail with ERROR_BADDB.
    m.System("[Software\\\\Good] 1700000000\n").User("[Software\\\\App] 1700000000\n\"v\"=hex:zz\n");
    m.WriteHives();
    m.Open();
    TSnapKey out;
    TRegTreeRead how;
    EXPECT_EQ(RegReadTreeW(HKEY_USERS, out, how), ERROR_BADDB);
    // failedAt names the key where the read broke off, here the user's SID key.
    EXPECT_EQ(how.failedAt, test::TTempMachine::UserSid());
}

TEST(uRegSnapshotTest, TreeReadIsOnePictureWhileAnotherThreadWrites)
{
    // Another thread creates, fills and deletes keys all the time: every read in one piece succeeds
    // and sees each key whole: its one value or none yet, never a key half made.
    test::TTempMachine m;
    m.System("[Software\\\\Base] 1700000000\n").Open();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // `i` cycles through keys W0 to W49. Every third turn deletes the key 25 places ahead, so
        // keys keep appearing and vanishing while the reads run.
        for (int i = 0; !done.load(); ++i) {
            HKEY key = 0;
            const QString path = QStringLiteral("Software\\Base\\W%1").arg(i % 50);
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key, nullptr) == ERROR_SUCCESS) {
                const DWORD v = DWORD(i);
                (void)RegSetValueExW(key, QStringLiteral("n"), REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
                RegCloseKey(key);
            }
            if (i % 3 == 0)
                (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Base\\W%1").arg((i + 25) % 50));
        }
    });
    for (int round = 0; round < 200; ++round) {
        TSnapKey out;
        TRegTreeRead how;
        ASSERT_EQ(RegReadTreeW(HKEY_LOCAL_MACHINE, out, how), ERROR_SUCCESS);
        const TSnapKey* software = out.FindSubKey(QStringLiteral("Software"));
        ASSERT_NE(software, nullptr);
        const TSnapKey* base = software->FindSubKey(QStringLiteral("Base"));
        ASSERT_NE(base, nullptr);
        // Only `n` is ever written, so a key read in one piece holds that one value or none yet;
        // more than one would mean the read mixed two states.
        for (const TSnapKey& k : base->SubKeys)
            EXPECT_LE(k.Values.size(), 1u) << k.Name.toStdString();
    }
    // The writer stops and is joined before the temporary machine it writes to is destroyed.
    done = true;
    writer.join();
}
