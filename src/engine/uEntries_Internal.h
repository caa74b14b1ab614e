#pragma once
// Helpers shared by the parts of the entry lists. Not for use outside uEntries*.

#include "engine/uEntries.h"
#include "engine/uRegistryScan.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <iterator>

namespace cvn::entries {

/// The separator after every item of a multi-string shown as text. A function, not a constant:
/// a view of the array is no constant expression under the sanitizers.
inline QStringView DisplaySeparator() noexcept
{
    return QStringView(MultiStringSeparator, qsizetype(std::size(MultiStringSeparator) - 1));
}

/// The strings of a multi-string display text (`DisplayTextToStrings` of the walker).
QStringList DisplayTextToStringList(const QString& text);

/// Whether a key is certainly gone: opening it reports it missing. A key that exists but cannot
/// be read is not gone.
bool KeyIsGone(HKEY root, const QString& keyPath);
/// Whether a value is certainly gone: its key is missing, or the key opens and the value is missing.
bool ValueIsGone(HKEY root, const QString& keyPath, const QString& valueName);
/// Whether a key exists and can be opened for reading.
bool KeyIsThere(HKEY root, const QString& keyPath);
/// Whether a value exists (its key opens for reading and the value is there).
bool ValueIsThere(HKEY root, const QString& keyPath, const QString& valueName);

/// The key's path in the case the registry keeps its names in (a scan names its start keys in
/// lower case); the names from the first one not found on stay as given. For the undo lines of a
/// key that goes, which give it back under its own name.
QString KeyPathAsStored(HKEY root, const QString& keyPath);

/// A full key text below a user's classes under the other name of the same key, in lower case:
/// "hkey_users\<sid>_classes\x" as "hkey_users\<sid>\software\classes\x" and the other way round;
/// empty for any other text.
QString UserClassesAliasText(const QString& text);

/// Folder and file name joined with one backslash when both are given, else their concatenation.
QString JoinFoundPath(const QString& folder, const QString& fileName);

/// The escaped value name, or "(Default)" for the default value.
QString EscapedNameOrDefault(const QString& valueName);

/// Splits the title into Prefix, Middle and Suffix and finishes the parts: when NamePart is empty
/// and ValuePart is not, Middle moves in front of Suffix; an empty title reads " = ". With
/// `keepParts` false (the base description) a title without "%s" drops both parts and a "%d" in
/// Middle is filled with the data length of a data-size finding. The entry caches nothing here.
void FinishDescription(TErrorDescriptionRec& d, const TEntry* entry, bool keepParts);

} // namespace cvn::entries
