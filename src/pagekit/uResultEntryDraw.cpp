/*
 * Draws and drives a QListWidget of result entries. Each item holds its TEntry's address and an
 * optional image index under two private roles; TEntryItemDelegate paints the background, check
 * box, image and the entry's two or three text lines, and toggles the check on a click or Space.
 * The free functions find that delegate by dynamic_cast, so InstallEntryList must run first; until
 * then they do nothing. SetEntryItemHeight measures the line height and the link widths. Painting
 * records where the text starts, and GetCorrectionLinkRect needs both to place the clickable
 * correction link. A click on the link fills and opens the corrections menu, and
 * PListBoxCorrectionClick applies the choice and refreshes the check boxes of the entry and its
 * twins. It also builds the colour page's sample entries and maps its list rows to colour slots.
 */
#include "pagekit/uResultEntryDraw.h"

#include "controls/uIconList.h"
#include "engine/uRegFixClass.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "foundation/uStrTools.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uCvnException.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace cvn {

// SetEntryItemHeight adds a dpi-scaled padding to this height for each line of an item.
int iTextHeight(TCvnServices& services)
{
    return services.Correction().iTextHeight;
}

namespace {

// Each item stores its entry's address as a quintptr under this role, written by MakeEntryItem and
// read back by EntryOfItem.
constexpr int kEntryRole = Qt::UserRole + 7;
// Set only for a non-negative image index, so a missing value means "no image" (EntryItemImage
// then gives -1).
constexpr int kImageRole = Qt::UserRole + 8;
// With images shown, TextOffset is 20 + 20 = 40; without them it is 20.
constexpr int kCheckColumn = 20;
constexpr int kImageColumn = 20;
constexpr int kCheckBoxSize = 14;

// Dereferences Table; every caller has checked it is not null.
QColor TableColor(const TEntryColorTable* Table, TEntryColors Slot)
{
    return ColorToQColor(EntryColor(*Table, Slot));
}

/// The gradient background of a selected or hot item, with its border.
void FillItemBackground(QPainter& Canvas, const QRect& Rect, const TEntryColorTable* Table, bool Selected, bool Hot)
{
    using enum TEntryColors;
    // A plain item gets only the base colour and no border.
    if (!Selected && !Hot) {
        Canvas.fillRect(Rect, TableColor(Table, ciBkgrndColor));
        return;
    }
    // A horizontal gradient from the selected or hot colour at the left edge to white at the
    // right.
    QLinearGradient g(Rect.topLeft(), Rect.topRight());
    g.setColorAt(0, TableColor(Table, Selected ? ciBkgrndColorSelected : ciBkgrndColorHotTrack));
    g.setColorAt(1, Qt::white);
    Canvas.fillRect(Rect, g);
    Canvas.setPen(TableColor(Table, ciBkgrndColorSelected));
    // Shrinking by one pixel keeps the one-pixel outline's right and bottom edges inside the item.
    Canvas.drawRect(Rect.adjusted(0, 0, -1, -1));
}

// Only the first item of selectedItems() counts, even when extended selection has several.
TEntry* SelectedEntry(const QListWidget* List, int* Row = nullptr)
{
    const QList<QListWidgetItem*> selected = List->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int row = List->row(selected.first());
    if (Row)
        *Row = row;
    return EntryOfItem(List, row);
}

// Even image indexes for each action; the odd index right after is the same picture for the chosen
// correction (see ShowCorrectionsMenu). For example, a chosen cut gives 4 + 1 = 5. Any other
// action falls back to 0, like leave.
int ImageOfAction(TCorrectionAction Action)
{
    switch (Action) {
    case TCorrectionAction::caLeave:
        return 0;
    case TCorrectionAction::caDelete:
        return 2;
    case TCorrectionAction::caCut:
        return 4;
    case TCorrectionAction::caReplace:
        return 6;
    default:
        return 0;
    }
}

/// The image of the corrections menu: the shared data module's list, else the program's icon.
QIcon CorrectionMenuIcon(TCvnServices& services, int Image)
{
    // An out-of-range index skips the shared list and loads "CORR<n>" from the icon folder at 24
    // pixels.
    if (const TDM_cvn* dm = DM_cvn(services); dm && Image >= 0 && Image < dm->ImageListCorrections.size())
        return dm->ImageListCorrections.at(Image);
    return procmain_LoadIcon(QStringLiteral("CORR%1").arg(Image), 24);
}

} // namespace

// ----- The item painter -----------------------------------------------------------------------

TEntryItemDelegate::TEntryItemDelegate(TCvnServices& Services, QListWidget* List, const TEntryColorTable* Table)
    : QStyledItemDelegate(List), Table(Table), TextOffset(kCheckColumn), m_services(&Services), m_list(List)
{
}

// Paints in this order: background, check box, image, text, and then grows the horizontal extent.
// Without a colour table nothing is drawn at all.
void TEntryItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    if (!Table)
        return;
    const bool selected = Option.state & QStyle::State_Selected;
    const bool hot = Option.state & QStyle::State_MouseOver;
    // Saved and restored so the text drawing's font and pen changes do not reach the next item.
    Painter->save();
    FillItemBackground(*Painter, Option.rect, Table, selected, hot);
    // The check box of the item (the entry's checked flag).
    QStyleOptionButton box;
    // The same rectangle that editorEvent tests for clicks, so the drawn box and the clickable box
    // agree.
    box.rect = EntryCheckBoxRect(Option.rect);
    box.state = QStyle::State_Enabled |
                (Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, Painter, m_list);
    // The item's image (its risk or its category), level with the check box.
    const QVariant image = Index.data(kImageRole);
    // The image appears only when an image list is set and the index is in range. It is at most 18
    // pixels and centred on the check box.
    if (Images && image.isValid() && image.toInt() >= 0 && image.toInt() < Images->Count()) {
        const int size = std::min(Images->Width(), kImageColumn - 2);
        const QRect cell(Option.rect.left() + kCheckColumn, box.rect.center().y() - size / 2 + 1, size, size);
        Images->Icon(image.toInt()).paint(Painter, cell);
    }
    Painter->setFont(m_list->font());
    const QRect text = Option.rect.adjusted(TextOffset, 0, 0, 0);
    // A page's own text painter replaces the default drawing. It gets the rectangle already
    // shifted past the check and image columns.
    if (OnDrawItemText)
        OnDrawItemText(Index.row(), *Painter, text, selected);
    else
        DrawItemText(*m_services, m_list, Table, Index.row(), *Painter, text, selected);
    Painter->restore();
    // The list scrolls sideways as far as the widest entry drawn.
    if (TEntry* entry = EntryOfItem(m_list, Index.row())) {
        const int need = TextOffset + RF_GetEntryLinesWidth(*m_services, m_list->font(), entry) + 8;
        if (need > Extent) {
            Extent = need;
            QPointer<QListWidget> list(m_list);
            QMetaObject::invokeMethod(
                m_list,
                [list] {
                    if (list)
                        list->doItemsLayout();
                },
                Qt::QueuedConnection);
        }
    }
}

// The width is at least the widest entry painted so far. The height is the fixed ItemHeight once
// SetEntryItemHeight has set it, else the style's own height.
QSize TEntryItemDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(Option, Index);
    return QSize(std::max(base.width(), Extent), ItemHeight > 0 ? ItemHeight : base.height());
}

// Toggles the check of checkable, enabled items: a left-button release on the box, or Space or
// Select.
bool TEntryItemDelegate::editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                                     const QModelIndex& Index)
{
    const Qt::ItemFlags flags = Model->flags(Index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
        return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<const QMouseEvent*>(Event);
        // A pixel of slack around the box: its frame counts as the box.
        const QRect box = EntryCheckBoxRect(Option.rect).adjusted(-1, -1, 1, 1);
        // Clicks outside the box, or with another button, go on to the list so selection still
        // works.
        if (mouse->button() != Qt::LeftButton || !box.contains(mouse->position().toPoint()))
            return false;
        // Press and double-click on the box are swallowed without toggling, so one click toggles
        // exactly once, on release.
        if (Event->type() != QEvent::MouseButtonRelease)
            return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<const QKeyEvent*>(Event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Writing the flipped state through the model lets the list's own change handling see it.
    return Model->setData(Index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// A 14 by 14 box, 3 pixels in from the item's left and 4 down from its top.
QRect EntryCheckBoxRect(const QRect& ItemRect)
{
    return QRect(ItemRect.left() + 3, ItemRect.top() + 4, kCheckBoxSize, kCheckBoxSize);
}

TEntryItemDelegate* InstallEntryList(TCvnServices& services, QListWidget* List, const TEntryColorTable* Table)
{
    // The delegate's parent is the list, so it lives as long as the list.
    auto* delegate = new TEntryItemDelegate(services, List, Table);
    List->setItemDelegate(delegate);
    // Mouse tracking is needed for State_MouseOver, which the hot-track background depends on.
    List->setMouseTracking(true);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ApplyEntryColors(List, Table);
    return delegate;
}

TEntryItemDelegate* EntryDelegate(const QListWidget* List)
{
    // Null for a null list or for any other delegate, which turns the functions below into no-ops.
    return List ? dynamic_cast<TEntryItemDelegate*>(List->itemDelegate()) : nullptr;
}

QListWidgetItem* MakeEntryItem(TEntry* Entry, int ImageIndex)
{
    auto* item = new QListWidgetItem();
    // The item keeps only the address. EntryOfItem casts it back, so the entry must outlive its
    // item.
    item->setData(kEntryRole, QVariant::fromValue(quintptr(Entry)));
    if (ImageIndex >= 0)
        item->setData(kImageRole, ImageIndex);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The initial check state comes from the entry; later changes go through RefreshEntryItem.
    item->setCheckState(IsEntryChecked(Entry) ? Qt::Checked : Qt::Unchecked);
    return item;
}

QListWidgetItem* AddEntryItem(QListWidget* List, TEntry* Entry, int ImageIndex)
{
    QListWidgetItem* item = MakeEntryItem(Entry, ImageIndex);
    List->addItem(item);
    return item;
}

// Gives -1 for a null list, a row out of range, or an item without an image.
int EntryItemImage(const QListWidget* List, int Index)
{
    const QListWidgetItem* item = List ? List->item(Index) : nullptr;
    const QVariant image = item ? item->data(kImageRole) : QVariant();
    return image.isValid() ? image.toInt() : -1;
}

void SetEntryImages(QListWidget* List, const TIconList* Images)
{
    TEntryItemDelegate* d = EntryDelegate(List);
    if (!d)
        return;
    d->Images = Images;
    // Moves the text 20 pixels right when images are shown and back when they are removed, then
    // repaints.
    d->TextOffset = kCheckColumn + (Images ? kImageColumn : 0);
    List->viewport()->update();
}

// Lets the horizontal extent shrink again, for example after the entries are replaced; the next
// paints rebuild it.
void ResetEntryListExtent(QListWidget* List)
{
    if (TEntryItemDelegate* d = EntryDelegate(List))
        d->Extent = 0;
}

TEntry* EntryOfItem(const QListWidget* List, int Index)
{
    const QListWidgetItem* item = List ? List->item(Index) : nullptr;
    // An item without the role reads as 0 and so gives a null entry.
    return item ? reinterpret_cast<TEntry*>(item->data(kEntryRole).value<quintptr>()) : nullptr;
}

// ----- Measuring and drawing ------------------------------------------------------------------

void SetEntryItemHeight(TCvnServices& services, QListWidget* List, int Lines)
{
    // Does nothing without the delegate or for a line count of zero or less.
    TEntryItemDelegate* d = EntryDelegate(List);
    if (!d || Lines <= 0)
        return;
    const QFontMetrics metrics(List->font());
    // The link captions are measured as they stand: the count caption holds its "%d", which the
    // drawn text replaces by a number of about the same width. A caption that measures nothing (a
    // language file without it, a font without its glyphs) takes a fixed width of twelve average
    // characters, so the link stays where the user can click it.
    const int fallback = std::max(1, 12 * metrics.averageCharWidth());
    auto width = [&metrics, fallback](const QString& text) {
        const int w = metrics.horizontalAdvance(text);
        return w > 0 ? w : fallback;
    };
    // The trailing space is part of the measured link. GetCorrectionLinkRect picks the second
    // width when the entry has a replace correction.
    d->iLinkWidthPlain = width(RF_TextI(services, 61) + QLatin1Char(' '));
    d->iLinkWidthUser = width(RF_TextI(services, 465) + QLatin1Char(' '));
    // At least 1, so the dpi scaling never gets zero.
    const std::uint32_t dpi = std::uint32_t(std::max(List->logicalDpiX(), 1));
    // For example, a text height of 13 and a scaled padding of 5 give three lines of 54 pixels in
    // all, and 54 / 3 = 18 per line.
    d->ItemHeight = Lines * (iTextHeight(services) + ScaleDpi(dpi, 5));
    d->iEntryLineHeight = d->ItemHeight / Lines;
    // Item heights change, so the list lays its items out again.
    List->doItemsLayout();
}

void DrawItemText(TCvnServices& services, QListWidget* List, const TEntryColorTable* Table, int Index, QPainter& Canvas,
                  const QRect& Rect, bool Selected)
{
    TEntry* entry = EntryOfItem(List, Index);
    if (!entry)
        return;
    // Any line count other than 2 is drawn as three lines.
    if (RF_GetEntryViewLines(int(entry->EntryType)) == 2)
        DrawTwoLinesEntry(services, List, Canvas, Rect, Selected, entry, Table);
    else
        DrawThreeLinesEntry(services, List, Canvas, Rect, Selected, entry, Table);
    // The text's left edge relative to its item, so that a scrolled list finds its link again.
    TEntryItemDelegate* d = EntryDelegate(List);
    // Stored at every draw, relative to the item's own rectangle, so it stays right after
    // scrolling. With images shown it is normally 40.
    if (d)
        d->iEntryTextLeft = Rect.left() - List->visualItemRect(List->item(Index)).left();
    // Where else the entry's key or value is listed, after the chosen correction on its last line.
    const QString also = d && d->AlsoListedText ? d->AlsoListedText(entry) : QString();
    if (!also.isEmpty() && Table) {
        const int lines = RF_GetEntryViewLines(int(entry->EntryType));
        // Falls back to an even share of the item when SetEntryItemHeight has not run.
        const int lineHeight = d->iEntryLineHeight > 0 ? d->iEntryLineHeight : Rect.height() / std::max(lines, 1);
        const QFontMetrics metrics(Canvas.font());
        // The text starts after the link caption, the 5-pixel link gap, the chosen correction's
        // text and four spaces.
        const int left = Rect.left() + metrics.horizontalAdvance(RF_GetEntryLinkText(services, entry)) + 5 +
                         metrics.horizontalAdvance(GetEntrySelectedCorrectionText(entry)) +
                         metrics.horizontalAdvance(QStringLiteral("    "));
        // Placed on the last line, 2 pixels down like the lines above it, and at least 1 pixel
        // wide.
        const QRect r(left, Rect.top() + 2 + (lines - 1) * lineHeight, std::max(Rect.right() - left, 1), lineHeight);
        Canvas.setPen(ColorToQColor(EntryColor(*Table, TEntryColors::ciTextColor)));
        Canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, also);
    }
}

void DrawTwoLinesEntry(TCvnServices& services, QListWidget* List, QPainter& Canvas, const QRect& Rect, bool Selected,
                       TEntry* Entry, const TEntryColorTable* Table)
{
    const TEntryItemDelegate* d = EntryDelegate(List);
    // The key line is bold, and the correction line sits one line height below it.
    const int lineHeight = d ? d->iEntryLineHeight : Rect.height() / 2;
    QRect r = Rect;
    r.setTop(r.top() + 2);
    QFont font = Canvas.font();
    font.setBold(true);
    Canvas.setFont(font);
    RF_DrawEntryKeyLine(services, Canvas, r, Selected, Entry, Table);
    r.setTop(r.top() + lineHeight);
    font.setBold(false);
    Canvas.setFont(font);
    RF_DrawEntryCorrectionLine(services, Canvas, r, Selected, Entry, Table);
}

void DrawThreeLinesEntry(TCvnServices& services, QListWidget* List, QPainter& Canvas, const QRect& Rect, bool Selected,
                         TEntry* Entry, const TEntryColorTable* Table)
{
    const TEntryItemDelegate* d = EntryDelegate(List);
    // Value line in bold, then the key line and the correction line, each one line height lower.
    const int lineHeight = d ? d->iEntryLineHeight : Rect.height() / 3;
    QRect r = Rect;
    r.setTop(r.top() + 2);
    QFont font = Canvas.font();
    font.setBold(true);
    Canvas.setFont(font);
    RF_DrawEntryValueLine(services, Canvas, r, Selected, Entry, Table);
    r.setTop(r.top() + lineHeight);
    font.setBold(false);
    Canvas.setFont(font);
    RF_DrawEntryKeyLine(services, Canvas, r, Selected, Entry, Table);
    r.setTop(r.top() + lineHeight);
    RF_DrawEntryCorrectionLine(services, Canvas, r, Selected, Entry, Table);
}

// ----- The link and the corrections menu ------------------------------------------------------

QRect GetCorrectionLinkRect(QListWidget* List, int Index)
{
    const TEntry* entry = EntryOfItem(List, Index);
    const TEntryItemDelegate* d = EntryDelegate(List);
    if (!entry || !d)
        return {};
    QRect r = List->visualItemRect(List->item(Index));
    const int lines = RF_GetEntryViewLines(int(entry->EntryType));
    // The link lies on the correction line: the second line of a two-line entry, the third of a
    // three-line one.
    r.setTop(r.top() + (lines == 2 ? 1 : 2) * d->iEntryLineHeight);
    // Uses the text left that was recorded during painting, so the rectangle is only right once
    // the row has been drawn.
    const int left = r.left() + d->iEntryTextLeft;
    const int width =
        CountEntryCorrections(entry, TCorrectionAction::caReplace) > 0 ? d->iLinkWidthUser : d->iLinkWidthPlain;
    // For example, an item left of 0, a text left of 40 and a link width of 60 give columns 45 to
    // 99. A width of 5 or less gives an empty rectangle, which callers treat as "no link".
    r.setLeft(left + 5);
    r.setRight(left + width - 1);
    return r;
}

void SetLinkCursor(QListWidget* List, int X, int Y)
{
    // Shows a pointing hand only over the link of the row under the point.
    QListWidgetItem* item = List->itemAt(X, Y);
    const QRect r = item ? GetCorrectionLinkRect(List, List->row(item)) : QRect();
    List->viewport()->setCursor(!r.isEmpty() && RF_IsPointInsideRect(X, Y, r) ? Qt::PointingHandCursor
                                                                              : Qt::ArrowCursor);
}

// Only the selected row's link counts, and the point is in viewport coordinates. The menu opens
// just below the link's left end.
bool RegItemClickAt(TCvnServices& services, QListWidget* List, QMenu* Menu,
                    const std::function<void(QAction*)>& Handler, const QPoint& Point)
{
    int row = -1;
    if (!SelectedEntry(List, &row))
        return false;
    const QRect r = GetCorrectionLinkRect(List, row);
    if (r.isEmpty() || !RF_IsPointInsideRect(Point.x(), Point.y(), r))
        return false;
    if (!ShowCorrectionsMenu(services, List, Menu, Handler))
        return false;
    Menu->popup(List->viewport()->mapToGlobal(QPoint(r.left(), r.top() + r.height())));
    return true;
}

bool RegItemClick(TCvnServices& services, QListWidget* List, QMenu* Menu, const std::function<void(QAction*)>& Handler)
{
    // The cursor's current position, mapped into the viewport.
    return RegItemClickAt(services, List, Menu, Handler, List->viewport()->mapFromGlobal(QCursor::pos()));
}

bool ShowCorrectionsMenu(TCvnServices& services, QListWidget* List, QMenu* Menu,
                         const std::function<void(QAction*)>& Handler)
{
    // Cleared first, so even a failed call leaves no stale actions behind.
    Menu->clear();
    TEntry* entry = SelectedEntry(List);
    if (!entry)
        return false;
    for (int i = 0; i < GetEntryCorrectionCount(entry); ++i) {
        // A correction's caption is shown as it stands: "&" and "%" in it are no marks.
        QString caption = GetEntryCorrectionCaption(entry, i);
        // Doubled ampersands show literally and make no keyboard mnemonic.
        QAction* action = Menu->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
        // PListBoxCorrectionClick reads this correction index back.
        action->setData(i);
        const int image = ImageOfAction(GetEntryCorrectionAction(entry, i)) + (i == entry->SelectedCorrection ? 1 : 0);
        action->setProperty("ImageIndex", image);
        action->setIcon(CorrectionMenuIcon(services, image));
        // The chosen correction is marked as well as pictured.
        action->setCheckable(i == entry->SelectedCorrection);
        action->setChecked(i == entry->SelectedCorrection);
        // Connected with the action as context, so the connection ends when clear() removes the
        // action.
        if (Handler)
            QObject::connect(action, &QAction::triggered, action, [Handler, action] { Handler(action); });
    }
    return true;
}

bool PListBoxCorrectionClick(TCvnServices& services, QAction* Sender, QListWidget* List)
{
    if (!Sender)
        return false;
    int row = -1;
    TEntry* entry = SelectedEntry(List, &row);
    if (!entry)
        return false;
    // Kept so a cancelled user-string prompt can restore the earlier choice.
    const int old = entry->SelectedCorrection;
    // The choice holds for every entry of the entry's target.
    SetTargetSelectedCorrection(entry, Sender->data().toInt());
    // A search match whose prompt is cancelled, empty or refused falls back to the old correction.
    if (entry->EntryType == TEntryType::etSrchMatch && !AskEntryUserString(services, entry))
        SetTargetSelectedCorrection(entry, old);
    // The check box follows the new choice, and twin rows sharing the target are repainted.
    SyncEntryCheckToCorrection(List, row, entry);
    RefreshTwinItems(List, entry);
    return true;
}

bool AskEntryUserString(TCvnServices& services, TEntry* Entry)
{
    const TCorrection* c = GetEntrySelectedCorrection(Entry);
    // With no chosen correction this gives false, so a search match falls back to its old
    // correction.
    if (!c)
        return false;
    // Only this kind asks the user; every other kind is accepted as it is.
    if (c->Kind != TCorrectionTypeDescr::tcsReplaceToUserStrUnknown)
        return true;
    const QString title = QApplication::applicationDisplayName();
    QString value = Entry->InvalidSubString;
    // Prefilled with the invalid substring. A fixed title is used when the application has no
    // display name. Cancel or an empty answer gives false.
    if (!InputQueryUsrW(title.isEmpty() ? QStringLiteral("Corvenna") : title, RF_TextI(services, 484),
                        RF_TextI(services, 90), RF_TextI(services, 56), value) ||
        value.isEmpty())
        return false;
    // A returned index below 1 counts as failure, and the selection is not changed.
    const int index = AddEntryUserStrCorrection(Entry, value);
    if (index < 1)
        return false;
    SetTargetSelectedCorrection(Entry, index);
    return true;
}

void SyncEntryCheckToCorrection(QListWidget* List, int Index, TEntry* Entry)
{
    // No chosen correction does nothing either, so it counts as leaving the entry.
    const TCorrectionAction action = GetEntrySelectedCorrectionAction(Entry);
    // Checked exactly when the chosen action is neither leave nor none.
    SetEntryCheckedInView(List, Index, Entry,
                          action != TCorrectionAction::caLeave && action != TCorrectionAction::caNone);
}

void SetEntryCheckedInView(QListWidget* List, int Index, TEntry* Entry, bool Checked)
{
    // A null entry is looked up from the row.
    if (!Entry && List)
        Entry = EntryOfItem(List, Index);
    if (!Entry)
        return;
    SetEntryChecked(Entry, Checked);
    RefreshEntryItem(List, Index, Entry);
}

void RefreshTwinItems(QListWidget* List, const TEntry* Entry)
{
    // Scans every row against every twin, then refreshes the rows whose entry is among them.
    const std::vector<TEntry*> twins = GetEntryTwins(Entry);
    if (twins.empty() || !List)
        return;
    for (int row = 0; row < List->count(); ++row)
        if (TEntry* e = EntryOfItem(List, row); e && std::find(twins.begin(), twins.end(), e) != twins.end())
            RefreshEntryItem(List, row, e);
}

void RefreshEntryItem(QListWidget* List, int Index, TEntry* Entry)
{
    if (!Entry)
        Entry = EntryOfItem(List, Index);
    QListWidgetItem* item = List ? List->item(Index) : nullptr;
    if (!Entry || !item)
        return;
    // Sets the check from the entry and repaints only that item's rectangle.
    item->setCheckState(Entry->Checked ? Qt::Checked : Qt::Unchecked);
    List->viewport()->update(List->visualItemRect(item));
}

void ApplyEntryColors(QListWidget* List, const TEntryColorTable* Table)
{
    // With a null list or table, neither the palette nor the delegate's table changes.
    if (!List || !Table)
        return;
    using enum TEntryColors;
    QPalette p = List->palette();
    // Also maps the table onto the palette, so widgets drawn by the style use the same colours as
    // the delegate.
    p.setColor(QPalette::Base, TableColor(Table, ciBkgrndColor));
    p.setColor(QPalette::Highlight, TableColor(Table, ciBkgrndColorSelected));
    p.setColor(QPalette::Text, TableColor(Table, ciTextColor));
    p.setColor(QPalette::HighlightedText, TableColor(Table, ciTextColorSelected));
    List->setPalette(p);
    if (TEntryItemDelegate* d = EntryDelegate(List))
        d->Table = Table;
    List->viewport()->update();
}

// ----- The colour page ------------------------------------------------------------------------

std::unique_ptr<TColorSampleEntries> CreateColorSampleEntries(TRegFixClass& Engine, TEntryType& Category)
{
    using enum TCorrectionTypeDescr;
    auto samples = std::make_unique<TColorSampleEntries>();
    // Fills every correction text and error description through the engine's callbacks. Slots stay
    // unset when a callback is missing.
    for (int k = 0; k < CorrectionTypeDescrCount; ++k)
        if (Engine.OnGetCorrectionText)
            Engine.OnGetCorrectionText(samples->Corrections[std::size_t(k)], TCorrectionTypeDescr(k));
    for (int k = 0; k < ErrorTypeCount; ++k)
        if (Engine.OnGetErrorDescription)
            Engine.OnGetErrorDescription(samples->Errors[std::size_t(k)], TEntryType::etInvalidPath, TErrorType(k));
    samples->List = CreateEntriesForType(TEntryType::etInvalidPath, &samples->Corrections, &samples->Errors);

    const QString data = QStringLiteral("rundll32.exe %s,NvUninstallNT4 nv4_disp.inf");
    const QString bad = QStringLiteral("C:\\WINNT\\System\\nvinstnt.dll");
    // The replacement is the sample data with its "%s" filled with the good path, just as the
    // invalid data is filled with the bad one.
    const QString replacement = FormatWinW(data, {QStringLiteral("C:\\WINNT\\system32\\NvInstNT.dll")});
    struct Sample
    {
        bool writable;
        TCorrectionAction chosen;
    };
    // Three sample rows: a writable one that replaces, a writable one that deletes, and a
    // read-only one that leaves.
    for (const Sample& s : {Sample{true, TCorrectionAction::caReplace}, Sample{true, TCorrectionAction::caDelete},
                            Sample{false, TCorrectionAction::caLeave}}) {
        TEntry* e = samples->List->AddNewEntry();
        InitEntry(e, 0, QStringLiteral("HKEY_CURRENT_USER"), QString(), QStringLiteral("Param1"),
                  FormatWinW(data, {bad}), bad, QString(), QString(),
                  ieRootText | ieKeyPath | ieValueName | ieValueData | ieInvalidSubString);
        e->ErrorSet = TErrorSet{TErrorType::itInvalidValueData};
        e->EntryType = TEntryType::etInvalidPath;
        e->HasWriteAccess = s.writable;
        AddEntryCorrection(e, TCorrectionAction::caLeave, tcsLeaveAsIs);
        // A read-only sample gets only the leave correction.
        if (s.writable) {
            AddEntryCorrection(e, TCorrectionAction::caDelete, tcsDeleteSimplNoSearch);
            AddEntryCorrection(e, TCorrectionAction::caCut, tcsCutSubStr);
            AddEntryCorrection(e, TCorrectionAction::caReplace, tcsNone, replacement);
        }
        SetEntryDefaultCorrectionByAction(e, s.chosen);
        SelectEntryCorrectionByAction(e, s.chosen);
        // Checked unless its choice is leave, so the colour page shows both check states.
        samples->List->SetChecked(e, s.chosen != TCorrectionAction::caLeave);
    }
    // Every sample is an invalid-path entry, and the caller is told that category.
    Category = TEntryType::etInvalidPath;
    return samples;
}

// Maps a row of the colour list to a slot, skipping the three read-only correction colours. Each
// row keeps the order of the enum. A negative row, or a row past the last shown slot, gives false
// and leaves Slot unchanged.
bool GetColorSlotByListIndex(int Index, TEntryColors& Slot)
{
    using enum TEntryColors;
    int position = 0;
    for (int s = 0; s < EntryColorCount; ++s) {
        const auto slot = TEntryColors(s);
        if (slot == ciCorrection1ColorReadOnly || slot == ciCorrection2ColorReadOnly ||
            slot == ciCorrection3ColorReadOnly)
            continue;
        if (position == Index) {
            Slot = slot;
            return true;
        }
        ++position;
    }
    return false;
}

} // namespace cvn
