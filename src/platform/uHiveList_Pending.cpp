#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"

#include "platform/uBootFileChanges.h"
#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn {

using namespace hivelist;

// ---------------------------------------------------------------------------------------------
// Free functions

QString PendingHivesFolder(const QString& MachineFolder)
{
    return MachineFolder + QLatin1Char('/') + kPendingName;
}

QString ProfileHiveFile(const QString& Sid)
{
    if (Sid.isEmpty() || Sid.contains(QLatin1Char('\\')))
        return {};
    QString folder;
    if (!RegReadMachineString(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + Sid,
                              QStringLiteral("ProfileImagePath"), folder) ||
        folder.isEmpty())
        return {};
    folder = ExpandEnvironmentStringsW(folder);
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString host = WinPathToHostPath(folder + QLatin1Char('\\') + kProfileHiveName);
    return host.isEmpty() || !QFileInfo(host).isFile() ? QString() : host;
}

bool HiveFileLoads(const QString& HostFile, QString* Why)
{
    TParsedHive parsed;
    const bool ok = ParseToolFile(HostFile, parsed);
    if (!ok && Why)
        *Why = parsed.error;
    return ok;
}

std::int64_t MeasureHiveFile(const QString& HostFile, const QString& InnerPath, const QStringList& Outer,
                             const QString& AsIfBelow)
{
    return MeasureText(ReadLiveHive(HostFile), InnerPath, Outer, AsIfBelow);
}

namespace {

/// Carries out the queue (see `ApplyPendingHiveReplacements`).
bool ApplyQueue(const QString& MachineFolder, const TSafeFolder& machine, QStringList& report)
{
    if (!machine.Has(kPendingName))
        return true;
    QString why;
    const TSafeFolder pending = machine.Sub(kPendingName, false, &why);
    if (!pending.IsOpen()) {
        // A link or a file in its place: nothing it holds is ours to carry out.
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    if (!pending.Has(kIndexName) && !pending.Has(kApplyJournalName)) {
        // Nothing queued: what killed or ended runs left goes.
        RemoveUnqueued(pending, {});
        return true;
    }
    if (WineServerRunsFor(MachineFolder)) {
        // The server owns the hive files now and would write its own over ours.
        report << QStringLiteral("not replaced: a Wine server runs for %1").arg(MachineFolder);
        return false;
    }
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    if (!queueLock.Held()) {
        report << QStringLiteral("not replaced: %1 cannot be locked (%2)").arg(pending.Path(), queueLock.Error());
        return false;
    }
    // A replacement killed after it was decided is completed (or given up) first.
    if (pending.Has(kApplyJournalName)) {
        bool gaveUp = false;
        const std::vector<const TSafeFolder*> all{&machine};
        QString lockWhy;
        const auto locks = LockAll(all, &lockWhy);
        if (locks.empty()) {
            report << QStringLiteral("not replaced: %1").arg(lockWhy);
            return false;
        }
        if (!CompleteApply(machine, pending, report, &gaveUp))
            return false;
    }
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(pending, &damaged, &why);
    if (damaged) {
        // Nothing of a damaged queue is carried out: a part of a restore would mix the registry.
        const QString aside = SetIndexAside(pending);
        const QString kept = aside.isEmpty()
                                 ? QStringLiteral("it was removed")
                                 : QStringLiteral("it is kept as %1 for inspection").arg(pending.PathOf(aside));
        report << QStringLiteral("not replaced: the queue is damaged (%1); %2").arg(why, kept);
        AddNotice(pending, {QStringLiteral("The queued hive replacements were not carried out, no hive was changed: "
                                           "the queue is damaged (%1); %2.")
                                .arg(why, kept)});
        RemoveUnqueued(pending, {});
        return false;
    }
    if (records.empty()) {
        RemoveUnqueued(pending, {});
        return WriteIndex(pending, {}, &why);
    }

    // The copies hold the memory of the keys spliced into the hives (see Splice): they go last.
    std::vector<std::unique_ptr<TParsedHive>> copies;
    // The hive files, each in its folder (found without following a link), read as they are now.
    struct TTarget
    {
        QString file; ///< relative to the machine
        QString name;
        TSafeFolder folder;
        QByteArray before;
        QByteArray stamp;
        std::unique_ptr<TParsedHive> live;
        std::vector<std::size_t> records;
    };
    std::vector<TTarget> targets;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto it =
            std::find_if(targets.begin(), targets.end(), [&](const TTarget& t) { return t.file == records[i].file; });
        if (it == targets.end()) {
            TTarget t;
            t.file = records[i].file;
            const auto [folder, name] = SplitRelative(t.file);
            t.name = name;
            t.folder = machine.Sub(folder, false, &why);
            if (!t.folder.IsOpen()) {
                report << QStringLiteral("not replaced: %1").arg(why);
                return false;
            }
            targets.push_back(std::move(t));
            it = targets.end() - 1;
        }
        it->records.push_back(i);
    }
    std::vector<const TSafeFolder*> folders{&machine};
    for (const TTarget& t : targets)
        folders.push_back(&t.folder);
    QString lockWhy;
    const auto locks = LockAll(folders, &lockWhy);
    if (locks.empty()) {
        report << QStringLiteral("not replaced: %1").arg(lockWhy);
        return false;
    }
    for (TTarget& t : targets) {
        t.live = std::make_unique<TParsedHive>();
        if (!t.folder.Read(t.name, reg::kMaxHiveBytes, &t.before, &why) ||
            !ParseText(t.before, t.folder.PathOf(t.name), *t.live)) {
            report << QStringLiteral("not replaced: %1").arg(t.live->error.isEmpty() ? why : t.live->error);
            return false;
        }
        t.stamp = Digest(t.before);
    }

    // Every copy must load and belong where it goes. A restore is carried out whole or not at all.
    copies.resize(records.size());
    std::vector<QString> broken(records.size());
    QStringList restoreBroken;
    for (const TTarget& t : targets) {
        for (const std::size_t i : t.records) {
            const TPending& r = records[i];
            QByteArray text;
            auto copy = std::make_unique<TParsedHive>();
            if (!pending.Read(r.replacement, reg::kMaxHiveBytes, &text, &why))
                broken[i] = why;
            else if (!ParseText(text, pending.PathOf(r.replacement), *copy))
                broken[i] = copy->error;
            else if (!Fits(t.live->hive.relativeTo, copy->hive.relativeTo, r.innerPath))
                broken[i] = QStringLiteral("%1 does not belong in %2").arg(pending.PathOf(r.replacement), t.file);
            copies[i] = std::move(copy);
            if (!broken[i].isEmpty() && r.IsRestore())
                restoreBroken << broken[i];
        }
    }

    TApplyJournal journal;
    if (!restoreBroken.isEmpty()) {
        report << QStringLiteral("dropped: the restore was not carried out: %1")
                      .arg(restoreBroken.join(QStringLiteral("; ")));
        journal.notice << QStringLiteral("The restore of the hives was not carried out, no hive was changed by it: %1")
                              .arg(restoreBroken.join(QStringLiteral("; ")));
    }
    std::vector<TTarget*> changed;
    for (TTarget& t : targets) {
        const QString shown = MachineFolder + QLatin1Char('/') + t.file;
        QStringList restoredParts; // parts a restore of this run puts back: older copies of them are stale
        const auto overlapsRestored = [&](const QString& inner) {
            return std::any_of(restoredParts.begin(), restoredParts.end(), [&](const QString& p) {
                return p.isEmpty() || inner.isEmpty() || SameText(p, inner) ||
                       inner.startsWith(p + QLatin1Char('\\'), Qt::CaseInsensitive) ||
                       p.startsWith(inner + QLatin1Char('\\'), Qt::CaseInsensitive);
            });
        };
        bool spliced = false;
        for (const std::size_t i : t.records) {
            const TPending& r = records[i];
            journal.used << r.replacement;
            if (r.IsRestore() && !restoreBroken.isEmpty())
                continue;
            if (!r.IsRestore() && overlapsRestored(r.innerPath)) {
                report << QStringLiteral("dropped: a restore of %1 was recorded before its compaction").arg(shown);
                journal.notice << QStringLiteral("%1 was not replaced by its compacted copy: a restore recorded "
                                                 "earlier replaced it first. Compact it again.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            if (!r.IsRestore() && r.stamp != t.stamp) {
                report << QStringLiteral("dropped: %1 changed after its copy was made; it is kept").arg(shown);
                journal.notice << QStringLiteral("%1 was not replaced by its compacted copy: it changed after the "
                                                 "compaction, and the copy would lose that change. Compact it again.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            if (!broken[i].isEmpty()) {
                report << QStringLiteral("dropped: %1").arg(broken[i]);
                journal.notice << QStringLiteral("%1 was not replaced: the file to replace it by does not belong "
                                                 "there or does not load.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            Splice(t.live->hive, copies[i]->hive, r.innerPath);
            spliced = true;
            if (r.IsRestore()) {
                restoredParts << r.innerPath;
                if (!r.title.isEmpty() && !journal.applied.contains(QStringLiteral("restore\t") + r.title))
                    journal.applied << QStringLiteral("restore\t") + r.title;
                journal.applied << QStringLiteral("replaced\t%1\t%2\t%3").arg(t.file, r.innerPath, r.name);
            } else {
                journal.applied << QStringLiteral("compacted\t%1\t%2").arg(t.file, r.innerPath);
            }
        }
        if (spliced)
            changed.push_back(&t);
    }

    // The new files are written beside the old ones and must load before any is put in place; the
    // files as they were stay in the queue's folder until the next replacement of them.
    const auto dropTemps = [&] {
        for (std::size_t i = 0; i < journal.renames.size(); ++i)
            changed[i]->folder.Remove(journal.renames[i].temp);
    };
    for (TTarget* t : changed) {
        const QByteArray text = reg::WriteHive(t->live->hive);
        TParsedHive check;
        QString tempName;
        QString previous = QStringLiteral("previous-") + QString(t->file).replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!ParseText(text, t->file, check)) {
            why = QStringLiteral("the new %1 does not load (%2)").arg(t->file, check.error);
        } else if (pending.Write(previous, t->before, &why) &&
                   t->folder.WriteTemporary(t->name, text, &tempName, &why)) {
            journal.renames.push_back({SplitRelative(t->file).first, tempName, t->name, Digest(text), t->stamp});
            continue;
        }
        dropTemps();
        report << QStringLiteral("not replaced: %1").arg(why);
        AddNotice(pending,
                  {QStringLiteral("The hives were not replaced: %1. It is tried again at the next opening.").arg(why)});
        return false;
    }
    for (const TTarget* t : changed)
        t->folder.Sync();
    // Decided: from the journal on, the next opening completes what a kill interrupts. The registry
    // store completes the renames in the machine folder itself when it is first to see them.
    if (!pending.Write(kApplyJournalName, journal.Text(), &why)) {
        dropTemps();
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    QByteArray storeNote;
    const QString machineReal = QFileInfo(MachineFolder).canonicalFilePath();
    for (const TRename& r : journal.renames)
        if (r.folder.isEmpty() && !machineReal.isEmpty())
            storeNote += QFile::encodeName(machineReal) + '\t' + QFile::encodeName(r.temp) + '\t' +
                         QFile::encodeName(r.name) + '\n';
    if (journal.renames.size() > 1 && !storeNote.isEmpty())
        (void)machine.Write(kStoreRenameJournal, storeNote, nullptr);
    bool gaveUp = false;
    // (What was replaced is reported from the journal, as an opening after a kill reports it.)
    if (!CompleteApply(machine, pending, report, &gaveUp))
        return false;
    RemoveUnqueued(pending, {});
    return !gaveUp;
}

} // namespace

bool ApplyPendingHiveReplacements(const QString& MachineFolder, QStringList* Report)
{
    QStringList local;
    QStringList& report = Report ? *Report : local;
    QString why;
    const TSafeFolder machine = TSafeFolder::Open(MachineFolder, &why);
    if (!machine.IsOpen()) {
        // A machine folder that is not there has nothing queued.
        const QFileInfo pending(PendingHivesFolder(MachineFolder));
        if (!pending.exists() && !pending.isSymLink())
            return true;
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    const bool done = ApplyQueue(MachineFolder, machine, report);
    // What dead writers left goes, unless a replacement still waits on its files (its journal stays
    // when it could not be completed) or a Wine server may be writing.
    const TSafeFolder pending = machine.Sub(kPendingName, false);
    if (!pending.Has(kApplyJournalName) && !WineServerRunsFor(MachineFolder))
        for (const QString& name : RemoveDeadWritersFiles(machine))
            report << QStringLiteral("removed: %1, left by a writer that was stopped").arg(name);
    return done;
}

QStringList TakePendingHiveNotice(const QString& MachineFolder)
{
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen() || !pending.Has(kNoticeName))
        return {};
    QByteArray text;
    QString why;
    if (!pending.Read(kNoticeName, kMaxQueueFileBytes, &text, &why))
        qWarning("The notice of the hive replacements cannot be read: %s", qUtf8Printable(why));
    QStringList lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line);
    pending.Remove(kNoticeName);
    if (pending.Has(kNoticeName))
        qWarning("The notice of the hive replacements cannot be removed: %s",
                 qUtf8Printable(pending.PathOf(kNoticeName)));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// THiveList

} // namespace cvn
