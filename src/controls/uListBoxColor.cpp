/*
 * A QListWidget that paints every row itself. paintEvent walks the rows and gets each row's band
 * from ItemRect, which uses the view's row position and m_itemHeight; DrawItem, or OnDrawItem in
 * its place, then paints the caption and the colour bar. Colours sit in m_colors by row number,
 * and Grow extends that list whenever a row in range is read or written. A press in the bar area,
 * a double-click, or Enter/Space sets m_pendingIndex and runs ChooseItemColor, which presets the
 * dialog with that row's colour and stores the result through SetColors.
 */
#include "controls/uListBoxColor.h"

#include <QAbstractItemDelegate>
#include <QColorDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace cvn {

/// Gives every row the list's item height; the list paints the rows itself.
class TListBoxColorDelegate : public QAbstractItemDelegate
{
public:
    explicit TListBoxColorDelegate(TListBoxColor* list) : QAbstractItemDelegate(list), m_list(list) {}
    // The delegate paints nothing because paintEvent draws every row; it only supplies row sizes.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Every row reports m_itemHeight as its height. Because uniform item sizes are set,
        // SetItemHeight has to lay the items out again.
        return QSize(m_list->viewport()->width(), m_list->m_itemHeight);
    }

private:
    TListBoxColor* m_list;
};

namespace {

/// The drop-down glyph: a black triangle of 5, 3 and 1 pixels under an empty top row.
QPixmap DropDownGlyph()
{
    QImage image(5, 5, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRgb black = qRgb(0, 0, 0);
    // Row 1 gets x 0..4, row 2 x 1..3 and row 3 only x 2, so the tip lies on column 2, the centre
    // column of the image.
    for (int x = 0; x < 5; ++x)
        image.setPixel(x, 1, black);
    for (int x = 1; x < 4; ++x)
        image.setPixel(x, 2, black);
    image.setPixel(2, 3, black);
    return QPixmap::fromImage(image);
}

} // namespace

TListBoxColor::TListBoxColor(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TListBoxColorDelegate(this));
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    // The bar starts as a third of the widget's width at construction, at least 1, replacing the
    // field's 33; a 100-pixel list gives 33.
    m_iColorBarWidth = std::max(1, width() / 3);
    m_glyph = DropDownGlyph();
    // Rows are at least 16 pixels high, or the font height plus 2 when that is taller.
    m_itemHeight = std::max(16, fontMetrics().height() + 2);
}

TListBoxColor::~TListBoxColor()
{
    ClearColors();
}

// Appends default-coloured cells until `index` is a valid slot; with 2 cells and index 4, three
// are appended. Only ClearColors removes cells.
void TListBoxColor::Grow(int index)
{
    while (int(m_colors.size()) < index + 1)
        m_colors.push_back(m_defaultColor);
}

TColor TListBoxColor::GetColors(int index)
{
    // Out of range returns the default without growing, so reading a row that does not exist adds
    // no cells.
    if (index < 0 || index >= count())
        return m_defaultColor;
    Grow(index);
    return m_colors[std::size_t(index)].value_or(m_defaultColor);
}

void TListBoxColor::SetColors(int index, TColor colour)
{
    if (index < 0 || index >= count())
        return;
    Grow(index);
    m_colors[std::size_t(index)] = colour;
    viewport()->update();
}

void TListBoxColor::ClearColors()
{
    m_colors.clear();
    viewport()->update();
}

void TListBoxColor::ChooseItemColor()
{
    // The handler runs before the colour is read, so it may change the row's colour and the dialog
    // then shows the new value.
    if (OnBeforeColorDlg)
        OnBeforeColorDlg(this);
    TColor colour = GetColors(m_pendingIndex);
    bool confirmed = false;
    if (ColorDialogRunner) {
        confirmed = ColorDialogRunner(this, colour);
    } else {
        const QColor chosen = QColorDialog::getColor(ColorToQColor(colour), this);
        // QColorDialog returns an invalid colour on cancel, so nothing is written then.
        confirmed = chosen.isValid();
        if (confirmed)
            colour = QColorToColor(chosen);
    }
    if (confirmed)
        SetColors(m_pendingIndex, colour);
    if (OnAfterColorDlg)
        OnAfterColorDlg(this);
}

void TListBoxColor::SetiColorBarWidth(int value)
{
    // The fallback uses the width at the time of the call: a 90-pixel list gives 30.
    if (value <= 0)
        value = width() / 3;
    m_iColorBarWidth = value;
    viewport()->update();
}

void TListBoxColor::SetiColorButtonWidth(int value)
{
    // The button has to fit inside the bar; 40 against a 33-pixel bar falls back to width()/3.
    if (value <= 0 || value > m_iColorBarWidth)
        value = width() / 3;
    m_iColorButtonWidth = value;
    viewport()->update();
}

void TListBoxColor::SetiColorBarOffset(int value)
{
    if (value < 0 || value >= width())
        value = 3;
    m_iColorBarOffset = value;
    viewport()->update();
}

void TListBoxColor::SetColorSelected(TColor value)
{
    if (value == m_colorSelected)
        return;
    m_colorSelected = value;
    viewport()->update();
}

void TListBoxColor::SetColorSelectedText(TColor value)
{
    if (value == m_colorSelectedText)
        return;
    m_colorSelectedText = value;
    viewport()->update();
}

void TListBoxColor::SetbDrawEdge(bool value)
{
    if (value == m_bDrawEdge)
        return;
    m_bDrawEdge = value;
    viewport()->update();
}

void TListBoxColor::SetItemHeight(int value)
{
    if (value <= 0 || value == m_itemHeight)
        return;
    m_itemHeight = value;
    // doItemsLayout recomputes the row positions from the delegate's new size hint; without it,
    // visualRect would keep the old spacing.
    doItemsLayout();
    viewport()->update();
}

TRect TListBoxColor::ItemRect(int index) const
{
    if (index < 0 || index >= count())
        return TRect{};
    const QRect r = visualRect(model()->index(index, 0));
    // Bottom is top plus item height, one past the row's last pixel, and the band spans the full
    // viewport width.
    return TRect{0, r.top(), viewport()->width(), r.top() + m_itemHeight};
}

// --- Painting -----------------------------------------------------------------------------------

void TListBoxColor::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    TCanvas canvas(&painter);
    canvas.Font = font();
    // The whole damaged area is cleared first, so space below the last row is left blank.
    painter.fillRect(event->rect(), ColorToQColor(clWindow));
    // Every row is painted with only its selection, so no focus rectangle remains.
    for (int i = 0; i < count(); ++i) {
        const TRect r = ItemRect(i);
        // TRect's Bottom is exclusive while QRect::bottom() is the last pixel row, so the test
        // uses <= on one side and > on the other.
        if (r.Bottom <= event->rect().top() || r.Top > event->rect().bottom())
            continue;
        DrawItem(canvas, i, r, i == currentRow());
    }
}

void TListBoxColor::DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected)
{
    // OnDrawItem takes over completely, range check included.
    if (OnDrawItem) {
        OnDrawItem(this, canvas, index, rect, selected);
        return;
    }
    if (index < 0 || index >= count())
        return;
    canvas.Brush = TBrush{selected ? m_colorSelected : clWindow, TBrushStyle::bsSolid};
    canvas.FontColor = selected ? m_colorSelectedText : clWindowText;
    canvas.FillRect(rect);
    if (m_bDrawEdge && selected)
        canvas.DrawEdge(rect, EDGE_SUNKEN, BF_RECT);

    TRect text = rect;
    text.Left += 2;
    // Centres a one-line text height in the row: a 20-pixel row with 14-pixel text starts 3 pixels
    // lower.
    text.Top += (RectHeight(rect) - canvas.TextHeight(QStringLiteral(" "))) / 2;
    canvas.DrawText(item(index)->text(), text, DT_VCENTER);

    const TBrush savedBrush = canvas.Brush;
    const TPen savedPen = canvas.Pen;
    // The bar ends m_iColorBarOffset in from the row's right edge and is inset one pixel at top
    // and bottom: with right 200, offset 3 and width 33 it spans 164..197.
    TRect bar{rect.Right - m_iColorBarOffset - m_iColorBarWidth, rect.Top + 1, rect.Right - m_iColorBarOffset,
              rect.Bottom - 1};
    canvas.Brush = TBrush{clBtnFace, TBrushStyle::bsSolid};
    canvas.FillRect(bar);
    // The colour fills the bar minus the button on its right, 164..187 with a 10-pixel button.
    bar.Right -= m_iColorButtonWidth;
    canvas.Brush.Color = GetColors(index);
    canvas.FillRect(bar);
    canvas.Pen = TPen{clBlack, 1, TPenStyle::psSolid};
    canvas.Polygon({QPoint(bar.Left + 1, bar.Top + 1), QPoint(bar.Right - 1, bar.Top + 1),
                    QPoint(bar.Right - 1, bar.Bottom - 2), QPoint(bar.Left + 1, bar.Bottom - 2)});
    // The full width is restored so that the raised edge frames the colour and the button
    // together.
    bar.Right += m_iColorButtonWidth;
    canvas.DrawEdge(bar, BDR_RAISEDOUTER, BF_RECT);
    const int buttonLeft = bar.Right - m_iColorButtonWidth;
    canvas.Brush.Color = clBtnFace;
    // Centres the glyph in the button, one pixel further right: a 5-pixel glyph in a 10-pixel
    // button lands at buttonLeft + 3.
    const int x = buttonLeft + 1 + (m_iColorButtonWidth - m_glyph.width()) / 2;
    const int y = bar.Top + (RectHeight(bar) - m_glyph.height()) / 2;
    canvas.Painter()->drawPixmap(x, y, m_glyph);
    // The canvas is shared by every row in paintEvent, so the pen and brush are put back.
    canvas.Pen = savedPen;
    canvas.Brush = savedBrush;
}

// --- Input --------------------------------------------------------------------------------------

void TListBoxColor::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const int clientWidth = viewport()->width();
    // Accepted x runs from clientWidth - offset - buttonWidth - barWidth to clientWidth - offset,
    // both exclusive: 155..196 for a 200-pixel viewport with the defaults 3, 10, 33.
    if (clientWidth - m_iColorBarOffset - m_iColorButtonWidth - m_iColorBarWidth < p.x() &&
        p.x() < clientWidth - m_iColorBarOffset) {
        const QModelIndex at = indexAt(p);
        // A press below the last row gives an invalid index, so -1 is stored and no dialog opens.
        m_pendingIndex = at.isValid() ? at.row() : -1;
        if (m_pendingIndex != -1)
            ChooseItemColor();
    }
}

void TListBoxColor::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // The base handler has already made the clicked row current, so ItemIndex names it.
    if (ItemIndex() >= 0) {
        m_pendingIndex = ItemIndex();
        ChooseItemColor();
    }
}

void TListBoxColor::keyPressEvent(QKeyEvent* event)
{
    QListWidget::keyPressEvent(event);
    const int key = event->key();
    if (ItemIndex() >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        m_pendingIndex = ItemIndex();
        ChooseItemColor();
    }
}

} // namespace cvn
