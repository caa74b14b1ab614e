#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"
#include "platform/uMachine.h"

#include <QFileInfo>

#include <algorithm>

namespace cvn {

using namespace hivelist;

namespace {

bool PartsOverlap(const QString& a, const QString& b)
{
    return a.isEmpty() || b.isEmpty() || SameText(a, b) || a.startsWith(b + QLatin1Char('\\'), Qt::CaseInsensitive) ||
           b.startsWith(a + QLatin1Char('\\'), Qt::CaseInsensitive);
}

QString PartText(const QString& file, const QString& innerPath)
{
    return innerPath.isEmpty() ? file : QStringLiteral("%1 \\%2").arg(file, innerPath);
}

bool Recordable(const QString& text)
{
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

} // namespace

namespace {

const QString kNothingRestored =
    QStringLiteral("nothing was restored: a restore replaces all the chosen hives or none");

/// Whether a stamp is one the index can hold: the 64 hex digits of a digest.
bool IsStamp(const QByteArray& stamp)
{
    return stamp.size() == 64 && std::all_of(stamp.begin(), stamp.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// The one writer of the queue's records: restores (all or none) and compactions (each copy that
/// loads) alike.
TQueueResult QueueReplacements(const QString& MachineFolder, const TRestoreRequest& Request, bool compaction)
{
    TQueueResult result;
    const auto refuse = [&](const QStringList& lines) {
        result.Errors << lines;
        if (!compaction)
            result.Errors << kNothingRestored;
        result.Queued.clear();
        result.QueuedHives.clear();
        return result;
    };
    if (Request.Hives.empty())
        return refuse({QStringLiteral("no hive was chosen")});
    QString why;
    const TSafeFolder machine = TSafeFolder::Open(MachineFolder, &why);
    const TSafeFolder pending = machine.Sub(kPendingName, true, &why);
    if (!pending.IsOpen())
        return refuse({why});
    // One queue for every process of the machine: it is read and written whole under its lock.
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    if (!queueLock.Held())
        return refuse({QStringLiteral("%1 cannot be locked (%2)").arg(pending.Path(), queueLock.Error())});
    // Whatever holds the queue up takes a new replacement with it: refused, said on one line.
    const auto blocked = [&](const QString& reason) {
        result.Errors << (compaction ? QStringLiteral("nothing was queued: %1")
                                     : QStringLiteral("nothing was restored: %1"))
                             .arg(reason);
        return result;
    };
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(pending, &damaged, &why);
    if (damaged)
        return blocked(
            QStringLiteral("the queue is damaged (%1); it is put aside the next time the machine is opened").arg(why));
    if (const QString blocker = QueueBlocker(machine, pending, records); !blocker.isEmpty())
        return blocked(blocker);
    const std::size_t queuedBefore = records.size();

    QStringList errors;
    std::vector<QByteArray> texts;
    std::vector<QString> inPlace; // a compacted copy already in the queue's folder: used as it is
    std::vector<bool> good;
    std::vector<QByteArray> partDigests; // what each restored part holds now; empty when it cannot be told
    for (std::size_t i = 0; i < Request.Hives.size(); ++i) {
        const THiveReplacement& h = Request.Hives[i];
        const QString name = h.Name.isEmpty() ? PartText(h.File, h.InnerPath) : h.Name;
        texts.emplace_back();
        inPlace.emplace_back();
        good.push_back(false);
        partDigests.emplace_back();
        if (!TSafeName::Make(h.File).IsValid() || !Recordable(h.File) || !Recordable(h.InnerPath)) {
            errors << QStringLiteral("%1: its file %2 lies outside the machine or its name cannot be recorded")
                          .arg(ShownPath(name), ShownPath(h.File));
            continue;
        }
        // The opening replaces nothing but the machine's hive files.
        if (!IsQueueTarget(machine, MachineFolder, h.File)) {
            errors << QStringLiteral("%1: its file %2 is no hive file of the machine")
                          .arg(ShownPath(name), ShownPath(h.File));
            continue;
        }
        if (compaction && !IsStamp(h.Stamp)) {
            // Without the digest of the hive it was made from, a copy could undo a later change.
            errors << QStringLiteral("%1: its compacted copy has no record of the hive it was made from: compact it "
                                     "again")
                          .arg(name);
            continue;
        }
        // A second restore of a hive before the first was carried out would drop one of them unseen.
        if (!compaction && std::any_of(records.begin(), records.end(), [&](const TPending& q) {
                return q.IsRestore() && q.file == h.File && PartsOverlap(q.innerPath, h.InnerPath);
            })) {
            errors << QStringLiteral("%1: a restore of it is queued already; it is carried out the next time the "
                                     "machine is opened")
                          .arg(name);
            continue;
        }
        // Parts of one file may nest (a user's hive and its classes inside it); the same part twice may not.
        if (std::any_of(
                Request.Hives.begin(), Request.Hives.begin() + std::ptrdiff_t(i),
                [&](const THiveReplacement& o) { return o.File == h.File && SameText(o.InnerPath, h.InnerPath); })) {
            errors << QStringLiteral("%1: the %2 names it twice")
                          .arg(name, compaction ? QStringLiteral("compaction") : QStringLiteral("restore"));
            continue;
        }
        QByteArray& bytes = texts.back();
        const QString sourceName = QFileInfo(h.Source).fileName();
        const bool own = compaction && IsCopyName(sourceName) && sourceName.startsWith(QLatin1String("compact-")) &&
                         (h.Source == pending.PathOf(sourceName) ||
                          h.Source == pending.StablePath() + QLatin1Char('/') + sourceName);
        bool missing = false;
        const bool read =
            own ? pending.Read(sourceName, reg::kMaxHiveBytes, &bytes, &why, &missing)
                : !h.Source.isEmpty() && TSafeFolder::ReadPath(h.Source, reg::kMaxHiveBytes, &bytes, &why, &missing);
        if (!read) {
            errors << (compaction ? (missing || h.Source.isEmpty()
                                         ? QStringLiteral("%1 has no compacted copy: compact it first").arg(name)
                                         : QStringLiteral("%1: its compacted copy does not load (%2)").arg(name, why))
                                  : (missing || h.Source.isEmpty()
                                         ? QStringLiteral("%1: nothing to replace it by").arg(name)
                                         : QStringLiteral("%1: its backup cannot be used (%2)").arg(name, why)));
            continue;
        }
        TParsedHive parsed;
        if (!ParseText(bytes, h.Source, parsed)) {
            errors << (compaction ? QStringLiteral("%1: its compacted copy does not load (%2)")
                                  : QStringLiteral("%1: its backup does not load (%2)"))
                          .arg(name, parsed.error);
            continue;
        }
        // The backup of another hive in this one's place would replace the wrong keys.
        const auto [folder, fileName] = SplitRelative(h.File);
        const TSafeFolder target = machine.Sub(folder, false, &why);
        if (!target.IsOpen()) {
            // The opening would find no way to it either: a link or a folder that is gone on its path.
            errors << QStringLiteral("%1: its file %2 cannot be reached (%3)").arg(name, h.File, why);
            continue;
        }
        QByteArray live;
        bool liveMissing = false;
        const bool liveRead = target.Read(fileName, reg::kMaxHiveBytes, &live, nullptr, &liveMissing);
        // Noted so that the opening tells what is written to the part from now on and not restored.
        if (!compaction && (liveRead || liveMissing))
            partDigests.back() = PartDigest(liveRead ? &live : nullptr, h.InnerPath);
        if (liveRead && !Fits(RelativeToOf(live), parsed.hive.relativeTo, h.InnerPath)) {
            errors << QStringLiteral("%1: %2 is no %3 of this hive")
                          .arg(name, h.Source,
                               compaction ? QStringLiteral("compacted copy") : QStringLiteral("backup"));
            continue;
        }
        if (own) {
            inPlace.back() = sourceName;
            bytes.clear();
        }
        good.back() = true;
    }
    if (!compaction && !errors.isEmpty())
        return refuse(errors);

    // A copy of our own of each: the sources may change before the machine is opened again.
    QStringList written;
    std::map<QString, TQueuedPart> parts = compaction ? std::map<QString, TQueuedPart>() : ReadQueuedParts(pending);
    const auto dropWritten = [&] {
        for (const QString& n : written)
            pending.Remove(n);
        pending.Sync();
    };
    for (std::size_t i = 0; i < Request.Hives.size(); ++i) {
        if (!good[i])
            continue;
        const THiveReplacement& h = Request.Hives[i];
        const QString sourceName = QFileInfo(h.Source).fileName();
        const QString kind = compaction ? QStringLiteral("compact") : QStringLiteral("restore");
        TPending r{
            h.File,
            h.InnerPath,
            !inPlace[i].isEmpty()
                ? inPlace[i]
                : FreeName(pending, records, kind,
                           sourceName.isEmpty() || !Recordable(sourceName) ? SplitRelative(h.File).second : sourceName),
            compaction ? h.Stamp : QByteArray(),
            compaction ? QString() : Request.Title,
            compaction ? QString() : h.Name};
        if (inPlace[i].isEmpty()) {
            if (!pending.Write(r.replacement, texts[i], &why)) {
                dropWritten();
                return refuse(
                    {QStringLiteral("%1: %2").arg(h.Name.isEmpty() ? PartText(h.File, h.InnerPath) : h.Name, why)});
            }
            written << r.replacement;
        }
        if (!compaction && !partDigests[i].isEmpty())
            parts[r.replacement] = {Digest(texts[i]), partDigests[i]};
        records.push_back(r);
        result.Queued << PartText(h.File, h.InnerPath);
        result.QueuedHives.push_back(i);
    }
    if (!compaction && records.size() > queuedBefore) {
        // Written before the index: a record is never queued with what its part held left unnoted.
        std::erase_if(parts, [&](const auto& entry) {
            return std::none_of(records.begin(), records.end(),
                                [&](const TPending& r) { return r.replacement == entry.first; });
        });
        if (!WriteQueuedParts(pending, parts, &why)) {
            dropWritten();
            return refuse(QStringList(errors) << why);
        }
    }
    if (records.size() > queuedBefore && !WriteIndex(pending, records, &why)) {
        dropWritten();
        return refuse(QStringList(errors) << why);
    }
    result.Errors = errors;
    result.Ok = errors.isEmpty();
    return result;
}

} // namespace

TQueueResult QueueRestore(const QString& MachineFolder, const TRestoreRequest& Request)
{
    for (const THiveReplacement& h : Request.Hives)
        if (!h.Stamp.isEmpty())
            return {false,
                    {QStringLiteral("%1: a restore replaces its hive whatever it holds; it takes no stamp")
                         .arg(h.Name.isEmpty() ? PartText(h.File, h.InnerPath) : h.Name),
                     kNothingRestored},
                    {},
                    {}};
    // What this process changed and has not written yet is the registry the restore replaces: written
    // first, so that what the parts hold now is noted with it and never taken for a later change.
    if (TMachine::HasCurrent() && TMachine::Current().Folder() == MachineFolder) {
        TRegistryStore& store = TMachine::Current().Registry();
        if (QString why; store.ReadOnlyReason().isEmpty() && !store.Flush(&why))
            qWarning("the changes not saved yet could not be written before the restore was queued: %s",
                     qUtf8Printable(why));
    }
    return QueueReplacements(MachineFolder, Request, false);
}

TQueueResult QueueCompaction(const QString& MachineFolder, const TRestoreRequest& Request)
{
    return QueueReplacements(MachineFolder, Request, true);
}

QStringList WaitingRestores(const QString& MachineFolder)
{
    // Read without the queue's lock: the index is replaced whole, and a look must never wait.
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    QStringList restores;
    if (!pending.IsOpen())
        return restores;
    for (const TPending& r : ReadIndex(pending)) {
        if (!r.IsRestore())
            continue;
        // Shown as the index holds it, every unprintable character escaped: any program of the machine may
        // have written it.
        const QString what = ShownPath(!r.title.isEmpty()  ? r.title
                                       : !r.name.isEmpty() ? r.name
                                                           : PartText(r.file, r.innerPath));
        if (!restores.contains(what))
            restores << what;
    }
    return restores;
}

TOpeningReport AppliedAtOpening(const QString& MachineFolder)
{
    TOpeningReport report;
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen())
        return report;
    {
        const TRegistryStore::TFolderLock queueLock(pending.Fd());
        QByteArray text;
        QString why;
        bool missing = false;
        if (!pending.Read(kAppliedName, kMaxQueueFileBytes, &text, &why, &missing) && !missing) {
            // Put aside, and told through the notice, so that it is told until it is shown (a folder in
            // its place could not be removed).
            const QString aside = SetAside(pending, kAppliedName);
            AddNotice(pending, {QStringLiteral("What the opening of the machine carried out cannot be read: %1%2")
                                    .arg(why, aside.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral("; it is kept as %1").arg(pending.PathOf(aside)))});
            text.clear();
        }
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty() || line.startsWith(kToldMark))
                continue;               // a telling's mark stays until its opening is complete
            report.AppliedRead << line; // a line that tells nothing is taken out with the rest
            QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
            for (QString& field : f)
                field = ShownPath(field); // shown, from a file any program of the machine may write
            if (f.size() == 2 && f[0] == QLatin1String("restore"))
                report.Restores << f[1];
            else if (f.size() == 3 && f[0] == QLatin1String("replaced"))
                report.Restored << PartText(f[1], f[2]);
            else if (f.size() == 4 && f[0] == QLatin1String("replaced"))
                report.Restored << (f[3].isEmpty() ? PartText(f[1], f[2]) : f[3]);
            else if (f.size() == 3 && f[0] == QLatin1String("compacted"))
                report.Compacted << PartText(f[1], f[2]);
        }
    }
    report.Notice << PendingHiveNotice(MachineFolder, &report.NoticeRead, &report.NoticeOutsideQueue);
    return report;
}

void AcknowledgeOpeningReport(const QString& MachineFolder, const TOpeningReport& Shown)
{
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen())
        return;
    if (!Shown.AppliedRead.isEmpty()) {
        const TRegistryStore::TFolderLock queueLock(pending.Fd());
        RemoveLines(pending, kAppliedName, Shown.AppliedRead);
    }
    AcknowledgeHiveNotice(MachineFolder, Shown.NoticeRead);
}

TOpeningReport TakeAppliedAtOpening(const QString& MachineFolder)
{
    TOpeningReport report = AppliedAtOpening(MachineFolder);
    AcknowledgeOpeningReport(MachineFolder, report);
    return report;
}

} // namespace cvn
