#pragma once
// The image lists of the controls: icons of one size drawn by index. A control never owns the
// list it draws from; the page or the shell that made it keeps it alive while the control shows it.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

#include <cstdint>

namespace cvn {

class TCanvas;
class TImageList;

class TIconList
{
public:
    /// A list of `width` x `height` icons (each at least 1).
    TIconList(int width, int height);

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    int Count() const noexcept { return int(m_icons.size()); }

    /// Appends an icon; returns its index.
    int Add(const QIcon& icon);
    /// Appends a picture scaled to the list's size; returns its index.
    int Add(const QPixmap& pixmap);
    void Clear() { m_icons.clear(); }
    QIcon Icon(int index) const { return m_icons.value(index); }

    /// Draws image `index` with its top-left at (x, y). `transparent` keeps the icon's own
    /// transparency; otherwise its cell is filled with `BkColor` first. `enabled` false draws the
    /// icon's disabled mode. Nothing for an index outside the list.
    void Draw(TCanvas& canvas, int x, int y, int index, bool transparent = true, bool enabled = true) const;

    /// Background colour of the cells drawn without transparency (0x00BBGGRR).
    std::uint32_t BkColor = 0xFFFFFF;

private:
    int m_width;
    int m_height;
    QList<QIcon> m_icons;
};

/// ImageList_GetImageCount of a list handed over as a handle: 0 for none.
int ImageList_GetImageCount(const TIconList* list);
/// ImageList_GetIconSize: false, both 0, for none.
bool ImageList_GetIconSize(const TIconList* list, int& width, int& height);
inline constexpr unsigned ILD_NORMAL = 0;
inline constexpr unsigned ILD_TRANSPARENT = 1;
/// ImageList_Draw: image `index` at (x, y); ILD_TRANSPARENT keeps the icon's transparency.
void ImageList_Draw(const TIconList* list, int index, TCanvas& canvas, int x, int y, unsigned style);

} // namespace cvn
