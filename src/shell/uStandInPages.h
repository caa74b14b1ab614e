#pragma once
// Stand-ins for the pages that are not built yet (scan and fix, search, the hive and snapshot tools,
// the plug-in manager): each is a page that says so and closes itself; and the last-run results the
// home page reads from those pages' units, answered from their settings the way those units store
// them, so a first run shows the never-run texts.

#include "pagekit/uPageFrame.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cvn {

class TNTSettingsStorageW;

/// The property a stand-in page carries (true): Escape leaves it.
inline constexpr char kStandInPageProperty[] = "cvnStandIn";

/// The stand-in page of a page type (the home page has none: it is built).
TPageFrame* MakeStandInPage(TPageType page);

/// The undo folder the scan-and-fix page uses ("UndoPath" of section "RegFix"; empty when unset).
QString UndoFolderOfScanPage();

/// Results of the last scan ("DateLastRegistryScan" of "Main"; "DateLastFullBackup",
/// "DateLastSysBackup", "LastScanEntriesFound", "LastScanEntriesCorrected" of "RegFix").
struct TScanResults
{
    double DateLastRegistryScan = 0;
    std::int32_t DateLastFullBackup = 0;
    std::int32_t DateLastSysBackup = 0;
    std::int32_t LastScanEntriesFound = -1;
    std::int32_t LastScanEntriesCorrected = -1;
};
TScanResults RF_ReadPrevSessionResults(TNTSettingsStorageW& storage);

/// Results of the last compaction (section "RegDefrag").
struct TDefragResults
{
    double DateLastRegDefrag = 0;
    std::int64_t SavedBytes = 0;
    std::int64_t TotalBytes = 0;
};
TDefragResults RC_LoadPrevSessionResults(TNTSettingsStorageW& storage);

/// The ticked search strings: the value names of section "RegSearch\\SearchStrings" whose value is
/// exactly "1", in stored order.
QStringList LoadPrevSessionKeywords(TNTSettingsStorageW& storage);

/// Snapshot folder ("SnapshotPath" of "RegSnapshots", else the default backup folder), the
/// number of its "*.snp" files and their size.
void SNP_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, std::int32_t& count, std::int64_t& size);

/// Full-backup folder and date ("FullBackupPath", "DateLastFullRegBackup" of "RegFullBackup").
void RBF_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, double& date);
std::int64_t RBF_GetFullBackupsSize(const QString& folder);

/// Number of full backups in the full-backup folder and the latest backup date.
void RRF_LoadPrevSessionResults(TNTSettingsStorageW& storage, std::int32_t& count, double& latest);

/// Undo folder ("UndoPath" of "RegFix", else the default) and its number of "*.reg" files.
void RB_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, std::int32_t& count);

/// The number of files matching the mask directly in the folder, and their total size.
std::int32_t CountFilesW(const QString& folder, const QString& mask, std::int64_t* size = nullptr);

} // namespace cvn
