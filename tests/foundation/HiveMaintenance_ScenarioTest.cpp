// The hive tools from outside, through cvn-dev: a compaction queued and carried out by the next
// opening of the machine, a full backup restored after changes, and a hive that changed after its
// compaction kept as it is. Each step is a process of its own, as a user's runs are.

#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using cvn::test::TTempMachine;

namespace {

// Drives the cvn-dev program as a child process against a throwaway machine from TTempMachine and
// checks what it prints. Dev starts one process and gathers its exit code and output into a TRun.
// The fixture's Run adds the --machine option, Dump reads the whole registry through "reg dump",
// and LineOf picks one tab-separated line out of the output. Block and Slack build the hive text
// that SetUp writes before each test, so every test starts from hives with slack in SOFTWARE and
// .DEFAULT. Each command is a fresh process, so compactions and restores queued by one command are
// carried out by whichever later command opens the machine next, and the tests rely on that order.
struct TRun
{
    // Stays -1 when the process ran out of time or did not exit normally, so a crash never passes
    // as a success or as a refusal with code 1.
    int code = -1;
    QString out;
    QString err;
};

// Starts one cvn-dev process with the given arguments, in workingFolder when one is set, and waits
// for it to end. It then returns the exit code and both output streams decoded as UTF-8.
TRun Dev(const QStringList& args, const QString& workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(QStringLiteral(CVN_DEV_PROGRAM), args);
    TRun r;
    // 120000 ms is two minutes. A process still running then is killed and waited for, so no child
    // outlives the test, and the result carries code -1, empty output and err "did not end".
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not end");
        return r;
    }
    // A crash or kill counts as -1 rather than whatever exitCode() reports, which keeps it apart
    // from the tool's own refusals with code 1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

/// Hive text as the writer puts it: every key block with its time line.
QString Block(const QString& escapedPath, const QString& values = {})
{
    // escapedPath must already hold the doubled backslash that hive text uses between key names,
    // which is why callers write four backslashes in their C++ literals. The leading newline keeps
    // each block apart from the text before it, and values, whose lines each end in a newline,
    // follow the time line unchanged.
    return "\n[" + escapedPath + "] 1700000000\n#time=1da000000000000\n" + values;
}

/// Key blocks below `root` that hold nothing but a subkey: slack the writer leaves out.
QString Slack(const QString& root, int count)
{
    // Slack("Software", 2) gives four blocks: Software\\Pad0 with no values, Pad0\\Leaf holding
    // "v"="x", then the same pair for Pad1. The empty Pad blocks are what a compaction can drop.
    QString text;
    for (int i = 0; i < count; ++i)
        text += Block(QStringLiteral("%1\\\\Pad%2").arg(root).arg(i)) +
                Block(QStringLiteral("%1\\\\Pad%2\\\\Leaf").arg(root).arg(i), "\"v\"=\"x\"\n");
    return text;
}

class HiveMaintenanceScenario : public ::testing::Test
{
protected:
    // Gives every test the same hives. The System text gets 30 slack pairs under Software and one
    // value each in Software\\Acme and System\\Acme, the User text has no slack, and the default
    // user text holds only 10 slack pairs.
    void SetUp() override
    {
        // Written, never opened here: this process must not hold the machine.
        m.System(Slack("Software", 30) + Block("Software\\\\Acme", "\"Name\"=\"software value\"\n") +
                 Block("System\\\\Acme", "\"Name\"=\"system value\"\n"))
            .User(Block("Software\\\\Acme", "\"Name\"=\"user value\"\n") +
                  Block("Software\\\\Classes\\\\.acme", "@=\"Acme.Doc\"\n"))
            .UserDefault(Slack("Software", 10))
            .Folder("backups");
        m.WriteHives();
        // Checked in SetUp because a fatal failure here keeps the test body from running at all.
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(CVN_DEV_PROGRAM)));
    }

    TRun Run(const QString& words, const QStringList& rest = {}, const QString& workingFolder = {})
    {
        // words is split at single spaces, so "hive compact" becomes two arguments. --machine and
        // the machine path come next and rest comes last, e.g. hive restore --machine <path>
        // <folder>.
        return Dev(words.split(QLatin1Char(' ')) + QStringList{QStringLiteral("--machine"), m.Path()} + rest,
                   workingFolder);
    }

    QString Dump()
    {
        // Each call is a separate opening of the machine, so Dump also carries out any compaction
        // or restore that an earlier command queued. A failing dump is recorded, but its output is
        // still returned.
        const TRun r = Run(QStringLiteral("reg dump"));
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out;
    }

    /// The line of `key` in the output of `hive compact` or `hive list`, split at its tabs.
    static QStringList LineOf(const QString& out, const QString& key)
    {
        // Only the first line that starts with key followed by a tab matches, so a key that is a
        // prefix of a longer one is not mistaken for it. The key itself is element 0 of the
        // result. An empty list means there is no such line, and callers then read empty strings
        // through value().
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char('\t')))
                return line.split(QLatin1Char('\t'));
        return {};
    }

    // gtest makes a new fixture, and so a new machine, for each test, so changes made in one test
    // never reach another.
    TTempMachine m;
};

} // namespace

TEST_F(HiveMaintenanceScenario, CompactionIsCarriedOutByTheNextOpeningAndLosesNothing)
{
    // Taken before any compaction, as the record that the later opening must give back unchanged.
    const QString before = Dump();
    const TRun list = Run(QStringLiteral("hive list"));
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    // In hive list the fields are key, host file and size. SOFTWARE lives in system.reg.
    const QStringList software = LineOf(list.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    ASSERT_EQ(software.size(), 3) << list.out.toStdString();
    EXPECT_EQ(software[1], m.HostPath("system.reg"));
    // Size of system.reg before compaction, used to show that the file is left alone until the
    // next opening and is smaller after it.
    const qint64 systemFile = QFileInfo(m.HostPath("system.reg")).size();

    // Only queues the replacement: the running command holds the machine, so the files stay as
    // they are.
    const TRun compact = Run(QStringLiteral("hive compact"));
    ASSERT_EQ(compact.code, 0) << compact.out.toStdString() << compact.err.toStdString();
    // Key path, size before, after, saved: the slack goes, a hive without any saves nothing.
    const QStringList sw = LineOf(compact.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    // The fields are key, size before, size after and saved. The size before must match hive list,
    // and saved must be the difference, e.g. 9000 before and 6000 after give 3000.
    ASSERT_EQ(sw.size(), 4) << compact.out.toStdString();
    EXPECT_EQ(sw[1], software[2]);
    EXPECT_GT(sw[3].toLongLong(), 0);
    EXPECT_EQ(sw[1].toLongLong() - sw[2].toLongLong(), sw[3].toLongLong());
    // SYSTEM's own blocks hold no slack, so it saves 0 even though SetUp put it in the same text
    // as SOFTWARE.
    const QStringList sys = LineOf(compact.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM"));
    ASSERT_EQ(sys.size(), 4) << compact.out.toStdString();
    EXPECT_EQ(sys[3], "0");
    // The 10 slack pairs in .DEFAULT make it shrink too. When the line is missing, value(3) gives
    // an empty string, read as 0, so the check fails.
    EXPECT_GT(LineOf(compact.out, QStringLiteral("HKEY_USERS\\.DEFAULT")).value(3).toLongLong(), 0);
    EXPECT_FALSE(LineOf(compact.out, QStringLiteral("total")).isEmpty());
    // Two files are queued, system.reg and userdef.reg. The user hive has no slack and is not
    // counted.
    EXPECT_TRUE(compact.out.contains("queued 2 hive(s)")) << compact.out.toStdString();
    EXPECT_EQ(QFileInfo(m.HostPath("system.reg")).size(), systemFile) << "nothing is replaced while in use";

    // This Dump is the next opening: it carries out the queue and must still show exactly the same
    // registry.
    EXPECT_EQ(Dump(), before) << "the next opening replaced the hives and lost nothing";
    EXPECT_LT(QFileInfo(m.HostPath("system.reg")).size(), systemFile);
    const TRun after = Run(QStringLiteral("hive list"));
    // The size that hive list now gives must equal the size-after that compact predicted.
    EXPECT_EQ(LineOf(after.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE")).value(2), sw[2]);
    // The queue was used up by one opening, so this later opening has nothing left to tell.
    EXPECT_FALSE(after.err.contains("notice")) << after.err.toStdString();
    // SOFTWARE alone, compacted again, has no slack left: it saves 0 and nothing is queued.
    const TRun again = Run(QStringLiteral("hive compact"), {QStringLiteral("SOFTWARE")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(LineOf(again.out, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE")).value(3), "0") << "minimal now";
    EXPECT_TRUE(again.out.contains("queued 0 hive(s)")) << again.out.toStdString();
}

TEST_F(HiveMaintenanceScenario, RestoredBackupGivesTheRegistryOfBackupTimeBack)
{
    // The registry as the backup sees it; the restore must give back exactly this text.
    const QString atBackup = Dump();
    // C:\backups is a Windows path on the machine's drive. The output's folder line gives the
    // subfolder the backup made there.
    const TRun backup = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\backups")});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    const QString folder = LineOf(backup.out, QStringLiteral("folder")).value(1);
    ASSERT_TRUE(folder.startsWith("C:\\backups\\")) << backup.out.toStdString();
    // Five hives are counted, with SOFTWARE and SYSTEM counted separately even though both come
    // from system.reg.
    EXPECT_TRUE(backup.out.contains("saved 5 of 5")) << backup.out.toStdString();

    // Three kinds of change after the backup: a new machine key, a deleted user key, and a class
    // key deleted through HKEY_CLASSES_ROOT, which SetUp placed under the user's
    // Software\\Classes.
    ASSERT_EQ(Run(QStringLiteral("reg set"), {"HKEY_LOCAL_MACHINE\\Software\\Later", "v", "1", "later"}).code, 0);
    ASSERT_EQ(Run(QStringLiteral("reg delete"), {"HKEY_CURRENT_USER\\Software\\Acme"}).code, 0);
    ASSERT_EQ(Run(QStringLiteral("reg delete"), {"HKEY_CLASSES_ROOT\\.acme"}).code, 0);
    const QString changed = Dump();
    ASSERT_NE(changed, atBackup);

    // Restores from the Windows path the backup printed. Each of the five hives gets its own
    // queued line, and the next Dump carries them out.
    const TRun restore = Run(QStringLiteral("hive restore"), {folder});
    ASSERT_EQ(restore.code, 0) << restore.out.toStdString() << restore.err.toStdString();
    EXPECT_EQ(restore.out.count("queued\t"), 5) << restore.out.toStdString();
    EXPECT_EQ(Dump(), atBackup);

    // Listed newest first: the safety backup of the changed registry, then the backup, now restored.
    const TRun list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), m.HostPath("drive_c/backups")});
    // hive backups also takes a host path; this one names the same folder as C:\backups.
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList lines = list.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
    EXPECT_TRUE(lines[0].contains("never restored")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("\t" + folder)) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains("never restored")) << lines[1].toStdString();
    // section(tab, 4) takes the fifth field and everything after it: the backup's Windows path,
    // which hive restore accepts as it is.
    const QString safety = lines[0].section(QLatin1Char('\t'), 4);
    // Restoring the safety backup is queued like any other restore and carried out by the Dump
    // that follows.
    ASSERT_EQ(Run(QStringLiteral("hive restore"), {safety}).code, 0);
    EXPECT_EQ(Dump(), changed) << "the safety backup undoes the restore";
}

// A folder typed without its drive and root ("C:q1" on the drive's current folder, "q2\sub" on the
// working folder's) names no folder for sure: the backup, the listing and the restore refuse it and make
// nothing, wherever the working folder is. A folder typed with "/" for "\" is the one Windows takes it
// for, and a drive outside the machine ("Z:\...") is taken as any other.
TEST_F(HiveMaintenanceScenario, AFolderWithoutDriveAndRootIsRefusedAndMakesNothing)
{
    // A working folder outside the machine. The inner loop also runs from inside drive_c, so a
    // path taken as relative to either folder would leave something behind.
    QTemporaryDir here;
    ASSERT_TRUE(here.isValid());
    const QString inside = m.HostPath("drive_c");
    // Lists every entry, hidden ones included, so any file or folder made by a refused command
    // shows up as a difference.
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList hereBefore = entries(here.path());
    const QStringList insideBefore = entries(inside);
    // Forms that lack a drive, a root or both. "backups" names a folder that exists on drive_c, so
    // a relative lookup from inside it would find a real folder.
    for (const QString& typed : {QStringLiteral("C:q1"), QStringLiteral("q2\\sub"), QStringLiteral("q3/sub"),
                                 QStringLiteral("backups"), QStringLiteral("\\q4")}) {
        for (const QString& cwd : {here.path(), inside}) {
            // Puts the typed form and the working folder into any failure message.
            SCOPED_TRACE((typed + " in " + cwd).toStdString());
            const TRun backup = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), typed}, cwd);
            // Exit code 1, the fixed message prefix and the missing folder line together show that
            // the backup was refused before it began.
            EXPECT_EQ(backup.code, 1);
            EXPECT_TRUE(backup.err.contains("is no whole Windows path")) << backup.err.toStdString();
            EXPECT_TRUE(backup.err.startsWith("cvn-dev: The backup is not made: ")) << backup.err.toStdString();
            EXPECT_FALSE(backup.out.contains("folder\t")) << backup.out.toStdString();
            const TRun list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), typed}, cwd);
            EXPECT_EQ(list.code, 1);
            EXPECT_TRUE(list.err.contains("is no whole Windows path")) << list.err.toStdString();
            // The restore is given a subfolder under the typed form, so only the form of the
            // folder can cause the refusal.
            const TRun restore = Run(QStringLiteral("hive restore"), {typed + "\\2020_1_1-1_1_1"}, cwd);
            EXPECT_EQ(restore.code, 1);
            EXPECT_TRUE(restore.err.contains("is no whole Windows path")) << restore.err.toStdString();
        }
    }
    EXPECT_EQ(entries(here.path()), hereBefore) << "nothing is made in the working folder";
    EXPECT_EQ(entries(inside), insideBefore) << "nor on the machine's drive";
    // corvenna-pending/index.txt holds queued work; its absence shows that no restore got as far
    // as queuing.
    EXPECT_FALSE(QFileInfo::exists(m.HostPath("corvenna-pending/index.txt"))) << "nothing is queued";

    // Forward slashes are accepted when a drive and root are given, even from a working folder
    // outside the machine, and the path is printed back with backslashes.
    const TRun slashed = Run(QStringLiteral("hive backup"),
                             {QStringLiteral("--folder"), QStringLiteral("C:/ProgramData/fw")}, here.path());
    ASSERT_EQ(slashed.code, 0) << slashed.err.toStdString();
    EXPECT_TRUE(LineOf(slashed.out, QStringLiteral("folder")).value(1).startsWith("C:\\ProgramData\\fw\\"))
        << slashed.out.toStdString();
    // The fw folder on drive_c holds exactly one entry, the backup's subfolder.
    EXPECT_EQ(entries(m.HostPath("drive_c/ProgramData/fw")).size(), 1);
    EXPECT_EQ(entries(here.path()), hereBefore);

    // Maps Z: to the host's root, so any host folder can be typed as a Z: path.
    m.Drive('z', QStringLiteral("/"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // For example, a temporary folder /tmp/abc becomes Z:\tmp\abc.
    const QString z = "Z:" + QString(outside.path()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const TRun far = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), z}, here.path());
    ASSERT_EQ(far.code, 0) << far.err.toStdString();
    const QString folder = LineOf(far.out, QStringLiteral("folder")).value(1);
    EXPECT_TRUE(folder.startsWith(z + "\\")) << far.out.toStdString();
    // The backup lands in the host folder that the Z: path names, outside drive_c.
    EXPECT_EQ(entries(outside.path()).size(), 1);
    const TRun listed = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), z}, here.path());
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.trimmed().endsWith("\t" + folder)) << listed.out.toStdString();
    // A restore from outside the machine's drive is taken like any other and queues all five
    // hives.
    const TRun restore = Run(QStringLiteral("hive restore"), {folder}, here.path());
    ASSERT_EQ(restore.code, 0) << restore.out.toStdString() << restore.err.toStdString();
    EXPECT_EQ(restore.out.count("queued\t"), 5) << restore.out.toStdString();
    EXPECT_EQ(entries(here.path()), hereBefore);
}

// `hive restorepoints` lists each point on one line whatever its description holds (a control character
// is shown escaped), and a point that the index lost is listed again: its folder stays, and the opening
// tells it once.
TEST_F(HiveMaintenanceScenario, RestorePointsAreListedOneALineAndNoneIsLost)
{
    // Makes two points, numbered 1 and 2.
    for (int i = 0; i < 2; ++i) {
        const TRun made = Run(QStringLiteral("hive restorepoint"));
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
    }
    const QString index = m.HostPath("restorepoints/index.txt");
    // In the index, point 1's entry is on lines[1] and point 2's is on lines[2]; the description
    // is the fifth tab-separated field.
    QList<QByteArray> lines = cvn::test::ReadAll(index).split('\n');
    ASSERT_GE(lines.size(), 3);
    QList<QByteArray> fields = lines[1].split('\t');
    ASSERT_EQ(fields.size(), 5);
    // The description is replaced with text holding escaped control characters, which the listing
    // must print as \x escapes rather than raw bytes.
    fields[4] = "A%1B%5B2J%07B%0AC%09D";
    lines[1] = fields.join('\t');
    ASSERT_TRUE(lines[2].startsWith("2\t"));
    // Dropping point 2's entry leaves its folder RP2 in place, which the listing must find again.
    lines.removeAt(2);
    cvn::test::WriteAll(index, lines.join('\n'));

    const TRun listed = Run(QStringLiteral("hive restorepoints"));
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const QStringList out = listed.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(out.size(), 2) << listed.out.toStdString();
    EXPECT_TRUE(out[0].startsWith("1\t")) << out[0].toStdString();
    EXPECT_TRUE(out[0].endsWith("\tcomplete\tA\\x1b[2J\\x07B\\x0aC\\x09D")) << out[0].toStdString();
    // Three tabs mean four fields; a raw tab or newline from the description would add a field or
    // a line.
    EXPECT_EQ(out[0].count('\t'), 3) << out[0].toStdString();
    EXPECT_TRUE(out[1].startsWith("2\t")) << out[1].toStdString();
    EXPECT_TRUE(out[1].endsWith("\tcomplete\tCorvenna restore point")) << out[1].toStdString();
    // Standard error tells of the re-found point 2 on this first listing.
    EXPECT_TRUE(listed.err.contains("Restore point 2")) << listed.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("restorepoints/RP2/system.reg")));
    const TRun again = Run(QStringLiteral("hive restorepoints"));
    EXPECT_EQ(again.out, listed.out);
    // A second listing gives the same lines and says nothing more on standard error.
    EXPECT_TRUE(again.err.isEmpty()) << again.err.toStdString();
    const TRun next = Run(QStringLiteral("hive restorepoint"));
    // The next point gets number 3, so the re-found 2 is not reused.
    EXPECT_TRUE(next.out.startsWith("restore point\t3\t")) << next.out.toStdString();
}

TEST_F(HiveMaintenanceScenario, BackupMakesARestorePointWhenAskedAndOnlyThen)
{
    // A machine that records no Windows version has no restore points: refused, nothing backed up.
    const TRun refused = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\backups"),
                                                             QStringLiteral("--restore-point")});
    // Code 1 and no folder line: asking for a restore point that cannot be made stops the backup
    // itself.
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("restore point could not be made")) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains("folder\t")) << refused.out.toStdString();
    const QString version = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion");
    // Recording a Windows version through reg set lets this machine have restore points.
    ASSERT_EQ(Run(QStringLiteral("reg set"), {version, "CurrentVersion", "1", "6.1"}).code, 0);
    ASSERT_EQ(Run(QStringLiteral("reg set"), {version, "CurrentBuildNumber", "1", "7601"}).code, 0);

    // Without --restore-point the backup makes no point, and the list of points stays empty.
    const TRun plain = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\backups")});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_FALSE(plain.out.contains("restore point")) << plain.out.toStdString();
    EXPECT_TRUE(Run(QStringLiteral("hive restorepoints")).out.trimmed().isEmpty());

    // With the flag the point is number 1, described as "Corvenna backup", and the backup still
    // saves all five hives.
    const TRun backup = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\backups"),
                                                            QStringLiteral("--restore-point")});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_TRUE(backup.out.contains("restore point\t1\tCorvenna backup\n")) << backup.out.toStdString();
    EXPECT_TRUE(backup.out.contains("saved 5 of 5")) << backup.out.toStdString();
    const TRun points = Run(QStringLiteral("hive restorepoints"));
    ASSERT_EQ(points.code, 0) << points.err.toStdString();
    const QStringList lines = points.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1) << points.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("1\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("\tcomplete\tCorvenna backup")) << lines[0].toStdString();
    // The point keeps its own copy of system.reg in RP1.
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("restorepoints/RP1/system.reg")));
}

TEST_F(HiveMaintenanceScenario, AHiveChangedAfterItsCompactionIsKept)
{
    // Queues the two files that hold slack, as in the first test.
    const TRun compact = Run(QStringLiteral("hive compact"));
    ASSERT_EQ(compact.code, 0) << compact.err.toStdString();
    ASSERT_TRUE(compact.out.contains("queued 2 hive(s)")) << compact.out.toStdString();
    // Something else (Wine itself) writes system.reg before the machine is opened again.
    const QByteArray grown = cvn::test::ReadAll(m.HostPath("system.reg")) +
                             Block("Software\\\\Later", "\"Name\"=\"written later\"\n").toUtf8();
    cvn::test::WriteAll(m.HostPath("system.reg"), grown);
    // userdef.reg is left untouched, so its queued replacement must still be carried out.
    const qint64 userdef = QFileInfo(m.HostPath("userdef.reg")).size();

    const TRun list = Run(QStringLiteral("hive list")); // the opening that carries the queue out
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    // The opening names the kept file, and why it was kept, on standard error.
    EXPECT_TRUE(list.err.contains("system.reg") && list.err.contains("changed after the compaction"))
        << list.err.toStdString();
    EXPECT_EQ(cvn::test::ReadAll(m.HostPath("system.reg")), grown) << "the changed hive is kept as it is";
    EXPECT_LT(QFileInfo(m.HostPath("userdef.reg")).size(), userdef) << "the unchanged one was replaced";
    // Dump lists a key as K, a tab and its path; the key appended to the file must still be there.
    EXPECT_TRUE(Dump().contains("K\tHKEY_LOCAL_MACHINE\\Software\\Later\n"));
    EXPECT_FALSE(Run(QStringLiteral("hive list")).err.contains("notice")) << "told once";
}

// Backups onto a small file system that fills up on the way (a tmpfs mounted in a namespace of the
// test's own): each one saves every hive and is whole, or fails, says so and is never listed as
// whole; a restore from one listed as lacking a hive is refused before anything is queued.
TEST_F(HiveMaintenanceScenario, ABackupOntoAFullDiskIsListedAsIncompleteAndNotRestored)
{
    // unshare -rm runs a command in a new user and mount namespace. If even true cannot run that
    // way, no tmpfs can be mounted and the test is skipped.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    // Takes the program, the machine and the output folder, then sizes in KiB. For each size it
    // mounts a tmpfs of that size at drive_c/full<size>, backs up to it and lists it. Only when
    // the listing says incomplete does it also restore and record the pending folder. Every code
    // and output goes under out/<size>, and a failed mount exits with 99.
    const QString script = QStringLiteral(R"(
dev=$1; machine=$2; out=$3; shift 3
for size in "$@"; do
    d=$machine/drive_c/full$size; o=$out/$size
    mkdir -p "$d" "$o"
    mount -t tmpfs -o size=${size}k tmpfs "$d" || exit 99
    "$dev" hive backup --machine "$machine" --folder "$d" > "$o/backup.out" 2> "$o/backup.err"; echo $? > "$o/backup.rc"
    "$dev" hive backups --machine "$machine" --folder "$d" > "$o/backups.out" 2>&1
    for f in "$d"/*/; do
        if grep -q incomplete "$o/backups.out"; then
            "$dev" hive restore --machine "$machine" "${f%/}" > "$o/restore.out" 2> "$o/restore.err"; echo $? > "$o/restore.rc"
            ls "$machine/corvenna-pending" > "$o/pending.txt" 2>&1
        fi
    done
    umount "$d"
done
)");
    // SOFTWARE takes many blocks of the file system and is saved first; the others take one each.
    QByteArray big;
    // 400 blocks, each with a 60-character value, are appended after SetUp, so system.reg grows
    // while the other hives stay as they were.
    for (int i = 0; i < 400; ++i)
        big += Block(QStringLiteral("Software\\\\Big%1").arg(i), "\"v\"=\"" + QString(60, QLatin1Char('x')) + "\"\n")
                   .toUtf8();
    QFile system(m.HostPath("system.reg"));
    ASSERT_TRUE(system.open(QIODevice::Append));
    system.write(big);
    system.close();
    QTemporaryDir out;
    QStringList sizes;
    // Twelve sizes, from 8 to 96 KiB in steps of 8.
    for (int k = 8; k <= 96; k += 8)
        sizes << QString::number(k);
    QProcess run;
    // The script follows -c and "sh" becomes its $0, so the program, machine and output paths are
    // $1 to $3 and the sizes come after them.
    run.start(QStringLiteral("unshare"),
              QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                          QStringLiteral("sh"), QStringLiteral(CVN_DEV_PROGRAM), m.Path(), out.path()} +
                  sizes);
    // Five minutes for all twelve sizes. A nonzero exit code means a mount failed or the shell
    // itself failed.
    ASSERT_TRUE(run.waitForFinished(300000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    int incomplete = 0;
    int whole = 0;
    for (const QString& size : sizes) {
        SCOPED_TRACE(size.toStdString() + " KiB");
        const QString o = out.path() + "/" + size;
        const auto read = [&](const char* name) { return QString::fromUtf8(cvn::test::ReadAll(o + "/" + name)); };
        const int rc = read("backup.rc").trimmed().toInt();
        const QString listed = read("backups.out");
        // A whole backup is listed as one line with nothing lacking.
        if (rc == 0) {
            ++whole;
            EXPECT_TRUE(read("backup.out").contains("saved 5 of 5")) << read("backup.out").toStdString();
            EXPECT_EQ(listed.count('\n'), 1) << listed.toStdString();
            EXPECT_FALSE(listed.contains("incomplete")) << listed.toStdString();
            continue;
        }
        // A failed backup must not claim all five hives and must say what it did not save.
        EXPECT_FALSE(read("backup.out").contains("saved 5 of 5")) << read("backup.out").toStdString();
        EXPECT_TRUE(read("backup.err").contains("not saved")) << read("backup.err").toStdString();
        // Listed only with what it lacks, or as no backup when not even its index could be written.
        EXPECT_TRUE(listed.isEmpty() || listed.contains("(incomplete, lacks ") || listed.contains("(not a backup: "))
            << listed.toStdString();
        // The script ran a restore only when the listing said incomplete, so only then are
        // restore.rc and pending.txt read.
        if (listed.contains("incomplete")) {
            ++incomplete;
            EXPECT_EQ(read("restore.rc").trimmed(), "1");
            EXPECT_TRUE(read("restore.err").contains("incomplete")) << read("restore.err").toStdString();
            EXPECT_FALSE(read("restore.out").contains("queued")) << read("restore.out").toStdString();
            // pending.txt lists the pending folder; an index.txt there would mean something was
            // queued.
            EXPECT_FALSE(read("pending.txt").contains("index.txt")) << "nothing is queued";
        }
    }
    std::printf("[ full disk] %d whole backups, %d listed as incomplete\n", whole, incomplete);
    // At least one size must give each outcome, or the sizes no longer reach across the point
    // where the disk fills.
    EXPECT_GT(incomplete, 0) << "some size holds some hives and the index but not all hives";
    EXPECT_GT(whole, 0);
}

// A machine hive that cannot be read fails the backup with its name, whatever else is saved.
TEST_F(HiveMaintenanceScenario, ABackupOfAMachineWhoseSystemHiveCannotBeReadFails)
{
    // A folder named system.reg stands where the file was, so reading it fails.
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    ASSERT_TRUE(QDir().mkdir(m.HostPath("system.reg")));
    const TRun backup = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\backups")});
    EXPECT_EQ(backup.code, 1) << backup.out.toStdString();
    EXPECT_TRUE(backup.err.contains("system.reg")) << backup.err.toStdString();
    // The three hives held in other files are saved; SOFTWARE and SYSTEM, both read from
    // system.reg, are not.
    EXPECT_TRUE(backup.out.contains("saved 3 of 5")) << backup.out.toStdString();
    const TRun list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), m.HostPath("drive_c/backups")});
    EXPECT_TRUE(list.out.contains("(incomplete, lacks SOFTWARE.reg SYSTEM.reg)")) << list.out.toStdString();
}

// When every hive fails to compact (a Wine server holds the machine), the command says so and fails; it
// never says that nothing would get smaller.
TEST_F(HiveMaintenanceScenario, ACompactionWhereEveryHiveFailedSaysSo)
{
    struct stat st
    {
    };
    // The device and inode of the machine folder name the server folder.
    ASSERT_EQ(::stat(QFile::encodeName(m.Path()).constData(), &st), 0);
    // Wine keeps a prefix's server socket under /tmp/.wine-<uid>/server-<device>-<inode>, with
    // both numbers in hex.
    const QString dir = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                            .arg(::getuid())
                            .arg(qulonglong(st.st_dev), 0, 16)
                            .arg(qulonglong(st.st_ino), 0, 16);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + QStringLiteral("/socket"));
    // A UNIX socket that is bound and listening there makes the machine look held by a running
    // server, though no server ever answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr was zero-filled, so the copied path ends in a zero byte as long as it is shorter than
    // sun_path.
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // The socket and its folder are removed right after the run, before the checks.
    const TRun compact = Run(QStringLiteral("hive compact"));
    ::close(fd);
    ::unlink(sock.constData());
    QDir(dir).removeRecursively();
    // When every hive fails, the command must give a nonzero code and its own summary, never the
    // message meant for hives with nothing to save.
    EXPECT_NE(compact.code, 0);
    EXPECT_FALSE(compact.out.contains(QStringLiteral("none would get smaller"))) << compact.out.toStdString();
    EXPECT_TRUE(compact.out.contains(QStringLiteral("queued 0 hive(s): the compaction of every hive failed")))
        << compact.out.toStdString();
    EXPECT_TRUE(compact.err.contains(QStringLiteral("Wine server"))) << compact.err.toStdString();
}

// What `hive backups` lists is what `hive restore` takes: a backup whose index is no regular file is
// listed as damaged and refused; a renamed one, and one whose index is gone, are listed as no backup with
// why, and refused for that reason; a linked backup folder is neither listed nor written through.
TEST_F(HiveMaintenanceScenario, TheListingAndARestoreAgreeOnWhatABackupIs)
{
    // The backup folder is given here as a host path.
    const QString root = m.HostPath("drive_c/backups");
    ASSERT_TRUE(QDir().mkpath(root));
    const TRun backup = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), root});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    // The backup made a single subfolder, whose index is CVN_backups.ini.
    const QString folder = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(folder.isEmpty());
    const QString index = root + "/" + folder + "/CVN_backups.ini";
    // Kept so the index can be put back after the FIFO case.
    const QByteArray good = cvn::test::ReadAll(index);

    ASSERT_TRUE(QFile::remove(index));
    // A FIFO takes the index's place: a file that is not a regular file. The listing must still
    // end and call the backup damaged.
    ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
    TRun list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), root});
    EXPECT_EQ(list.code, 0);
    // Both fields after the name print as unknown.
    EXPECT_TRUE(list.out.startsWith(folder + "\tunknown\tunknown\t")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("(damaged: ")) << list.out.toStdString();
    TRun restore = Run(QStringLiteral("hive restore"), {root + "/" + folder});
    EXPECT_EQ(restore.code, 1);
    EXPECT_TRUE(restore.err.contains("damaged")) << restore.err.toStdString();
    EXPECT_FALSE(restore.out.contains("queued")) << restore.out.toStdString();

    ASSERT_TRUE(QFile::remove(index));
    cvn::test::WriteAll(index, good);
    // After the rename, the folder's name no longer matches the section its index holds.
    ASSERT_TRUE(QDir().rename(root + "/" + folder, root + "/2020_1_1-1_1_1"));
    // Each case adds its change on top of the ones before it: first only the rename, then the
    // removal of the index as well.
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* says;
    } noBackups[] = {
        {"a renamed backup", [] {}, "no section [2020_1_1-1_1_1]"},
        {"a backup without its index", [&] { ASSERT_TRUE(QFile::remove(root + "/2020_1_1-1_1_1/CVN_backups.ini")); },
         "holds no CVN_backups.ini"},
    };
    for (const auto& c : noBackups) {
        SCOPED_TRACE(c.what);
        // An ASSERT inside the lambda leaves only the lambda, so a failed remove is reported but
        // the loop goes on.
        c.change();
        list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), root});
        EXPECT_EQ(list.code, 0);
        // Five fields: the name, two unknowns, the hives found with the reason in brackets, and
        // the Windows path.
        const QStringList fields = list.out.trimmed().split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 5) << list.out.toStdString();
        EXPECT_EQ(fields[0], "2020_1_1-1_1_1");
        EXPECT_EQ(fields[1], "unknown");
        EXPECT_EQ(fields[2], "unknown");
        EXPECT_TRUE(fields[3].startsWith("DEFAULT.reg ")) << fields[3].toStdString();
        EXPECT_TRUE(fields[3].contains(" (not a backup: ") && fields[3].contains(c.says)) << fields[3].toStdString();
        EXPECT_TRUE(fields[4].endsWith("\\2020_1_1-1_1_1")) << fields[4].toStdString();
        restore = Run(QStringLiteral("hive restore"), {root + "/2020_1_1-1_1_1"});
        EXPECT_EQ(restore.code, 1);
        EXPECT_TRUE(restore.err.contains(c.says)) << restore.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath("corvenna-pending/index.txt"))) << "nothing is queued";
    }

    QTemporaryDir elsewhere;
    // drive_c/linked is a symbolic link to a folder outside the machine.
    ASSERT_TRUE(QFile::link(elsewhere.path(), m.HostPath("drive_c/linked")));
    const TRun linked = Run(QStringLiteral("hive backup"), {QStringLiteral("--folder"), QStringLiteral("C:\\linked")});
    EXPECT_EQ(linked.code, 1);
    EXPECT_TRUE(linked.err.contains("symbolic link")) << linked.err.toStdString();
    // The refusal is a single line on standard error, and nothing appears in the link's target.
    EXPECT_EQ(linked.err.count('\n'), 1) << linked.err.toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    list = Run(QStringLiteral("hive backups"), {QStringLiteral("--folder"), QStringLiteral("C:\\linked")});
    EXPECT_EQ(list.code, 1);
    EXPECT_TRUE(list.err.contains("symbolic link")) << list.err.toStdString();
}
