// The page's side of a fix: binds the page's hooks to the engine's fix routine and keeps what the
// page shows of its outcome. See the header for the rules that keep every change undoable.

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

#include <algorithm>

namespace cvn {

namespace {

void Pump()
{
    // Paint and timer events keep the window alive; clicks and keys wait for the end of the fix.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

/// The engine's callbacks, forwarded to the bound hooks (copied, so that a page that rebinds
/// during the fix does not pull them away under it).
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

void BindCorrectionHooks(const TCorrectionHooks& Hooks, TCvnServices& Services)
{
    Services.Correction.Hooks = Hooks;
    ++Services.Correction.HooksGeneration;
}

TCorrectionHooksBinding::TCorrectionHooksBinding(const TCorrectionHooks& Hooks, TCvnServices& Services)
    : m_services(&Services)
{
    BindCorrectionHooks(Hooks, Services);
    m_generation = Services.Correction.HooksGeneration;
}

TCorrectionHooksBinding::~TCorrectionHooksBinding()
{
    if (Bound()) {
        m_services->Correction.Hooks = TCorrectionHooks();
        ++m_services->Correction.HooksGeneration;
    }
}

bool TCorrectionHooksBinding::Bound() const noexcept
{
    return m_generation == m_services->Correction.HooksGeneration;
}

const TCorrectionHooks& CorrectionHooks(TCvnServices& Services)
{
    return Services.Correction.Hooks;
}

QString& wsUndoFileName(TCvnServices& Services)
{
    return Services.Correction.wsUndoFileName;
}

bool& bOverwriteUndoFile(TCvnServices& Services)
{
    return Services.Correction.bOverwriteUndoFile;
}

const TCorrectionReport& LastCorrectionReport(TCvnServices& Services)
{
    return Services.Correction.Report;
}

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

TCorrectionReport ChangeKeys1(TRegFixClass& Engine, TCvnServices& Services)
{
    // A page event during a fix cannot start another one over the same entries.
    if (IsFixRunning())
        throw ECvnException(QStringLiteral("A fix is running already."));
    if (Engine.GetTotalCheckedEntriesCount() > 0)
        return CorrectAll(Engine, Services);
    return TCorrectionReport();
}

TCorrectionReport CorrectAll(TRegFixClass& Engine, TCvnServices& Services)
{
    TTraceScope trace("CorrectAll");
    TCorrectionState& state = Services.Correction;
    const TCorrectionHooks& bound = state.Hooks;
    if (!bound.ProgressVisible || !bound.SetProgressMax || !bound.StepProgress || !bound.ResetProgress ||
        !bound.EntryRemoved || !bound.CloseFrame)
        throw ECvnException(QStringLiteral("Correction vars were not initialized."));
    if (IsFixRunning())
        throw ECvnException(QStringLiteral("A fix is running already."));

    state.Report = TCorrectionReport();
    TCorrectionReport& report = state.Report;
    const TCorrectionHooks hooks = bound;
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
        // Only a full path says for sure where the undo file lands.
        const bool named = !state.wsUndoFileName.isEmpty() && !RF_Settings().UndoPath.isEmpty();
        const QString file = named ? RF_Settings().UndoPath + state.wsUndoFileName : QString();
        Engine.iModifyCheckedOK = 0;
        Engine.iModifyCheckedFailed = 0;
        (void)Engine.FixCheckedEntries(file, state.bOverwriteUndoFile, result, EngineCallbacks(hooks));
        Engine.iModifyCheckedOK = result.Corrected;
        Engine.iModifyCheckedFailed = result.CheckFailed;
        report.Ran = result.Ran;
        report.Skipped = result.Skipped;
        report.Cycles = result.Cycles;
        report.UndoWritten = result.UndoWritten;
        report.Aborted = result.Aborted;
        report.FlushFailed = result.FlushFailed;
        report.Error = result.Error;
        if (result.Ran) {
            TRegFixSettings& settings = RF_Settings();
            settings.LastScanEntriesCorrected =
                std::max<std::int32_t>(0, settings.LastScanEntriesCorrected) + result.Corrected;
            hooks.ProgressVisible(false);
        }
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
