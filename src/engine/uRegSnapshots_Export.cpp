// The changes of a snapshot comparison as registry-editor text: a redo file (older state to newer)
// or an undo file (newer back to older).

#include "engine/uRegSnapshots.h"

#include "platform/uRegTree.h"

#include <QDir>

namespace cvn {

namespace {

class TChangeWriter
{
public:
    TChangeWriter(TRegFileType fileType, TSnapExportKind kind)
        : m_type(fileType),
          // A redo file deletes what only the older side holds and writes what only the newer holds;
          // an undo file the other way round.
          m_drop(kind == TSnapExportKind::sekRedo ? TSnapState::ssRemoved : TSnapState::ssAdded),
          m_put(kind == TSnapExportKind::sekRedo ? TSnapState::ssAdded : TSnapState::ssRemoved)
    {
        m_lines << RegFileHeader(fileType) << QString();
    }

    /// `path` is the key's full path ("HKEY_USERS\S-1-5...\Software"); empty for the container.
    bool Key(const TSnapDiffKey& key, const QString& path)
    {
        if (path.isEmpty()) {
            for (const TSnapDiffKey& k : key.SubKeys)
                if (!Key(k, k.Name))
                    return false;
            return true;
        }
        TSnapState state = key.State;
        const bool isRoot = !path.contains(QLatin1Char('\\'));
        // A root key is never deleted: what stood below it is, item by item.
        if (isRoot && state == m_drop)
            state = TSnapState::ssSame;
        if (state == m_drop)
            return Add(TRegExportEntry::DeleteKey(RootOf(path), PathOf(path)));
        if (state == m_put && !Add(TRegExportEntry::Key(RootOf(path), PathOf(path))))
            return false;
        for (const TSnapDiffValue& v : key.Values) {
            if (v.State == m_drop && !HasPut(key, v.Name)) {
                if (!Add(TRegExportEntry::DeleteValue(RootOf(path), PathOf(path), v.Name)))
                    return false;
            }
        }
        for (const TSnapDiffValue& v : key.Values) {
            if (v.State != m_put)
                continue;
            TRegExportEntry e;
            e.Kind = TRegExportKind::rekValue;
            e.RootName = RootOf(path);
            e.KeyPath = PathOf(path);
            e.ValueName = v.Name;
            QString why;
            if (!RegExportSetValueData(e, v.Type, v.Data, m_type, &why))
                return Fail(QStringLiteral("%1: %2").arg(path, why));
            if (!Add(e))
                return false;
        }
        for (const TSnapDiffKey& k : key.SubKeys)
            if (!Key(k, path + QLatin1Char('\\') + k.Name))
                return false;
        return true;
    }

    QStringList Lines() const { return m_lines; }
    const QString& Error() const noexcept { return m_error; }

private:
    static QString RootOf(const QString& path) { return path.section(QLatin1Char('\\'), 0, 0); }
    static QString PathOf(const QString& path) { return path.section(QLatin1Char('\\'), 1); }

    bool HasPut(const TSnapDiffKey& key, const QString& name) const
    {
        for (const TSnapDiffValue& v : key.Values)
            if (v.State == m_put && reg::SameName(v.Name, name))
                return true;
        return false;
    }

    bool Fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    /// One entry: its key line only when the previous entry had another, one empty line between keys.
    bool Add(const TRegExportEntry& e)
    {
        QStringList block;
        if (!RegExportFormatEntry(e, m_type, block)) {
            const QString where = e.KeyPath.isEmpty() ? e.RootName : e.RootName + QLatin1Char('\\') + e.KeyPath;
            return Fail(QStringLiteral("%1: the text cannot carry %2")
                            .arg(where, e.ValueName.isEmpty() && e.Kind != TRegExportKind::rekValue
                                            ? QStringLiteral("the key")
                                            : QStringLiteral("value \"%1\"").arg(e.ValueName)));
        }
        while (!block.isEmpty() && block.last().isEmpty())
            block.removeLast();
        if (block.isEmpty())
            return true;
        const bool deletion = e.Kind == TRegExportKind::rekDeleteKey;
        if (!deletion && block.first() == m_lastKeyLine) {
            block.removeFirst();
        } else {
            if (m_lines.size() > 2)
                m_lines << QString();
            m_lastKeyLine = deletion ? QString() : block.first();
        }
        m_lines << block;
        return true;
    }

    TRegFileType m_type;
    TSnapState m_drop;
    TSnapState m_put;
    QStringList m_lines;
    QString m_lastKeyLine;
    QString m_error;
};

} // namespace

bool SnapshotChangesLines(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                          TSnapExportKind kind, QStringList& lines, QString* error)
{
    TChangeWriter writer(fileType, kind);
    // The key's path as the result spells it; no key means no change below it.
    const TSnapDiffKey* key = &diff.Root();
    QString path;
    for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->FindSubKey(part);
        if (!key)
            break;
        path = path.isEmpty() ? key->Name : path + QLatin1Char('\\') + key->Name;
    }
    if (key && !writer.Key(*key, path)) {
        if (error)
            *error = writer.Error();
        return false;
    }
    lines = writer.Lines();
    if (lines.size() > 2)
        lines << QString();
    return true;
}

bool ExportSnapshotChanges(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                           TSnapExportKind kind, const QString& fileName, QString* error)
{
    QStringList lines;
    if (!SnapshotChangesLines(diff, keyPath, fileType, kind, lines, error))
        return false;
    QByteArray bytes;
    if (!RegExportTextBytes(lines, fileType, bytes)) {
        if (error)
            *error = QStringLiteral("the changes hold characters that REGEDIT4 files (Windows-1252) cannot hold");
        return false;
    }
    return WriteHostFileAtomically(fileName, bytes, true, error);
}

} // namespace cvn
