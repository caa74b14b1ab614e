// Full backups without a window: the dated folder names, the read-only listing, deleting only what
// is a backup, a backup run with its one retry, and a restore that checks the backup and saves the
// current hives before it queues anything.

#include "foundation/uFullBackup.h"

#include "foundation/Fileman.h"
#include "foundation/uIniFileW.h"
#include "foundation/uSynchronize.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Each test gets a temporary machine with machine and user hives, a second user's profile whose
// hive file lies on disk, and an empty C:\backups. The suite shares one QCoreApplication because
// runs end through events that WaitPumping delivers.
class FullBackupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An application made elsewhere is reused, since a process may hold only one.
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(s_argc, s_argv);
    }
    // Released at the end of the suite so a later suite can make its own.
    static void TearDownTestSuite() { s_app.reset(); }

    void SetUp() override
    {
        // The machine hives hold a value in software and in system, plus a profile list entry that
        // points a SID at a user folder. The user hive holds a value and a file class, so there
        // are several hives to save.
        m.System(R"([Software\\Acme] 1700000000
"Name"="software value"

[System\\Acme] 1700000000
"Name"="system value"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001] 1700000000
"ProfileImagePath"="C:\\users\\bob"
)")
            .User(R"([Software\\Acme] 1700000000
"Name"="user value"

[Software\\Classes\\.acme] 1700000000
@="Acme.Doc"
)")
            .File("users/bob/NTUSER.DAT", "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\X\n\n"
                                          "#arch=win64\n\n[Software\\\\Bob] 1700000000\n\"Name\"=\"bob\"\n")
            .Folder("backups");
        // Open comes after every builder call, because the machine reads its hives and folders
        // when opened.
        m.Open();
    }

    /// A backup folder with an index file dated `date` and the given files.
    void MakeBackup(const QString& name, double date, const QStringList& files)
    {
        // This is the Windows path of the backup folder; its files are written through the host
        // path of the same folder.
        const QString folder = "C:\\backups\\" + name;
        ASSERT_TRUE(ForceDirectoriesW(folder));
        for (const QString& f : files) {
            // A hive file may lie in a subfolder, such as a user's SID folder, which is made
            // first.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(m.HostPath("drive_c/backups/" + name + "/" + f)).path()));
            test::WriteAll(m.HostPath("drive_c/backups/" + name + "/" + f), "WINE REGISTRY Version 2\n");
        }
        QString why;
        // The index with its date is what makes the folder a backup; dates here are day counts, as
        // the one-second tolerance of 1/86400 elsewhere shows.
        ASSERT_TRUE(WriteFullBackupIndexDate(folder, "Date", date, &why)) << why.toStdString();
    }

    /// Runs a backup of the selected hives of `list` to its end.
    static void RunToEnd(TFullBackupRun& run, const QString& root)
    {
        bool ended = false;
        // OnEnd is set before Start, so an end that comes quickly is not missed.
        run.OnEnd = [&] { ended = true; };
        QString why;
        ASSERT_TRUE(run.Start(root, &why)) << why.toStdString();
        // Events are pumped for up to 60000 ms until OnEnd has run.
        ASSERT_TRUE(WaitPumping([&] { return ended; }, 60000));
    }

    /// Plants the marker of a backup being written in the backup folder `name`, last written a minute
    /// ago unless `fresh`: what a writer killed while it wrote leaves.
    void PlantMarker(const QString& name, bool fresh = false)
    {
        const QString marker = m.HostPath("drive_c/backups/" + name + "/" + kFullBackupWritingFile);
        // The marker is empty; only its presence, its age and any lock on it matter.
        test::WriteAll(marker, "");
        if (!fresh)
            Age(marker);
    }

    static void Age(const QString& hostFile)
    {
        // Access and modification times are both set 60 s back, old enough for the sweep to take
        // the file as left by a dead writer rather than one just made.
        const timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        // AT_SYMLINK_NOFOLLOW ages a link itself, not what it points at.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(hostFile).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QString Backups(const QString& relative) { return m.HostPath("drive_c/backups/" + relative); }

    /// A complete backup of every hive of the machine under C:\backups; its folder.
    QString BackUpEveryHive()
    {
        THiveListDll list;
        // Every listed hive is selected, so a complete run saves all of them.
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        RunToEnd(run, "C:\\backups");
        // This is only an expectation, so the folder is still returned after a failed run; callers
        // check it for emptiness.
        EXPECT_TRUE(run.Complete()) << run.Error().toStdString();
        return run.Folder();
    }

    /// Nothing of a refused restore is left: no safety backup, nothing queued.
    void ExpectNothingRestored(const TFullRestoreResult& result)
    {
        EXPECT_TRUE(result.Queued.isEmpty());
        EXPECT_TRUE(result.SafetyFolder.isEmpty());
        // Every restore here uses C:\safety as the safety root, so its absence shows no safety
        // backup was begun.
        EXPECT_FALSE(DirectoryExistsW("C:\\safety"));
        // A queued restore writes this pending index; its absence shows nothing waits for the next
        // opening of the machine.
        EXPECT_FALSE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/index.txt")) << "nothing is queued";
    }

    static THiveListDll::TItem Find(THiveListDll& list, const QString& key)
    {
        // Key names compare without case; nullptr comes back when no hive has that name.
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            if (list.GetItemKeyName(i).compare(key, Qt::CaseInsensitive) == 0)
                return i;
        return nullptr;
    }

    TTempMachine m;
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the
    // application.
    static inline int s_argc = 1;
    static inline char s_name[] = "test_foundation";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline std::unique_ptr<QCoreApplication> s_app;
};

} // namespace

TEST(FullBackupNames, DatedNamesWithoutLeadingZeros)
{
    // Each time maps to plain decimal fields, date then time, with no leading zeros.
    const struct
    {
        QDateTime when;
        const char* name;
    } names[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)), "2024_3_7-9_5_0"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), "2026_12_31-23_59_59"},
        {QDateTime(QDate(2025, 1, 10), QTime(0, 0, 10)), "2025_1_10-0_0_10"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(FullBackupFolderName(n.when), n.name);
        EXPECT_TRUE(IsFullBackupFolderName(n.name)) << n.name;
    }
    // These are refused: zero-padded fields, a day the month lacks, an hour of 24, trailing text,
    // an ordinary word, an empty name and a name without its time.
    for (const char* other : {"2024_03_7-9_5_0", "2024_3_7-09_5_0", "2024_2_30-1_1_1", "2024_3_7-24_0_0",
                              "2024_3_7-9_5_0 copy", "backups", "", "2024_3_7"})
        EXPECT_FALSE(IsFullBackupFolderName(other)) << other;
}

TEST_F(FullBackupTest, ANewBackupNeverGoesIntoAnExistingFolder)
{
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 59));
    // A trailing backslash on the root is not doubled.
    EXPECT_EQ(NewFullBackupFolder("C:\\backups\\", when), "C:\\backups\\2024_3_7-9_5_59");
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\2024_3_7-9_5_59"));
    // The name for that second is taken, so the next second is used, carrying into the minute:
    // 9:05:59 becomes 9:06:00.
    EXPECT_EQ(NewFullBackupFolder("C:\\backups", when), "C:\\backups\\2024_3_7-9_6_0");
}

TEST_F(FullBackupTest, ListingIsReadOnlyAndNewestFirst)
{
    MakeBackup("2024_3_7-9_5_0", 45358.25, {"SOFTWARE.reg"});
    MakeBackup("2025_1_2-3_4_5", 45659.5, {"SYSTEM.reg", "S-1-5-21-0-0-0-1000/S-1-5-21-0-0-0-1000.reg"});
    // A folder holding only its index is not listed as a backup.
    MakeBackup("2025_1_3-3_4_5", 45660.5, {});                     // the index file alone
    // A dated folder with a hive file but no index is not listed either.
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\2025_1_4-3_4_5")); // no index file
    test::WriteAll(m.HostPath("drive_c/backups/2025_1_4-3_4_5/SOFTWARE.reg"), "x");
    QString why;
    ASSERT_TRUE(WriteFullBackupIndexDate("C:\\backups\\2024_3_7-9_5_0", "Restored", 45400.5, &why));
    // Writing the same value again still succeeds.
    EXPECT_TRUE(WriteFullBackupIndexDate("C:\\backups\\2024_3_7-9_5_0", "Restored", 45400.5, &why)) << "same value";
    // There is no folder, so there is no index to write.
    EXPECT_FALSE(WriteFullBackupIndexDate("C:\\backups\\missing", "Date", 1, &why));

    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
    // Only the two folders holding an index and at least one hive file count.
    ASSERT_EQ(found.size(), 2);
    // Backups are ordered newest first by their recorded Date, not by folder name.
    EXPECT_EQ(found[0].Name, "2025_1_2-3_4_5");
    EXPECT_EQ(found[0].Date, 45659.5);
    EXPECT_EQ(found[0].Restored, 0);
    // Hive files are sorted, and one in a subfolder is given as a Windows relative path.
    EXPECT_EQ(found[0].HiveFiles, (QStringList{"S-1-5-21-0-0-0-1000\\S-1-5-21-0-0-0-1000.reg", "SYSTEM.reg"}));
    EXPECT_EQ(found[1].Folder, "C:\\backups\\2024_3_7-9_5_0");
    EXPECT_EQ(found[1].Restored, 45400.5);
    EXPECT_TRUE(FileExistsW("C:\\backups\\2025_1_3-3_4_5\\CVN_backups.ini")) << "listing deletes nothing";
    // The index file holds the dates with '.' under the folder's own section.
    TIniFileW ini("C:\\backups\\2024_3_7-9_5_0\\CVN_backups.ini");
    // Turned off so that reading the index cannot write it back.
    ini.SetUpdateOnDestroy(false);
    // Each date sits under a section named after the folder and is written with '.' as the decimal
    // point.
    EXPECT_EQ(ini.ReadString("2024_3_7-9_5_0", "Date", ""), "45358.25");
    EXPECT_EQ(ini.ReadString("2024_3_7-9_5_0", "Restored", ""), "45400.5");
}

// A folder under a backup root that looks like a backup and is none (renamed, without its index, not
// finished, reached through a link) is listed apart, by name, with why; a restore refuses it for the
// same reason. A folder that does not look like a backup (another program's) is not listed at all.
TEST_F(FullBackupTest, FoldersThatLookLikeBackupsAndAreNoneAreListedApartWithWhy)
{
    // A real backup gives the listing one usable entry beside the folders that only look like
    // backups.
    const QString good = BackUpEveryHive();
    ASSERT_FALSE(good.isEmpty());
    MakeBackup("2025_1_2-3_4_5", 45659.5, {"SYSTEM.reg"});
    // The index names its folder's section, so after the rename the folder no longer matches its
    // own index.
    ASSERT_TRUE(QDir().rename(Backups("2025_1_2-3_4_5"), Backups("before the update")));
    MakeBackup("2025_1_3-3_4_5", 45660.5, {}); // the index alone
    // "S-1-5-21-…" and "Photos" look like no backup, so neither appears even among the others.
    for (const char* folder : {"2025_1_4-3_4_5", "2025_1_6-3_4_5", "S-1-5-21-9-9-9-1001", "Photos"})
        ASSERT_TRUE(QDir().mkpath(Backups(folder)));
    test::WriteAll(Backups("2025_1_4-3_4_5/SOFTWARE.reg"), "x"); // no index
    test::WriteAll(Backups("2025_1_6-3_4_5/SOFTWARE.reg"), "x"); // being written
    // A fresh marker counts as a backup still being written.
    PlantMarker("2025_1_6-3_4_5", true);
    // An index date of 0 counts as no date.
    MakeBackup("2025_1_7-3_4_5", 0, {"SYSTEM.reg"}); // no date
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    test::WriteAll(elsewhere.path() + "/SOFTWARE.reg", "x");
    // A dated name that is a link to a folder outside the machine.
    ASSERT_TRUE(QFile::link(elsewhere.path(), Backups("2025_1_8-3_4_5")));
    test::WriteAll(Backups("S-1-5-21-9-9-9-1001/NTUSER.DAT"), "x"); // another writer's folder

    QList<TFullBackupInfo> others;
    // The second argument collects the folders listed apart; without it only backups come back.
    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups", &others);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].Folder, good);
    EXPECT_EQ(ListFullBackups("C:\\backups").size(), 1) << "the backups alone without the others";
    // The folders listed apart are expected in this order. Each entry gives part of the reason the
    // folder gives and the hive files it holds; the linked folder shows none because it is not
    // entered.
    const struct
    {
        const char* name;
        const char* says;
        QStringList hiveFiles;
    } expected[] = {
        {"2025_1_3-3_4_5", "holds nothing but its CVN_backups.ini", {}},
        {"2025_1_4-3_4_5", "holds no CVN_backups.ini", {"SOFTWARE.reg"}},
        {"2025_1_6-3_4_5", "no finished backup", {"SOFTWARE.reg"}},
        {"2025_1_7-3_4_5", "records no date", {"SYSTEM.reg"}},
        {"2025_1_8-3_4_5", "symbolic link", {}},
        {"before the update", "no section [before the update]", {"SYSTEM.reg"}},
    };
    ASSERT_EQ(others.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < others.size(); ++i) {
        const TFullBackupInfo& o = others[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(o.Name, expected[i].name);
        EXPECT_EQ(o.Folder, "C:\\backups\\" + QString(expected[i].name));
        EXPECT_FALSE(o.IsBackup());
        EXPECT_TRUE(o.NotABackup.contains(expected[i].says)) << o.NotABackup.toStdString();
        EXPECT_EQ(o.HiveFiles, expected[i].hiveFiles);
        EXPECT_EQ(o.Date, 0);
        // These are no backups at all, which the listing keeps separate from damaged backups.
        EXPECT_FALSE(o.Damaged());
        TFullRestoreResult result;
        EXPECT_FALSE(RestoreFullBackup(o.Folder, "C:\\safety", result));
        // The restore refuses with the same reason the listing gave.
        EXPECT_TRUE(result.Error.contains(o.NotABackup)) << result.Error.toStdString();
        ExpectNothingRestored(result);
    }
    // Nothing behind the link was removed.
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/SOFTWARE.reg"));
}

TEST_F(FullBackupTest, DeletingTouchesOnlyBackups)
{
    MakeBackup("2025_1_2-3_4_5", 45659.5, {"SYSTEM.reg", "S-1-5-21-0-0-0-1000/S-1-5-21-0-0-0-1000.reg"});
    // A dated backup that also holds a file that is no hive.
    MakeBackup("2025_1_2-3_4_6", 45659.5, {"SYSTEM.reg", "notes.txt"});
    MakeBackup("my documents", 45659.5, {"SYSTEM.reg"});
    // A dated folder without an index.
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\2025_1_2-3_4_7"));
    test::WriteAll(m.HostPath("drive_c/backups/2025_1_2-3_4_7/SYSTEM.reg"), "x");
    QStringList failed;
    // The call returns false when any folder fails, yet the other folders are still processed.
    EXPECT_FALSE(DeleteFullBackups({"C:\\backups\\2025_1_2-3_4_5", "C:\\backups\\2025_1_2-3_4_6",
                                    "C:\\backups\\my documents\\", "C:\\backups\\2025_1_2-3_4_7"},
                                   &failed));
    EXPECT_FALSE(DirectoryExistsW("C:\\backups\\2025_1_2-3_4_5"));
    // Three folders fail: the one with a stray file, the undated name and the one without an
    // index.
    ASSERT_EQ(failed.size(), 3) << failed.join("\n").toStdString();
    EXPECT_TRUE(failed[0].contains("2025_1_2-3_4_6")) << failed[0].toStdString();
    EXPECT_TRUE(FileExistsW("C:\\backups\\2025_1_2-3_4_6\\notes.txt")) << "what is no backup stays";
    // Its hive file is deleted even though the folder stays for the stray file.
    EXPECT_FALSE(FileExistsW("C:\\backups\\2025_1_2-3_4_6\\SYSTEM.reg"));
    EXPECT_TRUE(FileExistsW("C:\\backups\\my documents\\SYSTEM.reg")) << "not a backup's name";
    EXPECT_TRUE(FileExistsW("C:\\backups\\2025_1_2-3_4_7\\SYSTEM.reg")) << "no index file";
    // An empty list has nothing to fail.
    EXPECT_TRUE(DeleteFullBackups({}, &failed));
}

// The delete walks the backup through the folder it opened: a dated folder swapped for a link to another
// folder while it runs never makes that folder lose a file, however the two fall in time.
TEST_F(FullBackupTest, DeletingABackupSwappedForALinkMeanwhileTouchesNothingBeyondTheLink)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString name = QStringLiteral("2025_1_2-3_4_5");
    const QString target = elsewhere.path() + "/" + name;
    // The target holds files named as in a backup, including an index with the matching section. A
    // delete that followed the link would therefore find a backup that looks valid.
    const QStringList targetFiles{"SYSTEM.reg", "CVN_backups.ini", "S-1-5-21-0-0-0-1000/S-1-5-21-0-0-0-1000.reg"};
    ASSERT_TRUE(QDir().mkpath(target + "/S-1-5-21-0-0-0-1000"));
    for (const QString& f : targetFiles)
        test::WriteAll(target + "/" + f, "[" + name.toUtf8() + "]\nDate=45659.5\n");
    const QString folder = Backups(name);
    const QString link = Backups(".link");
    const QByteArray folderBytes = QFile::encodeName(folder);
    const QByteArray linkBytes = QFile::encodeName(link);
    int deleted = 0;
    // The 300 rounds give the swap many chances to fall between the delete's steps.
    for (int round = 0; round < 300; ++round) {
        MakeBackup(name, 45659.5, {"SYSTEM.reg", "S-1-5-21-0-0-0-1000/S-1-5-21-0-0-0-1000.reg"});
        // A fresh link is made each round, because the previous round removed it.
        ASSERT_TRUE(QFile::link(target, link));
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            // The backup folder and the link trade places, again and again, each in one step.
            while (!stop.load())
                (void)::renameat2(AT_FDCWD, folderBytes.constData(), AT_FDCWD, linkBytes.constData(), RENAME_EXCHANGE);
        });
        QStringList failed;
        // A round counts only when the delete succeeds; rounds that meet the link may fail.
        if (DeleteFullBackups({"C:\\backups\\" + name}, &failed))
            ++deleted;
        stop = true;
        swapper.join();
        // Whatever the timing, every file behind the link must still be there.
        for (const QString& f : targetFiles)
            ASSERT_TRUE(QFileInfo::exists(target + "/" + f)) << "round " << round << ": " << f.toStdString();
        // Whatever is left of the backup goes before the next round.
        if (QFileInfo(folder).isSymLink()) {
            ASSERT_EQ(::renameat2(AT_FDCWD, folderBytes.constData(), AT_FDCWD, linkBytes.constData(), RENAME_EXCHANGE),
                      0);
        }
        ASSERT_TRUE(QFile::remove(link));
        (void)QDir(folder).removeRecursively();
    }
    // At least one round must delete, so the test cannot pass by refusing everything.
    EXPECT_GT(deleted, 0) << "a backup that stays where it is goes";
}

TEST_F(FullBackupTest, ACompleteBackupIsTheLastBackup)
{
    THiveListDll list;
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    list.SetItemSelected(Find(list, ".DEFAULT"), true);
    TFullBackupRun run(list);
    QStringList hives;
    // Starts and ends are recorded in order, together with whether the list marks the hive saved.
    run.OnHiveStart = [&](THiveListDll::TItem i) { hives << "start " + list.GetItemKeyName(i); };
    run.OnHiveDone = [&](THiveListDll::TItem i) {
        hives << "done " + list.GetItemKeyName(i) + (list.IsItemSaved(i) ? " saved" : " failed");
    };
    int progress = 0;
    run.OnProgress = [&](int done, int total) {
        // Total is the number of selected hives, two here.
        EXPECT_EQ(total, 2);
        progress = done;
    };
    const double before = NowAsDateTime();
    ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(hives, (QStringList{"start SOFTWARE", "done SOFTWARE saved", "start .DEFAULT", "done .DEFAULT saved"}));
    EXPECT_TRUE(run.Complete());
    EXPECT_FALSE(run.Retried());
    EXPECT_EQ(run.FailedCount(), 0);
    // The last backup date is in days, so 1/86400 allows one second for the clock's rounding.
    EXPECT_GE(run.LastBackupDate(), before - 1.0 / 86400);
    EXPECT_TRUE(IsFullBackupFolderName(ExtractLastPathPartW(run.Folder()))) << run.Folder().toStdString();
    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
    ASSERT_EQ(found.size(), 1);
    // The .DEFAULT hive is saved as DEFAULT.reg.
    EXPECT_EQ(found[0].HiveFiles, (QStringList{"DEFAULT.reg", "SOFTWARE.reg"}));
    // What is saved leaves the selection: a next run saves only what is selected then.
    EXPECT_FALSE(list.IsItemSelected(Find(list, "SOFTWARE")));
    EXPECT_FALSE(list.IsItemSelected(Find(list, ".DEFAULT")));
    EXPECT_EQ(list.GetSelectedCount(), 0);
}

TEST_F(FullBackupTest, AFailedHiveIsTriedOnceMoreAndOnlySelectedOnesCount)
{
    // Another user's hive, listed while it was loaded and gone when it is saved: it fails every time.
    const QString other = QStringLiteral("S-1-5-21-9-9-9-1001");
    // The second user's hive is loaded so the list shows it, then unloaded before the run so every
    // save of it fails.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, other, m.HostPath("drive_c/users/bob/NTUSER.DAT")), ERROR_SUCCESS);
    THiveListDll list;
    ASSERT_NE(Find(list, other), nullptr);
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, other), ERROR_SUCCESS);
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    list.SetItemSelected(Find(list, other), true);
    TFullBackupRun run(list);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
    // The failed hive was tried a second time.
    EXPECT_TRUE(run.Retried());
    EXPECT_EQ(run.SelectedCount(), 2) << "hives never selected are no failures";
    EXPECT_EQ(run.SavedCount(), 1);
    EXPECT_EQ(run.FailedCount(), 1);
    EXPECT_FALSE(run.Complete());
    EXPECT_EQ(run.LastBackupDate(), 0) << "an incomplete backup is not the last full backup";
    EXPECT_FALSE(run.Error().isEmpty());
    // What did save is kept in the folder.
    EXPECT_TRUE(FileExistsW(run.Folder() + "\\SOFTWARE.reg"));
    // Only the hive that failed stays selected, for the next run.
    EXPECT_FALSE(list.IsItemSelected(Find(list, "SOFTWARE")));
    EXPECT_TRUE(list.IsItemSelected(Find(list, other)));
    EXPECT_EQ(list.GetSelectedCount(), 1);
}

TEST_F(FullBackupTest, AStoppedBackupIsNotRetriedAndKeepsWhatItSaved)
{
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    TFullBackupRun run(list);
    // Stop is called from the first progress report, after one hive is saved.
    run.OnProgress = [&](int done, int) {
        if (done == 1)
            run.Stop();
    };
    ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
    EXPECT_TRUE(run.Stopped());
    EXPECT_FALSE(run.Retried());
    EXPECT_EQ(run.SavedCount(), 1);
    // Hives the run never reached count as failed.
    EXPECT_EQ(run.FailedCount(), run.SelectedCount() - 1);
    EXPECT_EQ(run.LastBackupDate(), 0);
    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
    // A stopped run still writes its index for what it saved.
    ASSERT_EQ(found.size(), 1) << "what was saved is a backup with its index";
    EXPECT_EQ(found[0].HiveFiles, QStringList{"SOFTWARE.reg"});
    // The hives not reached stay selected; the one saved does not.
    EXPECT_EQ(list.GetSelectedCount(), run.SelectedCount() - 1);
    EXPECT_FALSE(list.IsItemSelected(Find(list, "SOFTWARE")));
}

TEST_F(FullBackupTest, ARunDestroyedWhileItSavesEndsFirst)
{
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    bool ended = false;
    {
        // The run lives only in this block, so it is destroyed while still saving.
        TFullBackupRun run(list);
        run.OnEnd = [&] { ended = true; };
        QString why;
        ASSERT_TRUE(run.Start("C:\\backups", &why)) << why.toStdString();
    }
    // The destructor waited for the run to finish, so the list is no longer busy.
    EXPECT_FALSE(list.IsBusy());
    // OnEnd never ran; events are then pumped for 20 ms so that any late event would reach the
    // freed run.
    EXPECT_FALSE(ended) << "no event reaches a run that is gone";
    (void)WaitPumping([] { return false; }, 20);
}

TEST_F(FullBackupTest, RestoreChecksTheBackupAndSavesTheCurrentHivesFirst)
{
    QString folder;
    {
        // The list and the run live in an inner block, so both are gone before the restore.
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
        ASSERT_TRUE(run.Complete()) << run.Error().toStdString();
        folder = run.Folder();
    }
    // The whole registry as backed up, for comparison after the restore.
    const QStringList atBackup = test::DumpWholeRegistry();
    HKEY k = 0;
    // A key added after the backup, so the effect of the restore and that of the safety backup can
    // be told apart.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, "Software\\Later", 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
    const QStringList changed = test::DumpWholeRegistry();

    // A damaged file: nothing is saved or queued.
    const QString host = WinPathToHostPath(folder);
    const QByteArray good = test::ReadAll(host + "/SYSTEM.reg");
    // The key header lacks its closing bracket, so the file does not load.
    test::WriteAll(host + "/SYSTEM.reg", "WINE REGISTRY Version 2\n\n[System\\\\Acme 1700000000\n");
    TFullRestoreResult result;
    EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result));
    EXPECT_TRUE(result.Error.contains("SYSTEM.reg")) << result.Error.toStdString();
    EXPECT_TRUE(result.SafetyFolder.isEmpty());
    EXPECT_TRUE(result.Queued.isEmpty());
    EXPECT_FALSE(DirectoryExistsW("C:\\safety"));
    EXPECT_FALSE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/index.txt"));

    test::WriteAll(host + "/SYSTEM.reg", good);
    // With the good file back, the restore goes through.
    ASSERT_TRUE(RestoreFullBackup(folder, "C:\\safety", result)) << result.Error.toStdString();
    // A full backup here holds five hive files, and each is queued.
    EXPECT_EQ(result.Queued.size(), 5);
    // The current hives were saved into a safety backup under C:\safety before anything was
    // queued.
    ASSERT_EQ(ListFullBackups("C:\\safety").size(), 1);
    EXPECT_EQ(ListFullBackups("C:\\safety")[0].Folder, result.SafetyFolder);
    // The restored backup's index now records a restore date.
    EXPECT_GT(ListFullBackups("C:\\backups")[0].Restored, 0);

    // Queued hives take effect when the machine is opened again, so it is closed and reopened
    // before the comparison.
    TMachine::Close();
    m.Open();
    EXPECT_EQ(test::DumpWholeRegistry(), atBackup);

    // The safety backup gives the state before the restore back.
    ASSERT_TRUE(RestoreFullBackup(result.SafetyFolder, "C:\\safety", result)) << result.Error.toStdString();
    TMachine::Close();
    m.Open();
    EXPECT_EQ(test::DumpWholeRegistry(), changed);
}

// A restore killed while it writes its backup's restore date leaves the index's temporary file in the
// backup folder. Listing the backups or opening one sweeps it; a live writer's file (locked), and one
// written a moment ago (a writer between its last write and its rename), stay.
TEST_F(FullBackupTest, WhatAKilledWriterOfABackupsIndexLeftGoesWhenTheBackupIsListedOrOpened)
{
    const QString folder = BackUpEveryHive();
    ASSERT_FALSE(folder.isEmpty());
    const QString host = WinPathToHostPath(folder);
    // Lists the index's temporary files, the hidden names that begin with the index name followed
    // by a dot.
    const auto temporaries = [&] {
        QStringList out;
        for (const QString& entry : QDir(host).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (entry.startsWith(".CVN_backups.ini."))
                out << entry;
        return out;
    };
    // The two ways a backup is looked at; each must sweep.
    const struct
    {
        const char* what;
        std::function<void()> look;
    } lookers[] = {
        {"the listing", [] { (void)ListFullBackups("C:\\backups"); }},
        {"opening it",
         [&] {
             TFullBackupInfo info;
             EXPECT_TRUE(ReadFullBackup(folder, info, nullptr));
         }},
    };
    for (const auto& l : lookers) {
        SCOPED_TRACE(l.what);
        // The writer of "Restored", killed half-way through the index.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)WriteWholeFileW(
                folder + "\\CVN_backups.ini",
                [](const TWholeFilePut& put) {
                    (void)put("[half", 5);
                    ::raise(SIGKILL);
                    return true;
                },
                false);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have died by a signal, not returned.
        ASSERT_TRUE(WIFSIGNALED(status));
        const QStringList killed = temporaries();
        ASSERT_EQ(killed.size(), 1) << "the killed writer left its file";
        // The file is aged so it cannot pass for a writer between its last write and its rename.
        Age(host + "/" + killed[0]);
        // A temporary file whose descriptor holds a lock, as a live writer's would.
        const int liveFd = test::PlantTemporary(host, "CVN_backups.ini", "Ll02Vv", true);
        // Another temporary file, unlocked but written just now.
        test::WriteAll(host + "/.CVN_backups.ini.Ff01Rr", "just written");

        l.look();
        // Only the aged, unlocked file is gone.
        EXPECT_EQ(temporaries(), (QStringList{".CVN_backups.ini.Ff01Rr", ".CVN_backups.ini.Ll02Vv"}));
        ::close(liveFd);
        ASSERT_TRUE(QFile::remove(host + "/.CVN_backups.ini.Ff01Rr"));
        ASSERT_TRUE(QFile::remove(host + "/.CVN_backups.ini.Ll02Vv"));
    }
    TFullBackupInfo info;
    // The half-written file never replaced the real index.
    ASSERT_TRUE(ReadFullBackup(folder, info, nullptr));
    EXPECT_TRUE(info.Complete() && !info.Damaged()) << "the index is as it was";
}

TEST_F(FullBackupTest, WhatKilledBackupsLeftGoesAndNoCompleteOrLiveBackupDoes)
{
    struct TCase
    {
        const char* name;
        QStringList files;
        const char* why;
    };
    // Killed while the hives were written: the hive files, a save's temporary file, a user's subfolder.
    const TCase dead{"2024_1_1-1_1_1",
                     {"SOFTWARE.reg", ".SYSTEM.reg.AbC123", "S-1-5-21-0-0-0-1000/S-1-5-21-0-0-0-1000.reg"},
                     "killed writer"};
    for (const QString& f : dead.files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Backups(QString(dead.name) + "/" + f)).path()));
        test::WriteAll(Backups(QString(dead.name) + "/" + f), "WINE REGISTRY Version 2\n");
    }
    PlantMarker(dead.name);
    // Killed, with a file of the user's in the folder: that file and the folder stay.
    ASSERT_TRUE(QDir().mkpath(Backups("2024_1_1-1_1_2")));
    test::WriteAll(Backups("2024_1_1-1_1_2/SOFTWARE.reg"), "x");
    test::WriteAll(Backups("2024_1_1-1_1_2/notes.txt"), "mine");
    // The folder holds a file no backup makes.
    PlantMarker("2024_1_1-1_1_2");
    // Killed after its index was written: a complete backup, only the marker goes.
    MakeBackup("2024_1_1-1_1_3", 45000.5, {"SYSTEM.reg"});
    // A complete backup with its index, whose marker alone is stale.
    PlantMarker("2024_1_1-1_1_3");
    // Written by a live process (its lock held): untouched, however old.
    ASSERT_TRUE(QDir().mkpath(Backups("2024_1_1-1_1_4")));
    test::WriteAll(Backups("2024_1_1-1_1_4/SOFTWARE.reg"), "x");
    PlantMarker("2024_1_1-1_1_4");
    const int live =
        ::open(QFile::encodeName(Backups("2024_1_1-1_1_4/") + kFullBackupWritingFile).constData(), O_RDONLY);
    ASSERT_GE(live, 0);
    // flock holds the marker locked, as the writing process would.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // Just made: its writer may not have locked it yet.
    ASSERT_TRUE(QDir().mkpath(Backups("2024_1_1-1_1_5")));
    test::WriteAll(Backups("2024_1_1-1_1_5/SOFTWARE.reg"), "x");
    // A fresh marker is young enough that its writer may not have locked it yet.
    PlantMarker("2024_1_1-1_1_5", true);
    // A link in a backup's place: what it leads to is not ours.
    ASSERT_TRUE(QDir().mkpath(m.HostPath("outside")));
    test::WriteAll(m.HostPath("outside/SOFTWARE.reg"), "x");
    test::WriteAll(m.HostPath("outside/") + kFullBackupWritingFile, "");
    Age(m.HostPath("outside/") + kFullBackupWritingFile);
    // The link's target has its own aged marker, so following the link would look like an
    // abandoned backup.
    ASSERT_TRUE(QFile::link(m.HostPath("outside"), Backups("2024_1_1-1_1_6")));

    // The next backup removes what the dead writer left before it writes.
    THiveListDll list;
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    TFullBackupRun run(list);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
    ASSERT_TRUE(run.Complete()) << run.Error().toStdString();

    // The dead writer's whole folder goes, its subfolder and temporary file included.
    EXPECT_FALSE(QFileInfo::exists(Backups(dead.name))) << dead.why;
    EXPECT_TRUE(QFileInfo::exists(Backups("2024_1_1-1_1_2/notes.txt")));
    // The hive file goes, while notes.txt and its folder stay.
    EXPECT_FALSE(QFileInfo::exists(Backups("2024_1_1-1_1_2/SOFTWARE.reg")));
    EXPECT_TRUE(QFileInfo::exists(Backups("2024_1_1-1_1_3/SYSTEM.reg")));
    EXPECT_FALSE(QFileInfo::exists(Backups("2024_1_1-1_1_3/") + kFullBackupWritingFile));
    EXPECT_TRUE(QFileInfo::exists(Backups("2024_1_1-1_1_4/SOFTWARE.reg")));
    EXPECT_TRUE(QFileInfo::exists(Backups("2024_1_1-1_1_4/") + kFullBackupWritingFile));
    EXPECT_TRUE(QFileInfo::exists(Backups("2024_1_1-1_1_5/SOFTWARE.reg")));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("outside/SOFTWARE.reg")));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("outside/") + kFullBackupWritingFile));
    // The run removes its own marker once it finishes.
    EXPECT_FALSE(QFileInfo::exists(WinPathToHostPath(run.Folder()) + "/" + kFullBackupWritingFile))
        << "a finished backup is not marked as being written";
    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].Folder, run.Folder());
    // After the new backup comes the complete backup whose stale marker was removed; the other
    // folders are no backups.
    EXPECT_EQ(found[1].Name, "2024_1_1-1_1_3");

    // Once its writer is gone, the live one goes too; nothing else changes.
    ::close(live);
    // With the lock released, the old marker marks an abandoned backup. The sweep returns how many
    // folders it removed.
    EXPECT_EQ(RemoveAbandonedFullBackups("C:\\backups"), 1);
    EXPECT_FALSE(QFileInfo::exists(Backups("2024_1_1-1_1_4")));
    // The two backups remain.
    EXPECT_EQ(ListFullBackups("C:\\backups").size(), 2);
}

TEST_F(FullBackupTest, ABackupBeingWrittenIsNeverRemoved)
{
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    TFullBackupRun run(list);
    int removed = -1;
    bool marked = false;
    run.OnProgress = [&](int done, int) {
        if (done != 1)
            return;
        // As another process sees it, long after it began.
        const QString marker = WinPathToHostPath(run.Folder()) + "/" + kFullBackupWritingFile;
        marked = QFileInfo::exists(marker);
        // Once aged, only the lock the run holds keeps the marker from being swept.
        Age(marker);
        // The sweep runs from inside the run's own progress callback while its marker is locked.
        removed = RemoveAbandonedFullBackups("C:\\backups");
    };
    ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
    EXPECT_TRUE(marked);
    EXPECT_EQ(removed, 0);
    ASSERT_TRUE(run.Complete()) << run.Error().toStdString();
    ASSERT_EQ(ListFullBackups("C:\\backups").size(), 1);
    // Nothing the run wrote was swept: the listing holds every hive it saved.
    EXPECT_EQ(ListFullBackups("C:\\backups")[0].HiveFiles.size(), run.SavedCount());
}

TEST_F(FullBackupTest, AnIndexFileThatIsNoRegularFileRefusesTheRestoreBeforeAnythingIsQueued)
{
    QString folder;
    {
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
        ASSERT_TRUE(run.Complete()) << run.Error().toStdString();
        folder = run.Folder();
    }
    const QString index = WinPathToHostPath(folder) + "/CVN_backups.ini";
    const QByteArray good = test::ReadAll(index);
    // A readable file outside the backup for the link to point at.
    test::WriteAll(m.HostPath("outside.ini"), "[x]\nDate=1\n");
    // A named pipe in the index's place would make a plain open wait for a writer, and a link
    // would lead outside. Both must be refused by the file's type alone.
    const struct
    {
        const char* what;
        std::function<void()> plant;
        const char* says;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0); }, "not a regular file"},
        {"a link", [&] { ASSERT_TRUE(QFile::link(m.HostPath("outside.ini"), index)); }, "symbolic link"},
    };
    for (const auto& c : cases) {
        // The index is removed first so the planted pipe or link takes its name.
        ASSERT_TRUE(QFile::remove(index));
        c.plant();
        TFullRestoreResult result;
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result)) << c.what;
        EXPECT_TRUE(result.Error.contains(c.says)) << c.what << ": " << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains("nothing was restored")) << result.Error.toStdString();
        EXPECT_TRUE(result.Queued.isEmpty()) << c.what;
        EXPECT_TRUE(result.SafetyFolder.isEmpty()) << c.what;
        EXPECT_FALSE(DirectoryExistsW("C:\\safety")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/index.txt")) << c.what;
        QString why;
        // Writing the restore date is refused for the same reason, so nothing is written through
        // the link.
        EXPECT_FALSE(WriteFullBackupIndexDate(folder, "Restored", 45000, &why)) << c.what;
        EXPECT_TRUE(why.contains(c.says)) << why.toStdString();
    }
    EXPECT_EQ(test::ReadAll(m.HostPath("outside.ini")), "[x]\nDate=1\n") << "nothing written through the link";
    // The real index is put back, and the restore then succeeds without an error.
    ASSERT_TRUE(QFile::remove(index));
    test::WriteAll(index, good);
    TFullRestoreResult result;
    EXPECT_TRUE(RestoreFullBackup(folder, "C:\\safety", result)) << result.Error.toStdString();
    EXPECT_TRUE(result.Error.isEmpty());
}

TEST_F(FullBackupTest, ARestoreRefusesABackupThatLacksAHiveItListsBeforeAnythingIsQueued)
{
    QString folder;
    {
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
        ASSERT_TRUE(run.Complete()) << run.Error().toStdString();
        folder = run.Folder();
    }
    ASSERT_EQ(ListFullBackups("C:\\backups").size(), 1);
    EXPECT_TRUE(ListFullBackups("C:\\backups")[0].Complete());
    const QString host = WinPathToHostPath(folder);
    const QByteArray software = test::ReadAll(host + "/SOFTWARE.reg");
    // A copy of a real hive file outside the backup, for the link case.
    test::WriteAll(m.HostPath("outside.reg"), software);
    // Four ways for the listed SOFTWARE.reg to be no regular file inside the backup.
    const struct
    {
        const char* what;
        std::function<void(const QString& file)> plant;
        const char* says;
    } cases[] = {
        {"removed", [](const QString&) {}, "is missing"},
        {"a folder", [](const QString& f) { ASSERT_TRUE(QDir().mkdir(f)); }, "not a regular file"},
        {"a pipe", [](const QString& f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0600), 0); },
         "not a regular file"},
        {"a link to a hive", [&](const QString& f) { ASSERT_TRUE(QFile::link(m.HostPath("outside.reg"), f)); },
         "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = host + "/SOFTWARE.reg";
        // The file is removed before planting, so each case starts with no file.
        QFile::remove(file);
        ASSERT_FALSE(QFileInfo::exists(file));
        c.plant(file);
        const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
        ASSERT_EQ(found.size(), 1);
        // The listing still shows the backup but names the file it lacks.
        EXPECT_EQ(found[0].Lacking, QStringList{"SOFTWARE.reg"}) << "listed as incomplete";
        TFullRestoreResult result;
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result));
        EXPECT_TRUE(result.Error.contains("SOFTWARE.reg")) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains(c.says)) << result.Error.toStdString();
        EXPECT_TRUE(result.Queued.isEmpty());
        EXPECT_TRUE(result.SafetyFolder.isEmpty());
        EXPECT_FALSE(DirectoryExistsW("C:\\safety"));
        EXPECT_FALSE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/index.txt")) << "nothing is queued";
        // Asked for on its own, the missing hive is refused too; the others may still be restored alone.
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result, {"SOFTWARE.reg"}));
        EXPECT_TRUE(result.Queued.isEmpty());
        // Every file it still holds chosen, as the restore page chooses them, is the whole backup: refused.
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result, found[0].HiveFiles));
        EXPECT_TRUE(result.Error.contains("SOFTWARE.reg")) << result.Error.toStdString();
        EXPECT_TRUE(result.Queued.isEmpty());
        EXPECT_FALSE(DirectoryExistsW("C:\\safety"));
        QFile::remove(file);
        // One of these applies, depending on whether the case planted a file or a folder.
        QDir().rmdir(file);
    }
    // With the real file back, all five hives restore.
    test::WriteAll(host + "/SOFTWARE.reg", software);
    TFullRestoreResult result;
    EXPECT_TRUE(RestoreFullBackup(folder, "C:\\safety", result)) << result.Error.toStdString();
    EXPECT_EQ(result.Queued.size(), 5);
}

TEST_F(FullBackupTest, AMachineHiveThatCannotBeReadFailsTheBackupAndLeavesItIncomplete)
{
    // The machine is closed so its host hive file can be swapped for a pipe, which the machine
    // then finds when it opens.
    TMachine::Close();
    const QByteArray system = test::ReadAll(m.HostPath("system.reg"));
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    // A FIFO in place of the host's system hive file cannot be read like a file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m.HostPath("system.reg")).constData(), 0600), 0);
    m.Open();
    QString folder;
    {
        THiveListDll list;
        ASSERT_NE(Find(list, "SOFTWARE"), nullptr) << "a hive file that is there is listed, readable or not";
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(run, "C:\\backups"));
        EXPECT_FALSE(run.Complete());
        // Two hives fail, and the run's error names the host file.
        EXPECT_EQ(run.FailedCount(), 2);
        EXPECT_TRUE(run.Error().contains("system.reg")) << run.Error().toStdString();
        folder = run.Folder();
    }
    const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
    ASSERT_EQ(found.size(), 1);
    EXPECT_FALSE(found[0].Complete());
    EXPECT_EQ(found[0].Lacking, (QStringList{"SOFTWARE.reg", "SYSTEM.reg"}));
    const QStringList held = found[0].HiveFiles;
    // A failed hive leaves no file behind, so an empty copy cannot pass for it.
    EXPECT_FALSE(QFileInfo::exists(WinPathToHostPath(folder) + "/SOFTWARE.reg")) << "no empty copy stands for it";

    TMachine::Close();
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    // The real file is put back, so the restore below checks only the backup.
    test::WriteAll(m.HostPath("system.reg"), system);
    m.Open();
    TFullRestoreResult result;
    // The backup lacks two hives, so restoring it whole is refused.
    EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result));
    EXPECT_TRUE(result.Error.contains("SOFTWARE.reg")) << result.Error.toStdString();
    EXPECT_TRUE(result.Queued.isEmpty());
    // Every file it holds chosen, as the restore page chooses them, is the whole backup too.
    EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result, held));
    EXPECT_TRUE(result.Error.contains("SOFTWARE.reg")) << result.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/index.txt"));
    // One hive on its own is the user's choice.
    EXPECT_TRUE(RestoreFullBackup(folder, "C:\\safety", result, {"DEFAULT.reg"})) << result.Error.toStdString();
    // DEFAULT.reg maps back to HKEY_USERS\.DEFAULT.
    EXPECT_EQ(result.Queued, QStringList{"HKEY_USERS\\.DEFAULT"});
}

TEST_F(FullBackupTest, ARestorePutsBackExactlyTheHivesAskedForOrNothing)
{
    // Writes one value into the backup's own section and saves the index at once.
    const auto setIndex = [](const QString& folder, const QString& key, const QString& value) {
        TIniFileW ini(folder + "\\CVN_backups.ini");
        ini.WriteString(ExtractLastPathPartW(folder), key, value);
        ASSERT_TRUE(ini.UpdateFile());
    };
    const auto remove = [](const QString& folder, const QString& file) {
        ASSERT_TRUE(QFile::remove(WinPathToHostPath(folder) + "/" + file));
    };
    // Each case damages a fresh full backup in one way, may limit the restore to some files, and
    // gives part of the expected reason.
    const struct
    {
        const char* what;
        std::function<void(QString& folder)> plant;
        QStringList only;
        const char* says;
    } cases[] = {
        {"no index and a hive gone",
         [&](QString& f) {
             remove(f, "CVN_backups.ini");
             remove(f, "SOFTWARE.reg");
         },
         {},
         "holds no CVN_backups.ini"},
        {"no index", [&](QString& f) { remove(f, "CVN_backups.ini"); }, {}, "holds no CVN_backups.ini"},
        {"a renamed folder",
         [&](QString& f) {
             // The renamed folder keeps a dated name, but its index still names the old section.
             const QString renamed = "C:\\backups\\2020_1_1-1_1_1";
             ASSERT_TRUE(QDir().rename(WinPathToHostPath(f), Backups("2020_1_1-1_1_1")));
             f = renamed;
         },
         {},
         "no section [2020_1_1-1_1_1]"},
        {"an index that lists fewer files, one of them gone",
         [&](QString& f) {
             // The index lists fewer files, yet a whole restore still needs the machine's SOFTWARE
             // hive.
             setIndex(f, "Hives", "SYSTEM.reg,DEFAULT.reg");
             remove(f, "SOFTWARE.reg");
         },
         {},
         "SOFTWARE.reg is missing"},
        {"a hive of the machine that the backup never held",
         [&](QString& f) {
             // DEFAULT.reg is dropped from both the index and the folder, yet a whole restore
             // still needs it.
             setIndex(f, "Hives", "SOFTWARE.reg,SYSTEM.reg");
             remove(f, "DEFAULT.reg");
         },
         {},
         "DEFAULT.reg is missing"},
        {"a file asked for that is missing",
         [&](QString& f) { remove(f, "DEFAULT.reg"); },
         {"DEFAULT.reg"},
         "DEFAULT.reg is missing"},
        {"a file asked for that is no hive of the machine",
         [](QString&) {},
         {"SOFTWARE.reg", "OTHER.reg"},
         "OTHER.reg holds no hive of this machine"},
        {"a file asked for that does not load",
         [&](QString& f) {
             // A key header without its closing bracket, so the file does not load.
             test::WriteAll(WinPathToHostPath(f) + "/DEFAULT.reg", "WINE REGISTRY Version 2\n[broken\n");
         },
         {"DEFAULT.reg"},
         "DEFAULT.reg"},
        {"a file asked for that is a folder",
         [&](QString& f) {
             remove(f, "DEFAULT.reg");
             ASSERT_TRUE(QDir().mkdir(WinPathToHostPath(f) + "/DEFAULT.reg"));
         },
         {"DEFAULT.reg"},
         "not a regular file"},
        {"no date", [&](QString& f) { setIndex(f, "Date", "0"); }, {}, "records no date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new backup is made for each case and deleted at the end of the loop.
        QString folder = BackUpEveryHive();
        ASSERT_FALSE(folder.isEmpty());
        c.plant(folder);
        TFullRestoreResult result;
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result, c.only));
        EXPECT_TRUE(result.Error.contains(c.says)) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains("nothing was restored")) << result.Error.toStdString();
        ExpectNothingRestored(result);
        // The listing agrees: what a restore refuses as a whole backup is shown as none.
        const QList<TFullBackupInfo> listed = ListFullBackups("C:\\backups");
        // Finds the backup's entry in the listing by folder, ignoring case.
        const auto shown = std::find_if(listed.begin(), listed.end(), [&](const TFullBackupInfo& b) {
            return b.Folder.compare(folder, Qt::CaseInsensitive) == 0;
        });
        // A listed backup shows the files it holds: the one the restore missed is not among them.
        if (shown != listed.end() && !shown->Damaged()) {
            // A usable entry for a refused whole restore must not show both hives as present and
            // the backup as complete.
            EXPECT_FALSE(shown->HiveFiles.contains("DEFAULT.reg") && shown->HiveFiles.contains("SOFTWARE.reg") &&
                         shown->Complete() && c.only.isEmpty())
                << "shown as a whole backup";
        }
        TFullBackupInfo info;
        QString why;
        const bool isBackup = ReadFullBackup(folder, info, &why);
        // The listing and ReadFullBackup must agree on whether the folder is a backup.
        EXPECT_EQ(shown != listed.end(), isBackup) << "the listing and a restore take the same folders for backups";
        if (!isBackup) {
            // When it is none, the restore gives the reason ReadFullBackup gives.
            EXPECT_TRUE(result.Error.contains(why)) << why.toStdString();
        }
        (void)DeleteFullBackups({folder}, nullptr);
    }
    // A whole backup is still restored, every hive of it.
    const QString folder = BackUpEveryHive();
    TFullRestoreResult result;
    ASSERT_TRUE(RestoreFullBackup(folder, "C:\\safety", result)) << result.Error.toStdString();
    // An untouched backup restores all five hives.
    EXPECT_EQ(result.Queued.size(), 5);
}

TEST_F(FullBackupTest, ABackupWhoseIndexCannotBeUsedIsListedAsDamagedAndNeverRestored)
{
    const QString outside = m.HostPath("outside.ini");
    // A file outside the backup; the link case points at it, and its contents must stay as they
    // are.
    test::WriteAll(outside, "[x]\nDate=45000\n");
    const struct
    {
        const char* what;
        std::function<void(const QString& index, const QString& section)> plant;
        const char* says;
    } cases[] = {
        {"a link", [&](const QString& i, const QString&) { ASSERT_TRUE(QFile::link(outside, i)); }, "symbolic link"},
        {"a pipe",
         [](const QString& i, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(i).constData(), 0600), 0); },
         "not a regular file"},
        {"a folder", [](const QString& i, const QString&) { ASSERT_TRUE(QDir().mkdir(i)); }, "not a regular file"},
        {"over the cap",
         [](const QString& i, const QString&) {
             QFile f(i);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // resize makes a 17 MiB file without writing its contents; its size alone is past the
             // reader's cap.
             ASSERT_TRUE(f.resize(qint64(17) << 20));
         },
         "cannot be read"},
        {"a date out of range",
         [](const QString& i, const QString& section) {
             // 1e308 parses as a number but lies outside the range of dates.
             test::WriteAll(i, "[" + section.toUtf8() + "]\nDate=1e308\n");
         },
         "no date"},
        // The files an index lists are names inside the backup: none leads out of it, as a path through
        // ".." or a name holding a NUL (".." to the system) would, and whether such a file exists is never
        // told.
        {"a listed file that leads out of the backup",
         [](const QString& i, const QString& section) {
             // A listed name that climbs out of the backup through "..".
             test::WriteAll(i, "[" + section.toUtf8() + "]\nDate=45000\nHives=SOFTWARE.reg,..\\..\\..\\outside.ini\n");
         },
         "none of a backup"},
        {"a listed file holding a NUL",
         [](const QString& i, const QString& section) {
             const QString text = "[" + section + "]\r\nDate=45000\r\nHives=SOFTWARE.reg" + QChar(u'\0') + "x\r\n";
             // A UTF-16 little-endian byte-order mark, then the text in UTF-16, so a NUL can sit
             // inside the value.
             QByteArray bytes("\xff\xfe");
             // utf16() gives two bytes per code unit, so size() * 2 bytes are appended.
             bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
             test::WriteAll(i, bytes);
         },
         "\\x00"},
        {"a failed file holding a NUL",
         [](const QString& i, const QString& section) {
             const QString text =
                 "[" + section + "]\r\nDate=45000\r\nHives=SOFTWARE.reg\r\nFailed=..\\" + QChar(u'\0') + "x\r\n";
             QByteArray bytes("\xff\xfe");
             bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
             test::WriteAll(i, bytes);
         },
         "\\x00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = BackUpEveryHive();
        const QString index = WinPathToHostPath(folder) + "/CVN_backups.ini";
        // The good index goes, and each case plants its own in its place.
        ASSERT_TRUE(QFile::remove(index));
        c.plant(index, ExtractLastPathPartW(folder));
        const QList<TFullBackupInfo> found = ListFullBackups("C:\\backups");
        const auto it =
            std::find_if(found.begin(), found.end(), [&](const TFullBackupInfo& b) { return b.Folder == folder; });
        ASSERT_NE(it, found.end()) << "a damaged backup is listed";
        EXPECT_TRUE(it->Damaged());
        EXPECT_TRUE(it->Damage.contains(c.says)) << it->Damage.toStdString();
        // The hive files are read from the folder, so all five show despite the damaged index.
        EXPECT_EQ(it->HiveFiles.size(), 5);
        // Damaged backups are listed after every usable one.
        EXPECT_EQ(found.last().Folder, folder) << "after the backups that can be used";
        TFullRestoreResult result;
        EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result));
        EXPECT_TRUE(result.Error.contains("damaged")) << result.Error.toStdString();
        ExpectNothingRestored(result);
        QFile::remove(index);
        QDir().rmdir(index);
        // An empty index is written because a folder without one is not deleted; the removals
        // above clear whichever file or folder was planted.
        test::WriteAll(index, "");
        ASSERT_TRUE(DeleteFullBackups({folder}, nullptr));
    }
    // Nothing was written through the link.
    EXPECT_EQ(test::ReadAll(outside), "[x]\nDate=45000\n");
}

TEST_F(FullBackupTest, ABackupFolderReachedThroughALinkInTheMachineIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const struct
    {
        const char* what;
        const char* link; ///< the link, below drive_c
        const char* root; ///< the full-backup folder
    } cases[] = {
        {"the folder itself", "ProgramData/CVN_Backups", "C:\\ProgramData\\CVN_Backups"},
        {"a folder above it", "linked", "C:\\linked\\CVN_Backups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString link = m.HostPath(QStringLiteral("drive_c/") + c.link);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(elsewhere.path(), link));
        // What looks like a backup its writer left there is not the machine's to remove.
        const QString left =
            elsewhere.path() + (QString(c.link) == "linked" ? "/CVN_Backups/2024_1_1-1_1_1" : "/2024_1_1-1_1_1");
        ASSERT_TRUE(QDir().mkpath(left));
        test::WriteAll(left + "/SOFTWARE.reg", "x");
        test::WriteAll(left + "/" + kFullBackupWritingFile, "");
        Age(left + "/" + kFullBackupWritingFile);
        // The sweep does not go through the link, so it removes nothing.
        EXPECT_EQ(RemoveAbandonedFullBackups(c.root), 0);
        EXPECT_TRUE(QFileInfo::exists(left + "/SOFTWARE.reg"));
        // The target is emptied so that anything later written through the link would show.
        ASSERT_TRUE(QDir(elsewhere.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(elsewhere.path()));
        EXPECT_TRUE(FullBackupRootProblem(c.root).contains("symbolic link"))
            << FullBackupRootProblem(c.root).toStdString();
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start(c.root, &why));
        EXPECT_TRUE(why.contains("symbolic link")) << why.toStdString();
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << "nothing is written outside the machine";
        ASSERT_TRUE(QFile::remove(link));
    }
    // A backup folder planted elsewhere and linked in is neither listed nor restored.
    const QString folder = BackUpEveryHive();
    // The backup folder is moved outside and linked back under its dated name.
    ASSERT_TRUE(QDir().rename(WinPathToHostPath(folder), elsewhere.path() + "/" + ExtractLastPathPartW(folder)));
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/" + ExtractLastPathPartW(folder),
                            WinPathToHostPath("C:\\backups") + "/" + ExtractLastPathPartW(folder)));
    // A linked backup is not listed at all.
    EXPECT_TRUE(ListFullBackups("C:\\backups").isEmpty());
    TFullRestoreResult result;
    EXPECT_FALSE(RestoreFullBackup(folder, "C:\\safety", result));
    EXPECT_TRUE(result.Error.contains("symbolic link")) << result.Error.toStdString();
    ExpectNothingRestored(result);
}

// The full-backup folder comes from a setting any program of the machine may write: a part of it holding
// a NUL ("..<NUL>x" is ".." to the system) leads nowhere. Nothing beside the machine is listed, swept,
// written or restored through it, and the refusal shows the folder whole.
TEST_F(FullBackupTest, ABackupFolderNamedWithANulLeadsNowhere)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // What looks like a backup a killed writer left, beside the machine.
    const QString left = elsewhere.path() + "/2024_1_1-1_1_1";
    ASSERT_TRUE(QDir().mkpath(left));
    test::WriteAll(left + "/SOFTWARE.reg", "x");
    test::WriteAll(left + "/" + kFullBackupWritingFile, "");
    Age(left + "/" + kFullBackupWritingFile);
    // ".." followed by a NUL and "x".
    const QString up = QStringLiteral("..") + QChar(u'\0') + QStringLiteral("x");
    // The root reaches the temporary folder only if each NUL part were read as "..".
    const QString root = "C:\\" + up + "\\" + up + "\\" + QFileInfo(elsewhere.path()).fileName();
    EXPECT_EQ(RemoveAbandonedFullBackups(root), 0);
    EXPECT_TRUE(QFileInfo::exists(left + "/SOFTWARE.reg"));
    EXPECT_TRUE(ListFullBackups(root).isEmpty());
    const QString problem = FullBackupRootProblem(root);
    // The NUL is shown escaped as \x00, never as the character itself.
    EXPECT_TRUE(problem.contains("\\x00")) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QChar(u'\0')));
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    TFullBackupRun run(list);
    QString why;
    EXPECT_FALSE(run.Start(root, &why));
    TFullRestoreResult result;
    EXPECT_FALSE(RestoreFullBackup(root + "\\2024_1_1-1_1_1", "C:\\safety", result));
    ExpectNothingRestored(result);
    // The folder beside the machine still holds only what the test put there.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"2024_1_1-1_1_1"});
    EXPECT_EQ(QDir(left).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QString::fromLatin1(kFullBackupWritingFile), "SOFTWARE.reg"}));
}

TEST_F(FullBackupTest, AFullDiskIsToldAsSuch)
{
    // The hook returns false at the half-write step of SOFTWARE.reg, which fails that save in the
    // way the run must report as a full disk.
    TRegistryStore::SetSaveFaultHook([](TRegistryStore::TSaveStep step, const QString& file) {
        return !(step == TRegistryStore::TSaveStep::ssWriteHalf && file == "SOFTWARE.reg");
    });
    THiveListDll list;
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    TFullBackupRun run(list);
    RunToEnd(run, "C:\\backups");
    // The hook is removed at once so later saves run normally.
    TRegistryStore::SetSaveFaultHook(nullptr);
    EXPECT_FALSE(run.Complete());
    EXPECT_TRUE(run.Error().contains("(error 112: There is not enough space on the disk.)"))
        << run.Error().toStdString();
    EXPECT_FALSE(run.Error().contains("1013")) << run.Error().toStdString();
}

// A backup inside the machine is noted there before its folder is made, so that what a stopped backup
// leaves goes at the next opening. When the note cannot be written (the notes' folder is a link out of
// the machine, or a file), the backup is not made and the reason is told: no backup runs without it.
TEST_F(FullBackupTest, ABackupWhoseNoteCannotBeWrittenIsNotMade)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The notes' folder, in the machine's host folder, where a backup is noted before its folder
    // is made.
    const QString notes = m.HostPath("corvenna-writing");
    const struct
    {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"the notes' folder is a link out of the machine", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), notes)); }},
        {"a file stands in its place", [&] { test::WriteAll(notes, "x"); }},
    };
    // A first backup gives the restore below something to refuse, and it made the notes' folder.
    const QString backup = BackUpEveryHive();
    const QString backupName = ExtractLastPathPartW(backup);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the first backup left there, so each case can plant its own.
        ASSERT_TRUE(QDir(notes).removeRecursively()); // (the backup above made it)
        c.plant();
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start("C:\\backups", &why));
        EXPECT_TRUE(why.contains("corvenna-writing")) << why.toStdString();
        // Only the first backup remains under C:\backups.
        EXPECT_EQ(QDir(Backups("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{backupName})
            << "no backup folder is made";
        TFullRestoreResult result;
        // A restore makes a safety backup, so it is refused for the same reason.
        EXPECT_FALSE(RestoreFullBackup(backup, "C:\\safety", result));
        EXPECT_TRUE(result.Error.contains("corvenna-writing")) << result.Error.toStdString();
        ExpectNothingRestored(result);
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << "nothing is written outside the machine";
        // QFile::remove takes a link and a file alike.
        ASSERT_TRUE(QFile::remove(notes));
    }
}

// A full-backup folder is a whole Windows path of the machine: one typed without its drive and root
// ("C:q1", "q2\sub", "\q3") would lead wherever a current folder stands, so the backup, the listing and
// the restore refuse it, with the folder named, before anything is made. "/" is taken as "\".
TEST_F(FullBackupTest, AFolderWithoutDriveAndRootIsRefusedBeforeAnythingIsMade)
{
    const QString backup = BackUpEveryHive();
    const auto everything = [&] { return test::TreeContents(m.Path(), {QStringLiteral("corvenna-")}); };
    // A snapshot of the machine's tree, compared after each refusal to show nothing was made or
    // removed.
    const auto before = everything();
    // The current folder is C:\, so a relative root would resolve to a real place if it were
    // accepted.
    ASSERT_EQ(GetCurrentDirectoryW(), QStringLiteral("C:\\"));
    for (const QString& typed :
         {QStringLiteral("C:q1"), QStringLiteral("q2\\sub"), QStringLiteral("q2/sub"), QStringLiteral("\\q3"),
          QStringLiteral("backups"), QStringLiteral("\\\\server\\share\\backups")}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_TRUE(FullBackupRootProblem(typed).contains("is no whole Windows path"))
            << FullBackupRootProblem(typed).toStdString();
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start(typed, &why));
        // The refusal shows the folder with '/' turned into '\'.
        const QString shown = QString(typed).replace(QLatin1Char('/'), QLatin1Char('\\'));
        EXPECT_TRUE(why.startsWith("The backup is not made: the folder " + shown + " is no whole Windows path"))
            << why.toStdString();
        EXPECT_TRUE(ListFullBackups(typed).isEmpty());
        EXPECT_EQ(RemoveAbandonedFullBackups(typed), 0);
        TFullBackupInfo info;
        EXPECT_FALSE(ReadFullBackup(typed + "\\" + ExtractLastPathPartW(backup), info, &why));
        TFullRestoreResult result;
        // The safety root is checked the same way, so a restore with it as the safety root is
        // refused.
        EXPECT_FALSE(RestoreFullBackup(backup, typed, result));
        EXPECT_TRUE(result.Error.startsWith("The safety backup cannot be made: ")) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains("is no whole Windows path")) << result.Error.toStdString();
        // A backup reached through such a root is refused too.
        EXPECT_FALSE(RestoreFullBackup(typed + "\\" + ExtractLastPathPartW(backup), "C:\\safety", result));
        EXPECT_TRUE(result.Error.contains("is no whole Windows path")) << result.Error.toStdString();
        ExpectNothingRestored(result);
        QStringList failed;
        // Deleting through such a root fails.
        EXPECT_FALSE(DeleteFullBackups({typed + "\\" + ExtractLastPathPartW(backup)}, &failed));
        EXPECT_EQ(everything(), before) << "nothing is made, nothing goes";
    }
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    TFullBackupRun run(list);
    // A whole path written with '/' is accepted and taken as '\'.
    RunToEnd(run, "C:/backups/typed");
    EXPECT_TRUE(run.Complete()) << run.Error().toStdString();
    EXPECT_TRUE(run.Folder().startsWith("C:\\backups\\typed\\")) << run.Folder().toStdString();
    EXPECT_EQ(ListFullBackups("C:/backups/typed").size(), 1);
    // A drive without its root is no whole path either.
    EXPECT_TRUE(FullBackupRootProblem("C:").contains("is no whole Windows path"));
    // A well-formed path on a drive the machine lacks gets its own reason.
    EXPECT_EQ(FullBackupRootProblem("Q:\\backups"), "the folder Q:\\backups lies on no drive of the machine");
}

// Every refusal of a backup or a restore is a sentence of its own: it begins with a capital letter.
TEST_F(FullBackupTest, RefusalsBeginWithACapitalLetter)
{
    THiveListDll list;
    // Nothing is selected yet.
    TFullBackupRun run(list);
    QString why;
    EXPECT_FALSE(run.Start("C:\\backups", &why));
    EXPECT_EQ(why, "No hive is selected");
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    // A file in the notes' folder's place makes the note impossible.
    test::WriteAll(m.HostPath("corvenna-writing"), "a file in the notes' place");
    EXPECT_FALSE(run.Start("C:\\backups", &why));
    EXPECT_TRUE(why.startsWith("The backup is not made: ")) << why.toStdString();
    ASSERT_TRUE(QFile::remove(m.HostPath("corvenna-writing")));
    const QString backup = BackUpEveryHive();
    TFullRestoreResult result;
    // An empty safety root means no safety backup can be made.
    EXPECT_FALSE(RestoreFullBackup(backup, "", result));
    EXPECT_EQ(result.Error, "The safety backup cannot be made: no full-backup folder is set; nothing was restored");
    // A file name the backup does not hold.
    EXPECT_FALSE(RestoreFullBackup(backup, "C:\\safety", result, {"nothing.reg"}));
    EXPECT_TRUE(result.Error.startsWith("The backup lacks hives asked for")) << result.Error.toStdString();
}

// The full-backup folder as typed may hold "." and ".." (and names ending in dots or spaces, which
// Windows drops): the backup is written where Windows takes such a path to lead, and the listing, the
// restore and the sweep of killed backups find it there, whether the folder ".." leaves exists or not.
TEST_F(FullBackupTest, AFolderTypedWithDotsIsOneFolderForTheBackupAndTheRestore)
{
    // Each root leads to C:\backups\y. "missing\.." works although missing does not exist and
    // "x\.." goes through an existing x; the trailing dot and the trailing space are dropped.
    const QStringList roots = {"C:\\backups\\missing\\..\\y", "C:\\backups\\x\\..\\y", "C:\\backups\\.\\y.",
                               "C:\\backups\\y \\"};
    // x exists so the second root goes through a real folder.
    ASSERT_TRUE(ForceDirectoriesW("C:\\backups\\x"));
    for (const QString& root : roots) {
        SCOPED_TRACE(root.toStdString());
        EXPECT_EQ(FullBackupRootProblem(root), "");
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        RunToEnd(run, root);
        ASSERT_TRUE(run.Complete()) << run.Error().toStdString();
        EXPECT_TRUE(run.Folder().startsWith("C:\\backups\\y\\")) << run.Folder().toStdString();
        const QList<TFullBackupInfo> listed = ListFullBackups(root);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].Folder, run.Folder());
        TFullBackupInfo info;
        QString why;
        // The backup is read back through the root as typed.
        EXPECT_TRUE(ReadFullBackup(root + "\\" + listed[0].Name, info, &why)) << why.toStdString();
        TFullRestoreResult result;
        EXPECT_TRUE(RestoreFullBackup(listed[0].Folder, "C:\\safety", result)) << result.Error.toStdString();
        // Everything made is removed, so the next root starts empty.
        ASSERT_TRUE(QDir(Backups("y")).removeRecursively());
        ASSERT_TRUE(QDir(PendingHivesFolder(m.Path())).removeRecursively());
        (void)QDir(m.HostPath("drive_c/safety")).removeRecursively();
    }
}

// A backup folder to be made whose names Windows cannot hold is refused with the reason before anything
// is made: a name with one of : * ? " < > | or a control character (the drive's colon aside), a device's
// name in any case and with or without an extension, a name over 255 characters or 255 bytes on disk.
// Listing such a folder that is not there gives the same reason.
TEST_F(FullBackupTest, AFolderWithANameWindowsCannotHoldIsRefusedBeforeAnythingIsMade)
{
    const auto everything = [&] { return test::TreeContents(m.Path(), {QStringLiteral("corvenna-")}); };
    const auto before = everything();
    // 256 ASCII characters, one over the limit for a name.
    const QString longName(256, QLatin1Char('a'));
    const QString longBytes(128, QChar(0xE9)); // 128 characters, 256 bytes in UTF-8
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {"C:\\a:b", "the folder C:\\a:b is no folder Windows can hold: the name \"a:b\" holds \":\", which Windows "
                    "takes in no name"},
        {"C:/backups/q*", "the name \"q*\" holds \"*\""},
        {"\\\\?\\unix\\tmp\\a:b", "the name \"a:b\" holds \":\""},
        {"C:\\q?", "holds \"?\""},
        {"C:\\a\"b", "holds \"\"\""},
        {"C:\\a<b\\c", "holds \"<\""},
        {"C:\\a>b", "holds \">\""},
        {"C:\\a|b", "holds \"|\""},
        {"C:\\a" + QString(QChar(0x1b)) + "b",
         "the folder C:\\a\\x1bb is no folder Windows can hold: the name \"a\\x1bb\" holds the control character "
         "\\x1b"},
        {"C:\\a\tb", "the control character \\x09"},
        {"C:\\a\x7f"
         "b\\" +
             longName,
         "is longer than 255 characters"},
        {"C:\\CON", "the name \"CON\" is that of the device CON, which Windows keeps for itself"},
        {"C:\\backups\\con", "the device CON"},
        {"C:\\Prn.txt", "the device PRN"},
        {"C:\\aux .log", "the device AUX"},
        {"C:\\nUl.tar.gz\\x", "the device NUL"},
        {"C:\\COM1", "the device COM1"},
        {"C:\\com9.", "the device COM9"},
        {"C:\\LPT1", "the device LPT1"},
        {"C:\\lpt9", "the device LPT9"},
        {"C:\\lpt0", "the device LPT0"},
        {"C:\\COM0.txt", "the device COM0"},
        {QString::fromUtf8("C:\\COM\u00b9"), QString::fromUtf8("the device COM\u00b9")},
        {QString::fromUtf8("C:\\lpt\u00b3.x"), QString::fromUtf8("the device LPT\u00b3")},
        {"C:\\CONIN$", "the device CONIN$"},
        {"C:\\b\\conout$ .log", "the device CONOUT$"},
        {"C:\\" + longName, "is longer than 255 characters"},
        {"C:\\" + longBytes, "takes more than 255 bytes on disk"},
    };
    // For each case the new root's reason is checked, then the listing's reason, then a refused
    // backup that makes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownPath(c.typed).toStdString());
        const QString problem = FullBackupNewRootProblem(c.typed);
        EXPECT_TRUE(problem.contains(c.reason)) << problem.toStdString();
        // Control characters of a typed path are shown escaped, never raw.
        EXPECT_FALSE(problem.contains(QChar(0x1b)) || problem.contains(QLatin1Char('\t')));
        // Listing a folder that does not exist gives the same reason as making it.
        EXPECT_EQ(FullBackupRootProblem(c.typed), problem) << "the listing of a folder that is not there";
        EXPECT_TRUE(ListFullBackups(c.typed).isEmpty());
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start(c.typed, &why));
        // The refusal is the problem text after the backup's sentence opening.
        EXPECT_EQ(why, "The backup is not made: " + problem);
        EXPECT_EQ(everything(), before) << "nothing is made";
    }
    // Names Windows holds: one that only begins like a device's, a device's name inside a longer one,
    // 255 characters of two bytes each are too many bytes but 127 are not.
    for (const QString& typed : {QStringLiteral("C:\\CONSOLE"), QStringLiteral("C:\\com10"),
                                 QStringLiteral("C:\\CONIN"), QStringLiteral("C:\\x.con"), QStringLiteral("C:\\a b.c"),
                                 "C:\\" + QString(255, QLatin1Char('a')), "C:\\" + QString(127, QChar(0xE9))})
        EXPECT_EQ(FullBackupNewRootProblem(typed), "") << ShownPath(typed).toStdString();
}

// A folder made under such a name by an older build keeps its backups: it is listed and its backups
// restore, whatever its name. No new backup is written into it.
TEST_F(FullBackupTest, AFolderThatIsThereIsListedWhateverItsName)
{
    const QString backup = BackUpEveryHive();
    const QString dated = ExtractLastPathPartW(backup);
    for (const QString& name : {QStringLiteral("CON"), QStringLiteral("a:b"), QStringLiteral("lpt1.x")}) {
        SCOPED_TRACE(name.toStdString());
        // The folder is made on the host side under a name that Windows refuses.
        ASSERT_TRUE(QDir(m.HostPath("drive_c")).mkpath(name));
        ASSERT_TRUE(QDir().rename(Backups(dated), m.HostPath("drive_c/" + name + "/" + dated)));
        const QString root = "C:\\" + name;
        // A folder that exists has no problem for listing, whatever its name.
        EXPECT_EQ(FullBackupRootProblem(root), "");
        QList<TFullBackupInfo> others;
        QList<TFullBackupInfo> listed = ListFullBackups(root, &others);
        if (name.contains(QLatin1Char(':'))) {
            // Windows reads "a:b" as the stream b of the file a: the folder is listed, its backup cannot be
            // read through it.
            EXPECT_TRUE(listed.isEmpty());
            listed = others;
        }
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].Name, dated);
        // It is still refused as a root for new backups.
        EXPECT_FALSE(FullBackupNewRootProblem(root).isEmpty());
        THiveListDll list;
        for (auto i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start(root, &why));
        // The refused start left only the moved backup in the folder.
        EXPECT_EQ(QDir(m.HostPath("drive_c/" + name)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{dated});
        TFullRestoreResult result;
        // The restore succeeds exactly when the listed entry is a backup.
        EXPECT_EQ(RestoreFullBackup(listed[0].Folder, root, result), listed[0].IsBackup())
            << result.Error.toStdString();
        (void)QDir(PendingHivesFolder(m.Path())).removeRecursively();
        // The safety backup went beside it; it goes again, and the backup back where it was.
        for (const QString& f : QDir(m.HostPath("drive_c/" + name)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Any folder besides the moved backup is the safety backup made next to it.
            if (f != dated) {
                ASSERT_TRUE(QDir(m.HostPath("drive_c/" + name + "/" + f)).removeRecursively());
            }
        }
        // The backup is moved back for the next name.
        ASSERT_TRUE(QDir().rename(m.HostPath("drive_c/" + name + "/" + dated), Backups(dated)));
    }
}

// A backup folder whose host path is so long that a dated folder and a hive file of the longest name the
// host takes would not fit in the host's 4096 bytes is refused before anything is made; one that just
// fits takes a whole backup.
TEST_F(FullBackupTest, AFolderTooLongForADatedFolderAndAHiveFileIsRefused)
{
    // The limit subtracts from 4096 the terminating zero, a separator with the 19 characters of
    // the longest dated name, and a separator with 255 for the longest file name: 4096 - 1 - 20 -
    // 256 = 3819 bytes.
    const qsizetype limit = 4096 - 1 - (1 + 19) - (1 + 255);
    QString driveFolder = WinPathToHostPath("C:\\");
    // Trailing slashes are dropped, so the drive folder's byte count leaves out the separator each
    // typed part brings itself.
    while (driveFolder.endsWith(QLatin1Char('/')))
        driveFolder.chop(1);
    ASSERT_FALSE(driveFolder.isEmpty());
    const qsizetype drive = QFile::encodeName(driveFolder).size();
    const auto typedOf = [&](qsizetype bytes) {
        // "C:" and names of 200 bytes, then a last one that makes the host path `bytes` long.
        QString typed = "C:";
        // The bytes to add after the drive folder; each '\' of the typed path becomes one '/' on
        // the host.
        qsizetype left = bytes - drive;
        // Parts of 200 bytes (201 with their separator) are added while more than 203 bytes
        // remain, so the last name keeps between 2 and 202 characters, below the limit of 255.
        while (left > 201 + 2) {
            typed += "\\" + QString(200, QLatin1Char('d'));
            left -= 201;
        }
        // The last part adds its separator and left - 1 characters, exactly left bytes.
        return typed + "\\" + QString(left - 1, QLatin1Char('e'));
    };
    const auto everything = [&] { return test::TreeContents(m.Path(), {QStringLiteral("corvenna-")}); };
    const auto before = everything();
    // One byte over the limit.
    const QString tooLong = typedOf(limit + 1);
    const QString problem = FullBackupNewRootProblem(tooLong);
    EXPECT_TRUE(problem.contains(QStringLiteral("is too long to hold backups: its path takes %1 bytes on the host, "
                                                "and with a dated folder and a hive file in it no more than %2 fit "
                                                "the host's limit of 4096")
                                     .arg(limit + 1)
                                     .arg(limit)))
        << problem.toStdString();
    EXPECT_LT(problem.size(), 400) << "the folder is shown shortened";
    EXPECT_EQ(FullBackupRootProblem(tooLong), problem);
    THiveListDll list;
    for (auto i = list.GetFirst(); i; i = list.GetNext(i))
        list.SetItemSelected(i, true);
    {
        TFullBackupRun run(list);
        QString why;
        EXPECT_FALSE(run.Start(tooLong, &why));
        EXPECT_EQ(why, "The backup is not made: " + problem);
    }
    EXPECT_EQ(everything(), before) << "nothing is made";

    // At exactly the limit the root is accepted, and a whole backup fits.
    const QString fits = typedOf(limit);
    EXPECT_EQ(FullBackupNewRootProblem(fits), "");
    TFullBackupRun run(list);
    RunToEnd(run, fits);
    EXPECT_TRUE(run.Complete()) << run.Error().toStdString();
    EXPECT_EQ(ListFullBackups(fits).size(), 1);
    // The host path of the root that was made is exactly as long as computed.
    EXPECT_EQ(QFile::encodeName(WinPathToHostPath(fits)).size(), limit) << "the folder made is as long as measured";
}
