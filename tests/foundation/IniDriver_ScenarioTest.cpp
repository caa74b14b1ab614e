// cvn-dev ini with a bare file name: the file of that name in the machine's settings folder (the
// folder "settings path" names), never the host's current folder.

#include "foundation/Fileman.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace cvn {

namespace {

struct TRun
{
    int code = -1;
    QString out;
    QString err;
};

TRun RunDev(const QStringList& args, const QString& workingFolder)
{
    QProcess p;
    p.setWorkingDirectory(workingFolder);
    p.start(test::DriverPath(), args);
    TRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("cvn-dev did not end");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(IniDriver_Scenario, ABareFileNameIsTheFileInTheSettingsFolder)
{
    test::TTempMachine m;
    m.WriteHives();
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    const QString machine = m.Path();

    const TRun path = RunDev({"settings", "path", "--machine", machine}, cwd.path());
    ASSERT_EQ(path.code, 0) << path.err.toStdString();
    ASSERT_TRUE(path.out.endsWith(QStringLiteral("\\CVN.ini"), Qt::CaseInsensitive)) << path.out.toStdString();

    const TRun set = RunDev({"ini", "set", "--machine", machine, "CVN.ini", "Main", "Probe", "42"}, cwd.path());
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "written beside the caller";

    // The program's own settings file holds it (read through its full name), and a bare name reads it
    // back from there.
    m.Open();
    const QString host = WinPathToHostPath(path.out);
    ASSERT_FALSE(host.isEmpty());
    EXPECT_TRUE(QFile::exists(host)) << host.toStdString();
    const TRun get = RunDev({"ini", "get", "--machine", machine, "CVN.ini", "Main", "Probe"}, cwd.path());
    EXPECT_EQ(get.code, 0) << get.err.toStdString();
    EXPECT_EQ(get.out, QStringLiteral("42"));
    const TRun full = RunDev({"ini", "get", "--machine", machine, path.out, "Main", "Probe"}, cwd.path());
    EXPECT_EQ(full.out, QStringLiteral("42"));

    // "ini sections" takes the bare name the same way.
    const TRun sections = RunDev({"ini", "sections", "--machine", machine, "CVN.ini"}, cwd.path());
    EXPECT_EQ(sections.code, 0) << sections.err.toStdString();
    EXPECT_EQ(sections.out, QStringLiteral("Main"));
}

// A value given with line breaks is kept as it was given: it adds no section and no key of its own.
TEST(IniDriver_Scenario, AValueWithLineBreaksStaysOneValue)
{
    test::TTempMachine m;
    m.WriteHives();
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    const QString machine = m.Path();
    const QString value = QStringLiteral("first\r\n[Injected]\r\nUndoPath=Z:\\tmp");
    const TRun set = RunDev({"ini", "set", "--machine", machine, "CVN.ini", "S", "K", value}, cwd.path());
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    const TRun sections = RunDev({"ini", "sections", "--machine", machine, "CVN.ini"}, cwd.path());
    EXPECT_EQ(sections.code, 0) << sections.err.toStdString();
    EXPECT_EQ(sections.out, QStringLiteral("S"));
    const TRun get = RunDev({"ini", "get", "--machine", machine, "CVN.ini", "S", "K"}, cwd.path());
    EXPECT_EQ(get.code, 0) << get.err.toStdString();
    EXPECT_EQ(get.out, value);
    const TRun undo = RunDev({"ini", "get", "--machine", machine, "CVN.ini", "Injected", "UndoPath"}, cwd.path());
    EXPECT_EQ(undo.code, 1) << undo.out.toStdString();

    // A section name with line breaks is listed on one line, in the escaped form the file holds it in; its
    // value is found by the name itself.
    const QString section = QStringLiteral("T\r\n[Injected]");
    ASSERT_EQ(RunDev({"ini", "set", "--machine", machine, "CVN.ini", section, "K", "v"}, cwd.path()).code, 0);
    const TRun both = RunDev({"ini", "sections", "--machine", machine, "CVN.ini"}, cwd.path());
    EXPECT_EQ(both.code, 0) << both.err.toStdString();
    const QStringList names = both.out.split(QLatin1Char('\n'));
    ASSERT_EQ(names.size(), 2) << both.out.toStdString();
    EXPECT_EQ(names[0], QStringLiteral("S"));
    EXPECT_EQ(names[1], QString(QChar(0xFDD0)) + QStringLiteral("T\\u000D\\u000A[Injected]"));
    const TRun found = RunDev({"ini", "get", "--machine", machine, "CVN.ini", section, "K"}, cwd.path());
    EXPECT_EQ(found.code, 0) << found.err.toStdString();
    EXPECT_EQ(found.out, QStringLiteral("v"));
}

} // namespace cvn
