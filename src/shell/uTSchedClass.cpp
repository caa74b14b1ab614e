/*
 * Wraps one task of the task store kept on the current machine, and gives the dialog that edits
 * its schedule. InitScheduler checks that a machine exists; OpenTask loads a task by name into
 * m_task; CreateTask opens an existing task or makes and saves a new one; the setters and EditTask
 * change m_task and write it through SaveTask. Store outcomes become HRESULTs in StoreResult; the
 * class's own codes are -1 with no scheduler, -2 with no open task, -4 for an empty name or value,
 * and -5 when the status reload fails. TTaskScheduleDlg edits the enabled flag and the first
 * trigger of a copy of the task data, and shows the next run.
 */
#include "shell/uTSchedClass.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uPelloryHandler.h"
#include "platform/uMachine.h"
#include "shell/uProcAgent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

namespace cvn {

namespace {

// tsWriteFailed, and any value not listed, ends as access denied.
HRESULT StoreResult(TTaskStoreResult r)
{
    using enum TTaskStoreResult;
    switch (r) {
    case tsOk:
        return S_OK;
    case tsNotFound:
        return HRESULT_FILE_NOT_FOUND;
    case tsBadName:
        return E_INVALIDARG;
    case tsBadFile:
        return HRESULT_INVALID_DATA;
    case tsWriteFailed:
        break;
    }
    return HRESULT_ACCESS_DENIED;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSched

TSched::TSched(TCvnServices& services, std::int32_t& result) : m_services(&services)
{
    // The object is built even without a machine; callers learn of that only through result.
    result = InitScheduler();
}

TSched::~TSched() = default;

HRESULT TSched::InitScheduler()
{
    TTraceScope trace("TSched.InitScheduler");
    // Once set it is kept; only a missing one is asked for again.
    if (!m_scheduler)
        m_scheduler = TMachine::HasCurrent(); // the store lives in the machine
    return m_scheduler ? S_OK : -1;
}

HRESULT TSched::OpenTask(const QString& name)
{
    TTraceScope trace("TSched.OpenTask");
    // An empty name is checked before the scheduler, so it gives -4 even when there is no machine.
    if (name.isEmpty())
        return -4;
    if (!m_scheduler)
        return -1;
    TTaskData data;
    // Loaded into a local first: a failed load leaves the task already open, and its name,
    // untouched.
    const HRESULT hr = StoreResult(LoadTask(name, data));
    if (hr != S_OK)
        return hr;
    m_task = std::move(data);
    m_taskName = name;
    return S_OK;
}

HRESULT TSched::CreateTask(const QString& name)
{
    TTraceScope trace("TSched.CreateTask");
    // An existing task is only opened, never overwritten. Note the order: with no scheduler and an
    // empty name this returns -1, while OpenTask alone returns -4.
    if (OpenTask(name) == S_OK)
        return S_OK;
    if (!m_scheduler)
        return -1;
    if (name.isEmpty())
        return -4;
    if (!IsValidTaskName(name))
        return E_INVALIDARG;
    m_taskName = name;
    m_task = TTaskData{};
    // A new task starts from default data with only the run-only-if-logged-on flag, and is stored
    // at once.
    m_task->Flags = TASK_FLAG_RUN_ONLY_IF_LOGGED_ON;
    return SaveTask();
}

HRESULT TSched::DeleteTask()
{
    TTraceScope trace("TSched.DeleteTask");
    if (!m_scheduler)
        return -1;
    // Deletes the task last opened or created under m_taskName; the open task is dropped only on
    // success.
    const HRESULT hr = StoreResult(cvn::DeleteTask(m_taskName));
    if (hr == S_OK) {
        m_task.reset();
        m_taskName.clear();
    }
    return hr;
}

HRESULT TSched::EditTask(TWindowHandle owner)
{
    TTraceScope trace("TSched.EditTask");
    if (!m_task)
        return -2;
    TTaskScheduleDlg dialog(m_taskName, *m_task, reinterpret_cast<QWidget*>(owner));
    // Cancel returns S_OK and changes nothing, so the return value does not tell a cancel from a
    // stored edit.
    if (ExecDialogUsr(dialog) != QDialog::Accepted)
        return S_OK;
    // On a failed save the previous data comes back, so m_task matches what the store holds;
    // m_lastError keeps SaveTask's message.
    const TTaskData previous = *m_task;
    m_task = dialog.Result();
    const HRESULT hr = SaveTask();
    if (hr != S_OK)
        m_task = previous;
    return hr;
}

template <typename F> HRESULT TSched::SetAndSave(const QString& value, F set)
{
    TTraceScope trace("TSched.SetAndSave");
    // An empty value is rejected before the open-task check; a set value stays in m_task even when
    // the save fails.
    if (value.isEmpty())
        return -4;
    if (!m_task)
        return -2;
    set(*m_task);
    return SaveTask();
}

HRESULT TSched::SetApplicationName(const QString& value)
{
    return SetAndSave(value, [&](TTaskData& t) { t.ApplicationName = value; });
}

HRESULT TSched::SetParameters(const QString& value)
{
    return SetAndSave(value, [&](TTaskData& t) { t.Parameters = value; });
}

HRESULT TSched::SetWorkingDirectory(const QString& value)
{
    return SetAndSave(value, [&](TTaskData& t) { t.WorkingDirectory = value; });
}

HRESULT TSched::SetComment(const QString& value)
{
    return SetAndSave(value, [&](TTaskData& t) { t.Comment = value; });
}

TDateTime TSched::GetNextRunTime() const
{
    if (!m_task)
        return 0;
    // The agent context's clock (a day number) when one is set, else the current time.
    const auto& now = ProcAgentContext(*m_services).Now;
    const QDateTime from = now ? FromDayNumber(now()) : QDateTime::currentDateTime();
    const QDateTime next = TaskNextRunTime(*m_task, from);
    // 0 when no task is open or there is no next run.
    return next.isValid() ? ToDayNumber(next) : 0;
}

HRESULT TSched::GetStatus() const
{
    if (!m_task)
        return -2;
    TTaskData current;
    // The status comes from a fresh load of the store, not from m_task, so changes stored since
    // the open show; a failed load gives -5.
    if (LoadTask(m_taskName, current) != TTaskStoreResult::tsOk)
        return -5;
    // Disabled comes before everything else; otherwise a valid LastRun means ready, and none means
    // it has not run yet.
    if (current.Disabled)
        return SCHED_S_TASK_DISABLED;
    return current.LastRun.isValid() ? SCHED_S_TASK_READY : SCHED_S_TASK_HAS_NOT_RUN;
}

HRESULT TSched::SaveTask()
{
    TTraceScope trace("TSched.SaveTask");
    if (!m_task)
        return -2;
    // Cleared first, so after each save it holds only that save's message.
    m_lastError.clear();
    return StoreResult(cvn::SaveTask(m_taskName, *m_task, &m_lastError));
}

// ---------------------------------------------------------------------------------------------
// TTaskScheduleDlg

TTaskScheduleDlg::TTaskScheduleDlg(const QString& taskName, const TTaskData& data, QWidget* parent)
    : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("TaskScheduleDlg"));
    setWindowTitle(taskName);
    auto* layout = new QVBoxLayout(this);
    auto* program = new QLabel(data.ApplicationName + u' ' + data.Parameters, this);
    program->setObjectName(QStringLiteral("ProgramLabel"));
    program->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(program);
    m_enabled = new QCheckBox(QStringLiteral("&Enabled (the task runs at the times scheduled)"), this);
    m_enabled->setObjectName(QStringLiteral("EnabledBox"));
    // The box shows the inverse of the stored Disabled flag.
    m_enabled->setChecked(!data.Disabled);
    layout->addWidget(m_enabled);

    auto* form = new QFormLayout();
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("KindCombo"));
    m_kind->addItems(
        {QStringLiteral("Not scheduled"), QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly")});
    form->addRow(QStringLiteral("&Schedule:"), m_kind);
    m_start = new QDateTimeEdit(this);
    m_start->setObjectName(QStringLiteral("StartEdit"));
    m_start->setCalendarPopup(true);
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    form->addRow(QStringLiteral("S&tart:"), m_start);
    auto* intervalRow = new QHBoxLayout();
    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("IntervalSpin"));
    // The range keeps the interval at 1 or more, so a task without a trigger shows 1.
    m_interval->setRange(1, 999);
    m_intervalUnit = new QLabel(this);
    intervalRow->addWidget(m_interval);
    intervalRow->addWidget(m_intervalUnit, 1);
    // A label of a row that holds a layout has no buddy of its own: without one its "&" would show.
    auto* every = new QLabel(QStringLiteral("E&very:"), this);
    every->setBuddy(m_interval);
    form->addRow(every, intervalRow);
    auto* daysRow = new QHBoxLayout();
    // Day d is bit d of DaysOfWeek, Monday being bit 0; Result uses the same mapping.
    static const char* const dayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int d = 0; d < 7; ++d) {
        m_days[d] = new QCheckBox(QString::fromLatin1(dayNames[d]), this);
        m_days[d]->setObjectName(QStringLiteral("DayBox%1").arg(d));
        daysRow->addWidget(m_days[d]);
    }
    form->addRow(QStringLiteral("On:"), daysRow);
    layout->addLayout(form);
    m_nextRun = new QLabel(this);
    m_nextRun->setObjectName(QStringLiteral("NextRunLabel"));
    layout->addWidget(m_nextRun);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The default start is a whole hour at least an hour away: at 14:25, adding 3600 s gives
    // 15:25, then the minutes are cut to give 15:00.
    QDateTime start = QDateTime::currentDateTime().addSecs(3600);
    start.setTime(QTime(start.time().hour(), 0));
    int kind = 0;
    std::uint8_t days = 0x7F;
    // Only the first trigger is shown; trigger kind n shows as combo item n + 1, item 0 meaning
    // none.
    if (!data.Triggers.empty()) {
        const TTaskTrigger& t = data.Triggers.front();
        kind = int(t.Kind) + 1;
        start = t.Start;
        m_interval->setValue(t.Interval);
        days = t.DaysOfWeek;
    }
    m_kind->setCurrentIndex(kind);
    m_start->setDateTime(start);
    for (int d = 0; d < 7; ++d)
        m_days[d]->setChecked((days >> d) & 1u);

    connect(m_enabled, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(m_start, &QDateTimeEdit::dateTimeChanged, this, [this] { Refresh(); });
    connect(m_interval, &QSpinBox::valueChanged, this, [this] { Refresh(); });
    for (QCheckBox* box : m_days)
        connect(box, &QCheckBox::toggled, this, [this] { Refresh(); });
    // Run once, so the enabled states and the next-run line match the starting values.
    Refresh();
}

TTaskData TTaskScheduleDlg::Result() const
{
    // Starts from a copy of the data handed in, so the fields the dialog does not show, and any
    // trigger after the first, keep their values.
    TTaskData data = m_data;
    data.Disabled = !m_enabled->isChecked();
    const int kind = m_kind->currentIndex();
    // "Not scheduled" removes only the first trigger.
    if (kind <= 0) {
        if (!data.Triggers.empty())
            data.Triggers.erase(data.Triggers.begin());
        return data;
    }
    TTaskTrigger t;
    t.Kind = TTaskTrigger::TKind(kind - 1);
    t.Start = m_start->dateTime();
    t.Interval = m_interval->value();
    std::uint8_t days = 0;
    for (int d = 0; d < 7; ++d) {
        if (m_days[d]->isChecked())
            days |= std::uint8_t(1u << d);
    }
    // With no day ticked, the start date's weekday is used: a start on a Wednesday (dayOfWeek 3)
    // gives bit 2. This applies to every kind, not just weekly.
    t.DaysOfWeek = days ? days : std::uint8_t(1u << (t.Start.date().dayOfWeek() - 1));
    if (data.Triggers.empty())
        data.Triggers.push_back(t);
    else
        data.Triggers.front() = t;
    return data;
}

void TTaskScheduleDlg::Refresh()
{
    TTraceScope trace("TTaskScheduleDlg.Refresh");
    const int kind = m_kind->currentIndex();
    // Start is editable for any schedule, the interval for Daily and Weekly, and the days only for
    // Weekly, which also counts its interval in weeks.
    m_start->setEnabled(kind > 0);
    m_interval->setEnabled(kind >= 2);
    m_intervalUnit->setText(kind == 3 ? QStringLiteral("week(s)") : QStringLiteral("day(s)"));
    for (QCheckBox* box : m_days)
        box->setEnabled(kind == 3);
    // The preview is built from the same Result() that is stored on OK, counted from the current
    // time rather than from the agent context's clock.
    const QDateTime next = TaskNextRunTime(Result(), QDateTime::currentDateTime());
    m_nextRun->setText(next.isValid() ? QStringLiteral("Next run: ") + QLocale().toString(next, QLocale::ShortFormat)
                                      : QStringLiteral("Next run: none"));
}

} // namespace cvn
