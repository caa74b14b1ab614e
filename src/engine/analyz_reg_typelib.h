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

// ---------------------------------------------------------------------------------------------
// The analyzer

/// Checks the TypeLib keys of the users and of the machine (root tag 1): library, version,
/// language and platform keys, flags and help folders.
class TClassScanRegForInvalidTypeLib : public TClassScanRegOneBranch
{
public:
    TClassScanRegForInvalidTypeLib();
    ~TClassScanRegForInvalidTypeLib() override;

    void AddRoots(bool loadUserHives) override;
    void ScanRoot(HKEY key, const QString& startName, bool& descend) override;

private:
    bool LibraryKey(HKEY key, const QString& name);
    bool VersionKey(HKEY key, const QString& name);
    bool VersionSubKey(HKEY key, const QString& name);
    bool PlatformKey(HKEY key, const QString& name);
};

} // namespace cvn
