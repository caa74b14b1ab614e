// The composition root hands the settings migration every page's section lister: the sections of
// an older version's tool pages, plug-in page and search page arrive in the settings file, and the
// scan engine's known run files in the exclusions file. Its start-up installs what the layers below
// call upward: the progress window of the shell file operations and the snapshot files of the
// registry-tree handler.

#include "app/uAppRoot.h"

#include "foundation/uKeyloomDLLHandler.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uShellFileOp.h"
#include "platform/uRegSnapshot.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uShellTestKit.h"
#include "support/uTempMachine.h"

namespace cvn::test {
namespace {

// Builds on the shell fixture by opening the main settings and exclusions storages on the
// fixture's file paths. The migration then has open storages to write into, and the test reads the
// results back from them.
class AppRootMigrationTest : public ShellTest
{
protected:
    void SetUp() override
    {
        // The base fixture must run first: it provides the services and the paths wsIniFile and
        // wsExclIniFile that the storages are opened on.
        ShellTest::SetUp();
        services.Settings().MainSettings = OpenSettingsFileW(services.Settings().wsIniFile);
        services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
        // Both files are loaded before the migration runs, so its writes land on loaded content.
        services.Settings().MainSettings->EnsureLoaded();
        services.Settings().ExclSettings->EnsureLoaded();
    }
    void TearDown() override
    {
        // The storages are released first, and the base TearDown runs last.
        services.Settings().MainSettings.reset();
        services.Settings().ExclSettings.reset();
        ShellTest::TearDown();
    }
};

TEST_F(AppRootMigrationTest, EveryPagesSectionsTravelFromTheOlderVersion)
{
    // The older version's registry key. Its Version value is written so there is an older
    // installation to migrate from.
    TNTRegIniFileW reg(QStringLiteral("Software\\Valcor Software\\CVN\\11.2"));
    reg.WriteString(QString(), QStringLiteral("Version"), QStringLiteral("11.2.0.3"));
    struct TSection
    {
        QString Name;
        QString Key;
        bool Exclusions; ///< lands in the exclusions file
    };
    // One row per migrated section: the section, one key in it and whether it belongs in the
    // exclusions file. Every key gets the value "7", so reading "7" back proves its section
    // travelled; the nested SearchStrings row covers a subsection of the search page.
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
    // The exclusions file is read through a storage opened anew on its path, and the rest through
    // the fixture's open main storage.
    TNTSettingsStorageW excl(services.Settings().wsExclIniFile, TStorageKind::skIniFile);
    for (const TSection& s : sections) {
        const QString got = s.Exclusions ? excl.ReadString(s.Name, s.Key, QString())
                                         : services.Settings().MainSettings->ReadString(s.Name, s.Key, QString());
        // The section name in the failure message tells which page's sections went missing.
        EXPECT_EQ(got, QStringLiteral("7")) << s.Name.toStdString();
    }
}

} // namespace

TEST(AppRootHooksTest, TheStartUpInstallsTheProgressWindowOfTheShellFileOperations)
{
    // SetShellFileOpProgressHook returns the hook it replaces. Clearing it first means any hook
    // found afterwards came from InstallProgramHooks, and swapping the old one back restores the
    // global for other tests.
    const TShellFileOpProgressHook before = SetShellFileOpProgressHook(nullptr);
    TCvnServices services;
    InstallProgramHooks(services);
    const TShellFileOpProgressHook installed = SetShellFileOpProgressHook(before);
    EXPECT_TRUE(bool(installed)) << "the operations report their progress to a window";
}

TEST(AppRootHooksTest, TheStartUpLetsTheRegistryTreeHandlerKeepSnapshots)
{
    // The temporary machine holds a user hive with Software\App (value "a") and Software\App\Sub
    // (dword "n" of 7), plus a folder "snap" on drive C.
    test::TTempMachine m;
    m.User(R"([Software\\App] 1700000000
"a"="1"
[Software\\App\\Sub] 1700000000
"n"=dword:00000007
)")
        .Folder("snap")
        .Open();
    // An empty format is installed first so only InstallProgramHooks can supply a working one; the
    // same empty format is installed again at the end.
    const TKeyloomSnapshotFormat before{};
    SetKeyloomSnapshotFormat(before);
    TCvnServices services;
    InstallProgramHooks(services);

    TKeyloomHandler taken;
    const TKeyloomKeyItem app = taken.AddKeyItem(taken.GetRootItem());
    // Reads Software\App with its subkeys into a new item below the root; 0 means success.
    ASSERT_EQ(taken.ReadRegistryKeyBuildUpTreeW(app, HKEY_CURRENT_USER, "Software\\App", {}, _cb_READ_SUBKEYS), 0);
    taken.SetComment("before the update");
    taken.Reset();
    // "C:\snap\one.snp" is the file's path inside the machine.
    ASSERT_TRUE(taken.SaveSnapshot(taken.GetRootItem(), "C:\\snap\\one.snp")) << taken.LastError().toStdString();

    // The file is one of the snapshot page's own: it lists and loads it.
    TRegSnapshot page;
    // HostPath gives the same file's path on the host, which the snapshot page reads directly.
    ASSERT_TRUE(page.LoadFromFile(m.HostPath("drive_c/snap/one.snp")));
    EXPECT_EQ(page.Comment, QStringLiteral("before the update"));
    // The page looks keys up by their full path, root key name included.
    const TSnapKey* sub = page.FindKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\App\\Sub"));
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->Values.size(), 1u);
    EXPECT_EQ(sub->Values[0].Name, QStringLiteral("n"));

    // A second handler reads the file from scratch: first only its comment, then the whole tree.
    TKeyloomHandler reader;
    QString comment;
    EXPECT_TRUE(reader.ReadCommentFromBinFileW("C:\\snap\\one.snp", comment)) << reader.LastError().toStdString();
    EXPECT_EQ(comment, QStringLiteral("before the update"));
    reader.ClearKeyItem(reader.GetRootItem());
    reader.Reset();
    ASSERT_TRUE(reader.LoadSnapshot(reader.GetRootItem(), "C:\\snap\\one.snp")) << reader.LastError().toStdString();
    // The loaded tree holds the keys at their places below their root, with their data.
    ASSERT_EQ(KeyloomGetSubKeyCount(reader.GetRootItem()), 1);
    // The tree is rebuilt as one HKEY_CURRENT_USER item with one child per path part, Software
    // then App. The caption is the last part, while GetKeyItemNameW gives the path below the root.
    TKeyloomKeyItem key = KeyloomGetSubKey(reader.GetRootItem(), 0);
    EXPECT_EQ(KeyloomGetRootKey(key), HKEY_CURRENT_USER);
    for (const char* name : {"Software", "App"}) {
        ASSERT_EQ(KeyloomGetSubKeyCount(key), 1) << name;
        key = KeyloomGetSubKey(key, 0);
        QString caption;
        GetKeyItemCaptionW(caption, key);
        EXPECT_EQ(caption, QString::fromLatin1(name));
    }
    QString text;
    GetKeyItemNameW(text, key);
    EXPECT_EQ(text, QStringLiteral("Software\\App"));
    ASSERT_EQ(KeyloomGetValueCount(key), 1);
    GetValueItemNameW(text, KeyloomGetValue(key, 0));
    EXPECT_EQ(text, QStringLiteral("a"));
    ASSERT_EQ(KeyloomGetSubKeyCount(key), 1);
    // The dword is shown in hex and decimal; 60 is the length allowed for the text.
    GetValueItemDataW(text, KeyloomGetValue(KeyloomGetSubKey(key, 0), 0), 60);
    EXPECT_EQ(text, QStringLiteral("0x00000007 (7)"));

    // A file that is no snapshot is refused, and its comment is empty.
    ASSERT_TRUE(WriteHostFileAtomically(m.HostPath("drive_c/snap/bad.snp"), "not a snapshot", true, nullptr));
    // The comment is set to "stale" first, so the check proves that a refused file clears it
    // rather than leaving it untouched.
    comment = QStringLiteral("stale");
    EXPECT_FALSE(reader.ReadCommentFromBinFileW("C:\\snap\\bad.snp", comment));
    EXPECT_TRUE(comment.isEmpty());
    // Loading the refused file into a fresh item fails too.
    EXPECT_FALSE(reader.LoadSnapshot(reader.AddKeyItem(reader.GetRootItem()), "C:\\snap\\bad.snp"));
    SetKeyloomSnapshotFormat(before);
}

} // namespace cvn::test
