// A machine without system.reg: the registry is the current user's hive alone. It is scanned as
// such and fixed, and no HKEY_LOCAL_MACHINE file is made by the fix.

#include "uRegFixClassTestSupport.h"

#include "platform/uRegistryStore.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;

TEST(NoMachineHive, TheUsersHiveAloneIsScannedAndFixed)
{
    TEngineMachine t;
    t.m.WriteHives();
    ASSERT_TRUE(QFile::remove(t.m.HostPath(QStringLiteral("system.reg"))));
    TRegFixClass& e = t.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    ASSERT_EQ(store.LoadError(), QString());
    ASSERT_EQ(store.ReadOnlyReason(), QString());
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_FALSE(e.LastPassRefused());
    ASSERT_GT(e.GetTotalCheckedEntriesCount(), 0);
    const QStringList lines = t.Lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("HKEY_LOCAL_MACHINE"))) << line.toStdString();
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_GT(result.Corrected, 0);
    EXPECT_EQ(result.Failed, 0);
    ASSERT_TRUE(store.Flush());
    EXPECT_TRUE(QFile::exists(t.m.HostPath(QStringLiteral("drive_c/undo.reg"))));
    EXPECT_FALSE(QFile::exists(t.m.HostPath(QStringLiteral("system.reg"))));
}
