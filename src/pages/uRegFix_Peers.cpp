// The scan-and-fix page's peers: the found-entry popup menu with its commands, the filter window
// and the legend, with the page's handlers of the filter, item-menu and legend buttons and of the
// menu's binding, which are defined here. The entry list's right click and double click reach them
// too; one object, a child of the page, speaks for the page towards all three and lives exactly as
// long as the page (the handlers do nothing without it).

#include "pages/uRegFix_Controls.h"

#include "pages/uRegFix.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uListDialog.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "pagekit/uServices.h"
#include "pages/uCorrectionDriver.h"
#include "pages/uEntryCommands.h"
#include "pages/uEntryMenu.h"
#include "pages/uFloatingForm.h"
#include "pages/uFormFilter.h"
#include "pages/uFormLegend.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace cvn {

namespace {

/// The grouping by the view filter (matching and held-back entries).
constexpr int kFilterGrouping = 3;

} // namespace

namespace {

/// The shared 20-pixel button icons, as the list dialog takes them.
std::vector<QIcon> ButtonIconVector(TCvnServices& services)
{
    // The icons are copied out of the shared list into the vector the list dialog's config takes.
    const QList<QIcon>& icons = hImageListBtn20(services);
    return std::vector<QIcon>(icons.begin(), icons.end());
}

} // namespace

// Owns the entry commands and the filter and legend windows for one page, and answers their owner
// interfaces with the page's lists, settings and services. The page's handlers reach it through
// PeersOf.
class TRegFixPeers : public QObject, public TEntryCommandsOwner, public TFilterWindowOwner, public TLegendWindowOwner
{
public:
    // The page is the QObject parent, so the peers are deleted with the page and m_page never
    // outlives it.
    explicit TRegFixPeers(TCVN_RegFix& Page) : QObject(&Page), m_page(Page)
    {
        setObjectName(QStringLiteral("RegFixPeers"));
        // The commands exist only with exclusion settings and an engine; without them the menus
        // never open and the key command does nothing.
        if (m_page.Services().Settings().ExclSettings && Page.Engine())
            m_commands = std::make_unique<TEntryCommands>(
                m_page.Services(), *Page.Engine(), *this, *m_page.Services().Settings().ExclSettings,
                IsSearchPage() ? TEntryCommandsKind::ckRegSearch : TEntryCommandsKind::ckRegFix);
        BuildMenu();
        if (Page.PListBoxRegItems) {
            // The viewport gets the mouse's menu requests.
            Page.PListBoxRegItems->viewport()->installEventFilter(this);
            // The keyboard's menu requests (the Menu key, Shift+F10) reach the list itself.
            Page.PListBoxRegItems->installEventFilter(this);
            connect(Page.PListBoxRegItems, &QListWidget::itemDoubleClicked, this,
                    [this] { m_page.PListBoxRegItemsDblClick(); });
        }
        // The group list carries the same menu: it works on the entries of the group shown.
        if (Page.PListBoxGroups) {
            Page.PListBoxGroups->viewport()->installEventFilter(this);
            Page.PListBoxGroups->installEventFilter(this);
        }
        // Another grouping than the filter closes the filter window; the filter grouping opens it.
        if (Page.ComboBoxViewBy)
            connect(Page.ComboBoxViewBy, &QComboBox::activated, this, [this] {
                if (!m_page.Engine())
                    return;
                if (m_page.Engine()->iGroupView != kFilterGrouping)
                    CloseFilter();
                else if (!m_page.IsFilterFormShown())
                    OpenFilter();
            });
    }

    ~TRegFixPeers() override
    {
        // Both windows go with the peers.
        DestroyFormFilter(m_filter);
        DestroyFormLegend(m_legend);
    }

    TFormFilter* Filter() const { return m_filter; }
    TFormLegend* Legend() const { return m_legend; }
    const TEntryMenuActions& MenuActions() const { return m_actions; }

    void SetLangCaptions()
    {
        // Menu captions come from the current language; the filter window's captions are updated
        // only while it exists.
        SetEntryMenuCaptions(m_page.Services(), m_actions);
        if (m_filter)
            m_filter->SetFormFilterCaptions();
    }

protected:
    // Turns context-menu requests on either list, and Shift+F10 on the entry list, into the entry
    // menu and consumes them; other events pass on.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        QListWidget* list = m_page.PListBoxRegItems;
        if (!list)
            return QObject::eventFilter(Watched, Event);
        if (QListWidget* groups = m_page.PListBoxGroups;
            groups && Event->type() == QEvent::ContextMenu && (Watched == groups->viewport() || Watched == groups)) {
            auto* e = static_cast<QContextMenuEvent*>(Event);
            // A mouse request opens at the pointer, a keyboard request at the centre of the group
            // list's current item.
            ShowEntryMenuAt(
                e->reason() == QContextMenuEvent::Mouse
                    ? e->globalPos()
                    : groups->viewport()->mapToGlobal(groups->visualItemRect(groups->currentItem()).center()));
            return true;
        }
        if (Event->type() == QEvent::ContextMenu && (Watched == list->viewport() || Watched == list)) {
            auto* e = static_cast<QContextMenuEvent*>(Event);
            if (e->reason() == QContextMenuEvent::Mouse)
                ShowEntryMenuAt(e->globalPos());
            else
                ShowEntryMenuAtCurrentItem();
            return true;
        }
        if (Event->type() == QEvent::KeyPress && Watched == list) {
            const auto* k = static_cast<QKeyEvent*>(Event);
            // Shift must be the only modifier, so Ctrl+Shift+F10 passes on.
            if (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier) {
                ShowEntryMenuAtCurrentItem();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

public:
    /// The entry menu at a screen point (nothing while the lists are locked or empty).
    void ShowEntryMenuAt(const QPoint& Global)
    {
        // The menu needs the popup, the commands, unlocked lists and at least one entry row.
        if (m_actions.Popup && m_commands && !ListsLocked() && m_page.PListBoxRegItems->count() > 0)
            m_actions.Popup->popup(Global);
    }
    /// The entry menu asked for by the keyboard: below the current item's first line.
    void ShowEntryMenuAtCurrentItem()
    {
        QListWidget* list = m_page.PListBoxRegItems;
        QListWidgetItem* item = list->currentItem();
        // Without a current item, the first highlighted one is used.
        if (!item && !list->selectedItems().isEmpty())
            item = list->selectedItems().first();
        QPoint at(4, 4);
        if (item) {
            // Only the visible part of the item counts; an item scrolled out of view leaves the
            // default point 4, 4 in the viewport.
            const QRect r = list->visualItemRect(item).intersected(list->viewport()->rect());
            // For example, a visible rectangle at 0, 120 of height 40 gives 24, 144, and a row
            // only 10 high gives 24, 130.
            at = r.isEmpty() ? at : QPoint(r.left() + 24, r.top() + std::min(r.height(), 24));
        }
        ShowEntryMenuAt(list->viewport()->mapToGlobal(at));
    }

    /// The entry commands on the menu's items and the enable rules on its opening.
    void BindMenu()
    {
        if (!m_actions.Popup || !m_commands)
            return;
        SetEntryMenuCaptions(m_page.Services(), m_actions);
        // The enable rule locks the commands while either scan runs or the correction lists are
        // locked.
        BindEntryMenu(m_page.Services(), m_actions, *m_commands, this, [this] {
            return m_page.bScanRegRunning || m_page.bScanDirsRunning || RF_CorrectionListsLocked();
        });
    }

    /// The entry menu's "open the key" command on the highlighted entries.
    void OpenHighlightedKey()
    {
        // The command's result is ignored; nothing happens while the page is busy or the lists are
        // locked.
        if (m_commands && !ListsLocked())
            (void)m_commands->OpenHighlightedKeyInRegEdit();
    }

    void ShowMenuBelowButton()
    {
        // The button's menu has the same conditions as the list's, checked against the same entry
        // row count.
        if (m_commands && !ListsLocked() && m_page.PListBoxRegItems && m_page.PListBoxRegItems->count() > 0)
            PopupEntryMenuBelow(m_actions, m_page.EZXPBtnItemMenu);
    }

    /// The filter button: the view goes to the filter grouping; the window opens, or closes when
    /// it is shown.
    void ToggleFilter()
    {
        // Without the main settings or an engine, or while the page is busy, the button does
        // nothing.
        if (!m_page.Services().Settings().MainSettings || !m_page.Engine() || m_page.bBusy)
            return;
        if (m_page.IsFilterFormShown()) {
            CloseFilter();
            return;
        }
        // The combo is set without its signals, so ComboBoxViewByChange is called here directly.
        // It does nothing when grouping 3 is already current, and the window opens anyway.
        m_page.SetGroupViewComboBoxSelected(kFilterGrouping);
        // The grouping changes first (the lists are rebuilt), then the window applies its filter.
        m_page.ComboBoxViewByChange();
        OpenFilter();
    }

    void ShowLegend()
    {
        if (!m_page.Services().Settings().MainSettings || !m_page.Engine())
            return;
        // Each press builds the legend anew, closing any one still open.
        DestroyFormLegend(m_legend);
        m_legend = CreateFormLegend(m_page.Services(), *this);
        if (m_legend)
            m_legend->show();
    }

private:
    // The lists count as locked while the page is busy or the correction lists are locked.
    bool ListsLocked() const { return m_page.bBusy || RF_CorrectionListsLocked(); }
    /// The search page keeps its settings in a section of its own.
    bool IsSearchPage() const { return m_page.Variant().Section == QLatin1String("RegSearch"); }

    void BuildMenu()
    {
        TEntryMenuActions& a = m_actions;
        // Without the data module the actions stay empty: with no popup, the menu never opens and
        // BindMenu does nothing.
        if (TDM_cvn* dm = m_page.Services().Correction().DM_cvn) {
            a.Popup = dm->PMenuFixRegistry;
            a.miPick = dm->miPick;
            a.miHighlight = dm->miHighlight;
            a.miSetcorrection = dm->miSetcorrection;
            a.N11 = dm->N11;
            const std::pair<TEntryMenuItem, QAction*> items[] = {
                {TEntryMenuItem::miHighlighteditemsinthiscategorySelect, dm->miHighlighteditemsinthiscategorySelect},
                {TEntryMenuItem::miHightlighteditemsinthiscategoryDeselect,
                 dm->miHightlighteditemsinthiscategoryDeselect},
                {TEntryMenuItem::miAllitemsinthiscategorySelect, dm->miAllitemsinthiscategorySelect},
                {TEntryMenuItem::miAllitemsinthiscategoryDeselect, dm->miAllitemsinthiscategoryDeselect},
                {TEntryMenuItem::miInvertpick, dm->miInvertpick},
                {TEntryMenuItem::miSelecteditemsinthiscategoryHighlight, dm->miSelecteditemsinthiscategoryHighlight},
                {TEntryMenuItem::miSelecteditemsinthiscategoryDehighlight,
                 dm->miSelecteditemsinthiscategoryDehighlight},
                {TEntryMenuItem::miAllitemsinthiscategoryHighlight, dm->miAllitemsinthiscategoryHighlight},
                {TEntryMenuItem::miAllitemsinthiscategoryDehighlight, dm->miAllitemsinthiscategoryDehighlight},
                {TEntryMenuItem::miInverthighlighting, dm->miInverthighlighting},
                {TEntryMenuItem::miSetcorrectionToSuggested, dm->miSetcorrectionToSuggested},
                {TEntryMenuItem::miSetcorrectionToLeave, dm->miSetcorrectionToLeave},
                {TEntryMenuItem::miSetcorrectionToDelete, dm->miSetcorrectionToDelete},
                {TEntryMenuItem::miSetcorrectionToCut, dm->miSetcorrectionToCut},
                {TEntryMenuItem::miSetCorrectionToUser, dm->miSetCorrectionToUser},
                {TEntryMenuItem::miSavefoundentriesintextfile, dm->miSavefoundentriesintextfile},
                {TEntryMenuItem::miPrintallfoundentries, dm->miPrintallfoundentries},
                {TEntryMenuItem::miKeyPathToClipboard, dm->miKeyPathToClipboard},
                {TEntryMenuItem::miHightLightedToClipboard, dm->miHightLightedToClipboard},
                {TEntryMenuItem::miOpenRegistryKey, dm->miOpenRegistryKey},
                {TEntryMenuItem::miOpenFolder, dm->miOpenFolder},
                {TEntryMenuItem::miFindmoreaboutselectedkey, dm->miFindmoreaboutselectedkey},
                {TEntryMenuItem::miAddtoexcludedentrieslist, dm->miAddtoexcludedentrieslist},
                {TEntryMenuItem::miMarkentryriskasHigh1, dm->miMarkentryriskasHigh1},
                {TEntryMenuItem::miMarkentryriskasMedium1, dm->miMarkentryriskasMedium1},
                {TEntryMenuItem::miMarkentryriskasLow1, dm->miMarkentryriskasLow1},
                {TEntryMenuItem::miCommentregistrykey, dm->miCommentregistrykey},
            };
            // Each action lands at its enum's index in Items.
            for (const auto& [item, action] : items)
                a.Items[int(item)] = action;
        }
    }

    /// Builds the window afresh (one hidden by its close box too) from the engine's filter, shows
    /// it and applies it.
    void OpenFilter()
    {
        DestroyFormFilter(m_filter);
        // Passes the page's settings section and whether this is the scan-and-fix page rather than
        // the search page.
        m_filter = CreateFormFilter(m_page.Services(), *this, {m_page.Variant().Section, !IsSearchPage()});
        if (m_filter) {
            m_filter->show();
            m_filter->SetEnabledFilterOptions();
            m_filter->ApplyRegViewFilter();
        }
        // The button caption is refreshed whether or not the window was made.
        RefreshFilterButtonCaption();
    }

    void CloseFilter()
    {
        // Without a window there is nothing to close, and the caption is left as it is.
        if (!m_filter)
            return;
        DestroyFormFilter(m_filter);
        RefreshFilterButtonCaption();
    }

    QListWidgetItem* Item(int Index) const
    {
        return m_page.PListBoxRegItems ? m_page.PListBoxRegItems->item(Index) : nullptr;
    }

    // ---- the entry commands' side ---------------------------------------------------------------

    int EntryItemCount() const override { return m_page.PListBoxRegItems ? m_page.PListBoxRegItems->count() : 0; }
    // Rows are read through EntryOfRow, so the commands see no entry behind a stale row.
    TEntry* EntryItemData(int Index) const override { return m_page.EntryOfRow(Index); }
    TItemCheckState EntryItemCheckState(int Index) const override
    {
        // A missing item reads as unchecked, and a partly checked item as grayed.
        const QListWidgetItem* it = Item(Index);
        if (!it)
            return TItemCheckState::csUnchecked;
        switch (it->checkState()) {
        case Qt::Checked:
            return TItemCheckState::csChecked;
        case Qt::PartiallyChecked:
            return TItemCheckState::csGrayed;
        default:
            return TItemCheckState::csUnchecked;
        }
    }
    void SetEntryItemChecked(int Index, bool Value) override
    {
        // Locked lists keep both the entry and the item unchanged.
        if (RF_CorrectionListsLocked())
            return;
        // A stale row yields no entry; its item's box is still set below.
        TEntry* e = m_page.EntryOfRow(Index);
        if (e && e->Checked != Value)
            SetEntryChecked(e, Value);
        if (QListWidgetItem* it = Item(Index)) {
            const bool was = m_page.bFillingView;
            m_page.bFillingView = true; // the item follows the entry; the page's change handler stays out
            it->setCheckState(Value ? Qt::Checked : Qt::Unchecked);
            m_page.bFillingView = was;
        }
    }
    bool IsEntryItemHighlighted(int Index) const override
    {
        const QListWidgetItem* it = Item(Index);
        return it && it->isSelected();
    }
    void SetEntryItemHighlighted(int Index, bool Value) override
    {
        if (QListWidgetItem* it = Item(Index))
            it->setSelected(Value);
    }
    int CurrentEntryItem() const override
    {
        // Gives -1 without a list, the same as a list with no current row.
        return m_page.PListBoxRegItems ? m_page.PListBoxRegItems->currentRow() : -1;
    }
    void RepaintEntryItem(int) override
    {
        if (m_page.PListBoxRegItems)
            m_page.PListBoxRegItems->viewport()->update();
    }
    int EntryListTopIndex() const override
    {
        if (!m_page.PListBoxRegItems)
            return 0;
        // The top row is the item at the viewport's corner, or 0 when no item is there.
        const QListWidgetItem* it = m_page.PListBoxRegItems->itemAt(0, 0);
        return it ? m_page.PListBoxRegItems->row(it) : 0;
    }
    void SetEntryListTopIndex(int Index) override
    {
        // Scrolls so the item becomes the top row; an index past the list does nothing.
        if (QListWidgetItem* it = Item(Index))
            m_page.PListBoxRegItems->scrollToItem(it, QAbstractItemView::PositionAtTop);
    }
    // BeginListsUpdate and EndListsUpdate pair around a batch of changes and freeze the entry
    // list's painting between them.
    void BeginListsUpdate() override
    {
        if (m_page.PListBoxRegItems)
            m_page.PListBoxRegItems->setUpdatesEnabled(false);
    }
    void EndListsUpdate() override
    {
        if (m_page.PListBoxRegItems)
            m_page.PListBoxRegItems->setUpdatesEnabled(true);
    }
    // The commands treat the page as busy under the same rule as the menus.
    bool IsPageBusy() const override { return ListsLocked(); }
    // The shown group is the page's selected index, -1 when none.
    int ShownGroupIndex() const override { return m_page.iGroupSelectedIndex; }
    void RefreshAfterEntriesChanged() override
    {
        m_page.RefreshEntryItems();
        // An exclusion unchecks the entries of the same key in other categories too, whose groups
        // are not the one shown.
        m_page.RefreshAllGroupCheckStates();
        m_page.RefreshStatusLines();
        m_page.SetEnabledItems();
    }
    void SetStatusLine(int Line, const QString& Text) override { m_page.SetStatusText(Line, Text); }
    void SaveFoundEntriesAsText() override { (void)SaveFoundEntriesToFile(m_page, 0); }
    QString PageCaption() const override
    {
        // The page's top label names the dialogs; without it, the program title does.
        return m_page.LabelTop ? m_page.LabelTop->text() : m_page.Services().Shell().wsProgTitle;
    }
    bool AskYesNo(const QString& Instruction, const QString& Content) override
    {
        return TaskDialogUsrW(0, m_page.Services().Shell().wsProgTitle, Instruction, Content,
                              TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, 99) == IDYES;
    }
    bool AskText(const QString& Caption, const QString& Prompt, QString& Text) override
    {
        // An empty caption falls back to the program title; the two buttons' texts come from the
        // page's language texts.
        return InputQueryUsrW(Caption.isEmpty() ? m_page.Services().Shell().wsProgTitle : Caption, Prompt,
                              RF_TextI(m_page.Services(), 90), RF_TextI(m_page.Services(), 56), Text);
    }
    void ShowMessage(const QString& Text, std::uint32_t Style) override
    {
        procagent_MsgDlg(m_page.Services(), Text, Style, 0);
    }

    // ---- the filter window's side ---------------------------------------------------------------

    TRegFixClass& FilterEngine() override { return *m_page.Engine(); }
    QWidget* FilterPage() override { return &m_page; }
    TNTSettingsStorageW& FilterSettings() override { return *m_page.Services().Settings().MainSettings; }
    int GetFilterFormLeft() override
    {
        // The filter window's left edge is the filter button's right edge on screen, or the page's
        // left edge without the button.
        QWidget* b = m_page.EZXPBtnFilter;
        return b ? b->mapToGlobal(QPoint(b->width(), 0)).x() : m_page.mapToGlobal(QPoint(0, 0)).x();
    }
    const TIconList* FilterButtonImages() override { return m_page.m_btnGlyphs.get(); }
    void RefreshFilterButtonCaption() override { m_page.UpdateFilterButtonCaption(); }
    void FillEntriesView() override { m_page.FillEntriesView(); }
    void RefreshAllGroupCheckStates() override { m_page.RefreshAllGroupCheckStates(); }
    void SetStatusText1Only(const QString& Text) override { m_page.Status->SetStatusText1Only(Text); }
    bool ShowFilterDlgListToSelect(TWStrList& Names, std::int32_t& Index) override
    {
        // The list dialog is parented to the main window when there is one, else to the page.
        return ShowListDialog(m_page.Services().Shell().hMainWnd ? m_page.Services().Shell().hMainWnd : &m_page, Names,
                              Index,
                              TemplateListDialogConfig(m_page.Services(), false, m_page.windowIcon(),
                                                       ButtonIconVector(m_page.Services())));
    }
    void FitFormToMonitor(QWidget& Form) override { FitFormOnMonitor(Form); }
    // Returns the screen area of the group captions: the union of the item rectangles clipped to
    // the list's viewport. It is empty when the list is hidden, has no items or is scrolled clear
    // of them.
    QRect FilterKeepVisible() override
    {
        TPictureListBox* list = m_page.PListBoxGroups;
        if (!list || list->GetItemCount() == 0 || !list->isVisible())
            return {};
        // The captions' rows as they are drawn, within the list's visible part.
        QRect rows;
        for (int i = 0; i < list->GetItemCount(); ++i) {
            const TRect r = list->ItemRect(i);
            // TRect's Right and Bottom lie past the last pixel, hence the -1 for QRect's inclusive
            // corner.
            rows = rows.united(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
        }
        // Clipping to the viewport drops rows scrolled out of view before the area is mapped to
        // screen coordinates.
        rows = rows.intersected(list->viewport()->rect());
        if (rows.isEmpty())
            return {};
        return QRect(list->viewport()->mapToGlobal(rows.topLeft()), rows.size());
    }

    // ---- the legend's side ----------------------------------------------------------------------

    TRegFixClass& LegendEngine() override { return *m_page.Engine(); }
    QWidget* LegendPage() override { return &m_page; }
    TPictureListBox* LegendGroupsList() override { return m_page.PListBoxGroups; }
    const TIconList* CategoryImages32() override { return m_page.hImgCategory32.get(); }
    const TIconList* RiskImages32() override { return m_page.hImgRisk32.get(); }
    int LegendTextHeight() override { return iTextHeight(m_page.Services()); }
    QPoint RegItemsTopRight() override
    {
        // The legend's anchor is the entry list's top right on screen, or the page's without the
        // list.
        QWidget* l = m_page.PListBoxRegItems;
        return l ? l->mapToGlobal(QPoint(l->width(), 0)) : m_page.mapToGlobal(QPoint(m_page.width(), 0));
    }
    TNTSettingsStorageW& LegendSettings() override { return *m_page.Services().Settings().MainSettings; }

    // Held for the peers' lifetime, which the QObject parent ties to the page's.
    TCVN_RegFix& m_page;
    // Null when the page has no exclusion settings or engine; every command path checks it.
    std::unique_ptr<TEntryCommands> m_commands;
    // Pointers into the data module's menu and actions, filled by BuildMenu.
    TEntryMenuActions m_actions;
    // QPointer members turn null when their window is deleted elsewhere, so Filter() and Legend()
    // never hand out a dead window.
    QPointer<TFormFilter> m_filter;
    QPointer<TFormLegend> m_legend;
};

namespace {

TRegFixPeers* PeersOf(const TCVN_RegFix& Page)
{
    // A linear scan of the page's direct children; the first TRegFixPeers found is returned, or
    // nullptr when none is attached.
    for (QObject* o : Page.children())
        if (auto* p = dynamic_cast<TRegFixPeers*>(o))
            return p;
    return nullptr;
}

} // namespace

void AttachRegFixPeers(TCVN_RegFix& Page)
{
    // Attaching twice keeps the first peers; the new object is owned by the page through its
    // parent.
    if (PeersOf(Page))
        return;
    new TRegFixPeers(Page);
    // Binding needs the peers just made, which PeersOf finds among the page's children.
    Page.BindPopupMenuHandlers();
}

void DetachRegFixPeers(TCVN_RegFix& Page)
{
    // Deleting nullptr does nothing, so detaching without peers has no effect.
    delete PeersOf(Page);
}

void TCVN_RegFix::BindPopupMenuHandlers()
{
    // The page's handlers all go through PeersOf and do nothing before AttachRegFixPeers or after
    // DetachRegFixPeers.
    if (TRegFixPeers* p = PeersOf(*this))
        p->BindMenu();
}

void TCVN_RegFix::PListBoxRegItemsDblClick()
{
    // A double click on an entry opens its key through the commands.
    if (TRegFixPeers* p = PeersOf(*this))
        p->OpenHighlightedKey();
}

void TCVN_RegFix::EZXPBtnItemMenuClick(QObject* Sender)
{
    // Only a click from the page's own item menu button opens the menu.
    if (TRegFixPeers* p = PeersOf(*this); p && Sender == EZXPBtnItemMenu)
        p->ShowMenuBelowButton();
}

void TCVN_RegFix::EZXPBtnFilterClick(QObject* Sender)
{
    if (TRegFixPeers* p = PeersOf(*this); p && Sender == EZXPBtnFilter)
        p->ToggleFilter();
}

void TCVN_RegFix::EZXPBtnLegendClick(QObject*)
{
    // Unlike the other two buttons, the legend button's sender is not checked.
    if (TRegFixPeers* p = PeersOf(*this))
        p->ShowLegend();
}

void SetRegFixPeersCaptions(TCVN_RegFix& Page)
{
    if (TRegFixPeers* p = PeersOf(Page))
        p->SetLangCaptions();
}

bool TCVN_RegFix::IsFilterFormShown() const
{
    // False when there are no peers or no filter window.
    const TFormFilter* f = RegFixFilterWindow(*this);
    return f && f->IsFormFilterShown();
}

void TCVN_RegFix::UpdateFilterButtonCaption()
{
    if (!EZXPBtnFilter)
        return;
    // The caption follows whether the window shows, and the button resizes to it.
    EZXPBtnFilter->SetCaptionW(FilterButtonCaptionText(Services(), IsFilterFormShown()));
    EZXPBtnFilter->AdjustWidth();
}

void TCVN_RegFix::FilterInputChange()
{
    // Forwarded to the filter window only while it exists.
    if (TFormFilter* f = RegFixFilterWindow(*this))
        f->FilterControlChange();
}

TFormFilter* RegFixFilterWindow(const TCVN_RegFix& Page)
{
    TRegFixPeers* p = PeersOf(Page);
    // Gives nullptr without peers or without an open filter window.
    return p ? p->Filter() : nullptr;
}

TFormLegend* RegFixLegendWindow(const TCVN_RegFix& Page)
{
    TRegFixPeers* p = PeersOf(Page);
    return p ? p->Legend() : nullptr;
}

} // namespace cvn
