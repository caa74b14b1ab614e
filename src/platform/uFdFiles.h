#pragma once
// Descriptor-level file helpers shared by the layer's safe file roads (the registry store, the hive
// tools, the full backups): whole writes and the names in an open folder, never through a path that
// could be swapped for a link meanwhile.

#include <QStringList>
#include <QtGlobal>

namespace cvn {

/// Writes all of `size` bytes to `fd`, going on after a signal or a short write; false with errno
/// set on failure (ENOSPC when the file takes nothing more). How many bytes were written in `written`
/// when not null. The one write loop of the layer.
bool WriteAllToFd(int fd, const char* bytes, qsizetype size, qsizetype* written = nullptr);

/// The names of the entries of the open folder `folderFd`, "." and ".." left out; empty when it
/// cannot be read. The descriptor stays open and its position is not used.
QStringList FolderEntryNames(int folderFd);

/// Asks for huge pages under the whole 2 MiB spans of a buffer of many megabytes that was not touched
/// yet, where the system offers them: filling it then costs a few page faults instead of thousands.
/// Nothing happens for a smaller buffer or where there are none.
void AdviseHugePages(char* data, qsizetype size);

} // namespace cvn
