// The rule tables of the type-library analyzer.

#include "engine/analyz_reg_typelib.h"

#include "foundation/uStrTools.h"

namespace cvn {

// Names are compared without case, so "primaryInteropAssemblyName" is accepted, and so is the
// empty default value.
bool IsAcceptedVersionValue(const QString& valueName)
{
    return valueName.isEmpty() || IsUpperNameInList(valueName, {"PRIMARYINTEROPASSEMBLYNAME"});
}

TVersionSubKeyRule VersionSubKeyRule(const QString& subKeyName)
{
    using enum TVersionSubKeyRule;
    // The empty name starts as false, so it is never a language key. Any character outside ASCII
    // 0–9 clears the flag: "409" gives vrLanguage, while "0x409" gives vrUnknown.
    bool digits = !subKeyName.isEmpty();
    for (const QChar ch : subKeyName)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            digits = false;
    if (digits)
        return vrLanguage;
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("FLAGS"))
        return vrFlags;
    if (upper == QLatin1String("HELPDIR"))
        return vrHelpDir;
    return vrUnknown;
}

bool IsCheckedPlatform(const QString& subKeyName)
{
    return IsUpperNameInList(subKeyName, {"WIN32", "WIN64"});
}

} // namespace cvn
