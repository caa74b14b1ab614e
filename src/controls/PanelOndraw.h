#pragma once
// TPanelOndraw: a container panel painted by its owner through OnPaint (the pages' bottom bars),
// with an optional one-pixel border. It erases nothing: without an OnPaint handler whatever lies
// behind it shows through, apart from the border.

#include "controls/uCanvas.h"

#include <QWidget>

namespace cvn {

class TPanelOndraw : public QWidget
{
    Q_OBJECT
public:
    /// 185 x 41 pixels.
    explicit TPanelOndraw(QWidget* parent = nullptr);

    /// A one-pixel frame in clBtnShadow around the client area.
    bool Border() const { return m_border; }
    void SetBorder(bool value);

    /// The canvas of the paint in progress; null outside OnPaint.
    TCanvas* Canvas() const { return m_canvas; }
    /// Paints the whole area; fired after the border.
    TNotifyEvent OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_border = false;
    TCanvas* m_canvas = nullptr;
};

} // namespace cvn
