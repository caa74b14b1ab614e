#pragma once
// The machine's scheduled tasks: one small text file per task in the machine's task folder
// (C:\windows\Tasks), named after the task with the extension ".job". A task holds the program it
// starts with its parameters and working folder, a comment, flags, its schedule (triggers) and
// when it last ran. The files are written atomically, so a reader never sees half a task.
//
// File format (UTF-8, one "key=value" per line; "\\", "\n" and "\r" in values are escaped with a
// backslash; unknown keys are ignored so later versions can add some):
//   ; Corvenna scheduled task
//   Version=1
//   ApplicationName=..., Parameters=..., WorkingDirectory=..., Comment=...
//   Flags=<decimal>, Disabled=0|1, LastRun=<ISO date-time, local> (missing: never ran)
//   Trigger=<once|daily|weekly>;<ISO start date-time, local>;<interval>;<weekday mask>  (any number)

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace cvn {

/// One schedule entry of a task.
struct TTaskTrigger
{
    enum class TKind : std::uint8_t
    {
        tkOnce = 0,   ///< once at Start
        tkDaily = 1,  ///< every Interval days from Start's day, at Start's time
        tkWeekly = 2, ///< every Interval weeks on the days of DaysOfWeek, at Start's time
    };
    TKind Kind = TKind::tkDaily;
    QDateTime Start;                ///< first possible run (local time)
    int Interval = 1;               ///< days or weeks, at least 1
    std::uint8_t DaysOfWeek = 0x7F; ///< bit 0 Monday .. bit 6 Sunday (weekly only)
    friend bool operator==(const TTaskTrigger&, const TTaskTrigger&) = default;
};

/// Everything a task file holds.
struct TTaskData
{
    QString ApplicationName;
    QString Parameters;
    QString WorkingDirectory;
    QString Comment;
    std::uint32_t Flags = 0;
    bool Disabled = false;
    std::vector<TTaskTrigger> Triggers;
    QDateTime LastRun; ///< invalid: never ran
    friend bool operator==(const TTaskData&, const TTaskData&) = default;
};

/// Outcome of a task-store operation.
enum class TTaskStoreResult : std::uint8_t
{
    tsOk = 0,
    tsNotFound = 1,   ///< no task of that name
    tsBadName = 2,    ///< empty, or a name that is no plain file name
    tsBadFile = 3,    ///< the task file does not parse
    tsWriteFailed = 4 ///< the folder or the file could not be written (the old file stays)
};

/// The Windows path of the machine's task folder ("C:\windows\Tasks" by default).
QString TaskStoreFolder();
/// True for a name usable as a task: not empty, at most 200 characters, no path separators,
/// none of <>:"|?* and no control characters, not "." or "..".
bool IsValidTaskName(const QString& name);
/// Whether the task exists.
bool TaskExists(const QString& name);
/// Reads a task.
TTaskStoreResult LoadTask(const QString& name, TTaskData& data);
/// Writes a task (creating the folder when missing), replacing the file atomically.
TTaskStoreResult SaveTask(const QString& name, const TTaskData& data);
/// Deletes a task.
TTaskStoreResult DeleteTask(const QString& name);
/// The names of all tasks, sorted without regard to case.
QStringList TaskNames();

/// The task file's text, and the task read back from it (false when it does not parse).
QByteArray TaskToText(const TTaskData& data);
bool TaskFromText(const QByteArray& text, TTaskData& data);

/// The first run of the task strictly after `now` (local time); invalid when it has no trigger
/// that runs again or is disabled.
QDateTime TaskNextRunTime(const TTaskData& data, const QDateTime& now);

} // namespace cvn
