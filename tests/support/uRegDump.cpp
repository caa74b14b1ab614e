#include "support/uRegDump.h"

#include "platform/uRegTreeLib.h"

namespace cvn::test {

QStringList DumpRegistry(HKEY root)
{
    TRegKeyTree tree;
    QString error;
    if (!tree.AddFromRegistry(root, QString(), &error))
        return {QStringLiteral("<%1>").arg(error)};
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
    DWORD t = 0xFFFFFFFF;
    QByteArray out;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExW(k, name, &t, nullptr, &size) == ERROR_SUCCESS) {
            out.resize(qsizetype(size));
            if (RegQueryValueExW(k, name, &t, reinterpret_cast<BYTE*>(out.data()), &size) != ERROR_SUCCESS)
                out.clear();
        } else {
            t = 0xFFFFFFFF;
        }
        RegCloseKey(k);
    }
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
    return type != 0xFFFFFFFF;
}

bool ImportRegFile(const QString& hostFile, QString& error)
{
    TRegKeyTree tree;
    if (!tree.LoadFromFile(hostFile, &error))
        return false;
    TRegTreeApplyResult result;
    const bool ok = tree.WriteToRegistry(result);
    error = result.Errors.join(u'\n');
    return ok;
}

} // namespace cvn::test
