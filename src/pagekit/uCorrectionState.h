#pragma once
// TCorrectionState: what the correction driver keeps between calls: the hooks a page bound for the
// next fix, the last fix's report, and the next fix's undo file name and mode. It lives in the
// services object; the driver (pages/uCorrectionDriver) reads and writes it there.

#include <QString>

#include <cstdint>
#include <functional>

namespace cvn {

struct TEntry;

/// The page's side of a fix. Every hook but `GroupsChanged`, `SetBusy`, `EntrySkipped` and `Error`
/// must be bound, or the fix refuses to start.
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
    /// A failure the user must hear of (the undo file, the registry files).
    std::function<void(const QString& Text)> Error;
};

/// What a fix did beyond the engine's two counts.
struct TCorrectionReport
{
    bool Ran = false;         ///< the fix had its undo file (or needed none) and started correcting
    std::int32_t Skipped = 0; ///< entries left alone: value changed since the scan, or re-targeted
    std::int32_t Cycles = 0;  ///< correct-and-check cycles run
    bool UndoWritten = false; ///< the undo file was written and read back
    bool Aborted = false;     ///< nothing was changed: the machine or the undo file was not safe
    bool FlushFailed = false; ///< a registry file could not be written: the changes were taken back
    QString Error;            ///< why it was aborted, or why the flush failed
};

struct TCorrectionState
{
    /// The hooks of the next fix.
    TCorrectionHooks Hooks;
    /// Counts the bindings, so that only the binding that holds the hooks unbinds them.
    std::uint64_t HooksGeneration = 0;
    /// What the last fix did.
    TCorrectionReport Report;
    /// Name of the undo file of the next fix, within the undo folder ("UndoPath"); '' for none.
    QString wsUndoFileName;
    /// The undo file replaces an existing file of that name; false adds the undo lines to it.
    bool bOverwriteUndoFile = true;
};

} // namespace cvn
