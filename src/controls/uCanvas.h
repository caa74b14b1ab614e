#pragma once
// The drawing surface of the owner-drawn controls: colour values as the controls store them
// (0x00BBGGRR or a system colour), rectangles with exclusive right and bottom edges, and a canvas
// over a QPainter that draws the classic shapes the controls are made of (filled and outlined
// rectangles, rounded rectangles, lines that leave out their end point, 3D edges, dotted focus
// rectangles, check boxes and radio buttons, text with the usual layout flags).
//
// Only the GUI thread uses these. A TCanvas never owns its painter; the painter must outlive it.

#include "foundation/gui/uStrTools_Gui.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QColor;
class QObject;
class QPainter;
class QWidget;

namespace cvn {

// --- Colours ------------------------------------------------------------------------------------

/// A colour: 0x00BBGGRR for a fixed colour, or clSystemColor | index for a system colour.
using TColor = std::uint32_t;

inline constexpr TColor clSystemColor = 0x80000000u;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;

/// The fixed 0x00BBGGRR value of a colour: system colours come from the application's palette
/// (button face = Button, shadow = Dark, highlight = Light, window = Base, ...).
TColor ColorToRGB(TColor color);
/// The colour as Qt draws it.
QColor ColorToQColor(TColor color);
/// A Qt colour as a fixed 0x00BBGGRR value (alpha dropped).
TColor QColorToColor(const QColor& color);
/// Byte access of fixed colours.
constexpr int GetRValue(TColor c)
{
    return int(c & 0xFF);
}
constexpr int GetGValue(TColor c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(TColor c)
{
    return int((c >> 16) & 0xFF);
}
constexpr TColor RGB(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

// --- Rectangles ---------------------------------------------------------------------------------

// Rectangles are the foundation's TRect (Right and Bottom just outside); these are its helpers.
constexpr int RectWidth(const TRect& r)
{
    return r.Right - r.Left;
}
constexpr int RectHeight(const TRect& r)
{
    return r.Bottom - r.Top;
}
constexpr bool IsRectEmpty(const TRect& r)
{
    return r.Right <= r.Left || r.Bottom <= r.Top;
}
/// Moves every edge inwards by (dx, dy); negative values grow it.
inline void ShrinkRect(TRect& r, int dx, int dy)
{
    r.Left += dx;
    r.Top += dy;
    r.Right -= dx;
    r.Bottom -= dy;
}
inline void OffsetRect(TRect& r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}
inline QRect ToQRect(const TRect& r)
{
    return QRect(QPoint(r.Left, r.Top), QSize(RectWidth(r), RectHeight(r)));
}
inline TRect RectFromQRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// --- Drawing flags ------------------------------------------------------------------------------

inline constexpr std::uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr std::uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr std::uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr std::uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr std::uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr std::uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr std::uint32_t BF_LEFT = 0x1;
inline constexpr std::uint32_t BF_TOP = 0x2;
inline constexpr std::uint32_t BF_RIGHT = 0x4;
inline constexpr std::uint32_t BF_BOTTOM = 0x8;
inline constexpr std::uint32_t BF_RECT = 0xF;

inline constexpr std::uint32_t DFC_BUTTON = 4;
inline constexpr std::uint32_t DFCS_BUTTONCHECK = 0x0;
inline constexpr std::uint32_t DFCS_BUTTONRADIO = 0x4;
inline constexpr std::uint32_t DFCS_BUTTON3STATE = 0x8;
inline constexpr std::uint32_t DFCS_INACTIVE = 0x100;
inline constexpr std::uint32_t DFCS_CHECKED = 0x400;
inline constexpr std::uint32_t DFCS_TRANSPARENT = 0x800;
inline constexpr std::uint32_t DFCS_FLAT = 0x4000;

inline constexpr int SM_CXMENUCHECK = 71;
inline constexpr int SM_CYMENUCHECK = 72;

/// The system sizes the controls read: the menu check-box size (13 pixels at 96 dpi, scaled to the
/// screen's dpi). 0 for any other index.
int GetSystemMetrics(int index);

/// The dpi of the form that holds `widget` (GetWindowDpi of its top-level window; 96 without one).
std::uint32_t FormDpi(const QWidget* widget);

// --- Sets ---------------------------------------------------------------------------------------

/// A set of members of a small enumeration (ordinals 0..31), stored as bits (bit n = ordinal n).
template <typename E> class TSet
{
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members)
    {
        for (E m : members)
            Include(m);
    }
    static constexpr TSet FromBits(std::uint32_t bits)
    {
        TSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr bool Contains(E m) const { return (m_bits >> unsigned(m)) & 1u; }
    constexpr void Include(E m) { m_bits |= 1u << unsigned(m); }
    constexpr void Exclude(E m) { m_bits &= ~(1u << unsigned(m)); }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr std::uint32_t Bits() const { return m_bits; }
    friend constexpr bool operator==(const TSet&, const TSet&) = default;

private:
    std::uint32_t m_bits = 0;
};

// --- Shared control types -----------------------------------------------------------------------

/// Events of the controls; `sender` is the control.
using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent =
    std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>;

/// Cuts of a bevel line or frame.
enum class TBevelCut : std::uint8_t
{
    bvNone = 0,
    bvLowered = 1,
    bvRaised = 2,
    bvSpace = 3
};
/// Horizontal alignment of captions.
enum class TAlignment : std::uint8_t
{
    taLeftJustify = 0,
    taRightJustify = 1,
    taCenter = 2
};

// --- Canvas -------------------------------------------------------------------------------------

enum class TPenStyle : std::uint8_t
{
    psSolid = 0,
    psDash = 1,
    psDot = 2,
    psClear = 5,
    psPattern = 6
};
enum class TBrushStyle : std::uint8_t
{
    bsSolid = 0,
    bsClear = 1
};

struct TPen
{
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush
{
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

class TCanvas
{
public:
    explicit TCanvas(QPainter* painter);

    QPainter* Painter() const { return m_painter; }

    TPen Pen;
    TBrush Brush;
    QFont Font;
    TColor FontColor = clWindowText;

    /// Fills `r` with the brush colour (nothing with a clear brush).
    void FillRect(const TRect& r);
    /// A one-pixel frame along the inside of `r` in the brush colour.
    void FrameRect(const TRect& r);
    /// Fills `r` with the brush (unless clear) and outlines it with the pen (unless clear).
    void Rectangle(const TRect& r);
    void Rectangle(int left, int top, int right, int bottom) { Rectangle(TRect{left, top, right, bottom}); }
    /// As Rectangle, with corners rounded by an ellipse of `ellipseW` x `ellipseH`.
    void RoundRect(int left, int top, int right, int bottom, int ellipseW, int ellipseH);
    void MoveTo(int x, int y) { m_penPos = QPoint(x, y); }
    /// A line from the pen position to (x, y); a one-pixel line leaves out (x, y) itself, a wider one
    /// is drawn whole with round ends. (x, y) becomes the pen
    /// position.
    void LineTo(int x, int y);
    void SetPixel(int x, int y, TColor color);
    /// Filled with the brush, outlined with the pen.
    void Polygon(const QList<QPoint>& points);
    /// Classic 3D edges: BDR_* in `edge`, BF_* sides in `flags`; outer ring on `r`, inner ring one
    /// pixel inside it.
    void DrawEdge(const TRect& r, std::uint32_t edge, std::uint32_t flags);
    /// The dotted focus rectangle: every other pixel of the outline inverted, so drawing it twice
    /// removes it.
    void DrawFocusRect(const TRect& r);
    /// Check boxes and radio buttons (`type` DFC_BUTTON; DFCS_* in `state`); other types draw nothing.
    void DrawFrameControl(const TRect& r, std::uint32_t type, std::uint32_t state);
    /// Text laid out by DT_* flags in `r` in Font and FontColor. DT_CENTER, DT_RIGHT; DT_VCENTER and
    /// DT_BOTTOM with DT_SINGLELINE only; DT_WORDBREAK wraps at words; DT_END_ELLIPSIS shortens a
    /// single line that does not fit; without DT_NOPREFIX "&x" underlines x; without DT_NOCLIP the
    /// text is clipped to `r`. With DT_CALCRECT nothing is drawn: `r` keeps its top-left and gets the
    /// size the text needs. Returns the text height; 0 for an empty text.
    int DrawText(const QString& text, TRect& r, std::uint32_t flags);
    /// Metrics of Font.
    QFontMetrics Metrics() const { return QFontMetrics(Font); }
    int TextHeight(const QString& text) const;
    int TextWidth(const QString& text) const;

private:
    void ApplyPen() const;
    /// The rectangle a one-pixel outline of the cells [left, right) x [top, bottom) is drawn on: its
    /// first and last whole device pixels. Where Qt scales by a fractional ratio a widget may
    /// start half-way into a device pixel, which belongs to the widget before it; an outline on
    /// the logical edge would fall there and be lost.
    QRectF OutlineBox(int left, int top, int right, int bottom) const;
    QPainter* m_painter;
    QPoint m_penPos;
};

} // namespace cvn
