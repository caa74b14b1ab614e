/*
 * Tests the button control TEZXPBtn: its defaults, setters that normalise values and switch off
 * the options they conflict with, and the layout of glyph and caption. They also cover width
 * fitting and mouse and keyboard behaviour in the plain, toggle and stay-down modes. Most painting
 * tests use the classic look set by TClassicLook and read single pixels from a grab. Others paint
 * the button twice through ButtonPicture, without and with one property, and use DiffPixels to
 * check where the pictures differ. Icons and HoledIcons build their lists once and hand the same
 * list to every caller.
 */
#include "controls/EZXPBtn.h"

#include "controls/uThemeDll.h"
#include "uControlsTestUtil.h"

#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

/// The classic look (no visual styles) for the duration of a test.
struct TClassicLook
{
    // Switches the system theme off and has the controls re-read it. The destructor switches it
    // back on, so a test using it ends in the themed look.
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

// A plain 16 x 16 pixmap in one colour, so a glyph is recognised by the colour of one pixel.
QPixmap Solid(QColor c)
{
    QPixmap pm(16, 16);
    pm.fill(c);
    return pm;
}

TIconList& Icons()
{
    // Static and filled only while empty, so every caller shares one list whose indices 0 to 3 are
    // red, green, blue and cyan.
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
    // A new button is 50 x 20. Margin -1 means centred content, and ImageIndexRest -1 means no
    // glyph.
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
    // A margin below -1 is refused, so the earlier 3 stays.
    b.SetMargin(-2); // below -1: ignored
    EXPECT_EQ(b.Margin(), 3);
    // The angle wraps by 3600: 3700 becomes 100 and -1800 becomes 1800.
    b.SetiGradientAngle(3700);
    EXPECT_EQ(b.iGradientAngle(), 100);
    b.SetiGradientAngle(-1800);
    EXPECT_EQ(b.iGradientAngle(), 1800);

    // The line border and the themed face exclude each other both ways. Allowing the theme also
    // clears the hover border and resets the gradient colour to white.
    b.SetbBorderLine(true);
    EXPECT_FALSE(b.bAllowXPTheme());
    b.SetbBorderOnMouse(true);
    b.SetColorGradient(0x123456);
    b.SetbAllowXPTheme(true);
    EXPECT_FALSE(b.bBorderLine());
    EXPECT_FALSE(b.bBorderOnMouse());
    EXPECT_EQ(b.ColorGradient(), clWhite);

    // The edge drawn on press or on mouse entry and the permanent button edge exclude each other.
    b.SetbDrawEdgeOnDown(true);
    EXPECT_FALSE(b.bDrawButtonEdge());
    b.SetbDrawEdgeOnMouseEnter(true);
    b.SetbDrawButtonEdge(true);
    EXPECT_FALSE(b.bDrawEdgeOnDown());
    EXPECT_FALSE(b.bDrawEdgeOnMouseEnter());

    // The light hover face clears transparency and both gradient fills. Turning the gradient on
    // clears it again, and turning transparency on clears the gradient.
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
    // ImageSize is the glyph width of the list set last, 16 then 24; no list gives 0.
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
    // The caption's width and the line height in this painter's font, used by the expected values
    // below.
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
    // Margin 5 puts the glyph at x 5, centred in height: (40 - 16) / 2 = 12. The caption starts at
    // 5 + 16 + 4 = 25 and is centred in height with the rounding (40 - th + 1) / 2.
    EXPECT_EQ(P, QPoint(5, 12));
    EXPECT_EQ(TR.Left, 5 + 16 + 4);
    EXPECT_EQ(TR.Top, (40 - th + 1) / 2);
    EXPECT_EQ(RectWidth(TR), tw);
    // Centred content (-1, -1): three equal gaps.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QStringLiteral("Caption"), blGlyphLeft, -1, -1, false,
                       flags, P, TR);
    // With margin and spacing -1 the leftover width is shared by three equal gaps: before the
    // glyph, between glyph and caption, and after the caption.
    const int gap = (200 - (16 + tw)) / 3;
    EXPECT_EQ(P.x(), gap);
    EXPECT_EQ(TR.Left, gap + 16 + gap);
    // Glyph right.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QStringLiteral("Caption"), blGlyphRight, 5, 4, false,
                       flags, P, TR);
    // On the right, the glyph sits at 200 - 5 - 16 = 179 and the caption ends 4 to its left, at
    // 175.
    EXPECT_EQ(P.x(), 200 - 5 - 16);
    EXPECT_EQ(TR.Right, P.x() - 4);
    // Glyph on top, the pressed offset moves both.
    LayoutGlyphAndText(canvas, TRect{0, 0, 100, 60}, QPoint(1, 1), QSize(16, 16), QStringLiteral("Caption"), blGlyphTop,
                       3, 2, false, flags, P, TR);
    // On top, the glyph is centred in width at (100 - 16 + 1) / 2 = 42, then moved by the pressed
    // offset (1, 1) to (43, 4); the caption starts below it at 3 + 16 + 2 + 1 = 22.
    EXPECT_EQ(P, QPoint((100 - 16 + 1) / 2 + 1, 3 + 1));
    EXPECT_EQ(TR.Top, 3 + 16 + 2 + 1);
    // No caption: the spacing counts 0 and the glyph is centred by the margin rule.
    LayoutGlyphAndText(canvas, C, QPoint(0, 0), QSize(16, 16), QString(), blGlyphLeft, -1, 4, false, flags, P, TR);
    // Without a caption the glyph is centred at (200 - 16 + 1) / 2 = 92, and the text rectangle is
    // empty at the glyph's right edge, x 108, at half height 20.
    EXPECT_EQ(P.x(), (200 - 16 + 1) / 2);
    EXPECT_EQ(TR, (TRect{P.x() + 16, 20, P.x() + 16, 20}));
    painter.end();
}

TEST(EZXPBtn, WidthFitsTheContentScaledFrom96Dpi)
{
    TEZXPBtn b;
    b.SetHImageList(&Icons());
    // AdjustWidth returns the measured caption width; with no caption it returns 0 and leaves the
    // width alone.
    EXPECT_EQ(b.AdjustWidth(), 0); // no caption: nothing measured, width kept
    EXPECT_EQ(b.width(), 50);
    b.SetCaptionW(QStringLiteral("Settings"));
    b.SetMargin(6);
    b.SetSpacing(4);
    const int tw = QFontMetrics(b.font()).horizontalAdvance(QStringLiteral("Settings"));
    EXPECT_EQ(b.AdjustWidth(), tw);
    // The width is caption + both margins + glyph + spacing; with margin 6 and spacing 4 that is
    // tw + 12 + 16 + 4.
    EXPECT_EQ(b.width(), tw + 2 * 6 + 16 + 4);
    {
        // At 144 dpi margin and spacing are scaled by 1.5 (6 to 9, 4 to 6), while the given
        // content width of 100 and the 16 pixel glyph are not. With margin -1 and spacing 0 only
        // content and glyph count.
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
    // Margin -1 and spacing 0, still set from above, leave caption width + glyph 16.
    EXPECT_EQ(b.width(), QFontMetrics(b.font()).horizontalAdvance(QStringLiteral("A much longer caption")) + 16);
    // CaptionA returns the caption as UTF-8 bytes.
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
    // Each case clicks twice. A plain button rises after each click and reports both. A toggle
    // goes down and then up, reporting each click. A stay-down button stays down and reports only
    // the first click, made while it was up.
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
    // Space on a focused stay-down button puts it down without calling OnClick.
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
    // Disabling raises a plain button held down, but a toggle keeps its down state.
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
    // With ModalResult set, a click sets the dialog's result and closes it.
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
    // A classic face with a gradient from ColorGradient (white) at the top to Color (blue) at the
    // bottom and no edge, so the pixels at y 1 and y 28 show the two ends.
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
    // The line border takes the outermost pixels: x 0, x 99 and y 29.
    EXPECT_EQ(PixelAt(image, 0, 15), clRed);
    EXPECT_EQ(PixelAt(image, 99, 15), clRed);
    EXPECT_EQ(PixelAt(image, 50, 29), clRed);

    // Classic 3D edge without the line look.
    b->SetbBorderLine(false);
    // Without the line look, a thin 3D edge gives the highlight colour on the left and the shadow
    // colour on the right.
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
    // A focus border of width 2 paints two rings, at x 0 and x 1, in ColorFocusBorder, and the
    // face starts at x 2. WaitUntil makes sure focus has really arrived before the grab.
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
    // Glyphs: rest 0 red, over 1 green, down 2 blue, disabled 3 cyan. An index of -1 falls back to
    // the rest glyph, and with the rest glyph also -1 no glyph is drawn.
    const QPoint centre(20, 15); // no caption: the glyph is centred
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clRed);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(b, &enter);
    ASSERT_TRUE(b->bMouseOver());
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clRed); // ImageIndexOver -1: the rest glyph
    b->SetImageIndexOver(1);
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clLime);
    b->SetbDown(true);
    // Pressing moves the glyph one pixel down and right, so the pixel is read at the shifted
    // centre.
    EXPECT_EQ(PixelAt(Grab(b), centre.x() + 1, centre.y() + 1), clBlue);
    b->setEnabled(false);
    EXPECT_EQ(PixelAt(Grab(b), centre.x(), centre.y()), clAqua);
    b->SetImageIndexRest(-1);
    b->SetImageIndexDisabled(-1);
    // With neither a rest nor a disabled glyph, the white face shows through.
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
    // The handler replaces the caption drawing. It receives the canvas, the text rectangle, the
    // text flags and the button's state, and here fills the text rectangle red so its place shows.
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
    // In the themed look the face comes from the style, so the test only checks that some dark
    // caption pixels appear across the middle row.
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

namespace {

// Whether ButtonPicture paints the button with the mouse away from it or over it.
enum class TView : std::uint8_t
{
    Rest,
    Hot
};

/// A 100 x 30 button on its own, set up by `configure`, painted at rest or with the mouse over it.
QImage ButtonPicture(const std::function<void(TEZXPBtn*)>& configure, TView view)
{
    // The host is sized to the button, so each grab has the same size.
    QWidget host;
    host.resize(100, 30);
    auto* b = new TEZXPBtn(&host);
    b->setGeometry(0, 0, 100, 30);
    b->setFocusPolicy(Qt::NoFocus); // no focus border over the pictures
    configure(b);
    host.show();
    // Whatever the window found under the pointer when it showed.
    QApplication::processEvents();
    // The pointer may already be over the button after showing, so an enter or leave is sent only
    // when the state differs from the wanted view.
    if (view == TView::Hot && !b->bMouseOver()) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(b, &enter);
    } else if (view == TView::Rest && b->bMouseOver()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }
    EXPECT_EQ(b->bMouseOver(), view == TView::Hot);
    return Grab(b);
}

/// A glyph of 16 x 16 that is transparent but for a red square in its middle.
TIconList& HoledIcons()
{
    // Static and built once: fully transparent except a 4 x 4 red square at 6..9. The list's
    // yellow background shows only where the glyph is drawn without its mask.
    static TIconList list(16, 16);
    if (list.Count() == 0) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.fillRect(QRect(6, 6, 4, 4), Qt::red);
        p.end();
        list.Add(pm);
        list.BkColor = clYellow;
    }
    return list;
}

} // namespace

TEST(EZXPBtn, RestoredPropertiesChangeThePictureWhereTheyDraw)
{
    TClassicLook classic;
    // A flat silver face with square line borders, so each property shows on its own.
    const auto lineLook = [](TEZXPBtn* b) {
        b->SetbAllowXPTheme(false);
        b->SetbGradientFill(false);
        b->SetbGradientFillMouseOn(false);
        b->SetColor(clSilver);
        b->SetiBorderRoundX(0);
        b->SetiBorderRoundY(0);
    };
    QFont big;
    big.setPointSize(16);
    big.setBold(true);
    struct TCase
    {
        const char* name;
        std::function<void(TEZXPBtn*)> base;
        std::function<void(TEZXPBtn*)> property;
        TView view;
        // DiffPixels counts the differing pixels inside and outside this rectangle; an empty
        // rectangle means no pixel may differ.
        QRect changes; // where the pictures differ; empty: they are the same
    };
    const TCase cases[] = {
        // The glyph (centred at 42..58 x 7..23) is drawn on the list's background colour without
        // transparency: only its cell changes.
        {"bTransparentPicture off",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetHImageList(&HoledIcons());
             b->SetImageIndexRest(0);
         },
         [](TEZXPBtn* b) { b->SetbTransparentPicture(false); }, TView::Rest, QRect(42, 7, 16, 16)},
        {"bTransparentPicture on (default)",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetHImageList(&HoledIcons());
             b->SetImageIndexRest(0);
         },
         [](TEZXPBtn* b) { b->SetbTransparentPicture(true); }, TView::Rest, QRect()},
        // Three rings of the permanent border instead of one: rings 1 and 2 change.
        {"iBorderWidth 3",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetbBorderLine(true);
         },
         [](TEZXPBtn* b) { b->SetiBorderWidth(3); }, TView::Rest, QRect(1, 1, 98, 28)},
        {"iBorderWidth 0",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetbBorderLine(true);
         },
         [](TEZXPBtn* b) { b->SetiBorderWidth(0); }, TView::Rest, QRect(0, 0, 100, 30)},
        // The hover border: three rings while the mouse is over, nothing at rest.
        {"iBorderWidthOnMouse 3, hot",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetbBorderOnMouse(true);
         },
         [](TEZXPBtn* b) { b->SetiBorderWidthOnMouse(3); }, TView::Hot, QRect(1, 1, 98, 28)},
        {"iBorderWidthOnMouse 3, at rest",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetbBorderOnMouse(true);
         },
         [](TEZXPBtn* b) { b->SetiBorderWidthOnMouse(3); }, TView::Rest, QRect()},
        // The hover gradient starts from ColorGradientMouseOn; the face at rest keeps its colours.
        {"ColorGradientMouseOn, hot",
         [](TEZXPBtn* b) {
             b->SetbAllowXPTheme(false);
             b->SetbGradientFillMouseOn(true);
             b->SetColorMouseOn(clWhite);
         },
         [](TEZXPBtn* b) { b->SetColorGradientMouseOn(clRed); }, TView::Hot, QRect(0, 0, 100, 30)},
        {"ColorGradientMouseOn, at rest",
         [](TEZXPBtn* b) {
             b->SetbAllowXPTheme(false);
             b->SetbGradientFillMouseOn(true);
         },
         [](TEZXPBtn* b) { b->SetColorGradientMouseOn(clRed); }, TView::Rest, QRect()},
        // The caption takes FontOnMouse while the mouse is over, and only then.
        {"FontOnMouse, hot",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetCaptionW(QStringLiteral("Scan"));
         },
         [&](TEZXPBtn* b) { b->SetFontOnMouse(big); }, TView::Hot, QRect(0, 0, 100, 30)},
        {"FontOnMouse, at rest",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetCaptionW(QStringLiteral("Scan"));
         },
         [&](TEZXPBtn* b) { b->SetFontOnMouse(big); }, TView::Rest, QRect()},
        {"FontOnMouse with bFontOnMouseChange off, hot",
         [&](TEZXPBtn* b) {
             lineLook(b);
             b->SetCaptionW(QStringLiteral("Scan"));
         },
         [&](TEZXPBtn* b) {
             b->SetFontOnMouse(big);
             b->SetbFontOnMouseChange(false);
         },
         TView::Hot, QRect()},
    };
    // Each case paints the base look, then the base plus one property, in the same view. The
    // property must change pixels only inside its rectangle, or none at all when the rectangle is
    // empty. For example, iBorderWidth 3 adds rings 1 and 2 inside the edge ring already drawn,
    // while width 0 also removes that outer ring.
    for (const TCase& c : cases) {
        const QImage without = ButtonPicture(c.base, c.view);
        const QImage with = ButtonPicture(
            [&](TEZXPBtn* b) {
                c.base(b);
                c.property(b);
            },
            c.view);
        ASSERT_EQ(without.size(), with.size()) << c.name;
        const TPictureDiff diff = DiffPixels(without, with, c.changes);
        if (c.changes.isEmpty()) {
            EXPECT_EQ(diff.inside + diff.outside, 0) << c.name;
        } else {
            EXPECT_GT(diff.inside, 0) << c.name;
            EXPECT_EQ(diff.outside, 0) << c.name;
        }
    }
}

TEST(EZXPBtn, RestoredPropertiesPaintTheirColours)
{
    TClassicLook classic;
    const auto flat = [](TEZXPBtn* b) {
        b->SetbAllowXPTheme(false);
        b->SetbGradientFill(false);
        b->SetbGradientFillMouseOn(false);
        b->SetColor(clSilver);
        b->SetiBorderRoundX(0);
        b->SetiBorderRoundY(0);
    };
    // Glyph cell corner: the face through the mask, the list's background without it.
    const QImage opaque = ButtonPicture(
        [&](TEZXPBtn* b) {
            flat(b);
            b->SetHImageList(&HoledIcons());
            b->SetImageIndexRest(0);
            b->SetbTransparentPicture(false);
        },
        TView::Rest);
    // The glyph cell starts at (42, 7). (43, 8) lies in its transparent part and shows the list's
    // yellow, while (50, 15) lies in the red square at 48..51 x 13..16.
    EXPECT_EQ(PixelAt(opaque, 43, 8), clYellow);
    EXPECT_EQ(PixelAt(opaque, 50, 15), clRed);
    // Permanent border of three rings in ColorLineBorder, the face inside.
    const QImage border = ButtonPicture(
        [&](TEZXPBtn* b) {
            flat(b);
            b->SetbBorderLine(true);
            b->SetColorLineBorder(clBlue);
            b->SetiBorderWidth(3);
        },
        TView::Rest);
    // Three rings at x 0 to 2 in the border colour, with the face from x 3.
    for (int x : {0, 1, 2})
        EXPECT_EQ(PixelAt(border, x, 15), clBlue) << x;
    EXPECT_EQ(PixelAt(border, 3, 15), clSilver);
    // Hover border of two rings in ColorOnMouseBorder.
    const QImage hover = ButtonPicture(
        [&](TEZXPBtn* b) {
            flat(b);
            b->SetbBorderOnMouse(true);
            b->SetColorOnMouseBorder(clLime);
            b->SetiBorderWidthOnMouse(2);
        },
        TView::Hot);
    // Two hover rings at x 0 and x 1, with the face from x 2.
    EXPECT_EQ(PixelAt(hover, 0, 15), clLime);
    EXPECT_EQ(PixelAt(hover, 1, 15), clLime);
    EXPECT_EQ(PixelAt(hover, 2, 15), clSilver);
    // The hover gradient runs from ColorGradientMouseOn at the top to ColorMouseOn at the bottom.
    const QImage gradient = ButtonPicture(
        [](TEZXPBtn* b) {
            // The edge is off, so the pixels near the top and bottom show the gradient's own end
            // colours.
            b->SetbAllowXPTheme(false);
            b->SetbDrawButtonEdge(false);
            b->SetColorGradientMouseOn(clRed);
            b->SetColorMouseOn(clBlue);
        },
        TView::Hot);
    EXPECT_TRUE(Near(PixelAt(gradient, 50, 1), clRed, 30));
    EXPECT_TRUE(Near(PixelAt(gradient, 50, 28), clBlue, 30));
}

TEST(EZXPBtn, FontOnMouseStartsAsTheFontAndSwitchesItsFlagOn)
{
    TEZXPBtn b;
    // FontOnMouse starts equal to the font with its flag off; setting it switches
    // bFontOnMouseChange on.
    EXPECT_EQ(b.FontOnMouse(), b.font());
    EXPECT_FALSE(b.bFontOnMouseChange());
    QFont bold = b.font();
    bold.setBold(true);
    b.SetFontOnMouse(bold);
    EXPECT_TRUE(b.bFontOnMouseChange());
    EXPECT_EQ(b.FontOnMouse(), bold);
    // The hot caption is measured in the font it was painted with.
    QWidget host;
    auto* hot = new TEZXPBtn(&host);
    hot->SetCaptionW(QStringLiteral("Wide caption"));
    hot->SetFontOnMouse(bold);
    host.show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(hot, &enter);
    (void)Grab(hot);
    // After painting in the hot view, GetCaptionWidth is the caption measured in the bold hover
    // font, not the normal one.
    EXPECT_EQ(hot->GetCaptionWidth(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Wide caption")));
}

TEST(EZXPBtn, CaptionASetsTheSameCaptionAsCaptionW)
{
    TClassicLook classic;
    // Plain ASCII, Latin with umlaut, Cyrillic and an empty caption, to check the UTF-8 round
    // trip.
    const QString captions[] = {QStringLiteral("Scan"), QStringLiteral(u"Größe"), QStringLiteral(u"Ключ реестра"),
                                QString()};
    for (const QString& caption : captions) {
        TEZXPBtn b;
        b.SetAutoSize(true);
        b.SetCaptionA(caption.toUtf8());
        EXPECT_EQ(b.CaptionW(), caption);
        EXPECT_EQ(b.CaptionA(), caption.toUtf8());
        EXPECT_EQ(b.text(), caption);
        const auto viaW = [&](TEZXPBtn* x) {
            x->SetbAllowXPTheme(false);
            x->SetCaptionW(caption);
        };
        const auto viaA = [&](TEZXPBtn* x) {
            x->SetbAllowXPTheme(false);
            x->SetCaptionA(caption.toUtf8());
        };
        const auto none = [](TEZXPBtn* x) { x->SetbAllowXPTheme(false); };
        const QImage a = ButtonPicture(viaA, TView::Rest);
        // Setting the caption either way paints the same picture. Only an empty caption paints the
        // same as a button without one.
        EXPECT_EQ(a, ButtonPicture(viaW, TView::Rest)) << caption.toStdString();
        EXPECT_EQ(a == ButtonPicture(none, TView::Rest), caption.isEmpty()) << caption.toStdString();
    }
    // AutoSize fits the width after a UTF-8 caption as after a UTF-16 one.
    TEZXPBtn b;
    b.SetAutoSize(true);
    b.SetCaptionA(QByteArray("A much longer caption"));
    // Without a glyph, AutoSize gives the caption width + 4.
    EXPECT_EQ(b.width(), QFontMetrics(b.font()).horizontalAdvance(QStringLiteral("A much longer caption")) + 4);
}

TEST(EZXPBtn, SmoothButtonDoesNotRepaintOnMouseEnterAndLeave)
{
    // A paint counter on the button, and a sentinel in the same window: the window paints every
    // dirty widget in one pass, so once the sentinel has painted, a button that was marked for
    // repainting has painted too.
    struct TPaints : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    };
    // Runs once with bSmooth off and once with it on: a smooth button must not repaint on entering
    // or leaving, and a plain one must.
    for (bool smooth : {false, true}) {
        QWidget host;
        host.resize(200, 40);
        auto* b = new TEZXPBtn(&host);
        b->setGeometry(0, 0, 100, 30);
        b->SetbSmooth(smooth);
        EXPECT_EQ(b->bSmooth(), smooth);
        auto* sentinel = new QWidget(&host);
        sentinel->setGeometry(150, 0, 20, 20);
        TPaints buttonPaints;
        TPaints sentinelPaints;
        b->installEventFilter(&buttonPaints);
        sentinel->installEventFilter(&sentinelPaints);
        host.show();
        // Both widgets must have painted once before the counting starts.
        ASSERT_TRUE(WaitUntil([&] { return buttonPaints.count > 0 && sentinelPaints.count > 0; }));
        const auto repaintsAfter = [&](QEvent::Type type) {
            buttonPaints.count = 0;
            sentinelPaints.count = 0;
            if (type == QEvent::Enter) {
                QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
                QApplication::sendEvent(b, &enter);
            } else if (type == QEvent::Leave) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(b, &leave);
            }
            // After the enter or leave, the sentinel is dirtied and waited for. Once it has
            // painted, any button repaint queued by the event has happened too, so the count is
            // final.
            sentinel->update();
            EXPECT_TRUE(WaitUntil([&] { return sentinelPaints.count > 0; }));
            return buttonPaints.count;
        };
        // The window may have found the pointer over the button when it showed.
        if (b->bMouseOver())
            (void)repaintsAfter(QEvent::Leave);
        ASSERT_FALSE(b->bMouseOver());
        const int onEnter = repaintsAfter(QEvent::Enter);
        EXPECT_TRUE(b->bMouseOver());
        const int onLeave = repaintsAfter(QEvent::Leave);
        EXPECT_FALSE(b->bMouseOver());
        // With smooth off, each event repaints the button at least once; with it on, neither does.
        EXPECT_EQ(onEnter == 0, smooth) << smooth;
        EXPECT_EQ(onLeave == 0, smooth) << smooth;
    }
}

TEST(EZXPBtn, EscapeClicksTheCancelButton)
{
    struct TCase
    {
        const char* name;
        bool cancel;
        bool thenOff;
        bool enabled;
        int clicks;
    };
    const TCase cases[] = {{"cancel button", true, false, true, 1},
                           {"plain button", false, false, true, 0},
                           {"cancel switched off again", true, true, true, 0},
                           {"disabled cancel button", true, false, false, 0}};
    // Escape is pressed while another button has focus. Only an enabled button still marked Cancel
    // is clicked; switching Cancel off again removes the response.
    for (const TCase& c : cases) {
        QDialog dialog;
        dialog.resize(200, 80);
        auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
        other->setGeometry(10, 10, 80, 24);
        auto* b = new TEZXPBtn(&dialog);
        b->setGeometry(100, 10, 80, 24);
        // ModalResult 2 is the result the click must leave on the dialog.
        b->SetModalResult(2);
        b->SetCancel(c.cancel);
        if (c.thenOff)
            b->SetCancel(false);
        EXPECT_EQ(b->Cancel(), c.cancel && !c.thenOff) << c.name;
        b->setEnabled(c.enabled);
        int clicks = 0;
        b->OnClick = [&](QObject*) { ++clicks; };
        dialog.show();
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
        other->setFocus();
        // Focus is waited for so the Escape goes to a focused widget in the active window.
        ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); })) << c.name;
        QTest::keyClick(other, Qt::Key_Escape);
        EXPECT_EQ(clicks, c.clicks) << c.name;
        if (c.clicks == 1) {
            // The click closes the dialog with the button's result.
            EXPECT_EQ(dialog.result(), 2) << c.name;
            EXPECT_FALSE(dialog.isVisible()) << c.name;
        }
    }
}

// At 144 dpi (Qt scaling by 1.5) a tile's line border is drawn on all four sides, also where the
// tile starts half-way into a device pixel.
TEST(EZXPBtn, LineBorderStaysInsideTheButtonAtFractionalScale)
{
    TClassicLook classic;
    QWidget host;
    host.setGeometry(0, 0, 200, 80);
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    // At scale 1.5, (0, 0) and (10, 10) start on whole device pixels (0 and 15), while (11, 11)
    // starts at 16.5, half-way into one.
    for (const QPoint at : {QPoint(0, 0), QPoint(11, 11), QPoint(10, 10)}) {
        auto* b = new TEZXPBtn(&host);
        b->setGeometry(QRect(at, QSize(101, 41)));
        b->SetbAllowXPTheme(false);
        b->SetbBorderLine(true);
        b->SetbDrawButtonEdge(true);
        b->SetColor(clWhite);
        b->SetColorLineBorder(clRed);
        // The host is rendered at a device pixel ratio of 1.5, then the ratio is set to 1 so
        // pixels are read in device units. The 101 x 41 button covers 151 x 61 of them, starting
        // at its position times 1.5, rounded.
        QImage image(QSize(300, 120), QImage::Format_RGB32);
        image.setDevicePixelRatio(1.5);
        image.fill(Qt::white);
        host.render(&image);
        image.setDevicePixelRatio(1);
        const QRect device(QPointF(at.x() * 1.5, at.y() * 1.5).toPoint(), QSize(151, 61));
        const auto redIn = [&](int x0, int x1, int y0, int y1) {
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    n += PixelAt(image, x, y) == clRed ? 1 : 0;
            return n;
        };
        const int midX = device.center().x();
        const int midY = device.center().y();
        // Each side must show red within a pixel of the device rectangle's edge; bottom and right
        // allow two pixels inwards for rounding at the far end.
        EXPECT_GT(redIn(midX, midX, device.top() - 1, device.top() + 1), 0) << "top at " << at.x();
        EXPECT_GT(redIn(device.left() - 1, device.left() + 1, midY, midY), 0) << "left at " << at.x();
        EXPECT_GT(redIn(midX, midX, device.bottom() - 2, device.bottom() + 1), 0) << "bottom at " << at.x();
        EXPECT_GT(redIn(device.right() - 2, device.right() + 1, midY, midY), 0) << "right at " << at.x();
        // The pictures are saved to CVN_TEST_PNG_DIR, or to a folder under the temp path, to be
        // looked at by hand.
        QString folder = qEnvironmentVariable("CVN_TEST_PNG_DIR");
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/cvn-test-png");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/ezxpbtn-border-144-at-%1.png").arg(at.x())));
        // The button is deleted so the next position's picture holds only its own button.
        delete b;
    }
}
