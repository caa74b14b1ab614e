/*
 * Checks TPanelOndraw's painting in two cases. Without an OnPaint handler, the host's yellow
 * background shows through inside a clBtnShadow border. With a handler, the handler's fill covers
 * every pixel.
 */
#include "controls/PanelOndraw.h"

#include "uControlsTestUtil.h"

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

TEST(PanelOndraw, WithoutAnOwnerTheParentShowsThroughInsideTheBorder)
{
    QWidget host;
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    host.resize(200, 60);
    auto* p = new TPanelOndraw(&host);
    EXPECT_EQ(p->size(), QSize(185, 41));
    p->move(5, 5);
    p->SetBorder(true);
    host.show();
    const QImage image = Grab(&host);
    // x = 5 is the panel's left column and 5 + 184 its right column, given the 185-pixel width
    // checked above.
    EXPECT_EQ(PixelAt(image, 5, 20), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelAt(image, 5 + 184, 20), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelAt(image, 50, 20), clYellow);
}

TEST(PanelOndraw, OwnerPaintsTheWholeArea)
{
    QWidget host;
    auto* p = new TPanelOndraw(&host);
    p->OnPaint = [p](QObject*) {
        p->Canvas()->Brush.Color = clNavy;
        p->Canvas()->FillRect(TRect{0, 0, p->width(), p->height()});
    };
    host.show();
    const QImage image = Grab(p);
    EXPECT_EQ(PixelAt(image, 0, 0), clNavy);
    // (184, 40) is the bottom-right pixel of the default 185 x 41 size, so the fill reaches both
    // far edges.
    EXPECT_EQ(PixelAt(image, 184, 40), clNavy);
}
