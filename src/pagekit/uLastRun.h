#pragma once
// The last-run readers of the pages whose records the page kit keeps (scan and fix, compaction,
// snapshots, plug-ins, full backup and restore, restore from undo files): each reads, from the
// settings the page writes, what its tile on the home page shows. The composition root puts each
// in its page's row of the page table; the search page's reader is in its own unit.

#include "pagekit/uPageTable.h"

#include <QString>

#include <cstdint>

namespace cvn {

class TCvnServices;

class TNTSettingsStorageW;

/// Scan and fix: Date "DateLastRegistryScan" of "Main"; Counts "LastScanEntriesFound",
/// "LastScanEntriesCorrected" of "RegFix" (-1 when not stored).
TLastRun RF_ReadLastRun(const TLastRunSource& source);
/// Compaction (section "RegDefrag"): Date "DateLastRegDefrag"; Counts the bytes saved and the
/// total bytes of the last compaction.
TLastRun RC_ReadLastRun(const TLastRunSource& source);
/// Snapshots: Folder ("SnapshotPath" of "RegSnapshots", else the default backup folder); Counts
/// the number of its "*.snp" files and their size.
TLastRun SNP_LoadPrevSessionResults(const TLastRunSource& source);
/// Plug-ins: Counts the number of plug-ins beside the program (not loaded).
TLastRun RM_ReadLastRun(const TLastRunSource& source);
/// Full backup: Folder ("FullBackupPath" of "RegFullBackup", else the default); Date the later of
/// "DateLastFullRegBackup" and the backup before a scan ("DateLastFullBackup" of "RegFix").
TLastRun RBF_LoadPrevSessionResults(const TLastRunSource& source);
/// Full restore: Counts the number of full backups in the full-backup folder and, when there is
/// one, the folder's size; Date the latest backup's date.
TLastRun RRF_LoadPrevSessionResults(const TLastRunSource& source);
/// Restore from undo files: Folder ("UndoPath" of "RegFix", else the default); Counts the number
/// of its "*.reg" files and their size (not the folder's: backups may lie below it).
TLastRun RB_LoadPrevSessionResults(const TLastRunSource& source);

/// The undo folder the scan-and-fix page uses ("UndoPath" of section "RegFix"; empty when unset or
/// without settings).
QString UndoFolderOfScanPage(TNTSettingsStorageW* storage);

/// The number of files matching the mask directly in the folder, and their total size.
std::int32_t CountFilesW(const QString& folder, const QString& mask, std::int64_t* size = nullptr);

} // namespace cvn
