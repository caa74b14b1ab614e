// The rule tables of the one-branch analyzers' shared checks (emptiness, shell verbs, DefaultIcon).

#include "engine/analyz_reg_onebranch.h"

#include "foundation/uStrTools.h"

#include <initializer_list>

namespace cvn {

// The list entries are compared as written, so only upper-case ASCII entries can ever match; an
// empty list always gives false.
bool IsUpperNameInList(const QString& name, std::initializer_list<const char*> list)
{
    // The name is upper-cased once, before the loop, so each entry costs one comparison; for
    // example "Extended" becomes "EXTENDED" and matches that entry.
    const QString upper = UpperCaseW(name);
    for (const char* item : list)
        if (upper == QLatin1String(item))
            return true;
    return false;
}

// The enumeration skips 5 and 7, and ecNever selects nothing; these and any other value reach the
// final false. For example, ecNoSubKeysButValues with a key holding two values and no subkeys
// gives noSubKeys true and noValues false, so the key is selected.
bool EmptyCheckSelects(TEmptyCheck check, bool noSubKeys, bool noValues) noexcept
{
    switch (check) {
    case TEmptyCheck::ecEmpty:
        return noSubKeys && noValues;
    case TEmptyCheck::ecNoSubKeys:
        return noSubKeys;
    case TEmptyCheck::ecNoSubKeysButValues:
        return noSubKeys && !noValues;
    case TEmptyCheck::ecNoValues:
        return noValues;
    case TEmptyCheck::ecSubKeysNoValues:
        return !noSubKeys && noValues;
    case TEmptyCheck::ecSubKeysAndValues:
        return !noSubKeys && !noValues;
    case TEmptyCheck::ecNever:
        break;
    }
    return false;
}

TVerbValueRule VerbValueRule(const QString& valueName)
{
    // Without this test the default value, the verb's caption, would fall through to a path check.
    if (valueName.isEmpty())
        return TVerbValueRule::vvNone;
    if (IsUpperNameInList(valueName, {"EXTENDED", "CLSID", "MULTISELECTMODEL", "PROGRAMMATICACCESSONLY"}))
        return TVerbValueRule::vvStringOnly;
    if (IsUpperNameInList(valueName, {"MUIVERB"}))
        return TVerbValueRule::vvStringThenPath;
    return TVerbValueRule::vvPath;
}

TVerbSubKeyRule VerbSubKeyRule(const QString& subKeyName)
{
    // Matching is exact apart from case: "Command" gives vsCommand, while "commands" gives
    // vsOther.
    const QString upper = UpperCaseW(subKeyName);
    if (upper == QLatin1String("COMMAND"))
        return TVerbSubKeyRule::vsCommand;
    if (upper == QLatin1String("DDEEXEC"))
        return TVerbSubKeyRule::vsDdeExec;
    if (upper == QLatin1String("DROPTARGET"))
        return TVerbSubKeyRule::vsDropTarget;
    return TVerbSubKeyRule::vsOther;
}

TCommandValueRule CommandValueRule(const QString& valueName)
{
    // The default value holds the command line itself and gets no rule here.
    if (valueName.isEmpty())
        return TCommandValueRule::cvNone;
    if (IsUpperNameInList(valueName, {"COMMAND", "ISOLATEDCOMMAND"}))
        return TCommandValueRule::cvStringThenPath;
    if (IsUpperNameInList(valueName, {"DELEGATEEXECUTE", "MULTISELECTMODEL"}))
        return TCommandValueRule::cvStringOnly;
    return TCommandValueRule::cvPathOrUnknown;
}

bool IsKnownDdeSubKey(const QString& subKeyName)
{
    return IsUpperNameInList(subKeyName, {"APPLICATION", "TOPIC", "IFEXEC"});
}

bool IsCheckedDdeValue(const QString& valueName)
{
    // The default value is left out as well as NoActivateHandler, in any case, so
    // "noactivatehandler" gives false.
    return !valueName.isEmpty() && !IsUpperNameInList(valueName, {"NOACTIVATEHANDLER"});
}

bool IsDefaultIconReferenceValue(const QString& valueName)
{
    // The empty name counts as a reference, so the default value is read as an icon location
    // rather than checked as a path.
    return valueName.isEmpty() || IsUpperNameInList(valueName, {"EMPTY", "FULL"});
}

} // namespace cvn
