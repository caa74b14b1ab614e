// The rule tables of the uninstall-entry analyzer.

#include "engine/analyz_reg_uninstall.h"

#include "foundation/uStrTools.h"

#include <QStringList>

namespace cvn {

// The empty name is the entry's default value, the only one read for an update number; the two
// lists are written in upper case for IsUpperNameInList, and every other name gives no indication.
TUninstallIndication UninstallIndication(const QString& valueName)
{
    using enum TUninstallIndication;
    if (valueName.isEmpty())
        return uiUpdateName;
    if (IsUpperNameInList(valueName, {"SYSTEMCOMPONENT", "NOREMOVE"}))
        return uiFlag;
    if (IsUpperNameInList(valueName, {"UNINSTALLSTRING", "QUIETUNINSTALLSTRING"}))
        return uiUninstallCmd;
    return uiNone;
}

bool IsUpdateName(const QString& text)
{
    // The search starts at the first character and any position above zero counts as a hit, so
    // "KB" anywhere in the text marks an update.
    return PosExW(QStringLiteral("KB"), text, 1) > 0;
}

TInstallerSubKeyRule InstallerSubKeyRule(const QString& subKeyName)
{
    using enum TInstallerSubKeyRule;
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("FOLDERS"))
        return irFolders;
    if (upper == QLatin1String("SECURE"))
        return irSecure;
    if (upper == QLatin1String("USERDATA"))
        return irUserData;
    return irOther;
}

TUserDataSubKeyRule UserDataSubKeyRule(const QString& subKeyName)
{
    using enum TUserDataSubKeyRule;
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("COMPONENTS"))
        return udComponents;
    if (upper == QLatin1String("PATCHES"))
        return udPatches;
    if (upper == QLatin1String("PRODUCTS"))
        return udProducts;
    return udOther;
}

bool IsPatchPackageValue(const QString& valueName)
{
    return IsUpperNameInList(valueName, {"LOCALPACKAGE"});
}

bool IsInstallerRecordKey(HKEY root, const QString& keyPath)
{
    if (root != HKEY_LOCAL_MACHINE)
        return false;
    // Empty parts are skipped, so leading or doubled backslashes do not matter:
    // "\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Installer\UserData" gives seven
    // parts, the tail starts at index 2 and matches, so the key counts, as do the start key itself
    // and any key below it.
    const QStringList parts = LowerCaseW(keyPath).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    static const QStringList tail = {QStringLiteral("microsoft"), QStringLiteral("windows"),
                                     QStringLiteral("currentversion"), QStringLiteral("installer")};
    qsizetype at = 0;
    if (parts.size() <= at || parts[at] != QLatin1String("software"))
        return false;
    ++at;
    if (parts.size() > at && parts[at] == QLatin1String("wow6432node"))
        ++at;
    if (parts.size() < at + tail.size())
        return false;
    for (qsizetype i = 0; i < tail.size(); ++i)
        if (parts[at + i] != tail[i])
            return false;
    return true;
}

} // namespace cvn
