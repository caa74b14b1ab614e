#include "shell/uSchedTaskControl.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "shell/uProcAgent.h"
#include "shell/uTSchedClass.h"

#include <QLocale>

namespace cvn {

namespace {

QString TaskName()
{
    return QString::fromUtf16(kScheduledTaskName);
}

void ErrorBox(const QString& text)
{
    MsgBoxW(ProcAgentOwner(), text, QString::fromUtf16(kProgTitleFixed), MB_ICONERROR);
}

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

bool procsetManageScheduledTask(TSchedAction action)
{
    std::int32_t init = 0;
    TSched sched(init);
    if (init != 0)
        return false;
    const TProcAgentContext& c = ProcAgentContext();
    switch (action) {
    case TSchedAction::saCreate: {
        if (sched.OpenTask(TaskName()) == S_OK)
            return false;
        if (sched.CreateTask(TaskName()) != S_OK) {
            ErrorBox(ProcAgentTextM(82));
            return false;
        }
        const QString exe = c.ExeFile.isEmpty() ? GetExeFileNameW() : c.ExeFile;
        const QString dir = c.ProgramDir.isEmpty() ? ExtractFilePathW(exe) : c.ProgramDir;
        sched.SetApplicationName(Quoted(exe));
        sched.SetParameters(QString::fromUtf16(kAutoScanSwitch));
        sched.SetWorkingDirectory(Quoted(ExcludeTrailingBackslashW(dir)));
        sched.SetComment(FormatWinW(ProcAgentTextI(238), {QStringLiteral("Corvenna")}));
        return true;
    }
    case TSchedAction::saDelete:
        if (sched.OpenTask(TaskName()) != S_OK)
            return false;
        if (sched.DeleteTask() == S_OK)
            return true;
        ErrorBox(FormatWinW(ProcAgentTextM(83), {TaskName()}));
        return false;
    case TSchedAction::saEdit:
        if (sched.OpenTask(TaskName()) != S_OK)
            return false;
        if (sched.EditTask(ProcAgentOwner()) != S_OK)
            ErrorBox(ProcAgentTextM(82));
        return false;
    }
    return false;
}

void procsetGetScheduleStatus(bool& exists, QByteArray& text, bool& problem)
{
    exists = false;
    text.clear();
    std::int32_t init = 0;
    TSched sched(init);
    if (init != 0 || sched.OpenTask(TaskName()) != S_OK)
        return;
    exists = true;
    const TDateTime next = sched.GetNextRunTime();
    if (next > 0)
        text =
            FormatWinW(ProcAgentTextI(233), {QLocale().toString(FromDayNumber(next), QLocale::ShortFormat)}).toUtf8();
    if (!text.isEmpty())
        text += ' ';
    problem = false;
    switch (sched.GetStatus()) {
    case SCHED_S_TASK_READY:
        text += ProcAgentTextI(234).toUtf8();
        break;
    case SCHED_S_TASK_RUNNING:
        text += ProcAgentTextI(235).toUtf8();
        break;
    case SCHED_S_TASK_HAS_NOT_RUN:
        text += ProcAgentTextI(236).toUtf8();
        break;
    default:
        text += ProcAgentTextI(237).toUtf8();
        problem = true;
        break;
    }
    // The last run as the host's scheduler reports it (the task store merges it in).
    if (const TTaskData* task = sched.Task(); task && task->LastRun.isValid())
        text +=
            ' ' + FormatWinW(ProcAgentTextI(1500), {QLocale().toString(task->LastRun, QLocale::ShortFormat)}).toUtf8();
}

} // namespace cvn
