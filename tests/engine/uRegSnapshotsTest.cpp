/*
 * Tests the snapshot taker against a temporary machine built from hive text. The tests cover
 * reading the machine and user roots into a TRegSnapshot tree byte for byte, clearing the snapshot
 * when a read is stopped or fails, progress steps, background key counting, saving by time in
 * Take, listing snapshot files by date, deleting them, and link and unreadable keys. Each test
 * first opens a test::TTempMachine so the registry calls reach the fixture hives. A
 * TRegSnapshotTaker is then configured through its public fields (KeyList, iDepthLevel, OnStep,
 * OnTotal) before ReadRegistry, StartCount or Take is called.
 */
#include "engine/uRegSnapshots.h"

#include "foundation/uSynchronize.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace cvn;

namespace {

// Machine hive text: each bracketed line starts a key, followed by its values. The four subkeys
// under Software differ in letter case, so the sort of subkeys can be checked: alpha, Corvenna and
// Zeta are in order only when case is ignored. The alpha key holds a default (@) dword value.
constexpr const char* kSystem = R"([Software\\Corvenna] 1700000000
"Name"="value"
"Bin"=hex:00,01,ff
[Software\\Corvenna\\Sub] 1700000000
[Software\\Zeta] 1700000000
[Software\\alpha] 1700000000
@=dword:00000007
)";

// User hive text with one key and one string value. The first test expects that value's raw data
// to include its terminating NUL.
constexpr const char* kUser = R"([Software\\Tool] 1700000000
"Opt"="on"
)";

// Creates or opens the key and writes raw bytes under the given type, so the data can break the
// type's usual form. An example is an odd-length REG_SZ. If the create fails, the ASSERT returns
// from this void helper before any write or close.
void SetBytes(HKEY root, const QString& path, const QString& name, DWORD type, const QByteArray& data)
{
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Linear, case-sensitive search by exact name. It returns nullptr when the name is absent. The
// pointer points into key.Values and stays valid only while that vector is unchanged.
const TSnapValue* FindValue(const TSnapKey& key, const QString& name)
{
    for (const TSnapValue& v : key.Values)
        if (v.Name == name)
            return &v;
    return nullptr;
}

// Sets only the modification time, which ListSnapshots orders by. ReadWrite also creates the file
// if it is missing.
void Touch(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Reads both roots and checks that binary data, odd-length string data and the user hive come back
// as stored.
TEST(uRegSnapshotsTest, ReadsBothRootsByteForByte)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).User(QString::fromUtf8(kUser)).Open();
    const QByteArray odd("\x00\x41\x00", 3); // odd size, embedded NUL, under a string type
    SetBytes(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Corvenna"), QStringLiteral("Odd"), REG_SZ, odd);

    TRegSnapshotTaker taker;
    TRegSnapshot s;
    QString error;
    ASSERT_TRUE(taker.ReadRegistry(s, QStringLiteral("note"), &error)) << error.toStdString();
    EXPECT_EQ(s.Comment, QStringLiteral("note"));
    EXPECT_TRUE(s.Created.isValid());
    // The snapshot root holds one child per registry root read, machine first, then users.
    ASSERT_EQ(s.Root().SubKeys.size(), 2u);
    EXPECT_EQ(s.Root().SubKeys[0].Name, QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(s.Root().SubKeys[1].Name, QStringLiteral("HKEY_USERS"));

    const TSnapKey* key = s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna"));
    ASSERT_NE(key, nullptr);
    // Three values: Name and Bin from the hive text, plus Odd written above by SetBytes.
    ASSERT_EQ(key->Values.size(), 3u);
    const TSnapValue* bin = FindValue(*key, QStringLiteral("Bin"));
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->Type, REG_BINARY);
    EXPECT_EQ(bin->Data, QByteArray("\x00\x01\xff", 3));
    const TSnapValue* oddValue = FindValue(*key, QStringLiteral("Odd"));
    ASSERT_NE(oddValue, nullptr);
    EXPECT_EQ(oddValue->Type, REG_SZ);
    EXPECT_EQ(oddValue->Data, odd);
    // Sub is the only subkey of this key in the fixture.
    ASSERT_EQ(key->SubKeys.size(), 1u);

    // Subkeys in name order without regard to case, as the comparison needs them.
    const TSnapKey* software = s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software"));
    ASSERT_NE(software, nullptr);
    QStringList names;
    for (const TSnapKey& k : software->SubKeys)
        names << k.Name;
    // In plain code-unit order, uppercase letters sort before lowercase, so alpha would come after
    // Zeta. Only a case-insensitive sort gives alpha, Corvenna, Zeta.
    EXPECT_TRUE(names.indexOf(QStringLiteral("alpha")) < names.indexOf(QStringLiteral("Corvenna")));
    EXPECT_TRUE(names.indexOf(QStringLiteral("Corvenna")) < names.indexOf(QStringLiteral("Zeta")));

    // The user hive is reached under HKEY_USERS by the temporary machine's user SID, not under
    // HKEY_CURRENT_USER.
    const TSnapKey* user =
        s.FindKey(QStringLiteral("HKEY_USERS\\%1\\Software\\Tool").arg(test::TTempMachine::UserSid()));
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->Values.size(), 1u);
    // The two-character string stored as UTF-16LE with a terminating NUL: two code units plus the
    // NUL, six bytes in all.
    EXPECT_EQ(user->Values[0].Data, QByteArray("o\0n\0\0\0", 6));
}

// Checks that a stopped read and a read of only missing keys both fail and leave the snapshot
// empty.
TEST(uRegSnapshotsTest, StoppedOrFailedReadLeavesNothingToCompare)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).Open();
    // 600 extra keys give the read many steps, so a stop requested on the first step lands
    // mid-read.
    for (int i = 0; i < 600; ++i)
        SetBytes(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Many\\K%1").arg(i), QStringLiteral("v"), REG_DWORD,
                 QByteArray(4, '\1'));

    TRegSnapshotTaker taker;
    TRegSnapshot s;
    // The snapshot is pre-filled with a child key and a file name so the test can see the failed
    // read clear both.
    s.Root().SubKeys.emplace_back();
    s.FileName = QStringLiteral("/snapshots/just-saved.snp");
    // The first progress step stops the taker, so ReadRegistry returns false with the error text
    // "stopped".
    taker.OnStep = [&taker](std::int64_t) { taker.Stop(); };
    QString error;
    EXPECT_FALSE(taker.ReadRegistry(s, QString(), &error));
    EXPECT_EQ(error, QStringLiteral("stopped"));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.FileName.isEmpty());

    // No listed key exists.
    taker.OnStep = nullptr;
    // KeyList limits the read to the listed keys. When none of them exists, the read fails with
    // its own message rather than producing an empty snapshot.
    taker.KeyList = {QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Missing")};
    EXPECT_FALSE(taker.ReadRegistry(s, QString(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none of the keys"))) << error.toStdString();
    EXPECT_TRUE(s.IsEmpty());
}

// Checks that progress steps run on the calling thread and that the last step equals the number of
// keys within the depth level.
TEST(uRegSnapshotsTest, StepsComeFromTheReadingThreadAndEndAtTheTotal)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).Open();
    for (int i = 0; i < 300; ++i)
        SetBytes(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Many\\K%1").arg(i), QStringLiteral("v"), REG_DWORD,
                 QByteArray(4, '\1'));

    TRegSnapshotTaker taker;
    taker.KeyList = {QStringLiteral("HKEY_LOCAL_MACHINE\\Software")};
    // iDepthLevel 1 limits which keys count as steps. The assertion below shows that deeper keys
    // are still read into the snapshot.
    taker.iDepthLevel = 1;
    const auto caller = std::this_thread::get_id();
    bool sameThread = true;
    std::int64_t last = -1;
    taker.OnStep = [&](std::int64_t done) {
        // The flag is ANDed on every call, so a single step from another thread leaves it false.
        sameThread = sameThread && std::this_thread::get_id() == caller;
        last = done;
    };
    TRegSnapshot s;
    QString error;
    ASSERT_TRUE(taker.ReadRegistry(s, QString(), &error)) << error.toStdString();
    EXPECT_TRUE(sameThread);
    // Software and its four subkeys stand within the depth level; the keys below Many do not.
    EXPECT_EQ(last, 5);
    // K299 sits two levels below Software, deeper than the depth level, yet it is in the snapshot.
    EXPECT_NE(s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Many\\K299")), nullptr);
}

// Checks that a background count reports a total that matches the steps of a following read.
TEST(uRegSnapshotsTest, CountersGiveTheTotalOfTheSteps)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).User(QString::fromUtf8(kUser)).Open();
    TRegSnapshotTaker taker;
    std::int64_t total = -1;
    std::int64_t lastStep = -1;
    taker.OnTotal = [&](std::int64_t t) { total = t; };
    taker.OnStep = [&](std::int64_t done) { lastStep = done; };
    taker.StartCount();
    // OnTotal reaches this thread only while events are processed, so the wait pumps the event
    // loop with a 20 second limit. A total of -1 means no report yet.
    ASSERT_TRUE(WaitPumping([&] { return total >= 0; }, 20000));
    EXPECT_FALSE(taker.IsCounting());
    TRegSnapshot s;
    ASSERT_TRUE(taker.ReadRegistry(s, QString()));
    // More than five because the count covers both the machine and the user hive.
    EXPECT_GT(total, 5);
    // The last step of the read equals the counted total, and TotalKeyCount keeps the same number.
    EXPECT_EQ(lastStep, total);
    EXPECT_EQ(taker.TotalKeyCount(), total);
}

TEST(uRegSnapshotsTest, StoppingCountersThatWaitForTheMainThreadNeverRaises)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).Open();
    {
        TRegSnapshotTaker taker;
        taker.StartCount();
        // The counters end and wait in a synchronized call for the main thread, which does not
        // serve them meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The counters are blocked waiting for this thread, so StopCount must end them without
        // throwing.
        EXPECT_NO_THROW(taker.StopCount());
        EXPECT_FALSE(taker.IsCounting());
        // A second count is started and left running so the destructor faces the same blocked
        // counters.
        taker.StartCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } // the destructor does the same
    SUCCEED();
}

// Takes three snapshots in a row into a folder that does not exist yet.
TEST(uRegSnapshotsTest, TakeNamesByTimeNeverReplacesAndKeepsTheCurrentFolder)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).Open();
    QTemporaryDir dir;
    // Two missing levels, so Take must create the whole folder path.
    const QString folder = dir.filePath(QStringLiteral("snaps/new"));
    // Saved so the test can confirm that Take does not change the process's current folder.
    const QString cwd = QDir::currentPath();
    TRegSnapshotTaker taker;
    QStringList saved;
    for (int i = 0; i < 3; ++i) {
        TRegSnapshot s;
        QString path;
        QString error;
        ASSERT_TRUE(taker.Take(folder, QStringLiteral("take %1").arg(i), s, &path, &error)) << error.toStdString();
        EXPECT_EQ(s.FileName, path);
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        // Names are six digits, an underscore and six digits. An optional underscore and number
        // suffix lets takes that share a time stamp get different names.
        EXPECT_TRUE(
            QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^\\d{6}_\\d{6}(_\\d+)?\\.snp$"))));
        saved << path;
    }
    EXPECT_EQ(QDir::currentPath(), cwd);
    saved.removeDuplicates();
    // After removeDuplicates, three entries remain only if every take got its own path, so no file
    // was replaced.
    EXPECT_EQ(saved.size(), 3);
    const std::vector<TSnapshotFileRec> list = ListSnapshots(folder);
    ASSERT_EQ(list.size(), 3u);
    QStringList comments;
    for (const TSnapshotFileRec& r : list)
        comments << r.wsComment;
    // Sorted because the listing orders by date and the three takes may share one time.
    comments.sort();
    EXPECT_EQ(comments, QStringList({"take 0", "take 1", "take 2"}));
}

// Checks that ListSnapshots sorts by modification time, keeps damaged files and skips folders and
// files with other extensions.
TEST(uRegSnapshotsTest, ListingSortsByDateAndKeepsDamagedFiles)
{
    QTemporaryDir dir;
    TRegSnapshot s;
    // One named root child gives SaveToFile a minimal snapshot to write.
    s.Root().SubKeys.emplace_back();
    s.Root().SubKeys.back().Name = QStringLiteral("HKEY_USERS");
    s.Comment = QStringLiteral("newer");
    ASSERT_TRUE(s.SaveToFile(dir.filePath(QStringLiteral("b.snp"))));
    s.Comment = QStringLiteral("older");
    // An uppercase extension is still listed, so the extension match ignores case.
    ASSERT_TRUE(s.SaveToFile(dir.filePath(QStringLiteral("c.SNP"))));
    // a.snp is not a valid snapshot. It is still listed, but with an empty comment.
    QFile junk(dir.filePath(QStringLiteral("a.snp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a snapshot");
    junk.close();
    // d.reg (another extension) and the folder named folder.snp are both expected to be left out
    // of the list.
    QFile other(dir.filePath(QStringLiteral("d.reg")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.snp")));
    // The times are set a day back at 10, 20 and 30 seconds. That makes the order c, b, a, the
    // reverse of the names and independent of the order the files were written.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    Touch(dir.filePath(QStringLiteral("a.snp")), base.addSecs(30));
    Touch(dir.filePath(QStringLiteral("b.snp")), base.addSecs(20));
    Touch(dir.filePath(QStringLiteral("c.SNP")), base.addSecs(10));

    const std::vector<TSnapshotFileRec> list = ListSnapshots(dir.path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(QFileInfo(list[0].wsFileName).fileName(), QStringLiteral("c.SNP"));
    EXPECT_EQ(list[0].wsComment, QStringLiteral("older"));
    EXPECT_EQ(list[1].wsComment, QStringLiteral("newer"));
    EXPECT_EQ(QFileInfo(list[2].wsFileName).fileName(), QStringLiteral("a.snp"));
    EXPECT_TRUE(list[2].wsComment.isEmpty());
    EXPECT_TRUE(list[0].dtDate < list[1].dtDate);

    // A missing folder and an empty path both give an empty list rather than an error.
    EXPECT_TRUE(ListSnapshots(dir.filePath(QStringLiteral("missing"))).empty());
    EXPECT_TRUE(ListSnapshots(QString()).empty());
}

// Checks that deleting a missing file and deleting a non-empty folder both fail with a message.
TEST(uRegSnapshotsTest, FailedDeletesAreReported)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.snp"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_TRUE(DeleteSnapshot(file, &error));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(DeleteSnapshot(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();

    // A folder named like a snapshot that holds a file must not be deleted. It is expected to
    // remain afterwards.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b.snp")));
    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("b.snp/x"))).open(QIODevice::WriteOnly));
    error.clear();
    EXPECT_FALSE(DeleteSnapshot(dir.filePath(QStringLiteral("b.snp")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("b.snp"))));
}

// Checks that a link key is read as stored rather than followed, and that a key closed by its
// security is skipped and counted.
TEST(uRegSnapshotsTest, LinksAreKeptAsStoredAndUnreadableKeysAreLeftOut)
{
    test::TTempMachine m;
    // Machine hive text: a service under a numbered control set; a CurrentControlSet key marked
    // #link that holds a SymbolicLinkValue of type hex(6); a key meant to be locked; and an open
    // key.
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
"Visible"="y"
)")
        .WriteHives();
    // The hives are written first so this file can be placed beside them before Open. It pairs the
    // key's path with "none", and the assertions below expect that key to be unreadable.
    test::WriteAll(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")), "HKLM\\Software\\Locked\\Inner\tnone\n");
    m.Open();

    TRegSnapshotTaker taker;
    TRegSnapshot s;
    QString error;
    ASSERT_TRUE(taker.ReadRegistry(s, QString(), &error)) << error.toStdString();
    // The link is one key holding its target, never a second copy of the control set.
    const TSnapKey* link = s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet"));
    ASSERT_NE(link, nullptr);
    // No subkeys under the link key: the walk does not follow the link into the target it names.
    EXPECT_TRUE(link->SubKeys.empty());
    ASSERT_EQ(link->Values.size(), 1u);
    EXPECT_EQ(link->Values[0].Name, QStringLiteral("SymbolicLinkValue"));
    EXPECT_EQ(link->Values[0].Type, REG_LINK);
    EXPECT_NE(s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\System\\ControlSet001\\Services\\Svc")), nullptr);

    // A key its security keeps closed is left out and counted; the rest is read.
    EXPECT_EQ(s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Locked\\Inner")), nullptr);
    EXPECT_NE(s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Locked")), nullptr);
    EXPECT_NE(s.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Open")), nullptr);
    // The locked key is the only key left out, and it is counted once in SkippedKeys.
    EXPECT_EQ(taker.SkippedKeys, 1);
}
