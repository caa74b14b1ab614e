#include "pagekit/uProcIni.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "shell/uShellTestKit.h"

#include <QGuiApplication>
#include <QScreen>

namespace cvn::test {
namespace {

TEST_F(ShellTest, PlacementIsRestoredWithinTheDesktop)
{
    auto main = MakeMainWindow();
    TNTSettingsStorageW& s = *Svc().Settings().MainSettings;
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
    auto main = MakeMainWindow();
    TNTSettingsStorageW& s = *Svc().Settings().MainSettings;
    s.WriteInteger(QStringLiteral("Fixed"), QStringLiteral("FormWidth"), 500);
    s.WriteInteger(QStringLiteral("Fixed"), QStringLiteral("FormHeight"), 400);
    QWidget dialog;
    dialog.setFixedSize(200, 100);
    procini_LoadIniForm(s, dialog, QStringLiteral("Fixed"));
    EXPECT_EQ(dialog.size(), QSize(200, 100));
}

TEST_F(ShellTest, AMaximisedFormComesBackMaximised)
{
    auto main = MakeMainWindow();
    TNTSettingsStorageW& s = *Svc().Settings().MainSettings;
    s.WriteInteger(QStringLiteral("Test"), QStringLiteral("FormWindowState"), 2);
    QWidget form;
    procini_LoadIniForm(s, form, QStringLiteral("Test"));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

} // namespace
} // namespace cvn::test
