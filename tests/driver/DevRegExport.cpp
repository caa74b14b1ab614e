// cvn-dev reg export --machine DIR --format 4|5 KEYPATH FILE
// Writes a key of the machine's registry with all its subkeys and values as registry-editor text
// (format 4: "REGEDIT4" in Windows-1252; format 5: version 5.00 as UTF-16LE with a byte-order mark).
// KEYPATH begins with the full name of a root key (HKEY_LOCAL_MACHINE\Software\X). The file is
// replaced atomically. Exit 0 on success, 2 on bad input, 1 when the export failed (missing or
// unreadable key, text the format cannot hold, file not written); the old file then stays. The
// file names the key as the registry spells it, whatever letter case was typed, so that importing
// it back gives the key its own name.

#include "driver/uDevCommand.h"

#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uWinFiles.h"

#include <QFileInfo>

#include <cstdio>

namespace cvn::dev {

namespace {

/// Path below Root with each name that exists spelt as the registry stores it; from the first name
/// no key holds on, the rest stays as typed (the export then tells the key is missing).
QString StoredKeyPath(HKEY Root, const QString& Path)
{
    const QStringList names = Path.split(u'\\');
    if (Path.isEmpty() || names.contains(QString()))
        return Path; // the root itself, or a path no key can have: the export tells it as typed
    QStringList stored;
    TNTRegistry reg;
    reg.SetRootKey(Root);
    for (qsizetype i = 0; i < names.size(); ++i) {
        TWStrList subKeys;
        if (!reg.OpenKeyAccess(u'\\' + stored.join(u'\\'), KEY_READ))
            return (stored + names.mid(i)).join(u'\\');
        reg.GetKeyNames(&subKeys);
        QString found;
        for (int k = 0; k < subKeys.GetCount() && found.isEmpty(); ++k)
            if (EqualTextW(subKeys.Strings(k), names[i]))
                found = subKeys.Strings(k);
        if (found.isEmpty())
            return (stored + names.mid(i)).join(u'\\');
        stored << found;
    }
    return stored.join(u'\\');
}

int RegExportCommand(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--format")}, {});
    if (args.positional.size() != 2)
        throw EDevUsage(QStringLiteral("reg export takes KEYPATH and FILE"));
    const QString format = args.Required(QStringLiteral("--format"));
    if (format != QLatin1String("4") && format != QLatin1String("5"))
        throw EDevUsage(QStringLiteral("--format takes 4 or 5"));
    const TRegFileType fileType = format == QLatin1String("4") ? TRegFileType::rftRegEdit4 : TRegFileType::rftRegEdit5;

    const QString keyPath = args.positional[0];
    const qsizetype slash = keyPath.indexOf(u'\\');
    const HKEY root = RootKeyFromNameW(slash < 0 ? keyPath : keyPath.left(slash));
    if (root == 0)
        throw EDevUsage(QStringLiteral("KEYPATH must begin with the full name of a root key: %1").arg(keyPath));
    const QString path = slash < 0 ? QString() : keyPath.mid(slash + 1);
    const QString file = args.positional[1];
    if (file.isEmpty())
        throw EDevUsage(QStringLiteral("FILE is empty"));

    OpenDevMachine(args);
    const QString winFile = HostPathToWinPath(QFileInfo(file).absoluteFilePath());
    if (winFile.isEmpty())
        throw EDevUsage(QStringLiteral("cannot place %1 on a drive of the machine").arg(file));

    // Written as the keys are read: a large tree is never held as text.
    QString error;
    if (!RegExportKeyToFile(RootKeyToNameW(root), StoredKeyPath(root, path), winFile, fileType, &error)) {
        std::fprintf(stderr, "cvn-dev: reg export failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}

const TDevRegistrar registrar(QStringLiteral("reg export"),
                              QStringLiteral("reg export --machine DIR --format 4|5 KEYPATH FILE"), RegExportCommand);

} // namespace

} // namespace cvn::dev
