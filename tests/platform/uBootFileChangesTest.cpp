#include "platform/uBootFileChanges.h"

#include "platform/uHiveList.h"

#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// wininit.ini's [rename] lines run in file order: a later line may use what an earlier one made.
TEST(BootFileChangesTest, WinInitRenamesRunInOrderOnce)
{
    TTempMachine m;
    m.File(QStringLiteral("src/new.dll"), "new")
        .File(QStringLiteral("app/lib.dll"), "old")
        .File(QStringLiteral("junk.tmp"), "junk")
        .File(QStringLiteral("windows/wininit.ini"), "[Other]\r\nx=y\r\n\r\n[Rename]\r\n"
                                                     "C:\\app\\lib.dll=C:\\src\\new.dll\r\n"
                                                     "C:\\app\\LIB2.DLL=C:\\APP\\lib.dll\r\n"
                                                     "NUL=C:\\junk.tmp\r\n"
                                                     "C:\\app\\x.dll=C:\\src\\missing.dll\r\n");
    m.WriteHives();
    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report)) << "one line failed";
    EXPECT_EQ(report.Applied.size(), 3);
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("missing.dll")));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/LIB2.DLL"))), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/app/lib.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/src/new.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/junk.tmp"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.ini"))));
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.bak"))));

    // Nothing is left to do the next time.
    EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_TRUE(report.Applied.isEmpty());
}

// wininit.ini is written by whatever runs in the machine: a line whose source or target leads out of it
// (through the host's drive link) or is a link itself is refused, and nothing outside is renamed,
// deleted or replaced.
TEST(BootFileChangesTest, WinInitNeverReachesOutsideTheMachine)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    Write(outside.filePath("victim.txt"), "victim");
    Write(outside.filePath("keep.txt"), "keep");
    TTempMachine m;
    m.File(QStringLiteral("app/x.dll"), "x")
        .File(QStringLiteral("app/y.dll"), "y")
        .File(QStringLiteral("windows/wininit.ini"), "[Rename]\r\n"
                                                     "NUL=Z:\\victim.txt\r\n"
                                                     "Z:\\keep.txt=C:\\app\\x.dll\r\n"
                                                     "C:\\app\\z.dll=Z:\\victim.txt\r\n"
                                                     "NUL=C:\\app\\link.dll\r\n"
                                                     "C:\\app\\link.dll=C:\\app\\y.dll\r\n");
    m.WriteHives();
    QDir().mkpath(m.HostPath(QStringLiteral("dosdevices")));
    ASSERT_TRUE(QFile::link(outside.path(), m.HostPath(QStringLiteral("dosdevices/z:"))));
    ASSERT_TRUE(QFile::link(outside.filePath("keep.txt"), m.HostPath(QStringLiteral("drive_c/app/link.dll"))));
    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_EQ(report.Failed.size(), 5) << report.Failed.join('\n').toStdString();
    EXPECT_TRUE(report.Applied.isEmpty()) << report.Applied.join('\n').toStdString();
    EXPECT_EQ(Read(outside.filePath("victim.txt")), QByteArray("victim"));
    EXPECT_EQ(Read(outside.filePath("keep.txt")), QByteArray("keep"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), (QStringList{"keep.txt", "victim.txt"}));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/x.dll"))), QByteArray("x"));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/y.dll"))), QByteArray("y"));
    EXPECT_TRUE(QFileInfo(m.HostPath(QStringLiteral("drive_c/app/link.dll"))).isSymLink());
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/app/z.dll"))));
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.bak")))) << "not retried";
}

// Names that leave the machine are refused when a copy is scheduled; a hand-edited list that holds
// such a line is refused whole at the opening, said once and kept aside, never half done.
TEST(BootFileChangesTest, PendingCopiesStayInsideTheMachine)
{
    TTempMachine m;
    m.WriteHives();
    Write(m.HostPath(QStringLiteral("saved/RP1/user.reg")), Read(m.HostPath(QStringLiteral("user.reg"))));
    EXPECT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/user.reg"), QStringLiteral("user.reg")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("../outside"), QStringLiteral("user.reg")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/user.reg"), QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("a/../../b"), QStringLiteral("user.reg")));
    // A hand-edited list cannot reach outside either.
    QFile list(m.HostPath(QStringLiteral("pending-file-changes.txt")));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("copy\t../../etc/hosts\tuser.reg\nremove\tuser.reg\n");
    list.close();
    const QByteArray user = Read(m.HostPath(QStringLiteral("user.reg")));

    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_TRUE(report.Applied.isEmpty()) << "nothing of a refused list is done";
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("../../etc/hosts"))) << report.Failed[0].toStdString();
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("user.reg"))), user);
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("pending-file-changes.txt"))));
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("pending-file-changes.txt.refused-1"))));
    EXPECT_FALSE(WineServerRunsFor(m.Path()));
}

namespace {

/// A copy of the machine's system.reg with a value that tells it apart.
QByteArray MarkedSystem(const TTempMachine& m, const QByteArray& mark)
{
    return Read(m.HostPath(QStringLiteral("system.reg"))) + "\n[Software\\\\Mark] 1700000000\n\"v\"=\"" + mark + "\"\n";
}

} // namespace

// Putting a restore point back: a list whose names run through a link (a drive link too), whose list or
// source is a link, a pipe, a device or too big, or whose source is no copy of the hive it replaces, is
// refused at once, said once and kept aside; nothing outside the machine and no hive changes.
TEST(BootFileChangesTest, AHostileListIsRefusedWholeAndKeptAside)
{
    struct TCase
    {
        const char* what;
        std::function<void(TTempMachine& m, const QString& outside)> plant;
    };
    const auto line = [](TTempMachine& m, const QByteArray& text) {
        Write(m.HostPath(QStringLiteral("pending-file-changes.txt")), text);
    };
    const auto zDrive = [](TTempMachine& m, const QString& outside) {
        QDir().mkpath(m.HostPath(QStringLiteral("dosdevices")));
        ASSERT_TRUE(QFile::link(outside, m.HostPath(QStringLiteral("dosdevices/z:"))));
    };
    const TCase cases[] = {
        {"source through the z: drive",
         [&](TTempMachine& m, const QString& o) {
             zDrive(m, o);
             line(m, "copy\tdosdevices/z:/victim.reg\tsystem.reg\n");
         }},
        {"target through the z: drive",
         [&](TTempMachine& m, const QString& o) {
             zDrive(m, o);
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             line(m, "copy\tsaved/RP1/system.reg\tdosdevices/z:/victim.reg\n");
         }},
        {"source is a link to a device",
         [&](TTempMachine& m, const QString&) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved/RP1")));
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), m.HostPath(QStringLiteral("saved/RP1/system.reg"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source folder is a link",
         [&](TTempMachine& m, const QString& o) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved")));
             Write(o + QStringLiteral("/system.reg"), MarkedSystem(m, "outside"));
             ASSERT_TRUE(QFile::link(o, m.HostPath(QStringLiteral("saved/RP1"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source is a pipe",
         [&](TTempMachine& m, const QString&) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved/RP1")));
             ASSERT_EQ(
                 ::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("saved/RP1/system.reg"))).constData(), 0600), 0);
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source is any file",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("drive_c/notes.txt")), "not a hive");
             line(m, "copy\tdrive_c/notes.txt\tsystem.reg\n");
         }},
        {"source is another hive",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), Read(m.HostPath(QStringLiteral("user.reg"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"one good line and one bad",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\ncopy\tmissing.reg\tuser.reg\n");
         }},
        {"list is a pipe",
         [&](TTempMachine& m, const QString&) {
             ASSERT_EQ(
                 ::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("pending-file-changes.txt"))).constData(), 0600),
                 0);
         }},
        {"list is a link",
         [&](TTempMachine& m, const QString& o) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             Write(o + QStringLiteral("/list.txt"), "copy\tsaved/RP1/system.reg\tsystem.reg\n");
             ASSERT_TRUE(
                 QFile::link(o + QStringLiteral("/list.txt"), m.HostPath(QStringLiteral("pending-file-changes.txt"))));
         }},
        {"list is huge",
         [&](TTempMachine& m, const QString&) {
             QFile f(m.HostPath(QStringLiteral("pending-file-changes.txt")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(qint64(5) << 30));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.WriteHives();
        QTemporaryDir outside;
        Write(outside.path() + QStringLiteral("/victim.reg"), MarkedSystem(m, "victim"));
        c.plant(m, outside.path());
        const QByteArray system = Read(m.HostPath(QStringLiteral("system.reg")));
        const QByteArray user = Read(m.HostPath(QStringLiteral("user.reg")));
        const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::Files | QDir::Hidden);
        const QByteArray victim = Read(outside.path() + QStringLiteral("/victim.reg"));

        TBootChangeReport report;
        EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
        EXPECT_TRUE(report.Applied.isEmpty());
        ASSERT_EQ(report.Failed.size(), 1);
        EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("refused"))) << report.Failed[0].toStdString();
        EXPECT_EQ(Read(m.HostPath(QStringLiteral("system.reg"))), system);
        EXPECT_EQ(Read(m.HostPath(QStringLiteral("user.reg"))), user);
        EXPECT_EQ(Read(outside.path() + QStringLiteral("/victim.reg")), victim);
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), outsideBefore);
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt")))) << "nothing queued";
        const QFileInfo list(m.HostPath(QStringLiteral("pending-file-changes.txt")));
        EXPECT_FALSE(list.exists() || list.isSymLink());
        const QFileInfo aside(m.HostPath(QStringLiteral("pending-file-changes.txt.refused-1")));
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << "kept for inspection";
        // Said once: the next opening has nothing to say.
        EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report));
        EXPECT_TRUE(report.Failed.isEmpty());
    }
}

// A list whose every line holds is put back whole: the hives through the queue of the hive
// replacements, the other files at once.
TEST(BootFileChangesTest, AGoodListPutsTheHivesBackThroughTheQueue)
{
    TTempMachine m;
    m.WriteHives();
    const QByteArray copy = MarkedSystem(m, "copy");
    Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), copy);
    Write(m.HostPath(QStringLiteral("drive_c/new.txt")), "new");
    Write(m.HostPath(QStringLiteral("drive_c/old.txt")), "old");
    ASSERT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/system.reg"), QStringLiteral("system.reg")));
    ASSERT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("drive_c/new.txt"), QStringLiteral("drive_c/old.txt")));
    TBootChangeReport report;
    EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report)) << report.Failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.Applied.size(), 2);
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/old.txt"))), QByteArray("new"));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt"))));
    QStringList hiveReport;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &hiveReport))
        << hiveReport.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Read(m.HostPath(QStringLiteral("system.reg"))).contains("\"v\"=\"copy\""));
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("pending-file-changes.txt"))));
}
