/*
 * Tests how the last-run readers build a TLastRun from the settings and from the folders those
 * settings point to. They cover the count and date of full backups, taken from dated sections in
 * backup ini files; the scan record's date and counts; and the number and size of the undo files.
 * Each test first makes the main window so the settings storage exists. It then writes settings
 * and host files, and calls a reader with a TLastRunSource of services, settings and program
 * folder.
 */
#include "pagekit/uLastRun.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uWinFiles.h"
#include "shell/uShellTestKit.h"

#include <QFile>

namespace cvn::test {
namespace {

void WriteHost(const QString& winPath, const QByteArray& bytes)
{
    // Only an existing path has a host path: the folder's, then the name.
    QFile f(WinPathToHostPath(ExtractFilePathW(winPath)) + QLatin1Char('/') + ExtractFileNameW(winPath));
    // ASSERT in a void helper returns only from the helper; the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(ShellTest, FullBackupsAreCountedByTheirDatedSections)
{
    auto main = MakeMainWindow(services); // the settings
    const QString root = GetTempDirW() + QStringLiteral("full\\");
    ForceDirectoriesW(root + QStringLiteral("2024_1_2-3_4_5"));
    ForceDirectoriesW(root + QStringLiteral("2024_2_2-3_4_5"));
    ForceDirectoriesW(root + QStringLiteral("empty"));
    WriteHost(root + QStringLiteral("2024_1_2-3_4_5\\CVN_backups.ini"), "[2024_1_2-3_4_5]\r\nDate=45000.5\r\n");
    WriteHost(root + QStringLiteral("2024_2_2-3_4_5\\CVN_backups.ini"), "[2024_2_2-3_4_5]\r\nDate=45100\r\n");
    // This ini's section is not named after its folder, so the folder is not counted and its date
    // of 46000 is not taken. Of the two dated sections, the newer date, 45100, becomes the result.
    WriteHost(root + QStringLiteral("empty\\CVN_backups.ini"), "[other]\r\nDate=46000\r\n");
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    settings.WriteString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"), root);
    // The reader finds the backup root through RegFullBackup/FullBackupPath, written just above.
    const TLastRun r = RRF_LoadPrevSessionResults({services, settings, services.Shell().wsExeDir});
    EXPECT_EQ(r.Counts[0], 2);
    EXPECT_DOUBLE_EQ(r.Date, 45100);
    EXPECT_GT(r.Counts[1], 0) << "the folder's size, with a backup in it";

    // A backup made by another process is in the folder but not in this program's record: the
    // backup tile takes the newest of both.
    EXPECT_DOUBLE_EQ(RBF_LoadPrevSessionResults({services, settings, services.Shell().wsExeDir}).Date, 45100);
    // Before this write, only the folder gave a date. Now the program's record holds 45300, which
    // is newer than the folder's 45100, so it wins.
    settings.WriteFloat(QStringLiteral("RegFullBackup"), QStringLiteral("DateLastFullRegBackup"), 45300);
    EXPECT_DOUBLE_EQ(RBF_LoadPrevSessionResults({services, settings, services.Shell().wsExeDir}).Date, 45300);
}

// Each reader reads the record its page writes; a page never run reads as never run.
TEST_F(ShellTest, TheScanAndBackupRecordsAreReadAsTheirPagesWriteThem)
{
    auto main = MakeMainWindow(services); // the settings
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    const TLastRunSource source{services, settings, services.Shell().wsExeDir};
    // With nothing stored, date 0 and a count of -1 mark a scan that was never run.
    EXPECT_EQ(RF_ReadLastRun(source).Date, 0);
    EXPECT_EQ(RF_ReadLastRun(source).Counts[0], -1);
    EXPECT_EQ(RBF_LoadPrevSessionResults(source).Date, 0);

    settings.WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 45000.25);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), 83);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"), 5);
    // The backup made before a scan is stored under RegFix. Its 45200 is newer than the
    // RegFullBackup record's 45100, so the newest-date rule picks it.
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastFullBackup"), 45200);
    settings.WriteFloat(QStringLiteral("RegFullBackup"), QStringLiteral("DateLastFullRegBackup"), 45100);
    const TLastRun scan = RF_ReadLastRun(source);
    EXPECT_DOUBLE_EQ(scan.Date, 45000.25);
    EXPECT_EQ(scan.Counts[0], 83);
    EXPECT_EQ(scan.Counts[1], 5);
    EXPECT_DOUBLE_EQ(RBF_LoadPrevSessionResults(source).Date, 45200) << "the backup before a scan is a full backup too";
    // Without a scan page there is no undo folder, and the result is an empty string.
    EXPECT_EQ(UndoFolderOfScanPage(nullptr), QString());
}

TEST_F(ShellTest, TheUndoTileCountsTheUndoFilesAndTheirSizeOnly)
{
    auto main = MakeMainWindow(services); // the settings
    const QString undo = GetTempDirW() + QStringLiteral("undo\\");
    // Full backups and snapshots kept in the same folder are not undo files.
    ForceDirectoriesW(undo + QStringLiteral("2024_1_2-3_4_5"));
    WriteHost(undo + QStringLiteral("one.reg"), QByteArray(1000, 'a'));
    WriteHost(undo + QStringLiteral("two.reg"), QByteArray(234, 'b'));
    WriteHost(undo + QStringLiteral("machine.snp"), QByteArray(50000, 's'));
    WriteHost(undo + QStringLiteral("2024_1_2-3_4_5\\SYSTEM"), QByteArray(70000, 'h'));
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    settings.WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), undo);
    const TLastRun r = RB_LoadPrevSessionResults({services, settings, services.Shell().wsExeDir});
    EXPECT_EQ(r.Counts[0], 2);
    // 1234 = 1000 + 234, the bytes of the two .reg files; the 50000-byte snapshot and the
    // 70000-byte file in the dated subfolder are not added.
    EXPECT_EQ(r.Counts[1], 1234);
}

} // namespace
} // namespace cvn::test
