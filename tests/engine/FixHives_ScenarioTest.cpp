// Other users' hives in a scan: backed up, loaded, scanned and unloaded at the end of the pass;
// never loaded without their copy; loaded again for the fix and unloaded after it; unloaded when
// the engine goes.

#include "uRegFixClassTestSupport.h"

#include "support/uRegDump.h"

#include "platform/uHiveList.h"
#include "platform/uWinReg.h"

#include <QFile>
#include <QFileInfo>

using namespace cvn;
using cvn::test::KeyThere;
using cvn::test::ReadValueData;
using cvn::test::ValueThere;
using namespace cvn::test;
using enum TEntryType;

namespace {

// Bob's SID. SetUp plants a ProfileList key under it, and BobFound and the HKEY_USERS checks look
// for his loaded hive under the same name.
const QString Bob = QStringLiteral("S-1-5-21-9-9-9-1001");

// Each test gets a fresh machine and engine. loadedDuringScan is the one piece of state the
// OnEntryAdded hook shares with the tests.
class RegFixHives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One profile whose NTUSER.DAT holds a single Run value pointing at a missing gone.exe, so
        // a run-entries scan has exactly one finding of Bob's to report.
        t.m.System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001] 1700000000
"ProfileImagePath"="C:\\users\\bob"
)")
            .File(QStringLiteral("users/bob/NTUSER.DAT"),
                  "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-9-9-9-1001\n\n#arch=win64\n\n"
                  "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1700000000\n"
                  "\"BobGone\"=\"C:\\\\users\\\\bob\\\\gone.exe\"\n");
        engine = &t.Open();
        engine->LoadScanUserHives = true;
        // Runs for each finding the scan adds. The || latches the flag, so one finding made while
        // hives were loaded keeps it true for the rest of the test.
        engine->OnEntryAdded = [this](TEntry*) { loadedDuringScan = loadedDuringScan || engine->HivesLoaded(); };
    }

    /// The page's order: hives first, then the scan.
    bool LoadAndScan(const QString& backupFolder)
    {
        // The && chain short-circuits: if the list read or the backup fails, LoadHives is never
        // called. The scan still runs, so a pass without Bob's hive is scanned too.
        const bool loaded =
            engine->ReadListHivesToLoad() && engine->BackupLoadedHives(backupFolder) && engine->LoadHives();
        EXPECT_TRUE(t.Scan(TEntryTypeSet{etRunEntries}));
        return loaded;
    }

    bool BobFound() const
    {
        // The key prefix is matched case-insensitively because the listed key text may differ in
        // case; the value name is matched exactly.
        for (const QString& l : t.Lines())
            if (l.contains(QStringLiteral("HKEY_USERS\\") + Bob, Qt::CaseInsensitive) &&
                l.contains(QStringLiteral("BobGone")))
                return true;
        return false;
    }

    TEngineMachine t;
    TRegFixClass* engine = nullptr;
    bool loadedDuringScan = false;
};

TEST_F(RegFixHives, ASecondProfileIsLoadedScannedAndUnloaded)
{
    ASSERT_TRUE(LoadAndScan(QStringLiteral("C:\\backups")));
    // The backup is laid out as the backup folder, then the SID, then NTUSER.DAT.
    EXPECT_TRUE(
        QFileInfo::exists(t.m.HostPath(QStringLiteral("drive_c/backups/") + Bob + QStringLiteral("/NTUSER.DAT"))));
    EXPECT_TRUE(loadedDuringScan);
    EXPECT_TRUE(BobFound()) << t.Lines().join(u'\n').toStdString();
    EXPECT_FALSE(engine->HivesLoaded()) << "unloaded at the end of the pass";
    EXPECT_FALSE(KeyThere(HKEY_USERS, Bob));
}

TEST_F(RegFixHives, NoHiveIsLoadedWithoutItsBackup)
{
    // A file where the backup folder should be: the copy cannot be written.
    t.m.File(QStringLiteral("blocked"), "x");
    EXPECT_TRUE(engine->ReadListHivesToLoad());
    // C:\blocked is an ordinary file, so the backup folder cannot be made there.
    EXPECT_FALSE(engine->BackupLoadedHives(QStringLiteral("C:\\blocked")));
    EXPECT_FALSE(engine->LoadHives());
    // One error comes from the failed backup and one from LoadHives refusing to load.
    EXPECT_EQ(t.outcome.errors.size(), 2);
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etRunEntries}));
    EXPECT_FALSE(loadedDuringScan);
    EXPECT_FALSE(BobFound());
    EXPECT_FALSE(KeyThere(HKEY_USERS, Bob));
    // Nor with no backup folder at all, nor without a backup asked for.
    t.outcome.errors.clear();
    EXPECT_TRUE(engine->ReadListHivesToLoad());
    EXPECT_FALSE(engine->BackupLoadedHives(QString()));
    EXPECT_FALSE(engine->LoadHives());
    // Here the list is read but no backup is asked for, so LoadHives must refuse on its own.
    EXPECT_TRUE(engine->ReadListHivesToLoad());
    EXPECT_FALSE(engine->LoadHives());
    EXPECT_FALSE(KeyThere(HKEY_USERS, Bob));
    // The count is checked with GE because earlier steps may already have added errors.
    EXPECT_GE(t.outcome.errors.size(), 2);
}

TEST_F(RegFixHives, TheFixLoadsTheHiveAgainAndUnloadsIt)
{
    ASSERT_TRUE(LoadAndScan(QStringLiteral("C:\\backups")));
    ASSERT_TRUE(BobFound());
    TFixRunResult result;
    ASSERT_TRUE(engine->FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Failed, 0);
    // The count is checked with GE because the machine's own run entries add to Bob's one.
    EXPECT_GE(result.Corrected, 2) << "the machine's own and Bob's run entry";
    EXPECT_FALSE(engine->HivesLoaded());
    QFile hive(t.m.HostPath(QStringLiteral("drive_c/users/bob/NTUSER.DAT")));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_FALSE(hive.readAll().contains("BobGone")) << "the correction reached the profile's hive file";
    QFile undo(t.m.HostPath(QStringLiteral("drive_c/undo.reg")));
    ASSERT_TRUE(undo.open(QIODevice::ReadOnly));
    const QByteArray b = undo.readAll();
    // The undo file is read as UTF-16 code units in host byte order: the byte count is halved and
    // an odd last byte is dropped.
    const QString text = QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("HKEY_USERS\\") + Bob, Qt::CaseInsensitive))
        << "its way back is in the undo file";
}

TEST_F(RegFixHives, AnEntryOfAHiveThatIsNotThereIsNeverTakenAsCorrected)
{
    ASSERT_TRUE(LoadAndScan(QStringLiteral("C:\\backups")));
    ASSERT_TRUE(BobFound());
    // The profile is gone from the list, so the fix cannot load the hive again: its key looks
    // missing, which must not count as done.
    HKEY list = 0;
    // Deleting Bob's ProfileList key leaves the fix no path to his hive file.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"), 0,
                            KEY_ALL_ACCESS, &list),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(list, Bob), ERROR_SUCCESS);
    RegCloseKey(list);
    engine->NeedBackup = false;
    TFixRunResult result;
    ASSERT_TRUE(engine->FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(result.Failed, 1) << "Bob's entry";
    // Only Bob's entry fails; every other checked entry still counts as corrected.
    EXPECT_EQ(result.Corrected, result.Checked - 1);
    QFile hive(t.m.HostPath(QStringLiteral("drive_c/users/bob/NTUSER.DAT")));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hive.readAll().contains("BobGone"));
}

TEST_F(RegFixHives, TheEngineUnloadsWhatItLoadedWhenItGoes)
{
    ASSERT_TRUE(engine->ReadListHivesToLoad());
    ASSERT_TRUE(engine->BackupLoadedHives(QStringLiteral("C:\\backups")));
    ASSERT_TRUE(engine->LoadHives());
    EXPECT_TRUE(KeyThere(HKEY_USERS, Bob));
    // Destroying the engine must unload the hives it loaded, with no explicit call to unload them.
    t.engine.reset();
    EXPECT_FALSE(KeyThere(HKEY_USERS, Bob));
}

} // namespace
