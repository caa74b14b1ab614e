#pragma once
// File changes that wait for the next start of the machine. The program never restarts the host:
// what Windows would do at the next boot, the layer does the next time the machine is opened,
// before its registry is read.
//
// Two sources, applied in this order:
// 1. The layer's own list <machine>/pending-file-changes.txt (UTF-8 lines "copy<TAB>source<TAB>
//    target" with paths relative to the machine folder; restore points schedule their hive files
//    this way). Each target is replaced in one step by a copy of its source.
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
/// while a Wine server runs for the machine (it owns the files then). True when nothing failed.
bool ApplyBootTimeFileChanges(const QString& machineFolder, TBootChangeReport* report = nullptr);

/// Appends "copy source -> target" to the layer's pending list (paths relative to the machine
/// folder, "/"-separated, never leaving it). False for a path that leaves the folder or when the
/// list cannot be written.
bool SchedulePendingCopy(const QString& machineFolder, const QString& relativeSource, const QString& relativeTarget);

/// True when a Wine server runs for the machine folder. The one check the pending file changes and
/// the pending hive replacements (platform/uHiveList.h) make before they touch the machine's files.
bool WineServerRunsFor(const QString& machineFolder);

} // namespace cvn
