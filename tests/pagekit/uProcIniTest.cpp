#include "pagekit/uProcIni.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "shell/uShellTestKit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace cvn::test {
namespace {

TEST_F(ShellTest, PlacementIsRestoredWithinTheDesktop)
{
    auto main = MakeMainWindow(services);
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    const QRect desk = QGuiApplication::primaryScreen()->geometry();

    QWidget form;
    form.setGeometry(100, 80, 300, 200);
    procini_SaveIniForm(s, form, QStringLiteral("Test"));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Test"), QStringLiteral("FormLeft"), 0), 100);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Test"), QStringLiteral("FormWidth"), 0), 300);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Test"), QStringLiteral("FormWindowState"), -1), 0);

    // A left of -50 and a width larger than the whole desktop are ignored; a minimised state opens
    // normal.
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormLeft"), -50);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormTop"), 20);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWidth"), desk.width() + 500);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormHeight"), 150);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWindowState"), 1);
    QWidget other;
    other.setGeometry(30, 40, 320, 240);
    procini_LoadIniForm(s, other, QStringLiteral("Test"));
    EXPECT_EQ(other.x(), 30);
    EXPECT_EQ(other.y(), 20);
    EXPECT_EQ(other.width(), 320);
    EXPECT_EQ(other.height(), 150);
    EXPECT_FALSE(other.windowState() & Qt::WindowMinimized);

    // 300 pixels beyond the right edge of the only monitor: moved left until it fits.
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormLeft"), desk.right() + 1 - 200 + 300);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWidth"), 200);
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWindowState"), 0);
    QWidget third;
    third.setGeometry(0, 0, 100, 100);
    procini_LoadIniForm(s, third, QStringLiteral("Test"));
    EXPECT_EQ(third.geometry().right(), desk.right());
}

TEST_F(ShellTest, AFixedSizeDialogKeepsItsSize)
{
    auto main = MakeMainWindow(services);
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    s.WriteInteger(QStringLiteral("Fixed"), QStringLiteral("FormWidth"), 500);
    s.WriteInteger(QStringLiteral("Fixed"), QStringLiteral("FormHeight"), 400);
    QWidget dialog;
    dialog.setFixedSize(200, 100);
    procini_LoadIniForm(s, dialog, QStringLiteral("Fixed"));
    EXPECT_EQ(dialog.size(), QSize(200, 100));
}

TEST_F(ShellTest, AMaximisedFormComesBackMaximised)
{
    auto main = MakeMainWindow(services);
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWindowState"), 2);
    QWidget form;
    procini_LoadIniForm(s, form, QStringLiteral("Test"));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

// "/fullscreen" (or a stored maximised state) shows the form maximised, whatever state was
// stored; its normal placement stays the stored one and is what the next save writes.
TEST_F(ShellTest, FullScreenShowsTheFormMaximisedOverTheWorkArea)
{
    auto main = MakeMainWindow(services);
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    const QRect work = procini_UsableWorkArea(QGuiApplication::primaryScreen());
    const struct
    {
        const char* Name;
        int StoredState;
        bool FullScreen;
        bool Maximised;
    } cases[] = {
        {"/fullscreen over a normal state", 0, true, true},
        {"/fullscreen over a minimised state", 1, true, true},
        {"/fullscreen over a maximised state", 2, true, true},
        {"a stored maximised state", 2, false, true},
        {"a stored normal state", 0, false, false},
    };
    for (const auto& c : cases) {
        s.WriteInteger(QStringLiteral("Full"), QStringLiteral("FormLeft"), 40);
        s.WriteInteger(QStringLiteral("Full"), QStringLiteral("FormTop"), 30);
        s.WriteInteger(QStringLiteral("Full"), QStringLiteral("FormWidth"), 420);
        s.WriteInteger(QStringLiteral("Full"), QStringLiteral("FormHeight"), 310);
        s.WriteInteger(QStringLiteral("Full"), QStringLiteral("FormWindowState"), c.StoredState);
        QWidget form;
        form.setGeometry(10, 10, 200, 100);
        procini_LoadIniForm(s, form, QStringLiteral("Full"), c.FullScreen);
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(form.isMaximized(), c.Maximised) << c.Name;
        if (c.Maximised)
            EXPECT_EQ(form.frameGeometry(), work) << c.Name;
        else
            EXPECT_EQ(form.geometry(), QRect(40, 30, 420, 310)) << c.Name;
        EXPECT_EQ(form.normalGeometry(), QRect(40, 30, 420, 310)) << c.Name;
        procini_SaveIniForm(s, form, QStringLiteral("Full"));
        EXPECT_EQ(s.ReadInteger(QStringLiteral("Full"), QStringLiteral("FormWindowState"), -1), c.Maximised ? 2 : 0)
            << c.Name;
        EXPECT_EQ(s.ReadInteger(QStringLiteral("Full"), QStringLiteral("FormWidth"), 0), 420) << c.Name;
        EXPECT_EQ(s.ReadInteger(QStringLiteral("Full"), QStringLiteral("FormLeft"), 0), 40) << c.Name;
    }
}

// A screen of 1000 device pixels at 144 dpi (Qt scaling by 1.5) reports 667 device-independent
// pixels, rounded: a window that high would end a device row below the screen.
TEST(ProcIniFit, UsableLengthsFitTheScreensDevicePixels)
{
    const struct
    {
        int Reported;
        double Ratio;
        int Usable;
    } cases[] = {{667, 1.5, 666},   {666, 1.5, 666}, {1067, 1.5, 1066}, {800, 1.25, 800},
                 {1000, 1.0, 1000}, {540, 2.0, 540}, {0, 1.5, 0}};
    for (const auto& c : cases) {
        const int usable = procini_UsableLength(c.Reported, c.Ratio);
        EXPECT_EQ(usable, c.Usable) << c.Reported << " at " << c.Ratio;
        // The fewest device pixels the rounded length can stand for (exact at a whole ratio).
        const double device =
            c.Ratio == std::round(c.Ratio) ? c.Reported * c.Ratio : std::ceil((c.Reported - 0.5) * c.Ratio);
        EXPECT_LE(usable * c.Ratio, device) << c.Reported << " at " << c.Ratio;
    }
}

TEST(ProcIniFit, AFrameIsPulledAndShrunkIntoTheWorkArea)
{
    // The 1500 x 1000 screen at 1.5: 1000 x 667 reported, 1000 x 666 usable.
    const QRect work(QPoint(0, 0), QPoint(procini_UsableLength(1000, 1.5) - 1, procini_UsableLength(667, 1.5) - 1));
    const QSize minimum(300, 200);
    // Taller than the screen: shrunk to it, its frame ending on the last device row.
    QRect r = procini_FitFrameToWork(QRect(20, 10, 900, 667), work, true, minimum);
    EXPECT_EQ(r, QRect(20, 0, 900, 666));
    EXPECT_LE((r.bottom() + 1) * 1.5, 1000.0);
    // Past the right and bottom edges: moved in, its size kept.
    r = procini_FitFrameToWork(QRect(400, 300, 850, 580), work, true, minimum);
    EXPECT_EQ(r, QRect(150, 86, 850, 580));
    // A fixed size larger than the screen keeps its size and shows its top-left corner.
    r = procini_FitFrameToWork(QRect(-50, -40, 1200, 700), work, false, minimum);
    EXPECT_EQ(r, QRect(0, 0, 1200, 700));
    // Never below the smallest frame of the form.
    r = procini_FitFrameToWork(QRect(0, 0, 900, 900), work, true, QSize(300, 800));
    EXPECT_EQ(r.height(), 800);
}

TEST_F(ShellTest, AWindowTallerThanItsScreenIsFittedToIt)
{
    auto main = MakeMainWindow(services);
    const QRect area = procini_UsableMonitorArea(QGuiApplication::primaryScreen());
    ASSERT_FALSE(area.isEmpty());
    EXPECT_TRUE(area.contains(procini_UsableWorkArea(QGuiApplication::primaryScreen())));
    QWidget form;
    form.setGeometry(area.left() + 10, area.top() + 10, area.width() / 2, area.height() + 1);
    procini_FitFormToMonitor(form);
    const QRect frame = form.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "frame bottom " << frame.bottom() << " in " << area.bottom();
    EXPECT_EQ(form.width(), area.width() / 2);
}

} // namespace
} // namespace cvn::test
