// The full backup and restore page on a copy of the demo machine: a backup of the selected hives,
// the restore mode listing the backups, and the full backup put before a scan.
#include "tools/uRegBackupFull.h"
#include "pages/uRegFixTestKit.h"
#include "platform/uWinFiles.h"

#include <QTreeWidget>

namespace cvn::test {
namespace {

class RegBackupFullTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>();
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    static std::unique_ptr<TCVN_RegBackupFull> MakeBackupPage(int mode)
    {
        auto page = std::make_unique<TCVN_RegBackupFull>(Svc(), mode);
        page->resize(850, 560);
        page->CreateFrame(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        return page;
    }
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(RegBackupFullTest, OnlySelectedHivesAreSavedAndRestoreModeListsEveryBackup)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    for (int round = 0; round < 2; ++round) {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->SetFullBackupPath(root);
        auto* hives = page->findChild<QTreeWidget*>(QStringLiteral("RBF_ListViewHives"));
        ASSERT_NE(hives, nullptr);
        ASSERT_GE(hives->topLevelItemCount(), 3); // hives and the total row
        // The second round leaves the first hive out: it is neither saved nor counted as failed.
        if (round == 1)
            hives->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        const int hiveCount = hives->topLevelItemCount() - 1;
        const int selected = hiveCount - round;
        // Backups made within one second get the next free folder name.
        page->StartBackup();
        ASSERT_TRUE(page->IsBusy());
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
        EXPECT_EQ(page->FullBackupSelected(), selected);
        EXPECT_EQ(page->FullBackupSaved(), selected);
        EXPECT_EQ(page->FullBackupFailed(), 0);
        EXPECT_GT(page->LastFullRegBackup(), 0);
        EXPECT_TRUE(m_answers->Requests().empty());
        const QList<TFullBackupInfo> backups = ListFullBackups(root);
        ASSERT_EQ(backups.size(), round + 1);
        EXPECT_EQ(backups.front().HiveFiles.size(), selected);
    }
    EXPECT_FALSE(RF_IsFullBackupDue() && RF_Settings().PeriodFullRegBackup > 0 && RF_Settings().CreateFullBackup);

    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->SetFullBackupPath(root);
    restore->ShowBackups();
    auto* list = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewBackups"));
    auto* files = restore->findChild<QTreeWidget*>(QStringLiteral("RRF_ListViewHives"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_GE(files->topLevelItemCount(), 2);
    QApplication::processEvents();
    restore->grab().save(QStringLiteral("regbackupfull_restore_two.png"));
}

TEST_F(RegBackupFullTest, RestoreQueuesTheChosenBackupAfterASafetyBackup)
{
    const QString root = QStringLiteral("C:\\fullbackups");
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/fullbackups")));
    {
        auto page = MakeBackupPage(kFrameModeBackup);
        page->SetFullBackupPath(root);
        page->StartBackup();
        ASSERT_TRUE(PumpUntil([&] { return !page->IsBusy(); }));
    }
    auto restore = MakeBackupPage(kFrameModeRestore);
    restore->SetFullBackupPath(root);
    restore->ShowBackups();
    m_answers->Push(IDYES); // the question before the restore
    m_answers->Push(IDOK);  // its outcome
    restore->RestoreFullBackupClick();
    EXPECT_TRUE(Svc().bRebootPending);
    // The safety backup of the current hives sits beside the chosen one.
    EXPECT_EQ(ListFullBackups(root).size(), 2);
}

TEST_F(RegBackupFullTest, DueFullBackupTakesThePlaceOfTheScanPageAndTheScanGoesOn)
{
    RF_Settings().CreateFullBackup = true; // the page kit of the scan tests turns it off
    RF_Settings().PeriodFullRegBackup = 7;
    RF_Settings().DateLastFullBackup = QDate();
    RF_Settings().AutoCreateSysBackup = false;
    ASSERT_TRUE(RF_IsFullBackupDue());
    auto page = MakePage();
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
    ASSERT_TRUE(PumpUntil([&] { return !backup->IsBusy(); }));
    EXPECT_GT(backup->FullBackupSaved(), 0);
    EXPECT_EQ(backup->FullBackupFailed(), 0);
    EXPECT_FALSE(RF_IsFullBackupDue());
    EXPECT_EQ(ListFullBackups(backup->FullBackupPath()).size(), 1);
    // What the main window does on WM_USER+303.
    page->OnAfterBackupBeforeScan();
    EXPECT_TRUE(page->isVisible());
    ASSERT_TRUE(PumpUntil([&] { return page->iCurrentStep == 2 && !bBusy && !bScanRegRunning && !bScanDirsRunning; }));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
}

} // namespace
} // namespace cvn::test
