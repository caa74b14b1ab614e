// What the registry store promises against other processes and hostile hive files: writers of one
// machine never lose each other's reported changes, a machine is one machine however its folder is
// spelled, a Wine server is seen whatever its environment, and a hive that is cut off, not a regular
// file, not writable or not exactly representable is never replaced behind the user's back.
// The other processes are the driver (cvn-dev) and small helpers started here.

#include "platform/uHiveFile.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uRuntimeFolder.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

using test::DriverPath;
using test::ReadAll;
using test::WriteAll;

/// A string value of `key` below HKEY_CURRENT_USER in `store`, or "(missing)".
QString UserString(TRegistryStore& store, const QString& key, const QString& name)
{
    HKEY h = 0;
    if (store.OpenKey(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return QStringLiteral("(missing)");
    BYTE data[512];
    DWORD size = sizeof(data);
    DWORD type = 0;
    const LONG st = store.QueryValue(h, name, &type, data, &size);
    store.CloseKey(h);
    if (st != ERROR_SUCCESS)
        return QStringLiteral("(missing)");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)).section(QChar(0), 0, 0);
}

LONG SetUserString(TRegistryStore& store, const QString& key, const QString& name, const QString& text)
{
    HKEY h = 0;
    if (const LONG st = store.CreateKey(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &h, nullptr); st != ERROR_SUCCESS)
        return st;
    const LONG st =
        store.SetValue(h, name, REG_SZ, reinterpret_cast<const BYTE*>(text.utf16()), DWORD((text.size() + 1) * 2));
    store.CloseKey(h);
    return st;
}

/// Parses a hive text as the store would; empty when it loads, else the reason.
QString ParseProblem(const QByteArray& text)
{
    reg::THive hive;
    hive.root = std::make_unique<reg::TRegKey>();
    hive.root->hive = &hive;
    reg::THiveError err;
    if (!reg::ParseHive(text.constData(), text.size(), hive, &err))
        return QStringLiteral("%1: %2").arg(err.line).arg(err.message);
    return {};
}

class HiveSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first: " << DriverPath().toStdString();
    }
};

} // namespace

// Three processes run `reg set` one after another on different values of one key, one of them
// through a symbolic link to the machine folder: every call reports success and every value is there.
TEST_F(HiveSafetyTest, ConcurrentWritersLoseNothing)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\Race] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"seed\"=\"1\"\n"));
    m.WriteHives();
    QTemporaryDir links;
    const QString viaLink = links.path() + QStringLiteral("/machine");
    ASSERT_TRUE(QFile::link(m.Path(), viaLink));

    constexpr int kLanes = 3;
    constexpr int kPerLane = 14;
    struct TLane
    {
        std::unique_ptr<QProcess> process;
        int next = 0;
    };
    std::vector<TLane> lanes(kLanes);
    QStringList failures;
    auto start = [&](int lane) {
        TLane& l = lanes[size_t(lane)];
        l.process = std::make_unique<QProcess>();
        l.process->setProcessChannelMode(QProcess::MergedChannels);
        const QString folder = lane == 2 ? viaLink : m.Path();
        l.process->start(DriverPath(), {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("--machine"),
                                        folder, QStringLiteral("HKEY_CURRENT_USER\\Software\\Race"),
                                        QStringLiteral("v%1_%2").arg(lane).arg(l.next), QStringLiteral("1"),
                                        QStringLiteral("lane %1 call %2").arg(lane).arg(l.next)});
        ++l.next;
    };
    for (int i = 0; i < kLanes; ++i)
        start(i);
    for (bool busy = true; busy;) {
        busy = false;
        for (int i = 0; i < kLanes; ++i) {
            TLane& l = lanes[size_t(i)];
            if (!l.process)
                continue;
            busy = true;
            if (!l.process->waitForFinished(5))
                continue;
            if (l.process->exitStatus() != QProcess::NormalExit || l.process->exitCode() != 0)
                failures << QString::fromUtf8(l.process->readAll());
            if (l.next < kPerLane)
                start(i);
            else
                l.process.reset();
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    TRegistryStore store(m.Path());
    EXPECT_EQ(UserString(store, QStringLiteral("Software\\Race"), QStringLiteral("seed")), QStringLiteral("1"));
    QStringList missing;
    for (int lane = 0; lane < kLanes; ++lane)
        for (int n = 0; n < kPerLane; ++n)
            if (UserString(store, QStringLiteral("Software\\Race"), QStringLiteral("v%1_%2").arg(lane).arg(n)) !=
                QStringLiteral("lane %1 call %2").arg(lane).arg(n))
                missing << QStringLiteral("v%1_%2").arg(lane).arg(n);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
    // Nothing of the atomic saves is left behind.
    EXPECT_TRUE(QDir(m.Path()).entryList({QStringLiteral(".user.reg.*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Two stores of one machine, as two processes would hold it: each one's changes are made again on
// the file the other wrote; a change to a key the other deleted fails with the reason, losing nothing.
TEST_F(HiveSafetyTest, AWriterCarriesItsChangesOntoANewerFileOrFailsClearly)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\App] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"keep\"=\"k\"\n"
                          "\n[Software\\\\App\\\\Doomed] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"x\"=\"1\"\n"));
    m.WriteHives();
    TRegistryStore a(m.Path());
    TRegistryStore b(m.Path());
    a.Load();
    b.Load();
    ASSERT_EQ(SetUserString(a, QStringLiteral("Software\\App"), QStringLiteral("fromA"), QStringLiteral("a")), 0);
    ASSERT_EQ(SetUserString(b, QStringLiteral("Software\\App\\New"), QStringLiteral("fromB"), QStringLiteral("b")), 0);
    QString why;
    ASSERT_TRUE(a.Flush(&why)) << why.toStdString();
    ASSERT_TRUE(b.Flush(&why)) << why.toStdString();
    // B's tree lacks A's value now; its next write still keeps it, and a deletion by A in between.
    HKEY app = 0;
    ASSERT_EQ(a.OpenKey(HKEY_CURRENT_USER, QStringLiteral("Software\\App"), 0, KEY_ALL_ACCESS, &app), 0);
    ASSERT_EQ(a.DeleteValue(app, QStringLiteral("keep")), 0);
    a.CloseKey(app);
    ASSERT_TRUE(a.Flush(&why)) << why.toStdString();
    ASSERT_EQ(SetUserString(b, QStringLiteral("Software\\App"), QStringLiteral("again"), QStringLiteral("b2")), 0);
    ASSERT_TRUE(b.Flush(&why)) << why.toStdString();
    {
        TRegistryStore check(m.Path());
        EXPECT_EQ(UserString(check, QStringLiteral("Software\\App"), QStringLiteral("fromA")), QStringLiteral("a"));
        EXPECT_EQ(UserString(check, QStringLiteral("Software\\App\\New"), QStringLiteral("fromB")),
                  QStringLiteral("b"));
        EXPECT_EQ(UserString(check, QStringLiteral("Software\\App"), QStringLiteral("again")), QStringLiteral("b2"));
        EXPECT_EQ(UserString(check, QStringLiteral("Software\\App"), QStringLiteral("keep")),
                  QStringLiteral("(missing)"));
    }

    // A deletes a key, B (which read before) writes into it: B fails and says why; A's deletion stays.
    TRegistryStore c(m.Path());
    TRegistryStore d(m.Path());
    c.Load();
    d.Load();
    ASSERT_EQ(c.DeleteKey(HKEY_CURRENT_USER, QStringLiteral("Software\\App\\Doomed")), 0);
    ASSERT_TRUE(c.Flush(&why)) << why.toStdString();
    const QByteArray afterC = ReadAll(m.HostPath(QStringLiteral("user.reg")));
    ASSERT_EQ(SetUserString(d, QStringLiteral("Software\\App\\Doomed"), QStringLiteral("y"), QStringLiteral("2")), 0);
    EXPECT_FALSE(d.Flush(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("changed on disk"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("Software\\App\\Doomed"))) << why.toStdString();
    EXPECT_EQ(ReadAll(m.HostPath(QStringLiteral("user.reg"))), afterC);
}

// The runtime folder (scan mutexes, the machine's hold) is the same through a symbolic link.
TEST_F(HiveSafetyTest, AMachineIsOneMachineHoweverItsFolderIsSpelled)
{
    TTempMachine m;
    m.WriteHives();
    QTemporaryDir links;
    const QString viaLink = links.path() + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(m.Path(), viaLink));
    const QString direct = MachineRuntimeFolder(m.Path());
    ASSERT_FALSE(direct.isEmpty());
    EXPECT_EQ(MachineRuntimeFolder(viaLink), direct);
    EXPECT_EQ(MachineRuntimeFolder(m.Path() + QStringLiteral("/drive_c/..")), direct);
    TTempMachine other;
    other.WriteHives();
    EXPECT_NE(MachineRuntimeFolder(other.Path()), direct);

    // A mutex held by a process that opened the machine through the link is seen through the real path.
    QProcess holder;
    holder.start(DriverPath(), {QStringLiteral("mutex"), QStringLiteral("hold"), QStringLiteral("--machine"), viaLink,
                                QStringLiteral("CorvennaScan")});
    while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {
    }
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    QProcess ask;
    ask.start(DriverPath(), {QStringLiteral("mutex"), QStringLiteral("exists"), QStringLiteral("--machine"), m.Path(),
                             QStringLiteral("CorvennaScan")});
    ASSERT_TRUE(ask.waitForFinished(30000));
    EXPECT_EQ(ask.readAllStandardOutput().trimmed(), "yes");
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
}

// A Wine server started with another TMPDIR than ours keeps its server folder where we would not
// look first: it is seen by the process working in it, and the driver refuses to write.
TEST_F(HiveSafetyTest, AWineServerWithAnotherTempFolderIsSeen)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\App] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"a\"=\"1\"\n"));
    m.WriteHives();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m.Path()).constData(), &st), 0);
    QTemporaryDir otherTemp(QStringLiteral("/var/tmp/cvn-othertmp-XXXXXX"));
    ASSERT_TRUE(otherTemp.isValid());
    const QString serverDir = otherTemp.path() + QStringLiteral("/.wine-%1/server-%2-%3")
                                                     .arg(::getuid())
                                                     .arg(qulonglong(st.st_dev), 0, 16)
                                                     .arg(qulonglong(st.st_ino), 0, 16);
    ASSERT_TRUE(QDir().mkpath(serverDir));
    EXPECT_TRUE(TRegistryStore(m.Path()).ReadOnlyReason().isEmpty());

    QProcess server; // stands for the server: it works in its server folder as wineserver does
    server.setWorkingDirectory(serverDir);
    server.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(server.waitForStarted());
    const QByteArray before = ReadAll(m.HostPath(QStringLiteral("user.reg")));
    {
        TRegistryStore store(m.Path());
        EXPECT_TRUE(store.ReadOnlyReason().contains(QStringLiteral("Wine server")))
            << store.ReadOnlyReason().toStdString();
    }
    QProcess set;
    set.start(DriverPath(), {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("--machine"), m.Path(),
                             QStringLiteral("HKEY_CURRENT_USER\\Software\\App"), QStringLiteral("b"),
                             QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_TRUE(set.waitForFinished(30000));
    EXPECT_NE(set.exitCode(), 0);
    EXPECT_EQ(ReadAll(m.HostPath(QStringLiteral("user.reg"))), before);
    server.kill();
    server.waitForFinished(5000);
    EXPECT_TRUE(TRegistryStore(m.Path()).ReadOnlyReason().isEmpty());

    // A server whose folder lies nowhere we look is still known by its name and its environment.
    QTemporaryDir bin;
    const QString fakeServer = bin.path() + QStringLiteral("/wineserver");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fakeServer));
    QProcess named;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m.Path());
    named.setProcessEnvironment(env);
    named.start(fakeServer, {QStringLiteral("60")});
    ASSERT_TRUE(named.waitForStarted());
    EXPECT_TRUE(TRegistryStore(m.Path()).ReadOnlyReason().contains(QStringLiteral("wineserver")))
        << TRegistryStore(m.Path()).ReadOnlyReason().toStdString();
    named.kill();
    named.waitForFinished(5000);
}

// A hive cut at any byte inside a line is refused with its line; the file is never written.
TEST_F(HiveSafetyTest, AHiveCutInsideALineIsRefused)
{
    TTempMachine m;
    m.System(
        QStringLiteral("[Software\\\\Cut] 1700000000\n#time=1d9a0b0c0d0e0f0\n"
                       "\"text\"=\"a string long enough to be cut in\"\n"
                       "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n"
                       "  19,1a,1b,1c,1d,1e,1f\n"
                       "\"n\"=dword:0000002a\n"
                       "\n[Software\\\\Cut\\\\Sub] 1700000000\n#time=1d9a0b0c0d0e0f0\n@=\"x\"\n"));
    m.WriteHives();
    const QString path = m.HostPath(QStringLiteral("system.reg"));
    const QByteArray whole = ReadAll(path);
    ASSERT_TRUE(ParseProblem(whole).isEmpty());
    const qsizetype firstKey = whole.indexOf("\n[Software");
    int refused = 0;
    for (qsizetype cut = firstKey + 2; cut < whole.size(); ++cut) {
        if (whole[cut - 1] == '\n')
            continue; // a cut at a line end cannot be told from a shorter file
        const QByteArray part = whole.left(cut);
        const QString problem = ParseProblem(part);
        EXPECT_FALSE(problem.isEmpty()) << "a cut at byte " << cut << " loads";
        ++refused;
    }
    EXPECT_GT(refused, 200);

    // Through the store: the reason names the file and line, and a save leaves the file alone.
    const QByteArray part = whole.left(whole.indexOf("a string") + 5);
    WriteAll(path, part);
    TRegistryStore store(m.Path());
    EXPECT_TRUE(store.LoadError().startsWith(QStringLiteral("system.reg:"))) << store.LoadError().toStdString();
    QString why;
    EXPECT_FALSE(store.SaveAll(&why));
    EXPECT_EQ(ReadAll(path), part);
}

// A FIFO, a device or a huge file in place of a hive is refused at once, not read.
TEST_F(HiveSafetyTest, OnlyRegularFilesOfBoundedSizeAreReadAsHives)
{
    struct TCase
    {
        const char* what;
        std::function<bool(const QString&)> make;
        const char* reason;
    };
    const std::vector<TCase> cases = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "not a regular file"},
        {"device", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, "not a regular file"},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, "not a regular file"},
        {"huge",
         [](const QString& p) {
             const int fd = ::open(QFile::encodeName(p).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
             const bool ok = fd >= 0 && ::ftruncate(fd, reg::kMaxHiveBytes + 1) == 0;
             if (fd >= 0)
                 ::close(fd);
             return ok;
         },
         "larger than"}};
    for (const TCase& c : cases) {
        TTempMachine m;
        m.WriteHives();
        const QString path = m.HostPath(QStringLiteral("user.reg"));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(c.make(path)) << c.what;
        TRegistryStore store(m.Path());
        const QString error = store.LoadError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("user.reg: "))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_NE(SetUserString(store, QStringLiteral("Software\\X"), QStringLiteral("a"), QStringLiteral("b")), 0)
            << c.what;
        QString why;
        EXPECT_TRUE(store.Flush(&why));
        EXPECT_FALSE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() && c.reason[0] == 'n') << c.what;
    }

    // The key-security file beside the hives likewise.
    TTempMachine m;
    m.WriteHives();
    ASSERT_EQ(::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("corvenna-keysecurity.txt"))).constData(), 0600), 0);
    TRegistryStore store(m.Path());
    EXPECT_TRUE(store.LoadError().contains(QStringLiteral("not a regular file"))) << store.LoadError().toStdString();
}

// A hive file without write permission opens the machine read-only with that reason.
TEST_F(HiveSafetyTest, AHiveTheUserMayNotWriteOpensReadOnly)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\App] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"a\"=\"1\"\n"));
    m.WriteHives();
    const QString path = m.HostPath(QStringLiteral("user.reg"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray before = ReadAll(path);
    TRegistryStore store(m.Path());
    EXPECT_TRUE(store.ReadOnlyReason().contains(QStringLiteral("user.reg may not be written")))
        << store.ReadOnlyReason().toStdString();
    EXPECT_EQ(SetUserString(store, QStringLiteral("Software\\App"), QStringLiteral("b"), QStringLiteral("2")),
              ERROR_ACCESS_DENIED);
    QString why;
    EXPECT_FALSE(store.SaveAll(&why));
    EXPECT_EQ(ReadAll(path), before);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Lines whose content the tree cannot give back as they stand open the hive read-only with the line;
// the escapes and forms Wine writes do not.
TEST_F(HiveSafetyTest, LinesThatCannotBeHeldExactlyOpenTheHiveReadOnly)
{
    const QByteArray head = "[Software\\\\Odd] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"fine\"=\"ok\"\n";
    const struct
    {
        QByteArray line;
        bool exact;
    } cases[] = {
        {"\"n\"=dword:123456789", false},
        {"\"s\"=\"a\\qb\"", false},
        {"\"s\"=\"a\\x\"", false},
        {"\"s\"=\"a\xff"
         "b\"",
         false},
        {"\"s\"=\"a\" trailing", false},
        {"\"n\"=dword:0000002a junk", false},
        {"\"fine\"=\"twice\"", false},
        {"\"odd\\qname\"=\"x\"", false},
        {"\"s\"=\"tab\\there \\\"quoted\\\" back\\\\slash \\x20ac \\001\"", true},
        {"\"n\"=dword:ffffffff", true},
        {"\"u\"=\"caf\xc3\xa9\"", true},
    };
    for (const auto& c : cases) {
        TTempMachine m;
        m.WriteHives();
        const QString path = m.HostPath(QStringLiteral("system.reg"));
        const QByteArray before = ReadAll(path) + "\n" + head + c.line + "\n"; // bytes as they stand
        WriteAll(path, before);
        const int line = int(before.left(before.indexOf(c.line)).count('\n')) + 1;
        TRegistryStore store(m.Path());
        EXPECT_TRUE(store.LoadError().isEmpty()) << c.line.constData();
        const QString reason = store.ReadOnlyReason();
        if (c.exact) {
            EXPECT_TRUE(reason.isEmpty()) << c.line.constData() << ": " << reason.toStdString();
            continue;
        }
        EXPECT_TRUE(reason.startsWith(QStringLiteral("system.reg:%1: ").arg(line)))
            << c.line.constData() << ": " << reason.toStdString();
        QString why;
        EXPECT_FALSE(store.SaveAll(&why)) << c.line.constData();
        EXPECT_EQ(ReadAll(path), before) << c.line.constData();
    }
}

// Key lines and key times that would be written back otherwise open the hive read-only with their line too.
TEST_F(HiveSafetyTest, KeyLinesThatCannotBeHeldExactlyOpenTheHiveReadOnly)
{
    const struct
    {
        QByteArray keyLine;
        QByteArray timeLine;
        bool exact;
        int badLine; ///< 0: the key line, 1: the time line
    } cases[] = {
        {"[Software\\\\Odd] 1700000000 later", "#time=1d9a0b0c0d0e0f0", false, 0},
        {"[Software\\\\Odd] 4294967296", "#time=1d9a0b0c0d0e0f0", false, 0},
        {"[Software\\\\Odd] yesterday", "#time=1d9a0b0c0d0e0f0", false, 0},
        {"[Software\\\\Odd] 1700000000", "#time=11d9a0b0c0d0e0f00", false, 1},
        {"[Software\\\\Odd] 1700000000", "#time=1d9a0b0c0d0e0f0 x", false, 1},
        {"[Software\\\\Odd] 4294967295", "#time=1d9a0b0c0d0e0f0", true, 0},
        {"[Software\\\\Odd] 1700000000", "#time=ffffffffffffffff", true, 0},
    };
    for (const auto& c : cases) {
        TTempMachine m;
        m.WriteHives();
        const QString path = m.HostPath(QStringLiteral("system.reg"));
        const QByteArray before = ReadAll(path) + "\n" + c.keyLine + "\n" + c.timeLine + "\n\"v\"=\"1\"\n";
        WriteAll(path, before);
        const QByteArray& bad = c.badLine == 0 ? c.keyLine : c.timeLine;
        const int line = int(before.left(before.lastIndexOf(bad)).count('\n')) + 1;
        TRegistryStore store(m.Path());
        EXPECT_TRUE(store.LoadError().isEmpty()) << c.keyLine.constData();
        const QString reason = store.ReadOnlyReason();
        if (c.exact) {
            EXPECT_TRUE(reason.isEmpty()) << c.keyLine.constData() << ": " << reason.toStdString();
            continue;
        }
        EXPECT_TRUE(reason.startsWith(QStringLiteral("system.reg:%1: ").arg(line)))
            << bad.constData() << ": " << reason.toStdString();
        QString why;
        EXPECT_FALSE(store.SaveAll(&why)) << bad.constData();
        EXPECT_EQ(ReadAll(path), before) << bad.constData();
    }
}

// Temporary files that a killed save left beside a hive go with the next save; nothing else does.
TEST_F(HiveSafetyTest, StaleTemporaryHiveFilesAreCleanedUp)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\App] 1700000000\n#time=1d9a0b0c0d0e0f0\n\"a\"=\"1\"\n"));
    m.WriteHives();
    WriteAll(m.HostPath(QStringLiteral(".user.reg.Ab12Cd")), "WINE REGISTRY Version 2\n;; half");
    WriteAll(m.HostPath(QStringLiteral(".user.reg.notes")), "mine");
    WriteAll(m.HostPath(QStringLiteral(".system.reg.Zz99Yy")), "another hive's");
    ASSERT_TRUE(QFile::link(m.HostPath(QStringLiteral("user.reg")), m.HostPath(QStringLiteral(".user.reg.Link01"))));
    TRegistryStore store(m.Path());
    ASSERT_EQ(SetUserString(store, QStringLiteral("Software\\App"), QStringLiteral("b"), QStringLiteral("2")), 0);
    QString why;
    ASSERT_TRUE(store.Flush(&why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral(".user.reg.Ab12Cd"))));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(QStringLiteral(".user.reg.notes"))));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(QStringLiteral(".system.reg.Zz99Yy"))));
    EXPECT_TRUE(QFileInfo(m.HostPath(QStringLiteral(".user.reg.Link01"))).isSymLink());
}

// The opening sweeps what killed writers of the machine's hive files left, and only that: a user's file
// beside them that merely has the form of a temporary file of another ".reg" file stays.
TEST_F(HiveSafetyTest, TheOpeningSweepsOnlyTheTemporariesOfTheHiveFiles)
{
    TTempMachine m;
    m.WriteHives();
    WriteAll(m.HostPath(QStringLiteral("mykeys.reg")), "Windows Registry Editor Version 5.00\r\n");
    WriteAll(m.HostPath(QStringLiteral(".mykeys.reg.backup")), "the user's own copy");
    WriteAll(m.HostPath(QStringLiteral(".user.reg.Ab12Cd")), "WINE REGISTRY Version 2\n;; half");
    m.Open();
    TMachine::Close();
    EXPECT_EQ(ReadAll(m.HostPath(QStringLiteral(".mykeys.reg.backup"))), QByteArray("the user's own copy"));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(QStringLiteral("mykeys.reg"))));
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral(".user.reg.Ab12Cd"))));
}

// Many values in one key (some named twice) and subkeys in reverse order load as in order.
TEST_F(HiveSafetyTest, UnorderedAndCrowdedKeysLoadAsOrderedOnes)
{
    QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    for (int i = 999; i >= 0; --i)
        text += "\n[Software\\\\Rev\\\\k" + QByteArray::number(i) + "] 1700000000\n#time=1d9a0b0c0d0e0f0\n@=\"" +
                QByteArray::number(i) + "\"\n";
    text += "\n[Software\\\\Wide] 1700000000\n#time=1d9a0b0c0d0e0f0\n";
    for (int i = 0; i < 3000; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\n";
    text += "\"V17\"=dword:00000063\n";
    reg::THive hive;
    hive.root = std::make_unique<reg::TRegKey>();
    hive.root->hive = &hive;
    reg::THiveError err;
    ASSERT_TRUE(reg::ParseHive(text.constData(), text.size(), hive, &err)) << err.message.toStdString();
    const reg::TRegKey* rev = hive.root->Child(QStringLiteral("Software"))->Child(QStringLiteral("Rev"));
    ASSERT_EQ(rev->children.size(), 1000u);
    for (size_t i = 1; i < rev->children.size(); ++i)
        ASSERT_LT(reg::CompareNames(rev->children[i - 1]->name, rev->children[i]->name), 0);
    EXPECT_EQ(rev->Child(QStringLiteral("K500"))->values.size(), 1u);
    const reg::TRegKey* wide = hive.root->Child(QStringLiteral("Software"))->Child(QStringLiteral("Wide"));
    ASSERT_EQ(wide->values.size(), 3000u);
    EXPECT_EQ(wide->Value(QStringLiteral("v17"))->data, QByteArray("\x63\0\0\0", 4));
    EXPECT_EQ(hive.inexactLine, int(text.count('\n')));
}

// Links put in place of a hive or of the machine folder after the machine was opened lead no save out of
// it: the hive that became a link is not written through it, and a save goes to the folder that was
// opened, not to the one a link names now.
TEST_F(HiveSafetyTest, LinksPutInPlaceAfterOpeningLeadNoSaveOutOfTheMachine)
{
    QTemporaryDir outside;
    const QString victim = outside.path() + QStringLiteral("/victim.reg");
    {
        TTempMachine m;
        m.User(QStringLiteral("[Software\\\\App] 1700000000\n"));
        m.WriteHives();
        WriteAll(victim, ReadAll(m.HostPath(QStringLiteral("user.reg"))));
        const QByteArray before = ReadAll(victim);
        TRegistryStore store(m.Path());
        ASSERT_EQ(SetUserString(store, QStringLiteral("Software\\App"), QStringLiteral("v"), QStringLiteral("1")), 0);
        ASSERT_TRUE(QFile::remove(m.HostPath(QStringLiteral("user.reg"))));
        ASSERT_TRUE(QFile::link(victim, m.HostPath(QStringLiteral("user.reg"))));
        QString why;
        EXPECT_FALSE(store.Flush(&why));
        EXPECT_TRUE(why.contains(QStringLiteral("user.reg"))) << why.toStdString();
        EXPECT_EQ(ReadAll(victim), before);
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("victim.reg")});
    }
    {
        TTempMachine m;
        m.User(QStringLiteral("[Software\\\\App] 1700000000\n"));
        m.WriteHives();
        TRegistryStore store(m.Path());
        ASSERT_EQ(SetUserString(store, QStringLiteral("Software\\App"), QStringLiteral("v"), QStringLiteral("1")), 0);
        const QString moved = m.Path() + QStringLiteral("-moved");
        ASSERT_TRUE(QDir().rename(m.Path(), moved));
        ASSERT_TRUE(QDir().mkpath(outside.path() + QStringLiteral("/other")));
        ASSERT_TRUE(
            QFile::copy(moved + QStringLiteral("/user.reg"), outside.path() + QStringLiteral("/other/user.reg")));
        const QByteArray other = ReadAll(outside.path() + QStringLiteral("/other/user.reg"));
        ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/other"), m.Path()));
        QString why;
        EXPECT_TRUE(store.Flush(&why)) << why.toStdString();
        EXPECT_TRUE(ReadAll(moved + QStringLiteral("/user.reg")).contains("\"v\"=\"1\""));
        EXPECT_EQ(ReadAll(outside.path() + QStringLiteral("/other/user.reg")), other);
        QFile::remove(m.Path());
        QDir().rename(moved, m.Path());
    }
}

// A hive that is a link to another machine's hive is written where it lives, under that folder's lock,
// and stays a link; a temporary file there that is newer than the lock (a live writer's) is kept, an
// older one goes.
TEST_F(HiveSafetyTest, AHiveLinkIsWrittenAndLockedWhereItLives)
{
    TTempMachine a;
    TTempMachine b;
    b.User(QStringLiteral("[Software\\\\App] 1700000000\n"));
    b.WriteHives();
    a.WriteHives();
    ASSERT_TRUE(QFile::remove(a.HostPath(QStringLiteral("user.reg"))));
    ASSERT_TRUE(QFile::link(b.HostPath(QStringLiteral("user.reg")), a.HostPath(QStringLiteral("user.reg"))));
    const QString live = b.HostPath(QStringLiteral(".user.reg.Live01"));
    const QString stale = b.HostPath(QStringLiteral(".user.reg.Old001"));
    WriteAll(live, "a writer's copy");
    WriteAll(stale, "a killed writer's copy");
    const timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(live).constData(), later, 0), 0);
    const timespec earlier[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), earlier, 0), 0);

    TRegistryStore store(a.Path());
    ASSERT_EQ(SetUserString(store, QStringLiteral("Software\\App"), QStringLiteral("v"), QStringLiteral("1")), 0);
    bool lockedThere = false;
    TRegistryStore::SetSaveFaultHook([&](TRegistryStore::TSaveStep step, const QString&) {
        if (step == TRegistryStore::TSaveStep::ssWritten) {
            const int fd = ::open(QFile::encodeName(b.Path()).constData(), O_RDONLY | O_DIRECTORY);
            lockedThere = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
        }
        return true;
    });
    QString why;
    const bool saved = store.Flush(&why);
    TRegistryStore::SetSaveFaultHook({});
    ASSERT_TRUE(saved) << why.toStdString();
    EXPECT_TRUE(lockedThere) << "the folder written in is the folder locked";
    EXPECT_TRUE(QFileInfo(a.HostPath(QStringLiteral("user.reg"))).isSymLink());
    EXPECT_TRUE(ReadAll(b.HostPath(QStringLiteral("user.reg"))).contains("\"v\"=\"1\""));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_FALSE(QFileInfo::exists(stale));
}

// Pipes, huge files and links planted among the restore points and in the list of file changes for the
// opening: every command ends at once (a pipe is never waited on), reads no more than its cap, and
// changes nothing outside the machine.
TEST_F(HiveSafetyTest, PlantedRestorePointFilesAndListsNeitherHangNorGrow)
{
    const auto fifo = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const auto huge = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(qint64(5) << 30);
    };
    struct TCase
    {
        const char* what;
        std::function<bool(TTempMachine& m, const QString& outside)> plant;
    };
    // The path of the note of a folder in the machine's notes of folders being written.
    const auto note = [](const QByteArray& folder) {
        return QStringLiteral("corvenna-writing/") +
               QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(32)) +
               QStringLiteral(".txt");
    };
    const TCase cases[] = {
        {"index is a pipe",
         [&](TTempMachine& m, const QString&) {
             return QDir().mkpath(m.HostPath("restorepoints")) && fifo(m.HostPath("restorepoints/index.txt"));
         }},
        {"index is huge",
         [&](TTempMachine& m, const QString&) {
             return QDir().mkpath(m.HostPath("restorepoints")) && huge(m.HostPath("restorepoints/index.txt"));
         }},
        {"restore points folder is a link",
         [&](TTempMachine& m, const QString& o) { return QFile::link(o, m.HostPath("restorepoints")); }},
        {"list is a pipe",
         [&](TTempMachine& m, const QString&) { return fifo(m.HostPath("pending-file-changes.txt")); }},
        {"list is huge", [&](TTempMachine& m, const QString&) { return huge(m.HostPath("pending-file-changes.txt")); }},
        {"list source is a pipe",
         [&](TTempMachine& m, const QString&) {
             WriteAll(m.HostPath("pending-file-changes.txt"), "copy\tsource.reg\tsystem.reg\n");
             return fifo(m.HostPath("source.reg"));
         }},
        {"list source is huge",
         [&](TTempMachine& m, const QString&) {
             WriteAll(m.HostPath("pending-file-changes.txt"), "copy\tsource.reg\tsystem.reg\n");
             return huge(m.HostPath("source.reg"));
         }},
        {"note is a pipe",
         [&](TTempMachine& m, const QString&) {
             return QDir().mkpath(m.HostPath("corvenna-writing")) && fifo(m.HostPath(note("x")));
         }},
        {"note is huge",
         [&](TTempMachine& m, const QString&) {
             return QDir().mkpath(m.HostPath("corvenna-writing")) && huge(m.HostPath(note("x")));
         }},
        {"note is a link",
         [&](TTempMachine& m, const QString& o) {
             return QDir().mkpath(m.HostPath("corvenna-writing")) &&
                    QFile::link(o + "/victim.txt", m.HostPath(note("x")));
         }},
        {"note names a folder outside",
         [&](TTempMachine& m, const QString& o) {
             // (a marker and an index naming a file there: the file would go as the marker of a whole folder)
             QDir().mkpath(m.HostPath("corvenna-writing"));
             WriteAll(m.HostPath(note(QFile::encodeName(o))), (o + "\nvictim.txt\nvictim.txt").toUtf8());
             return true;
         }},
        {"note leads through the z: drive",
         [&](TTempMachine& m, const QString& o) {
             const QByteArray folder = "dosdevices/z:" + QFile::encodeName(o);
             QDir().mkpath(m.HostPath("corvenna-writing"));
             WriteAll(m.HostPath(note(folder)),
                      "CORVENNA WRITING 2\nfolder\t" + folder + "\nmarker\t.CVN_backup_writing\nindex\tvictim.txt\n");
             return QFile::link("/", m.HostPath("dosdevices/z:"));
         }},
    };
    qint64 peakKiB = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.WriteHives();
        QTemporaryDir outside;
        WriteAll(outside.path() + "/victim.txt", "outside");
        ASSERT_TRUE(c.plant(m, outside.path()));
        const QByteArray system = ReadAll(m.HostPath("system.reg"));
        for (const QStringList& command :
             {QStringList{"hive", "list"}, QStringList{"hive", "restorepoints"}, QStringList{"hive", "restorepoint"}}) {
            QProcess p;
            p.start(DriverPath(), command + QStringList{"--machine", m.Path()});
            ASSERT_TRUE(p.waitForStarted());
            // Its peak memory is watched while it runs (a reader that grows takes long enough to be seen).
            const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
            bool ended = false;
            for (int waited = 0; waited < 10000 && !ended; waited += 5) {
                ended = p.waitForFinished(5);
                if (!ended)
                    for (const QByteArray& line : ReadAll(status).split('\n'))
                        if (line.startsWith("VmHWM:"))
                            peakKiB = std::max(peakKiB, line.mid(6).trimmed().split(' ').value(0).toLongLong());
            }
            if (!ended) {
                p.kill();
                p.waitForFinished();
            }
            EXPECT_TRUE(ended) << command.join(' ').toStdString() << " waited";
        }
        EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList{"victim.txt"});
        EXPECT_EQ(ReadAll(outside.path() + "/victim.txt"), "outside");
    }
    // No command held more than a small part of the huge files in memory.
    std::printf("[ memory   ] the commands' peak: %lld KiB\n", static_cast<long long>(peakKiB));
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 256 * 1024) << "KiB";
}

// The restore-point commands refuse what they cannot do with one line and a non-zero exit: an index they
// cannot read, a point that lacks a hive file of the machine, the number 0. Nothing is queued then.
TEST_F(HiveSafetyTest, RestorePointCommandsRefuseWhatTheyCannotDo)
{
    struct TCase
    {
        const char* what;
        std::function<void(TTempMachine& m)> plant;
        QStringList command;
        int exitCode;
        const char* said;
    };
    const auto prepend = [](const QString& path, const QByteArray& line) { WriteAll(path, line + ReadAll(path)); };
    const TCase cases[] = {
        {"a damaged first line of the index",
         [&](TTempMachine& m) { prepend(m.HostPath("restorepoints/index.txt"), "garbage\n"); },
         {"hive", "restorepoints"},
         1,
         "damaged"},
        {"an index that is a pipe",
         [&](TTempMachine& m) {
             QFile::remove(m.HostPath("restorepoints/index.txt"));
             ::mkfifo(QFile::encodeName(m.HostPath("restorepoints/index.txt")).constData(), 0600);
         },
         {"hive", "restorepoints"},
         1,
         "restore points"},
        {"a point that lacks a hive file",
         [&](TTempMachine& m) { QFile::remove(m.HostPath("restorepoints/RP1/system.reg")); },
         {"hive", "restorepoint", "1"},
         1,
         "system.reg"},
        {"the number 0", [&](TTempMachine&) {}, {"hive", "restorepoint", "0"}, 2, "0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.WriteHives();
        const auto run = [&](const QStringList& command) {
            QProcess p;
            p.start(DriverPath(), command + QStringList{"--machine", m.Path()});
            EXPECT_TRUE(p.waitForFinished(60000));
            return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                                   QString::fromUtf8(p.readAllStandardError()));
        };
        ASSERT_EQ(std::get<0>(run({"hive", "restorepoint"})), 0);
        c.plant(m);
        const auto [exitCode, out, err] = run(c.command);
        EXPECT_EQ(exitCode, c.exitCode) << out.toStdString() << err.toStdString();
        EXPECT_EQ(err.trimmed().count('\n'), 0) << "one line: " << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.said))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath("corvenna-pending/index.txt"))) << "nothing queued";
        EXPECT_TRUE(QFileInfo::exists(m.HostPath("restorepoints/RP1"))) << "no point folder goes";
        EXPECT_EQ(QDir(m.HostPath("restorepoints")).entryList({"RP*"}, QDir::Dirs), QStringList{"RP1"})
            << "no point is made";
    }
    // A point that lacks a hive file is listed so.
    TTempMachine m;
    m.WriteHives();
    QProcess p;
    p.start(DriverPath(), {"hive", "restorepoint", "--machine", m.Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    QFile::remove(m.HostPath("restorepoints/RP1/user.reg"));
    p.start(DriverPath(), {"hive", "restorepoints", "--machine", m.Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("\tincomplete, lacks user.reg\t")));
}

namespace {

/// Writes a file, its folders made first.
void Plant(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    WriteAll(path, bytes);
}

/// A folder holding the machine (prefixes/m), another prefix beside it (prefixes/other, whose hives an
/// opening must never touch) and a home folder (home), as a user's files lie around a prefix.
class TNeighbours
{
public:
    TNeighbours()
    {
        TTempMachine source;
        source.WriteHives();
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
            Plant(Machine(hive), ReadAll(source.HostPath(hive)));
            Plant(Path("prefixes/other/") + hive, ReadAll(source.HostPath(hive)) + "\n;; the other prefix\n");
        }
        Plant(Path("prefixes/other/.update-timestamp"), "1700000000\n");
        Plant(Path("home/.bashrc"), "export PATH\n");
        Plant(Path("home/a.reg"), "REGEDIT4\n");
        Plant(Machine("drive_c/users/me/doc.reg"), "a document");
        Plant(Machine("drive_c/users/me/.CVN_backup_writing"), "");
        Plant(Machine("drive_c/new.txt"), "new");
        Plant(Machine("saved/system.reg"), ReadAll(Machine("system.reg")) + "\n[Software\\\\Saved] 1700000000\n");
        Plant(Machine("restorepoints/RP1/system.reg"), ReadAll(Machine("system.reg")));
        Plant(Machine("restorepoints/RP1/.CVN_backup_writing"), "");
    }

    QString Path(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    QString Machine(const QString& rel = {}) const
    {
        return Path(QStringLiteral("prefixes/m")) + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
    }

    /// Every entry below the holder and what it holds, but for the machine's lists, notes and queue.
    std::map<QString, QByteArray> Snapshot() const
    {
        return test::TreeContents(m_dir.path(), {QStringLiteral("prefixes/m/corvenna-"),
                                                 QStringLiteral("prefixes/m/pending-file-changes.txt")});
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

// A name read from a file of the machine is checked as the bytes the system gets: a NUL ends them, so
// "..<NUL>x" is ".." to the system whatever the text says. Planted in each of the three files an opening
// acts on (a note of a folder being written, the list of file changes, the queue of hive replacements),
// with names that climb out through such components or hold a NUL at their start, in their middle or at
// their end: the opening changes nothing outside the machine and none of its own files, tells the refusal
// once with the name shown whole, and ends well.
TEST_F(HiveSafetyTest, NamesHoldingANulLeadNowhere)
{
    const QByteArray up("..\0x", 4);
    const QByteArray toOther = "drive_c/" + up + '/' + up + "/other";
    const QByteArray toHome = "drive_c/" + up + '/' + up + '/' + up + "/home";
    const auto nul = [](const char* before, const char* after) {
        return QByteArray(before) + '\0' + QByteArray(after);
    };
    const auto noteName = [](const QByteArray& folder) {
        return QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(32)) +
               QStringLiteral(".txt");
    };
    // The three roads: what each plants, and what its refusal is told by.
    const auto note = [&](const QByteArray& folder, const QByteArray& marker, const QList<QByteArray>& files) {
        return [=](const TNeighbours& h) {
            QByteArray text =
                "CORVENNA WRITING 2\nfolder\t" + folder + "\nmarker\t" + marker + "\nindex\tCVN_backups.ini\n";
            for (const QByteArray& f : files)
                text += "file\t" + f + '\n';
            Plant(h.Machine(QStringLiteral("corvenna-writing/") + noteName(folder)), text);
        };
    };
    const auto list = [](const QByteArray& source, const QByteArray& target) {
        return [=](const TNeighbours& h) {
            Plant(h.Machine(QStringLiteral("pending-file-changes.txt")), "copy\t" + source + '\t' + target + '\n');
        };
    };
    const auto queue = [](const QByteArray& target) {
        return [=](const TNeighbours& h) {
            Plant(h.Machine(QStringLiteral("corvenna-pending/restore-0-system.reg")),
                  ReadAll(h.Machine(QStringLiteral("saved/system.reg"))));
            Plant(h.Machine(QStringLiteral("corvenna-pending/index.txt")), target + "\t\trestore-0-system.reg\t-\n");
        };
    };
    const char* const noteTold = "A note of a folder being written was refused";
    const char* const listTold = "The list of file changes for the opening of the machine was refused";
    const char* const queueTold = "the queue is damaged";
    const QList<QByteArray> hives{"system.reg", "user.reg", "userdef.reg"};
    struct TCase
    {
        const char* what;
        std::function<void(const TNeighbours&)> plant;
        const char* told;
    };
    const TCase cases[] = {
        {"note: the other prefix's hives", note(toOther, ".update-timestamp", hives), noteTold},
        {"note: the home folder", note(toHome, ".bashrc", {"a.reg"}), noteTold},
        {"note: a restore point", note(nul("restorepoints", "x/RP1"), ".CVN_backup_writing", {"system.reg"}), noteTold},
        {"note: a NUL at a name's start", note(nul("drive_c/users/", "me"), ".CVN_backup_writing", {"doc.reg"}),
         noteTold},
        {"note: a NUL in a name", note(nul("drive_c/users/m", "e"), ".CVN_backup_writing", {"doc.reg"}), noteTold},
        {"note: a NUL at a name's end", note(nul("drive_c/users/me", ""), ".CVN_backup_writing", {"doc.reg"}),
         noteTold},
        {"note: a NUL at a file's end", note("drive_c/users/me", ".CVN_backup_writing", {nul("doc.reg", "x.reg")}),
         noteTold},
        {"list: a file of the home folder", list("drive_c/new.txt", toHome + "/a.reg"), listTold},
        {"list: the other prefix's hive", list("saved/system.reg", toOther + "/system.reg"), listTold},
        {"list: read from the other prefix", list(toOther + "/system.reg", "system.reg"), listTold},
        {"list: a NUL at a name's start", list("saved/system.reg", nul("", "system.reg")), listTold},
        {"list: a NUL in a name", list("saved/system.reg", nul("sys", "tem.reg")), listTold},
        {"list: a NUL at a name's end", list("saved/system.reg", nul("system.reg", "")), listTold},
        {"queue: the other prefix's hive", queue(toOther + "/system.reg"), queueTold},
        {"queue: a file of the home folder", queue(toHome + "/a.reg"), queueTold},
        {"queue: a NUL at a name's start", queue(nul("", "system.reg")), queueTold},
        {"queue: a NUL in a name", queue(nul("sys", "tem.reg")), queueTold},
        {"queue: a NUL at a name's end", queue(nul("system.reg", "")), queueTold},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TNeighbours h;
        c.plant(h);
        const auto before = h.Snapshot();
        const auto open = [&] {
            QProcess p;
            p.start(DriverPath(),
                    {QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), h.Machine()});
            EXPECT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << "the opening ends well";
            return p.readAllStandardError();
        };
        // Told once, in a notice that shows the name whole: no NUL cuts the line.
        const auto told = [&](const QByteArray& err) {
            QList<QByteArray> lines;
            for (const QByteArray& line : err.split('\n'))
                if (line.startsWith("cvn-dev: notice: ") && line.contains(c.told))
                    lines << line;
            return lines;
        };
        const QByteArray first = open();
        EXPECT_FALSE(first.contains('\0')) << "the names are shown escaped";
        const QList<QByteArray> lines = told(first);
        EXPECT_EQ(lines.size(), 1) << first.toStdString();
        EXPECT_TRUE(lines.value(0).contains("\\x00")) << first.toStdString();
        EXPECT_TRUE(told(open()).isEmpty()) << "not told again";
        const auto after = h.Snapshot();
        for (const auto& [path, bytes] : before) {
            const auto found = after.find(path);
            EXPECT_TRUE(found != after.end() && found->second == bytes) << path.toStdString() << " changed or went";
        }
        for (const auto& [path, bytes] : after)
            EXPECT_TRUE(before.count(path)) << path.toStdString() << " was made";
    }
}
