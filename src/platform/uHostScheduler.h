#pragma once
// The host's own scheduler, which runs the machine's scheduled tasks: a systemd user timer (a
// .service and a .timer unit in the user's unit folder) when `systemctl --user` answers, else lines
// in the user's crontab. This unit makes the unit and crontab texts and installs and removes them;
// the task store (platform/uTaskStore.h) decides what to install.
//
// Every command is a program with a list of arguments, never a shell text. Whatever a path or a
// name holds is escaped for the text it lands in (unit file quoting, the crontab's shell line and
// its "%" rule), so it cannot change what runs; what cannot be escaped is refused. Recurrences the
// host schedulers cannot express (every N days, every N weeks) fire on each candidate day and a
// small arithmetic guard of numbers only lets the right days through.
//
// Tests install a scheduler whose commands go to TFakeHostCommandRunner and whose unit folder is a
// temporary folder (TScopedHostScheduler); no scheduler is installed unless the program installs
// one, so nothing reaches the host's scheduler by accident.

#include "platform/uTaskStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

/// One command of the scheduler tools: a program with its arguments and its standard input.
struct THostCommand
{
    QString Program; ///< a bare name looked up in the host's PATH, or a host path
    QStringList Arguments;
    QByteArray Input;
};

/// What a command gave back.
struct THostCommandResult
{
    int ExitCode = -1;
    QByteArray Output; ///< standard output
    QByteArray Errors; ///< standard error
};

/// Runs the scheduler tools.
class THostCommandRunner
{
public:
    virtual ~THostCommandRunner() = default;
    /// Runs the command to its end. False when it could not be started or did not end in time
    /// (it is then killed); the exit code alone says whether it succeeded.
    [[nodiscard]] virtual bool Run(const THostCommand& command, THostCommandResult& result) = 0;
};

/// The host's programs, started from an argument list.
class THostProcessRunner final : public THostCommandRunner
{
public:
    [[nodiscard]] bool Run(const THostCommand& command, THostCommandResult& result) override;
};

/// A recording fake of `systemctl --user` and `crontab` that keeps the crontab in memory.
class TFakeHostCommandRunner final : public THostCommandRunner
{
public:
    bool SystemdAnswers = true;   ///< `systemctl --user` reaches a user manager
    bool CrontabInstalled = true; ///< the crontab program exists
    bool HasCrontab = false;      ///< the user has a crontab (else "crontab -l" says there is none)
    QByteArray Crontab;           ///< the user's crontab
    int CrontabReadExit = 0;      ///< not 0: "crontab -l" fails with this code and no known message
    QByteArray LastTrigger;       ///< what `systemctl --user show ... LastTriggerUSec` prints
    QStringList FailingArguments; ///< a systemctl call whose arguments contain one of these fails
    /// Every command run, oldest first.
    std::vector<THostCommand> Commands;
    /// The commands as "program arg arg ...", for comparisons.
    QStringList CommandLines() const;

    [[nodiscard]] bool Run(const THostCommand& command, THostCommandResult& result) override;
};

/// Where the host scheduler lives.
struct THostSchedulerConfig
{
    QString UnitFolder;                              ///< the user's systemd unit folder
    QString Systemctl = QStringLiteral("systemctl"); ///< program of `systemctl`
    QString Crontab = QStringLiteral("crontab");     ///< program of `crontab`
    QStringList CronEnvironment; ///< "NAME=value" a cron job gets besides the job's own (the display)
    /// This user's: $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user), the tools from PATH and
    /// the session's DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS for cron
    /// jobs, which start without a session.
    static THostSchedulerConfig ForThisUser();
};

/// What a job runs on the host.
struct THostJob
{
    QString Program; ///< absolute host path
    QStringList Arguments;
    QString WorkingDirectory; ///< absolute host folder; empty: none
    QStringList Environment;  ///< "NAME=value"
    QString StampFile;        ///< absolute host path a cron job touches before it starts the program
};

/// The unit files of one trigger.
struct THostUnitPair
{
    QString Name; ///< unit name without ".service" / ".timer"
    QByteArray Service;
    QByteArray Timer;
};

/// The units of a job: one pair per trigger that still runs after `now`, named `id` for the first
/// and `id`-2, `id`-3, ... for the others. False with the reason when a value cannot be written.
[[nodiscard]] bool MakeSystemdUnits(const QString& id, const QString& description, const THostJob& job,
                                    const std::vector<TTaskTrigger>& triggers, const QDateTime& now,
                                    std::vector<THostUnitPair>& units, QString& why);
/// The crontab lines of a job, one per trigger that still runs after `now`, each ending in the
/// tag comment "# `id`: `description`". False with the reason when a value cannot be written.
[[nodiscard]] bool MakeCronLines(const QString& id, const QString& description, const THostJob& job,
                                 const std::vector<TTaskTrigger>& triggers, const QDateTime& now, QStringList& lines,
                                 QString& why);
/// The crontab with the lines tagged `id` replaced by `lines` (in place of the first one, else at
/// the end); every other line is kept as it is.
QByteArray ReplaceCronLines(const QByteArray& crontab, const QString& id, const QStringList& lines);
/// `value` quoted for the crontab's shell line (single quotes, "%" escaped for cron); false for a
/// value holding a line break or NUL, which no crontab line can carry.
[[nodiscard]] bool CronQuote(const QString& value, QString& quoted);
/// `value` as one double-quoted word of a unit's Exec line (`exec`: "$" doubled as well); false for
/// a value holding NUL.
[[nodiscard]] bool UnitQuote(const QString& value, bool exec, QString& quoted);

/// The host scheduler of the program.
class THostScheduler
{
public:
    THostScheduler(THostSchedulerConfig config, std::unique_ptr<THostCommandRunner> runner);

    /// Installs the job under `id` for the triggers that still run after `now`, replacing what was
    /// installed under it: systemd units when `systemctl --user` answers (a crontab line of the same
    /// id is then removed), else crontab lines (units of the id are then deleted). No trigger that
    /// runs again: what was installed is removed. False with the reason; nothing is installed for a
    /// job that cannot be written.
    [[nodiscard]] bool Install(const QString& id, const QString& description, const THostJob& job,
                               const std::vector<TTaskTrigger>& triggers, const QDateTime& now, QString& why);
    /// Removes the units and crontab lines of `id`; true when none are left (also when there were none).
    [[nodiscard]] bool Remove(const QString& id, QString& why);
    /// Whether anything is installed under `id` (unit files, or a crontab line).
    bool IsInstalled(const QString& id);
    /// The latest run: the last trigger of the id's timers, or the time of `stampFile` (which a cron
    /// job touches); invalid when it never ran.
    QDateTime LastRun(const QString& id, const QString& stampFile);
    /// True when `systemctl --user` reaches a user manager.
    bool SystemdAnswers();

    const THostSchedulerConfig& Config() const noexcept { return m_config; }

private:
    bool RunTool(const QString& program, const QStringList& args, const QByteArray& input, THostCommandResult& r);
    bool Systemctl(const QStringList& args, QString& why);
    QStringList UnitFiles(const QString& id) const;
    bool RemoveUnits(const QString& id, bool systemd, QString& why);
    bool ReadCrontab(QByteArray& text, QString& why);
    bool UpdateCrontab(const QString& id, const QStringList& lines, QString& why);
    /// Removes the id's crontab lines; true as well when there is no crontab program.
    bool UpdateCrontabIfAny(const QString& id, QString& why);

    THostSchedulerConfig m_config;
    std::unique_ptr<THostCommandRunner> m_runner;
};

/// The installed host scheduler; null when none is (tests, tools): tasks then stay in the store.
THostScheduler* HostScheduler() noexcept;
/// Installs a scheduler and returns the one it replaces (null: none).
std::unique_ptr<THostScheduler> SetHostScheduler(std::unique_ptr<THostScheduler> scheduler);

/// Installs a scheduler with a fake runner, the unit folder `unitFolder` and "DISPLAY=:0" as the
/// cron jobs' session for the life of the object.
class TScopedHostScheduler
{
public:
    explicit TScopedHostScheduler(const QString& unitFolder);
    ~TScopedHostScheduler();
    TScopedHostScheduler(const TScopedHostScheduler&) = delete;
    TScopedHostScheduler& operator=(const TScopedHostScheduler&) = delete;
    TFakeHostCommandRunner& Fake() noexcept { return *m_fake; }
    THostScheduler& Scheduler() noexcept { return *HostScheduler(); }

private:
    TFakeHostCommandRunner* m_fake;
    std::unique_ptr<THostScheduler> m_previous;
};

} // namespace cvn
