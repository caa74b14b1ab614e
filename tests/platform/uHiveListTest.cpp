// The hive list: the machine's hives and their sizes, a full backup, a compaction and a restore
// carried out at the next opening of the machine, and other users' hives loaded and unloaded.

#include "platform/uHiveList.h"

#include "platform/uBootFileChanges.h"
#include "platform/uHiveList_Internal.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// SID of the second user, bob. ProfileList names this profile through an expandable %SystemDrive%
// path, and SetUp writes its hive file. The loading tests expect it to be the only hive that is
// not yet loaded.
const QString kOther = QStringLiteral("S-1-5-21-9-9-9-1001");

// Returns the value's text, or the marker "<no key>" or "<no value>", so each outcome can be
// compared as a plain string. The raw bytes are read as UTF-16, at half the byte count in code
// units, and cut at the first NUL.
QString ReadText(HKEY root, const QString& path, const QString& name)
{
    HKEY k = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    QByteArray data;
    DWORD type = 0;
    // The key is closed before the result is checked, so neither outcome leaves the handle open.
    const LONG rc = RegQueryValueBytes(k, name, &type, &data);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return QStringLiteral("<no value>");
    // REG_SZ data ends with its own NUL, and section() keeps only what comes before the first NUL.
    // A stored "yes" of 8 bytes comes back as "yes".
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2)
        .section(QChar(0), 0, 0);
}

// Creates the key if it is missing and stores the text as REG_SZ. Returns false if the key cannot
// be created or opened, or if the value cannot be set.
bool WriteText(HKEY root, const QString& path, const QString& name, const QString& text)
{
    HKEY k = 0;
    if (RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &k, nullptr) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminator, so "yes" gives (3 + 1) * 2 = 8 bytes. utf16() points
    // at a NUL-terminated buffer, so reading that last code unit stays in bounds.
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    const LONG rc = RegSetValueBytes(k, name, REG_SZ, data);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// An unreadable file yields a marker instead of an empty array, so a missing file never compares
// equal to an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the file opens, is truncated and takes every byte.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Linear scan that compares key names without regard to case and returns the first match, or
// nullptr when no item has the key.
THiveItem* Find(THiveList& list, const QString& key)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->KeyName.compare(key, Qt::CaseInsensitive) == 0)
            return list.GetItem(i);
    return nullptr;
}

/// A machine with keys in every hive, a second user's profile with its hive file, a service
/// account's profile and a profile whose folder holds no hive.
class HiveListTest : public ::testing::Test
{
protected:
    // Builds the machine the HiveListTest tests share. Both keys of system.reg carry a "Name"
    // value that the restore tests change and check. The ProfileList holds four profiles: bob's,
    // with an expandable path; one whose folder holds no hive; the service account S-1-5-18; and
    // the profile at users/me. The user hive has a Classes key, so the current user's _Classes
    // hive has content. Then the hive files are written and the machine is opened.
    void SetUp() override
    {
        m.System(R"([Software\\Acme] 1700000000
"Name"="software value"

[System\\Acme] 1700000000
"Name"="system value"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001] 1700000000
"ProfileImagePath"=str(2):"%SystemDrive%\\users\\bob"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1002] 1700000000
"ProfileImagePath"="C:\\users\\nobody"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18] 1700000000
"ProfileImagePath"="C:\\windows\\system32\\config\\systemprofile"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000] 1700000000
"ProfileImagePath"="C:\\users\\me"
)")
            .User(R"([Software\\Acme] 1700000000
"Name"="user value"

[Software\\Classes\\.acme] 1700000000
@="Acme.Doc"
)")
            .UserDefault(R"([Software\\Acme] 1700000000
"Name"="default value"
)")
            .File("users/bob/NTUSER.DAT",
                  "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-9-9-9-1001\n\n"
                  "#arch=win64\n\n[Software\\\\Bob] 1700000000\n\"Name\"=\"bob value\"\n")
            .File("users/me/NTUSER.DAT", "WINE REGISTRY Version 2\n")
            .File("windows/system32/config/systemprofile/NTUSER.DAT", "WINE REGISTRY Version 2\n")
            .Folder("users/nobody");
        // Every test starts with the machine open. Tests that work on the files close it with
        // TMachine::Close and open it again with m.Open.
        m.Open();
    }

    // Each test gets a fresh temporary machine, so queues, backups and planted files never carry
    // over from one test to the next.
    TTempMachine m;
};

} // namespace

TEST_F(HiveListTest, ListsTheMachinesHivesWithTheirSizes)
{
    THiveList list;
    // Five hives: SOFTWARE and SYSTEM from system.reg, .DEFAULT, then the current user's hive and
    // its _Classes hive, in that order.
    ASSERT_EQ(list.GetCount(), 5);
    const QString sid = TTempMachine::UserSid();
    // The first three items have fixed names, roots and backup file names. The user items are
    // keyed by a SID that is only known at run time, so they are checked separately below.
    const struct
    {
        const char* key;
        HKEY root;
        const char* file;
    } expected[] = {
        {"SOFTWARE", HKEY_LOCAL_MACHINE, "SOFTWARE.reg"},
        {"SYSTEM", HKEY_LOCAL_MACHINE, "SYSTEM.reg"},
        {".DEFAULT", HKEY_USERS, "DEFAULT.reg"},
    };
    for (int i = 0; i < 3; ++i) {
        // Snapshot returns a THiveItem by value, so the checks below read one consistent state of
        // the item.
        const THiveItem item = list.Snapshot(list.GetItem(i));
        EXPECT_EQ(item.KeyName, expected[i].key);
        EXPECT_EQ(item.RootKey, expected[i].root);
        EXPECT_EQ(item.FileName, expected[i].file);
        EXPECT_GT(item.Size, 0) << expected[i].key;
    }
    EXPECT_EQ(list.GetItem(3)->KeyName, sid);
    EXPECT_EQ(list.GetItem(4)->KeyName, sid + "_Classes");
    // ItemKeyPath joins the root's full name and the key with a backslash.
    EXPECT_EQ(THiveList::ItemKeyPath(*list.GetItem(0)), "HKEY_LOCAL_MACHINE\\SOFTWARE");

    // The parts of one file add up to its keys, and each part counts only its own.
    const std::int64_t system = MeasureHiveFile(m.HostPath("system.reg"), QString());
    // SOFTWARE and SYSTEM both live in system.reg. Their sizes add up to the size of the whole
    // file, so no key block is counted twice or left out.
    EXPECT_EQ(list.GetItem(0)->Size + list.GetItem(1)->Size, system);
    const std::int64_t user = MeasureHiveFile(m.HostPath("user.reg"), QString());
    // The same holds for user.reg. The user item leaves out the Classes part that the _Classes
    // item counts.
    EXPECT_EQ(list.GetItem(3)->Size + list.GetItem(4)->Size, user);
    EXPECT_LT(system, QFileInfo(m.HostPath("system.reg")).size()) << "the heading does not count";
    // A file that does not exist measures 0 and raises no error.
    EXPECT_EQ(MeasureHiveFile(m.HostPath("missing.reg"), QString()), 0);
    EXPECT_EQ(list.GetNext(list.GetItem(0)), list.GetItem(1));
    // GetNext of the last item and GetItem past the end both give nullptr, which ends a walk over
    // the list.
    EXPECT_EQ(list.GetNext(list.GetItem(4)), nullptr);
    EXPECT_EQ(list.GetItem(5), nullptr);
}

TEST_F(HiveListTest, LoadsAnotherUsersHiveAndUnloadsItAgain)
{
    // The %SystemDrive% in bob's ProfileImagePath is expanded and mapped to the host path. The
    // profile whose folder has no NTUSER.DAT gives an empty string.
    EXPECT_EQ(ProfileHiveFile(kOther), m.HostPath("drive_c/users/bob/NTUSER.DAT")) << "environment expanded";
    EXPECT_EQ(ProfileHiveFile("S-1-5-21-9-9-9-1002"), "") << "no hive file";
    {
        THiveList list;
        // ReadHivesToLoad skips the own user, the service account S-1-5-18 and the profile without
        // a hive file. Only kOther is left.
        ASSERT_TRUE(list.ReadHivesToLoad());
        EXPECT_EQ(list.HivesToLoad(), QStringList{kOther}) << "not the own user, not a service account";
        // The backup goes to a subfolder named after the SID and keeps the name NTUSER.DAT.
        ASSERT_TRUE(list.BackupHivesToLoad("C:\\backups\\hives"));
        EXPECT_TRUE(QFileInfo::exists(m.HostPath("drive_c/backups/hives/" + kOther + "/NTUSER.DAT")));
        ASSERT_TRUE(list.LoadUserHives()) << list.LastError().toStdString();
        EXPECT_EQ(list.LoadedHives(), QStringList{kOther});
        // Once loaded, the keys of bob's file appear under HKEY_USERS\<sid>.
        EXPECT_EQ(ReadText(HKEY_USERS, kOther + "\\Software\\Bob", "Name"), "bob value");

        // While it is loaded a new list shows it, and a new look finds nothing more to load.
        THiveList other;
        ASSERT_NE(Find(other, kOther), nullptr);
        // A list made while the hive is loaded shows it as an item whose backup file name is the
        // SID plus ".reg".
        EXPECT_EQ(other.Snapshot(Find(other, kOther)).FileName, kOther + ".reg");
        ASSERT_TRUE(other.ReadHivesToLoad());
        // A hive that is already loaded is no longer a candidate for loading.
        EXPECT_TRUE(other.HivesToLoad().isEmpty());

        // A change reaches the profile's file when the hive goes; not while a key of it is open.
        ASSERT_TRUE(WriteText(HKEY_USERS, kOther + "\\Software\\Bob", "Fixed", "yes"));
        HKEY open = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, kOther + "\\Software", 0, KEY_READ, &open), ERROR_SUCCESS);
        // A key of the hive is still open, so the unload fails and the hive stays listed as
        // loaded.
        EXPECT_FALSE(list.UnloadUserHives());
        EXPECT_EQ(list.LoadedHives(), QStringList{kOther});
        RegCloseKey(open);
        // With the handle closed, the unload succeeds, the list of loaded hives is empty and the
        // keys vanish from HKEY_USERS.
        EXPECT_TRUE(list.UnloadUserHives());
        EXPECT_TRUE(list.LoadedHives().isEmpty());
        EXPECT_EQ(ReadText(HKEY_USERS, kOther + "\\Software\\Bob", "Name"), "<no key>");
    }
    // The value written while the hive was loaded is now in bob's file on disk.
    QFile f(m.HostPath("drive_c/users/bob/NTUSER.DAT"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"Fixed\"=\"yes\""));

    // A list that goes away unloads what it loaded.
    {
        THiveList list;
        ASSERT_TRUE(list.ReadHivesToLoad());
        // No explicit unload follows; the list's destructor must unload the hive, which the check
        // after the block confirms.
        ASSERT_TRUE(list.LoadUserHives());
    }
    EXPECT_EQ(ReadText(HKEY_USERS, kOther + "\\Software\\Bob", "Name"), "<no key>");
}

TEST_F(HiveListTest, LoadingNeedsAnAdministrator)
{
    // The old value is saved first because the variable is process-wide. isNull tells an unset
    // variable apart from an empty one, so the end of the test can unset it or put it back exactly
    // as it was.
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    // A value of "0" makes the program treat the user as no administrator, which LoadUserHives
    // must refuse.
    qputenv("CVN_USER_ADMIN", "0");
    THiveList list;
    ASSERT_TRUE(list.ReadHivesToLoad());
    EXPECT_FALSE(list.LoadUserHives());
    EXPECT_TRUE(list.LoadedHives().isEmpty());
    EXPECT_FALSE(list.LastError().isEmpty());
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
}

TEST_F(HiveListTest, BackupSavesEachSelectedHiveWithEvents)
{
    THiveList list;
    // The folder is a path on the machine's C: drive. The copies land in its host counterpart,
    // checked below.
    list.BackupFolder = "C:\\backups\\2026_1_2-3_4_5";
    ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsBackup));
    list.SetItemSelected(list.GetItem(0), true);
    list.SetItemSelected(list.GetItem(2), true);
    list.SetItemSelected(list.GetItem(4), true);
    EXPECT_EQ(list.GetSelectedCount(), 3);
    // The space needed on the backup folder's drive is the sum of the selected items' sizes. Any
    // other drive needs 0.
    EXPECT_EQ(list.GetSpaceNeeded("C:\\"), list.GetItem(0)->Size + list.GetItem(2)->Size + list.GetItem(4)->Size);
    EXPECT_EQ(list.GetSpaceNeeded("D:\\"), 0);
    QStringList events;
    int finished = 0;
    // The first callback runs before each selected item and the second after it, in list order;
    // the third runs once at the end. Unselected items raise no events.
    ASSERT_TRUE(list.RunSave([&](THiveItem* i) { events << "start " + i->KeyName; },
                             [&](THiveItem* i) { events << "done " + i->KeyName; }, [&] { ++finished; }))
        << list.LastError().toStdString();
    EXPECT_EQ(events, (QStringList{"start SOFTWARE", "done SOFTWARE", "start .DEFAULT", "done .DEFAULT",
                                   "start " + TTempMachine::UserSid() + "_Classes",
                                   "done " + TTempMachine::UserSid() + "_Classes"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(list.GetSavedCount(), 3);
    const QString folder = m.HostPath("drive_c/backups/2026_1_2-3_4_5/");
    for (const char* file : {"SOFTWARE.reg", "DEFAULT.reg"})
        EXPECT_TRUE(QFileInfo::exists(folder + file)) << file;
    const THiveItem software = list.Snapshot(list.GetItem(0));
    EXPECT_TRUE(software.Saved);
    EXPECT_GT(software.NewSize, 0);
    // ResetItem clears the item's Saved state, so its next snapshot shows it unsaved.
    list.ResetItem(list.GetItem(0));
    EXPECT_FALSE(list.Snapshot(list.GetItem(0)).Saved);

    // A stop asked for during the first item ends the run after it.
    events.clear();
    finished = 0;
    // StopSave called from inside the start callback lets the current item finish and skips the
    // rest. RunSave then returns false, yet the finish callback still runs once. A null done
    // callback is accepted.
    EXPECT_FALSE(list.RunSave(
        [&](THiveItem* i) {
            events << i->KeyName;
            list.StopSave();
        },
        nullptr, [&] { ++finished; }));
    EXPECT_EQ(events, QStringList{"SOFTWARE"});
    EXPECT_EQ(finished, 1);
}

TEST_F(HiveListTest, RestoredBackupReplacesItsHiveAtTheNextOpening)
{
    const QString folder = "C:\\backups\\full";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
        // Null callbacks are allowed, and the list is destroyed at the end of the block, so the
        // restore below works from the files alone.
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    // Everything changes after the backup; the restore takes back the backed-up hives only.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "changed"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "System\\Acme", "Name", "changed"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Acme", "Name", "changed"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme\\New", "Name", "added later"));
    {
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        restore.SetItemSelected(Find(restore, TTempMachine::UserSid()), true);
        bool reboot = false;
        // ReplaceSelected only queues the replacement and reports through reboot that a new
        // opening is needed to carry it out.
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
        EXPECT_TRUE(reboot);
        EXPECT_TRUE(restore.Snapshot(Find(restore, "SOFTWARE")).Replaced);
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        // A hive already queued for replacement refuses a new selection, so it cannot be queued
        // twice from this list.
        EXPECT_FALSE(Find(restore, "SOFTWARE")->Selected) << "a replaced hive cannot be selected again";
        EXPECT_TRUE(restore.FinishReplace());
    }
    // Queuing changes nothing in the open registry. The new value stays until the queue is applied
    // with the machine closed.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "changed") << "nothing is replaced while in use";
    TMachine::Close();

    QStringList report;
    // Applying the queue needs the machine closed. Each replaced hive adds one line to the report,
    // so two lines are expected here.
    ASSERT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join("\n").toStdString();
    EXPECT_EQ(report.size(), 2) << report.join("\n").toStdString();
    m.Open();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "software value");
    // The key added after the backup is gone, which shows the hive's part of the file was replaced
    // as a whole.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme\\New", "Name"), "<no key>");
    // Only SOFTWARE's part of system.reg is taken from the backup; SYSTEM keeps its later change.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "System\\Acme", "Name"), "changed") << "the other hive of the file stays";
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Acme", "Name"), "user value");
    // Only the user hive was restored, so the Classes part of user.reg is still there and
    // HKEY_CLASSES_ROOT still shows .acme.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, ".acme", ""), "Acme.Doc");
    // The file as it was before the replacement is kept in the pending folder as
    // previous-system.reg.
    EXPECT_TRUE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/previous-system.reg"));
    report.clear();
    // A second run finds an empty queue, succeeds and reports nothing.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << "nothing left to do";
    EXPECT_TRUE(report.isEmpty());
}

// The profiles' hives the queue replaces are those the machine's ProfileList names (its folders written
// with the system drive's variable too), read from system.reg before its registry is: a profile hive it
// does not name is refused, and a journal of the replacement of a named one completes after a kill.
TEST_F(HiveListTest, AProfileHiveIsReplacedOnlyWhenTheProfileListNamesIt)
{
    // Prepares a backup of bob's hive whose value differs, so the check at the end shows whether
    // the replacement happened.
    const QString bob = m.HostPath("drive_c/users/bob/NTUSER.DAT");
    const QString backup = m.HostPath("drive_c/bob-backup.dat");
    QFile original(bob);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray text = original.readAll();
    original.close();
    text.replace("bob value", "bob backup");
    QFile copy(backup);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    // eve's folder holds a valid hive file, but ProfileList does not name it. The queue must
    // refuse it on that ground alone.
    ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/users/eve")));
    QFile::copy(bob, m.HostPath("drive_c/users/eve/NTUSER.DAT"));
    TMachine::Close();

    // The record names the hive file relative to the machine folder and gives the replacement as a
    // host path.
    const TQueueResult refused =
        QueueRestore(m.Path(), {{}, {{QStringLiteral("drive_c/users/eve/NTUSER.DAT"), QString(), backup, {}}}});
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Errors.join('\n').contains("is no hive file of the machine"))
        << refused.Errors.join('\n').toStdString();
    const TQueueResult queued =
        QueueRestore(m.Path(), {{}, {{QStringLiteral("drive_c/users/bob/NTUSER.DAT"), QString(), backup, {}}}});
    ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
    // Killed once its journal is written: the next opening checks it against the queue and completes it.
    hivelist::ApplyStepHook() = [](const char* step) {
        if (std::strcmp(step, "journaled") == 0)
            throw std::runtime_error(step);
    };
    QStringList report;
    EXPECT_THROW(ApplyPendingHiveReplacements(m.Path(), &report), std::runtime_error);
    // The hook is process-wide state. It is cleared before the next apply, which would otherwise
    // throw again, and so that later tests are not hit.
    hivelist::ApplyStepHook() = nullptr;
    // The journal outlives the interrupted run, and the next apply checks it against the queue and
    // completes it.
    EXPECT_TRUE(QFileInfo::exists(PendingHivesFolder(m.Path()) + "/apply.txt"));
    report.clear();
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
    QFile after(bob);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll().contains("bob backup")) << report.join('\n').toStdString();
    // TakeAppliedAtOpening reports the restored hive by its path relative to the machine. An empty
    // Notice shows that completing from the journal raised no complaint.
    const TOpeningReport told = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(told.Restored, QStringList{"drive_c/users/bob/NTUSER.DAT"});
    EXPECT_TRUE(told.Notice.isEmpty()) << told.Notice.join('\n').toStdString();
    m.Open();
}

TEST_F(HiveListTest, PendingChangesWaitWhileAnotherInstanceHoldsTheMachine)
{
    const QString folder = "C:\\backups\\held";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "changed"));
    {
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        bool reboot = false;
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
        ASSERT_TRUE(restore.FinishReplace());
    }
    m.File("new.txt", "new");
    m.File("old.txt", "old");
    // A pending file copy is queued next to the hive replacement. Both must wait while the machine
    // is held by another instance.
    ASSERT_TRUE(SchedulePendingCopy(m.Path(), "drive_c/new.txt", "drive_c/old.txt"));
    // Reads old.txt through the host path, so the check needs no registry, and yields a marker if
    // the file cannot be read.
    const auto oldText = [&] {
        QFile file(m.HostPath("drive_c/old.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    TMachine::Close();
    {
        // Another instance of the program has the machine open: nothing is swapped under it.
        TMachine other(m.Path());
        m.Open();
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "changed");
        EXPECT_EQ(oldText(), "old");
        // A second closing and opening still changes nothing while the other instance lives.
        TMachine::Close();
        m.Open();
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "changed") << "still held";
        EXPECT_EQ(oldText(), "old");
    }
    // The other instance is gone: the next opening carries out both.
    TMachine::Close();
    m.Open();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "software value");
    EXPECT_EQ(oldText(), "new");
}

TEST_F(HiveListTest, CompactedCopyReplacesOnlyAnUnchangedHive)
{
    // A value written before the compaction. The copy must hold it; otherwise replacing the file
    // by the copy would lose data.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "before compaction"));
    {
        THiveList list;
        ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, "SYSTEM"), true);
        list.SetItemSelected(Find(list, ".DEFAULT"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
        const THiveItem software = list.Snapshot(Find(list, "SOFTWARE"));
        EXPECT_GT(software.NewSize, 0);
        // The save writes the registry out before it copies, so with no slack in this machine the
        // copy is as large as the listed hive.
        EXPECT_EQ(software.NewSize, software.Size) << "the registry was written out first";
        bool reboot = false;
        ASSERT_TRUE(list.ReplaceSelected(reboot));
        EXPECT_TRUE(reboot);
        // CleanTempFiles removes only temporary files. Copies already recorded in the queue must
        // stay until the queue is applied.
        EXPECT_TRUE(list.CleanTempFiles());
        EXPECT_TRUE(QFileInfo::exists(list.Snapshot(Find(list, "SOFTWARE")).SavedFile)) << "recorded copies stay";
    }
    // A change after the compaction: the copy of that file would lose it, so it is dropped.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "after compaction"));
    TMachine::Close();
    QStringList report;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    // The report follows queue order: SOFTWARE and SYSTEM share the changed system.reg and are
    // both dropped, while .DEFAULT's userdef.reg was not touched and is replaced.
    ASSERT_EQ(report.size(), 3) << report.join("\n").toStdString();
    EXPECT_TRUE(report[0].startsWith("dropped")) << report[0].toStdString();
    EXPECT_TRUE(report[1].startsWith("dropped")) << report[1].toStdString();
    EXPECT_TRUE(report[2].startsWith("replaced")) << "userdef.reg did not change";
    m.Open();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "after compaction");
    EXPECT_EQ(ReadText(HKEY_USERS, ".DEFAULT\\Software\\Acme", "Name"), "default value");
    // Applying the queue removes the compact copies whether they were used or dropped.
    EXPECT_TRUE(QDir(PendingHivesFolder(m.Path())).entryList({"compact-*"}, QDir::Files).isEmpty());
    // The opener is told why the two hives of system.reg were not compacted, once.
    const QStringList notice = TakePendingHiveNotice(m.Path());
    ASSERT_EQ(notice.size(), 2) << notice.join("\n").toStdString();
    EXPECT_TRUE(notice[0].contains("system.reg") && notice[0].contains("changed")) << notice[0].toStdString();
    EXPECT_TRUE(TakePendingHiveNotice(m.Path()).isEmpty());
}

TEST_F(HiveListTest, ARestoreIsQueuedWholeOrNotAtAll)
{
    const QString folder = "C:\\backups\\wrong";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, "SYSTEM"), true);
        list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr));
    }
    const QString host = m.HostPath("drive_c/backups/wrong/");
    // Builds a fresh list that selects the given keys and tries the restore. It expects failure,
    // reboot cleared from true to false and no item marked Replaced, and returns the error.
    const auto restore = [&](const QStringList& keys) {
        THiveList list;
        list.BackupFolder = folder;
        for (const QString& key : keys)
            list.SetItemSelected(Find(list, key), true);
        bool reboot = true;
        const bool ok = list.ReplaceSelected(reboot);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(reboot) << "nothing is queued";
        for (const QString& key : keys)
            EXPECT_FALSE(list.Snapshot(Find(list, key)).Replaced) << key.toStdString();
        return list.LastError();
    };
    const QString pending = PendingHivesFolder(m.Path());
    // Lists hidden files too, so a temporary file left behind by a partly written queue would also
    // show.
    const auto queued = [&] { return QDir(pending).entryList(QDir::Files | QDir::Hidden); };
    // One of the chosen hives has no file: the others are not restored either.
    ASSERT_TRUE(QFile::rename(host + "SYSTEM.reg", host + "SYSTEM.away"));
    EXPECT_TRUE(restore({"SOFTWARE", "SYSTEM", TTempMachine::UserSid()}).contains("nothing to replace it by"));
    EXPECT_TRUE(queued().isEmpty()) << queued().join(' ').toStdString();
    // The backup of SYSTEM in the place of SOFTWARE's: refused before anything is queued.
    ASSERT_TRUE(QFile::remove(host + "SOFTWARE.reg"));
    ASSERT_TRUE(QFile::rename(host + "SYSTEM.away", host + "SOFTWARE.reg"));
    EXPECT_TRUE(restore({"SOFTWARE", TTempMachine::UserSid()}).contains("no backup of this hive"));
    EXPECT_TRUE(queued().isEmpty()) << queued().join(' ').toStdString();
    TMachine::Close();
    const QByteArray before = ReadAll(m.HostPath("system.reg"));
    QStringList report;
    // The queue is empty, so applying it succeeds, reports nothing and leaves system.reg byte for
    // byte as it was.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    EXPECT_TRUE(report.isEmpty()) << report.join("\n").toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), before);
}

TEST_F(HiveListTest, ACopyThatDoesNotFitDropsTheWholeRestore)
{
    // A queue whose copy of SOFTWARE was swapped for the backup of SYSTEM after it was checked: no
    // hive of that restore is replaced, and the opener is told.
    const QString folder = "C:\\backups\\swapped";
    {
        THiveList list;
        list.BackupFolder = folder;
        for (const char* key : {"SOFTWARE", "SYSTEM"})
            list.SetItemSelected(Find(list, key), true);
        list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr));
    }
    // The user hive is changed, so a replacement of user.reg would show up in its bytes.
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Acme", "Name", "changed"));
    {
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        restore.SetItemSelected(Find(restore, TTempMachine::UserSid()), true);
        bool reboot = false;
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
    }
    TMachine::Close();
    const QString pending = PendingHivesFolder(m.Path());
    // Exactly one queued copy of SOFTWARE is expected. It is then swapped for SYSTEM's backup,
    // after ReplaceSelected has checked it.
    const QStringList copies = QDir(pending).entryList({"restore-*SOFTWARE*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_TRUE(QFile::remove(pending + "/" + copies[0]));
    ASSERT_TRUE(QFile::copy(m.HostPath("drive_c/backups/swapped/SYSTEM.reg"), pending + "/" + copies[0]));
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    QStringList report;
    // The swapped copy fails the check at apply time, and the whole restore goes. One "dropped"
    // line covers both hives, and neither system.reg nor user.reg changes.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    ASSERT_EQ(report.size(), 1) << report.join("\n").toStdString();
    EXPECT_TRUE(report[0].startsWith("dropped")) << report[0].toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user) << "the other hive of the restore stays too";
    EXPECT_EQ(TakePendingHiveNotice(m.Path()).size(), 1);
    // A dropped restore leaves neither its copies nor an index in the pending folder.
    EXPECT_TRUE(QDir(pending).entryList({"restore-*", "index.txt"}, QDir::Files).isEmpty());
}

TEST_F(HiveListTest, ASecondRestoreOfAHiveIsRefusedWhileTheFirstWaits)
{
    const QString folder = "C:\\backups\\twice";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    // Queues a restore of SOFTWARE from a new list and returns an empty string on success or the
    // error text on failure. reboot must follow the result.
    const auto restore = [&] {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        bool reboot = false;
        const bool ok = list.ReplaceSelected(reboot);
        EXPECT_EQ(reboot, ok);
        return ok ? QString() : list.LastError();
    };
    EXPECT_EQ(restore(), QString());
    // While the first restore waits, a second one for the same hive is refused at once instead of
    // being accepted and dropped later.
    EXPECT_TRUE(restore().contains("queued already")) << "not reported done and then dropped";
    const QStringList copies = QDir(PendingHivesFolder(m.Path())).entryList({"restore-*"}, QDir::Files);
    // The refused restore left no copy of its own in the queue.
    EXPECT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
    TMachine::Close();
    QStringList report;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    EXPECT_EQ(report.filter("replaced").size(), 1) << report.join("\n").toStdString();
    m.Open();
    // Applying the queue removed the first restore, so the hive can be queued again.
    EXPECT_EQ(restore(), QString()) << "once carried out, the hive can be restored again";
}

TEST_F(HiveListTest, NoBackupWhileAWineServerHoldsTheMachine)
{
    // Value-initialised. The stat below fills it, and the device and inode numbers name the server
    // folder.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m.Path()).constData(), &st), 0);
    // The server's folder is named after the user id and, in hex, the device and inode of the
    // machine folder. A socket there stands in for a running Wine server.
    const QString dir = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                            .arg(::getuid())
                            .arg(qulonglong(st.st_dev), 0, 16)
                            .arg(qulonglong(st.st_ino), 0, 16);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The address is value-initialised, so sun_path ends with a NUL after the copied path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    THiveList list;
    list.BackupFolder = "C:\\backups\\served";
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    // A listening socket in that folder makes RunSave refuse, with an error that names the Wine
    // server, and leaves SOFTWARE unsaved.
    EXPECT_FALSE(list.RunSave(nullptr, nullptr, nullptr));
    EXPECT_TRUE(list.LastError().contains("Wine server")) << list.LastError().toStdString();
    EXPECT_FALSE(list.Snapshot(Find(list, "SOFTWARE")).Saved);
    ::close(fd);
    ::unlink(sock.constData());
    // Once the socket and its folder are gone, the same list saves without complaint.
    QDir(dir).removeRecursively();
    EXPECT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
}

TEST_F(HiveListTest, TheQueueBelongsToItsMachineWhereverItIsMoved)
{
    const QString folder = "C:\\backups\\moved";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "changed"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Acme", "Name", "changed"));
    {
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        restore.SetItemSelected(Find(restore, TTempMachine::UserSid()), true);
        bool reboot = false;
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
    }
    TMachine::Close();
    // The machine is moved with its queue, and a new machine takes its old place.
    const QString moved = m.Path() + "-moved";
    ASSERT_TRUE(QDir().rename(m.Path(), moved));
    ASSERT_TRUE(QDir().mkpath(m.Path()));
    const QByteArray newUser = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                               "[Software\\\\Acme] 1700000000\n\"Name\"=\"new machine\"\n";
    ASSERT_TRUE(WriteAll(m.Path() + "/user.reg", newUser));
    QStringList report;
    // Applying at the moved path restores the moved machine's files. The new machine at the old
    // path keeps its user.reg byte for byte.
    EXPECT_TRUE(ApplyPendingHiveReplacements(moved, &report)) << report.join("\n").toStdString();
    EXPECT_EQ(ReadAll(m.Path() + "/user.reg"), newUser) << "the new machine keeps its own hive";
    EXPECT_TRUE(ReadAll(moved + "/user.reg").contains("\"Name\"=\"user value\"")) << "the moved one is restored";
    EXPECT_TRUE(ReadAll(moved + "/system.reg").contains("\"Name\"=\"software value\""));
    ASSERT_TRUE(QDir(m.Path()).removeRecursively());
    ASSERT_TRUE(QDir().rename(moved, m.Path()));
}

TEST_F(HiveListTest, AQueueHandedOverNamesNothingOutsideItsMachine)
{
    // Records of files outside the machine, by an absolute path or through "..": the queue is damaged,
    // nothing of it is carried out, and it is put aside for inspection.
    QTemporaryDir outside;
    // A copy of user.reg outside the machine, as the target of the planted records. Its bytes must
    // not change.
    const QByteArray victim = ReadAll(m.HostPath("user.reg"));
    ASSERT_TRUE(WriteAll(outside.path() + "/user.reg", victim));
    const QString pending = PendingHivesFolder(m.Path());
    ASSERT_TRUE(QDir().mkpath(pending));
    QByteArray hive = victim;
    hive.replace("user value", "planted");
    // A valid hive with a changed value, so a replacement would be visible if any record were
    // carried out.
    ASSERT_TRUE(WriteAll(pending + "/restore-0-x.reg", hive));
    // The relative path climbs out of the machine folder with "..". The ASSERT confirms it does
    // before it is planted.
    const QString up = QDir(m.Path()).relativeFilePath(outside.path() + "/user.reg");
    ASSERT_TRUE(up.startsWith("../"));
    // Two records name the same copy: one by an absolute path, one through "..". The rest of each
    // line follows the queue's tab-separated layout.
    ASSERT_TRUE(WriteAll(pending + "/index.txt", QFile::encodeName(outside.path() + "/user.reg") +
                                                     "\t\trestore-0-x.reg\t-\n" + QFile::encodeName(up) +
                                                     "\t\trestore-0-x.reg\t-\n"));
    TMachine::Close();
    const QByteArray own = ReadAll(m.HostPath("user.reg"));
    QStringList report;
    // The apply fails and says once that the queue is damaged. Neither the file outside nor the
    // machine's own user.reg changes.
    EXPECT_FALSE(ApplyPendingHiveReplacements(m.Path(), &report));
    EXPECT_EQ(report.filter("the queue is damaged").size(), 1) << report.join("\n").toStdString();
    EXPECT_EQ(ReadAll(outside.path() + "/user.reg"), victim);
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), own);
    // The damaged index is renamed with a numbered suffix, kept for inspection, so it is not read
    // again at the next opening.
    EXPECT_FALSE(QFileInfo::exists(pending + "/index.txt"));
    EXPECT_TRUE(QFileInfo(pending + "/index.txt.damaged-1").isFile());
    // A copy that no readable record names is removed.
    EXPECT_FALSE(QFileInfo::exists(pending + "/restore-0-x.reg")) << "what no record names goes";
}

namespace {

/// What a link or a pipe in one of the tools' paths must not reach: a file outside the machine.
struct TPlant
{
    // Names the case in the trace output.
    const char* name;
    // Plants a link or a pipe in the machine's pending folder or hive files. Its links point at
    // the file outside.
    std::function<void(TTempMachine& m, const QString& victim)> plant;
};

// Anything at the path is removed first, since mkfifo fails when the path exists. The pipe is
// readable and writable only by its owner.
bool MakeFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// As with MakeFifo, the old file is removed first because QFile::link does not replace an existing
// path.
bool MakeLink(const QString& target, const QString& path)
{
    QFile::remove(path);
    return QFile::link(target, path);
}

/// The one queued copy of the pending folder whose name holds `part`.
QString QueuedCopy(const TTempMachine& m, const QString& part)
{
    // Returns an empty path unless exactly one queued copy matches. MakeLink or MakeFifo then
    // fails on it, and the ASSERT in the case reports it.
    const QStringList names = QDir(PendingHivesFolder(m.Path())).entryList({"restore-*" + part + "*"}, QDir::Files);
    return names.size() == 1 ? PendingHivesFolder(m.Path()) + "/" + names[0] : QString();
}

} // namespace

TEST_F(HiveListTest, LinksAndPipesInTheToolsPathsReachNothingOutside)
{
    // A restore of SOFTWARE is queued, then something is planted where the tools read or write, and
    // the machine is opened: the file outside stays as it is, nothing waits on a pipe, and whatever
    // was refused is said.
    QTemporaryDir outside;
    const QString victim = outside.path() + "/victim.reg";
    const QString folder = "C:\\backups\\planted";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    const QString backupFile = m.HostPath("drive_c/backups/planted/SOFTWARE.reg");
    const QByteArray backup = ReadAll(backupFile);
    const TPlant plants[] = {
        {"previous copy is a link",
         [](TTempMachine& m, const QString& v) {
             ASSERT_TRUE(MakeLink(v, PendingHivesFolder(m.Path()) + "/previous-system.reg"));
         }},
        {"notice is a link",
         [](TTempMachine& m, const QString& v) {
             ASSERT_TRUE(MakeLink(v, PendingHivesFolder(m.Path()) + "/notice.txt"));
         }},
        {"queued copy is a link",
         [](TTempMachine& m, const QString& v) { ASSERT_TRUE(MakeLink(v, QueuedCopy(m, "SOFTWARE"))); }},
        {"queued copy is a pipe",
         [](TTempMachine& m, const QString&) { ASSERT_TRUE(MakeFifo(QueuedCopy(m, "SOFTWARE"))); }},
        {"index is a pipe",
         [](TTempMachine& m, const QString&) { ASSERT_TRUE(MakeFifo(PendingHivesFolder(m.Path()) + "/index.txt")); }},
        {"index is a link",
         [](TTempMachine& m, const QString& v) {
             ASSERT_TRUE(MakeLink(v, PendingHivesFolder(m.Path()) + "/index.txt"));
         }},
        {"journal is a pipe",
         [](TTempMachine& m, const QString&) { ASSERT_TRUE(MakeFifo(PendingHivesFolder(m.Path()) + "/apply.txt")); }},
        {"journal is a link",
         [](TTempMachine& m, const QString& v) {
             ASSERT_TRUE(MakeLink(v, PendingHivesFolder(m.Path()) + "/apply.txt"));
         }},
        {"report of the opening is a link",
         [](TTempMachine& m, const QString& v) {
             ASSERT_TRUE(MakeLink(v, PendingHivesFolder(m.Path()) + "/applied.txt"));
         }},
        {"index is huge",
         [](TTempMachine& m, const QString&) {
             const QString index = PendingHivesFolder(m.Path()) + "/index.txt";
             ASSERT_EQ(::truncate(QFile::encodeName(index).constData(), off_t(5) << 30), 0);
         }},
        {"hive file is a pipe",
         [](TTempMachine& m, const QString&) { ASSERT_TRUE(MakeFifo(m.HostPath("system.reg"))); }},
        {"queue folder is a link",
         [](TTempMachine& m, const QString& v) {
             const QString pending = PendingHivesFolder(m.Path());
             const QString elsewhere = QFileInfo(v).absolutePath() + "/queue";
             ASSERT_TRUE(QDir().rename(pending, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, pending));
         }},
    };
    // Each case starts from an empty queue, queues a new restore of SOFTWARE, plants its file and
    // applies the queue with the machine closed.
    for (const TPlant& p : plants) {
        SCOPED_TRACE(p.name);
        m.Open();
        {
            THiveList restore;
            restore.BackupFolder = folder;
            restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
            bool reboot = false;
            ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
        }
        TMachine::Close();
        // The victim holds a valid backup of SOFTWARE, so a link followed to it would yield a hive
        // that loads. Only its bytes show whether it was read or written through.
        ASSERT_TRUE(WriteAll(victim, backup));
        const QByteArray system = ReadAll(m.HostPath("system.reg"));
        p.plant(m, victim);
        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        const QStringList notice = TakePendingHiveNotice(m.Path());
        EXPECT_EQ(ReadAll(victim), backup) << report.join("\n").toStdString();
        // For each "index" case the queue cannot be read, so no part of it is carried out and
        // exactly one notice says it is damaged.
        if (QByteArray(p.name).startsWith("index")) {
            // A queue that cannot be read is carried out in no part, and the opening says so.
            EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
            EXPECT_EQ(notice.filter("damaged").size(), 1) << notice.join("\n").toStdString();
        }
        // Put back what was planted, and empty the queue for the next case.
        const QString pending = PendingHivesFolder(m.Path());
        // If the queue folder was replaced by a link, the link and the real folder it points to
        // are both removed.
        if (QFileInfo(pending).isSymLink()) {
            ASSERT_TRUE(QFile::remove(pending));
            ASSERT_TRUE(QDir(outside.path() + "/queue").removeRecursively());
        }
        ASSERT_TRUE(QDir(pending).removeRecursively());
        // The "hive file is a pipe" case leaves a pipe where system.reg was, so the saved bytes
        // are written back.
        if (!QFileInfo(m.HostPath("system.reg")).isFile()) {
            QFile::remove(m.HostPath("system.reg"));
            ASSERT_TRUE(WriteAll(m.HostPath("system.reg"), system));
        }
    }
    // A pipe or a link in the backup folder is refused when the restore is asked for.
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "backup file is a pipe" : "backup file is a link");
        // The backup file itself becomes a pipe or a link to the victim. ReplaceSelected must
        // refuse it and leave reboot false. The link case replaces the pipe of the first pass.
        ASSERT_TRUE(pipe ? MakeFifo(backupFile) : MakeLink(victim, backupFile));
        m.Open();
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        bool reboot = false;
        EXPECT_FALSE(restore.ReplaceSelected(reboot));
        EXPECT_FALSE(reboot);
        TMachine::Close();
    }
    // Pipes where hive files are measured or loaded are refused at once.
    ASSERT_TRUE(MakeFifo(outside.path() + "/pipe.reg"));
    // A pipe measures 0, and HiveFileLoads rejects it with "not a regular file" without reading
    // from it.
    EXPECT_EQ(MeasureHiveFile(outside.path() + "/pipe.reg", QString()), 0);
    QString why;
    EXPECT_FALSE(HiveFileLoads(outside.path() + "/pipe.reg", &why));
    EXPECT_TRUE(why.contains("not a regular file")) << why.toStdString();
    EXPECT_EQ(ReadAll(victim), backup);
}

TEST_F(HiveListTest, WhatKilledRunsLeftInTheQueueGoesAtTheNextOpening)
{
    // No hive replacement is queued in this test, so the compaction's copy belongs to the list
    // alone and must go with it.
    const QString pending = PendingHivesFolder(m.Path());
    {
        // A compaction with nothing queued leaves no copy behind.
        THiveList list;
        ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
        // The copy exists while the list lives, and the list's destructor removes it, since no
        // replacement was queued.
        EXPECT_EQ(QDir(pending).entryList({"compact-*"}, QDir::Files).size(), 1);
    }
    EXPECT_TRUE(QDir(pending).entryList({"compact-*"}, QDir::Files).isEmpty());
    // Copies and temporary files of runs that were killed before they queued anything.
    for (const char* name : {"compact-0-SOFTWARE.reg", "restore-3-SYSTEM.reg", ".index.txt.Ab12Cd"})
        ASSERT_TRUE(WriteAll(pending + "/" + name, "left behind"));
    TMachine::Close();
    QStringList report;
    // The leftovers are removed, which reports nothing and raises no notice.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    EXPECT_TRUE(report.isEmpty()) << report.join("\n").toStdString();
    // Hidden files are listed too, so the dot-named temporary index has to be gone as well.
    EXPECT_TRUE(QDir(pending).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(pending).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_TRUE(TakePendingHiveNotice(m.Path()).isEmpty());
}

TEST_F(HiveListTest, ABackupHoldsEachKeyAsItsSaveWritesItAndCountsTheFileWritten)
{
    THiveList list;
    list.BackupFolder = "C:\\backups\\same";
    for (int i = 0; i < list.GetCount(); ++i)
        list.SetItemSelected(list.GetItem(i), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    QTemporaryDir elsewhere;
    for (int i = 0; i < list.GetCount(); ++i) {
        const THiveItem item = list.Snapshot(list.GetItem(i));
        SCOPED_TRACE(item.KeyName.toStdString());
        ASSERT_TRUE(item.Saved);
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyExW(item.RootKey, item.KeyName, 0, KEY_READ, &key), ERROR_SUCCESS);
        const QString direct = elsewhere.path() + "/" + item.FileName;
        // The key's own save into another folder gives the bytes the backup copy must match.
        ASSERT_EQ(RegSaveKeyW(key, direct), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(ReadAll(item.SavedFile), ReadAll(direct)) << "the same bytes as the key's own save";
        // Its size is that of the file on disk, the parts of other items left out.
        QStringList outer;
        for (const QString& o : item.OuterParts)
            outer << (item.InnerPath.isEmpty() ? o : o.mid(item.InnerPath.size() + 1));
        // NewSize is the measure of the saved file, less the parts that belong to other items.
        EXPECT_EQ(item.NewSize, MeasureHiveFile(item.SavedFile, QString(), outer, item.InnerPath));
    }
}

TEST_F(HiveListTest, ARefusedSaveOfACopyIsAFailureWithItsError)
{
    // Each case makes the save of SOFTWARE fail in a different way and gives the error text
    // expected in LastError.
    const struct
    {
        const char* name;
        std::function<void()> refuse;
        const char* error;
    } cases[] = {
        {"not an administrator", [] { qputenv("CVN_USER_ADMIN", "0"); }, "(error 1314)"},
        {"a folder in the copy's place",
         [this] { ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/backups/refused/SOFTWARE.reg/inside"))); },
         "(error 1013)"},
    };
    // The admin variable is set back to "1" after each case and restored to its original value, or
    // unset, at the end.
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The backup folder is emptied and made again, so a directory planted by an earlier case
        // does not carry over.
        QDir(m.HostPath("drive_c/backups/refused")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/backups/refused")));
        THiveList list;
        list.BackupFolder = "C:\\backups\\refused";
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        c.refuse();
        EXPECT_FALSE(list.RunSave(nullptr, nullptr, nullptr));
        qputenv("CVN_USER_ADMIN", "1");
        const QString error = list.LastError();
        // The error names the key and, in parentheses, the error code of the refused save.
        EXPECT_TRUE(error.contains("HKEY_LOCAL_MACHINE\\SOFTWARE cannot be saved to") && error.contains(c.error))
            << error.toStdString();
        const THiveItem item = list.Snapshot(Find(list, "SOFTWARE"));
        EXPECT_FALSE(item.Saved);
        // A failed save leaves the item unsaved, with NewSize 0, and no file at the copy's place.
        EXPECT_EQ(item.NewSize, 0);
        EXPECT_FALSE(QFileInfo(m.HostPath("drive_c/backups/refused/SOFTWARE.reg")).isFile());
    }
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
}

TEST_F(HiveListTest, AnErrorIsThatOfTheLastOperation)
{
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    qputenv("CVN_USER_ADMIN", "0");
    THiveList list;
    ASSERT_TRUE(list.ReadHivesToLoad());
    EXPECT_FALSE(list.LoadUserHives());
    EXPECT_FALSE(list.LastError().isEmpty());
    qputenv("CVN_USER_ADMIN", "1");
    // With the admin flag back, the same call succeeds and clears the error the failed call left.
    EXPECT_TRUE(list.LoadUserHives());
    EXPECT_TRUE(list.LastError().isEmpty());
    // The loaded hive is unloaded before the environment is put back.
    EXPECT_TRUE(list.UnloadUserHives());
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
}

namespace {

/// Hive text as the writer puts it: every key block with its time line.
QString Block(const QString& escapedPath, const QString& values = {})
{
    // Starts with a newline, the blank line before a block, then the header with its time line and
    // the values given.
    return "\n[" + escapedPath + "] 1700000000\n#time=1da000000000000\n" + values;
}

} // namespace

TEST(HiveCompaction, SlackIsDroppedAndAMinimalHiveSavesNothing)
{
    // Slack: key blocks that hold nothing but subkeys, which the writer leaves out.
    QString text;
    qsizetype slack = 0;
    // Each of the 40 rounds adds a parent block with no values and its Leaf subkey with one value.
    // The writer leaves the parent out, so its size is slack.
    for (int i = 0; i < 40; ++i) {
        const QString parent = Block(QStringLiteral("Software\\\\Pad\\\\%1").arg(i));
        slack += parent.toUtf8().size() - 1; // the blank line before a block does not count
        text += parent + Block(QStringLiteral("Software\\\\Pad\\\\%1\\\\Leaf").arg(i), "\"v\"=\"x\"\n");
    }
    // SYSTEM has no parent-only block, so its compaction gains nothing.
    text += Block("System\\\\Acme", "\"Name\"=\"system value\"\n");
    TTempMachine m;
    m.System(text);
    m.Open();
    // Selects both hives of system.reg for a compaction and runs it. Failures are expected inside
    // the lambda, since it returns nothing.
    const auto compact = [](THiveList& list) {
        EXPECT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, "SYSTEM"), true);
        EXPECT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    };
    {
        THiveList list;
        compact(list);
        const THiveItem software = list.Snapshot(Find(list, "SOFTWARE"));
        const THiveItem system = list.Snapshot(Find(list, "SYSTEM"));
        // The gain of SOFTWARE is exactly the sum of the dropped parent blocks.
        EXPECT_EQ(software.Size - software.NewSize, slack);
        EXPECT_EQ(system.Size, system.NewSize) << "nothing to drop: 0 saved";
        bool reboot = false;
        ASSERT_TRUE(list.ReplaceSelected(reboot)) << list.LastError().toStdString();
    }
    // The closing and opening carry out the queued replacement. An empty notice shows that neither
    // copy was dropped.
    TMachine::Close();
    m.Open();
    EXPECT_TRUE(TakePendingHiveNotice(m.Path()).isEmpty());
    THiveList again;
    compact(again);
    for (const char* key : {"SOFTWARE", "SYSTEM"}) {
        const THiveItem item = again.Snapshot(Find(again, key));
        EXPECT_GT(item.Size, 0) << key;
        // Compacted again after the replacement, both hives lose nothing.
        EXPECT_EQ(item.NewSize, item.Size) << key << " is minimal after its replacement";
    }
}

TEST_F(HiveListTest, AReplacementNeedsAFreshCompactionThatLoads)
{
    THiveList list;
    ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    list.SetItemSelected(Find(list, ".DEFAULT"), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();

    // A copy that does not load is never queued; the other one is.
    const QString copy = list.Snapshot(Find(list, ".DEFAULT")).SavedFile;
    QFile broken(copy);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The header misses its closing bracket, so this copy no longer loads.
    broken.write("WINE REGISTRY Version 2\n\n[Software\\\\Acme 1700000000\n");
    broken.close();
    bool reboot = false;
    // The restore fails and names .DEFAULT, but SOFTWARE's copy was fine and was queued, so reboot
    // is still true.
    EXPECT_FALSE(list.ReplaceSelected(reboot));
    EXPECT_TRUE(list.LastError().contains("HKEY_USERS\\.DEFAULT")) << list.LastError().toStdString();
    EXPECT_TRUE(reboot);
    EXPECT_TRUE(list.Snapshot(Find(list, "SOFTWARE")).Replaced);
    EXPECT_FALSE(list.Snapshot(Find(list, ".DEFAULT")).Replaced) << "only what was queued is marked";

    // The copies of that compaction are used up: no second replacement from them.
    list.SetItemSelected(Find(list, "SYSTEM"), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    list.SetItemSelected(Find(list, ".DEFAULT"), true);
    ASSERT_TRUE(list.ReplaceSelected(reboot)) << list.LastError().toStdString();
    list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
    reboot = false;
    // With no run since the last successful replacement, a replacement is refused and reboot stays
    // false.
    EXPECT_FALSE(list.ReplaceSelected(reboot)) << "a new compaction must run first";
    EXPECT_FALSE(reboot);
    EXPECT_FALSE(list.Snapshot(Find(list, TTempMachine::UserSid())).Replaced);
    list.SetItemSelected(Find(list, TTempMachine::UserSid()), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    // After a new run the user hive is queued and marked Replaced.
    EXPECT_TRUE(list.ReplaceSelected(reboot)) << list.LastError().toStdString();
    EXPECT_TRUE(list.Snapshot(Find(list, TTempMachine::UserSid())).Replaced);
}

TEST_F(HiveListTest, ARestoreQueuedBeforeACompactionWins)
{
    const QString folder = "C:\\backups\\first";
    {
        THiveList list;
        list.BackupFolder = folder;
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    // SOFTWARE and SYSTEM both change after the backup, so the compaction below copies the changed
    // state.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "changed"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "System\\Acme", "Name", "changed"));
    {
        THiveList restore;
        restore.BackupFolder = folder;
        restore.SetItemSelected(Find(restore, "SOFTWARE"), true);
        bool reboot = false;
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
    }
    {
        // A compaction of the registry as it is now, queued after the restore: its copy of SOFTWARE
        // would undo the restore; its copy of SYSTEM is still good.
        THiveList list;
        ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        list.SetItemSelected(Find(list, "SYSTEM"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
        bool reboot = false;
        ASSERT_TRUE(list.ReplaceSelected(reboot)) << list.LastError().toStdString();
    }
    TMachine::Close();
    QStringList report;
    // The restore and the compaction's SYSTEM copy are both carried out. The compaction's SOFTWARE
    // copy comes after the restore and is dropped, with one notice.
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    EXPECT_EQ(report.filter("replaced").size(), 2) << report.join("\n").toStdString();
    EXPECT_EQ(report.filter("dropped").size(), 1) << report.join("\n").toStdString();
    EXPECT_EQ(TakePendingHiveNotice(m.Path()).size(), 1);
    m.Open();
    // SOFTWARE shows the restored value, while SYSTEM keeps the change the compaction copied.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "software value");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "System\\Acme", "Name"), "changed");
}

TEST_F(HiveListTest, ALaterCompactionNeverOverwritesAQueuedCopy)
{
    // Compacts SOFTWARE and queues its copy. ASSERT_NO_FATAL_FAILURE at each call stops the test
    // if a step inside fails.
    const auto compactSoftware = [&] {
        THiveList list;
        ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
        list.SetItemSelected(Find(list, "SOFTWARE"), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
        bool reboot = false;
        ASSERT_TRUE(list.ReplaceSelected(reboot)) << list.LastError().toStdString();
    };
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "first"));
    ASSERT_NO_FATAL_FAILURE(compactSoftware());
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name", "second"));
    ASSERT_NO_FATAL_FAILURE(compactSoftware());
    // The second compaction got a file of its own and did not overwrite the first one's copy.
    EXPECT_EQ(QDir(PendingHivesFolder(m.Path())).entryList({"compact-*"}, QDir::Files).size(), 2)
        << "each queued copy keeps its own file";
    TMachine::Close();
    QStringList report;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report));
    ASSERT_EQ(report.size(), 2) << report.join("\n").toStdString();
    // After the first copy was made, system.reg was rewritten for the second value, so the first
    // copy is dropped and the second is replaced.
    EXPECT_TRUE(report[0].startsWith("dropped")) << "the first copy is older than the file";
    EXPECT_TRUE(report[1].startsWith("replaced")) << report[1].toStdString();
    m.Open();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Acme", "Name"), "second");
    EXPECT_TRUE(QDir(PendingHivesFolder(m.Path())).entryList({"compact-*"}, QDir::Files).isEmpty());
}

namespace {

/// Adds key blocks to a hive file as another process does (Wine, `cvn-dev reg set`): a new file renamed
/// over it.
void AddOnDisk(const QString& path, const QByteArray& keys)
{
    // Reads the whole file and writes it with the new keys to a new file. The rename replaces the
    // path with a new inode, so a reader holding the old file does not see the change.
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll() + "\n" + keys;
    in.close();
    QFile out(path + ".other");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(text), text.size());
    out.close();
    // The ASSERTs only leave this function. Callers that must stop on a failure wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()), 0);
}

QByteArray ReadFile(const QString& path)
{
    // Unlike ReadAll, an unreadable file gives an empty array. Callers only check what it
    // contains.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(HiveListTest, ABackupCopiesWhatAnotherProcessWroteMeanwhile)
{
    // The key is added on disk while the machine is open. The backup must still copy it, and the
    // live registry sees it after the run.
    AddOnDisk(m.HostPath("system.reg"), "[Software\\\\Probe] 1700000001\n\"Installed\"=\"yes\"\n");
    THiveList list;
    list.BackupFolder = "C:\\backups\\after";
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    EXPECT_TRUE(ReadFile(m.HostPath("drive_c/backups/after/SOFTWARE.reg")).contains("\"Installed\"=\"yes\""));
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Probe", "Installed"), "yes");
}

TEST_F(HiveListTest, ABackupsHivesAreAllOfOneMoment)
{
    // Another process writes system.reg while the backup runs, after the first hive of the file is
    // written and before the second: the two copies hold the same moment, both without its change.
    THiveList list;
    list.BackupFolder = "C:\\backups\\moment";
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    list.SetItemSelected(Find(list, "SYSTEM"), true);
    bool written = false;
    ASSERT_TRUE(list.RunSave(
        [&](THiveItem* i) {
            // Runs once, before SYSTEM is saved and after SOFTWARE's copy is written. It changes
            // both hives of system.reg.
            if (i->KeyName != "SYSTEM" || written)
                return;
            written = true;
            AddOnDisk(m.HostPath("system.reg"), "[Software\\\\Later] 1700000001\n\"Step\"=\"2\"\n\n"
                                                "[System\\\\Later] 1700000001\n\"Step\"=\"2\"\n");
        },
        nullptr, nullptr))
        << list.LastError().toStdString();
    ASSERT_TRUE(written);
    const QString folder = m.HostPath("drive_c/backups/moment/");
    const QByteArray software = ReadFile(folder + "SOFTWARE.reg");
    const QByteArray system = ReadFile(folder + "SYSTEM.reg");
    ASSERT_TRUE(software.contains("software value") && system.contains("system value"));
    // Neither copy holds the change, so both were taken from the same state of the file.
    EXPECT_FALSE(software.contains("Later")) << software.toStdString();
    EXPECT_FALSE(system.contains("Later")) << system.toStdString();
    // The next backup has the change in both.
    list.BackupFolder = "C:\\backups\\later";
    // A new run with the same selection but another folder picks up the change in both hives.
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    EXPECT_TRUE(ReadFile(m.HostPath("drive_c/backups/later/SOFTWARE.reg")).contains("Later"));
    EXPECT_TRUE(ReadFile(m.HostPath("drive_c/backups/later/SYSTEM.reg")).contains("Later"));
}

TEST_F(HiveListTest, AHiveWhoseFileNoLongerLoadsIsNotBackedUp)
{
    // The list was made while every hive loaded; then another process left userdef.reg damaged. A copy
    // of the hive now would be empty, and a restore of it would empty HKEY_USERS\.DEFAULT.
    THiveList list;
    list.BackupFolder = "C:\\backups\\damaged";
    list.SetItemSelected(Find(list, ".DEFAULT"), true);
    list.SetItemSelected(Find(list, "SOFTWARE"), true);
    // The damaged file replaces userdef.reg after the list was made, so the list still shows
    // .DEFAULT as listed before.
    ASSERT_TRUE(WriteAll(m.HostPath("userdef.reg.new"), "WINE REGISTRY Version 2\n[broken\n"));
    ASSERT_EQ(::rename(QFile::encodeName(m.HostPath("userdef.reg.new")).constData(),
                       QFile::encodeName(m.HostPath("userdef.reg")).constData()),
              0);
    // RunSave fails because of .DEFAULT, leaves no copy of it and names it in the error.
    EXPECT_FALSE(list.RunSave(nullptr, nullptr, nullptr));
    EXPECT_FALSE(list.Snapshot(Find(list, ".DEFAULT")).Saved);
    EXPECT_FALSE(QFileInfo::exists(m.HostPath("drive_c/backups/damaged/DEFAULT.reg")));
    EXPECT_TRUE(list.LastError().contains("HKEY_USERS\\.DEFAULT")) << list.LastError().toStdString();
    // The hives that load are backed up all the same.
    EXPECT_TRUE(list.Snapshot(Find(list, "SOFTWARE")).Saved) << list.LastError().toStdString();
    EXPECT_TRUE(ReadFile(m.HostPath("drive_c/backups/damaged/SOFTWARE.reg")).contains("software value"));
}

TEST_F(HiveListTest, ABackupMeasuresAFileChangedSinceTheListAnew)
{
    // The list measured each hive when it was made; a backup counts the file it copied. Another
    // process changes system.reg in between: by a new file of another size, or in place with the same
    // size and time (only its content tells), a value of SOFTWARE growing by what one of SYSTEM loses.
    const QString path = m.HostPath("system.reg");
    const QByteArray before = ReadFile(path);
    ASSERT_TRUE(before.contains("\"software value\"") && before.contains("\"system value\""));
    QByteArray sameSize = before;
    // "software value" grows by 2 characters and "system value" shrinks by 2. The file's size
    // stays the same and only its content differs.
    sameSize.replace("\"software value\"", "\"software value++\"").replace("\"system value\"", "\"system val\"");
    ASSERT_EQ(sameSize.size(), before.size());
    const struct
    {
        const char* name;
        const char* folder;
        const char* holds; ///< what the copy holds of the change
        std::function<void()> change;
    } cases[] = {
        {"a new file", "grown", "a new key",
         [&] { AddOnDisk(path, "[Software\\\\Grown] 1700000001\n\"Name\"=\"a new key\"\n"); }},
        {"the same file rewritten in place", "inplace", "software value++",
         [&] {
             // Case two: the old times are kept, so after the rewrite only the content tells the
             // files apart.
             struct stat st
             {
             };
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_EQ(f.write(sameSize), sameSize.size());
             f.close();
             // Puts back the access and change times read before the write.
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file goes back to its original content before each case.
        ASSERT_TRUE(WriteAll(path, before));
        // A time too recent to tell a rewrite of the same size, as after any save.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0), 0);
        THiveList list;
        THiveItem* software = Find(list, "SOFTWARE");
        THiveItem* system = Find(list, "SYSTEM");
        ASSERT_EQ(list.Snapshot(software).Size, MeasureHiveFile(path, "Software"));
        list.BackupFolder = QString("C:\\backups\\") + c.folder;
        list.SetItemSelected(software, true);
        list.SetItemSelected(system, true);
        const std::int64_t listed = list.Snapshot(software).Size;
        ASSERT_NO_FATAL_FAILURE(c.change());
        // The change really altered SOFTWARE's measure. Otherwise the check after RunSave would
        // prove nothing.
        ASSERT_NE(MeasureHiveFile(path, "Software"), listed);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
        // The backup measures both hives anew from the file it copied, not from the sizes in the
        // list.
        EXPECT_EQ(list.Snapshot(software).Size, MeasureHiveFile(path, "Software"));
        EXPECT_EQ(list.Snapshot(system).Size, MeasureHiveFile(path, "System"));
        EXPECT_TRUE(ReadFile(m.HostPath("drive_c/backups/") + c.folder + "/SOFTWARE.reg").contains(c.holds));
    }
}

TEST(HiveListFreshPrefix, AClassesHiveWithoutContentIsBackedUpAsAnEmptyHive)
{
    // A fresh Wine prefix: user.reg has no Software\Classes yet, and no HKEY_USERS\<sid>_Classes shows.
    TTempMachine m;
    // No Classes key in user.reg, but the list still has a _Classes item.
    m.System("[Software\\\\Acme] 1700000000\n").User("[Software\\\\Wine] 1700000000\n");
    m.Open();
    THiveList list;
    list.BackupFolder = "C:\\backups\\fresh";
    for (int i = 0; i < list.GetCount(); ++i)
        list.SetItemSelected(list.GetItem(i), true);
    // Every item, the empty Classes hive included, counts as saved.
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    EXPECT_EQ(list.GetSavedCount(), list.GetCount());
    const QString copy = m.HostPath("drive_c/backups/fresh/" + TTempMachine::UserSid() + "_Classes.reg");
    const QByteArray text = ReadFile(copy);
    EXPECT_TRUE(text.contains("Software\\\\Classes")) << text.constData();
    // The copy names Software\Classes in its heading but holds no key block, and it still loads as
    // a hive.
    EXPECT_FALSE(text.contains("\n[")) << "no key in it";
    QString why;
    EXPECT_TRUE(HiveFileLoads(copy, &why)) << why.toStdString();
}

TEST(HiveListFreshPrefix, ARestoreOfABackupWithoutClassesMakesNoClassesKey)
{
    // A fresh Wine prefix: user.reg holds no Software\Classes. Loaded and saved, through the classes'
    // views too, it gains none; backed up, changed (classes made), restored and opened again, it is the
    // backup's: the same keys, and no empty classes key.
    TTempMachine m;
    m.System("[Software\\\\Acme] 1700000000\n").User("[Software\\\\Wine] 1700000000\n\"Name\"=\"before\"\n");
    m.Open();
    HKEY classes = 0;
    // The _Classes key does not appear under HKEY_USERS in this fresh prefix.
    EXPECT_NE(RegOpenKeyExW(HKEY_USERS, TTempMachine::UserSid() + "_Classes", 0, KEY_READ, &classes), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, ".none", "x"), "<no key>");
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Wine", "Name", "saved"));
    TMachine::Close();
    const QByteArray saved = ReadAll(m.HostPath("user.reg"));
    // Saving the registry at closing adds no Software\Classes block, even after HKEY_CLASSES_ROOT
    // was read.
    EXPECT_FALSE(saved.contains("[Software\\\\Classes")) << saved.constData();
    EXPECT_TRUE(saved.contains("\"saved\"")) << saved.constData();

    m.Open();
    {
        THiveList list;
        list.BackupFolder = "C:\\backups\\fresh";
        for (int i = 0; i < list.GetCount(); ++i)
            list.SetItemSelected(list.GetItem(i), true);
        ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    }
    // Taken right after the backup, user.reg is the state the restore below must bring back.
    const QByteArray backedUp = ReadAll(m.HostPath("user.reg"));
    // A classes key is created and a value changed, so the restore has two changes to undo.
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Classes\\.acme", "", "Acme.Doc"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, "Software\\Wine", "Name", "changed"));
    {
        THiveList restore;
        restore.BackupFolder = "C:\\backups\\fresh";
        for (int i = 0; i < restore.GetCount(); ++i)
            restore.SetItemSelected(restore.GetItem(i), true);
        bool reboot = false;
        ASSERT_TRUE(restore.ReplaceSelected(reboot)) << restore.LastError().toStdString();
    }
    TMachine::Close();
    m.Open();
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Wine", "Name"), "saved");
    // After the restore and the next opening there is no Software\Classes key at all, not even an
    // empty one.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Classes", ""), "<no key>");
    TMachine::Close();
    const QByteArray restored = ReadAll(m.HostPath("user.reg"));
    // The texts are compared from the first key block on, so only the headings may differ.
    EXPECT_EQ(restored.mid(restored.indexOf("\n[")), backedUp.mid(backedUp.indexOf("\n["))) << restored.constData();
}

TEST(HiveListFreshPrefix, AClassesHiveWithoutContentHasNothingToGainFromACompaction)
{
    // The same fresh prefix compacted: the empty classes hive is no failure, and no copy is offered.
    TTempMachine m;
    m.System("[Software\\\\Acme] 1700000000\n").User("[Software\\\\Wine] 1700000000\n");
    m.Open();
    THiveList list;
    ASSERT_TRUE(list.SetSaveMode(THiveSaveMode::hsCompact));
    for (int i = 0; i < list.GetCount(); ++i)
        list.SetItemSelected(list.GetItem(i), true);
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    EXPECT_TRUE(list.LastError().isEmpty()) << list.LastError().toStdString();
    EXPECT_EQ(list.GetSavedCount(), list.GetCount());
    // The empty Classes hive counts as saved, gains nothing and gets no copy, so nothing can be
    // queued to replace it.
    const THiveItem classes = list.Snapshot(Find(list, TTempMachine::UserSid() + "_Classes"));
    EXPECT_TRUE(classes.Saved);
    EXPECT_EQ(classes.NewSize, classes.Size) << "nothing to gain";
    EXPECT_TRUE(classes.SavedFile.isEmpty()) << "no copy to replace it with";
}

TEST(HiveListFreshPrefix, WithoutSystemRegTheOtherHivesAreListedAndBackedUp)
{
    TTempMachine m;
    m.User("[Software\\\\Classes\\\\.x] 1700000000\n");
    // WriteHives writes the hive files without opening the machine, so system.reg can be removed
    // before the first opening.
    m.WriteHives();
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    m.Open();
    THiveList list;
    // The two hives of system.reg are not listed; the user hives still are.
    EXPECT_EQ(Find(list, "SOFTWARE"), nullptr);
    EXPECT_EQ(Find(list, "SYSTEM"), nullptr);
    ASSERT_NE(Find(list, TTempMachine::UserSid()), nullptr);
    list.BackupFolder = "C:\\backups\\partial";
    for (int i = 0; i < list.GetCount(); ++i)
        list.SetItemSelected(list.GetItem(i), true);
    // The backup of what is listed still works, and the user hive's copy is written.
    ASSERT_TRUE(list.RunSave(nullptr, nullptr, nullptr)) << list.LastError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("drive_c/backups/partial/" + TTempMachine::UserSid() + ".reg")));
}

TEST(HiveMeasure, CountsTheKeyBlocksOfAPartByteForByte)
{
    // Sizes counted by hand: a key's header and value lines count, the heading before the first key and
    // blank lines (of spaces, tabs and carriage returns too) do not.
    const QByteArray plain = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                             "[Software\\\\Acme] 1\n"        // 19
                             "\"v\"=\"x\"\n"                 // 8
                             " \t\r\n"                       // blank
                             "[SOFTWARE\\\\Acme\\\\Sub] 1\n" // 24
                             "\"Blob\"=hex:00,01,\\\n"       // 19
                             "  02,03\n"                     // 8
                             "\n"
                             "[Software\\\\AcmeCorp] 1\n" // 23
                             "@=\"y\"\n"                  // 6
                             "\n"
                             "[System\\\\B\\]r] 1\r\n" // 18
                             "@=\"z\"";                // 5, no line end
    // A saved copy names its keys below the key it was saved from, which is an empty path itself.
    const QByteArray copy = "WINE REGISTRY Version 2\n\n"
                            "[] 1\n"    // 5 + 14 ("software\\\\acme")
                            "@=\"x\"\n" // 6
                            "\n"
                            "[Sub] 1\n"; // 8 + 14 + 2
    const struct
    {
        const char* name;
        const QByteArray* text;
        QString inner;
        QStringList outer;
        QString asIfBelow;
        std::int64_t size;
    } cases[] = {
        {"whole file", &plain, "", {}, "", 19 + 8 + 24 + 19 + 8 + 23 + 6 + 18 + 5},
        {"a key and its subkeys, in any case", &plain, "software\\ACME", {}, "", 19 + 8 + 24 + 19 + 8},
        {"a name that only begins alike is another key", &plain, "Software\\AcmeCorp", {}, "", 23 + 6},
        {"a part less the keys of another", &plain, "Software", {"Software\\Acme\\Sub"}, "", 19 + 8 + 23 + 6},
        {"an escaped bracket inside a name", &plain, "System\\B]r", {}, "", 18 + 5},
        {"a key the file lacks", &plain, "Software\\Other", {}, "", 0},
        {"a copy counted as in its hive file", &copy, "", {}, "Software\\Acme", 5 + 14 + 6 + 8 + 14 + 2},
        {"a copy less a part of it", &copy, "", {"Sub"}, "Software\\Acme", 5 + 14 + 6},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString file = dir.path() + "/hive.reg";
        ASSERT_TRUE(WriteAll(file, *c.text));
        // Each case writes its text to the same file, so the one before it leaves nothing behind.
        EXPECT_EQ(MeasureHiveFile(file, c.inner, c.outer, c.asIfBelow), c.size) << c.name;
    }
}
