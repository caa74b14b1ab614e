#pragma once
// The one-line form of a found entry that cvn-dev prints (analyze, scan):
//   PREFIX <TAB> risk <TAB> full key path <TAB> value name <TAB> error kinds <TAB> default correction
// risk is low, medium or high; error kinds are the TErrorType names joined by ","; the default
// correction is the TCorrectionTypeDescr name of the entry's default ("-" when it has none).

#include "engine/uEntries.h"

#include <QString>

namespace cvn::dev {

/// The TErrorType names of the set, in kind order, joined by ",".
QString ErrorKindsText(const TErrorSet& errors);
/// "low", "medium" or "high".
QString RiskText(TRiskLevel risk);
/// The TCorrectionTypeDescr name of the entry's default correction; "-" when it has none.
QString DefaultCorrectionText(const TEntry* entry);
/// The root's full name and the key path joined by a backslash (the root alone for an empty path).
QString EntryKeyText(const QString& rootName, const QString& keyPath);
/// The line of an entry whose key is `keyText` (see `EntryKeyText`).
QString FoundEntryLine(const TEntry* entry, const QString& keyText);
/// The line of an entry, its key from the entry's root handle and key path.
QString FoundEntryLine(const TEntry* entry);

} // namespace cvn::dev
