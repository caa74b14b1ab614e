/*
 * Tests the main window's home page. HomePageTest puts the real home page beside recording pages.
 * ShowHome shows the window at a fixed size, waits until it is idle and hands back the page. The
 * tests drive the tiles through the settings storage, the settings dialog, the mouse, the
 * keyboard, the dpi query and the page registry. They then check each tile's statistics text, its
 * geometry and pixels, its focus order and the pages it opens. Several tests save screenshots to
 * the temporary directory for viewing only.
 */
#include "shell/ucvn.h"

#include "controls/EZXPBtn.h"
#include "controls/uCanvas.h"
#include "foundation/uDpi.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uProcMain.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uShellTestKit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace cvn::test {
namespace {

using enum TPageType;

class HomePageTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The real home page; every task leads to a recording page of its own.
        UseRecordingPagesBesideTheHomePage();
    }
    // Returns null when the home page object is missing or is not a TCVN_home; every caller
    // asserts on that.
    TCVN_home* ShowHome(TCVN_main& main)
    {
        main.resize(850, 580);
        main.show();
        EXPECT_TRUE(WaitUntil([&] { return main.IdleDone(); }));
        return qobject_cast<TCVN_home*>(main.PageObject(ptHome));
    }
};

TEST_F(HomePageTest, AFirstRunShowsTheNeverTexts)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    // With nothing stored yet, each tile shows its "never" text or a zero count.
    EXPECT_EQ(home->Statistics(ptRegFix), QStringLiteral("Last scan: never"));
    EXPECT_EQ(home->Statistics(ptRegDefrag), QStringLiteral("Last compaction: never"));
    EXPECT_EQ(home->Statistics(ptRegSearch), QStringLiteral("No search has been run yet"));
    EXPECT_EQ(home->Statistics(ptRegFullRestore), QStringLiteral("Full backups: 0"));
    EXPECT_TRUE(home->Statistics(ptRegFullBackup).endsWith(QStringLiteral("Last full backup: never")));
    EXPECT_EQ(home->Statistics(ptRegManage), QStringLiteral("Plug-ins: 0"));
    for (QAbstractButton* b : home->findChildren<QAbstractButton*>())
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();

    // Look at it as a user would: the picture is kept beside the test.
    const QImage shot = main->grab().toImage();
    // The screenshot is only saved; the test checks nothing but its size.
    shot.save(QDir::temp().filePath(QStringLiteral("corvenna-home-test.png")));
    EXPECT_EQ(shot.size(), main->size());
}

TEST_F(HomePageTest, StoredResultsAreSummarised)
{
    auto main = MakeMainWindow(services);
    // The last scan date is stored as a floating day number; 45000.5 gives a real date, while
    // 30000 at the end counts as never.
    services.Settings().MainSettings->WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"),
                                                 45000.5);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"),
                                                   12);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"),
                                                   0);
    const QString strings = QStringLiteral("RegSearch\\SearchStrings");
    // Search strings are stored as names with "1" for ticked and "0" for not ticked; only ticked
    // ones are listed.
    services.Settings().MainSettings->WriteString(strings, QString(100, QLatin1Char('a')), QStringLiteral("1"));
    services.Settings().MainSettings->WriteString(strings, QStringLiteral("unticked"), QStringLiteral("0"));
    services.Settings().MainSettings->WriteString(strings, QStringLiteral("two"), QStringLiteral("1"));
    services.Settings().MainSettings->WriteString(strings, QStringLiteral("three"), QStringLiteral("1"));
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    const QStringList scan = home->Statistics(ptRegFix).split(QLatin1Char('\n'));
    ASSERT_EQ(scan.size(), 3);
    EXPECT_TRUE(scan[0].startsWith(QStringLiteral("Last scan: ")));
    EXPECT_NE(scan[0], QStringLiteral("Last scan: never"));
    EXPECT_EQ(scan[1], QStringLiteral("Entries found: 12"));
    EXPECT_EQ(scan[2], QStringLiteral("Entries corrected: 0"));
    const QString search = home->Statistics(ptRegSearch);
    // A 100-character string is cut to 67 characters plus "...", and kept in quotes.
    EXPECT_TRUE(search.contains(QStringLiteral("\"") + QString(67, QLatin1Char('a')) + QStringLiteral("...\"")));
    EXPECT_TRUE(search.contains(QStringLiteral("\"two\"")));
    EXPECT_FALSE(search.contains(QStringLiteral("three"))) << "only the first two strings are listed";
    // After two strings the tile adds a line of three blanks and an ellipsis character instead of
    // listing the rest.
    EXPECT_TRUE(search.endsWith(QStringLiteral("\n   ") + QChar(0x2026))) << "and the tile says there are more";
    EXPECT_FALSE(search.contains(QStringLiteral("unticked")));
    // All four lines of the search tile stand inside its frame: the last one ends above the
    // bottom frame line (the statistics start 30 scaled pixels down the tile).
    const QAbstractButton* tile = home->TaskButton(ptRegSearch);
    ASSERT_NE(tile, nullptr);
    // The statistics start 5 + 25 pixels down, scaled for the dpi; four lines of the page font
    // below that must still end more than 2 pixels above the tile's bottom.
    const int lastLineBottom = ScaleDpi(iDpi(services), 5 + 25) + 4 * QFontMetrics(home->font()).lineSpacing();
    EXPECT_LT(lastLineBottom, tile->height() - 2) << "tile height " << tile->height();

    // A scan date of exactly 30000 counts as never.
    services.Settings().MainSettings->WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 30000);
    // SetMainButtons reads the settings again without a new window, so the changed date shows at
    // once.
    home->SetMainButtons();
    EXPECT_EQ(home->Statistics(ptRegFix), QStringLiteral("Last scan: never"));
}

// Large counts on the tiles carry the locale's separators, as the lists and the status lines do;
// the settings file keeps the plain numbers.
TEST_F(HomePageTest, TheScanTileGroupsTheThousandsOfItsCounts)
{
    const QLocale previous;
    // The default locale is set to US English so grouping uses commas. The shared_ptr owns
    // nothing, but its deleter still runs at scope exit and restores the previous default, even
    // when an ASSERT returns early.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::shared_ptr<void> restore(nullptr, [&](void*) { QLocale::setDefault(previous); });
    auto main = MakeMainWindow(services);
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    settings.WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 45000.5);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), 1734031);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"), 12345);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    const QStringList scan = home->Statistics(ptRegFix).split(QLatin1Char('\n'));
    ASSERT_EQ(scan.size(), 3);
    EXPECT_EQ(scan[1], QStringLiteral("Entries found: 1,734,031"));
    EXPECT_EQ(scan[2], QStringLiteral("Entries corrected: 12,345"));
    // The grouping is only in the displayed text; the setting still holds the plain integer.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), 0), 1734031);
}

TEST_F(HomePageTest, StatisticsTurnedOffInTheSettingsGoAtOnce)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(home->Statistics(ptRegFix).isEmpty());
    bool shown = false;
    // The queued call runs from the event loop that is running while BtnSettingsClick has the
    // dialog up. It finds the visible settings dialog, unticks statistics and presses OK; if no
    // dialog is visible, shown stays false and the ASSERT fails.
    QTimer::singleShot(0, [&] {
        TFormCVNSettings* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TFormCVNSettings*>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        shown = true;
        dialog->ChBoxShowStatistics->setChecked(false);
        dialog->BitBtnOKClick();
    });
    main->BtnSettingsClick(main.get());
    ASSERT_TRUE(shown);
    // The page types are iterated as ints and cast back, so each failure reports its number.
    for (int page : {int(ptRegFix), int(ptRegSearch), int(ptRegDefrag)})
        EXPECT_TRUE(home->Statistics(TPageType(page)).isEmpty()) << page;
}

TEST_F(HomePageTest, ATaskClickAsksTheMainWindowForThatPage)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home->TaskButton(ptRegFullRestore), Qt::LeftButton);
    // SelectedPage is set at once, but the page change runs later, so the test waits until it has
    // finished.
    EXPECT_EQ(home->SelectedPage, ptRegFullRestore);
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptRegFullRestore && !main->PageChangeRunning(); }));
    // Once another page is current, the home page object is gone.
    EXPECT_EQ(main->PageObject(ptHome), nullptr);
    TPageFrame* page = main->PageObject(ptRegFullRestore);
    ASSERT_NE(page, nullptr);
    const QImage shot = main->grab().toImage();
    shot.save(QDir::temp().filePath(QStringLiteral("corvenna-taskclick-test.png")));
    // The page closing itself leads back home.
    PostPageMessage(services, WM_CVN_CLOSEPAGE);
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptHome && main->PageObject(ptHome); }));
}

TEST_F(HomePageTest, TheHelpButtonOpensTheHelpMenuInTheLanguage)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->BitBtnHelp, nullptr);
    EXPECT_EQ(home->BitBtnHelp->text(), QStringLiteral("Help"));
    QTest::mouseClick(home->BitBtnHelp, Qt::LeftButton);
    // The help menu opens only once events have been processed, so the test waits until it is
    // visible.
    ASSERT_TRUE(WaitUntil([&] { return main->PMenuHelp()->isVisible(); }));
    QStringList captions;
    for (QAction* a : main->PMenuHelp()->actions()) {
        if (a->isVisible() && !a->isSeparator())
            captions << a->text();
    }
    // Captions keep their "&" hotkey markers; hidden actions and separators are skipped.
    EXPECT_EQ(captions, (QStringList{"&Help", "&About", "&Support", "Check for &updates", "&Website", "E&xit"}));
    main->PMenuHelp()->hide();
}

TEST_F(HomePageTest, ButtonsShareTheWidthOfTheFrame)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    main->resize(900, main->height());
    home->resize(800, home->height());
    // FrameResize lays the tiles out again for the new 800-pixel width without waiting for a
    // resize event.
    home->FrameResize();
    for (TPageType p : {ptRegFix, ptRegDefrag, ptRegSearch, ptRegCompare, ptRegManage, ptRegFullBackup,
                        ptRegFullRestore, ptRegSmallRestore})
        EXPECT_EQ(home->TaskButton(p)->width(), 368);
    // Tiles are 368 wide with 16-pixel gaps; the second column's tile starts at 2 * 16 + 368 + 16
    // = 416 within its parent.
    EXPECT_EQ(home->TaskButton(ptRegDefrag)->x(), 2 * 16 + 368 + 16);
}

// At 144 dpi (Qt scaling by 1.5) tiles start half-way into device pixels; each keeps its four
// borders all the same, inside the tile. The test pictures the page for a look.
TEST_F(HomePageTest, TilesKeepTheirFourBordersAt144Dpi)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    constexpr double kRatio = 1.5;
    // The image is 1.5 times the page size and carries a 1.5 ratio, so render paints as Qt scaling
    // at 144 dpi would. Setting the ratio back to 1 makes pixelColor take device pixels.
    QImage image((QSizeF(home->size()) * kRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(kRatio);
    image.fill(Qt::white);
    home->render(&image);
    image.setDevicePixelRatio(1);
    // Maps a logical edge to the first device pixel at or past it: 10 gives 15, 11 gives
    // ceil(16.5) = 17. The epsilon keeps an exact product from being pushed up to the next pixel.
    const auto device = [](int logical) { return int(std::ceil(logical * kRatio - 1e-9)); };
    int halfway = 0;
    for (TPageType p :
         {ptRegFix, ptRegDefrag, ptRegSearch, ptRegManage, ptRegFullBackup, ptRegFullRestore, ptRegSmallRestore}) {
        auto* tile = qobject_cast<TEZXPBtn*>(home->TaskButton(p));
        ASSERT_NE(tile, nullptr);
        const QRect g(tile->mapTo(home, QPoint(0, 0)), tile->size());
        // An odd logical coordinate times 1.5 ends in .5, so such tiles start half-way into a
        // device pixel; at least one is expected.
        halfway += (g.left() % 2 != 0 || g.top() % 2 != 0) ? 1 : 0;
        const int left = device(g.left());
        const int top = device(g.top());
        // The first device pixel past the right edge minus one is the last pixel inside: left 11
        // with width 100 gives 167 - 1 = 166.
        const int right = device(g.left() + g.width()) - 1;
        const int bottom = device(g.top() + g.height()) - 1;
        const int midX = (left + right) / 2;
        const int midY = (top + bottom) / 2;
        // Either border colour counts, because the tile holding focus draws its focus border in
        // place of the line border.
        const auto border = [&](int x, int y) {
            const TColor c = QColorToColor(image.pixelColor(x, y));
            return c == ColorToRGB(tile->ColorLineBorder()) || c == ColorToRGB(tile->ColorFocusBorder());
        };
        EXPECT_TRUE(border(midX, top)) << tile->objectName().toStdString() << " top";
        EXPECT_TRUE(border(left, midY)) << tile->objectName().toStdString() << " left";
        EXPECT_TRUE(border(midX, bottom)) << tile->objectName().toStdString() << " bottom";
        EXPECT_TRUE(border(right, midY)) << tile->objectName().toStdString() << " right";
    }
    EXPECT_GT(halfway, 0) << "some tile starts half-way into a device pixel";
    EXPECT_TRUE(image.save(QDir::temp().filePath(QStringLiteral("corvenna-home-144.png"))));
}

TEST_F(HomePageTest, SizesAreScaledOnceForTheWindowsDpi)
{
    // Qt's own high-dpi scaling works in device-independent pixels and the window's dpi query
    // answers relative to them; the page and the buttons then scale their 96-dpi sizes once each.
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        // The stubbed query answers the given dpi for every window; the empty function at the end
        // removes the stub.
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
        auto main = MakeMainWindow(services);
        TCVN_home* home = ShowHome(*main);
        ASSERT_NE(home, nullptr);
        TEZXPBtn* button = qobject_cast<TEZXPBtn*>(home->TaskButton(ptRegFullRestore));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->height(), ScaleDpi(dpi, 85));
        // The button keeps its 96-dpi margin of 10 and scales it when it draws.
        EXPECT_EQ(button->Margin(), 10) << "the button is given its 96-dpi margin";
        // A plain red glyph shows where the button puts it: the margin, scaled once.
        services.Shell().hImageListTask48.clear();
        QPixmap red(48, 48);
        red.fill(Qt::red);
        for (int i = 0; i < 8; ++i)
            services.Shell().hImageListTask48.append(QIcon(red));
        home->SetButtonImages();
        const QImage shot = button->grab().toImage();
        const int y = shot.height() / 2;
        int first = -1;
        // Scans the middle row from the left for the first clearly red pixel; first stays -1 if
        // none is found.
        for (int x = 0; x < shot.width() && first < 0; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                first = x;
        }
        const int margin = ScaleDpi(dpi, 10);
        EXPECT_GE(first, margin);
        // Up to 2 pixels past the scaled margin are allowed; a glyph further right means the
        // margin was scaled a second time.
        EXPECT_LE(first, margin + 2) << "the glyph's margin was scaled twice";
        main.reset();
    }
    InitDpiFunctions({});
}

TEST_F(ShellTest, BelowOneMegabyteTheHomePageGivesSizesInKilobytes)
{
    auto main = MakeMainWindow(services); // the language
    struct TCase
    {
        std::int64_t Bytes;
        const char* Text;
    };
    // Zero reads "0 MB". Below 1 MB sizes round up to whole kilobytes: 1 byte gives 1 KB, 7 * 1024
    // + 1 gives 8 KB, 1 MB - 1 gives 1,024 KB. From exactly 1 MB on, sizes are in MB.
    const TCase cases[] = {
        {0, "Size: 0 MB"},
        {1, "Size: 1 KB"},
        {7 * 1024, "Size: 7 KB"},
        {7 * 1024 + 1, "Size: 8 KB"},
        {(1 << 20) - 1, "Size: 1,024 KB"},
        {1 << 20, "Size: 1 MB"},
        {3 << 20, "Size: 3 MB"},
    };
    for (const TCase& c : cases) {
        const QString text = HomeSizeText(services, 404, c.Bytes);
        // The thousands separator follows the locale.
        EXPECT_EQ(QString(text).remove(QLatin1Char(',')).remove(QLatin1Char('.')).remove(QChar(0xA0)),
                  QString::fromLatin1(c.Text).remove(QLatin1Char(',')))
            << c.Bytes;
    }
}

TEST_F(HomePageTest, TilesTabInReadingOrderAndEnterOpensTheFocusedOne)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    // On activation the keyboard focus starts on the first tile.
    ASSERT_TRUE(home->TaskButton(ptRegFix)->hasFocus()) << "the keyboard starts on the first tile";
    QStringList order;
    // Ten Tab presses record eight tiles, then the settings and help buttons; the eleventh focus,
    // checked below, is the first tile again.
    for (int i = 0; i < 10; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{"EZXPBtnCheckForErrors", "EZXPBtnRegDefrag", "EZXPBtnRegRestoreSmall",
                                  "EZXPBtnSearchForStrings", "EZXPBtnRegBackupFull", "EZXPBtnSnapshot",
                                  "EZXPBtnRegRestoreFull", "EZXPBtnManageRegistry", "BtnSettings", "BitBtnHelp"}));
    EXPECT_EQ(QApplication::focusWidget(), home->TaskButton(ptRegFix)) << "Tab goes round";

    home->TaskButton(ptRegSearch)->setFocus();
    QTest::keyClick(home->TaskButton(ptRegSearch), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptRegSearch && !main->PageChangeRunning(); }));
}

// The arrow keys go to the tile that lies that way: Down to the one below in the same column, Right
// to the one beside it (they went through the tiles in reading order, Down from the first tile to
// the one beside it); at the edge the focus stays.
TEST_F(HomePageTest, ArrowKeysGoToTheTileThatLiesThatWay)
{
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    // Each case sets focus on From, presses Key and expects focus on To; where From equals To the
    // key points off the grid's edge and focus stays.
    const struct
    {
        TPageType From;
        Qt::Key Key;
        TPageType To;
    } cases[] = {
        {ptRegFix, Qt::Key_Down, ptRegSmallRestore},
        {ptRegSmallRestore, Qt::Key_Down, ptRegFullBackup},
        {ptRegFullBackup, Qt::Key_Down, ptRegFullRestore},
        {ptRegFullRestore, Qt::Key_Down, ptRegFullRestore},
        {ptRegFullRestore, Qt::Key_Right, ptRegManage},
        {ptRegManage, Qt::Key_Up, ptRegCompare},
        {ptRegCompare, Qt::Key_Up, ptRegSearch},
        {ptRegSearch, Qt::Key_Up, ptRegDefrag},
        {ptRegDefrag, Qt::Key_Left, ptRegFix},
        {ptRegFix, Qt::Key_Up, ptRegFix},
        {ptRegFix, Qt::Key_Left, ptRegFix},
        {ptRegSmallRestore, Qt::Key_Right, ptRegSearch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(home->TaskButton(c.From)->objectName().toStdString() + " " + std::to_string(int(c.Key)));
        home->TaskButton(c.From)->setFocus();
        QTest::keyClick(home->TaskButton(c.From), c.Key);
        EXPECT_EQ(QApplication::focusWidget(), home->TaskButton(c.To));
        EXPECT_EQ(main->CurrentPage(), ptHome) << "an arrow opens nothing";
    }
}

TEST_F(HomePageTest, ATileOfAPageNotBuiltLooksUnavailableAndSaysSo)
{
    // The page row stays registered but has no maker, so its page cannot be built.
    services.Pages().SetMaker(ptRegCompare, nullptr); // the row is there, its page is not
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    QAbstractButton* tile = home->TaskButton(ptRegCompare);
    EXPECT_FALSE(tile->isEnabled());
    // The disabled tile shows the not-built text both as its statistics and as its tooltip.
    EXPECT_EQ(home->Statistics(ptRegCompare), LangI(services, kPageNotBuiltText));
    EXPECT_EQ(tile->toolTip(), LangI(services, kPageNotBuiltText));
    EXPECT_TRUE(home->TaskButton(ptRegSearch)->isEnabled());
    QTest::mouseClick(tile, Qt::LeftButton);
    // Events are processed so a page change, if one had been asked for, would have happened before
    // the check.
    Pump();
    EXPECT_EQ(main->CurrentPage(), ptHome);
    // A page that arrives later makes the tile available again.
    services.Pages().SetMaker(ptRegCompare,
                              [](TCvnServices& pageServices) { return new TRecPage(pageServices, ptRegCompare); });
    // After a maker is set, SetMainButtons reads the registry again and enables the tile.
    home->SetMainButtons();
    EXPECT_TRUE(tile->isEnabled());
}

TEST_F(HomePageTest, ATileStandsWhereItsRowPutsItAndShowsTheRowsSummary)
{
    // The plug-in tile moved to the maintenance group's second row, with a summary of its own.
    TPageRow row = services.Pages().Row(ptRegManage);
    row.Tile = {.Group = THomeGroup::hgMaintenance, .Order = 2};
    row.Summary = [](TCvnServices&, const TLastRun&) {
        TTileSummary s;
        s.Lines[0] = QStringLiteral("Own line");
        // The summary's statistics text is what Statistics returns for the tile.
        s.Statistics = s.Lines[0];
        return s;
    };
    services.Pages().Register(row);
    auto main = MakeMainWindow(services);
    TCVN_home* home = ShowHome(*main);
    ASSERT_NE(home, nullptr);
    QAbstractButton* tile = home->TaskButton(ptRegManage);
    QAbstractButton* first = home->TaskButton(ptRegFix);
    EXPECT_EQ(tile->parentWidget()->objectName(), QStringLiteral("PanelMaintenance"));
    EXPECT_EQ(tile->x(), first->x()) << "the second row starts on the left";
    EXPECT_GT(tile->y(), first->geometry().bottom());
    EXPECT_GT(home->findChild<QWidget*>(QStringLiteral("PanelBackup"))->y(), tile->geometry().bottom())
        << "the columns stand below the grown group";
    EXPECT_EQ(home->Statistics(ptRegManage), QStringLiteral("Own line"));
    // Tab reads the new row before the columns.
    EXPECT_EQ(home->TaskButton(ptRegDefrag)->nextInFocusChain(), tile);
    EXPECT_EQ(tile->nextInFocusChain(), home->TaskButton(ptRegSmallRestore));
}

} // namespace
} // namespace cvn::test
