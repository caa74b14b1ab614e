/*
 * An owner-drawn list box keeps its own row records (caption, image index, check state, data) in
 * m_items, alongside empty QListWidget rows that give Qt something to lay out, select and scroll.
 * A delegate sizes every row, and paintEvent draws each visible row through DrawItem and
 * DrawItemEx. These layer the background, hot look, selection frame, separators, focus, check box,
 * glyph and text, and handlers can supply captions, images, data or the text drawing. Mouse and
 * key handlers track the hot row, toggle check boxes and raise the click events. AddItemW,
 * ClearItems and DeleteItem change m_items and the widget rows together, so that row indices
 * match.
 */
#include "controls/PictureListBox.h"

#include "controls/mygraphics.h"
#include "controls/uThemeDll.h"
#include "foundation/uDpi.h"
#include "foundation/uStrTools.h"

#include <QAbstractItemDelegate>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace cvn {

using enum TOwnerDrawStateFlag;
using enum plb_TCheckBoxState;

/// Gives every row the list's item height and scroll width; the list paints the rows itself.
class TPictureListBoxDelegate : public QAbstractItemDelegate
{
public:
    // The list is the QObject parent, so the delegate is destroyed with it.
    explicit TPictureListBoxDelegate(TPictureListBox* list) : QAbstractItemDelegate(list), m_list(list) {}
    // Draws nothing; TPictureListBox::paintEvent paints every row.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    // In column mode each cell takes an equal share of the viewport width, at least one pixel: a
    // viewport 300 wide with 4 columns gives cells 75 wide. Otherwise the row is RowWidth wide. In
    // both cases the row is m_itemHeight high.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        if (m_list->m_columns > 0)
            return QSize(std::max(1, m_list->viewport()->width() / m_list->m_columns), m_list->m_itemHeight);
        return QSize(m_list->RowWidth(), m_list->m_itemHeight);
    }

private:
    TPictureListBox* m_list;
};

TPictureListBox::TPictureListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TPictureListBoxDelegate(this));
    // With uniform sizes the view caches one row size, so changes of height or width must go
    // through RelayoutRows to take effect.
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    // Tracking on both the widget and its viewport makes mouseMoveEvent fire without a pressed
    // button, which hot tracking needs.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The system check-mark size is used for the box when CheckFixedSize is set.
    m_checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    m_checkHeight = GetSystemMetrics(SM_CYMENUCHECK);
    // The default row height is the font height plus 2, and never below 16.
    m_itemHeight = std::max(16, fontMetrics().height() + 2);
}

TPictureListBox::~TPictureListBox() = default;

// --- Rows ---------------------------------------------------------------------------------------

int TPictureListBox::AddItemW(const QString& caption, int imageIndex, void* data)
{
    // The widget row is an empty placeholder, because the caption lives in m_items. The two lists
    // must stay in step.
    m_items.push_back(TItem{caption, imageIndex, plb_Unchecked, data});
    addItem(QString());
    // The new row is always last, so its index is the count minus one.
    return GetItemCount() - 1;
}

int TPictureListBox::AddItemA(const QByteArray& caption, int imageIndex, void* data)
{
    return AddItemW(UTF8ToWide(caption), imageIndex, data);
}

void TPictureListBox::ClearItems()
{
    // No rows remain, so no hot row can remain either.
    m_items.clear();
    QListWidget::clear();
    m_hotIndex = -1;
}

void TPictureListBox::Clear()
{
    ClearItems();
    // Unlike ClearItems, Clear also drops the current row.
    setCurrentRow(-1);
}

bool TPictureListBox::DeleteItem(int index)
{
    if (!InRange(index))
        return false;
    m_items.erase(m_items.begin() + index);
    // takeItem hands the row over, and it is deleted here.
    delete takeItem(index);
    // Only a hot index left past the new end is cleared.
    if (m_hotIndex >= GetItemCount())
        m_hotIndex = -1;
    return true;
}

bool TPictureListBox::DeleteItemByData(void* data)
{
    // A null data pointer never matches, and only the first row that holds the pointer is deleted.
    if (!data)
        return false;
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_items[std::size_t(i)].Data == data)
            return DeleteItem(i);
    return false;
}

void* TPictureListBox::GetItemData(int index)
{
    // When the handler is set it answers every index, including out-of-range ones, and the stored
    // data is ignored.
    if (OnGetItemData)
        return OnGetItemData(this, index);
    return InRange(index) ? m_items[std::size_t(index)].Data : nullptr;
}

QString TPictureListBox::GetItemCaptionW(int index)
{
    // The handler, when set, replaces the stored caption both here and in drawing.
    if (OnGetItemCaptionW)
        return OnGetItemCaptionW(this, index);
    return InRange(index) ? m_items[std::size_t(index)].Caption : QString();
}

QByteArray TPictureListBox::GetItemCaptionA(int index)
{
    // The caption goes through GetItemCaptionW, so a caption handler applies here too.
    return WideToUTF8(GetItemCaptionW(index));
}

bool TPictureListBox::SetItemCaptionW(int index, const QString& caption)
{
    // This writes the stored caption. While OnGetItemCaptionW is set, the stored caption is not
    // the one drawn.
    if (!InRange(index))
        return false;
    m_items[std::size_t(index)].Caption = caption;
    InvalidateItem(index);
    return true;
}

bool TPictureListBox::SetItemCaptionA(int index, const QByteArray& caption)
{
    return SetItemCaptionW(index, UTF8ToWide(caption));
}

int TPictureListBox::GetItemImageIndex(int index, TOwnerDrawState state, bool hotDraw)
{
    // The handler gets the draw state and the hot flag, so it can pick a different image for each
    // look. An out-of-range index yields -1 without a handler.
    if (OnGetItemImageIndex)
        return OnGetItemImageIndex(this, index, state, hotDraw);
    return InRange(index) ? m_items[std::size_t(index)].ImageIndex : -1;
}

bool TPictureListBox::SetItemImageIndex(int index, int value)
{
    if (!InRange(index))
        return false;
    m_items[std::size_t(index)].ImageIndex = value;
    InvalidateItem(index);
    return true;
}

plb_TCheckBoxState TPictureListBox::GetItemCheckState(int index) const
{
    // An out-of-range index reads as unchecked.
    return InRange(index) ? m_items[std::size_t(index)].CheckState : plb_Unchecked;
}

void TPictureListBox::SetItemCheckState(int index, plb_TCheckBoxState state)
{
    // A grayed state is rejected unless CheckAllowGrayed is set.
    if (!InRange(index) || (state == plb_Grayed && !CheckAllowGrayed))
        return;
    TItem& item = m_items[std::size_t(index)];
    if (CheckRadioState) {
        // In radio mode a request to uncheck is never applied: a checked or grayed row stays as it
        // is, and an unchecked one is already unchecked.
        if (!(state == plb_Unchecked && item.CheckState != plb_Unchecked))
            item.CheckState = state;
        // A checked or grayed state clears every other row and repaints all the boxes. Unlike
        // ToggleItemCheck, this fires no OnStateChanged.
        if (state != plb_Unchecked) {
            for (int i = 0; i < GetItemCount(); ++i) {
                if (i != index)
                    m_items[std::size_t(i)].CheckState = plb_Unchecked;
                InvalidateItemCheckBox(i);
            }
        }
    } else {
        item.CheckState = state;
    }
    InvalidateItemCheckBox(index);
}

int TPictureListBox::GetCheckedCount() const
{
    // Only fully checked rows count; grayed rows are left out.
    return int(std::count_if(m_items.begin(), m_items.end(),
                             [](const TItem& item) { return item.CheckState == plb_Checked; }));
}

void TPictureListBox::ToggleItemCheck(int index)
{
    // Does nothing unless the user may change checks.
    if (!CheckAllowChange || !InRange(index))
        return;
    TItem& item = m_items[std::size_t(index)];
    plb_TCheckBoxState next = item.CheckState;
    // Check boxes cycle from unchecked to checked, then to grayed when allowed, and back to
    // unchecked. Without grayed they simply flip.
    if (!CheckRadioState) {
        switch (item.CheckState) {
        case plb_Unchecked:
            next = plb_Checked;
            break;
        case plb_Checked:
            next = CheckAllowGrayed ? plb_Grayed : plb_Unchecked;
            break;
        case plb_Grayed:
            next = plb_Unchecked;
            break;
        }
        item.CheckState = next;
        InvalidateItemCheckBox(index);
    } else {
        // Radio buttons go from unchecked to checked. A checked row moves on to grayed only when
        // allowed and otherwise stays checked, and a grayed row stays grayed. Every other row is
        // then cleared.
        switch (item.CheckState) {
        case plb_Unchecked:
            next = plb_Checked;
            break;
        case plb_Checked:
            next = CheckAllowGrayed ? plb_Grayed : plb_Checked;
            break;
        case plb_Grayed:
            next = plb_Grayed;
            break;
        }
        item.CheckState = next;
        for (int i = 0; i < GetItemCount(); ++i) {
            if (i != index)
                m_items[std::size_t(i)].CheckState = plb_Unchecked;
            InvalidateItemCheckBox(i);
        }
    }
    // This fires even when the state did not change, for example on a checked radio row without
    // grayed allowed.
    if (OnStateChanged)
        OnStateChanged(this, index, next);
}

TRect TPictureListBox::ItemRect(int index) const
{
    if (!InRange(index))
        return TRect{};
    // The laid-out rectangle gives the position. The height is forced to m_itemHeight.
    const QRect r = visualRect(model()->index(index, 0));
    if (m_columns > 0)
        return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + m_itemHeight};
    // The laid-out width may date from before the vertical scroll bar came or went.
    const int width = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? viewport()->width() - r.left()
                                                                            : std::max(r.width(), viewport()->width());
    // For example, a row laid out 380 wide in a viewport now 400 wide is returned 400 wide while
    // sideways scrolling is possible.
    return TRect{r.left(), r.top(), r.left() + width, r.top() + m_itemHeight};
}

// This must match the box geometry in DrawItemEx, which computes the same rectangle for drawing.
TRect TPictureListBox::CheckBoxRect(int index) const
{
    const TRect row = ItemRect(index);
    TRect box = row;
    box.Left = row.Left + m_scaledOffset;
    if (m_checkFixedSize) {
        // A fixed-size box is centred vertically: a row 20 high with a 13-pixel box starts the box
        // 3 pixels down.
        box.Top = row.Top + (RectHeight(row) - m_checkHeight) / 2;
        box.Bottom = box.Top + m_checkHeight;
        box.Right = box.Left + m_checkWidth;
    } else {
        // Otherwise the box is a square one pixel inside the row: a row 20 high gives an 18 by 18
        // box.
        box.Top = row.Top + 1;
        box.Bottom = row.Bottom - 1;
        box.Right = box.Left + (box.Bottom - box.Top);
    }
    return box;
}

void TPictureListBox::InvalidateItem(int index)
{
    // Only that row's rectangle is repainted; bad indices are ignored.
    if (InRange(index))
        viewport()->update(ToQRect(ItemRect(index)));
}

void TPictureListBox::InvalidateItemCheckBox(int index)
{
    // Only the box area is repainted, which is enough when just the check state changed.
    if (InRange(index))
        viewport()->update(ToQRect(CheckBoxRect(index)));
}

void TPictureListBox::SetItemIndex(int index)
{
    // Any out-of-range index clears the current row.
    setCurrentRow(InRange(index) ? index : -1);
}

bool TPictureListBox::Selected(int index) const
{
    // item() gives null for a bad index, which reads as not selected.
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void TPictureListBox::SetSelected(int index, bool value)
{
    if (QListWidgetItem* it = item(index))
        it->setSelected(value);
}

void TPictureListBox::SetItemHeight(int value)
{
    // Non-positive heights are ignored.
    if (value <= 0 || value == m_itemHeight)
        return;
    m_itemHeight = value;
    RelayoutRows();
}

void TPictureListBox::SetMultiSelect(bool value)
{
    m_multiSelect = value;
    // Multi-select uses extended selection, with Shift and Ctrl ranges; otherwise one row at a
    // time.
    setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TPictureListBox::SetColumns(int value)
{
    if (value == m_columns)
        return;
    m_columns = value;
    const bool columns = value > 0;
    // Flowing top to bottom with wrapping fills each column downward and then starts the next one
    // at the top. Zero or fewer columns gives a single list.
    setFlow(QListView::TopToBottom);
    setWrapping(columns);
    RelayoutRows();
}

void TPictureListBox::ScrollColumns(int count)
{
    // Only column mode with rows can scroll by columns.
    if (m_columns <= 0 || GetItemCount() == 0)
        return;
    // Every cell has the same width, so the width of row 0 measures one column step. A count of -1
    // scrolls back one column, clamped to the bar's range.
    const int width = visualRect(model()->index(0, 0)).width();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::clamp(bar->value() + count * width, bar->minimum(), bar->maximum()));
}

int TPictureListBox::TopIndex() const
{
    if (GetItemCount() == 0)
        return -1;
    // The row under the viewport's top-left corner. A gap there reads as row 0.
    const QModelIndex at = indexAt(QPoint(1, 1));
    return at.isValid() ? at.row() : 0;
}

int TPictureListBox::RowWidth() const
{
    // A list that never scrolls sideways draws every row in its viewport, wrapping or shortening
    // the captions there; otherwise a row is as wide as the widest text.
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        return viewport()->width();
    // m_horizontalExtent comes from SetHorizontalExtent.
    return std::max(m_horizontalExtent, viewport()->width());
}

void TPictureListBox::resizeEvent(QResizeEvent* event)
{
    // The width is taken before the base class handles the resize, so a change can be detected
    // afterwards.
    const int before = m_laidOutWidth;
    QListWidget::resizeEvent(event);
    // Rows have one cached size: a new viewport width (the vertical scroll bar came or went)
    // lays them out again at the width they are drawn with; columns take their share of it.
    m_laidOutWidth = viewport()->width();
    if (m_columns > 0 || before != m_laidOutWidth)
        RelayoutRows();
}

void TPictureListBox::RelayoutRows()
{
    // doItemsLayout makes the view ask the delegate again for the cached row size.
    doItemsLayout();
    Repaint();
}

void TPictureListBox::SetHorizontalExtent(int width)
{
    // Five pixels of margin beyond the given width.
    m_horizontalExtent = width + 5;
    RelayoutRows();
}

void TPictureListBox::UpdateHorizontalExtent(std::int64_t width)
{
    // The extent only grows and keeps the widest text seen so far.
    if (width <= m_widestText)
        return;
    m_widestText = width;
    // The extent is the text start from the last drawn row plus the widest text: an offset of 40
    // and a text 200 wide give an extent of 245.
    SetHorizontalExtent(int(m_iTextOffset + m_widestText));
}

// --- Properties ---------------------------------------------------------------------------------

#define CVN_PLB_SETTER(Name, Type, member)                                                                             \
    void TPictureListBox::Set##Name(Type value)                                                                        \
    {                                                                                                                  \
        if (value == member)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Repaint();                                                                                                     \
    }

// Each generated setter ignores an unchanged value and otherwise repaints.
CVN_PLB_SETTER(Alignment, TAlignment, m_alignment)
CVN_PLB_SETTER(AlignmentText, plb_TAlignmentText, m_alignmentText)
CVN_PLB_SETTER(bDrawSeparator, bool, m_bDrawSeparator)
CVN_PLB_SETTER(bDrawFocusRect, bool, m_bDrawFocusRect)
CVN_PLB_SETTER(iSelectionRoundRect, int, m_iSelectionRoundRect)
CVN_PLB_SETTER(bGradientFill, bool, m_bGradientFill)
CVN_PLB_SETTER(ColorBkgSelectedGrd, TColor, m_colorBkgSelectedGrd)
CVN_PLB_SETTER(ColorBkgHotTrackGrd, TColor, m_colorBkgHotTrackGrd)
CVN_PLB_SETTER(ColorBkgHotTrack, TColor, m_colorBkgHotTrack)
CVN_PLB_SETTER(ColorHotTrackBorder, TColor, m_colorHotTrackBorder)
CVN_PLB_SETTER(ColorSelectedBorder, TColor, m_colorSelectedBorder)
CVN_PLB_SETTER(ColorSeparator, TColor, m_colorSeparator)
CVN_PLB_SETTER(CheckBoxSupport, bool, m_checkBoxSupport)
CVN_PLB_SETTER(CheckBoxFlat, bool, m_checkBoxFlat)
CVN_PLB_SETTER(CheckFixedSize, bool, m_checkFixedSize)
CVN_PLB_SETTER(Color, TColor, m_color)
#undef CVN_PLB_SETTER

void TPictureListBox::SetImageList(const TIconList* value)
{
    if (value == m_imageList)
        return;
    m_imageList = value;
    // The image list and the handler list exclude each other: a non-null one clears the other,
    // while null leaves the other alone.
    if (value)
        m_hImageListHandler = nullptr;
    Repaint();
}

void TPictureListBox::SetHImageListHandler(const TIconList* value)
{
    if (value == m_hImageListHandler)
        return;
    m_hImageListHandler = value;
    if (value)
        m_imageList = nullptr;
    Repaint();
}

void TPictureListBox::SetImageListHotTrack(const TIconList* value)
{
    if (value == m_imageListHotTrack)
        return;
    m_imageListHotTrack = value;
    // The same exclusion applies to the pair of hot-track lists.
    if (value)
        m_hImageListHotTrackHandler = nullptr;
    Repaint();
}

void TPictureListBox::SetHImageListHotTrackHandler(const TIconList* value)
{
    if (value == m_hImageListHotTrackHandler)
        return;
    m_hImageListHotTrackHandler = value;
    if (value)
        m_imageListHotTrack = nullptr;
    Repaint();
}

void TPictureListBox::SetEdgeSelectedStyleSet(TEdgeStyleSet value)
{
    using enum TEdgeStyle;
    // A colour border replaces every 3D edge style in the set.
    if (value.Contains(esColorBorder))
        value = TEdgeStyleSet{esColorBorder};
    if (value == m_edgeSelectedStyleSet)
        return;
    m_edgeSelectedStyleSet = value;
    Repaint();
}

void TPictureListBox::SetHotTrackStyleSet(THotTrackStyleSet value)
{
    using enum THotTrackStyle;
    // A gradient fill wins over a plain colour fill, so DrawItemEx never sees both set together.
    if (value.Contains(htGradientFill))
        value.Exclude(htColorFill);
    if (value == m_hotTrackStyleSet)
        return;
    m_hotTrackStyleSet = value;
    // With hot tracking turned off, no row may stay hot.
    if (value.IsEmpty())
        m_hotIndex = -1;
    Repaint();
}

void TPictureListBox::SetGradientAngle(int value)
{
    // The angle is normalised before the comparison, so equivalent angles cause no repaint.
    value = NormaliseGradientAngle(value);
    if (value == m_gradientAngle)
        return;
    m_gradientAngle = value;
    Repaint();
}

void TPictureListBox::SetGradientAngleHotTrack(int value)
{
    value = NormaliseGradientAngle(value);
    if (value == m_gradientAngleHotTrack)
        return;
    m_gradientAngleHotTrack = value;
    Repaint();
}

void TPictureListBox::SetColorText(TColor value)
{
    if (value == m_colorText)
        return;
    m_colorText = value;
    Repaint();
}

// --- Painting -----------------------------------------------------------------------------------

void TPictureListBox::paintEvent(QPaintEvent* event)
{
    // Rows are drawn on the viewport, where the view's contents live.
    QPainter painter(viewport());
    TCanvas canvas(&painter);
    canvas.Font = font();
    // The update area is filled with Color first, so gaps between and after rows show the list
    // background.
    painter.fillRect(event->rect(), ColorToQColor(m_color));
    m_canvas = &canvas;
    const int current = currentRow();
    const QRect update = event->rect();
    // Rows are all ItemHeight high. In one column they run down the list: start at the first one
    // the update reaches and stop below it (result lists can hold many thousands of rows). Laid
    // out in columns, the rows of the next column start at the top again: every row is looked at.
    const bool oneColumn = m_columns <= 0;
    // For example, with rows 20 high, an update starting at 0 and a scroll offset of 205, 205 / 20
    // = 10 and minus one gives row 9, which also takes in a row partly above. The result is
    // clamped to valid rows.
    const int firstRow = oneColumn ? std::clamp((update.top() + verticalOffset()) / std::max(1, m_itemHeight) - 1, 0,
                                                std::max(0, GetItemCount() - 1))
                                   : 0;
    for (int i = firstRow; i < GetItemCount(); ++i) {
        const TRect r = ItemRect(i);
        // In one column the rows below the update area cannot reach it.
        if (oneColumn && r.Top > update.bottom())
            break;
        if (!ToQRect(r).intersects(update))
            continue;
        if (i == m_hotIndex && !m_hotTrackStyleSet.IsEmpty()) {
            // The hot row shows its hot look without selection background or focus.
            DrawItemEx(i, r, TOwnerDrawState{}, true);
            continue;
        }
        // The state flags follow the owner-draw states that DrawItemEx reads.
        TOwnerDrawState state;
        if (Selected(i))
            state.Include(odSelected);
        if (i == current && hasFocus())
            state.Include(odFocused);
        if (!isEnabled())
            state.Include(odDisabled);
        DrawItem(i, r, state);
    }
    m_canvas = nullptr;
}

void TPictureListBox::DrawItem(int index, const TRect& rect, TOwnerDrawState state)
{
    // Offset is scaled from 96 DPI: an Offset of 4 at 144 DPI becomes 6. The hot row in paintEvent
    // calls DrawItemEx directly and uses the value left by the last DrawItem.
    m_scaledOffset = MulDiv(Offset, std::int32_t(FormDpi(this)), 96);
    DrawItemEx(index, rect, state, state.Contains(odHotLight));
}

void TPictureListBox::DrawItemEx(int index, TRect rect, TOwnerDrawState state, bool hotDraw)
{
    using enum TEdgeStyle;
    using enum THotTrackStyle;
    // A canvas exists only during paintEvent, so drawing outside it does nothing.
    if (!InRange(index) || !m_canvas)
        return;
    TCanvas& canvas = *m_canvas;
    const bool selected = state.Contains(odSelected);
    const bool focused = state.Contains(odFocused);
    // Edge styles apply only to selected rows.
    const TEdgeStyleSet edge = selected ? m_edgeSelectedStyleSet : TEdgeStyleSet{};
    // The handler runs before anything is drawn, so the layers below paint over its output.
    if (OnBeforeDrawItem)
        OnBeforeDrawItem(this, index, rect, state);

    // Background.
    if (selected && m_bGradientFill) {
        // The gradient runs from ColorBkgSelectedGrd to ColorBkgSelected at GradientAngle.
        GradientFillAngle(canvas, rect, m_colorBkgSelectedGrd, ColorBkgSelected, m_gradientAngle);
    } else {
        canvas.Brush = TBrush{selected ? ColorBkgSelected : m_color, TBrushStyle::bsSolid};
        canvas.FillRect(rect);
    }
    // With more than one column the rounded frame reaches one pixel further right, as its bottom
    // does through Bottom + 1.
    const int roundRight = m_columns > 1 ? rect.Right + 1 : rect.Right;
    // Hot look.
    if (hotDraw) {
        // A colour fill is checked first. SetHotTrackStyleSet keeps it out of the set whenever a
        // gradient is chosen.
        if (m_hotTrackStyleSet.Contains(htColorFill)) {
            canvas.Brush = TBrush{m_colorBkgHotTrack, TBrushStyle::bsSolid};
            canvas.FillRect(rect);
        } else if (m_hotTrackStyleSet.Contains(htGradientFill)) {
            GradientFillAngle(canvas, rect, m_colorBkgHotTrackGrd, m_colorBkgHotTrack, m_gradientAngleHotTrack);
        }
        if (m_hotTrackStyleSet.Contains(htFocusRect)) {
            canvas.Brush = TBrush{m_colorHotTrackBorder, TBrushStyle::bsClear};
            canvas.DrawFocusRect(rect);
        }
        if (m_hotTrackStyleSet.Contains(htColorBorder)) {
            canvas.Pen = TPen{m_colorHotTrackBorder, 1, TPenStyle::psSolid};
            canvas.Brush.Style = TBrushStyle::bsClear;
            canvas.RoundRect(rect.Left, rect.Top, roundRight, rect.Bottom + 1, m_iSelectionRoundRect,
                             m_iSelectionRoundRect);
        }
    }
    // Frame of the selected row.
    if (!edge.IsEmpty()) {
        // A colour border is drawn alone. Otherwise the chosen 3D edges are combined into one
        // DrawEdge call.
        if (edge.Contains(esColorBorder)) {
            canvas.Pen = TPen{m_colorSelectedBorder, 1, TPenStyle::psSolid};
            canvas.Brush.Style = TBrushStyle::bsClear;
            canvas.RoundRect(rect.Left, rect.Top, roundRight, rect.Bottom + 1, m_iSelectionRoundRect,
                             m_iSelectionRoundRect);
        } else {
            std::uint32_t flags = 0;
            if (edge.Contains(esRAISEDINNER))
                flags |= BDR_RAISEDINNER;
            if (edge.Contains(esSUNKENINNER))
                flags |= BDR_SUNKENINNER;
            if (edge.Contains(esRAISEDOUTER))
                flags |= BDR_RAISEDOUTER;
            if (edge.Contains(esSUNKENOUTER))
                flags |= BDR_SUNKENOUTER;
            canvas.DrawEdge(rect, flags, BF_RECT);
        }
    }
    // Separators.
    if (m_bDrawSeparator && !hotDraw && !selected) {
        const TColor savedPen = canvas.Pen.Color;
        canvas.Pen = TPen{m_colorSeparator, 1, TPenStyle::psSolid};
        // Horizontal lines need a viewport at least two rows high.
        if (viewport()->height() >= 2 * m_itemHeight) {
            const int x1 = m_columns >= 2 ? rect.Left : rect.Left + m_iSelectionRoundRect;
            const int x2 = m_columns >= 2 ? rect.Right : rect.Right + m_iSelectionRoundRect;
            canvas.MoveTo(x1, rect.Top);
            canvas.LineTo(x2, rect.Top);
            canvas.MoveTo(x1, rect.Bottom);
            canvas.LineTo(x2, rect.Bottom);
        }
        // Vertical lines mark the cell sides between columns.
        if (m_columns > 1) {
            canvas.MoveTo(rect.Left, rect.Top);
            canvas.LineTo(rect.Left, rect.Bottom);
            canvas.MoveTo(rect.Right, rect.Top);
            canvas.LineTo(rect.Right, rect.Bottom);
        }
        // Only the pen colour is restored, not the width or style.
        canvas.Pen.Color = savedPen;
    }
    // Focus.
    if (m_bDrawFocusRect && focused) {
        canvas.Brush.Color = m_colorSelectedBorder;
        TRect f = rect;
        // Inside a colour border the focus rectangle moves one pixel in, so the two do not
        // overlap.
        if (edge.Contains(esColorBorder))
            ShrinkRect(f, 1, 1);
        canvas.DrawFocusRect(f);
    }

    // T is the area left for the glyph and text. It shrinks as the check box and glyph take their
    // space.
    TRect T = rect;
    // Check box.
    if (m_checkBoxSupport) {
        // The same geometry as CheckBoxRect, computed from the rectangle passed in.
        TRect box;
        box.Left = rect.Left + m_scaledOffset;
        if (m_checkFixedSize) {
            box.Top = rect.Top + (RectHeight(rect) - m_checkHeight) / 2;
            box.Bottom = box.Top + m_checkHeight;
            box.Right = box.Left + m_checkWidth;
        } else {
            box.Top = rect.Top + 1;
            box.Bottom = rect.Bottom - 1;
            box.Right = box.Left + (box.Bottom - box.Top);
        }
        const plb_TCheckBoxState check = m_items[std::size_t(index)].CheckState;
        HTHEME theme;
        if (ThemesActive())
            theme = OpenThemeData(this, QStringLiteral("Button"));
        // The themed path picks the check box or radio button part and a state number for each
        // check state.
        if (theme) {
            int part = BP_CHECKBOX;
            int themeState = check == plb_Checked ? 5 : check == plb_Grayed ? 9 : 1;
            if (CheckRadioState) {
                part = BP_RADIOBUTTON;
                themeState = check == plb_Checked ? 5 : check == plb_Grayed ? 8 : 1;
            }
            DrawThemeBackground(theme, canvas, part, themeState, box);
            CloseThemeData(theme);
        } else {
            std::uint32_t flags = CheckRadioState ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
            if (check == plb_Checked)
                flags |= DFCS_CHECKED;
            // Grayed replaces the whole flag set, so the kind and checked bits set above are not
            // kept.
            if (check == plb_Grayed)
                flags = 0x408;
            if (m_checkBoxFlat)
                flags |= DFCS_FLAT;
            flags |= DFCS_TRANSPARENT;
            canvas.DrawFrameControl(box, DFC_BUTTON, flags);
        }
        // The text and glyph area starts where the box ends.
        T.Left = box.Right;
    }
    // Glyph.
    const int img = GetItemImageIndex(index, state, hotDraw);
    // With htIconChange the hot-track lists are used for every row, not only the hot one.
    const bool hotIcons = m_hotTrackStyleSet.Contains(htIconChange);
    const TIconList* list = hotIcons ? m_imageListHotTrack : m_imageList;
    const TIconList* handle = hotIcons ? m_hImageListHotTrackHandler : m_hImageListHandler;
    bool hasGlyph = false;
    int gw = 0;
    int gh = 0;
    if (list) {
        // A glyph is drawn only when the index is below the list's image count.
        hasGlyph = img < list->Count();
        gw = list->Width();
        gh = list->Height();
    } else if (handle) {
        hasGlyph = img < ImageList_GetImageCount(handle);
        ImageList_GetIconSize(handle, gw, gh);
    }
    const int O = m_scaledOffset;
    const int H = RectHeight(T);
    const int W = RectWidth(T);
    std::uint32_t textAlign = DT_LEFT;
    int X = 0;
    int Y = 0;
    switch (m_alignment) {
    // Left: the glyph and then the text, with O pixels on both sides of the glyph. With T.Left 20,
    // O 4 and a glyph 16 wide, the glyph sits at 24 and the text starts at 44.
    case TAlignment::taLeftJustify:
        if (hasGlyph) {
            X = T.Left + O;
            Y = T.Top + (H - gh) / 2;
            T.Left = X + gw + O;
        } else {
            T.Left += O;
        }
        break;
    // Right mirrors the left layout from the right edge.
    case TAlignment::taRightJustify:
        textAlign = DT_RIGHT;
        if (hasGlyph) {
            X = T.Right - O - gw;
            Y = T.Top + (H - gh) / 2;
            T.Right = X - O;
        } else {
            T.Right -= O;
        }
        break;
    // Centre puts the glyph above, centred horizontally, and the text below it.
    case TAlignment::taCenter:
        textAlign = DT_CENTER;
        if (hasGlyph) {
            Y = T.Top + O;
            X = T.Left + (W - gw) / 2;
            T.Top = Y + gh + O;
        } else {
            T.Top += O;
        }
        break;
    }
    if (hasGlyph) {
        if (list)
            list->Draw(canvas, X, Y, img, true, true);
        else
            ImageList_Draw(handle, img, canvas, X, Y, ILD_TRANSPARENT);
    }
    // Text.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.FontColor = selected ? ColorTextSelected : m_colorText;
    // The text gets three pixels of padding on each side.
    T.Left += 3;
    T.Right -= 3;
    // This records where the text starts, for UpdateHorizontalExtent.
    m_iTextOffset = T.Left;
    // The handler replaces all caption drawing, including the vertical placement below.
    if (OnDrawItemText) {
        OnDrawItemText(this, index, T, state);
    } else {
        const QString caption = GetItemCaptionW(index);
        std::uint32_t flags = textAlign | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (bWordBreak)
            flags |= DT_WORDBREAK;
        // Centre alignment already moved T.Top below the glyph, so only the other alignments place
        // the text vertically here.
        if (m_alignment != TAlignment::taCenter) {
            const int LH = canvas.TextHeight(QStringLiteral(" "));
            // Lines are counted by adding word widths, each word including its leading space, and
            // wrapping when the width is exceeded. With a width of 100, words 60 and 50 give two
            // lines. A line height of 15 in a 40-pixel rect leaves 10, and Center adds 5.
            if (bWordBreak) {
                const QFontMetrics fm = canvas.Metrics();
                const int width = RectWidth(T);
                int lines = 1;
                int lineWidth = 0;
                int pos = 0;
                while (pos < caption.size()) {
                    int end = caption.indexOf(QLatin1Char(' '), pos + 1);
                    if (end < 0)
                        end = int(caption.size());
                    const QString word = caption.mid(pos, end - pos);
                    const int wordWidth = GetTextWidthW(&fm, word);
                    lineWidth += wordWidth;
                    if (lineWidth > width) {
                        ++lines;
                        lineWidth = wordWidth;
                    }
                    pos += int(word.size());
                }
                const int freeSpace = std::max(0, RectHeight(T) - lines * LH);
                if (m_alignmentText == plb_TAlignmentText::plb_Center)
                    T.Top += freeSpace / 2;
                else if (m_alignmentText == plb_TAlignmentText::plb_Bottom)
                    T.Top += freeSpace;
            } else {
                // For a single line, Center adds half the spare height and Bottom puts the line at
                // the bottom.
                if (m_alignmentText == plb_TAlignmentText::plb_Center)
                    T.Top += (RectHeight(T) - LH) / 2;
                else if (m_alignmentText == plb_TAlignmentText::plb_Bottom)
                    T.Top = T.Bottom - LH;
            }
        }
        canvas.DrawText(caption, T, flags);
    }
    // The handler sees the full row rectangle, not the text area.
    if (OnAfterDrawItem)
        OnAfterDrawItem(this, index, rect, state);
}

// --- Input --------------------------------------------------------------------------------------

void TPictureListBox::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A right press bypasses the base class. It selects the row under the cursor directly.
    if (event->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(pos);
        if (at.isValid()) {
            const int row = at.row();
            // In multi-select, a right click on an unselected row clears the selection first and
            // then adds that row. A click on a selected row keeps the selection.
            if (m_multiSelect) {
                if (!Selected(row) && !selectedItems().isEmpty())
                    for (int i = GetItemCount() - 1; i >= 0; --i)
                        SetSelected(i, false);
                setCurrentRow(row, QItemSelectionModel::Select);
            } else {
                setCurrentRow(row);
            }
            if (OnClick)
                OnClick(this);
        }
        // OnMouseDown fires for every right press, even one off the rows.
        if (OnMouseDown)
            OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
        return;
    }
    // The list moves the current row to the pressed one first, as the system list box does.
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_checkBoxSupport && CheckAllowChange) {
        const int current = ItemIndex();
        // The hit test uses the current row, which the base class has just moved to the pressed
        // one.
        if (current >= 0 && current < GetItemCount()) {
            const int left = ItemRect(current).Left + m_scaledOffset;
            const int width = m_checkFixedSize ? GetSystemMetrics(SM_CXMENUCHECK) : m_itemHeight;
            // Only the horizontal band of the box counts; any height within the row toggles it.
            if (left <= pos.x() && pos.x() < left + width)
                ToggleItemCheck(current);
        }
    }
    // Left presses raise OnClick even when they miss every row.
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick(this);
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TPictureListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hotTrackStyleSet.IsEmpty()) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // Moving over a gap leaves the hot row as it was.
        if (at.isValid() && at.row() != m_hotIndex) {
            const int old = m_hotIndex;
            m_hotIndex = at.row();
            // An old index of -1 is ignored by InvalidateItem.
            InvalidateItem(old);
            InvalidateItem(m_hotIndex);
        }
    }
    QListWidget::mouseMoveEvent(event);
}

void TPictureListBox::keyPressEvent(QKeyEvent* event)
{
    // Space toggles the current row before the base class sees the key.
    if (m_checkBoxSupport && CheckAllowChange && ItemIndex() != -1 && event->key() == Qt::Key_Space)
        ToggleItemCheck(ItemIndex());
    const int before = ItemIndex();
    QListWidget::keyPressEvent(event);
    // A key that moves the current row (arrows, Home, End, the page keys, a typed letter) is the
    // user's choice of a row, as a click is; a move the program makes (SetItemIndex) is not.
    if (ItemIndex() != before && OnClick)
        OnClick(this);
}

void TPictureListBox::keyReleaseEvent(QKeyEvent* event)
{
    QListWidget::keyReleaseEvent(event);
    // OnKeyUp fires after the base class has handled the release.
    if (OnKeyUp)
        OnKeyUp(this, event->key(), event->modifiers());
}

void TPictureListBox::enterEvent(QEnterEvent* event)
{
    QListWidget::enterEvent(event);
    // m_mouseInside prevents a second enter event, and a disabled list raises none.
    if (isEnabled() && !m_mouseInside) {
        m_mouseInside = true;
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
}

void TPictureListBox::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    if (!isEnabled() || !m_mouseInside)
        return;
    m_mouseInside = false;
    if (!m_hotTrackStyleSet.IsEmpty()) {
        // The current row keeps its hot look until it is next painted.
        const int old = m_hotIndex;
        m_hotIndex = -1;
        // An index that is no longer valid is skipped.
        if (InRange(old) && old != ItemIndex())
            InvalidateItem(old);
    }
    // OnMouseLeave fires only after a matching enter.
    if (OnMouseLeave)
        OnMouseLeave(this);
}

} // namespace cvn
