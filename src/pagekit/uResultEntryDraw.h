#pragma once
// The drawing of found entries in a result list and the corrections menu of an entry, shared by
// the scan-and-fix page, the search page and the settings dialog's colour sample (one routine
// family; each list keeps its own measurements). An entry shows two or three lines: a bold first
// line, the key line where the first one is the value line, and the correction line that starts
// with a link; a click on the link opens the menu of the entry's corrections.
//
// The list is a plain QListWidget whose items carry their TEntry; its item delegate paints them
// and keeps the list's measurements. Main thread only.

#include "engine/uEntries.h"
#include "pagekit/intface_regfix.h"

#include <QListWidget>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace cvn {

class TCvnServices;

class TIconList;
class TRegFixClass;

/// Height of the text "A" in the result-list font; the pages measure it again (kept in the
/// services object).
int iTextHeight(TCvnServices& services);

/// The item painter of a result list and its measurements (the values of the item drawn last).
class TEntryItemDelegate : public QStyledItemDelegate
{
public:
    /// Table: the colour table the list is drawn with (not owned; must outlive the list). The
    /// services object gives the painters their settings and texts.
    TEntryItemDelegate(TCvnServices& Services, QListWidget* List, const TEntryColorTable* Table);

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    /// The drawn check box toggles the item (a click on it, or Space on the current item); a
    /// click elsewhere in the item only selects it.
    bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                     const QModelIndex& Index) override;

    const TEntryColorTable* Table = nullptr;
    int ItemHeight = 0;
    int iEntryLineHeight = 0;
    int iLinkWidthPlain = 0;
    int iLinkWidthUser = 0;
    /// Left edge of the text within its item at the last drawing.
    mutable int iEntryTextLeft = 0;
    /// Width of the check box column (and the image column) left of the text.
    int TextOffset = 0;
    /// The text drawn after the chosen correction that names the other categories listing the
    /// entry's key or value ("Also listed under: ..."); unset or empty: nothing.
    std::function<QString(const TEntry* Entry)> AlsoListedText;
    /// The list's owner draws the entry text of an item (index, canvas, text rectangle, selected)
    /// in place of `DrawItemText` with the table; unset: `DrawItemText`.
    std::function<void(int Index, QPainter& Canvas, const QRect& Rect, bool Selected)> OnDrawItemText;
    /// The items' small images (risk or category), drawn right of the check box; not owned.
    const TIconList* Images = nullptr;
    /// The width of the widest item drawn so far: the list's horizontal extent.
    mutable int Extent = 0;

private:
    TCvnServices* m_services;
    QListWidget* m_list;
};

/// Makes the list a result list: its delegate, no uniform sizes from Qt, mouse tracking for the
/// link cursor. The table must outlive the list.
TEntryItemDelegate* InstallEntryList(TCvnServices& services, QListWidget* List, const TEntryColorTable* Table);
/// The list's delegate; null for a list that is not a result list.
TEntryItemDelegate* EntryDelegate(const QListWidget* List);

/// An item showing the entry, its check box set from the entry's checked flag, with the image of
/// that index in the list's images (-1: none); in no list yet. An item filled before it joins a
/// list costs the list's views one insertion, not one change per field.
QListWidgetItem* MakeEntryItem(TEntry* Entry, int ImageIndex = -1);
/// Appends `MakeEntryItem` of the entry.
QListWidgetItem* AddEntryItem(QListWidget* List, TEntry* Entry, int ImageIndex = -1);
/// The image index of an item; -1 for none.
int EntryItemImage(const QListWidget* List, int Index);
/// The small images of the list's items (null: no image column); the text moves right of them.
void SetEntryImages(QListWidget* List, const TIconList* Images);
/// The list scrolls sideways as far as its widest entry drawn; a refilled list starts anew.
void ResetEntryListExtent(QListWidget* List);
/// The drawn check box of an item with this rectangle (viewport coordinates).
QRect EntryCheckBoxRect(const QRect& ItemRect);
/// The entry of an item; null when the index has none.
TEntry* EntryOfItem(const QListWidget* List, int Index);

/// Measures the link widths in the list's font and sets the item height to
/// lines × (`iTextHeight` + 5 scaled); the line height is that height divided by lines. A link
/// caption that measures 0 takes a fallback width of twelve average characters.
void SetEntryItemHeight(TCvnServices& services, QListWidget* List, int Lines);
/// Paints the entry of the item in two or three lines and records the text's left edge.
void DrawItemText(TCvnServices& services, QListWidget* List, const TEntryColorTable* Table, int Index, QPainter& Canvas,
                  const QRect& Rect, bool Selected);
void DrawTwoLinesEntry(TCvnServices& services, QListWidget* List, QPainter& Canvas, const QRect& Rect, bool Selected,
                       TEntry* Entry, const TEntryColorTable* Table);
void DrawThreeLinesEntry(TCvnServices& services, QListWidget* List, QPainter& Canvas, const QRect& Rect, bool Selected,
                         TEntry* Entry, const TEntryColorTable* Table);
/// The rectangle of the link on the item's correction line (viewport coordinates); empty without
/// an entry.
QRect GetCorrectionLinkRect(QListWidget* List, int Index);
/// The hand cursor over the link of the item under the point, the default cursor elsewhere.
void SetLinkCursor(QListWidget* List, int X, int Y);
/// The click handler body: opens the corrections menu below the link when the click (at the
/// given viewport point) hit the link of the selected item. True when the menu opened.
bool RegItemClickAt(TCvnServices& services, QListWidget* List, QMenu* Menu,
                    const std::function<void(QAction*)>& Handler, const QPoint& Point);
/// The same at the mouse cursor's position.
bool RegItemClick(TCvnServices& services, QListWidget* List, QMenu* Menu, const std::function<void(QAction*)>& Handler);
/// Fills the menu with the corrections of the selected item's entry (each action's data is its
/// correction index, its property "ImageIndex" 0, 2, 4 or 6 by action, plus 1 for the selected
/// one). False when no entry is selected.
bool ShowCorrectionsMenu(TCvnServices& services, QListWidget* List, QMenu* Menu,
                         const std::function<void(QAction*)>& Handler);
/// The handler of a menu action: selects its correction for the selected entry (a search match
/// asks for its replacement text and keeps the old choice when the user declines). True when an
/// entry was selected.
bool PListBoxCorrectionClick(TCvnServices& services, QAction* Sender, QListWidget* List);
/// Asks the replacement text of a search match whose chosen correction wants one.
[[nodiscard]] bool AskEntryUserString(TCvnServices& services, TEntry* Entry);
/// Checked := the chosen correction does more than leave the entry (no chosen correction counts
/// as leaving it); the item follows.
void SyncEntryCheckToCorrection(QListWidget* List, int Index, TEntry* Entry);
/// Sets the entry's checked flag (through its list, which keeps its checked count; the other
/// entries of its target follow) and the item's check box, and repaints the item. A null entry
/// stands for the item's own; nothing without one.
void SetEntryCheckedInView(QListWidget* List, int Index, TEntry* Entry, bool Checked);
/// Re-reads the entry's checked flag into the item and repaints it.
void RefreshEntryItem(QListWidget* List, int Index, TEntry* Entry);
/// The same for the items of the other entries of the entry's target shown in the list (their
/// check box and correction follow the entry's).
void RefreshTwinItems(QListWidget* List, const TEntry* Entry);
/// The list colours of the table (background, hot-track and selected backgrounds, text colours);
/// nothing without a list or a table.
void ApplyEntryColors(QListWidget* List, const TEntryColorTable* Table);

// The search result view calls the same routines by its own names.
inline void CalcRegItemsMetrics(TCvnServices& services, QListWidget* List, int Lines)
{
    SetEntryItemHeight(services, List, Lines);
}
inline void SetEntryListColors(QListWidget* List, const TEntryColorTable* Table)
{
    ApplyEntryColors(List, Table);
}
inline void CheckEntryBySelectedCorrection(QListWidget* List, int Index, TEntry* Entry)
{
    SyncEntryCheckToCorrection(List, Index, Entry);
}

/// The colour page's three sample entries with the texts they are drawn with.
struct TColorSampleEntries
{
    TCorrectionTypeDescrArrayW Corrections;
    TErrorTypeDescrArrayW Errors;
    std::unique_ptr<TEntries> List;
};
/// The three sample entries: a writable one replacing its path, a writable one deleted, a
/// read-only one left as it is. Category := `etInvalidPath`.
std::unique_ptr<TColorSampleEntries> CreateColorSampleEntries(TRegFixClass& Engine, TEntryType& Category);
/// The colour slot shown at a position of the colour page's list (25 positions: the read-only
/// colours of corrections 1 to 3 are not offered).
[[nodiscard]] bool GetColorSlotByListIndex(int Index, TEntryColors& Slot);

} // namespace cvn
