/*
 * Creates, deletes or edits the single scheduled task that starts this executable with the
 * auto-scan switch, and builds that task's status text. Each call makes its own TSched and stops
 * quietly when its init code is non-zero. Creation first checks the planned task against the host
 * scheduler when there is one, then creates the task and sets its fields, deleting it again if any
 * field fails. Failures reach the user through ErrorBox.
 */
#include "shell/uSchedTaskControl.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "platform/uHostScheduler.h"
#include "platform/uTaskStore.h"
#include "shell/uProcAgent.h"
#include "shell/uTSchedClass.h"

#include <QLocale>

namespace cvn {

namespace {

QString TaskName()
{
    return QString::fromUtf16(kScheduledTaskName);
}

void ErrorBox(TCvnServices& services, const QString& text, const QString& why = {})
{
    // The reason, when known, goes below the message as its own sentence.
    QString reason = why;
    if (!reason.isEmpty()) {
        // The first letter is raised and a final period added, so "access denied" shows as "Access
        // denied." below a blank line.
        reason[0] = reason[0].toUpper();
        if (!reason.endsWith(u'.'))
            reason += u'.';
    }
    MsgBoxW(ProcAgentOwner(services), reason.isEmpty() ? text : text + QStringLiteral("\r\n\r\n") + reason,
            QString::fromUtf16(kProgTitleFixed), MB_ICONERROR);
}

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

bool procsetManageScheduledTask(TCvnServices& services, TSchedAction action, bool* editRefused)
{
    TTraceScope trace("procsetManageScheduledTask");
    // The result is true only for a successful create or delete; an edit always returns false and
    // reports a refusal through editRefused.
    if (editRefused)
        *editRefused = false;
    std::int32_t init = 0;
    TSched sched(services, init);
    if (init != 0)
        return false;
    const TProcAgentContext& c = ProcAgentContext(services);
    switch (action) {
    case TSchedAction::saCreate: {
        // An existing task is left as it is, with no message.
        if (sched.OpenTask(TaskName()) == S_OK)
            return false;
        // The task starts this very executable, wherever it runs from.
        const QString exe = c.ExeFile.isEmpty() ? GetRunningProgramFileW() : c.ExeFile;
        const QString dir = c.ProgramDir.isEmpty() ? ExtractFilePathW(exe) : c.ProgramDir;
        TTaskData planned;
        planned.ApplicationName = Quoted(exe);
        planned.Parameters = QString::fromUtf16(kAutoScanSwitch);
        // The trailing backslash is removed before quoting, so "C:\Prog\" becomes "\"C:\Prog\"".
        planned.WorkingDirectory = Quoted(ExcludeTrailingBackslashW(dir));
        // A task the host could never run is not made at all: the refusal says why.
        if (HostScheduler()) {
            THostJob job;
            QString why;
            // When the host cannot turn the planned data into a job, its reason is shown and
            // nothing is created.
            if (!HostJobOfTask(TaskName(), planned, job, why)) {
                ErrorBox(services, ProcAgentTextM(services, 82), why);
                return false;
            }
        }
        if (sched.CreateTask(TaskName()) != S_OK) {
            ErrorBox(services, ProcAgentTextM(services, 82), sched.LastError());
            return false;
        }
        // The setters run in order, and the first failure stops the rest.
        if (sched.SetApplicationName(planned.ApplicationName) != S_OK ||
            sched.SetParameters(planned.Parameters) != S_OK ||
            sched.SetWorkingDirectory(planned.WorkingDirectory) != S_OK ||
            sched.SetComment(FormatWinW(ProcAgentTextI(services, 238), {QStringLiteral("Corvenna")})) != S_OK) {
            // Nothing half made stays behind.
            const QString why = sched.LastError();
            (void)sched.DeleteTask();
            ErrorBox(services, ProcAgentTextM(services, 82), why);
            return false;
        }
        return true;
    }
    case TSchedAction::saDelete:
        if (sched.OpenTask(TaskName()) != S_OK)
            return false;
        if (sched.DeleteTask() == S_OK)
            return true;
        // A failed delete shows message 83 with the task name but no reason.
        ErrorBox(services, FormatWinW(ProcAgentTextM(services, 83), {TaskName()}));
        return false;
    case TSchedAction::saEdit:
        if (sched.OpenTask(TaskName()) != S_OK)
            return false;
        if (sched.EditTask(ProcAgentOwner(services)) != S_OK) {
            ErrorBox(services, ProcAgentTextM(services, 82), sched.LastError());
            if (editRefused)
                *editRefused = true;
        }
        // An edit reports false whether the dialog succeeded or was refused.
        return false;
    }
    return false;
}

void procsetGetScheduleStatus(TCvnServices& services, bool& exists, QByteArray& text, bool& problem)
{
    TTraceScope trace("procsetGetScheduleStatus");
    // Both outputs are reset first. problem is set only once the task opens; otherwise it keeps
    // the caller's value.
    exists = false;
    text.clear();
    std::int32_t init = 0;
    TSched sched(services, init);
    if (init != 0 || sched.OpenTask(TaskName()) != S_OK)
        return;
    exists = true;
    const TDateTime next = sched.GetNextRunTime();
    // Only a positive day number adds the next-run part.
    if (next > 0)
        text =
            FormatWinW(ProcAgentTextI(services, 233), {QLocale().toString(FromDayNumber(next), QLocale::ShortFormat)})
                .toUtf8();
    // The separating space is added only when a next-run part precedes the status.
    if (!text.isEmpty())
        text += ' ';
    problem = false;
    switch (sched.GetStatus()) {
    case SCHED_S_TASK_READY:
        text += ProcAgentTextI(services, 234).toUtf8();
        break;
    case SCHED_S_TASK_RUNNING:
        text += ProcAgentTextI(services, 235).toUtf8();
        break;
    case SCHED_S_TASK_HAS_NOT_RUN:
        text += ProcAgentTextI(services, 236).toUtf8();
        break;
    // Any status other than the three known ones is shown with message 237 and flagged as a
    // problem.
    default:
        text += ProcAgentTextI(services, 237).toUtf8();
        problem = true;
        break;
    }
    // The last run as the host's scheduler reports it (the task store merges it in).
    if (const TTaskData* task = sched.Task(); task && task->LastRun.isValid())
        text +=
            ' ' + FormatWinW(ProcAgentTextI(services, 1500), {QLocale().toString(task->LastRun, QLocale::ShortFormat)})
                      .toUtf8();
}

} // namespace cvn
