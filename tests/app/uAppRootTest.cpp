// The composition root hands the settings migration every page's section lister: the sections of
// an older version's tool pages, plug-in page and search page arrive in the settings file, and the
// scan engine's known run files in the exclusions file.

#include "app/uAppRoot.h"

#include "foundation/uNTRegIniW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uShellFileOp.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uShellTestKit.h"

namespace cvn::test {
namespace {

class AppRootMigrationTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        services.Settings().MainSettings = OpenSettingsFileW(services.Settings().wsIniFile);
        services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
        services.Settings().MainSettings->EnsureLoaded();
        services.Settings().ExclSettings->EnsureLoaded();
    }
    void TearDown() override
    {
        services.Settings().MainSettings.reset();
        services.Settings().ExclSettings.reset();
        ShellTest::TearDown();
    }
};

TEST_F(AppRootMigrationTest, EveryPagesSectionsTravelFromTheOlderVersion)
{
    TNTRegIniFileW reg(QStringLiteral("Software\\Valcor Software\\CVN\\11.2"));
    reg.WriteString(QString(), QStringLiteral("Version"), QStringLiteral("11.2.0.3"));
    struct TSection
    {
        QString Name;
        QString Key;
        bool Exclusions; ///< lands in the exclusions file
    };
    const TSection sections[] = {
        {QStringLiteral("RegDefrag"), QStringLiteral("DateLastRegDefrag"), false},
        {QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"), false},
        {QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"), false},
        {QStringLiteral("RegRestore"), QStringLiteral("SplitterPos"), false},
        {QStringLiteral("RegMan"), QStringLiteral("GroupView"), false},
        {QStringLiteral("RegSearch"), QStringLiteral("SearchIn"), false},
        {QStringLiteral("RegSearch\\SearchStrings"), QStringLiteral("quillnote"), false},
        {QStringLiteral("KnownRunFiles"), QStringLiteral("helper.exe"), true},
    };
    for (const TSection& s : sections)
        reg.WriteString(s.Name, s.Key, QStringLiteral("7"));

    ASSERT_TRUE(procmain_MigrateOldSettings(services));
    TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
    for (const TSection& s : sections) {
        const QString got = s.Exclusions ? excl.ReadString(s.Name, s.Key, QString())
                                         : services.Settings().MainSettings->ReadString(s.Name, s.Key, QString());
        EXPECT_EQ(got, QStringLiteral("7")) << s.Name.toStdString();
    }
}

} // namespace

TEST(AppRootHooksTest, TheStartUpInstallsTheProgressWindowOfTheShellFileOperations)
{
    const TShellFileOpProgressHook before = SetShellFileOpProgressHook(nullptr);
    TCvnServices services;
    InstallProgramHooks(services);
    const TShellFileOpProgressHook installed = SetShellFileOpProgressHook(before);
    EXPECT_TRUE(bool(installed)) << "the operations report their progress to a window";
}

} // namespace cvn::test
