#include "pagekit/uProcMain.h"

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

void WriteHost(const QString& winPath, const QByteArray& bytes)
{
    // Only an existing path has a host path: the folder's, then the name.
    QFile f(WinPathToHostPath(ExtractFilePathW(winPath)) + QLatin1Char('/') + ExtractFileNameW(winPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(ShellTest, NoCategoryWearsTheHelpButtonsIcon)
{
    // A category icon the same as the help button's reads as a help link.
    const QImage help = procmain_LoadIcon(QStringLiteral("BTN24"), 16).pixmap(16, 16).toImage();
    for (int i = 1; i <= 16; ++i) {
        const QIcon icon = procmain_LoadIcon(QStringLiteral("CAT%1").arg(i), 16);
        EXPECT_FALSE(procmain_IconIsPlaceholder(icon)) << "CAT" << i;
        EXPECT_NE(icon.pixmap(16, 16).toImage(), help) << "CAT" << i;
    }
}

TEST_F(ShellTest, MissingIconsArePlaceholdersAndKeepTheirIndex)
{
    procmain_LoadIcons();
    ASSERT_EQ(hImageListBtn20().size(), kBtnIconCount);
    ASSERT_EQ(hImageListTask48().size(), 8);
    EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20()[24])) << "the help icon comes from the theme";
    EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListBtn20()[84])) << "the settings icon comes from the theme";
    EXPECT_TRUE(procmain_IconIsPlaceholder(hImageListBtn20()[12]));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(procmain_IconIsPlaceholder(hImageListTask48()[i])) << kTaskIconNames[i];
    const QImage img = procmain_LoadIcon(QStringLiteral("NoSuchIcon"), 20).pixmap(20, 20).toImage();
    EXPECT_EQ(img.size(), QSize(20, 20));
    EXPECT_NE(img.pixelColor(10, 1).alpha(), 0) << "a placeholder is drawn, not left empty";
    procmain_FreeIcons();
    EXPECT_TRUE(hImageListBtn20().isEmpty());
}

TEST_F(ShellTest, LoadingTheIconsAgainReplacesEveryImage)
{
    procmain_LoadIcons();
    procmain_LoadIcons();
    EXPECT_EQ(hImageListBtn20().size(), kBtnIconCount) << "the first images are removed, not kept in front";
    EXPECT_EQ(hImageListTask48().size(), 8);
    QList<QIcon> list{procmain_LoadIcon(QStringLiteral("BTN1"), 20), QIcon()};
    ImageListRemoveAll(list);
    EXPECT_TRUE(list.isEmpty());
    ImageListRemoveAll(list); // an empty list stays empty
    EXPECT_TRUE(list.isEmpty());
    procmain_FreeIcons();
}

TEST_F(ShellTest, BackupFolderAndDateHelpers)
{
    QString kept = QStringLiteral("X:\\nowhere\\");
    procmain_SetInitBackupPath(kept);
    EXPECT_EQ(kept, QStringLiteral("X:\\nowhere\\")) << "a given path stays, even a missing one";

    auto main = MakeMainWindow();
    QString empty;
    procmain_SetInitBackupPath(empty);
    EXPECT_TRUE(empty.endsWith(QStringLiteral("CVN_Backups\\"))) << empty.toStdString();
    EXPECT_FALSE(procmain_CreateBackupDir(QString()));
    EXPECT_TRUE(procmain_CreateBackupDir(empty));

    double v = -1;
    EXPECT_TRUE(procmain_TryStrToDateTimeRange(QStringLiteral("43831.5"), v));
    EXPECT_DOUBLE_EQ(v, 43831.5);
    v = 7;
    EXPECT_FALSE(procmain_TryStrToDateTimeRange(QStringLiteral("43831,5"), v));
    EXPECT_FALSE(procmain_TryStrToDateTimeRange(QStringLiteral("3000000"), v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(procmain_SetTaskBarProgressValue(Svc(), 5, 3), -1);
}

TEST_F(ShellTest, NoticesReachTheAgentInOrderOnlyWhileNoWindowIsActive)
{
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
    auto main = MakeMainWindow();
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
    const int before = procmain_PassesRunning();
    {
        TBusyPass busy;
        EXPECT_FALSE(busy);
        busy = true;
        busy = true; // set twice: still one pass
        EXPECT_TRUE(busy);
        EXPECT_EQ(procmain_PassesRunning(), before + 1);
        busy = false;
        EXPECT_FALSE(busy);
        EXPECT_EQ(procmain_PassesRunning(), before);
        busy = true;
    } // a page destroyed while busy ends its pass
    EXPECT_EQ(procmain_PassesRunning(), before);
}

} // namespace cvn::test
