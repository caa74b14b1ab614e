#pragma once
// Shortcut files in the shell's own layout (.lnk, as Windows and Wine read them): the header with
// icon index, show command and hot key, the target as a local base path (link info) or a relative
// path, and the strings (description, relative path, working folder, arguments, icon location) in
// UTF-16. Reading also understands targets given by an environment-variable block and network
// paths; an item-id list is skipped (the program writes none). Files are replaced in one step.

#include "platform/uCvnException.h"

#include <QString>

#include <cstdint>

namespace cvn {

/// A shortcut operation that failed: the message is the system's text for the reason and the path.
class EShellLinkError : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

struct TShellLinkInfoW
{
    QString wsPath; ///< the target
    QString wsArguments;
    QString wsDescription;
    QString wsWorkingDirectory;
    QString wsIconLocation;
    std::int32_t iIconIndex = 0;
    std::int32_t iShowCmd = 1; ///< SW_SHOWNORMAL
    std::uint16_t wHotKey = 0; ///< low byte the key, high byte the modifiers
    friend bool operator==(const TShellLinkInfoW&, const TShellLinkInfoW&) = default;
};

/// Creates the shortcut folder + "\" + name (the caller gives the folder without trailing backslash
/// and a name ending in ".lnk") to `target`; the working folder, arguments and description are
/// stored when not empty. Returns the path in `linkPath`. Raises EShellLinkError when the file
/// cannot be written (a missing folder among others).
void CreateShellLinkW(QString& linkPath, const QString& target, const QString& workingDir, const QString& arguments,
                      const QString& description, const QString& folder, const QString& name);
/// Reads a shortcut; every text at most 260 characters. A target that moved is resolved
/// (ResolveShellLinkTarget) and `wsPath` names where it is now; a target found nowhere keeps its
/// recorded path. Raises EShellLinkError for a missing file or one that is no shortcut (or is cut
/// short).
void ReadShellLinkW(const QString& linkPath, TShellLinkInfoW& info);
/// Rewrites an existing shortcut from the record, every field (empty ones too). The old link's
/// target is resolved first: a record whose path is still the old, missing target is written with
/// the place the target was found at (the link is repaired). Raises
/// EShellLinkError when the file is missing, is no shortcut, or cannot be written (the old file
/// then stays as it was).
void WriteShellLinkW(const QString& linkPath, const TShellLinkInfoW& info);

/// What a shortcut records of its target besides the path: the facts the resolver goes by.
struct TShellLinkTrack
{
    std::uint32_t Attributes = 0; ///< the target's attributes when the link was written (0: unknown)
    std::uint32_t Size = 0;       ///< its size then (low 32 bits)
    QString RelativePath;         ///< the way from the link's folder to it, as stored; empty: none
};

/// Where the target of a shortcut is now, as the shell's resolver finds it without asking anyone:
/// the target itself when it exists (of the recorded kind, file or folder); else the link's
/// relative path taken from the link's folder; else an entry of the same name (and kind) in the
/// folders around the old place, nearest first: below the nearest folder of the old path that
/// still exists, then below up to two folders above it, three levels deep, the entry of the
/// recorded size first among equally near ones. The target unchanged when nothing is found.
QString ResolveShellLinkTarget(const QString& linkPath, const QString& target, const TShellLinkTrack& track);

/// The bytes of a shortcut for the record (the target's attributes, times and size are taken from
/// the file when it exists).
QByteArray BuildShellLink(const TShellLinkInfoW& info);
/// The same for a shortcut stored at `linkPath`: a target on the link's drive is recorded as a
/// path relative to the link's folder as well.
QByteArray BuildShellLink(const TShellLinkInfoW& info, const QString& linkPath);
/// Parses shortcut bytes; false when they are no shortcut or are cut short. `linkPath` resolves a
/// relative target.
bool ParseShellLink(const QByteArray& bytes, const QString& linkPath, TShellLinkInfoW& info);
/// The same, with what the link records for resolving its target.
bool ParseShellLink(const QByteArray& bytes, const QString& linkPath, TShellLinkInfoW& info, TShellLinkTrack& track);

} // namespace cvn
