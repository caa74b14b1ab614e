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
//
// The machine's tasks run through the host's scheduler (platform/uHostScheduler.h) once the program
// has installed one: saving a task installs or updates its job there (a disabled task, or one
// without a trigger that runs again, has none), deleting it removes the job first, and reading it
// takes the later of its own last run and the one the host reports.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace cvn {

struct THostJob;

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
/// Reads a task; with a host scheduler installed, LastRun is the later of the file's and the host's.
TTaskStoreResult LoadTask(const QString& name, TTaskData& data);
/// Writes a task (creating the folder when missing), replacing the file atomically. With a host
/// scheduler installed its job there is brought in step; when that fails the previous file (or
/// none) is put back, its job reinstalled as far as possible, and tsWriteFailed is returned.
/// Why a write failed goes to `why` when given.
TTaskStoreResult SaveTask(const QString& name, const TTaskData& data, QString* why = nullptr);
/// Deletes a task. With a host scheduler installed its job there is removed first; when that fails
/// the task stays and tsWriteFailed is returned, so that no job runs for a task that is gone.
TTaskStoreResult DeleteTask(const QString& name);

/// The task file's text, and the task read back from it (false when it does not parse).
QByteArray TaskToText(const TTaskData& data);
bool TaskFromText(const QByteArray& text, TTaskData& data);

/// The first run of the task strictly after `now` (local time); invalid when it has no trigger
/// that runs again or is disabled.
QDateTime TaskNextRunTime(const TTaskData& data, const QDateTime& now);

// ---- the task on the host (the settings dialog's "Corvenna auto") --------------------------------

/// The name the task has in the host's scheduler: "corvenna-" and 16 hex digits of a hash of the
/// machine's real folder and the task name without regard to case; empty without a machine.
QString HostTaskId(const QString& name);
/// The host file a cron job touches before it starts the program: "<name>.lastrun" in the task
/// folder; empty when the folder does not exist.
QString HostTaskStampFile(const QString& name);
/// The job the task runs on the host: its program resolved as the process layer starts a Windows
/// program (a host program as it is, a Windows one through Wine), its parameters split as Windows
/// does, its working folder, WINEPREFIX the machine folder. False with the reason when the program
/// or the folder is missing or cannot run.
[[nodiscard]] bool HostJobOfTask(const QString& name, const TTaskData& data, THostJob& job, QString& why);
/// Installs or updates the task's job in the host's scheduler from `data` (a disabled task, or one
/// without a trigger that runs again: the job is removed). True without doing anything when no host
/// scheduler is installed; false with the reason in `why` (may be null).
[[nodiscard]] bool InstallHostTask(const QString& name, const TTaskData& data, QString* why = nullptr);
/// The same for the task as the store holds it; a missing task has its job removed.
[[nodiscard]] bool InstallHostTask(const QString& name, QString* why = nullptr);
/// Removes the task's job from the host's scheduler (true when none is left, or no scheduler is
/// installed).
[[nodiscard]] bool RemoveHostTask(const QString& name, QString* why = nullptr);
/// The task's last run as the host reports it; invalid when it never ran or no scheduler is installed.
QDateTime HostTaskLastRun(const QString& name);
/// The unit files (`systemd`) or crontab lines the task would get now, for inspection; false with
/// the reason when there is no job to make.
[[nodiscard]] bool HostTaskTexts(const QString& name, const TTaskData& data, bool systemd, QString& text, QString& why);

} // namespace cvn
