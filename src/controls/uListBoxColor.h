#pragma once
// TListBoxColor: the list of the colour page. Each row shows its caption and, at its right end, a
// colour bar with a small drop-down button; the user picks a new colour for a row by pressing in
// the bar area, double-clicking the row or pressing Enter or Space. The captions are the list's own
// items; the colours live in a parallel list kept by row index (grown on demand, never shortened
// while the list lives: deleting or moving rows does not move colours).

#include "controls/uCanvas.h"

#include <QListWidget>
#include <QPixmap>

#include <functional>
#include <optional>
#include <vector>

namespace cvn {

class TListBoxColor;
/// Paints a row instead of the list: (list, canvas, row, rectangle, selected).
using TListBoxColorDrawItemEvent =
    std::function<void(TListBoxColor* sender, TCanvas& canvas, int index, const TRect& rect, bool selected)>;
/// Shows the colour dialog with `colour` preset; true with the chosen colour in `colour` when the
/// user confirms it.
using TColorDialogRunner = std::function<bool(QWidget* parent, TColor& colour)>;

class TListBoxColor : public QListWidget
{
    Q_OBJECT
public:
    explicit TListBoxColor(QWidget* parent = nullptr);
    /// Frees the colour cells through ClearColors.
    ~TListBoxColor() override;

    /// The colour of a row: white for a row without one; white (and no change) out of range.
    TColor GetColors(int index);
    /// Nothing out of range; repaints.
    void SetColors(int index, TColor colour);
    /// Drops every colour cell: every row reads white again until it is given a colour. Repaints.
    void ClearColors();
    /// OnBeforeColorDlg, the dialog preset with the pending row's colour, SetColors when confirmed,
    /// then OnAfterColorDlg (also after a cancel).
    void ChooseItemColor();
    /// The row whose colour is being chosen (-1 at creation).
    int PendingIndex() const { return m_pendingIndex; }
    /// Number of colour cells held (rows read or written so far, and the rows before them).
    int ColorCellCount() const { return int(m_colors.size()); }

    /// A value <= 0 becomes Width div 3.
    int iColorBarWidth() const { return m_iColorBarWidth; }
    void SetiColorBarWidth(int value);
    /// A value <= 0 or wider than the bar becomes Width div 3.
    int iColorButtonWidth() const { return m_iColorButtonWidth; }
    void SetiColorButtonWidth(int value);
    /// A value < 0 or >= Width becomes 3.
    int iColorBarOffset() const { return m_iColorBarOffset; }
    void SetiColorBarOffset(int value);
    /// Background of the selected row (clHighlight); repaints when changed.
    TColor ColorSelected() const { return m_colorSelected; }
    void SetColorSelected(TColor value);
    /// Caption colour of the selected row (clHighlightText); repaints when changed.
    TColor ColorSelectedText() const { return m_colorSelectedText; }
    void SetColorSelectedText(TColor value);
    /// A sunken edge around the selected row.
    bool bDrawEdge() const { return m_bDrawEdge; }
    void SetbDrawEdge(bool value);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int value);
    /// The current row.
    int ItemIndex() const { return currentRow(); }

    TNotifyEvent OnBeforeColorDlg;
    TNotifyEvent OnAfterColorDlg;
    TListBoxColorDrawItemEvent OnDrawItem;
    /// The colour dialog; QColorDialog when unset.
    TColorDialogRunner ColorDialogRunner;

    /// Paints one row (only during a paint of the list).
    void DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected);
    TRect ItemRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TListBoxColorDelegate;
    void Grow(int index);

    const TColor m_defaultColor = clWhite;
    std::vector<std::optional<TColor>> m_colors;
    int m_iColorBarWidth = 33;
    int m_iColorButtonWidth = 10;
    int m_iColorBarOffset = 3;
    QPixmap m_glyph;
    int m_pendingIndex = -1;
    TColor m_colorSelected = clHighlight;
    TColor m_colorSelectedText = clHighlightText;
    bool m_bDrawEdge = false;
    int m_itemHeight = 16;
};

} // namespace cvn
