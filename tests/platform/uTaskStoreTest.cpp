/*
 * Exercises the task store, which keeps each scheduled task as a line-based .job text file in the
 * machine's Tasks folder and mirrors it into the host scheduler. The tests take a task through
 * save, load, replace and delete, refuse bad names, damaged files, links and pipes, and compute
 * next run times from triggers. They also check that the host's systemd units or crontab entry
 * follow the store, and that the store is rolled back when the host refuses. TScopedHostScheduler
 * points the host scheduler at a temporary unit folder with a fake command runner, so the
 * generated units can be read and chosen commands made to fail.
 */
#include "platform/uTaskStore.h"

#include "platform/uHostScheduler.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// The values include quotes, a two-line comment containing a backslash, '=', ';' and a non-ASCII
// letter, and two triggers, so a save and load round trip must escape every character the
// key=value line format uses as syntax.
TTaskData SampleTask()
{
    TTaskData t;
    t.ApplicationName = QStringLiteral("\"C:\\Program Files\\Corvenna\\corvenna.exe\"");
    t.Parameters = QStringLiteral("/autoscan");
    t.WorkingDirectory = QStringLiteral("\"C:\\Program Files\\Corvenna\"");
    t.Comment = QStringLiteral("Line one\nline two with \\ and = and ; and ä");
    t.Flags = 0x2000;
    // Trigger fields are kind, start, interval and day mask; the NextRunTime cases show that mask
    // bits 0, 2 and 4 stand for Monday, Wednesday and Friday.
    t.Triggers.push_back({TTaskTrigger::TKind::tkWeekly, QDateTime(QDate(2026, 12, 1), QTime(9, 30)), 2, 0x05});
    t.Triggers.push_back({TTaskTrigger::TKind::tkOnce, QDateTime(QDate(2027, 1, 2), QTime(8, 0)), 1, 0x7F});
    t.LastRun = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5));
    return t;
}

} // namespace

TEST(TaskStoreTest, TasksLiveInTheMachinesTaskFolder)
{
    TTempMachine m;
    m.Open();
    // The job file for a task lives at drive_c/windows/Tasks/<name>.job on the host.
    EXPECT_EQ(TaskStoreFolder(), "C:\\windows\\Tasks");
    EXPECT_FALSE(TaskExists("Corvenna auto"));
    TTaskData data;
    EXPECT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsNotFound);
    EXPECT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsNotFound);

    const TTaskData task = SampleTask();
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    EXPECT_TRUE(QFile::exists(m.HostPath("drive_c/windows/Tasks/Corvenna auto.job")));
    EXPECT_TRUE(TaskExists("corvenna AUTO")) << "names compare without case, as Windows does";
    ASSERT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsOk);
    EXPECT_EQ(data, task);

    // Saving again replaces the file in place (same name, no second file).
    TTaskData changed = task;
    changed.Disabled = true;
    // Saving under another case must reuse the existing file's spelling; otherwise a
    // case-sensitive host would hold two files for one task.
    ASSERT_EQ(SaveTask("CORVENNA AUTO", changed), TTaskStoreResult::tsOk);
    // Exactly one file remains, and it keeps the spelling from the first save.
    EXPECT_EQ(QDir(m.HostPath("drive_c/windows/Tasks")).entryList(QDir::Files), QStringList{"Corvenna auto.job"});
    ASSERT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsOk);
    EXPECT_TRUE(data.Disabled);

    EXPECT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsOk);
    EXPECT_FALSE(TaskExists("Corvenna auto"));
}

// A link planted at a task file's name is neither read nor written through: the file outside stays as
// it was, and a pipe there is refused instead of waited on.
TEST(TaskStoreTest, ALinkOrPipeAtATaskFileIsNotFollowed)
{
    TTempMachine m;
    m.Folder("windows/Tasks").Open();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray victim("Version=1\nParameters=/outside\n");
    const QString target = outside.filePath("victim.job");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(victim);
    }
    const QString job = m.HostPath("drive_c/windows/Tasks/Corvenna auto.job");
    // The job name becomes a symbolic link to a file outside the machine.
    ASSERT_TRUE(QFile::link(target, job));
    TTaskData data;
    EXPECT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsBadFile) << "not read through the link";
    // Saving replaces the link itself instead of writing into its target, which the unchanged
    // outside file then shows.
    ASSERT_EQ(SaveTask("Corvenna auto", SampleTask()), TTaskStoreResult::tsOk);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), victim);
    EXPECT_FALSE(QFileInfo(job).isSymLink()) << "the link itself was replaced";
    ASSERT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsOk);
    EXPECT_EQ(data, SampleTask());

    ASSERT_TRUE(QFile::remove(job));
    // A FIFO with no writer would block an ordinary open, so LoadTask must report tsBadFile
    // instead of waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(job).constData(), 0600), 0);
    EXPECT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsBadFile);
}

TEST(TaskStoreTest, NamesThatAreNoPlainFileNameAreRefused)
{
    TTempMachine m;
    m.Open();
    // Covers empty, blank, dot-dot, both path separators, parent climbing, a drive colon, a
    // wildcard and a control character.
    for (const char* name : {"", " ", "..", "a\\b", "a/b", "../x", "x:y", "a*b", "tab\there"}) {
        EXPECT_FALSE(IsValidTaskName(QString::fromUtf8(name))) << name;
        EXPECT_EQ(SaveTask(QString::fromUtf8(name), TTaskData{}), TTaskStoreResult::tsBadName) << name;
    }
    // No refused name may have produced any file under the Windows folder, not even outside Tasks.
    EXPECT_TRUE(QDir(m.HostPath("drive_c/windows")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST(TaskStoreTest, DamagedFilesAreReportedAndNotRead)
{
    TTempMachine m;
    m.Folder("windows/Tasks");
    // bad1 lacks the Version line, bad2 uses an unknown trigger kind, bad3 has a non-numeric Flags
    // value and bad4 an unsupported version; ok shows that an unknown key is skipped rather than
    // rejected.
    m.File("windows/Tasks/bad1.job", "no version line\n");
    m.File("windows/Tasks/bad2.job", "Version=1\nTrigger=hourly;2026-01-01T00:00:00;1;0\n");
    m.File("windows/Tasks/bad3.job", "Version=1\nFlags=lots\n");
    m.File("windows/Tasks/bad4.job", "Version=2\n");
    m.File("windows/Tasks/ok.job", "Version=1\nFutureKey=whatever\nParameters=/autoscan\n");
    m.Open();
    TTaskData data;
    for (const char* name : {"bad1", "bad2", "bad3", "bad4"})
        EXPECT_EQ(LoadTask(QString::fromLatin1(name), data), TTaskStoreResult::tsBadFile) << name;
    ASSERT_EQ(LoadTask("ok", data), TTaskStoreResult::tsOk);
    EXPECT_EQ(data.Parameters, "/autoscan");
}

TEST(TaskStoreTest, NextRunTime)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0)); // a Monday
    const auto next = [&](TTaskTrigger t) {
        TTaskData d;
        d.Triggers.push_back(t);
        return TaskNextRunTime(d, now);
    };
    using enum TTaskTrigger::TKind;
    const QDateTime start(QDate(2026, 12, 1), QTime(9, 30)); // a Tuesday
    struct TCase
    {
        const char* what;
        TTaskTrigger trigger;
        QDateTime expected;
    };
    // Worked cases, with now at noon on day 14: daily from 9:30 gives tomorrow at 9:30, while a
    // start at 18:00 still runs later today. Every third day from day 1 falls on days 1, 4, 7, 10,
    // 13 and 16; 13 is past, so the answer is 16. A start after now is itself the next run. For a
    // weekly trigger on Monday and Wednesday, this Monday's 9:30 has passed, so Wednesday comes
    // next.
    const TCase cases[] = {
        {"once, past", {tkOnce, start, 1, 0}, QDateTime()},
        {"once, to come",
         {tkOnce, QDateTime(QDate(2026, 12, 20), QTime(7, 0)), 1, 0},
         QDateTime(QDate(2026, 12, 20), QTime(7, 0))},
        {"daily", {tkDaily, start, 1, 0}, QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"daily, later today",
         {tkDaily, QDateTime(QDate(2026, 12, 1), QTime(18, 0)), 1, 0},
         QDateTime(QDate(2026, 12, 14), QTime(18, 0))},
        {"every third day", {tkDaily, start, 3, 0}, QDateTime(QDate(2026, 12, 16), QTime(9, 30))},
        {"daily from the future",
         {tkDaily, QDateTime(QDate(2027, 3, 1), QTime(1, 0)), 5, 0},
         QDateTime(QDate(2027, 3, 1), QTime(1, 0))},
        {"weekly, Monday and Wednesday", {tkWeekly, start, 1, 0x05}, QDateTime(QDate(2026, 12, 16), QTime(9, 30))},
        // Every second week from the week of 1 December: the weeks from Monday 30 November, 14 and
        // 28 December; this Monday's run has passed.
        {"fortnightly on Monday", {tkWeekly, start, 2, 0x01}, QDateTime(QDate(2026, 12, 28), QTime(9, 30))},
        {"fortnightly on Friday", {tkWeekly, start, 2, 0x10}, QDateTime(QDate(2026, 12, 18), QTime(9, 30))},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(next(c.trigger), c.expected) << c.what;

    TTaskData none;
    EXPECT_FALSE(TaskNextRunTime(none, now).isValid()) << "no trigger";
    TTaskData two;
    two.Triggers = {{tkDaily, start, 1, 0}, {tkOnce, QDateTime(QDate(2026, 12, 14), QTime(13, 0)), 1, 0}};
    // With two triggers the result is the earliest of their next runs: 13:00 today beats tomorrow
    // at 9:30.
    EXPECT_EQ(TaskNextRunTime(two, now), QDateTime(QDate(2026, 12, 14), QTime(13, 0))) << "the earliest";
    // Disabling the task suppresses all of its triggers at once.
    two.Disabled = true;
    EXPECT_FALSE(TaskNextRunTime(two, now).isValid()) << "disabled";
}

namespace {

/// A machine with the program as a host script in C:\Program Files\Corvenna.
struct TProgramMachine
{
    TTempMachine m;
    QString program;
    // The program is a shell script that exits 0 and is made executable for its owner, because a
    // missing program makes InstallHostTask fail, as the 'gone' case below shows.
    TProgramMachine()
    {
        m.File("Program Files/Corvenna/corvenna", "#!/bin/sh\nexit 0\n");
        m.Open();
        // program holds the host path that the generated unit must launch.
        program = WinPathToHostPath("C:\\Program Files\\Corvenna\\corvenna");
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    }
};

// Unlike SampleTask, this task names the executable script from TProgramMachine, so host
// installation can succeed, and its single daily trigger keeps it scheduled.
TTaskData AutoScanTask()
{
    TTaskData t;
    t.ApplicationName = QStringLiteral("\"C:\\Program Files\\Corvenna\\corvenna\"");
    t.Parameters = QStringLiteral("/autoscan");
    t.WorkingDirectory = QStringLiteral("\"C:\\Program Files\\Corvenna\"");
    t.Flags = 0x2000;
    t.Triggers.push_back({TTaskTrigger::TKind::tkDaily, QDateTime(QDate(2026, 12, 1), QTime(9, 30)), 1, 0x7F});
    return t;
}

// Returns an empty array when the file cannot be opened, so a missing unit fails the contains()
// checks instead of aborting the test.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Saving a task installs its job in the host's scheduler, a disabled or unscheduled one has none,
// and deleting the task removes the job.
TEST(TaskStoreTest, TheHostSchedulerFollowsTheStore)
{
    TProgramMachine pm;
    QTemporaryDir units;
    TScopedHostScheduler host(units.path());
    // The id depends on the machine and the task name, and the unit files in the temporary unit
    // folder are named after it.
    const QString id = HostTaskId("Corvenna auto");
    const QString service = units.path() + u'/' + id + ".service";

    TTaskData task = AutoScanTask();
    task.Parameters = QStringLiteral("/autoscan \"two words\"");
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    const QByteArray text = ReadFile(service);
    // Each argument is quoted on its own, so the quoted "two words" in Parameters stays one
    // argument, and the program is given as the script's host path.
    EXPECT_TRUE(text.contains("ExecStart=\"" + pm.program.toUtf8() + "\" \"/autoscan\" \"two words\"\n"))
        << text.toStdString();
    // WINEPREFIX ties the job to this machine's folder.
    EXPECT_TRUE(text.contains("Environment=\"WINEPREFIX=" + TMachine::Current().Folder().toUtf8() + "\"\n"))
        << text.toStdString();
    // WorkingDirectory is the host form of the quoted Windows working folder, which here is the
    // script's own folder.
    EXPECT_TRUE(text.contains("WorkingDirectory=" + QFileInfo(pm.program).absolutePath().toUtf8() + "\n"))
        << text.toStdString();
    EXPECT_TRUE(QFile::exists(units.path() + u'/' + id + ".timer"));

    task.Disabled = true;
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    EXPECT_FALSE(QFile::exists(service)) << "a disabled task has no job";
    task.Disabled = false;
    task.Triggers.clear();
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    EXPECT_FALSE(QFile::exists(service)) << "nor one without a trigger";

    task = AutoScanTask();
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    EXPECT_TRUE(QFile::exists(service));
    // Cleared so the check below sees only the commands issued by DeleteTask.
    host.Fake().Commands.clear();
    ASSERT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsOk);
    EXPECT_FALSE(QFile::exists(service));
    EXPECT_TRUE(host.Fake().CommandLines().contains("systemctl --user disable --now " + id + ".timer"));
    EXPECT_FALSE(TaskExists("Corvenna auto"));
}

// When the host refuses, the store keeps what the host still runs: the previous task on a change,
// no task on a creation, the task on a deletion.
TEST(TaskStoreTest, AHostThatRefusesLeavesTheStoreAsItRuns)
{
    TProgramMachine pm;
    QTemporaryDir units;
    TScopedHostScheduler host(units.path());
    const TTaskData before = AutoScanTask();
    ASSERT_EQ(SaveTask("Corvenna auto", before), TTaskStoreResult::tsOk);

    // With daemon-reload failing, the change of start time must leave the stored task exactly as
    // it was before.
    host.Fake().FailingArguments = {QStringLiteral("daemon-reload")};
    TTaskData changed = before;
    changed.Triggers[0].Start = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
    EXPECT_EQ(SaveTask("Corvenna auto", changed), TTaskStoreResult::tsWriteFailed);
    TTaskData read;
    ASSERT_EQ(LoadTask("Corvenna auto", read), TTaskStoreResult::tsOk);
    EXPECT_EQ(read, before);
    // A new task whose host install fails is not stored at all, and no unit file for it remains.
    EXPECT_EQ(SaveTask("Other", before), TTaskStoreResult::tsWriteFailed);
    EXPECT_FALSE(TaskExists("Other"));
    EXPECT_FALSE(QFile::exists(units.path() + u'/' + HostTaskId("Other") + ".service")) << "nothing is left behind";

    // With disable failing, the delete is refused and both the store entry and the timer stay.
    host.Fake().FailingArguments = {QStringLiteral("disable")};
    EXPECT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsWriteFailed);
    EXPECT_TRUE(TaskExists("Corvenna auto"));
    EXPECT_TRUE(QFile::exists(units.path() + u'/' + HostTaskId("Corvenna auto") + ".timer"));

    // A program that cannot start is no job either.
    host.Fake().FailingArguments.clear();
    TTaskData missing = before;
    missing.ApplicationName = QStringLiteral("\"C:\\Program Files\\Corvenna\\gone\"");
    QString why;
    // InstallHostTask can be called on its own and reports its reason through the optional string
    // pointer.
    EXPECT_FALSE(InstallHostTask("Corvenna auto", missing, &why));
    EXPECT_TRUE(why.contains("gone")) << why.toStdString();
    EXPECT_EQ(SaveTask("Corvenna auto", missing), TTaskStoreResult::tsWriteFailed);
}

// With cron, the job touches a stamp file in the task folder; reading the task takes its time as
// the last run when it is later than the task's own.
TEST(TaskStoreTest, TheHostsLastRunIsMergedIntoTheTask)
{
    TProgramMachine pm;
    QTemporaryDir units;
    TScopedHostScheduler host(units.path());
    // With systemd reported as unavailable, the store falls back to a crontab entry that touches a
    // stamp file.
    host.Fake().SystemdAnswers = false;
    TTaskData task = AutoScanTask();
    task.LastRun = QDateTime(QDate(2026, 12, 5), QTime(9, 30));
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    const QString stamp = HostTaskStampFile("Corvenna auto");
    // The stamp file sits beside the job file, with a .lastrun extension.
    EXPECT_EQ(stamp, pm.m.HostPath("drive_c/windows/Tasks/Corvenna auto.lastrun"));
    EXPECT_TRUE(host.Fake().Crontab.contains("touch '" + stamp.toUtf8() + "'")) << host.Fake().Crontab.toStdString();
    // No stamp file exists yet, so the host reports no last run.
    EXPECT_FALSE(HostTaskLastRun("Corvenna auto").isValid());

    // A host run is simulated by creating the stamp and setting its modification time; only that
    // time is read.
    const auto touch = [&stamp](const QDateTime& at) {
        QFile f(stamp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(at, QFileDevice::FileModificationTime));
    };
    touch(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    TTaskData read;
    ASSERT_EQ(LoadTask("Corvenna auto", read), TTaskStoreResult::tsOk);
    EXPECT_EQ(read.LastRun, QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    touch(QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
    ASSERT_EQ(LoadTask("Corvenna auto", read), TTaskStoreResult::tsOk);
    EXPECT_EQ(read.LastRun, task.LastRun) << "an older stamp does not win";

    ASSERT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsOk);
    EXPECT_FALSE(QFile::exists(stamp)) << "a task made again has not run";
    // After deletion, no crontab line carries the id prefix.
    EXPECT_FALSE(host.Fake().Crontab.contains("corvenna-"));
}

TEST(TaskStoreTest, HostIdsNameOneTaskOfOneMachine)
{
    QString first;
    {
        TTempMachine m;
        m.Open();
        first = HostTaskId("Corvenna auto");
        // Ids are the prefix followed by 16 hex digits, and names compare without case; another
        // machine gives a different id for the same name, so tasks of two machines never share a
        // host job.
        EXPECT_TRUE(QRegularExpression("^corvenna-[0-9a-f]{16}$").match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(HostTaskId("CORVENNA AUTO"), first);
        EXPECT_NE(HostTaskId("Corvenna other"), first);
    }
    TTempMachine other;
    other.Open();
    EXPECT_NE(HostTaskId("Corvenna auto"), first);
}
