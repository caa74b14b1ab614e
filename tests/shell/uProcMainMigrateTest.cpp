// The settings migration from an older version's registry key and the uninstall run, on a
// temporary machine.

#include "shell/uProcMainMigrate.h"

#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"
#include "shell/uShellTestKit.h"

#include <QDir>
#include <QFile>

namespace cvn::test {
namespace {

// Registry path prefix under which each older version keeps its settings; the helpers append a
// version such as "11.1" to name that version's key.
const QString kBase = QStringLiteral("Software\\Valcor Software\\CVN\\");

// Opens and loads both the main and the exclusions settings files before each check, because the
// migration writes into them. Teardown drops both files and the folder-open hook, so the next
// check starts without them.
class MigrateTest : public ShellTest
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
        // The hook is a lambda that captures a check's local list by reference, so it must not
        // outlive the check that set it.
        services.Shell().Hooks.procmain_OpenFolderHook = nullptr;
        ShellTest::TearDown();
    }
    // Writes one value into an older version's registry key. An empty section stands for the key's
    // own values, which the checks later expect to find in the new file's [Main].
    static void Old(const QString& version, const QString& section, const QString& key, const QString& value)
    {
        TNTRegIniFileW reg(kBase + version);
        reg.WriteString(section, key, value);
    }
    QString Main(const QString& key)
    {
        return services.Settings().MainSettings->ReadString(QStringLiteral("Main"), key, QStringLiteral("<none>"));
    }
};

TEST_F(MigrateTest, TheNewestOlderVersionWithAVersionValueIsTaken)
{
    int major = -1, minor = -1;
    // With no older key present, the search returns nullptr and sets major to 0.
    EXPECT_EQ(CopyOldIniSettings(11, 3, QString(), QStringLiteral("Version"), major, minor), nullptr);
    EXPECT_EQ(major, 0);

    // 11.1 gets only FormLeft and no Version value, so the search from 11.3 downward passes over
    // it and takes 11.0, giving major 11 and minor 0.
    Old(QStringLiteral("11.1"), QString(), QStringLiteral("FormLeft"), QStringLiteral("10"));
    Old(QStringLiteral("11.0"), QString(), QStringLiteral("Version"), QStringLiteral("11.0.1.1"));
    Old(QStringLiteral("10.10"), QString(), QStringLiteral("Version"), QStringLiteral("10.10"));
    auto old = CopyOldIniSettings(11, 3, QString(), QStringLiteral("Version"), major, minor);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(major, 11);
    EXPECT_EQ(minor, 0) << "11.1 has no Version value";
    // Version 11.0 starts its search at 10.10.
    old = CopyOldIniSettings(11, 0, QString(), QStringLiteral("Version"), major, minor);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 10);
}

// Source 10.4 is an older major version than 11.3. Only the shared default keys such as DefLang
// and PeriodCheckVersion are expected to travel. Named sections travel in full: CVNSettings goes
// to the main file, excl_paths and Searching_paths to the exclusions file.
TEST_F(MigrateTest, FromAnOlderMajorVersionOnlyTheTenSharedKeysTravel)
{
    Old(QStringLiteral("10.4"), QString(), QStringLiteral("Version"), QStringLiteral("10.4.0.7"));
    Old(QStringLiteral("10.4"), QString(), QStringLiteral("DefLang"), QStringLiteral("german.lan"));
    Old(QStringLiteral("10.4"), QString(), QStringLiteral("PeriodCheckVersion"), QStringLiteral("14"));
    Old(QStringLiteral("10.4"), QString(), QStringLiteral("FormLeft"), QStringLiteral("300"));
    Old(QStringLiteral("10.4"), QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), QStringLiteral("6"));
    Old(QStringLiteral("10.4"), QStringLiteral("excl_paths"), QStringLiteral("HKEY_CURRENT_USER\\Software\\A\\"),
        QStringLiteral("mine"));
    Old(QStringLiteral("10.4"), QStringLiteral("Searching_paths"), QStringLiteral("C:\\Data"), QStringLiteral("1"));

    // Returns true when settings were copied.
    ASSERT_TRUE(procmain_MigrateOldSettings(services));
    EXPECT_EQ(Main(QStringLiteral("DefLang")), QStringLiteral("german.lan"));
    EXPECT_EQ(Main(QStringLiteral("PeriodCheckVersion")), QStringLiteral("14"));
    // FormLeft is not one of the shared keys, so it stays absent after a cross-major migration.
    EXPECT_EQ(Main(QStringLiteral("FormLeft")), QStringLiteral("<none>"));
    EXPECT_EQ(Main(QStringLiteral("Version")), QStringLiteral("<none>")) << "written only at the first clean close";
    EXPECT_EQ(
        services.Settings().MainSettings->ReadInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 0),
        6);
    // The exclusions land in their own file, which is written at once.
    TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
    EXPECT_EQ(excl.ReadString(QStringLiteral("Searching_paths"), QStringLiteral("C:\\Data"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(
        excl.ReadString(QStringLiteral("excl_paths"), QStringLiteral("HKEY_CURRENT_USER\\Software\\A\\"), QString()),
        QStringLiteral("mine"));
    // A second start with no "Version" written yet migrates again; with it written nothing happens.
    services.Settings().MainSettings->WriteString(QStringLiteral("Main"), QStringLiteral("Version"),
                                                  QStringLiteral("11.3.0.0"));
    // DefLang is set to a value that differs from the old "german.lan". If the second call
    // migrated again, the read below would show "german.lan" instead of "english.lan".
    services.Settings().MainSettings->WriteString(QStringLiteral("Main"), QStringLiteral("DefLang"),
                                                  QStringLiteral("english.lan"));
    EXPECT_FALSE(procmain_MigrateOldSettings(services));
    EXPECT_EQ(Main(QStringLiteral("DefLang")), QStringLiteral("english.lan"));
}

// From 11.2 to 11.3 (the same major), every default value is copied, Version included. FormLeft is
// copied here although the cross-major case leaves it behind.
TEST_F(MigrateTest, WithinTheMajorVersionEveryDefaultValueTravelsVersionIncluded)
{
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Version"), QStringLiteral("11.2.0.3"));
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("FormLeft"), QStringLiteral("300"));
    ASSERT_TRUE(procmain_MigrateOldSettings(services));
    EXPECT_EQ(Main(QStringLiteral("FormLeft")), QStringLiteral("300"));
    EXPECT_EQ(Main(QStringLiteral("Version")), QStringLiteral("11.2.0.3"));
}

// The lister names a section, "Empty", that the old key lacks, and no key filter is passed
// (nullptr). The check expects the section not even to be created in the main file.
TEST_F(MigrateTest, AnEmptyListedSectionWithoutKeyFilterCopiesNothing)
{
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Version"), QStringLiteral("11.2"));
    int major = 0, minor = 0;
    auto old = CopyOldIniSettings(11, 3, QString(), QStringLiteral("Version"), major, minor);
    ASSERT_NE(old, nullptr);
    procmain_CopyOldSettings(
        *old, *services.Settings().MainSettings,
        [](int, int, int, int, TWStrList& s) { s.Add(QStringLiteral("Empty")); }, nullptr, major, minor, 11, 3);
    EXPECT_FALSE(services.Settings().MainSettings->SectionExists(QStringLiteral("Empty")));
}

// Guards against default-section values leaking into the other sections that the migration writes.
TEST_F(MigrateTest, AListedSectionTheOldKeyLacksGetsNoneOfTheDefaultSectionsValues)
{
    // Within the major version every default value travels into "Main", and nowhere else.
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Version"), QStringLiteral("11.2.0.3"));
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("FormLeft"), QStringLiteral("300"));
    Old(QStringLiteral("11.2"), QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), QStringLiteral("6"));
    ASSERT_TRUE(procmain_MigrateOldSettings(services));
    EXPECT_EQ(Main(QStringLiteral("FormLeft")), QStringLiteral("300"));
    // Walks every section of both files. Every section other than [Main] in the main file must
    // hold neither FormLeft nor Version.
    for (TNTSettingsStorageW* storage :
         {services.Settings().MainSettings.get(), services.Settings().ExclSettings.get()}) {
        TWStrList sections;
        storage->ReadSections(&sections);
        for (int i = 0; i < sections.GetCount(); ++i) {
            if (storage == services.Settings().MainSettings.get() && sections.Strings(i) == QStringLiteral("Main"))
                continue;
            for (const char* key : {"FormLeft", "Version"})
                EXPECT_FALSE(storage->ValueExists(sections.Strings(i), QString::fromLatin1(key)))
                    << key << " landed in [" << sections.Strings(i).toStdString() << "]";
        }
    }
    // A named section that does exist in the old key still travels next to the default values.
    EXPECT_EQ(
        services.Settings().MainSettings->ReadInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 0),
        6);
}

TEST_F(MigrateTest, AnEmptyListedSectionCopiesOnlyTheNamesItsKeyFilterGives)
{
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Version"), QStringLiteral("11.2"));
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Named"), QStringLiteral("from default"));
    Old(QStringLiteral("11.2"), QString(), QStringLiteral("Other"), QStringLiteral("stays"));
    int major = 0, minor = 0;
    auto old = CopyOldIniSettings(11, 3, QString(), QStringLiteral("Version"), major, minor);
    ASSERT_NE(old, nullptr);
    // The same lister serves both calls, so the only difference between them is the key filter.
    const auto lister = [](int, int, int, int, TWStrList& s) { s.Add(QStringLiteral("Empty")); };
    // A filter that leaves the names as they come: nothing.
    procmain_CopyOldSettings(
        *old, *services.Settings().MainSettings, lister, [](int, int, int, int, const QString&, TWStrList&) {}, major,
        minor, 11, 3);
    EXPECT_FALSE(services.Settings().MainSettings->SectionExists(QStringLiteral("Empty")));
    // A filter that names a key: that one value, read from the default section.
    procmain_CopyOldSettings(
        *old, *services.Settings().MainSettings, lister,
        [](int, int, int, int, const QString&, TWStrList& keys) { keys.Add(QStringLiteral("Named")); }, major, minor,
        11, 3);
    EXPECT_EQ(services.Settings().MainSettings->ReadString(QStringLiteral("Empty"), QStringLiteral("Named"), QString()),
              QStringLiteral("from default"));
    // Only the name the filter added is copied. Other and Version stay behind although they sit in
    // the same default section as Named.
    EXPECT_FALSE(services.Settings().MainSettings->ValueExists(QStringLiteral("Empty"), QStringLiteral("Other")));
    EXPECT_FALSE(services.Settings().MainSettings->ValueExists(QStringLiteral("Empty"), QStringLiteral("Version")));
}

// Covers three runs: a first uninstall run, a repeat run that finds the mark, and a vetoed run
// after the mark is cleared.
TEST_F(MigrateTest, UninstallRunsOnceAndRemovesBothAutostartValues)
{
    // The HKEY_CURRENT_USER write must succeed. The HKEY_LOCAL_MACHINE result is not checked, but
    // both values are expected to be absent after the run.
    ASSERT_TRUE(procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, true));
    (void)procWriteAgentInStartupKey(services, HKEY_LOCAL_MACHINE, true);
    QStringList opened;
    // Records the folders the run would open instead of opening them, and reports success.
    services.Shell().Hooks.procmain_OpenFolderHook = [&](const QString& f) {
        opened << f;
        return true;
    };
    // No undo folder and an empty Backups folder: nothing to open, nothing shown.
    EXPECT_TRUE(procmain_UninstallRun(services, [this](bool& Continue) { ProcBeforeUninstall(services, Continue); }));
    // A completed run leaves exit code 1.
    EXPECT_EQ(ShellState(services).iUninstallExitCode, 1);
    EXPECT_TRUE(opened.isEmpty());
    // No message box was asked during the run.
    EXPECT_TRUE(Answers().Requests().empty());
    EXPECT_TRUE(procmain_WasUninstallRun(services));
    EXPECT_FALSE(procIsAgentInStartupKey(services, HKEY_CURRENT_USER));
    EXPECT_FALSE(procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE));

    // The second run finds the mark: the step before is not even asked.
    bool asked = false;
    // With the mark already set, the run returns true without calling the before-uninstall step at
    // all.
    EXPECT_TRUE(procmain_UninstallRun(services, [&](bool&) { asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(ShellState(services).iUninstallExitCode, 1);

    // A normal start clears the mark; a veto then leaves it unset and ends with 2.
    procmain_WriteUninstallRunMark(services, false);
    // The step sets Continue to false, so the run returns false, sets exit code 2 and leaves the
    // mark unset.
    EXPECT_FALSE(procmain_UninstallRun(services, [](bool& go) { go = false; }));
    EXPECT_EQ(ShellState(services).iUninstallExitCode, 2);
    EXPECT_FALSE(procmain_WasUninstallRun(services));
}

// UndoPath names a folder that does not exist, and Backups holds one file. The check expects
// exactly one folder opened, Backups with a trailing backslash, and exactly one information
// message.
TEST_F(MigrateTest, UninstallOpensTheBackupsFolderWhenTheUndoFolderIsGone)
{
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                  QStringLiteral("C:\\Gone\\"));
    // Backups lies under the program folder, which the test kit places outside the temporary
    // machine, so the check deletes it at its end.
    ASSERT_TRUE(ForceDirectoriesW(services.Shell().wsExeDir + QStringLiteral("Backups")));
    TWStrList one;
    one.Add(QStringLiteral("x"));
    ASSERT_TRUE(one.SaveToFile(services.Shell().wsExeDir + QStringLiteral("Backups\\undo1.reg")));
    QStringList opened;
    services.Shell().Hooks.procmain_OpenFolderHook = [&](const QString& f) {
        opened << f;
        return true;
    };
    procmain_OpenBackupFolderUninstall(services);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), services.Shell().wsExeDir + QStringLiteral("Backups\\"));
    ASSERT_EQ(Answers().Requests().size(), 1u);
    EXPECT_NE(Answers().Requests().back().Style & MB_ICONINFORMATION, 0u);
    (void)DeleteFolderW(services.Shell().wsExeDir + QStringLiteral("Backups"), true);
}

// Uses the plain ShellTest fixture, so no settings file is open beforehand. With bUninstallRun
// set, building the main window ends the start: it stays hidden, sets bTerminate and asks nothing.
TEST_F(ShellTest, TheUninstallSwitchShowsNoWindowAndSetsTheMark)
{
    services.Shell().bUninstallRun = true;
    auto main = MakeMainWindow(services);
    EXPECT_TRUE(services.Shell().bTerminate);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(Answers().Requests().empty());
    EXPECT_TRUE(procmain_WasUninstallRun(services));
    main.reset();
    // bTerminate is cleared so the second window starts from the same flags as the first. The
    // mark, though, is still set from the first run.
    services.Shell().bTerminate = false;
    // The second run ends at once with 1.
    auto again = MakeMainWindow(services);
    EXPECT_EQ(ShellState(services).iUninstallExitCode, 1);
    EXPECT_TRUE(Answers().Requests().empty());
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(ShellTest, TheFirstStartCopiesAnOlderVersionsSettings)
{
    {
        // Written in a scope of its own, so the registry writer is destroyed before the main
        // window looks for older versions.
        TNTRegIniFileW reg(QStringLiteral("Software\\Valcor Software\\CVN\\11.1"));
        reg.WriteString(QString(), QStringLiteral("Version"), QStringLiteral("11.1.0.5"));
        reg.WriteString(QString(), QStringLiteral("PeriodRegistryScanNotyfy"), QStringLiteral("9"));
        reg.WriteString(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), QStringLiteral("4"));
    }
    auto main = MakeMainWindow(services);
    ASSERT_FALSE(services.Shell().bStartAborted);
    ASSERT_TRUE(services.Settings().MainSettings);
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(QStringLiteral("Main"),
                                                            QStringLiteral("PeriodRegistryScanNotyfy"), 0),
              9);
    EXPECT_EQ(
        services.Settings().MainSettings->ReadInteger(QStringLiteral("CVNSettings"), QStringLiteral("SettingsPage"), 0),
        4);
    // Closing the window before destroying it is what writes the current Version. The check below
    // reads the file from disk to see it.
    main->close();
    main.reset();
    // The close wrote the current version: the next start copies nothing again.
    TNTSettingsStorageW file(services.Settings().wsIniFile, TStorageKind::skIniFile);
    EXPECT_FALSE(file.ReadString(QStringLiteral("Main"), QStringLiteral("Version"), QString()).isEmpty());
}

} // namespace
} // namespace cvn::test
