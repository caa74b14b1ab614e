#pragma once
// TSched: the program's handle on one scheduled task of the machine's task store
// (platform/uTaskStore.h), with the results of the task service it stands in for: 0 success, an
// HRESULT of the service, or -1 no scheduler (no machine), -2 no current task, -4 empty argument,
// -5 the status query failed. EditTask shows our own schedule dialog, TTaskScheduleDlg.

#include "foundation/Fileman.h"
#include "foundation/uDpi.h"
#include "platform/uComSecurity.h"
#include "platform/uTaskStore.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QSpinBox;

namespace cvn {

class TCvnServices;

// Results of the task service (S_OK, E_INVALIDARG and HRESULT come with the COM stand-ins).
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = HRESULT(0x80070002u);
inline constexpr HRESULT HRESULT_ACCESS_DENIED = HRESULT(0x80070005u);
inline constexpr HRESULT HRESULT_INVALID_DATA = HRESULT(0x8007000Du);
// Status codes of a task.
inline constexpr HRESULT SCHED_S_TASK_READY = 0x41300;
inline constexpr HRESULT SCHED_S_TASK_RUNNING = 0x41301;
inline constexpr HRESULT SCHED_S_TASK_DISABLED = 0x41302;
inline constexpr HRESULT SCHED_S_TASK_HAS_NOT_RUN = 0x41303;
/// Flag of a task that runs only while its user is logged on.
inline constexpr std::uint32_t TASK_FLAG_RUN_ONLY_IF_LOGGED_ON = 0x2000;

class TSched
{
public:
    /// `result`: 0, or -1 when there is no task store (no machine is open). The next run is
    /// counted from the clock of the services' procedures (ProcAgentContext).
    TSched(TCvnServices& services, std::int32_t& result);
    ~TSched();
    TSched(const TSched&) = delete;
    TSched& operator=(const TSched&) = delete;

    /// Makes the existing task current; its code when it cannot be read (the current task stays).
    HRESULT OpenTask(const QString& name);
    /// Opens the task when it exists (unchanged, 0); otherwise creates it with the flag
    /// TASK_FLAG_RUN_ONLY_IF_LOGGED_ON and no trigger and saves it.
    HRESULT CreateTask(const QString& name);
    /// Deletes the current task and forgets it.
    HRESULT DeleteTask();
    /// The schedule dialog of the current task, owned by `owner`; what the user accepts is saved.
    HRESULT EditTask(TWindowHandle owner);
    HRESULT SetApplicationName(const QString& value);
    HRESULT SetParameters(const QString& value);
    HRESULT SetWorkingDirectory(const QString& value);
    HRESULT SetComment(const QString& value);
    /// The next run as a day number; 0 without a task or a run to come.
    TDateTime GetNextRunTime() const;
    /// The status code of the current task (SCHED_S_...); -2 without a task, -5 when it cannot be read.
    HRESULT GetStatus() const;
    /// Writes the current task to the store.
    HRESULT SaveTask();
    /// Why the last write of the task failed (the task store's or the host scheduler's words);
    /// empty after a write that worked.
    const QString& LastError() const noexcept { return m_lastError; }

    const QString& TaskName() const noexcept { return m_taskName; }
    /// The current task's data (tests and the dialog); null without a task.
    const TTaskData* Task() const noexcept { return m_task ? &*m_task : nullptr; }

private:
    HRESULT InitScheduler();
    template <typename F> HRESULT SetAndSave(const QString& value, F set);
    TCvnServices* m_services;
    bool m_scheduler = false;
    std::optional<TTaskData> m_task;
    QString m_taskName;
    QString m_lastError;
};

/// The schedule of one task: enabled, the kind of its first trigger (none, once, daily, weekly),
/// start, interval and days of the week, with the next run shown as the user edits.
class TTaskScheduleDlg : public QDialog
{
public:
    TTaskScheduleDlg(const QString& taskName, const TTaskData& data, QWidget* parent = nullptr);
    /// The task with the dialog's schedule (triggers after the first one are kept).
    TTaskData Result() const;

    QCheckBox* EnabledBox() const noexcept { return m_enabled; }
    QComboBox* KindCombo() const noexcept { return m_kind; }
    QDateTimeEdit* StartEdit() const noexcept { return m_start; }
    QSpinBox* IntervalSpin() const noexcept { return m_interval; }
    QCheckBox* DayBox(int day) const noexcept { return m_days[day]; }
    QLabel* NextRunLabel() const noexcept { return m_nextRun; }

private:
    void Refresh();
    TTaskData m_data;
    QCheckBox* m_enabled = nullptr;
    QComboBox* m_kind = nullptr;
    QDateTimeEdit* m_start = nullptr;
    QSpinBox* m_interval = nullptr;
    QLabel* m_intervalUnit = nullptr;
    QCheckBox* m_days[7] = {};
    QLabel* m_nextRun = nullptr;
};

} // namespace cvn
