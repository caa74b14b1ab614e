#pragma once
// TPictureListBox: the owner-drawn list box of the pages (category, group and result lists, the
// settings dialog's page list, the legend). Each row holds a caption, an image index, a check state
// and a data pointer the list never owns, and is painted by the list itself: an optional check box
// or radio button, an optional glyph, and the caption with horizontal and vertical alignment and
// word wrap; selected and hot rows get solid or gradient backgrounds, rounded borders, 3D edges,
// separators and focus rectangles. Pages may take over parts of the painting through events.
//
// Rows are 0-based; an index out of range never throws: the operation does nothing and returns
// the value given. The QListWidget items are placeholders kept in step with the rows (one empty
// item per row): pages use the item operations below, never the QListWidget item API.
// Every setter stores and repaints the list when the value changed, unless noted.

#include "controls/uCanvas.h"
#include "controls/uIconList.h"

#include <QListWidget>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cvn {

enum class plb_TCheckBoxState : std::int32_t
{
    plb_Unchecked = 0,
    plb_Checked = 1,
    plb_Grayed = 2
};
enum class plb_TAlignmentText : std::uint8_t
{
    plb_Top = 0,
    plb_Center = 1,
    plb_Bottom = 2
};
enum class TEdgeStyle : std::uint8_t
{
    esRAISEDINNER = 0,
    esSUNKENINNER,
    esRAISEDOUTER,
    esSUNKENOUTER,
    esColorBorder
};
using TEdgeStyleSet = TSet<TEdgeStyle>;
enum class THotTrackStyle : std::uint8_t
{
    htFocusRect = 0,
    htIconChange,
    htGradientFill,
    htColorFill,
    htColorBorder
};
using THotTrackStyleSet = TSet<THotTrackStyle>;
/// Owner-draw state of a row.
enum class TOwnerDrawStateFlag : std::uint8_t
{
    odSelected = 0,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odHotLight
};
using TOwnerDrawState = TSet<TOwnerDrawStateFlag>;

class TPictureListBox;
using TDrawItemEvent =
    std::function<void(TPictureListBox* sender, int index, const TRect& rect, TOwnerDrawState state)>;
using plb_TChangeItemStateEvent = std::function<void(TPictureListBox* sender, int itemIndex, plb_TCheckBoxState state)>;
using TProcGetItemImageIndex =
    std::function<int(TPictureListBox* sender, int index, TOwnerDrawState state, bool hotDraw)>;
using TProcGetItemData = std::function<void*(TPictureListBox* sender, int index)>;
using TProcGetItemCaptionW = std::function<QString(TPictureListBox* sender, int index)>;

class TPictureListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TPictureListBox(QWidget* parent = nullptr);
    ~TPictureListBox() override;

    // --- Rows ---
    /// Appends a row (unchecked); returns its index.
    int AddItemW(const QString& caption, int imageIndex, void* data);
    /// AddItemW with a UTF-8 caption.
    int AddItemA(const QByteArray& caption, int imageIndex, void* data);
    int AddItemNoDataW(const QString& caption, int imageIndex) { return AddItemW(caption, imageIndex, nullptr); }
    /// Removes every row (the data pointers are not touched) and re-reads ItemIndex.
    void ClearItems();
    /// ClearItems, then the item index becomes -1.
    void Clear();
    bool DeleteItem(int index);
    /// Deletes the first row with this data; false for null or no match.
    bool DeleteItemByData(void* data);
    /// OnGetItemData when assigned (any index), else the stored data; null out of range.
    void* GetItemData(int index);
    /// OnGetItemCaptionW when assigned (any index), else the stored caption; empty out of range.
    QString GetItemCaptionW(int index);
    QByteArray GetItemCaptionA(int index);
    /// Stores the caption and repaints the row; false out of range.
    bool SetItemCaptionW(int index, const QString& caption);
    /// SetItemCaptionW with a UTF-8 caption.
    bool SetItemCaptionA(int index, const QByteArray& caption);
    /// OnGetItemImageIndex when assigned, else the stored index; -1 out of range.
    int GetItemImageIndex(int index, TOwnerDrawState state, bool hotDraw);
    bool SetItemImageIndex(int index, int value);
    int GetItemCount() const { return int(m_items.size()); }
    /// Unchecked out of range.
    plb_TCheckBoxState GetItemCheckState(int index) const;
    /// A change by code: no event. Grayed is refused without CheckAllowGrayed; in radio mode a
    /// checked or grayed row cannot be unchecked, and checking a row unchecks all others.
    void SetItemCheckState(int index, plb_TCheckBoxState state);
    /// Rows that are checked (grayed rows do not count).
    int GetCheckedCount() const;
    void InvalidateItem(int index);
    void InvalidateItemCheckBox(int index);
    /// The user's change of a check state, then OnStateChanged (also when nothing changed).
    void ToggleItemCheck(int index);

    /// The current row (-1 for none).
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool value);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int value);
    void SetMultiSelect(bool value);
    /// Number of columns the drawing assumes (the rows are always laid out in one column).
    /// More than 0: the rows flow down and on into columns of a 1/value of the list's width, and
    /// the list scrolls sideways (a list one row high is a row of columns).
    void SetColumns(int value);
    int Columns() const { return m_columns; }
    /// With columns: scrolls sideways by `count` columns (negative: to the left), within the list.
    void ScrollColumns(int count);
    /// The first row in view (top left); -1 for an empty list.
    int TopIndex() const;

    /// The scroll width: Width + 5.
    void SetHorizontalExtent(int width);
    /// Keeps the widest text width passed so far; a new widest sets the extent to
    /// iTextOffset + that width.
    void UpdateHorizontalExtent(std::int64_t width);
    int HorizontalExtent() const { return m_horizontalExtent; }

    /// Paints one row on the current canvas (only during a paint of the list).
    void DrawItemEx(int index, TRect rect, TOwnerDrawState state, bool hotDraw);
    /// The canvas of the paint in progress; null outside a paint.
    TCanvas* Canvas() const { return m_canvas; }
    /// The rectangle of a row in the list's viewport.
    TRect ItemRect(int index) const;
    /// The width a row is laid out and drawn with: the viewport's when the list never scrolls
    /// sideways, else the widest text's when wider.
    int RowWidth() const;
    /// The check-box rectangle of a row, as drawn.
    TRect CheckBoxRect(int index) const;
    int HotIndex() const { return m_hotIndex; }
    int ScaledOffset() const { return m_scaledOffset; }

    // --- Properties ---
    std::int64_t iTextOffset() const { return m_iTextOffset; }
    bool bWordBreak = true;
    /// Gap in 96-dpi pixels between the row edge, check box, glyph and text.
    int Offset = 4;
    bool CheckAllowChange = true;
    bool CheckRadioState = false;
    bool CheckAllowGrayed = false;
    TColor ColorBkgSelected = clHighlight;
    TColor ColorTextSelected = clHighlightText;

    const TIconList* ImageList() const { return m_imageList; }
    /// A list clears HImageListHandler; null clears nothing.
    void SetImageList(const TIconList* value);
    const TIconList* HImageListHandler() const { return m_hImageListHandler; }
    /// A list clears ImageList; null clears nothing.
    void SetHImageListHandler(const TIconList* value);
    /// The glyphs drawn instead of ImageList / HImageListHandler while HotTrackStyleSet holds
    /// htIconChange (on every row, hot or not: OnGetItemImageIndex picks the hot index). A list
    /// clears HImageListHotTrackHandler; null clears nothing.
    const TIconList* ImageListHotTrack() const { return m_imageListHotTrack; }
    void SetImageListHotTrack(const TIconList* value);
    const TIconList* HImageListHotTrackHandler() const { return m_hImageListHotTrackHandler; }
    /// A list clears ImageListHotTrack; null clears nothing.
    void SetHImageListHotTrackHandler(const TIconList* value);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    /// Vertical place of the caption in its row: top, centre or bottom (the lines it wraps to
    /// count). Not used with centre Alignment, where the caption sits under the glyph.
    plb_TAlignmentText AlignmentText() const { return m_alignmentText; }
    void SetAlignmentText(plb_TAlignmentText value);
    void SetbDrawSeparator(bool value);
    TEdgeStyleSet EdgeSelectedStyleSet() const { return m_edgeSelectedStyleSet; }
    /// A set with esColorBorder is stored without the four 3D members.
    void SetEdgeSelectedStyleSet(TEdgeStyleSet value);
    bool bDrawFocusRect() const { return m_bDrawFocusRect; }
    void SetbDrawFocusRect(bool value);
    THotTrackStyleSet HotTrackStyleSet() const { return m_hotTrackStyleSet; }
    /// Empty switches hot tracking off; a set with htGradientFill is stored without htColorFill.
    void SetHotTrackStyleSet(THotTrackStyleSet value);
    void SetiSelectionRoundRect(int value);
    bool bGradientFill() const { return m_bGradientFill; }
    void SetbGradientFill(bool value);
    /// Tenths of a degree: while above 1800 minus 3600, while below -1799 plus 3600.
    int GradientAngle() const { return m_gradientAngle; }
    void SetGradientAngle(int value);
    int GradientAngleHotTrack() const { return m_gradientAngleHotTrack; }
    void SetGradientAngleHotTrack(int value);
    TColor ColorText() const { return m_colorText; }
    void SetColorText(TColor value);
    TColor ColorBkgSelectedGrd() const { return m_colorBkgSelectedGrd; }
    void SetColorBkgSelectedGrd(TColor value);
    TColor ColorBkgHotTrackGrd() const { return m_colorBkgHotTrackGrd; }
    void SetColorBkgHotTrackGrd(TColor value);
    TColor ColorBkgHotTrack() const { return m_colorBkgHotTrack; }
    void SetColorBkgHotTrack(TColor value);
    TColor ColorHotTrackBorder() const { return m_colorHotTrackBorder; }
    void SetColorHotTrackBorder(TColor value);
    TColor ColorSelectedBorder() const { return m_colorSelectedBorder; }
    void SetColorSelectedBorder(TColor value);
    void SetColorSeparator(TColor value);
    void SetCheckBoxSupport(bool value);
    void SetCheckBoxFlat(bool value);
    /// True: check boxes of the system's size, centred in the row; false: square boxes as tall as
    /// the row less a pixel above and below. The press zone of the box follows (the system width,
    /// else the row height).
    bool CheckFixedSize() const { return m_checkFixedSize; }
    void SetCheckFixedSize(bool value);
    /// Background of unselected rows (clWindow).
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    // --- Events ---
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    /// A key released on the list.
    std::function<void(QObject* sender, int key, Qt::KeyboardModifiers shift)> OnKeyUp;
    TDrawItemEvent OnBeforeDrawItem;
    TDrawItemEvent OnAfterDrawItem;
    /// Draws the row's text in the text rectangle instead of the list.
    TDrawItemEvent OnDrawItemText;
    plb_TChangeItemStateEvent OnStateChanged;
    TProcGetItemImageIndex OnGetItemImageIndex;
    TProcGetItemData OnGetItemData;
    TProcGetItemCaptionW OnGetItemCaptionW;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TPictureListBoxDelegate;
    struct TItem
    {
        QString Caption;
        int ImageIndex = -1;
        plb_TCheckBoxState CheckState = plb_TCheckBoxState::plb_Unchecked;
        void* Data = nullptr;
    };
    bool InRange(int index) const { return index >= 0 && index < GetItemCount(); }
    void DrawItem(int index, const TRect& rect, TOwnerDrawState state);
    void RelayoutRows();
    void Repaint() { viewport()->update(); }

    std::vector<TItem> m_items;
    std::int64_t m_iTextOffset = 0;
    std::int64_t m_widestText = 0;
    int m_horizontalExtent = 0;
    int m_hotIndex = -1;
    bool m_mouseInside = false;
    const TIconList* m_imageList = nullptr;
    const TIconList* m_imageListHotTrack = nullptr;
    const TIconList* m_hImageListHandler = nullptr;
    const TIconList* m_hImageListHotTrackHandler = nullptr;
    int m_scaledOffset = 4;
    int m_laidOutWidth = -1;
    int m_checkWidth = 13;
    int m_checkHeight = 13;
    TCanvas* m_canvas = nullptr;
    int m_itemHeight = 16;
    bool m_multiSelect = false;
    int m_columns = 0;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    plb_TAlignmentText m_alignmentText = plb_TAlignmentText::plb_Center;
    bool m_bDrawSeparator = false;
    TEdgeStyleSet m_edgeSelectedStyleSet;
    bool m_bDrawFocusRect = true;
    THotTrackStyleSet m_hotTrackStyleSet;
    int m_iSelectionRoundRect = 0;
    bool m_bGradientFill = true;
    int m_gradientAngle = 0;
    int m_gradientAngleHotTrack = 0;
    TColor m_colorText = clWindowText;
    TColor m_colorBkgSelectedGrd = clWhite;
    TColor m_colorBkgHotTrackGrd = clWhite;
    TColor m_colorBkgHotTrack = clAqua;
    TColor m_colorHotTrackBorder = clBlue;
    TColor m_colorSelectedBorder = clBlue;
    TColor m_colorSeparator = clBlack;
    bool m_checkBoxSupport = true;
    bool m_checkBoxFlat = false;
    bool m_checkFixedSize = true;
    TColor m_color = clWindow;
};

} // namespace cvn
