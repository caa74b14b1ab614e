#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"

#include "platform/uBootFileChanges.h"
#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uRenameJournal.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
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

/// Whether what an opening put in place while a Wine server started waits for its check.
bool WaitsForAnyCheck(const TSafeFolder& pending)
{
    if (!pending.IsOpen())
        return false;
    const QStringList names = pending.Names();
    return std::any_of(names.begin(), names.end(), [](const QString& n) {
        return n.startsWith(kUncheckedPrefix) && n.endsWith(QLatin1String(".txt"));
    });
}

/// One hive file the queue changes, found in its folder without following a link and read as it is now.
struct TTarget
{
    QString file; ///< relative to the machine
    QString name;
    TSafeFolder folder;
    QString unreachable;  ///< why the file cannot be replaced at all (its folder gone or a link, no regular file)
    bool missing = false; ///< no file of that name: a restore makes it
    QString damaged;      ///< why the file does not load: a restore replaces it, a compaction cannot
    QString place;        ///< the path its keys are relative to
    QByteArray before;
    QByteArray stamp; ///< the digest of `before`; "-" for a missing file
    std::unique_ptr<TParsedHive> live;
    std::vector<std::size_t> records;
    std::vector<TPending> carried; ///< the records carried out, in the queue's order
    TPriorFacts prior;             ///< what the opening tells of the file once it is replaced
    QString carriedOnKept;         ///< the line telling the replacement carried out on another writer's text
    QString keptFirst;             ///< where that writer's text is kept

    bool Loaded() const { return unreachable.isEmpty() && !missing && damaged.isEmpty(); }
};

/// Carries the queue out at an opening of the machine (see `ApplyPendingHiveReplacements`), one named
/// step after another: each goes on, or ends the run with its result.
class TQueueRun
{
public:
    TQueueRun(const QString& machineFolder, const TSafeFolder& machine, QStringList& report)
        : m_machineFolder(machineFolder), m_machine(machine), m_report(report)
    {
    }

    bool Run()
    {
        if (OpenQueue() && CompleteDecidedReplacement() && CheckWhatWasPutIn() && CarryOut(true))
            CarryOutAgain();
        TellPartlyCarriedOut();
        return m_result;
    }

private:
    /// One pass over the queue as it is now; the first takes the folders' locks, which a later pass keeps.
    /// True when the pass ended as it should.
    bool CarryOut(bool first)
    {
        if (ReadRecords() && FindTargets() && (!first || LockTargets()) && ReadTargets() && LoadCopies() && Decide() &&
            WriteNewFiles())
            (void)Commit();
        return m_result;
    }

    /// A hive file another writer changed after the pass decided is carried out once more, at this opening,
    /// by the queue's road for a change made after queueing (its text kept and told), unless a Wine server
    /// runs now; a file changed once more stays queued with its copy for the next opening.
    void CarryOutAgain()
    {
        if (m_lateChanged.isEmpty())
            return;
        if (WineServerRunsFor(m_machineFolder)) {
            m_partReason = QStringLiteral("a Wine server runs for %1").arg(m_machineFolder);
            m_report << QStringLiteral("not replaced: %1").arg(m_partReason);
            m_result = false;
            return;
        }
        const QStringList changed = m_lateChanged;
        // What the first pass held goes; its locks stay (this process holds them already).
        m_changed.clear();
        m_targets.clear();
        m_copies.clear();
        m_records.clear();
        m_broken.clear();
        m_restoreBroken.clear();
        m_notice.clear();
        m_journal = {};
        m_facts.clear();
        m_queuedParts.clear();
        m_copyDigests.clear();
        m_lateChanged.clear();
        m_changedFirst = changed;
        if (CarryOut(false) && !m_lateChanged.isEmpty()) {
            m_partReason = QStringLiteral("another program changed it again while it was put back");
            m_result = false;
        } else if (!m_result && m_partReason.isEmpty()) {
            m_partReason = QStringLiteral("it could not be put back at this opening");
        }
    }

    /// The checks still to make, by name.
    QStringList CheckNames() const
    {
        QStringList names = m_pending.Names();
        names.removeIf(
            [](const QString& n) { return !n.startsWith(kUncheckedPrefix) || !n.endsWith(QLatin1String(".txt")); });
        return names;
    }

    /// What this opening put back of each restore (by title), from the queue before and after a replacement;
    /// put in while a Wine server started where the replacement left a new check (`checksBefore` those before).
    void NotePutBack(const std::vector<TPending>& before, const QStringList& checksBefore)
    {
        bool damaged = false;
        const std::vector<TPending> after = ReadIndex(m_pending, &damaged);
        if (damaged)
            return;
        const QStringList checks = CheckNames();
        const bool unchecked =
            std::any_of(checks.begin(), checks.end(), [&](const QString& n) { return !checksBefore.contains(n); });
        for (const TPending& r : before)
            if (r.IsRestore() && std::none_of(after.begin(), after.end(),
                                              [&](const TPending& a) { return a.replacement == r.replacement; }))
                m_putBack[r.title][unchecked ? 1 : 0]
                    << (r.name.isEmpty() ? PartName(r.file, r.innerPath) : ShownPath(r.name));
    }

    /// A restore this opening put back in part, the rest of it still queued, is told so in words.
    void TellPartlyCarriedOut()
    {
        if (m_putBack.empty() || !m_pending.IsOpen())
            return;
        bool damaged = false;
        const std::vector<TPending> queued = ReadIndex(m_pending, &damaged);
        if (damaged)
            return;
        const QString list = QStringLiteral(", ");
        QStringList lines;
        for (const auto& [title, parts] : m_putBack) {
            QStringList rest;
            QStringList files;
            for (const TPending& r : queued) {
                if (!r.IsRestore() || r.title != title)
                    continue;
                rest << (r.name.isEmpty() ? PartName(r.file, r.innerPath) : ShownPath(r.name));
                const QString kept = m_pending.PathOf(QString(r.file).replace(QLatin1Char('/'), QLatin1Char('_')) +
                                                      QStringLiteral(".changed-<n>"));
                if (!files.contains(kept))
                    files << kept;
            }
            if (rest.isEmpty())
                continue;
            QStringList done;
            for (int unchecked : {0, 1}) {
                QStringList shown = parts[unchecked];
                shown.removeDuplicates();
                if (shown.isEmpty())
                    continue;
                done << (unchecked ? QStringLiteral("%1 %2 put in place while a Wine server started (the next start "
                                                    "checks what the hives hold)")
                                   : QStringLiteral("%1 %2 put back"))
                            .arg(shown.join(list), shown.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
            }
            lines << QStringLiteral("The restore%1 was carried out only in part: %2; %3 %4 still queued, as %5. The "
                                    "rest is carried out the next time the machine is opened, over what is written "
                                    "to the registry until then; what it replaces of that is kept as %6.")
                         .arg(title.isEmpty() ? QString() : QStringLiteral(" of ") + ShownPath(title),
                              done.join(QStringLiteral("; ")), rest.join(list),
                              rest.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                              m_partReason.isEmpty() ? QStringLiteral("it could not be put back at this opening")
                                                     : m_partReason,
                              files.join(list));
        }
        if (lines.isEmpty())
            return;
        m_report << lines;
        AddNotice(m_pending, lines);
    }

    /// Ends the run with `result`; false, so that no later step runs.
    bool End(bool result)
    {
        m_result = result;
        return false;
    }

    QString Shown(const TTarget& t) const { return m_machineFolder + QLatin1Char('/') + ShownPath(t.file); }

    /// The queue's folder, locked, when something is queued and no Wine server owns the hive files.
    bool OpenQueue()
    {
        if (!m_machine.Has(kPendingName))
            return End(true);
        QString why;
        m_pending = m_machine.Sub(kPendingName, false, &why);
        if (!m_pending.IsOpen()) {
            // A link or a file in its place: nothing it holds is ours to carry out.
            m_report << QStringLiteral("not replaced: %1").arg(why);
            return End(false);
        }
        if (!m_pending.Has(kIndexName) && !m_pending.Has(kApplyJournalName) && !WaitsForAnyCheck(m_pending)) {
            // Nothing queued: what killed or ended runs left goes.
            RemoveUnqueued(m_pending, {});
            return End(true);
        }
        if (WineServerRunsFor(m_machineFolder)) {
            // The server owns the hive files now and would write its own over ours.
            m_report << QStringLiteral("not replaced: a Wine server runs for %1").arg(m_machineFolder);
            return End(false);
        }
        m_queueLock = std::make_unique<TRegistryStore::TFolderLock>(m_pending.Fd());
        if (!m_queueLock->Held()) {
            m_report
                << QStringLiteral("not replaced: %1 cannot be locked (%2)").arg(m_pending.Path(), m_queueLock->Error());
            return End(false);
        }
        return true;
    }

    /// A replacement killed after it was decided is completed (or given up, or its journal put aside) first.
    bool CompleteDecidedReplacement()
    {
        if (!m_pending.Has(kApplyJournalName))
            return true;
        QString why;
        const auto locks = LockAll({&m_machine}, &why);
        if (locks.empty()) {
            m_report << QStringLiteral("not replaced: %1").arg(why);
            return End(false);
        }
        bool gaveUp = false;
        const std::vector<TPending> before = ReadIndex(m_pending);
        const QStringList checksBefore = CheckNames();
        if (!CompleteApply(m_machine, m_machineFolder, m_pending, m_report, &gaveUp, nullptr, nullptr, &m_changedFirst))
            return End(false);
        if (!gaveUp)
            NotePutBack(before, checksBefore);
        return true;
    }

    /// What earlier openings put in place while a Wine server started is checked once there is none.
    bool CheckWhatWasPutIn() { return CheckPutInPlace(m_machine, m_machineFolder, m_pending, m_report) || End(false); }

    /// The records; nothing of a damaged queue is carried out: a part of a restore would mix the registry.
    bool ReadRecords()
    {
        bool damaged = false;
        QString why;
        m_records = ReadIndex(m_pending, &damaged, &why);
        if (damaged) {
            const QString aside = SetAside(m_pending, kIndexName);
            const QString kept = aside.isEmpty()
                                     ? QStringLiteral("it was removed")
                                     : QStringLiteral("it is kept as %1 for inspection").arg(m_pending.PathOf(aside));
            m_report << QStringLiteral("not replaced: the queue is damaged (%1); %2").arg(why, kept);
            AddNotice(m_pending,
                      {QStringLiteral("The queued hive replacements were not carried out, no hive was changed: "
                                      "the queue is damaged (%1); %2.")
                           .arg(why, kept)});
            RemoveUnqueued(m_pending, {});
            return End(false);
        }
        if (m_records.empty()) {
            RemoveUnqueued(m_pending, {});
            return End(WriteIndex(m_pending, {}, &why));
        }
        m_queuedParts = ReadQueuedParts(m_pending);
        return true;
    }

    /// The hive files the records change, each in its folder opened without following a link. A folder
    /// that cannot be opened so (gone, or reached through a link) makes its records impossible.
    bool FindTargets()
    {
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            auto it = std::find_if(m_targets.begin(), m_targets.end(),
                                   [&](const TTarget& t) { return t.file == m_records[i].file; });
            if (it == m_targets.end()) {
                TTarget t;
                t.file = m_records[i].file;
                const auto [folder, name] = SplitRelative(t.file);
                t.name = name;
                t.folder = m_machine.Sub(folder, false, &t.unreachable);
                if (t.folder.IsOpen())
                    t.unreachable.clear();
                else if (t.unreachable.isEmpty())
                    t.unreachable = QStringLiteral("its folder cannot be opened");
                // The queue replaces hive files only, whatever a record planted in it names.
                if (t.unreachable.isEmpty() && !IsQueueTarget(m_machine, m_machineFolder, t.file)) {
                    t.unreachable = QStringLiteral("it is no hive file of the machine");
                    t.folder = TSafeFolder();
                }
                m_targets.push_back(std::move(t));
                it = m_targets.end() - 1;
            }
            it->records.push_back(i);
        }
        return true;
    }

    /// Every save of those folders is kept out until the replacement is decided and made.
    bool LockTargets()
    {
        std::vector<const TSafeFolder*> folders{&m_machine};
        for (const TTarget& t : m_targets)
            if (t.folder.IsOpen())
                folders.push_back(&t.folder);
        QString why;
        m_locks = LockAll(folders, &why);
        if (m_locks.empty()) {
            m_report << QStringLiteral("not replaced: %1").arg(why);
            return End(false);
        }
        return true;
    }

    /// Each hive file as it is now: loaded, missing, damaged, or no regular file within the cap.
    bool ReadTargets()
    {
        for (TTarget& t : m_targets) {
            t.live = std::make_unique<TParsedHive>();
            t.stamp = "-";
            if (!t.unreachable.isEmpty())
                continue;
            QString why;
            bool missing = false;
            if (!t.folder.Read(t.name, reg::kMaxHiveBytes, &t.before, &why, &missing)) {
                t.missing = missing;
                if (!missing)
                    t.unreachable = why;
                continue;
            }
            t.stamp = Digest(t.before);
            if (!ParseText(t.before, t.folder.PathOf(t.name), *t.live))
                t.damaged = t.live->error;
            // A file that does not load keeps the place its heading names, as the check of the new file
            // before its rename reads it.
            t.place = t.damaged.isEmpty() ? t.live->hive.relativeTo : RelativeToOf(t.before);
        }
        return true;
    }

    /// Why record `i` cannot be carried out before its copy is read; empty when it can be tried.
    QString Impossible(const TTarget& t, const TPending& r) const
    {
        if (!t.unreachable.isEmpty())
            return QStringLiteral("%1 cannot be replaced (%2)").arg(Shown(t), t.unreachable);
        if (!r.IsRestore() && t.missing)
            return QStringLiteral("%1 is missing").arg(Shown(t));
        if (!r.IsRestore() && !t.damaged.isEmpty())
            return QStringLiteral("%1 does not load (%2)").arg(Shown(t), t.damaged);
        return {};
    }

    /// Every copy must load and belong where it goes. A hive file that is missing or does not load takes
    /// the place its restored copies name (each key path less the part it goes to), which must agree.
    bool LoadCopies()
    {
        m_copies.resize(m_records.size());
        m_broken.resize(m_records.size());
        for (TTarget& t : m_targets) {
            for (const std::size_t i : t.records) {
                const TPending& r = m_records[i];
                auto copy = std::make_unique<TParsedHive>();
                QByteArray text;
                QString why;
                if (const QString impossible = Impossible(t, r); !impossible.isEmpty())
                    m_broken[i] = impossible;
                else if (!m_pending.Read(r.replacement, reg::kMaxHiveBytes, &text, &why))
                    m_broken[i] = why;
                else if (m_copyDigests[r.replacement] = Digest(text);
                         !ParseText(text, m_pending.PathOf(r.replacement), *copy))
                    m_broken[i] = copy->error;
                else if (t.place.isEmpty() && !t.Loaded() && !PlaceOfCopy(copy->hive.relativeTo, r.innerPath, t.place))
                    m_broken[i] =
                        QStringLiteral("%1 does not belong in %2").arg(m_pending.PathOf(r.replacement), t.file);
                else if (!Fits(t.place, copy->hive.relativeTo, r.innerPath))
                    m_broken[i] =
                        QStringLiteral("%1 does not belong in %2").arg(m_pending.PathOf(r.replacement), t.file);
                m_copies[i] = std::move(copy);
                if (!m_broken[i].isEmpty() && r.IsRestore())
                    m_restoreBroken << m_broken[i];
            }
        }
        return true;
    }

    /// Which records are carried out: a restore whole or not at all, a compaction while its hive file is
    /// still the one it was made from and no restore of this run replaced it. What is dropped is told.
    bool Decide()
    {
        if (!m_restoreBroken.isEmpty()) {
            const QString why = m_restoreBroken.join(QStringLiteral("; "));
            m_report << QStringLiteral("dropped: the restore was not carried out: %1").arg(why);
            QStringList putBack;
            for (const auto& [title, parts] : m_putBack)
                putBack << parts[0] << parts[1];
            putBack.removeDuplicates();
            // Where this opening put back a part of it already, the registry holds that part.
            m_notice << (putBack.isEmpty()
                             ? QStringLiteral("The restore of the hives was not carried out, no hive was changed by "
                                              "it: %1. It is no longer queued.")
                                   .arg(why)
                             : QStringLiteral("The restore of the hives was carried out only in part: %1 %2 put back, "
                                              "the rest was not: %3. It is no longer queued.")
                                   .arg(putBack.join(QStringLiteral(", ")),
                                        putBack.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"), why));
        }
        for (TTarget& t : m_targets) {
            QStringList restoredParts; // parts a restore of this run puts back: older copies of them are stale
            for (const std::size_t i : t.records) {
                const TPending& r = m_records[i];
                if (r.IsRestore() ? !m_restoreBroken.isEmpty() : !Compacts(t, i, restoredParts))
                    continue;
                if (r.IsRestore())
                    restoredParts << r.innerPath;
                t.carried.push_back(r);
            }
            if (!t.carried.empty())
                m_changed.push_back(&t);
        }
        return true;
    }

    /// Whether the compacted copy of record `i` replaces its part; when not, says why.
    bool Compacts(const TTarget& t, std::size_t i, const QStringList& restoredParts)
    {
        const TPending& r = m_records[i];
        const bool restored = std::any_of(restoredParts.begin(), restoredParts.end(), [&](const QString& p) {
            return p.isEmpty() || r.innerPath.isEmpty() || SameText(p, r.innerPath) ||
                   r.innerPath.startsWith(p + QLatin1Char('\\'), Qt::CaseInsensitive) ||
                   p.startsWith(r.innerPath + QLatin1Char('\\'), Qt::CaseInsensitive);
        });
        if (restored) {
            m_report << QStringLiteral("dropped: a restore of %1 was recorded before its compaction").arg(Shown(t));
            m_notice << QStringLiteral("%1 was not replaced by its compacted copy: a restore recorded "
                                       "earlier replaced it first. Compact it again.")
                            .arg(PartName(t.file, r.innerPath));
            return false;
        }
        if (!m_broken[i].isEmpty()) {
            m_report << QStringLiteral("dropped: %1").arg(m_broken[i]);
            m_notice << QStringLiteral("%1 was not replaced by its compacted copy: %2.")
                            .arg(PartName(t.file, r.innerPath), m_broken[i]);
            return false;
        }
        if (r.stamp != t.stamp) {
            m_report << QStringLiteral("dropped: %1 changed after its copy was made; it is kept").arg(Shown(t));
            m_notice << QStringLiteral("%1 was not replaced by its compacted copy: it changed after the "
                                       "compaction, and the copy would lose that change. Compact it again.")
                            .arg(PartName(t.file, r.innerPath));
            return false;
        }
        return true;
    }

    /// The parts of `t` its restores put back that changed after they were queued, as the notice names
    /// them; none for a restore queued without a note of what its part held.
    QStringList PartsChangedSinceQueued(const TTarget& t) const
    {
        QStringList changed;
        for (const TPending& r : t.carried) {
            const auto noted = m_queuedParts.find(r.replacement);
            const auto copy = m_copyDigests.find(r.replacement);
            if (!r.IsRestore() || noted == m_queuedParts.end() || copy == m_copyDigests.end() ||
                noted->second.copyDigest != copy->second)
                continue;
            // The file as loaded already, unless the whole file or a file that does not load is told.
            const QByteArray now = t.Loaded() && !r.innerPath.isEmpty()
                                       ? PartDigest(t.live->hive, r.innerPath)
                                       : PartDigest(t.missing ? nullptr : &t.before, r.innerPath);
            if (now != noted->second.partDigest)
                changed << (r.name.isEmpty() ? PartName(t.file, r.innerPath) : ShownPath(r.name));
        }
        return changed;
    }

    /// The files as they were go into the queue's folder: the previous text of each (until the next
    /// replacement of it), and for good under a name of its own a file that did not load, one whose
    /// restored part changed after the restore was queued (in place of its previous text), or one another
    /// writer changed before a killed run could replace it.
    bool KeepBefore(TTarget& t, QString* why)
    {
        if (t.missing)
            return true;
        const QString flat = QString(t.file).replace(QLatin1Char('/'), QLatin1Char('_'));
        const TSafeName previous = TSafeName::MakeSingle(QStringLiteral("previous-") + flat, why);
        if (!previous.IsValid())
            return false;
        const QStringList changedParts = PartsChangedSinceQueued(t);
        if (changedParts.isEmpty()) {
            if (!m_pending.Write(previous, t.before, why))
                return false;
            if (m_changedFirst.contains(t.file) && !KeepMachinesText(t, why))
                return false;
        } else {
            const QString kept = KeepChangedText(m_pending, t.file, t.before, why);
            if (kept.isEmpty())
                return false;
            m_report << QStringLiteral("kept: %1 changed after its restore was queued; as it was in %2")
                            .arg(Shown(t), m_pending.PathOf(kept));
            m_notice << QStringLiteral("%1 changed after the restore was queued (by this program or another); those "
                                       "changes are not in the restored registry. The file %2 as it was before the "
                                       "restore is kept as %3.")
                            .arg(changedParts.join(QStringLiteral(", ")), Shown(t), m_pending.PathOf(kept));
            if (m_changedFirst.contains(t.file))
                TellMachinesText(t, kept);
        }
        if (t.damaged.isEmpty())
            return true;
        t.prior.kept = KeepUnderFreeName(t, flat + kDamagedSuffix, why);
        return !t.prior.kept.isEmpty();
    }

    /// Writes the file `t` as it was into the queue's folder under the first free name "<base><n>";
    /// that name, or empty with `why`.
    QString KeepUnderFreeName(const TTarget& t, const QString& base, QString* why)
    {
        for (int n = 1; n < 1000; ++n) {
            const TSafeName name = TSafeName::MakeSingle(base + QString::number(n), why);
            if (!name.IsValid())
                return {};
            if (m_pending.Has(name))
                continue;
            if (!m_pending.Write(name, t.before, why))
                return {};
            return name.Text();
        }
        *why = QStringLiteral("no name is free in %1 to keep %2 as it was").arg(m_pending.Path(), Shown(t));
        return {};
    }

    /// What another writer put in a file before a killed run could replace it is kept for good under a
    /// name of its own and named in the notice: the run now carries the file's records out on it.
    bool KeepMachinesText(TTarget& t, QString* why)
    {
        const QString kept = KeepChangedText(m_pending, t.file, t.before, why);
        if (kept.isEmpty())
            return false;
        TellMachinesText(t, kept);
        return true;
    }

    void TellMachinesText(TTarget& t, const QString& kept)
    {
        t.carriedOnKept =
            QStringLiteral("%1 was changed by another program before the queued replacement could be made; "
                           "the replacement was carried out on the file as that program left it, and the "
                           "file as it was is kept as %2.")
                .arg(Shown(t), m_pending.PathOf(kept));
        t.keptFirst = m_pending.PathOf(kept);
        m_notice << t.carriedOnKept;
    }

    void DropTemps()
    {
        for (std::size_t i = 0; i < m_journal.renames.size(); ++i)
            m_changed[i]->folder.Remove(m_journal.renames[i].temp);
    }

    /// The new files are written beside the old ones and must load before any is put in place.
    bool WriteNewFiles()
    {
        for (TTarget* t : m_changed) {
            QByteArray text;
            QString tempName;
            QString why;
            t->prior.missing = t->missing;
            if (!CarriedOutText(m_pending, t->folder.PathOf(t->name), t->missing ? nullptr : &t->before, t->carried,
                                text, &why, &t->prior.damaged)) {
                if (why.isEmpty())
                    why = QStringLiteral("the new %1 cannot be made").arg(t->file);
            } else if (KeepBefore(*t, &why) && t->folder.WriteTemporary(t->name, text, &tempName, &why)) {
                m_journal.renames.push_back({SplitRelative(t->file).first, tempName, t->name, Digest(text), t->stamp});
                m_facts.push_back(t->prior);
                continue;
            }
            DropTemps();
            m_report << QStringLiteral("not replaced: %1").arg(why);
            AddNotice(
                m_pending,
                {QStringLiteral("The hives were not replaced: %1. It is tried again at the next opening.").arg(why)});
            return End(false);
        }
        for (const TTarget* t : m_changed)
            t->folder.Sync();
        return true;
    }

    /// Decided: what is dropped is told and leaves the queue first, so that while the journal waits the
    /// queue holds only what it carries out. From the journal on, the next opening completes what a kill
    /// interrupts; only the queue's own journal notes its renames.
    bool Commit()
    {
        QString why;
        // The notice goes first: an opening killed before the queue is written carries it out again and
        // tells the same lines once.
        AddNotice(m_pending, m_notice);
        Step("noticed");
        std::vector<TPending> carried;
        for (const TPending& r : m_records)
            for (const TTarget* t : m_changed)
                if (t->file == r.file && std::any_of(t->carried.begin(), t->carried.end(),
                                                     [&](const TPending& c) { return c.replacement == r.replacement; }))
                    carried.push_back(r);
        if (carried.size() != m_records.size()) {
            if (!WriteIndex(m_pending, carried, &why)) {
                DropTemps();
                m_report << why;
                return End(false);
            }
            for (const TPending& r : m_records)
                if (std::none_of(carried.begin(), carried.end(),
                                 [&](const TPending& c) { return c.replacement == r.replacement; }))
                    m_pending.Remove(r.replacement);
            m_pending.Sync();
            Step("dropped");
        }
        if (m_journal.renames.empty()) {
            // Nothing is renamed, so nothing is journaled: a journal always records a replacement made.
            RemoveUnqueued(m_pending, {});
            return End(true);
        }
        if (!m_pending.Write(kApplyJournalName, m_journal.Text(), &why)) {
            DropTemps();
            m_report << QStringLiteral("not replaced: %1").arg(why);
            return End(false);
        }
        Step("journaled");
        bool gaveUp = false;
        const QStringList checksBefore = CheckNames();
        // What was replaced is told from the queue's records, as an opening after a kill tells it. A file
        // another writer changed after the decision is not replaced: its records and copies stay queued.
        if (!CompleteApply(m_machine, m_machineFolder, m_pending, m_report, &gaveUp, &m_journal, &m_facts,
                           &m_lateChanged))
            return End(false);
        NotePutBack(carried, checksBefore);
        // A file this pass then left was not replaced on the text another writer left: said as it is.
        for (const TTarget* t : m_changed)
            if (m_lateChanged.contains(t->file) && !t->carriedOnKept.isEmpty()) {
                RemoveLines(m_pending, kNoticeName, {t->carriedOnKept.toUtf8()});
                AddNotice(m_pending, {QStringLiteral("%1 was changed by another program before the queued replacement "
                                                     "could be made; the file as it was then is kept as %2.")
                                          .arg(Shown(*t), t->keptFirst)});
            }
        // A copy goes only with its record: those of the files left stay with them.
        bool damaged = false;
        const std::vector<TPending> queued = ReadIndex(m_pending, &damaged);
        if (!damaged)
            RemoveUnqueued(m_pending, queued);
        return End(!gaveUp);
    }

    static void Step(const char* name)
    {
        if (ApplyStepHook())
            ApplyStepHook()(name);
        ReachJournalStep((QByteArrayLiteral("apply-") + name).constData());
    }

    const QString& m_machineFolder;
    const TSafeFolder& m_machine;
    QStringList& m_report;
    bool m_result = false;
    TSafeFolder m_pending;
    std::unique_ptr<TRegistryStore::TFolderLock> m_queueLock;
    std::vector<TPending> m_records;
    /// The copies hold the memory of the keys spliced into the hives (see Splice): they go last.
    std::vector<std::unique_ptr<TParsedHive>> m_copies;
    std::vector<QString> m_broken; ///< why each record cannot be carried out; empty when it can
    QStringList m_restoreBroken;
    std::vector<TTarget> m_targets;
    std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> m_locks;
    std::vector<TTarget*> m_changed;
    QStringList m_notice; ///< what is dropped, told before anything is carried out
    TApplyJournal m_journal;
    std::vector<TPriorFacts> m_facts;             ///< of each file the journal renames
    QStringList m_changedFirst;                   ///< files another writer changed before a killed run renamed them
    std::map<QString, TQueuedPart> m_queuedParts; ///< what each restore's part held when it was queued
    std::map<QString, QByteArray> m_copyDigests;  ///< the digest of each copy read, by its name
    QStringList m_lateChanged;                    ///< files another writer changed after this pass decided
    QString m_partReason;                         ///< why a restore stays queued in part
    /// The parts this opening put back by the restore's title: confirmed [0], put in while a server started [1].
    std::map<QString, std::array<QStringList, 2>> m_putBack;
};

/// Carries out the queue (see `ApplyPendingHiveReplacements`).
bool ApplyQueue(const QString& MachineFolder, const TSafeFolder& machine, QStringList& report)
{
    return TQueueRun(MachineFolder, machine, report).Run();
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
    // A Wine server keeps its own copies of the hives and writes them back when it ends: no journal is
    // settled and nothing queued is carried out under it. All is left in place, said once, and the first
    // opening after it settles them.
    if (machine.Has(kStoreRenameJournal) || machine.Sub(kPendingName, false).Has(kApplyJournalName) ||
        machine.Sub(kPendingName, false).Has(kIndexName) || WaitsForAnyCheck(machine.Sub(kPendingName, false))) {
        if (WineServerRunsFor(MachineFolder)) {
            report << QStringLiteral("not replaced: a Wine server runs for %1, so the unfinished saves and the queued "
                                     "hive replacements are left as they are until it has ended")
                          .arg(MachineFolder);
            return false;
        }
    }
    // The store's journal is settled first: the queue decides nothing on a hive a save left half made.
    (void)renames::SettleStoreJournalAtOpening(MachineFolder, &report);
    const bool done = ApplyQueue(MachineFolder, machine, report);
    // What dead writers left goes, except what a journal still in place names (its replacement or save
    // waits on those files), or while a Wine server may be writing.
    if (!WineServerRunsFor(MachineFolder))
        for (const QString& name : RemoveDeadWritersFiles(machine))
            report << QStringLiteral("removed: %1, left by a writer that was stopped").arg(name);
    return done;
}

void TellNextOpening(const QString& MachineFolder, const QStringList& Lines)
{
    if (Lines.isEmpty())
        return;
    if (const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, true); pending.IsOpen())
        AddNoticeOutsideQueue(pending, Lines);
}

QStringList PendingHiveNotice(const QString& MachineFolder, QList<QByteArray>* Read, QStringList* OutsideQueue)
{
    if (Read)
        Read->clear();
    if (OutsideQueue)
        OutsideQueue->clear();
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen() || !pending.Has(kNoticeName))
        return {};
    QByteArray text;
    QString why;
    if (!pending.Read(kNoticeName, kMaxQueueFileBytes, &text, &why)) {
        // Put aside, so that a notice that cannot be read does not hold every later one back.
        const QString aside = SetAside(pending, kNoticeName);
        const QString line =
            QStringLiteral("The notice of the hive replacements cannot be read: %1%2")
                .arg(why,
                     aside.isEmpty() ? QString() : QStringLiteral("; it is kept as %1").arg(pending.PathOf(aside)));
        AddNotice(pending, {line});
        if (!pending.Read(kNoticeName, kMaxQueueFileBytes, &text, &why))
            return {ShownPath(line)};
    }
    QStringList lines;
    // Any program of the machine may have written the notice: what it holds is shown, never obeyed.
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(kToldMark))
            continue; // a telling's mark stays until its opening is complete
        const bool outside = line.startsWith(kOutsideQueueMark);
        lines << ShownPath(QString::fromUtf8(outside ? line.mid(1) : line));
        if (outside && OutsideQueue)
            *OutsideQueue << lines.back();
        if (Read)
            *Read << line;
    }
    return lines;
}

void AcknowledgeHiveNotice(const QString& MachineFolder, const QList<QByteArray>& Read)
{
    if (Read.isEmpty())
        return;
    const TSafeFolder pending = TSafeFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen())
        return;
    // Under the queue's lock: an opening adding to the notice meanwhile loses nothing.
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    RemoveLines(pending, kNoticeName, Read);
}

QStringList TakePendingHiveNotice(const QString& MachineFolder)
{
    QList<QByteArray> read;
    const QStringList lines = PendingHiveNotice(MachineFolder, &read);
    AcknowledgeHiveNotice(MachineFolder, read);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// THiveList

} // namespace cvn
