// The scan-and-fix page with its peers on a copy of the demo machine: the fix through the
// correction driver, the entry menu from the result list, the filter window opened from the page,
// and the legend.

#include "pages/uRegFix_Controls.h"

#include "support/uPagesDrawKit.h"
#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/gui/UserMsgDlg.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcIni.h"
#include "pages/uFormFilter.h"
#include "pages/uFormLegend.h"
#include "platform/uProcess.h"
#include "platform/uWinReg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTest>

namespace cvn::test {
namespace {

QString Key(const TEntry* e)
{
    return QString::number(int(e->EntryType)) + u'\t' + e->DisplayPath + u'\t' + e->ValueName;
}

QSet<QString> AllKeys(const TRegFixClass& e)
{
    QSet<QString> out;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list)
                out << Key(static_cast<const TEntry*>(p));
    return out;
}

/// Shows the first group whose entry list has at least `min` items; false when none has.
bool ShowGroupWithItems(TCVN_RegFix& page, int min)
{
    for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g) {
        page.Set_iGroupSelectedIndex(g);
        QApplication::processEvents();
        if (page.PListBoxRegItems->count() >= min)
            return true;
    }
    return false;
}

/// The page grabbed with a floating window painted over it at its place.
void SavePicture(TCVN_RegFix& page, QWidget* floating, const QString& name)
{
    QImage img = page.grab().toImage();
    if (floating) {
        QPainter p(&img);
        const QPoint at = page.mapFromGlobal(floating->mapToGlobal(QPoint(0, 0)));
        p.drawPixmap(at, floating->grab());
    }
    img.save(PictureFolder() + u'/' + name + QStringLiteral(".png"));
}

class RegFixPeersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        m_dm = std::make_unique<TDM_cvn>(services, nullptr);
        m_page = MakePage(services);
        ASSERT_TRUE(ScanAll(*m_page));
        ASSERT_GT(m_page->Engine()->GetTotalEntriesCount(), 3);
    }
    void TearDown() override
    {
        m_page.reset();
        m_dm.reset();
        m_answers.reset();
        m_machine.reset();
    }
    /// The test's services object: made first, freed last.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
    std::unique_ptr<TDM_cvn> m_dm;
    std::unique_ptr<TCVN_RegFix> m_page;
};

TEST_F(RegFixPeersTest, TheFixRunsThroughTheCorrectionDriver)
{
    TCVN_RegFix& page = *m_page;
    page.BitBtnNextClick(); // step 3
    ASSERT_EQ(page.iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page.EditUndoFile->setText(QStringLiteral("C:\\undo\\peers.reg"));
    page.BitBtnNextClick();
    ASSERT_TRUE(page.bFixDone);
    const TCorrectionReport& r = page.LastCorrection();
    EXPECT_TRUE(r.UndoWritten);
    EXPECT_FALSE(r.Aborted);
    EXPECT_GE(r.Cycles, 1);
    EXPECT_EQ(page.iModifyCheckedOK, page.Engine()->iModifyCheckedOK);
    EXPECT_GT(page.iModifyCheckedOK, 0);
    EXPECT_FALSE(RF_CorrectionListsLocked());
    EXPECT_FALSE(page.bBusy);
    EXPECT_EQ(page.Status->Text(1),
              RF_CorrectionResultText(services, page.iModifyCheckedOK, page.iModifyCheckedFailed));
}

TEST_F(RegFixPeersTest, AValueChangedAfterTheScanIsLeftAloneAndShown)
{
    TCVN_RegFix& page = *m_page;
    TRegFixClass& e = *page.Engine();
    const TEntry* target = nullptr;
    for (int c = 0; c < EntryTypeCount && !target; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                const auto* entry = static_cast<const TEntry*>(p);
                if (entry->Checked && !entry->ValueName.isEmpty() &&
                    entry->ErrorSet.Has(TErrorType::itInvalidValueData)) {
                    target = entry;
                    break;
                }
            }
    ASSERT_NE(target, nullptr);
    const QString name = target->ValueName;
    const QString path = target->KeyPath;
    const HKEY root = target->RootKey;
    // Every checked entry of that value is left alone (more than one category may name it).
    int sameValue = 0;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                const auto* entry = static_cast<const TEntry*>(p);
                if (entry->Checked && entry->RootKey == root &&
                    entry->KeyPath.compare(path, Qt::CaseInsensitive) == 0 &&
                    entry->ValueName.compare(name, Qt::CaseInsensitive) == 0)
                    ++sameValue;
            }
    // Another program writes the value between the scan and the fix.
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueBytes(key, name, REG_DWORD, QByteArray("\x07\0\0\0", 4)), ERROR_SUCCESS);
    RegCloseKey(key);

    page.BitBtnNextClick(); // step 3
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page.EditUndoFile->setText(QStringLiteral("C:\\undo\\changed.reg"));
    page.BitBtnNextClick();
    EXPECT_EQ(page.LastCorrection().Skipped, sameValue);
    EXPECT_TRUE(page.Status->Text(2).contains(name)) << page.Status->Text(2).toStdString();
    DWORD type = 0;
    QByteArray data;
    ASSERT_EQ(RegOpenKeyExW(root, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueBytes(key, name, &type, &data), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(data, QByteArray("\x07\0\0\0", 4)) << "the newer value is kept";
}

TEST_F(RegFixPeersTest, TheMenuFromTheResultListExcludesEntriesUntilTheNextScan)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 2));
    ASSERT_NE(DM_cvn(services), nullptr);
    QListWidget* list = page.PListBoxRegItems;
    list->clearSelection();
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    TEntry* a = page.EntryOfRow(0);
    TEntry* b = page.EntryOfRow(1);
    ASSERT_TRUE(a && b);
    const QSet<QString> excluded{Key(a), Key(b)};

    // A right click on the list opens the data module's menu, with the exclusion item enabled.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(20, 10), list->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(list->viewport(), &ev);
    QApplication::processEvents();
    ASSERT_TRUE(DM_cvn(services)->PMenuFixRegistry->isVisible());
    EXPECT_TRUE(DM_cvn(services)->miAddtoexcludedentrieslist->isEnabled());
    EXPECT_FALSE(DM_cvn(services)->miOpenRegistryKey->isEnabled()) << "two entries are highlighted";
    SavePicture(page, DM_cvn(services)->PMenuFixRegistry, QStringLiteral("regfix_entry_menu"));
    DM_cvn(services)->PMenuFixRegistry->hide();

    // A right click on the group list opens the same menu, for the entries of the group shown.
    QListWidget* groups = page.PListBoxGroups;
    QContextMenuEvent onGroups(QContextMenuEvent::Mouse, QPoint(20, 10),
                               groups->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(groups->viewport(), &onGroups);
    QApplication::processEvents();
    EXPECT_TRUE(DM_cvn(services)->PMenuFixRegistry->isVisible()) << "the group list has the entry menu too";
    EXPECT_TRUE(DM_cvn(services)->miAddtoexcludedentrieslist->isEnabled());
    DM_cvn(services)->PMenuFixRegistry->hide();

    // Yes, then Cancel at the comment: the comment stays empty and the entries are excluded all the
    // same: both are unchecked, left as they are, and gone after a rescan.
    m_answers->Push(TMsgBoxAnswer(IDYES));
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuCancel)));
    DM_cvn(services)->miAddtoexcludedentrieslist->trigger();
    TWStrList names;
    services.Settings().ExclSettings->ReadSection(page.Engine()->Exclusions().UserExclSections(a->EntryType), &names);
    EXPECT_GE(names.GetCount(), 1) << "Cancel at the comment still excludes";
    EXPECT_FALSE(a->Checked);
    EXPECT_FALSE(b->Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(a), TCorrectionAction::caLeave);

    page.BitBtnBackClick();
    ASSERT_EQ(page.iCurrentStep, 1);
    ASSERT_TRUE(ScanAll(page));
    const QSet<QString> again = AllKeys(*page.Engine());
    EXPECT_FALSE(again.isEmpty());
    EXPECT_TRUE((again & excluded).isEmpty()) << QStringList((again & excluded).values()).join(u'\n').toStdString();
}

TEST_F(RegFixPeersTest, TheItemButtonOpensTheMenuAndNothingOpensWhileBusy)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 1));
    page.PListBoxRegItems->item(0)->setSelected(true);
    page.bBusy = true;
    page.EZXPBtnItemMenu->OnClick(page.EZXPBtnItemMenu);
    EXPECT_FALSE(DM_cvn(services)->PMenuFixRegistry->isVisible());
    page.bBusy = false;
    page.EZXPBtnItemMenu->OnClick(page.EZXPBtnItemMenu);
    QApplication::processEvents();
    EXPECT_TRUE(DM_cvn(services)->PMenuFixRegistry->isVisible());
    DM_cvn(services)->PMenuFixRegistry->hide();
}

// A double click on an entry opens the registry editor at the first highlighted entry, the entry
// menu's command; nothing starts while a pass or a fix holds the lists.
TEST_F(RegFixPeersTest, ADoubleClickOnAnEntryOpensTheRegistryEditorUnlessTheListsAreHeld)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 1));
    TScopedProcessHost scoped;
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    QListWidget* list = page.PListBoxRegItems;
    for (const bool busy : {true, false}) {
        page.bBusy = busy;
        list->clearSelection();
        list->item(0)->setSelected(true);
        Q_EMIT list->itemDoubleClicked(list->item(0));
        EXPECT_EQ(scoped.Fake().Requests().size(), busy ? 0u : 1u) << "busy " << busy;
    }
    ASSERT_EQ(scoped.Fake().Requests().size(), 1u);
    EXPECT_EQ(scoped.Fake().Requests()[0].Arguments, QStringList{QStringLiteral("regedit")});
}

TEST_F(RegFixPeersTest, TheFilterWindowFiltersTheViewLiveWhileGroupedByFilter)
{
    TCVN_RegFix& page = *m_page;
    const int total = page.Engine()->GetTotalEntriesCount();
    const int idx = page.ComboBoxViewBy->findData(3);
    ASSERT_GE(idx, 0);
    page.ComboBoxViewBy->setCurrentIndex(idx);
    Q_EMIT page.ComboBoxViewBy->activated(idx);
    QApplication::processEvents();
    ASSERT_EQ(page.Engine()->iGroupView, 3);

    // Choosing the filter grouping opens the window.
    TFormFilter* f = RegFixFilterWindow(page);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsFormFilterShown());

    // One entry's key path as the filter: the matching group shows only entries that hold it.
    ASSERT_TRUE(ShowGroupWithItems(page, 1));
    page.Set_iGroupSelectedIndex(0);
    QApplication::processEvents();
    TEntry* any = nullptr;
    for (int c = 0; c < EntryTypeCount && !any; ++c)
        if (TEntries* l = page.Engine()->EntryList(TEntryType(c)))
            for (void* p : *l) {
                any = static_cast<TEntry*>(p);
                break;
            }
    ASSERT_NE(any, nullptr);
    const QString part = any->KeyPath.section(u'\\', -1);
    ASSERT_FALSE(part.isEmpty());
    if (!f->ChBoxFilterKeyPath->isChecked())
        f->ChBoxFilterKeyPath->click();
    f->EditFilterKeyPath->setText(part);
    QApplication::processEvents();
    page.Set_iGroupSelectedIndex(0);
    QApplication::processEvents();
    const int shown = page.PListBoxRegItems->count();
    EXPECT_GE(shown, 1);
    EXPECT_LT(shown, total);
    for (int row = 0; row < shown; ++row) {
        const TEntry* e = page.EntryOfRow(row);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->KeyPath.contains(part, Qt::CaseInsensitive) ||
                    e->DisplayPath.contains(part, Qt::CaseInsensitive))
            << e->DisplayPath.toStdString();
    }
    SavePicture(page, f, QStringLiteral("regfix_filter_window"));

    // Another grouping closes the window.
    const int other = page.ComboBoxViewBy->findData(1);
    page.ComboBoxViewBy->setCurrentIndex(other);
    Q_EMIT page.ComboBoxViewBy->activated(other);
    QApplication::processEvents();
    EXPECT_EQ(RegFixFilterWindow(page), nullptr);
}

TEST_F(RegFixPeersTest, TheLegendOpensFromThePage)
{
    TCVN_RegFix& page = *m_page;
    page.EZXPBtnLegend->OnClick(page.EZXPBtnLegend);
    QApplication::processEvents();
    TFormLegend* l = RegFixLegendWindow(page);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->isVisible());
    EXPECT_GT(l->PListBoxLegend->GetItemCount(), 0);
    SavePicture(page, l, QStringLiteral("regfix_legend"));
    // The page's end takes the legend with it.
    QPointer<TFormLegend> guard(l);
    m_page.reset();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(RegFixPeersTest, TheKeyboardOpensTheEntryMenuAtTheCurrentItem)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 2));
    QListWidget* list = page.PListBoxRegItems;
    list->setFocus();
    list->setCurrentRow(1);
    const QRect current = list->visualItemRect(list->item(1));
    struct TRequest
    {
        const char* name;
        std::function<void()> send;
    };
    const TRequest requests[] = {
        {"Shift+F10", [&] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); }},
        {"the Menu key",
         [&] {
             QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(0, 0), list->mapToGlobal(QPoint(0, 0)));
             QApplication::sendEvent(list, &ev);
         }},
    };
    for (const TRequest& r : requests) {
        DM_cvn(services)->PMenuFixRegistry->hide();
        r.send();
        QApplication::processEvents();
        EXPECT_TRUE(DM_cvn(services)->PMenuFixRegistry->isVisible()) << r.name;
        // Below the current item's first line, not at the list's corner.
        const QPoint at = list->viewport()->mapFromGlobal(DM_cvn(services)->PMenuFixRegistry->pos());
        EXPECT_GT(at.y(), current.top()) << r.name;
        EXPECT_LE(at.y(), current.bottom() + 1) << r.name;
    }
    DM_cvn(services)->PMenuFixRegistry->hide();
}

TEST_F(RegFixPeersTest, TheFilterButtonGoesToTheFilterGroupingAndTheWindowKeepsItsSettings)
{
    TCVN_RegFix& page = *m_page;
    const int total = page.Engine()->GetTotalEntriesCount();
    page.ComboBoxViewBy->setCurrentIndex(page.ComboBoxViewBy->findData(1));
    page.ComboBoxViewByChange();
    ASSERT_EQ(page.Engine()->iGroupView, 1);

    page.EZXPBtnFilter->OnClick(page.EZXPBtnFilter);
    QApplication::processEvents();
    EXPECT_EQ(page.Engine()->iGroupView, 3) << "the button chooses the filter grouping";
    EXPECT_EQ(page.ComboBoxViewBy->currentData().toInt(), 3);
    TFormFilter* f = RegFixFilterWindow(page);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsFormFilterShown());
    EXPECT_EQ(page.EZXPBtnFilter->CaptionW(), RF_TextI(services, 345));

    // A key-path condition narrows the matching group at once.
    const TEntry* any = page.EntryOfRow(0);
    ASSERT_NE(any, nullptr);
    const QString part = any->KeyPath.section(u'\\', -1);
    f->ChBoxFilterKeyPath->click();
    f->EditFilterKeyPath->setText(part);
    QApplication::processEvents();
    page.Set_iGroupSelectedIndex(0);
    const int matching = page.PListBoxRegItems->count();
    EXPECT_GE(matching, 1);
    EXPECT_LT(matching, total);

    // The close box: the window goes, the status lines stay, the button says so.
    page.SetStatusText(0, QStringLiteral("line one"));
    page.SetStatusText(1, QStringLiteral("line two"));
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(page.Status->Text(0), QStringLiteral("line one"));
    EXPECT_EQ(page.Status->Text(1), QStringLiteral("line two"));
    EXPECT_EQ(page.EZXPBtnFilter->CaptionW(), RF_TextI(services, 336));

    // Opened again: the same condition, still applied.
    page.EZXPBtnFilter->OnClick(page.EZXPBtnFilter);
    QApplication::processEvents();
    f = RegFixFilterWindow(page);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsFormFilterShown());
    EXPECT_TRUE(f->ChBoxFilterKeyPath->isChecked());
    EXPECT_EQ(f->EditFilterKeyPath->text(), part);
    page.Set_iGroupSelectedIndex(0);
    EXPECT_EQ(page.PListBoxRegItems->count(), matching);

    // The button while the window is shown closes it; the grouping stays.
    page.EZXPBtnFilter->OnClick(page.EZXPBtnFilter);
    QApplication::processEvents();
    EXPECT_EQ(RegFixFilterWindow(page), nullptr);
    EXPECT_EQ(page.Engine()->iGroupView, 3);
}

// The page's side of the filter window: whether it is shown, the button's caption, and an input
// change applied through the page.
TEST_F(RegFixPeersTest, ThePageKnowsWhetherItsFilterWindowIsShownAndSaysSoOnItsButton)
{
    TCVN_RegFix& page = *m_page;
    EXPECT_FALSE(page.IsFilterFormShown());
    page.FilterInputChange(); // no window: nothing happens
    page.UpdateFilterButtonCaption();
    EXPECT_EQ(page.EZXPBtnFilter->CaptionW(), FilterButtonCaptionText(services, false));

    page.EZXPBtnFilterClick(page.EZXPBtnFilter);
    QApplication::processEvents();
    EXPECT_TRUE(page.IsFilterFormShown());
    EXPECT_EQ(page.EZXPBtnFilter->CaptionW(), FilterButtonCaptionText(services, true));

    // An input changed without its change event: the page applies the window's inputs.
    TFormFilter* f = RegFixFilterWindow(page);
    ASSERT_NE(f, nullptr);
    const TEntry* any = page.EntryOfRow(0);
    ASSERT_NE(any, nullptr);
    f->ChBoxFilterKeyPath->click();
    {
        const QSignalBlocker block(f->EditFilterKeyPath);
        f->EditFilterKeyPath->setText(QStringLiteral("no-such-key-part-42"));
    }
    page.FilterInputChange();
    page.Set_iGroupSelectedIndex(0);
    EXPECT_EQ(page.PListBoxRegItems->count(), 0) << "nothing matches the text";

    // Closed by its close box: not shown, and the button says so.
    f->close();
    QApplication::processEvents();
    EXPECT_FALSE(page.IsFilterFormShown());
    EXPECT_EQ(page.EZXPBtnFilter->CaptionW(), FilterButtonCaptionText(services, false));
}

// Each button handler answers its own button only.
TEST_F(RegFixPeersTest, TheButtonHandlersActForTheirOwnButtonOnly)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 1));
    page.PListBoxRegItems->item(0)->setSelected(true);
    const int grouping = page.Engine()->iGroupView;
    ASSERT_NE(grouping, 3);
    for (QObject* other :
         {static_cast<QObject*>(page.EZXPBtnLegend), static_cast<QObject*>(&page), static_cast<QObject*>(nullptr)}) {
        page.EZXPBtnFilterClick(other);
        page.EZXPBtnItemMenuClick(other);
        QApplication::processEvents();
        EXPECT_EQ(RegFixFilterWindow(page), nullptr);
        EXPECT_EQ(page.Engine()->iGroupView, grouping);
        EXPECT_FALSE(DM_cvn(services)->PMenuFixRegistry->isVisible());
    }
    page.EZXPBtnFilterClick(page.EZXPBtnFilter);
    EXPECT_NE(RegFixFilterWindow(page), nullptr);
    EXPECT_EQ(page.Engine()->iGroupView, 3);
    page.EZXPBtnFilterClick(page.EZXPBtnFilter);
    EXPECT_EQ(RegFixFilterWindow(page), nullptr);
}

// The shared menu's items may have been taken by another page: the settings change binds them to
// this page's commands again.
TEST_F(RegFixPeersTest, ASettingsChangeBindsTheSharedMenuToThePageAgain)
{
    TCVN_RegFix& page = *m_page;
    ASSERT_TRUE(ShowGroupWithItems(page, 1));
    QAction* pickAll = DM_cvn(services)->miAllitemsinthiscategorySelect;
    QAction* unpickAll = DM_cvn(services)->miAllitemsinthiscategoryDeselect;
    auto checkedItems = [&] {
        int n = 0;
        for (int row = 0; row < page.PListBoxRegItems->count(); ++row)
            n += page.PListBoxRegItems->item(row)->checkState() == Qt::Checked ? 1 : 0;
        return n;
    };
    unpickAll->trigger();
    ASSERT_EQ(checkedItems(), 0);
    QObject::disconnect(pickAll, &QAction::triggered, nullptr, nullptr);
    pickAll->trigger();
    EXPECT_EQ(checkedItems(), 0) << "unbound";
    page.OnSettingsChanged(&page);
    pickAll->trigger();
    EXPECT_EQ(checkedItems(), page.PListBoxRegItems->count());
    unpickAll->trigger();
    EXPECT_EQ(checkedItems(), 0);
}

// The legend of the page's button reaches from its top down to the bottom of the screen's work
// area, however small the program's window is: every item shows, the last (high risk) too, without
// a sideways scroll.
TEST_F(RegFixPeersTest, TheLegendReachesTheBottomOfTheScreenAndShowsEveryItem)
{
    TCVN_RegFix& page = *m_page;
    page.EZXPBtnLegend->OnClick(page.EZXPBtnLegend);
    QApplication::processEvents();
    TFormLegend* l = RegFixLegendWindow(page);
    ASSERT_NE(l, nullptr);
    const QRect work = procini_UsableWorkArea(page.screen());
    EXPECT_EQ(l->geometry().bottom(), work.bottom());
    EXPECT_GT(l->height(), page.window()->height()) << "not capped at the program's window";
    TPictureListBox* list = l->PListBoxLegend;
    ASSERT_EQ(list->GetItemCount(), 17);
    for (int i = 0; i < list->GetItemCount(); ++i)
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(i, 0)))) << i;
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixPeersTest, AGroupWhoseEntriesAreAllExcludedIsUncheckedAtOnce)
{
    // In every grouping: the entries of one group are excluded; each group's box follows its
    // entries at once, the groups of the excluded keys' entries in other categories included.
    TCVN_RegFix& page = *m_page;
    for (const int grouping : {1, 2, 3, 4, 5}) {
        page.Engine()->iGroupView = std::uint8_t(grouping);
        page.InitializeTree();
        for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g)
            page.SetGroupEntriesChecked(g, true);
        ASSERT_TRUE(ShowGroupWithItems(page, 1)) << grouping;
        const int shown = page.iGroupSelectedIndex;
        QListWidget* list = page.PListBoxRegItems;
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setSelected(true);
        list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        m_answers->Push(TMsgBoxAnswer(IDYES));
        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuCancel)));
        DM_cvn(services)->miAddtoexcludedentrieslist->trigger();
        QApplication::processEvents();
        for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g) {
            const TEntriesGroup* group = page.GetGroupEntries(g);
            ASSERT_NE(group, nullptr);
            const int n = group->GetCount();
            const int c = group->GetCheckedCount();
            const plb_TCheckBoxState expected = c == 0   ? plb_TCheckBoxState::plb_Unchecked
                                                : c == n ? plb_TCheckBoxState::plb_Checked
                                                         : plb_TCheckBoxState::plb_Grayed;
            EXPECT_EQ(page.PListBoxGroups->GetItemCheckState(g), expected)
                << "grouping " << grouping << ", group " << g << ": " << c << " of " << n;
        }
        EXPECT_EQ(page.PListBoxGroups->GetItemCheckState(shown), plb_TCheckBoxState::plb_Unchecked) << grouping;
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixPeersTest, TheFilterWindowsButtonsAndTheTemplateListHaveTheirGlyphs)
{
    TCVN_RegFix& page = *m_page;
    const int idx = page.ComboBoxViewBy->findData(3);
    ASSERT_GE(idx, 0);
    page.ComboBoxViewBy->setCurrentIndex(idx);
    Q_EMIT page.ComboBoxViewBy->activated(idx);
    QApplication::processEvents();
    TFormFilter* f = RegFixFilterWindow(page);
    ASSERT_NE(f, nullptr);
    for (const auto& [button, rest] : {std::pair{f->BtnFilterLoad, 81}, std::pair{f->BtnFilterSave, 78}}) {
        const TIconList* glyphs = button->HImageList() ? button->HImageList() : button->ImageList();
        ASSERT_NE(glyphs, nullptr) << rest;
        EXPECT_EQ(button->ImageIndexRest(), rest);
        ASSERT_GT(glyphs->Count(), rest + 2);
        EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20(services).value(rest))) << rest;
    }
    // The template list's OK, Cancel and Delete show their glyphs.
    int shown = 0;
    const TDialogScript previous = SetDialogScript([&](QDialog& d) {
        ++shown;
        for (const char* name : {"BtnOk", "BtnCancel", "BtnDelete"}) {
            auto* b = d.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(b, nullptr) << name;
            EXPECT_FALSE(b->icon().isNull()) << name;
        }
        d.reject();
    });
    f->BtnFilterLoadClick();
    SetDialogScript(previous);
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace cvn::test
