// The rule tables of the COM class analyzer.

#include "engine/analyz_reg_activexcom.h"

#include "foundation/uStrTools.h"

namespace cvn {

TClassValueRule ClassValueRule(const QString& valueName)
{
    if (valueName.isEmpty())
        return TClassValueRule::cvNone;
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
    struct TRow
    {
        std::initializer_list<const char*> names;
        TClassSubKeyRule rule;
    };
    using enum TClassSubKeyRule;
    static const TRow rows[] = {
        {{"INPROCSERVER32", "INPROCSERVER"}, csInprocServer},
        {{"INPROCHANDLER32", "INPROCHANDLER"}, csInprocHandler},
        {{"DEFAULTICON"}, csDefaultIcon},
        {{"PROGID", "VERSIONINDEPENDENTPROGID"}, csProgId},
        {{"TYPELIB"}, csTypeLib},
        {{"LOCALSERVER32", "LOCALSERVER"}, csLocalServer},
        {{"TOOLBOXBITMAP32"}, csToolboxBitmap},
        {{"IMPLEMENTED CATEGORIES", "COMPONENT CATEGORIES", "REQUIRED CATEGORIES"}, csCategories},
        {{"TREATAS", "AUTOTREATAS"}, csTreatAs},
        {{"PERSISTENTHANDLER"}, csPersistentHandler},
        {{"PERSISTENTADDINSREGISTERED"}, csAddInsRegistered},
        {{"PROGRAMMABLE", "INSERTABLE", "NOTINSERTABLE", "OLESCRIPT", "DOCOBJECT", "PRINTABLE", "CONTROL",
          "BROWSEINPLACE", "CONTROLMDTPRIVATE"},
         csMarker},
        {{"SHELLFOLDER", "OLE1CLASS", "VERSION", "INSTALLEDVERSION", "MERGEDFOLDER", "SERVER", "ELEVATION",
          "CHANNELMASKS", "SUPPORTEDTYPES"},
         csNoValuesKey},
        {{"SHELL"}, csShell},
        {{"SHELLEX", "CONVERSION", "INTERFACE", "VERB", "PATTERNS", "ENABLEFULLPAGE", "FORMATS", "DATAFORMATS",
          "ENABLEPLUGIN", "PIXELFORMATS", "SUPPORTEDEXTENSION"},
         csValuesUnknown},
        {{"CONTAINERS"}, csContainers},
        {{"PEGASUSFILTER", "MISCSTATUS"}, csNoRulesNeedValues},
        {{"INSTANCE"}, csInstance},
    };
    for (const TRow& row : rows)
        if (NameInUpperList(subKeyName, row.names))
            return row.rule;
    return csOther;
}

TServerValueRule InprocServerValueRule(const QString& valueName)
{
    using enum TServerValueRule;
    if (valueName.isEmpty())
        return svFileReference;
    if (NameInUpperList(valueName, {"THREADINGMODEL"}))
        return svThreadingModel;
    // The registration values of a .NET class name an assembly and a type, not files.
    if (NameInUpperList(valueName, {"ASSEMBLY", "CLASS", "RUNTIMEVERSION"}))
        return svNone;
    if (NameInUpperList(valueName, {"CODEBASE"}))
        return svDataAsPath;
    return svPath;
}

TServerValueRule LocalServerValueRule(const QString& valueName)
{
    using enum TServerValueRule;
    if (valueName.isEmpty())
        return svFileReference;
    if (NameInUpperList(valueName, {"THREADINGMODEL"}))
        return svThreadingModel;
    if (NameInUpperList(valueName, {"SERVEREXECUTABLE"}))
        return svFileReference;
    if (NameInUpperList(valueName, {"PARAMS"}))
        return svNone;
    return svPath;
}

bool IsValidThreadingModel(const QString& text)
{
    return !text.isEmpty() && NameInUpperList(text, {"APARTMENT", "BOTH", "FREE", "NEUTRAL"});
}

bool IsClassAddInKey(const QString& subKeyName)
{
    return NameInUpperList(subKeyName, {"{89BCB740-6119-101A-BCB7-00DD010655AF}"});
}

} // namespace cvn
