// The group and entry lists of the scan-and-fix page: built from the engine's groupings, the
// entry list following the chosen group, check states travelling between entries and groups,
// the grouping choice, type-ahead and F5.

#include "pages/uRegFix_Controls.h"

#include "foundation/uPelloryHandler.h"
#include "pages/uRegFix.h"

#include "engine/uEntriesGroups.h"
#include "foundation/uStrTools.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "pagekit/uServices.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace cvn {

namespace {

/// The role of an entry-list item that holds its entry's view id.
constexpr int kViewIdRole = Qt::UserRole + 21;

/// The view id of an item; 0 for none.
std::uint64_t ItemViewId(const QListWidget* list, int row)
{
    // A row past the end has no item and gives 0, as does an item never given a view id, since an
    // empty QVariant converts to 0. So 0 never matches a tagged entry.
    const QListWidgetItem* item = list->item(row);
    return item ? item->data(kViewIdRole).toULongLong() : 0;
}

} // namespace

// An entry's view id is made on first request and kept in its ViewTag. Every item built for the
// entry afterwards carries the same id, which lets RemoveEntryFromView and EntryOfRow match items
// to it.
std::uint64_t TCVN_RegFix::EntryViewId(TEntry* Entry)
{
    if (!Entry)
        return 0;
    // The pre-increment hands out each counter value once and keeps 0 free as the value for an
    // untagged entry.
    if (Entry->ViewTag == 0)
        Entry->ViewTag = ++m_nextViewId;
    return Entry->ViewTag;
}

// Row lookups that act on an entry go through here rather than EntryOfItem directly. A row whose
// stored id differs from the entry's present tag yields nullptr, and callers skip it.
TEntry* TCVN_RegFix::EntryOfRow(int Row) const
{
    TEntry* e = EntryOfItem(PListBoxRegItems, Row);
    // An item whose id no longer matches its entry is stale: it shows nothing.
    if (!e || e->ViewTag == 0 || e->ViewTag != ItemViewId(PListBoxRegItems, Row))
        return nullptr;
    return e;
}

// Out-of-range indexes, -1 included, give nullptr; the item data is the group pointer stored by
// InitializeTree's AddItemW.
TEntriesGroup* TCVN_RegFix::GetGroupEntries(int Index) const
{
    if (Index < 0 || Index >= PListBoxGroups->GetItemCount())
        return nullptr;
    return static_cast<TEntriesGroup*>(PListBoxGroups->GetItemData(Index));
}

// Rebuilds both lists from the engine's current grouping. Both lists are frozen and cleared, the
// image lists follow the grouping and the visible groups are added in set order. The first group
// with entries is then selected, which fills the entry list.
void TCVN_RegFix::InitializeTree()
{
    TTraceScope trace("TCVN_RegFix.InitializeTree");
    // The record of drawn captions is cleared even when there is no engine, so no rectangle of the
    // old groups stays behind.
    m_groupCaptionsDrawn.clear();
    if (!m_engine)
        return;
    Status->SetStatusText(2, QString());
    PListBoxGroups->setUpdatesEnabled(false);
    PListBoxRegItems->setUpdatesEnabled(false);
    Services().Correction().OnEntryLineDrawn = nullptr;
    ApplyEntryColors(PListBoxRegItems, &RF_Colors(Services()));
    // Entries still queued for a flush belong to the old view; dropping them before the clear
    // keeps FlushPendingEntries from adding them to the new one.
    m_pendingEntries.clear();
    PListBoxRegItems->clear();
    PListBoxGroups->Clear();
    // With -1 stored, the later Set_iGroupSelectedIndex sees any group index as a change, and
    // SetRegItemsHeight below uses the default line count.
    iGroupSelectedIndex = -1;
    const int view = m_engine->iGroupView;
    // Grouping 1 uses the category images, 2 the risk images, 3 the filter images and 4 or more
    // the correction images. Grouping 0 has none, and its group panel is hidden below.
    const TIconList* images = view == 1   ? hImgCategory32.get()
                              : view == 2 ? hImgRisk32.get()
                              : view == 3 ? hImgFilter32.get()
                              : view >= 4 ? hImgCorrection32.get()
                                          : nullptr;
    // With no image list for the grouping, the group list keeps the one it had.
    if (images)
        PListBoxGroups->SetImageList(images);
    // Grouped by risk the entries show their category, otherwise their risk.
    SetEntryImages(PListBoxRegItems, view == 2 ? hImgCategory16.get() : hImgRisk16.get());
    ResetEntryListExtent(PListBoxRegItems);
    FltPanGroups->setVisible(view != 0);
    (void)FillScanRegistryFor();
    m_engine->ResetGroupsVisibleFlag();
    // Only visible groups become items, in set order, so an item index counts visible groups only;
    // the caption code looks groups up by this same index through GetVisibleGroup.
    if (TEntriesGroupSet* set = m_engine->GetCurrentGroupSet())
        for (int g = 0; g < set->GetGroupCount(); ++g)
            if (TEntriesGroup* group = set->GetGroup(g); group && group->Visible)
                PListBoxGroups->AddItemW(QString(), group->ImageIndex, group);
    // This runs while the selection is still -1, so the entry rows get the default three lines
    // here even in the category grouping.
    SetRegItemsHeight();
    PListBoxGroups->setUpdatesEnabled(true);
    PListBoxRegItems->setUpdatesEnabled(true);
    // The first group that holds entries is shown, also when it was shown before (its entries are
    // new): the correction groupings list their groups in a fixed order, often an empty one first.
    Set_iGroupSelectedIndex(-1);
    // FirstGroupWithEntries gives 0 when no group holds entries. With no groups at all, index 0 is
    // refused by Set_iGroupSelectedIndex (0 is not below a count of 0), and the selection stays
    // -1.
    Set_iGroupSelectedIndex(FirstGroupWithEntries());
    RefreshAllGroupCheckStates();
    // The item menu button is enabled only while an entry is highlighted.
    EZXPBtnItemMenu->setEnabled(!PListBoxRegItems->selectedItems().isEmpty());
    SetPListBoxGroupsAlign();
}

// Returns 0 both when the first group holds entries and when none does, so callers cannot tell
// those cases apart.
int TCVN_RegFix::FirstGroupWithEntries() const
{
    for (int i = 0; i < PListBoxGroups->GetItemCount(); ++i)
        if (const TEntriesGroup* g = GetGroupEntries(i); g && g->GetCount() > 0)
            return i;
    return 0;
}

// A change is refused when the index is past the list, while the entry list is being filled or
// entries are being added, or during a registry scan unless the settings show keys as they are
// added. -1 is accepted and empties the entry list.
void TCVN_RegFix::Set_iGroupSelectedIndex(int Index)
{
    TTraceScope trace("TCVN_RegFix.Set_iGroupSelectedIndex");
    if (Index != iGroupSelectedIndex) {
        const bool refused = Index >= PListBoxGroups->GetItemCount() || bFillingView || bAddingEntry ||
                             (bScanRegRunning && !RF_Settings(Services()).ShowRegKeysAdding);
        if (!refused) {
            iGroupSelectedIndex = Index;
            FillEntriesView();
            SetEnabledItems();
        }
    }
    // Runs whether or not the index changed, so a refused click moves the list's highlight back to
    // the group that is still shown.
    PListBoxGroups->SetItemIndex(iGroupSelectedIndex);
}

void TCVN_RegFix::FillEntriesView()
{
    TTraceScope trace("TCVN_RegFix.FillEntriesView");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PListBoxRegItems->setUpdatesEnabled(false);
    // The flag makes Set_iGroupSelectedIndex refuse changes and makes FlushPendingEntries
    // reschedule while the list is rebuilt.
    bFillingView = true;
    // Queued entries are dropped before the rebuild, which takes the shown group's entries from
    // the group itself.
    m_pendingEntries.clear();
    try {
        PListBoxRegItems->clear();
        ResetEntryListExtent(PListBoxRegItems);
        if (TEntriesGroup* g = GetGroupEntries(iGroupSelectedIndex))
            for (void* p : *g)
                AddEntryItem(static_cast<TEntry*>(p));
    } catch (...) {
        PListBoxRegItems->setUpdatesEnabled(true);
        bFillingView = false;
        QApplication::restoreOverrideCursor();
        throw;
    }
    PListBoxRegItems->setUpdatesEnabled(true);
    bFillingView = false;
    QApplication::restoreOverrideCursor();
    // Group boxes, status lines and enabled states are refreshed only when the fill succeeded.
    RefreshAllGroupCheckStates();
    RefreshStatusLines();
    SetEnabledItems();
}

void TCVN_RegFix::AddEntryItem(TEntry* Entry)
{
    // In grouping 2 the item shows its category image, otherwise its risk image, matching the list
    // chosen in InitializeTree.
    const bool byRisk = m_engine && m_engine->iGroupView == 2;
    const int image = byRisk ? RF_GetCategoryImageIndex(Entry->EntryType) : RF_GetRiskLevelImageIndex(Entry->RiskLevel);
    QListWidgetItem* item = MakeEntryItem(Entry, image);
    // The view id stored in the item is what EntryOfRow and RemoveEntryFromView compare with the
    // entry's tag.
    item->setData(kViewIdRole, QVariant::fromValue<qulonglong>(EntryViewId(Entry)));
    PListBoxRegItems->addItem(item);
}

// Queues an entry found during a scan; it is shown on the next firing of the single-shot flush
// timer.
void TCVN_RegFix::AddEntryToView(TEntry* Entry)
{
    if (!Entry || !m_engine)
        return;
    // The entry is tagged now, while only queued, so its id is fixed before any item exists.
    EntryViewId(Entry);
    // One item at a time would re-lay the list and recount the groups for every entry found.
    m_pendingEntries.push_back(Entry);
    // The timer is made once, as a child of the page, and reused for every batch.
    if (!m_flushTimer) {
        m_flushTimer = new QTimer(this);
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setInterval(200);
        connect(m_flushTimer, &QTimer::timeout, this, [this] { FlushPendingEntries(); });
    }
    // A running timer is not restarted, so a steady stream of entries still flushes once per
    // interval instead of waiting for a pause.
    if (!m_flushTimer->isActive()) {
        // A long list is shown in fewer, larger batches: each one recounts the groups.
        m_flushTimer->setInterval(std::clamp(PListBoxRegItems->count() / 100, 200, 1000));
        m_flushTimer->start();
    }
}

void TCVN_RegFix::FlushPendingEntries()
{
    if (m_pendingEntries.empty() || !m_engine)
        return;
    // While the list is being filled or an item removed, the batch waits: the timer is started
    // again and the queue kept.
    if (bFillingView || bRemovingEntry) {
        if (m_flushTimer)
            m_flushTimer->start();
        return;
    }
    std::vector<TEntry*> entries;
    // Swapping empties the queue before any item is added, so entries queued during the loop wait
    // for the next flush.
    entries.swap(m_pendingEntries);
    bFillingView = true;
    // bAddingEntry makes the group choice, the grouping combo and the group list's double click
    // refuse changes while items go in.
    bAddingEntry = true;
    PListBoxRegItems->setUpdatesEnabled(false);
    for (TEntry* e : entries)
        if (m_engine->IsEntryInVisibleGroup(e, iGroupSelectedIndex))
            AddEntryItem(e);
    PListBoxRegItems->setUpdatesEnabled(true);
    bAddingEntry = false;
    bFillingView = false;
    RefreshAllGroupCheckStates();
    RefreshStatusLines();
}

// Removes every item that shows the entry and drops it from the queue, so no later flush or row
// lookup reaches it.
void TCVN_RegFix::RemoveEntryFromView(TEntry* Entry)
{
    // Always removed, whatever else runs: the engine frees the entry right after this.
    if (!Entry)
        return;
    m_pendingEntries.erase(std::remove(m_pendingEntries.begin(), m_pendingEntries.end(), Entry),
                           m_pendingEntries.end());
    bRemovingEntry = true;
    const std::uint64_t id = Entry->ViewTag;
    // Rows are walked from the end so that takeItem does not shift rows not yet visited; every
    // matching item goes, duplicates included.
    for (int row = PListBoxRegItems->count() - 1; row >= 0; --row) {
        // Items match by stored id when the entry has one, or by the entry pointer. The id test
        // needs a non-zero id because untagged items read 0.
        if ((id != 0 && ItemViewId(PListBoxRegItems, row) == id) || EntryOfItem(PListBoxRegItems, row) == Entry)
            delete PListBoxRegItems->takeItem(row);
    }
    bRemovingEntry = false;
}

void TCVN_RegFix::OnEntryRemoved(TEntry* Entry)
{
    RemoveEntryFromView(Entry);
}

// A missing group or engine gives an empty name with counts of 0 and 0; a group marked Changed
// gets a trailing '*'.
QString TCVN_RegFix::PListBoxGroupsGetItemCaptionW(int Index) const
{
    const TEntriesGroup* g = m_engine ? m_engine->GetVisibleGroup(Index) : nullptr;
    // Only the fixed count text is a template: a group's caption (a filter text, a category
    // title) may hold "%" and is shown as it stands.
    QString caption = (g ? g->Caption : QString()) + QStringLiteral(" (") +
                      RF_FormatCounts(RF_TextI(Services(), 71), {g ? g->GetCheckedCount() : 0, g ? g->GetCount() : 0}) +
                      QLatin1Char(')');
    if (g && g->Changed)
        caption += QLatin1Char('*');
    return caption;
}

// Draws a group's caption word-wrapped and centred vertically in its rectangle, and records the
// rectangle and the shown text by index.
void TCVN_RegFix::PListBoxGroupsDrawItemText(int Index, const TRect& Rect)
{
    TCanvas* canvas = PListBoxGroups ? PListBoxGroups->Canvas() : nullptr;
    if (!canvas)
        return;
    const QString caption = PListBoxGroupsGetItemCaptionW(Index);
    const TEntriesGroup* g = m_engine ? m_engine->GetVisibleGroup(Index) : nullptr;
    // The caption is the group's own caption, a blank and the count: the count is what follows.
    const qsizetype nameLength = g && caption.startsWith(g->Caption) ? g->Caption.size() : 0;
    const QFontMetrics fm = canvas->Metrics();
    const QString shown =
        RF_GroupCaptionShown(fm, RectWidth(Rect), RectHeight(Rect), caption.left(nameLength), caption.mid(nameLength));
    TRect r = Rect;
    // The text is measured against a near-unlimited height so the wrapped height is the text's
    // own. A text taller than the rectangle starts at its top, as the offset below is never
    // negative.
    const int height = fm.boundingRect(QRect(0, 0, std::max(1, RectWidth(Rect)), 1 << 20),
                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown)
                           .height();
    r.Top += std::max(0, (RectHeight(Rect) - height) / 2);
    canvas->DrawText(shown, r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    // insert replaces any earlier record for the index; InitializeTree clears the whole record.
    m_groupCaptionsDrawn.insert(Index, {QRect(Rect.Left, Rect.Top, RectWidth(Rect), RectHeight(Rect)), shown});
}

void TCVN_RegFix::PListBoxGroupsStateChanged(int Index, plb_TCheckBoxState State)
{
    // A grayed box counts as unticked: only plb_Checked ticks the group's entries.
    SetGroupEntriesChecked(Index, State == plb_TCheckBoxState::plb_Checked);
}

void TCVN_RegFix::SetGroupEntriesChecked(int Index, bool Checked)
{
    TTraceScope trace("TCVN_RegFix.SetGroupEntriesChecked");
    TEntriesGroup* g = GetGroupEntries(Index);
    // Nothing changes while the correction lists are locked.
    if (!g || RF_CorrectionListsLocked())
        return;
    for (void* p : *g)
        SetEntryChecked(static_cast<TEntry*>(p), Checked);
    // An entry may stand in more than one group, and the other entries of its target follow its tick:
    // every group's box and caption, and the entries shown, are drawn from the states now.
    RefreshEntryItems();
    RefreshAllGroupCheckStates();
    RefreshStatusLines();
}

void TCVN_RegFix::RefreshGroupCheckState(int Index)
{
    const TEntriesGroup* g = GetGroupEntries(Index);
    if (!g)
        return;
    const int n = g->GetCount();
    const int c = g->GetCheckedCount();
    // Tri-state from the counts: none checked is unchecked, all checked is checked, and any mix is
    // grayed. An empty group (0 of 0) shows unchecked because the zero test comes first; 5 entries
    // with 2 checked give grayed.
    PListBoxGroups->SetItemCheckState(Index, c == 0   ? plb_TCheckBoxState::plb_Unchecked
                                             : c == n ? plb_TCheckBoxState::plb_Checked
                                                      : plb_TCheckBoxState::plb_Grayed);
    PListBoxGroups->InvalidateItem(Index);
}

// Updates only the item of the entry's visible group, found by comparing the stored group pointer
// from the last item back.
void TCVN_RegFix::RefreshEntryGroupCheckState(TEntry* Entry)
{
    if (!m_engine)
        return;
    const TEntriesGroup* g = m_engine->GetVisibleGroupOfEntry(Entry);
    if (!g)
        return;
    for (int i = PListBoxGroups->GetItemCount() - 1; i >= 0; --i)
        if (PListBoxGroups->GetItemData(i) == g) {
            RefreshGroupCheckState(i);
            break;
        }
}

void TCVN_RegFix::RefreshAllGroupCheckStates()
{
    for (int i = 0; i < PListBoxGroups->GetItemCount(); ++i)
        RefreshGroupCheckState(i);
}

// Redraws every row from its entry's present state; rows with a stale id are skipped.
void TCVN_RegFix::RefreshEntryItems()
{
    const bool filling = bFillingView;
    // As in SetEntryItemChecked, raising bFillingView keeps the page's change handler out while
    // items are updated. The earlier value is restored, so a caller that is already filling keeps
    // its flag.
    bFillingView = true;
    for (int row = 0; row < PListBoxRegItems->count(); ++row)
        if (TEntry* e = EntryOfRow(row))
            RefreshEntryItem(PListBoxRegItems, row, e);
    bFillingView = filling;
    PListBoxRegItems->viewport()->update();
}

// Lays out the group list for its place: a column at the left beside the entries, or a row of
// columns above them.
void TCVN_RegFix::SetPListBoxGroupsAlign()
{
    SetGroupListItemHeight();
    FltPanGroups->setVisible(m_engine && m_engine->iGroupView != 0);
    if (!bPListBoxGroupsAtTop) {
        // A column at the left, as wide as the user left it; the splitter is the user's.
        PListBoxGroups->SetColumns(0);
        PListBoxGroups->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The fixed height set by the row layout is lifted again, so the column can take the
        // splitter's full height.
        FltPanGroups->setMinimumHeight(0);
        FltPanGroups->setMaximumHeight(QWIDGETSIZE_MAX);
        FltPanGroups->setMinimumWidth(kGroupListMinWidth);
        SplitterRegistry->setOrientation(Qt::Horizontal);
        SplitterRegistry->setHandleWidth(6);
        // The splitter handle can be dragged only in the column layout; the row layout disables it
        // below.
        if (QSplitterHandle* handle = SplitterRegistry->handle(1))
            handle->setEnabled(true);
        FitGroupListWidth();
        return;
    }
    // A row at the top: four columns of one group each, scrolled sideways a column at a time; the
    // row is one item high, and a scroll bar high more when there are more groups than columns.
    SplitterRegistry->setOrientation(Qt::Vertical);
    // A hidden group panel leaves no handle width, so the entries start at the top.
    SplitterRegistry->setHandleWidth(FltPanGroups->isVisible() ? 5 : 0);
    if (QSplitterHandle* handle = SplitterRegistry->handle(1))
        handle->setEnabled(false);
    FltPanGroups->setMinimumWidth(0);
    PListBoxGroups->SetColumns(kGroupColumnsAtTop);
    const bool scrolls = PListBoxGroups->GetItemCount() > kGroupColumnsAtTop;
    PListBoxGroups->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The panel's top layout margin counts as its border on both sides, or 1 without a layout. For
    // example, a border of 1, a frame of 1 and an item height of 54 give 2 + 2 + 54 = 58 pixels,
    // plus the scroll bar's height when it shows.
    const int border = FltPanGroups->layout() ? FltPanGroups->layout()->contentsMargins().top() : 1;
    const int height = 2 * border + 2 * PListBoxGroups->frameWidth() + PListBoxGroups->ItemHeight() +
                       (scrolls ? PListBoxGroups->horizontalScrollBar()->sizeHint().height() : 0);
    // setFixedHeight sets the maximum height too, which FitGroupRowHeight reads as the row's size.
    FltPanGroups->setFixedHeight(height);
    FitGroupRowHeight();
}

void TCVN_RegFix::FitGroupRowHeight()
{
    if (!SplitterRegistry || !bPListBoxGroupsAtTop)
        return;
    // The entries take all the room below the row; a hidden results area (step 1) has none to share.
    const int row = FltPanGroups->isHidden() ? 0 : FltPanGroups->maximumHeight();
    // The handle's width is taken off the splitter's height before the height is shared.
    const int total = SplitterRegistry->height() - SplitterRegistry->handleWidth();
    if (total <= 0)
        return;
    // The entries keep at least 50 pixels even when the row would leave less.
    SplitterRegistry->setSizes({row, std::max(50, total - row)});
}

// Selects the clicked group and, in the row layout, scrolls one column when the choice is at an
// edge. With columns from top = 3, picking group 3 scrolls back one; picking group 3 +
// kGroupColumnsAtTop - 1 scrolls on one unless it is the last group.
void TCVN_RegFix::PListBoxGroupsClick()
{
    Set_iGroupSelectedIndex(PListBoxGroups->ItemIndex());
    if (!bPListBoxGroupsAtTop)
        return;
    // A click on the first or the fourth column shown brings the group beside it into view.
    const int selected = PListBoxGroups->ItemIndex();
    const int top = PListBoxGroups->TopIndex();
    if (selected < 0 || top < 0)
        return;
    if (selected == top && selected > 0)
        PListBoxGroups->ScrollColumns(-1);
    else if (selected == top + kGroupColumnsAtTop - 1 && selected < PListBoxGroups->GetItemCount() - 1)
        PListBoxGroups->ScrollColumns(1);
}

// A double click switches between the column and the row layout and refills the entries; it is
// ignored while a flush adds entries.
void TCVN_RegFix::PListBoxGroupsDblClick()
{
    if (bAddingEntry)
        return;
    bPListBoxGroupsAtTop = !bPListBoxGroupsAtTop;
    SetPListBoxGroupsAlign();
    FillEntriesView();
}

void TCVN_RegFix::SetGroupListItemHeight()
{
    // Three text lines, each the text height (at least 10) plus 5 pixels scaled by dpi/96 in
    // integer steps. Text 13 at 96 dpi gives 3 × 18 = 54; at 144 dpi, 5 × 144 / 96 = 7 and 3 × 20
    // = 60.
    PListBoxGroups->SetItemHeight(3 * (std::max(iTextHeight(Services()), 10) + 5 * int(iDpi(Services())) / 96));
}

void TCVN_RegFix::FitGroupListWidth()
{
    // At the top the splitter stands across: its first size is the row's height, not a width.
    if (!SplitterRegistry || FltPanGroups->isHidden() || bPListBoxGroupsAtTop)
        return;
    // In the column layout the splitter's first size is the panel's width, shared with the entries
    // after the handle.
    const int total = SplitterRegistry->width() - SplitterRegistry->handleWidth();
    if (total <= 0)
        return;
    int width = iGroupListWidth;
    // Until the user drags the splitter, the width grows to fit the widest caption plus the list's
    // chrome, at most a third of the room; it never drops below the stored width.
    if (!m_groupWidthUserSet) {
        // Check box, image, the gaps of the list and its frame, and the vertical scroll bar.
        const int chrome = 20 + (PListBoxGroups->ImageList() ? PListBoxGroups->ImageList()->Width() : 0) + 24 +
                           PListBoxGroups->verticalScrollBar()->sizeHint().width();
        const QFontMetrics fm(PListBoxGroups->font());
        int widest = 0;
        for (int i = 0; i < PListBoxGroups->GetItemCount(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(PListBoxGroupsGetItemCaptionW(i)));
        // For example, chrome 92, widest caption 150 and total 900 give min(242, 300) = 242, then
        // the larger of that and the stored width.
        width = std::max(width, std::min(widest + chrome, total / 3));
    }
    // The result stays between kGroupListMinWidth and the room less 50 pixels for the entries;
    // when the room is smaller, the minimum wins.
    width = std::clamp(width, kGroupListMinWidth, std::max(kGroupListMinWidth, total - 50));
    const QList<int> sizes = SplitterRegistry->sizes();
    if (sizes.size() == 2 && sizes[0] == width)
        return;
    SplitterRegistry->setSizes({width, std::max(50, total - width)});
}

// A drag in the column layout marks the width as the user's. From then on, FitGroupListWidth uses
// this width and no longer fits the captions.
void TCVN_RegFix::SplitterRegistryMoved()
{
    if (bPListBoxGroupsAtTop || FltPanGroups->isHidden())
        return;
    m_groupWidthUserSet = true;
    iGroupListWidth = FltPanGroups->width();
}

void TCVN_RegFix::SetRegItemsHeight()
{
    const QFontMetrics fm(PListBoxRegItems->font());
    // When the font reports no height, the text height shared through the correction service falls
    // back to 15 pixels scaled from 96 dpi: 120 dpi gives 18.
    Services().Correction().iTextHeight = fm.height() > 0 ? fm.height() : 15 * int(iDpi(Services())) / 96;
    // The group item height depends on the text height just stored, so it is set after it.
    SetGroupListItemHeight();
    int lines = 3;
    // Only the category grouping with a group chosen takes its line count from that category, at
    // least 2; every other case uses 3.
    if (m_engine && m_engine->iGroupView == 1 && iGroupSelectedIndex >= 0)
        lines = std::max(2, RF_GetEntryViewLines(int(m_engine->EnabledIndexToCategory(iGroupSelectedIndex))));
    SetEntryItemHeight(PListBoxRegItems, lines);
}

void TCVN_RegFix::RefreshView()
{
    TTraceScope trace("TCVN_RegFix.RefreshView");
    if (!m_engine)
        return;
    // Groupings 4 and 5 are regrouped before the rebuild; the others reuse the engine's current
    // set.
    if (m_engine->iGroupView == 4 || m_engine->iGroupView == 5)
        m_engine->RegroupSet(m_engine->iGroupView);
    InitializeTree();
}

void TCVN_RegFix::ComboBoxViewByChange()
{
    TTraceScope trace("TCVN_RegFix.ComboBoxViewByChange");
    // Ignored while the page is busy or when the chosen grouping is the current one.
    if (!m_engine || bBusy)
        return;
    int g = 0;
    if (!GetGroupViewComboBoxSelected(g) || g == m_engine->iGroupView)
        return;
    // The grouping is stored, regrouped for 4 and 5, saved to the settings and then shown.
    m_engine->iGroupView = std::uint8_t(g);
    if (g == 4 || g == 5)
        m_engine->RegroupSet(g);
    SaveIniGroupView();
    InitializeTree();
}

bool TCVN_RegFix::GetGroupViewComboBoxSelected(int& Grouping) const
{
    // Gives no grouping while entries are being added, without a choice, or when the choice's data
    // is not a number from 0 to 5.
    if (bAddingEntry || !ComboBoxViewBy || ComboBoxViewBy->currentIndex() < 0)
        return false;
    bool ok = false;
    const int g = ComboBoxViewBy->currentData().toInt(&ok);
    if (!ok || g < 0 || g > 5)
        return false;
    Grouping = g;
    return true;
}

void TCVN_RegFix::SetGroupViewComboBoxSelected(int Grouping)
{
    TTraceScope trace("TCVN_RegFix.SetGroupViewComboBoxSelected");
    const int index = ComboBoxViewBy ? ComboBoxViewBy->findData(Grouping) : -1;
    if (index < 0)
        return;
    // The combo's signals are blocked, so this only moves the shown choice. A caller that wants
    // the grouping applied calls ComboBoxViewByChange itself, as ToggleFilter does.
    const QSignalBlocker block(ComboBoxViewBy);
    ComboBoxViewBy->setCurrentIndex(index);
}

namespace {

std::int64_t TypeAheadNow(const std::function<std::int64_t()>& Clock)
{
    // A set TypeAheadClock replaces the steady clock; either way the milliseconds are only
    // compared with each other.
    return Clock ? Clock()
                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
}

} // namespace

bool TCVN_RegFix::TypeAheadPending() const
{
    // Typing is pending while text exists and the last key is no older than kTypeAheadIntervalMs.
    return !m_typeAheadText.isEmpty() && TypeAheadNow(TypeAheadClock) - m_typeAheadLastKey <= kTypeAheadIntervalMs;
}

bool TCVN_RegFix::TypeAheadKey(QChar Key)
{
    const std::int64_t now = TypeAheadNow(TypeAheadClock);
    // A gap longer than the interval starts a new text: 'a' then 'b' in time give 'ab', while a
    // slow 'b' gives 'b'.
    if (now - m_typeAheadLastKey > kTypeAheadIntervalMs)
        m_typeAheadText.clear();
    m_typeAheadLastKey = now;
    m_typeAheadText += Key;
    // No search runs below kTypeAheadMinChars characters or while one is already running; the key
    // is still kept in the text.
    if (m_typeAheadText.size() < kTypeAheadMinChars || m_typeAheadBusy)
        return false;
    m_typeAheadBusy = true;
    bool found = false;
    // The busy flag is lowered on an exception too, so later keys are not refused for good.
    try {
        found = TypeAheadSearch(m_typeAheadText);
    } catch (...) {
        m_typeAheadBusy = false;
        throw;
    }
    m_typeAheadBusy = false;
    return found;
}

bool TCVN_RegFix::TypeAheadSearch(const QString& Text)
{
    const int count = PListBoxRegItems->count();
    if (Text.isEmpty() || count == 0)
        return false;
    // From the first highlighted item on (so that a longer text keeps a match that still fits),
    // to the end, then back up to the first item.
    int start = 0;
    // The first highlighted row is the start; with none, the search starts at row 0.
    for (int row = 0; row < count; ++row)
        if (PListBoxRegItems->item(row)->isSelected()) {
            start = row;
            break;
        }
    auto matches = [&](int row) {
        const TEntry* e = EntryOfRow(row);
        return e && TRegFixClass::EntryContainsText(e, Text, 1);
    };
    int found = -1;
    // A highlight on the last row restarts from the top: with 10 rows and row 9 highlighted, rows
    // 0 to 9 are tried in turn.
    if (start == count - 1) {
        for (int row = 0; row < count && found < 0; ++row)
            if (matches(row))
                found = row;
    } else {
        for (int row = start; row < count && found < 0; ++row)
            if (matches(row))
                found = row;
        // The backward pass from the start finds the nearest match above when nothing matches from
        // the start down.
        for (int row = start; row >= 0 && found < 0; --row)
            if (matches(row))
                found = row;
    }
    PListBoxRegItems->setUpdatesEnabled(false);
    // The highlight is cleared even when nothing matches, so a failed search leaves no row
    // highlighted.
    PListBoxRegItems->clearSelection();
    if (found >= 0) {
        PListBoxRegItems->setCurrentRow(found, QItemSelectionModel::ClearAndSelect);
        PListBoxRegItems->scrollToItem(PListBoxRegItems->item(found));
    }
    PListBoxRegItems->setUpdatesEnabled(true);
    return found >= 0;
}

// ---- the entry list's drawing and events ------------------------------------------------------------

void TCVN_RegFix::ApplyEntryColors(QListWidget* List, const TEntryColorTable* Table)
{
    cvn::SetEntryListColors(List, Table);
}

void TCVN_RegFix::SetEntryItemHeight(QListWidget* List, int Lines)
{
    cvn::CalcRegItemsMetrics(Services(), List, Lines);
}

void TCVN_RegFix::PListBoxRegItemsClick()
{
    TTraceScope trace("TCVN_RegFix.PListBoxRegItemsClick");
    // The item menu button follows the highlight even while the lists are locked; the correction
    // menu does not open then.
    EZXPBtnItemMenu->setEnabled(!PListBoxRegItems->selectedItems().isEmpty());
    if (RF_CorrectionListsLocked())
        return;
    RegItemClick(Services(), PListBoxRegItems, PMenuFixCorrections, [this](QAction* a) { OnCorrectionChosen(a); });
}

void TCVN_RegFix::OnCorrectionChosen(QAction* Action)
{
    TTraceScope trace("TCVN_RegFix.OnCorrectionChosen");
    // Nothing more happens when the correction choice was not applied.
    if (!PListBoxCorrectionClick(Services(), Action, PListBoxRegItems))
        return;
    // In grouping 4 the shown group is marked changed, which its caption shows with '*'.
    if (m_engine && m_engine->iGroupView == 4)
        m_engine->SetGroupChanged(iGroupSelectedIndex, true);
    RefreshGroupCheckState(iGroupSelectedIndex);
    RefreshStatusLines();
}

void TCVN_RegFix::PListBoxRegItemsStateChanged(int Index, Qt::CheckState State)
{
    QListWidgetItem* item = PListBoxRegItems->item(Index);
    TEntry* e = EntryOfRow(Index);
    if (!item || !e)
        return;
    if (RF_CorrectionListsLocked()) {
        // A running fix owns the entries: the item keeps showing the entry's state.
        QSignalBlocker block(PListBoxRegItems);
        item->setCheckState(e->Checked ? Qt::Checked : Qt::Unchecked);
        return;
    }
    const bool checked = State == Qt::Checked;
    // Only a real change is passed on, so an item set to the state its entry already has changes
    // nothing.
    if (checked != e->Checked) {
        SetEntryChecked(e, checked);
        RefreshTwinItems(PListBoxRegItems, e);
        // The entry and the other entries of its target may stand in other groups too.
        RefreshAllGroupCheckStates();
        RefreshStatusLines();
    }
}

void TCVN_RegFix::PListBoxRegItemsDrawItemText(int Index, QPainter& Canvas, const QRect& Rect, bool Selected)
{
    DrawItemText(Services(), PListBoxRegItems, &RF_Colors(Services()), Index, Canvas, Rect, Selected);
}

bool TCVN_RegFix::PListBoxRegItemsKeyPress(QChar Key)
{
    // Returns whether the typed text found a row.
    return TypeAheadKey(Key);
}

void TCVN_RegFix::PListBoxRegItemsMouseMove(int X, int Y)
{
    SetLinkCursor(PListBoxRegItems, X, Y);
}

void TCVN_RegFix::PListBoxRegItemsMouseLeave()
{
    ResetLinkCursor();
}

void TCVN_RegFix::ResetLinkCursor()
{
    PListBoxRegItems->viewport()->setCursor(Qt::ArrowCursor);
}

} // namespace cvn
