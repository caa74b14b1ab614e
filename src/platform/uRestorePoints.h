#pragma once
// Restore points of our own: a restore point is a copy of the machine's hive files (system.reg,
// user.reg, userdef.reg) taken after the registry was written back, kept in the machine folder.
//
// Layout:
//
//     <machine>/restorepoints/index.txt       the index (see below)
//     <machine>/restorepoints/RP<n>/*.reg      the hive files of point n
//     <machine>/restorepoints/RP<n>/point.txt  the point's own index line, written with its copies
//
// index.txt is UTF-8: a first line "CORVENNA RESTORE POINTS 1", then one line per point with five
// tab-separated fields: sequence number (1 to kMaxRestorePointSequence), restore-point type, creation
// time (ISO 8601, UTC), state ("open" between the begin and the end call, "complete" after it) and the
// description (percent-encoded). It is replaced in one step on every change.
//
// Every file here goes the layer's safe road (platform/uSafeFolder.h): no link is followed (the
// restorepoints folder, a point's folder, its ".part" folder, the index and the copies), only regular
// files are read and never beyond a cap, and every file is written atomically. A point is written
// into "RP<n>.part", renamed to "RP<n>" when whole and then entered in the index, under the folder's
// lock; what a writer killed on the way left ("RP<n>.part", temporary files) goes with the next creation
// of a point or the next opening of the machine. A point folder an intact index does not name (a kill
// between the rename and the index write, an older index put back) is the user's point when it holds
// its own "point.txt" of its number: it is entered in the index again and told; one without it is left
// as it is. At an opening no index at all counts as an intact one that names nothing, so the first point,
// whose maker was killed before its index was written, is entered too; an opening writes no index and
// makes no folder while there is no point. A new point is numbered past every folder there (a folder
// "RP<kMaxRestorePointSequence>" the index does not name is no point of ours: it is passed over, left
// alone and told; when no number is left past the others, the lowest free one is taken).
//
// An index that cannot be read, or whose first line is not that of an index, is told and names nothing
// for sure: no point folder goes because of it. The next creation of a point puts a damaged index aside
// ("index.txt.damaged-<n>"), as it does a link, a pipe, a folder or a file over the cap in its place,
// tells it, and writes a new one naming every point folder there, as it does when the index is missing: each
// with the type, time and description of its own "point.txt" when it has one of its number. A line of a
// damaged index that names a point whose folder is not there is left out of the new one, and the notice
// says so (the index kept aside still holds it). An index that
// holds lines naming no point is kept aside the same way before a new one is written without them, and the
// notice says how many lines that leaves out.
//
// The calls mirror System Restore's client calls. Putting a point back is done the next time the
// machine is opened, through the queue of the hive replacements (uBootFileChanges.h, uHiveList.h):
// all its hives or none, each checked as the hive it replaces.

#include "platform/uWinReg.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace cvn {

// Event types.
inline constexpr DWORD BEGIN_SYSTEM_CHANGE = 100;
inline constexpr DWORD END_SYSTEM_CHANGE = 101;
// Restore-point types.
inline constexpr DWORD APPLICATION_INSTALL = 0;
inline constexpr DWORD APPLICATION_UNINSTALL = 1;
inline constexpr DWORD MODIFY_SETTINGS = 12;
inline constexpr DWORD CANCELLED_OPERATION = 13;
/// The greatest sequence number of a point: a larger one in the index is no point, and no point is
/// made past it.
inline constexpr std::int64_t kMaxRestorePointSequence = 0x7FFFFFFF;
/// Characters of the description field, its terminating NUL included.
inline constexpr int MAX_DESC_W = 256;

// Status codes besides success.
inline constexpr DWORD ERROR_INVALID_DATA_RP = 13;    // ERROR_INVALID_DATA: no such sequence number
inline constexpr DWORD ERROR_WRITE_FAULT_RP = 29;     // ERROR_WRITE_FAULT: the copies could not be written
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058; // no machine to keep restore points in

struct RESTOREPOINTINFOW
{
    DWORD dwEventType = 0;
    DWORD dwRestorePtType = 0;
    std::int64_t llSequenceNumber = 0;
    char16_t szDescription[MAX_DESC_W] = {};
};

struct STATEMGRSTATUS
{
    DWORD nStatus = 0;
    std::int64_t llSequenceNumber = 0;
};

/// BEGIN_SYSTEM_CHANGE: writes the registry back, copies the hive files into a new point (state
/// "open") and returns its sequence number. END_SYSTEM_CHANGE with a point's number: completes it,
/// or, with the type CANCELLED_OPERATION, removes it. False with the reason in `status->nStatus`.
bool SRSetRestorePointW(const RESTOREPOINTINFOW* info, STATEMGRSTATUS* status);
/// The 8-bit twin: the description is taken in the ANSI code page.
struct RESTOREPOINTINFOA
{
    DWORD dwEventType = 0;
    DWORD dwRestorePtType = 0;
    std::int64_t llSequenceNumber = 0;
    char szDescription[64] = {};
};
bool SRSetRestorePointA(const RESTOREPOINTINFOA* info, STATEMGRSTATUS* status);
/// Removes a point: ERROR_SUCCESS, or ERROR_INVALID_DATA_RP when there is none of that number.
DWORD SRRemoveRestorePoint(DWORD sequence);

struct TRestorePoint
{
    std::int64_t Sequence = 0;
    DWORD Type = 0;
    QDateTime Created;
    bool Complete = false;
    QString Description;
    /// The hive files of the machine the point's folder lacks: such a point is listed incomplete
    /// (`Complete` false) and is not put back.
    QStringList Lacking;
};

/// The restore-point folder of a machine.
QString RestorePointsFolder(const QString& machineFolder);
/// The points of the current machine, oldest first; empty without a machine. False, with the reason,
/// when they cannot be read: the index (or the folder) is a link, a pipe, over its cap or damaged.
bool ReadRestorePoints(QList<TRestorePoint>* points, QString* why);
/// The points as `ReadRestorePoints` reads them; empty (and logged) when they cannot be read.
QList<TRestorePoint> ListRestorePoints();
/// Schedules the hive files of a point to be put back the next time the machine is opened, all of
/// them or none. False, with the reason, for an unknown or open point, one whose copies are missing,
/// links or no regular files, do not load or are not copies of the hives they replace, or when the
/// queue cannot take them. `title` is what the report of the opening that puts it back calls it (""
/// "restore point <sequence>").
bool ScheduleRestoreFromPoint(std::int64_t sequence, QString* error, const QString& title = {});
/// Why the last restore-point call of this thread that failed failed, in words (the status code says
/// only of what kind it was); empty after one that succeeded.
QString RestorePointFailure();
/// Removes what restore-point writers killed on the way left in the machine `machineFolder`: ".part"
/// folders and temporary files of the index. A point folder an intact index does not name and that holds
/// its own record is entered in the index again, and the next opener is told; no point folder is removed.
/// Nothing while another process writes a point. Called when the machine is opened.
void RemoveAbandonedRestorePoints(const QString& machineFolder);

} // namespace cvn
