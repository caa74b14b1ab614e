#pragma once
// TFixRequest: what a page hands the correction driver (pages/uCorrectionDriver) for one fix: the
// undo file as one path, the overwrite choice and the page's hooks; and TCorrectionReport, what the
// driver hands back. Both are values: the driver keeps nothing of a fix between calls.

#include <QString>

#include <cstdint>
#include <functional>

namespace cvn {

struct TEntry;

/// The page's side of a fix. Every hook but `GroupsChanged`, `SetBusy`, `EntrySkipped`, `EntryFailed`
/// and `Error` must be bound, or the fix refuses to start.
struct TCorrectionHooks
{
    /// The progress bar: shown or hidden (hidden at the end of a fix).
    std::function<void(bool Visible)> ProgressVisible;
    /// Once per fix, with the planned number of steps.
    std::function<void(std::int32_t Max)> SetProgressMax;
    /// After every entry of every pass (flag 0).
    std::function<void(std::int32_t PercentFlag)> StepProgress;
    /// At the start and at the end of a fix.
    std::function<void()> ResetProgress;
    /// Before a confirmed entry is deleted.
    std::function<void(TEntry* Entry)> EntryRemoved;
    /// At the very end of a fix that did not fail, when bound.
    std::function<void()> GroupsChanged;
    /// Never called by the driver; a page binds it all the same.
    std::function<void()> CloseFrame;
    /// The page's busy flag: set for the duration of the fix.
    std::function<void(bool Busy)> SetBusy;
    /// An entry that was not changed because its value changed since the scan, or because it was
    /// checked or given another correction after the undo file was written (Why says which).
    std::function<void(const TEntry* Entry, const QString& Why)> EntrySkipped;
    /// After the fix, once per entry that was to be corrected and was not, with the reason: a key
    /// deletion refused, undo lines or a change that could not be made, a change not found done.
    /// The entries told through `EntrySkipped` are not told again.
    std::function<void(const TEntry* Entry, const QString& Why)> EntryFailed;
    /// A failure the user must hear of (the undo file, the registry files).
    std::function<void(const QString& Text)> Error;
};

/// What a fix did beyond the engine's two counts.
struct TCorrectionReport
{
    bool Ran = false;         ///< the fix had its undo file (or needed none) and started correcting
    std::int32_t Skipped = 0; ///< entries left alone: value changed since the scan, or re-targeted
    std::int32_t Cycles = 0;  ///< correct-and-check cycles run
    /// Entries whose change was confirmed in this fix (and which were removed).
    std::int32_t CheckedOK = 0;
    /// Entries whose change the last check pass did not confirm (or that a failed save undid).
    std::int32_t CheckedFailed = 0;
    /// Entries the fix failed to correct: those of `CheckedFailed` and those whose undo lines or
    /// change could not be made (each told through `EntryFailed`); they carry the status "check
    /// failed" afterwards. Entries left alone (`Skipped`) are not among them.
    std::int32_t Failed = 0;
    /// Entries that left with another category's entry of the same key or value, whose correction
    /// was made in their place (not counted in `CheckedOK`).
    std::int32_t Together = 0;
    bool UndoWritten = false; ///< the undo file was written and read back
    bool Aborted = false;     ///< nothing was changed: the machine or the undo file was not safe
    bool FlushFailed = false; ///< a registry file could not be written: the changes were taken back
    QString Error;            ///< why it was aborted, or why the flush failed
};

/// One fix as the page asks for it.
struct TFixRequest
{
    /// The undo file's full path on the machine; empty: the fix runs without an undo file.
    QString UndoFile;
    /// The undo file replaces an existing file of that name; false adds the undo lines to it.
    bool OverwriteUndoFile = true;
    /// The page's side of the fix.
    TCorrectionHooks Hooks;
};

} // namespace cvn
