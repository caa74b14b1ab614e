/*
 * Keeps the machine's scheduled tasks as escaped key=value text files in the task folder and keeps
 * the host scheduler's job for each task in step with its file. Every public call first checks the
 * name. It then maps the Windows task folder to a host path and finds the file without regard to
 * case. Reads and writes go through TSafeFolder, and TaskToText and TaskFromText convert between a
 * file and TTaskData. SaveTask writes the file before installing the host job and rolls back when
 * the install fails, while DeleteTask removes the host job before the file. TaskNextRunTime asks
 * NextOfTrigger for each trigger and keeps the earliest result.
 */
#include "platform/uTaskStore.h"

#include "platform/uHostScheduler.h"
#include "platform/uSafeFolder.h"
#include "platform/uSpecialFolders.h"
#include "platform/uWinFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace cvn {

namespace {

// A larger file makes ReadTaskFile fail, so LoadTask returns tsBadFile for it.
constexpr qsizetype kMaxTaskFileBytes = 256 * 1024; // a task file is a few hundred bytes
// A 65th Trigger line makes TaskFromText reject the whole file, not just drop the extra trigger.
constexpr int kMaxTriggers = 64;
const QString kTaskExt = QStringLiteral(".job");

// Doubling the backslash keeps escapes unambiguous for Unescape, and turning CR and LF into
// two-character sequences keeps each value on one line, so the reader's split on '\n' cannot cut a
// value apart.
QString Escape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// A backslash takes the next character literally, with only n and r mapped to LF and CR, so "\x"
// gives "x"; a lone backslash at the very end is kept as it is.
QString Unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            out += n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
        } else {
            out += c;
        }
    }
    return out;
}

// tkDaily, and any value outside the enum, both come out as "daily".
QString KindName(TTaskTrigger::TKind kind)
{
    using enum TTaskTrigger::TKind;
    switch (kind) {
    case tkOnce:
        return QStringLiteral("once");
    case tkWeekly:
        return QStringLiteral("weekly");
    case tkDaily:
        break;
    }
    return QStringLiteral("daily");
}

// Needs exactly four ';' fields, a kind in any case, an interval of 1..999 and a 7-bit weekday
// mask. For example "weekly;<start>;2;5" runs on Monday and Wednesday (bits 0 and 2) every second
// week. On failure `trigger` may be partly filled, which is why callers discard it.
bool ParseTrigger(const QString& text, TTaskTrigger& trigger)
{
    const QStringList parts = text.split(u';');
    if (parts.size() != 4)
        return false;
    using enum TTaskTrigger::TKind;
    const QString kind = parts[0].trimmed().toLower();
    if (kind == u"once")
        trigger.Kind = tkOnce;
    else if (kind == u"daily")
        trigger.Kind = tkDaily;
    else if (kind == u"weekly")
        trigger.Kind = tkWeekly;
    else
        return false;
    trigger.Start = QDateTime::fromString(parts[1].trimmed(), Qt::ISODate);
    bool okInterval = false;
    bool okDays = false;
    trigger.Interval = parts[2].trimmed().toInt(&okInterval);
    const int days = parts[3].trimmed().toInt(&okDays);
    if (!trigger.Start.isValid() || !okInterval || !okDays || trigger.Interval < 1 || trigger.Interval > 999 ||
        days < 0 || days > 0x7F)
        return false;
    trigger.DaysOfWeek = std::uint8_t(days);
    // A weekly trigger with no weekday set could never run, so it is rejected.
    return trigger.Kind != tkWeekly || trigger.DaysOfWeek != 0;
}

/// The host path of the task folder; with `create` the folder is made when missing. Empty when it
/// does not exist (and could not be made).
QString HostTaskFolder(bool create)
{
    const QString folder = TaskStoreFolder();
    QString host = WinPathToHostPath(folder);
    if (host.isEmpty() && create) {
        // The part before the last backslash is the Windows folder, made first so that the Tasks
        // folder has a parent. Neither result is checked, because the second WinPathToHostPath
        // shows whether the folder now exists.
        const QString windows = folder.left(folder.lastIndexOf(u'\\'));
        CreateDirectoryW(windows); // the machine's Windows folder normally exists already
        CreateDirectoryW(folder);
        host = WinPathToHostPath(folder);
    }
    return host;
}

/// The host path of the task's file, found without regard to case as Windows would; when none
/// exists, the path a new file gets. Empty when the folder is missing.
QString HostTaskFile(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return {};
    const QString wanted = name + kTaskExt;
    const QDir dir(folder);
    // When several entries differ only in case, the first one listed wins; Hidden lets dot-files
    // match too.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    // A new file takes the name's own case plus ".job".
    return dir.filePath(wanted);
}

/// Writes a task file of the machine atomically; a link planted at its name is replaced, never
/// written through.
bool WriteTaskFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const TSafeFolder folder = TSafeFolder::Open(info.absolutePath());
    TSafeWriteOptions options;
    // The mode applies when a new file is made.
    options.newMode = 0644;
    return folder.IsOpen() && folder.Write(info.fileName(), bytes, nullptr, options);
}

/// Reads a task file of the machine: a regular file within the cap, never through a link, never
/// waiting on a pipe.
bool ReadTaskFile(const QString& path, QByteArray* bytes)
{
    return TSafeFolder::ReadPath(path, kMaxTaskFileBytes, bytes, nullptr);
}

// Scans whole days from the later of Start's day and today, and gives the first fitting day at
// Start's time of day that is after now. The scan covers one full period plus a margin. For a
// daily trigger with Interval 3, starting on day D and run on day D+4, offsets 4 and 5 fail and
// offset 6 fits, so the result is D+6. A once trigger only counts while its Start is still ahead.
QDateTime NextOfTrigger(const TTaskTrigger& t, const QDateTime& now)
{
    using enum TTaskTrigger::TKind;
    if (!t.Start.isValid())
        return {};
    if (t.Kind == tkOnce)
        return t.Start > now ? t.Start : QDateTime();
    const QDate first = t.Start.date();
    QDate day = std::max(first, now.date());
    // A weekly trigger repeats within Interval weeks; a daily one within Interval days.
    const qint64 span = t.Kind == tkDaily ? t.Interval + 1 : 7 * qint64(t.Interval) + 7;
    for (qint64 i = 0; i <= span; ++i, day = day.addDays(1)) {
        const qint64 offset = first.daysTo(day);
        bool fits = false;
        if (t.Kind == tkDaily) {
            fits = offset % t.Interval == 0;
        } else {
            const int dow = day.dayOfWeek() - 1; // 0 Monday
            // Weeks are counted from the Monday of the start's week.
            const qint64 week = (offset + (first.dayOfWeek() - 1)) / 7;
            fits = ((t.DaysOfWeek >> dow) & 1u) && week % t.Interval == 0;
        }
        if (!fits)
            continue;
        QDateTime at = t.Start;
        at.setDate(day);
        // On Start's own day a time before Start is excluded, and on today a time already past is
        // skipped.
        if (at > now && at >= t.Start)
            return at;
    }
    return {};
}

} // namespace

QString TaskStoreFolder()
{
    QString windows = MachineSpecialFolder(CSIDL_WINDOWS);
    // When the machine records no Windows folder, the default drive path is used.
    if (windows.isEmpty())
        windows = QStringLiteral("C:\\windows");
    // Trailing backslashes are dropped so the joined path never holds a doubled separator.
    while (windows.endsWith(u'\\'))
        windows.chop(1);
    return windows + QStringLiteral("\\Tasks");
}

bool IsValidTaskName(const QString& name)
{
    // A name of spaces only is rejected through trimmed(), though surrounding spaces in other
    // names are kept.
    if (name.trimmed().isEmpty() || name.size() > 200 || name == u"." || name == u"..")
        return false;
    // Control characters and the Windows path and wildcard characters are rejected, so a name
    // always maps to one file directly inside the task folder.
    return std::none_of(name.begin(), name.end(),
                        [](QChar c) { return c.unicode() < 0x20 || QStringView(u"\\/<>:\"|?*").contains(c); });
}

QByteArray TaskToText(const TTaskData& data)
{
    // The comment line is skipped on reading, and the Version line is the one key TaskFromText
    // requires.
    QString text = QStringLiteral("; Corvenna scheduled task\nVersion=1\n");
    const auto line = [&text](const char* key, const QString& value) {
        text += QLatin1String(key) + u'=' + Escape(value) + u'\n';
    };
    line("ApplicationName", data.ApplicationName);
    line("Parameters", data.Parameters);
    line("WorkingDirectory", data.WorkingDirectory);
    line("Comment", data.Comment);
    line("Flags", QString::number(data.Flags));
    line("Disabled", data.Disabled ? QStringLiteral("1") : QStringLiteral("0"));
    // An invalid LastRun writes no line, so reading the file back leaves it invalid.
    if (data.LastRun.isValid())
        line("LastRun", data.LastRun.toString(Qt::ISODate));
    for (const TTaskTrigger& t : data.Triggers) {
        // The ISO date-time holds no ';', so ParseTrigger's split yields exactly four fields.
        line("Trigger", KindName(t.Kind) + u';' + t.Start.toString(Qt::ISODate) + u';' + QString::number(t.Interval) +
                            u';' + QString::number(t.DaysOfWeek));
    }
    return text.toUtf8();
}

bool TaskFromText(const QByteArray& text, TTaskData& data)
{
    // Parsing goes into a local copy and `data` is assigned only on success, so a failed parse
    // leaves the caller's task unchanged.
    TTaskData out;
    bool versionSeen = false;
    for (const QByteArray& raw : text.split('\n')) {
        // Every CR is dropped so CRLF files parse; an escaped "\r" survives because it is still
        // two plain characters at this point.
        const QString line = QString::fromUtf8(raw).remove(u'\r');
        if (line.trimmed().isEmpty() || line.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=', or one starting with it, fails the whole file.
        if (eq <= 0)
            return false;
        const QString key = line.left(eq).trimmed();
        // String values keep their spaces; only the numeric and flag keys trim theirs.
        const QString value = Unescape(line.mid(eq + 1));
        // Version may appear anywhere, unknown keys fall through unread, repeated single keys keep
        // the last value, and Trigger lines add up.
        if (key == u"Version") {
            if (value.trimmed() != u"1")
                return false;
            versionSeen = true;
        } else if (key == u"ApplicationName") {
            out.ApplicationName = value;
        } else if (key == u"Parameters") {
            out.Parameters = value;
        } else if (key == u"WorkingDirectory") {
            out.WorkingDirectory = value;
        } else if (key == u"Comment") {
            out.Comment = value;
        } else if (key == u"Flags") {
            bool ok = false;
            out.Flags = value.trimmed().toUInt(&ok);
            if (!ok)
                return false;
        } else if (key == u"Disabled") {
            // Any value but "1" reads as enabled.
            out.Disabled = value.trimmed() == u"1";
        } else if (key == u"LastRun") {
            out.LastRun = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            if (!out.LastRun.isValid())
                return false;
        } else if (key == u"Trigger") {
            TTaskTrigger t;
            if (!ParseTrigger(value, t) || int(out.Triggers.size()) >= kMaxTriggers)
                return false;
            out.Triggers.push_back(t);
        }
    }
    if (!versionSeen)
        return false;
    data = std::move(out);
    return true;
}

bool TaskExists(const QString& name)
{
    if (!IsValidTaskName(name))
        return false;
    // HostTaskFolder(false) never creates the folder just to answer a question.
    const QString file = HostTaskFile(HostTaskFolder(false), name);
    return !file.isEmpty() && QFile::exists(file);
}

TTaskStoreResult LoadTask(const QString& name, TTaskData& data)
{
    using enum TTaskStoreResult;
    if (!IsValidTaskName(name))
        return tsBadName;
    const QString path = HostTaskFile(HostTaskFolder(false), name);
    const QFileInfo file(path);
    // A dangling link reports exists() as false, so isSymLink() lets a link at the name count as
    // present; a failed read then gives tsBadFile rather than tsNotFound.
    if (path.isEmpty() || !(file.exists() || file.isSymLink()))
        return tsNotFound;
    QByteArray text;
    if (!ReadTaskFile(path, &text) || !TaskFromText(text, data))
        return tsBadFile;
    if (HostScheduler()) {
        const QDateTime hostRun = HostTaskLastRun(name);
        if (hostRun.isValid() && (!data.LastRun.isValid() || hostRun > data.LastRun))
            data.LastRun = hostRun.toLocalTime();
    }
    return tsOk;
}

TTaskStoreResult SaveTask(const QString& name, const TTaskData& data, QString* why)
{
    using enum TTaskStoreResult;
    QString reason;
    // Pointing at a local string lets every later step assign to *why without a null check.
    if (!why)
        why = &reason;
    if (!IsValidTaskName(name))
        return tsBadName;
    const QString path = HostTaskFile(HostTaskFolder(true), name);
    if (path.isEmpty()) {
        *why = QStringLiteral("the machine's task folder cannot be made: ") + TaskStoreFolder();
        return tsWriteFailed;
    }
    // The old text is kept only with a host scheduler, since without one the install step does
    // nothing to roll back from.
    std::optional<QByteArray> previous;
    if (HostScheduler()) {
        const QFileInfo old(path);
        if (old.exists() || old.isSymLink()) {
            QByteArray text;
            // An unreadable existing file stops the save before anything is written, as there
            // would be nothing to restore.
            if (!ReadTaskFile(path, &text)) {
                *why = QStringLiteral("the task file cannot be read: ") + QDir::toNativeSeparators(path);
                return tsWriteFailed;
            }
            previous = text;
        }
    }
    if (!WriteTaskFile(path, TaskToText(data))) {
        *why = QStringLiteral("the task file cannot be written: ") + QDir::toNativeSeparators(path);
        return tsWriteFailed;
    }
    if (InstallHostTask(name, data, why))
        return tsOk;
    // The host could not take the new schedule: the store goes back to what the host still runs,
    // so that what the program shows is what runs.
    TTaskData old;
    // When rewriting the old text fails, the new file stays; with no old file, the new one and any
    // half-installed job are removed.
    if (previous && WriteTaskFile(path, *previous)) {
        if (TaskFromText(*previous, old))
            (void)InstallHostTask(name, old);
    } else if (!previous) {
        QFile::remove(path);
        (void)RemoveHostTask(name); // what the failed install left behind
    }
    return tsWriteFailed;
}

TTaskStoreResult DeleteTask(const QString& name)
{
    using enum TTaskStoreResult;
    if (!IsValidTaskName(name))
        return tsBadName;
    const QString path = HostTaskFile(HostTaskFolder(false), name);
    if (path.isEmpty() || !QFile::exists(path))
        return tsNotFound;
    // Removing the job first means a failure leaves the task whole; a later failure to remove the
    // file leaves a file whose job is already gone.
    if (!RemoveHostTask(name))
        return tsWriteFailed;
    if (!QFile::remove(path))
        return tsWriteFailed;
    // A task made again under this name has not run yet.
    if (const QString stamp = HostTaskStampFile(name); !stamp.isEmpty())
        QFile::remove(stamp);
    return tsOk;
}

QDateTime TaskNextRunTime(const TTaskData& data, const QDateTime& now)
{
    // A disabled task, or one without triggers, gives an invalid time.
    if (data.Disabled)
        return {};
    QDateTime best;
    for (const TTaskTrigger& t : data.Triggers) {
        const QDateTime next = NextOfTrigger(t, now);
        if (next.isValid() && (!best.isValid() || next < best))
            best = next;
    }
    return best;
}

} // namespace cvn
