// The rule tables of the COM class analyzer.

#include "engine/analyz_reg_activexcom.h"

#include "foundation/uStrTools.h"

namespace cvn {

TClassValueRule ClassValueRule(const QString& valueName)
{
    // The order matters: the empty default value is sorted out before any name comparison.
    if (valueName.isEmpty())
        return TClassValueRule::cvNone;
    // The comparisons use the upper-case name, so letter case does not matter: "AppId" becomes
    // "APPID" and gets cvAppId.
    const QString upper = UpperCaseW(valueName);
    if (upper == QLatin1String("APPID"))
        return TClassValueRule::cvAppId;
    if (upper == QLatin1String("LOCALIZEDSTRING") || upper == QLatin1String("INFOTIP"))
        return TClassValueRule::cvDataAsPath;
    // Property-system values ("System.ItemNameDisplay" ...) hold texts, not paths.
    if (upper.startsWith(QLatin1String("SYSTEM.")))
        return TClassValueRule::cvNone;
    return TClassValueRule::cvPath;
}

TClassSubKeyRule ClassSubKeyRule(const QString& subKeyName)
{
    using enum TClassSubKeyRule;
    struct TRow
    {
        const char* name;
        TClassSubKeyRule rule;
    };
    // Every name in the table must be written in upper case, because it is compared with the
    // upper-cased subkey name.
    static constexpr TRow rows[] = {
        {"INPROCSERVER32", csInprocServer},
        {"INPROCSERVER", csInprocServer},
        {"INPROCHANDLER32", csInprocHandler},
        {"INPROCHANDLER", csInprocHandler},
        {"DEFAULTICON", csDefaultIcon},
        {"PROGID", csProgId},
        {"VERSIONINDEPENDENTPROGID", csProgId},
        {"TYPELIB", csTypeLib},
        {"LOCALSERVER32", csLocalServer},
        {"LOCALSERVER", csLocalServer},
        {"TOOLBOXBITMAP32", csToolboxBitmap},
        {"IMPLEMENTED CATEGORIES", csCategories},
        {"COMPONENT CATEGORIES", csCategories},
        {"REQUIRED CATEGORIES", csCategories},
        {"TREATAS", csTreatAs},
        {"AUTOTREATAS", csTreatAs},
        {"PERSISTENTHANDLER", csPersistentHandler},
        {"PERSISTENTADDINSREGISTERED", csAddInsRegistered},
        {"PROGRAMMABLE", csMarker},
        {"INSERTABLE", csMarker},
        {"NOTINSERTABLE", csMarker},
        {"OLESCRIPT", csMarker},
        {"DOCOBJECT", csMarker},
        {"PRINTABLE", csMarker},
        {"CONTROL", csMarker},
        {"BROWSEINPLACE", csMarker},
        {"CONTROLMDTPRIVATE", csMarker},
        {"SHELLFOLDER", csNoValuesKey},
        {"OLE1CLASS", csNoValuesKey},
        {"VERSION", csNoValuesKey},
        {"INSTALLEDVERSION", csNoValuesKey},
        {"MERGEDFOLDER", csNoValuesKey},
        {"SERVER", csNoValuesKey},
        {"ELEVATION", csNoValuesKey},
        {"CHANNELMASKS", csNoValuesKey},
        {"SUPPORTEDTYPES", csNoValuesKey},
        {"SHELL", csShell},
        {"SHELLEX", csValuesUnknown},
        {"CONVERSION", csValuesUnknown},
        {"INTERFACE", csValuesUnknown},
        {"VERB", csValuesUnknown},
        {"PATTERNS", csValuesUnknown},
        {"ENABLEFULLPAGE", csValuesUnknown},
        {"FORMATS", csValuesUnknown},
        {"DATAFORMATS", csValuesUnknown},
        {"ENABLEPLUGIN", csValuesUnknown},
        {"PIXELFORMATS", csValuesUnknown},
        {"SUPPORTEDEXTENSION", csValuesUnknown},
        {"CONTAINERS", csContainers},
        {"PEGASUSFILTER", csNoRulesNeedValues},
        {"MISCSTATUS", csNoRulesNeedValues},
        {"INSTANCE", csInstance},
    };
    const QString upper = UpperCaseW(subKeyName);
    // A linear search for an exact match of the whole name: "InprocServer32" gives csInprocServer,
    // but "INPROCSERVER32 " with a trailing space gives csOther.
    for (const TRow& row : rows)
        if (upper == QLatin1String(row.name))
            return row.rule;
    return csOther;
}

TServerValueRule InprocServerValueRule(const QString& valueName)
{
    using enum TServerValueRule;
    if (valueName.isEmpty())
        return svFileReference;
    // ThreadingModel is tested before the .NET names; the empty default value has already returned
    // as the server file.
    if (IsUpperNameInList(valueName, {"THREADINGMODEL"}))
        return svThreadingModel;
    // The registration values of a .NET class name an assembly and a type, not files.
    if (IsUpperNameInList(valueName, {"ASSEMBLY", "CLASS", "RUNTIMEVERSION"}))
        return svNone;
    // For CodeBase only the data is checked as a path, not the name.
    if (IsUpperNameInList(valueName, {"CODEBASE"}))
        return svDataAsPath;
    // Every name not handled above is checked as a path.
    return svPath;
}

TServerValueRule LocalServerValueRule(const QString& valueName)
{
    using enum TServerValueRule;
    if (valueName.isEmpty())
        return svFileReference;
    if (IsUpperNameInList(valueName, {"THREADINGMODEL"}))
        return svThreadingModel;
    // ServerExecutable is judged like the default value, as the file of the server.
    if (IsUpperNameInList(valueName, {"SERVEREXECUTABLE"}))
        return svFileReference;
    // Params is never checked.
    if (IsUpperNameInList(valueName, {"PARAMS"}))
        return svNone;
    return svPath;
}

bool IsValidThreadingModel(const QString& text)
{
    // Empty text is rejected explicitly before the list comparison.
    return !text.isEmpty() && IsUpperNameInList(text, {"APARTMENT", "BOTH", "FREE", "NEUTRAL"});
}

bool IsClassAddInKey(const QString& subKeyName)
{
    // The single name in the list is upper case, like every other list passed to
    // IsUpperNameInList.
    return IsUpperNameInList(subKeyName, {"{89BCB740-6119-101A-BCB7-00DD010655AF}"});
}

} // namespace cvn
