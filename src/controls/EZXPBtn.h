#pragma once
// TEZXPBtn: the push button of every page and dialog. A focusable QPushButton whose painting is
// all its own: a visual-styles face (the application's style), a gradient or flat face with
// optional line borders with rounded corners, or classic 3D edges; a glyph from an icon list (one
// index per state: rest, mouse over, down, disabled); and a caption beside, above, below or over
// the glyph, optionally word-wrapped or drawn by the owner through OnDrawBtnTextEvent.
//
// Three modes: a plain button (bCheckType off) is down only while pressed and clicks every time;
// a toggle (bCheckType and bDownReturn) flips bDown on every press; a stay-down button (bCheckType
// without bDownReturn) is pushed down by the first press and clicks only when a mouse press found
// it up; its owner raises it again through SetbDown.
//
// Use OnClick (or the ButtonClick signal) for clicks: they follow the modes above, while
// QAbstractButton::clicked fires on every release. Every setter compares, stores, applies the
// listed mutual exclusions and repaints. Colours are 0x00BBGGRR values or system colours; sizes
// named "at 96 dpi" are scaled to the dpi of the form that holds the button.

#include "controls/uCanvas.h"
#include "controls/uIconList.h"

#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <functional>

class QShortcut;

namespace cvn {

enum class TButtonLayout : std::uint8_t
{
    blGlyphLeft = 0,
    blGlyphRight = 1,
    blGlyphTop = 2,
    blGlyphBottom = 3
};
enum class TButtonState : std::uint8_t
{
    bsUp = 0,
    bsDisabled = 1,
    bsDown = 2,
    bsExclusive = 3
};

class TEZXPBtn;
/// Draws the caption in place of the button: (button, canvas, face rectangle, text rectangle,
/// DT_* flags, visual-styles state value (0 in the classic look), state).
using TOnDrawBtnTextEvent = std::function<void(TEZXPBtn* sender, TCanvas& canvas, const TRect& paintRect,
                                               const TRect& textRect, int textFlags, int xpState, TButtonState state)>;

/// The layout of glyph and caption in the client rectangle `C` with the content offset `O`, glyph
/// size `G`, margin `M` and spacing `S` (-1 centres or spreads), caption over the glyph `V`.
/// Measures the caption with the canvas font. Gives the glyph position `P` and the text rectangle.
void LayoutGlyphAndText(TCanvas& canvas, const TRect& C, QPoint O, QSize G, const QString& T, TButtonLayout L, int M,
                        int S, bool V, std::uint32_t F, QPoint& P, TRect& TR);

class TEZXPBtn : public QPushButton
{
    Q_OBJECT
public:
    /// 50 x 20 pixels, button-face colour, white gradient, themed when visual styles are in use.
    explicit TEZXPBtn(QWidget* parent = nullptr);
    ~TEZXPBtn() override;

    void SetHImageList(const TIconList* value);
    const TIconList* HImageList() const { return m_hImageList; }
    /// The button's icon list (not owned); setting one clears HImageList. As SetHImageList.
    const TIconList* ImageList() const { return m_imageList; }
    void SetImageList(const TIconList* value);
    int ImageIndexRest() const { return m_imageIndexRest; }
    void SetImageIndexRest(int value);
    /// -1 falls back to ImageIndexRest, as do ImageIndexDown and ImageIndexDisabled.
    int ImageIndexOver() const { return m_imageIndexOver; }
    void SetImageIndexOver(int value);
    int ImageIndexDown() const { return m_imageIndexDown; }
    void SetImageIndexDown(int value);
    int ImageIndexDisabled() const { return m_imageIndexDisabled; }
    void SetImageIndexDisabled(int value);
    /// Width of one glyph, kept by the two list setters.
    std::int64_t ImageSize() const { return m_imageSize; }
    /// True: the glyph is drawn through its mask (its transparent pixels show the face); false:
    /// it is drawn on the icon list's background colour (the whole glyph cell is filled).
    bool bTransparentPicture() const { return m_bTransparentPicture; }
    void SetbTransparentPicture(bool value);

    // --- Modes ---
    bool bCheckType() const { return m_bCheckType; }
    void SetbCheckType(bool value) { m_bCheckType = value; }
    bool bDownReturn() const { return m_bDownReturn; }
    void SetbDownReturn(bool value) { m_bDownReturn = value; }
    /// Mouse enter and leave do not repaint (the hover look shows at the next paint only). Stored
    /// only.
    bool bSmooth() const { return m_bSmooth; }
    void SetbSmooth(bool value) { m_bSmooth = value; }
    bool bDown() const { return m_bDown; }
    void SetbDown(bool value);
    bool bMouseOver() const { return m_bMouseOver; }

    // --- Face and borders ---
    /// Classic edge (in the line look the permanent border) always; true clears bDrawEdgeOnDown and
    /// bDrawEdgeOnMouseEnter.
    bool bDrawButtonEdge() const { return m_bDrawButtonEdge; }
    void SetbDrawButtonEdge(bool value);
    /// Only while down; true clears bDrawButtonEdge.
    bool bDrawEdgeOnDown() const { return m_bDrawEdgeOnDown; }
    void SetbDrawEdgeOnDown(bool value);
    /// Only while the mouse is over; true clears bDrawButtonEdge.
    bool bDrawEdgeOnMouseEnter() const { return m_bDrawEdgeOnMouseEnter; }
    void SetbDrawEdgeOnMouseEnter(bool value);
    /// Suppresses the hover pattern; true clears bLightMouseEnter and bGradientFill.
    bool bTransparent() const { return m_bTransparent; }
    void SetbTransparent(bool value);
    /// Checkerboard face while the mouse is over (classic edge look, not bTransparent); true clears
    /// bTransparent, bGradientFill and bGradientFillMouseOn.
    bool bLightMouseEnter() const { return m_bLightMouseEnter; }
    void SetbLightMouseEnter(bool value);
    /// Visual styles when they are in use; without them it selects the gradient face and the line
    /// borders. True clears bBorderOnMouse and bBorderLine and sets ColorGradient to white.
    bool bAllowXPTheme() const { return m_bAllowXPTheme; }
    void SetbAllowXPTheme(bool value);
    /// Line border while the mouse is over; true clears bAllowXPTheme.
    bool bBorderOnMouse() const { return m_bBorderOnMouse; }
    void SetbBorderOnMouse(bool value);
    /// Permanent line border; true clears bAllowXPTheme.
    bool bBorderLine() const { return m_bBorderLine; }
    void SetbBorderLine(bool value);
    TColor ColorOnMouseBorder() const { return m_colorOnMouseBorder; }
    void SetColorOnMouseBorder(TColor value);
    TColor ColorFocusBorder() const { return m_colorFocusBorder; }
    void SetColorFocusBorder(TColor value);
    TColor ColorLineBorder() const { return m_colorLineBorder; }
    void SetColorLineBorder(TColor value);
    /// Rings of the hover border (line look, bBorderOnMouse) in pixels; 0 or less draws none.
    int iBorderWidthOnMouse() const { return m_iBorderWidthOnMouse; }
    void SetiBorderWidthOnMouse(int value);
    void SetiBorderWidthOnFocus(int value);
    /// Rings of the permanent line border in pixels; 0 or less draws none. The focus and hover
    /// borders overdraw its outer rings.
    int iBorderWidth() const { return m_iBorderWidth; }
    void SetiBorderWidth(int value);
    void SetiBorderRoundX(int value);
    void SetiBorderRoundY(int value);
    void SetbThinEdge(bool value);
    /// Gradient face from ColorGradient to Color; true clears bTransparent and bLightMouseEnter.
    bool bGradientFill() const { return m_bGradientFill; }
    void SetbGradientFill(bool value);
    TColor ColorGradient() const { return m_colorGradient; }
    /// Repaints only while bAllowXPTheme is off.
    void SetColorGradient(TColor value);
    /// Tenths of a degree, normalised into -1799..1800; 0 runs top to bottom.
    int iGradientAngle() const { return m_iGradientAngle; }
    void SetiGradientAngle(int value);
    /// Hover gradient from ColorGradientMouseOn to ColorMouseOn; true clears bLightMouseEnter.
    bool bGradientFillMouseOn() const { return m_bGradientFillMouseOn; }
    void SetbGradientFillMouseOn(bool value);
    /// First hover gradient colour (the face's top at angle 0). Repaints only while bAllowXPTheme
    /// is off.
    TColor ColorGradientMouseOn() const { return m_colorGradientMouseOn; }
    void SetColorGradientMouseOn(TColor value);
    /// Second hover gradient colour. Repaints only while bAllowXPTheme is off.
    TColor ColorMouseOn() const { return m_colorMouseOn; }
    void SetColorMouseOn(TColor value);
    /// Face colour (clBtnFace); a change re-creates the hover pattern.
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    // --- Caption ---
    QString CaptionW() const { return m_captionW; }
    /// Stores, passes the text on as the button's text, fits the width when AutoSize is on and
    /// repaints (no comparison with the old value).
    void SetCaptionW(const QString& value);
    /// CaptionW in UTF-8.
    QByteArray CaptionA() const;
    /// SetCaptionW with the UTF-8 text converted to UTF-16 (the button's text is the same text).
    void SetCaptionA(const QByteArray& value);
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout value);
    /// Glyph distance from the face edge at 96 dpi; -1 centres; values below -1 are ignored.
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    /// Gap between glyph and caption at 96 dpi; -1 spreads the content.
    int Spacing() const { return m_spacing; }
    void SetSpacing(int value);
    void SetbTextOverGlyph(bool value);
    void SetbWordWrap(bool value);
    /// Caption colour (clBtnText); a disabled caption is embossed in the system colours.
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor value);
    /// While the mouse is over, the caption is drawn in FontOnMouse. Stored only.
    bool bFontOnMouseChange() const { return m_bFontOnMouseChange; }
    void SetbFontOnMouseChange(bool value) { m_bFontOnMouseChange = value; }
    /// The caption font while the mouse is over; a copy of the button's font at creation. Qt fonts
    /// are sized in points, so it follows the screen's dpi as the button's font does.
    QFont FontOnMouse() const { return m_fontOnMouse; }
    /// Copies the font in, sets bFontOnMouseChange and repaints (always, no comparison).
    void SetFontOnMouse(const QFont& value);

    // --- Sizing ---
    /// Fits the width to the content after caption, font, list, margin and spacing changes.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    /// Pixel width of CaptionW in the font of the last paint (the button's font before the first).
    std::int64_t GetCaptionWidth() const;
    /// Width := textWidth + 2 x margin + ImageSize + spacing (Margin and Spacing scaled from 96 dpi,
    /// each counted 0 when not positive).
    void SetWidthToContent(std::int64_t textWidth);
    /// GetCaptionWidth; when above 0 also SetWidthToContent with it. Returns it.
    std::int64_t AdjustWidth();

    /// Non-zero: a click closes the dialog holding the button with this result.
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int value) { m_modalResult = value; }
    /// The window's cancel button: Escape anywhere in the button's window clicks it (while the
    /// button is visible and enabled), in place of the dialog's own Escape handling.
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool value);

    /// The face as painted: the active state (focused, or the default button while no other
    /// button has the focus).
    bool IsActive() const;

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnClick;
    TOnDrawBtnTextEvent OnDrawBtnTextEvent;

    /// The button's own size: its owner sizes it (AdjustWidth or explicit sizes), and a layout keeps
    /// at least that size.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

Q_SIGNALS:
    /// Emitted with OnClick.
    void ButtonClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void PaintButton(TCanvas& canvas, TRect R, bool focused, bool disabled);
    void HandleClick();
    void Press();
    void Release();
    void CreateLightPattern();
    void FitWidth();
    void Border(TCanvas& canvas, TRect r, int rings, TColor color) const;

    const TIconList* m_hImageList = nullptr;
    const TIconList* m_imageList = nullptr;
    int m_imageIndexRest = -1;
    int m_imageIndexOver = -1;
    int m_imageIndexDown = -1;
    int m_imageIndexDisabled = -1;
    std::int64_t m_imageSize = 0;
    bool m_bCheckType = false;
    bool m_bDownReturn = true;
    bool m_bSmooth = false;
    bool m_bDown = false;
    bool m_bMouseOver = false;
    bool m_bPressArmed = false;
    bool m_bDrawButtonEdge = true;
    bool m_bDrawEdgeOnDown = false;
    bool m_bDrawEdgeOnMouseEnter = false;
    bool m_bTransparent = true;
    bool m_bTransparentPicture = true;
    bool m_bLightMouseEnter = false;
    TButtonLayout m_layout = TButtonLayout::blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    QString m_captionW;
    bool m_bFontOnMouseChange = false;
    QFont m_fontOnMouse;
    bool m_bTextOverGlyph = false;
    bool m_bAllowXPTheme = true;
    bool m_bBorderOnMouse = false;
    bool m_bBorderLine = false;
    TColor m_colorOnMouseBorder = 0x79D2FC;
    TColor m_colorFocusBorder = 0xEEC3A5;
    TColor m_colorLineBorder = clNavy;
    int m_iBorderWidthOnMouse = 1;
    int m_iBorderWidthOnFocus = 1;
    bool m_bThinEdge = true;
    bool m_bGradientFill = true;
    TColor m_colorGradient = clWhite;
    int m_iGradientAngle = 0;
    bool m_bGradientFillMouseOn = true;
    TColor m_colorGradientMouseOn = clWhite;
    TColor m_colorMouseOn = clWhite;
    bool m_bWordWrap = false;
    int m_iBorderRoundX = 5;
    int m_iBorderRoundY = 5;
    int m_iBorderWidth = 1;
    TColor m_color = clBtnFace;
    TColor m_fontColor = clBtnText;
    bool m_autoSize = false;
    int m_modalResult = 0;
    bool m_cancel = false;
    QShortcut* m_cancelShortcut = nullptr;
    QPixmap m_lightPattern;
    QFont m_surfaceFont;
    bool m_painted = false;
};

} // namespace cvn
