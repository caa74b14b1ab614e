#pragma once
// The type-library analyzer: the registered type libraries with their versions, language
// subkeys, flags, help folders and 32- and 64-bit files.

#include "engine/analyz_reg_onebranch.h"

#include <QString>

#include <cstdint>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Whether a value of a version key is accepted: the default value (the library's name) and
/// "PrimaryInteropAssemblyName"; every other value is unknown.
[[nodiscard]] bool IsAcceptedVersionValue(const QString& valueName);

/// Rule of a subkey of a version key.
enum class TVersionSubKeyRule : std::uint8_t
{
    vrLanguage, ///< decimal digits only: a language identifier
    vrFlags,    ///< "FLAGS"
    vrHelpDir,  ///< "HELPDIR"
    vrUnknown
};
[[nodiscard]] TVersionSubKeyRule VersionSubKeyRule(const QString& subKeyName);

/// Whether a subkey of a language key names a platform whose file is checked ("WIN32", "WIN64").
[[nodiscard]] bool IsCheckedPlatform(const QString& subKeyName);

} // namespace cvn
