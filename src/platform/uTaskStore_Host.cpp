// The task store's side of the host scheduler: which job a task becomes there and under which name.

#include "platform/uHostScheduler.h"
#include "platform/uMachine.h"
#include "platform/uProcess.h"
#include "platform/uTaskStore.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace cvn {

namespace {

// Trims blanks, then drops one pair of double quotes only when the text both starts and ends with
// one. For example `  "C:\Tools\run.exe" ` becomes `C:\Tools\run.exe`. A single `"` is returned
// unchanged because the size must be at least 2.
QString Unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

/// Parameters split as a Windows program's start-up code does for plain cases: blanks separate,
/// double quotes group (and are dropped), "\"" is a quote.
QStringList SplitParameters(const QString& text)
{
    QStringList out;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash directly before a quote adds a literal quote and starts a word. A backslash
        // anywhere else falls to the last branch and is kept as written.
        if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
            word += u'"';
            inWord = true;
            ++i;
        } else if (c == u'"') {
            // A quote only toggles grouping and is itself dropped. It still marks a word, so `""`
            // yields an empty argument. For example `a "b c" ""` gives "a", "b c" and an empty
            // string.
            quoted = !quoted;
            inWord = true;
        } else if ((c == u' ' || c == u'\t') && !quoted) {
            if (inWord)
                out << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        out << word;
    return out;
}

// Reads TMachine::Current(), so every caller in this file reaches it only after a machine has been
// found open.
QString Description(const QString& name)
{
    return QStringLiteral("Corvenna task \"") + name + QStringLiteral("\" of the machine ") +
           TMachine::Current().Folder();
}

} // namespace

// The key is the machine folder's canonical path (or the folder as given when that cannot be
// resolved), a newline, and the case-folded task name. Its SHA-1 hex is cut to 16 digits after
// "corvenna-". Task names differing only in case get the same id. The result is empty when no
// machine is open.
QString HostTaskId(const QString& name)
{
    if (!TMachine::HasCurrent())
        return {};
    const QString folder = TMachine::Current().Folder();
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = ((real.isEmpty() ? folder : real) + u'\n' + name.toCaseFolded()).toUtf8();
    return QStringLiteral("corvenna-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

QString HostTaskStampFile(const QString& name)
{
    // The result is empty when no machine is open, when the task store folder does not resolve to
    // an existing host folder, or when the name is not a valid task name.
    const QString folder = TMachine::HasCurrent() ? WinPathToHostPath(TaskStoreFolder()) : QString();
    return folder.isEmpty() || !IsValidTaskName(name) ? QString() : folder + u'/' + name + QStringLiteral(".lastrun");
}

bool HostJobOfTask(const QString& name, const TTaskData& data, THostJob& job, QString& why)
{
    // Cleared first, so a failed call never leaves fields from an earlier job in the caller's
    // object.
    job = THostJob{};
    if (!TMachine::HasCurrent()) {
        why = QStringLiteral("no machine is open");
        return false;
    }
    TResolvedProgram resolved;
    const QString program = Unquoted(data.ApplicationName);
    // The program, its parameters split as Windows would split them, and the unquoted working
    // folder are resolved together. A nonzero result is a Windows error code that goes into the
    // reason.
    const DWORD error =
        ResolveWindowsProgram(program, SplitParameters(data.Parameters), Unquoted(data.WorkingDirectory), resolved);
    if (error != 0) {
        why = QStringLiteral("the task's program cannot be started on this host (error %1): ").arg(error) + program;
        return false;
    }
    job.Program = resolved.Request.Program;
    job.Arguments = resolved.Request.Arguments;
    job.WorkingDirectory = resolved.Request.WorkingDirectory;
    // Every WINEPREFIX from the resolved environment is dropped and exactly one is added, naming
    // the current machine's folder, so the job runs in this machine.
    for (const QString& e : resolved.Request.Environment) {
        if (!e.startsWith(QStringLiteral("WINEPREFIX=")))
            job.Environment << e;
    }
    job.Environment << QStringLiteral("WINEPREFIX=") + TMachine::Current().Folder();
    // May be empty (see HostTaskStampFile); the job is still returned.
    job.StampFile = HostTaskStampFile(name);
    return true;
}

bool HostTaskTexts(const QString& name, const TTaskData& data, bool systemd, QString& text, QString& why)
{
    text.clear();
    THostJob job;
    if (!HostJobOfTask(name, data, job, why))
        return false;
    // Renders the entries the host scheduler would receive, without installing anything.
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<TTaskTrigger> none;
    // A disabled task is rendered with no triggers. `none` lives until the end of the function, so
    // the reference stays valid.
    const std::vector<TTaskTrigger>& triggers = data.Disabled ? none : data.Triggers;
    if (systemd) {
        std::vector<THostUnitPair> units;
        if (!MakeSystemdUnits(HostTaskId(name), Description(name), job, triggers, now, units, why))
            return false;
        // Each unit pair becomes two sections headed "==> <name>.service" and "==> <name>.timer",
        // each followed by its unit text.
        for (const THostUnitPair& u : units) {
            text += QStringLiteral("==> ") + u.Name + QStringLiteral(".service\n") + QString::fromUtf8(u.Service);
            text += QStringLiteral("==> ") + u.Name + QStringLiteral(".timer\n") + QString::fromUtf8(u.Timer);
        }
        return true;
    }
    const THostScheduler* host = HostScheduler();
    // For cron the scheduler's cron environment is put before the job's own entries. With no host
    // scheduler, the configuration for this user stands in.
    job.Environment =
        (host ? host->Config().CronEnvironment : THostSchedulerConfig::ForThisUser().CronEnvironment) + job.Environment;
    QStringList lines;
    if (!MakeCronLines(HostTaskId(name), Description(name), job, triggers, now, lines, why))
        return false;
    // No lines give empty text; otherwise every line ends in a newline.
    text = lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
    return true;
}

bool InstallHostTask(const QString& name, const TTaskData& data, QString* why)
{
    THostScheduler* host = HostScheduler();
    // Without a host scheduler there is nothing to keep in step, which counts as success. The same
    // holds for the other entry points below.
    if (!host)
        return true;
    QString reason;
    const QDateTime now = QDateTime::currentDateTime();
    bool ok = false;
    if (!IsValidTaskName(name) || !TMachine::HasCurrent()) {
        reason = QStringLiteral("no task of that name on an open machine");
    } else if (data.Disabled || !TaskNextRunTime(data, now).isValid()) {
        ok = host->Remove(HostTaskId(name), reason);
    } else {
        THostJob job;
        ok = HostJobOfTask(name, data, job, reason) &&
             host->Install(HostTaskId(name), Description(name), job, data.Triggers, now, reason);
    }
    // The reason is passed back even on success, and may then be empty.
    if (why)
        *why = reason;
    return ok;
}

bool InstallHostTask(const QString& name, QString* why)
{
    if (!HostScheduler())
        return true;
    TTaskData data;
    // A task found in the store is installed, a missing one is removed from the host, and any
    // other store result is a failure.
    switch (LoadTask(name, data)) {
    case TTaskStoreResult::tsOk:
        return InstallHostTask(name, data, why);
    case TTaskStoreResult::tsNotFound:
        return RemoveHostTask(name, why);
    default:
        if (why)
            *why = QStringLiteral("the task cannot be read");
        return false;
    }
}

bool RemoveHostTask(const QString& name, QString* why)
{
    THostScheduler* host = HostScheduler();
    if (!host)
        return true;
    QString reason;
    const bool ok = TMachine::HasCurrent() && IsValidTaskName(name) && host->Remove(HostTaskId(name), reason);
    if (why)
        *why = ok || !reason.isEmpty() ? reason : QStringLiteral("no task of that name on an open machine");
    return ok;
}

QDateTime HostTaskLastRun(const QString& name)
{
    THostScheduler* host = HostScheduler();
    // An invalid QDateTime means unknown. Otherwise the scheduler decides from the task's id and
    // its stamp file.
    if (!host || !TMachine::HasCurrent() || !IsValidTaskName(name))
        return {};
    return host->LastRun(HostTaskId(name), HostTaskStampFile(name));
}

} // namespace cvn
