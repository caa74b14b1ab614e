/*
 * Paints, drives and sizes the cvn push button. Input handlers and the clicked signal keep three
 * flags: m_bDown, m_bMouseOver and m_bPressArmed. PaintButton reads those flags to choose the
 * face, borders, glyph index and caption colour, then calls LayoutGlyphAndText to place the glyph
 * and caption. The setters store a value, apply the mutual exclusions between looks and request a
 * repaint; the sizing setters also call FitWidth, which resizes only while AutoSize is on.
 * GetCaptionWidth measures with the font of the last paint, so widths taken after a paint can
 * follow the hover font.
 */
#include "controls/EZXPBtn.h"

#include "controls/mygraphics.h"
#include "controls/uThemeDll.h"
#include "foundation/uDpi.h"
#include "foundation/uStrTools.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

namespace cvn {

// Works along one layout axis: the caption is measured first, margin and spacing are resolved, and
// the cross axis is centred. For example, with C 100x20, glyph 16x16, caption 40x13, glyph left, M
// = -1 and S = 4: M = (100 - 60 + 1) / 2 = 20, so px = 20 and tx = 20 + 16 + 4 = 40, with py = 2
// and ty = 4.
void LayoutGlyphAndText(TCanvas& canvas, const TRect& C, QPoint O, QSize G, const QString& T, TButtonLayout L, int M,
                        int S, bool V, std::uint32_t F, QPoint& P, TRect& TR)
{
    using enum TButtonLayout;
    const QPoint CS(RectWidth(C), RectHeight(C));
    QPoint TS(0, 0);
    if (!T.isEmpty()) {
        // The caption may use what is left after the glyph, the offset, both margins and the
        // spacing; a -1 margin or spacing subtracts nothing here, because its value is not known
        // yet.
        const int available = CS.x() - G.width() - O.x() - (M >= 0 ? 2 * M : 0) - (S >= 0 ? S : 0);
        TR = TRect{0, 0, available, 0};
        // DT_CALCRECT only measures, so TR comes back holding the caption's size and nothing is
        // drawn.
        canvas.DrawText(T, TR, F | DT_CALCRECT);
        TS = QPoint(RectWidth(TR), RectHeight(TR));
    } else {
        TR = TRect{0, 0, 0, 0};
    }
    // With no caption or no glyph there is nothing to separate, so the spacing drops to 0 before
    // any -1 spreading.
    if (TS.x() == 0 || G.width() == 0)
        S = 0;

    const bool horizontal = L == blGlyphLeft || L == blGlyphRight;
    // Values along the layout axis.
    const int cs = horizontal ? CS.x() : CS.y();
    const int g = horizontal ? G.width() : G.height();
    const int ts = horizontal ? TS.x() : TS.y();
    // Caption over the glyph: a -1 margin centres the glyph on the axis, and a -1 spacing centres
    // the caption within the glyph's extent.
    if (V) {
        if (M == -1)
            M = (cs - g) / 2;
        if (S == -1)
            S = (g - ts) / 2;
    } else if (M == -1 && S == -1) {
        // Both -1: the free space is cut into three equal gaps (edge, between, edge), and S takes
        // the same value as M.
        M = (cs - (g + ts)) / 3;
        S = M;
    } else if (M == -1) {
        M = (cs - (g + S + ts) + 1) / 2;
    } else if (S == -1) {
        // The free length counts both margins on the horizontal axis but only the leading margin
        // on the vertical one.
        const int left = horizontal ? CS.x() - (2 * M + G.width()) : CS.y() - (M + G.height());
        S = (left - ts) / 2;
    }

    int px = 0;
    int py = 0;
    int tx = 0;
    int ty = 0;
    // The cross axis is centred; the +1 rounds an odd leftover towards the far side.
    if (horizontal) {
        py = (CS.y() - G.height() + 1) / 2;
        ty = (CS.y() - TS.y() + 1) / 2;
    } else {
        px = (CS.x() - G.width() + 1) / 2;
        tx = (CS.x() - TS.x() + 1) / 2;
    }
    switch (L) {
    case blGlyphLeft:
        px = M;
        tx = V ? px + S : px + G.width() + S;
        break;
    case blGlyphRight:
        px = CS.x() - M - G.width();
        tx = V ? px + G.width() - S - TS.x() : px - S - TS.x();
        break;
    case blGlyphTop:
        py = M;
        ty = V ? py + S : py + G.height() + S;
        break;
    case blGlyphBottom:
        py = CS.y() - M - G.height();
        ty = V ? py + G.height() - S - TS.y() : py - S - TS.y();
        break;
    }
    // Positions so far are relative to C; the client origin and the pressed offset are added last,
    // to both the glyph and the text rectangle.
    P = QPoint(px + C.Left + O.x(), py + C.Top + O.y());
    OffsetRect(TR, tx + C.Left + O.x(), ty + C.Top + O.y());
}

// --- TEZXPBtn -----------------------------------------------------------------------------------

TEZXPBtn::TEZXPBtn(QWidget* parent) : QPushButton(parent)
{
    // Both fonts start as copies of the widget font, so hover and measurement match the button
    // until a font is set.
    resize(50, 20);
    m_fontOnMouse = font();
    m_surfaceFont = font();
    // Mouse tracking makes mouseMoveEvent, and so OnMouseMove, fire without a button held.
    setMouseTracking(true);
    CreateLightPattern();
    // clicked is routed through HandleClick, which applies the stay-down rule before OnClick and
    // ButtonClick.
    connect(this, &QAbstractButton::clicked, this, &TEZXPBtn::HandleClick);
}

TEZXPBtn::~TEZXPBtn() = default;

QSize TEZXPBtn::sizeHint() const
{
    // The owner sizes the button (AdjustWidth, or its own layout); a layout keeps that size.
    return size();
}

// Generates the plain setters: compare, store and repaint, with no exclusions and no width
// fitting.
#define CVN_BTN_SETTER(Name, Type, member)                                                                             \
    void TEZXPBtn::Set##Name(Type value)                                                                               \
    {                                                                                                                  \
        if (value == member)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        update();                                                                                                      \
    }

CVN_BTN_SETTER(ImageIndexRest, int, m_imageIndexRest)
CVN_BTN_SETTER(ImageIndexOver, int, m_imageIndexOver)
CVN_BTN_SETTER(ImageIndexDown, int, m_imageIndexDown)
CVN_BTN_SETTER(ImageIndexDisabled, int, m_imageIndexDisabled)
CVN_BTN_SETTER(bTransparentPicture, bool, m_bTransparentPicture)
CVN_BTN_SETTER(bDown, bool, m_bDown)
CVN_BTN_SETTER(ColorOnMouseBorder, TColor, m_colorOnMouseBorder)
CVN_BTN_SETTER(ColorFocusBorder, TColor, m_colorFocusBorder)
CVN_BTN_SETTER(ColorLineBorder, TColor, m_colorLineBorder)
CVN_BTN_SETTER(iBorderWidthOnMouse, int, m_iBorderWidthOnMouse)
CVN_BTN_SETTER(iBorderWidthOnFocus, int, m_iBorderWidthOnFocus)
CVN_BTN_SETTER(iBorderWidth, int, m_iBorderWidth)
CVN_BTN_SETTER(iBorderRoundX, int, m_iBorderRoundX)
CVN_BTN_SETTER(iBorderRoundY, int, m_iBorderRoundY)
CVN_BTN_SETTER(bThinEdge, bool, m_bThinEdge)
CVN_BTN_SETTER(Layout, TButtonLayout, m_layout)
CVN_BTN_SETTER(bTextOverGlyph, bool, m_bTextOverGlyph)
CVN_BTN_SETTER(bWordWrap, bool, m_bWordWrap)
CVN_BTN_SETTER(FontColor, TColor, m_fontColor)
#undef CVN_BTN_SETTER

void TEZXPBtn::SetHImageList(const TIconList* value)
{
    // Setting either list clears the other, so at most one list is ever set and PaintButton draws
    // from that one.
    if (value == m_hImageList)
        return;
    m_hImageList = value;
    if (value) {
        m_imageList = nullptr;
        int w = 0;
        int h = 0;
        // ImageSize takes the icon width, or 0 when the size cannot be read; SetWidthToContent
        // adds this value.
        m_imageSize = ImageList_GetIconSize(value, w, h) ? w : 0;
    } else {
        m_imageSize = 0;
    }
    FitWidth();
    update();
}

void TEZXPBtn::SetImageList(const TIconList* value)
{
    if (value == m_imageList)
        return;
    m_imageList = value;
    if (value) {
        m_hImageList = nullptr;
        // Same as SetHImageList, but the width comes straight from the list.
        m_imageSize = value->Width();
    } else {
        m_imageSize = 0;
    }
    FitWidth();
    update();
}

void TEZXPBtn::SetbDrawButtonEdge(bool value)
{
    if (value == m_bDrawButtonEdge)
        return;
    m_bDrawButtonEdge = value;
    // Only switching an option on clears its rivals; switching it off leaves the others as they
    // are.
    if (value) {
        m_bDrawEdgeOnDown = false;
        m_bDrawEdgeOnMouseEnter = false;
    }
    update();
}

void TEZXPBtn::SetbDrawEdgeOnDown(bool value)
{
    if (value == m_bDrawEdgeOnDown)
        return;
    m_bDrawEdgeOnDown = value;
    if (value)
        m_bDrawButtonEdge = false;
    update();
}

void TEZXPBtn::SetbDrawEdgeOnMouseEnter(bool value)
{
    if (value == m_bDrawEdgeOnMouseEnter)
        return;
    m_bDrawEdgeOnMouseEnter = value;
    if (value)
        m_bDrawButtonEdge = false;
    update();
}

void TEZXPBtn::SetbTransparent(bool value)
{
    if (value == m_bTransparent)
        return;
    m_bTransparent = value;
    if (value) {
        m_bLightMouseEnter = false;
        m_bGradientFill = false;
    }
    update();
}

void TEZXPBtn::SetbLightMouseEnter(bool value)
{
    if (value == m_bLightMouseEnter)
        return;
    m_bLightMouseEnter = value;
    if (value) {
        m_bTransparent = false;
        m_bGradientFill = false;
        m_bGradientFillMouseOn = false;
    }
    update();
}

void TEZXPBtn::SetbAllowXPTheme(bool value)
{
    if (value == m_bAllowXPTheme)
        return;
    m_bAllowXPTheme = value;
    if (value) {
        m_bBorderOnMouse = false;
        m_bBorderLine = false;
        m_colorGradient = clWhite;
    }
    update();
}

void TEZXPBtn::SetbBorderOnMouse(bool value)
{
    if (value == m_bBorderOnMouse)
        return;
    m_bBorderOnMouse = value;
    if (value)
        m_bAllowXPTheme = false;
    update();
}

void TEZXPBtn::SetbBorderLine(bool value)
{
    if (value == m_bBorderLine)
        return;
    m_bBorderLine = value;
    if (value)
        m_bAllowXPTheme = false;
    update();
}

void TEZXPBtn::SetbGradientFill(bool value)
{
    if (value == m_bGradientFill)
        return;
    m_bGradientFill = value;
    if (value) {
        m_bTransparent = false;
        m_bLightMouseEnter = false;
    }
    update();
}

void TEZXPBtn::SetColorGradient(TColor value)
{
    if (value == m_colorGradient)
        return;
    m_colorGradient = value;
    if (!m_bAllowXPTheme)
        update();
}

void TEZXPBtn::SetiGradientAngle(int value)
{
    // Normalising first means an angle equal to the stored one after wrapping causes no repaint.
    value = NormaliseGradientAngle(value);
    if (value == m_iGradientAngle)
        return;
    m_iGradientAngle = value;
    update();
}

void TEZXPBtn::SetbGradientFillMouseOn(bool value)
{
    if (value == m_bGradientFillMouseOn)
        return;
    m_bGradientFillMouseOn = value;
    if (value)
        m_bLightMouseEnter = false;
    update();
}

void TEZXPBtn::SetColorGradientMouseOn(TColor value)
{
    if (value == m_colorGradientMouseOn)
        return;
    m_colorGradientMouseOn = value;
    if (!m_bAllowXPTheme)
        update();
}

void TEZXPBtn::SetColorMouseOn(TColor value)
{
    if (value == m_colorMouseOn)
        return;
    m_colorMouseOn = value;
    if (!m_bAllowXPTheme)
        update();
}

void TEZXPBtn::SetColor(TColor value)
{
    if (value == m_color)
        return;
    m_color = value;
    // The hover checkerboard is built from m_color, so it has to be rebuilt whenever the face
    // colour changes.
    CreateLightPattern();
    update();
}

void TEZXPBtn::SetCaptionW(const QString& value)
{
    // No early return: setting the same caption again still refits and repaints.
    m_captionW = value;
    setText(value);
    FitWidth();
    update();
}

QByteArray TEZXPBtn::CaptionA() const
{
    return WideToUTF8(m_captionW);
}

void TEZXPBtn::SetCaptionA(const QByteArray& value)
{
    SetCaptionW(UTF8ToWide(value));
}

void TEZXPBtn::SetFontOnMouse(const QFont& value)
{
    m_fontOnMouse = value;
    m_bFontOnMouseChange = true;
    update();
}

void TEZXPBtn::SetCancel(bool value)
{
    m_cancel = value;
    // The shortcut is made once, on the first true, and then only enabled or disabled, so repeated
    // calls never stack shortcuts.
    if (value && !m_cancelShortcut) {
        m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] {
            if (isEnabled() && isVisible())
                click();
        });
        // WindowShortcut makes Escape work anywhere in the button's top-level window, not only
        // when the button has focus.
        m_cancelShortcut->setContext(Qt::WindowShortcut);
    }
    if (m_cancelShortcut)
        m_cancelShortcut->setEnabled(value);
}

void TEZXPBtn::SetMargin(int value)
{
    // -1 (centre) is the lowest accepted margin; values below it are dropped silently.
    if (value < -1 || value == m_margin)
        return;
    m_margin = value;
    FitWidth();
    update();
}

void TEZXPBtn::SetSpacing(int value)
{
    if (value == m_spacing)
        return;
    m_spacing = value;
    FitWidth();
    update();
}

void TEZXPBtn::SetAutoSize(bool value)
{
    if (value == m_autoSize)
        return;
    m_autoSize = value;
    FitWidth();
}

std::int64_t TEZXPBtn::GetCaptionWidth() const
{
    // After the first paint the caption is measured in the font it was actually drawn in, which
    // may be FontOnMouse.
    const QFontMetrics fm(m_painted ? m_surfaceFont : font());
    return GetTextWidthW(&fm, m_captionW);
}

void TEZXPBtn::SetWidthToContent(std::int64_t textWidth)
{
    const std::uint32_t dpi = FormDpi(this);
    // Non-positive margins and spacings count as 0, so a centring -1 adds no width. Example: text
    // 40, margin 2 and spacing 4 at 96 dpi, ImageSize 16 give a width of 40 + 4 + 16 + 4 = 64.
    const int margin = m_margin > 0 ? ScaleDpi(dpi, m_margin) : 0;
    const int spacing = m_spacing > 0 ? ScaleDpi(dpi, m_spacing) : 0;
    resize(int(textWidth + 2 * margin + m_imageSize + spacing), height());
    updateGeometry();
}

std::int64_t TEZXPBtn::AdjustWidth()
{
    const std::int64_t w = GetCaptionWidth();
    // An empty caption measures 0 and leaves the size untouched.
    if (w > 0)
        SetWidthToContent(w);
    return w;
}

void TEZXPBtn::FitWidth()
{
    if (m_autoSize)
        AdjustWidth();
}

bool TEZXPBtn::IsActive() const
{
    if (hasFocus())
        return true;
    if (!isDefault())
        return false;
    // A default button looks active only while the focused widget is not a push button of any
    // kind, including a null focus.
    return qobject_cast<QPushButton*>(QApplication::focusWidget()) == nullptr;
}

void TEZXPBtn::CreateLightPattern()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(ColorToQColor(m_color));
    const QRgb light = ColorToQColor(clBtnHighlight).rgb();
    // An 8x8 checkerboard: cells where x and y have the same parity take the highlight colour, and
    // the rest keep the face colour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (x % 2 == y % 2)
                image.setPixel(x, y, light);
    m_lightPattern = QPixmap::fromImage(image);
}

// --- Input --------------------------------------------------------------------------------------

void TEZXPBtn::Press()
{
    // A toggle flips its state; every other mode simply goes down.
    m_bDown = (m_bCheckType && m_bDownReturn) ? !m_bDown : true;
    update();
}

void TEZXPBtn::Release()
{
    // A check-type button keeps its down state on release; only a plain button rises here.
    if (!m_bCheckType)
        m_bDown = false;
    update();
}

void TEZXPBtn::HandleClick()
{
    if (!isEnabled())
        return;
    // Only mousePressEvent sets m_bPressArmed, so a stay-down button ignores every click that was
    // not started by a mouse press that found it up.
    if (m_bCheckType && !m_bDownReturn && !m_bPressArmed)
        return;
    Release();
    m_bPressArmed = false;
    // The dialog is closed with the result before OnClick and ButtonClick run.
    if (m_modalResult != 0)
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(m_modalResult);
    if (OnClick)
        OnClick(this);
    Q_EMIT ButtonClick();
}

void TEZXPBtn::mousePressEvent(QMouseEvent* event)
{
    // Qt's own press handling runs first; QPushButton emits clicked from its release handler, so
    // HandleClick runs before the rest of mouseReleaseEvent.
    QPushButton::mousePressEvent(event);
    if (!isEnabled())
        return;
    // Armed only when the press finds the button up, which is how a stay-down button clicks just
    // once.
    if (!m_bDown)
        m_bPressArmed = true;
    m_bDown = (m_bCheckType && m_bDownReturn) ? !m_bDown : true;
    update();
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint().x(),
                    event->position().toPoint().y());
}

void TEZXPBtn::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    if (!isEnabled())
        return;
    if (!m_bCheckType) {
        m_bDown = false;
        update();
    }
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}

void TEZXPBtn::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    if (isEnabled() && OnMouseMove)
        OnMouseMove(this, event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
}

void TEZXPBtn::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Auto-repeat is skipped so that holding Space does not keep flipping a toggle; the down state
    // is set before Qt handles the key.
    if (isEnabled() && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        Press();
    QPushButton::keyPressEvent(event);
}

void TEZXPBtn::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (isEnabled() && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        Release();
    QPushButton::keyReleaseEvent(event);
}

void TEZXPBtn::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The m_bMouseOver guard makes a repeated enter a no-op; with bSmooth set, the hover look
    // waits for the next paint.
    if (!isEnabled() || m_bMouseOver)
        return;
    m_bMouseOver = true;
    if (!m_bSmooth)
        update();
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TEZXPBtn::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    if (!isEnabled() || !m_bMouseOver)
        return;
    m_bMouseOver = false;
    if (!m_bSmooth)
        update();
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TEZXPBtn::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Changing the enabled state drops hover, and for plain buttons the down state, so a disabled
    // button is not stuck looking pressed.
    if (event->type() == QEvent::EnabledChange) {
        m_bMouseOver = false;
        if (!m_bCheckType)
            m_bDown = false;
        update();
    } else if (event->type() == QEvent::FontChange) {
        FitWidth();
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        // The pattern captures clBtnHighlight when it is built, so a palette change rebuilds it.
        CreateLightPattern();
    }
}

bool TEZXPBtn::hitButton(const QPoint& pos) const
{
    // The whole widget rectangle accepts presses, whatever shape the face is drawn in.
    return rect().contains(pos);
}

// --- Painting -----------------------------------------------------------------------------------

void TEZXPBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    // The whole client area is the face, and IsActive supplies the focused look.
    PaintButton(canvas, TRect{0, 0, width(), height()}, IsActive(), !isEnabled());
}

void TEZXPBtn::Border(TCanvas& canvas, TRect r, int rings, TColor color) const
{
    const TPen savedPen = canvas.Pen;
    const TBrush savedBrush = canvas.Brush;
    canvas.Pen = TPen{color, 1, TPenStyle::psSolid};
    canvas.Brush.Style = TBrushStyle::bsClear;
    // Each ring is drawn one pixel inside the previous one; a count of 0 or less draws nothing.
    // Pen and brush are restored afterwards, so callers keep their own.
    for (int i = 0; i < rings; ++i) {
        if (m_iBorderRoundX > 0 || m_iBorderRoundY > 0)
            canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, m_iBorderRoundX, m_iBorderRoundY);
        else
            canvas.Rectangle(r);
        ShrinkRect(r, 1, 1);
    }
    canvas.Pen = savedPen;
    canvas.Brush = savedBrush;
}

void TEZXPBtn::PaintButton(TCanvas& canvas, TRect R, bool focused, bool disabled)
{
    // The theme stays empty unless visual styles are both allowed and active; that emptiness alone
    // chooses the own-drawn branch.
    HTHEME theme;
    if (m_bAllowXPTheme && ThemesActive())
        theme = OpenThemeData(this, QStringLiteral("Button"));
    const bool themed = theme.has_value();
    int state = 0;
    if (themed) {
        // State priority: disabled, then pressed, then hot, then defaulted.
        state = disabled ? PBS_DISABLED : m_bDown ? PBS_PRESSED : m_bMouseOver ? PBS_HOT : focused ? PBS_DEFAULTED : 0;
        if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state))
            DrawThemeParentBackground(this, canvas, R);
        DrawThemeBackground(theme, canvas, BP_PUSHBUTTON, state, R);
        // The content area is inset 3 pixels left and right and 1 pixel top and bottom inside the
        // themed frame.
        R.Left += 3;
        R.Right -= 3;
        R.Top += 1;
        R.Bottom -= 1;
    } else {
        const bool hoverGradient = m_bGradientFillMouseOn && m_bMouseOver;
        // bAllowXPTheme without active visual styles also gets the gradient face.
        if (hoverGradient || m_bGradientFill || m_bAllowXPTheme) {
            const TColor a = hoverGradient ? m_colorGradientMouseOn : m_colorGradient;
            const TColor b = hoverGradient ? m_colorMouseOn : m_color;
            // A pressed button shows the reversed gradient.
            GradientFillAngle(canvas, R, a, b, m_iGradientAngle + (m_bDown ? 1800 : 0));
        } else {
            canvas.Brush = TBrush{m_color, TBrushStyle::bsSolid};
            canvas.FillRect(R);
        }
        const bool edge =
            m_bDrawButtonEdge || (m_bDrawEdgeOnMouseEnter && m_bMouseOver) || (m_bDrawEdgeOnDown && m_bDown);
        // Line look: optional edge ring, then the focus border, or else the hover border.
        // Otherwise the classic 3D edges and the hover checkerboard are drawn.
        if (m_bAllowXPTheme || m_bBorderLine || (m_bBorderOnMouse && m_bMouseOver)) {
            if (edge)
                Border(canvas, R, m_iBorderWidth, m_colorLineBorder);
            if (focused)
                Border(canvas, R, m_iBorderWidthOnFocus, m_colorFocusBorder);
            else if (m_bBorderOnMouse && m_bMouseOver)
                Border(canvas, R, m_iBorderWidthOnMouse, m_colorOnMouseBorder);
        } else {
            if (edge) {
                std::uint32_t e = 0;
                if (m_bDown)
                    e = m_bThinEdge ? BDR_SUNKENOUTER : EDGE_SUNKEN;
                else
                    e = m_bThinEdge ? BDR_RAISEDINNER : EDGE_RAISED;
                canvas.DrawEdge(R, e, BF_RECT);
            }
            if (m_bLightMouseEnter && m_bMouseOver && !m_bTransparent) {
                if (m_lightPattern.isNull())
                    CreateLightPattern();
                canvas.Painter()->fillRect(ToQRect(R), QBrush(m_lightPattern));
            }
        }
        // The dotted focus rectangle appears unless a line border with a focus ring already marks
        // the focus.
        if (focused && (m_iBorderWidthOnFocus == 0 || !m_bBorderLine)) {
            canvas.Brush = TBrush{clBtnShadow, TBrushStyle::bsSolid};
            canvas.DrawFocusRect(R);
        }
    }

    const QPoint offset = m_bDown ? QPoint(1, 1) : QPoint(0, 0);
    // The font chosen here is kept for GetCaptionWidth, and m_painted switches measuring over to
    // it.
    m_surfaceFont = (m_bFontOnMouseChange && m_bMouseOver) ? m_fontOnMouse : font();
    m_painted = true;
    canvas.Font = m_surfaceFont;
    canvas.FontColor = m_fontColor;

    int index = disabled       ? m_imageIndexDisabled
                : m_bDown      ? m_imageIndexDown
                : m_bMouseOver ? m_imageIndexOver
                               : m_imageIndexRest;
    // A negative state index falls back to the rest index. For example, with over -1 and rest 2, a
    // hovered button draws glyph 2.
    if (index < 0 && m_imageIndexRest >= 0)
        index = m_imageIndexRest;
    QSize glyph(0, 0);
    bool hasGlyph = false;
    if (m_imageList) {
        // An index outside the list leaves the glyph size at 0, so the caption is laid out as if
        // there were no glyph.
        hasGlyph = index >= 0 && index < m_imageList->Count();
        if (hasGlyph)
            glyph = QSize(m_imageList->Width(), m_imageList->Height());
    } else if (m_hImageList) {
        hasGlyph = index >= 0 && index < ImageList_GetImageCount(m_hImageList);
        int w = 0;
        int h = 0;
        if (hasGlyph && ImageList_GetIconSize(m_hImageList, w, h))
            glyph = QSize(w, h);
    }

    std::uint32_t flags = DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS;
    if (m_bWordWrap)
        flags |= DT_WORDBREAK;
    const std::uint32_t dpi = FormDpi(this);
    // Only positive values are scaled; -1 reaches the layout unchanged so that it can centre or
    // spread.
    const int margin = m_margin > 0 ? ScaleDpi(dpi, m_margin) : m_margin;
    const int spacing = m_spacing > 0 ? ScaleDpi(dpi, m_spacing) : m_spacing;
    QPoint glyphPos;
    TRect textRect;
    LayoutGlyphAndText(canvas, R, offset, glyph, m_captionW, m_layout, margin, spacing, m_bTextOverGlyph, flags,
                       glyphPos, textRect);

    if (hasGlyph) {
        if (m_imageList)
            m_imageList->Draw(canvas, glyphPos.x(), glyphPos.y(), index, m_bTransparentPicture, true);
        else
            ImageList_Draw(m_hImageList, index, canvas, glyphPos.x(), glyphPos.y(),
                           m_bTransparentPicture ? ILD_TRANSPARENT : ILD_NORMAL);
    }

    const TButtonState buttonState = disabled       ? TButtonState::bsDisabled
                                     : m_bDown      ? TButtonState::bsDown
                                     : m_bMouseOver ? TButtonState::bsExclusive
                                                    : TButtonState::bsUp;
    // An owner drawer replaces every other caption path, including the themed one.
    if (OnDrawBtnTextEvent) {
        OnDrawBtnTextEvent(this, canvas, R, textRect, int(flags), state, buttonState);
    } else if (themed) {
        DrawThemeText(theme, canvas, BP_PUSHBUTTON, state, m_captionW, flags, textRect);
    } else if (!disabled) {
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.DrawText(m_captionW, textRect, flags);
    } else {
        // Disabled caption: drawn once in the highlight colour one pixel down and right, then in
        // the shadow colour at its own place, which gives an embossed look.
        canvas.Brush.Style = TBrushStyle::bsClear;
        OffsetRect(textRect, 1, 1);
        canvas.FontColor = clBtnHighlight;
        canvas.DrawText(m_captionW, textRect, flags);
        OffsetRect(textRect, -1, -1);
        canvas.FontColor = clBtnShadow;
        canvas.DrawText(m_captionW, textRect, 0);
    }
    // Called on every paint, including when no theme was opened.
    CloseThemeData(theme);
}

} // namespace cvn
