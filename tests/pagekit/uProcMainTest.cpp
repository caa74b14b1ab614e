/*
 * Tests the main shell helpers: loading icons into the button and task image lists, placeholder
 * icons and their scaling by device pixel ratio, the backup path and date helpers, agent notices,
 * the wizard step strip, plugin counting and the busy-pass counter. Most tests run in the
 * ShellTest fixture, and its services object is handed to each procmain call, so the icon lists
 * and the pass count belong to that object. Every test that fills the image lists with
 * procmain_LoadIcons empties them again with procmain_FreeIcons before it ends.
 */
#include "pagekit/uProcMain.h"

#include "controls/uCanvas.h"
#include "controls/uIconList.h"
#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uPlugHandler_Model.h"
#include "platform/uWinFiles.h"
#include "shell/uShellTestKit.h"
#include "support/uAgentServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace cvn::test {
namespace {

// Writes bytes to the host file behind a Windows-style path, creating or truncating it, so the
// code under test can read the file through its own path functions.
void WriteHost(const QString& winPath, const QByteArray& bytes)
{
    // Only an existing path has a host path: the folder's, then the name.
    QFile f(WinPathToHostPath(ExtractFilePathW(winPath)) + QLatin1Char('/') + ExtractFileNameW(winPath));
    // An ASSERT inside a void helper returns only from the helper, so a failed open skips the
    // write while the calling test goes on with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(ShellTest, NoCategoryWearsTheHelpButtonsIcon)
{
    // A category icon the same as the help button's reads as a help link.
    const QImage help = procmain_LoadIcon(QStringLiteral("BTN24"), 16).pixmap(16, 16).toImage();
    for (int i = 1; i <= 16; ++i) {
        const QIcon icon = procmain_LoadIcon(QStringLiteral("CAT%1").arg(i), 16);
        // A placeholder would also differ from the help image, so it is ruled out on its own
        // first.
        EXPECT_FALSE(procmain_IconIsPlaceholder(icon)) << "CAT" << i;
        EXPECT_NE(icon.pixmap(16, 16).toImage(), help) << "CAT" << i;
    }
}

TEST_F(ShellTest, MissingIconsArePlaceholdersAndKeepTheirIndex)
{
    procmain_LoadIcons(services);
    // Slots are filled even where the theme lacks an image, so each icon stays at the index its
    // callers use: kBtnIconCount button slots and eight task slots.
    ASSERT_EQ(hImageListBtn20(services).size(), kBtnIconCount);
    ASSERT_EQ(hImageListTask48(services).size(), 8);
    EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20(services)[24])) << "the help icon comes from the theme";
    EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20(services)[84])) << "the settings icon comes from the theme";
    // Every button icon a page or dialog asks for comes from the theme; 30 to 38 are asked for by none.
    for (const int first :
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 39, 42, 45, 48, 51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90})
        for (int i = first; i < first + 3; ++i)
            EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20(services)[i])) << "button icon " << i;
    // Index 30 lies in the range 30 to 38 that nothing asks for, so it is a placeholder that still
    // holds its slot.
    EXPECT_TRUE(procmain_IconIsPlaceholder(hImageListBtn20(services)[30]));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListTask48(services)[i])) << kTaskIconNames[i];
    // An unknown name gives a placeholder drawn at the requested size, not a null icon.
    const QImage img = procmain_LoadIcon(QStringLiteral("NoSuchIcon"), 20).pixmap(20, 20).toImage();
    EXPECT_EQ(img.size(), QSize(20, 20));
    // Pixel (10, 1) is near the top edge at mid-width of the 20-pixel image; a non-zero alpha
    // there shows that something was painted.
    EXPECT_NE(img.pixelColor(10, 1).alpha(), 0) << "a placeholder is drawn, not left empty";
    procmain_FreeIcons(services);
    // Freeing leaves the button list empty, not full of null icons.
    EXPECT_TRUE(hImageListBtn20(services).isEmpty());
}

// At 144 dpi (Qt scaling by 1.5) a 16-pixel list icon is drawn 24 device pixels wide from its own
// drawing, a 48-pixel task icon 72 wide: none stays at its 96-dpi size and none is enlarged. The
// test pictures the list and task icons at 96 and 144 dpi for a look.
TEST_F(ShellTest, IconsAreDrawnForTheScreensDotsPerInch)
{
    const struct
    {
        const char* Name;
        int Size;
    } cases[] = {{"CAT1", 16}, {"RSK1", 16}, {"BTN24", 20}, {"A1SCAN", 48}, {"NoSuchIcon", 16}};
    for (const auto& c : cases) {
        const QIcon icon = procmain_LoadIcon(QString::fromLatin1(c.Name), c.Size);
        // At ratio 1.0 the pixmap has exactly the logical size.
        EXPECT_EQ(icon.pixmap(QSize(c.Size, c.Size), 1.0).size(), QSize(c.Size, c.Size)) << c.Name;
        const QPixmap at144 = icon.pixmap(QSize(c.Size, c.Size), 1.5);
        // Integer math gives the device sizes: 16 * 3 / 2 = 24, 20 * 3 / 2 = 30, 48 * 3 / 2 = 72.
        // The recorded ratio lets painters treat the pixmap as its logical size.
        EXPECT_EQ(at144.size(), QSize(c.Size * 3 / 2, c.Size * 3 / 2)) << c.Name;
        EXPECT_EQ(at144.devicePixelRatio(), 1.5) << c.Name;
    }
    EXPECT_TRUE(procmain_IconIsPlaceholder(procmain_LoadIcon(QStringLiteral("NoSuchIcon"), 16)));
    EXPECT_FALSE(procmain_IconIsPlaceholder(procmain_LoadIcon(QStringLiteral("CAT1"), 16)));

    // The category icons as a list draws them, and the task icons, at both dpi.
    TIconList list(16, 16);
    // Icons are added in order, so list index i holds CAT(i+1), and each one is drawn 24 logical
    // pixels right of the one before.
    for (int n = 1; n <= 16; ++n)
        list.Add(procmain_LoadIcon(QStringLiteral("CAT%1").arg(n), 16));
    procmain_LoadIcons(services);
    for (const double ratio : {1.0, 1.5}) {
        // The image is sized in device pixels for eight task icons at 52-pixel steps by 80 rows:
        // 416 by 80 at 1.0, 624 by 120 at 1.5. Setting the ratio lets the drawing below use
        // logical coordinates.
        QImage image(QSize(int(8 * 52 * ratio), int(80 * ratio)), QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        TCanvas canvas(&painter);
        for (int i = 0; i < list.Count(); ++i)
            list.Draw(canvas, 4 + i * 24, 4, i);
        for (int i = 0; i < hImageListTask48(services).size(); ++i)
            hImageListTask48(services)[i].paint(&painter, QRect(4 + i * 52, 28, 48, 48));
        painter.end();
        // The first list icon reaches beyond its 96-dpi size in device pixels at 144 dpi.
        int right = 0;
        const QImage device = image.copy();
        // Only the first 24 by 24 logical cell is scanned, so the rightmost non-white column
        // belongs to the first list icon, drawn from x 4.
        for (int y = 0; y < int(24 * ratio); ++y)
            for (int x = 0; x < int(24 * ratio); ++x)
                if (device.pixelColor(x, y) != QColor(Qt::white))
                    right = std::max(right, x + 1);
        // At 1.0 the bound is 4 + 12 = 16. At 1.5 it is 6 + 17 = 23, beyond the 22 that a
        // 16-device-pixel drawing starting at x 6 would reach, so only an icon drawn wider passes.
        EXPECT_GT(right, int(4 * ratio) + (ratio > 1 ? 17 : 12)) << ratio;
        // Pictures go to the folder named by CVN_TEST_PNG_DIR, or to a folder under the system
        // temp path, as icons-96dpi.png and icons-144dpi.png.
        QString folder = qEnvironmentVariable("CVN_TEST_PNG_DIR");
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/cvn-test-png");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/icons-%1dpi.png").arg(int(96 * ratio))));
    }
    procmain_FreeIcons(services);
}

TEST_F(ShellTest, LoadingTheIconsAgainReplacesEveryImage)
{
    procmain_LoadIcons(services);
    procmain_LoadIcons(services);
    EXPECT_EQ(hImageListBtn20(services).size(), kBtnIconCount) << "the first images are removed, not kept in front";
    EXPECT_EQ(hImageListTask48(services).size(), 8);
    QList<QIcon> list{procmain_LoadIcon(QStringLiteral("BTN1"), 20), QIcon()};
    // The list holds a real icon and a null one, and both are removed.
    ImageListRemoveAll(list);
    EXPECT_TRUE(list.isEmpty());
    ImageListRemoveAll(list); // an empty list stays empty
    EXPECT_TRUE(list.isEmpty());
    procmain_FreeIcons(services);
}

TEST_F(ShellTest, BackupFolderAndDateHelpers)
{
    QString kept = QStringLiteral("X:\\nowhere\\");
    // A non-empty path is passed by reference and left as given.
    procmain_SetInitBackupPath(services, kept);
    EXPECT_EQ(kept, QStringLiteral("X:\\nowhere\\")) << "a given path stays, even a missing one";

    auto main = MakeMainWindow(services);
    QString empty;
    // An empty path is filled with a default that ends in CVN_Backups and a backslash.
    procmain_SetInitBackupPath(services, empty);
    EXPECT_TRUE(empty.endsWith(QStringLiteral("CVN_Backups\\"))) << empty.toStdString();
    // An empty path cannot be created; the filled-in default can.
    EXPECT_FALSE(procmain_CreateBackupDir(QString()));
    EXPECT_TRUE(procmain_CreateBackupDir(empty));

    double v = -1;
    EXPECT_TRUE(procmain_TryStrToDateTimeRange(QStringLiteral("43831.5"), v));
    EXPECT_DOUBLE_EQ(v, 43831.5);
    // v is set to 7 so the failed parses below can be seen to leave it untouched: a comma decimal
    // and the out-of-range 3000000 both fail.
    v = 7;
    EXPECT_FALSE(procmain_TryStrToDateTimeRange(QStringLiteral("43831,5"), v));
    EXPECT_FALSE(procmain_TryStrToDateTimeRange(QStringLiteral("3000000"), v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(procmain_SetTaskBarProgressValue(services, 5, 3), -1);
}

TEST_F(ShellTest, NoticesReachTheAgentInOrderOnlyWhileNoWindowIsActive)
{
    // No window is active from the start, so the notices below pass the active-window check.
    QApplication::setActiveWindow(nullptr);
    procagent_NotifyAgent("before the agent runs", kNoticeInfo); // no server: silently skipped
    TAgentServer agent;
    ASSERT_TRUE(agent.Listen());
    procagent_NotifyAgent("Scan finished: 12 entries", kNoticeInfo);
    procagent_NotifyAgent(QStringLiteral("Sicherung fehlgeschlagen: \u00e4"), kNoticeError);
    procagent_NotifyAgent("odd level", 9);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    procagent_NotifyAgent("while active", kNoticeWarning);
    window.hide();
    QApplication::setActiveWindow(nullptr);
    procagent_NotifyAgent("after", kNoticeWarning);
    const auto got = agent.Messages();
    using M = std::pair<std::uint32_t, QByteArray>;
    // Each delivered notice arrives as three fields in a fixed order: tag 7 with "0", tag 6 with
    // the level name, and tag 5 with the text in UTF-8. The unknown level 9 is named NONE. The
    // notice sent before Listen and the one sent while the window was active are absent.
    const std::vector<M> expected = {
        {7, "0"}, {6, "INFO"},    {5, "Scan finished: 12 entries"},
        {7, "0"}, {6, "ERROR"},   {5, "Sicherung fehlgeschlagen: \xc3\xa4"},
        {7, "0"}, {6, "NONE"},    {5, "odd level"},
        {7, "0"}, {6, "WARNING"}, {5, "after"},
    };
    EXPECT_EQ(got, expected);
}

TEST(WizardStepsTest, OnlyTheCurrentCellIsFilled)
{
    QImage img(600, 30, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Three steps are drawn across 600 pixels with step 2 current. The pixel checks treat x 100
    // and 500 as the other cells and x 205 as the current cell, the only one filled.
    procmain_DrawWizardSteps({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}, 2, 3, p, 30, 600,
                             Qt::blue, QColor(0x808080), Qt::red, Qt::red, Qt::black, QColor(0x808080));
    p.end();
    EXPECT_EQ(img.pixelColor(100, 15), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(205, 25), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(500, 15), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(100, 29), QColor(Qt::blue)) << "the base line under an inactive tab";
}

TEST_F(ShellTest, PluginsAreCountedByWhatTheirLibrariesSayNotByTheirBytes)
{
    auto main = MakeMainWindow(services);
    // ForceDirectoriesW runs first because WriteHost only resolves a path whose folder already
    // exists.
    const QString folder = GetTempDirW() + QStringLiteral("plugs\\");
    ForceDirectoriesW(folder);
    // Files that only name the entry points are no libraries: nothing to count.
    WriteHost(folder + QStringLiteral("first64.dll"), QByteArray("MZ....GetHandlersCount....GetCategoryID...."));
    WriteHost(folder + QStringLiteral("other64.DLL"), QByteArray("MZ no entry point"));
    WriteHost(folder + QStringLiteral("third32.dll"), QByteArray("MZ GetHandlersCount"));
    EXPECT_EQ(RM_GetNumberOfPlugins(folder), 0);
    EXPECT_EQ(RM_GetNumberOfPlugins(QString()), 0);
}

} // namespace
} // namespace cvn::test

namespace cvn::test {

TEST(BusyPassTest, ABusyPageCountsAsOneRunningPassUntilItIsIdleAgain)
{
    TCvnServices services;
    // The count is read first, so the checks hold whatever passes the object already runs.
    const int before = procmain_PassesRunning(services);
    {
        TBusyPass busy(services);
        // A new TBusyPass starts idle and adds no pass.
        EXPECT_FALSE(busy);
        busy = true;
        busy = true; // set twice: still one pass
        EXPECT_TRUE(busy);
        EXPECT_EQ(procmain_PassesRunning(services), before + 1);
        busy = false;
        EXPECT_FALSE(busy);
        EXPECT_EQ(procmain_PassesRunning(services), before);
        busy = true;
    } // a page destroyed while busy ends its pass
    EXPECT_EQ(procmain_PassesRunning(services), before);
}

} // namespace cvn::test
