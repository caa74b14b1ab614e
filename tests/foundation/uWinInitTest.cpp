#include "foundation/uWinInit.h"

#include "foundation/Fileman.h"
#include "platform/uBootFileChanges.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

QByteArray WinInit()
{
    QByteArray bytes;
    return LoadAnsiFileW(QStringLiteral("C:\\windows\\wininit.ini"), bytes) ? bytes : QByteArray("<missing>");
}

} // namespace

TEST(WinInitTest, MissingFileIsCreated)
{
    TTempMachine m;
    m.Open();
    EXPECT_TRUE(AddToWinInit("RENAME", "NUL=C:\\old.dll"));
    EXPECT_EQ(WinInit(), QByteArray("\r\n[RENAME]\r\nNUL=C:\\old.dll\r\n"));
}

// Lines are added in the order they were scheduled (they used to go in reverse).
TEST(WinInitTest, LinesKeepTheirOrder)
{
    TTempMachine m;
    m.Open();
    // Written after the opening, which would carry out a [Rename] section it found.
    ASSERT_TRUE(SaveAnsiStringToFileW("[Rename]\r\nfirst=x\r\n\r\n[Other]\r\na=b\r\n",
                                      QStringLiteral("C:\\windows\\wininit.ini")));
    SetFileAttributesW(QStringLiteral("C:\\windows\\wininit.ini"), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(AddToWinInit("RENAME", "second=y"));
    EXPECT_TRUE(AddToWinInit("RENAME", "third=z"));
    EXPECT_TRUE(AddToWinInit("Other", "c=d"));
    EXPECT_EQ(WinInit(), QByteArray("[Rename]\r\nfirst=x\r\nsecond=y\r\nthird=z\r\n\r\n[Other]\r\na=b\r\nc=d\r\n"));
}

// Scheduled here, carried out by the layer the next time the machine is opened, in that order.
TEST(WinInitTest, ScheduledRenamesHappenAtTheNextOpening)
{
    TTempMachine m;
    m.File(QStringLiteral("app/update/core.dll"), "v2").File(QStringLiteral("app/core.dll"), "v1").Open();
    ASSERT_TRUE(AddToWinInit("RENAME", "C:\\app\\core.old=C:\\app\\core.dll"));
    ASSERT_TRUE(AddToWinInit("RENAME", "C:\\app\\core.dll=C:\\app\\update\\core.dll"));
    ASSERT_TRUE(AddToWinInit("RENAME", "NUL=C:\\app\\core.old"));
    const QString folder = TMachine::Current().Folder();
    TMachine::Close();
    TBootChangeReport report;
    EXPECT_TRUE(ApplyBootTimeFileChanges(folder, &report)) << report.Failed.join(QLatin1Char('\n')).toStdString();
    m.Open();
    QByteArray bytes;
    ASSERT_TRUE(LoadAnsiFileW(QStringLiteral("C:\\app\\core.dll"), bytes));
    EXPECT_EQ(bytes, QByteArray("v2"));
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\app\\core.old")));
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\app\\update\\core.dll")));
}
