// The main window's size across starts and page visits: stored as it was, never grown by the
// program itself, and never below the size at which every page is usable.

#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uProcIni.h"
#include "shell/uShellTestKit.h"
#include "shell/ucvn.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <cstdlib>

namespace cvn::test {
namespace {

using enum TPageType;

QSize StoredSize(TCvnServices& services)
{
    TNTSettingsStorageW ini(services.Settings().wsIniFile, TStorageKind::skIniFile);
    return {ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FormWidth"), 0),
            ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FormHeight"), 0)};
}

void StoreSize(TCvnServices& services, QSize size)
{
    auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormWidth"), size.width());
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormHeight"), size.height());
    ini->UpdateFile();
}

/// One start of the program: the home page, a visit to another page and back, then the close.
/// Returns the size the window had while it was shown.
QSize OneStart(TCvnServices& services)
{
    auto main = MakeMainWindow(services);
    main->show();
    EXPECT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    const QSize shown = main->size();
    main->ShowChildForm(ptRegCompare);
    main->ShowChildForm(ptHome);
    Pump();
    EXPECT_EQ(main->size(), shown) << "a return to the home page keeps the size";
    EXPECT_TRUE(main->close());
    return shown;
}

class WindowSizeTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        UseRecordingPagesBesideTheHomePage();
        // The tiles without their summaries: their width would depend on the test's folders.
        auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
        ini->WriteBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), false);
        ini->UpdateFile();
    }
};

TEST_F(WindowSizeTest, FiveStartsKeepTheStoredSize)
{
    struct TCase
    {
        const char* Name;
        QSize Stored; ///< empty: the first start
    };
    const TCase cases[] = {{"first start", {}}, {"a size the user chose", {760, 540}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Stored.isEmpty())
            StoreSize(services, c.Stored);
        const QSize first = OneStart(services);
        if (!c.Stored.isEmpty()) {
            EXPECT_EQ(first, c.Stored);
        }
        EXPECT_EQ(StoredSize(services), first);
        for (int run = 2; run <= 5; ++run) {
            EXPECT_EQ(OneStart(services), first) << "start " << run;
            EXPECT_EQ(StoredSize(services), first) << "start " << run;
        }
    }
}

TEST_F(WindowSizeTest, ATooSmallSizeGrowsToTheUsableMinimumOnceAndStaysThere)
{
    StoreSize(services, {200, 120});
    const QSize first = OneStart(services);
    const QSize floor = TCVN_main::MinimumClientSize();
    EXPECT_GE(first.width(), floor.width());
    EXPECT_GE(first.height(), floor.height());
    for (int run = 2; run <= 3; ++run)
        EXPECT_EQ(OneStart(services), first) << "start " << run;
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

std::string Text(const QRect& r)
{
    return QStringLiteral("%1 x %2 at %3, %4").arg(r.width()).arg(r.height()).arg(r.left()).arg(r.top()).toStdString();
}

// Where the window opens: without a stored place centred on the screen's usable area, at any
// scale, never past an edge; a stored place kept, moved onto the area where it lies off it; a size
// kept within the area.
TEST(MainWindowPlaceTest, CentredWithoutAStoredPlaceAndAlwaysOnTheScreen)
{
    struct TCase
    {
        const char* Name;
        QRect Window;
        QMargins Frame;
        QRect Work;
        bool Stored;
        QRect Expected;
    };
    const TCase cases[] = {
        {"first start on 1600 x 1000", {470, 263, 850, 580}, {}, {0, 0, 1600, 1000}, false, {375, 210, 850, 580}},
        {"first start at 144 dpi on 1920 x 1200",
         {470, 263, 850, 580},
         {},
         {0, 0, 1280, 800},
         false,
         {215, 110, 850, 580}},
        {"first start at 144 dpi on 1600 x 900",
         {470, 263, 850, 580},
         {},
         {0, 0, 1067, 600},
         false,
         {108, 10, 850, 580}},
        {"first start on a screen narrower than the window",
         {0, 0, 850, 580},
         {},
         {0, 0, 800, 600},
         false,
         {0, 10, 800, 580}},
        {"first start beside a panel, with a frame",
         {0, 0, 850, 580},
         {1, 30, 1, 1},
         {0, 30, 1600, 970},
         false,
         {375, 239, 850, 580}},
        {"a stored place on the screen", {100, 50, 850, 580}, {}, {0, 0, 1600, 1000}, true, {100, 50, 850, 580}},
        {"a stored place past the right and bottom edges",
         {1200, 600, 850, 580},
         {},
         {0, 0, 1600, 1000},
         true,
         {750, 420, 850, 580}},
        {"a stored place left of and above the screen",
         {-500, -40, 850, 580},
         {},
         {0, 0, 1600, 1000},
         true,
         {0, 0, 850, 580}},
        {"a stored width wider than the screen", {0, 0, 1920, 870}, {}, {0, 0, 1600, 900}, true, {0, 0, 1600, 870}},
        {"a second screen on the right", {1700, 100, 850, 580}, {}, {1600, 0, 1280, 1024}, true, {1700, 100, 850, 580}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QRect r = MainWindowPlace(c.Window, c.Frame, c.Work, c.Stored);
        EXPECT_EQ(r, c.Expected) << Text(r);
        EXPECT_TRUE(c.Work.contains(r.marginsAdded(c.Frame))) << "past an edge";
    }
}

/// The frame of the window shown now lies within the usable area of its screen, centred on it
/// when `centred` (a pixel of rounding either way).
void ExpectOnTheScreen(const TCVN_main& main, bool centred)
{
    const QRect work = procini_UsableWorkArea(main.screen());
    const QRect frame = main.frameGeometry();
    EXPECT_TRUE(work.contains(frame)) << "the window " << Text(frame) << " is not within " << Text(work);
    if (centred) {
        EXPECT_LE(std::abs((frame.left() - work.left()) - (work.right() - frame.right())), 1)
            << Text(frame) << " in " << Text(work);
        EXPECT_LE(std::abs((frame.top() - work.top()) - (work.bottom() - frame.bottom())), 1)
            << Text(frame) << " in " << Text(work);
    }
}

// At 96 and 144 dpi: the first start opens centred on the screen's usable area and within it; a
// width stored wider than the screen opens within it; a place stored off the screen comes back on
// it, and a place the user chose is kept.
TEST_F(WindowSizeTest, TheWindowOpensCentredAndWithinTheScreen)
{
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
        const auto restoreDpi = qScopeGuard([] { InitDpiFunctions(nullptr); });
        {
            // No place stored: the window's first start.
            auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
            ini->EraseSection(QStringLiteral("Main"));
            ini->WriteBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), false);
            ini->UpdateFile();
        }
        {
            SCOPED_TRACE("first start");
            auto main = MakeMainWindow(services);
            main->show();
            ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
            Pump();
            ExpectOnTheScreen(*main, true);
            EXPECT_TRUE(main->close());
        }
        const QRect work = procini_UsableWorkArea(QGuiApplication::primaryScreen());
        struct TCase
        {
            const char* Name;
            QPoint Place;
            QSize Size;
            bool Kept; ///< the place comes back as stored
        };
        const TCase cases[] = {
            {"wider than the screen", {0, 0}, {UnscaleDpi(dpi, work.width() + 700), 500}, false},
            {"off the screen", {work.right() + 300, work.bottom() + 200}, {600, 400}, false},
            {"a place the user chose", {20, 30}, {760, 540}, dpi == 96},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            {
                auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
                ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormLeft"), c.Place.x());
                ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormTop"), c.Place.y());
                ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormWidth"), c.Size.width());
                ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormHeight"), c.Size.height());
                ini->UpdateFile();
            }
            auto main = MakeMainWindow(services);
            main->show();
            ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
            Pump();
            ExpectOnTheScreen(*main, false);
            if (c.Kept) {
                EXPECT_EQ(main->geometry().topLeft(), c.Place) << Text(main->geometry());
            }
            EXPECT_TRUE(main->close());
        }
    }
}

// A long folder that the full backups accept, shown on the home page at 96 and 144 dpi: the
// window is as wide as with a short folder, the tile shows the folder shortened in its middle, and
// its tool tip holds it whole.
TEST_F(WindowSizeTest, ALongBackupFolderOnTheHomePageWidensNothing)
{
    const QString folder = QStringLiteral("C:\\") + QString(250, QLatin1Char('x'));
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
        const auto restoreDpi = qScopeGuard([] { InitDpiFunctions(nullptr); });
        QSize widths[2];
        for (const bool longFolder : {false, true}) {
            SCOPED_TRACE(longFolder ? "the long folder" : "a short folder");
            {
                auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
                ini->WriteBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), true);
                ini->WriteString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"),
                                 longFolder ? folder : QStringLiteral("C:\\B"));
                ini->UpdateFile();
            }
            StoreSize(services, {760, 540});
            auto main = MakeMainWindow(services);
            main->show();
            ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
            Pump();
            widths[longFolder] = main->size();
            ExpectOnTheScreen(*main, false);
            auto* home = qobject_cast<TCVN_home*>(main->PageObject(ptHome));
            ASSERT_NE(home, nullptr);
            if (longFolder) {
                EXPECT_EQ(widths[1], widths[0]) << "the window was widened";
                QAbstractButton* tile = home->TaskButton(ptRegFullBackup);
                ASSERT_NE(tile, nullptr);
                EXPECT_TRUE(tile->toolTip().contains(folder)) << "the tool tip holds the whole folder";
                const THomeTask* task = nullptr;
                for (const THomeTask& t : home->Tasks)
                    if (t.Page == ptRegFullBackup)
                        task = &t;
                ASSERT_NE(task, nullptr);
                const QFontMetrics fm(home->font());
                const QString drawn = home->ShownStatistics(*task, fm, home->TileTextWidth(*task));
                EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
                for (const QString& line : drawn.split(QLatin1Char('\n')))
                    EXPECT_LE(fm.horizontalAdvance(line), tile->width()) << line.toStdString();
                EXPECT_TRUE(main->grab().save(
                    QDir(QDir::tempPath()).filePath(QStringLiteral("corvenna-home-long-folder-%1dpi.png").arg(dpi))));
            }
            EXPECT_TRUE(main->close());
        }
    }
}

} // namespace
} // namespace cvn::test
