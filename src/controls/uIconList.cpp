/*
 * Holds icons of one cell size in an append-only list and paints one of them, by index, into a
 * cell at a given point. The ImageList_ functions forward handle-style calls to that list and
 * treat a null list as an empty one.
 */
#include "controls/uIconList.h"

#include "controls/uCanvas.h"
#include "foundation/gui/uIconHelpers.h"

#include <QPainter>

#include <algorithm>

namespace cvn {

// Clamping to 1 keeps every cell at least one pixel square, so a zero or negative size still gives
// a drawable rectangle.
TIconList::TIconList(int width, int height) : m_width(std::max(1, width)), m_height(std::max(1, height)) {}

int TIconList::Add(const QIcon& icon)
{
    m_icons.append(icon);
    // The index is the slot just appended: the first Add returns 0, the third returns 2.
    return int(m_icons.size()) - 1;
}

int TIconList::Add(const QPixmap& pixmap)
{
    return Add(QIcon(pixmap));
}

void TIconList::Draw(TCanvas& canvas, int x, int y, int index, bool transparent, bool enabled) const
{
    QPainter* p = canvas.Painter();
    // A canvas with no painter, or an index outside 0..Count()-1, draws nothing.
    if (!p || index < 0 || index >= Count())
        return;
    const QRect cell(x, y, m_width, m_height);
    if (!transparent)
        p->fillRect(cell, ColorToQColor(BkColor));
    m_icons.at(index).paint(p, cell, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
}

int ImageList_GetImageCount(const TIconList* list)
{
    return list ? list->Count() : 0;
}

bool ImageList_GetIconSize(const TIconList* list, int& width, int& height)
{
    width = list ? list->Width() : 0;
    height = list ? list->Height() : 0;
    return list != nullptr;
}

void ImageList_Draw(const TIconList* list, int index, TCanvas& canvas, int x, int y, unsigned style)
{
    if (list)
        list->Draw(canvas, x, y, index, (style & ILD_TRANSPARENT) != 0);
}

} // namespace cvn
