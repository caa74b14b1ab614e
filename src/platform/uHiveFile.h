#pragma once
// Wine's registry text files ("WINE REGISTRY Version 2"): the reader and the writer. Both follow
// Wine's own server so that an unchanged file comes back byte for byte and Wine reads what we write.

#include "platform/uRegTree.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn::reg {

/// The biggest hive file the store reads (512 MiB); a bigger one is refused as not a hive.
inline constexpr qint64 kMaxHiveBytes = qint64(512) << 20;

/// One change made to a hive since it was last read or written, by key path, so that it can be made
/// again on a newer copy of the file that another process wrote meanwhile.
struct TJournalOp
{
    enum class TKind : std::uint8_t
    {
        jkCreateKey,   ///< the key at `path` was created (its parents exist or were created before)
        jkSetValue,    ///< `name` of the key at `path` was set to `type` and `data`
        jkDeleteValue, ///< `name` of the key at `path` was deleted
        jkDeleteKey,   ///< the key at `path`, which had no subkeys, was deleted
    };
    TKind kind = TKind::jkCreateKey;
    std::vector<QString> path; ///< key names below the hive's root
    QString name;
    std::uint32_t type = 0;
    QByteArray data;
};

/// One hive file and the tree it holds.
struct THive
{
    QString filePath;    ///< host path of the file
    QString displayRoot; ///< e.g. HKEY_LOCAL_MACHINE or HKEY_USERS\.DEFAULT
    /// What the file held lives here; declared before the tree so the tree goes first.
    std::unique_ptr<TArena> arena = std::make_unique<TArena>();
    std::unique_ptr<TRegKey> root;   ///< the hive's top key (its name is the mount name)
    QByteArray preamble;             ///< the text before the first key, kept as read
    QString relativeTo;              ///< the path of the ";; All keys relative to" line, unescaped
    bool existed = false;            ///< the file was there when loaded
    bool failed = false;             ///< the file did not parse: never written, its keys refused
    bool adminOnly = false;          ///< writable only for an administrator
    bool dirty = false;              ///< changed since it was loaded or last written
    QString error;                   ///< why it failed, "file:line: message"
    qsizetype textSize = 0;          ///< size of the text it was read from (room to reserve when writing)
    QByteArray onDisk;               ///< stamp of the file as last read or written (the store's business)
    QByteArray digest;               ///< its content's digest while the stamp's time is too recent to trust
    int inexactLine = 0;             ///< first line whose content the tree cannot hold exactly; 0 for none
    QString inexactWhy;              ///< what is wrong with that line
    QString inexact;                 ///< "file:line: why" of it (the store's business)
    int folderFd = -1;               ///< the folder the file really lives in, resolved once (the store's)
    QString folderPath;              ///< that folder's path, for messages and the rename journal
    QString fileName;                ///< the file's name in that folder (a hive that is a link: its target's)
    std::vector<TJournalOp> journal; ///< changes since the file was last read or written
    bool diverged = false;           ///< the file holds changes of other processes that the tree lacks
};

/// Where a parse failed.
struct THiveError
{
    int line = 0;
    QString message;
};

/// Parses hive text into `hive.root` (which must exist and be empty) and fills `hive.preamble` and
/// `hive.relativeTo`. False with the line and reason on any syntax error; the tree is then partial and
/// must be dropped. A line that parses but whose content the tree cannot hold exactly (an escape or a
/// byte sequence Wine never writes, a number too big for a dword, text after a value, a value named
/// twice) is noted in `hive.inexactLine` and `hive.inexactWhy`: saving would change it.
[[nodiscard]] bool ParseHive(const char* text, qsizetype size, THive& hive, THiveError* error);

/// Makes the changes of `ops` again on `hive` (a fresh copy of the file). False with the reason when
/// one cannot be made as it was, because another process changed the same key meanwhile (a key to
/// change is gone, or a key to delete has subkeys now); the hive is then partly changed and must be
/// dropped.
[[nodiscard]] bool ReplayJournal(THive& hive, const std::vector<TJournalOp>& ops, QString* conflict);

/// The hive as Wine writes it. An empty preamble is made up for a hive that never had a file.
QByteArray WriteHive(const THive& hive);

/// `base` and every key below it as a hive file of its own, after `preamble`.
QByteArray WriteKeyTree(const TRegKey* base, const QByteArray& preamble);

/// The preamble Wine writes for a hive relative to `relativeTo` (e.g. "REGISTRY\\Machine").
QByteArray MakePreamble(const QString& relativeTo);

/// Wine's escaping of a name or string (`escape` holds the two characters that also get a backslash).
void AppendEscaped(QByteArray& out, const char16_t* s, qsizetype n, char escape0, char escape1);

} // namespace cvn::reg
