#include "controls/EZXPBtn.h"

#include "controls/uThemeDll.h"
#include "uControlsTestUtil.h"

#include <QDialog>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

/// The classic look (no visual styles) for the duration of a test.
struct TClassicLook
{
    TClassicLook()
    {
        SetSystemThemeActive(false);
        UpdateThemesActive();
    }
    ~TClassicLook()
    {
        SetSystemThemeActive(true);
        UpdateThemesActive();
    }
};

QPixmap Solid(QColor c)
{
    QPixmap pm(16, 16);
    pm.fill(c);
    return pm;
}

TIconList& Icons()
{
    static TIconList list(16, 16);
    if (list.Count() == 0) {
        list.Add(Solid(Qt::red));   // 0
        list.Add(Solid(Qt::green)); // 1
        list.Add(Solid(Qt::blue));  // 2
        list.Add(Solid(Qt::cyan));  // 3
    }
    return list;
}

} // namespace

TEST(EZXPBtn, CreatesWithItsDefaults)
{
    TEZXPBtn b;
    EXPECT_EQ(b.width(), 50);
    EXPECT_EQ(b.height(), 20);
    EXPECT_EQ(b.Color(), clBtnFace);
    EXPECT_TRUE(b.bAllowXPTheme());
    EXPECT_TRUE(b.bGradientFill());
    EXPECT_TRUE(b.bTransparent());
    EXPECT_EQ(b.Margin(), -1);
    EXPECT_EQ(b.Spacing(), 4);
    EXPECT_EQ(b.ColorOnMouseBorder(), 0x79D2FCu);
    EXPECT_EQ(b.ColorFocusBorder(), 0xEEC3A5u);
    EXPECT_EQ(b.ColorLineBorder(), clNavy);
    EXPECT_EQ(b.ImageIndexRest(), -1);
}

TEST(EZXPBtn, SettersNormaliseAndExcludeEachOther)
{
    TEZXPBtn b;
    b.SetMargin(3);
    b.SetMargin(-2); // below -1: ignored
    EXPECT_EQ(b.Margin(), 3);
    b.SetiGradientAngle(3700);
    EXPECT_EQ(b.iGradientAngle(), 100);
    b.SetiGradientAngle(-1800);
    EXPECT_EQ(b.iGradientAngle(), 1800);

    b.SetbBorderLine(true);
    EXPECT_FALSE(b.bAllowXPTheme());
    b.SetbBorderOnMouse(true);
    b.SetColorGradient(0x123456);
    b.SetbAllowXPTheme(true);
    EXPECT_FALSE(b.bBorderLine());
    EXPECT_FALSE(b.bBorderOnMouse());
    EXPECT_EQ(b.ColorGradient(), clWhite);

    b.SetbDrawEdgeOnDown(true);
    EXPECT_FALSE(b.bDrawButtonEdge());
    b.SetbDrawEdgeOnMouseEnter(true);
    b.SetbDrawButtonEdge(true);
    EXPECT_FALSE(b.bDrawEdgeOnDown());
    EXPECT_FALSE(b.bDrawEdgeOnMouseEnter());

    b.SetbLightMouseEnter(true);
    EXPECT_FALSE(b.bTransparent());
    EXPECT_FALSE(b.bGradientFill());
    EXPECT_FALSE(b.bGradientFillMouseOn());
    b.SetbGradientFill(true);
    EXPECT_FALSE(b.bLightMouseEnter());
    b.SetbTransparent(true);
    EXPECT_FALSE(b.bGradientFill());

    // Image lists exclude each other and keep the glyph width.
    TIconList other(24, 24);
    b.SetImageList(&Icons());
    EXPECT_EQ(b.ImageSize(), 16);
    b.SetHImageList(&other);
    EXPECT_EQ(b.ImageList(), nullptr);
    EXPECT_EQ(b.ImageSize(), 24);
    b.SetHImageList(nullptr);
    EXPECT_EQ(b.ImageSize(), 0);
}

TEST(EZXPBtn, LayoutPlacesGlyphAndCaption)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    const int tw = canvas.TextWidth(QStringLiteral("Caption"));
    const int th = canvas.Metrics().height();
    const std::uint32_t flags = DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS;
    const TRect C{0, 0, 200, 40};
    QPoint P;
    TRect TR;
    using enum TButtonLayout;
    // Margin 5, spacing 4: glyph at the margin, caption after glyph and spacing.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QStringLiteral("Caption"), blGlyphLeft, 5, 4, false,
                       flags, P, TR);
    EXPECT_EQ(P, QPoint(5, 12));
    EXPECT_EQ(TR.Left, 5 + 16 + 4);
    EXPECT_EQ(TR.Top, (40 - th + 1) / 2);
    EXPECT_EQ(RectWidth(TR), tw);
    // Centred content (-1, -1): three equal gaps.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QStringLiteral("Caption"), blGlyphLeft, -1, -1, false,
                       flags, P, TR);
    const int gap = (200 - (16 + tw)) / 3;
    EXPECT_EQ(P.x(), gap);
    EXPECT_EQ(TR.Left, gap + 16 + gap);
    // Glyph right.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QStringLiteral("Caption"), blGlyphRight, 5, 4, false,
                       flags, P, TR);
    EXPECT_EQ(P.x(), 200 - 5 - 16);
    EXPECT_EQ(TR.Right, P.x() - 4);
    // Glyph on top, the pressed offset moves both.
    LayoutGlyphAndText(canvas, TRect{0, 0, 100, 60}, QPoint(1, 1), QSize(16, 16), QStringLiteral("Caption"), blGlyphTop,
                       3, 2, false, flags, P, TR);
    EXPECT_EQ(P, QPoint((100 - 16 + 1) / 2 + 1, 3 + 1));
    EXPECT_EQ(TR.Top, 3 + 16 + 2 + 1);
    // No caption: the spacing counts 0 and the glyph is centred by the margin rule.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QString(), blGlyphLeft, -1, 4, false, flags, P, TR);
    EXPECT_EQ(P.x(), (200 - 16 + 1) / 2);
    EXPECT_EQ(TR, (TRect{P.x() + 16, 20, P.x() + 16, 20}));
    painter.end();
}

TEST(EZXPBtn, WidthFitsTheContentScaledFrom96Dpi)
{
    TEZXPBtn b;
    b.SetHImageList(&Icons());
    EXPECT_EQ(b.AdjustWidth(), 0); // no caption: nothing measured, width kept
    EXPECT_EQ(b.width(), 50);
    b.SetCaptionW(QStringLiteral("Settings"));
    b.SetMargin(6);
    b.SetSpacing(4);
    const int tw = QFontMetrics(b.font()).horizontalAdvance(QStringLiteral("Settings"));
    EXPECT_EQ(b.AdjustWidth(), tw);
    EXPECT_EQ(b.width(), tw + 2 * 6 + 16 + 4);
    {
        TScopedDpi dpi(144);
        b.SetWidthToContent(100);
        EXPECT_EQ(b.width(), 100 + 2 * 9 + 16 + 6);
        b.SetMargin(-1);
        b.SetSpacing(0);
        b.SetWidthToContent(100);
        EXPECT_EQ(b.width(), 100 + 16);
    }
    // AutoSize fits after every caption change.
    b.SetAutoSize(true);
    b.SetCaptionW(QStringLiteral("A much longer caption"));
    EXPECT_EQ(b.width(), QFontMetrics(b.font()).horizontalAdvance(QStringLiteral("A much longer caption")) + 16);
    EXPECT_EQ(b.CaptionA(), QByteArray("A much longer caption"));
    EXPECT_EQ(b.text(), QStringLiteral("A much longer caption"));
}

TEST(EZXPBtn, ModesDecideDownStateAndClicks)
{
    struct TCase
    {
        bool checkType;
        bool downReturn;
        bool downAfter1;
        bool downAfter2;
        int clicks;
    };
    // Two mouse clicks each.
    const TCase cases[] = {{false, true, false, false, 2}, // plain
                           {true, true, true, false, 2},   // toggle
                           {true, false, true, true, 1}};  // stays down, clicks only from up
    for (const TCase& c : cases) {
        QWidget host;
        auto* b = new TEZXPBtn(&host);
        b->setGeometry(0, 0, 80, 24);
        b->SetbCheckType(c.checkType);
        b->SetbDownReturn(c.downReturn);
        int clicks = 0;
        b->OnClick = [&](QObject*) { ++clicks; };
        host.show();
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(b->bDown(), c.downAfter1) << c.checkType << c.downReturn;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(b->bDown(), c.downAfter2) << c.checkType << c.downReturn;
        EXPECT_EQ(clicks, c.clicks) << c.checkType << c.downReturn;
    }
}

TEST(EZXPBtn, SpaceOnAStayDownButtonKeepsItDownWithoutAClick)
{
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->SetbCheckType(true);
    b->SetbDownReturn(false);
    int clicks = 0;
    b->OnClick = [&](QObject*) { ++clicks; };
    host.show();
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_TRUE(b->bDown());
    EXPECT_EQ(clicks, 0);
}

TEST(EZXPBtn, DisablingRaisesAPlainButtonButNotAToggle)
{
    TEZXPBtn plain;
    plain.SetbDown(true);
    plain.setEnabled(false);
    EXPECT_FALSE(plain.bDown());
    TEZXPBtn toggle;
    toggle.SetbCheckType(true);
    toggle.SetbDown(true);
    toggle.setEnabled(false);
    EXPECT_TRUE(toggle.bDown());
}

TEST(EZXPBtn, ModalResultClosesTheDialog)
{
    QDialog dialog;
    auto* b = new TEZXPBtn(&dialog);
    b->SetModalResult(QDialog::Accepted);
    dialog.show();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(EZXPBtn, ClassicFacePaintsGradientEdgesAndBorders)
{
    TClassicLook classic;
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 100, 30);
    b->SetbAllowXPTheme(false);
    b->SetbGradientFill(true);
    b->SetColorGradient(clWhite);
    b->SetColor(clBlue);
    b->SetbDrawButtonEdge(false);
    host.show();
    // Top to bottom from white to blue.
    QImage image = Grab(b);
    EXPECT_TRUE(Near(PixelAt(image, 50, 1), clWhite, 30));
    EXPECT_GT(GetBValue(PixelAt(image, 50, 28)), 200);
    EXPECT_LT(GetRValue(PixelAt(image, 50, 28)), 40);
    // Pressed: the gradient is reversed.
    b->SetbDown(true);
    image = Grab(b);
    EXPECT_LT(GetRValue(PixelAt(image, 50, 1)), 40);
    EXPECT_TRUE(Near(PixelAt(image, 50, 28), clWhite, 30));
    b->SetbDown(false);

    // A permanent line border in its colour, square corners.
    b->SetbBorderLine(true);
    b->SetbDrawButtonEdge(true);
    b->SetiBorderRoundX(0);
    b->SetiBorderRoundY(0);
    b->SetColorLineBorder(clRed);
    image = Grab(b);
    EXPECT_EQ(PixelAt(image, 0, 15), clRed);
    EXPECT_EQ(PixelAt(image, 99, 15), clRed);
    EXPECT_EQ(PixelAt(image, 50, 29), clRed);

    // Classic 3D edge without the line look.
    b->SetbBorderLine(false);
    b->SetbThinEdge(true);
    image = Grab(b);
    EXPECT_EQ(PixelAt(image, 0, 15), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(image, 99, 15), ColorToRGB(clBtnShadow));
}

TEST(EZXPBtn, FocusBorderRingsReplaceTheDottedRectangle)
{
    TClassicLook classic;
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 100, 30);
    b->SetbBorderLine(true);
    b->SetiBorderRoundX(0);
    b->SetiBorderRoundY(0);
    b->SetiBorderWidthOnFocus(2);
    b->SetColorFocusBorder(clLime);
    host.show();
    host.activateWindow();
    QApplication::setActiveWindow(&host);
    b->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return b->hasFocus(); }));
    QImage image = Grab(b);
    EXPECT_EQ(PixelAt(image, 0, 15), clLime);
    EXPECT_EQ(PixelAt(image, 1, 15), clLime);
    EXPECT_NE(PixelAt(image, 2, 15), clLime);
}

TEST(EZXPBtn, GlyphFollowsTheStateAndFallsBackToRest)
{
    TClassicLook classic;
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 40, 30);
    b->SetbAllowXPTheme(false);
    b->SetbGradientFill(false);
    b->SetbGradientFillMouseOn(false);
    b->SetColor(clWhite);
    b->SetHImageList(&Icons());
    b->SetImageIndexRest(0);
    b->SetImageIndexDown(2);
    b->SetImageIndexDisabled(3);
    host.show();
    const QPoint centre(20, 15); // no caption: the glyph is centred
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clRed);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(b, &enter);
    ASSERT_TRUE(b->bMouseOver());
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clRed); // ImageIndexOver -1: the rest glyph
    b->SetImageIndexOver(1);
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clLime);
    b->SetbDown(true);
    EXPECT_EQ(PixelAt(Grab(b), centre.x() + 1, centre.y() + 1), clBlue);
    b->setEnabled(false);
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clAqua);
    b->SetImageIndexRest(-1);
    b->SetImageIndexDisabled(-1);
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clWhite); // no glyph at all
}

TEST(EZXPBtn, OwnerDrawnCaptionReplacesTheText)
{
    TClassicLook classic;
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 100, 30);
    b->SetCaptionW(QStringLiteral("Text"));
    int calls = 0;
    TButtonState seen = TButtonState::bsDisabled;
    b->OnDrawBtnTextEvent = [&](TEZXPBtn*, TCanvas& canvas, const TRect&, const TRect& textRect, int flags, int,
                                TButtonState state) {
        ++calls;
        seen = state;
        EXPECT_EQ(std::uint32_t(flags), DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
        canvas.Brush = TBrush{clRed, TBrushStyle::bsSolid};
        canvas.FillRect(textRect);
    };
    host.show();
    const QImage image = Grab(b);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(seen, TButtonState::bsUp);
    EXPECT_EQ(PixelAt(image, 50, 15), clRed);
}

TEST(EZXPBtn, ThemedFaceComesFromTheStyle)
{
    SetSystemThemeActive(true);
    ASSERT_TRUE(UpdateThemesActive());
    QWidget host;
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 100, 30);
    b->SetCaptionW(QStringLiteral("Themed"));
    host.show();
    const QImage image = Grab(b);
    // Something is painted and the caption shows in the middle.
    bool ink = false;
    for (int x = 20; x < 80; ++x)
        ink = ink || GetRValue(PixelAt(image, x, 15)) < 100;
    EXPECT_TRUE(ink);
}
