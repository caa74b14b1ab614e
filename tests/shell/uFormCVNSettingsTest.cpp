// The settings dialog: what OK and Cancel write, the owner of the message boxes, the scheduled
// task, the exclusion list routines, the excluded-entry dialog and a picture of every page.

#include "shell/uFormCVNSettings.h"

#include "controls/PictureListBox.h"
#include "controls/uIconList.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uHostScheduler.h"
#include "platform/uTaskStore.h"
#include "platform/uWinFiles.h"
#include "shell/uExcludedDialog_cvn.h"
#include "shell/uSchedTaskControl.h"
#include "shell/uShellTestKit.h"
#include "shell/uTSchedClass.h"
#include "support/uTestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <map>

namespace cvn::test {
namespace {

/// Installs a dialog script for as long as it lives.
class TScopedDialogScript
{
public:
    // Installs the new script and keeps the one it replaces; the destructor puts that one back, so
    // scripts nest and each test ends with the script it started with.
    explicit TScopedDialogScript(TDialogScript script) : m_previous(SetDialogScript(std::move(script))) {}
    ~TScopedDialogScript() { SetDialogScript(std::move(m_previous)); }

private:
    TDialogScript m_previous;
};

QString PictureFolder()
{
    // Static, so the temporary folder and the pictures in it last until the test program ends.
    static QTemporaryDir temp;
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES");
    QDir().mkpath(keep);
    // Pictures go to the folder named by CVN_DIALOG_PICTURES when it is set, otherwise to the
    // temporary folder.
    return keep.isEmpty() ? temp.path() : keep;
}

using TFileValues = std::map<QString, QString>; // "section/key" -> value

// Flattens every section and key of a settings file into "section/key" pairs, so two snapshots of
// the file can be compared.
TFileValues ReadAll(const QString& file)
{
    TNTSettingsStorageW s(file, TStorageKind::skIniFile);
    TFileValues values;
    TWStrList sections, keys;
    s.ReadSections(&sections);
    for (int i = 0; i < sections.GetCount(); ++i) {
        s.ReadSection(sections.Strings(i), &keys);
        for (int k = 0; k < keys.GetCount(); ++k)
            values[sections.Strings(i) + QLatin1Char('/') + keys.Strings(k)] =
                s.ReadString(sections.Strings(i), keys.Strings(k), QString());
    }
    return values;
}

// Lists every key that is new or has a new value in `after`, then every key of `before` missing
// from `after` with " (gone)" added; before {A/x=1, C/z=1} and after {A/x=2, B/y=1} give "A/x",
// "B/y", "C/z (gone)".
QStringList Changed(const TFileValues& before, const TFileValues& after)
{
    QStringList changed;
    for (const auto& [k, v] : after)
        if (!before.count(k) || before.at(k) != v)
            changed << k;
    for (const auto& [k, v] : before)
        if (!after.count(k))
            changed << k + QStringLiteral(" (gone)");
    return changed;
}

class SettingsTest : public SettingsDialogTest
{
protected:
    /// The dialog's results.
    struct TRunResult
    {
        bool Accepted = false;
        bool LanguageChanged = false;
    };
    /// Shows the dialog on `page`; `act` runs once it is up and must close it.
    TRunResult Run(int page, const std::function<void(TFormCVNSettings&)>& act)
    {
        // A new dialog for each run, so no state is carried between runs inside one test.
        TFormCVNSettings dlg(services);
        // Queued with a zero timeout, so `act` runs from inside ShowDialog's event loop once the
        // dialog is up; ShowDialog returns only after `act` closes it.
        QTimer::singleShot(0, &dlg, [&] { act(dlg); });
        dlg.ShowDialog(page);
        // Read after ShowDialog has returned, so they are the dialog's results for this run.
        return {dlg.bSettingsAccepted, dlg.bLanguageChanged};
    }
};

TEST_F(SettingsTest, OkWritesExactlyTheChangedSettingsAndCancelOnlyTheLayout)
{
    // A first OK writes every value the dialog owns; from then on only changes show.
    ASSERT_TRUE(Run(-1, [](TFormCVNSettings& d) { d.BitBtnOKClick(); }).Accepted);
    const TFileValues main0 = ReadAll(services.Settings().wsIniFile);
    const TFileValues excl0 = ReadAll(services.Settings().wsExclIniFile);

    Run(-1, [](TFormCVNSettings& d) { d.BitBtnOKClick(); });
    EXPECT_EQ(Changed(main0, ReadAll(services.Settings().wsIniFile)), QStringList{});
    EXPECT_EQ(Changed(excl0, ReadAll(services.Settings().wsExclIniFile)), QStringList{});

    // Cancel after changes on several pages: only the layout of "CVNSettings" may move.
    const TRunResult cancelled = Run(spAgent, [](TFormCVNSettings& d) {
        // Changes on three pages and a page switch, all to be thrown away by the reject below.
        d.ChBoxShowStatistics->setChecked(!d.ChBoxShowStatistics->isChecked());
        d.ERegScanLimit->setText(QStringLiteral("77"));
        d.EditExclStr->setText(QStringLiteral("Q:\\"));
        d.BtnExclStrAddClick();
        d.PListBoxSettings->SetItemIndex(spColors);
        d.reject();
    });
    EXPECT_FALSE(cancelled.Accepted);
    // Cancel may write only the dialog's own layout keys under "CVNSettings", such as the stored
    // page.
    for (const QString& k : Changed(main0, ReadAll(services.Settings().wsIniFile)))
        EXPECT_TRUE(k.startsWith(QStringLiteral("CVNSettings/"))) << qPrintable(k);
    // The exclusion added before Cancel never reaches the exclusions file.
    EXPECT_EQ(Changed(excl0, ReadAll(services.Settings().wsExclIniFile)), QStringList{});
    const TFileValues main1 = ReadAll(services.Settings().wsIniFile);

    // OK with three changes writes those three.
    Run(spAgent, [](TFormCVNSettings& d) {
        d.ChBoxShowStatistics->setChecked(!d.ChBoxShowStatistics->isChecked());
        d.ERegScanLimit->setText(QStringLiteral("77"));
        d.EditExclStr->setText(QStringLiteral("Q:\\"));
        d.BtnExclStrAddClick();
        d.BitBtnOKClick();
    });
    // The three changes land as two keys in the main file, the scan limit being stored as
    // RegFix/iWarningTotalFoundEntries, and the added string as a key of Excluded_drvs in the
    // exclusions file.
    EXPECT_EQ(Changed(main1, ReadAll(services.Settings().wsIniFile)),
              (QStringList{QStringLiteral("Main/ShowStatistics"), QStringLiteral("RegFix/iWarningTotalFoundEntries")}));
    EXPECT_EQ(Changed(excl0, ReadAll(services.Settings().wsExclIniFile)),
              QStringList{QStringLiteral("Excluded_drvs/Q:\\")});
}

TEST_F(SettingsTest, TheRequestedPageIsShownAndTheStoredPageKept)
{
    // Page -1 opens the stored page: a stored 6 shows spAgent, and picking spColors before Cancel
    // stores 7.
    services.Settings().MainSettings->WriteInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 6);
    services.Settings().MainSettings->UpdateFile();
    int shown = -1;
    Run(-1, [&](TFormCVNSettings& d) {
        shown = d.NotebookSettings->currentIndex();
        d.PListBoxSettings->SetItemIndex(spColors);
        d.reject();
    });
    EXPECT_EQ(shown, spAgent);
    EXPECT_EQ(
        services.Settings().MainSettings->ReadInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 0),
        7);
    // Page 0 is asked for explicitly, so the shown page is spScanOptions whatever is stored, and
    // the page picked in this run is not stored.
    Run(0, [&](TFormCVNSettings& d) {
        shown = d.NotebookSettings->currentIndex();
        d.PListBoxSettings->SetItemIndex(spAgent);
        d.reject();
    });
    EXPECT_EQ(shown, spScanOptions);
    EXPECT_EQ(
        services.Settings().MainSettings->ReadInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 0),
        7)
        << "a requested page leaves the stored one";
}

TEST_F(SettingsTest, BoxesBelongToTheDialogWhileItIsUpAndToTheMainWindowAfter)
{
    QWidget* during = nullptr;
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        // hMainWnd is the owner the message boxes are given; it is the dialog while it is up.
        during = services.Shell().hMainWnd;
        EXPECT_EQ(during, &d);
        d.reject();
    });
    // After the run the owner is back to the test's main window, which the close box below must
    // also restore.
    EXPECT_EQ(services.Shell().hMainWnd, m_owner.get());
    // Also when the dialog is closed from its close box, without any button.
    Run(spScanOptions, [&](TFormCVNSettings& d) { d.close(); });
    EXPECT_EQ(services.Shell().hMainWnd, m_owner.get());
}

TEST_F(SettingsTest, TheScheduledTaskChangesAtOnceAndANewOneGetsItsSchedule)
{
    // The host's scheduler is a recording fake: nothing reaches this machine's own.
    QTemporaryDir units;
    // Scheduler calls go to a recording host scheduler that writes its units into this temporary
    // folder.
    TScopedHostScheduler host(units.path());
    // The program the task starts, installed in the machine.
    const QString program =
        WinPathToHostPath(QStringLiteral("C:\\")) + QStringLiteral("/Program Files/Corvenna/corvenna");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    WriteAll(program, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    ProcAgentContext(services).ExeFile = QStringLiteral("C:\\Program Files\\Corvenna\\corvenna");
    ProcAgentContext(services).ProgramDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
    // Only the existence flag of the schedule status is used; the text and the problem flag are
    // ignored.
    auto exists = [this] {
        bool e = false, problem = false;
        QByteArray text;
        procsetGetScheduleStatus(services, e, text, problem);
        return e;
    };
    ASSERT_FALSE(exists());
    int sheets = 0;
    bool okDuringSheet = true;
    TFormCVNSettings* open = nullptr;
    // Stands in for the user at each dialog shown: counts it, checks that it is the schedule
    // sheet, notes whether the settings dialog's OK or Cancel is enabled at that moment, sets a
    // daily schedule and accepts.
    TScopedDialogScript script([&](QDialog& dialog) {
        ++sheets;
        auto* sheet = dynamic_cast<TTaskScheduleDlg*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        // `open` is null while no settings dialog is running, which counts as the buttons being
        // disabled.
        okDuringSheet = open && (open->BitBtnOK->isEnabled() || open->BitBtnCancel->isEnabled());
        sheet->KindCombo()->setCurrentIndex(2); // daily
        sheet->StartEdit()->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(18, 0)));
        sheet->IntervalSpin()->setValue(1);
        dialog.accept();
    });
    // Ticking the box makes the task and opens its schedule; the schedule goes to the host.
    Run(spAgent, [&](TFormCVNSettings& d) {
        open = &d;
        // The toggle handler runs at once: it makes the task and shows the schedule sheet before
        // setChecked returns, so one sheet has already been counted.
        d.ChBoxSchedule->setChecked(true);
        EXPECT_EQ(sheets, 1);
        // Every message box shown is recorded; any request here means a failure was reported.
        for (const TMsgBoxRequest& r : Answers().Requests())
            ADD_FAILURE() << "no failure is shown: " << r.Text.toStdString();
        EXPECT_FALSE(okDuringSheet) << "OK and Cancel wait while the schedule is edited";
        EXPECT_TRUE(d.BitBtnOK->isEnabled());
        EXPECT_TRUE(d.ChBoxSchedule->isChecked());
        EXPECT_TRUE(d.EZXPBtnSchedEdit->isEnabled());
        // The next run is shown in the locale's short date and time format.
        const QString next = QLocale().toString(QDateTime(QDate(2030, 1, 2), QTime(18, 0)), QLocale::ShortFormat);
        EXPECT_TRUE(d.LabelScheduleNextRun->text().contains(next)) << d.LabelScheduleNextRun->text().toStdString();
        d.reject();
    });
    open = nullptr;
    EXPECT_TRUE(exists()) << "Cancel does not undo the task";
    EXPECT_TRUE(host.Scheduler().IsInstalled(HostTaskId(QString::fromUtf16(kScheduledTaskName))));
    // The host scheduler was reached through user systemd commands, and a timer unit was written
    // into the units folder.
    EXPECT_TRUE(host.Fake().CommandLines().join(u'\n').contains(QStringLiteral("systemctl --user")));
    EXPECT_FALSE(QDir(units.path()).entryList({QStringLiteral("corvenna-*.timer")}, QDir::Files).isEmpty());

    // The host reports a run: the state text shows it.
    host.Fake().LastTrigger = "Sun 2029-12-30 18:00:00 UTC";
    // The host reports the last run in UTC; the label shows it in local time inside language text
    // 1500.
    const QDateTime ran = QDateTime(QDate(2029, 12, 30), QTime(18, 0), Qt::UTC).toLocalTime();
    Run(spAgent, [&](TFormCVNSettings& d) {
        EXPECT_TRUE(d.ChBoxSchedule->isChecked());
        EXPECT_TRUE(d.LabelScheduleNextRun->text().contains(
            FormatWinW(LangI(services, 1500), {QLocale().toString(ran, QLocale::ShortFormat)})))
            << d.LabelScheduleNextRun->text().toStdString();
        // Unticking removes the task, from the host too, at once.
        d.ChBoxSchedule->setChecked(false);
        // Unticking removes the task at once, not at OK.
        EXPECT_FALSE(exists());
        EXPECT_FALSE(d.EZXPBtnSchedEdit->isEnabled());
        d.reject();
    });
    EXPECT_FALSE(exists());
    EXPECT_FALSE(host.Scheduler().IsInstalled(HostTaskId(QString::fromUtf16(kScheduledTaskName))));

    // A task made meanwhile outside the dialog is not made again and gets no second schedule.
    Run(spAgent, [&](TFormCVNSettings& d) {
        // A task made directly, while the box is still off, stands for one made outside the
        // dialog.
        ASSERT_TRUE(procsetManageScheduledTask(services, TSchedAction::saCreate));
        d.ChBoxSchedule->setChecked(true);
        // Ticking the box then finds that task, makes no second one and opens no schedule sheet:
        // the count stays at 1.
        EXPECT_EQ(sheets, 1);
        EXPECT_TRUE(d.ChBoxSchedule->isChecked());
        d.BitBtnOKClick();
    });
    EXPECT_TRUE(exists());
    // OK with the box off removes a task made meanwhile.
    Run(spAgent, [&](TFormCVNSettings& d) {
        // Blocking the box's signals keeps the toggle handler from removing the task, so any
        // removal has to come from OK itself.
        const QSignalBlocker block(d.ChBoxSchedule);
        d.ChBoxSchedule->setChecked(false);
        d.BitBtnOKClick();
    });
    EXPECT_FALSE(exists());
    EXPECT_EQ(sheets, 1);
}

TEST_F(SettingsTest, TheScheduledScanRunsTheRealExecutableAndARefusalSaysWhyAndMakesNothing)
{
    QTemporaryDir units;
    TScopedHostScheduler host(units.path());
    const QString name = QString::fromUtf16(kScheduledTaskName);
    // The task's file in the task store folder, which must not exist after a refusal.
    const QString taskFile = WinPathToHostPath(TaskStoreFolder()) + u'/' + name + QStringLiteral(".job");
    int sheets = 0;
    TScopedDialogScript script([&](QDialog& dialog) {
        ++sheets;
        auto* sheet = dynamic_cast<TTaskScheduleDlg*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        sheet->KindCombo()->setCurrentIndex(2); // daily
        sheet->StartEdit()->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(18, 0)));
        sheet->IntervalSpin()->setValue(1);
        dialog.accept();
    });

    // A program that is not there: the box stays off, the message says why, nothing is made.
    ProcAgentContext(services).ExeFile = QStringLiteral("C:\\Program Files\\Corvenna\\corvenna");
    // The program directory is the bare drive, where no program is installed.
    ProcAgentContext(services).ProgramDir = QStringLiteral("C:\\");
    Run(spAgent, [&](TFormCVNSettings& d) {
        d.ChBoxSchedule->setChecked(true);
        // The refused tick puts the box back off and leaves the edit button disabled.
        EXPECT_FALSE(d.ChBoxSchedule->isChecked());
        EXPECT_FALSE(d.EZXPBtnSchedEdit->isEnabled());
        d.reject();
    });
    EXPECT_EQ(sheets, 0);
    ASSERT_FALSE(Answers().Requests().empty());
    const QString shown = Answers().Requests().back().Text;
    // The message is text 82 followed by a reason at least 10 characters longer that names the
    // program.
    EXPECT_TRUE(shown.contains(LangM(services, 82))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("corvenna"))) << "the reason names the program: " << shown.toStdString();
    EXPECT_GT(shown.size(), LangM(services, 82).size() + 10) << shown.toStdString();
    EXPECT_FALSE(QFile::exists(taskFile));
    EXPECT_FALSE(host.Scheduler().IsInstalled(HostTaskId(name)));

    // As the program runs: the task starts the executable of this very process.
    ProcAgentContext(services).ExeFile.clear();
    // Requests made so far, so only messages from the next run are looked at.
    const std::size_t asked = Answers().Requests().size();
    Run(spAgent, [&](TFormCVNSettings& d) {
        d.ChBoxSchedule->setChecked(true);
        EXPECT_TRUE(d.ChBoxSchedule->isChecked());
        d.reject();
    });
    EXPECT_EQ(sheets, 1);
    for (std::size_t i = asked; i < Answers().Requests().size(); ++i)
        ADD_FAILURE() << "no failure is shown: " << Answers().Requests()[i].Text.toStdString();
    TTaskData task;
    ASSERT_EQ(LoadTask(name, task), TTaskStoreResult::tsOk);
    // The task starts this process's own executable, written as its Windows path between double
    // quotes.
    EXPECT_EQ(task.ApplicationName, u'"' + GetRunningProgramFileW() + u'"');
    // Mapped back to a host path, that Windows path is the running test executable.
    EXPECT_EQ(WinPathToHostPath(GetRunningProgramFileW()), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(host.Scheduler().IsInstalled(HostTaskId(name)));
}

TEST(SettingsListRoutines, CategoryPositions)
{
    // Positions 0 to 14 map to entry types; position 15 gives the same type as position 0, and a
    // type with no position, such as etEmptyKey, gives -1.
    EXPECT_EQ(procsetGetExcludedEntryTypeByIndex(0), TEntryType::etInvalidPath);
    EXPECT_EQ(procsetGetExcludedEntryTypeByIndex(1), TEntryType::etInvalidExt);
    EXPECT_EQ(procsetGetExcludedEntryTypeByIndex(14), TEntryType::etSrchMatch);
    EXPECT_EQ(procsetGetExcludedEntryTypeByIndex(15), TEntryType::etInvalidPath);
    EXPECT_EQ(procsetGetExcludedIndexByEntryType(TEntryType::etSrchMatch), 14);
    EXPECT_EQ(procsetGetExcludedIndexByEntryType(TEntryType::etEmptyKey), -1);
    // Each of the 15 positions survives the round trip from position to type and back.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(procsetGetExcludedIndexByEntryType(procsetGetExcludedEntryTypeByIndex(i)), i);
}

TEST_F(SettingsTest, ExclusionsAreAddedByTheCoveringRuleEditedAndRemoved)
{
    std::vector<std::pair<QString, QString>> inputs; // key path, comment, in order of the showings
    // Plays the user in the excluded-entry dialog: each showing takes the next key path and
    // comment from `inputs`, picks root item 3 and accepts; with no input left it cancels.
    services.Shell().Hooks.ExcludedDialogHook = [&](TFormExcludedRegKeyDialog& dlg) {
        if (inputs.empty())
            return int(QDialog::Rejected);
        dlg.CBoxRootKey->setCurrentIndex(3); // HKEY_LOCAL_MACHINE
        dlg.EditKeyPath->setText(inputs.front().first);
        dlg.EditComment->setText(inputs.front().second);
        inputs.erase(inputs.begin());
        return int(QDialog::Accepted);
    };
    Run(spExclReg, [&](TFormCVNSettings& d) {
        d.PListBoxExclCategories->SetItemIndex(0);
        inputs = {{QStringLiteral("\\Software\\A\\B\\"), QStringLiteral("long")}};
        d.BtnExcludedEntryAddClick();
        ASSERT_EQ(d.LBoxExcludedEntries->count(), 1);
        // A shorter text takes the place of the longer one and its comment.
        inputs = {{QStringLiteral("\\software\\a\\"), QStringLiteral("short")}};
        // The shorter path, typed in other letter case, covers the first one: it takes its place,
        // so the list still has one row, now showing the new text and comment.
        d.BtnExcludedEntryAddClick();
        ASSERT_EQ(d.LBoxExcludedEntries->count(), 1);
        EXPECT_EQ(d.LBoxExcludedEntries->item(0)->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\software\\a\\"));
        EXPECT_EQ(d.StaticTextExclKeyInfo->text(), QStringLiteral("short"));
        // A covered text is refused with message 35 naming the covering exclusion.
        Answers().Push(IDOK);
        inputs = {{QStringLiteral("\\Software\\A\\C\\"), QString()}};
        d.BtnExcludedEntryAddClick();
        EXPECT_EQ(d.LBoxExcludedEntries->count(), 1);
        ASSERT_FALSE(Answers().Requests().empty());
        // The refusal names the covering exclusion, and the existing row stays selected.
        EXPECT_TRUE(Answers().Requests().back().Text.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\software\\a\\")));
        EXPECT_EQ(d.LBoxExcludedEntries->currentRow(), 0);
        // Removing with No keeps it; with Yes it goes.
        d.LBoxExcludedEntries->setCurrentRow(0);
        // The removal asks first: No keeps the row, Yes removes it.
        Answers().Push(IDNO);
        d.BtnExcludedEntryRemoveClick();
        EXPECT_EQ(d.LBoxExcludedEntries->count(), 1);
        Answers().Push(IDYES);
        d.BtnExcludedEntryRemoveClick();
        EXPECT_EQ(d.LBoxExcludedEntries->count(), 0);
        // Editing into a text another exclusion covers is refused; the old one is back in its row.
        inputs = {{QStringLiteral("\\Software\\X\\"), QString()}, {QStringLiteral("\\Software\\Y\\"), QString()}};
        d.BtnExcludedEntryAddClick();
        d.BtnExcludedEntryAddClick();
        ASSERT_EQ(d.LBoxExcludedEntries->count(), 2);
        d.LBoxExcludedEntries->setCurrentRow(1);
        Answers().Push(IDOK);
        // The edit turns row 1 (Y) into a path under X, which row 0 covers: it is refused and row
        // 1 keeps its old text and stays selected.
        inputs = {{QStringLiteral("\\Software\\X\\Z\\"), QString()}};
        d.BtnExcludedEntryEditClick();
        ASSERT_EQ(d.LBoxExcludedEntries->count(), 2);
        EXPECT_EQ(d.LBoxExcludedEntries->item(1)->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Y\\"));
        EXPECT_EQ(d.LBoxExcludedEntries->currentRow(), 1);
        // An accepted edit replaces the text.
        inputs = {{QStringLiteral("\\Software\\W\\"), QStringLiteral("w")}};
        d.BtnExcludedEntryEditClick();
        EXPECT_EQ(d.LBoxExcludedEntries->item(1)->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\W\\"));
        Answers().Push(IDYES);
        d.LBoxExcludedEntries->setCurrentRow(0);
        d.BtnExcludedEntryRemoveClick();
        Answers().Push(IDYES);
        d.LBoxExcludedEntries->setCurrentRow(0);
        d.BtnExcludedEntryRemoveClick();
        EXPECT_EQ(d.LBoxExcludedEntries->count(), 0);
        // Add one more and keep it for OK.
        inputs = {{QStringLiteral("\\Software\\Kept\\"), QStringLiteral("kept")}};
        d.BtnExcludedEntryAddClick();
        d.BitBtnOKClick();
    });
    // Each exclusion is a key of "excl_paths" in the exclusions file: the full path with its root
    // is the key, the comment is the value.
    TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
    EXPECT_EQ(excl.ReadString(QStringLiteral("excl_paths"), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Kept\\"),
                              QString()),
              QStringLiteral("kept"));
}

TEST_F(SettingsTest, TheExcludedEntryDialogRefusesBadPathsAndKeepsTheInput)
{
    int showings = 0;
    // Each showing checks what the dialog was given or how it came back, then types the next
    // input; every showing accepts, so only the refusals bring the dialog back.
    services.Shell().Hooks.ExcludedDialogHook = [&](TFormExcludedRegKeyDialog& dlg) {
        ++showings;
        if (showings == 1) {
            // The starting text is split into the root, the key path and the value name "Path".
            EXPECT_EQ(dlg.CBoxRootKey->currentText(), QStringLiteral("HKEY_CURRENT_USER"));
            EXPECT_EQ(dlg.EditKeyPath->text(), QStringLiteral("\\Software\\A\\"));
            EXPECT_EQ(dlg.EditValueName->text(), QStringLiteral("Path"));
            EXPECT_FALSE(dlg.CBoxCategory->isEnabled());
            // A doubled backslash in the key path is refused, and the dialog comes back with the
            // input kept.
            dlg.EditKeyPath->setText(QStringLiteral("Software\\\\A"));
        } else if (showings == 2) {
            // After a refused key path, FocusOnShow is 1; after a refused value name on the next
            // showing it is 2.
            EXPECT_EQ(dlg.FocusOnShow, 1);
            dlg.EditKeyPath->setText(QStringLiteral("\\Software\\A\\"));
            dlg.EditValueName->setText(QStringLiteral("a\\\\b"));
        } else if (showings == 3) {
            EXPECT_EQ(dlg.FocusOnShow, 2);
            dlg.EditValueName->clear();
            // Typing a root into the key path switches the root list.
            dlg.EditKeyPath->setText(QStringLiteral("HKEY_USERS\\S-1-5-18\\Software\\"));
            // Typing a root name at the start of the key path moves the root list to item 4.
            EXPECT_EQ(dlg.CBoxRootKey->currentIndex(), 4);
        }
        return int(QDialog::Accepted);
    };
    TEntryType c = TEntryType::etInvalidExt;
    QString text = QStringLiteral("HKEY_CURRENT_USER\\Software\\A\\\\Path\\");
    QString comment;
    // One OK answer for each of the two refusal messages.
    Answers().Push(IDOK);
    Answers().Push(IDOK);
    ASSERT_TRUE(GetExcludedEntryDialog(services, m_owner.get(), c, false, text, comment));
    EXPECT_EQ(showings, 3);
    // The text as the third showing accepted it: the new root and key path with the value name
    // cleared.
    EXPECT_EQ(text, QStringLiteral("HKEY_USERS\\S-1-5-18\\Software\\"));
    ASSERT_EQ(Answers().Requests().size(), 2u);
    // Each refusal message contains the rejected input.
    EXPECT_TRUE(Answers().Requests()[0].Text.contains(QStringLiteral("Software\\\\A")));
    EXPECT_TRUE(Answers().Requests()[1].Text.contains(QStringLiteral("a\\\\b")));
    // Cancel leaves the text alone.
    services.Shell().Hooks.ExcludedDialogHook = [](TFormExcludedRegKeyDialog&) { return int(QDialog::Rejected); };
    // A cancelled dialog returns false and leaves the text as it was.
    EXPECT_FALSE(GetExcludedEntryDialog(services, m_owner.get(), c, true, text, comment));
    EXPECT_EQ(text, QStringLiteral("HKEY_USERS\\S-1-5-18\\Software\\"));
}

TEST_F(SettingsTest, PicturesOfEveryPage)
{
    // The agent page with the state of a scheduled task.
    ASSERT_TRUE(procsetManageScheduledTask(services, TSchedAction::saCreate));
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        // The dialog's design size, so every picture has the same dimensions.
        d.resize(680, 471);
        // Lists as a user has them: a few strings, paths and exclusions.
        for (const char* s : {"E:\\", "\\\\server\\share\\", "~$"}) {
            d.EditExclStr->setText(QString::fromLatin1(s));
            d.BtnExclStrAddClick();
        }
        for (const char* s : {"C:\\Windows\\WinSxS\\", "C:\\$Recycle.Bin\\"}) {
            d.EditExclScanPaths->setText(QString::fromLatin1(s));
            d.BtnExclScanPathsAddClick();
        }
        // One scan path exclusion unchecked, so its unchecked state shows in the pictures.
        d.ChLBExclScanPaths->item(0)->setCheckState(Qt::Unchecked);
        QStringList keys{QStringLiteral("\\Software\\Vendor\\Tool\\"), QStringLiteral("\\Software\\Classes\\.tmp\\")};
        // Adds the two keys under root item 2 with a comment, then cancels once the list is empty.
        services.Shell().Hooks.ExcludedDialogHook = [&](TFormExcludedRegKeyDialog& dlg) {
            if (keys.isEmpty())
                return int(QDialog::Rejected);
            dlg.CBoxRootKey->setCurrentIndex(2);
            dlg.EditKeyPath->setText(keys.takeFirst());
            dlg.EditComment->setText(QStringLiteral("Kept by the user"));
            return int(QDialog::Accepted);
        };
        d.PListBoxSettings->SetItemIndex(spExclReg);
        d.PListBoxExclCategories->SetItemIndex(0);
        d.BtnExcludedEntryAddClick();
        d.BtnExcludedEntryAddClick();
        // The second hook shows the dialog, saves its picture and cancels, so the edit below
        // leaves the entry as it was.
        services.Shell().Hooks.ExcludedDialogHook = [&](TFormExcludedRegKeyDialog& dlg) {
            dlg.show();
            Pump();
            dlg.grab().save(PictureFolder() + QStringLiteral("/excluded-entry-dialog.png"));
            return int(QDialog::Rejected);
        };
        d.LBoxExcludedEntries->setCurrentRow(0);
        d.BtnExcludedEntryEditClick();
        // Every page from 0 to spCount - 1 is shown in turn and saved as settings-page-N.png.
        for (int page = 0; page < spCount; ++page) {
            d.PListBoxSettings->SetItemIndex(page);
            Pump();
            EXPECT_EQ(d.NotebookSettings->currentIndex(), page);
            const QImage shot = d.grab().toImage();
            EXPECT_TRUE(shot.save(PictureFolder() + QStringLiteral("/settings-page-%1.png").arg(page)));
            // The page list shows its texts: not a blank column.
            EXPECT_FALSE(d.PListBoxSettings->GetItemCaptionW(page).isEmpty());
        }
        // Every page and category keeps its icon slot, a missing file only draws a placeholder.
        ASSERT_NE(d.PListBoxSettings->ImageList(), nullptr);
        // One icon slot per settings page, and 16 in the exclusion category list.
        EXPECT_EQ(d.PListBoxSettings->ImageList()->Count(), int(spCount));
        EXPECT_EQ(d.PListBoxExclCategories->ImageList()->Count(), 16);
        d.reject();
    });
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, AColourChangesTheProgramOnlyOnOk)
{
    // A first OK writes all defaults, so the comparison below only shows what this test changes.
    Run(-1, [](TFormCVNSettings& d) { d.BitBtnOKClick(); });
    const TFileValues before = ReadAll(services.Settings().wsIniFile);
    Run(spColors, [](TFormCVNSettings& d) {
        d.SetColorRow(6, QColor(0x12, 0x34, 0x56));
        d.reject();
    });
    // Cancel after a colour change writes only layout keys.
    for (const QString& k : Changed(before, ReadAll(services.Settings().wsIniFile)))
        EXPECT_TRUE(k.startsWith(QStringLiteral("CVNSettings/"))) << qPrintable(k);
    Run(spColors, [](TFormCVNSettings& d) {
        d.SetColorRow(6, QColor(0x12, 0x34, 0x56));
        d.BitBtnOKClick();
    });
    QStringList changed;
    for (const QString& k : Changed(before, ReadAll(services.Settings().wsIniFile)))
        if (!k.startsWith(QStringLiteral("CVNSettings/")))
            changed << k;
    // Row 6 is written under Colors/7; no other key outside "CVNSettings" changes.
    EXPECT_EQ(changed, QStringList{QStringLiteral("Colors/7")}) << "row 6 is slot 7";
    TNTSettingsStorageW s(services.Settings().wsIniFile, TStorageKind::skIniFile);
    // The colour is stored with red in the low byte and blue in the high one: red 0x12, green 0x34
    // and blue 0x56 give 0x12 + 0x34 * 0x100 + 0x56 * 0x10000 = 0x563412.
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Colors"), QStringLiteral("7"), 0), 0x563412);
}

/// Clicks a row of a list the way the user does.
void ClickRow(QListWidget* list, int row)
{
    // Scrolls the row into view first, so its rectangle lies inside the viewport that receives the
    // click.
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST_F(SettingsTest, AColourRowShowsTheSamplesSelectedOrNotAndWithItsCorrection)
{
    // The samples: a writable one replacing its path (checked), a writable one deleted (checked),
    // a read-only one left as it is.
    struct TCase
    {
        int Row;
        const char* Slot;
        bool Selected;
        Qt::CheckState Checks[3];
    };
    // Each row clicked decides whether all three samples are drawn selected and which of them are
    // checked: rows for a correction that leaves entries as they are uncheck all three, the other
    // rows check the two writable samples, and the read-only third one is never checked.
    const TCase cases[] = {
        {4, "text of a selected entry", true, {Qt::Checked, Qt::Checked, Qt::Unchecked}},
        {3, "text", false, {Qt::Checked, Qt::Checked, Qt::Unchecked}},
        {16, "correction 0, selected", true, {Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}},
        {18, "correction 1 (delete)", false, {Qt::Checked, Qt::Checked, Qt::Unchecked}},
        {15, "correction 0 (leave)", false, {Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}},
        {20, "correction 2 (cut)", false, {Qt::Checked, Qt::Checked, Qt::Unchecked}},
    };
    Run(spColors, [&](TFormCVNSettings& d) {
        // Found by object name, since the test has no member for these lists.
        QListWidget* rows = d.findChild<QListWidget*>(QStringLiteral("ListBoxColorItems"));
        QListWidget* samples = d.findChild<QListWidget*>(QStringLiteral("PListBoxColors"));
        ASSERT_NE(rows, nullptr);
        ASSERT_NE(samples, nullptr);
        // 25 colour rows and 3 sample entries.
        ASSERT_EQ(rows->count(), 25);
        ASSERT_EQ(samples->count(), 3);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Slot);
            ClickRow(rows, c.Row);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(samples->item(i)->isSelected(), c.Selected) << "sample " << i;
                EXPECT_EQ(samples->item(i)->checkState(), c.Checks[i]) << "sample " << i;
            }
        }
        // Choosing a colour keeps the row and changes nothing else.
        d.SetColorRow(4, QColor(1, 2, 3));
        // Setting a colour keeps the selected row.
        EXPECT_EQ(rows->currentRow(), 4);
        d.reject();
    });
}

TEST_F(SettingsTest, TheSamplesCorrectionLinkOpensTheCorrectionsMenuAndTheChoiceShows)
{
    // The correction menu lives in this object; the service points to it only for this run and is
    // cleared before `dm` is destroyed.
    auto dm = std::make_unique<TDM_cvn>(services);
    services.Correction().DM_cvn = dm.get();
    Run(spColors, [&](TFormCVNSettings& d) {
        QListWidget* samples = d.findChild<QListWidget*>(QStringLiteral("PListBoxColors"));
        ASSERT_NE(samples, nullptr);
        // At least 600 pixels wide, so the correction line and its link fit inside the sample.
        samples->resize(std::max(samples->width(), 600), samples->height());
        Pump();
        // The link is where the hand cursor shows on the first sample's correction line.
        const QRect item = samples->visualItemRect(samples->item(0));
        QPoint link(-1, -1);
        // Scans the lower third of the first sample in 2-pixel steps, sending mouse moves until
        // the cursor turns into the pointing hand; the click point is then moved 4 right and 1
        // down, into the link.
        for (int y = item.top() + item.height() * 2 / 3; y < item.bottom() && link.x() < 0; y += 2)
            for (int x = item.left(); x < item.right() && link.x() < 0; x += 2) {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), samples->viewport()->mapToGlobal(QPointF(x, y)),
                                 Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(samples->viewport(), &move);
                if (samples->viewport()->cursor().shape() == Qt::PointingHandCursor)
                    link = QPoint(x + 4, y + 1);
            }
        ASSERT_GE(link.x(), 0) << "no link cursor over the sample";
        // A click beside the link opens nothing; on it, the menu of the sample's corrections.
        QTest::mouseClick(samples->viewport(), Qt::LeftButton, {}, QPoint(item.right() - 3, link.y()));
        EXPECT_FALSE(dm->PMenuFixCorrections->isVisible());
        QTest::mouseClick(samples->viewport(), Qt::LeftButton, {}, link);
        ASSERT_TRUE(dm->PMenuFixCorrections->isVisible());
        // The menu holds four corrections; before a choice the sample is checked.
        ASSERT_EQ(dm->PMenuFixCorrections->actions().size(), 4);
        EXPECT_EQ(samples->item(0)->checkState(), Qt::Checked);
        // The first action leaves the entry as it is, which unchecks the sample.
        dm->PMenuFixCorrections->actions().at(0)->trigger(); // leave as it is
        dm->PMenuFixCorrections->hide();
        EXPECT_EQ(samples->item(0)->checkState(), Qt::Unchecked);
        d.reject();
    });
    services.Correction().DM_cvn = nullptr;
}

TEST_F(SettingsTest, TheColourItemColumnKeepsItsWidthBesideTheSamples)
{
    const QString section = QStringLiteral("CVNSettings");
    const QString key = QStringLiteral("PanelListColorsWidth");
    // The width is stored unscaled: a stored 300 shows as ScaleDpi of 300 at the dialog's dpi.
    services.Settings().MainSettings->WriteInteger(section, key, 300);
    services.Settings().MainSettings->UpdateFile();
    Run(spColors, [&](TFormCVNSettings& d) {
        d.resize(680, 471);
        Pump();
        auto* panel = d.findChild<QWidget*>(QStringLiteral("PanelListColors"));
        auto* split = d.findChild<QSplitter*>(QStringLiteral("Splitter2"));
        auto* samples = d.findChild<QListWidget*>(QStringLiteral("PListBoxColors"));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(split, nullptr);
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(panel->width(), ScaleDpi(std::uint32_t(d.logicalDpiX()), 300));
        // The samples stand right of the column; the buttons are below the colour items.
        EXPECT_GE(samples->mapTo(&d, QPoint(0, 0)).x(), panel->mapTo(&d, QPoint(panel->width(), 0)).x());
        EXPECT_TRUE(panel->isAncestorOf(d.BtnRestColors));
        EXPECT_GE(panel->minimumWidth(), 100);
        // Several samples may be selected.
        EXPECT_NE(samples->selectionMode(), QAbstractItemView::NoSelection);
        // Dragging the splitter to 200 pixels makes the column width that closing the dialog
        // stores.
        split->setSizes({200, split->width() - 200});
        Pump();
        d.reject();
    });
    services.Settings().MainSettings->Reload();
    // The width is stored unscaled back to 96 dpi, so at 96 dpi the 200 pixels are stored as 200.
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(section, key, 0), UnscaleDpi(96, 200));
    // A dialog that never showed the colour page keeps the width as it was.
    Run(spScanOptions, [&](TFormCVNSettings& d) { d.reject(); });
    services.Settings().MainSettings->Reload();
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(section, key, 0), 200);
    // A width the dialog cannot give leaves the column usable.
    services.Settings().MainSettings->WriteInteger(section, key, 5);
    services.Settings().MainSettings->UpdateFile();
    Run(spColors, [&](TFormCVNSettings& d) {
        Pump();
        auto* panel = d.findChild<QWidget*>(QStringLiteral("PanelListColors"));
        ASSERT_NE(panel, nullptr);
        EXPECT_GE(panel->width(), panel->minimumWidth());
        // The restore button gets at least its preferred width, so its caption is not cut.
        EXPECT_GE(d.BtnRestColors->width(), d.BtnRestColors->sizeHint().width()) << "the caption is cut";
        d.reject();
    });
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// The scan options page lists the scan paths and, as the scan page's first step does, says which of
// them the excluded scan paths leave out; the line follows the marks of both lists.
TEST_F(SettingsTest, TheScanPathsLineSaysWhichScanPathTheExclusionsLeaveOut)
{
    TNTSettingsStorageW& excl = *services.Settings().ExclSettings;
    excl.WriteString(QStringLiteral("Searching_paths"), QStringLiteral("C:\\"), QStringLiteral("1"));
    excl.WriteString(QStringLiteral("Searching_paths"), QStringLiteral("Z:\\"), QStringLiteral("1"));
    excl.WriteString(QStringLiteral("Excluded_paths"), QStringLiteral("Z:\\"), QStringLiteral("1"));
    ASSERT_TRUE(excl.UpdateFile());
    const QString one = FormatWinW(LangI(services, 1832), {QStringLiteral("Z:\\")});
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        Pump();
        const QString line = d.LabelScanPathsSettings->text();
        // The line starts with text 479 listing each checked scan path followed by three spaces,
        // and ends with text 1832 naming the path the exclusions leave out.
        EXPECT_TRUE(line.startsWith(FormatWinW(LangI(services, 479), {QStringLiteral("C:\\   Z:\\   ")})))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(one)) << line.toStdString();
        // The exclusion unchecked on its page: nothing is left out any more.
        d.PListBoxSettings->SetItemIndex(spExclScanPaths);
        Pump();
        ASSERT_EQ(d.ChLBExclScanPaths->count(), 1);
        d.ChLBExclScanPaths->item(0)->setCheckState(Qt::Unchecked);
        d.PListBoxSettings->SetItemIndex(spScanOptions);
        Pump();
        EXPECT_FALSE(d.LabelScanPathsSettings->text().contains(one)) << d.LabelScanPathsSettings->text().toStdString();
        // A scan path unchecked on its page is neither listed nor said to be left out.
        d.ChLBExclScanPaths->item(0)->setCheckState(Qt::Checked);
        for (int i = 0; i < d.ChLBScanPaths->count(); ++i)
            if (d.ChLBScanPaths->item(i)->text() == QStringLiteral("Z:\\"))
                d.ChLBScanPaths->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(d.LabelScanPathsSettings->text(), FormatWinW(LangI(services, 479), {QStringLiteral("C:\\   ")}));
        d.reject();
    });
}

TEST_F(SettingsTest, ScanPathsAreAddedRemovedWithDeleteAndWrittenWithTheirMarks)
{
    QStringList chosen{QStringLiteral("C:\\Data"), QStringLiteral("C:\\Data\\Sub"), QStringLiteral("D:\\")};
    // The folder dialog answers with the next chosen folder, and an empty string once none is
    // left.
    services.Shell().Hooks.SettingsFolderDialogHook = [&](QWidget*, const QString&) {
        return chosen.isEmpty() ? QString() : chosen.takeFirst();
    };
    Run(spScanPaths, [&](TFormCVNSettings& d) {
        d.ChLBScanPaths->clear();
        d.BtnScanPathsAddClick();
        Answers().Push(IDOK);
        // C:\Data\Sub lies inside C:\Data: the add is refused with a message naming C:\Data.
        d.BtnScanPathsAddClick(); // covered by C:\Data: refused with message 5
        EXPECT_EQ(d.ChLBScanPaths->count(), 1);
        ASSERT_FALSE(Answers().Requests().empty());
        EXPECT_TRUE(Answers().Requests().back().Text.contains(QStringLiteral("C:\\Data")));
        d.BtnScanPathsAddClick();
        ASSERT_EQ(d.ChLBScanPaths->count(), 2);
        EXPECT_TRUE(d.LabelScanPathsSettings->text().contains(QStringLiteral("D:\\")));
        // Unchecked D:\ is kept with "0"; the engine's search folders lose it.
        d.ChLBScanPaths->item(1)->setCheckState(Qt::Unchecked);
        // An unchecked scan path drops out of the line at once.
        EXPECT_FALSE(d.LabelScanPathsSettings->text().contains(QStringLiteral("D:\\")));
        d.BitBtnOKClick();
    });
    services.Shell().Hooks.SettingsFolderDialogHook = nullptr;
    TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
    TWStrList keys;
    excl.ReadSection(QStringLiteral("Searching_paths"), &keys);
    // Both paths are written, each with its mark: "1" checked, "0" unchecked.
    ASSERT_EQ(keys.GetCount(), 2);
    EXPECT_EQ(excl.ReadString(QStringLiteral("Searching_paths"), QStringLiteral("C:\\Data"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(excl.ReadString(QStringLiteral("Searching_paths"), QStringLiteral("D:\\"), QString()),
              QStringLiteral("0"));

    Run(spScanPaths, [&](TFormCVNSettings& d) {
        ASSERT_EQ(d.ChLBScanPaths->count(), 2);
        d.ChLBScanPaths->selectAll();
        // The list removes all selected rows when Delete is released.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(d.ChLBScanPaths, &release);
        EXPECT_EQ(d.ChLBScanPaths->count(), 0);
        d.reject();
    });
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, CtrlShiftF10TogglesTheDefaultExclusionsOnlyOnTheirPage)
{
    ShellState(services).bShowDefaultExcludedKeys = false;
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        // On the scan options page the key does nothing and shows no message.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::sendEvent(&d, &key);
        EXPECT_FALSE(ShellState(services).bShowDefaultExcludedKeys);
        EXPECT_TRUE(Answers().Requests().empty());
        d.PListBoxSettings->SetItemIndex(spExclReg);
        // On the registry exclusions page the same key turns the default exclusions on, says so in
        // a message and marks the title.
        QKeyEvent again(QEvent::KeyPress, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::sendEvent(&d, &again);
        EXPECT_TRUE(ShellState(services).bShowDefaultExcludedKeys);
        ASSERT_EQ(Answers().Requests().size(), 1u);
        EXPECT_EQ(Answers().Requests().back().Text, QStringLiteral("ShowDefaultExcludedKeys=True"));
        EXPECT_TRUE(d.windowTitle().contains(QStringLiteral("[def: ")));
        d.reject();
    });
    // Reset, since the switch lives only in the program's state.
    ShellState(services).bShowDefaultExcludedKeys = false;
    // Never written: the switch lasts until the program ends.
    EXPECT_FALSE(services.Settings().MainSettings->ValueExists(QStringLiteral("CVNSettings"),
                                                               QStringLiteral("ShowDefaultExcludedKeys")));
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, TheLanguageInUseIsSelectedWhenItIsHeldWithItsFolder)
{
    // The start stores the language with its folder; the list holds bare file names.
    ASSERT_TRUE(services.Language().Lang);
    ASSERT_GT(services.Language().Lang->LanguageFiles.GetCount(), 0);
    const QString name = services.Language().Lang->LanguageFiles.Strings(0);
    // The language held as a bare file name and as folder plus name must both select the same list
    // item, and OK then reports no change of language.
    for (const QString& held : {name, services.Language().Lang->wsPathToLangFiles() + name}) {
        services.Language().Lang->LangFile = held;
        const TRunResult result = Run(spAppearance, [&](TFormCVNSettings& d) {
            EXPECT_EQ(d.CBoxLanguage->currentData().toString(), name) << qPrintable(held);
            EXPECT_FALSE(d.CBoxLanguage->currentText().isEmpty()) << qPrintable(held);
            d.BitBtnOKClick();
        });
        EXPECT_FALSE(result.LanguageChanged) << qPrintable(held);
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, ARefusedWriteIsShownAndTheDialogStaysOpenLosingNothing)
{
    // A first OK writes every value, so the file exists with all keys before it is taken away.
    Run(-1, [](TFormCVNSettings& d) { d.BitBtnOKClick(); });
    int limit = 70;
    for (const QString& file : {services.Settings().wsIniFile, services.Settings().wsExclIniFile}) {
        SCOPED_TRACE(file.toStdString());
        ++limit;
        const QString host = WinPathToHostPath(file);
        ASSERT_FALSE(host.isEmpty());
        QFile original(host);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        const QString drive = QStringLiteral("%1:\\").arg(QChar(u'P' + limit - 71));
        bool stayedOpen = false;
        const TRunResult result = Run(spScanOptions, [&](TFormCVNSettings& d) {
            d.ERegScanLimit->setText(QString::number(limit));
            d.EditExclStr->setText(drive);
            d.BtnExclStrAddClick();
            // A folder in the file's place: nothing can be written there.
            ASSERT_TRUE(QFile::remove(host));
            // A folder at the file's path makes the write fail.
            ASSERT_TRUE(QDir().mkdir(host));
            Answers().Push(IDOK);
            d.BitBtnOKClick();
            // Recorded before the second OK: the failed OK left the dialog visible and not
            // accepted.
            stayedOpen = d.isVisible() && d.result() != QDialog::Accepted;
            EXPECT_FALSE(d.bSettingsAccepted);
            ASSERT_FALSE(Answers().Requests().empty());
            // The message names the settings file that could not be written.
            EXPECT_TRUE(Answers().Requests().back().Text.contains(file))
                << Answers().Requests().back().Text.toStdString();
            EXPECT_EQ(d.ERegScanLimit->text(), QString::number(limit)) << "the choices stay in the dialog";
            // The file is back: the next OK writes everything.
            ASSERT_TRUE(QDir().rmdir(host));
            // With the file restored, the second OK in the same run writes both the limit and the
            // drive.
            WriteAll(host, before);
            d.BitBtnOKClick();
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(result.Accepted);
        TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
        EXPECT_EQ(main.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("iWarningTotalFoundEntries"), 0), limit);
        TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
        EXPECT_TRUE(excl.ValueExists(QStringLiteral("Excluded_drvs"), drive));
    }
}

TEST_F(SettingsTest, OkKeepsTheCategoriesTheUserScansFor)
{
    // One character per category; the empty-keys category (position 2) is never switched on.
    for (const char* stored : {"101111111111111", "001111111111110", "100000000100000", "000000000000000"}) {
        // Each stored string of category marks must come back unchanged after an OK.
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"),
                                                      QString::fromLatin1(stored));
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        Run(-1, [](TFormCVNSettings& d) { d.BitBtnOKClick(); });
        TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
        EXPECT_EQ(main.ReadString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"), QString()),
                  QString::fromLatin1(stored));
    }
    // Also while no exclusions storage is open (the engine's keys of "RegFix" are read all the same).
    services.Settings().ExclSettings.reset();
    // The same with no exclusions storage open: the dialog still reads the engine's RegFix keys
    // and writes them back.
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"),
                                                  QStringLiteral("101111011111111"));
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"),
                                                   QStringLiteral("iWarningTotalFoundEntries"), 321);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    Run(-1, [](TFormCVNSettings& d) {
        // The scan limit shown comes from the main file even without the exclusions storage.
        EXPECT_EQ(d.ERegScanLimit->text(), QStringLiteral("321"));
        d.BitBtnOKClick();
    });
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    EXPECT_EQ(main.ReadString(QStringLiteral("RegFix"), QStringLiteral("ScanFor"), QString()),
              QStringLiteral("101111011111111"));
}

TEST_F(SettingsTest, TheDialogOpensBesideTheMainWindow)
{
    m_owner->move(40, 30);
    QPoint at;
    Run(-1, [&](TFormCVNSettings& d) {
        at = d.pos();
        d.reject();
    });
    // The dialog opens 10 pixels right of and below the main window's position.
    EXPECT_EQ(at - m_owner->pos(), QPoint(10, 10));
}

TEST_F(SettingsTest, TheSplashChoiceIsKeptOnOkOnly)
{
    Run(spAppearance, [](TFormCVNSettings& d) {
        ASSERT_NE(d.ChBoxShowSplashScreen, nullptr);
        EXPECT_TRUE(d.ChBoxShowSplashScreen->isChecked()) << "shown by default";
        EXPECT_TRUE(d.ChBoxShowSplashScreen->isVisibleTo(&d));
        d.ChBoxShowSplashScreen->setChecked(false);
        d.reject();
    });
    // Unticking and then cancelling leaves the program's choice on.
    EXPECT_TRUE(ShellState(services).bShowSplashScreen);
    Run(spAppearance, [](TFormCVNSettings& d) {
        EXPECT_TRUE(d.ChBoxShowSplashScreen->isChecked());
        d.ChBoxShowSplashScreen->setChecked(false);
        d.BitBtnOKClick();
    });
    EXPECT_FALSE(ShellState(services).bShowSplashScreen);
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    EXPECT_FALSE(main.ReadBool(QStringLiteral("Main"), QStringLiteral("ShowSplashScreen"), true));
    // The state is set back to true, so the unticked box in the next run can only come from the
    // file.
    ShellState(services).bShowSplashScreen = true;
    Run(spAppearance, [](TFormCVNSettings& d) {
        EXPECT_FALSE(d.ChBoxShowSplashScreen->isChecked()) << "read back from the file";
        d.reject();
    });
    ShellState(services).bShowSplashScreen = true;
}

TEST_F(SettingsTest, ColoursAreSavedToAndLoadedFromAColourFileThroughTheDialogRoad)
{
    // The scripted dialog answers as the toolkit's does: with a host path.
    const QString hostFile = WinPathToHostPath(QStringLiteral("C:\\")) + QStringLiteral("/my colours.cls");
    // The hook's answer is changed below to a path that cannot be read.
    QString answer = hostFile;
    std::vector<TFileDialogRequest> asked;
    // Records each file dialog request and answers with `answer`, a host path as the toolkit's
    // dialog gives.
    TScopedFileDialogHook hook([&](const TFileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    Run(spColors, [&](TFormCVNSettings& d) {
        ASSERT_NE(d.BtnLoadColors, nullptr);
        ASSERT_NE(d.BtnSaveColors, nullptr);
        EXPECT_TRUE(d.BtnLoadColors->isVisibleTo(&d));
        const QColor chosen(0x12, 0x34, 0x56);
        d.SetColorRow(6, chosen);
        QTest::mouseClick(d.BtnSaveColors, Qt::LeftButton);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.back().Kind, TFileDialogKind::fdSaveFile);
        // Saving asks for a save dialog that confirms overwriting and writes the file.
        EXPECT_TRUE(asked.back().ConfirmOverwrite);
        EXPECT_TRUE(QFile::exists(hostFile));
        d.SetColorRow(6, QColor(0xAA, 0xBB, 0xCC));
        QTest::mouseClick(d.BtnLoadColors, Qt::LeftButton);
        EXPECT_EQ(asked.back().Kind, TFileDialogKind::fdOpenFile);
        // Loading the saved file brings back the colour saved for row 6, read from the middle
        // pixel of the row's 16 by 16 icon.
        EXPECT_EQ(d.ListColors->item(6)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), chosen);
        // A file that cannot be read: message 139 names it and the colours stay.
        answer = WinPathToHostPath(QStringLiteral("C:\\"));
        Answers().Push(IDOK);
        QTest::mouseClick(d.BtnLoadColors, Qt::LeftButton);
        ASSERT_FALSE(Answers().Requests().empty());
        // Message 139 names the file by its Windows path, and the colours stay as they were.
        EXPECT_EQ(Answers().Requests().back().Text, FormatWinW(LangM(services, 139), {QStringLiteral("C:\\")}));
        EXPECT_EQ(d.ListColors->item(6)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), chosen);
        d.reject();
    });
}

TEST_F(SettingsTest, AFolderChosenInTheDialogIsTheMachinesWindowsPath)
{
    ASSERT_TRUE(QDir().mkpath(WinPathToHostPath(QStringLiteral("C:\\")) + QStringLiteral("/Data")));
    TScopedFileDialogHook hook([](const TFileDialogRequest& r) {
        EXPECT_EQ(r.Kind, TFileDialogKind::fdFolder);
        // The hook answers with a host path; the list must show it as the Windows path C:\Data.
        return WinPathToHostPath(QStringLiteral("C:\\")) + QStringLiteral("/Data");
    });
    Run(spScanPaths, [](TFormCVNSettings& d) {
        d.ChLBScanPaths->clear();
        d.BtnScanPathsAddClick();
        ASSERT_EQ(d.ChLBScanPaths->count(), 1);
        EXPECT_EQ(d.ChLBScanPaths->item(0)->text(), QStringLiteral("C:\\Data"));
        d.reject();
    });
}

TEST_F(SettingsTest, TheSystemAndAdministratorRulesHideWhatTheySay)
{
    // Version and administrator state are program-wide values, restored after the loop.
    const TWinVersionId keepVersion = WinVersionId;
    const bool keepAdmin = UserIsAdmin;
    struct TCase
    {
        TWinVersionId version;
        bool admin;
        int autoText; // 0: the automatic backup box is hidden
        bool periods; // the period list has its 31 items
    };
    using enum TWinVersionId;
    // A non-administrator cannot scan all users; Windows 7 and 2000 show the automatic backup box
    // with texts 364 and 366; 2008 without administrator and ME hide it, and only the 2008 case
    // has an empty period list.
    for (const TCase c : {TCase{wv7, true, 364, true}, TCase{wv2000, true, 366, true}, TCase{wv2008, false, 0, false},
                          TCase{wvME, true, 0, true}}) {
        SCOPED_TRACE(int(c.version));
        WinVersionId = c.version;
        UserIsAdmin = c.admin;
        services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("LoadScanUserHives"),
                                                    true);
        services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("AutoCreateSysBackup"),
                                                    true);
        services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("PeriodFullRegBackup"),
                                                       5);
        services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("NeverCreateFullBackup"),
                                                    false);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        Run(spScanOptions, [&](TFormCVNSettings& d) {
            EXPECT_EQ(d.RBScanAllUsrRadio->isEnabled(), c.admin);
            EXPECT_EQ(d.RBScanAllUsrRadio->isChecked(), c.admin);
            EXPECT_EQ(d.RBScanCurUsrRadio->isChecked(), !c.admin);
            EXPECT_EQ(d.ChBoxFullRegBackupAuto->isVisibleTo(&d), c.autoText != 0);
            if (c.autoText != 0) {
                EXPECT_EQ(d.ChBoxFullRegBackupAuto->text(), LangI(services, c.autoText));
            }
            EXPECT_EQ(d.CBoxPeriodFullRegBackup->count(), c.periods ? 31 : 0);
            d.BitBtnOKClick();
        });
        TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
        // OK writes the user hives setting as the radio buttons show it: on only for an
        // administrator.
        EXPECT_EQ(main.ReadBool(QStringLiteral("RegFix"), QStringLiteral("LoadScanUserHives"), true), c.admin);
        // The automatic backup setting stays on only where its box is shown.
        EXPECT_EQ(main.ReadBool(QStringLiteral("RegFix"), QStringLiteral("AutoCreateSysBackup"), false),
                  c.autoText != 0);
        EXPECT_EQ(main.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("PeriodFullRegBackup"), 0), 5)
            << "kept where the list is empty, and taken as shown where it is not";
    }
    WinVersionId = keepVersion;
    UserIsAdmin = keepAdmin;
}

TEST_F(SettingsTest, TranslationModeReachesTheDialogAndTheExcludedEntryDialog)
{
    // In translation mode a Control-click on a control shows a box captioned "Translation mode"
    // holding the control's text.
    services.Shell().bTranslateMode = true;
    int offered = 0;
    // Checks the same inside the excluded-entry dialog; `offered` counts one when exactly one
    // matching message was shown.
    services.Shell().Hooks.ExcludedDialogHook = [&](TFormExcludedRegKeyDialog& dlg) {
        dlg.show();
        auto* label = dlg.findChild<QLabel*>();
        EXPECT_NE(label, nullptr);
        if (label) {
            const std::size_t before = Answers().Requests().size();
            Answers().Push(IDCANCEL);
            QTest::mouseClick(label, Qt::LeftButton, Qt::ControlModifier);
            offered += Answers().Requests().size() == before + 1 &&
                       Answers().Requests().back().Caption == QStringLiteral("Translation mode") &&
                       Answers().Requests().back().Text == label->text();
        }
        return int(QDialog::Rejected);
    };
    Run(spAppearance, [&](TFormCVNSettings& d) {
        Answers().Push(IDCANCEL);
        QTest::mouseClick(d.ChBoxShowStatistics, Qt::LeftButton, Qt::ControlModifier);
        ASSERT_FALSE(Answers().Requests().empty());
        EXPECT_EQ(Answers().Requests().back().Caption, QStringLiteral("Translation mode"));
        EXPECT_EQ(Answers().Requests().back().Text, LangI(services, 478));
        d.PListBoxSettings->SetItemIndex(spExclReg);
        d.BtnExcludedEntryAddClick();
        d.reject();
    });
    EXPECT_EQ(offered, 1);
    services.Shell().bTranslateMode = false;
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, WithoutTheAgentTheTrayIconBoxLooksOffAndTheChoiceStays)
{
    services.Settings().MainSettings->WriteBool(QStringLiteral("Main"), QStringLiteral("AgentShowTrayIcon"), true);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    Run(spAgent, [](TFormCVNSettings& d) {
        // Without the autostart, the tray icon box is disabled and shown unchecked, and the
        // version check period list is disabled.
        ASSERT_FALSE(d.ChBoxAgentStart->isChecked()) << "a new machine has no autostart";
        EXPECT_FALSE(d.ChBoxAgentShowTrayIcon->isEnabled());
        EXPECT_FALSE(d.ChBoxAgentShowTrayIcon->isChecked());
        EXPECT_FALSE(d.CBoxPeriodCheckVersion->isEnabled());
        d.BitBtnOKClick();
    });
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    // OK keeps the stored tray icon choice even though the box showed it off.
    EXPECT_TRUE(main.ReadBool(QStringLiteral("Main"), QStringLiteral("AgentShowTrayIcon"), false))
        << "the stored choice stays";
}

TEST_F(SettingsTest, HelpFollowsTheLastPageWithATopicAndF1AsksTheFocusedGroupFirst)
{
    // A help file is set, so the help requests below record their topics.
    services.Shell().wsHelpFile = QStringLiteral("C:\\Program Files\\Corvenna\\cvn.chm");
    Run(spScanOptions, [this](TFormCVNSettings& d) {
        // Topic 230 belongs to the dialog itself; the scan options page has none of its own.
        EXPECT_EQ(d.HelpContext(), 230u) << "the scan options page has no topic: the dialog's own";
        d.PListBoxSettings->SetItemIndex(spColors);
        EXPECT_EQ(d.HelpContext(), 960u);
        d.PListBoxSettings->SetItemIndex(spScanOptions);
        // Switching back to page 0 keeps topic 960 of the colours page.
        EXPECT_EQ(d.HelpContext(), 960u) << "page 0 keeps the topic of the page before";
        d.BitBtnHelp->click();
        EXPECT_EQ(procagent_LastHelpTopic(services), 960u);
        d.PListBoxSettings->SetItemIndex(spAppearance);
        d.ChBoxUseRegThreads->setFocus();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&d, &f1);
        // F1 with the focus inside a group asks the group's topic (910) before the page's.
        EXPECT_EQ(procagent_LastHelpTopic(services), 910u) << "the registry group's topic";
        d.PListBoxSettings->SetItemIndex(spAgent);
        d.PListBoxSettings->setFocus();
        QApplication::sendEvent(&d, &f1);
        // With the focus in the page list, F1 gives the agent page's topic 690.
        EXPECT_EQ(procagent_LastHelpTopic(services), 690u);
        d.reject();
    });
}

TEST_F(SettingsTest, OneThreadShowsAsNoThreadsAndTickingItRestoresTheDefaults)
{
    // Threads on with a maximum of 1 are shown as threads off.
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("MaxThreadsScanReg"), 1);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("MaxThreadsScanDir"), 1);
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("UseRegThreads"), true);
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("UseDirThreads"), true);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    Run(spAppearance, [](TFormCVNSettings& d) {
        EXPECT_FALSE(d.ChBoxUseRegThreads->isChecked());
        EXPECT_FALSE(d.ChBoxUseDirThreads->isChecked());
        d.ChBoxUseRegThreads->setChecked(true);
        d.BitBtnOKClick();
    });
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    // The machine's processor count, as the engine reads it (the host's own when none was read yet).
    const int processors = ProcessorCount > 0 ? int(ProcessorCount) : std::max(1, QThread::idealThreadCount());
    EXPECT_EQ(main.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("MaxThreadsScanReg"), 0), 2 * processors);
    // The folder threads stay at 1 and off, since their box was never ticked.
    EXPECT_EQ(main.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("MaxThreadsScanDir"), 0), 1)
        << "left alone while its box stays off";
    EXPECT_FALSE(main.ReadBool(QStringLiteral("RegFix"), QStringLiteral("UseDirThreads"), true));
}

TEST_F(SettingsTest, TheLimitIsTakenOnlyAsAWholeNumberAsTyped)
{
    struct TCase
    {
        const char* typed;
        int stored;
    };
    // Only text that is a whole number exactly as typed is stored: a leading or trailing space, a
    // letter or empty text keeps the stored 1000, while 9999 and -99 are taken.
    for (const TCase c : {TCase{"12 ", 1000}, TCase{" 12", 1000}, TCase{"12a", 1000}, TCase{"", 1000},
                          TCase{"9999", 9999}, TCase{"-99", -99}}) {
        SCOPED_TRACE(c.typed);
        services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"),
                                                       QStringLiteral("iWarningTotalFoundEntries"), 1000);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        Run(spScanOptions, [&](TFormCVNSettings& d) {
            d.ERegScanLimit->setText(QString::fromLatin1(c.typed));
            d.BitBtnOKClick();
        });
        TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
        EXPECT_EQ(main.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("iWarningTotalFoundEntries"), 0), c.stored);
    }
}

TEST_F(SettingsTest, WhileAPassRunsTheAutomaticBackupBoxWaitsAndOkKeepsTheSetting)
{
    const TWinVersionId keepVersion = WinVersionId;
    WinVersionId = TWinVersionId::wv10;
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("AutoCreateSysBackup"), true);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    {
        // While this pass object lives, a pass counts as running: the automatic backup box is
        // shown unchecked and disabled.
        TShellPass scan(services);
        Run(spScanOptions, [](TFormCVNSettings& d) {
            EXPECT_FALSE(d.ChBoxFullRegBackupAuto->isChecked());
            EXPECT_FALSE(d.ChBoxFullRegBackupAuto->isEnabled());
            d.BitBtnOKClick();
        });
    }
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    // OK during the pass kept the stored setting on.
    EXPECT_TRUE(main.ReadBool(QStringLiteral("RegFix"), QStringLiteral("AutoCreateSysBackup"), false));
    Run(spScanOptions, [](TFormCVNSettings& d) {
        EXPECT_TRUE(d.ChBoxFullRegBackupAuto->isChecked()) << "no pass runs any more";
        EXPECT_TRUE(d.ChBoxFullRegBackupAuto->isEnabled());
        d.reject();
    });
    WinVersionId = keepVersion;
}

TEST_F(SettingsTest, TheAutostartIsRefusedWhereItsKeyCannotBeWrittenAndTheKeyIsNamed)
{
    // The machine-wide autostart an administrator set; now a user who is none switches it off.
    ASSERT_TRUE(procWriteAgentInStartupKey(services, HKEY_LOCAL_MACHINE, true));
    const QByteArray oldAdmin = qgetenv("CVN_USER_ADMIN");
    // The administrator flag is set to 0 through the environment for this run; the old value is
    // restored or removed afterwards.
    qputenv("CVN_USER_ADMIN", "0");
    QStringList texts;
    // Records every message and answers OK; the previous hook is put back after the run.
    const TMsgBoxAnswerHook previous =
        SetMsgBoxAnswerHook([&](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            texts << r.Text;
            return TMsgBoxAnswer(IDOK);
        });
    Run(spAgent, [](TFormCVNSettings& d) {
        ASSERT_TRUE(d.ChBoxAgentStart->isChecked());
        d.ChBoxAgentStart->setChecked(false);
        // The key under HKEY_LOCAL_MACHINE cannot be written, so the box goes back on and the
        // setting stays true.
        EXPECT_TRUE(d.ChBoxAgentStart->isChecked()) << "the refused change puts the box back";
        EXPECT_TRUE(d.bAgentStartCfg);
        d.BitBtnOKClick();
    });
    SetMsgBoxAnswerHook(previous);
    if (oldAdmin.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", oldAdmin);
    ASSERT_EQ(texts.size(), 1);
    // One message, text 126 naming the key: the root followed by the Run key path.
    EXPECT_EQ(texts[0], FormatWinW(LangM(services, 126),
                                   {QStringLiteral("HKEY_LOCAL_MACHINE") + QString::fromUtf16(kRunKeyPath)}));
    EXPECT_TRUE(procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE)) << "the autostart stays";
}

TEST_F(SettingsTest, TheAgentPageKeepsEachValueItsSetterTakesAndOkWritesThem)
{
    // A period above 30 in the file counts as its default.
    services.Settings().MainSettings->WriteInteger(QStringLiteral("Main"), QStringLiteral("PeriodCheckVersion"), 45);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("Main"), QStringLiteral("PeriodRegistryScanNotyfy"),
                                                   3);
    services.Settings().MainSettings->WriteBool(QStringLiteral("Main"), QStringLiteral("AgentShowTrayIcon"), false);
    services.Settings().MainSettings->WriteBool(QStringLiteral("Main"), QStringLiteral("CheckVersionBackground"), true);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    // The program's values match what was written to the file, so the dialog starts from the same
    // state.
    CheckVerSettings(services).PeriodCheckVersion = 45;
    AgentSettings(services).PeriodRegistryScanNotyfy = 3;
    AgentSettings(services).AgentShowTrayIcon = false;
    CheckVerSettings(services).CheckVersionBackground = true;
    Run(spAgent, [](TFormCVNSettings& d) {
        // The stored 45 is above 30 and shows as the default, index 7; the stored 3 shows as index
        // 3.
        EXPECT_EQ(d.CBoxPeriodCheckVersion->currentIndex(), 7);
        EXPECT_EQ(d.CBoxPeriodRegistryCheckNotify->currentIndex(), 3);
        // Turning the autostart on enables the tray icon box and the version check period list.
        d.Set_bAgentStartCfg(true);
        EXPECT_TRUE(d.bAgentStartCfg);
        EXPECT_TRUE(d.ChBoxAgentStart->isChecked());
        EXPECT_TRUE(d.ChBoxAgentShowTrayIcon->isEnabled());
        EXPECT_TRUE(d.CBoxPeriodCheckVersion->isEnabled());
        EXPECT_FALSE(d.ChBoxAgentShowTrayIcon->isChecked()) << "the stored choice shows";
        d.Set_bAgentShowTrayIconCfg(true);
        EXPECT_TRUE(d.ChBoxAgentShowTrayIcon->isChecked());
        // Days run from 0 (never) to 30: any other number leaves the value and the list as they are.
        struct TPeriodCase
        {
            std::int32_t Value;
            int Shown;
        };
        // Setting 12 is taken; 31 and -1 are outside 0 to 30 and leave 12; 0 is taken.
        for (const TPeriodCase& c :
             {TPeriodCase{12, 12}, TPeriodCase{31, 12}, TPeriodCase{-1, 12}, TPeriodCase{0, 0}}) {
            d.Set_iAgentCheckVerPeriodCfg(c.Value);
            EXPECT_EQ(d.CBoxPeriodCheckVersion->currentIndex(), c.Shown) << c.Value;
        }
        // 30 is taken, 45 is outside the range and leaves 30.
        for (const TPeriodCase& c : {TPeriodCase{30, 30}, TPeriodCase{45, 30}}) {
            d.Set_iAgentPeriodRegistryCheckNotifyCfg(c.Value);
            EXPECT_EQ(d.CBoxPeriodRegistryCheckNotify->currentIndex(), c.Shown) << c.Value;
        }
        d.Set_bCheckVerMutualCfg(false);
        EXPECT_FALSE(d.ChBoxCheckVerMutual->isChecked());
        // The user's own choice in a list reaches the value as the setter's does.
        d.CBoxPeriodCheckVersion->setCurrentIndex(9);
        d.BitBtnOKClick();
    });
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    // Period 9 picked in the list, 30 from the setter, tray icon on, background check off and
    // autostart on are all written by OK.
    EXPECT_EQ(main.ReadInteger(QStringLiteral("Main"), QStringLiteral("PeriodCheckVersion"), -1), 9);
    EXPECT_EQ(main.ReadInteger(QStringLiteral("Main"), QStringLiteral("PeriodRegistryScanNotyfy"), -1), 30);
    EXPECT_TRUE(main.ReadBool(QStringLiteral("Main"), QStringLiteral("AgentShowTrayIcon"), false));
    EXPECT_FALSE(main.ReadBool(QStringLiteral("Main"), QStringLiteral("CheckVersionBackground"), true));
    EXPECT_TRUE(procagent_IsAgentInStartup(services)) << "the autostart is written on OK";
}

TEST_F(SettingsTest, TheAutostartIsRefusedWhereTheUsersRunKeyIsReadOnly)
{
    // The user's Run key exists (the value made and taken away again) and then turns read-only.
    ASSERT_TRUE(procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, true));
    ASSERT_TRUE(procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, false));
    // A rule that makes HKEY_CURRENT_USER\Software read-only; the machine is closed and opened
    // again to read it.
    QFile rules(Machine().Path() + QStringLiteral("/corvenna-keysecurity.txt"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("HKEY_CURRENT_USER\\Software\tro\n");
    rules.close();
    TMachine::Close();
    TMachine::Open(Machine().Path());
    // Answers the refusal message.
    Answers().Push(IDOK);
    Run(spAgent, [](TFormCVNSettings& d) {
        ASSERT_FALSE(d.ChBoxAgentStart->isChecked());
        d.Set_bAgentStartCfg(true);
        EXPECT_FALSE(d.bAgentStartCfg) << "the value is refused";
        EXPECT_FALSE(d.ChBoxAgentStart->isChecked());
        EXPECT_FALSE(d.ChBoxAgentShowTrayIcon->isEnabled());
        d.BitBtnOKClick();
    });
    ASSERT_EQ(Answers().Requests().size(), 1u);
    // One message, text 126 naming HKEY_CURRENT_USER followed by the Run key path.
    EXPECT_EQ(Answers().Requests()[0].Text, FormatWinW(LangM(services, 126), {QStringLiteral("HKEY_CURRENT_USER") +
                                                                              QString::fromUtf16(kRunKeyPath)}));
    EXPECT_FALSE(procagent_IsAgentInStartup(services));
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, AnOptionSetterKeepsAndShowsOnlyANewChoice)
{
    using TSetter = void (TFormCVNSettings::*)(bool);
    using TGetter = bool (TFormCVNSettings::*)() const;
    struct TCase
    {
        TSetter set;
        TGetter get;
        QCheckBox* TFormCVNSettings::*box;
    };
    // Each row pairs a setter and getter of the dialog with the check box that shows the same
    // value.
    const TCase cases[] = {
        {&TFormCVNSettings::SetShowStatisticsCfg, &TFormCVNSettings::ShowStatisticsCfg,
         &TFormCVNSettings::ChBoxShowStatistics},
        {&TFormCVNSettings::SetShowSplashScreenCfg, &TFormCVNSettings::ShowSplashScreenCfg,
         &TFormCVNSettings::ChBoxShowSplashScreen},
        {&TFormCVNSettings::SetUseSafetyLevelsCfg, &TFormCVNSettings::UseSafetyLevelsCfg,
         &TFormCVNSettings::ChkBoxUseSafetyLevels},
    };
    Run(spAppearance, [&](TFormCVNSettings& d) {
        for (const TCase& c : cases) {
            QCheckBox* box = d.*c.box;
            const bool was = (d.*c.get)();
            EXPECT_EQ(box->isChecked(), was) << "the box shows the program's value";
            int toggles = 0;
            // Counts the box's toggles, so a setter called with the value already held can be seen
            // to change nothing.
            const auto conn = QObject::connect(box, &QCheckBox::toggled, [&] { ++toggles; });
            (d.*c.set)(was);
            EXPECT_EQ(toggles, 0) << "the same value changes nothing";
            (d.*c.set)(!was);
            EXPECT_EQ((d.*c.get)(), !was);
            EXPECT_EQ(box->isChecked(), !was);
            EXPECT_EQ(toggles, 1);
            // Ticking the box directly goes through its change handler into the setter, so the
            // getter follows.
            box->setChecked(was); // the box's change handler calls the setter
            EXPECT_EQ((d.*c.get)(), was);
            QObject::disconnect(conn);
        }
        // Statistics off through the setter; OK carries it into the program's state, which is set
        // back after the run.
        d.SetShowStatisticsCfg(false);
        d.BitBtnOKClick();
    });
    EXPECT_FALSE(ShellState(services).bShowStatistics) << "OK takes the dialog's choice";
    ShellState(services).bShowStatistics = true;
}

TEST_F(SettingsTest, ThePathButtonAndHelpRequestsOfTheDialog)
{
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        // The path button selects the scan paths row and shows its page.
        d.EZXPBtnPathSettingsClick();
        EXPECT_EQ(d.PListBoxSettings->ItemIndex(), int(spScanPaths));
        EXPECT_EQ(d.NotebookSettings->currentIndex(), int(spScanPaths));
        d.NotebookSettings->setCurrentIndex(spScanOptions);
        // With the row already selected, the button still switches the notebook, which was moved
        // to another page directly.
        d.EZXPBtnPathSettingsClick(); // the row is selected already: the page still shows
        EXPECT_EQ(d.NotebookSettings->currentIndex(), int(spScanPaths));

        bool callHelp = true;
        // A context request (1, 77) is handled here: it returns true, clears callHelp and shows
        // topic 77.
        EXPECT_TRUE(d.FormHelp(1, 77, callHelp));
        EXPECT_FALSE(callHelp);
        EXPECT_EQ(procagent_LastHelpTopic(services), 77u) << "a context request shows its own topic";
        // A request with no context shows the dialog's own topic.
        EXPECT_TRUE(d.FormHelp(0, 0, callHelp));
        EXPECT_EQ(procagent_LastHelpTopic(services), d.HelpContext());
        // Another topic is shown first, so the help button's own request can be seen.
        procagent_ShowHelp(services, 1, 0, 0);
        d.BitBtnHelpClick();
        EXPECT_EQ(procagent_LastHelpTopic(services), d.HelpContext());
        d.reject();
    });
}

TEST_F(SettingsTest, EachCheckListIsWrittenToItsOwnSectionAlone)
{
    struct TCase
    {
        bool (*save)(TCvnServices&, QListWidget*);
        const char* section;
    };
    // Each save function rewrites its own section of the exclusions file from a list of two items.
    for (const TCase c :
         {TCase{procsetSaveExclStrings, "Excluded_drvs"}, TCase{procsetSaveScanPaths, "Searching_paths"},
          TCase{procsetSaveExclScanPaths, "Excluded_paths"}}) {
        const QString section = QString::fromLatin1(c.section);
        TNTSettingsStorageW& excl = *services.Settings().ExclSettings;
        // A stale key planted first must be gone after the save.
        excl.WriteString(section, QStringLiteral("Stale"), QStringLiteral("1"));
        QListWidget box;
        for (const auto& [text, checked] : {std::pair{"C:\\Data", true}, std::pair{"D:\\", false}}) {
            auto* item = new QListWidgetItem(QString::fromLatin1(text), &box);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        ASSERT_TRUE(c.save(services, &box)) << c.section;
        TWStrList keys;
        excl.ReadSection(section, &keys);
        // Two keys: the stale one was dropped.
        EXPECT_EQ(keys.GetCount(), 2) << c.section << ": the section is written anew";
        EXPECT_EQ(excl.ReadString(section, QStringLiteral("C:\\Data"), QString()), QStringLiteral("1"));
        // The unchecked item is kept with "0", the checked one with "1".
        EXPECT_EQ(excl.ReadString(section, QStringLiteral("D:\\"), QString()), QStringLiteral("0"));
    }
    // With no exclusions storage open the save returns false; the storage is put back after.
    auto kept = std::move(services.Settings().ExclSettings);
    QListWidget box;
    EXPECT_FALSE(procsetSaveScanPaths(services, &box)) << "no exclusions file, nothing written";
    services.Settings().ExclSettings = std::move(kept);
}

TEST_F(SettingsTest, CategoryCaptionsAndRestoringTheDefaultExclusions)
{
    ShellState(services).bShowDefaultExcludedKeys = false;
    Run(spExclReg, [&](TFormCVNSettings& d) {
        TPictureListBox* rows = d.PListBoxExclCategories;
        const int count = rows->GetItemCount();
        rows->SetItemCaptionW(2, QStringLiteral("stale"));
        // Recomputes row 2's caption from the working lists, replacing the stale text.
        d.RefreshCategoryCaption(2);
        EXPECT_EQ(rows->GetItemCaptionW(2), procsetGetExcludedCategoryCaption(services, d.ExclWorkLists(),
                                                                              procsetGetExcludedEntryTypeByIndex(2)));
        d.RefreshCategoryCaption(-1);
        // Rows -1 and count lie outside the list and are left alone.
        d.RefreshCategoryCaption(count);
        EXPECT_EQ(rows->GetItemCount(), count) << "a row outside the list is left alone";

        rows->SetItemIndex(3);
        const TEntryType c = procsetGetExcludedEntryTypeByIndex(3);
        TEntriesInfoList& user = *d.ExclWorkLists().wslExclUser[int(c)];
        user.Add(QStringLiteral("HKEY_CURRENT_USER\\Software\\A\\"));
        user.Add(QStringLiteral("HKEY_CURRENT_USER\\Software\\B\\"));
        rows->SetItemCaptionW(3, QStringLiteral("stale"));
        // Refreshes the selected row, 3, after two user exclusions were added to its type.
        d.RefreshSelectedCategoryCaption();
        EXPECT_EQ(rows->GetItemCaptionW(3), procsetGetExcludedCategoryCaption(services, d.ExclWorkLists(), c));
        Answers().Push(IDNO);
        // Restoring the defaults asks first: No leaves the user's exclusions.
        procsetRestoreDefaultExcludedRegEntriesMsg(services, d);
        EXPECT_EQ(user.GetCount(), 2) << "No keeps the user's exclusions";
        Answers().Push(IDYES);
        procsetRestoreDefaultExcludedRegEntriesMsg(services, d);
        // Yes removes them and rebuilds the entries list.
        EXPECT_EQ(user.GetCount(), 0);
        EXPECT_EQ(d.LBoxExcludedEntries->count(), 0) << "the entries list is rebuilt";
        d.reject();
    });
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// Whether a device pixel darker than the surrounding light background lies within a device
/// pixel of the logical line `at` (a column when `vertical`), at the middle of `span`.
bool BorderDrawn(const QImage& shot, qreal scale, int at, int from, int to, bool vertical)
{
    const int middle = qRound((from + to) / 2.0 * scale);
    const int centre = qRound(at * scale);
    for (int d = centre - 2; d <= centre + 2; ++d) {
        const QPoint p = vertical ? QPoint(d, middle) : QPoint(middle, d);
        // A pixel counts as border when its lightness is below 215, out of the 0 to 255 range.
        if (p.x() >= 0 && p.y() >= 0 && p.x() < shot.width() && p.y() < shot.height() &&
            shot.pixelColor(p).lightness() < 215)
            return true;
    }
    return false;
}

TEST_F(SettingsTest, ThePageListShowsAllFourBordersAtEveryScale)
{
    Run(spColors, [&](TFormCVNSettings& d) {
        d.resize(680, 471);
        Pump();
        for (const qreal scale : {1.0, 1.5, 2.0}) {
            QImage shot((QSizeF(d.size()) * scale).toSize(), QImage::Format_ARGB32);
            // Rendered at the given device pixel ratio, then the ratio is set back to 1 so that
            // pixelColor reads in device pixels.
            shot.setDevicePixelRatio(scale);
            shot.fill(Qt::white);
            d.render(&shot);
            shot.setDevicePixelRatio(1.0);
            const QRect r(d.PListBoxSettings->mapTo(&d, QPoint(0, 0)), d.PListBoxSettings->size());
            EXPECT_TRUE(BorderDrawn(shot, scale, r.left(), r.top(), r.bottom(), true)) << "left, scale " << scale;
            // The right edge uses r.right(), the last pixel inside the widget.
            EXPECT_TRUE(BorderDrawn(shot, scale, r.right(), r.top(), r.bottom(), true)) << "right, scale " << scale;
            // The rows are drawn near the top: the top line is looked for at its right end.
            EXPECT_TRUE(BorderDrawn(shot, scale, r.top(), r.right() - 6, r.right() - 2, false))
                << "top, scale " << scale;
            EXPECT_TRUE(BorderDrawn(shot, scale, r.bottom(), r.left(), r.right(), false)) << "bottom, scale " << scale;
        }
        d.reject();
    });
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(SettingsTest, TheColourSamplesShowTheirLinesWhole)
{
    Run(spScanOptions, [&](TFormCVNSettings& d) {
        d.resize(680, 471);
        Pump();
        auto* samples = d.findChild<QListWidget*>(QStringLiteral("PListBoxColors"));
        ASSERT_NE(samples, nullptr);
        // At the design size and with the larger font of 144 dpi.
        for (const qreal factor : {1.0, 1.5}) {
            QFont font = d.font();
            // 9 points and then 13.5 points, the size the same font has at 144 dpi.
            font.setPointSizeF(9.0 * factor);
            d.setFont(font);
            // Switching away and back makes the colour page lay itself out again with the new
            // font.
            d.PListBoxSettings->SetItemIndex(spScanOptions);
            Pump();
            d.PListBoxSettings->SetItemIndex(spColors);
            Pump();
            (void)samples->viewport()->grab();
            Pump();
            const TEntryItemDelegate* delegate = EntryDelegate(samples);
            ASSERT_NE(delegate, nullptr);
            EXPECT_GT(delegate->Extent, 0) << "the samples were drawn";
            // Whole, or the dialog as wide as the screen leaves room for.
            const int screenWidth = d.screen()->availableGeometry().width();
            // Samples wider than the viewport are only allowed when the dialog is already within
            // 10 pixels of the screen's available width; otherwise there is no horizontal
            // scrolling.
            if (delegate->Extent > samples->viewport()->width())
                EXPECT_GE(d.width(), screenWidth - 10) << "font x" << factor << ", samples cut at "
                                                       << samples->viewport()->width() << " of " << delegate->Extent;
            else
                EXPECT_EQ(samples->horizontalScrollBar()->maximum(), 0) << "font x" << factor;
            // Never wider than the screen's available width.
            EXPECT_LE(d.width(), screenWidth);
        }
        d.reject();
    });
}

} // namespace
} // namespace cvn::test
