// The scan-and-fix page on a copy of the demo machine: step 1 as it opens, the wizard's step
// rules, the result lists in every grouping, check states, type-ahead, F5, the text export, the
// entry removal, the fix with its undo file, and pictures of the steps for review.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "pagekit/uResultEntryDraw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace cvn::test {
namespace {

class RegFixPageTest : public ::testing::Test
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
    /// Where the review pictures go.
    static QString ShotPath(const QString& name)
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("corvenna-page-shots"));
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(RegFixPageTest, OpensOnStepOneWithItsCaptionsIconsAndSettings)
{
    Svc().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("PanelBackupSize"), 50);
    Svc().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("PListBoxGroupsAtTop"), true);
    Svc().MainSettings->UpdateFile();
    auto page = MakePage();
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_EQ(page->HelpContext, 100u);
    EXPECT_EQ(page->StepCaptions, (QStringList{RF_TextI(500), RF_TextI(501), RF_TextI(502)}));
    EXPECT_EQ(page->Wizard->BitBtnBack->CaptionW(), RF_TextI(269));
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(7));
    EXPECT_EQ(page->Wizard->FaceOf(page->Wizard->BitBtnBack), TWizardFace::wfFinish);
    EXPECT_FALSE(page->LabelTop->text().isEmpty());
    EXPECT_FALSE(page->LabelInnerStep1->text().isEmpty());
    EXPECT_EQ(page->PListBoxSelCategories->GetItemCount(), 14);
    for (int glyph : {0, 3, 6, 9, 18, 21, 24, 84, 87, 90})
        EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20.value(glyph))) << "button icon " << glyph;
    ASSERT_NE(page->PListBoxSelCategories->ImageList(), nullptr);
    EXPECT_EQ(page->PListBoxSelCategories->ImageList()->Count(), 16) << "every category has its icon";
    EXPECT_TRUE(page->ChBoxSelAll->isChecked() ==
                (page->PListBoxSelCategories->GetCheckedCount() == page->PListBoxSelCategories->GetItemCount()));
    EXPECT_EQ(page->SpkExpandPanelBackup->ExpandSize, iPanelBackupSizeMin) << "a stored 50 is raised";
    EXPECT_TRUE(bPListBoxGroupsAtTop);
    EXPECT_FALSE(page->PanelResults->isVisible());
    EXPECT_TRUE(page->GetCanClose());
}

/// One wizard rule: from a state, an action leads to a step with these button texts.
struct TStepRule
{
    const char* name;
    std::function<void(TCVN_RegFix&)> action;
    int step;
    int backText;
    int nextText;
    bool fixPanelOpen;
    bool categoriesShown;
};

TEST_F(RegFixPageTest, StepChangesFollowTheWizardRules)
{
    auto page = MakePage();
    // Nothing checked: message 30, the page stays on step 1.
    page->ChBoxSelAll->setChecked(false);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    ASSERT_EQ(m_answers->Requests().size(), 1u);
    EXPECT_EQ(m_answers->Requests()[0].Text, RF_TextM(30));
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_FALSE(bBusy);

    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    const std::vector<TStepRule> rules = {
        {"scan ended", [](TCVN_RegFix&) {}, 2, 422, 19, false, false},
        {"next on step 2", [](TCVN_RegFix& p) { p.BitBtnNextClick(); }, 3, 16, 378, true, false},
        {"back on step 3", [](TCVN_RegFix& p) { p.BitBtnBackClick(); }, 2, 422, 19, false, false},
        {"next again", [](TCVN_RegFix& p) { p.BitBtnNextClick(); }, 3, 16, 378, true, false},
        {"back, back",
         [](TCVN_RegFix& p) {
             p.BitBtnBackClick();
             p.BitBtnBackClick();
         },
         1, 269, 7, false, true},
    };
    for (const TStepRule& r : rules) {
        r.action(*page);
        QApplication::processEvents();
        EXPECT_EQ(page->iCurrentStep, r.step) << r.name;
        EXPECT_EQ(page->Wizard->BitBtnBack->CaptionW(), RF_TextI(r.backText)) << r.name;
        EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(r.nextText)) << r.name;
        EXPECT_EQ(page->SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded, r.fixPanelOpen) << r.name;
        EXPECT_EQ(page->SpkExpandPanelCategories->isVisible(), r.categoriesShown) << r.name;
    }
    EXPECT_TRUE(bWentBackToStep1);
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), 0) << "step 1 discards the found entries";
    EXPECT_EQ(page->PListBoxRegItems->count(), 0);
    EXPECT_EQ(page->HelpContext, 100u);
}

TEST_F(RegFixPageTest, StepTwoShowsTheEntriesInEveryGrouping)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    const int total = e.GetTotalEntriesCount();
    ASSERT_GT(total, 5);
    for (int view = 0; view < 6; ++view) {
        page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(view));
        page->ComboBoxViewByChange();
        ASSERT_EQ(e.iGroupView, view);
        const int groups = page->PListBoxGroups->GetItemCount();
        ASSERT_GT(groups, 0) << "grouping " << view;
        EXPECT_EQ(page->FltPanGroups->isVisible(), view != 0);
        int sum = 0;
        for (int g = 0; g < groups; ++g) {
            page->Set_iGroupSelectedIndex(g);
            const TEntriesGroup* group = page->GetGroupEntries(g);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(page->PListBoxRegItems->count(), group->GetCount()) << "grouping " << view << " group " << g;
            sum += group->GetCount();
            EXPECT_TRUE(page->GroupItemCaption(g).startsWith(group->Caption))
                << page->GroupItemCaption(g).toStdString();
        }
        if (view != 3) { // the filter grouping holds back what the filter hides
            EXPECT_EQ(sum, total) << "grouping " << view;
        }
    }
}

TEST_F(RegFixPageTest, GroupChecksTravelToEntriesAndBack)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(1));
    page->ComboBoxViewByChange();
    // A group with at least two entries.
    int index = -1;
    for (int g = 0; g < page->PListBoxGroups->GetItemCount(); ++g)
        if (page->GetGroupEntries(g)->GetCount() >= 2) {
            index = g;
            break;
        }
    ASSERT_GE(index, 0);
    page->Set_iGroupSelectedIndex(index);
    TEntriesGroup* group = page->GetGroupEntries(index);
    page->PListBoxGroups->SetItemCheckState(index, plb_TCheckBoxState::plb_Checked);
    page->SetGroupEntriesChecked(index, true);
    EXPECT_EQ(group->GetCheckedCount(), group->GetCount());
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Checked);
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_EQ(page->PListBoxRegItems->item(row)->checkState(), Qt::Checked);
    // Unchecking one entry item makes the group grayed.
    page->PListBoxRegItems->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(group->GetCheckedCount(), group->GetCount() - 1);
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Grayed);
    EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextI(142), {page->Engine()->GetTotalCheckedEntriesCount()}));
    // Unchecking the group clears them all.
    page->SetGroupEntriesChecked(index, false);
    EXPECT_EQ(group->GetCheckedCount(), 0);
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Unchecked);
}

TEST_F(RegFixPageTest, TypeAheadFindsEntriesAndF5Refreshes)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(0));
    page->ComboBoxViewByChange();
    const int n = page->PListBoxRegItems->count();
    ASSERT_GT(n, 2);
    const TEntry* last = page->EntryOfRow(n - 1);
    ASSERT_NE(last, nullptr);
    page->PListBoxRegItems->setCurrentRow(0);
    ASSERT_TRUE(page->TypeAheadSearch(last->KeyPath));
    EXPECT_EQ(page->EntryOfRow(page->PListBoxRegItems->currentRow())->KeyPath, last->KeyPath);
    EXPECT_FALSE(page->TypeAheadSearch(QStringLiteral("no-such-text-anywhere-42")));

    // F5 on the entry list rebuilds the view.
    page->PListBoxRegItems->clear();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(page->PListBoxRegItems, &f5);
    EXPECT_EQ(page->PListBoxRegItems->count(), n);
}

TEST_F(RegFixPageTest, TextExportWritesTheEngineFormat)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    const QString file = m_machine->Path() + QStringLiteral("/drive_c/entries.txt");
    ASSERT_TRUE(page->procSaveEntriesToTextFile(0, QStringLiteral("C:\\entries.txt")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(quint8(bytes[0]), 0xFF);
    EXPECT_EQ(quint8(bytes[1]), 0xFE);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Corvenna.") + Svc().wsVerMajorMinor)) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("List of entries. Saved: ")));
    const TEntry* first = page->EntryOfRow(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(text.contains(first->KeyPath));

    // Through the dialog: the chosen file, the status line and the last text folder.
    TCVN_RegFix::SaveDialogHook = [](const QString&, const QString&) { return QStringLiteral("C:\\out\\list.txt"); };
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/out"));
    QString chosen;
    EXPECT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    TCVN_RegFix::SaveDialogHook = nullptr;
    EXPECT_EQ(RF_Settings().LastTextDir, QStringLiteral("C:\\out"));
    EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextI(329), {QStringLiteral("C:\\out\\list.txt")}));
}

TEST_F(RegFixPageTest, RemovedEntriesLeaveTheViewEvenWhileAnEntryIsAdded)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(0));
    page->ComboBoxViewByChange();
    const int n = page->PListBoxRegItems->count();
    ASSERT_GT(n, 1);
    TEntry* e = page->EntryOfRow(0);
    page->bAddingEntry = true;         // the removal must not wait for an add in progress
    page->Engine()->OnEntryRemoved(e); // as the fix reports a confirmed entry before freeing it
    page->Engine()->RemoveEntry(e);
    page->bAddingEntry = false;
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(page->PListBoxRegItems->count(), n - 1);
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_NE(page->EntryOfRow(row), nullptr);
    page->PListBoxRegItems->grab(); // paints every remaining item
}

TEST_F(RegFixPageTest, AnExistingUndoFileClosedWithEscCancelsTheFix)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GT(page->Engine()->GetTotalCheckedEntriesCount(), 0);
    const int before = page->Engine()->GetTotalEntriesCount();
    page->BitBtnNextClick(); // step 3
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    QFile old(m_machine->Path() + QStringLiteral("/drive_c/undo/old.reg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("Windows Registry Editor Version 5.00\r\n\r\n");
    old.close();
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\old.reg"));
    // No answer queued: the dialog ends like Esc or the close box.
    page->BitBtnNextClick();
    EXPECT_FALSE(page->bFixDone);
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), before);
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().back().Kind, TMsgBoxKind::mkMessageDialog);
}

TEST_F(RegFixPageTest, TheFixWritesItsUndoFileAndConfirmedEntriesLeave)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    const int checked = page->Engine()->GetTotalCheckedEntriesCount();
    ASSERT_GT(checked, 0);
    page->BitBtnNextClick(); // step 3
    page->EditUndoFile->setText(QStringLiteral("C:\\undo-new\\fix"));
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo-new"));
    page->BitBtnNextClick(); // the fix
    EXPECT_TRUE(page->bFixDone);
    EXPECT_TRUE(QFile::exists(m_machine->Path() + QStringLiteral("/drive_c/undo-new/fix.reg")));
    EXPECT_EQ(iModifyCheckedOK + iModifyCheckedFailed, checked);
    EXPECT_GT(iModifyCheckedOK, 0);
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_NE(page->EntryOfRow(row), nullptr);
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(368));
    Svc().MainSettings->Reload();
    EXPECT_EQ(Svc().MainSettings->ReadInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"), -7),
              iModifyCheckedOK);
    // The correction hooks capture the page: they go with it.
    ASSERT_TRUE(bool(CorrectionHooks().EntryRemoved));
    page.reset();
    EXPECT_FALSE(bool(CorrectionHooks().EntryRemoved));
}

TEST_F(RegFixPageTest, APageWorksWithTheServicesObjectItIsGiven)
{
    // No main window: a plain widget stands in for it, and the page is built by the page table of
    // the test's own services object, as the main window's dispatcher would build it.
    TCvnServices& services = m_machine->Services();
    QWidget owner;
    services.hMainWnd = &owner;
    services.wsProgTitle = QStringLiteral("Title of the test");
    std::unique_ptr<TPageFrame> frame(services.Pages.Make(TPageType::ptRegFix, services));
    auto* page = qobject_cast<TCVN_RegFix*>(frame.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(&page->Services(), &services);
    page->resize(900, 640);
    page->CreateFrame(page);
    page->show();
    page->ShowFrame(page);

    ASSERT_TRUE(ScanAll(*page));
    const int found = page->Engine()->GetTotalEntriesCount();
    ASSERT_GT(found, 0);
    // The page's caption went to the services object's window and came back to its title.
    EXPECT_EQ(owner.windowTitle(), QStringLiteral("Title of the test"));
    // The scan's result went to the services object's settings.
    services.MainSettings->Reload();
    EXPECT_EQ(services.MainSettings->ReadInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), -7),
              found);
    services.hMainWnd = nullptr;
}

TEST_F(RegFixPageTest, PicturesOfStepsOneAndTwoForReview)
{
    auto page = MakePage(900, 640);
    QApplication::processEvents();
    const QImage one = page->grab().toImage();
    ASSERT_TRUE(one.save(ShotPath(QStringLiteral("regfix-step1.png"))));
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(1));
    page->ComboBoxViewByChange();
    QApplication::processEvents();
    const QImage two = page->grab().toImage();
    ASSERT_TRUE(two.save(ShotPath(QStringLiteral("regfix-step2.png"))));
    EXPECT_EQ(one.size(), page->size());
    // The entry list is not blank: some pixel differs from its background.
    const QImage list = page->PListBoxRegItems->viewport()->grab().toImage();
    const QRgb bg = list.pixel(list.width() - 2, list.height() - 2);
    bool drawn = false;
    for (int y = 0; y < std::min(list.height(), 60) && !drawn; ++y)
        for (int x = 0; x < list.width() && !drawn; ++x)
            drawn = list.pixel(x, y) != bg;
    EXPECT_TRUE(drawn);
    page->BitBtnNextClick(); // step 3
    QApplication::processEvents();
    EXPECT_FALSE(ExtractFileDirW(page->EditUndoFile->text()).isEmpty()) << "the undo file has its folder";
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regfix-step3.png"))));
}

} // namespace
} // namespace cvn::test

// The page as the main window makes it: the home page's scan task opens it on step 1.
#include "shell/ucvn.h"
#include "shell/ucvn_main.h"

#include <QAbstractButton>

namespace cvn::test {
namespace {

TEST_F(RegFixPageTest, TheHomePagesScanTaskOpensThePageOnStepOne)
{
    auto main = std::make_unique<TCVN_main>();
    main->resize(900, 640);
    main->show();
    ASSERT_TRUE(PumpUntil([&] { return main->IdleDone(); }, 20000));
    auto* home = qobject_cast<TCVN_home*>(main->PageObject(TPageType::ptHome));
    ASSERT_NE(home, nullptr);
    QAbstractButton* task = home->TaskButton(TPageType::ptRegFix);
    ASSERT_NE(task, nullptr);
    task->click();
    ASSERT_TRUE(PumpUntil([&] { return main->CurrentPage() == TPageType::ptRegFix; }, 10000));
    auto* page = qobject_cast<TCVN_RegFix*>(main->PageObject(TPageType::ptRegFix));
    ASSERT_NE(page, nullptr) << "the real page, not a stand-in";
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_EQ(page->PListBoxSelCategories->GetItemCount(), 14);
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(7));
    // Back on step 1 closes the page; the main window shows the home page again.
    page->BitBtnBackClick();
    ASSERT_TRUE(PumpUntil([&] { return main->CurrentPage() == TPageType::ptHome; }, 10000));
    main->close();
    main.reset();
}

} // namespace
} // namespace cvn::test
