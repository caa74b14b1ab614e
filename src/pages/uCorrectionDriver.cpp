// The page's side of a fix: binds the hooks of the page's request to the engine's fix routine and
// returns what the page shows of its outcome. See the header for the rules that keep every change undoable.

#include "pages/uCorrectionDriver.h"

#include "engine/uEntries.h"
#include "engine/uRegFixClass.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "platform/uCvnException.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace cvn {

namespace {

void Pump()
{
    // Paint and timer events keep the window alive; clicks and keys wait for the end of the fix.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

/// The engine's callbacks, forwarded to the request's hooks.
TFixCallbacks EngineCallbacks(const TCorrectionHooks& hooks)
{
    TFixCallbacks cb;
    cb.Started = [hooks](int steps) {
        hooks.ResetProgress();
        hooks.SetProgressMax(steps);
    };
    cb.Step = [hooks] {
        hooks.StepProgress(0);
        Pump();
    };
    cb.EntryRemoved = hooks.EntryRemoved;
    cb.EntrySkipped = hooks.EntrySkipped;
    cb.Error = hooks.Error;
    return cb;
}

} // namespace

void RF_RememberScannedValues(const TRegFixClass& Engine)
{
    RememberScannedValues(Engine);
}

void RF_ForgetScannedValues()
{
    ForgetScannedValues();
}

bool RF_CorrectionListsLocked() noexcept
{
    return IsFixRunning();
}

TCorrectionReport ChangeKeys1(TRegFixClass& Engine, const TFixRequest& Request)
{
    // A page event during a fix cannot start another one over the same entries.
    if (IsFixRunning())
        throw ECvnException(QStringLiteral("A fix is running already."));
    if (Engine.GetTotalCheckedEntriesCount() > 0)
        return CorrectAll(Engine, Request);
    return TCorrectionReport();
}

TCorrectionReport CorrectAll(TRegFixClass& Engine, const TFixRequest& Request)
{
    TTraceScope trace("CorrectAll");
    // A copy: a hook that changes the caller's request during the fix does not pull it away under it.
    const TCorrectionHooks hooks = Request.Hooks;
    if (!hooks.ProgressVisible || !hooks.SetProgressMax || !hooks.StepProgress || !hooks.ResetProgress ||
        !hooks.EntryRemoved || !hooks.CloseFrame)
        throw ECvnException(QStringLiteral("Correction vars were not initialized."));
    if (IsFixRunning())
        throw ECvnException(QStringLiteral("A fix is running already."));

    TCorrectionReport report;
    TFixRunResult result;
    {
        if (hooks.SetBusy)
            hooks.SetBusy(true);
        struct TFinal
        {
            const TCorrectionHooks& hooks;
            ~TFinal()
            {
                if (hooks.SetBusy)
                    hooks.SetBusy(false);
                hooks.ResetProgress();
            }
        } final{hooks};
        Engine.iModifyCheckedOK = 0;
        Engine.iModifyCheckedFailed = 0;
        (void)Engine.FixCheckedEntries(Request.UndoFile, Request.OverwriteUndoFile, result, EngineCallbacks(hooks));
        Engine.iModifyCheckedOK = result.Corrected;
        Engine.iModifyCheckedFailed = result.CheckFailed;
        report.Ran = result.Ran;
        report.Skipped = result.Skipped;
        report.Cycles = result.Cycles;
        report.UndoWritten = result.UndoWritten;
        report.Aborted = result.Aborted;
        report.FlushFailed = result.FlushFailed;
        report.Error = result.Error;
        if (result.Ran)
            hooks.ProgressVisible(false);
    }
    if (result.Ran && hooks.GroupsChanged)
        // After the final block: the group check boxes follow the deleted entries.
        hooks.GroupsChanged();
    return report;
}

bool RF_WriteUndoFile(const TWStrList& Lines, const QString& FileName, bool Overwrite, QString* Error)
{
    return WriteUndoFileReadBack(Lines, FileName, Overwrite, Error);
}

QString RF_CorrectionResultText(std::int32_t CheckedOK, std::int32_t CheckedFailed)
{
    QString text = FormatWinW(RF_TextM(15), {CheckedOK});
    if (CheckedFailed > 0)
        text += QStringLiteral("   ") + FormatWinW(RF_TextM(140), {CheckedFailed});
    return text;
}

} // namespace cvn
