/*
 * Implements the panel widget: its setters store values and repaint on change. Each paint fills
 * the area with the background, draws the outline through DrawFlatShape, writes the caption and
 * finally lends the canvas to OnPaint. The background is the parent's palette colour while
 * ParentColor is on and a parent exists, otherwise Color.
 */
#include "controls/FlatPanel.h"

#include <QPainter>

#include <algorithm>

namespace cvn {

TFlatPanel::TFlatPanel(QWidget* parent) : QWidget(parent)
{
    resize(185, 41);
}

// Generates a setter that returns early on an equal value, so only real changes trigger update().
#define CVN_PANEL_SETTER(Name, Type, member)                                                                           \
    void TFlatPanel::Set##Name(Type value)                                                                             \
    {                                                                                                                  \
        if (value == member)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        update();                                                                                                      \
    }

CVN_PANEL_SETTER(FlatShape, TFlatPanelShape, m_flatShape)
CVN_PANEL_SETTER(Ctl3D, bool, m_ctl3D)
CVN_PANEL_SETTER(ColorBevel, TColor, m_colorBevel)
CVN_PANEL_SETTER(BevelOuter, TBevelCut, m_bevelOuter)
CVN_PANEL_SETTER(BevelInner, TBevelCut, m_bevelInner)
CVN_PANEL_SETTER(BevelWidth, int, m_bevelWidth)
CVN_PANEL_SETTER(ParentColor, bool, m_parentColor)
CVN_PANEL_SETTER(Caption, const QString&, m_caption)
CVN_PANEL_SETTER(Alignment, TAlignment, m_alignment)
CVN_PANEL_SETTER(FontColor, TColor, m_fontColor)
#undef CVN_PANEL_SETTER

void TFlatPanel::SetCornerRound(int value)
{
    // Clamped before the comparison, so any negative value matches a stored 0 and causes no
    // repaint.
    value = std::max(0, value);
    if (value == m_cornerRound)
        return;
    m_cornerRound = value;
    update();
}

void TFlatPanel::SetColor(TColor value)
{
    // ParentColor is cleared even when the colour is unchanged.
    m_parentColor = false;
    if (value == m_color)
        return;
    m_color = value;
    update();
}

TColor TFlatPanel::BackgroundColor() const
{
    if (m_parentColor && parentWidget())
        return QColorToColor(parentWidget()->palette().color(parentWidget()->backgroundRole()));
    return m_color;
}

void TFlatPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    canvas.Font = font();
    const TColor background = BackgroundColor();
    // Unlike the bevel, the panel paints its whole rectangle first, so the shape and caption are
    // drawn over a known background.
    painter.fillRect(rect(), ColorToQColor(background));

    TFlatShapeParams params;
    params.Shape = int(m_flatShape);
    params.Ctl3D = m_ctl3D;
    params.ColorBevel = m_colorBevel;
    params.Background = background;
    params.BevelWidth = m_bevelWidth;
    params.CornerRound = m_cornerRound;
    params.BevelOuter = m_bevelOuter;
    params.BevelInner = m_bevelInner;
    DrawFlatShape(canvas, params, width(), height());

    if (!m_caption.isEmpty()) {
        TRect r{0, 0, width(), height()};
        // One line, vertically centred, not clipped; left alignment adds no horizontal flag and so
        // keeps the default left placement.
        std::uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;
        if (m_alignment == TAlignment::taCenter)
            flags |= DT_CENTER;
        else if (m_alignment == TAlignment::taRightJustify)
            flags |= DT_RIGHT;
        // When disabled, a highlight copy is drawn one pixel down and right, then the shadow copy
        // at the original place on top of it, which gives the embossed look.
        if (!isEnabled()) {
            canvas.FontColor = clBtnHighlight;
            OffsetRect(r, 1, 1);
            canvas.DrawText(m_caption, r, flags);
            canvas.FontColor = clBtnShadow;
            OffsetRect(r, -1, -1);
        } else {
            canvas.FontColor = m_fontColor;
        }
        canvas.DrawText(m_caption, r, flags);
    }
    m_canvas = &canvas;
    if (OnPaint)
        OnPaint(this);
    m_canvas = nullptr;
}

} // namespace cvn
