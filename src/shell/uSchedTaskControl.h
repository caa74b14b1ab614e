#pragma once
// The settings dialog's control of the unattended scan: the scheduled task "Corvenna auto" that
// starts the program with "/autoscan" is created, edited (its schedule) and deleted here, and its
// state is described in one line. Texts, owner window and program path come from the services
// object handed in (its language and ProcAgentContext).

#include <QByteArray>
#include <QString>

namespace cvn {

class TCvnServices;

/// The task's name and the switch it starts the program with.
inline constexpr char16_t kScheduledTaskName[] = u"Corvenna auto";
inline constexpr char16_t kAutoScanSwitch[] = u"/autoscan";

/// What `procsetManageScheduledTask` does.
enum class TSchedAction : int
{
    saEdit = 0,
    saCreate = 1,
    saDelete = 2,
};

/// Creates, edits or deletes the task. True only when a task was created or deleted; an existing
/// task is never created anew, a missing one neither edited nor deleted. `editRefused` (may be
/// null) tells, for an edit, that the schedule the user gave could not be stored or installed on
/// the host (the task keeps its previous schedule; the user was told why).
bool procsetManageScheduledTask(TCvnServices& services, TSchedAction action, bool* editRefused = nullptr);
/// Whether the task exists, its next run, state and last run (the host scheduler's, when it ran
/// there) as text, and whether that state is an unknown one (`problem` is written only when the
/// task exists).
void procsetGetScheduleStatus(TCvnServices& services, bool& exists, QByteArray& text, bool& problem);

} // namespace cvn
