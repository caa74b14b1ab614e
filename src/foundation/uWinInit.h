#pragma once
// File changes for the next start: lines in the sections of the machine's wininit.ini ("RENAME":
// "target=source" moves a file, "NUL=file" deletes one). The platform layer carries them out the
// next time the machine is opened (platform/uBootFileChanges.h).

#include <QByteArray>

namespace cvn {

/// Adds `line` to the section `sectionName` of <Windows folder>\wininit.ini: after the section's
/// last line, so changes run in the order they were scheduled. A missing section is appended after
/// an empty line; a missing file is created. The file is 8-bit text and is replaced in one step.
/// True when the file exists afterwards with the line in it.
bool AddToWinInit(const QByteArray& sectionName, const QByteArray& line);

} // namespace cvn
