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

#include <QString>

#include <cstdint>
#include <initializer_list>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Whether `name`, upper-cased, equals one of the (upper-case, ASCII) names exactly.
[[nodiscard]] bool NameInUpperList(const QString& name, std::initializer_list<const char*> list);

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

} // namespace cvn
