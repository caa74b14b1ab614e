// cvn-dev hive ...: the machine's hives, their compaction, full backups and restores, without a window.
//
//   hive list    --machine DIR                   one line per hive: key path, host path of its
//                                                file, size in bytes; what the opening carried out
//                                                of the queue on stderr ("carried out: TITLE",
//                                                "put back: PART", "compacted: PART"), once
//   hive compact --machine DIR [HIVE...]         compacts the hives (all when none is named, else
//                                                by key name or key path) and queues their
//                                                replacement: one line per hive with its size before
//                                                and after and the bytes saved, then a total line
//   hive backup  --machine DIR [--folder F] [--restore-point]
//                                                backs every hive up into a new dated folder under F
//                                                (default: the machine's CVN_Backups folder); with
//                                                --restore-point a restore point of the machine is
//                                                made first ("restore point<TAB>number<TAB>description")
//   hive restore --machine DIR BACKUPFOLDER      checks the backup (one "hive backups" lists as a
//                                                backup, not damaged, holding every hive of the
//                                                machine), backs
//                                                the current hives up beside it, and queues the
//                                                backup's hives
//   hive backups --machine DIR [--folder F]      the backups under F, newest first: name, date,
//                                                restored date or "never restored", hive files
//                                                (followed by "(incomplete, lacks FILE...)" for a
//                                                backup that lacks a hive it was to hold), folder;
//                                                a backup whose index cannot be used is listed after
//                                                them, with "unknown" dates and "(damaged: WHY)"; last
//                                                each folder there that looks like a backup and is
//                                                none (renamed, without its index), in the same form
//                                                with "(not a backup: WHY)"
//   hive restorepoint --machine DIR [NUMBER]     without a number makes a restore point of the
//                                                machine ("restore point<TAB>number<TAB>description");
//                                                with one queues that point's hives to be put back
//                                                at the next opening ("queued<TAB>number")
//   hive restorepoints --machine DIR             the machine's restore points, oldest first: number,
//                                                creation time (UTC), complete or open (or
//                                                "incomplete, lacks FILE..." for a point that lacks a
//                                                hive file of the machine), description; exit 1 when
//                                                they cannot be read
//
// Folders are Windows paths of the machine with their drive and root ("C:\backups", "Z:\tmp\b"; "/" is
// taken as "\"), or host paths from the host's root, placed through the drive that holds them; a folder
// without drive and root ("C:b", "b\c") is refused, never taken against the working folder. So is a
// folder Windows cannot hold (a name with : * ? " < > | or a control character, a device's name such as
// CON or LPT1, a name over 255 characters or bytes, a path too long for a dated folder and a hive file):
// by "hive backup" always, by "hive backups" unless it is there. A
// description is printed with its control characters escaped ("\x1b"). Whatever was
// queued is carried out by the next command that opens the machine (any cvn-dev command); what the
// user must know about it (a hive that changed after its compaction) is printed on stderr by the
// next hive command. Exit 0 on success, 1 when something failed or was refused, 2 on bad input.

#include "driver/uDevCommand.h"

#include "foundation/Fileman.h"
#include "foundation/uFullBackup.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uRestorePoint.h"
#include "foundation/uSynchronize.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

/// Opens the machine and reports what the opening did not replace.
void OpenAndTell(const TDevArgs& args)
{
    OpenDevMachine(args);
    // Acknowledged once printed: a run killed before prints it again.
    QList<QByteArray> read;
    for (const QString& line : PendingHiveNotice(TMachine::Current().Folder(), &read))
        Err(QStringLiteral("notice: ") + line);
    std::fflush(stderr);
    AcknowledgeHiveNotice(TMachine::Current().Folder(), read);
}

/// A folder argument as a Windows path of the machine: a host path from the host's root ("/tmp/b")
/// through the drive that holds it; anything else as the Windows path it is, "/" taken as "\\" as
/// Windows takes it. The backups take only a path with its drive and root ("C:\\backups", "Z:\\tmp\\b"):
/// one without ("C:b", "b\\c") is refused there with the reason, and never taken against the working
/// folder.
QString WinFolder(const QString& arg)
{
    if (arg.startsWith(QLatin1Char('/'))) {
        const QString win = HostPathToWinPath(QDir::cleanPath(arg));
        if (win.isEmpty())
            throw EDevUsage(QStringLiteral("%1 is on no drive of the machine").arg(arg));
        return win;
    }
    return QString(arg).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString BackupRoot(const TDevArgs& args)
{
    const QString folder = args.Option(QStringLiteral("--folder"));
    return folder.isEmpty() ? DefaultFullBackupRoot() : WinFolder(folder);
}

QString KeyPath(THiveListDll& list, THiveListDll::TItem item)
{
    return THiveList::ItemKeyPath(list.List().Snapshot(item));
}

/// Waits in the main thread for the save of `list` to end. The end is an event the worker posts to
/// this thread, as are the events of each hive: the wait sleeps until one comes, and looks at the list
/// only now and then besides, in case its worker ended without one.
void WaitForSave(const THiveListDll& list, const bool& ended)
{
    QTimer watch;
    watch.start(100);
    bool quiet = false; // the worker was seen idle once already: its end event cannot still be on the way
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!ended && !list.IsBusy()) {
            if (quiet)
                break;
            quiet = true;
        }
    }
}

int List(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: hive list --machine DIR"));
    OpenAndTell(args);
    // What the opening carried out of the queue, once: the restores by their titles and the parts put back.
    // Marked read only once printed: a run killed in between prints it again rather than never.
    TOpeningReport done = AppliedAtOpening(TMachine::Current().Folder());
    for (const QString& title : done.Restores)
        Err(QStringLiteral("carried out: ") + title);
    for (const QString& part : done.Restored)
        Err(QStringLiteral("put back: ") + part);
    for (const QString& part : done.Compacted)
        Err(QStringLiteral("compacted: ") + part);
    std::fflush(stderr);
    // The notice was printed and marked read above; lines added to it since were not printed here.
    done.NoticeRead.clear();
    AcknowledgeOpeningReport(TMachine::Current().Folder(), done);
    THiveListDll list;
    for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i)) {
        const THiveItem item = list.List().Snapshot(i);
        OutLine(QStringLiteral("%1\t%2\t%3").arg(THiveList::ItemKeyPath(item), item.HostFile).arg(item.Size));
    }
    return 0;
}

int Compact(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    OpenAndTell(args);
    THiveListDll list;
    QStringList unknown = args.positional;
    for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i)) {
        bool wanted = args.positional.isEmpty();
        for (const QString& name : args.positional) {
            if (name.compare(list.GetItemKeyName(i), Qt::CaseInsensitive) == 0 ||
                name.compare(KeyPath(list, i), Qt::CaseInsensitive) == 0) {
                wanted = true;
                unknown.removeAll(name);
            }
        }
        list.SetItemSelected(i, wanted);
    }
    if (!unknown.isEmpty())
        throw EDevUsage(QStringLiteral("no such hive: %1").arg(unknown.join(QStringLiteral(", "))));
    if (!list.SetSaveMode(true)) {
        Err(QStringLiteral("the compaction cannot start"));
        return 1;
    }
    QString drive;
    THiveListDll::GetSystemDrive(drive);
    std::int64_t needed = 0;
    if (!list.HasEnoughFreeSpace(drive, needed)) {
        Err(QStringLiteral("not enough free space on %1: %2 bytes are needed").arg(drive).arg(needed));
        return 1;
    }
    bool ended = false;
    list.OnFinish = [&](THiveListDll*) { ended = true; };
    if (!list.StartSave(1)) {
        Err(QStringLiteral("the compaction cannot start"));
        return 1;
    }
    WaitForSave(list, ended);
    std::int64_t before = 0;
    std::int64_t after = 0;
    int failed = 0;
    int compacted = 0;
    for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i)) {
        if (!list.IsItemSelected(i))
            continue;
        const std::int64_t size = list.GetItemSize(i);
        if (!list.IsItemSaved(i)) {
            ++failed;
            list.SetItemSelected(i, false);
            OutLine(QStringLiteral("%1\t%2\tfailed").arg(KeyPath(list, i)).arg(size));
            continue;
        }
        const std::int64_t newSize = list.GetItemNewSize(i);
        ++compacted;
        before += size;
        after += newSize;
        if (size - newSize < 1)
            list.SetItemSelected(i, false); // nothing to gain: the hive stays as it is
        OutLine(QStringLiteral("%1\t%2\t%3\t%4").arg(KeyPath(list, i)).arg(size).arg(newSize).arg(size - newSize));
    }
    OutLine(QStringLiteral("total\t%1\t%2\t%3").arg(before).arg(after).arg(before - after));
    if (failed)
        Err(list.LastError());
    if (list.GetSelectedCount() == 0) {
        // Says what happened: a hive that failed was never measured, so it cannot be said not to shrink.
        if (failed > 0 && compacted == 0)
            OutLine(QStringLiteral("queued 0 hive(s): the compaction of every hive failed (%1)").arg(failed));
        else if (failed > 0)
            OutLine(QStringLiteral("queued 0 hive(s): %1 hive(s) failed and none of the others would get smaller")
                        .arg(failed));
        else
            OutLine(QStringLiteral("queued 0 hive(s): none would get smaller"));
        return failed == 0 ? 0 : 1;
    }
    std::uint8_t reboot = 0;
    const bool queued = list.ReplaceSelected(true, reboot);
    (void)list.FinishReplace();
    (void)list.CleanTempFiles();
    int count = 0;
    for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i))
        count += list.IsItemReplaced(i) ? 1 : 0;
    OutLine(QStringLiteral("queued %1 hive(s): they are replaced the next time the machine is opened").arg(count));
    if (!queued)
        Err(list.LastError());
    return queued && failed == 0 ? 0 : 1;
}

int Backup(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--folder")},
                                       {QStringLiteral("--restore-point")});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: hive backup --machine DIR [--folder F] [--restore-point]"));
    OpenAndTell(args);
    // A folder the backup cannot take is refused before anything is made.
    const QString root = BackupRoot(args);
    if (const QString problem = FullBackupNewRootProblem(root); !problem.isEmpty()) {
        Err(QStringLiteral("The backup is not made: %1").arg(problem));
        return 1;
    }
    if (args.Has(QStringLiteral("--restore-point"))) {
        // As the full-backup page makes it: a point of the machine's hives as they are now.
        const QString description = QStringLiteral("Corvenna backup");
        const std::uint32_t code = CreateRestorePointSysChange(description);
        if (code != 0) {
            QString text;
            GetRSTPErrorMessage(text, code);
            Err(QStringLiteral("the restore point could not be made: %1").arg(text.trimmed()));
            return 1;
        }
        const QList<TRestorePoint> points = ListRestorePoints();
        OutLine(QStringLiteral("restore point\t%1\t%2")
                    .arg(points.isEmpty() ? 0 : points.last().Sequence)
                    .arg(description));
    }
    THiveListDll list;
    for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    TFullBackupRun run(list);
    bool ended = false;
    run.OnEnd = [&] { ended = true; };
    QString why;
    if (!run.Start(root, &why)) {
        Err(why);
        return 1;
    }
    WaitForSave(list, ended);
    OutLine(QStringLiteral("folder\t%1").arg(run.Folder()));
    OutLine(QStringLiteral("saved %1 of %2 hive(s)%3")
                .arg(run.SavedCount())
                .arg(run.SelectedCount())
                .arg(run.Retried() ? QStringLiteral(" (failed hives were tried again)") : QString()));
    if (!run.Complete()) {
        Err(QStringLiteral("%1 hive(s) were not saved: %2").arg(run.FailedCount()).arg(run.Error()));
        return 1;
    }
    return 0;
}

int Restore(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("usage: hive restore --machine DIR BACKUPFOLDER"));
    OpenAndTell(args);
    const QString folder = WinFolder(args.positional.front());
    QString root = folder;
    while (root.endsWith(QLatin1Char('\\')))
        root.chop(1);
    root = ExtractFilePathW(root); // the safety backup goes beside the backup
    TFullRestoreResult result;
    const bool ok = RestoreFullBackup(folder, root, result);
    if (!result.SafetyFolder.isEmpty())
        OutLine(QStringLiteral("safety backup\t%1").arg(result.SafetyFolder));
    for (const QString& key : std::as_const(result.Queued))
        OutLine(QStringLiteral("queued\t%1").arg(key));
    if (!ok) {
        Err(result.Error);
        return 1;
    }
    if (!result.Error.isEmpty())
        Err(QStringLiteral("note: ") + result.Error);
    OutLine(QStringLiteral("the hives are restored the next time the machine is opened"));
    return 0;
}

int Backups(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--folder")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: hive backups --machine DIR [--folder F]"));
    OpenAndTell(args);
    const QString root = BackupRoot(args);
    if (const QString problem = FullBackupRootProblem(root); !problem.isEmpty()) {
        Err(QStringLiteral("the backups under %1 are not listed: %2").arg(ShownPath(root), problem));
        return 1;
    }
    QList<TFullBackupInfo> others;
    QList<TFullBackupInfo> listed = ListFullBackups(root, &others);
    listed += others;
    for (const TFullBackupInfo& b : std::as_const(listed)) {
        if (b.Damaged() || !b.IsBackup()) {
            // Its index cannot be read, or it is no backup: neither its date nor its restores are known.
            OutLine(QStringLiteral("%1\tunknown\tunknown\t%2 (%3: %4)\t%5")
                        .arg(b.Name, b.HiveFiles.join(QLatin1Char(' ')),
                             b.IsBackup() ? QStringLiteral("damaged") : QStringLiteral("not a backup"),
                             b.IsBackup() ? b.Damage : b.NotABackup, b.Folder));
            continue;
        }
        const QString restored =
            b.Restored > 0 ? FromDayNumber(b.Restored).toString(Qt::ISODate) : QStringLiteral("never restored");
        OutLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                    .arg(b.Name, FromDayNumber(b.Date).toString(Qt::ISODate), restored,
                         b.HiveFiles.join(QLatin1Char(' ')) +
                             (b.Complete()
                                  ? QString()
                                  : QStringLiteral(" (incomplete, lacks %1)").arg(b.Lacking.join(QLatin1Char(' ')))),
                         b.Folder));
    }
    return 0;
}

int RestorePoints(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: hive restorepoints --machine DIR"));
    OpenAndTell(args);
    QList<TRestorePoint> points;
    QString why;
    if (!ReadRestorePoints(&points, &why)) {
        Err(QStringLiteral("the restore points cannot be read: %1").arg(why));
        return 1;
    }
    for (const TRestorePoint& p : std::as_const(points)) {
        const QString state = !p.Lacking.isEmpty()
                                  ? QStringLiteral("incomplete, lacks %1").arg(p.Lacking.join(QLatin1Char(' ')))
                              : p.Complete ? QStringLiteral("complete")
                                           : QStringLiteral("open");
        OutLine(QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(p.Sequence)
                    .arg(p.Created.toUTC().toString(Qt::ISODate), state, ShownPath(p.Description)));
    }
    return 0;
}

int RestorePoint(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() > 1)
        throw EDevUsage(QStringLiteral("usage: hive restorepoint --machine DIR [NUMBER]"));
    bool number = true;
    const std::int64_t sequence = args.positional.isEmpty() ? 0 : args.positional.front().toLongLong(&number);
    if (!number || sequence < 0 || (!args.positional.isEmpty() && sequence == 0))
        throw EDevUsage(QStringLiteral("%1 is no restore point number").arg(args.positional.front()));
    OpenAndTell(args);
    if (sequence > 0) {
        QString why;
        if (!ScheduleRestoreFromPoint(sequence, &why)) {
            Err(QStringLiteral("restore point %1 is not put back: %2").arg(sequence).arg(why));
            return 1;
        }
        OutLine(QStringLiteral("queued\t%1").arg(sequence));
        return 0;
    }
    const QString description = QStringLiteral("Corvenna restore point");
    RESTOREPOINTINFOW request;
    request.dwEventType = BEGIN_SYSTEM_CHANGE;
    request.dwRestorePtType = MODIFY_SETTINGS;
    for (qsizetype i = 0; i < description.size(); ++i)
        request.szDescription[i] = description[i].unicode();
    STATEMGRSTATUS status;
    bool made = SRSetRestorePointW(&request, &status);
    if (made) {
        request.dwEventType = END_SYSTEM_CHANGE;
        request.llSequenceNumber = status.llSequenceNumber;
        made = SRSetRestorePointW(&request, &status);
    }
    if (!made) {
        Err(QStringLiteral("the restore point could not be made (%1): %2")
                .arg(status.nStatus)
                .arg(RestorePointFailure()));
        return 1;
    }
    OutLine(QStringLiteral("restore point\t%1\t%2").arg(request.llSequenceNumber).arg(description));
    return 0;
}

const TDevRegistrar kList(QStringLiteral("hive list"), QStringLiteral("hive list --machine DIR"), List);
const TDevRegistrar kCompact(QStringLiteral("hive compact"), QStringLiteral("hive compact --machine DIR [HIVE...]"),
                             Compact);
const TDevRegistrar kBackup(QStringLiteral("hive backup"),
                            QStringLiteral("hive backup --machine DIR [--folder F] [--restore-point]"), Backup);
const TDevRegistrar kRestorePoint(QStringLiteral("hive restorepoint"),
                                  QStringLiteral("hive restorepoint --machine DIR [NUMBER]"), RestorePoint);
const TDevRegistrar kRestorePoints(QStringLiteral("hive restorepoints"),
                                   QStringLiteral("hive restorepoints --machine DIR"), RestorePoints);
const TDevRegistrar kRestore(QStringLiteral("hive restore"), QStringLiteral("hive restore --machine DIR BACKUPFOLDER"),
                             Restore);
const TDevRegistrar kBackups(QStringLiteral("hive backups"), QStringLiteral("hive backups --machine DIR [--folder F]"),
                             Backups);

} // namespace

} // namespace cvn::dev
