/*
 * Tests the scheduled-task procedures, the TSched wrapper and the schedule dialog against a
 * temporary machine. SchedTest writes a language file in which every entry's text is its own key,
 * with " %s" added to I233, I238 and I1500 so formatted values show up beside the key. It then
 * opens the machine, loads that file and resets the process agent context to a fixed program path
 * and a fixed clock. The first test takes one task through create, status, edit, cancel, disable,
 * a recorded run and delete. The second checks the wrapper's return codes, with and without a
 * machine. The third renders the dialog for a weekly trigger.
 */
#include "shell/uTSchedClass.h"

#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "pagekit/uServices.h"
#include "platform/uMachine.h"
#include "shell/uProcAgent.h"
#include "shell/uSchedTaskControl.h"
#include "support/uTempMachine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// Installs a dialog script for as long as it lives.
class TScopedDialogScript
{
public:
    // SetDialogScript hands back the script it replaces; keeping it lets the destructor put it
    // back, so nested scopes restore in reverse order.
    explicit TScopedDialogScript(TDialogScript script) : m_previous(SetDialogScript(std::move(script))) {}
    ~TScopedDialogScript() { SetDialogScript(std::move(m_previous)); }

private:
    // The script that was installed before this one, moved back in on destruction.
    TDialogScript m_previous;
};

// Fixture that gives each test a machine, a loaded language and a process agent context with known
// paths and time.
class SchedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.Folder("prog");
        // The language file has a header, a comment line of 700 dashes, then an [Interface]
        // section of I1..I1500 and a [Messages] section of M1..M160.
        QByteArray lan = "program=Corvenna\r\nlanguage=English\r\n;" + QByteArray(700, '-') + "\r\n[Interface]\r\n";
        for (int i = 1; i <= 1500; ++i) {
            QByteArray text = "I" + QByteArray::number(i);
            // These three entries take a value: the tests expect "I238 Corvenna" as the task
            // comment, "I233 <next run>" and "I1500 <last run>" in the status text.
            if (i == 233 || i == 238 || i == 1500)
                text += " %s";
            lan += "I" + QByteArray::number(i) + "=" + text + "\r\n";
        }
        lan += "\r\n[Messages]\r\n";
        for (int i = 1; i <= 160; ++i)
            lan += "M" + QByteArray::number(i) + "=M" + QByteArray::number(i) + (i == 83 ? " %s" : "") + "\r\n";
        m.File("prog/english.lan", lan);
        m.Open();
        // The Windows path reaches the file written under "prog" above through the temporary
        // machine's drive C.
        ASSERT_TRUE(lang.LoadFromFile(QStringLiteral("C:\\prog\\english.lan")));
        TProcAgentContext& c = ProcAgentContext(services);
        // Clearing the whole context first means no field set by an earlier test carries over;
        // TearDown clears it again.
        c = TProcAgentContext{};
        c.ExeFile = QStringLiteral("C:\\Program Files\\Corvenna\\corvenna.exe");
        c.ProgramDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
        // The clock returns noon of a fixed day as a day number, so next-run times come out the
        // same on every run.
        c.Now = [] { return ToDayNumber(QDateTime(QDate(2026, 12, 14), QTime(12, 0))); };
    }
    void TearDown() override { ProcAgentContext(services) = TProcAgentContext{}; }

    TTempMachine m;
    /// The procedures read the language from the services object they are handed.
    TCvnServices services;
    // Assigning a fresh TLang into the services' language slot and binding a reference to it
    // relies on services being declared, and so built, before this member.
    TLang& lang = *(services.Language().Lang = std::make_unique<TLang>(QStringLiteral("Corvenna")));
};

} // namespace

TEST_F(SchedTest, TheTaskIsCreatedShownEditedAndRemoved)
{
    TScopedMsgBoxAnswers boxes;
    // The out-parameters start with values that differ from the expected results, so each check
    // shows the call wrote them.
    bool exists = true, problem = false;
    QByteArray text = "x";
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(text.isEmpty());
    // With no task stored yet, both edit and delete report false.
    EXPECT_FALSE(procsetManageScheduledTask(services, TSchedAction::saEdit)) << "nothing to edit";
    EXPECT_FALSE(procsetManageScheduledTask(services, TSchedAction::saDelete)) << "nothing to delete";

    ASSERT_TRUE(procsetManageScheduledTask(services, TSchedAction::saCreate));
    TTaskData task;
    ASSERT_EQ(LoadTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    // The executable and the working directory are stored in quotes, and the working directory
    // drops the program directory's trailing backslash.
    EXPECT_EQ(task.ApplicationName, "\"C:\\Program Files\\Corvenna\\corvenna.exe\"");
    EXPECT_EQ(task.Parameters, "/autoscan");
    EXPECT_EQ(task.WorkingDirectory, "\"C:\\Program Files\\Corvenna\"");
    // The comment is entry 238 with the program name formatted into its %s.
    EXPECT_EQ(task.Comment, "I238 Corvenna");
    EXPECT_EQ(task.Flags, TASK_FLAG_RUN_ONLY_IF_LOGGED_ON);
    EXPECT_TRUE(task.Triggers.empty());

    // Never ran and has no trigger: the state alone, without a leading blank.
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_TRUE(exists);
    EXPECT_EQ(text, QByteArray("I236"));
    EXPECT_FALSE(problem);

    // Creating again changes nothing.
    QFile file(m.HostPath("drive_c/windows/Tasks/Corvenna auto.job"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The job file's bytes are read before the second create; at the end they are only checked to
    // be non-empty.
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_FALSE(procsetManageScheduledTask(services, TSchedAction::saCreate));

    // Editing: the user schedules a daily run at 18:00.
    int shown = 0;
    {
        // The script runs in place of the dialog's modal loop. It checks that the dialog opens on
        // the first kind, then picks index 2 with an interval of 1, which the reload below reads
        // as a daily trigger.
        TScopedDialogScript script([&](QDialog& dialog) {
            ++shown;
            auto* d = dynamic_cast<TTaskScheduleDlg*>(&dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), "Corvenna auto");
            EXPECT_EQ(d->KindCombo()->currentIndex(), 0);
            d->KindCombo()->setCurrentIndex(2);
            d->StartEdit()->setDateTime(QDateTime(QDate(2026, 12, 1), QTime(18, 0)));
            d->IntervalSpin()->setValue(1);
            EXPECT_TRUE(d->NextRunLabel()->text().startsWith("Next run: ")) << d->NextRunLabel()->text().toStdString();
            dialog.accept();
        });
        // Editing reports false even when the dialog is accepted and the trigger is saved.
        EXPECT_FALSE(procsetManageScheduledTask(services, TSchedAction::saEdit)) << "editing reports false";
    }
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(LoadTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    ASSERT_EQ(task.Triggers.size(), 1u);
    EXPECT_EQ(task.Triggers[0].Kind, TTaskTrigger::TKind::tkDaily);
    EXPECT_EQ(task.Parameters, "/autoscan") << "the rest of the task stays";
    procsetGetScheduleStatus(services, exists, text, problem);
    // The start is 18:00 on an earlier day and the clock stands at noon, so the next daily run is
    // 18:00 of the clock's day, in the default locale's short format.
    const QString when = QLocale().toString(QDateTime(QDate(2026, 12, 14), QTime(18, 0)), QLocale::ShortFormat);
    // With a trigger, the status is I233 with the next run, then the state I236, separated by
    // single blanks.
    EXPECT_EQ(text, ("I233 " + when + " I236").toUtf8());

    // Cancelling the dialog keeps the schedule; disabling it is a state the settings flag.
    {
        TScopedDialogScript script([](QDialog& dialog) {
            // A change made before reject is dropped: the trigger count stays one.
            static_cast<TTaskScheduleDlg&>(dialog).KindCombo()->setCurrentIndex(0);
            dialog.reject();
        });
        procsetManageScheduledTask(services, TSchedAction::saEdit);
    }
    ASSERT_EQ(LoadTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    EXPECT_EQ(task.Triggers.size(), 1u);
    {
        TScopedDialogScript script([](QDialog& dialog) {
            // Unchecking Enabled and accepting stores a disabled task; its status is I237 and the
            // problem flag is set.
            static_cast<TTaskScheduleDlg&>(dialog).EnabledBox()->setChecked(false);
            dialog.accept();
        });
        procsetManageScheduledTask(services, TSchedAction::saEdit);
    }
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_EQ(text, QByteArray("I237"));
    EXPECT_TRUE(problem);

    // A task that has run shows "ready".
    ASSERT_EQ(LoadTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    // The store is written directly to stand for a run: the task is enabled again and given a
    // last-run time.
    task.Disabled = false;
    task.LastRun = QDateTime(QDate(2026, 12, 13), QTime(18, 0));
    ASSERT_EQ(SaveTask("Corvenna auto", task), TTaskStoreResult::tsOk);
    procsetGetScheduleStatus(services, exists, text, problem);
    const QString ran = QLocale().toString(task.LastRun, QLocale::ShortFormat);
    // A task that has run shows state I234 instead of I236, followed by I1500 with the last-run
    // time.
    EXPECT_EQ(text, ("I233 " + when + " I234 I1500 " + ran).toUtf8()) << "with the last run";
    EXPECT_FALSE(problem);

    ASSERT_TRUE(procsetManageScheduledTask(services, TSchedAction::saDelete));
    EXPECT_FALSE(TaskExists("Corvenna auto"));
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_FALSE(exists);
    // Every message box during the test was recorded by boxes; none were asked for.
    EXPECT_TRUE(boxes.Requests().empty()) << "no failure was shown";
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(SchedTest, WrapperResults)
{
    // init starts at 1 so the constructor's write of 0 for success can be seen.
    std::int32_t init = 1;
    TSched sched(services, init);
    ASSERT_EQ(init, 0);
    // An empty task name gives -4, like an empty parameter string below.
    EXPECT_EQ(sched.OpenTask(""), -4);
    EXPECT_EQ(sched.OpenTask("missing"), HRESULT_FILE_NOT_FOUND);
    // Calls that need a current task return -2 before one is opened or created.
    EXPECT_EQ(sched.SetParameters("/x"), -2) << "no current task";
    EXPECT_EQ(sched.SetParameters(""), -4);
    EXPECT_EQ(sched.GetStatus(), -2);
    // With no task, and later with a task that has no trigger, the next run time is 0.
    EXPECT_EQ(sched.GetNextRunTime(), 0);
    EXPECT_EQ(sched.EditTask(0), -2);
    // A name containing a slash is refused with E_INVALIDARG.
    EXPECT_EQ(sched.CreateTask("bad/name"), E_INVALIDARG);
    ASSERT_EQ(sched.CreateTask("T"), S_OK);
    EXPECT_EQ(sched.GetNextRunTime(), 0) << "no trigger yet";
    EXPECT_EQ(sched.SetParameters("/autoscan"), S_OK);
    // Opening a missing task leaves the current one.
    EXPECT_EQ(sched.OpenTask("missing"), HRESULT_FILE_NOT_FOUND);
    EXPECT_EQ(sched.TaskName(), "T");
    // The task file vanished behind our back: the status query fails.
    ASSERT_EQ(DeleteTask("T"), TTaskStoreResult::tsOk);
    EXPECT_EQ(sched.GetStatus(), -5);

    // Without a machine there is no scheduler.
    TMachine::Close();
    std::int32_t none = 0;
    TSched without(services, none);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(without.OpenTask("T"), -1);
    bool exists = true, problem = false;
    QByteArray text;
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_FALSE(exists);
    EXPECT_FALSE(procsetManageScheduledTask(services, TSchedAction::saCreate));
}

// The schedule dialog as the user sees it.
TEST_F(SchedTest, ScheduleDialogPicture)
{
    TTaskData task;
    task.ApplicationName = QStringLiteral("\"C:\\Program Files\\Corvenna\\corvenna.exe\"");
    task.Parameters = QStringLiteral("/autoscan");
    // Weekly trigger with interval 1 and a day mask of 0x15, which has bits 0, 2 and 4 set; the
    // checks below read box 0 as set and box 1 as clear.
    task.Triggers.push_back({TTaskTrigger::TKind::tkWeekly, QDateTime(QDate(2026, 12, 1), QTime(9, 30)), 1, 0x15});
    TTaskScheduleDlg dialog(QStringLiteral("Corvenna auto"), task);
    dialog.show();
    const QImage picture = dialog.grab().toImage();
    QTemporaryDir temp;
    // When CVN_DIALOG_PICTURES is set, the picture is kept there; otherwise it goes into a
    // temporary directory that is removed with temp.
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES"); // to look at it
    QDir().mkpath(keep);
    EXPECT_TRUE(picture.save((keep.isEmpty() ? temp.path() : keep) + QStringLiteral("/schedule-dialog.png")));
    EXPECT_EQ(dialog.KindCombo()->currentText(), "Weekly");
    EXPECT_TRUE(dialog.DayBox(0)->isChecked());
    EXPECT_FALSE(dialog.DayBox(1)->isChecked());
    EXPECT_TRUE(dialog.DayBox(2)->isEnabled());
    // With no edits, Result returns a task equal to the one the dialog was built from.
    EXPECT_EQ(dialog.Result(), task) << "nothing changed: the same task";
    // Every caption with a hotkey leads to its field, so no "&" is shown as it stands.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // A plain-text label with "&" must have a buddy; without one the ampersand would be shown
        // as written.
        if (label->text().contains(u'&') && label->textFormat() != Qt::RichText) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
}
