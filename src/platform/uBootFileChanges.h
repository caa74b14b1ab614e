#pragma once
// File changes that wait for the next start of the machine. The program never restarts the host:
// what Windows would do at the next boot, the layer does the next time the machine is opened,
// before its registry is read.
//
// Two sources, applied in this order:
// 1. The layer's own list <machine>/pending-file-changes.txt (UTF-8 lines "copy<TAB>source<TAB>
//    target" with paths relative to the machine folder). The list is taken whole or not at all: every
//    name must stay inside the machine with no link on the way (a drive link such as dosdevices/z:
//    included), every source must be a regular file within the size cap, and a source whose target is
//    a hive file must load as a hive of that kind. Hive files are then put back through the queue of
//    the hive replacements (platform/uHiveList.h), which replaces them all under its journal or none;
//    other files are replaced one by one in one step each. A list that is refused is not retried: it
//    is renamed aside ("pending-file-changes.txt.refused-<n>") for inspection and said once.
// 2. The "[rename]" section of the machine's wininit.ini (C:\windows\wininit.ini), as old Windows
//    versions read it: "target=source" moves source over target, "NUL=file" deletes the file, in
//    the order of the lines. Afterwards the file is renamed to wininit.bak, as Windows did.
// A change that fails is reported and the others go on; a list is removed once it was worked
// through, so nothing is done twice.

#include <QString>
#include <QStringList>

namespace cvn {

struct TBootChangeReport
{
    QStringList Applied; ///< one line per change made
    QStringList Failed;  ///< one line per change that could not be made, with the reason
    QString Refused;     ///< why nothing was done (the machine is in use); empty otherwise
};

/// Applies the pending changes of the machine in `machineFolder`. Call it when opening the machine,
/// before its registry is used and while no other process of the program holds the machine. Refused
/// while a Wine server runs for the machine (it owns the files then). What a killed restore-point
/// writer or backup writer left (see `NoteFolderBeingWritten`) goes too. True when nothing failed.
bool ApplyBootTimeFileChanges(const QString& machineFolder, TBootChangeReport* report = nullptr);

/// Appends "copy source -> target" to the layer's pending list (paths relative to the machine
/// folder, "/"-separated, never leaving it). False for a path that leaves the folder or when the
/// list cannot be written (it is read and written on the safe road: never through a link).
bool SchedulePendingCopy(const QString& machineFolder, const QString& relativeSource, const QString& relativeTarget);

/// Whether `name` has the form of a dated backup folder ("2024_3_7-9_5_0": a real date and time, every
/// number without leading zeros): the only folders a note of `NoteFolderBeingWritten` may name.
bool IsDatedBackupFolderName(const QString& name);

/// Notes in the machine that this process is about to write the backup folder `hostFolder`, which holds
/// the file `marker` (".CVN_backup_writing") locked while it is written and, once written to its end, the
/// file `index` ("CVN_backups.ini"); the writer writes there the hive files `files` (plain names ending in
/// ".reg") and nothing else. Only a backup folder is noted: its name is dated (`IsDatedBackupFolderName`),
/// and the marker and the index are the backup's own. When the
/// writer dies before `ForgetFolderBeingWritten`, the next opening of the machine removes what it left
/// unless a live writer holds the marker: the recorded files and their temporary files, the index's
/// temporary files, the marker and, when that empties it, the folder; a folder that holds `index` loses
/// only its marker. The note names the folder relative to the machine, so only a folder inside it (below
/// none of the layer's own folders, and at least two folders deep) can be noted; the opening reaches it
/// from the machine without following a link, and a note that names anything else (another folder,
/// marker or index, a file no backup writes) is refused, put aside and told. Note it before the folder is made. False
/// when the folder cannot be noted: it lies outside the machine (`why`, which may be null, is then left empty), or the
/// note cannot be written (`why` says why: the notes' folder is a link or no folder, the disk refused the note, a file
/// name is none a note takes).
bool NoteFolderBeingWritten(const QString& machineFolder, const QString& hostFolder, const QString& marker,
                            const QString& index, const QStringList& files, QString* why = nullptr);
/// Drops the note of `NoteFolderBeingWritten` once the folder is written (or given up and removed).
void ForgetFolderBeingWritten(const QString& machineFolder, const QString& hostFolder);

/// True when a Wine server runs for the machine folder. The one check the pending file changes and
/// the pending hive replacements (platform/uHiveList.h) make before they touch the machine's files.
bool WineServerRunsFor(const QString& machineFolder);

} // namespace cvn
