#include "platform/uRestorePoints.h"

#include "platform/uBootFileChanges.h"
#include "platform/uCodePage.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <mutex>

namespace cvn {

namespace {

const QString kIndexHeader = QStringLiteral("CORVENNA RESTORE POINTS 1");
const QStringList kHives = {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")};

std::mutex g_lock; // one change of the index at a time

QString IndexPath(const QString& folder)
{
    return folder + QStringLiteral("/index.txt");
}

QString PointFolder(const QString& folder, std::int64_t sequence)
{
    return folder + QStringLiteral("/RP%1").arg(sequence);
}

QList<TRestorePoint> ReadIndex(const QString& folder)
{
    QList<TRestorePoint> points;
    QFile file(IndexPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || QString::fromUtf8(lines[0]).trimmed() != kIndexHeader)
        return points;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (f.size() != 5)
            continue;
        bool ok = false;
        TRestorePoint p;
        p.Sequence = f[0].toLongLong(&ok);
        if (!ok || p.Sequence <= 0)
            continue;
        p.Type = f[1].toUInt();
        p.Created = QDateTime::fromString(f[2], Qt::ISODate);
        p.Complete = f[3] == QLatin1String("complete");
        p.Description = QUrl::fromPercentEncoding(f[4].toUtf8());
        points << p;
    }
    return points;
}

bool WriteIndex(const QString& folder, const QList<TRestorePoint>& points)
{
    QByteArray text = kIndexHeader.toUtf8() + '\n';
    for (const TRestorePoint& p : points)
        text += QStringLiteral("%1\t%2\t%3\t%4\t")
                    .arg(p.Sequence)
                    .arg(p.Type)
                    .arg(p.Created.toUTC().toString(Qt::ISODate),
                         p.Complete ? QStringLiteral("complete") : QStringLiteral("open"))
                    .toUtf8() +
                QUrl::toPercentEncoding(p.Description) + '\n';
    QSaveFile out(IndexPath(folder));
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

/// Copies the hive files into a new point folder; the folder appears only when it is complete.
bool CopyHives(const QString& machine, const QString& pointFolder)
{
    const QString temp = pointFolder + QStringLiteral(".part");
    QDir(temp).removeRecursively();
    if (!QDir().mkpath(temp))
        return false;
    for (const QString& hive : kHives) {
        const QString source = machine + QLatin1Char('/') + hive;
        if (!QFileInfo::exists(source))
            continue;
        QFile in(source);
        QSaveFile out(temp + QLatin1Char('/') + hive);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            QDir(temp).removeRecursively();
            return false;
        }
        const QByteArray bytes = in.readAll();
        if (out.write(bytes) != bytes.size() || !out.commit()) {
            QDir(temp).removeRecursively();
            return false;
        }
    }
    if (!QDir().rename(temp, pointFolder)) {
        QDir(temp).removeRecursively();
        return false;
    }
    return true;
}

bool Fail(STATEMGRSTATUS* status, DWORD code)
{
    if (status)
        status->nStatus = code;
    return false;
}

} // namespace

QString RestorePointsFolder(const QString& machineFolder)
{
    return machineFolder + QStringLiteral("/restorepoints");
}

bool SRSetRestorePointW(const RESTOREPOINTINFOW* info, STATEMGRSTATUS* status)
{
    if (status)
        *status = STATEMGRSTATUS{};
    if (!info)
        return Fail(status, DWORD(ERROR_INVALID_PARAMETER));
    if (!TMachine::HasCurrent())
        return Fail(status, ERROR_SERVICE_DISABLED);
    TMachine& machine = TMachine::Current();
    const QString folder = RestorePointsFolder(machine.Folder());
    std::lock_guard guard(g_lock);
    QList<TRestorePoint> points = ReadIndex(folder);

    if (info->dwEventType == BEGIN_SYSTEM_CHANGE) {
        // The point holds what the registry is now, unsaved changes included.
        if (!machine.Registry().Flush())
            return Fail(status, ERROR_WRITE_FAULT_RP);
        std::int64_t sequence = 1;
        for (const TRestorePoint& p : points)
            sequence = std::max(sequence, p.Sequence + 1);
        if (!QDir().mkpath(folder) || !CopyHives(machine.Folder(), PointFolder(folder, sequence)))
            return Fail(status, ERROR_WRITE_FAULT_RP);
        TRestorePoint point;
        point.Sequence = sequence;
        point.Type = info->dwRestorePtType;
        point.Created = QDateTime::currentDateTimeUtc();
        int len = 0;
        while (len < MAX_DESC_W - 1 && info->szDescription[len])
            ++len;
        point.Description = QString::fromUtf16(info->szDescription, len);
        points << point;
        if (!WriteIndex(folder, points)) {
            QDir(PointFolder(folder, sequence)).removeRecursively();
            return Fail(status, ERROR_WRITE_FAULT_RP);
        }
        if (status)
            status->llSequenceNumber = sequence;
        return true;
    }
    if (info->dwEventType == END_SYSTEM_CHANGE) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (points[i].Sequence != info->llSequenceNumber)
                continue;
            if (info->dwRestorePtType == CANCELLED_OPERATION) {
                QDir(PointFolder(folder, points[i].Sequence)).removeRecursively();
                points.removeAt(i);
            } else {
                points[i].Complete = true;
            }
            if (!WriteIndex(folder, points))
                return Fail(status, ERROR_WRITE_FAULT_RP);
            if (status)
                status->llSequenceNumber = info->llSequenceNumber;
            return true;
        }
        return Fail(status, ERROR_INVALID_DATA_RP);
    }
    return Fail(status, DWORD(ERROR_INVALID_PARAMETER));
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
    if (!TMachine::HasCurrent())
        return ERROR_SERVICE_DISABLED;
    const QString folder = RestorePointsFolder(TMachine::Current().Folder());
    std::lock_guard guard(g_lock);
    QList<TRestorePoint> points = ReadIndex(folder);
    for (qsizetype i = 0; i < points.size(); ++i)
        if (points[i].Sequence == std::int64_t(sequence)) {
            QDir(PointFolder(folder, points[i].Sequence)).removeRecursively();
            points.removeAt(i);
            return WriteIndex(folder, points) ? DWORD(ERROR_SUCCESS) : ERROR_WRITE_FAULT_RP;
        }
    return ERROR_INVALID_DATA_RP;
}

QList<TRestorePoint> ListRestorePoints()
{
    if (!TMachine::HasCurrent())
        return {};
    std::lock_guard guard(g_lock);
    return ReadIndex(RestorePointsFolder(TMachine::Current().Folder()));
}

bool ScheduleRestoreFromPoint(std::int64_t sequence, QString* error)
{
    QString dummy;
    QString& why = error ? *error : dummy;
    if (!TMachine::HasCurrent()) {
        why = QStringLiteral("no machine is open");
        return false;
    }
    const QString machine = TMachine::Current().Folder();
    const QString folder = RestorePointsFolder(machine);
    bool known = false;
    {
        std::lock_guard guard(g_lock);
        for (const TRestorePoint& p : ReadIndex(folder))
            known = known || (p.Sequence == sequence && p.Complete);
    }
    if (!known) {
        why = QStringLiteral("there is no complete restore point %1").arg(sequence);
        return false;
    }
    const QString point = PointFolder(folder, sequence);
    const QString relPoint = QStringLiteral("restorepoints/RP%1/").arg(sequence);
    bool any = false;
    for (const QString& hive : kHives) {
        if (!QFileInfo::exists(point + QLatin1Char('/') + hive))
            continue;
        if (!SchedulePendingCopy(machine, relPoint + hive, hive)) {
            why = QStringLiteral("the pending changes of the machine cannot be written");
            return false;
        }
        any = true;
    }
    if (!any)
        why = QStringLiteral("restore point %1 holds no hive files").arg(sequence);
    return any;
}

} // namespace cvn
