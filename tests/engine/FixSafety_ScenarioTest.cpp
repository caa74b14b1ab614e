// The fix road under hostile conditions: a hive that failed to load, an undo file that cannot be
// put in its place, hive files that cannot be written, two fixes of one machine at once. The
// cases that concern the whole command run the driver (cvn-dev) on copies of the demo machine.

#include "uRegFixClassTestSupport.h"

#include "foundation/Fileman.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uRegDump.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

struct TRunResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

/// A running cvn-dev. Started with posix_spawn, whose child runs no code of this process: a fork
/// that ran instrumented code in the child would upset the race checker of the tsan preset.
struct TDevProcess
{
    pid_t pid = -1;
    QString outFile;
    QString errFile;
};

QTemporaryDir& OutputFolder()
{
    static QTemporaryDir dir;
    return dir;
}

TDevProcess StartDev(const QStringList& args)
{
    static int serial = 0;
    TDevProcess p;
    const QString stem = OutputFolder().path() + QStringLiteral("/run%1").arg(++serial);
    p.outFile = stem + QStringLiteral(".out");
    p.errFile = stem + QStringLiteral(".err");
    std::vector<QByteArray> argBytes{QByteArrayLiteral(CVN_DEV_PROGRAM)};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(p.outFile);
    const QByteArray err = QFile::encodeName(p.errFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

TRunResult Finish(const TDevProcess& p)
{
    TRunResult r;
    EXPECT_GT(p.pid, 0);
    if (p.pid <= 0)
        return r;
    int status = 0;
    while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile out(p.outFile);
    QFile err(p.errFile);
    if (out.open(QIODevice::ReadOnly))
        r.out = QString::fromUtf8(out.readAll());
    if (err.open(QIODevice::ReadOnly))
        r.err = QString::fromUtf8(err.readAll());
    return r;
}

TRunResult RunDev(const QStringList& args)
{
    return Finish(StartDev(args));
}

/// A copy of the demo machine in a temporary folder (the driver opens it, not this process).
class DemoCopy
{
public:
    DemoCopy()
    {
        EXPECT_TRUE(dir.isValid());
        std::error_code ec;
        std::filesystem::copy(TMachine::DemoMachineFolder().toStdString(), Path().toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    QString Path() const { return dir.path() + QStringLiteral("/machine"); }
    QString File(const QString& rel) const { return Path() + u'/' + rel; }
    /// The hashes of the three hive files.
    QByteArray Hives() const
    {
        QByteArray all;
        for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
            QFile f(File(QString::fromLatin1(name)));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        return all;
    }
    /// The host folder of the machine's temporary folder.
    QString TempFolder() const { return File(QStringLiteral("drive_c/users/demo/AppData/Local/Temp")); }

    QTemporaryDir dir;
};

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

// A machine whose HKEY_LOCAL_MACHINE hive is garbage: every command that scans, searches,
// analyzes, walks or fixes stops with the file:line reason, and the user's hive keeps its valid
// entries (with HKLM read as empty, they would look unregistered and be deleted).
TEST(RoadSafety, ABrokenHiveStopsEveryCommandThatJudgesTheMachine)
{
    DemoCopy m;
    ASSERT_TRUE(WriteText(m.File(QStringLiteral("system.reg")), "garbage\n"));
    const QByteArray before = m.Hives();
    const QString undo = m.dir.path() + QStringLiteral("/undo.reg");
    const QList<QStringList> commands = {
        {QStringLiteral("scan")},
        {QStringLiteral("fix"), QStringLiteral("--undo"), undo},
        {QStringLiteral("analyze"), QStringLiteral("--category"), QStringLiteral("ext")},
        {QStringLiteral("walk"), QStringLiteral("count"), QStringLiteral("HKEY_CURRENT_USER")},
        {QStringLiteral("search"), QStringLiteral("Software")},
    };
    for (const QStringList& command : commands) {
        const TRunResult r = RunDev(command + QStringList{QStringLiteral("--machine"), m.Path()});
        EXPECT_EQ(r.exitCode, 1) << command.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("system.reg:1:"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << command.join(u' ').toStdString() << ": " << r.out.toStdString();
    }
    EXPECT_EQ(m.Hives(), before);
    EXPECT_FALSE(QFile::exists(undo));
}

// The engine refuses too, whoever drives it (the pages later show the same reason).
TEST(RoadSafety, TheEngineRefusesToScanAMachineWithABrokenHive)
{
    TEngineMachine t;
    t.m.WriteHives();
    ASSERT_TRUE(WriteText(t.m.HostPath(QStringLiteral("system.reg")), "WINE REGISTRY Version 2\n[Software\\\\Cut"));
    TRegFixClass& e = t.Open();
    ASSERT_FALSE(TMachine::Current().Registry().LoadError().isEmpty());
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_TRUE(e.LastPassRefused());
    EXPECT_EQ(e.GetTotalEntriesCount(), 0);
    ASSERT_FALSE(t.outcome.errors.isEmpty());
    EXPECT_TRUE(t.outcome.errors.join(u'\n').contains(QStringLiteral("system.reg:")))
        << t.outcome.errors.join(u'\n').toStdString();
}

// The undo file goes to a host folder no drive of the machine reaches and where it cannot be
// written: the fix changes nothing, says why and exits 1 (it used to change the hives first and
// then report the undo file "kept" in the machine's temporary folder).
TEST(RoadSafety, NoChangeWhenTheUndoFileCannotBePutInItsPlace)
{
    DemoCopy m;
    const QByteArray before = m.Hives();
    const TRunResult r = RunDev({QStringLiteral("fix"), QStringLiteral("--machine"), m.Path(), QStringLiteral("--undo"),
                                 QStringLiteral("/proc/cvn-road-undo.reg")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("corrected\t0\n"))) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("kept"))) << r.err.toStdString();
    EXPECT_EQ(m.Hives(), before);
    const QStringList left = QDir(m.TempFolder()).entryList({QStringLiteral("cvn-dev-undo*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// The same through the engine's own hook: refused after the undo file was written, nothing changes.
TEST(RoadSafety, TheFixStopsWhenTheUndoFileIsRefusedBeforeTheFirstChange)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    QString seen;
    e.OnUndoFileWritten = [&](const QString& file, QString& why) {
        seen = file;
        // Written whole by now, and readable.
        EXPECT_TRUE(FileExistsW(file));
        EXPECT_EQ(DumpWholeRegistry(), before) << "nothing changed yet";
        why = QStringLiteral("no place for it");
        return false;
    };
    TFixRunResult result;
    EXPECT_FALSE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(seen, QStringLiteral("C:\\undo.reg"));
    EXPECT_TRUE(result.Error.contains(QStringLiteral("no place for it")));
    EXPECT_EQ(result.Corrected, 0);
    EXPECT_EQ(DumpWholeRegistry(), before);
}

// Two fixes at once no longer share one temporary undo file: a file of that old fixed name in the
// machine's temporary folder (another fix running) neither stops a fix nor gets its lines, and
// two fixes started together, one through a symlink to the machine folder, each end with an undo
// file of their own that restores what they changed.
TEST(RoadSafety, TwoFixesNeverShareATemporaryUndoFile)
{
    {
        DemoCopy m;
        const QString other = m.TempFolder() + QStringLiteral("/cvn-dev-undo.reg");
        ASSERT_TRUE(WriteText(other, "another fix's lines\n"));
        const QString undo = m.dir.path() + QStringLiteral("/undo.reg");
        const TRunResult r =
            RunDev({QStringLiteral("fix"), QStringLiteral("--machine"), m.Path(), QStringLiteral("--undo"), undo});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("another fix's lines\n"));
        EXPECT_TRUE(QFile::exists(undo));
    }
    for (int round = 0; round < 4; ++round) {
        DemoCopy m;
        const QString link = m.dir.path() + QStringLiteral("/link");
        ASSERT_TRUE(QFile::link(m.Path(), link));
        const QString undoA = m.dir.path() + QStringLiteral("/a.reg");
        const QString undoB = m.dir.path() + QStringLiteral("/b.reg");
        const TDevProcess a =
            StartDev({QStringLiteral("fix"), QStringLiteral("--machine"), m.Path(), QStringLiteral("--undo"), undoA});
        const TDevProcess b =
            StartDev({QStringLiteral("fix"), QStringLiteral("--machine"), link, QStringLiteral("--undo"), undoB});
        const TRunResult ra = Finish(a);
        const TRunResult rb = Finish(b);
        for (const auto& [r, undo] : {std::pair{ra, undoA}, std::pair{rb, undoB}}) {
            // A run may be refused (another scan holds the machine); one that succeeded has its
            // own undo file, and one that did not changed nothing it could not undo.
            if (r.exitCode != 0)
                continue;
            const QString corrected = r.out.section(QStringLiteral("corrected\t"), 1).section(u'\n', 0, 0);
            if (corrected.toInt() > 0) {
                EXPECT_TRUE(QFile::exists(undo)) << undo.toStdString() << "\n" << r.err.toStdString();
            }
        }
        const QStringList left = QDir(m.TempFolder()).entryList({QStringLiteral("cvn-dev-undo*")}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

// Another fix takes the undo file's name after this one found it free: its file stays as it was, and
// this fix changes nothing.
TEST(RoadSafety, AnUndoFileMadeMeanwhileUnderTheSameNameIsNeverReplaced)
{
    DemoCopy m;
    const QByteArray before = m.Hives();
    const QString undo = m.dir.path() + QStringLiteral("/undo.reg");
    qputenv("CVN_DEV_FIX_HOLD", QFile::encodeName(undo));
    const TDevProcess p =
        StartDev({QStringLiteral("fix"), QStringLiteral("--machine"), m.Path(), QStringLiteral("--undo"), undo});
    qunsetenv("CVN_DEV_FIX_HOLD");
    for (int waited = 0; waited < 60000 && !QFile::exists(undo + QStringLiteral(".waiting")); waited += 10)
        ::usleep(10000);
    ASSERT_TRUE(QFile::exists(undo + QStringLiteral(".waiting")));
    const QByteArray other = "Windows Registry Editor Version 5.00\r\n\r\n; the other fix's undo file\r\n";
    ASSERT_TRUE(WriteText(undo, other));
    const TRunResult r = Finish(p);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    QFile f(undo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), other);
    EXPECT_EQ(m.Hives(), before);
    const QStringList left = QDir(m.TempFolder()).entryList({QStringLiteral("cvn-dev-undo*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// Changes that never reached the hive files are not counted as corrected, and the fix fails.
TEST(RoadSafety, UnsavedChangesAreNotCountedAsCorrected)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    ASSERT_EQ(e.GetTotalCheckedEntriesCount(), 4);
    // Both hives become folders after they were read: no save can replace them.
    for (const char* hive : {"system.reg", "user.reg"}) {
        const QString path = t.m.HostPath(QString::fromLatin1(hive));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    }
    TFixRunResult result;
    EXPECT_FALSE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(result.Corrected, 0);
    EXPECT_EQ(result.Failed, 4);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 4) << "the entries stay for another try";
    EXPECT_EQ(e.iCorrectedCount, 0);
}

// An import is all or nothing: a file whose last section deletes a key the registry refuses to
// delete leaves every hive as it was, and the error names the key and the cause.
TEST(RoadSafety, AFailedImportSavesNothing)
{
    DemoCopy m;
    const QByteArray before = m.Hives();
    const QString file = m.dir.path() + QStringLiteral("/import.reg");
    ASSERT_TRUE(WriteText(file, "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\RoadTest]\r\n\"A\"=\"1\"\r\n\r\n"
                                "[-HKEY_CURRENT_USER\\Software\\Tesselate]\r\n\r\n"
                                "[-HKEY_LOCAL_MACHINE\\Software]\r\n"));
    const TRunResult r =
        RunDev({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), m.Path(), file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\Software: error 5 (Access is denied.)")))
        << r.err.toStdString();
    EXPECT_EQ(m.Hives(), before);
    // The same file without the refused section is imported whole.
    ASSERT_TRUE(WriteText(file, "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\RoadTest]\r\n\"A\"=\"1\"\r\n"));
    EXPECT_EQ(
        RunDev({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), m.Path(), file}).exitCode,
        0);
    EXPECT_NE(m.Hives(), before);
}

// An import of thousands of sibling keys, each looked up right after the one before was added,
// and of a value continued over thousands of lines: every key is there and found in any case, and
// the bytes are exact.
TEST(RoadSafety, LargeImportsArriveWhole)
{
    TTempMachine m;
    m.Open();
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    constexpr int Keys = 3000;
    for (int i = Keys - 1; i >= 0; --i) // in reverse order: every key goes in before the others
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Many\\K%1]\r\n\"v\"=dword:%2\r\n\r\n")
                    .arg(i)
                    .arg(i, 8, 16, QLatin1Char('0'));
    constexpr int Lines = 2000;
    text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Many]\r\n\"blob\"=hex:");
    QByteArray expected;
    for (int i = 0; i < Lines; ++i) {
        text += QStringLiteral("  %1,%2")
                    .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'));
        text += i + 1 < Lines ? QStringLiteral(",\\\r\n") : QStringLiteral("\r\n");
        expected.append(char(i & 0xFF)).append(char((i >> 8) & 0xFF));
    }
    TRegKeyTree tree;
    QString error;
    ASSERT_TRUE(tree.ParseText(text, &error)) << error.toStdString();
    TRegTreeApplyResult result;
    ASSERT_TRUE(tree.WriteToRegistry(result)) << result.Errors.join(u'\n').toStdString();
    HKEY many = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Many"), 0, KEY_READ, &many), ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(many, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, DWORD(Keys));
    for (int i = 0; i < Keys; i += 7) {
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExW(many, QStringLiteral("k%1").arg(i), 0, KEY_READ, &k), ERROR_SUCCESS) << i;
        DWORD v = 0;
        DWORD size = sizeof v;
        EXPECT_EQ(RegQueryValueExW(k, QStringLiteral("V"), nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        EXPECT_EQ(v, DWORD(i));
        RegCloseKey(k);
    }
    QByteArray blob(expected.size() + 16, '\0');
    DWORD size = DWORD(blob.size());
    ASSERT_EQ(RegQueryValueExW(many, QStringLiteral("blob"), nullptr, reinterpret_cast<BYTE*>(blob.data()), &size),
              ERROR_SUCCESS);
    blob.truncate(qsizetype(size));
    EXPECT_EQ(blob, expected);
    RegCloseKey(many);
}

// A machine that is read-only because a Wine server holds it: scan and fix say why and exit 1
// (the scan used to print nothing and exit 0: every finding lacked write access and was dropped),
// and the fix changes nothing.
TEST(RoadSafety, AReadOnlyMachineIsNeitherScannedNorFixedSilently)
{
    DemoCopy m;
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m.Path()).constData(), &st), 0);
    const QString server = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                               .arg(::getuid())
                               .arg(qulonglong(st.st_dev), 0, 16)
                               .arg(qulonglong(st.st_ino), 0, 16);
    ASSERT_TRUE(QDir().mkpath(server));
    // The lock a running wineserver holds on its lock file.
    const int fd = ::open(QFile::encodeName(server + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    struct flock fl
    {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
    const QByteArray before = m.Hives();
    const TRunResult scan = RunDev({QStringLiteral("scan"), QStringLiteral("--machine"), m.Path()});
    EXPECT_EQ(scan.exitCode, 1);
    EXPECT_TRUE(scan.err.contains(QStringLiteral("read-only"))) << scan.err.toStdString();
    const QString undo = m.dir.path() + QStringLiteral("/undo.reg");
    const TRunResult fix =
        RunDev({QStringLiteral("fix"), QStringLiteral("--machine"), m.Path(), QStringLiteral("--undo"), undo});
    EXPECT_EQ(fix.exitCode, 1);
    EXPECT_TRUE(fix.err.contains(QStringLiteral("read-only"))) << fix.err.toStdString();
    EXPECT_EQ(m.Hives(), before);
    EXPECT_FALSE(QFile::exists(undo));
    ::close(fd);
    QDir(server).removeRecursively();
}
