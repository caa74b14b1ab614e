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

} // namespace cvn::test
