// A machine without system.reg: the entries of the current user's hive that refer to the machine's
// keys would look invalid, so it is neither scanned nor fixed, the message names the file, and nothing
// is written.

#include "uRegFixClassTestSupport.h"

#include "platform/uRegistryStore.h"
#include "support/uTestFiles.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;

TEST(NoMachineHive, TheUsersHiveAloneIsNotScannedAndNothingIsWritten)
{
    TEngineMachine t;
    t.m.WriteHives();
    ASSERT_TRUE(QFile::remove(t.m.HostPath(QStringLiteral("system.reg"))));
    const QByteArray before = ReadAll(t.m.HostPath(QStringLiteral("user.reg")));
    TRegFixClass& e = t.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    EXPECT_TRUE(store.LoadError().contains(QStringLiteral("system.reg"))) << store.LoadError().toStdString();
    EXPECT_TRUE(store.ReadOnlyReason().contains(QStringLiteral("system.reg")));
    (void)t.Scan(FixtureCategories());
    EXPECT_TRUE(e.LastPassRefused());
    EXPECT_TRUE(e.wsLastError.contains(QStringLiteral("system.reg"))) << e.wsLastError.toStdString();
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 0);
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(ReadAll(t.m.HostPath(QStringLiteral("user.reg"))), before);
    EXPECT_FALSE(QFile::exists(t.m.HostPath(QStringLiteral("system.reg"))));
}
