#include "platform/uTaskStore.h"

#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

TTaskData SampleTask()
{
    TTaskData t;
    t.ApplicationName = QStringLiteral("\"C:\\Program Files\\Corvenna\\corvenna.exe\"");
    t.Parameters = QStringLiteral("/autoscan");
    t.WorkingDirectory = QStringLiteral("\"C:\\Program Files\\Corvenna\"");
    t.Comment = QStringLiteral("Line one\nline two with \\ and = and ; and ä");
    t.Flags = 0x2000;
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
    EXPECT_EQ(TaskNames(), QStringList{"Corvenna auto"});

    // Saving again replaces the file in place (same name, no second file).
    TTaskData changed = task;
    changed.Disabled = true;
    ASSERT_EQ(SaveTask("CORVENNA AUTO", changed), TTaskStoreResult::tsOk);
    EXPECT_EQ(QDir(m.HostPath("drive_c/windows/Tasks")).entryList(QDir::Files), QStringList{"Corvenna auto.job"});
    ASSERT_EQ(LoadTask("Corvenna auto", data), TTaskStoreResult::tsOk);
    EXPECT_TRUE(data.Disabled);

    EXPECT_EQ(DeleteTask("Corvenna auto"), TTaskStoreResult::tsOk);
    EXPECT_FALSE(TaskExists("Corvenna auto"));
}

TEST(TaskStoreTest, NamesThatAreNoPlainFileNameAreRefused)
{
    TTempMachine m;
    m.Open();
    for (const char* name : {"", " ", "..", "a\\b", "a/b", "../x", "x:y", "a*b", "tab\there"}) {
        EXPECT_FALSE(IsValidTaskName(QString::fromUtf8(name))) << name;
        EXPECT_EQ(SaveTask(QString::fromUtf8(name), TTaskData{}), TTaskStoreResult::tsBadName) << name;
    }
    EXPECT_TRUE(QDir(m.HostPath("drive_c/windows")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST(TaskStoreTest, DamagedFilesAreReportedAndNotRead)
{
    TTempMachine m;
    m.Folder("windows/Tasks");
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
    EXPECT_EQ(TaskNextRunTime(two, now), QDateTime(QDate(2026, 12, 14), QTime(13, 0))) << "the earliest";
    two.Disabled = true;
    EXPECT_FALSE(TaskNextRunTime(two, now).isValid()) << "disabled";
}
