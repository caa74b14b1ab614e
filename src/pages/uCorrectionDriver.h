#pragma once
// The correction driver: the page's side of the fix of the checked found entries that the
// scan-and-fix page and the search page start. The fix itself is the engine's one routine
// (`TRegFixClass::FixCheckedEntries`, also behind `cvn-dev fix` and `cvn-dev search --fix`): it
// writes the undo lines of every target it is going to change into one undo file, applies the
// corrections, saves the registry, checks every changed entry against the registry, removes the
// confirmed ones from the view and from the engine object, and corrects and checks the rest again
// up to the engine's cycle limit. This unit knows no widget either: it binds the hooks of the page's
// request (`TFixRequest`) to the engine's callbacks and returns the report the page shows.
//
// Not one change without its way back:
// - the work set (entry, list, chosen correction) is frozen before the undo pass; an entry checked
//   or given another correction while the fix runs is not touched;
// - an entry is changed only when its undo lines were made and the undo file holding them was
//   written at its final path and read back; otherwise nothing at all is changed;
// - a value whose type or data differ from what the scan saw is skipped and reported, never
//   overwritten with a correction computed for the old data;
// - a change counts as confirmed only by what its action was meant to do: the key gone, the value
//   gone, or the data equal to the new data;
// - a target named by several entries is changed once, through its lead entry;
// - a save that fails takes the changes back from memory: nothing counts as corrected, and the
//   machine turns read-only with the reason.
//
// Main thread only. Paint events are processed after every entry; user input waits until the fix
// has ended, and `RF_CorrectionListsLocked` tells the page's commands to leave the entries alone.

#include "pagekit/uCorrectionState.h"

#include <QString>

#include <cstdint>

namespace cvn {

class TCvnServices;

class TRegFixClass;
class TWStrList;

/// Records the type and data of every found entry's value as they are now. A page calls it when
/// a scan has ended; a fix then skips every value whose type or data differ from these, on top of
/// comparing text data with what the scan itself read. A new scan's entries need a new call;
/// `RF_ForgetScannedValues` drops the record (entries not recorded are compared by text only).
void RF_RememberScannedValues(const TRegFixClass& Engine);
void RF_ForgetScannedValues();

/// True while a fix runs: the page must not check, uncheck, re-target, exclude or delete entries.
bool RF_CorrectionListsLocked() noexcept;

/// The fix action: nothing when the engine has no checked entry (an empty report); else `CorrectAll`.
/// Raises `ECvnException` "A fix is running already." while a fix runs, checked entries or not.
[[nodiscard]] TCorrectionReport ChangeKeys1(TRegFixClass& Engine, const TFixRequest& Request);
/// The cycle driver; returns what it did, with the confirmed and failed counts (which the engine's
/// `iModifyCheckedOK` and `iModifyCheckedFailed` then hold as well). Raises `ECvnException`
/// "Correction vars were not initialized." when a required hook of the request is unbound, and "A fix
/// is running already." while a fix runs (then nothing has run and no hook was called).
[[nodiscard]] TCorrectionReport CorrectAll(TRegFixClass& Engine, const TFixRequest& Request);

/// The kinds of `DoAllPass`.
inline constexpr std::uint8_t cpCorrect = 0, cpBackup = 1, cpCheckModified = 2;

/// One pass over the checked entries due for a fix (`IsEntryDueForFix`: each target once, through
/// its lead) of the 16 lists, categories 0..15 in order, each list in its own order:
/// - `cpBackup`: their undo lines, under one header, are written to the request's undo file (read
///   back, added to or replacing an existing file as the request says); the entries whose lines
///   were made then need a check. False, with no entry marked, when the request has no undo file
///   or the file could not be written.
/// - `cpCorrect`: applies the chosen correction of each such entry whose undo lines a backup pass
///   wrote (it needs a check or its check failed), or of each such entry when the engine makes no
///   undo file ("NeedBackup" off); the entry then needs a check. An entry without undo lines is
///   never changed. The changes stay in the registry in memory: `RF_FlushRootKeys` writes them.
/// - `cpCheckModified`: each such entry that needs a check is confirmed when its list says so, or
///   when its key or (in a key that is there) its value is gone; a confirmed one is counted in the
///   engine's `iModifyCheckedOK`, goes through the request's `EntryRemoved` hook and leaves the
///   engine; the others fail their check and are counted in `iModifyCheckedFailed`.
/// With ReportProgress the request's `StepProgress` hook runs after every entry. An exception while
/// an entry is handled is traced with the list's error and ends that category's share of the pass.
/// False as well for an unknown kind, and while a fix runs (the lists belong to it). The page's
/// own fix does not take its passes from here: `CorrectAll` runs the engine's fix, which besides
/// freezes its work set, skips values changed since the scan and takes back a save that failed.
[[nodiscard]] bool DoAllPass(TRegFixClass& Engine, std::uint8_t Kind, bool ReportProgress, const TFixRequest& Request,
                             QString* Error = nullptr);

/// Writes undo lines to FileName (a path of the machine) and reads the file back: true only when
/// the file is there, parses as registry-editor text and starts (after its header) with exactly the
/// given lines. Adding to an existing file (Overwrite false) writes the merged text to a temporary
/// file beside it that is renamed over it, so the old file stays whole on any failure. Error says
/// why it failed.
[[nodiscard]] bool RF_WriteUndoFile(const TWStrList& Lines, const QString& FileName, bool Overwrite,
                                    QString* Error = nullptr);

/// Status line of a finished fix: message 15 with the confirmed count; when some entries left with
/// another category's entry of the same key or value, three spaces and message 164 with their
/// count; when some entries failed, three spaces and message 140 with the failed count. The counts
/// add up to the entries the fix changed or tried to change.
QString RF_CorrectionResultText(TCvnServices& services, std::int32_t CheckedOK, std::int32_t CheckedFailed,
                                std::int32_t Together = 0);

} // namespace cvn
