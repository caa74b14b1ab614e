#pragma once
// The file-extension analyzer: the extension and ProgID keys of the classes branches, the
// registered applications, and Explorer's per-user file-extension records (open-with lists,
// ProgID lists, user choices and their MRU order).
//
// A registration is invalid where it names a ProgID, class, application or perceived type that is
// not registered, holds an empty reference, points to a missing file, or carries values and
// subkeys that do not belong there.

#include "engine/analyz_reg_onebranch.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Name lists (compared after upper-casing, the perceived types after lower-casing, exactly)

/// Top-level class keys that are not file types and are not checked (APPID ... WOW6432NODE).
[[nodiscard]] const QStringList& ExtSkippedClassKeys();
/// ProgID-like keys that are checked but never reported as empty or unknown (DRIVE, FOLDER ...).
[[nodiscard]] const QStringList& ExtSystemClassKeys();
/// Perceived types valid without a SystemFileAssociations key ("compressed", "document").
[[nodiscard]] const QStringList& ExtBuiltInPerceivedTypes();
/// Values of an application key that are not checked (NOOPENWITH ...).
[[nodiscard]] const QStringList& ExtApplicationFlagValues();
/// Subkeys of the file-extension records that are not checked (DDECACHE).
[[nodiscard]] const QStringList& ExtSkippedExtensionRecords();
/// Extensions whose user choice is always an error (.BAT, .CMD, .EXE, .LNK, DIRECTORY).
[[nodiscard]] const QStringList& ExtNoUserChoiceExtensions();

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Kind of a subkey of a classes key.
enum class TClassKeyKind : std::uint8_t
{
    ckExtension, ///< begins with "."
    ckSkipped,   ///< in the skipped class keys: not entered
    ckSystem,    ///< a system class key: checked as a ProgID, never reported empty or unknown
    ckProgId     ///< any other name
};
[[nodiscard]] TClassKeyKind ClassKeyKind(const QString& subKeyName);

/// Rule of a value of an extension key.
enum class TExtValueRule : std::uint8_t
{
    evProgId,        ///< the default value: the extension's ProgID
    evContentType,   ///< "CONTENT TYPE"
    evPerceivedType, ///< "PERCEIVEDTYPE"
    evTypeOnly,      ///< "NOOPEN", "INFOTIP": only a non-string type is reported
    evPath           ///< any other name
};
[[nodiscard]] TExtValueRule ExtValueRule(const QString& valueName);

/// Rule of a subkey of an extension key.
enum class TExtSubKeyRule : std::uint8_t
{
    esPersistentHandler,
    esShellNew,
    esOpenWithProgIds,
    esOpenWithList,
    esDefaultIcon,
    esShellEx,
    esShell,
    esProgIdNamed ///< any other name: a ProgID-named subkey (may hold a ShellNew key)
};
[[nodiscard]] TExtSubKeyRule ExtSubKeyRule(const QString& subKeyName);

/// Rule of a value of a ShellNew key.
enum class TShellNewValueRule : std::uint8_t
{
    snCommand,  ///< an empty command is reported
    snNone,     ///< "NULLFILE", "DATA"
    snFileName, ///< the template file
    snTypeOnly, ///< "MENUTEXT", "ICONPATH", "ITEMNAME", "HANDLER", "NONLFNFILESPEC", "DIRECTORY"
    snPath      ///< any other name, the default value included
};
[[nodiscard]] TShellNewValueRule ShellNewValueRule(const QString& valueName);

/// Rule of a value of a ProgID key.
enum class TProgIdValueRule : std::uint8_t
{
    pvNone,             ///< the default value (the type's name)
    pvTypeOnly,         ///< "INFOTIP", "QUICKTIP", "TILEINFO", "NOOPEN"
    pvFriendlyTypeName, ///< "FRIENDLYTYPENAME": the data checked as a path
    pvEditFlags,        ///< "EDITFLAGS": REG_BINARY or REG_DWORD only
    pvPath              ///< any other name
};
[[nodiscard]] TProgIdValueRule ProgIdValueRule(const QString& valueName);

/// Rule of a subkey of a ProgID key or of an application key.
enum class TProgIdSubKeyRule : std::uint8_t
{
    psShell,
    psShellEx,
    psNone, ///< "QUICKVIEW"
    psOpenWithList,
    psDefaultIcon,
    psPersistentHandler,
    psShellNew,
    psProgIdReference, ///< "CURVER", "SCRIPTENGINE": the default value names a ProgID
    psClassReference,  ///< "CLSID", "SCRIPTHOSTENCODE": the default value names a class
    psMarker,          ///< "INSERTABLE", "NOTINSERTABLE", "BROWSEINPLACE", "OLESCRIPT"
    psShellFolder,
    psOther ///< walked without rules, reported only when empty
};
[[nodiscard]] TProgIdSubKeyRule ProgIdSubKeyRule(const QString& subKeyName);

/// Rule of a value of an application key.
enum class TApplicationValueRule : std::uint8_t
{
    avNone,             ///< the default value and the application flag values
    avTaskbarGroupIcon, ///< "TASKBARGROUPICON": every path of the data, or a program on the path
    avFriendlyAppName,  ///< "FRIENDLYAPPNAME": the data checked as a path
    avPath              ///< any other name
};
[[nodiscard]] TApplicationValueRule ApplicationValueRule(const QString& valueName);

/// Rule of a subkey of one extension's record below FileExts.
enum class TRecordSubKeyRule : std::uint8_t
{
    rsOpenWithList,
    rsOpenWithProgIds,
    rsUserChoice,
    rsUnknown
};
[[nodiscard]] TRecordSubKeyRule RecordSubKeyRule(const QString& subKeyName);

/// Rule of a value of an OpenWithList record.
enum class TMruValueRule : std::uint8_t
{
    mrItem,   ///< a single lower-case letter a to z
    mrList,   ///< "MRUList" (any case)
    mrUnknown ///< any other value, the default value included
};
[[nodiscard]] TMruValueRule MruValueRule(const QString& valueName);

/// Checks an MRU list: every character must be a lower-case letter whose value exists
/// (`itemExists`). `repaired` receives the letters whose values exist, in their order. True when
/// the list is valid.
bool CheckMruList(const QString& list, const std::function<bool(QChar)>& itemExists, QString& repaired);

/// Whether a subkey of the file-extension records is passed over (in the skipped records).
[[nodiscard]] bool IsSkippedExtensionRecord(const QString& subKeyName);
/// Whether an extension's user choice is always an error (in the extensions without user choice).
[[nodiscard]] bool IsNoUserChoiceExtension(const QString& extension);
/// Whether a perceived type is valid without a SystemFileAssociations key of its name.
[[nodiscard]] bool IsBuiltInPerceivedType(const QString& perceivedType);
/// Whether a ShellNew template name needs looking up in the template folders: an (expanded) name
/// without ":\" is a bare template name; one with a drive path is not checked.
[[nodiscard]] bool IsBareTemplateName(const QString& expandedName);

// ---------------------------------------------------------------------------------------------
// The analyzer

/// Checks the classes keys (root tag 1), the registered applications (tag 2) and Explorer's
/// per-user file-extension records (tag 3).
class TClassScanRegForInvalidExts : public TClassScanRegOneBranch
{
public:
    TClassScanRegForInvalidExts();
    ~TClassScanRegForInvalidExts() override;

    void AddRoots(bool loadUserHives) override;
    void ScanRoot(HKEY key, const QString& startName, bool& descend) override;

private:
    bool ClassKey(HKEY key, const QString& name);
    bool ExtensionValue(HKEY key, const QString& name);
    bool ExtensionSubKey(HKEY key, const QString& name);
    void ProgIdNamedSubKey(HKEY key, const QString& name);
    bool ShellNewCheck(HKEY key, const QString& name);
    bool ShellNewValue(HKEY key, const QString& name);
    bool ProgIdValue(HKEY key, const QString& name);
    bool ProgIdSubKey(HKEY key, const QString& name);
    bool OpenWithProgIdsCheck(HKEY key, const QString& name);
    bool OpenWithListCheck(HKEY key, const QString& name);
    bool ShellExCheck(HKEY key, const QString& name);
    bool ApplicationKey(HKEY key, const QString& name);
    bool ApplicationValue(HKEY key, const QString& name);
    bool ExtensionRecord(HKEY key, const QString& name);
    bool RecordSubKey(HKEY key, const QString& name, const QString& extension);
    bool MruValue(HKEY key, const QString& name);
    /// Reads a value as text (report flags as given); false when nothing is to be checked.
    bool ReadChecked(HKEY key, const QString& name, std::uint8_t flags, QString& text);
    void FriendlyNameCheck(HKEY key, const QString& name);
    void PathOrUnknownCheck(HKEY key, const QString& name);
    /// Whether a bare ShellNew template exists in one of the template folders.
    [[nodiscard]] static bool TemplateExists(const QString& name);
};

} // namespace cvn
