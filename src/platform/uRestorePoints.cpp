#include "platform/uRestorePoints.h"

#include "platform/uBootFileChanges.h"
#include "platform/uCodePage.h"
#include "platform/uHiveFile.h"
#include "platform/uHiveList.h"
#include "platform/uHiveList_Internal.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace cvn {

namespace {

const QString kFolderName = QStringLiteral("restorepoints");
const QString kIndexName = QStringLiteral("index.txt");
const QString kIndexHeader = QStringLiteral("CORVENNA RESTORE POINTS 1");
const QString kPartSuffix = QStringLiteral(".part");
/// A point's own record in its folder: its index line, so that a point folder entered anew (after its index
/// was set aside or lost) keeps its type, time and description.
const QString kRecordName = QStringLiteral("point.txt");
/// The point a maker is making, named before its folder takes its name and removed once the index names
/// it: a maker killed between the two leaves a whole point the next opening enters in the index without a
/// word, as the user asked for it.
const QString kMakingName = QStringLiteral("making.txt");
const QStringList kHives = {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")};
/// The most the index may hold: far more lines than points are ever kept.
constexpr qint64 kMaxIndexBytes = qint64(1) << 20;
/// The most a point's own record may hold: one line.
constexpr qint64 kMaxRecordBytes = qint64(4) << 10;

std::mutex g_lock; // one change of the index at a time in this process (the folder's lock: across processes)
thread_local QString t_failure;

QString PointName(std::int64_t sequence)
{
    return QStringLiteral("RP%1").arg(sequence);
}

/// The number of a point folder's name ("RP12" or "RP12.part"); 0 for another name or a number out of
/// bounds.
std::int64_t NumberOfName(const QString& name, bool* part = nullptr)
{
    QString rest = name;
    const bool isPart = rest.endsWith(kPartSuffix);
    if (isPart)
        rest.chop(kPartSuffix.size());
    if (!rest.startsWith(QLatin1String("RP")) || rest.size() < 3 || rest.size() > 14)
        return 0;
    bool ok = false;
    const std::int64_t n = rest.mid(2).toLongLong(&ok);
    if (!ok || n <= 0 || n > kMaxRestorePointSequence || PointName(n) != rest)
        return 0;
    if (part)
        *part = isPart;
    return n;
}

/// The restore-point folder of the open machine folder, never through a link; made when `create`.
TSafeFolder OpenPoints(const QString& machineFolder, bool create, QString* why)
{
    return TSafeFolder::Open(machineFolder, why).Sub(kFolderName, create, why);
}

/// The point lines of an index's text (lines that are no point, a number out of bounds among them, are
/// left out); `whole` is false when any line was left out.
QList<TRestorePoint> ParsePoints(const QList<QByteArray>& lines, qsizetype from, bool* whole)
{
    QList<TRestorePoint> points;
    *whole = true;
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        bool ok = f.size() == 5;
        TRestorePoint p;
        if (ok)
            p.Sequence = f[0].toLongLong(&ok);
        if (!ok || p.Sequence <= 0 || p.Sequence > kMaxRestorePointSequence ||
            std::any_of(points.begin(), points.end(),
                        [&](const TRestorePoint& q) { return q.Sequence == p.Sequence; })) {
            *whole = false;
            continue;
        }
        p.Type = f[1].toUInt();
        p.Created = QDateTime::fromString(f[2], Qt::ISODate);
        p.Complete = f[3] == QLatin1String("complete");
        p.Description = QUrl::fromPercentEncoding(f[4].toUtf8());
        points << p;
    }
    return points;
}

/// The points of the index. False with the reason when the index is there but cannot be read or is
/// damaged: `damaged` is set when no index of ours can be read there at all (a link, a pipe, a folder, a
/// file over the cap, or one whose first line is not that of an index), not when a file of ours merely
/// fails to be read now. Lines that are no point (a number out of bounds among them) are left out.
/// `intact` (may be null): the index is there and every line of it is a point, so that a point folder
/// it does not name is none.
bool ReadIndex(const TSafeFolder& folder, QList<TRestorePoint>* points, QString* why, bool* intact = nullptr,
               bool* damaged = nullptr)
{
    points->clear();
    if (intact)
        *intact = false;
    if (damaged)
        *damaged = false;
    QByteArray text;
    bool missing = false;
    if (!folder.Read(kIndexName, kMaxIndexBytes, &text, why, &missing)) {
        struct stat st
        {
        };
        if (damaged && !missing)
            *damaged =
                ::fstatat(folder.Fd(), QFile::encodeName(kIndexName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                (!S_ISREG(st.st_mode) || qint64(st.st_size) > kMaxIndexBytes);
        return missing;
    }
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || QString::fromUtf8(lines[0]).trimmed() != kIndexHeader) {
        if (damaged)
            *damaged = true;
        if (why)
            *why = QStringLiteral("the index of the restore points %1 is damaged: its first line is not that of an "
                                  "index")
                       .arg(folder.PathOf(kIndexName));
        return false;
    }
    bool whole = true;
    *points = ParsePoints(lines, 1, &whole);
    if (intact)
        *intact = whole;
    return true;
}

/// The index line of a point.
QByteArray PointLine(const TRestorePoint& p)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t")
               .arg(p.Sequence)
               .arg(p.Type)
               .arg(p.Created.toUTC().toString(Qt::ISODate),
                    p.Complete ? QStringLiteral("complete") : QStringLiteral("open"))
               .toUtf8() +
           QUrl::toPercentEncoding(p.Description) + '\n';
}

bool WriteIndex(const TSafeFolder& folder, const QList<TRestorePoint>& points, QString* why)
{
    QByteArray text = kIndexHeader.toUtf8() + '\n';
    for (const TRestorePoint& p : points)
        text += PointLine(p);
    return folder.Write(kIndexName, text, why);
}

/// The lines of the index that name no point (lines over a cut, a number out of bounds or twice, control
/// bytes in place of fields): a new index leaves them out.
int LinesLeftOut(const TSafeFolder& folder)
{
    QByteArray text;
    if (!folder.Read(kIndexName, kMaxIndexBytes, &text, nullptr))
        return 0;
    const QList<QByteArray> lines = text.split('\n');
    bool whole = true;
    const qsizetype named = ParsePoints(lines, 1, &whole).size();
    const qsizetype filled =
        std::count_if(lines.begin() + 1, lines.end(), [](const QByteArray& l) { return !l.trimmed().isEmpty(); });
    return int(filled - named);
}

/// A free name to keep an index as it was under, beside it; empty when none of the 999 is free.
QString FreeDamagedName(const TSafeFolder& folder)
{
    for (int n = 1; n < 1000; ++n)
        if (const QString name = QStringLiteral("%1.damaged-%2").arg(kIndexName).arg(n); !folder.Has(name))
            return name;
    return {};
}

/// Before an index that holds lines naming no point is written anew without them, it is kept as it was
/// under a name of its own, and `told` says so: nothing of it goes without a word. False (with `why`)
/// when it cannot be kept: the index must then not be written anew.
bool KeepLeftOutLines(const TSafeFolder& folder, QStringList& told, QString& why)
{
    const int leftOut = LinesLeftOut(folder);
    if (leftOut <= 0)
        return true;
    const QString name = FreeDamagedName(folder);
    QString copyWhy;
    if (name.isEmpty() || !folder.Copy(folder, kIndexName, name, kMaxIndexBytes, &copyWhy)) {
        why = QStringLiteral("%1 line(s) of the index of the restore points %2 name no restore point, and the index "
                             "as it was cannot be kept (%3)")
                  .arg(leftOut)
                  .arg(folder.PathOf(kIndexName), name.isEmpty() ? QStringLiteral("no name is free") : copyWhy);
        return false;
    }
    told << QStringLiteral("%1 line(s) of the index of the restore points %2 name no restore point and are left "
                           "out of it; the index as it was is kept as %3")
                .arg(leftOut)
                .arg(folder.PathOf(kIndexName), folder.PathOf(name));
    return true;
}

/// Whether the point folder `name` holds its own record, naming the number `n`: the program writes it with
/// the copies, before the folder takes its name, so such a folder is a whole point of the user's. What
/// the record holds, in `own` (may be null).
bool HasOwnRecord(const TSafeFolder& folder, const QString& name, std::int64_t n, TRestorePoint* own = nullptr)
{
    QByteArray record;
    bool whole = true;
    const TSafeFolder point = folder.Sub(name, false);
    if (!point.IsOpen() || !point.Read(kRecordName, kMaxRecordBytes, &record, nullptr))
        return false;
    const QList<TRestorePoint> points = ParsePoints(record.split('\n'), 0, &whole);
    if (points.size() != 1 || points[0].Sequence != n)
        return false;
    if (own)
        *own = points[0];
    return true;
}

/// Enters in `points` every point folder there that none of them names: a whole copy (a point folder has
/// its name only once it is whole), taken as a complete point of the time the folder was made, with the
/// type, time and description of its own record when it has one. With `ownOnly`, only a folder that
/// holds its own record is entered. The numbers entered.
QList<std::int64_t> AdoptFolders(const TSafeFolder& folder, QList<TRestorePoint>* points, bool ownOnly = false)
{
    QList<std::int64_t> adopted;
    for (const QString& name : folder.Names()) {
        bool part = false;
        const std::int64_t n = NumberOfName(name, &part);
        if (n == 0 || part || n == kMaxRestorePointSequence || !folder.IsFolder(name) ||
            std::any_of(points->begin(), points->end(), [&](const TRestorePoint& p) { return p.Sequence == n; }))
            continue;
        TRestorePoint own;
        const bool recorded = HasOwnRecord(folder, name, n, &own);
        if (ownOnly && !recorded)
            continue;
        TRestorePoint p;
        p.Sequence = n;
        p.Type = MODIFY_SETTINGS;
        p.Created = QFileInfo(folder.PathOf(name)).lastModified().toUTC();
        // Its own record gives what the index held.
        if (recorded) {
            p.Type = own.Type;
            if (own.Created.isValid())
                p.Created = own.Created;
            p.Description = own.Description;
        }
        p.Complete = true;
        *points << p;
        adopted << n;
    }
    std::sort(points->begin(), points->end(),
              [](const TRestorePoint& a, const TRestorePoint& b) { return a.Sequence < b.Sequence; });
    return adopted;
}

/// Removes what killed writers left, ".part" folders (a point folder takes its name only once it is
/// whole) and the index's temporary files, and, when the index is intact, enters in it every point folder
/// it leaves out that holds its own record: a kill between a point's rename and the index's write, or an
/// older index put back, leaves such a folder, and it is the user's point. A point folder without its
/// own record stays as it is. What the index gained is added to `told`. Only under the folder's lock.
void Sweep(const TSafeFolder& folder, QList<TRestorePoint>& points, bool intact, QStringList& told)
{
    for (const QString& name : folder.Names()) {
        bool part = false;
        const std::int64_t n = NumberOfName(name, &part);
        // (a folder of the last number is no point of ours: it is left as it is)
        if (n != 0 && n != kMaxRestorePointSequence && part && folder.IsFolder(name))
            (void)folder.RemoveTree(name);
    }
    (void)folder.RemoveTemporaries({kIndexName, kMakingName});
    if (intact) {
        // (any program may write the maker's note: it only keeps an entry in the index from being told)
        QByteArray making;
        (void)folder.Read(kMakingName, kMaxRecordBytes, &making, nullptr);
        const std::int64_t made = NumberOfName(QString::fromUtf8(making.trimmed()));
        const QList<TRestorePoint> before = points;
        const QList<std::int64_t> adopted = AdoptFolders(folder, &points, true);
        QString why;
        if (!adopted.isEmpty() && !WriteIndex(folder, points, &why)) {
            points = before;
            told << QStringLiteral("The index of the restore points %1 leaves out %2 restore point(s) whose folders "
                                   "are there, and it cannot be written anew to name them (%3); they are left as "
                                   "they are")
                        .arg(folder.PathOf(kIndexName))
                        .arg(adopted.size())
                        .arg(why);
        } else {
            for (const std::int64_t n : adopted)
                if (n != made)
                    told << QStringLiteral("Restore point %1 (%2) was missing from the index of the restore points: "
                                           "it is entered in it again")
                                .arg(n)
                                .arg(folder.PathOf(PointName(n)));
        }
        folder.Remove(kMakingName);
    }
    folder.Sync();
}

/// The number of a new point: past every point of the index and every point folder there. A folder of
/// the last number the index does not name is no point of this program (none can be numbered past it): it
/// is passed over and named in `ignored`. When no number is left past them, the lowest one no point and
/// no folder uses. 0 when none is free.
std::int64_t NextNumber(const TSafeFolder& folder, const QList<TRestorePoint>& points, QStringList* ignored)
{
    std::set<std::int64_t> used;
    for (const TRestorePoint& p : points)
        used.insert(p.Sequence);
    std::int64_t last = used.empty() ? 0 : *used.rbegin();
    for (const QString& name : folder.Names()) {
        const std::int64_t n = NumberOfName(name);
        if (n == 0)
            continue;
        if (n == kMaxRestorePointSequence && !used.count(n)) {
            if (ignored && !ignored->contains(name))
                *ignored << name;
            continue;
        }
        used.insert(n);
        last = std::max(last, n);
    }
    if (last < kMaxRestorePointSequence - 1 ||
        (last == kMaxRestorePointSequence - 1 && !folder.Has(PointName(last + 1))))
        return last + 1;
    for (std::int64_t n = 1; n < kMaxRestorePointSequence; ++n)
        if (!used.count(n) && !folder.Has(PointName(n)) && !folder.Has(PointName(n) + kPartSuffix))
            return n;
    return 0;
}

/// Puts a damaged index aside under a name of its own and writes a new one: the points its lines still
/// name whose folders are there, and every point folder there that none of them names (a whole copy: a
/// point folder has its name only once it is whole), so that no point folder is lost with it. A line
/// naming a point whose folder is not there names nothing that can be put back: it is left out, counted
/// in `folderless`, and stays in the index kept aside. The name it is kept under.
bool RepairIndex(const TSafeFolder& folder, QList<TRestorePoint>* points, QString* kept, int* folderless, QString* why)
{
    QByteArray text;
    (void)folder.Read(kIndexName, kMaxIndexBytes, &text, nullptr);
    bool whole = true;
    *points = ParsePoints(text.split('\n'), 0, &whole);
    *folderless =
        int(points->removeIf([&](const TRestorePoint& p) { return !folder.IsFolder(PointName(p.Sequence)); }));
    *kept = FreeDamagedName(folder);
    if (kept->isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 cannot be put aside: no name is free").arg(folder.PathOf(kIndexName));
        return false;
    }
    if (!folder.Rename(kIndexName, *kept)) {
        if (why)
            *why = QStringLiteral("%1 cannot be put aside: %2").arg(folder.PathOf(kIndexName), ErrnoText(errno));
        kept->clear();
        return false;
    }
    (void)AdoptFolders(folder, points);
    return WriteIndex(folder, *points, why);
}

/// Tells the next opener of the machine `lines`.
void Tell(const QString& machineFolder, const QStringList& lines)
{
    TellNextOpening(machineFolder, lines);
}

/// The hive files of the machine that the point folder `name` lacks: a point put back without one of them
/// would leave that hive of another moment beside the others.
QStringList LackingHives(const QString& machineFolder, const TSafeFolder& folder, const QString& name)
{
    const TSafeFolder point = folder.Sub(name, false);
    QStringList lacking;
    for (const QString& hive : kHives) {
        const QFileInfo live(machineFolder + QLatin1Char('/') + hive);
        if ((live.exists() || live.isSymLink()) && !(point.IsOpen() && point.Has(hive)))
            lacking << hive;
    }
    return lacking;
}

/// Copies the hive files of the machine into the new point folder `name`, with the point's own `record`:
/// written into its ".part" folder, which takes the point's name once it is whole.
bool CopyHives(const QString& machineFolder, const TSafeFolder& folder, const QString& name, const QByteArray& record,
               QString* why)
{
    const QString partName = name + kPartSuffix;
    const TSafeFolder part = folder.Sub(partName, true, why);
    if (!part.IsOpen())
        return false;
    // The hive files as one moment holds them: no save of them runs meanwhile.
    const TSafeFolder machine = TSafeFolder::Open(machineFolder, why);
    const TRegistryStore::TFolderLock hivesLock(machine.Fd());
    bool ok = machine.IsOpen() && hivesLock.Held();
    if (machine.IsOpen() && !hivesLock.Held() && why)
        *why = QStringLiteral("%1 cannot be locked (%2)").arg(machine.Path(), hivesLock.Error());
    for (const QString& hive : kHives) {
        if (!ok)
            break;
        const QString host = machine.PathOf(hive);
        QByteArray bytes;
        QString problem;
        // The machine's own hive files may be links it put there (the registry store reads them so).
        if (!ReadHostFile(host, reg::kMaxHiveBytes, &bytes, &problem)) {
            if (!QFileInfo::exists(host) && !QFileInfo(host).isSymLink())
                continue; // a machine may lack a hive file
            if (why)
                *why = QStringLiteral("%1 %2").arg(host, problem);
            ok = false;
            break;
        }
        ok = part.Write(hive, bytes, why);
    }
    ok = ok && part.Write(kRecordName, record, why);
    if (ok && !folder.Rename(partName, name)) {
        if (why)
            *why =
                QStringLiteral("%1 cannot be renamed to %2: %3").arg(folder.PathOf(partName), name, ErrnoText(errno));
        ok = false;
    }
    if (!ok)
        (void)folder.RemoveTree(partName);
    folder.Sync();
    return ok;
}

/// Removes the folder of point `n` once the index no longer names it: it first takes the name of a
/// leftover, so that a kill while its files go leaves nothing the next opening would take for a point.
void RemovePointFolder(const TSafeFolder& folder, std::int64_t n)
{
    const QString name = PointName(n);
    const QString part = name + kPartSuffix;
    (void)folder.RemoveTree(part);
    (void)folder.RemoveTree(folder.Rename(name, part) ? part : name);
    folder.Sync();
}

bool Fail(STATEMGRSTATUS* status, DWORD code, const QString& why)
{
    if (status)
        status->nStatus = code;
    t_failure = why;
    return false;
}

} // namespace

QString RestorePointsFolder(const QString& machineFolder)
{
    return machineFolder + QLatin1Char('/') + kFolderName;
}

QString RestorePointFailure()
{
    return t_failure;
}

bool SRSetRestorePointW(const RESTOREPOINTINFOW* info, STATEMGRSTATUS* status)
{
    if (status)
        *status = STATEMGRSTATUS{};
    t_failure.clear();
    if (!info)
        return Fail(status, DWORD(ERROR_INVALID_PARAMETER), QStringLiteral("no request was given"));
    if (!TMachine::HasCurrent())
        return Fail(status, ERROR_SERVICE_DISABLED, QStringLiteral("no machine is open"));
    TMachine& machine = TMachine::Current();
    if (info->dwEventType != BEGIN_SYSTEM_CHANGE && info->dwEventType != END_SYSTEM_CHANGE)
        return Fail(status, DWORD(ERROR_INVALID_PARAMETER),
                    QStringLiteral("event type %1 is neither a begin nor an end").arg(info->dwEventType));
    if (info->dwEventType == END_SYSTEM_CHANGE &&
        (info->llSequenceNumber <= 0 || info->llSequenceNumber > kMaxRestorePointSequence))
        return Fail(status, ERROR_INVALID_DATA_RP,
                    QStringLiteral("there is no restore point %1").arg(info->llSequenceNumber));
    QString why;
    if (info->dwEventType == BEGIN_SYSTEM_CHANGE && !machine.Registry().Flush(&why))
        return Fail(status, ERROR_WRITE_FAULT_RP,
                    QStringLiteral("the registry could not be written before the restore point: %1").arg(why));
    std::lock_guard guard(g_lock);
    const TSafeFolder folder = OpenPoints(machine.Folder(), info->dwEventType == BEGIN_SYSTEM_CHANGE, &why);
    if (!folder.IsOpen())
        return Fail(status, info->dwEventType == BEGIN_SYSTEM_CHANGE ? ERROR_WRITE_FAULT_RP : ERROR_INVALID_DATA_RP,
                    why);
    const TRegistryStore::TFolderLock lock(folder.Fd());
    if (!lock.Held())
        return Fail(status, ERROR_WRITE_FAULT_RP,
                    QStringLiteral("%1 cannot be locked (%2)").arg(folder.Path(), lock.Error()));
    QList<TRestorePoint> points;
    bool intact = false;
    bool damaged = false;
    QStringList told;
    if (!ReadIndex(folder, &points, &why, &intact, &damaged)) {
        if (info->dwEventType != BEGIN_SYSTEM_CHANGE || !damaged)
            return Fail(status, info->dwEventType == BEGIN_SYSTEM_CHANGE ? ERROR_WRITE_FAULT_RP : ERROR_INVALID_DATA_RP,
                        why);
        // A new point needs an index: the damaged one is kept aside, and a new one names every point
        // folder there, so that none is taken for what a killed writer left.
        const QString damage = why;
        QString kept;
        int folderless = 0;
        if (!RepairIndex(folder, &points, &kept, &folderless, &why))
            return Fail(status, ERROR_WRITE_FAULT_RP, why);
        told << QStringLiteral("The index of the restore points could not be used (%1): it is kept as %2, and a new "
                               "one names the %3 restore point(s) found")
                        .arg(damage, folder.PathOf(kept))
                        .arg(points.size()) +
                    (folderless > 0 ? QStringLiteral("; %1 restore point(s) it named have no folder and are left out")
                                          .arg(folderless)
                                    : QString());
        intact = true;
    } else if (info->dwEventType == BEGIN_SYSTEM_CHANGE && !intact) {
        // Lines that are no point go when the index is written anew: it is kept as it was first.
        if (!KeepLeftOutLines(folder, told, why))
            return Fail(status, ERROR_WRITE_FAULT_RP, why);
        // Without an index, or with one that has lines that are no point, the point folders there are
        // entered in the new index rather than taken for leftovers once it is whole again.
        (void)AdoptFolders(folder, &points);
    }

    if (info->dwEventType == BEGIN_SYSTEM_CHANGE) {
        Sweep(folder, points, intact, told);
        QStringList ignored;
        const std::int64_t sequence = NextNumber(folder, points, &ignored);
        for (const QString& name : std::as_const(ignored))
            told << QStringLiteral("%1 is no restore point of this program: it is left as it is and passed over")
                        .arg(folder.PathOf(name));
        if (!told.isEmpty())
            Tell(machine.Folder(), told);
        if (sequence == 0)
            return Fail(status, ERROR_WRITE_FAULT_RP,
                        QStringLiteral("no restore point can be numbered past %1").arg(kMaxRestorePointSequence));
        TRestorePoint point;
        point.Sequence = sequence;
        point.Type = info->dwRestorePtType;
        point.Created = QDateTime::currentDateTimeUtc();
        int len = 0;
        while (len < MAX_DESC_W - 1 && info->szDescription[len])
            ++len;
        point.Description = QString::fromUtf16(info->szDescription, len);
        // (without its note, a kill before the index names the point only has the next opening tell it)
        (void)folder.Write(kMakingName, PointName(sequence).toUtf8() + '\n', nullptr);
        if (!CopyHives(machine.Folder(), folder, PointName(sequence), PointLine(point), &why)) {
            folder.Remove(kMakingName);
            return Fail(status, ERROR_WRITE_FAULT_RP, why);
        }
        points << point;
        if (!WriteIndex(folder, points, &why)) {
            RemovePointFolder(folder, sequence);
            folder.Remove(kMakingName);
            folder.Sync();
            return Fail(status, ERROR_WRITE_FAULT_RP, why);
        }
        folder.Remove(kMakingName);
        folder.Sync();
        if (status)
            status->llSequenceNumber = sequence;
        return true;
    }
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (points[i].Sequence != info->llSequenceNumber)
            continue;
        if (!intact) {
            if (!KeepLeftOutLines(folder, told, why))
                return Fail(status, ERROR_WRITE_FAULT_RP, why);
            if (!told.isEmpty())
                Tell(machine.Folder(), told);
        }
        if (info->dwRestorePtType == CANCELLED_OPERATION)
            points.removeAt(i);
        else
            points[i].Complete = true;
        if (!WriteIndex(folder, points, &why))
            return Fail(status, ERROR_WRITE_FAULT_RP, why);
        // A cancelled point's copies go once the index no longer names it.
        if (info->dwRestorePtType == CANCELLED_OPERATION)
            RemovePointFolder(folder, info->llSequenceNumber);
        if (status)
            status->llSequenceNumber = info->llSequenceNumber;
        return true;
    }
    return Fail(status, ERROR_INVALID_DATA_RP,
                QStringLiteral("there is no restore point %1").arg(info->llSequenceNumber));
}

bool SRSetRestorePointA(const RESTOREPOINTINFOA* info, STATEMGRSTATUS* status)
{
    if (!info)
        return SRSetRestorePointW(nullptr, status);
    RESTOREPOINTINFOW wide;
    wide.dwEventType = info->dwEventType;
    wide.dwRestorePtType = info->dwRestorePtType;
    wide.llSequenceNumber = info->llSequenceNumber;
    qsizetype len = 0;
    while (len < qsizetype(sizeof info->szDescription) && info->szDescription[len])
        ++len;
    const QString text = Cp1252ToWide(QByteArrayView(info->szDescription, len)).left(MAX_DESC_W - 1);
    for (qsizetype i = 0; i < text.size(); ++i)
        wide.szDescription[i] = text[i].unicode();
    return SRSetRestorePointW(&wide, status);
}

DWORD SRRemoveRestorePoint(DWORD sequence)
{
    STATEMGRSTATUS status;
    t_failure.clear();
    if (!TMachine::HasCurrent()) {
        (void)Fail(&status, ERROR_SERVICE_DISABLED, QStringLiteral("no machine is open"));
        return ERROR_SERVICE_DISABLED;
    }
    QString why;
    std::lock_guard guard(g_lock);
    const TSafeFolder folder = OpenPoints(TMachine::Current().Folder(), false, &why);
    QList<TRestorePoint> points;
    const TRegistryStore::TFolderLock lock(folder.Fd());
    bool intact = false;
    if (!folder.IsOpen() || !lock.Held() || !ReadIndex(folder, &points, &why, &intact)) {
        (void)Fail(&status, ERROR_INVALID_DATA_RP, why);
        return ERROR_INVALID_DATA_RP;
    }
    for (qsizetype i = 0; i < points.size(); ++i)
        if (points[i].Sequence == std::int64_t(sequence)) {
            if (!intact) {
                QStringList told;
                if (!KeepLeftOutLines(folder, told, why)) {
                    (void)Fail(&status, ERROR_WRITE_FAULT_RP, why);
                    return ERROR_WRITE_FAULT_RP;
                }
                if (!told.isEmpty())
                    Tell(TMachine::Current().Folder(), told);
            }
            points.removeAt(i);
            if (!WriteIndex(folder, points, &why)) {
                (void)Fail(&status, ERROR_WRITE_FAULT_RP, why);
                return ERROR_WRITE_FAULT_RP;
            }
            RemovePointFolder(folder, sequence);
            return DWORD(ERROR_SUCCESS);
        }
    (void)Fail(&status, ERROR_INVALID_DATA_RP, QStringLiteral("there is no restore point %1").arg(sequence));
    return ERROR_INVALID_DATA_RP;
}

bool ReadRestorePoints(QList<TRestorePoint>* points, QString* why)
{
    points->clear();
    if (!TMachine::HasCurrent())
        return true;
    const QString machine = TMachine::Current().Folder();
    std::lock_guard guard(g_lock);
    QString problem;
    bool missing = false;
    const TSafeFolder folder = OpenPoints(machine, false, &problem);
    if (!folder.IsOpen()) {
        // No folder yet is no point yet; anything else in its place (a link, a file) is told.
        const QFileInfo info(RestorePointsFolder(machine));
        missing = !info.exists() && !info.isSymLink();
        if (!missing && why)
            *why = problem;
        return missing;
    }
    if (!ReadIndex(folder, points, &problem)) {
        if (why)
            *why = problem;
        return false;
    }
    for (TRestorePoint& p : *points) {
        p.Lacking = LackingHives(machine, folder, PointName(p.Sequence));
        if (!p.Lacking.isEmpty())
            p.Complete = false;
    }
    return true;
}

QList<TRestorePoint> ListRestorePoints()
{
    QList<TRestorePoint> points;
    QString why;
    if (!ReadRestorePoints(&points, &why))
        qWarning("The restore points cannot be listed: %s", qUtf8Printable(why));
    return points;
}

bool ScheduleRestoreFromPoint(std::int64_t sequence, QString* error, const QString& title)
{
    QString dummy;
    QString& why = error ? *error : dummy;
    if (!TMachine::HasCurrent()) {
        why = QStringLiteral("no machine is open");
        return false;
    }
    const QString machine = TMachine::Current().Folder();
    std::lock_guard guard(g_lock);
    const TSafeFolder folder = OpenPoints(machine, false, &why);
    QList<TRestorePoint> points;
    if (!folder.IsOpen() || !ReadIndex(folder, &points, &why))
        return false;
    if (std::none_of(points.begin(), points.end(),
                     [&](const TRestorePoint& p) { return p.Sequence == sequence && p.Complete; })) {
        why = QStringLiteral("there is no complete restore point %1").arg(sequence);
        return false;
    }
    // A point that lacks a hive file of the machine would leave that hive of another moment beside the
    // others: nothing of it is put back.
    if (const QStringList lacking = LackingHives(machine, folder, PointName(sequence)); !lacking.isEmpty()) {
        why = QStringLiteral("restore point %1 is incomplete: it lacks %2")
                  .arg(sequence)
                  .arg(lacking.join(QStringLiteral(", ")));
        return false;
    }
    // The point's folder is opened once, without a link; the queue reads its copies through it.
    const TSafeFolder point = folder.Sub(PointName(sequence), false, &why);
    if (!point.IsOpen())
        return false;
    TRestoreRequest request;
    request.Title = title.isEmpty() ? QStringLiteral("restore point %1").arg(sequence) : title;
    // Each hive is named by its key, as a full restore names its hives, not by the point's file.
    const QString sid = TMachine::Current().Registry().UserSid();
    const auto keyOf = [&sid](const QString& hive) {
        if (hive == QLatin1String("system.reg"))
            return QStringLiteral("HKEY_LOCAL_MACHINE");
        if (hive == QLatin1String("userdef.reg"))
            return QStringLiteral("HKEY_USERS\\.DEFAULT");
        return QStringLiteral("HKEY_USERS\\") + sid;
    };
    for (const QString& hive : kHives)
        if (point.Has(hive))
            request.Hives.push_back({hive, QString(), point.StablePath() + QLatin1Char('/') + hive, keyOf(hive)});
    if (request.Hives.empty()) {
        why = QStringLiteral("restore point %1 holds no hive files").arg(sequence);
        return false;
    }
    const TQueueResult queued = QueueRestore(machine, request);
    if (!queued.Ok) {
        why = queued.Errors.join(QStringLiteral("; "));
        // The copies are read through the point's open folder; the user knows them by the point's path.
        why.replace(point.StablePath() + QLatin1Char('/'), point.Path() + QLatin1Char('/'));
    }
    return queued.Ok;
}

void RemoveAbandonedRestorePoints(const QString& machineFolder)
{
    std::lock_guard guard(g_lock);
    const TSafeFolder folder = OpenPoints(machineFolder, false, nullptr);
    if (!folder.IsOpen())
        return;
    const TRegistryStore::TFolderLock lock(folder.Fd());
    QList<TRestorePoint> points;
    QString why;
    bool intact = false;
    QStringList told;
    // No index at all is an empty intact one: the first point, whose maker was killed after its folder
    // took its name, is entered as any later one would be. Nothing is written while no point is there.
    if (lock.Held() && ReadIndex(folder, &points, &why, &intact))
        Sweep(folder, points, intact || !folder.Has(kIndexName), told);
    if (!told.isEmpty())
        Tell(machineFolder, told);
}

} // namespace cvn
