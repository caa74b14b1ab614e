#pragma once
// Wine's registry text files ("WINE REGISTRY Version 2"): the reader and the writer. Both follow
// Wine's own server so that an unchanged file comes back byte for byte and Wine reads what we write.

#include "platform/uRegTree.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace cvn::reg {

/// One hive file and the tree it holds.
struct THive
{
    QString filePath;              ///< host path of the file
    QString displayRoot;           ///< e.g. HKEY_LOCAL_MACHINE or HKEY_USERS\.DEFAULT
    /// What the file held lives here; declared before the tree so the tree goes first.
    std::unique_ptr<TArena> arena = std::make_unique<TArena>();
    std::unique_ptr<TRegKey> root; ///< the hive's top key (its name is the mount name)
    QByteArray preamble;           ///< the text before the first key, kept as read
    QString relativeTo;            ///< the path of the ";; All keys relative to" line, unescaped
    bool existed = false;          ///< the file was there when loaded
    bool failed = false;           ///< the file did not parse: never written, its keys refused
    bool adminOnly = false;        ///< writable only for an administrator
    bool dirty = false;            ///< changed since it was loaded or last written
    QString error;                 ///< why it failed, "file:line: message"
    qsizetype textSize = 0;        ///< size of the text it was read from (room to reserve when writing)
    QByteArray onDisk;             ///< stamp of the file as last read or written (the store's business)
};

/// Where a parse failed.
struct THiveError
{
    int line = 0;
    QString message;
};

/// Parses hive text into `hive.root` (which must exist and be empty) and fills `hive.preamble` and
/// `hive.relativeTo`. False with the line and reason on any syntax error; the tree is then partial and
/// must be dropped.
[[nodiscard]] bool ParseHive(const char* text, qsizetype size, THive& hive, THiveError* error);

/// The hive as Wine writes it. An empty preamble is made up for a hive that never had a file.
QByteArray WriteHive(const THive& hive);

/// `base` and every key below it as a hive file of its own, after `preamble`.
QByteArray WriteKeyTree(const TRegKey* base, const QByteArray& preamble);

/// The preamble Wine writes for a hive relative to `relativeTo` (e.g. "REGISTRY\\Machine").
QByteArray MakePreamble(const QString& relativeTo);

/// Wine's escaping of a name or string (`escape` holds the two characters that also get a backslash).
void AppendEscaped(QByteArray& out, const char16_t* s, qsizetype n, char escape0, char escape1);

} // namespace cvn::reg
