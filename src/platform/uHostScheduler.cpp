/*
 * Turns a task's triggers into host schedules: a systemd user timer and service pair per trigger
 * when `systemctl --user` answers, otherwise crontab lines tagged with the task id. PlanOf maps
 * each trigger to an OnCalendar value, cron time fields and sh tests for start and interval.
 * MakeSystemdUnits and MakeCronLines build the texts, quoting through UnitQuote and CronQuote.
 * THostScheduler runs systemctl and crontab through a THostCommandRunner (a QProcess runner, or a
 * fake that records commands), writes unit files and replaces its tagged crontab lines. One
 * process-wide scheduler is swapped in by SetHostScheduler, and TScopedHostScheduler installs a
 * fake one for its lifetime.
 */
#include "platform/uHostScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace cvn {

namespace {

// Used three times in THostProcessRunner::Run: for start, for finish and for the wait after a
// kill, so one call can block up to 90 seconds.
constexpr int kToolTimeoutMs = 30000; // systemctl and crontab answer at once; a hung one is killed

// Index d matches bit d of DaysOfWeek in PlanOf, so bit 0 is Monday and bit 6 is Sunday.
const char* const kWeekdayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

/// What one trigger becomes on the host.
struct TTriggerPlan
{
    QString Calendar;    ///< systemd OnCalendar value
    QString CronTime;    ///< the crontab's five time fields
    QStringList Guards;  ///< sh tests (numbers only) a run must pass, for systemd
    QStringList CronAdd; ///< further sh tests for cron only
};

/// The local time as seconds since the epoch, to the minute.
qint64 EpochMinute(const QDateTime& t)
{
    // The double modulo keeps the remainder in 0..59 even before the epoch: s = 125 gives 120, and
    // s = -61 gives remainder 59 and result -120, the minute at or before s.
    const qint64 s = t.toSecsSinceEpoch();
    return s - ((s % 60) + 60) % 60;
}

QString Two(int n)
{
    // Pads to at least two digits, so 7 gives "07"; larger numbers are not cut.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A once trigger gets an exact calendar value; daily and weekly triggers repeat at the start's
// time of day, and their start and interval are enforced by the sh guards at run time. Cron takes
// only minute and hour, so the seconds reach systemd alone.
TTriggerPlan PlanOf(const TTaskTrigger& t, const QDateTime& now)
{
    using enum TTaskTrigger::TKind;
    TTriggerPlan plan;
    const QTime time = t.Start.time();
    const QString hms = Two(time.hour()) + u':' + Two(time.minute()) + u':' + Two(time.second());
    const QString minuteHour = QString::number(time.minute()) + u' ' + QString::number(time.hour());
    // Floored to the minute so that a cron run, which starts at second 0, still passes the "-ge"
    // test when the start has seconds, such as 09:30:45.
    const qint64 start = EpochMinute(t.Start);
    if (t.Kind == tkOnce) {
        const QDate d = t.Start.date();
        // A start at 09:30 on day d of month m gives "YYYY-MM-DD 09:30:00" for systemd and "30 9 d
        // m *" for cron.
        plan.Calendar = QString::number(d.year()) + u'-' + Two(d.month()) + u'-' + Two(d.day()) + u' ' + hms;
        plan.CronTime =
            minuteHour + u' ' + QString::number(d.day()) + u' ' + QString::number(d.month()) + QStringLiteral(" *");
        // Cron has no year field, so the same day and month would fire every year; this test drops
        // the runs of other years. Its "%" is escaped for cron in MakeCronLines.
        plan.CronAdd << QStringLiteral("[ \"$(date +%Y)\" -eq %1 ]").arg(d.year());
        return plan;
    }
    // Days before the start would run too: only a start still to come needs the test.
    if (t.Start > now)
        plan.Guards << QStringLiteral("[ \"$(date +%s)\" -ge %1 ]").arg(start);
    // Daily at 09:30 gives "*-*-* 09:30:00" and "30 9 * * *". With Interval 3 the guard counts
    // (now - start + 43200) / 86400 days: day 0 runs, days 1 and 2 fail the test, day 3 runs. A
    // one-hour clock shift moves the difference by 3600 seconds, far less than the half day added,
    // so the count stays the same.
    if (t.Kind == tkDaily) {
        plan.Calendar = QStringLiteral("*-*-* ") + hms;
        plan.CronTime = minuteHour + QStringLiteral(" * * *");
        // Whole days since the start, rounded so that a daylight-saving hour does not matter.
        if (t.Interval > 1)
            plan.Guards << QStringLiteral("[ $(( ($(date +%s) - %1 + 43200) / 86400 % %2 )) -eq 0 ]")
                               .arg(start)
                               .arg(t.Interval);
        return plan;
    }
    QStringList names;
    QStringList numbers;
    // DaysOfWeek with bits 0 and 4 gives names "Mon,Fri" and cron days "1,5", so 09:30 gives
    // "Mon,Fri *-*-* 09:30:00" and "30 9 * * 1,5".
    for (int d = 0; d < 7; ++d) {
        if ((t.DaysOfWeek >> d) & 1u) {
            names << QLatin1String(kWeekdayNames[d]);
            // Monday (d = 0) becomes 1 and Sunday (d = 6) becomes (6 + 1) % 7 = 0.
            numbers << QString::number((d + 1) % 7); // cron counts from Sunday = 0
        }
    }
    plan.Calendar = names.join(u',') + QStringLiteral(" *-*-* ") + hms;
    plan.CronTime = minuteHour + QStringLiteral(" * * ") + numbers.join(u',');
    if (t.Interval > 1) {
        // Weeks are counted from the Monday of the start's week, at the start's time of day.
        QDateTime monday = t.Start;
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a Wednesday start (3) moves back 2
        // days, keeping the start's time of day.
        monday.setDate(t.Start.date().addDays(1 - t.Start.date().dayOfWeek()));
        // Whole days since that Monday, divided by 7, give the week number; with Interval 2, weeks
        // 0, 2 and 4 run and weeks 1 and 3 fail the test.
        plan.Guards << QStringLiteral("[ $(( ($(date +%s) - %1 + 43200) / 86400 / 7 % %2 )) -eq 0 ]")
                           .arg(EpochMinute(monday))
                           .arg(t.Interval);
    }
    return plan;
}

/// The triggers that run again after `now`.
std::vector<TTaskTrigger> LiveTriggers(const std::vector<TTaskTrigger>& triggers, const QDateTime& now)
{
    // Each trigger is judged on its own by wrapping it alone in a TTaskData. Triggers without a
    // valid next run are dropped, and the order is kept, because a trigger's position gives its
    // unit name.
    std::vector<TTaskTrigger> live;
    for (const TTaskTrigger& t : triggers) {
        TTaskData one;
        one.Triggers.push_back(t);
        if (TaskNextRunTime(one, now).isValid())
            live.push_back(t);
    }
    return live;
}

/// Text for a comment or a description: control characters shown as \xHH, never written raw.
QString Printable(const QString& text)
{
    // A tab (0x09) becomes "\x09" and DEL becomes "\x7f"; every other character, non-ASCII ones
    // included, is kept.
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Accepts only ASCII letters, digits and '_', not starting with a digit; an empty name is refused.
bool IsEnvName(QStringView name)
{
    if (name.isEmpty() || name[0].isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

bool CheckJob(const THostJob& job, QString& why)
{
    // The program must begin with '/', so "tool" or "bin/tool" is refused here rather than being
    // looked up by cron or systemd.
    if (!QDir::isAbsolutePath(job.Program) || !job.Program.startsWith(u'/')) {
        why = QStringLiteral("the program is no absolute host path: ") + Printable(job.Program);
        return false;
    }
    for (const QString& e : job.Environment) {
        // The name checked is the text before the first '=', so "A_1=x" passes and "1A=x" or
        // "A-B=x" fails.
        if (!IsEnvName(QStringView(e).left(e.indexOf(u'=')))) {
            why = QStringLiteral("no environment assignment: ") + Printable(e);
            return false;
        }
    }
    // An empty working folder is allowed and means none is set.
    if (!job.WorkingDirectory.isEmpty() && !job.WorkingDirectory.startsWith(u'/')) {
        why = QStringLiteral("the working folder is no absolute host path: ") + Printable(job.WorkingDirectory);
        return false;
    }
    return true;
}

// Index 0 gives "id", index 1 gives "id-2" and index 2 gives "id-3". Suffixes start at 2, which is
// what UnitFiles accepts.
QString UnitNameOf(const QString& id, std::size_t index)
{
    return index == 0 ? id : id + u'-' + QString::number(index + 1);
}

} // namespace

// ---- escaping ------------------------------------------------------------------------------------

bool CronQuote(const QString& value, QString& quoted)
{
    // Wraps the value in sh single quotes, where a quote is written as '\'' (close, escaped quote,
    // reopen), so "it's" becomes 'it'\''s'. A line break, CR or NUL cannot sit on one crontab
    // line, so these fail and leave `quoted` unfinished.
    quoted = QStringLiteral("'");
    for (const QChar c : value) {
        if (c == u'\n' || c == u'\r' || c.unicode() == 0)
            return false;
        if (c == u'\'')
            quoted += QStringLiteral("'\\''");
        else if (c == u'%')
            quoted += QStringLiteral("\\%"); // cron turns a bare "%" into a line break
        else if (c == u'\\')
            quoted += QStringLiteral("'\"\\\\\"'"); // outside the quotes, so that a "%" after it stays escaped
        else
            quoted += c;
    }
    quoted += u'\'';
    return true;
}

// Builds a double-quoted systemd string: backslash and '"' get a backslash, '%' is doubled so it
// is not read as a specifier, '$' is doubled only for exec lines, and control characters become
// \xHH escapes. So "50%" gives "50%%" and an exec word "$HOME" gives "$$HOME". Only NUL fails.
bool UnitQuote(const QString& value, bool exec, QString& quoted)
{
    quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == 0)
            return false;
        if (c == u'\\' || c == u'"')
            quoted += u'\\' + QString(c);
        else if (c == u'%')
            quoted += QStringLiteral("%%");
        else if (c == u'$' && exec)
            quoted += QStringLiteral("$$");
        else if (u < 0x20 || u == 0x7F)
            quoted += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    quoted += u'"';
    return true;
}

// ---- texts ---------------------------------------------------------------------------------------

bool MakeSystemdUnits(const QString& id, const QString& description, const THostJob& job,
                      const std::vector<TTaskTrigger>& triggers, const QDateTime& now,
                      std::vector<THostUnitPair>& units, QString& why)
{
    // Pairs are added only after every check has passed, so `units` is empty on each false return.
    units.clear();
    if (!CheckJob(job, why))
        return false;
    QString exec;
    // ExecStart holds the program and then the arguments, each quoted on its own and joined by
    // spaces.
    for (const QString& word : QStringList{job.Program} + job.Arguments) {
        QString q;
        if (!UnitQuote(word, true, q)) {
            why = QStringLiteral("a NUL character cannot be written to a unit file");
            return false;
        }
        exec += (exec.isEmpty() ? QString() : QStringLiteral(" ")) + q;
    }
    QString env;
    for (const QString& e : job.Environment) {
        QString q;
        if (!UnitQuote(e, false, q)) {
            why = QStringLiteral("a NUL character cannot be written to a unit file");
            return false;
        }
        // Each assignment gets its own Environment= line; exec is false here, so '$' is written
        // unchanged.
        env += QStringLiteral("Environment=") + q + u'\n';
    }
    QString workDir;
    if (!job.WorkingDirectory.isEmpty()) {
        // The folder setting takes the path as it stands, without quotes or escapes.
        const QString& w = job.WorkingDirectory;
        // The value is written without quotes, so control characters, backslashes and quotes are
        // refused, and so is surrounding whitespace (trimmed() differs). Only '%' is doubled.
        const bool plain = std::none_of(w.begin(), w.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'\\' || c == u'"' || c == u'\'';
        });
        if (!plain || w.trimmed() != w) {
            why = QStringLiteral("the working folder cannot be written to a unit file: ") + Printable(w);
            return false;
        }
        workDir = QStringLiteral("WorkingDirectory=") + QString(w).replace(u'%', QStringLiteral("%%")) + u'\n';
    }
    // Shared by the service and the timer: control characters are shown as \xHH and '%' is
    // doubled.
    const QString desc = Printable(description).replace(u'%', QStringLiteral("%%"));
    const std::vector<TTaskTrigger> live = LiveTriggers(triggers, now);
    for (std::size_t i = 0; i < live.size(); ++i) {
        const TTriggerPlan plan = PlanOf(live[i], now);
        THostUnitPair pair;
        pair.Name = UnitNameOf(id, i);
        // Type=oneshot is used, then the environment and working folder lines built above.
        QString service = QStringLiteral("# Written by Corvenna; it is replaced or removed with the task.\n"
                                         "[Unit]\nDescription=") +
                          desc + QStringLiteral("\n\n[Service]\nType=oneshot\n") + env + workDir;
        // The guards run through /bin/sh as ExecCondition, so a failed test makes systemd skip
        // ExecStart for that activation. The result is ignored because the guard text from PlanOf
        // holds no NUL. With exec = true, '$' is doubled, so "$(date +%s)" reaches sh rather than
        // being expanded by systemd.
        if (!plan.Guards.isEmpty()) {
            QString guard;
            (void)UnitQuote(plan.Guards.join(QStringLiteral(" && ")), true, guard);
            service += QStringLiteral("ExecCondition=/bin/sh -c ") + guard + u'\n';
        }
        service += QStringLiteral("ExecStart=") + exec + u'\n';
        // AccuracySec=1s keeps the firing close to the set second rather than systemd's coarser
        // default. Unit= ties the timer to the service of the same name, and
        // WantedBy=timers.target is what "enable" in Install hooks it into.
        const QString timer = QStringLiteral("# Written by Corvenna; it is replaced or removed with the task.\n"
                                             "[Unit]\nDescription=") +
                              desc + QStringLiteral("\n\n[Timer]\nOnCalendar=") + plan.Calendar +
                              QStringLiteral("\nAccuracySec=1s\nUnit=") + pair.Name +
                              QStringLiteral(".service\n\n[Install]\nWantedBy=timers.target\n");
        pair.Service = service.toUtf8();
        pair.Timer = timer.toUtf8();
        units.push_back(std::move(pair));
    }
    return true;
}

bool MakeCronLines(const QString& id, const QString& description, const THostJob& job,
                   const std::vector<TTaskTrigger>& triggers, const QDateTime& now, QStringList& lines, QString& why)
{
    // As with the units, lines are added only after every check, so `lines` is empty on each false
    // return.
    lines.clear();
    if (!CheckJob(job, why))
        return false;
    // The lambda sets `why` to name the value that could not be quoted.
    const auto quote = [&why](const QString& v, QString& out) {
        if (CronQuote(v, out))
            return true;
        why = QStringLiteral("a line break cannot be written to a crontab line: ") + Printable(v);
        return false;
    };
    QString run;
    // The "&&" keeps the job from running if the folder cannot be entered.
    if (!job.WorkingDirectory.isEmpty()) {
        QString dir;
        if (!quote(job.WorkingDirectory, dir))
            return false;
        run += QStringLiteral("cd ") + dir + QStringLiteral(" && ");
    }
    QString stamp;
    // Only cron lines touch the stamp file; LastRun reads its modification time, while systemd
    // timers report their own last trigger.
    if (!job.StampFile.isEmpty() && !quote(job.StampFile, stamp))
        return false;
    run += QStringLiteral("{ ");
    if (!stamp.isEmpty())
        run += QStringLiteral("touch ") + stamp + QStringLiteral("; ");
    // "exec env" replaces the shell with env, which sets the assignments and runs the program. The
    // braces keep the "touch" and the job under the same "cd &&".
    run += QStringLiteral("exec env");
    // A finished line looks like: 30 9 * * * guards && cd '/w' && { touch '/s'; exec env 'A=1'
    // '/bin/x' 'arg'; } # id: desc
    for (const QString& word : job.Environment + QStringList{job.Program} + job.Arguments) {
        QString q;
        if (!quote(word, q))
            return false;
        run += u' ' + q;
    }
    run += QStringLiteral("; }");
    // The tag ends the line as a shell comment; "\" and "%" in it are escaped for cron as well.
    QString tag = Printable(description);
    tag.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%"));
    for (const TTaskTrigger& t : LiveTriggers(triggers, now)) {
        const TTriggerPlan plan = PlanOf(t, now);
        // Guards and cron-only tests are joined, and their "%" is escaped so that "date +%s" is
        // not cut into lines by cron.
        QString guards = (plan.Guards + plan.CronAdd).join(QStringLiteral(" && "));
        guards.replace(u'%', QStringLiteral("\\%"));
        // The " # id: " part is the marker ReplaceCronLines looks for when replacing or removing
        // this task's lines.
        lines << plan.CronTime + u' ' + (guards.isEmpty() ? QString() : guards + QStringLiteral(" && ")) + run +
                     QStringLiteral(" # ") + id + QStringLiteral(": ") + tag;
    }
    return true;
}

QByteArray ReplaceCronLines(const QByteArray& crontab, const QString& id, const QStringList& lines)
{
    // The ": " after the id keeps id "job" from matching the lines of "job2".
    const QString marker = QStringLiteral(" # ") + id + QStringLiteral(": ");
    QStringList out;
    bool placed = false;
    // A final newline leaves an empty last element; dropping it keeps a blank line from being
    // added on each rewrite.
    QStringList old = QString::fromUtf8(crontab).split(u'\n');
    if (!old.isEmpty() && old.back().isEmpty())
        old.pop_back();
    for (const QString& line : old) {
        // Lines whose first non-space character is '#' are kept even if they hold the marker. All
        // new lines go where the first marked line was, later marked lines are dropped, and with
        // no marked line the new lines are appended. An empty `lines` therefore removes the task.
        if (!line.trimmed().startsWith(u'#') && line.contains(marker)) {
            if (!placed)
                out << lines;
            placed = true;
            continue;
        }
        out << line;
    }
    if (!placed)
        out << lines;
    // An empty result gives empty bytes; otherwise every line ends with a newline. So "a\n" with
    // no marked lines comes back byte for byte, which lets UpdateCrontab skip the write.
    return out.isEmpty() ? QByteArray() : (out.join(u'\n') + u'\n').toUtf8();
}

// ---- runners -------------------------------------------------------------------------------------

bool THostProcessRunner::Run(const THostCommand& command, THostCommandResult& result)
{
    // The result is reset first, so a false return leaves no stale output or exit code.
    result = THostCommandResult{};
    QString program = command.Program;
    // A bare name is looked up on PATH, and a name with '/' is used as given. A tool that cannot
    // be found returns false, which the scheduler reads as the program being absent.
    if (!program.contains(u'/'))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.Arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(kToolTimeoutMs))
        return false;
    if (!command.Input.isEmpty())
        process.write(command.Input);
    // Closing the write channel gives the tool end of input; "crontab -" reads until then.
    process.closeWriteChannel();
    // A hung tool is killed and reaped, and the call then reports failure rather than a result.
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(kToolTimeoutMs);
        return false;
    }
    result.Output = process.readAllStandardOutput();
    result.Errors = process.readAllStandardError();
    // A crash gives 128, so it never reads as exit code 0.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    return true;
}

// Program and arguments joined by spaces, one string per recorded command, in call order.
QStringList TFakeHostCommandRunner::CommandLines() const
{
    QStringList out;
    for (const THostCommand& c : Commands)
        out << (QStringList{c.Program} + c.Arguments).join(u' ');
    return out;
}

// Every command is recorded before it is answered. systemctl fails like an unreachable user bus
// when SystemdAnswers is false, exits 1 when any argument is in FailingArguments, and answers the
// LastTriggerUSec query with LastTrigger. crontab behaves as absent when CrontabInstalled is
// false, answers "-l" from CrontabReadExit, HasCrontab and Crontab, and stores the input of "-".
// Any other tool returns false.
bool TFakeHostCommandRunner::Run(const THostCommand& command, THostCommandResult& result)
{
    Commands.push_back(command);
    result = THostCommandResult{};
    // Compared by file name, so "systemctl" and "/usr/bin/systemctl" both match.
    const QString tool = QFileInfo(command.Program).fileName();
    const QStringList& a = command.Arguments;
    if (tool == u"systemctl") {
        if (!SystemdAnswers) {
            result.ExitCode = 1;
            result.Errors = "Failed to connect to bus: No medium found\n";
            return true;
        }
        const bool fails = std::any_of(FailingArguments.begin(), FailingArguments.end(),
                                       [&a](const QString& f) { return a.contains(f); });
        result.ExitCode = fails ? 1 : 0;
        if (a.contains(u"show") && a.contains(QStringLiteral("--property=LastTriggerUSec")))
            result.Output = LastTrigger + '\n';
        return true;
    }
    if (tool == u"crontab") {
        if (!CrontabInstalled)
            return false;
        if (a == QStringList{QStringLiteral("-l")}) {
            if (CrontabReadExit != 0) {
                result.ExitCode = CrontabReadExit;
                result.Errors = "crontab: cannot read the spool\n";
            } else if (!HasCrontab) {
                result.ExitCode = 1;
                result.Errors = "no crontab for user\n";
            } else {
                result.ExitCode = 0;
                result.Output = Crontab;
            }
            return true;
        }
        if (a == QStringList{QStringLiteral("-")}) {
            Crontab = command.Input;
            HasCrontab = true;
            result.ExitCode = 0;
            return true;
        }
        result.ExitCode = 1;
        return true;
    }
    return false;
}

// ---- configuration -------------------------------------------------------------------------------

THostSchedulerConfig THostSchedulerConfig::ForThisUser()
{
    THostSchedulerConfig c;
    // XDG_CONFIG_HOME is used only when it is set and absolute, so "/h/cfg" gives
    // "/h/cfg/systemd/user"; otherwise "~/.config/systemd/user".
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    c.UnitFolder = QDir::cleanPath(config + QStringLiteral("/systemd/user"));
    // The session variables that are set at this moment are kept for cron lines; Install puts them
    // before the job's own environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            c.CronEnvironment << QLatin1String(name) + u'=' + value;
    }
    return c;
}

// ---- the scheduler -------------------------------------------------------------------------------

THostScheduler::THostScheduler(THostSchedulerConfig config, std::unique_ptr<THostCommandRunner> runner)
    : m_config(std::move(config)), m_runner(std::move(runner))
{
}

bool THostScheduler::RunTool(const QString& program, const QStringList& args, const QByteArray& input,
                             THostCommandResult& r)
{
    return m_runner->Run(THostCommand{program, args, input}, r);
}

// A successful "systemctl --user show-environment" shows that the user manager can be reached.
// Install uses it to choose systemd over cron.
bool THostScheduler::SystemdAnswers()
{
    THostCommandResult r;
    return RunTool(m_config.Systemctl, {QStringLiteral("--user"), QStringLiteral("show-environment")}, {}, r) &&
           r.ExitCode == 0;
}

bool THostScheduler::Systemctl(const QStringList& args, QString& why)
{
    THostCommandResult r;
    // On failure `why` carries the command and the tool's trimmed error output.
    if (RunTool(m_config.Systemctl, QStringList{QStringLiteral("--user")} + args, {}, r) && r.ExitCode == 0)
        return true;
    why = QStringLiteral("systemctl --user ") + args.join(u' ') + QStringLiteral(" failed: ") +
          QString::fromUtf8(r.Errors).trimmed();
    return false;
}

// Candidates come from the patterns "id.*" and "id-*". A name is kept only if its base equals id,
// or is "id-N" with N >= 2, and it ends in .service or .timer. For id "t", "t.timer" and
// "t-2.service" are kept, while "t-1.timer" and "t-x.timer" are not. The list is sorted so the
// order is stable.
QStringList THostScheduler::UnitFiles(const QString& id) const
{
    QStringList files;
    if (m_config.UnitFolder.isEmpty())
        return files;
    const QDir dir(m_config.UnitFolder);
    for (const QString& f : dir.entryList({id + QStringLiteral(".*"), id + QStringLiteral("-*")}, QDir::Files)) {
        const QString base = f.section(u'.', 0, -2);
        const bool ours = base == id || (base.startsWith(id + u'-') && base.mid(id.size() + 1).toInt() >= 2);
        if (ours && (f.endsWith(QStringLiteral(".service")) || f.endsWith(QStringLiteral(".timer"))))
            files << dir.filePath(f);
    }
    files.sort();
    return files;
}

// Order matters: timers are disabled and stopped, then the files are deleted, then systemd
// reloads. When `systemd` is false the files are only deleted and no systemctl call is made.
bool THostScheduler::RemoveUnits(const QString& id, bool systemd, QString& why)
{
    const QStringList files = UnitFiles(id);
    if (files.isEmpty())
        return true;
    if (systemd) {
        // A timer stays active while it is loaded, even after its file is gone: stop it first.
        for (const QString& f : files) {
            if (f.endsWith(QStringLiteral(".timer")) &&
                !Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QFileInfo(f).fileName()}, why))
                return false;
        }
    }
    for (const QString& f : files) {
        if (!QFile::remove(f)) {
            why = QStringLiteral("cannot delete ") + f;
            return false;
        }
    }
    return !systemd || Systemctl({QStringLiteral("daemon-reload")}, why);
}

// Three outcomes: the tool cannot run (false), exit 0 (the listing becomes `text`), or a "no
// crontab" error (empty text, true). Any other error returns false.
bool THostScheduler::ReadCrontab(QByteArray& text, QString& why)
{
    text.clear();
    THostCommandResult r;
    if (!RunTool(m_config.Crontab, {QStringLiteral("-l")}, {}, r)) {
        why = QStringLiteral("neither systemctl --user nor crontab is available");
        return false;
    }
    if (r.ExitCode == 0) {
        text = r.Output;
        return true;
    }
    // Only a user without a crontab counts as empty: any other failure must not lead to writing a
    // crontab that drops the user's own lines.
    if (r.Errors.contains("no crontab"))
        return true;
    why = QStringLiteral("crontab -l failed: ") + QString::fromUtf8(r.Errors).trimmed();
    return false;
}

// Read, replace, then write only if something changed, so removing a task that has no lines in the
// crontab writes nothing.
bool THostScheduler::UpdateCrontab(const QString& id, const QStringList& lines, QString& why)
{
    QByteArray current;
    if (!ReadCrontab(current, why))
        return false;
    const QByteArray updated = ReplaceCronLines(current, id, lines);
    if (updated == current)
        return true;
    THostCommandResult r;
    if (RunTool(m_config.Crontab, {QStringLiteral("-")}, updated, r) && r.ExitCode == 0)
        return true;
    why = QStringLiteral("crontab - failed: ") + QString::fromUtf8(r.Errors).trimmed();
    return false;
}

// "crontab -l" is run first only to see whether the program runs at all; then an empty list
// removes this task's lines.
bool THostScheduler::UpdateCrontabIfAny(const QString& id, QString& why)
{
    THostCommandResult r;
    if (!RunTool(m_config.Crontab, {QStringLiteral("-l")}, {}, r))
        return true; // no crontab program: no line of ours can be there
    return UpdateCrontab(id, {}, why);
}

bool THostScheduler::Install(const QString& id, const QString& description, const THostJob& job,
                             const std::vector<TTaskTrigger>& triggers, const QDateTime& now, QString& why)
{
    // With no trigger left to run, the task is taken off both schedulers.
    if (LiveTriggers(triggers, now).empty())
        return Remove(id, why);
    if (SystemdAnswers()) {
        std::vector<THostUnitPair> units;
        if (!MakeSystemdUnits(id, description, job, triggers, now, units, why))
            return false;
        // Pairs of triggers that are gone go first; the others are replaced in place.
        for (const QString& f : UnitFiles(id)) {
            const QString base = QFileInfo(f).completeBaseName();
            if (std::none_of(units.begin(), units.end(), [&](const THostUnitPair& u) { return u.Name == base; })) {
                if (f.endsWith(QStringLiteral(".timer")) &&
                    !Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QFileInfo(f).fileName()}, why))
                    return false;
                if (!QFile::remove(f)) {
                    why = QStringLiteral("cannot delete ") + f;
                    return false;
                }
            }
        }
        if (!QDir().mkpath(m_config.UnitFolder)) {
            why = QStringLiteral("cannot create ") + m_config.UnitFolder;
            return false;
        }
        for (const THostUnitPair& u : units) {
            for (const auto& [suffix, bytes] :
                 {std::pair{QStringLiteral(".service"), &u.Service}, std::pair{QStringLiteral(".timer"), &u.Timer}}) {
                // QSaveFile writes to a temporary file and commits it by renaming, so a failed
                // write leaves the old unit file unchanged.
                QSaveFile file(QDir(m_config.UnitFolder).filePath(u.Name + suffix));
                if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
                    why = QStringLiteral("cannot write ") + file.fileName();
                    return false;
                }
            }
        }
        // The reload must come after writing and before enabling, so that systemd knows the new
        // files.
        if (!Systemctl({QStringLiteral("daemon-reload")}, why))
            return false;
        for (const THostUnitPair& u : units) {
            const QString timer = u.Name + QStringLiteral(".timer");
            // Restarting makes a timer that ran already take its new calendar.
            if (!Systemctl({QStringLiteral("enable"), timer}, why) ||
                !Systemctl({QStringLiteral("restart"), timer}, why))
                return false;
        }
        // Lines left in the crontab from an earlier cron install of this task are removed.
        return UpdateCrontabIfAny(id, why);
    }
    THostJob cronJob = job;
    // env applies its assignments from left to right, so a later assignment of the same name wins.
    cronJob.Environment = m_config.CronEnvironment + job.Environment; // the job's own come last and win
    QStringList lines;
    if (!MakeCronLines(id, description, cronJob, triggers, now, lines, why))
        return false;
    if (!UpdateCrontab(id, lines, why))
        return false;
    // Unit files left from an earlier systemd install are deleted without any systemctl call.
    return RemoveUnits(id, false, why);
}

bool THostScheduler::Remove(const QString& id, QString& why)
{
    // systemctl is asked only when unit files exist; otherwise the files are handled without it.
    const bool systemd = !UnitFiles(id).isEmpty() && SystemdAnswers();
    if (!RemoveUnits(id, systemd, why))
        return false;
    return UpdateCrontabIfAny(id, why);
}

bool THostScheduler::IsInstalled(const QString& id)
{
    if (!UnitFiles(id).isEmpty())
        return true;
    QByteArray text;
    QString why;
    // The task counts as installed when removing its lines would change the crontab text, that is,
    // when a marked line is there.
    return ReadCrontab(text, why) && ReplaceCronLines(text, id, {}) != text;
}

// Returns the latest of the stamp file's modification time and every timer's last trigger, or an
// invalid time when none is known.
QDateTime THostScheduler::LastRun(const QString& id, const QString& stampFile)
{
    QDateTime last;
    const auto later = [&last](const QDateTime& t) {
        if (t.isValid() && (!last.isValid() || t > last))
            last = t;
    };
    if (!stampFile.isEmpty() && QFileInfo::exists(stampFile))
        later(QFileInfo(stampFile).lastModified());
    const QStringList files = UnitFiles(id);
    for (const QString& f : files) {
        if (!f.endsWith(QStringLiteral(".timer")))
            continue;
        THostCommandResult r;
        if (!RunTool(m_config.Systemctl,
                     {QStringLiteral("--user"), QStringLiteral("show"), QFileInfo(f).fileName(),
                      QStringLiteral("--property=LastTriggerUSec"), QStringLiteral("--value")},
                     {}, r) ||
            r.ExitCode != 0)
            continue;
        // "Mon 2026-12-14 09:30:00 UTC", "@1765704600", or empty / "n/a" for a timer that never ran.
        const QString text = QString::fromUtf8(r.Output).trimmed();
        // "@1765704600" is read as seconds since the epoch.
        if (text.startsWith(u'@')) {
            bool ok = false;
            const qint64 secs = text.mid(1).toLongLong(&ok);
            if (ok)
                later(QDateTime::fromSecsSinceEpoch(secs));
            continue;
        }
        const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
        // Words 1 and 2, the date and the time, are joined into ISO form; "n/a" or empty output
        // has fewer than three words and is skipped.
        if (parts.size() >= 3)
            later(QDateTime::fromString(parts[1] + u'T' + parts[2], Qt::ISODate));
    }
    return last;
}

// ---- the installed scheduler ---------------------------------------------------------------------

namespace {

std::unique_ptr<THostScheduler>& Installed()
{
    // Holds the process-wide scheduler; it stays null until SetHostScheduler installs one.
    static std::unique_ptr<THostScheduler> scheduler;
    return scheduler;
}

} // namespace

THostScheduler* HostScheduler() noexcept
{
    return Installed().get();
}

std::unique_ptr<THostScheduler> SetHostScheduler(std::unique_ptr<THostScheduler> scheduler)
{
    // The previous scheduler goes back to the caller, which can restore it later, as the
    // TScopedHostScheduler destructor does.
    std::swap(Installed(), scheduler);
    return scheduler;
}

TScopedHostScheduler::TScopedHostScheduler(const QString& unitFolder)
{
    auto fake = std::make_unique<TFakeHostCommandRunner>();
    // The scheduler owns the fake runner; m_fake points to it for as long as that scheduler lives.
    m_fake = fake.get();
    THostSchedulerConfig config;
    config.UnitFolder = unitFolder;
    config.CronEnvironment = {QStringLiteral("DISPLAY=:0")};
    // Only the unit folder and a fixed DISPLAY for cron are set; the tool names keep their
    // defaults.
    m_previous = SetHostScheduler(std::make_unique<THostScheduler>(std::move(config), std::move(fake)));
}

TScopedHostScheduler::~TScopedHostScheduler()
{
    // Puts back the scheduler that was installed before, destroying this fake one.
    SetHostScheduler(std::move(m_previous));
}

} // namespace cvn
