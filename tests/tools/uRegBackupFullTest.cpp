// The full backup and restore page on a copy of the demo machine: a backup of the selected hives,
// the restore mode listing the backups, and the full backup put before a scan.
#include "tools/uRegBackupFull.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uRestorePoint.h"
#include "foundation/uStrTools.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uLastRun.h"
#include "pagekit/uProcMain.h"
#include "pages/uRegFixTestKit.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "support/uAgentServer.h"
#include "support/uRegDump.h"
#include "support/uTestFiles.h"
#include "support/uTestGui.h"
#include "support/uTestPictures.h"
#include "tools/uRegBackupFull_Internal.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTreeWidget>

#include <filesystem>

namespace cvn::test {
namespace {

/// The sizes of the hive rows, in list order (the total row left out).
QList<qlonglong> HiveSizes(const QTreeWidget& hives)
{
    QList<qlonglong> values;
    for (int i = 0; i + 1 < hives.topLevelItemCount(); ++i)
        values << QLocale(QLocale::English).toLongLong(hives.topLevelItem(i)->text(1));
    return values;
}

class RegBackupFullTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
    }
    void TearDown() override
    {
        services.Shell().bRestartAfterUpdate = false;
        WinVersionId = m_version;
        m_answers.reset();
        m_machine.reset();
    }
    std::unique_ptr<TCVN_RegBackupFull> MakeBackupPage(int mode, int width = 850)
    {
        auto page = std::make_unique<TCVN_RegBackupFull>(services, mode);
        page->resize(width, 560);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        return page;
    }
    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
    const TWinVersionId m_version = WinVersionId;
};

TEST_F(RegBackupFullTest, OnlySelectedHivesAreSavedAndRestoreModeListsEveryBackup)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
        ASSERT_NE(hives, nullptr);
        ASSERT_GE(hives->topLevelItemCount(), 3); // hives and the total row
        // The second round leaves the first hive out: it is neither saved nor counted as failed.
        if (round == 1)
            hives->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        const int hiveCount = hives->topLevelItemCount() - 1;
        const int selected = hiveCount - round;
        // Backups made within one second get the next free folder name.
        page->RBF_StartBackup();
        ASSERT_TRUE(page->IsBusy());
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
        EXPECT_EQ(page->FullBackupSelected(), selected);
        EXPECT_EQ(page->FullBackupSaved(), selected);
        EXPECT_EQ(page->FullBackupFailed(), 0);
        // The saved hives lost their check marks, and the select-all box says so.
        auto* all = page->findChild<QCheckBox*>(QStringLiteral("RBF_ChBoxSelAll"));
        EXPECT_EQ(all->text(), FormatWinW(LangI(services, 127), {0, hiveCount}));
        EXPECT_FALSE(all->isChecked());
        EXPECT_GT(page->LastFullRegBackup(), 0);
        EXPECT_TRUE(m_answers->Requests().empty());
        const QList<TFullBackupInfo> backups = ListFullBackups(root);
        ASSERT_EQ(backups.size(), round + 1);
        EXPECT_EQ(backups.front().HiveFiles.size(), selected);
    }
    EXPECT_FALSE(RF_IsFullBackupDue(services) && RF_Settings(services).PeriodFullRegBackup > 0 &&
                 RF_Settings(services).CreateFullBackup);

    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(root);
    restore->RRF_ShowBackups();
    auto* list = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    auto* files = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_GE(files->topLevelItemCount(), 2);
    QApplication::processEvents();
    restore->grab().save(TestPicturePath(QStringLiteral("regbackupfull_restore_two.png")));
}

// One page, two backups: the first leaves every saved hive unchecked and Start off; the second
// saves exactly the one hive ticked then, and its index names only that hive.
TEST_F(RegBackupFullTest, ASecondBackupOnThePageSavesExactlyWhatIsCheckedThen)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(root);
    auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
    auto* start = page->findChild<QPushButton*>(QStringLiteral("BitBtnNext"));
    auto* all = page->findChild<QCheckBox*>(QStringLiteral("RBF_ChBoxSelAll"));
    ASSERT_NE(hives, nullptr);
    ASSERT_NE(start, nullptr);
    const int hiveCount = hives->topLevelItemCount() - 1;
    ASSERT_GE(hiveCount, 2);
    QTreeWidgetItem* system = nullptr;
    for (int i = 0; i < hiveCount; ++i)
        if (hives->topLevelItem(i)->text(0) == QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM"))
            system = hives->topLevelItem(i);
    ASSERT_NE(system, nullptr);
    const auto checkedRows = [&] {
        QStringList rows;
        for (int i = 0; i < hiveCount; ++i)
            if (hives->topLevelItem(i)->checkState(0) == Qt::Checked)
                rows << hives->topLevelItem(i)->text(0);
        return rows;
    };

    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    ASSERT_EQ(page->FullBackupSaved(), hiveCount);
    EXPECT_EQ(checkedRows(), QStringList()) << "every saved hive is unchecked";
    EXPECT_EQ(all->text(), FormatWinW(LangI(services, 127), {0, hiveCount}));
    EXPECT_FALSE(start->isEnabled()) << "nothing is checked";
    page->RBF_StartBackup();
    EXPECT_FALSE(page->IsBusy()) << "nothing checked saves nothing";
    EXPECT_EQ(ListFullBackups(root).size(), 1);

    system->setCheckState(0, Qt::Checked);
    EXPECT_EQ(checkedRows(), QStringList{system->text(0)});
    EXPECT_EQ(all->text(), FormatWinW(LangI(services, 127), {1, hiveCount}));
    EXPECT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    EXPECT_EQ(page->FullBackupSelected(), 1);
    EXPECT_EQ(page->FullBackupSaved(), 1);
    EXPECT_TRUE(page->LastBackupComplete());
    EXPECT_EQ(checkedRows(), QStringList());
    EXPECT_FALSE(start->isEnabled());
    const QList<TFullBackupInfo> backups = ListFullBackups(root);
    ASSERT_EQ(backups.size(), 2);
    const TFullBackupInfo& second = backups[0].HiveFiles.size() == 1 ? backups[0] : backups[1];
    ASSERT_EQ(second.HiveFiles.size(), 1) << "the second backup holds one hive";
    EXPECT_TRUE(second.HiveFiles[0].contains(QStringLiteral("SYSTEM"), Qt::CaseInsensitive))
        << second.HiveFiles[0].toStdString();
    // The folder holds that hive's file and the index, nothing more.
    const QStringList files = QDir(m_machine->Path() + QStringLiteral("/drive_c/fullbackups/") + second.Name)
                                  .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(second.HiveFiles[0])) << files.join(QLatin1Char(' ')).toStdString();
    QApplication::processEvents();
    page->grab().save(TestPicturePath(QStringLiteral("regbackupfull_second_backup.png")));
}

// While a backup runs the hive rows show no check boxes and a key cannot tick or untick them; they
// show the run's progress. When it ends the boxes come back as the run left the selection.
TEST_F(RegBackupFullTest, WhileABackupRunsTheHiveRowsCannotBeTickedAndShowTheirProgress)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(root);
    auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
    ASSERT_NE(hives, nullptr);
    const int hiveCount = hives->topLevelItemCount() - 1;
    // The last hive is left out: it stays unchecked through the run and after it.
    QTreeWidgetItem* left = hives->topLevelItem(hiveCount - 1);
    left->setCheckState(0, Qt::Unchecked);
    struct TSeen
    {
        bool checkable;
        bool boxShown;
        QString status;
    };
    QList<TSeen> seen;
    QObject::connect(hives, &QTreeWidget::itemChanged, page.get(), [&](QTreeWidgetItem* row, int) {
        if (page->IsBusy() && row->data(0, Qt::UserRole).isValid())
            seen << TSeen{row->flags().testFlag(Qt::ItemIsUserCheckable), row->data(0, Qt::CheckStateRole).isValid(),
                          row->text(2)};
    });
    page->RBF_StartBackup();
    ASSERT_TRUE(page->IsBusy());
    for (int i = 0; i < hiveCount; ++i) {
        QTreeWidgetItem* row = hives->topLevelItem(i);
        EXPECT_FALSE(row->flags().testFlag(Qt::ItemIsUserCheckable)) << row->text(0).toStdString();
        EXPECT_FALSE(row->data(0, Qt::CheckStateRole).isValid()) << row->text(0).toStdString();
    }
    page->grab().save(TestPicturePath(QStringLiteral("regbackupfull_running.png")));
    // The space key on a row, which ticks it while idle, changes nothing.
    hives->setFocus();
    hives->setCurrentItem(left);
    QTest::keyClick(hives, Qt::Key_Space);
    EXPECT_FALSE(left->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(page->FullBackupSelected(), hiveCount - 1);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    EXPECT_EQ(page->FullBackupSelected(), hiveCount - 1);
    EXPECT_EQ(page->FullBackupSaved(), hiveCount - 1) << "the key left the selection as it was";
    ASSERT_FALSE(seen.isEmpty());
    int savedShown = 0;
    for (const TSeen& s : seen) {
        EXPECT_FALSE(s.checkable);
        EXPECT_FALSE(s.boxShown);
        savedShown += s.status == LangI(services, 361) ? 1 : 0;
    }
    EXPECT_GT(savedShown, 0) << "the rows show their progress while the run goes on";
    for (int i = 0; i < hiveCount; ++i) {
        QTreeWidgetItem* row = hives->topLevelItem(i);
        EXPECT_TRUE(row->flags().testFlag(Qt::ItemIsUserCheckable));
        EXPECT_EQ(row->checkState(0), Qt::Unchecked) << row->text(0).toStdString();
        EXPECT_EQ(row->text(2), row == left ? QString() : LangI(services, 361)) << row->text(0).toStdString();
    }
    // Idle again, the same key ticks the row.
    hives->setCurrentItem(left);
    QTest::keyClick(hives, Qt::Key_Space);
    EXPECT_EQ(left->checkState(0), Qt::Checked);
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("BitBtnNext"))->isEnabled());
}

// The restore page's status line speaks of the folder in the field: a folder entered after one that was
// not taken replaces that reason with its own listing or its own reason; the list of a folder not taken
// stays that of the folder in use.
TEST_F(RegBackupFullTest, TheRestorePagesStatusLineSpeaksOfTheFolderInTheField)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    {
        auto backup = MakeBackupPage(kFrameModeBackup);
        backup->RBF_SetFullBackupPath(root);
        backup->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !backup->IsBusy(); }));
        ASSERT_TRUE(backup->LastBackupComplete());
    }
    auto page = MakeBackupPage(kFrameModeRestore);
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("RRF_EditPath"));
    auto* status = page->findChild<QLabel*>(QStringLiteral("LblStatus2"));
    auto* list = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    ASSERT_NE(edit, nullptr);
    const auto enter = [&](const QString& folder) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, folder);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    };
    const QString notListed = QStringLiteral("was not taken");
    const struct
    {
        const char* folder;
        int rows;
        bool refused;
    } steps[] = {{"C:q1", 1, true}, {"C:\\fullbackups", 1, false}, {"q2\\sub", 1, true}, {"C:q1", 1, true},
                 {"C:q1", 1, true}, {"C:\\fullbackups", 1, false}};
    for (const auto& step : steps) {
        const QString folder = QString::fromLatin1(step.folder);
        SCOPED_TRACE(folder.toStdString());
        enter(folder);
        ASSERT_EQ(edit->text(), folder);
        EXPECT_EQ(list->topLevelItemCount(), step.rows);
        // The select-all box counts the hives shown, none for a folder not listed.
        const int hives = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"))->topLevelItemCount();
        EXPECT_EQ(page->findChild<QCheckBox*>(QStringLiteral("RRF_ChBoxSelAll"))->text(),
                  FormatWinW(LangI(services, 127), {std::max(hives - 1, 0), std::max(hives - 1, 0)}));
        if (step.refused) {
            EXPECT_TRUE(status->text().contains(notListed)) << status->text().toStdString();
            EXPECT_TRUE(status->text().contains(folder)) << status->text().toStdString();
            EXPECT_EQ(status->text().count(notListed), 1) << status->text().toStdString();
        } else {
            EXPECT_EQ(status->text(), QString()) << "no word of another folder";
        }
    }
}

// After a restore point is put back the status line names the point in a sentence of its own,
// then says when it is put back.
TEST(RegBackupFullSentence, ATextBecomesASentenceOfItsOwn)
{
    const struct
    {
        const char* text;
        const char* sentence;
    } cases[] = {{"the restore point of 16.12.26 22:02", "The restore point of 16.12.26 22:02."},
                 {"  done.  ", "Done."},
                 {"is it?", "Is it?"},
                 {"\"quoted\" name", "\"Quoted\" name."},
                 {"12 points", "12 points."},
                 {"\u00e9t\u00e9", "\u00c9t\u00e9."},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(fullbackuppage::AsSentence(QString::fromUtf8(c.text)), QString::fromUtf8(c.sentence)) << c.text;
}

TEST_F(RegBackupFullTest, RestoreQueuesTheChosenBackupAfterASafetyBackup)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(root);
    restore->RRF_ShowBackups();
    m_answers->Push(IDYES); // the question before the restore
    m_answers->Push(IDNO);  // no restart of the program now
    const std::size_t asked = m_answers->Requests().size();
    restore->RRF_RestoreFullBackup();
    ASSERT_EQ(m_answers->Requests().size(), asked + 2);
    // The question names the hives of the machine that will be replaced.
    const QString question = m_answers->Requests()[asked].Text;
    EXPECT_TRUE(question.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\n"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM"))) << question.toStdString();
    // The end offers the restart of the program, as the compaction page does.
    EXPECT_EQ(m_answers->Requests().back().Text, LangM(services, 2004));
    EXPECT_TRUE(m_answers->Requests().back().Style & MB_YESNO);
    EXPECT_FALSE(services.Shell().bRestartAfterUpdate) << "answered No";
    // The safety backup of the current hives sits beside the chosen one.
    EXPECT_EQ(ListFullBackups(root).size(), 2);
}

// A backup that lacks a hive it was to hold is listed as incomplete, naming the hive, and its restore
// is refused with the reason before anything is saved or queued.
TEST_F(RegBackupFullTest, ABackupLackingAHiveIsListedIncompleteAndItsRestoreRefusedWithTheReason)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    QList<TFullBackupInfo> backups = ListFullBackups(root);
    ASSERT_EQ(backups.size(), 1);
    ASSERT_TRUE(backups[0].HiveFiles.contains(QStringLiteral("SOFTWARE.reg")))
        << backups[0].HiveFiles.join(',').toStdString();
    ASSERT_TRUE(QFile::remove(WinPathToHostPath(backups[0].Folder + QStringLiteral("\\SOFTWARE.reg"))));

    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(root);
    restore->RRF_ShowBackups();
    auto* list = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QString row = list->topLevelItem(0)->text(0);
    EXPECT_TRUE(
        row.endsWith(QStringLiteral(" (") + FormatWinW(LangI(services, 2014), {QStringLiteral("SOFTWARE.reg")}) + ")"))
        << row.toStdString();
    auto* label = restore->findChild<QLabel*>(QStringLiteral("RRF_LabelSelectedDate"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().endsWith(FormatWinW(LangI(services, 2014), {QStringLiteral("SOFTWARE.reg")}) + ")"))
        << label->text().toStdString();
    auto* files = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
    ASSERT_NE(files, nullptr);
    bool shownMissing = false;
    for (int i = 0; i < files->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* hive = files->topLevelItem(i);
        if (hive->text(0) == QStringLiteral("SOFTWARE.reg")) {
            shownMissing = hive->text(2) == LangI(services, 2015) && !(hive->flags() & Qt::ItemIsUserCheckable);
        }
    }
    EXPECT_TRUE(shownMissing) << "the missing hive has a row of its own that cannot be chosen";
    QApplication::processEvents();
    restore->grab().save(TestPicturePath(QStringLiteral("regbackupfull_restore_incomplete.png")));

    m_answers->Push(IDYES); // the question before the restore
    const std::size_t asked = m_answers->Requests().size();
    restore->RRF_RestoreFullBackup();
    ASSERT_EQ(m_answers->Requests().size(), asked + 2) << "the question, then the refusal";
    const auto& refusal = m_answers->Requests().back();
    EXPECT_TRUE(refusal.Style & MB_ICONERROR);
    EXPECT_TRUE(refusal.Text.contains(QStringLiteral("incomplete"))) << refusal.Text.toStdString();
    EXPECT_TRUE(refusal.Text.contains(QStringLiteral("SOFTWARE.reg"))) << refusal.Text.toStdString();
    EXPECT_FALSE(services.Shell().bRestartAfterUpdate);
    EXPECT_EQ(ListFullBackups(root).size(), 1) << "no safety backup was made";
    EXPECT_TRUE(RRF_TakeAppliedRestoreNotice(services).isEmpty());
}

// The size of all backups in whole megabytes, and below one megabyte in kilobytes as the home page
// gives it: backups of a few hundred kilobytes read "Size: 1 KB", not "Size: 0 MB".
TEST_F(RegBackupFullTest, TheRestorePageGivesTheSizeOfAllBackupsInWholeMegabytesOrKilobytesBelowOne)
{
    const QString host = m_machine->Path() + QStringLiteral("/drive_c/fullbackups");
    ASSERT_TRUE(QDir().mkpath(host + QStringLiteral("/sub")));
    struct TCase
    {
        qint64 Bytes;
        int Text;
        double Size;
    };
    // Sparse files: only their sizes count.
    const TCase cases[] = {
        {0, 404, 0},
        {1000, kSizeInKilobytesText, 1},
        {300 * 1024 + 1, kSizeInKilobytesText, 301},
        {5 * 1048576LL + 600000, 404, 6},
        {1536 * 1048576LL + 1000, 404, 1536}, // with the thousands separator
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        QFile f(host + QStringLiteral("/sub/data.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(c.Bytes));
        f.close();
        auto restore = MakeBackupPage(kFrameModeRestore);
        restore->RBF_SetFullBackupPath(QStringLiteral("C:\\fullbackups"));
        restore->RRF_ShowBackups();
        auto* label = restore->findChild<QLabel*>(QStringLiteral("RRF_LabelTotalSize"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), FormatWinW(LangI(services, c.Text), {procmain_FloatToStrThousandsW(c.Size)}));
    }
}

TEST_F(RegBackupFullTest, DueFullBackupTakesThePlaceOfTheScanPageAndTheScanGoesOn)
{
    RF_Settings(services).CreateFullBackup = true; // the page kit of the scan tests turns it off
    RF_Settings(services).PeriodFullRegBackup = 7;
    RF_Settings(services).DateLastFullBackup = QDate();
    RF_Settings(services).AutoCreateSysBackup = false;
    ASSERT_TRUE(RF_IsFullBackupDue(services));
    auto page = MakePage(services);
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    TCVN_RegBackupFull* backup = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<TCVN_RegBackupFull*>(w); b && b->isVisible())
                backup = b;
        return backup != nullptr;
    }));
    EXPECT_FALSE(page->isVisible());
    if (backup->IsBusy()) {
        EXPECT_GT(procmain_PassesRunning(services), 0) << "a picture of the window waits for the backup";
    }
    ASSERT_TRUE(PumpUntil([&] { return !backup->IsBusy(); }));
    EXPECT_EQ(procmain_PassesRunning(services), 0);
    EXPECT_GT(backup->FullBackupSaved(), 0);
    EXPECT_EQ(backup->FullBackupFailed(), 0);
    EXPECT_FALSE(RF_IsFullBackupDue(services));
    EXPECT_EQ(ListFullBackups(backup->FullBackupPath()).size(), 1);
    // What the main window does on WM_USER+303.
    page->OnAfterBackupBeforeScan();
    EXPECT_TRUE(page->isVisible());
    ASSERT_TRUE(PumpUntil(
        [&] { return page->iCurrentStep == 2 && !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
}

/// Writes a text value, creating the key.
void PutValue(HKEY root, const QString& key, const QString& name, const QString& text)
{
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, KEY_ALL_ACCESS, &k, nullptr), 0);
    const QByteArray data(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    EXPECT_EQ(RegSetValueBytes(k, name, 1, data), 0);
    EXPECT_EQ(RegFlushKey(k), 0);
    RegCloseKey(k);
}

bool HasValue(HKEY root, const QString& key, const QString& name)
{
    HKEY k = 0;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != 0)
        return false;
    QByteArray data;
    const bool found = RegQueryValueBytes(k, name, nullptr, &data) == 0;
    RegCloseKey(k);
    return found;
}

/// The texts of one column of a list, the total row included.
QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

TEST_F(RegBackupFullTest, BackupChangeAndRestoreThroughThePageGiveTheRegistryOfTheBackupAgain)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    const QStringList atBackup = DumpWholeRegistry();
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("BitBtnNext")), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
        ASSERT_EQ(page->FullBackupFailed(), 0);
    }
    const QString machineKey = QStringLiteral("SOFTWARE\\Backup Road");
    const QString userKey = QStringLiteral("Software\\Backup Road");
    PutValue(HKEY_LOCAL_MACHINE, machineKey, QStringLiteral("Changed"), QStringLiteral("after the backup"));
    PutValue(HKEY_CURRENT_USER, userKey, QStringLiteral("Changed"), QStringLiteral("after the backup"));
    ASSERT_NE(DumpWholeRegistry(), atBackup);

    auto reopen = [&] {
        ClearUserHives();
        TMachine::Close();
        TMachine::Open(m_machine->Path());
    };
    auto restoreThroughPage = [&](const std::function<void(QTreeWidget*)>& choose) {
        auto page = MakeBackupPage(kFrameModeRestore);
        page->RBF_SetFullBackupPath(root);
        page->RRF_ShowBackups();
        auto* backups = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
        // The oldest backup is the one made above; later ones are the safety backups.
        QTreeWidgetItem* oldest = backups->topLevelItem(backups->topLevelItemCount() - 1);
        backups->setCurrentItem(oldest);
        choose(hives);
        m_answers->Push(IDYES);
        m_answers->Push(IDNO);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("BitBtnNext")), Qt::LeftButton);
        EXPECT_EQ(m_answers->Requests().back().Text, LangM(services, 2004))
            << m_answers->Requests().back().Text.toStdString();
    };

    // Only the machine's SOFTWARE hive: the user's change stays.
    restoreThroughPage([](QTreeWidget* hives) {
        auto* all = hives->parentWidget()->findChild<QCheckBox*>(QStringLiteral("RRF_ChBoxSelAll"));
        ASSERT_NE(all, nullptr);
        all->click();
        ASSERT_FALSE(all->isChecked());
        bool found = false;
        for (int i = 0; i < hives->topLevelItemCount(); ++i)
            if (hives->topLevelItem(i)->text(0) == QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE")) {
                hives->topLevelItem(i)->setCheckState(0, Qt::Checked);
                found = true;
            }
        ASSERT_TRUE(found);
    });
    reopen();
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, machineKey, QStringLiteral("Changed")));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, userKey, QStringLiteral("Changed")));
    // The start after a queued restore says what was put back, once.
    const QString notice = RRF_TakeAppliedRestoreNotice(services);
    EXPECT_TRUE(notice.contains(QStringLiteral("\nHKEY_LOCAL_MACHINE\\SOFTWARE"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(LangI(services, 2009).section(QLatin1Char('%'), 0, 0)))
        << "named as the page queued it";
    EXPECT_TRUE(RRF_TakeAppliedRestoreNotice(services).isEmpty());

    // Every hive: the registry reads as at the backup.
    restoreThroughPage([](QTreeWidget*) {});
    reopen();
    EXPECT_EQ(DumpWholeRegistry(), atBackup);
}

TEST_F(RegBackupFullTest, TheEndsOfBackupsAndRestoresReachTheAgentWhileTheUserLooksElsewhere)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    TAgentServer agent;
    ASSERT_TRUE(agent.Listen());
    QApplication::setActiveWindow(nullptr);
    QString refused;
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        QApplication::setActiveWindow(nullptr);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
        ASSERT_EQ(page->FullBackupFailed(), 0);
        // A drive without room refuses the start, and says so.
        page->FreeBytesOf = [](const QString&) { return std::int64_t(0); };
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
        ASSERT_NE(hives, nullptr);
        for (int i = 0; i < hives->topLevelItemCount() - 1; ++i)
            hives->topLevelItem(i)->setCheckState(0, Qt::Checked);
        page->RBF_StartBackup();
        ASSERT_FALSE(page->IsBusy());
        refused = page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text();
        ASSERT_FALSE(refused.isEmpty());
    }
    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(root);
    restore->RRF_ShowBackups();
    m_answers->Push(IDYES); // the question before the restore
    m_answers->Push(IDNO);  // no restart of the program now
    QApplication::setActiveWindow(nullptr);
    restore->RRF_RestoreFullBackup();
    const QString restored = restore->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text();
    ASSERT_FALSE(restored.isEmpty());

    std::vector<std::pair<QByteArray, QByteArray>> notices; // level, text
    QByteArray level;
    for (const auto& [type, text] : agent.Messages()) {
        if (type == 6)
            level = text;
        else if (type == 5)
            notices.emplace_back(level, text);
    }
    const std::vector<std::pair<QByteArray, QByteArray>> expected = {
        {"INFO", LangI(services, 443).toUtf8()},
        {"ERROR", refused.toUtf8()},
        {"INFO", restored.toUtf8()},
    };
    EXPECT_EQ(notices, expected);
}

TEST_F(RegBackupFullTest, BackupIsRefusedWhenTheFolderDriveHasLessRoomThanTheHives)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(root);
    page->FreeBytesOf = [](const QString&) -> std::int64_t { return 1000; };
    m_answers->Push(IDYES); // create the folder
    page->RBF_StartBackup();
    EXPECT_FALSE(page->IsBusy());
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString text = m_answers->Requests().back().Text;
    EXPECT_TRUE(text.startsWith(LangM(services, 1900).section(QLatin1Char('%'), 0, 0))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1,000")));
    EXPECT_TRUE(ListFullBackups(root).isEmpty()) << "nothing is written";
    EXPECT_EQ(page->LastFullRegBackup(), 0);
}

// The folder field takes a whole Windows path of the machine, "/" for "\" as Windows takes it. A folder
// typed without drive and root ("C:q1", "q2\sub") is refused with the reason before anything is made:
// it is neither created against a current folder nor written into. The restore page lists nothing under
// such a folder and says why.
TEST_F(RegBackupFullTest, AFolderTypedWithoutDriveAndRootIsRefusedBeforeAnythingIsMade)
{
    const auto drive = [&] {
        return QDir(m_machine->Path() + QStringLiteral("/drive_c"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList before = drive();
    for (const QString& typed : {QStringLiteral("C:q1"), QStringLiteral("q2\\sub"), QStringLiteral("q3/sub")}) {
        SCOPED_TRACE(typed.toStdString());
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(typed);
        m_answers->Push(IDYES); // were it asked: create the folder
        page->RBF_StartBackup();
        EXPECT_FALSE(page->IsBusy());
        EXPECT_TRUE(
            page->StartRefusal().startsWith(FormatWinW(LangM(services, 16), {QString(typed).replace('/', '\\')})))
            << page->StartRefusal().toStdString();
        EXPECT_TRUE(page->StartRefusal().contains(QStringLiteral("is no whole Windows path")))
            << page->StartRefusal().toStdString();
        ASSERT_FALSE(m_answers->Requests().empty());
        EXPECT_EQ(m_answers->Requests().back().Text, page->StartRefusal()) << "the user is told";
        EXPECT_EQ(drive(), before) << "nothing is made";
        EXPECT_EQ(page->LastFullRegBackup(), 0);
        auto restore = MakeBackupPage(kFrameModeRestore);
        restore->RBF_SetFullBackupPath(typed);
        restore->RRF_ShowBackups();
        EXPECT_EQ(restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"))->topLevelItemCount(), 0);
        EXPECT_TRUE(
            restore->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text().contains("is no whole Windows path"))
            << restore->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text().toStdString();
    }
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(QStringLiteral("C:/fullbackups/typed"));
    m_answers->Push(IDYES); // create the folder
    page->RBF_StartBackup();
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    EXPECT_GT(page->LastFullRegBackup(), 0) << page->StartRefusal().toStdString();
    EXPECT_EQ(page->RBF_GetFullBackupPath(), QStringLiteral("C:\\fullbackups\\typed"));
    EXPECT_EQ(ListFullBackups(QStringLiteral("C:\\fullbackups\\typed")).size(), 1);
}

TEST_F(RegBackupFullTest, WithoutTheMachinesHivesAnErrorIsShownAndThePageCanClose)
{
    ClearUserHives();
    TMachine::Close();
    for (int mode : {kFrameModeBackup, kFrameModeRestore}) {
        const std::size_t before = m_answers->Requests().size();
        auto page = MakeBackupPage(mode);
        ASSERT_EQ(m_answers->Requests().size(), before + 1);
        EXPECT_TRUE(
            m_answers->Requests().back().Text.startsWith(LangM(services, 1200).section(QLatin1Char('%'), 0, 0)));
        EXPECT_TRUE(page->GetCanClose());
    }
}

// At 96 dpi in the program's window width the hives' names, sizes and file names fit their
// columns, in both modes of the page; pictured for a look.
TEST_F(RegBackupFullTest, EveryColumnOfTheHiveListsFitsItsTexts)
{
    for (const int mode : {kFrameModeBackup, kFrameModeRestore}) {
        auto page = MakeBackupPage(mode);
        auto* list = page->findChild<QTreeWidget*>(mode == kFrameModeBackup ? QStringLiteral("RBF_ListViewHives")
                                                                            : QStringLiteral("RRF_ListViewHives"));
        ASSERT_NE(list, nullptr);
        if (mode == kFrameModeBackup) {
            ASSERT_GT(list->topLevelItemCount(), 1);
        }
        EXPECT_TRUE(WaitUntil([&] { return CutColumns(list).isEmpty(); }, 2000)) << CutColumns(list).toStdString();
        EXPECT_TRUE(page->grab().save(TestPicturePath(QStringLiteral("regbackupfull_columns_fit_%1.png").arg(mode))));
    }
}

// Every hive row of both lists shows a picture of the theme, one while it is listed and another once
// it is saved; the total row shows none.
TEST_F(RegBackupFullTest, EveryHiveRowOfBothModesShowsAPicture)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    const QString total = LangI(services, 477);
    const auto withoutPicture = [&](const QTreeWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            const QIcon icon = row->icon(0);
            const bool isTotal = row->text(0) == total;
            if (isTotal != icon.isNull() || (!icon.isNull() && procmain_IconIsPlaceholder(icon)))
                rows << row->text(0);
        }
        return rows;
    };
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
        ASSERT_GT(hives->topLevelItemCount(), 1);
        EXPECT_EQ(withoutPicture(hives), QStringList());
        const qint64 listed = hives->topLevelItem(0)->icon(0).cacheKey();
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
        ASSERT_EQ(page->FullBackupFailed(), 0);
        EXPECT_EQ(withoutPicture(hives), QStringList());
        EXPECT_NE(hives->topLevelItem(0)->icon(0).cacheKey(), listed) << "a saved hive shows another picture";
    }
    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(root);
    restore->RRF_ShowBackups();
    auto* files = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
    ASSERT_GT(files->topLevelItemCount(), 1);
    EXPECT_EQ(withoutPicture(files), QStringList());
}

// The backups list shows each backup's date whole beside its check box, also with a stored panel
// width far too narrow for it and with the name that tells apart backups of the same second; in a
// wide window the hives beside it fit their texts too.
TEST_F(RegBackupFullTest, TheBackupsListShowsEveryDateWhole)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    struct TCase
    {
        int StoredPanelWidth;
        int PageWidth;
    };
    for (const TCase c : {TCase{0, 850}, TCase{60, 850}, TCase{60, 1200}}) {
        SCOPED_TRACE(c.StoredPanelWidth * 10000 + c.PageWidth);
        if (c.StoredPanelWidth > 0) {
            services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFullBackup"),
                                                           QStringLiteral("PanelBackupsWidth"), c.StoredPanelWidth);
            ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        }
        auto restore = MakeBackupPage(kFrameModeRestore, c.PageWidth);
        restore->RBF_SetFullBackupPath(root);
        restore->RRF_ShowBackups();
        QApplication::processEvents();
        auto* backups = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
        auto* hives = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
        ASSERT_EQ(backups->topLevelItemCount(), 2);
        EXPECT_TRUE(WaitUntil([&] { return CutColumns(backups).isEmpty(); }, 2000))
            << CutColumns(backups).toStdString();
        if (c.PageWidth >= 1200) {
            EXPECT_TRUE(WaitUntil([&] { return CutColumns(hives).isEmpty(); }, 2000))
                << CutColumns(hives).toStdString();
        }
        EXPECT_TRUE(restore->grab().save(TestPicturePath(
            QStringLiteral("regbackupfull_backups_%1_%2.png").arg(c.StoredPanelWidth).arg(c.PageWidth))));
    }
}

// A folder under the backup folder that looks like a backup and is none (renamed, without its index) is
// listed after the backups, greyed by its name with why in its tip, as the listing without a window reads
// it; it can be neither chosen for a restore nor ticked for deletion. Pictured at 96 and 144 dpi.
TEST_F(RegBackupFullTest, AFolderThatLooksLikeABackupAndIsNoneIsListedWithWhy)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    const QString host = m_machine->Path() + QStringLiteral("/drive_c/fullbackups");
    ASSERT_TRUE(QDir().mkpath(host));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    const QList<TFullBackupInfo> made = ListFullBackups(root);
    ASSERT_EQ(made.size(), 2);
    ASSERT_TRUE(QDir().rename(WinPathToHostPath(made[1].Folder), host + QStringLiteral("/before the update")));
    ASSERT_TRUE(QDir().mkpath(host + QStringLiteral("/2020_1_1-1_1_1")));
    ASSERT_TRUE(QFile::copy(WinPathToHostPath(made[0].Folder) + QStringLiteral("/SOFTWARE.reg"),
                            host + QStringLiteral("/2020_1_1-1_1_1/SOFTWARE.reg")));
    QList<TFullBackupInfo> others;
    ASSERT_EQ(ListFullBackups(root, &others).size(), 1);
    ASSERT_EQ(others.size(), 2);
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        const TScopedDpi scoped(dpi);
        auto restore = MakeBackupPage(kFrameModeRestore, int(850 * dpi / 96));
        restore->RBF_SetFullBackupPath(root);
        restore->RRF_ShowBackups();
        auto* list = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->currentItem(), list->topLevelItem(0)) << "the backup is chosen";
        EXPECT_EQ(list->topLevelItem(0)->toolTip(0), made[0].Folder);
        for (int i = 1; i < 3; ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            const auto it = std::find_if(others.begin(), others.end(),
                                         [&](const TFullBackupInfo& o) { return o.Name == row->text(0); });
            ASSERT_NE(it, others.end()) << row->text(0).toStdString();
            EXPECT_EQ(row->toolTip(0), it->NotABackup);
            EXPECT_EQ(row->flags(), Qt::NoItemFlags) << "never chosen, never ticked";
        }
        EXPECT_TRUE(WaitUntil([&] { return CutColumns(list).isEmpty(); }, 2000)) << CutColumns(list).toStdString();
        QApplication::processEvents();
        EXPECT_TRUE(
            restore->grab().save(TestPicturePath(QStringLiteral("regbackupfull_not_a_backup_%1.png").arg(dpi))));
    }
}

TEST_F(RegBackupFullTest, HeadingClicksSortTheHivesWithTheTotalRowAlwaysLast)
{
    auto page = MakeBackupPage(kFrameModeBackup);
    auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
    ASSERT_GE(hives->topLevelItemCount(), 4);
    auto sizes = [&] { return HiveSizes(*hives); };
    const QString total = LangI(services, 477);
    struct TClick
    {
        int Column;
        bool Ascending;
    };
    for (const TClick c : {TClick{1, true}, TClick{1, false}, TClick{0, true}, TClick{0, false}}) {
        SCOPED_TRACE(c.Column * 10 + c.Ascending);
        hives->header()->sectionClicked(c.Column);
        EXPECT_EQ(hives->topLevelItem(hives->topLevelItemCount() - 1)->text(0), total);
        if (c.Column == 1) {
            QList<qlonglong> sorted = sizes();
            if (c.Ascending)
                std::sort(sorted.begin(), sorted.end());
            else
                std::sort(sorted.begin(), sorted.end(), std::greater<>());
            EXPECT_EQ(sizes(), sorted);
        } else {
            QStringList names = Column(hives, 0);
            names.removeLast();
            QStringList sorted = names;
            std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
                const int r = a.compare(b, Qt::CaseInsensitive);
                return c.Ascending ? r < 0 : r > 0;
            });
            EXPECT_EQ(names, sorted);
        }
    }
}

TEST_F(RegBackupFullTest, ColumnWidthsAreStoredAt96DpiAndOutOfRangeWidthsGiveTheDefault)
{
    InitDpiFunctions([](TWindowHandle) -> std::uint32_t { return 144; });
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    s.WriteInteger(QStringLiteral("RegFullBackup"), QStringLiteral("RBFLVC.Width.0"), 400);
    s.WriteInteger(QStringLiteral("RegFullBackup"), QStringLiteral("RBFLVC.Width.1"), -40);
    s.WriteInteger(QStringLiteral("RegFullBackup"), QStringLiteral("RBFLVC.Width.2"), 90000);
    ASSERT_TRUE(s.UpdateFile());
    {
        // A window about as much wider as the dpi is higher, so that the stored widths fit as they are
        // (columns wider than the list give back room their texts do not use).
        auto page = MakeBackupPage(kFrameModeBackup, 1400);
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
        EXPECT_EQ(hives->columnWidth(0), 600);
        EXPECT_EQ(hives->columnWidth(1), 225) << "the default 150, scaled";
        EXPECT_EQ(hives->columnWidth(2), 150) << "the default 100, scaled";
        hives->setColumnWidth(3, 450);
        page->CloseFrame();
    }
    InitDpiFunctions(nullptr);
    s.Reload();
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegFullBackup"), QStringLiteral("RBFLVC.Width.0"), 0), 400);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegFullBackup"), QStringLiteral("RBFLVC.Width.3"), 0), 300);
}

TEST_F(RegBackupFullTest, EveryButtonOfBothModesShowsAThemeGlyph)
{
    WinVersionId = TWinVersionId::wv10; // the restore-point line shows
    for (const int mode : {kFrameModeBackup, kFrameModeRestore}) {
        SCOPED_TRACE(mode);
        auto page = MakeBackupPage(mode);
        for (const char* name : {"BitBtnBack", "BitBtnNext", "BitBtnStop", "BitBtnHelp", "RBF_BtnBrowse",
                                 "RRF_BtnBrowse", "RRF_BtnDeleteBackup", "RRF_BtnRestoreSystemPoint"}) {
            auto* button = page->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_FALSE(procmain_IconIsPlaceholder(button->icon())) << name;
        }
        // For review: the restore-point button with its glyph.
        auto* point = page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint"));
        ASSERT_TRUE(point->isVisible());
        QApplication::processEvents();
        const QRect bar = point->geometry().adjusted(-300, -10, 10, 10).intersected(point->parentWidget()->rect());
        EXPECT_TRUE(point->parentWidget()->grab(bar).save(
            TestPicturePath(QStringLiteral("regbackupfull_restorepoint_button_%1.png").arg(mode))));
    }
}

TEST_F(RegBackupFullTest, TheRestorePointLineMakesAPointAndTheRestorePageListsAndPutsItBack)
{
    WinVersionId = TWinVersionId::wv10;
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        auto* button = page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("FlatPanelRestorePoint"))->isVisible());
        EXPECT_EQ(button->text(), LangI(services, 2001));
        for (const char* name :
             {"BitBtnBack", "BitBtnNext", "BitBtnHelp", "RBF_BtnBrowse", "RRF_BtnRestoreSystemPoint"})
            EXPECT_FALSE(page->findChild<QPushButton*>(QString::fromLatin1(name))->icon().isNull()) << name;
        EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("LabelInnerStep1"))->text().endsWith(LangI(services, 365)));
        QTest::mouseClick(button, Qt::LeftButton);
        const QList<TRestorePoint> points = ListRestorePoints();
        ASSERT_EQ(points.size(), 1) << page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text().toStdString();
        EXPECT_TRUE(points[0].Complete);
        EXPECT_EQ(points[0].Description, QStringLiteral("Corvenna backup"));
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text(), LangI(services, 445));
        EXPECT_FALSE(page->IsBusy());
        QApplication::processEvents();
        page->grab().save(TestPicturePath(QStringLiteral("regbackupfull_restorepoint.png")));
    }
    const QString key = QStringLiteral("SOFTWARE\\Point Road");
    QString pointWhen;
    PutValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Changed"), QStringLiteral("after the point"));
    {
        auto page = MakeBackupPage(kFrameModeRestore);
        auto* button = page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), LangI(services, 369));
        EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("LabelInnerStep1"))->text().endsWith(LangI(services, 41)));
        QStringList listed;
        page->RestorePointsDialogHook = [&](QDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("RestorePointsList"));
            ASSERT_NE(list, nullptr);
            ASSERT_NE(list->currentItem(), nullptr);
            pointWhen = list->currentItem()->text(0);
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                listed << list->topLevelItem(i)->text(1) + QLatin1Char('|') + list->topLevelItem(i)->text(2);
            dialog->show();
            QApplication::processEvents();
            dialog->grab().save(TestPicturePath(QStringLiteral("regbackupfull_restorepoints.png")));
            m_answers->Push(IDYES); // put it back
            m_answers->Push(IDNO);  // no restart now
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BtnPutBack")), Qt::LeftButton);
        };
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0], QStringLiteral("Corvenna backup|") + LangI(services, 2006));
        EXPECT_EQ(m_answers->Requests().back().Text, LangM(services, 2001));
        // The point's name is a sentence of its own in the status line, before what happens next.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text(),
                  QStringLiteral("The restore point of ") + pointWhen + QStringLiteral(". ") + LangI(services, 2013));
        EXPECT_TRUE(RRF_TakeAppliedRestoreNotice(services).isEmpty()) << "nothing is told before it is carried out";
    }
    ClearUserHives();
    TMachine::Close();
    TMachine::Open(m_machine->Path());
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Changed"))) << "the point was put back";
    const QString notice = RRF_TakeAppliedRestoreNotice(services);
    EXPECT_TRUE(notice.startsWith(LangM(services, 2005).section(QLatin1Char('%'), 0, 0))) << notice.toStdString();
    // The hives put back are named by their keys, as after a full restore, not by the point's files.
    const QStringList lines = notice.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("HKEY_LOCAL_MACHINE"))) << notice.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("HKEY_USERS\\.DEFAULT"))) << notice.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("HKEY_USERS\\") + TMachine::Current().Registry().UserSid()))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral(".reg"))) << notice.toStdString();
    // The queue itself keeps the title the page gave: no settings are needed to name the point.
    EXPECT_TRUE(notice.contains(FormatWinW(LangI(services, 2012), {pointWhen}))) << notice.toStdString();
    EXPECT_TRUE(RRF_TakeAppliedRestoreNotice(services).isEmpty()) << "told once";
}

// The restore points' index may be written by any program of the machine: a description with control
// characters is listed on one line, the characters escaped.
TEST_F(RegBackupFullTest, TheRestorePointsListShowsControlCharactersOfADescriptionEscaped)
{
    WinVersionId = TWinVersionId::wv10;
    ASSERT_EQ(CreateRestorePointSysChange(QStringLiteral("Corvenna backup")), 0u);
    const QString index = RestorePointsFolder(m_machine->Path()) + QStringLiteral("/index.txt");
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QList<QByteArray> fields = lines[1].split('\t');
    ASSERT_EQ(fields.size(), 5);
    fields[4] = "A%1B%5B2J%07B%0AC";
    lines[1] = fields.join('\t');
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n'));
    file.close();
    auto page = MakeBackupPage(kFrameModeRestore);
    QStringList listed;
    page->RestorePointsDialogHook = [&](QDialog* dialog) {
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("RestorePointsList"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            listed << list->topLevelItem(i)->text(1);
        dialog->reject();
    };
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint")), Qt::LeftButton);
    EXPECT_EQ(listed, QStringList{QStringLiteral("A\\x1b[2J\\x07B\\x0aC")});
}

TEST_F(RegBackupFullTest, TheRestorePointLineShowsOnlyOnReleasesWithRestorePointsOrSystemState)
{
    const struct
    {
        TWinVersionId Version;
        bool Shown;
        int Backup, Restore;
    } cases[] = {{TWinVersionId::wv10, true, 2001, 369},
                 {TWinVersionId::wv2003, true, 2002, 370},
                 {TWinVersionId::wv2008, false, 0, 0},
                 {TWinVersionId::wvNT4, false, 0, 0}};
    for (const auto& c : cases) {
        WinVersionId = c.Version;
        for (int mode : {kFrameModeBackup, kFrameModeRestore}) {
            auto page = MakeBackupPage(mode);
            auto* button = page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint"));
            EXPECT_EQ(button->isVisible(), c.Shown) << int(c.Version) << " " << mode;
            EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("FlatPanelRestorePoint"))->isVisible(), c.Shown);
            const QString hint = page->findChild<QLabel*>(QStringLiteral("LabelInnerStep1"))->text();
            EXPECT_EQ(hint.contains(QLatin1Char('\n')), c.Shown) << hint.toStdString();
            if (c.Shown) {
                EXPECT_EQ(button->text(), LangI(services, mode == kFrameModeBackup ? c.Backup : c.Restore));
            }
        }
    }
}

TEST_F(RegBackupFullTest, DeletingBackupsNamesTheirDatesAndNoIsTheDefault)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    auto page = MakeBackupPage(kFrameModeRestore);
    page->RBF_SetFullBackupPath(root);
    page->RRF_ShowBackups();
    auto* list = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QStringList dates;
    for (int i = 0; i < 2; ++i) {
        list->topLevelItem(i)->setCheckState(0, Qt::Checked);
        dates << list->topLevelItem(i)->text(0);
    }
    m_answers->Push(IDNO);
    page->DeleteBackupsClick();
    ASSERT_FALSE(m_answers->Requests().empty());
    const auto& asked = m_answers->Requests().back();
    EXPECT_EQ(asked.Text, FormatWinW(LangM(services, 2006), {2, dates.join(QLatin1Char('\n'))}));
    EXPECT_TRUE(asked.Style & MB_DEFBUTTON2);
    EXPECT_EQ(ListFullBackups(root).size(), 2) << "answered No";
}

// The clicks of a real mouse on a heading: the heading turns its own mark before it reports the
// click, and the list must still go the other way at each click.
TEST_F(RegBackupFullTest, MouseClicksOnAHeadingTurnTheOrderEachTime)
{
    auto page = MakeBackupPage(kFrameModeBackup);
    auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
    ASSERT_GE(hives->topLevelItemCount(), 4);
    auto sizes = [&] { return HiveSizes(*hives); };
    QHeaderView* head = hives->header();
    const QPoint size(head->sectionViewportPosition(1) + 5, head->height() / 2);
    for (const bool ascending : {true, false, true}) {
        SCOPED_TRACE(ascending);
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, size);
        QList<qlonglong> sorted = sizes();
        if (ascending)
            std::sort(sorted.begin(), sorted.end());
        else
            std::sort(sorted.begin(), sorted.end(), std::greater<>());
        EXPECT_EQ(sizes(), sorted);
        EXPECT_EQ(head->sortIndicatorOrder(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EXPECT_EQ(hives->topLevelItem(hives->topLevelItemCount() - 1)->text(0), LangI(services, 477));
    }
}

// The backup list: newest first after a listing, each heading click the other way round; checking
// a backup selects it, and the Delete key deletes the checked backups after the question.
TEST_F(RegBackupFullTest, TheBackupListTurnsOnItsHeadingSelectsWhatIsCheckedAndDeletesOnTheDeleteKey)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(root);
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    const QList<TFullBackupInfo> backups = ListFullBackups(root);
    ASSERT_EQ(backups.size(), 2);
    ASSERT_GT(backups[0].Date, backups[1].Date);
    auto page = MakeBackupPage(kFrameModeRestore);
    page->RBF_SetFullBackupPath(root);
    page->RRF_ShowBackups();
    auto* list = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const auto folders = [&] {
        return QStringList{list->topLevelItem(0)->toolTip(0), list->topLevelItem(1)->toolTip(0)};
    };
    const QStringList newestFirst{backups[0].Folder, backups[1].Folder};
    const QStringList oldestFirst{backups[1].Folder, backups[0].Folder};
    EXPECT_EQ(folders(), newestFirst);
    QHeaderView* head = list->header();
    for (const QStringList& expected : {oldestFirst, newestFirst, oldestFirst}) {
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, QPoint(10, head->height() / 2));
        EXPECT_EQ(folders(), expected);
    }
    page->RRF_ShowBackups();
    EXPECT_EQ(folders(), newestFirst) << "a listing starts newest first again";

    QTreeWidgetItem* older = list->topLevelItem(1);
    ASSERT_NE(list->currentItem(), older);
    older->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->currentItem(), older) << "checking a backup selects it";

    // Delete on the list asks first; No keeps both, Yes deletes the checked one only.
    list->setFocus();
    m_answers->Push(IDNO);
    const std::size_t asked = m_answers->Requests().size();
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(m_answers->Requests().size(), asked + 1);
    EXPECT_EQ(m_answers->Requests().back().Text, FormatWinW(LangM(services, 2006), {1, older->text(0)}));
    EXPECT_EQ(ListFullBackups(root).size(), 2);
    m_answers->Push(IDYES);
    QTest::keyClick(list, Qt::Key_Delete);
    const QList<TFullBackupInfo> left = ListFullBackups(root);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Folder, backups[0].Folder);
    // Another key does nothing.
    const std::size_t before = m_answers->Requests().size();
    QTest::keyClick(list, Qt::Key_Insert);
    EXPECT_EQ(m_answers->Requests().size(), before);
}

// Stop ends a backup run without its retry and says so; the next run starts as not stopped.
TEST_F(RegBackupFullTest, StopEndsTheRunWithoutARetryAndTheNextRunIsNotStopped)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(root);
    auto* status = page->findChild<QLabel*>(QStringLiteral("LblStatus2"));
    page->RBF_StartBackup();
    ASSERT_TRUE(page->IsBusy());
    page->BitBtnStopClick();
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    EXPECT_TRUE(page->LastBackupStopped());
    EXPECT_EQ(status->text(), LangI(services, 307));
    EXPECT_EQ(page->LastFullRegBackup(), 0) << "a stopped run is no last full backup";

    // What the stopped run saved is unchecked: every hive is ticked again for the next run.
    auto* all = page->findChild<QCheckBox*>(QStringLiteral("RBF_ChBoxSelAll"));
    if (!all->isChecked())
        all->click();
    ASSERT_TRUE(all->isChecked());
    page->RBF_StartBackup();
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    EXPECT_FALSE(page->LastBackupStopped());
    EXPECT_TRUE(page->LastBackupComplete());
    EXPECT_EQ(status->text(), LangI(services, 443));
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// A folder typed with a name Windows cannot hold (":" or another character it takes in no name, a
// control character, a device's name, a name too long) is refused on the backup page with the reason
// before anything is made. The restore page lists nothing under such a folder that is not there and says
// the same reason; one that is there is listed whatever its name.
TEST_F(RegBackupFullTest, AFolderWithANameWindowsCannotHoldIsRefusedBeforeAnythingIsMade)
{
    const auto drive = [&] {
        return QDir(m_machine->Path() + QStringLiteral("/drive_c"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList before = drive();
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {QStringLiteral("C:\\a:b"),
         QStringLiteral("Nothing was made, as the folder C:\\a:b is no folder Windows can hold: the name \"a:b\" "
                        "holds \":\", which Windows takes in no name")},
        {QStringLiteral("C:/q?/x"), QStringLiteral("the name \"q?\" holds \"?\"")},
        {QStringLiteral("C:\\a\u0001b"), QStringLiteral("the control character \\x01")},
        {QStringLiteral("C:\\CON"), QStringLiteral("the name \"CON\" is that of the device CON")},
        {QStringLiteral("C:\\backups\\lpt3.txt"), QStringLiteral("the device LPT3")},
        {QStringLiteral("C:\\") + QString(300, QLatin1Char('n')), QStringLiteral("is longer than 255 characters")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownPath(c.typed).toStdString());
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(c.typed);
        m_answers->Push(IDYES); // were it asked: create the folder
        page->RBF_StartBackup();
        EXPECT_FALSE(page->IsBusy());
        EXPECT_TRUE(page->StartRefusal().contains(c.reason)) << page->StartRefusal().toStdString();
        EXPECT_TRUE(page->StartRefusal().endsWith(QLatin1Char('.'))) << "the reason is a sentence of its own";
        ASSERT_FALSE(m_answers->Requests().empty());
        EXPECT_EQ(m_answers->Requests().back().Text, page->StartRefusal()) << "the user is told";
        EXPECT_EQ(drive(), before) << "nothing is made";
        EXPECT_EQ(page->LastFullRegBackup(), 0);
        auto restore = MakeBackupPage(kFrameModeRestore);
        restore->RBF_SetFullBackupPath(c.typed);
        restore->RRF_ShowBackups();
        EXPECT_EQ(restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"))->topLevelItemCount(), 0);
        const QString status = restore->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text();
        EXPECT_TRUE(status.contains(QString(c.reason).remove(QStringLiteral("Nothing was made, as "))))
            << status.toStdString();
        EXPECT_EQ(drive(), before) << "nothing is made";
    }
    // A CON folder an older build made keeps its backups: the restore page lists them.
    auto page = MakeBackupPage(kFrameModeBackup);
    page->RBF_SetFullBackupPath(QStringLiteral("C:\\kept"));
    m_answers->Push(IDYES); // create the folder
    page->RBF_StartBackup();
    ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    ASSERT_GT(page->LastFullRegBackup(), 0) << page->StartRefusal().toStdString();
    ASSERT_TRUE(
        QDir(m_machine->Path() + QStringLiteral("/drive_c")).rename(QStringLiteral("kept"), QStringLiteral("CON")));
    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->RBF_SetFullBackupPath(QStringLiteral("C:\\CON"));
    restore->RRF_ShowBackups();
    EXPECT_EQ(restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"))->topLevelItemCount(), 1);
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// A folder of 300 characters typed on the backup page, at 96 and 144 dpi: the refusal's box stays on
// the screen and shows the whole name; the page keeps its width, and the status line, the name in it
// shortened in its middle and whole in its tool tip, stays above the bar under it.
TEST_F(RegBackupFullTest, AVeryLongFolderWidensNeitherThePageNorItsBox)
{
    const QString typed = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        const TScopedDpi scoped(dpi);
        auto page = MakeBackupPage(kFrameModeBackup, int(850 * dpi / 96));
        const QSize before = page->size();
        page->RBF_SetFullBackupPath(typed);
        m_answers->Push(IDYES); // were it asked: create the folder
        page->RBF_StartBackup();
        QApplication::processEvents();
        ASSERT_FALSE(page->StartRefusal().isEmpty());
        EXPECT_EQ(page->size(), before) << "the page was widened";
        EXPECT_LE(page->minimumSizeHint().width(), before.width());
        auto* status = page->findChild<QLabel*>(QStringLiteral("LblStatus2"));
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->text().contains(typed));
        EXPECT_LE(status->geometry().right(), page->width());
        // Under it: the line above the bottom bar, and the bar's buttons.
        const auto top = [&](const char* name) {
            auto* w = page->findChild<QWidget*>(QLatin1String(name));
            return w && w->isVisible() ? w->mapTo(page.get(), QPoint(0, 0)).y() : page->height();
        };
        const int statusBottom = status->mapTo(page.get(), QPoint(0, status->height())).y();
        EXPECT_LE(statusBottom, top("FlatPanelRestorePoint")) << "the status line runs into the bar";
        EXPECT_LE(statusBottom, top("BitBtnNext")) << "the status line runs into the bar";
        auto* wrapped = qobject_cast<TWordWrapLabel*>(status);
        ASSERT_NE(wrapped, nullptr);
        EXPECT_TRUE(wrapped->IsShortened());
        // Each line as drawn: a drive stays on the line of the name after it.
        const QString shownText = wrapped->ShownText();
        QTextLayout layout(shownText, status->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(status->contentsRect().width());
            const QString text = shownText.mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
            EXPECT_FALSE(text.trimmed().endsWith(QStringLiteral("C:"))) << text.toStdString();
        }
        layout.endLayout();
        EXPECT_GE(status->height(), status->heightForWidth(status->width()));
        EXPECT_TRUE(page->grab().save(TestPicturePath(QStringLiteral("regbackupfull_long_folder_%1.png").arg(dpi))));

        // The box the user gets with the refusal, as the program's presenter makes it.
        ASSERT_FALSE(m_answers->Requests().empty());
        const TMsgBoxRequest& told = m_answers->Requests().back();
        EXPECT_TRUE(told.Text.contains(typed));
        auto box = CreateMessageDialogUsrW(told.Text, mtUsrError, {TUsrMsgDlgBtn::mbuOK});
        box->show();
        QApplication::processEvents();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(box->frameGeometry())) << box->width() << " x " << box->height();
        QString shown = box->findChild<QLabel*>(QStringLiteral("Message"))->text();
        shown.remove(QChar(0x200B)).remove(QChar(0x2060));
        EXPECT_TRUE(shown.contains(typed)) << "the whole name is in the box";
        EXPECT_TRUE(box->grab().save(TestPicturePath(QStringLiteral("regbackupfull_long_folder_box_%1.png").arg(dpi))));
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// A backup as a run leaves it under the host folder `root`: its dated folder with a hive file and the
/// index that dates it.
void PlantBackup(const QString& root, const QString& name)
{
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + name));
    WriteAll(root + QLatin1Char('/') + name + QStringLiteral("/CVN_backups.ini"),
             QByteArray("[") + name.toLatin1() + "]\r\nDate=45358.3784722222\r\n");
    WriteAll(root + QLatin1Char('/') + name + QStringLiteral("/SYSTEM.reg"), "REGEDIT4\r\n");
}

class RegBackupFullFolderTest : public RegBackupFullTest
{
protected:
    void SetUp() override
    {
        RegBackupFullTest::SetUp();
        m_driveC = m_machine->Path() + QStringLiteral("/drive_c");
        for (const char* name : {"2024_3_7-9_5_0", "2024_3_8-9_5_0", "2024_3_9-9_5_0"})
            PlantBackup(m_driveC + QStringLiteral("/Backups96"), QString::fromLatin1(name));
        Store(m_kept);
    }
    void Store(const QString& folder)
    {
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"),
                                                      folder);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    }
    /// "FullBackupPath" as the settings file holds it now, read anew.
    QString Stored() const
    {
        const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
        return s ? s->ReadString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"), QStringLiteral("-"))
                 : QStringLiteral("(unreadable)");
    }
    /// The home page's lines of the full backups as it reads them from the settings file: the folder and
    /// the number of backups.
    QString HomeLines()
    {
        const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
        if (!s)
            return QStringLiteral("(unreadable)");
        const TLastRunSource source(services, *s, QString());
        return RBF_LoadPrevSessionResults(source).Folder + QStringLiteral(" | ") +
               QString::number(RRF_LoadPrevSessionResults(source).Counts[0]);
    }
    QString m_driveC;
    const QString m_kept = QStringLiteral("C:\\Backups96");
};

enum class TFolderRoad
{
    Enter,
    Browse,
    Start,
    Back,
    End,
};

const char* RoadName(TFolderRoad road)
{
    switch (road) {
    case TFolderRoad::Enter:
        return "Enter";
    case TFolderRoad::Browse:
        return "Browse";
    case TFolderRoad::Start:
        return "Start";
    case TFolderRoad::Back:
        return "Back";
    case TFolderRoad::End:
        return "End";
    }
    return "?";
}

// A folder typed on the backup or the restore page that the backups refuse (a device's name, a name too
// long, no drive and root, one there of a device's name) is never taken, by any road: Enter, Browse, Start,
// Back, the page's end (the program's, or the main window leaving the page). The settings file, the home
// page's lines and the lists stay as they were, nothing is made, and the status line says that the typed
// folder was not taken, and why; the restore page lists the backups of one that is there for this visit.
TEST_F(RegBackupFullFolderTest, AFolderTheBackupsRefuseIsNeverTakenByAnyRoad)
{
    // A folder of a device's name that is there, as an older build made it, with a backup.
    PlantBackup(m_driveC + QStringLiteral("/AUX"), QStringLiteral("2024_3_6-9_5_0"));
    const QString home = HomeLines();
    ASSERT_TRUE(home.endsWith(QStringLiteral(" | 3"))) << home.toStdString();
    const QStringList names = NamesBelow(m_machine->Path());
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {QStringLiteral("C:\\CON"), QStringLiteral("the name \"CON\" is that of the device CON")},
        {QStringLiteral("C:\\LPT1"), QStringLiteral("the device LPT1")},
        {QStringLiteral("C:\\PRN\\sub"), QStringLiteral("the device PRN")},
        {QStringLiteral("C:\\") + QString(300, QLatin1Char('x')), QStringLiteral("is longer than 255 characters")},
        {QStringLiteral("Backups96\\new"), QStringLiteral("is no whole Windows path")},
        {QStringLiteral("C:new"), QStringLiteral("is no whole Windows path")},
    };
    for (const int mode : {kFrameModeBackup, kFrameModeRestore}) {
        for (const TFolderRoad road :
             {TFolderRoad::Enter, TFolderRoad::Browse, TFolderRoad::Start, TFolderRoad::Back, TFolderRoad::End}) {
            for (const auto& c : cases) {
                // The folder dialog gives a folder that is there: the AUX folder, once.
                if ((road == TFolderRoad::Browse && &c != &cases[0]) ||
                    (road == TFolderRoad::Start && mode == kFrameModeRestore))
                    continue;
                const bool browse = road == TFolderRoad::Browse;
                const QString typed = browse ? QStringLiteral("C:\\AUX") : c.typed;
                const QString reason = browse ? QStringLiteral("the device AUX") : c.reason;
                SCOPED_TRACE(std::string(mode == kFrameModeBackup ? "backup " : "restore ") + RoadName(road) + " " +
                             ShownPath(typed).toStdString());
                auto page = MakeBackupPage(mode);
                ASSERT_EQ(page->RBF_GetFullBackupPath(), m_kept);
                const bool restore = mode == kFrameModeRestore;
                auto* edit = page->findChild<QLineEdit*>(restore ? QStringLiteral("RRF_EditPath")
                                                                 : QStringLiteral("RBF_EditPath"));
                auto* backups = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
                auto* status = page->findChild<QLabel*>(QStringLiteral("LblStatus2"));
                const int rows = backups->topLevelItemCount();
                EXPECT_EQ(rows, restore ? 3 : 0);
                const std::size_t asked = m_answers->Requests().size();
                if (browse) {
                    const TScopedFileDialogHook dialog(
                        [&](const TFileDialogRequest&) { return m_driveC + QStringLiteral("/AUX"); });
                    page->findChild<QPushButton*>(restore ? QStringLiteral("RRF_BtnBrowse")
                                                          : QStringLiteral("RBF_BtnBrowse"))
                        ->click();
                } else {
                    edit->setFocus();
                    edit->selectAll();
                    QTest::keyClicks(edit, typed);
                }
                if (road == TFolderRoad::Enter)
                    QTest::keyClick(edit, Qt::Key_Return);
                if (road == TFolderRoad::Start) {
                    m_answers->Push(IDYES); // were it asked: create the folder
                    auto* start = page->findChild<QPushButton*>(QStringLiteral("BitBtnNext"));
                    ASSERT_TRUE(start->isEnabled());
                    start->click();
                }
                if (road == TFolderRoad::Back)
                    page->findChild<QPushButton*>(QStringLiteral("BitBtnBack"))->click();
                if (road == TFolderRoad::End)
                    page.reset();
                QApplication::processEvents();
                if (page) {
                    EXPECT_EQ(page->RBF_GetFullBackupPath(), m_kept);
                    EXPECT_EQ(edit->text(), typed) << "the field keeps what was typed";
                }
                if (page && road != TFolderRoad::Back) {
                    const bool visit = restore && browse;
                    const QString said = status->text();
                    EXPECT_TRUE(said.contains(visit ? QStringLiteral("are listed for this visit only")
                                                    : QStringLiteral("was not taken")))
                        << said.toStdString();
                    EXPECT_TRUE(said.contains(ShownPath(typed))) << said.toStdString();
                    EXPECT_TRUE(said.contains(reason)) << said.toStdString();
                    EXPECT_TRUE(said.contains(QStringLiteral("\"C:\\Backups96\" stays in use"))) << said.toStdString();
                    EXPECT_EQ(backups->topLevelItemCount(), visit ? 1 : rows) << "the lists stay";
                    EXPECT_EQ(page->ListedFolder(), visit ? typed : m_kept);
                    if (road == TFolderRoad::Start) {
                        ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "the refusal alone";
                        EXPECT_EQ(m_answers->Requests().back().Text, said) << "the user is told";
                        EXPECT_EQ(page->StartRefusal(), said);
                        EXPECT_FALSE(page->IsBusy());
                    }
                }
                page.reset(); // the page's end after the road
                EXPECT_EQ(Stored(), m_kept);
                EXPECT_EQ(HomeLines(), home);
                EXPECT_EQ(NamesBelow(m_machine->Path()), names) << "nothing is made";
            }
        }
    }
    // A folder is judged when it is taken, not as it is typed: "C:\CONFIG" passes through "C:\CON". It is
    // taken, stored, and the home page reads it.
    auto page = MakeBackupPage(kFrameModeRestore);
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("RRF_EditPath"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("C:\\CONFIG"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(page->RBF_GetFullBackupPath(), QStringLiteral("C:\\CONFIG"));
    EXPECT_EQ(page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"))->topLevelItemCount(), 0);
    page->findChild<QPushButton*>(QStringLiteral("BitBtnBack"))->click();
    page.reset();
    EXPECT_EQ(Stored(), QStringLiteral("C:\\CONFIG"));
    EXPECT_TRUE(HomeLines().startsWith(QStringLiteral("C:\\CONFIG\\ | "))) << HomeLines().toStdString();
}

// A folder the backups refuse that the settings hold already (an older build's, a hand edit's) is kept as
// it is, never rewritten or replaced by the default: each page shows it with the reason and nothing is made
// in it. One of a device's name that is there is listed by the restore page, and takes no backup.
TEST_F(RegBackupFullFolderTest, AStoredFolderTheBackupsRefuseIsKeptAndShownWithItsReason)
{
    const struct
    {
        QString stored;
        QString reason;
        bool there;
    } cases[] = {
        {QStringLiteral("C:\\CON"), QStringLiteral("the device CON"), false},
        {QStringLiteral("C:new"), QStringLiteral("is no whole Windows path"), false},
        {QStringLiteral("C:\\LPT1"), QStringLiteral("the device LPT1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        if (c.there)
            PlantBackup(m_driveC + QStringLiteral("/LPT1"), QStringLiteral("2024_3_6-9_5_0"));
        Store(c.stored);
        const QString home = HomeLines();
        const QStringList names = NamesBelow(m_machine->Path());
        {
            auto page = MakeBackupPage(kFrameModeBackup);
            EXPECT_EQ(page->RBF_GetFullBackupPath(), c.stored);
            const QString said = page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text();
            EXPECT_TRUE(said.contains(QStringLiteral("No backup can be made in the folder \"") + c.stored))
                << said.toStdString();
            EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
            m_answers->Push(IDYES); // were it asked: create the folder
            page->findChild<QPushButton*>(QStringLiteral("BitBtnNext"))->click();
            EXPECT_FALSE(page->IsBusy());
            EXPECT_TRUE(page->StartRefusal().contains(c.reason)) << page->StartRefusal().toStdString();
            page->findChild<QPushButton*>(QStringLiteral("BitBtnBack"))->click();
        }
        {
            auto page = MakeBackupPage(kFrameModeRestore);
            const QString said = page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text();
            EXPECT_EQ(page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"))->topLevelItemCount(),
                      c.there ? 1 : 0);
            EXPECT_TRUE(
                said.contains(c.there ? QStringLiteral("No new backup can be made") : QStringLiteral("are not listed")))
                << said.toStdString();
            EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
        }
        EXPECT_EQ(Stored(), c.stored) << "kept as it is";
        EXPECT_EQ(HomeLines(), home);
        EXPECT_EQ(NamesBelow(m_machine->Path()), names) << "nothing is made";
    }
    // It changes when the user takes another folder, and the word on it goes.
    Store(QStringLiteral("C:\\CON"));
    auto page = MakeBackupPage(kFrameModeBackup);
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("RBF_EditPath"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, m_kept);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("LblStatus2"))->text(), QString());
    page->findChild<QPushButton*>(QStringLiteral("BitBtnBack"))->click();
    EXPECT_EQ(Stored(), m_kept);
}

// The sentence that a typed folder was not taken reads whole in the status line at 96 and 144 dpi on
// both pages, for a folder of 300 characters too: the page keeps its width, and the line is as high as
// its wrapped text (a word too wide is shortened in its middle, whole in the tool tip). With
// CVN_TEST_PICTURES set, the pages are pictured into that folder.
TEST_F(RegBackupFullFolderTest, TheSentenceOfAFolderNotTakenFitsThePageAt96And144Dpi)
{
    const QString pictures = qEnvironmentVariable("CVN_TEST_PICTURES");
    for (const std::uint32_t dpi : {96u, 144u}) {
        const TScopedDpi scoped(dpi);
        for (const int mode : {kFrameModeBackup, kFrameModeRestore}) {
            for (const QString& typed :
                 {QStringLiteral("C:\\CON"), QStringLiteral("C:\\") + QString(300, QLatin1Char('x'))}) {
                SCOPED_TRACE(std::to_string(dpi) + " " + std::to_string(mode) + " " + std::to_string(typed.size()));
                auto page = MakeBackupPage(mode, int(850 * dpi / 96));
                const QSize before = page->size();
                auto* edit = page->findChild<QLineEdit*>(mode == kFrameModeRestore ? QStringLiteral("RRF_EditPath")
                                                                                   : QStringLiteral("RBF_EditPath"));
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, typed);
                QTest::keyClick(edit, Qt::Key_Return);
                QApplication::processEvents();
                auto* status = page->findChild<QLabel*>(QStringLiteral("LblStatus2"));
                EXPECT_TRUE(status->text().contains(QStringLiteral("was not taken"))) << status->text().toStdString();
                EXPECT_EQ(page->size(), before) << "the page was widened";
                EXPECT_LE(page->minimumSizeHint().width(), before.width());
                EXPECT_LE(status->mapTo(page.get(), QPoint(status->width(), 0)).x(), page->width());
                EXPECT_GE(status->height(), status->heightForWidth(status->width()));
                if (!pictures.isEmpty()) {
                    EXPECT_TRUE(page->grab().save(QStringLiteral("%1/fullbackup_not_taken_%2_%3_%4.png")
                                                      .arg(pictures)
                                                      .arg(mode)
                                                      .arg(typed.size())
                                                      .arg(dpi)));
                }
            }
        }
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// A restore saves every current hive first: that safety backup is the newest full backup. The folder of
// the settings is one the backups refuse for new backups (a device's name an older build made, that is
// there); the date the home page's full-backup tile falls back on is written with the restore, so that
// the settings file holds it at once, and the tile shows it.
TEST_F(RegBackupFullFolderTest, TheBackupARestoreMakesFirstIsTheNewestOnTheHomePage)
{
    // A real backup of the machine, made where backups may be made, then found in the stored folder.
    ASSERT_TRUE(QDir().mkpath(m_driveC + QStringLiteral("/fresh")));
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->RBF_SetFullBackupPath(QStringLiteral("C:\\fresh"));
        page->RBF_StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    const QList<TFullBackupInfo> made = ListFullBackups(QStringLiteral("C:\\fresh"));
    ASSERT_EQ(made.size(), 1);
    {
        const QString stored = QStringLiteral("C:\\CON");
        const QString host = m_driveC + QLatin1Char('/') + stored.mid(3);
        ASSERT_TRUE(QDir().mkpath(host));
        std::error_code ec;
        std::filesystem::copy(WinPathToHostPath(made[0].Folder).toStdString(),
                              (host + QLatin1Char('/') + made[0].Name).toStdString(),
                              std::filesystem::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        Store(stored);
        // The records speak of an older backup.
        services.Settings().MainSettings->WriteFloat(QStringLiteral("RegFullBackup"),
                                                     QStringLiteral("DateLastFullRegBackup"), 45000);
        services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastFullBackup"),
                                                       0);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        auto page = MakeBackupPage(kFrameModeRestore);
        ASSERT_EQ(page->RBF_GetFullBackupPath(), stored);
        auto* backups = page->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
        ASSERT_GE(backups->topLevelItemCount(), 1);
        backups->setCurrentItem(backups->topLevelItem(0)); // the newest: the real one
        m_answers->Push(IDYES);                            // the question before the restore
        m_answers->Push(IDNO);                             // no restart of the program now
        page->RRF_RestoreFullBackup();
        QList<TFullBackupInfo> now = ListFullBackups(stored);
        ASSERT_GE(now.size(), 2) << "the safety backup is beside the chosen one";
        const double newest = now.front().Date;
        const auto file = OpenSettingsFileW(services.Settings().wsIniFile);
        ASSERT_TRUE(file);
        EXPECT_DOUBLE_EQ(file->ReadFloat(QStringLiteral("RegFullBackup"), QStringLiteral("DateLastFullRegBackup"), 0),
                         newest)
            << "the settings file holds the date at once";
        const TLastRunSource source(services, *file, QString());
        EXPECT_DOUBLE_EQ(RBF_LoadPrevSessionResults(source).Date, newest);
        page.reset();
        EXPECT_EQ(Stored(), stored) << "the folder stays as it was";
    }
}

} // namespace
} // namespace cvn::test
