#include "pagekit/uLastRun.h"

#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPlugHandler_Model.h"
#include "foundation/uWinNames.h"
#include "pagekit/uProcMain.h"
#include "platform/uWinFiles.h"

#include <algorithm>

namespace cvn {

namespace {

const QString kRegFix = QStringLiteral("RegFix");
const QString kRegDefrag = QStringLiteral("RegDefrag");
const QString kRegFullBackup = QStringLiteral("RegFullBackup");

QString FixFolder(TCvnServices& services, QString folder)
{
    procmain_SetInitBackupPath(services, folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    return folder;
}

QString FullBackupFolder(TCvnServices& services, TNTSettingsStorageW& storage)
{
    return FixFolder(services, storage.ReadString(kRegFullBackup, QStringLiteral("FullBackupPath"), QString()));
}

} // namespace

std::int32_t CountFilesW(const QString& folder, const QString& mask, std::int64_t* size)
{
    std::int32_t count = 0;
    std::int64_t total = 0;
    if (!folder.isEmpty()) {
        TFileSearchRecW rec;
        DWORD err = FindFirstW(PathJoinW(folder, mask), 63 & ~16u, rec);
        while (err == 0) {
            if ((rec.Attr & 16u) == 0) {
                ++count;
                total += rec.Size;
            }
            err = FindNextW(rec);
        }
        FindCloseW(rec);
    }
    if (size)
        *size = total;
    return count;
}

TLastRun RF_ReadLastRun(const TLastRunSource& source)
{
    TNTSettingsStorageW& s = source.Settings;
    TLastRun r;
    r.Date = s.ReadFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 0);
    r.Counts[0] = s.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesFound"), -1);
    r.Counts[1] = s.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesCorrected"), -1);
    return r;
}

TLastRun RC_ReadLastRun(const TLastRunSource& source)
{
    TNTSettingsStorageW& s = source.Settings;
    TLastRun r;
    r.Date = s.ReadFloat(kRegDefrag, QStringLiteral("DateLastRegDefrag"), 0);
    r.Counts[0] = s.ReadInt64(kRegDefrag, QStringLiteral("LastRegDefragSavedBytes"), 0);
    r.Counts[1] = s.ReadInt64(kRegDefrag, QStringLiteral("LastRegDefragTotalBytes"), 0);
    return r;
}

TLastRun SNP_LoadPrevSessionResults(const TLastRunSource& source)
{
    TCvnServices& services = source.Services;
    TLastRun r;
    r.Folder = FixFolder(services, source.Settings.ReadString(QStringLiteral("RegSnapshots"),
                                                              QStringLiteral("SnapshotPath"), QString()));
    std::int64_t size = 0;
    r.Counts[0] = CountFilesW(r.Folder, QStringLiteral("*.snp"), &size);
    r.Counts[1] = size;
    return r;
}

TLastRun RM_ReadLastRun(const TLastRunSource& source)
{
    TLastRun r;
    r.Counts[0] = RM_GetNumberOfPlugins(source.ProgramFolder);
    return r;
}

namespace {

/// The dated backups in the full-backup folder: how many, and the newest date. A backup is a
/// subfolder whose "CVN_backups.ini" has a section named after it with a date.
TLastRun DatedFullBackups(const QString& folder)
{
    TLastRun r;
    r.Counts[0] = 0;
    if (folder.isEmpty())
        return r;
    TFileSearchRecW rec;
    DWORD err = FindFirstW(PathJoinW(folder, QStringLiteral("*")), 63, rec);
    while (err == 0) {
        if ((rec.Attr & 16u) != 0 && rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) {
            const QString ini = PathJoinW(PathJoinW(folder, rec.Name), QStringLiteral("CVN_backups.ini"));
            if (FileExistsW(ini)) {
                TNTSettingsStorageW backups(ini, TStorageKind::skIniFile);
                const double d = backups.ReadFloat(rec.Name, QStringLiteral("Date"), 0);
                if (d > 0) {
                    ++r.Counts[0];
                    r.Date = std::max(r.Date, d);
                }
            }
        }
        err = FindNextW(rec);
    }
    FindCloseW(rec);
    return r;
}

/// `DatedFullBackups` of the folder, read once per source.
const TLastRun& DatedFullBackupsOnce(const TLastRunSource& source, const QString& folder)
{
    if (!source.ListedBackups || source.ListedBackupFolder != folder) {
        source.ListedBackups = DatedFullBackups(folder);
        source.ListedBackupFolder = folder;
    }
    return *source.ListedBackups;
}

} // namespace

TLastRun RBF_LoadPrevSessionResults(const TLastRunSource& source)
{
    TCvnServices& services = source.Services;
    TNTSettingsStorageW& s = source.Settings;
    TLastRun r;
    r.Folder = FullBackupFolder(services, s);
    // The backup before a scan is a full backup too.
    const double beforeScan = s.ReadInteger(kRegFix, QStringLiteral("DateLastFullBackup"), 0);
    r.Date = std::max(beforeScan, s.ReadFloat(kRegFullBackup, QStringLiteral("DateLastFullRegBackup"), 0));
    // A backup another process made (another copy of the program, the headless driver) is in the
    // folder's index but not in these settings: the newest dated backup counts too.
    r.Date = std::max(r.Date, DatedFullBackupsOnce(source, r.Folder).Date);
    return r;
}

TLastRun RRF_LoadPrevSessionResults(const TLastRunSource& source)
{
    TCvnServices& services = source.Services;
    const QString folder = FullBackupFolder(services, source.Settings);
    TLastRun r = DatedFullBackupsOnce(source, folder);
    // The size only when there is a backup: the walk through the folder is not for nothing.
    if (r.Counts[0] >= 1)
        r.Counts[1] = GetFolderSizeW(folder);
    return r;
}

TLastRun RB_LoadPrevSessionResults(const TLastRunSource& source)
{
    TCvnServices& services = source.Services;
    TLastRun r;
    // A folder an older build stored as typed ("C:new\") is the whole folder its undo files went to.
    r.Folder = FixFolder(services,
                         WholeFolderPath(source.Settings.ReadString(kRegFix, QStringLiteral("UndoPath"), QString())));
    // The size of the undo files themselves: full backups and snapshots may share the folder.
    std::int64_t size = 0;
    r.Counts[0] = CountFilesW(r.Folder, QStringLiteral("*.reg"), &size);
    r.Counts[1] = size;
    return r;
}

QString UndoFolderOfScanPage(TNTSettingsStorageW* storage)
{
    if (!storage)
        return {};
    return storage->ReadString(kRegFix, QStringLiteral("UndoPath"), QString());
}

} // namespace cvn
