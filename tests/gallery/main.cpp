// The gallery of the owner-drawn controls: renders each control in its main states into one PNG
// per control and state, so a reviewer can look at them. Not shipped.
//
//   cvn_gallery OUTPUT_FOLDER [--dpi 144]
//
// With --dpi the forms report that dpi (margins, spacing and offsets scale from 96 dpi) and the
// fonts follow it. Runs on the offscreen platform when no other is chosen.

#include "controls/EZXPBtn.h"
#include "controls/FlatBevel.h"
#include "controls/FlatPanel.h"
#include "controls/GradFill.h"
#include "controls/PanelOndraw.h"
#include "controls/PictureListBox.h"
#include "controls/SpkExpandPanel.h"
#include "controls/uCheckTree.h"
#include "controls/uListBoxColor.h"
#include "controls/uThemeDll.h"
#include "foundation/uDpi.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QStyle>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace cvn;

namespace {

// Px reads this value, and main sets it from --dpi only after the application and the output
// folder exist. Every drawing function runs after that, so every size they take is at the chosen
// dpi.
int g_dpi = 96;
/// A size of the 96-dpi design at the gallery's dpi.
int Px(int value)
{
    // Each host size, control geometry, icon size and item height below goes through this. One
    // --dpi value therefore resizes the windows and the controls in them together.
    return ScaleDpi(std::uint32_t(g_dpi), value);
}

// The suffix stays empty at 96 dpi and gets "_<dpi>dpi" otherwise. It is added to every file name,
// so runs at several dpi can share one folder. For example, at --dpi 144 the hot classic button is
// written as EZXPBtn_classic_hot_144dpi.png.
QString g_folder;
QString g_suffix;
// g_written counts the pictures saved, for main's closing line. g_sheet holds the name and image
// of each picture saved since the last contact sheet; WriteContactSheet empties it.
int g_written = 0;
QList<QPair<QString, QImage>> g_sheet;

/// One overview picture of everything written, each picture under its name, for a quick look.
void WriteContactSheet(const QString& prefix)
{
    // Cells are a fixed scaled width, but each row is as high as its tallest picture plus 18
    // pixels: 16 for the caption strip above the picture and 2 to spare.
    const int columns = 4;
    const int cellW = Px(290);
    int rowHeight = 0;
    QList<int> rowHeights;
    // In the first pass a row closes after every fourth picture or at the last one, so a short
    // final row still gets a height. For example, 10 pictures give rows of 4, 4 and 2, and so
    // three heights.
    for (int i = 0; i < g_sheet.size(); ++i) {
        rowHeight = std::max(rowHeight, g_sheet[i].second.height() + 18);
        if (i % columns == columns - 1 || i == g_sheet.size() - 1) {
            rowHeights.append(rowHeight);
            rowHeight = 0;
        }
    }
    int total = 0;
    for (int h : rowHeights)
        total += h;
    // The height is at least 1, so the sheet is still a valid image when the group collected
    // nothing and total is 0.
    QImage sheet(columns * cellW, std::max(1, total), QImage::Format_RGB32);
    sheet.fill(QColor(250, 250, 250));
    QPainter p(&sheet);
    int y = 0;
    // In the second pass the column comes from i % 4 and the row from i / 4. y moves down only
    // after the fourth picture of a row, by the height the first pass found for that row. A short
    // last row needs no such step.
    for (int i = 0; i < g_sheet.size(); ++i) {
        const int row = i / columns;
        const int x = (i % columns) * cellW;
        p.setPen(Qt::black);
        // The name is drawn in a 16-pixel strip at the top of the cell, 2 pixels in from its left
        // edge. The picture goes right under it, at y + 16.
        p.drawText(QRect(x + 2, y, cellW - 4, 16), Qt::AlignLeft | Qt::AlignVCenter, g_sheet[i].first);
        p.drawImage(x + 2, y + 16, g_sheet[i].second);
        if (i % columns == columns - 1)
            y += rowHeights[row];
    }
    // The painter is ended before saving, so everything drawn is on the image when it is written.
    p.end();
    // Clearing the list makes each sheet hold only the group drawn since the previous call, which
    // is why main calls this after each group. For example, the first call at 144 dpi writes
    // _sheet_buttons_144dpi.png.
    sheet.save(QDir(g_folder).filePath(QStringLiteral("_sheet_%1%2.png").arg(prefix, g_suffix)));
    g_sheet.clear();
}

void Save(QWidget* w, const QString& name)
{
    // The widget is polished before the grab, so the style has set it up by the time it is
    // rendered.
    w->ensurePolished();
    const QString file = QDir(g_folder).filePath(name + g_suffix + QStringLiteral(".png"));
    // grab renders the host together with its child controls. The pixel ratio is reset to 1 so
    // both the PNG and drawImage on the sheet take the image's pixels one for one.
    QImage image = w->grab().toImage();
    image.setDevicePixelRatio(1);
    g_sheet.append({name, image});
    // A picture that cannot be written ends the whole run with code 1 at once, so the count main
    // prints is never reached with pictures missing.
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    ++g_written;
}

void Hover(QWidget* w)
{
    // This is a synthetic enter event at (2, 2) for the local, window and screen positions. It is
    // sent straight to the control and handled before the call returns, so the control is in its
    // hover look by the time Save grabs it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &enter);
}

/// A host window with the usual dialog background, so the controls show on what they will sit on.
std::unique_ptr<QWidget> Host(int w, int h)
{
    // The caller owns the host, and each control is created as its child. A host and its controls
    // go away together when the unique_ptr leaves scope, at the end of each loop pass or block.
    // autoFillBackground makes the host paint its palette background behind them.
    auto host = std::make_unique<QWidget>();
    host->resize(w, h);
    host->setAutoFillBackground(true);
    return host;
}

QPixmap Glyph(QColor colour, int size, int shape)
{
    // The pixmap starts transparent, so only the shape shows. Shape 0 is a circle, 1 a rounded
    // square, and any other value a triangle. The 1.5 inset keeps the antialiased 1-pixel outline,
    // drawn with a darker pen, inside the square.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(colour.darker(160), 1));
    if (shape == 0)
        p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    else if (shape == 1)
        p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 3, 3);
    else
        p.drawPolygon(QPolygonF({QPointF(size / 2.0, 1.5), QPointF(size - 1.5, size - 1.5), QPointF(1.5, size - 1.5)}));
    return pm;
}

TIconList* MakeIcons(int size)
{
    // The lists are handed to buttons and list boxes as raw pointers. They are therefore kept here
    // until the program ends instead of going away when this function returns.
    static std::vector<std::unique_ptr<TIconList>> keep;
    keep.push_back(std::make_unique<TIconList>(size, size));
    TIconList* list = keep.back().get();
    // Button uses indexes 0 to 3 for rest, over, down and disabled. The list boxes take i % 5, so
    // index 4 is used there as well.
    list->Add(Glyph(QColor(40, 150, 60), size, 0));   // 0 rest
    list->Add(Glyph(QColor(230, 150, 20), size, 0));  // 1 over
    list->Add(Glyph(QColor(30, 90, 200), size, 1));   // 2 down
    list->Add(Glyph(QColor(160, 160, 160), size, 0)); // 3 disabled
    list->Add(Glyph(QColor(200, 40, 40), size, 2));   // 4 warning
    return list;
}

// --- Image button ---------------------------------------------------------------------------------

TEZXPBtn* Button(QWidget* host, const QString& caption, const TIconList* icons)
{
    // The button is created as a child of the host, at 10, 10 with a size of 150 by 36 in design
    // pixels. Glyphs 0 to 3 are set as its state images.
    auto* b = new TEZXPBtn(host);
    b->setGeometry(Px(10), Px(10), Px(150), Px(36));
    b->SetHImageList(icons);
    b->SetImageIndexRest(0);
    b->SetImageIndexOver(1);
    b->SetImageIndexDown(2);
    b->SetImageIndexDisabled(3);
    b->SetCaptionW(caption);
    return b;
}

void ButtonStates(const QString& look, const std::function<void(TEZXPBtn*)>& configure, const TIconList* icons)
{
    // Every state gets a new host and a new button, so no state carries over into the next
    // picture. Each look gives five pictures, EZXPBtn_<look>_<state>, and "rest" needs no extra
    // step.
    const char* states[] = {"rest", "hot", "down", "disabled", "focused"};
    for (const char* state : states) {
        auto host = Host(Px(170), Px(56));
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Scan now"), icons);
        configure(b);
        host->show();
        const QString s = QString::fromLatin1(state);
        if (s == QLatin1String("hot"))
            Hover(b);
        else if (s == QLatin1String("down"))
            b->SetbDown(true);
        else if (s == QLatin1String("disabled"))
            b->setEnabled(false);
        else if (s == QLatin1String("focused")) {
            // setFocus only takes effect in the active window, so the host is made active first,
            // in both ways, before the button asks for focus.
            host->activateWindow();
            QApplication::setActiveWindow(host.get());
            b->setFocus();
        }
        Save(host.get(), QStringLiteral("EZXPBtn_%1_%2").arg(look, s));
    }
}

void ImageButtons()
{
    // The theme is switched off before the classic, line and flat looks, so those three are drawn
    // without the system theme.
    const TIconList* icons = MakeIcons(Px(20));
    SetSystemThemeActive(false);
    UpdateThemesActive();
    // The classic look: gradient face with 3D edges.
    ButtonStates(
        QStringLiteral("classic"),
        [](TEZXPBtn* b) {
            b->SetbAllowXPTheme(false);
            b->SetColor(0xE0D8D0);
            b->SetbThinEdge(false);
        },
        icons);
    // The line look of the pages: white-to-blue gradient, rounded navy border, hover border.
    ButtonStates(
        QStringLiteral("line"),
        [](TEZXPBtn* b) {
            b->SetbBorderLine(true);
            b->SetbBorderOnMouse(true);
            b->SetColor(0xF5D9B8);
            b->SetColorMouseOn(0x9FE3FF);
            b->SetiBorderWidthOnFocus(2);
        },
        icons);
    // Flat face with the light hover pattern.
    ButtonStates(
        QStringLiteral("flatlight"),
        [](TEZXPBtn* b) {
            b->SetbAllowXPTheme(false);
            b->SetbGradientFill(false);
            b->SetbGradientFillMouseOn(false);
            b->SetbLightMouseEnter(true);
            b->SetbDrawEdgeOnMouseEnter(true);
        },
        icons);
    // The themed look adds no settings of its own, to show the system theme alone. The theme is
    // switched off again afterwards for every later button picture.
    SetSystemThemeActive(true);
    UpdateThemesActive();
    ButtonStates(
        QStringLiteral("themed"), [](TEZXPBtn*) {}, icons);
    SetSystemThemeActive(false);
    UpdateThemesActive();

    // Gradient angles.
    for (int angle : {0, 450, 900, 1800, -900}) {
        auto host = Host(Px(170), Px(56));
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Angle %1").arg(angle), icons);
        b->SetbAllowXPTheme(false);
        b->SetColorGradient(0xFFFFFF);
        b->SetColor(0xC06020);
        b->SetiGradientAngle(angle);
        b->SetFontColor(clBlack);
        host->show();
        // A negative angle is written with "m" instead of a minus sign. For example, -900 gives
        // EZXPBtn_angle_m900 and 450 gives EZXPBtn_angle_450.
        Save(host.get(), QStringLiteral("EZXPBtn_angle_%1")
                             .arg(angle < 0 ? QStringLiteral("m%1").arg(-angle) : QString::number(angle)));
    }
    // Glyph layouts, margins and spacing.
    const std::pair<TButtonLayout, const char*> layouts[] = {{TButtonLayout::blGlyphLeft, "left"},
                                                             {TButtonLayout::blGlyphRight, "right"},
                                                             {TButtonLayout::blGlyphTop, "top"},
                                                             {TButtonLayout::blGlyphBottom, "bottom"}};
    // For each layout the host and the button are made taller than the default (a 110 by 60 button
    // on a 130 by 80 host), so a glyph above or below the caption has room.
    for (const auto& [layout, name] : layouts) {
        auto host = Host(Px(130), Px(80));
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Settings"), icons);
        b->setGeometry(Px(10), Px(10), Px(110), Px(60));
        b->SetbBorderLine(true);
        b->SetLayout(layout);
        b->SetMargin(6);
        host->show();
        Save(host.get(), QStringLiteral("EZXPBtn_layout_%1").arg(QLatin1String(name)));
    }
    {
        // A big task button of the home page: 48-pixel glyph, wrapped caption, AutoSize width.
        const TIconList* big = MakeIcons(Px(48));
        auto host = Host(Px(280), Px(110));
        // The caption is far too long for one line at this width, so SetbWordWrap has something to
        // wrap next to the 48-pixel glyph.
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Scan the registry for invalid entries and fix them"), big);
        b->setGeometry(Px(10), Px(10), Px(260), Px(90));
        b->SetbBorderLine(true);
        b->SetbWordWrap(true);
        b->SetMargin(8);
        b->SetSpacing(8);
        host->show();
        Save(host.get(), QStringLiteral("EZXPBtn_task_wordwrap"));
    }
    {
        auto host = Host(Px(260), Px(56));
        // The host is 260 wide around a button that starts 150 wide, which leaves room to see the
        // width AutoSize gives it.
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Fitted to its caption"), icons);
        b->SetbBorderLine(true);
        b->SetMargin(6);
        b->SetAutoSize(true);
        host->show();
        Save(host.get(), QStringLiteral("EZXPBtn_autosize"));
    }
    {
        auto host = Host(Px(170), Px(56));
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Over"), MakeIcons(Px(32)));
        b->SetbBorderLine(true);
        // A 32-pixel glyph with spacing -1 and text-over-glyph on puts the caption over the larger
        // glyph.
        b->SetSpacing(-1);
        b->SetbTextOverGlyph(true);
        host->show();
        Save(host.get(), QStringLiteral("EZXPBtn_textoverglyph"));
    }
    // One picture per property that changes the look, on the line look of the pages.
    struct TLook
    {
        // name becomes part of the file name. hot adds a hover before the grab and "_hot" after
        // the name.
        const char* name;
        bool hot;
        std::function<void(TEZXPBtn*)> configure;
    };
    const TLook looks[] = {
        {"opaqueglyph", false,
         [](TEZXPBtn* b) {
             // A flat tan face, so the white cell of the glyph shows.
             b->SetbBorderLine(true);
             b->SetbGradientFill(false);
             b->SetbGradientFillMouseOn(false);
             b->SetColor(0xA0C8E0);
             b->SetbTransparentPicture(false);
         }},
        {"borderwidth3", false,
         [](TEZXPBtn* b) {
             b->SetbBorderLine(true);
             b->SetiBorderWidth(3);
         }},
        {"hoverborder3", true,
         [](TEZXPBtn* b) {
             b->SetbBorderLine(true);
             b->SetbBorderOnMouse(true);
             b->SetColorOnMouseBorder(0x2080F0);
             b->SetiBorderWidthOnMouse(3);
         }},
        {"fontonmouse", true,
         [](TEZXPBtn* b) {
             b->SetbBorderLine(true);
             QFont bold = b->font();
             bold.setBold(true);
             bold.setUnderline(true);
             b->SetFontOnMouse(bold);
         }},
        {"gradientmouseon", true,
         [](TEZXPBtn* b) {
             b->SetbBorderLine(true);
             b->SetColorGradientMouseOn(0xC0F0FF);
             b->SetColorMouseOn(0x40A0F0);
         }},
        {"captiona", false,
         [](TEZXPBtn* b) {
             b->SetbBorderLine(true);
             // The caption is given as UTF-8 bytes with non-ASCII characters through the
             // byte-string setter. The picture shows how that setter renders them.
             b->SetCaptionA(QByteArray("Gr\xc3\xb6\xc3\x9f"
                                       "e \xe2\x9c\x93"));
         }},
    };
    for (const TLook& look : looks) {
        auto host = Host(Px(170), Px(56));
        TEZXPBtn* b = Button(host.get(), QStringLiteral("Scan now"), icons);
        look.configure(b);
        host->show();
        if (look.hot)
            Hover(b);
        // For example, the fontonmouse look is saved as EZXPBtn_fontonmouse_hot and borderwidth3
        // as EZXPBtn_borderwidth3.
        Save(host.get(), QStringLiteral("EZXPBtn_%1%2")
                             .arg(QLatin1String(look.name), look.hot ? QStringLiteral("_hot") : QString()));
    }
}

// --- Gradient band, bevels, panels ----------------------------------------------------------------

void Shapes()
{
    const std::pair<TFillDirection, const char*> directions[] = {{TFillDirection::fdTopToBottom, "toptobottom"},
                                                                 {TFillDirection::fdLeftToRight, "lefttoright"},
                                                                 {TFillDirection::fdBottomToTop, "bottomtotop"},
                                                                 {TFillDirection::fdRightToLeft, "righttoleft"}};
    for (const auto& [direction, name] : directions) {
        // Each gradient band is grabbed on its own, with no host and without being shown; grab
        // renders a widget that was never shown.
        TGradientFill g;
        g.resize(Px(200), Px(60));
        g.SetBeginColor(0xB05010);
        g.SetEndColor(0xFFF0E0);
        g.SetFillDirection(direction);
        Save(&g, QStringLiteral("GradFill_%1").arg(QLatin1String(name)));
    }
    {
        TGradientFill g;
        g.resize(Px(200), Px(60));
        g.SetBeginColor(0x2080F0);
        g.SetEndColor(0x400000);
        g.SetGradientAngle(450);
        Save(&g, QStringLiteral("GradFill_angle450"));
    }

    // The loop turns 0 to 8 straight into TFlatBevelShape, so these names must follow that enum's
    // order of values. Each shape is drawn flat and in 3D, 18 pictures in all.
    const char* shapeNames[] = {"box",       "frame",         "topline",       "bottomline", "leftline",
                                "rightline", "topbottomline", "leftrightline", "none"};
    for (int shape = 0; shape <= 8; ++shape) {
        for (bool ctl3D : {false, true}) {
            auto host = Host(Px(120), Px(70));
            auto* bevel = new TFlatBevel(host.get());
            bevel->setGeometry(Px(10), Px(10), Px(100), Px(50));
            bevel->SetFlatShape(TFlatBevelShape(shape));
            bevel->SetCtl3D(ctl3D);
            bevel->SetBevelOuter(TBevelCut::bvLowered);
            bevel->SetBevelInner(TBevelCut::bvRaised);
            bevel->SetColorBevel(0xC07030);
            // Only the flat pictures get rounded corners (10); the 3D ones get 0.
            bevel->SetCornerRound(ctl3D ? 0 : 10);
            host->show();
            Save(host.get(),
                 QStringLiteral("FlatBevel_%1_%2")
                     .arg(QLatin1String(shapeNames[shape]), ctl3D ? QStringLiteral("3d") : QStringLiteral("flat")));
        }
    }
    // The same box panel is drawn enabled and disabled, to show how disabling changes its colours
    // and caption.
    for (bool enabled : {true, false}) {
        auto host = Host(Px(220), Px(70));
        auto* panel = new TFlatPanel(host.get());
        panel->setGeometry(Px(10), Px(10), Px(200), Px(50));
        panel->SetFlatShape(TFlatPanelShape::fpsBox);
        panel->SetColor(0xFFF8F0);
        panel->SetColorBevel(0xC07030);
        panel->SetCaption(QStringLiteral("Scan options"));
        panel->setEnabled(enabled);
        host->show();
        Save(host.get(),
             QStringLiteral("FlatPanel_box_%1").arg(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    }
    {
        auto host = Host(Px(220), Px(70));
        auto* panel = new TFlatPanel(host.get());
        panel->setGeometry(Px(10), Px(10), Px(200), Px(50));
        panel->SetFlatShape(TFlatPanelShape::fpsFrame);
        panel->SetCtl3D(true);
        panel->SetBevelOuter(TBevelCut::bvLowered);
        panel->SetBevelInner(TBevelCut::bvRaised);
        panel->SetCornerRound(0);
        panel->SetAlignment(TAlignment::taLeftJustify);
        // The two leading blanks in the caption keep the left-justified text away from the frame.
        panel->SetCaption(QStringLiteral("  Left caption, 3D frame"));
        host->show();
        Save(host.get(), QStringLiteral("FlatPanel_frame_3d"));
    }
    {
        auto host = Host(Px(205), Px(61));
        auto* panel = new TPanelOndraw(host.get());
        panel->move(Px(10), Px(10));
        panel->resize(Px(185), Px(41));
        panel->SetBorder(true);
        // The handler paints through the panel's canvas. It fills the rectangle one pixel in from
        // each edge with a gradient, then draws the caption centred on one line inside it.
        panel->OnPaint = [panel](QObject*) {
            TCanvas* c = panel->Canvas();
            TRect r{1, 1, panel->width() - 1, panel->height() - 1};
            GradientFillRect(*c, r, TFillDirection::fdTopToBottom, 0xFFFFFF, 0xE0C8B0);
            c->FontColor = clBlack;
            c->DrawText(QStringLiteral("Owner-painted bottom bar"), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        };
        host->show();
        Save(host.get(), QStringLiteral("PanelOndraw_border"));
    }
}

// --- Lists ----------------------------------------------------------------------------------------

void ListBoxes(bool themed)
{
    // ListBoxes runs twice, classic and then themed, and leaves the theme as it set it.
    // ColourList, called next, therefore draws with the theme on.
    SetSystemThemeActive(themed);
    UpdateThemesActive();
    const QString look = themed ? QStringLiteral("themed") : QStringLiteral("classic");
    const TIconList* icons = MakeIcons(Px(16));
    // Each row's data points at its own slot here. The array is static, so the pointers stay valid
    // after the function returns. Six of its eight slots are used.
    static int data[8];
    const QStringList captions = {QStringLiteral("Invalid file paths"),
                                  QStringLiteral("Empty keys"),
                                  QStringLiteral("Fonts"),
                                  QStringLiteral("Start menu entries of programs that were removed"),
                                  QStringLiteral("Application paths"),
                                  QStringLiteral("Help files")};
    struct TCase
    {
        const char* name;
        std::function<void(TPictureListBox*)> configure;
    };
    const TCase cases[] = {
        {"check_gradient",
         [](TPictureListBox* l) {
             l->SetEdgeSelectedStyleSet(TEdgeStyleSet{TEdgeStyle::esColorBorder});
             l->SetiSelectionRoundRect(6);
             l->SetColorBkgSelectedGrd(0xFFFFFF);
             l->ColorBkgSelected = 0xF0D0A0;
             l->ColorTextSelected = clBlack;
             l->SetItemHeight(Px(36));
         }},
        {"radio_solid",
         [](TPictureListBox* l) {
             l->CheckRadioState = true;
             l->SetbGradientFill(false);
             l->bWordBreak = false;
             l->SetEdgeSelectedStyleSet(TEdgeStyleSet{TEdgeStyle::esSUNKENOUTER});
         }},
        {"hot_separator",
         [](TPictureListBox* l) {
             l->SetCheckBoxSupport(false);
             l->SetbDrawSeparator(true);
             l->SetColorSeparator(0xE0E0E0);
             l->SetHotTrackStyleSet(THotTrackStyleSet{THotTrackStyle::htGradientFill, THotTrackStyle::htColorBorder});
             l->SetColorBkgHotTrack(0xFFE8C8);
             l->bWordBreak = false;
         }},
        {"centre_wrap",
         [](TPictureListBox* l) {
             l->SetCheckBoxSupport(false);
             l->SetAlignment(TAlignment::taCenter);
             l->SetItemHeight(Px(44));
         }},
        {"aligntext_top",
         [](TPictureListBox* l) {
             l->SetItemHeight(Px(40));
             l->SetbGradientFill(false);
             l->SetbDrawSeparator(true);
             l->SetAlignmentText(plb_TAlignmentText::plb_Top);
         }},
        {"aligntext_bottom",
         [](TPictureListBox* l) {
             l->SetItemHeight(Px(40));
             l->SetbGradientFill(false);
             l->SetbDrawSeparator(true);
             l->SetAlignmentText(plb_TAlignmentText::plb_Bottom);
         }},
        {"checkfree",
         [](TPictureListBox* l) {
             l->SetItemHeight(Px(30));
             l->SetCheckFixedSize(false);
             l->bWordBreak = false;
         }},
        {"iconchange",
         [](TPictureListBox* l) {
             // With icon change every row draws from the hot-track list (orange triangles).
             static TIconList hot(Px(16), Px(16));
             // ListBoxes reaches this lambda in both of its runs. The count check fills the static
             // list only once, so it holds five glyphs and not ten.
             if (hot.Count() == 0)
                 for (int i = 0; i < 5; ++i)
                     hot.Add(Glyph(QColor(230, 120, 20), Px(16), 2));
             l->SetCheckBoxSupport(false);
             l->SetImageListHotTrack(&hot);
             l->SetHotTrackStyleSet(THotTrackStyleSet{THotTrackStyle::htIconChange, THotTrackStyle::htColorFill});
             l->SetColorBkgHotTrack(0xFFE8C8);
             l->bWordBreak = false;
         }},
    };
    for (const TCase& c : cases) {
        auto host = Host(Px(260), Px(180));
        auto* list = new TPictureListBox(host.get());
        list->setGeometry(Px(10), Px(10), Px(240), Px(160));
        list->SetHImageListHandler(icons);
        list->SetItemHeight(Px(24));
        c.configure(list);
        // UTF-8 rows in one list, UTF-16 rows in the others: they look alike.
        const bool utf8 = QString::fromLatin1(c.name) == QLatin1String("radio_solid");
        for (int i = 0; i < captions.size(); ++i) {
            // Rows take glyphs i % 5, so the sixth row starts again at glyph 0.
            if (utf8)
                list->AddItemA(captions[i].toUtf8(), i % 5, &data[i]);
            else
                list->AddItemW(captions[i], i % 5, &data[i]);
        }
        // Grayed states are allowed before row 2 is set grayed. Row 0 is checked and row 1 is the
        // selected row.
        list->CheckAllowGrayed = true;
        list->SetItemCheckState(0, plb_TCheckBoxState::plb_Checked);
        list->SetItemCheckState(2, plb_TCheckBoxState::plb_Grayed);
        list->SetItemIndex(1);
        host->show();
        if (QString::fromLatin1(c.name) == QLatin1String("hot_separator") ||
            QString::fromLatin1(c.name) == QLatin1String("iconchange")) {
            // The mouse is placed inside the fourth row, so the hot-tracking cases show it hot.
            // With 24-pixel rows, y is 3 × 24 + 5 = 77, inside that row's span of 72 to 95.
            QMouseEvent move(QEvent::MouseMove, QPointF(60, 3 * list->ItemHeight() + 5), QPointF(60, 60), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
        }
        Save(host.get(), QStringLiteral("PictureListBox_%1_%2").arg(QLatin1String(c.name), look));
    }
    {
        auto host = Host(Px(260), Px(140));
        auto* list = new TPictureListBox(host.get());
        list->setGeometry(Px(10), Px(10), Px(240), Px(120));
        // Rows get image index -1 and no data. The second row is checked before the whole list is
        // disabled, so the picture shows a checked box in the disabled look.
        list->AddItemW(QStringLiteral("Disabled list"), -1, nullptr);
        list->AddItemW(QStringLiteral("Second row"), -1, nullptr);
        list->SetItemCheckState(1, plb_TCheckBoxState::plb_Checked);
        list->setEnabled(false);
        host->show();
        Save(host.get(), QStringLiteral("PictureListBox_disabled_%1").arg(look));
    }

    // The check-box tree.
    auto host = Host(Px(260), Px(200));
    auto* tree = new QTreeWidget(host.get());
    tree->setGeometry(Px(10), Px(10), Px(240), Px(180));
    tree->setHeaderHidden(true);
    TCheckTree checks(tree, {}, {});
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("Restore points")});
    auto* a = new QTreeWidgetItem(root, {QStringLiteral("Before the fix")});
    auto* b = new QTreeWidgetItem(root, {QStringLiteral("Weekly backup")});
    auto* c = new QTreeWidgetItem(root, {QStringLiteral("Locked (disabled)")});
    auto* plugins = new QTreeWidgetItem(tree, {QStringLiteral("Plug-ins")});
    auto* r1 = new QTreeWidgetItem(plugins, {QStringLiteral("Radio on")});
    auto* r2 = new QTreeWidgetItem(plugins, {QStringLiteral("Radio off")});
    auto* none = new QTreeWidgetItem(plugins, {QStringLiteral("No box")});
    checks.SetNodeState(root, 0);
    checks.SetNodeState(c, 5);
    checks.SetNodeState(a, 1);
    checks.SetNodeState(b, 0);
    checks.SetNodeState(r2, 3);
    checks.SetNodeState(r1, 4);
    // A radio that is switched on turns every sibling into a radio; this one shows no box again.
    checks.SetNodeStateIndex(none, -1);
    // The tree is expanded so the children's boxes and radios show, and b is made the current item
    // so the selection look is in the picture as well.
    tree->expandAll();
    tree->setCurrentItem(b);
    host->show();
    Save(host.get(), QStringLiteral("CheckTree_%1").arg(look));
}

// One list is saved four times, each after one more change: first plain, then with an edge, then
// without the edge but with selection colours, then with its colours cleared and the selection
// colours kept.
void ColourList()
{
    auto host = Host(Px(240), Px(130));
    auto* list = new TListBoxColor(host.get());
    list->setGeometry(Px(10), Px(10), Px(220), Px(110));
    const QStringList names = {QStringLiteral("Key text"), QStringLiteral("Value name"), QStringLiteral("Data"),
                               QStringLiteral("Background")};
    list->addItems(names);
    list->SetiColorBarWidth(Px(50));
    list->SetiColorButtonWidth(Px(12));
    // Colours are set for rows 0 to 2 only; the "Background" row keeps none.
    list->SetColors(0, 0x000080);
    list->SetColors(1, 0x008000);
    list->SetColors(2, 0xC06000);
    list->setCurrentRow(1);
    host->show();
    Save(host.get(), QStringLiteral("ListBoxColor"));
    list->SetbDrawEdge(true);
    Save(host.get(), QStringLiteral("ListBoxColor_edge"));
    list->SetbDrawEdge(false);
    list->SetColorSelected(0xF0D0A0);
    list->SetColorSelectedText(0x800000);
    Save(host.get(), QStringLiteral("ListBoxColor_selectioncolours"));
    list->ClearColors();
    Save(host.get(), QStringLiteral("ListBoxColor_cleared"));
}

// --- Expandable panel -----------------------------------------------------------------------------

void ExpandPanels()
{
    const std::pair<TAlign, const char*> aligns[] = {
        {TAlign::alLeft, "left"}, {TAlign::alRight, "right"}, {TAlign::alTop, "top"}, {TAlign::alBottom, "bottom"}};
    for (const auto& [align, name] : aligns) {
        for (bool collapsed : {false, true}) {
            for (bool hot : {false, true}) {
                // A collapsed panel is drawn only at rest, so each alignment gives three pictures
                // and the four alignments give twelve.
                if (collapsed && hot)
                    continue;
                auto host = Host(Px(220), Px(140));
                auto* panel = new TSpkExpandPanel(host.get());
                const bool vertical = align == TAlign::alTop || align == TAlign::alBottom;
                // A top or bottom panel is 200 wide and 100 high, and a side panel is 120 square.
                // ExpandSize is set to the panel's extent in the direction it collapses.
                panel->setGeometry(Px(10), Px(10), Px(vertical ? 200 : 120), Px(vertical ? 100 : 120));
                panel->SetAlign(align);
                panel->SetPanelBorder(TPanelBorder::pbFrame);
                panel->SetDrawArrow(true);
                auto* label = new QLabel(QStringLiteral("Categories"), panel);
                label->move(Px(14), Px(14));
                panel->ExpandSize = Px(vertical ? 100 : 120);
                if (collapsed)
                    panel->SetExpandState(TExpandState::esCollapsed);
                host->show();
                if (hot) {
                    // The mouse goes near the edge opposite the side the panel is aligned to, and
                    // 40 along the other axis. For example, a left-aligned panel 120 wide gets x
                    // 115 and y 40, and a bottom-aligned one gets y 4.
                    const int x = align == TAlign::alRight ? 4 : align == TAlign::alLeft ? panel->width() - 5 : 40;
                    const int y = align == TAlign::alBottom ? 4 : align == TAlign::alTop ? panel->height() - 5 : 40;
                    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton,
                                     Qt::NoModifier);
                    QApplication::sendEvent(panel, &move);
                }
                Save(host.get(),
                     QStringLiteral("SpkExpandPanel_%1_%2%3")
                         .arg(QLatin1String(name), collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded"),
                              hot ? QStringLiteral("_hot") : QString()));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is chosen only when none is set, so the gallery can render without a
    // display. This has to happen before QApplication is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int dpi = 96;
    // --dpi is read before the application exists, because the environment settings below only
    // count if they are made before it. Each --dpi must be followed by a value; a --dpi in last
    // place is not read.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--dpi")
            dpi = QByteArray(argv[i + 1]).toInt();
    // Fonts follow the dpi through QT_FONT_DPI, and Qt's own high-dpi scaling is switched off so
    // sizes are not scaled twice on top of Px.
    if (dpi != 96) {
        // The program scales its own sizes from 96 dpi, as the forms do on Windows: fonts follow
        // the dpi, Qt does not scale the pixels on top.
        qputenv("QT_FONT_DPI", QByteArray::number(dpi));
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    QApplication app(argc, argv);
    // The first argument must be the folder. Starting with an option such as --dpi prints the
    // usage and exits with code 2.
    if (argc < 2 || QByteArray(argv[1]).startsWith("--")) {
        std::fprintf(stderr, "usage: cvn_gallery OUTPUT_FOLDER [--dpi 144]\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // mkpath creates any missing parent folders, and it also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // At 96 dpi there is no suffix and InitDpiFunctions is not called.
    g_dpi = dpi;
    if (dpi != 96) {
        g_suffix = QStringLiteral("_%1dpi").arg(dpi);
        // Whatever window handle is asked about, the answer is the --dpi value.
        InitDpiFunctions([dpi](TWindowHandle) { return std::uint32_t(dpi); });
    }
    // The theme is set up before any group is drawn, since the buttons and lists switch it on and
    // off. Each WriteContactSheet call closes one group: ListBoxes twice and ColourList share the
    // lists sheet.
    InitThemeDll();
    ImageButtons();
    WriteContactSheet(QStringLiteral("buttons"));
    Shapes();
    WriteContactSheet(QStringLiteral("shapes"));
    ListBoxes(false);
    ListBoxes(true);
    ColourList();
    WriteContactSheet(QStringLiteral("lists"));
    ExpandPanels();
    WriteContactSheet(QStringLiteral("panels"));
    // Only pictures that were actually saved are counted; a failed write has already ended the
    // run.
    std::printf("%d pictures in %s\n", g_written, qPrintable(g_folder));
    return 0;
}
