#pragma once
// Key security of a machine: single keys made read-only or unopenable, kept in a small text file of
// ours beside the hive files ("corvenna-keysecurity.txt") so the hive files stay pure Wine format.
//
// One rule a line: the full key path (HKEY_LOCAL_MACHINE\Software\X, short root names allowed), a
// TAB, then "ro" or "none". Empty lines and lines starting with '#' or ';' are comments. A rule
// holds for the key and every key below it; the rule nearest to a key wins.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace cvn::reg {

enum class TKeySecurity : std::uint8_t
{
    ksNormal = 0,     ///< no rule
    ksReadOnly = 1,   ///< opens for reading only
    ksUnopenable = 2, ///< cannot be opened at all, still listed by its parent
};

struct TKeySecurityRule
{
    QString root;     ///< long root name, e.g. HKEY_LOCAL_MACHINE
    QStringList path; ///< key names below the root
    TKeySecurity level = TKeySecurity::ksNormal;
};

/// The file name of the sidecar in the machine folder.
QString KeySecurityFileName();

/// Reads the rules of `filePath`. A missing file gives no rules and true. A line that is not a rule
/// is skipped and named in `error` ("file:line: ..."), and the result is false; the other rules
/// still hold.
[[nodiscard]] bool ReadKeySecurity(const QString& filePath, std::vector<TKeySecurityRule>* rules, QString* error);

/// The long root name of a root name or its short form (HKLM, HKCU, HKU, HKCR, HKCC), any case;
/// empty when it is none of them.
QString LongRootName(const QString& name);

} // namespace cvn::reg
