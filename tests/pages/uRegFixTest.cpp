// The scan-and-fix page on a copy of the demo machine: step 1 as it opens, the wizard's step
// rules, the result lists in every grouping, check states, type-ahead, F5, the text export, the
// entry removal, the fix with its undo file, and pictures of the steps for review.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uProcess.h"
#include "platform/uRegistryStore.h"
#include "support/uAgentServer.h"
#include "support/uTestGui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QRadioButton>

namespace cvn::test {
namespace {

// Fixture with no members of its own: services, m_machine, m_answers, MakePage, ScanAll and the
// other helpers used below all come from TPageMachineTest, so each test starts from the base
// fixture's copy of the demo machine.
class RegFixPageTest : public TPageMachineTest
{
};

// The stored settings must be written before MakePage, because the page reads them while it is
// built; nothing in this test runs a scan.
TEST_F(RegFixPageTest, OpensOnStepOneWithItsCaptionsIconsAndSettings)
{
    // 50 lies below iPanelBackupSizeMin, so the check further down proves that the page raises a
    // stored size to its floor instead of taking it as it is.
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("PanelBackupSize"), 50);
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("PListBoxGroupsAtTop"), true);
    // UpdateFile puts the two values into the settings file, so the page sees them whether it
    // reads the file or the object in memory.
    services.Settings().MainSettings->UpdateFile();
    auto page = MakePage(services);
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_EQ(page->HelpContext, 100u);
    // Step captions are the three language texts in order; their ids are compared, not their
    // wording, so the test holds in any language.
    EXPECT_EQ(page->StepCaptions,
              (QStringList{RF_TextI(services, 500), RF_TextI(services, 501), RF_TextI(services, 502)}));
    EXPECT_EQ(page->Wizard->BitBtnBack->CaptionW(), RF_TextI(services, 269));
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(services, 7));
    // On step 1 the Back button wears the finish face, which matches its step-1 caption: Back on
    // step 1 closes the page, as the home-page test further down shows.
    EXPECT_EQ(page->Wizard->FaceOf(page->Wizard->BitBtnBack), TWizardFace::wfFinish);
    EXPECT_FALSE(page->LabelTop->text().isEmpty());
    EXPECT_FALSE(page->LabelInnerStep1->text().isEmpty());
    // The category list on step 1 holds exactly 14 items on this machine's demo data.
    EXPECT_EQ(page->PListBoxSelCategories->GetItemCount(), 14);
    // Each listed index into the 20-pixel button image list must yield a real icon:
    // procmain_IconIsPlaceholder has to return false for every one of them.
    for (int glyph : {0, 3, 6, 9, 18, 21, 24, 84, 87, 90})
        EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20(services).value(glyph))) << "button icon " << glyph;
    ASSERT_NE(page->PListBoxSelCategories->ImageList(), nullptr);
    // The image list is counted separately from the items: 16 images for 14 rows, so images and
    // rows are not paired one to one.
    EXPECT_EQ(page->PListBoxSelCategories->ImageList()->Count(), 16) << "every category has its icon";
    // Whatever selection was stored, the select-all box must be checked exactly when every
    // category is checked, and unchecked as soon as one is not.
    EXPECT_TRUE(page->ChBoxSelAll->isChecked() ==
                (page->PListBoxSelCategories->GetCheckedCount() == page->PListBoxSelCategories->GetItemCount()));
    EXPECT_EQ(page->SpkExpandPanelBackup->ExpandSize, iPanelBackupSizeMin) << "a stored 50 is raised";
    EXPECT_TRUE(page->bPListBoxGroupsAtTop);
    // The results panel belongs to steps 2 and 3 and stays hidden while the page shows the
    // category choice.
    EXPECT_FALSE(page->PanelResults->isVisible());
    EXPECT_TRUE(page->GetCanClose());
}

/// One wizard rule: from a state, an action leads to a step with these button texts.
struct TStepRule
{
    // Label that gtest prints beside any failed check, so the failing rule can be found in the
    // table.
    const char* name;
    // Applied to the page before the checks, and always to the same page object, so each rule
    // starts where the previous one left it.
    std::function<void(TCVN_RegFix&)> action;
    int step;
    // Language text ids expected on the Back and Next buttons once the action has run.
    int backText;
    int nextText;
    // Whether the backup expand panel must be in the esExpanded state on the reached step.
    bool fixPanelOpen;
    // Whether the category expand panel must be visible on the reached step.
    bool categoriesShown;
};

// Walks the wizard's step changes as a state table: first the refusal with nothing checked, then a
// scan, then Back and Next in a fixed order.
TEST_F(RegFixPageTest, StepChangesFollowTheWizardRules)
{
    auto page = MakePage(services);
    // Nothing checked: message 30, the page stays on step 1.
    page->ChBoxSelAll->setChecked(false);
    // setChecked alone only moves the box; the change handler is called so that the category list
    // follows it and every category ends up unchecked.
    page->ChBoxSelAllChange();
    // With nothing checked, Next may only show a message: no scan starts, and the page neither
    // moves on nor stays busy.
    page->BitBtnNextClick();
    // Exactly one message was requested, and it carries message text 30.
    ASSERT_EQ(m_answers->Requests().size(), 1u);
    EXPECT_EQ(m_answers->Requests()[0].Text, RF_TextM(services, 30));
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_FALSE(page->bBusy);

    // ScanAll comes from the test kit and must leave the page on step 2 holding the found entries;
    // the table below relies on both.
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    // The first rule has an empty action because the scan itself already moved the page to step 2.
    // Two Backs in a row are needed to get from step 3 back to step 1.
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
        // Lets queued show/hide and layout events run, so that isVisible reflects the new step
        // before it is checked.
        QApplication::processEvents();
        EXPECT_EQ(page->iCurrentStep, r.step) << r.name;
        EXPECT_EQ(page->Wizard->BitBtnBack->CaptionW(), RF_TextI(services, r.backText)) << r.name;
        EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(services, r.nextText)) << r.name;
        EXPECT_EQ(page->SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded, r.fixPanelOpen) << r.name;
        EXPECT_EQ(page->SpkExpandPanelCategories->isVisible(), r.categoriesShown) << r.name;
    }
    // Going back to step 1 is recorded on the services object's correction state, not only on the
    // page.
    EXPECT_TRUE(services.Correction().bWentBackToStep1);
    // Step 1 shows no entries; the engine keeps the last results until the next pass holds the
    // scan mutexes, so that a scan which cannot run shows them again.
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    // Although the engine still counts entries, the entry list widget itself is empty on step 1.
    EXPECT_EQ(page->PListBoxRegItems->count(), 0);
    EXPECT_EQ(page->HelpContext, 100u);
}

// For each of the six groupings, every group's entry list must match its group, and the group
// sizes must add up to the total.
TEST_F(RegFixPageTest, StepTwoShowsTheEntriesInEveryGrouping)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    const int total = e.GetTotalEntriesCount();
    ASSERT_GT(total, 5);
    for (int view = 0; view < 6; ++view) {
        // findData maps a grouping number to the combo row that carries it, so the test does not
        // depend on the order of the rows; the change handler is then called by hand.
        page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(view));
        page->ComboBoxViewByChange();
        // The handler hands the chosen grouping on to the engine's iGroupView, which the rest of
        // the loop relies on.
        ASSERT_EQ(e.iGroupView, view);
        const int groups = page->PListBoxGroups->GetItemCount();
        ASSERT_GT(groups, 0) << "grouping " << view;
        // Grouping 0 shows no group list at all; every other grouping shows the group panel.
        EXPECT_EQ(page->FltPanGroups->isVisible(), view != 0);
        int sum = 0;
        for (int g = 0; g < groups; ++g) {
            // Selecting a group fills the entry list with that group's entries, which the next
            // lines compare.
            page->Set_iGroupSelectedIndex(g);
            const TEntriesGroup* group = page->GetGroupEntries(g);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(page->PListBoxRegItems->count(), group->GetCount()) << "grouping " << view << " group " << g;
            sum += group->GetCount();
            // The caption shown in the group list must begin with the group's own caption; it may
            // carry more text after it.
            EXPECT_TRUE(page->GroupItemCaption(g).startsWith(group->Caption))
                << page->GroupItemCaption(g).toStdString();
        }
        // In every grouping except 3 the groups together hold each found entry exactly once, so
        // their sizes sum to the engine's total.
        if (view != 3) { // the filter grouping holds back what the filter hides
            EXPECT_EQ(sum, total) << "grouping " << view;
        }
    }
}

// Check states flow both ways: a group check reaches its entries, and an entry's check flows back
// to the group as checked, grayed or unchecked.
TEST_F(RegFixPageTest, GroupChecksTravelToEntriesAndBack)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(1));
    page->ComboBoxViewByChange();
    // A group with at least two entries.
    int index = -1;
    // A group of at least two is needed: unchecking one entry must leave others checked, or the
    // group could never turn grayed.
    for (int g = 0; g < page->PListBoxGroups->GetItemCount(); ++g)
        if (page->GetGroupEntries(g)->GetCount() >= 2) {
            index = g;
            break;
        }
    ASSERT_GE(index, 0);
    page->Set_iGroupSelectedIndex(index);
    TEntriesGroup* group = page->GetGroupEntries(index);
    // The list's check state and the engine's entries are set by separate calls;
    // SetGroupEntriesChecked is the one that reaches the entries and the entry rows.
    page->PListBoxGroups->SetItemCheckState(index, plb_TCheckBoxState::plb_Checked);
    page->SetGroupEntriesChecked(index, true);
    // Every entry of the group is now checked, and so is every row showing it.
    EXPECT_EQ(group->GetCheckedCount(), group->GetCount());
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Checked);
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_EQ(page->PListBoxRegItems->item(row)->checkState(), Qt::Checked);
    // Unchecking one entry item makes the group grayed.
    page->PListBoxRegItems->item(0)->setCheckState(Qt::Unchecked);
    // Unchecking the row's check box alone must reach the entry behind it: the group's checked
    // count drops by exactly one.
    EXPECT_EQ(group->GetCheckedCount(), group->GetCount() - 1);
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Grayed);
    EXPECT_EQ(page->Status->Text(1),
              FormatWinW(RF_TextI(services, 142), {page->Engine()->GetTotalCheckedEntriesCount()}));
    // Unchecking the group clears them all.
    page->SetGroupEntriesChecked(index, false);
    // Unchecking the group clears every entry and leaves the group unchecked rather than grayed.
    EXPECT_EQ(group->GetCheckedCount(), 0);
    EXPECT_EQ(page->PListBoxGroups->GetItemCheckState(index), plb_TCheckBoxState::plb_Unchecked);
}

// Type-ahead must move the current row to a matching entry, report failure on text nothing
// matches, and F5 must rebuild a list that was emptied.
TEST_F(RegFixPageTest, TypeAheadFindsEntriesAndF5Refreshes)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(0));
    page->ComboBoxViewByChange();
    const int n = page->PListBoxRegItems->count();
    ASSERT_GT(n, 2);
    // The last row's entry is the target, so a successful search has to move the current row away
    // from row 0.
    const TEntry* last = page->EntryOfRow(n - 1);
    ASSERT_NE(last, nullptr);
    page->PListBoxRegItems->setCurrentRow(0);
    // TypeAheadSearch returns true when some row matches; the row it chose is checked below.
    ASSERT_TRUE(page->TypeAheadSearch(last->KeyPath));
    // The typed text is matched without case: an entry of another category may name the same key
    // with its start key's part in lower case and come first.
    EXPECT_EQ(
        page->EntryOfRow(page->PListBoxRegItems->currentRow())->KeyPath.compare(last->KeyPath, Qt::CaseInsensitive), 0);
    // Text that no entry contains makes the search return false.
    EXPECT_FALSE(page->TypeAheadSearch(QStringLiteral("no-such-text-anywhere-42")));

    // F5 on the entry list rebuilds the view.
    page->PListBoxRegItems->clear();
    // The key event is sent synchronously to the entry list; the count must be back to n with no
    // event loop in between.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(page->PListBoxRegItems, &f5);
    EXPECT_EQ(page->PListBoxRegItems->count(), n);
}

// The text export writes UTF-16 with a byte order mark, a header line, and the entries' key paths,
// and the save dialog path records its folder and reports in the status line.
TEST_F(RegFixPageTest, TextExportWritesTheEngineFormat)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    // The machine's drive C is the drive_c folder under its path, so the Windows path given to the
    // page and this host path name the same file.
    const QString file = m_machine->Path() + QStringLiteral("/drive_c/entries.txt");
    // The page is handed a Windows path; the file has to appear under the machine's drive_c
    // folder.
    ASSERT_TRUE(page->procSaveEntriesToTextFile(0, QStringLiteral("C:\\entries.txt")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 2);
    // FF FE is the byte order mark of little-endian UTF-16, which the export must write first.
    EXPECT_EQ(quint8(bytes[0]), 0xFF);
    EXPECT_EQ(quint8(bytes[1]), 0xFE);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // The text opens with a fixed name, a dot and the shell's major.minor version string; the
    // first 80 characters are printed on failure.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Corvenna.") + services.Shell().wsVerMajorMinor))
        << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("List of entries. Saved: ")));
    const TEntry* first = page->EntryOfRow(0);
    ASSERT_NE(first, nullptr);
    // The first row's key path is expected somewhere in the file, which ties the export to the
    // list the user sees.
    EXPECT_TRUE(text.contains(first->KeyPath));

    // Through the dialog: the chosen file, the status line and the last text folder.
    page->SaveDialogHook = [](const QString&, const QString&) { return QStringLiteral("C:\\out\\list.txt"); };
    // The dialog answers C:\out\list.txt, so the out folder must exist beforehand or the write
    // could not succeed.
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/out"));
    QString chosen;
    // procSaveFoundEntriesAsText asks the dialog hook for the file and fills chosen; it returns
    // true when the file was written.
    EXPECT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    // Cleared here so that no later call of this page reaches the hook.
    page->SaveDialogHook = nullptr;
    // The folder of the chosen file, without the file name, is kept as the last text folder in the
    // settings.
    EXPECT_EQ(RF_Settings(services).LastTextDir, QStringLiteral("C:\\out"));
    EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextI(services, 329), {QStringLiteral("C:\\out\\list.txt")}));
}

// An entry removed while bAddingEntry is set must still leave the view at once, and the remaining
// rows must keep pointing at live entries.
TEST_F(RegFixPageTest, RemovedEntriesLeaveTheViewEvenWhileAnEntryIsAdded)
{
    auto page = MakePage(services);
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
    // RemoveEntry takes the pointer by reference and clears it, so the test's own copy becomes
    // null.
    EXPECT_EQ(e, nullptr);
    // Exactly one row fewer: the removed entry's row went, and no other row did.
    EXPECT_EQ(page->PListBoxRegItems->count(), n - 1);
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_NE(page->EntryOfRow(row), nullptr);
    page->PListBoxRegItems->grab(); // paints every remaining item
}

// When the chosen undo file already exists, a question is asked; with no answer queued it ends as
// a close, and the correction must not run.
TEST_F(RegFixPageTest, AnExistingUndoFileClosedWithEscCancelsTheFix)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GT(page->Engine()->GetTotalCheckedEntriesCount(), 0);
    const int before = page->Engine()->GetTotalEntriesCount();
    page->BitBtnNextClick(); // step 3
    // An existing file of a registry export header alone is enough to make the undo file's name
    // already taken.
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    QFile old(m_machine->Path() + QStringLiteral("/drive_c/undo/old.reg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("Windows Registry Editor Version 5.00\r\n\r\n");
    old.close();
    // The edit takes the Windows form of the path; drive C is the machine's drive_c folder.
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\old.reg"));
    // No answer queued: the dialog ends like Esc or the close box.
    page->BitBtnNextClick();
    // The cancelled question leaves bFixDone false and every found entry in place.
    EXPECT_FALSE(page->bFixDone);
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), before);
    ASSERT_FALSE(m_answers->Requests().empty());
    // The last request must be a message dialog, not a plain message box.
    EXPECT_EQ(m_answers->Requests().back().Kind, TMsgBoxKind::mkMessageDialog);
}

// Correcting with a fresh undo path writes the undo file, counts every checked entry as corrected
// or failed, and stores the corrected count in the settings.
TEST_F(RegFixPageTest, TheFixWritesItsUndoFileAndConfirmedEntriesLeave)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    const int checked = page->Engine()->GetTotalCheckedEntriesCount();
    ASSERT_GT(checked, 0);
    page->BitBtnNextClick(); // step 3
    // No extension is given; the file checked below ends in .reg, so the page appends it.
    page->EditUndoFile->setText(QStringLiteral("C:\\undo-new\\fix"));
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo-new"));
    page->BitBtnNextClick(); // the fix
    EXPECT_TRUE(page->bFixDone);
    EXPECT_TRUE(QFile::exists(m_machine->Path() + QStringLiteral("/drive_c/undo-new/fix.reg")));
    // Every checked entry is counted once: either it was corrected or it failed.
    EXPECT_EQ(page->iModifyCheckedOK + page->iModifyCheckedFailed, checked);
    EXPECT_GT(page->iModifyCheckedOK, 0);
    // Confirmed entries leave the list; the rows that stay must each still point at an entry.
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        EXPECT_NE(page->EntryOfRow(row), nullptr);
    // After the correction the Next button carries text 368.
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(services, 368));
    // Reload reads the settings file back, so the stored count is proved to be on disk. The
    // default -7 cannot be a count, so a missing key fails the check.
    services.Settings().MainSettings->Reload();
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(QStringLiteral("RegFix"),
                                                            QStringLiteral("LastScanEntriesCorrected"), -7),
              page->iModifyCheckedOK);
}

// The page must use the services object it is built with: its window, its title and its settings,
// with no other global in between.
TEST_F(RegFixPageTest, APageWorksWithTheServicesObjectItIsGiven)
{
    // No main window: a plain widget stands in for it, and the page is built by the page table of
    // the test's own services object, as the main window's dispatcher would build it.
    TCvnServices& services = m_machine->Services();
    // A local widget serves as the main window; hMainWnd is cleared at the end, before this widget
    // is destroyed with the test's scope.
    QWidget owner;
    services.Shell().hMainWnd = &owner;
    services.Shell().wsProgTitle = QStringLiteral("Title of the test");
    // Pages().Make builds the page for ptRegFix with the given services; the unique_ptr owns it
    // and frees it at the end of the test.
    std::unique_ptr<TPageFrame> frame(services.Pages().Make(TPageType::ptRegFix, services));
    // qobject_cast yields null when the page table made some other class, which the next assert
    // catches.
    auto* page = qobject_cast<TCVN_RegFix*>(frame.get());
    ASSERT_NE(page, nullptr);
    // The page must hold this very object, compared by address, not an equal copy.
    EXPECT_EQ(&page->Services(), &services);
    page->resize(900, 640);
    // CreateFrame and ShowFrame are each given the page itself, and the page is shown in between,
    // so it is visible when ShowFrame runs.
    page->CreateFrame(page);
    page->show();
    page->ShowFrame(page);

    ASSERT_TRUE(ScanAll(*page));
    const int found = page->Engine()->GetTotalEntriesCount();
    ASSERT_GT(found, 0);
    // The page's caption went to the services object's window and came back to its title.
    EXPECT_EQ(owner.windowTitle(), QStringLiteral("Title of the test"));
    // The scan's result went to the services object's settings.
    services.Settings().MainSettings->Reload();
    // The found count reaches this services object's settings file; the default -7 makes a missing
    // key fail.
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(QStringLiteral("RegFix"),
                                                            QStringLiteral("LastScanEntriesFound"), -7),
              found);
    // Cleared before owner goes out of scope, so the services object keeps no pointer to a
    // destroyed widget.
    services.Shell().hMainWnd = nullptr;
}

// Saves pictures of steps 1, 2 and 3 for review, and checks along the way that the entry list
// really draws something.
TEST_F(RegFixPageTest, PicturesOfStepsOneAndTwoForReview)
{
    // A fixed 900 by 640 size makes the pictures comparable from run to run.
    auto page = MakePage(services, 900, 640);
    QApplication::processEvents();
    // grab renders the widget into a pixmap, so the picture needs no real screen.
    const QImage one = page->grab().toImage();
    ASSERT_TRUE(one.save(ShotPath(QStringLiteral("regfix-step1.png"))));
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(1));
    page->ComboBoxViewByChange();
    QApplication::processEvents();
    const QImage two = page->grab().toImage();
    ASSERT_TRUE(two.save(ShotPath(QStringLiteral("regfix-step2.png"))));
    // The step-1 picture has the page's own size, so nothing was cut off or padded.
    EXPECT_EQ(one.size(), page->size());
    // The entry list is not blank: some pixel differs from its background.
    const QImage list = page->PListBoxRegItems->viewport()->grab().toImage();
    // The pixel two in from the bottom-right corner serves as the list's background colour; with
    // the list filled from the top, that corner is expected to hold no text.
    const QRgb bg = list.pixel(list.width() - 2, list.height() - 2);
    bool drawn = false;
    // Only the top 60 rows are searched, where the first items lie, and both loops stop at the
    // first differing pixel.
    for (int y = 0; y < std::min(list.height(), 60) && !drawn; ++y)
        for (int x = 0; x < list.width() && !drawn; ++x)
            drawn = list.pixel(x, y) != bg;
    EXPECT_TRUE(drawn);
    page->BitBtnNextClick(); // step 3
    QApplication::processEvents();
    // The undo file edit on step 3 holds a path with a folder part; ExtractFileDirW must not
    // return an empty string for it.
    EXPECT_FALSE(ExtractFileDirW(page->EditUndoFile->text()).isEmpty()) << "the undo file has its folder";
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regfix-step3.png"))));
}

} // namespace
} // namespace cvn::test

// The page as the main window makes it: the home page's scan task opens it on step 1.
#include "shell/uShellTestKit.h"
#include "shell/ucvn.h"
#include "shell/ucvn_main.h"

#include <QAbstractButton>

namespace cvn::test {
namespace {

// Built through the main window, the page is opened by the home page's task button, starts on step
// 1, and Back closes it again to the home page.
TEST_F(RegFixPageTest, TheHomePagesScanTaskOpensThePageOnStepOne)
{
    auto main = MakeMainWindow(services);
    main->resize(900, 640);
    main->show();
    // The main window's idle work must be done within 20 seconds before its pages are looked at.
    ASSERT_TRUE(PumpUntil([&] { return main->IdleDone(); }, 20000));
    auto* home = qobject_cast<TCVN_home*>(main->PageObject(TPageType::ptHome));
    ASSERT_NE(home, nullptr);
    // The home page offers one task button per page type; the one for ptRegFix must exist.
    QAbstractButton* task = home->TaskButton(TPageType::ptRegFix);
    ASSERT_NE(task, nullptr);
    task->click();
    // The click switches pages through the event loop, so the test pumps until the current page
    // changes, for up to 10 seconds.
    ASSERT_TRUE(PumpUntil([&] { return main->CurrentPage() == TPageType::ptRegFix; }, 10000));
    auto* page = qobject_cast<TCVN_RegFix*>(main->PageObject(TPageType::ptRegFix));
    ASSERT_NE(page, nullptr) << "the real page, not a stand-in";
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_EQ(page->PListBoxSelCategories->GetItemCount(), 14);
    EXPECT_EQ(page->Wizard->BitBtnNext->CaptionW(), RF_TextI(services, 7));
    // Back on step 1 closes the page; the main window shows the home page again.
    page->BitBtnBackClick();
    // Back on step 1 closes the page, and the main window returns to the home page within 10
    // seconds.
    ASSERT_TRUE(PumpUntil([&] { return main->CurrentPage() == TPageType::ptHome; }, 10000));
    main->close();
    // Closed and destroyed here, while the page objects are still valid for the main window's own
    // teardown.
    main.reset();
}

} // namespace
} // namespace cvn::test

// The result list as a user meets it: the drawn box, the images, sideways scrolling, type-ahead,
// the group list's width, the texts of a line, and the scan's and the fix's status.
#include "foundation/gui/UserMsgDlg.h"

#include <QScrollBar>
#include <QSplitter>
#include <QTest>

namespace cvn::test {
namespace {

/// The page grouped as asked, after its scan.
void GroupBy(TCVN_RegFix& page, int grouping)
{
    // The row is found by its grouping number, and the change handler is called by hand because
    // the tests rely on the handler running right away.
    page.ComboBoxViewBy->setCurrentIndex(page.ComboBoxViewBy->findData(grouping));
    page.ComboBoxViewByChange();
    // Lets the list's posted updates run before the caller reads rows or pixels.
    QApplication::processEvents();
}

// Only a click on the drawn check box toggles the entry; a click below it or on the text does not,
// and Space toggles the current item.
TEST_F(RegFixPageTest, TheDrawnCheckBoxTogglesItsEntryAndNothingElseDoes)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    GroupBy(*page, 0);
    QListWidget* list = page->PListBoxRegItems;
    ASSERT_GT(list->count(), 1);
    const QRect item = list->visualItemRect(list->item(0));
    // EntryCheckBoxRect gives the check box's place inside an item rectangle, the same place the
    // delegate draws it.
    const QRect box = EntryCheckBoxRect(item);
    struct TClick
    {
        const char* name;
        QPoint at;
        bool toggles;
    };
    // Each click is judged against the state read just before it, so the rows can alternate
    // between toggling and not toggling in any order.
    const TClick clicks[] = {
        {"centre of the drawn box", box.center(), true},
        {"the box's top-left pixel", box.topLeft() + QPoint(1, 1), true},
        {"15 px below the box", box.center() + QPoint(0, 15), false},
        {"the entry's text", QPoint(item.left() + 200, item.top() + 8), false},
        {"the drawn box again", box.center(), true},
    };
    for (const TClick& c : clicks) {
        TEntry* e = page->EntryOfRow(0);
        ASSERT_NE(e, nullptr);
        const bool before = e->Checked;
        // Coordinates are in viewport space, which is also where visualItemRect places the item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, c.at);
        QApplication::processEvents();
        EXPECT_EQ(e->Checked, c.toggles ? !before : before) << c.name;
        // The row's check state must mirror the entry after each click, whether or not it toggled.
        EXPECT_EQ(list->item(0)->checkState() == Qt::Checked, e->Checked) << c.name;
        EXPECT_EQ(page->Status->Text(1),
                  FormatWinW(RF_TextI(services, 142), {page->Engine()->GetTotalCheckedEntriesCount()}))
            << c.name;
    }
    // Space toggles the current item as well.
    list->setCurrentRow(1);
    TEntry* second = page->EntryOfRow(1);
    const bool before = second->Checked;
    // Space has to reach the current row, which is row 1 here, not the row that was clicked.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(second->Checked, !before);
}

// Each entry's image comes from its risk level in grouping 1 and from its category in grouping 2,
// and the widest line sets how far the list scrolls sideways.
TEST_F(RegFixPageTest, EntriesShowTheirRiskOrCategoryImageAndLongLinesScrollSideways)
{
    // A narrow 700-pixel page makes some key line longer than the list, which the width check
    // below needs.
    auto page = MakePage(services, 700, 600);
    ASSERT_TRUE(ScanAll(*page));
    QListWidget* list = page->PListBoxRegItems;
    for (const int grouping : {1, 2}) {
        GroupBy(*page, grouping);
        ASSERT_GT(list->count(), 0);
        // EntryDelegate returns the list's entry delegate, whose image list the indexes must fit.
        const TEntryItemDelegate* d = EntryDelegate(list);
        ASSERT_NE(d->Images, nullptr) << grouping;
        EXPECT_GT(d->Images->Count(), 0);
        for (int row = 0; row < list->count(); ++row) {
            const TEntry* e = page->EntryOfRow(row);
            // Grouping 2 takes RF_GetCategoryImageIndex of the entry type; grouping 1 takes
            // RF_GetRiskLevelImageIndex of the risk level.
            const int expected =
                grouping == 2 ? RF_GetCategoryImageIndex(e->EntryType) : RF_GetRiskLevelImageIndex(e->RiskLevel);
            EXPECT_EQ(EntryItemImage(list, row), expected) << "grouping " << grouping << " row " << row;
            EXPECT_LT(EntryItemImage(list, row), d->Images->Count());
        }
    }
    // The widest key decides how far the list scrolls: its end can be scrolled into view.
    GroupBy(*page, 0);
    int widest = 0;
    for (int row = 0; row < list->count(); ++row)
        widest = std::max(widest, RF_GetEntryLinesWidth(services, list->font(), page->EntryOfRow(row)));
    ASSERT_GT(widest, list->viewport()->width()) << "the machine has a line longer than the list";
    for (int row = 0; row < list->count(); row += 4) { // every item is drawn once
        list->scrollToItem(list->item(row));
        list->viewport()->grab();
        QApplication::processEvents();
    }
    QApplication::processEvents();
    const TEntryItemDelegate* d = EntryDelegate(list);
    // Scroll range plus visible width must reach the text offset plus the widest line; for
    // example, offset 40 and widest 900 in a 600-pixel viewport need a maximum of at least 340.
    EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(), d->TextOffset + widest);
    // The horizontal bar shows, because the widest line is wider than the viewport.
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
}

// Type-ahead gathers keys into one text only while they come within the interval, searches only
// from the second key on, and clears the selection when nothing matches.
TEST_F(RegFixPageTest, TypeAheadTakesATypedPrefixWithinTheInterval)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    GroupBy(*page, 0);
    QListWidget* list = page->PListBoxRegItems;
    // The page's clock is replaced by now, captured by reference, so the test moves time forward
    // by hand instead of sleeping.
    std::int64_t now = 1'000'000;
    page->TypeAheadClock = [&] { return now; };
    // The rows whose entry begins with a text (the key path without its outer backslashes).
    auto firstMatch = [&](const QString& text, int from) {
        auto begins = [&](int row) {
            const TEntry* e = page->EntryOfRow(row);
            QString path = e->KeyPath;
            while (path.startsWith(u'\\'))
                path.remove(0, 1);
            for (const QString& f : {path, e->ValueName, e->ValueData, e->InvalidSubString})
                if (f.startsWith(text, Qt::CaseInsensitive))
                    return true;
            return false;
        };
        for (int row = from; row < list->count(); ++row)
            if (begins(row))
                return row;
        for (int row = from; row >= 0; --row)
            if (begins(row))
                return row;
        return -1;
    };
    // The rows selected right now, in order; the steps expect either no row or one row alone.
    auto selectedRows = [&] {
        std::vector<int> rows;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected())
                rows.push_back(row);
        return rows;
    };
    const QString prefix = QStringLiteral("so"); // "Software\..." begins most keys
    ASSERT_GE(firstMatch(prefix, 0), 0);

    struct TStep
    {
        const char* name;
        QString keys;
        std::int64_t pauseMs; ///< before the first key of the step
        int expected;         ///< the row highlighted alone afterwards; -2: as before, -1: none
    };
    // Keys come 10 ms apart. The second key arrives 1990 ms after the first and joins it; the
    // third comes 2011 ms after the second and begins a new text. "zq" begins no entry, so the
    // selection is cleared.
    const std::vector<TStep> steps = {
        {"one character searches nothing", prefix.left(1), 0, -2},
        {"the second one within the interval finds", prefix.mid(1), 1980, firstMatch(prefix, 0)},
        {"a pause starts a new text: one character again", prefix.left(1), 2001, -2},
        {"no entry begins with it: nothing stays highlighted", QStringLiteral("zq"), 100, -1},
    };
    // Starting with nothing selected makes the "as before" of the first step mean no row at all.
    list->clearSelection();
    for (const TStep& s : steps) {
        const std::vector<int> before = selectedRows();
        // The pause is added before the step's first key; the 10 ms after each key is counted into
        // the next gap.
        now += s.pauseMs;
        for (const QChar c : s.keys) {
            // Only Latin-1 characters are typed, which the prefixes here all are.
            QTest::keyClick(list, c.toLatin1());
            now += 10;
        }
        // -2 compares with the rows selected before the step; -1 expects no row selected; any
        // other value is the one row that must be selected alone.
        if (s.expected == -2)
            EXPECT_EQ(selectedRows(), before) << s.name;
        else if (s.expected == -1)
            EXPECT_TRUE(selectedRows().empty()) << s.name;
        else
            EXPECT_EQ(selectedRows(), std::vector<int>{s.expected}) << s.name;
    }
    // A text only a late entry begins with finds that item, typed key by key. The entries' order
    // within a group follows the scan threads, so the row is looked for rather than assumed last.
    QString lastName;
    int lastRow = -1;
    // Walks up from the last row and takes the first value name of three or more characters whose
    // first match from row 0 is its own row, so no earlier row begins with that name.
    for (int row = list->count() - 1; row > 0 && lastRow < 0; --row) {
        const QString name = page->EntryOfRow(row)->ValueName;
        if (name.size() >= 3 && firstMatch(name, 0) == row) {
            lastName = name;
            lastRow = row;
        }
    }
    // Row 0 is never taken, so a pass proves the search moved down the list.
    ASSERT_GT(lastRow, 0) << "some later entry has a value name of its own";
    // 5000 ms is past the interval, so the keys below start a new text.
    now += 5000;
    list->clearSelection();
    for (const QChar c : lastName)
        (void)page->TypeAheadKey(c);
    EXPECT_EQ(selectedRows(), std::vector<int>{lastRow});
    EXPECT_EQ(list->currentRow(), lastRow);
    // The real clock is put back so no later call reads this test's captured variable.
    page->TypeAheadClock = nullptr;
}

// A space typed while a text is being typed joins the text and toggles no entry; after the
// interval, or as a first key, Space toggles the current entry.
TEST_F(RegFixPageTest, ASpaceWithinTheTypeAheadIntervalIsTypedAndToggleNothing)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    GroupBy(*page, 0);
    QListWidget* list = page->PListBoxRegItems;
    ASSERT_GT(list->count(), 1);
    std::int64_t now = 1'000'000;
    page->TypeAheadClock = [&] { return now; };
    // Snapshot of every row's checked state, compared as a whole before and after the typing.
    auto checkStates = [&] {
        std::vector<bool> states;
        for (int row = 0; row < list->count(); ++row)
            states.push_back(page->EntryOfRow(row)->Checked);
        return states;
    };
    // Keys go 50 ms apart, so the whole text stays within the interval; spaces go as Key_Space so
    // they reach the same handler as a toggling Space.
    auto type = [&](const QString& keys) {
        for (const QChar c : keys) {
            if (c == u' ')
                QTest::keyClick(list, Qt::Key_Space);
            else
                QTest::keyClick(list, c.toLatin1());
            now += 50;
        }
    };
    list->setCurrentRow(0);
    const std::vector<bool> before = checkStates();
    // The text contains a space after its first word; if that space toggled an entry, the snapshot
    // would change.
    type(QStringLiteral("software\\microsoft\\windows nt"));
    EXPECT_EQ(checkStates(), before) << "the space belongs to the typed text";
    // After the interval no text is being typed: Space toggles the highlighted entry.
    now += TCVN_RegFix::kTypeAheadIntervalMs + 1;
    list->setCurrentRow(1);
    TEntry* second = page->EntryOfRow(1);
    const bool was = second->Checked;
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(second->Checked, !was);
    // A space typed as the first key of a text is a toggle as well, and starts no text.
    now += 10;
    // The previous Space started no text, so 10 ms later a Space is again a first key and toggles
    // the entry back.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(second->Checked, was);
    page->TypeAheadClock = nullptr;
}

// An 8-bit status text reaches the same line as a wide one: 0 the first, 1 the second, any other
// number the third; the system's code page is read.
TEST_F(RegFixPageTest, AnEightBitStatusTextGoesToItsLine)
{
    auto page = MakePage(services);
    const struct
    {
        int Line;
        int Shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
    for (const auto& c : cases) {
        // The text carries a non-ASCII letter, so the 8-bit round trip through the local code page
        // is exercised, not just ASCII.
        const QString text = QStringLiteral("Schl\u00FCssel %1").arg(c.Line);
        page->SetStatusTextA(c.Line, text.toLocal8Bit());
        EXPECT_EQ(page->Status->Text(c.Shown), text) << c.Line;
    }
}

// A very long status text must not raise the page's minimum width; the label keeps the whole text
// and offers it as its tool tip.
TEST_F(RegFixPageTest, ALongStatusLineIsShortenedAndNeverWidensThePage)
{
    auto page = MakePage(services, 900, 640);
    QApplication::processEvents();
    // The layout's minimum width before the long texts, as the upper bound for the checks below.
    const int before = page->layout()->minimumSize().width();
    // A drive followed by 40 copies of the same folder name, joined with backslashes, far wider
    // than the page.
    const QString path = QStringLiteral("C:\\") + QStringList(40, QStringLiteral("a-long-folder-name")).join(u'\\');
    for (int line : {0, 1, 2})
        page->Status->SetStatusText(line, path);
    QApplication::processEvents();
    // The layout's minimum width may stay or shrink, but never grow.
    EXPECT_LE(page->layout()->minimumSize().width(), before);
    // The page's own hint may not exceed the larger of the earlier layout width and the page's set
    // minimum width.
    EXPECT_LE(page->minimumSizeHint().width(), std::max(before, page->minimumWidth()));
    EXPECT_EQ(page->Status->Text(2), path) << "the text itself is kept";
    EXPECT_EQ(page->Status->LblStatus3->toolTip(), path);
}

// In a wide window every group caption fits on one line with no horizontal bar; each grouping
// opens on its first non-empty group; a narrower window narrows the group list down to its floor.
TEST_F(RegFixPageTest, GroupListFitsItsCaptionsScalesWithTheWindowAndOpensOnTheFirstGroup)
{
    auto page = MakePage(services, 1300, 700);
    ASSERT_TRUE(ScanAll(*page));
    // After the scan the selected group index is 0.
    EXPECT_EQ(page->iGroupSelectedIndex, 0) << "the review opens on the first group";
    const QFontMetrics fm(page->PListBoxGroups->font());
    for (int grouping = 1; grouping < 6; ++grouping) {
        GroupBy(*page, grouping);
        const TEntriesGroup* shown = page->GetGroupEntries(page->iGroupSelectedIndex);
        ASSERT_NE(shown, nullptr);
        // After each change of grouping, the selection is the index FirstGroupWithEntries reports,
        // and that group is not empty.
        EXPECT_EQ(page->iGroupSelectedIndex, page->FirstGroupWithEntries()) << "grouping " << grouping;
        EXPECT_GT(shown->GetCount(), 0) << "grouping " << grouping;
        EXPECT_EQ(page->PListBoxRegItems->count(), shown->GetCount()) << "grouping " << grouping;
        int widest = 0;
        for (int g = 0; g < page->PListBoxGroups->GetItemCount(); ++g)
            widest = std::max(widest, fm.horizontalAdvance(page->GroupItemCaption(g)));
        // Wide window: every caption fits on one line beside the check box and the image.
        EXPECT_GE(page->PListBoxGroups->viewport()->width(), widest + 20 + 32) << "grouping " << grouping;
        // Horizontal scrolling is switched off for the group list, not merely unneeded.
        EXPECT_EQ(page->PListBoxGroups->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(page->PListBoxGroups->horizontalScrollBar()->isVisible());
    }
    const int wide = page->FltPanGroups->width();
    // Shrinking from 1300 to 650 pixels wide must narrow the group panel.
    page->resize(650, 600);
    QApplication::processEvents();
    EXPECT_LT(page->FltPanGroups->width(), wide) << "a narrower window narrows the group list";
    // The group panel never goes below kGroupListMinWidth, and the entry panel keeps at least 50
    // pixels.
    EXPECT_GE(page->FltPanGroups->width(), kGroupListMinWidth);
    EXPECT_GE(page->FltPanRegEntries->width(), 50);
}

// Value and key lines read as sentences: no dangling "=", no "value(Default)", an empty default
// value worded in one fixed way, named values shown as "name = data", and no space between "]" and
// "\" in key lines.
TEST_F(RegFixPageTest, LinesJoinTheirTextsAsSentences)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    // A value line is the five parts of RF_GetEntryValueLineParts joined with no separator, the
    // way the list shows them.
    auto valueLine = [this](TEntry* e) {
        const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, e);
        return d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix;
    };
    int emptyDefault = 0, namedPath = 0, keyLines = 0;
    // Every entry type is visited; EntryList returns null for a type with no list, which is
    // skipped.
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntries* l = page->Engine()->EntryList(TEntryType(c)))
            for (void* p : *l) {
                auto* e = static_cast<TEntry*>(p);
                const QString line = valueLine(e);
                // After trimming, no line may end in "=", so an empty value never shows as a bare
                // "name =".
                EXPECT_FALSE(line.trimmed().endsWith(u'=')) << line.toStdString();
                EXPECT_FALSE(line.contains(QStringLiteral("value(Default)"))) << line.toStdString();
                // Any line that begins with text 6 must be exactly text 6, ": " and text 267; such
                // lines are counted.
                if (line.startsWith(RF_TextI(services, 6))) {
                    EXPECT_EQ(line, RF_TextI(services, 6) + QStringLiteral(": ") + RF_TextI(services, 267));
                    ++emptyDefault;
                }
                // A value named Path with data must read "Path = " followed by the data.
                if (e->ValueName == QStringLiteral("Path") && !e->ValueData.isEmpty()) {
                    EXPECT_TRUE(line.contains(QStringLiteral("Path = ") + e->ValueData)) << line.toStdString();
                    ++namedPath;
                }
                const QString key = RF_GetEntryKeyLineText(services, e);
                // Key lines may contain "]\" but never "] \"; the closing-bracket form is counted
                // so the loop proves it occurs at all.
                EXPECT_FALSE(key.contains(QStringLiteral("] \\"))) << key.toStdString();
                keyLines += key.contains(QStringLiteral("]\\")) ? 1 : 0;
            }
    // Each counted form must occur at least once, or the checks above would have tested nothing.
    EXPECT_GT(namedPath, 0);
    EXPECT_GT(keyLines, 0);
    EXPECT_GT(emptyDefault, 0);
    // Status texts joined from two language texts.
    const std::pair<QString, QString> joins[] = {
        {JoinSentences(QStringLiteral("Scanning the registry"), QStringLiteral("Please wait...")),
         QStringLiteral("Scanning the registry. Please wait...")},
        {JoinSentences(QStringLiteral("Done."), QStringLiteral("Next")), QStringLiteral("Done. Next")},
        {JoinSentences(QStringLiteral("Scanning:"), QStringLiteral("x")), QStringLiteral("Scanning: x")},
        {JoinSentences(QString(), QStringLiteral("x")), QStringLiteral("x")},
    };
    // JoinSentences adds ". " after a text with no end mark, a single space after "." or ":", and
    // gives the second text alone when the first is empty.
    for (const auto& [got, want] : joins)
        EXPECT_EQ(got, want);
}

// While the message for an empty choice is on screen, the step bar still shows step 1, and
// afterwards the page stays idle on step 1.
TEST_F(RegFixPageTest, NextWithoutACategoryKeepsTheStepBarOnStepOneBehindTheMessage)
{
    auto page = MakePage(services);
    page->ChBoxSelAll->setChecked(false);
    page->ChBoxSelAllChange();
    int stepAtMessage = 0;
    // The hook runs while the message is asked, so it records the step shown at that moment and
    // answers OK; the previous hook is kept to be put back.
    const TMsgBoxAnswerHook previous = SetMsgBoxAnswerHook([&](const TMsgBoxRequest&) -> std::optional<TMsgBoxAnswer> {
        stepAtMessage = page->iCurrentStep;
        return TMsgBoxAnswer(IDOK);
    });
    page->BitBtnNextClick();
    // The earlier hook is put back at once so later requests reach the fixture's answers again.
    SetMsgBoxAnswerHook(previous);
    EXPECT_EQ(stepAtMessage, 1);
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_FALSE(page->bBusy);
}

// Closing the window during a scan first stops the scan; the window closes by itself once the scan
// has stopped, and the status then says it stopped, not that it is complete.
TEST_F(RegFixPageTest, ClosingTheWindowDuringAScanStopsTheScanAndCloses)
{
    QWidget window;
    // The page's window is this local widget, shown so that its closing can be observed.
    services.Shell().hMainWnd = &window;
    window.show();
    auto page = MakePage(services);
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    // Right after Next the page is still busy: the scan runs on while the event loop turns.
    ASSERT_TRUE(page->bBusy);
    // While it runs the header does not say the registry is scanned.
    EXPECT_EQ(page->LabelInnerStep2->text(), RF_TextI(services, 1801));
    // GetCanClose refuses while busy; the test waits below for the window to close with no further
    // call of its own.
    EXPECT_FALSE(page->GetCanClose()) << "the close waits for the scan to stop";
    // Up to 20 seconds for the scan to stop and the window to hide.
    ASSERT_TRUE(PumpUntil([&] { return !window.isVisible(); }, 20000)) << "the window closes once the scan stopped";
    EXPECT_FALSE(page->bBusy);
    EXPECT_TRUE(page->GetCanClose());
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1800)) << "a stopped scan is not complete";
    EXPECT_NE(page->LabelInnerStep2->text(), RF_TextI(services, 1801));
    // Cleared before window goes out of scope.
    services.Shell().hMainWnd = nullptr;
}

// Turning the undo file off warns at once and swaps the warning text; a correction without an undo
// file asks exactly once, and only Yes corrects.
TEST_F(RegFixPageTest, UncheckingTheUndoFileWarnsAndAFixWithoutOneAsksOnce)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->BitBtnNextClick(); // step 3
    // Step 3 opens with warning text 27.
    ASSERT_EQ(page->StaticTextFixWarning->text(), RF_TextI(services, 27));
    const std::size_t before = m_answers->Requests().size();
    // click rather than setChecked, so the handler for a user's click runs and raises its warning.
    page->ChBoxSaveUndo->click();
    ASSERT_EQ(m_answers->Requests().size(), before + 1);
    EXPECT_EQ(m_answers->Requests().back().Text, RF_TextM(services, 1800));
    // With the undo file off, the warning shows text 1802.
    EXPECT_EQ(page->StaticTextFixWarning->text(), RF_TextI(services, 1802)) << "no word of an undo file taking it back";
    // The engine's NeedBackup follows the box.
    EXPECT_FALSE(page->Engine()->NeedBackup);

    const int found = page->Engine()->GetTotalEntriesCount();
    struct TAnswer
    {
        int answer;
        bool fixed;
    };
    // NO first, then YES, on the same page: after NO the page stays on step 3, so the second Next
    // asks again.
    for (const TAnswer& a : {TAnswer{IDNO, false}, TAnswer{IDYES, true}}) {
        const std::size_t asked = m_answers->Requests().size();
        m_answers->Push(TMsgBoxAnswer(a.answer));
        page->BitBtnNextClick(); // the fix
        std::size_t questions = 0;
        // Only requests made since this round began are counted, and only those with text 1801.
        for (std::size_t i = asked; i < m_answers->Requests().size(); ++i)
            questions += m_answers->Requests()[i].Text == RF_TextM(services, 1801) ? 1 : 0;
        EXPECT_EQ(questions, 1u) << "answer " << a.answer;
        EXPECT_EQ(page->bFixDone, a.fixed);
        // The entry count falls exactly when the round's correction ran.
        EXPECT_EQ(page->Engine()->GetTotalEntriesCount() < found, a.fixed);
    }
    // Checked again: the text and the undo file are back.
    page->BitBtnBackClick();
    // Back to step 2 and Next again rebuild step 3; afterwards the box and NeedBackup must agree
    // again.
    page->BitBtnNextClick();
    EXPECT_TRUE(page->ChBoxSaveUndo->isChecked() == page->Engine()->NeedBackup);
}

// Going back and forth between steps 2 and 3 keeps both wizard buttons at the width they had after
// the scan, and step 1 clears the status counts.
TEST_F(RegFixPageTest, TheWizardButtonsKeepTheirWidthsAndStepOneForgetsTheCounts)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    QApplication::processEvents();
    const int back = page->Wizard->BitBtnBack->width();
    const int next = page->Wizard->BitBtnNext->width();
    // Four rounds, so that a width that creeps a little on each change would show.
    for (int round = 0; round < 4; ++round) {
        page->BitBtnNextClick(); // step 3
        page->BitBtnBackClick(); // step 2
        QApplication::processEvents();
        EXPECT_EQ(page->Wizard->BitBtnBack->width(), back) << "round " << round;
        EXPECT_EQ(page->Wizard->BitBtnNext->width(), next) << "round " << round;
    }
    // From step 2 a single Back reaches step 1.
    page->BitBtnBackClick(); // step 1: the found entries are gone, and their counts too
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_TRUE(page->Status->Text(0).isEmpty());
    EXPECT_TRUE(page->Status->Text(1).isEmpty());
}

// With hive files the machine cannot write, found entries are still listed and counted, the user's
// choice about read-only entries comes back after the pass, and the correction refuses naming the
// reason.
TEST_F(RegFixPageTest, AReadOnlyMachineShowsWhatWasFoundRecordsItAndTheFixSaysWhyItRefuses)
{
    // The hive files may not be written: the machine opens read-only and no key can be corrected.
    // Hiding the entries that cannot be corrected would hide them all: they are listed (read-only),
    // counted as found, and the fix refuses with the reason.
    TMachine::Close();
    // Hives missing on this machine are skipped; only the existing ones lose their write rights.
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        const QString file = m_machine->Path() + u'/' + QLatin1String(hive);
        if (QFile::exists(file)) {
            // Only read rights for owner and group are left, so the hive files cannot be written.
            ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
    }
    TMachine::Open(m_machine->Path());
    // The registry must report a non-empty reason for being read-only.
    const QString reason = TMachine::Current().Registry().ReadOnlyReason();
    ASSERT_FALSE(reason.isEmpty());
    auto page = MakePage(services);
    // The page starts with ShowReadOnlyEntries false, that is, with such entries hidden.
    ASSERT_FALSE(page->Engine()->ShowReadOnlyEntries) << "entries that cannot be corrected are hidden";
    ASSERT_TRUE(ScanAll(*page));
    const int found = page->Engine()->GetTotalEntriesCount();
    EXPECT_GT(found, 0);
    // Nothing is counted as hidden, though the user's setting would hide read-only entries.
    EXPECT_EQ(page->Engine()->iHiddenReadOnlyEntries, 0);
    EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextI(services, 45), {found}));
    EXPECT_TRUE(page->Status->Text(2).isEmpty()) << page->Status->Text(2).toStdString();
    // RF_Settings keeps the found count in LastScanEntriesFound, the value the home page reads.
    EXPECT_EQ(RF_Settings(services).LastScanEntriesFound, found) << "the home page records what was found";
    // After the pass ShowReadOnlyEntries is back to false.
    EXPECT_FALSE(page->Engine()->ShowReadOnlyEntries) << "the user's choice is back after the pass";
    // Checked by the user, the entries reach the fix, which changes nothing and says why.
    for (int i = 0; i < page->PListBoxGroups->GetItemCount(); ++i)
        page->SetGroupEntriesChecked(i, true);
    // Checking every group puts at least one entry into the correction.
    EXPECT_GT(page->Engine()->GetTotalCheckedEntriesCount(), 0);
    page->BitBtnNextClick(); // step 3
    const std::size_t before = m_answers->Requests().size();
    page->BitBtnNextClick(); // the fix
    // The correction may run past the event loop's current turn, so the test waits until the page
    // is no longer busy.
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy; }));
    // Nothing was corrected.
    EXPECT_EQ(page->iModifyCheckedOK, 0);
    bool told = false;
    for (std::size_t i = before; i < m_answers->Requests().size(); ++i)
        told = told || m_answers->Requests()[i].Text.contains(reason.section(u'\n', 0, 0));
    EXPECT_TRUE(told) << "the refusal names the reason";
}

// The question at the found-entry limit carries its check box caption, help context 910,
// OK/Ignore/Help buttons and a two-part text; Ignore with the box checked lets the scan go on.
TEST_F(RegFixPageTest, TheFoundEntryLimitAsksWithItsButtonsTextsAndHelp)
{
    auto page = MakePage(services);
    // A limit of 3 entries, switched on, so the question comes early in the scan.
    page->Engine()->iWarningTotalFoundEntries = 3;
    page->Engine()->bWarningTotalFoundEntries = true;
    // The Ignore caption is set before the scan; afterwards it must be text 165, so the page sets
    // it itself.
    MsgDlgUsrBtnCaptions[std::size_t(TUsrMsgDlgBtn::mbuIgnore)] = QStringLiteral("&Ignore");
    // Starts true, so the final check passes only if the hook read false during the question.
    bool helpClosesDuringTheQuestion = true;
    const TMsgBoxAnswerHook previous =
        SetMsgBoxAnswerHook([&](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            // The question is told apart by its check box caption and by a help context other than
            // 50.
            if (!r.CheckBoxCaption.isEmpty() && r.HelpContext != 50) { // not the end-of-scan hint
                helpClosesDuringTheQuestion = MsgDlgUsrHelpCloses;
                EXPECT_EQ(r.CheckBoxCaption, RF_TextM(services, 61));
                EXPECT_EQ(r.HelpContext, 910u);
                EXPECT_EQ(
                    r.Style,
                    (TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuOK, TUsrMsgDlgBtn::mbuIgnore, TUsrMsgDlgBtn::mbuHelp}.Word()));
                const QString second =
                    FormatWinW(RF_TextM(services, 60), {RF_TextI(services, 90), RF_TextI(services, 165)});
                // The first part is message 59 with 3 and 3; after a blank line comes message 60
                // filled with texts 90 and 165.
                EXPECT_EQ(r.Text, FormatWinW(RF_TextM(services, 59), {3, 3}) + QStringLiteral("\r\n\r\n") + second);
                // Hotkey ampersands are stripped from the whole text.
                EXPECT_FALSE(r.Text.contains(u'&'));
                // Ignore with the box checked: the scan goes on, and the limit stays switched on.
                TMsgBoxAnswer go(static_cast<int>(TUsrMsgDlgBtn::mbuIgnore));
                go.CheckBoxState = true;
                return go;
            }
            return TMsgBoxAnswer(IDOK);
        });
    ASSERT_TRUE(ScanAll(*page));
    SetMsgBoxAnswerHook(previous);
    EXPECT_FALSE(helpClosesDuringTheQuestion) << "Help shows the topic and leaves the question open";
    EXPECT_EQ(MsgDlgUsrBtnCaptions[std::size_t(TUsrMsgDlgBtn::mbuIgnore)], RF_TextI(services, 165));
    // The scan went on past 3 entries after Ignore.
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 3) << "Ignore goes on scanning";
}

// A scan stopped at the limit, by OK or by an automatic scan, shows as stopped. The count's line
// says "stopped at the limit" only while the list still holds exactly the limit.
TEST_F(RegFixPageTest, AScanEndedByTheFoundEntryLimitIsShownAsStoppedAtTheLimit)
{
    // Stopped by the user at the limit's question (OK), or at once in an automatic scan: the status
    // says the scan stopped, not that it is complete.
    for (const bool automatic : {false, true}) {
        // A fresh page for each round, so the second round is not started from the first one's
        // state.
        auto page = MakePage(services);
        page->Engine()->iWarningTotalFoundEntries = 3;
        page->Engine()->bWarningTotalFoundEntries = true;
        page->Engine()->bAutoScan = automatic;
        // The end-of-scan hint is turned off, so the only question asked is the limit's.
        page->bShowWarningOnEndScan = false;
        const TMsgBoxAnswerHook previous =
            SetMsgBoxAnswerHook([](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
                if (r.HelpContext == 910) // the limit's question: OK stops the scan
                    return TMsgBoxAnswer(static_cast<int>(TUsrMsgDlgBtn::mbuOK));
                return TMsgBoxAnswer(IDOK);
            });
        ASSERT_TRUE(ScanAll(*page));
        SetMsgBoxAnswerHook(previous);
        // Exactly 3 entries: the scan stopped at the limit.
        ASSERT_EQ(page->Engine()->GetTotalEntriesCount(), 3) << automatic;
        EXPECT_TRUE(page->Engine()->bStoppedAtLimit) << automatic;
        EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1800)) << automatic;
        EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextI(services, 227), {3})) << automatic;
        // The stop explains the count only while the list still holds as many entries as the limit:
        // once a fix (here: one confirmed entry) took some away, the count stands alone.
        page->RefreshStatusLines();
        EXPECT_EQ(page->Status->Text(0), FormatWinW(RF_TextI(services, 227), {3})) << automatic;
        TEntry* e = nullptr;
        // The first entry of the first non-empty list, whichever type it belongs to.
        for (int c = 0; c < EntryTypeCount && !e; ++c)
            if (TEntries* list = page->Engine()->EntryList(TEntryType(c)); list && list->GetCount() > 0)
                e = static_cast<TEntry*>(list->GetItem(0));
        ASSERT_NE(e, nullptr);
        // OnEntryRemoved comes before RemoveEntry, the order the correction uses: it reports an
        // entry before it is freed.
        page->Engine()->OnEntryRemoved(e);
        page->Engine()->RemoveEntry(e);
        page->RefreshStatusLines();
        EXPECT_EQ(page->Status->Text(0), FormatWinW(RF_TextI(services, 45), {2})) << automatic;
    }
}

// Closed by its close button, the limit dialog lets the scan go on with the check box left as it
// was. With no window active, the agent receives two type-5 messages: the limit text, then text
// 188.
TEST_F(RegFixPageTest, TheLimitDialogClosedByItsCloseButtonLetsTheScanGoOnAndTheAgentHearsOfIt)
{
    auto page = MakePage(services);
    page->Engine()->iWarningTotalFoundEntries = 3;
    page->Engine()->bWarningTotalFoundEntries = true;
    page->bShowWarningOnEndScan = false;
    // The agent server must be listening before the scan starts, or its messages could not be
    // received.
    TAgentServer agent;
    ASSERT_TRUE(agent.Listen());
    // The limit's question is the real dialog; everything else is answered.
    const TMsgBoxAnswerHook previous = SetMsgBoxAnswerHook([](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
        // nullopt lets the limit question open the real dialog; every other request is answered
        // with OK.
        if (r.HelpContext == 910)
            return std::nullopt;
        return TMsgBoxAnswer(IDOK);
    });
    int shown = 0;
    // The script runs on each dialog shown; it counts the dialog, checks that it has its check
    // box, and keeps a picture.
    const TDialogScript script = SetDialogScript([&](QDialog& d) {
        ++shown;
        EXPECT_NE(d.findChild<QCheckBox*>(QStringLiteral("CheckBox")), nullptr);
        EXPECT_TRUE(d.grab().save(ShotPath(QStringLiteral("regfix-limit-dialog.png"))));
        // Nobody looks at the program: the agent tells the user.
        QApplication::setActiveWindow(nullptr);
        d.close(); // the title bar's close button
    });
    // No window is active when the scan starts either.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(ScanAll(*page));
    SetDialogScript(script);
    SetMsgBoxAnswerHook(previous);
    // Exactly one dialog was shown.
    EXPECT_EQ(shown, 1);
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 3) << "the close button lets the scan go on";
    // The limit stays at 3: closing the dialog left its box checked.
    EXPECT_EQ(page->Engine()->iWarningTotalFoundEntries, 3) << "the box stayed checked";
    const auto got = agent.Messages();
    std::vector<QByteArray> texts;
    // Only messages of type 5 are kept, in the order they arrived.
    for (const auto& [type, text] : got)
        if (type == 5)
            texts.push_back(text);
    // Both texts are compared as UTF-8: message 59 with 3 and 3, then text 188.
    const std::vector<QByteArray> expected = {FormatWinW(RF_TextM(services, 59), {3, 3}).toUtf8(),
                                              RF_TextI(services, 188).toUtf8()};
    EXPECT_EQ(texts, expected);
}

// After a scan a hint tells what to do next; unchecking its box turns it off, stores that at once,
// and the next scan asks nothing.
TEST_F(RegFixPageTest, TheEndOfScanHintSaysWhatToDoNextAndCanBeTurnedOff)
{
    auto page = MakePage(services);
    // The limit is off, so the hint is the only question asked during the scan.
    page->Engine()->bWarningTotalFoundEntries = false;
    ASSERT_TRUE(page->bShowWarningOnEndScan);
    // OK with the box unchecked turns the hint off; it is queued before the scan asks.
    TMsgBoxAnswer ok(static_cast<int>(TUsrMsgDlgBtn::mbuOK));
    ok.CheckBoxState = false;
    m_answers->Push(ok);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    int hints = 0;
    // Only requests with help context 50 are hints; exactly one must occur.
    for (const TMsgBoxRequest& r : m_answers->Requests()) {
        if (r.HelpContext != 50)
            continue;
        ++hints;
        // Message 99 is filled with the word Next; the check box has text 150; the buttons are OK
        // and Help.
        EXPECT_EQ(r.Text, FormatWinW(RF_TextM(services, 99), {QStringLiteral("Next")}));
        EXPECT_EQ(r.CheckBoxCaption, RF_TextI(services, 150));
        EXPECT_EQ(r.Style, (TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuOK, TUsrMsgDlgBtn::mbuHelp}.Word()));
    }
    EXPECT_EQ(hints, 1);
    EXPECT_FALSE(page->bShowWarningOnEndScan);
    // The stored default is true, so only a value written to the settings can make this false.
    EXPECT_FALSE(services.Settings().MainSettings->ReadBool(QStringLiteral("RegFix"),
                                                            QStringLiteral("ShowWarningOnEndScan"), true))
        << "the choice is kept at once";
    // The next scan asks nothing.
    page->BitBtnBackClick();
    QApplication::processEvents();
    // Only requests after this point are checked for a hint.
    const std::size_t before = m_answers->Requests().size();
    ASSERT_TRUE(ScanAll(*page));
    for (std::size_t i = before; i < m_answers->Requests().size(); ++i)
        EXPECT_NE(m_answers->Requests()[i].HelpContext, 50u);
}

// The hint opens as a real dialog for a picture; its check box starts checked, its text names
// Next, and closing it leaves the hint on.
TEST_F(RegFixPageTest, PictureOfTheEndOfScanHintForReview)
{
    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    const TMsgBoxAnswerHook previous = SetMsgBoxAnswerHook([](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
        // nullopt lets only the hint open the real dialog; other requests are answered with OK.
        if (r.HelpContext == 50)
            return std::nullopt;
        return TMsgBoxAnswer(IDOK);
    });
    QString shownText;
    const TDialogScript script = SetDialogScript([&](QDialog& d) {
        EXPECT_TRUE(d.grab().save(ShotPath(QStringLiteral("regfix-end-of-scan.png"))));
        // The message label is looked up by its object name; if it is missing, shownText stays
        // empty and the check below fails.
        if (auto* label = d.findChild<QLabel*>(QStringLiteral("Message")))
            shownText = label->text();
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("CheckBox"));
        ASSERT_NE(box, nullptr);
        // The box starts checked, meaning the hint is still on.
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->text().isEmpty());
        // close ends the dialog with no button; the hint stays on, as the last check shows.
        d.close();
    });
    ASSERT_TRUE(ScanAll(*page));
    SetDialogScript(script);
    SetMsgBoxAnswerHook(previous);
    EXPECT_TRUE(shownText.contains(QStringLiteral("Next"))) << shownText.toStdString();
    EXPECT_TRUE(page->bShowWarningOnEndScan);
}

/// The user's rights and the system's release for the life of the object.
class TScopedSystem
{
public:
    // Keeps the current UserIsAdmin and WinVersionId and sets the given values until the object is
    // destroyed.
    TScopedSystem(bool admin, TWinVersionId version) : m_admin(UserIsAdmin), m_version(WinVersionId)
    {
        UserIsAdmin = admin;
        WinVersionId = version;
    }
    // Puts both globals back, even when a failed ASSERT leaves the scope early.
    ~TScopedSystem()
    {
        UserIsAdmin = m_admin;
        WinVersionId = m_version;
    }
    // Copying is deleted, so the saved values are put back exactly once.
    TScopedSystem(const TScopedSystem&) = delete;
    TScopedSystem& operator=(const TScopedSystem&) = delete;

private:
    // Value of UserIsAdmin when the object was made.
    bool m_admin;
    // Value of WinVersionId when the object was made.
    TWinVersionId m_version;
};

// Which step-1 options show and are enabled depends on administrator rights and the system's
// release; Next keeps only what is allowed.
TEST_F(RegFixPageTest, StepOneOffersWhatTheUserAndTheSystemAllow)
{
    struct TCase
    {
        const char* name;
        bool admin;
        TWinVersionId version;
        bool allUsersEnabled;
        bool backupShown;
        bool autoShown;
        int autoCaption;
    };
    // A non-administrator cannot choose all users. wv2003 shows automatic backup caption 366, the
    // others 364. wvME hides automatic backup. wv2008 hides both backup options.
    const TCase cases[] = {
        {"admin-10", true, TWinVersionId::wv10, true, true, true, 364},
        {"user-10", false, TWinVersionId::wv10, false, true, true, 364},
        {"admin-2003", true, TWinVersionId::wv2003, true, true, true, 366},
        {"admin-ME", true, TWinVersionId::wvME, true, true, false, 364},
        {"admin-2008", true, TWinVersionId::wv2008, true, false, false, 364},
    };
    for (const TCase& c : cases) {
        // SCOPED_TRACE adds the case name to every failure in this pass of the loop.
        SCOPED_TRACE(c.name);
        // Lives for the loop body only, so each case starts from the values it saved.
        TScopedSystem system(c.admin, c.version);
        auto page = MakePage(services, 900, 700);
        // A fixed day of last backup, a request for an automatic backup and a request for all
        // users' hives, all set after the page is made.
        RF_Settings(services).DateLastFullBackup = QDate(2024, 3, 7);
        RF_Settings(services).AutoCreateSysBackup = true;
        page->Engine()->LoadScanUserHives = true;
        // Runs step 1's setup again, so the settings just written are read.
        page->InitializeSelCategoriesPage();
        auto* details = page->SpkExpandPanelScanOpt->findChild<QWidget*>(QStringLiteral("ScanOptDetails"));
        ASSERT_NE(details, nullptr);
        // The details widget is shown by hand, since isVisible is true only when every ancestor is
        // shown too.
        details->show();
        QApplication::processEvents();
        EXPECT_EQ(page->RBScanAllUsr->isEnabled(), c.allUsersEnabled);
        // Enabled and checked go together: a non-administrator gets the option neither enabled nor
        // checked.
        EXPECT_EQ(page->RBScanAllUsr->isChecked(), c.allUsersEnabled) << "a user who is no administrator scans alone";
        // The options summary names the all-users text, without hotkey marks, exactly when it is
        // allowed.
        EXPECT_EQ(page->StaticTextScanOpt->text().contains(StripHotkeyW(RF_TextI(services, 275))), c.allUsersEnabled);
        EXPECT_EQ(page->CBoxPeriodFullRegBackup->isVisible(), c.backupShown);
        EXPECT_EQ(page->ChBoxFullRegBackupAuto->isVisible(), c.autoShown);
        if (c.autoShown) {
            EXPECT_TRUE(page->ChBoxFullRegBackupAuto->isEnabled());
            EXPECT_TRUE(page->ChBoxFullRegBackupAuto->isChecked());
            EXPECT_EQ(page->ChBoxFullRegBackupAuto->text(), RF_TextI(services, c.autoCaption));
            EXPECT_TRUE(page->StaticTextScanOpt->text().contains(StripHotkeyW(RF_TextI(services, c.autoCaption))));
        }
        // The day is written in the locale's short format through text 241, never in the
        // year-month-day form the next check excludes.
        const QString date =
            FormatWinW(RF_TextI(services, 241), {QLocale().toString(QDate(2024, 3, 7), QLocale::ShortFormat)});
        EXPECT_EQ(page->LabelDateLastBackup->text(), c.backupShown ? date : QString());
        EXPECT_FALSE(page->LabelDateLastBackup->text().contains(QStringLiteral("2024-03-07")));
        ASSERT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-step1-%1.png").arg(QLatin1String(c.name)))));
        // Next takes only what the user may do.
        page->OnScanOptionChange();
        EXPECT_EQ(page->Engine()->LoadScanUserHives, c.allUsersEnabled);
        // Where the automatic option is hidden, AutoCreateSysBackup must be turned off.
        if (!c.autoShown) {
            EXPECT_FALSE(RF_Settings(services).AutoCreateSysBackup);
        }
    }
}

// While the scan runs the window title is text 168, " - " and the program title; afterwards it is
// the program title alone.
TEST_F(RegFixPageTest, TheTitleNamesTheScanWhileItRuns)
{
    QWidget window;
    services.Shell().hMainWnd = &window;
    auto page = MakePage(services);
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    // The scan may end before this line runs, so the running title is checked only while the
    // registry scan is still running.
    if (page->bScanRegRunning) {
        EXPECT_EQ(window.windowTitle(), RF_TextI(services, 168) + QStringLiteral(" - ") + services.Shell().wsProgTitle);
    }
    // Waits until neither the page nor either scan is running any more.
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_EQ(window.windowTitle(), services.Shell().wsProgTitle);
    // Cleared before window goes out of scope.
    services.Shell().hMainWnd = nullptr;
}

// After a failed system backup, a question is asked before the scan unless the manual backup is to
// start; No takes the page back to step 1, Yes starts the scan.
TEST_F(RegFixPageTest, AFailedSystemBackupAsksBeforeTheScanAndNoGoesBackToStepOne)
{
    auto page = MakePage(services);
    RF_Settings(services).StartManualSysBackupOnFailedAutomatic = false;
    page->bSysBackupFailed = true;
    // The question is message 122 and message 119, separated by CRLF.
    const QString expected = RF_TextM(services, 122) + QStringLiteral("\r\n") + RF_TextM(services, 119);
    EXPECT_EQ(page->AfterBackupQuestion(), expected);
    RF_Settings(services).StartManualSysBackupOnFailedAutomatic = true;
    // When the manual backup is to start, AfterBackupQuestion returns empty text.
    EXPECT_TRUE(page->AfterBackupQuestion().isEmpty()) << "the user makes the backup by hand";
    RF_Settings(services).StartManualSysBackupOnFailedAutomatic = false;

    // No: nothing is scanned, the page is back on step 1.
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    // FillScanRegistryFor prepares the scan from the checked categories and must succeed.
    ASSERT_TRUE(page->FillScanRegistryFor());
    // Where the backup before a scan leaves the page: on step 2, busy, before the scan.
    auto toStepTwo = [&] {
        page->iCurrentStep = 2;
        page->InitializeRegViewPage();
        page->SpkExpandPanelCategories->hide();
        page->PanelResults->show();
        page->bBusy = true;
        page->bScanRegRunning = true;
        page->bSysBackupFailed = true;
    };
    toStepTwo();
    // IDNO is queued before the call that asks.
    m_answers->Push(TMsgBoxAnswer(IDNO));
    page->OnAfterBackupBeforeScan();
    EXPECT_FALSE(page->bBusy);
    EXPECT_FALSE(page->bScanRegRunning);
    EXPECT_EQ(page->iCurrentStep, 1);
    EXPECT_FALSE(page->SpkExpandPanelCategories->isHidden());
    // No entry was found, and the message asked contains message 122.
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), 0);
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().back().Text.contains(RF_TextM(services, 122)), true);

    // Yes: the scan starts.
    toStepTwo();
    m_answers->Push(TMsgBoxAnswer(IDYES));
    page->OnAfterBackupBeforeScan();
    // After Yes the scan runs through the event loop; the test waits until nothing is running.
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
}

// The stop routines of a running registry pass: the registry one ends it, the folder one leaves
// it alone; neither marks the scan as stopped by the user (only stopping everything does).
TEST_F(RegFixPageTest, StopScanRegEndsTheRegistryPassAndStopScanDirsLeavesIt)
{
    // Stopping the folder pass leaves the registry pass running, StopScanReg ends it, and only
    // StopScanAll sets bScanStopped.
    auto page = MakePage(services);
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    ASSERT_TRUE(page->FillScanRegistryFor());
    TRegFixClass& engine = *page->Engine();
    // The pass runs inside DoScanReg and reports its keys one by one in this thread.
    engine.UseRegThreads = false;
    engine.UseCountRegThreads = false;
    constexpr int kStopAtKey = 5;
    struct TRun
    {
        int keys = 0;
        int keysAfterStop = 0;
    };
    // Takes a stop routine as a member function pointer; it clears the engine, stops on the fifth
    // key, counts every key after it, and unhooks the callback.
    auto run = [&](void (TCVN_RegFix::*Stop)()) {
        TRun r;
        engine.ClearAll();
        engine.OnScanKey = [&](TClassScanReg*) {
            // At key 5 the stop routine runs; from key 6 on, each key is counted as after the
            // stop.
            if (++r.keys == kStopAtKey)
                (page.get()->*Stop)();
            else if (r.keys > kStopAtKey)
                ++r.keysAfterStop;
        };
        // FillAnalyseKeys is called again before each DoScanReg, since ClearAll comes before it.
        engine.FillAnalyseKeys();
        engine.DoScanReg();
        engine.OnScanKey = nullptr;
        return r;
    };
    // The folder stop runs first; its key total is the yardstick for the registry stop.
    const TRun dirsStopped = run(&TCVN_RegFix::StopScanDirs);
    const TRun regStopped = run(&TCVN_RegFix::StopScanReg);
    EXPECT_FALSE(engine.IsRegScanRunning());
    // More than 50 keys in all; for example, 60 keys make 55 after the stop in the folder run, and
    // the registry run must stay under 30.
    ASSERT_GT(dirsStopped.keys, 10 * kStopAtKey) << "the machine has keys enough to tell the two apart";
    EXPECT_GT(dirsStopped.keysAfterStop, 9 * kStopAtKey) << "stopping the folder pass leaves the registry pass";
    EXPECT_LT(regStopped.keys, dirsStopped.keys / 2) << "stopping the registry pass ends it";
    EXPECT_FALSE(page->bScanStopped);
    // Only StopScanAll sets bScanStopped.
    page->StopScanAll();
    EXPECT_TRUE(page->bScanStopped);
}

// The progress reset: position and step counter 0, the normal (not marquee) style, the taskbar
// button without progress; the recorded state stays for the next pass.
TEST_F(RegFixPageTest, ProgressResetClearsCounterAndTaskbarButKeepsTheRecordedState)
{
    // The taskbar list is made for this window; the page reports its progress to it through the
    // services object.
    QWidget window;
    services.Shell().hMainWnd = &window;
    services.Shell().TaskBarList = std::make_unique<TTaskBarList>(WndHandle(&window));
    auto page = MakePage(services);
    TProgressDisplay& progress = *page->Progress;
    struct Row
    {
        std::int64_t count; ///< 0: marquee
        std::uint8_t state;
        int taskbarWhileRunning;
    };
    // One row with a count of 40 and one with none, which gives the marquee; each row pairs the
    // recorded state with the taskbar state expected while running.
    for (const Row& r : {Row{40, 2, TBPF_NORMAL}, Row{0, 1, TBPF_INDETERMINATE}}) {
        SCOPED_TRACE(r.count);
        progress.SetProgressMax(r.count, true);
        EXPECT_EQ(progress.ProgressState(), r.state);
        EXPECT_EQ(services.Shell().TaskBarList->ProgressState(), r.taskbarWhileRunning);
        // The bar's maximum is 0 exactly when there is no count.
        EXPECT_EQ(progress.ProgressBar1->maximum() == 0, r.count == 0) << "marquee exactly without a count";
        for (int i = 0; i < 3; ++i)
            (void)progress.StepProgress();
        // Three steps count only against a range; in the marquee style the counter stays at 0.
        EXPECT_EQ(progress.Counter(), r.count > 0 ? 3 : 0);
        progress.procResetProgress();
        EXPECT_EQ(progress.Counter(), 0);
        EXPECT_EQ(progress.ProgressBar1->value(), 0);
        // After the reset the maximum is above 0: the marquee is gone.
        EXPECT_GT(progress.ProgressBar1->maximum(), 0) << "the normal style";
        EXPECT_EQ(services.Shell().TaskBarList->ProgressState(), TBPF_NOPROGRESS);
        // The recorded state survives the reset, though the taskbar shows no progress.
        EXPECT_EQ(progress.ProgressState(), r.state) << "the recorded state is kept";
    }
    // Paused: resuming applies the state asked for; while paused a new state is only recorded.
    progress.SetProgressMax(40, true);
    // State 8 puts the taskbar into TBPF_PAUSED; procUnPauseProgressState(2) then applies state 2
    // and the taskbar shows TBPF_NORMAL.
    progress.procSetProgressState(8);
    EXPECT_EQ(services.Shell().TaskBarList->ProgressState(), TBPF_PAUSED);
    progress.procUnPauseProgressState(2);
    EXPECT_EQ(progress.ProgressState(), 2);
    EXPECT_EQ(services.Shell().TaskBarList->ProgressState(), TBPF_NORMAL);
    // Paused again, a new state 1 is only recorded: the bar keeps its maximum of 40 and the
    // taskbar stays paused.
    progress.procSetProgressState(8);
    progress.procSetProgressState(1);
    EXPECT_EQ(progress.ProgressState(), 1);
    EXPECT_EQ(progress.ProgressBar1->maximum(), 40) << "no marquee while paused";
    EXPECT_EQ(services.Shell().TaskBarList->ProgressState(), TBPF_PAUSED);
    // The page goes first, while the taskbar list and the window it was given still exist.
    page.reset();
    services.Shell().TaskBarList.reset();
    services.Shell().hMainWnd = nullptr;
}

// The grouping choice: read only while no entry is being added and when the item carries a
// grouping; selecting a grouping the list does not offer changes nothing; no change event.
TEST_F(RegFixPageTest, TheGroupingChoiceIsReadAndSelectedByItsNumbers)
{
    // GetGroupViewComboBoxSelected and SetGroupViewComboBoxSelected work by grouping number, not
    // by row. Setting raises no change event; an unknown number changes nothing; reading fails
    // without touching the output.
    auto page = MakePage(services);
    QComboBox* box = page->ComboBoxViewBy;
    ASSERT_EQ(box->count(), 6);
    int changes = 0;
    // Counts every currentIndexChanged, so a selection made by code that emits it would show.
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [&] { ++changes; });
    int g = -1;
    for (const int grouping : {3, 0, 5, 2}) {
        // The numbers are set in a mixed order, so selecting by row would give the wrong numbers.
        page->SetGroupViewComboBoxSelected(grouping);
        ASSERT_TRUE(page->GetGroupViewComboBoxSelected(g));
        EXPECT_EQ(g, grouping);
    }
    EXPECT_EQ(changes, 0) << "selecting raises no change event";
    // 6, -1 and 42 have no row; the selection stays on grouping 2, the last one set.
    for (const int missing : {6, -1, 42}) {
        page->SetGroupViewComboBoxSelected(missing);
        ASSERT_TRUE(page->GetGroupViewComboBoxSelected(g)) << missing;
        EXPECT_EQ(g, 2) << "a grouping without an item leaves the selection";
    }
    // Refused while bAddingEntry is set, even with a valid row selected.
    page->bAddingEntry = true;
    EXPECT_FALSE(page->GetGroupViewComboBoxSelected(g)) << "refused while an entry is being added";
    page->bAddingEntry = false;
    // Two extra rows: one with no data, one whose data 9 lies outside the groupings.
    box->addItem(QStringLiteral("no grouping"));
    box->addItem(QStringLiteral("out of range"), 9);
    for (const int row : {6, 7}) {
        box->setCurrentIndex(row);
        g = -1;
        EXPECT_FALSE(page->GetGroupViewComboBoxSelected(g)) << row;
        // A failed read leaves the output variable at -1.
        EXPECT_EQ(g, -1) << "nothing is handed back";
    }
    // With no row selected the read fails as well.
    box->setCurrentIndex(-1);
    EXPECT_FALSE(page->GetGroupViewComboBoxSelected(g)) << "nothing selected";
    box->setCurrentIndex(1);
    // The change handler takes what the selected row carries; row 1 carries grouping 1 here.
    page->ComboBoxViewByChange();
    EXPECT_EQ(page->Engine()->iGroupView, 1) << "the change takes the selected grouping";
}

// The header grows to show a step text that does not fit beside the page picture and shrinks back
// to its least height once the text fits again.
TEST_F(RegFixPageTest, TheHeaderFitsTheCurrentStepsText)
{
    // The header grows when step 1's text is too long to fit and shrinks back to kHeaderMinHeight
    // when the step captions are set again.
    auto page = MakePage(services, 700, 640);
    ASSERT_EQ(page->iCurrentStep, 1);
    // LabelInnerStepChangeBounds returns the current step's label and fits the header to it.
    EXPECT_EQ(page->LabelInnerStepChangeBounds(), page->LabelInnerStep1);
    EXPECT_EQ(page->FlatPanelTop->minimumHeight(), kHeaderMinHeight);
    QStringList words;
    // 120 words, far more than fit beside the page picture.
    for (int i = 0; i < 120; ++i)
        words << QStringLiteral("word%1").arg(i);
    page->LabelInnerStep1->setText(words.join(QLatin1Char(' ')));
    // Called again after the new text, so the header is fitted to it.
    QLabel* label = page->LabelInnerStepChangeBounds();
    ASSERT_EQ(label, page->LabelInnerStep1);
    const int text = label->heightForWidth(label->width());
    EXPECT_GT(page->FlatPanelTop->minimumHeight(), kHeaderMinHeight);
    // The header is at least the text's height at the label's width plus the step bar's height.
    EXPECT_GE(page->FlatPanelTop->minimumHeight(), text + page->PaintBoxSteps->height());
    QApplication::processEvents();
    EXPECT_GE(label->height(), text) << "the whole text shows";
    // RefreshStepCaptions sets the step texts again, and the header is back to its least height.
    page->RefreshStepCaptions();
    EXPECT_EQ(page->FlatPanelTop->minimumHeight(), kHeaderMinHeight);
}

// The icons go with the page: the lists that showed them hold none afterwards.
TEST_F(RegFixPageTest, FreeIconsLeavesNoListWithAFreedImageList)
{
    // FreeIcons leaves both category and group lists without an image list, and drawing still
    // works after it.
    auto page = MakePage(services);
    ASSERT_TRUE(page->PListBoxSelCategories->ImageList());
    page->FreeIcons();
    EXPECT_FALSE(page->PListBoxSelCategories->ImageList());
    EXPECT_FALSE(page->PListBoxGroups->ImageList());
    // repaint draws at once, so the list has to draw without an image list.
    page->PListBoxSelCategories->repaint(); // draws without its icons
}

// The hand cursor over an entry's correction link follows the mouse and goes when the mouse leaves.
TEST_F(RegFixPageTest, TheLinkCursorFollowsTheMouseOverTheEntryList)
{
    // The hand cursor shows over a row's correction link, the arrow shows beside it, and leaving
    // the list brings the arrow back.
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(0));
    page->ComboBoxViewByChange();
    QListWidget* list = page->PListBoxRegItems;
    ASSERT_GT(list->count(), 0);
    list->setCurrentRow(0);
    (void)list->viewport()->grab(); // the items are drawn: the link's place is known
    const QRect link = GetCorrectionLinkRect(list, 0);
    ASSERT_FALSE(link.isEmpty());
    struct Row
    {
        QPoint at;
        Qt::CursorShape shape;
    };
    // One move over the link's centre and one 40 pixels right of the link, on the same line.
    for (const Row& r : {Row{link.center(), Qt::PointingHandCursor},
                         Row{QPoint(link.right() + 40, link.center().y()), Qt::ArrowCursor}}) {
        // A move with no button pressed, in viewport coordinates with the matching global point.
        QMouseEvent move(QEvent::MouseMove, QPointF(r.at), list->viewport()->mapToGlobal(QPointF(r.at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        EXPECT_EQ(list->viewport()->cursor().shape(), r.shape) << r.at.x();
    }
    // The mouse goes back over the link first, so the Leave below has a hand cursor to reset.
    QMouseEvent move(QEvent::MouseMove, QPointF(link.center()), list->viewport()->mapToGlobal(QPointF(link.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// F5 without modifier keys rebuilds the view from either list; other keys leave it.
TEST_F(RegFixPageTest, OnlyAPlainF5RebuildsTheView)
{
    // Only F5 with no modifier rebuilds the entry list through PListBoxGroupsKeyUp; Shift+F5 and
    // F4 leave it empty.
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    const int n = page->PListBoxRegItems->count();
    ASSERT_GT(n, 0);
    struct Row
    {
        int key;
        Qt::KeyboardModifiers shift;
        bool handled;
    };
    for (const Row& r : {Row{Qt::Key_F5, Qt::ShiftModifier, false}, Row{Qt::Key_F4, Qt::NoModifier, false},
                         Row{Qt::Key_F5, Qt::NoModifier, true}}) {
        // The list is emptied before each key, so a rebuild shows as n rows again.
        page->PListBoxRegItems->clear();
        // The method reports whether it handled the key, and handled exactly when it rebuilt the
        // list.
        EXPECT_EQ(page->PListBoxGroupsKeyUp(r.key, r.shift), r.handled) << r.key;
        EXPECT_EQ(page->PListBoxRegItems->count(), r.handled ? n : 0) << r.key;
    }
}

// A step counts only against a range: in the marquee style nothing counts and the labels stay.
TEST_F(RegFixPageTest, AdvanceProgressCountsOnlyAgainstARange)
{
    // AdvanceProgress counts and moves the bar only against a range of more than 0, and never
    // changes the label.
    auto page = MakePage(services);
    TProgressDisplay& progress = *page->Progress;
    struct Row
    {
        std::int64_t max;
        bool advances;
    };
    for (const Row& r : {Row{0, false}, Row{10, true}}) {
        // A reset before each row, so the counter starts at 0.
        progress.procResetProgress();
        progress.SetProgressMax(r.max, true);
        progress.LabelProgress->setText(QStringLiteral("label"));
        EXPECT_EQ(progress.AdvanceProgress(), r.advances) << r.max;
        EXPECT_EQ(progress.AdvanceProgress(), r.advances) << r.max;
        EXPECT_EQ(progress.Counter(), r.advances ? 2 : 0) << r.max;
        EXPECT_EQ(progress.ProgressBar1->value(), r.advances ? 2 : 0) << r.max;
        // The label keeps the text set above in both rows.
        EXPECT_EQ(progress.LabelProgress->text(), QStringLiteral("label")) << "only a step sets the label";
    }
}

// The end of the full backup before a scan reaches the main window as its page message.
TEST_F(RegFixPageTest, TheEndOfTheBackupBeforeAScanIsPostedToTheMainWindow)
{
    // A widget that catches the page message WM_CVN_AFTERBACKUP and keeps its two parameters, so
    // it can serve as the main window.
    struct TCatcher : QWidget
    {
        std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
        bool event(QEvent* e) override
        {
            // The message number serves directly as the event type; the event is a
            // TPageMessageEvent carrying WParam and LParam.
            if (e->type() == QEvent::Type(WM_CVN_AFTERBACKUP)) {
                const auto* m = static_cast<TPageMessageEvent*>(e);
                got.emplace_back(m->WParam, m->LParam);
                // Returning true takes the message; other events go to QWidget.
                return true;
            }
            return QWidget::event(e);
        }
    } window;
    services.Shell().hMainWnd = &window;
    auto page = MakePage(services);
    // OnEndAutoBackup posts to the main window and does not send, so nothing arrives until events
    // are processed.
    page->OnEndAutoBackup();
    EXPECT_TRUE(window.got.empty()) << "posted, not sent";
    QApplication::processEvents();
    // One message, with WParam 0 and LParam 1.
    ASSERT_EQ(window.got.size(), 1U);
    EXPECT_EQ(window.got[0].first, 0U);
    EXPECT_EQ(window.got[0].second, 1);
    // The page goes before the local window and before hMainWnd is cleared.
    page.reset();
    services.Shell().hMainWnd = nullptr;
}

// The scan folders as one line, as step 1's option texts show them.
TEST_F(RegFixPageTest, TheScanFoldersMakeOneLine)
{
    // GetScanPathsText writes the engine's scan folders as one line, and the step-1 label and
    // options summary show that same line through text 479.
    auto page = MakePage(services);
    QString text;
    page->GetScanPathsText(text);
    const TWStrList* paths = page->Engine()->SearchingPaths.get();
    ASSERT_NE(paths, nullptr);
    ASSERT_GT(paths->GetCount(), 0);
    QString expected;
    // Each folder is followed by three spaces, the last one too.
    for (int i = 0; i < paths->GetCount(); ++i)
        expected += paths->Strings(i) + QStringLiteral("   ");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(page->LabelScanPathsSettings->text(), FormatWinW(RF_TextI(services, 479), {text}));
    EXPECT_TRUE(page->StaticTextScanOpt->text().startsWith(FormatWinW(RF_TextI(services, 479), {text})));
}

// The scan folders line names only the folders the folder pass searches: a folder the excluded
// folders cover (Z:\ among the shipped ones) is left out, one with only excluded subfolders stays.
// The line then names the folders left out and why.
TEST_F(RegFixPageTest, TheScanFoldersLineLeavesOutTheFoldersThePassExcludes)
{
    // Folders an exclusion covers are left off the line and listed apart, with a trailing
    // backslash added. An exclusion inside a scan folder keeps the folder. Case differences do not
    // matter, and an explicit exclusion list replaces the shipped one.
    struct TCase
    {
        QStringList scan;
        QStringList excluded; // empty: the shipped exclusions
        QString shown;
        QStringList leftOut;
    };
    const TCase cases[] = {
        {{QStringLiteral("C:\\"), QStringLiteral("Z:\\")}, {}, QStringLiteral("C:\\   "), {QStringLiteral("Z:\\")}},
        {{QStringLiteral("Z:\\data")}, {}, QString(), {QStringLiteral("Z:\\data\\")}},
        {{QStringLiteral("C:\\windows\\Temp"), QStringLiteral("C:\\Games")},
         {},
         QStringLiteral("C:\\Games\\   "),
         {QStringLiteral("C:\\windows\\Temp\\")}},
        {{QStringLiteral("C:\\"), QStringLiteral("D:\\Data\\Sub"), QStringLiteral("E:\\")},
         {QStringLiteral("d:\\data")},
         QStringLiteral("C:\\   E:\\   "),
         {QStringLiteral("D:\\Data\\Sub\\")}},
        {{QStringLiteral("C:\\"), QStringLiteral("D:\\Data\\Sub"), QStringLiteral("E:\\"), QStringLiteral("Z:\\")},
         {QStringLiteral("d:\\data"), QStringLiteral("Z:\\")},
         QStringLiteral("C:\\   E:\\   "),
         {QStringLiteral("D:\\Data\\Sub\\"), QStringLiteral("Z:\\")}},
        {{QStringLiteral("C:\\"), QStringLiteral("Z:\\")},
         {QStringLiteral("E:\\")},
         QStringLiteral("C:\\   Z:\\   "),
         {}},
    };
    for (const TCase& c : cases) {
        // Both sections are erased each round, so only the case's folders are there when a new
        // page reads them.
        TNTSettingsStorageW& excl = *services.Settings().ExclSettings;
        (void)excl.EraseSection(QStringLiteral("Searching_paths"));
        (void)excl.EraseSection(QStringLiteral("Excluded_paths"));
        for (const QString& folder : c.scan)
            excl.WriteBool(QStringLiteral("Searching_paths"), folder, true);
        for (const QString& folder : c.excluded)
            excl.WriteBool(QStringLiteral("Excluded_paths"), folder, true);
        // A new page for each case, so the settings just written are read.
        auto page = MakePage(services);
        QString text;
        QStringList leftOut;
        page->GetScanPathsText(text, &leftOut);
        EXPECT_EQ(text, c.shown) << c.scan.join(u',').toStdString();
        EXPECT_EQ(leftOut, c.leftOut) << c.scan.join(u',').toStdString();
        // One folder left out adds text 1832 with its name; several add text 1831 with the names
        // joined by ", ".
        QString line = FormatWinW(RF_TextI(services, 479), {c.shown});
        if (c.leftOut.size() == 1)
            line += FormatWinW(RF_TextI(services, 1832), {c.leftOut[0]});
        else if (!c.leftOut.isEmpty())
            line += FormatWinW(RF_TextI(services, 1831), {c.leftOut.join(QStringLiteral(", "))});
        EXPECT_EQ(page->LabelScanPathsSettings->text(), line);
        EXPECT_TRUE(page->StaticTextScanOpt->text().startsWith(line));
    }
    // The line with a folder left out stands whole in the window of the program's size.
    TNTSettingsStorageW& excl = *services.Settings().ExclSettings;
    (void)excl.EraseSection(QStringLiteral("Searching_paths"));
    (void)excl.EraseSection(QStringLiteral("Excluded_paths"));
    for (const char* folder : {"C:\\", "Z:\\"})
        excl.WriteBool(QStringLiteral("Searching_paths"), QString::fromLatin1(folder), true);
    // The line must fit both at 96 and at 144 dpi; TScopedDpi keeps each setting only for one pass
    // of the loop.
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        auto page = MakePage(services, 834, 520);
        QApplication::processEvents();
        // The label's wanted width does not exceed its real width, so the line shows without being
        // cut.
        EXPECT_LE(page->StaticTextScanOpt->sizeHint().width(), page->StaticTextScanOpt->width()) << dpi;
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-scan-paths-%1dpi.png").arg(dpi))));
    }
}

// A release outside the backup group gets no backup before a scan, however due the full backup
// is: the scan starts at once and the backup page never takes the page's place.
TEST_F(RegFixPageTest, NoBackupBeforeAScanOnReleasesOutsideTheBackupGroup)
{
    using enum TWinVersionId;
    // WinVersionId is saved before the loop and put back after it.
    const TWinVersionId before = WinVersionId;
    // Each of these releases skips the backup before a scan.
    for (const TWinVersionId release : {wvUnknown, wvNT4, wv2008, wv2008R2, wv2012, wv2012R2}) {
        WinVersionId = release;
        // Every backup is switched on and its last run lies far in the past, so every backup would
        // be due.
        RF_Settings(services).CreateFullBackup = true;
        RF_Settings(services).PeriodFullRegBackup = 1;
        RF_Settings(services).DateLastFullBackup = QDate(2000, 1, 1);
        RF_Settings(services).AutoCreateSysBackup = true;
        RF_Settings(services).DateLastSysBackup = QDate(2000, 1, 1);
        auto page = MakePage(services);
        page->CBoxPeriodFullRegBackup->setCurrentIndex(1); // a full backup every day: due now
        // RF_IsFullBackupDue confirms the full backup is due before Next is pressed.
        ASSERT_TRUE(RF_IsFullBackupDue(services));
        const std::size_t asked = m_answers->Requests().size();
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick();
        // The backup page never appeared: bAutoBackupShown stays false and m_autoBackup stays
        // null.
        EXPECT_FALSE(page->bAutoBackupShown) << int(release);
        EXPECT_TRUE(page->m_autoBackup.isNull()) << int(release);
        // The scan runs at once and must finish within 20 seconds with entries found.
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }, 20000))
            << int(release);
        EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0) << int(release);
        EXPECT_FALSE(page->bSysBackupFailed) << int(release);
        // No request since Next carried instruction 80, so no system backup was tried.
        for (std::size_t i = asked; i < m_answers->Requests().size(); ++i)
            EXPECT_NE(m_answers->Requests()[i].Instruction, RF_TextM(services, 80)) << "no system backup was tried";
    }
    // The release and the full-backup switch are put back for the tests that follow.
    WinVersionId = before;
    RF_Settings(services).CreateFullBackup = false;
}

// While the system backup before a scan runs, the entry list shows texts 229 and 166 alone in one
// centred line; afterwards the list is itself again. The picture is kept for review.
TEST_F(RegFixPageTest, TheSystemBackupBeforeAScanIsNamedInTheMiddleOfTheEntryList)
{
    const TWinVersionId before = WinVersionId;
    // wv10 allows the system backup before a scan; the settings make it due and let it fail by the
    // restore point.
    WinVersionId = TWinVersionId::wv10;
    RF_Settings(services).AutoCreateSysBackup = true;
    RF_Settings(services).DateLastSysBackup = QDate(2000, 1, 1);
    RF_Settings(services).UseRestorePointExe = true; // without Wine the restore point fails: a dialog says so
    RF_Settings(services).StartManualSysBackupOnFailedAutomatic = false;
    RF_Settings(services).PeriodFullRegBackup = 0;
    // The host is kept for the whole test and released when the test ends.
    TScopedProcessHost host;
    auto page = MakePage(services);
    ASSERT_TRUE(page->ChBoxFullRegBackupAuto->isChecked());
    QImage shot;
    QString note;
    std::uint32_t help = 0;
    // The first request with instruction 80 arrives while the backup runs; at that moment the hook
    // records the list's note, the help context and a picture. The null picture guard keeps later
    // requests from overwriting them.
    TMsgBoxAnswerHook previous = SetMsgBoxAnswerHook([&](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
        if (r.Instruction == RF_TextM(services, 80) && shot.isNull()) {
            note = page->EntryListNote();
            help = page->HelpContext;
            shot = page->PListBoxRegItems->viewport()->grab().toImage();
        }
        return TMsgBoxAnswer(IDOK);
    });
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    (void)SetMsgBoxAnswerHook(previous);
    // WinVersionId is put back before the checks, so a failed ASSERT cannot leave it changed.
    WinVersionId = before;

    ASSERT_FALSE(shot.isNull()) << "the failed backup's dialog came while the backup ran";
    EXPECT_TRUE(page->bSysBackupFailed);
    // The note is texts 229 and 166 joined as sentences, under help context 1320.
    EXPECT_EQ(note, JoinSentences(RF_TextI(services, 229), RF_TextI(services, 166)));
    EXPECT_EQ(help, 1320U);
    EXPECT_TRUE(page->EntryListNote().isEmpty()) << "the list is itself again after the backup";
    ASSERT_TRUE(shot.save(ShotPath(QStringLiteral("regfix-system-backup-note.png"))));

    // Only the one line is drawn, on the list's background, and it sits in the middle.
    const QRgb ground = shot.pixel(0, 0);
    QRect ink;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != ground)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "the note is drawn";
    const QFontMetrics fm(page->PListBoxRegItems->font());
    // The ink is no taller than one line of the list's font.
    EXPECT_LE(ink.height(), fm.height()) << "one line";
    // The ink's centre may lie 3 device pixels from the middle horizontally and half a line
    // vertically; both allowances are scaled by the picture's pixel ratio.
    EXPECT_LE(std::abs(ink.center().x() - shot.width() / 2), 3 * shot.devicePixelRatio());
    EXPECT_LE(std::abs(ink.center().y() - shot.height() / 2), fm.height() / 2 * shot.devicePixelRatio());
    // The ground is the list's Base palette colour, so the note sits on the list's own background.
    EXPECT_EQ(QColor(ground), page->PListBoxRegItems->palette().color(QPalette::Base));
}

// The save command of the found entries: saved through the dialog, or nothing when it is cancelled.
TEST_F(RegFixPageTest, SavingTheFoundEntriesFollowsTheDialog)
{
    // A save through the dialog writes the file; a cancelled dialog, given as empty text, saves
    // nothing.
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/out"));
    struct Row
    {
        QString answer;
        bool saved;
    };
    for (const Row& r : {Row{QString(), false}, Row{QStringLiteral("C:\\out\\found.txt"), true}}) {
        // The hook returns the row's answer; the empty answer stands for a cancelled dialog.
        page->SaveDialogHook = [&r](const QString&, const QString&) { return r.answer; };
        EXPECT_EQ(SaveFoundEntriesToFile(*page, 0), r.saved) << r.answer.toStdString();
        // The cancelled row runs first, so the file must not exist until the second row saves it.
        EXPECT_EQ(FileExistsW(QStringLiteral("C:\\out\\found.txt")), r.saved);
    }
    page->SaveDialogHook = nullptr;
}

// The bottom bar is painted in its own background colour.
TEST_F(RegFixPageTest, TheBottomBarIsFilledWithItsBackground)
{
    // The bottom panel paints its whole area in its palette's background colour.
    auto page = MakePage(services);
    page->PanelBottom->setPalette(QPalette(QColor(10, 200, 30)));
    const QImage img = page->PanelBottom->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // A pixel two in from the bottom-right corner must have exactly the colour set on the palette.
    EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(10, 200, 30));
}

} // namespace
} // namespace cvn::test
