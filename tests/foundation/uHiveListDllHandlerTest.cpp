// The hive list as the pages and the engine use it: the save in its worker thread with the events in
// the main thread, a list destroyed while it saves, failed items, restore folders and the dates of
// backup folders.

#include "foundation/uHiveListDllHandler.h"

#include "foundation/Fileman.h"
#include "foundation/uIniFileW.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// SID of the second user's profile in the ProfileList made by SetUp; unlike S-1-5-18, it is the
// one LoadUserHives is expected to load.
const QString kOther = QStringLiteral("S-1-5-21-9-9-9-1001");

/// A machine with a second user's profile and a service account's profile, both with their hives;
/// the events of the save need the main thread's event loop, so the suite makes the application
/// object.
class HiveListDllTest : public ::testing::Test
{
protected:
    // Makes the application object only when none exists yet, because Qt allows one per process;
    // s_app then owns it, so TearDownTestSuite destroys only an application this suite made.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(s_argc, s_argv);
    }
    // When another application object already existed, s_app stays empty and reset does nothing.
    static void TearDownTestSuite() { s_app.reset(); }

    // Each test gets a fresh fixture, so the machine is built again each time: system hive with
    // ProfileList entries for bob and S-1-5-18, user hive, an NTUSER.DAT at each profile path and
    // an empty backups folder.
    void SetUp() override
    {
        // Registry text in Wine's file format with one key, Software\Own; both profiles'
        // NTUSER.DAT files get these same bytes.
        const QByteArray hive = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\X\n\n#arch=win64\n\n"
                                "[Software\\\\Own] 1700000000\n\"Name\"=\"value\"\n";
        m.System(R"([Software\\Acme] 1700000000
"Name"="software value"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001] 1700000000
"ProfileImagePath"="C:\\users\\bob"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18] 1700000000
"ProfileImagePath"="C:\\windows\\system32\\config\\systemprofile"
)")
            .User(R"([Software\\Acme] 1700000000
"Name"="user value"
)")
            .File("users/bob/NTUSER.DAT", hive)
            .File("windows/system32/config/systemprofile/NTUSER.DAT", hive)
            .Folder("backups");
        // Open comes after every builder call, so the tests start with the registry and files
        // already in place.
        m.Open();
    }

    // Walks the opaque items from GetFirst through GetNext until null and matches key names
    // without regard to case; returns nullptr when the key is absent, which is why tests ASSERT_NE
    // where the key must be there.
    static THiveListDll::TItem Find(THiveListDll& list, const QString& key)
    {
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            if (list.GetItemKeyName(i).compare(key, Qt::CaseInsensitive) == 0)
                return i;
        return nullptr;
    }

    TTempMachine m;
    // argc and argv must outlive the QCoreApplication, which keeps references to them; static
    // storage and a writable char array give argv the char** it needs.
    static inline int s_argc = 1;
    static inline char s_name[] = "test_foundation";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline std::unique_ptr<QCoreApplication> s_app;
};

} // namespace

TEST_F(HiveListDllTest, SaveRunsInItsWorkerAndReportsInTheMainThread)
{
    THiveListDll list;
    ASSERT_GE(list.GetCount(), 5);
    // Backup folder named like a date and time; SOFTWARE.reg is later expected directly inside it.
    list.SetBackupFolder("C:\\backups\\2026_12_14-10_0_0");
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    list.SetItemSelected(Find(list, ".DEFAULT"), true);
    QStringList events;
    bool allInMain = true;
    list.OnItemStart = [&](THiveListDll* sender) {
        // The && chain keeps allInMain false once any event comes from another thread or names
        // another sender.
        allInMain = allInMain && IsMainThread() && sender == &list;
        events << "start " + list.GetItemKeyName(list.GetCurrentItem());
    };
    list.OnItemDone = [&](THiveListDll* sender) {
        allInMain = allInMain && IsMainThread() && sender == &list;
        events << "done " + list.GetItemKeyName(list.GetCurrentItem()) +
                      (list.IsItemSaved(list.GetCurrentItem()) ? " saved" : " failed");
    };
    // Starts true, so the check fails if the finish event never sets it.
    bool busyAtFinish = true;
    list.OnFinish = [&](THiveListDll*) {
        allInMain = allInMain && IsMainThread();
        busyAtFinish = list.IsBusy();
        events << "finish";
    };
    ASSERT_TRUE(list.StartSave(0));
    EXPECT_TRUE(list.IsBusy());
    // While IsBusy is true, both a second StartSave and SetSaveMode return false instead of
    // disturbing the running save.
    EXPECT_FALSE(list.StartSave(0)) << "one save at a time";
    EXPECT_FALSE(list.SetSaveMode(true)) << "not while it saves";
    // Finish is the last event, so once it is seen every earlier event has already reached the
    // handlers.
    ASSERT_TRUE(WaitPumping([&] { return events.contains("finish"); }, 30000));
    EXPECT_TRUE(allInMain);
    EXPECT_FALSE(busyAtFinish) << "the busy flag goes before the finish event";
    // Selected items run in list order, each as a start/done pair, and exactly one finish closes
    // the run.
    EXPECT_EQ(events, (QStringList{"start SOFTWARE", "done SOFTWARE saved", "start .DEFAULT", "done .DEFAULT saved",
                                   "finish"}));
    EXPECT_EQ(list.GetSavedCount(), 2);
    EXPECT_FALSE(list.HasFailedItems());
    // The file for a hive is its key name plus .reg inside the backup folder.
    EXPECT_TRUE(FileExistsW("C:\\backups\\2026_12_14-10_0_0\\SOFTWARE.reg"));
    EXPECT_GT(list.GetItemNewSize(Find(list, "SOFTWARE")), 0);

    // The next run may start from the finish event of the last one.
    int finished = 0;
    // Item handlers are cleared, so the next runs only count finish events.
    list.OnItemStart = nullptr;
    list.OnItemDone = nullptr;
    list.OnFinish = [&](THiveListDll*) {
        // Only the first finish starts another run; this works because the busy flag is already
        // cleared. The second finish brings the count to 2 and starts nothing, so the wait ends.
        if (++finished == 1) {
            EXPECT_TRUE(list.StartSave(0));
        }
    };
    ASSERT_TRUE(list.StartSave(0));
    ASSERT_TRUE(WaitPumping([&] { return finished == 2; }, 30000));
}

TEST_F(HiveListDllTest, DestroyedWhileItSaves)
{
    // Odd rounds wait 1 ms before destroying the list, even rounds destroy it straight after the
    // start, so the destruction lands at different points of the save.
    for (int round = 0; round < 20; ++round) {
        // Atomic so a handler running in any thread reads and counts without a data race.
        std::atomic<bool> destroyed{false};
        std::atomic<int> lateEvents{0};
        auto list = std::make_unique<THiveListDll>();
        list->SetBackupFolder(QStringLiteral("C:\\backups\\round%1").arg(round));
        for (auto i = list->GetFirst(); i; i = list->GetNext(i))
            list->SetItemSelected(i, true);
        const auto late = [&](THiveListDll*) {
            if (destroyed.load())
                ++lateEvents;
        };
        list->OnItemStart = late;
        list->OnItemDone = late;
        list->OnFinish = late;
        ASSERT_TRUE(list->StartSave(0));
        if (round % 2)
            (void)WaitPumping([] { return false; }, 1); // let it get somewhere
        list.reset();                                   // stops the save and waits for its worker
        // Set only after reset returns, so only events delivered after destruction count as late.
        destroyed.store(true);
        (void)WaitPumping([] { return false; }, 5);
        EXPECT_EQ(lateEvents.load(), 0) << "round " << round;
    }
}

TEST_F(HiveListDllTest, OnlySelectedHivesCanFailAndServiceAccountsDoNotCount)
{
    THiveListDll list;
    // Reading which hives to load comes before loading them; on failure, LastError gives the
    // reason.
    ASSERT_TRUE(list.ReadHivesToLoad());
    ASSERT_TRUE(list.LoadUserHives()) << list.LastError().toStdString();
    // S-1-5-18 is also in ProfileList, yet only kOther ends up loaded.
    EXPECT_EQ(list.LoadedUserHives(), QStringList{kOther}) << "the service account's profile is not loaded";
    // Mount the service account's hive as Windows has it, so the list shows it.
    ASSERT_EQ(
        RegLoadKeyW(HKEY_USERS, "S-1-5-18", m.HostPath("drive_c/windows/system32/config/systemprofile/NTUSER.DAT")),
        ERROR_SUCCESS);
    // Built after both the load and the mount, so its items include both SIDs.
    THiveListDll backup;
    ASSERT_NE(Find(backup, "S-1-5-18"), nullptr);
    ASSERT_NE(Find(backup, kOther), nullptr);
    backup.SetBackupFolder("C:\\backups\\failing");
    // A folder where the file should go makes the save of that one hive fail.
    ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/backups/failing/S-1-5-18.reg")));
    backup.SetItemSelected(Find(backup, "SOFTWARE"), true);
    backup.SetItemSelected(Find(backup, "S-1-5-18"), true);
    bool finished = false;
    backup.OnFinish = [&](THiveListDll*) { finished = true; };
    ASSERT_TRUE(backup.StartSave(0));
    ASSERT_TRUE(WaitPumping([&] { return finished; }, 30000));
    // SOFTWARE saves and S-1-5-18 fails, yet HasFailedItems stays false.
    EXPECT_EQ(backup.GetSavedCount(), 1);
    EXPECT_FALSE(backup.HasFailedItems()) << "unselected hives and the service account's do not count";

    // The file for .DEFAULT is DEFAULT.reg, without the dot; blocking it makes a failure that
    // counts. SOFTWARE stays selected for this run.
    ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/backups/failing/DEFAULT.reg")));
    backup.SetItemSelected(Find(backup, ".DEFAULT"), true);
    finished = false;
    ASSERT_TRUE(backup.StartSave(0));
    ASSERT_TRUE(WaitPumping([&] { return finished; }, 30000));
    EXPECT_TRUE(backup.HasFailedItems());
    // Unmounts S-1-5-18 first, then unloads the hives LoadUserHives loaded, leaving none listed.
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, "S-1-5-18"), ERROR_SUCCESS);
    EXPECT_TRUE(list.UnloadUserHives());
    EXPECT_TRUE(list.LoadedUserHives().isEmpty());
}

TEST_F(HiveListDllTest, RestoreFolderKeepsTheHivesItHolds)
{
    // Restore folder holds SOFTWARE.reg at the top and the user's hive at <sid>\<sid>.reg; the
    // sizes 123 and 45 let each item be matched to its file.
    const QString sid = TTempMachine::UserSid();
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\r\\" + sid));
    QFile top(m.HostPath("drive_c/backups/r/SOFTWARE.reg"));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.write(QByteArray(123, 'x'));
    top.close();
    QFile nested(m.HostPath("drive_c/backups/r/" + sid + "/" + sid + ".reg"));
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.write(QByteArray(45, 'y'));
    nested.close();

    // The items come from the files found in the folder: the top-level one first, then the nested
    // one.
    const auto list = CreateHiveListDllForRestore(nullptr, "C:\\backups\\r", QString(), QString());
    EXPECT_EQ(list->GetBackupFolder(), "C:\\backups\\r");
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetItemKeyName(list->GetItem(0)), "SOFTWARE");
    EXPECT_EQ(list->GetItemSize(list->GetItem(0)), 123);
    EXPECT_EQ(list->GetItemKeyName(list->GetItem(1)), sid);
    EXPECT_EQ(list->GetItemSize(list->GetItem(1)), 45);
    QStringList seen;
    // One call per item: key under its root, file name relative to the folder, size, and the
    // after-value, which is 0 here because nothing has been saved.
    ASSERT_TRUE(list->EnumItems(
        [&](THiveListDll::TItem, const QString& key, const QString& file, std::int64_t size, std::int64_t after) {
            seen << QStringLiteral("%1 %2 %3 %4").arg(key, file).arg(size).arg(after);
        }));
    EXPECT_EQ(seen, (QStringList{"HKEY_LOCAL_MACHINE\\SOFTWARE SOFTWARE.reg 123 0",
                                 "HKEY_USERS\\" + sid + " " + sid + ".reg 45 0"}));
}

TEST_F(HiveListDllTest, BackupFolderDates)
{
    {
        // A backup folder without files goes, with no date file.
        ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\empty\\sub"));
        THiveListDll list;
        list.SetBackupFolder("C:\\backups\\empty");
        // The folder holds only an empty subfolder and no files, so writing the date deletes the
        // whole folder.
        list.WriteBackupDate("CVN_backups.ini");
        EXPECT_FALSE(DirectoryExistsW("C:\\backups\\empty"));
    }
    THiveListDll list;
    list.SetBackupFolder("C:\\backups\\2026_12_14-9_5_0");
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    bool finished = false;
    list.OnFinish = [&](THiveListDll*) { finished = true; };
    ASSERT_TRUE(list.StartSave(0));
    ASSERT_TRUE(WaitPumping([&] { return finished; }, 30000));
    // Taken after the save and before the writes; the tolerance 1.0/24/60 is one minute when dates
    // are counted in days.
    const double before = NowAsDateTime();
    list.WriteBackupDate("CVN_backups.ini");
    list.WriteRestoreDate("CVN_backups.ini");
    {
        // The section is the folder's last path part; SetUpdateOnDestroy(false) keeps this reader
        // from writing the file back.
        TIniFileW ini("C:\\backups\\2026_12_14-9_5_0\\CVN_backups.ini");
        ini.SetUpdateOnDestroy(false);
        EXPECT_NEAR(ini.ReadFloat("2026_12_14-9_5_0", "Date", 0), before, 1.0 / 24 / 60);
        EXPECT_NEAR(ini.ReadFloat("2026_12_14-9_5_0", "Restored", 0), before, 1.0 / 24 / 60);
    }

    // A folder with only its date file is no backup, nor one without a date file; listing leaves both.
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\only-index"));
    {
        TIniFileW ini("C:\\backups\\only-index\\CVN_backups.ini");
        // A valid date, so this folder is left out only because the date file is all it holds.
        ini.WriteFloat("only-index", "Date", 40000);
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\no-index"));
    // A date no calendar holds is refused: that backup is not listed (before the others, undated).
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\far-future"));
    {
        TIniFileW ini("C:\\backups\\far-future\\CVN_backups.ini");
        // The folder also holds other.ini, so only the unreadable date keeps it off the list.
        ini.WriteString("far-future", "Date", "1e300");
        ASSERT_TRUE(ini.UpdateFile());
        TIniFileW other("C:\\backups\\far-future\\other.ini");
        other.WriteString("a", "b", "c");
        ASSERT_TRUE(other.UpdateFile());
    }
    QStringList found;
    // The callback gets the full folder path; ExtractLastPathPartW keeps just its name for the
    // comparison.
    EnumHiveBackups("C:\\backups", "CVN_backups.ini", [&](const QString& folder, double date) {
        found << ExtractLastPathPartW(folder);
        EXPECT_GT(date, 0);
    });
    EXPECT_EQ(found, QStringList{"2026_12_14-9_5_0"});
    EXPECT_TRUE(FileExistsW("C:\\backups\\only-index\\CVN_backups.ini")) << "listing never deletes";
    EXPECT_TRUE(DirectoryExistsW("C:\\backups\\no-index"));
    // With an empty date-file name, no folder is listed.
    EnumHiveBackups("C:\\backups", QString(), [&](const QString&, double) { ADD_FAILURE(); });
}

TEST_F(HiveListDllTest, FreeSpaceOfTheSystemDrive)
{
    QString drive;
    THiveListDll::GetSystemDrive(drive);
    EXPECT_EQ(drive, "C:\\");
    THiveListDll list;
    // Save mode can be switched while the list is idle.
    ASSERT_TRUE(list.SetSaveMode(true));
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    std::int64_t needed = -1;
    // needed gets the space the selected items take, which here is SOFTWARE's size alone; an empty
    // drive name makes the call return false.
    EXPECT_TRUE(list.HasEnoughFreeSpace(drive, needed));
    EXPECT_EQ(needed, list.GetItemSize(Find(list, "SOFTWARE")));
    EXPECT_FALSE(list.HasEnoughFreeSpace(QString(), needed));

    bool finished = false;
    list.OnFinish = [&](THiveListDll*) { finished = true; };
    ASSERT_TRUE(list.StartSave(1));
    ASSERT_TRUE(WaitPumping([&] { return finished; }, 30000));
    ASSERT_FALSE(list.HasFailedItems()) << list.LastError().toStdString();
    std::uint8_t reboot = 0;
    // After a save in save mode, ReplaceSelected marks SOFTWARE replaced and sets reboot to 1;
    // FinishReplace and then CleanTempFiles follow in that order.
    EXPECT_TRUE(list.ReplaceSelected(true, reboot));
    EXPECT_EQ(reboot, 1);
    EXPECT_TRUE(list.IsItemReplaced(Find(list, "SOFTWARE")));
    EXPECT_TRUE(list.FinishReplace());
    EXPECT_TRUE(list.CleanTempFiles());
}
