#pragma once
// The undo files and their restore, without a window: the list of undo files of a folder with the
// dates they were made and last restored from, the date comment lines written into an undo file
// (";date_CVN_Created: ", ";date_CVN_Restored: "; the legacy ";CVN_Created: " and ";CVN_Restored: "
// are read), the checks before a restore (how many keys and values per root it writes, whether the
// file is the user's own and named like an undo file), and the restore walk itself: the chosen keys
// and values written back with the other users' hives loaded, every failure counted and named, and
// the restored-on line stamped only into the files all of whose chosen items were written.
//
// Paths are Windows paths of the machine. Nothing here changes the process's current folder.

#include "foundation/uKeyloomDLLHandler.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace cvn {

class TSafeFolder;

class THiveListDll;

inline constexpr char16_t RB_CreatedPrefix[] = u";date_CVN_Created: ";
inline constexpr char16_t RB_RestoredPrefix[] = u";date_CVN_Restored: ";
inline constexpr char16_t RB_LegacyCreatedPrefix[] = u";CVN_Created: ";
inline constexpr char16_t RB_LegacyRestoredPrefix[] = u";CVN_Restored: ";

/// One undo file of the list.
struct TRegFileData
{
    QString FileName; ///< the full path
    std::int64_t FileSize = 0;
    double Created = 0;   ///< when the file was made (day number, local time)
    double Restored = 0;  ///< the last restore from it; 0 when none is known
    QString CreatedText;  ///< the made-on date as shown (a legacy text unchanged)
    QString RestoredText; ///< the restored-on date as shown; empty when none
};

/// A date and time as the date lines hold it ("2026-12-14 20:31:05"; local time).
QString RB_DateTimeToText(double DateTime);
/// Such a text (or a date in the system's short or long format) as a day number; false for
/// anything else and for years outside 1 to 9999.
[[nodiscard]] bool RB_TextToDateTime(const QString& Text, double& DateTime);

/// Writes the date lines into `Folder`\`FileName`: a made-on line with the file's creation time as
/// the second line unless the file has one (new or legacy form), and a restored-on line with
/// `RestoreTime` directly after it. The lines are inserted as bytes (ASCII text in an 8-bit file,
/// UTF-16LE units in a file with that mark); every other byte stays as it was, and the file is
/// replaced through a temporary file. False, the file untouched, for an empty folder, a file that
/// cannot be read or written, one of fewer than 3 lines, and a file in UTF-8 with mark, UTF-16
/// big-endian or of undetected encoding; `Error` (may be null) then says why.
bool RB_WriteRestoreDateToRegFile(const QString& Folder, const QString& FileName, double RestoreTime,
                                  QString* Error = nullptr);

/// The date lines of the first 200 characters of a file: the first made-on and restored-on lines
/// that convert give the dates and their texts in the system's date format; a legacy line gives its
/// text only. Everything 0 and empty when nothing is found.
void RB_ReadDatesFromRegFileW(const QString& Path, double& Created, double& Restored, QString& CreatedText,
                              QString& RestoredText);

/// One row per "*.reg" file directly in `Folder`, in the order the folder walk reports them:
/// dates from the date lines, a legacy text read as a decimal day number, and the file's creation
/// time when it has no made-on line. What stopped writers of undo files left there goes first
/// (`RB_RemoveDeadUndoTemporaries`).
std::vector<TRegFileData> RB_ReadUndoFiles(const QString& Folder);
/// Removes from `Folder` (a Windows path) the temporary files that writers of undo files left when
/// they were stopped: of names `RB_IsUndoFileName` accepts, no longer locked and not written for a
/// while. The names removed.
QStringList RB_RemoveDeadUndoTemporaries(const QString& Folder);
/// The same in a folder already opened (one inside the machine, say, opened without a link).
QStringList RB_RemoveDeadUndoTemporaries(const TSafeFolder& Folder);

/// Deletes the files `Names` (without folder) of `Folder`; each one that stays is named in `Failed`
/// with the reason. True when every file was deleted.
bool RB_DeleteUndoFiles(const QString& Folder, const QStringList& Names, QStringList& Failed);

/// Whether `Name` (without folder) is named as the fix names its undo files: "2024_03_07_090500.reg".
bool RB_IsUndoFileName(const QString& Name);
/// What the question before a restore warns about.
struct TUndoFileCheck
{
    bool OwnFile = false;      ///< the file belongs to the user who runs the program
    bool UndoFileName = false; ///< `RB_IsUndoFileName`
};
TUndoFileCheck RB_CheckUndoFile(const QString& Path);

/// One thing the restore walk writes: a key item (written whole, with everything below it) or,
/// with `Value` set, one value item of `Key`.
struct TRestoreTarget
{
    TKeyloomKeyItem Key = nullptr;
    TKeyloomValueItem Value = nullptr;
};

/// What a restore would write below one root key.
struct TRestoreRootCount
{
    QString RootName;  ///< "HKEY_LOCAL_MACHINE"
    int Keys = 0;      ///< keys created
    int Values = 0;    ///< values written
    int Deletions = 0; ///< keys and values deleted
};
/// The counts per root, in the order the roots first appear.
std::vector<TRestoreRootCount> RB_CountRestoreItems(const std::vector<TRestoreTarget>& Targets);

/// How a restore ended.
struct TRestoreOutcome
{
    int Written = 0;              ///< keys, values and deletions written, counted as `RB_CountRestoreItems` counts
    int Failed = 0;               ///< ... and those not written (a key with any block not written)
    bool Stopped = false;         ///< a stop ended the walk early
    std::vector<bool> TargetDone; ///< per target: everything in it was written (uncheck it)
    QStringList Errors;     ///< one line per failed item (a key once), and for a hive that could not be (un)loaded
    QStringList Stamped;    ///< files that got the restored-on line
    QStringList NotStamped; ///< files with items not written, or whose stamp failed (with the reason)
};

/// The caller's own loading and unloading of the other users' hives around a restore walk: `Load`
/// runs once the registry was read again and before the first write, `Unload` after the registry
/// was written to disk. Each answers whether it did all it had to; the hive list's `LastError`
/// then says why not.
struct TRestoreHiveSteps
{
    std::function<bool()> Load;
    std::function<bool()> Unload;
};

/// The restore walk: loads the other users' hives (`HiveList`, made here when null; through
/// `HiveSteps` when given), writes each target in turn through `Handler` (a failure does not stop
/// the others; `Stop` on the handler ends the walk), writes the registry's hives to disk, unloads
/// the hives, and stamps the restored-on line (`RestoreTime`) into each of `Files` (Windows paths;
/// index = the items' `Source`) from which items were written and none failed. A file whose index
/// is in `LeftOut` (the caller writes only part of it on purpose) is never stamped, and that is no
/// failure. True when everything was written and stamped.
bool RB_RestoreItems(TKeyloomHandler& Handler, const std::vector<TRestoreTarget>& Targets, const QStringList& Files,
                     double RestoreTime, TRestoreOutcome& Outcome, THiveListDll* HiveList = nullptr,
                     const TRestoreHiveSteps* HiveSteps = nullptr, const std::vector<int>& LeftOut = {});

} // namespace cvn
