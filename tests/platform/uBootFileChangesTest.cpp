#include "platform/uBootFileChanges.h"

#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// wininit.ini's [rename] lines run in file order: a later line may use what an earlier one made.
TEST(BootFileChangesTest, WinInitRenamesRunInOrderOnce)
{
    TTempMachine m;
    m.File(QStringLiteral("src/new.dll"), "new")
        .File(QStringLiteral("app/lib.dll"), "old")
        .File(QStringLiteral("junk.tmp"), "junk")
        .File(QStringLiteral("windows/wininit.ini"), "[Other]\r\nx=y\r\n\r\n[Rename]\r\n"
                                                     "C:\\app\\lib.dll=C:\\src\\new.dll\r\n"
                                                     "C:\\app\\LIB2.DLL=C:\\APP\\lib.dll\r\n"
                                                     "NUL=C:\\junk.tmp\r\n"
                                                     "C:\\app\\x.dll=C:\\src\\missing.dll\r\n");
    m.WriteHives();
    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report)) << "one line failed";
    EXPECT_EQ(report.Applied.size(), 3);
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_TRUE(report.Failed[0].contains(QStringLiteral("missing.dll")));
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("drive_c/app/LIB2.DLL"))), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/app/lib.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/src/new.dll"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/junk.tmp"))));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.ini"))));
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("drive_c/windows/wininit.bak"))));

    // Nothing is left to do the next time.
    EXPECT_TRUE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_TRUE(report.Applied.isEmpty());
}

TEST(BootFileChangesTest, PendingCopiesStayInsideTheMachine)
{
    TTempMachine m;
    m.WriteHives();
    Write(m.HostPath(QStringLiteral("restorepoints/RP1/user.reg")), "saved hive");
    EXPECT_TRUE(
        SchedulePendingCopy(m.Path(), QStringLiteral("restorepoints/RP1/user.reg"), QStringLiteral("user.reg")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("../outside"), QStringLiteral("user.reg")));
    EXPECT_FALSE(
        SchedulePendingCopy(m.Path(), QStringLiteral("restorepoints/RP1/user.reg"), QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(SchedulePendingCopy(m.Path(), QStringLiteral("a/../../b"), QStringLiteral("user.reg")));
    // A hand-edited list cannot reach outside either.
    QFile list(m.HostPath(QStringLiteral("pending-file-changes.txt")));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("copy\t../../etc/hosts\tuser.reg\nremove\tuser.reg\n");
    list.close();

    TBootChangeReport report;
    EXPECT_FALSE(ApplyBootTimeFileChanges(m.Path(), &report));
    EXPECT_EQ(report.Applied.size(), 1);
    EXPECT_EQ(report.Failed.size(), 2);
    EXPECT_EQ(Read(m.HostPath(QStringLiteral("user.reg"))), QByteArray("saved hive"));
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("pending-file-changes.txt"))));
    EXPECT_FALSE(WineServerRunsFor(m.Path()));
}
