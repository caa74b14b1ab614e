#include "platform/uMachine.h"

#include "platform/uCvnException.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;

TEST(TMachine, CurrentThrowsWhenNoneIsOpen)
{
    TMachine::Close();
    EXPECT_FALSE(TMachine::HasCurrent());
    EXPECT_THROW(TMachine::Current(), ECvnException);
}

TEST(TMachine, TempMachineIsCurrentUntilDestroyed)
{
    QString folder;
    {
        test::TTempMachine m;
        m.File("windows/system32/kernel32.dll");
        m.Open();
        folder = m.Path();
        EXPECT_EQ(TMachine::Current().Folder(), QDir::cleanPath(folder));
        EXPECT_TRUE(QFileInfo(folder + "/system.reg").isFile());
        EXPECT_TRUE(QFileInfo(folder + "/dosdevices/c:/windows/system32/kernel32.dll").isFile());
    }
    EXPECT_FALSE(TMachine::HasCurrent());
}

TEST(TMachine, SelectPrefersWinePrefix)
{
    QTemporaryDir home;
    qputenv("WINEPREFIX", "/some/prefix");
    QString why;
    EXPECT_EQ(TMachine::SelectFolder(&why), "/some/prefix");
    EXPECT_TRUE(why.contains("WINEPREFIX"));
    qunsetenv("WINEPREFIX");
}

TEST(TMachine, SelectCopiesTheDemoMachineOnFirstUse)
{
    QTemporaryDir home, data, demo;
    QDir(demo.path()).mkpath("drive_c/windows");
    QFile f(demo.path() + "/system.reg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("WINE REGISTRY Version 2\n");
    f.close();
    QDir(demo.path()).mkpath("dosdevices");
    QFile::link("../drive_c", demo.path() + "/dosdevices/c:");
    const QByteArray oldHome = qgetenv("HOME");
    qunsetenv("WINEPREFIX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("CVN_DEMO_MACHINE", demo.path().toUtf8());
    QString why;
    const QString folder = TMachine::SelectFolder(&why);
    qputenv("HOME", oldHome);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("CVN_DEMO_MACHINE");
    EXPECT_EQ(folder, data.path() + "/corvenna/machine") << why.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/system.reg").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/dosdevices/c:").isSymLink());
    EXPECT_EQ(QFileInfo(folder + "/dosdevices/c:").symLinkTarget(), folder + "/drive_c");
}
