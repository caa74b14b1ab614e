/*
 * Produces sorted text dumps of registry roots, reads single keys and values, and imports .reg
 * files for tests. DumpRegistry loads a whole root into a TRegKeyTree and prints its items. When
 * that load fails it falls back to DumpKeyWalk, which opens keys one by one through the registry
 * API and writes a marker line for each key it cannot open. Both paths sort their lines without
 * case, and DumpWholeRegistry joins three roots. ReadValueData reports a missing value as type
 * 0xFFFFFFFF, which ValueThere relies on.
 */
#include "support/uRegDump.h"

#include "platform/uRegTreeLib.h"

#include <string>

namespace cvn::test {

namespace {

/// The walk of `DumpRegistry` for a root holding a key it cannot open: every key it can open is
/// dumped as the tree gives it, each one it cannot open as a line of its own, so a comparison of
/// two dumps still sees every other key and value.
void DumpKeyWalk(HKEY root, const QString& rootName, const QString& path, QStringList& lines)
{
    const QString full = path.isEmpty() ? rootName : rootName + QLatin1Char('\\') + path;
    HKEY key = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        lines << QStringLiteral("<%1: cannot be opened>").arg(full);
        return;
    }
    lines << QStringLiteral("K %1").arg(full);
    // Buffer sizes come from maxima queried once per key. If the query fails, all counts stay zero
    // and the key is listed without values or subkeys.
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxNameLen = 0, maxDataLen = 0;
    (void)RegQueryInfoKeyW(key, &subKeys, &maxSubKeyLen, &values, &maxNameLen, &maxDataLen, nullptr);
    for (DWORD i = 0; i < values; ++i) {
        // One extra character holds the terminating null; on return, nameLen counts the characters
        // without it.
        std::u16string name(std::size_t(maxNameLen) + 1, u'\0');
        QByteArray data(qsizetype(maxDataLen), '\0');
        DWORD nameLen = DWORD(name.size()), type = 0, size = DWORD(data.size());
        // Enumeration stops at the first failure, so later values of this key are not listed.
        if (RegEnumValueW(key, i, name.data(), &nameLen, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS)
            break;
        lines << QStringLiteral("V %1 | %2 | %3 | %4")
                     .arg(full, QString::fromUtf16(name.data(), qsizetype(nameLen)))
                     .arg(type)
                     .arg(QString::fromLatin1(data.left(qsizetype(size)).toHex()));
    }
    // Subkey names are collected and the key is closed before recursing, so no handle stays open
    // down the tree.
    QStringList names;
    for (DWORD i = 0; i < subKeys; ++i) {
        std::u16string name(std::size_t(maxSubKeyLen) + 1, u'\0');
        DWORD nameLen = DWORD(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLen, nullptr) != ERROR_SUCCESS)
            break;
        names << QString::fromUtf16(name.data(), qsizetype(nameLen));
    }
    RegCloseKey(key);
    for (const QString& name : names)
        DumpKeyWalk(root, rootName, path.isEmpty() ? name : path + QLatin1Char('\\') + name, lines);
}

} // namespace

QStringList DumpRegistry(HKEY root)
{
    TRegKeyTree tree;
    QString error;
    if (!tree.AddFromRegistry(root, QString(), &error)) {
        QStringList lines;
        // Any root other than the two named ones is labelled HKEY_USERS.
        const QString rootName = root == HKEY_LOCAL_MACHINE  ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                 : root == HKEY_CURRENT_USER ? QStringLiteral("HKEY_CURRENT_USER")
                                                             : QStringLiteral("HKEY_USERS");
        DumpKeyWalk(root, rootName, QString(), lines);
        // Sorting afterwards makes the walk order irrelevant and gives the same ordering as the
        // tree-based dump.
        lines.sort(Qt::CaseInsensitive);
        return lines;
    }
    QStringList lines;
    for (const TRegKeyTree::TOrderedItem& o : tree.ItemsInOrder()) {
        if (o.Item->Kind == TRegTreeItemKind::rtiKey)
            lines << QStringLiteral("K %1").arg(o.Key->FullPath());
        else
            lines << QStringLiteral("V %1 | %2 | %3 | %4")
                         .arg(o.Key->FullPath(), o.Item->ValueName)
                         .arg(o.Item->Type)
                         .arg(QString::fromLatin1(o.Item->Data.toHex()));
    }
    lines.sort(Qt::CaseInsensitive);
    return lines;
}

QStringList DumpWholeRegistry()
{
    return DumpRegistry(HKEY_LOCAL_MACHINE) + DumpRegistry(HKEY_CURRENT_USER) + DumpRegistry(HKEY_USERS);
}

QByteArray ReadValueData(HKEY root, const QString& path, const QString& name, DWORD* type)
{
    HKEY k = 0;
    // 0xFFFFFFFF marks a missing value for callers. It is set again when the size query fails,
    // because that call may have written t.
    DWORD t = 0xFFFFFFFF;
    QByteArray out;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        DWORD size = 0;
        // The first query passes no buffer and only asks for the size; the second reads into a
        // buffer of that size. If the second read fails, the data is dropped but t keeps the type.
        if (RegQueryValueExW(k, name, &t, nullptr, &size) == ERROR_SUCCESS) {
            out.resize(qsizetype(size));
            if (RegQueryValueExW(k, name, &t, reinterpret_cast<BYTE*>(out.data()), &size) != ERROR_SUCCESS)
                out.clear();
        } else {
            t = 0xFFFFFFFF;
        }
        RegCloseKey(k);
    }
    // type is optional; a null pointer just skips reporting it.
    if (type)
        *type = t;
    return out;
}

bool KeyThere(HKEY root, const QString& path)
{
    HKEY k = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool ValueThere(HKEY root, const QString& path, const QString& name)
{
    DWORD type = 0;
    (void)ReadValueData(root, path, name, &type);
    // Only the type reported by ReadValueData is used, so an existing value with empty data still
    // counts as present.
    return type != 0xFFFFFFFF;
}

bool ImportRegFile(const QString& hostFile, QString& error)
{
    TRegKeyTree tree;
    if (!tree.LoadFromFile(hostFile, &error))
        return false;
    TRegTreeApplyResult result;
    // ok comes from WriteToRegistry alone, while error is overwritten with the joined result
    // errors, which is empty when there are none.
    const bool ok = tree.WriteToRegistry(result);
    error = result.Errors.join(u'\n');
    return ok;
}

} // namespace cvn::test
