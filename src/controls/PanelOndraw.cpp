/*
 * Paints the panel by framing it when Border is set, then lending the OnPaint handler a canvas
 * over the live painter for that one paint.
 */
#include "controls/PanelOndraw.h"

#include <QPainter>

namespace cvn {

TPanelOndraw::TPanelOndraw(QWidget* parent) : QWidget(parent)
{
    // The owner paints everything; Qt must not fill the background first.
    setAutoFillBackground(false);
    resize(185, 41);
}

void TPanelOndraw::SetBorder(bool value)
{
    if (value == m_border)
        return;
    m_border = value;
    update();
}

void TPanelOndraw::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    canvas.Font = font();
    if (m_border) {
        canvas.Brush.Color = clBtnShadow;
        canvas.FrameRect(TRect{0, 0, width(), height()});
    }
    // Canvas() is valid only while OnPaint runs; the pointer is cleared before the stack canvas
    // goes out of scope.
    m_canvas = &canvas;
    if (OnPaint)
        OnPaint(this);
    m_canvas = nullptr;
}

} // namespace cvn
