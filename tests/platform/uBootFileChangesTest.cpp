/*
 * Exercises the boot-time file changes that opening a machine carries out. These come from three
 * places: the [Rename] lines of the machine's wininit.ini, the scheduled copies in
 * pending-file-changes.txt, and the notes in corvenna-writing about backup folders that a killed
 * writer left half written. Each test builds a temporary machine through TTempMachine or the
 * TPrefixes holder, plants its input, runs ApplyBootTimeFileChanges on the machine folder, and
 * checks the report's Applied and Failed lines against what is left on disk. Hive copies from a
 * list go to the queue under corvenna-pending, which ApplyPendingHiveReplacements empties later;
 * refusals are told through the pending hive notice. Most tests open the machine a second time to
 * show that nothing done or refused is told again.
 */
#include "platform/uBootFileChanges.h"

#include "platform/uHiveList.h"

#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Returns the file's bytes, or the text "<missing>" when it cannot be opened, so a missing file
// never compares equal to an expected empty or short content.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so callers may name files in folders that do not exist yet; a
// failed open ends only this helper through ASSERT_TRUE, and the calling test goes on with the
// failure recorded.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// `text` with each "|" a NUL, as a file of the machine may hold it.
QByteArray Nul(QByteArray text)
{
    // Replaces each '|' byte in place, so the length stays the same: "a|b" becomes the three bytes
    // a, NUL, b. This lets a test write a NUL inside a string literal that would otherwise end
    // there.
    return text.replace('|', '\0');
}

} // namespace

// wininit.ini's [rename] lines run in file order: a later line may use what an earlier one made.
TEST(BootFileChangesTest, WinInitRenamesRunInOrderOnce)
{
    TTempMachine m;
    // Trace of the [Rename] section: the first line moves src/new.dll over app/lib.dll, the second
    // moves that "new" file on to app/LIB2.DLL, and the third, NUL on the left, deletes junk.tmp.
    // The fourth fails because its source does not exist, which gives 3 applied and 1 failed. The
    // [Other] section is not touched, and C:\APP matches the existing app folder though its case
    // differs.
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
    // A single failed line makes the whole call return false, even though the other lines were
    // applied.
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report)) << "one line failed";
    EXPECT_EQ(report.Applied.size(), 3);
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("missing.dll")));
    // The new name keeps the case written in wininit.ini.
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/LIB2.DLL"))), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/app/lib.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/src/new.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/junk.tmp"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.ini"))));
    // The file is kept as wininit.bak instead of being left in place, which is why the second
    // opening finds nothing to run.
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.bak"))));

    // Nothing is left to do the next time.
    EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report));
    // The same report object is passed again and comes back empty, so each call resets the report
    // rather than adding to it.
    EXPECT_TRUE(report.Applied.isEmpty());
}

// wininit.ini is written by whatever runs in the machine: a line whose source or target leads out of it
// (through the host's drive link) or is a link itself is refused, and nothing outside is renamed,
// deleted or replaced.
TEST(BootFileChangesTest, WinInitNeverReachesOutsideTheMachine)
{
    // The outside folder stands for host files beside the machine; its two files must come out of
    // the opening byte for byte the same.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    Write(outside.filePath("victim.txt"), "victim");
    Write(outside.filePath("keep.txt"), "keep");
    TTempMachine m;
    // The seven lines trace as follows. The first deletes, and the second and third rename,
    // through the z: drive link. The fourth deletes, and the fifth replaces, app/link.dll, which
    // is a link to keep.txt. The sixth climbs with "..<NUL>x" components that the system reads as
    // "..", going two levels above drive_c and then into the outside folder by its name. The
    // seventh puts a NUL after x.dll.
    m.File(QStringLiteral("app/x.dll"), "x")
        .File(QStringLiteral("app/y.dll"), "y")
        .File(QStringLiteral("windows/wininit.ini"),
              "[Rename]\r\n"
              "NUL=Z:\\victim.txt\r\n"
              "Z:\\keep.txt=C:\\app\\x.dll\r\n"
              "C:\\app\\z.dll=Z:\\victim.txt\r\n"
              "NUL=C:\\app\\link.dll\r\n"
              "C:\\app\\link.dll=C:\\app\\y.dll\r\n" +
                  Nul("NUL=C:\\..|x\\..|x\\") + QFileInfo(outside.path()).fileName().toUtf8() + "\\victim.txt\r\n" +
                  Nul("C:\\app\\x.dll|=C:\\app\\y.dll\r\n"));
    m.WriteHives();
    // The drive link and the file link are made after WriteHives, so nothing the helper writes can
    // replace them.
    QDir().mkpath(m.HostPath(QStringLiteral("dosdevices")));
    ASSERT_TRUE(QFile::link(outside.path(), m.HostPath(QStringLiteral("dosdevices/z:"))));
    ASSERT_TRUE(QFile::link(outside.filePath("keep.txt"), m.HostPath(QStringLiteral("drive_c/app/link.dll"))));
    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
    // All seven lines are expected to fail; the join is printed so a mismatch shows which lines
    // got through.
    EXPECT_EQ(report.Failed.size(), 7) << report.Failed.join('\n').toStdString();
    // A name holding a NUL is told whole, the NUL escaped.
    EXPECT_FALSE(report.Failed.join('\n').contains(QChar(u'\0')));
    // Exactly the two lines that hold a NUL report it as the text \x00, and no raw NUL reaches the
    // report.
    EXPECT_EQ(report.Failed.filter(QStringLiteral("\\x00")).size(), 2) << report.Failed.join('\n').toStdString();
    EXPECT_TRUE(report.Applied.isEmpty()) << report.Applied.join('\n').toStdString();
    EXPECT_EQ(Read(outside.filePath("victim.txt")), QByteArray("victim"));
    EXPECT_EQ(Read(outside.filePath("keep.txt")), QByteArray("keep"));
    // No file is added to the outside folder, so neither z.dll nor x.dll was moved out through the
    // z: link.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), (QStringList{"keep.txt", "victim.txt"}));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/x.dll"))), QByteArray("x"));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/y.dll"))), QByteArray("y"));
    // The link survives as a link: it was neither deleted nor replaced by y.dll, and its target
    // was not followed.
    EXPECT_TRUE(QFileInfo(m.HostPath(QStringLiteral("drive_c/app/link.dll"))).isSymLink());
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/app/z.dll"))));
    // wininit.ini is set aside as wininit.bak even when every line fails, so the same hostile
    // lines are not tried at every opening.
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.bak")))) << "not retried";
}

// Names that leave the machine are refused when a copy is scheduled; a hand-edited list that holds
// such a line is refused whole at the opening, said once and kept aside, never half done.
TEST(BootFileChangesTest, PendingCopiesStayInsideTheMachine)
{
    TTempMachine m;
    m.WriteHives();
    // The restore point holds a byte copy of user.reg, so the one good schedule below copies a
    // hive onto itself.
    Write(m.HostPath(QStringLiteral("saved/RP1/user.reg")), Read(m.HostPath(QStringLiteral("user.reg"))));
    EXPECT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/user.reg"), QStringLiteral("user.reg")));
    // Each of these three schedules is expected to be refused when it is made: the source climbs
    // out, the target is an absolute host path, and "a/../../b" reduces to "../b".
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("../outside"), QStringLiteral("user.reg")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/user.reg"), QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("a/../../b"), QStringLiteral("user.reg")));
    // A hand-edited list cannot reach outside either.
    QFile list(m.HostPath(QStringLiteral("pending-file-changes.txt")));
    // Appending keeps the good line the schedule wrote, so the list mixes a good line, a climbing
    // copy, and a harmless removal of user.reg.
    ASSERT_TRUE(list.open(QIODevice::Append));
    // Because the list is refused as a whole, the removal on this second line is not carried out
    // either; the test checks this by comparing user.reg below.
    list.write("copy\t../../etc/hosts\tuser.reg\nremove\tuser.reg\n");
    list.close();
    const QByteArray user = Read(m.HostPath(QStringLiteral("user.reg")));

    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_TRUE(report.Applied.isEmpty()) << "nothing of a refused list is done";
    ASSERT_EQ(report.Failed.size(), 1);
    // The single failure names the offending path as written, so a user can find the line that
    // caused the refusal.
    EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("../../etc/hosts"))) << report.Failed[0].toStdString();
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("user.reg"))), user);
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("pending-file-changes.txt"))));
    // The list is renamed with the suffix .refused-1 instead of being deleted, so it can be
    // inspected.
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("pending-file-changes.txt.refused-1"))));
    EXPECT_FALSE(WineServerRunsFor(m.Path()));
}

// The opening tells a refused list through the notice under the queue's lock: a program showing the
// notice and taking its shown lines out meanwhile holds that lock, and the new line waits for it rather
// than being written over.
TEST(BootFileChangesTest, ARefusalIsToldUnderTheQueuesLock)
{
    TTempMachine m;
    m.WriteHives();
    const QString pending = m.HostPath(QStringLiteral("corvenna-pending"));
    ASSERT_TRUE(QDir().mkpath(pending));
    Write(m.HostPath(QStringLiteral("pending-file-changes.txt")), "copy\t../../etc/hosts\tuser.reg\n");
    // Opens the queue folder itself as a directory descriptor and takes an exclusive flock on it.
    // This plays a program that holds the queue's lock while it shows the notice.
    const int fd = ::open(QFile::encodeName(pending).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    TBootChangeReport report;
    // The opening runs on its own thread because it is expected to block on the lock this thread
    // holds; the report is only written by that thread before join.
    std::thread opening([&] { (void)ApplyBootTimeFileChanges(m.Path(), &report); });
    // The list is set aside before the refusal is told.
    const QString aside = m.HostPath(QStringLiteral("pending-file-changes.txt.refused-1"));
    // Polls every 5 ms for up to 2000 rounds, about 10 seconds, until the list has been set aside;
    // that step does not need the lock.
    for (int i = 0; i < 2000 && !QFile::exists(aside); ++i)
        ::usleep(5000);
    EXPECT_TRUE(QFile::exists(aside));
    ::usleep(200000);
    // After a further 200 ms, notice.txt must still be absent: the opening is waiting for the lock
    // instead of writing the notice under a holder.
    EXPECT_FALSE(QFile::exists(pending + QStringLiteral("/notice.txt"))) << "told while the queue was locked";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Unlocking before the join lets the waiting opening take the lock and write the notice;
    // joining first would wait forever.
    opening.join();
    // Once the lock is free, the refusal reaches the notice.
    EXPECT_TRUE(PendingHiveNotice(m.Path()).join(' ').contains(QStringLiteral("refused")));
}

namespace {

/// A copy of the machine's system.reg with a value that tells it apart.
QByteArray MarkedSystem(const TTempMachine& m, const QByteArray& mark)
{
    // Appends a key named Software\\Mark with the value v set to `mark`. The copy stays a system
    // hive but can be told apart, and a later check for "v"="copy" shows which copy landed.
    return Read(m.HostPath(QStringLiteral("system.reg"))) + "\n[Software\\\\Mark] 1700000000\n\"v\"=\"" + mark + "\"\n";
}

} // namespace

// Putting a restore point back: a list whose names run through a link (a drive link too), whose list or
// source is a link, a pipe, a device or too big, or whose source is no copy of the hive it replaces, is
// refused at once, said once and kept aside; nothing outside the machine and no hive changes.
TEST(BootFileChangesTest, AHostileListIsRefusedWholeAndKeptAside)
{
    // Each case gets a fresh machine and a fresh outside folder; plant gets the outside folder's
    // path and turns the machine's list into one hostile case.
    struct TCase
    {
        const char* what;
        std::function<void(TTempMachine& m, const QString& outside)> plant;
    };
    // Writes the whole list in one go, replacing any earlier one.
    const auto line = [](TTempMachine& m, const QByteArray& text) {
        Write(m.HostPath(QStringLiteral("pending-file-changes.txt")), text);
    };
    // Links dosdevices/z: to the outside folder, so a name starting with dosdevices/z: leads out
    // of the machine.
    const auto zDrive = [](TTempMachine& m, const QString& outside) {
        QDir().mkpath(m.HostPath(QStringLiteral("dosdevices")));
        ASSERT_TRUE(QFile::link(outside, m.HostPath(QStringLiteral("dosdevices/z:"))));
    };
    const TCase cases[] = {
        {"source through the z: drive",
         [&](TTempMachine& m, const QString& o) {
             // The source is read from outside through the drive link.
             zDrive(m, o);
             line(m, "copy\tdosdevices/z:/victim.reg\tsystem.reg\n");
         }},
        {"target through the z: drive",
         [&](TTempMachine& m, const QString& o) {
             zDrive(m, o);
             // The source is a good marked copy, so the only fault is a target that leads out
             // through the drive link.
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             line(m, "copy\tsaved/RP1/system.reg\tdosdevices/z:/victim.reg\n");
         }},
        {"source is a link to a device",
         [&](TTempMachine& m, const QString&) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved/RP1")));
             // A device never ends; reading it as a hive could run without bound.
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), m.HostPath(QStringLiteral("saved/RP1/system.reg"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source folder is a link",
         [&](TTempMachine& m, const QString& o) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved")));
             Write(o + QStringLiteral("/system.reg"), MarkedSystem(m, "outside"));
             // The file itself is a plain marked system hive, but it sits outside the machine and
             // is reached through the RP1 link, so only the folder's link can be the reason for
             // the refusal.
             ASSERT_TRUE(QFile::link(o, m.HostPath(QStringLiteral("saved/RP1"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source is a pipe",
         [&](TTempMachine& m, const QString&) {
             QDir().mkpath(m.HostPath(QStringLiteral("saved/RP1")));
             // Opening a FIFO for reading blocks until a writer appears, so an opening that read
             // it blindly would hang.
             ASSERT_EQ(
                 ::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("saved/RP1/system.reg"))).constData(), 0600), 0);
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"source is any file",
         [&](TTempMachine& m, const QString&) {
             // A plain text file is refused as a replacement for system.reg because it is no copy
             // of that hive.
             Write(m.HostPath(QStringLiteral("drive_c/notes.txt")), "not a hive");
             line(m, "copy\tdrive_c/notes.txt\tsystem.reg\n");
         }},
        {"source is another hive",
         [&](TTempMachine& m, const QString&) {
             // A real hive, but user.reg, is refused as a replacement for system.reg.
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), Read(m.HostPath(QStringLiteral("user.reg"))));
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\n");
         }},
        {"one good line and one bad",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             // The first line alone would pass; the second names a missing source, and the test
             // expects the first not to be applied either.
             line(m, "copy\tsaved/RP1/system.reg\tsystem.reg\ncopy\tmissing.reg\tuser.reg\n");
         }},
        {"list is a pipe",
         [&](TTempMachine& m, const QString&) {
             // The list itself is a FIFO, with no text at all.
             ASSERT_EQ(
                 ::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("pending-file-changes.txt"))).constData(), 0600),
                 0);
         }},
        {"list is a link",
         [&](TTempMachine& m, const QString& o) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             Write(o + QStringLiteral("/list.txt"), "copy\tsaved/RP1/system.reg\tsystem.reg\n");
             // The list is a link to a list outside the machine whose single line would otherwise
             // be valid.
             ASSERT_TRUE(
                 QFile::link(o + QStringLiteral("/list.txt"), m.HostPath(QStringLiteral("pending-file-changes.txt"))));
         }},
        {"list is huge",
         [&](TTempMachine& m, const QString&) {
             QFile f(m.HostPath(QStringLiteral("pending-file-changes.txt")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 5 << 30 is 5368709120 bytes, a list far larger than any real one, made by resizing
             // instead of writing.
             ASSERT_TRUE(f.resize(qint64(5) << 30));
         }},
        // A NUL ends the bytes the system reads: "..<NUL>x" is "..", whatever the text says.
        {"target climbs out through names holding a NUL",
         [&](TTempMachine& m, const QString& o) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             // Each "..<NUL>x" component is read by the system as "..", so the target climbs from
             // drive_c out of the machine and into the outside folder by its name.
             line(m, "copy\tsaved/RP1/system.reg\t" + Nul("drive_c/..|x/..|x/") + QFileInfo(o).fileName().toUtf8() +
                         "/victim.reg\n");
         }},
        {"source climbs out through names holding a NUL",
         [&](TTempMachine& m, const QString& o) {
             // The same climb on the source side would read the outside victim.reg in as
             // system.reg.
             line(m, Nul("copy\tdrive_c/..|x/..|x/") + QFileInfo(o).fileName().toUtf8() + "/victim.reg\tsystem.reg\n");
         }},
        {"target with a NUL at its start",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             // The three cases that follow put a NUL at the start, inside, and at the end of an
             // otherwise good target name; each must be refused, not cut short at the NUL.
             line(m, Nul("copy\tsaved/RP1/system.reg\t|system.reg\n"));
         }},
        {"target with a NUL inside",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             line(m, Nul("copy\tsaved/RP1/system.reg\tsys|tem.reg\n"));
         }},
        {"target with a NUL at its end",
         [&](TTempMachine& m, const QString&) {
             Write(m.HostPath(QStringLiteral("saved/RP1/system.reg")), MarkedSystem(m, "copy"));
             line(m, Nul("copy\tsaved/RP1/system.reg\tsystem.reg|\n"));
         }},
    };
    // SCOPED_TRACE adds the case's name to every failure inside the loop, so a failing case is
    // identified.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.WriteHives();
        QTemporaryDir outside;
        Write(outside.path() + QStringLiteral("/victim.reg"), MarkedSystem(m, "victim"));
        c.plant(m, outside.path());
        // Snapshots taken after planting: both hives, the outside folder's listing including
        // hidden files, and the victim's bytes must all come out the same.
        const QByteArray system = Read(m.HostPath(QStringLiteral("system.reg")));
        const QByteArray user = Read(m.HostPath(QStringLiteral("user.reg")));
        const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::Files | QDir::Hidden);
        const QByteArray victim = Read(outside.path() + QStringLiteral("/victim.reg"));

        TBootChangeReport report;
        // The opening is expected to refuse the whole list in one failure that names it refused,
        // and to apply nothing.
        EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
        EXPECT_TRUE(report.Applied.isEmpty());
        ASSERT_EQ(report.Failed.size(), 1);
        EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("refused"))) << report.Failed[0].toStdString();
        // Where the code works on an opened descriptor, the failure must still name the file by
        // its path, not by a /proc/self/fd name.
        EXPECT_FALSE(report.Failed[0].contains(QStringLiteral("/proc/self/fd")))
            << "a copy is named by its path: " << report.Failed[0].toStdString();
        EXPECT_EQ(Read(m.HostPath(QStringLiteral("system.reg"))), system);
        EXPECT_EQ(Read(m.HostPath(QStringLiteral("user.reg"))), user);
        EXPECT_EQ(Read(outside.path() + QStringLiteral("/victim.reg")), victim);
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), outsideBefore);
        // No hive replacement was queued, so a later ApplyPendingHiveReplacements cannot carry out
        // part of a refused list.
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt")))) << "nothing queued";
        const QFileInfo list(m.HostPath(QStringLiteral("pending-file-changes.txt")));
        // QFileInfo::exists follows links and reports a broken link as absent, so isSymLink is
        // checked too, to show that no link is left under the list's name.
        EXPECT_FALSE(list.exists() || list.isSymLink());
        const QFileInfo aside(m.HostPath(QStringLiteral("pending-file-changes.txt.refused-1")));
        // The same two checks are made for the aside copy, because in the link case it is the link
        // itself that was moved.
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << "kept for inspection";
        // Said once: the next opening has nothing to say.
        EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report));
        // The second call returns true with no failures, because the refused list was set aside
        // and is not told again.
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
    // Both schedules are made through SchedulePendingCopy, so the list holds exactly the lines it
    // writes, one copy for a hive and one for a plain file.
    ASSERT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("saved/RP1/system.reg"), QStringLiteral("system.reg")));
    ASSERT_TRUE(SchedulePendingCopy(m.Path(), QStringLiteral("drive_c/new.txt"), QStringLiteral("drive_c/old.txt")));
    TBootChangeReport report;
    EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report)) << report.Failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.Applied.size(), 2);
    // The plain file is replaced during the opening itself.
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/old.txt"))), QByteArray("new"));
    // The hive is not yet replaced: the queue's index shows that it waits in corvenna-pending.
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt"))));
    QStringList hiveReport;
    // Emptying the queue is what finally brings the marked copy into system.reg.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &hiveReport))
        << hiveReport.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Read(m.HostPath(QStringLiteral("system.reg"))).contains("\"v\"=\"copy\""));
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("pending-file-changes.txt"))));
}

namespace {

/// A folder holding prefixes beside the machine, and the files an opening must leave as they are.
class TPrefixes
{
public:
    TPrefixes()
    {
        // The holder is built like this. The three hives of a fresh machine are copied into four
        // prefixes, with prefixes/m standing as the machine. The machine gets c: and z: drive
        // links, user files whose names look like a marker, an index or backup output, a restore
        // point, and a link to another prefix. A .CVN_backup_writing marker is left in every
        // folder a note may name, and no writer holds a lock on any of them.
        TTempMachine source;
        source.WriteHives();
        for (const QString& prefix : {QStringLiteral("prefixes/m"), QStringLiteral("prefixes/other"),
                                      QStringLiteral("far/p1"), QStringLiteral("far/p2")})
            for (const QString& hive :
                 {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")})
                Write(Path(prefix + QLatin1Char('/') + hive), Read(source.HostPath(hive)));
        QDir().mkpath(Machine(QStringLiteral("dosdevices")));
        // c: is a relative link back to drive_c, and z: links to the host's root, so dosdevices/z:
        // followed by an absolute host path reaches any host folder.
        QFile::link(QStringLiteral("../drive_c"), Machine(QStringLiteral("dosdevices/c:")));
        QFile::link(QStringLiteral("/"), Machine(QStringLiteral("dosdevices/z:")));
        Write(Machine(QStringLiteral("drive_c/users/me/doc.reg")), "a document");
        Write(Machine(QStringLiteral("drive_c/users/me/doc.txt")), "a document");
        // A hidden file whose name contains the index's name, for a note that would match it by
        // pattern.
        Write(Machine(QStringLiteral("drive_c/users/me/.cache_CVN_backups.ini")), "a hidden file");
        Write(Machine(QStringLiteral("drive_c/users/me/present.ini")), "an index");
        // A folder of a backup's dated name holding the user's own files.
        for (const char* name : {"doc.reg", "notes.txt", ".hidden", ".CVN_backup_writing"})
            Write(Machine(QStringLiteral("drive_c/users/me/2024_1_1-1_1_1/") + QLatin1String(name)), "the user's");
        // The restore point holds a real system hive, so a note naming it would remove a valid
        // copy.
        Write(Machine(QStringLiteral("restorepoints/RP1/system.reg")), Read(source.HostPath("system.reg")));
        // The machine's drive_c/link leads into the other prefix, so a note naming a folder
        // through it points outside the machine.
        QFile::link(Path(QStringLiteral("prefixes/other")), Machine(QStringLiteral("drive_c/link")));
        // Each folder a note may name holds a marker no writer holds.
        for (const QString& folder :
             {QStringLiteral("prefixes"), QStringLiteral("prefixes/other"), QStringLiteral("far"),
              QStringLiteral("prefixes/m"), QStringLiteral("prefixes/m/drive_c/users/me"),
              QStringLiteral("prefixes/m/restorepoints/RP1")})
            Write(Path(folder + QStringLiteral("/.CVN_backup_writing")), "");
    }

    // Path(QString()) ends in a slash; fresh strips that slash with chopped(1) to get the holder's
    // own path.
    QString Path(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    QString Machine(const QString& rel = {}) const
    {
        // With no argument this returns the machine's folder itself, which is what
        // ApplyBootTimeFileChanges is given.
        return Path(QStringLiteral("prefixes/m")) + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
    }

    /// Every entry below the holder and what it holds, but for the machine's notes and notices.
    std::map<QString, QByteArray> Snapshot() const
    {
        // Paths below prefixes/m starting with "corvenna-" are left out of the snapshot. The
        // opening moves notes there by design, and everything else must stay unchanged.
        return test::TreeContents(m_dir.path(), {QStringLiteral("prefixes/m/corvenna-")});
    }

    /// Plants a note named `name` in the machine's notes.
    void Note(const QString& name, const QByteArray& text) const
    {
        Write(Machine(QStringLiteral("corvenna-writing/") + name), text);
    }

private:
    QTemporaryDir m_dir;
};

// The note's name is the first 32 hex characters of the SHA-256 of the path bytes, plus ".txt", so
// a planted note bears the name derived from the folder it names.
QString NoteNameOf(const QByteArray& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32)) +
           QStringLiteral(".txt");
}

/// A note as the writer writes it now.
QByteArray NewNote(const QString& folder, const QString& marker, const QString& index, const QStringList& files)
{
    // For example, folder "drive_c", marker ".m", index "i.ini" and files {"a.reg"} give the
    // header line followed by "folder\tdrive_c", "marker\t.m", "index\ti.ini" and "file\ta.reg",
    // each ending in a newline.
    QByteArray text = "CORVENNA WRITING 2\nfolder\t" + folder.toUtf8() + "\nmarker\t" + marker.toUtf8() + "\nindex\t" +
                      index.toUtf8() + '\n';
    for (const QString& f : files)
        text += "file\t" + f.toUtf8() + '\n';
    return text;
}

} // namespace

// A note in the machine's notes of folders being written may have been planted by any program of the
// machine, or come with a machine copied from elsewhere: whatever it names, an opening removes nothing
// that a writer of this program did not write in a folder of the machine. Such a note is refused, put
// aside and told; the machine's hives and every other prefix stay whole.
TEST(BootFileChangesTest, APlantedNoteRemovesNothingTheProgramDidNotWrite)
{
    struct TCase
    {
        const char* what;
        /// The note's name and text, given the holder.
        std::function<std::pair<QString, QByteArray>(const TPrefixes&)> note;
        // When set, the current folder is changed to this folder below the holder for the opening
        // only, so that a relative path in the note resolves there.
        const char* workingFolder = nullptr; ///< below the holder, for a note naming a relative path
    };
    const QString marker = QStringLiteral(".CVN_backup_writing");
    const QString index = QStringLiteral("CVN_backups.ini");
    // Notes of the form an earlier writer wrote: a host path, the marker and the index.
    const auto old = [&](const QString& path, const QString& mark, const QString& idx) {
        return [=](const TPrefixes&) {
            return std::make_pair(NoteNameOf(QFile::encodeName(QFileInfo(path).absoluteFilePath())),
                                  (path + '\n' + mark + '\n' + idx).toUtf8());
        };
    };
    const auto oldAt = [&](const QString& rel, const QString& mark, const QString& idx) {
        return [=](const TPrefixes& h) { return old(h.Path(rel), mark, idx)(h); };
    };
    // Newer notes name their folder as written, with "<holder>" replaced by the holder's path; the
    // note's name comes from the hash of that text.
    const auto fresh = [&](const QString& folder, const QString& mark, const QString& idx, const QStringList& files) {
        return [=](const TPrefixes& h) {
            const QString f = QString(folder).replace(QStringLiteral("<holder>"), h.Path(QString()).chopped(1));
            return std::make_pair(NoteNameOf(f.toUtf8()), NewNote(f, mark, idx, files));
        };
    };
    const QStringList hives{QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")};
    // The first group uses the older form to name other prefixes, their parents, the machine, user
    // files, and paths through a relative name or a drive link. The second, marked "now:", names
    // folders outside the machine or reached through a link, restore points, user files, and
    // wrongly dated folders; it also covers a marker or index that is some other file, a file in
    // another folder, and names that hold a NUL. The last is a note whose header is right but
    // whose line is no known key.
    const TCase cases[] = {
        {"another prefix", oldAt(QStringLiteral("prefixes/other"), marker, index)},
        {"the folder holding several prefixes", oldAt(QStringLiteral("far"), marker, index)},
        {"the machine's parent", oldAt(QStringLiteral("prefixes"), marker, index)},
        {"the machine itself", oldAt(QStringLiteral("prefixes/m"), marker, index)},
        {"a marker naming any file", oldAt(QStringLiteral("prefixes/m/drive_c/users/me"), "doc.txt", "present.ini")},
        {"dot files holding the index's name", oldAt(QStringLiteral("prefixes/m/drive_c/users/me"), marker, index)},
        {"a relative path", old(QStringLiteral("other"), marker, index), "prefixes"},
        {"a path through the z: drive",
         [&](const TPrefixes& h) {
             // The z: drive leads to the host's root, so appending the other prefix's absolute
             // path reaches it from inside the machine.
             return old(h.Machine(QStringLiteral("dosdevices/z:")) + h.Path(QStringLiteral("prefixes/other")), marker,
                        index)(h);
         }},
        {"a path through the c: drive",
         [&](const TPrefixes& h) {
             // The c: drive link leads back into drive_c, so this names the user's own folder by a
             // detour.
             return old(h.Machine(QStringLiteral("dosdevices/c:/users/me")), marker, index)(h);
         }},
        {"now: a folder above the machine", fresh(QStringLiteral("../other"), marker, index, hives)},
        {"now: an absolute folder", fresh(QStringLiteral("<holder>/prefixes/other"), marker, index, hives)},
        {"now: the machine itself", fresh(QStringLiteral("."), marker, index, hives)},
        {"now: a folder at the machine's top", fresh(QStringLiteral("drive_c"), marker, index, hives)},
        {"now: through the z: drive",
         fresh(QStringLiteral("dosdevices/z:<holder>/prefixes/other"), marker, index, hives)},
        {"now: through the c: drive", fresh(QStringLiteral("dosdevices/c:/users/me"), marker, index, {"doc.reg"})},
        {"now: through a link", fresh(QStringLiteral("drive_c/link"), marker, index, hives)},
        {"now: a restore point", fresh(QStringLiteral("restorepoints/RP1"), marker, index, hives)},
        {"now: a file that is no hive", fresh(QStringLiteral("drive_c/users/me"), marker, index, {"doc.txt"})},
        {"now: a user's folder that is no backup folder",
         fresh(QStringLiteral("drive_c/users/me"), marker, index, {"doc.reg"})},
        {"now: a folder ending in a backup's name",
         fresh(QStringLiteral("drive_c/users/me/x2024_1_1-1_1_1"), marker, index, {"doc.reg"})},
        {"now: a dated folder with the user's file for a marker",
         fresh(QStringLiteral("drive_c/users/me/2024_1_1-1_1_1"), ".hidden", index, {"doc.reg"})},
        {"now: a dated folder with the user's file for an index",
         fresh(QStringLiteral("drive_c/users/me/2024_1_1-1_1_1"), marker, "notes.txt", {"doc.reg"})},
        {"now: a marker naming a file", fresh(QStringLiteral("drive_c/users/me"), "doc.reg", index, {})},
        {"now: a hidden index", fresh(QStringLiteral("drive_c/users/me"), marker, ".cache", {})},
        {"now: a file in another folder", fresh(QStringLiteral("drive_c/users/me"), marker, index, {"../doc.reg"})},
        // A NUL ends the bytes the system reads: "..<NUL>x" is "..", whatever the text says.
        {"now: names holding a NUL climb to another prefix",
         fresh(QString::fromUtf8(Nul("drive_c/..|x/..|x/other")), marker, index, hives)},
        {"now: names holding a NUL climb to the folder of prefixes",
         fresh(QString::fromUtf8(Nul("drive_c/..|x/..|x")), marker, index, hives)},
        {"now: a restore point through a name holding a NUL",
         fresh(QString::fromUtf8(Nul("restorepoints|x/RP1")), marker, index, hives)},
        {"now: a folder with a NUL at its end",
         fresh(QString::fromUtf8(Nul("drive_c/users/me|")), marker, index, {"doc.reg"})},
        {"now: a marker with a NUL inside", fresh(QStringLiteral("drive_c/users/me"),
                                                  QString::fromUtf8(Nul(".CVN_backup_writing|x")), index, {"doc.reg"})},
        {"now: a file with a NUL at its start",
         fresh(QStringLiteral("drive_c/users/me"), marker, index, {QString::fromUtf8(Nul("|doc.reg"))})},
        {"a note that is no note",
         [&](const TPrefixes&) { return std::make_pair(NoteNameOf("x"), QByteArray("CORVENNA WRITING 2\nrm\t-rf\n")); }},
    };
    // Each case gets a fresh holder, so no case sees the removals or aside notes of an earlier
    // one.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TPrefixes h;
        const auto [name, text] = c.note(h);
        h.Note(name, text);
        const auto before = h.Snapshot();
        // The current folder is saved and restored right after the opening, so only the opening
        // sees the case's working folder.
        const QString cwd = QDir::currentPath();
        if (c.workingFolder)
            QDir::setCurrent(h.Path(QString::fromLatin1(c.workingFolder)));
        TBootChangeReport report;
        const bool applied = ApplyBootTimeFileChanges(h.Machine(), &report);
        QDir::setCurrent(cwd);
        const auto after = h.Snapshot();
        // Every entry that existed before must still exist with the same bytes, and the size check
        // after the loop shows that no entry was added.
        for (const auto& [path, bytes] : before) {
            const auto found = after.find(path);
            EXPECT_TRUE(found != after.end() && found->second == bytes) << path.toStdString() << " changed or went";
        }
        EXPECT_EQ(after.size(), before.size());
        EXPECT_FALSE(applied);
        EXPECT_TRUE(report.Failed.join(' ').contains(QStringLiteral("refused"))) << "told";
        // The note is renamed with the suffix .refused-1, so it is neither run again nor lost.
        EXPECT_FALSE(QFileInfo::exists(h.Machine(QStringLiteral("corvenna-writing/") + name)));
        EXPECT_TRUE(QFileInfo::exists(h.Machine(QStringLiteral("corvenna-writing/") + name + ".refused-1")))
            << "put aside";
        // Told once: the next opening has nothing to say.
        EXPECT_TRUE(ApplyBootTimeFileChanges(h.Machine(), &report)) << report.Failed.join(' ').toStdString();
        // The refusal stays in the notice through the second, silent opening until
        // TakePendingHiveNotice takes it.
        EXPECT_TRUE(TakePendingHiveNotice(h.Machine()).join(' ').contains(QStringLiteral("refused")));
    }
}

// A writer killed while it wrote a backup folder in the machine: the next opening removes the files it
// recorded and their temporary files, and nothing else there; a folder that holds its index loses only
// the marker; a folder whose writer lives is left alone.
TEST(BootFileChangesTest, WhatAKilledWriterRecordedGoesAndNothingElse)
{
    TPrefixes h;
    const QString marker = QStringLiteral(".CVN_backup_writing");
    const QString index = QStringLiteral("CVN_backups.ini");
    const QStringList files{QStringLiteral("SYSTEM.reg"), QStringLiteral("DEFAULT.reg")};
    const QString root = h.Machine(QStringLiteral("drive_c/ProgramData/CVN_Backups"));
    // The note is made before the folder exists, as a writer would before it writes; each folder
    // gets only the files listed in content.
    const auto folder = [&](const QString& name, const QStringList& content) {
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(NoteFolderBeingWritten(h.Machine(), root + '/' + name, marker, index, files));
        ASSERT_TRUE(QDir().mkpath(root + '/' + name));
        for (const QString& f : content)
            Write(root + '/' + name + '/' + f, "x");
    };
    // The first folder holds the marker, one recorded file, and temporary files named from a
    // recorded file and from the index, all of which go. The second adds keep.txt, other.reg and a
    // temporary file of other.reg, none recorded, so only the marker and SYSTEM.reg go. The third
    // holds the index, so it is finished and loses only the marker. The fourth is empty and goes.
    folder(QStringLiteral("2024_1_1-1_1_1"), {marker, "SYSTEM.reg", ".DEFAULT.reg.a1B2c3", ".~CVN_backups.ini.1f.tmp"});
    folder(QStringLiteral("2024_1_1-1_1_2"), {marker, "SYSTEM.reg", "keep.txt", "other.reg", ".other.reg.a1B2c3"});
    folder(QStringLiteral("2024_1_1-1_1_3"), {marker, "SYSTEM.reg", "DEFAULT.reg", index});
    folder(QStringLiteral("2024_1_1-1_1_4"), {});
    folder(QStringLiteral("2024_1_1-1_1_5"), {"SYSTEM.reg"});
    // The fifth folder was given no marker, so this open creates it, and LOCK_NB makes a failed
    // lock return at once instead of waiting. The lock is held until close, playing a writer that
    // is still alive.
    const int live = ::open(QFile::encodeName(root + "/2024_1_1-1_1_5/" + marker).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    // Outside the machine nothing is noted: the opening cannot tell such a folder from any other.
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), h.Path(QStringLiteral("far/backup")), marker, index, files));
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), h.Machine(QStringLiteral("top")), marker, index, files));
    EXPECT_FALSE(
        NoteFolderBeingWritten(h.Machine(), root + "/2024_1_1-1_1_6", marker, index, {QStringLiteral("a.txt")}));
    // Only a backup's own folder, marker and index are noted.
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), root + "/backup", marker, index, files));
    // Each of these is expected to be refused: a name shaped like the dated names but refused all
    // the same, a marker other than .CVN_backup_writing, and an index other than CVN_backups.ini.
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), root + "/2024_2_30-1_1_1", marker, index, files));
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), root + "/2024_1_1-1_1_6", QStringLiteral(".other"), index, files));
    EXPECT_FALSE(NoteFolderBeingWritten(h.Machine(), root + "/2024_1_1-1_1_6", marker, QStringLiteral("x.ini"), files));

    TBootChangeReport report;
    // With every note valid, the opening succeeds and only cleans up; nothing is reported as
    // failed.
    EXPECT_TRUE(ApplyBootTimeFileChanges(h.Machine(), &report)) << report.Failed.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/2024_1_1-1_1_1"));
    EXPECT_FALSE(QFileInfo::exists(root + "/2024_1_1-1_1_4"));
    QDir mixed(root + "/2024_1_1-1_1_2");
    // In the mixed folder, files that were not recorded remain, including the temporary file of
    // the unrecorded other.reg.
    EXPECT_EQ(mixed.entryList(QDir::Files | QDir::Hidden), (QStringList{".other.reg.a1B2c3", "keep.txt", "other.reg"}));
    EXPECT_EQ(QDir(root + "/2024_1_1-1_1_3").entryList(QDir::Files | QDir::Hidden),
              (QStringList{"CVN_backups.ini", "DEFAULT.reg", "SYSTEM.reg"}));
    EXPECT_EQ(QDir(root + "/2024_1_1-1_1_5").entryList(QDir::Files | QDir::Hidden),
              (QStringList{marker, "SYSTEM.reg"}));
    // The four dead writers' notes are gone; the one left belongs to the folder whose marker is
    // still locked.
    EXPECT_EQ(QDir(h.Machine(QStringLiteral("corvenna-writing"))).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "only the live writer's note stays";
    ::close(live);
    // Once the lock is released, the next opening treats that writer as dead, removes its folder,
    // and clears its note.
    EXPECT_TRUE(ApplyBootTimeFileChanges(h.Machine(), &report));
    EXPECT_FALSE(QFileInfo::exists(root + "/2024_1_1-1_1_5"));
    EXPECT_TRUE(QDir(h.Machine(QStringLiteral("corvenna-writing"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
