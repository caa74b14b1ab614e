/*
 * Tests a flat panel's defaults and corner clamping, the order in which it paints (shape, then
 * caption, then the owner's OnPaint), and the embossed caption it draws when disabled. Each test
 * puts the panel on a stack host that owns it and reads pixels from Grab.
 */
#include "controls/FlatPanel.h"

#include "uControlsTestUtil.h"

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

TEST(FlatPanel, DrawsShapeCaptionAndThenItsOwner)
{
    QWidget host;
    auto* p = new TFlatPanel(&host);
    p->setGeometry(0, 0, 120, 40);
    EXPECT_FALSE(p->Ctl3D());
    p->SetFlatShape(TFlatPanelShape::fpsBox);
    p->SetCornerRound(-3);
    EXPECT_EQ(p->CornerRound(), 0);
    p->SetColorBevel(clRed);
    p->SetColor(clWhite);
    p->SetCaption(QStringLiteral("Options"));
    p->SetFontColor(clBlue);
    bool painted = false;
    p->OnPaint = [&](QObject*) {
        painted = true;
        // Writing lime at (60,2), near the caption, proves that OnPaint runs after the caption;
        // otherwise the text could cover the pixel.
        p->Canvas()->SetPixel(60, 2, clLime);
    };
    host.show();
    const QImage image = Grab(p);
    EXPECT_EQ(PixelAt(image, 0, 20), clRed);
    EXPECT_EQ(PixelAt(image, 5, 5), clWhite);
    EXPECT_EQ(PixelAt(image, 60, 2), clLime); // the owner paints last
    EXPECT_TRUE(painted);
    int blue = 0;
    // Counts strongly blue, low-red pixels in columns 20 to 99, so the caption colour is found
    // without relying on exact glyph positions.
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 100; ++x)
            if (GetBValue(PixelAt(image, x, y)) > 150 && GetRValue(PixelAt(image, x, y)) < 100)
                ++blue;
    EXPECT_GT(blue, 10); // the caption in its colour
}

TEST(FlatPanel, DisabledCaptionIsEmbossed)
{
    QWidget host;
    auto* p = new TFlatPanel(&host);
    p->setGeometry(0, 0, 120, 40);
    p->SetColor(clSilver);
    p->SetCaption(QStringLiteral("IIII"));
    p->setEnabled(false);
    host.show();
    const QImage image = Grab(p);
    int shadow = 0;
    int highlight = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor c = PixelAt(image, x, y);
            // A tolerance of 20 allows for antialiased text edges.
            shadow += Near(c, clBtnShadow, 20) ? 1 : 0;
            highlight += Near(c, clBtnHighlight, 20) ? 1 : 0;
        }
    // Both colours must appear for the caption to count as embossed.
    EXPECT_GT(shadow, 5);
    EXPECT_GT(highlight, 5);
}
