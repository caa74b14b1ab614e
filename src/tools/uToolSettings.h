#pragma once
// The list column widths of the tool pages in the settings file. Widths are stored
// in 96-dpi pixels and scaled to the window's dpi when read; a stored width out of range (negative,
// zero, absurdly wide) gives the column's default. Columns too narrow for their texts are widened
// to them as far as the list's width allows.

#include <QString>

#include <cstdint>

class QTreeWidget;
class QWidget;

namespace cvn {

class TNTSettingsStorageW;

/// A stored width at 96 dpi kept between 20 and 2000 pixels; `fallback` when out of range.
int ClampStoredWidth(int stored, int fallback);
/// Reads "<prefix><column>" of `section` for every column of `list` (default: the column's present
/// width, taken as a 96-dpi width) and sets each column to it scaled to `dpi`.
void LoadColumnWidths(TNTSettingsStorageW& settings, const QString& section, const QString& prefix, QTreeWidget* list,
                      std::uint32_t dpi);
/// Writes every column's width of `list` unscaled from `dpi` to 96 dpi.
void SaveColumnWidths(TNTSettingsStorageW& settings, const QString& section, const QString& prefix,
                      const QTreeWidget* list, std::uint32_t dpi);
/// Fits the columns of `list` to their texts and to the list's width: a column narrower than its
/// heading or its widest text is widened to it; when the columns are then wider together than the
/// list shows, the columns wider than their texts give back their surplus (the largest first),
/// no further than their texts. Widths the user chose stay as they are while everything fits.
/// With `breakHeadings`, while the texts would not fit beside each other, headings of several words
/// that are wider than their column's texts are shown on two lines.
void FitColumnsToTexts(QTreeWidget* list, bool breakHeadings = false);
/// Keeps `list` fitted (`FitColumnsToTexts`) whenever its rows or texts change and whenever it is
/// shown or resized. Call once when the list is made.
void KeepColumnsFitted(QTreeWidget* list, bool breakHeadings = false);
/// The dpi of the window a widget is in (96 without one).
std::uint32_t WidgetDpi(const QWidget* widget);

} // namespace cvn
