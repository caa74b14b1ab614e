// The name lists and rule tables of the file-extension analyzer.

#include "engine/analyz_reg_invalidext.h"

#include "foundation/uStrTools.h"

namespace cvn {

namespace {

// The comparison is exact and case sensitive. Callers upper- or lower-case the text first, which
// is why the lists are stored in upper case, apart from the perceived types.
bool InList(const QString& text, const QStringList& list)
{
    for (const QString& item : list)
        if (text == item)
            return true;
    return false;
}

} // namespace

const QStringList& ExtSkippedClassKeys()
{
    static const QStringList list = {
        QStringLiteral("APPID"),
        QStringLiteral("APPLICATIONS"),
        QStringLiteral("AUDIOENGINE"),
        QStringLiteral("AUTOPROXYTYPES"),
        QStringLiteral("CID"),
        QStringLiteral("CID.LOCAL"),
        QStringLiteral("CLSID"),
        QStringLiteral("COMPONENT CATEGORIES"),
        QStringLiteral("DIRECTSHOW"),
        QStringLiteral("EXPLORERCLSIDFLAGS"),
        QStringLiteral("FILETYPE"),
        QStringLiteral("FILTER"),
        QStringLiteral("GAME"),
        QStringLiteral("GOPHER"),
        QStringLiteral("INSTALLER"),
        QStringLiteral("INTERFACE"),
        QStringLiteral("MEDIA TYPE"),
        QStringLiteral("MEDIAFOUNDATION"),
        QStringLiteral("MIME"),
        QStringLiteral("NETWORK"),
        QStringLiteral("NETWORKEXPLORERPLUGINS"),
        QStringLiteral("OLETRANSACTIONMANAGERS"),
        QStringLiteral("PROTOCOLS"),
        QStringLiteral("RECORD"),
        QStringLiteral("SVCID"),
        QStringLiteral("SVCID.LOCAL"),
        QStringLiteral("TYPELIB"),
        QStringLiteral("VIDEOCLIPCONTAINERS"),
        QStringLiteral("VIRTUALSTORE"),
        QStringLiteral("WINDOWS MEDIA"),
        QStringLiteral("WOW6432NODE"),
    };
    return list;
}

const QStringList& ExtSystemClassKeys()
{
    // "DIRECTORY" is also in the no-user-choice list, where it is matched against a record's name
    // rather than a class key.
    static const QStringList list = {
        QStringLiteral("DRIVE"),
        QStringLiteral("FOLDER"),
        QStringLiteral("UNKNOWN"),
        QStringLiteral("DIRECTORY"),
        QStringLiteral("LIBRARYFOLDER"),
        QStringLiteral("COMPRESSEDFOLDER"),
        QStringLiteral("ALLFILESYSTEMOBJECTS"),
        QStringLiteral("SEARCHCONNECTORFOLDER"),
    };
    return list;
}

const QStringList& ExtBuiltInPerceivedTypes()
{
    // These are stored in lower case because IsBuiltInPerceivedType lower-cases before comparing.
    static const QStringList list = {QStringLiteral("compressed"), QStringLiteral("document")};
    return list;
}

const QStringList& ExtApplicationFlagValues()
{
    static const QStringList list = {QStringLiteral("NOOPENWITH"), QStringLiteral("OPENWITHEXCLUDE"),
                                     QStringLiteral("USEEXECUTABLEFORTASKBARGROUPICON"), QStringLiteral("NOSTARTPAGE")};
    return list;
}

const QStringList& ExtSkippedExtensionRecords()
{
    static const QStringList list = {QStringLiteral("DDECACHE")};
    return list;
}

const QStringList& ExtNoUserChoiceExtensions()
{
    static const QStringList list = {QStringLiteral(".BAT"), QStringLiteral(".CMD"), QStringLiteral(".EXE"),
                                     QStringLiteral(".LNK"), QStringLiteral("DIRECTORY")};
    return list;
}

TClassKeyKind ClassKeyKind(const QString& subKeyName)
{
    // The dot test comes before the list lookups, so any name starting with "." is an extension.
    // The lists are checked in order, skipped before system.
    if (subKeyName.startsWith(QLatin1Char('.')))
        return TClassKeyKind::ckExtension;
    const QString upper = UpperCaseW(subKeyName);
    if (InList(upper, ExtSkippedClassKeys()))
        return TClassKeyKind::ckSkipped;
    if (InList(upper, ExtSystemClassKeys()))
        return TClassKeyKind::ckSystem;
    return TClassKeyKind::ckProgId;
}

TExtValueRule ExtValueRule(const QString& valueName)
{
    using enum TExtValueRule;
    // The empty name, which is the default value, is matched first and names the extension's
    // ProgID.
    if (valueName.isEmpty())
        return evProgId;
    if (IsUpperNameInList(valueName, {"CONTENT TYPE"}))
        return evContentType;
    if (IsUpperNameInList(valueName, {"PERCEIVEDTYPE"}))
        return evPerceivedType;
    if (IsUpperNameInList(valueName, {"NOOPEN", "INFOTIP"}))
        return evTypeOnly;
    return evPath;
}

TExtSubKeyRule ExtSubKeyRule(const QString& subKeyName)
{
    using enum TExtSubKeyRule;
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("PERSISTENTHANDLER"))
        return esPersistentHandler;
    if (upper == QLatin1String("SHELLNEW"))
        return esShellNew;
    if (upper == QLatin1String("OPENWITHPROGIDS"))
        return esOpenWithProgIds;
    if (upper == QLatin1String("OPENWITHLIST"))
        return esOpenWithList;
    if (upper == QLatin1String("DEFAULTICON"))
        return esDefaultIcon;
    if (upper == QLatin1String("SHELLEX"))
        return esShellEx;
    if (upper == QLatin1String("SHELL"))
        return esShell;
    return esProgIdNamed;
}

TShellNewValueRule ShellNewValueRule(const QString& valueName)
{
    using enum TShellNewValueRule;
    // The default value of a ShellNew key is checked as a path, unlike a ProgID's default value,
    // which is not checked.
    if (valueName.isEmpty())
        return snPath;
    if (IsUpperNameInList(valueName, {"COMMAND"}))
        return snCommand;
    if (IsUpperNameInList(valueName, {"NULLFILE", "DATA"}))
        return snNone;
    if (IsUpperNameInList(valueName, {"FILENAME"}))
        return snFileName;
    if (IsUpperNameInList(valueName, {"MENUTEXT", "ICONPATH", "ITEMNAME", "HANDLER", "NONLFNFILESPEC", "DIRECTORY"}))
        return snTypeOnly;
    return snPath;
}

TProgIdValueRule ProgIdValueRule(const QString& valueName)
{
    using enum TProgIdValueRule;
    if (valueName.isEmpty())
        return pvNone;
    if (IsUpperNameInList(valueName, {"INFOTIP", "QUICKTIP", "TILEINFO", "NOOPEN"}))
        return pvTypeOnly;
    if (IsUpperNameInList(valueName, {"FRIENDLYTYPENAME"}))
        return pvFriendlyTypeName;
    if (IsUpperNameInList(valueName, {"EDITFLAGS"}))
        return pvEditFlags;
    return pvPath;
}

TProgIdSubKeyRule ProgIdSubKeyRule(const QString& subKeyName)
{
    using enum TProgIdSubKeyRule;
    struct TRow
    {
        const char* name;
        TProgIdSubKeyRule rule;
    };
    // The table is scanned in order and the first match wins. Each name appears once, so the order
    // does not change the result. A name not in the table gives psOther.
    static constexpr TRow rows[] = {
        {"SHELL", psShell},
        {"SHELLEX", psShellEx},
        {"QUICKVIEW", psNone},
        {"OPENWITHLIST", psOpenWithList},
        {"DEFAULTICON", psDefaultIcon},
        {"PERSISTENTHANDLER", psPersistentHandler},
        {"SHELLNEW", psShellNew},
        {"CURVER", psProgIdReference},
        {"SCRIPTENGINE", psProgIdReference},
        {"CLSID", psClassReference},
        {"SCRIPTHOSTENCODE", psClassReference},
        {"INSERTABLE", psMarker},
        {"NOTINSERTABLE", psMarker},
        {"BROWSEINPLACE", psMarker},
        {"OLESCRIPT", psMarker},
        {"SHELLFOLDER", psShellFolder},
    };
    const QString upper = UpperCaseW(subKeyName);
    for (const TRow& row : rows)
        if (upper == QLatin1String(row.name))
            return row.rule;
    return psOther;
}

TApplicationValueRule ApplicationValueRule(const QString& valueName)
{
    using enum TApplicationValueRule;
    // The default value is tested before upper-casing. The flag values are tested after the two
    // named values, and they also give avNone.
    if (valueName.isEmpty())
        return avNone;
    const QString upper = UpperCaseW(valueName);
    if (upper == QLatin1String("TASKBARGROUPICON"))
        return avTaskbarGroupIcon;
    if (upper == QLatin1String("FRIENDLYAPPNAME"))
        return avFriendlyAppName;
    if (InList(upper, ExtApplicationFlagValues()))
        return avNone;
    return avPath;
}

TRecordSubKeyRule RecordSubKeyRule(const QString& subKeyName)
{
    using enum TRecordSubKeyRule;
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("OPENWITHLIST"))
        return rsOpenWithList;
    if (upper == QLatin1String("OPENWITHPROGIDS"))
        return rsOpenWithProgIds;
    if (upper == QLatin1String("USERCHOICE"))
        return rsUserChoice;
    return rsUnknown;
}

TMruValueRule MruValueRule(const QString& valueName)
{
    using enum TMruValueRule;
    // Only a single lower-case letter is an item, so "A" falls through to mrUnknown. "MRUList" is
    // matched in any case.
    if (valueName.size() == 1 && valueName[0] >= QLatin1Char('a') && valueName[0] <= QLatin1Char('z'))
        return mrItem;
    if (IsUpperNameInList(valueName, {"MRULIST"}))
        return mrList;
    return mrUnknown;
}

bool CheckMruList(const QString& list, const std::function<bool(QChar)>& itemExists, QString& repaired)
{
    // `repaired` is cleared first, so it never keeps text from an earlier call. An empty list is
    // valid, and `repaired` is then left empty.
    repaired.clear();
    bool valid = true;
    for (const QChar ch : list) {
        const bool letter = ch >= QLatin1Char('a') && ch <= QLatin1Char('z');
        // A null `itemExists` makes every character invalid. Duplicate letters are kept: "aa" with
        // value "a" present gives a valid list and "aa". Any character that is not a letter, or
        // whose value is missing, is dropped and marks the list invalid.
        if (letter && itemExists && itemExists(ch))
            repaired += ch;
        else
            valid = false;
    }
    return valid;
}

bool IsBuiltInPerceivedType(const QString& perceivedType)
{
    return InList(LowerCaseW(perceivedType), ExtBuiltInPerceivedTypes());
}

bool IsBareTemplateName(const QString& expandedName)
{
    // Only the two characters ":\" anywhere in the name count as a drive path. A name starting
    // "\\server\" holds no ":\" and is treated as a bare name.
    return !expandedName.contains(QLatin1String(":\\"));
}

bool IsSkippedExtensionRecord(const QString& subKeyName)
{
    return InList(UpperCaseW(subKeyName), ExtSkippedExtensionRecords());
}

bool IsNoUserChoiceExtension(const QString& extension)
{
    // The extension is upper-cased before the exact match, so ".exe" and ".Exe" both match ".EXE".
    return InList(UpperCaseW(extension), ExtNoUserChoiceExtensions());
}

} // namespace cvn
