/*
 * Tests TMachine, the process-wide current machine: opening and closing it, the lifetime of a
 * TTempMachine, and how SelectFolder picks a folder, either from WINEPREFIX or by copying a demo
 * machine under XDG_DATA_HOME on first use. Environment variables the tests set are unset or put
 * back afterwards, so later tests see the environment as before. The last test routes Qt log
 * output into TLogCapture to check what the opening logs.
 */
#include "platform/uMachine.h"

#include "platform/uCvnException.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;

TEST(TMachine, CurrentThrowsWhenNoneIsOpen)
{
    // Closing first keeps a machine left open elsewhere from making HasCurrent true.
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
        // Folder is compared with the cleaned form of the temporary path.
        EXPECT_EQ(TMachine::Current().Folder(), QDir::cleanPath(folder));
        EXPECT_TRUE(QFileInfo(folder + "/system.reg").isFile());
        // The file asked for under windows/system32 appears under dosdevices/c:, so the helper
        // builds the drive link as well.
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
    // HOME is saved and restored because the process needs it afterwards; the other variables are
    // simply unset.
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
    // A failed match prints why, the explanation SelectFolder gave.
    EXPECT_EQ(folder, data.path() + "/corvenna/machine") << why.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/system.reg").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/dosdevices/c:").isSymLink());
    EXPECT_EQ(QFileInfo(folder + "/dosdevices/c:").symLinkTarget(), folder + "/drive_c");
}

namespace {

/// The log lines written while it lives.
class TLogCapture
{
public:
    // The previous handler is kept so the destructor can put it back.
    TLogCapture() { m_previous = qInstallMessageHandler(&TLogCapture::Handler); }
    ~TLogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& Lines()
    {
        // The list is static because Handler is a plain function pointer with no object, and it
        // outlives the capture so the test can read it afterwards.
        static QStringList lines;
        return lines;
    }

private:
    // The message type and context are ignored, so messages of every level are recorded.
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text) { Lines() << text; }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The opening tells what it dropped of the queue even when the rest went well: a compacted copy whose hive
// changed after it was made is not used, and the log says so.
TEST(TMachine, TheOpeningLogsWhatItDroppedOfTheQueue)
{
    cvn::test::TTempMachine m;
    m.System("[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n");
    m.WriteHives();
    const QString pending = m.HostPath(QStringLiteral("corvenna-pending"));
    ASSERT_TRUE(QDir().mkpath(pending));
    QFile::copy(m.HostPath(QStringLiteral("system.reg")), pending + QStringLiteral("/compact-0-system.reg"));
    QFile index(pending + QStringLiteral("/index.txt"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index row names system.reg and the compacted copy, with 64 '0' characters in its last
    // field.
    index.write("system.reg\t\tcompact-0-system.reg\t" + QByteArray(64, '0') + "\n");
    index.close();
    // The static list keeps lines from earlier captures, so it is cleared before the opening.
    TLogCapture::Lines().clear();
    {
        TLogCapture capture;
        cvn::TMachine::Open(m.Path());
    }
    // Closing happens after the capture ends, so only lines logged by the opening are counted.
    cvn::TMachine::Close();
    EXPECT_EQ(TLogCapture::Lines().filter(QStringLiteral("changed after its copy was made")).size(), 1)
        << TLogCapture::Lines().join(QLatin1Char('\n')).toStdString();
}
