#pragma once
// The base of the analyzers that check one structured branch at a time: COM classes, file
// extensions, uninstall entries and type libraries.
//
// Such an analyzer does not let the generic walk descend: the walker only opens each start key
// and the analyzer walks that branch itself (`WalkBranch`), with a rule per value and per subkey,
// an emptiness rule per key, and a small result record that tells the caller whether anything was
// found, excluded or empty inside. The unit also holds the lookups in the classes view of the
// registry (CLSID, AppID, TypeLib, Applications), the report shortcuts these analyzers share and
// the checks of DefaultIcon, PersistentHandler and shell keys with their verbs.
//
// The rule tables are pure functions, so that they can be read and tested as tables.

#include "engine/analyz_reg_common.h"
#include "engine/uClassReferences.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Whether `name`, upper-cased, equals one of the (upper-case, ASCII) names exactly.
[[nodiscard]] bool IsUpperNameInList(const QString& name, std::initializer_list<const char*> list);

/// Which state of a walked key is reported as an empty key.
enum class TEmptyCheck : std::uint8_t
{
    ecNever = 0,
    ecEmpty = 1,              ///< no subkeys and no values
    ecNoSubKeys = 2,          ///< no subkeys
    ecNoSubKeysButValues = 3, ///< no subkeys, but values
    ecNoValues = 4,           ///< no values
    ecSubKeysNoValues = 6,    ///< subkeys, but no values
    ecSubKeysAndValues = 8    ///< subkeys and values
};

/// Whether `check` selects a key with (`noSubKeys`, `noValues`) for an empty-key report. A value
/// outside the enumeration never selects.
[[nodiscard]] bool EmptyCheckSelects(TEmptyCheck check, bool noSubKeys, bool noValues) noexcept;

/// Rule of a value of a shell verb key.
enum class TVerbValueRule : std::uint8_t
{
    vvNone,           ///< the default value (the verb's caption) is not examined
    vvStringOnly,     ///< only a non-string type is reported
    vvStringThenPath, ///< a non-string type is reported, else the data is checked as a path
    vvPath            ///< path check of data and name
};
/// "EXTENDED", "CLSID", "MULTISELECTMODEL", "PROGRAMMATICACCESSONLY": string only; "MUIVERB":
/// string, then path; any other named value: path check. Names compared without case.
[[nodiscard]] TVerbValueRule VerbValueRule(const QString& valueName);

/// Rule of a subkey of a shell verb key.
enum class TVerbSubKeyRule : std::uint8_t
{
    vsCommand,
    vsDdeExec,
    vsDropTarget,
    vsOther ///< walked without rules, reported only when empty
};
[[nodiscard]] TVerbSubKeyRule VerbSubKeyRule(const QString& subKeyName);

/// Rule of a value of a verb's command key.
enum class TCommandValueRule : std::uint8_t
{
    cvNone,           ///< the default value (the command line) is not examined
    cvStringThenPath, ///< "COMMAND", "ISOLATEDCOMMAND"
    cvStringOnly,     ///< "DELEGATEEXECUTE", "MULTISELECTMODEL"
    cvPathOrUnknown   ///< any other name
};
[[nodiscard]] TCommandValueRule CommandValueRule(const QString& valueName);

/// Whether a subkey of a ddeexec key is one it may hold ("APPLICATION", "TOPIC", "IFEXEC").
[[nodiscard]] bool IsKnownDdeSubKey(const QString& subKeyName);
/// Whether a ddeexec value is checked: every named value but "NoActivateHandler".
[[nodiscard]] bool IsCheckedDdeValue(const QString& valueName);
/// Whether a DefaultIcon value is an icon reference ("" the default, "Empty", "Full"), read as
/// an icon location; any other value is checked as a path and else unknown.
[[nodiscard]] bool IsDefaultIconReferenceValue(const QString& valueName);

// ---------------------------------------------------------------------------------------------
// Branch walks

/// What a branch walk met inside the key it walked. A caller hands a zeroed record to
/// `WalkSubBranch` and reads it afterwards.
struct TBranchResult
{
    bool bEmpty = false;        ///< the key had neither values nor subkeys
    bool bFound = false;        ///< a finding was reported while the key was the innermost walked key
    bool bExcludedName = false; ///< an excluded name fragment was met
    /// An excluded value was met; every subkey the walk enumerates then sets it to whether that
    /// subkey is excluded, so after a walk with subkeys it tells about the last one enumerated.
    bool bExcludedKey = false;
};

struct TBranchCallbacks;
/// A rule for one value or subkey of a walked key: the key's handle, the name, and the walk's own
/// description (so a rule can walk deeper with it). The result says whether to go on.
using TBranchItemEvent = std::function<bool(HKEY key, const QString& name, const TBranchCallbacks& callbacks)>;

/// The description of one branch walk.
struct TBranchCallbacks
{
    TBranchItemEvent OnBranchValue;  ///< every value that is not excluded; unset: none
    TBranchItemEvent OnBranchSubKey; ///< every subkey that is not excluded; unset: none
    TBranchItemEvent OnBranchFilter; ///< `WalkBranchRecursive`: which subkeys to walk; unset: all
    TEmptyCheck EmptyCheck = TEmptyCheck::ecNever;
    TBranchResult* Result = nullptr; ///< receives what the walk met; may be null
};

/// The base of the analyzers that walk one branch at a time. The walker only opens each start
/// key; `ScanRoot` then walks that key's branch with the operations below.
class TClassScanRegOneBranch : public TClassScanRegPathCheck
{
public:
    /// Depth 0, key checks also in count mode, and its own start-key handler as `OnKeyCheck`.
    explicit TClassScanRegOneBranch(TEntryType category);
    ~TClassScanRegOneBranch() override;

    /// The inherited report, then the innermost walked key is marked as holding a finding.
    void DoEntryFound() override;
    /// The inherited test; a match is noted in the innermost walk's result.
    [[nodiscard]] bool IsExcludedName(const QString& text) const override;

    /// Walks one start key (`startName` is its last component). Sets `descend` to false, so the
    /// generic walk never goes below the start keys.
    virtual void ScanRoot(HKEY key, const QString& startName, bool& descend) = 0;

    // Enumeration of the start key.

    using TEnumEvent = std::function<void(HKEY key, const QString& name, bool& flag)>;
    /// Every value of `key` that is not an excluded value goes to `onValue`; an excluded one sets
    /// `flag` to false. Stops at a stop request.
    void EnumValues(HKEY key, bool& flag, const TEnumEvent& onValue);
    /// Every subkey of `key` that is not an excluded key goes to `onSubKey` (with the normalised
    /// key extended by it for the duration); an excluded one sets `flag` to false. Runs only
    /// within the depth limit; `wsRegPath` and the levels stay those of `key`.
    void EnumSubKeys(HKEY key, bool& flag, const TEnumEvent& onSubKey);
    /// Whether a value of the current key is excluded (false for the default value). A match is
    /// noted in the innermost walk's result.
    [[nodiscard]] bool IsExcludedValueName(const QString& valueName);

    // Branch walks.

    /// Opens `subKeyName` below `parent`, makes it the current key (path, levels, key count and
    /// `OnKey` advance), runs the rules over its values and subkeys and reports it as empty when
    /// the emptiness rule selects its state. Does nothing beyond the depth limit or after a stop.
    /// True when the key could be opened.
    bool WalkBranch(HKEY parent, const QString& subKeyName, const TBranchCallbacks& callbacks);
    /// `WalkBranch` with a subkey rule, a value rule, an emptiness rule and a result record.
    bool WalkSubBranch(HKEY parent, const QString& subKeyName, TBranchItemEvent onSubKey, TBranchItemEvent onValue,
                       TEmptyCheck emptyCheck, TBranchResult* result = nullptr);
    /// `WalkBranch` of the whole subtree: every subkey the filter accepts (all without a filter)
    /// is walked with the same value rule and emptiness rule, at any depth.
    bool WalkBranchRecursive(HKEY parent, const QString& subKeyName, TBranchItemEvent onFilter,
                             TBranchItemEvent onValue, TEmptyCheck emptyCheck, TBranchResult* result = nullptr);

    // Reports (all at the current key unless a subkey is named).

    /// name / nothing / name / {itUnknownValue, itInvalidValueName}
    void ReportUnknownValue(const QString& valueName);
    /// name / nothing / name / {itInvalidDataType, itInvalidValueName}
    void ReportWrongType(const QString& valueName);
    /// Reports a value that exists and holds no string type (`ReportWrongType`); true when it did.
    bool ReportIfNotString(HKEY key, const QString& valueName);
    /// nothing / nothing / name / `errors` on the current key extended by the subkey name, with the
    /// subkey's own write access.
    void ReportSubKey(const QString& subKeyName, const TErrorSet& errors);
    /// `ReportSubKey` with {itUnknownKey, itInvalidKeyName}.
    void ReportUnknownSubKey(const QString& subKeyName);
    /// `ReportSubKey` with {itEmptyKey, itInvalidKeyName}.
    void ReportEmptySubKey(const QString& subKeyName);
    /// After a branch walk of a subkey: an unknown-key report for it when it could not be opened
    /// (`opened` false), unless the walk is stopping. True when it reported.
    bool ReportIfNotOpened(const QString& subKeyName, bool opened);

    // Ready-made rules; each lets the enumeration go on.

    /// Every value, the default one included, is unknown.
    [[nodiscard]] TBranchItemEvent UnknownValueCallback();
    /// Every named value is unknown; the default value is accepted.
    [[nodiscard]] TBranchItemEvent UnknownNamedValueCallback();
    /// Every subkey is unknown.
    [[nodiscard]] TBranchItemEvent UnknownSubKeyCallback();
    /// Path check of every value (`CheckValueAsPath`).
    [[nodiscard]] TBranchItemEvent PathValueCallback();

    /// The name equals an entry of the list exactly.
    [[nodiscard]] static bool ListHasName(const QString& name, const QStringList& list);

    // Lookups in the classes view of the registry.

    /// Whether a class key exists: below HKEY_CLASSES_ROOT and its Wow6432Node, and below the
    /// classes branches of the user whose key is walked (for HKEY_CURRENT_USER and for a user
    /// hive below HKEY_USERS). A key walked below HKEY_LOCAL_MACHINE looks, besides, at the
    /// classes of every hive of `UserHives` (other users, the default user, a classes hive loaded
    /// on its own) when the scan loads the users' hives, and at HKEY_CLASSES_ROOT only otherwise.
    /// False for an empty path.
    [[nodiscard]] bool ClassKeyExists(const QString& relativePath) const;
    /// Whether a program id, COM class or application's key is registered: it exists as
    /// `ClassKeyExists` finds it and holds a value or a subkey. A key left with neither is named
    /// by nothing a program can use.
    [[nodiscard]] bool ClassKeyRegistered(const QString& relativePath) const;
    [[nodiscard]] bool ClassKeyMissing(const QString& relativePath) const { return !ClassKeyRegistered(relativePath); }
    /// "Applications\", "CLSID\" + the text is not registered (`ClassKeyRegistered`); "AppID\",
    /// "TypeLib\" + the text is missing; an empty text is.
    [[nodiscard]] bool ApplicationKeyMissing(const QString& name) const;
    [[nodiscard]] bool AppIDKeyMissing(const QString& id) const;
    [[nodiscard]] bool CLSIDKeyMissing(const QString& id) const;
    [[nodiscard]] bool TypeLibKeyMissing(const QString& id) const;

    // Key checks shared by the COM class and file-extension analyzers.

    /// DefaultIcon: the icon location (default value, "Empty", "Full") must name an existing file
    /// and may not be empty; other values are checked as paths, else unknown; subkeys unknown.
    bool CheckDefaultIconKey(HKEY key, const QString& name, TBranchResult* result);
    /// PersistentHandler: the default value must name a registered class.
    bool CheckPersistentHandlerKey(HKEY key, const QString& name, TBranchResult* result);
    /// shell: verbs with their command, ddeexec and droptarget keys.
    bool CheckShellKey(HKEY key, const QString& name, TBranchResult* result);
    /// Walks a program id, COM class or application's key as `WalkSubBranch` with
    /// `TEmptyCheck::ecEmpty` does, but an empty key that a reference still names
    /// (`TClassReferences`; `relativePath` the key below its classes key) is not reported as
    /// empty: the reference is the finding.
    bool WalkNamedClassKey(HKEY parent, const QString& subKeyName, const QString& relativePath,
                           TBranchItemEvent onSubKey, TBranchItemEvent onValue);

    /// A value that names a ProgID: reported when the ProgID has no class key, and, with
    /// `reportMissing`, when the value is missing or empty. True when it reported.
    bool CheckProgIDValue(HKEY key, const QString& valueName, bool reportMissing);

    /// Values and subkeys met so far in the key `WalkBranch` is walking (that key only).
    std::int32_t iBranchValues = 0;
    std::int32_t iBranchSubKeys = 0;
    /// The result of the innermost `WalkBranch` in progress; null outside one.
    TBranchResult* CurrentBranchResult = nullptr;

protected:
    /// Waits while the walk is paused (a worker at its pause point, the main thread pumping
    /// events). False when the walk is to stop.
    bool BranchPausePoint();
    /// The generic walk stops at each start key, and below it the branch is walked with the rules
    /// of the start key's tag, which treat no key below as a start key of their own: another start
    /// key is taken in only when it is the same key with the same tag.
    [[nodiscard]] bool WalkTakesIn(const TRegEntry& walked, const TRegEntry& start,
                                   const QStringList& below) const override;

private:
    TClassReferences m_classReferences;
    [[nodiscard]] bool ClassKeyFound(const QString& relativePath, bool registered) const;
    void OnStartKey(HKEY key, int level, bool& descend, bool& scanValues);
    /// Extends the normalised key by a subkey name (lower case, normalised) for a scope.
    class TNormScope;
    bool ShellVerbCallback(HKEY key, const QString& verb);
};

} // namespace cvn
