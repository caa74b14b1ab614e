#pragma once
// TNTSettingsStorageW, the one settings interface of the program: typed reads and writes by
// section and key over an INI file held in memory (the settings files "CVN.ini" and
// "CVN_exclusions.ini" in the settings folder) or, to read what older versions kept there, over a
// registry key below HKEY_CURRENT_USER. Also: where the settings files live, the global main
// storage, and the settings that other services keep in section "Main" (the cipher keys and the
// machine identifier).

#include "foundation/Fileman.h"
#include "platform/uCvnException.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace cvn {

class TIniFileW;
class TNTRegIniFileW;
class TWStrList;
struct TMachineIdStore;

/// What stands behind a storage. The number is the storage kind callers pass; any other value
/// gives a storage without a back end (readers return their defaults, writers do nothing).
enum class TStorageKind : std::uint8_t
{
    skRegistry = 0, ///< a key below HKEY_CURRENT_USER (the settings of older versions)
    skIniFile = 1,  ///< an INI file held in memory (the current settings files)
};

/// Raised when code needs the global settings storage and none is set.
class ESettingsException : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

/// Settings by section and key over one back end. Every operation that takes a Section first
/// makes it the current section; in INI mode an empty section means "Main", in registry mode the
/// opened key itself. Values are text in both back ends: integers decimal, Booleans "1" or "0",
/// floating-point numbers (dates and times as day numbers) with "." as decimal separator.
///
/// Registry mode raises `ERegistryException` when the key can be neither created nor opened
/// (constructor) and on writes to a key opened read-only. INI mode raises nothing; changes reach
/// the file through `UpdateFile` or the destructor (see `TIniFileW` for what is refused).
/// Used by the thread that owns it.
class TNTSettingsStorageW
{
public:
    /// `FileName` is the INI file's Windows path (kind 1) or the key path (kind 0). Nothing is
    /// read yet in INI mode.
    TNTSettingsStorageW(const QString& FileName, TStorageKind StorageKind);
    /// Frees the back end; the INI back end writes unsaved changes then.
    ~TNTSettingsStorageW();
    TNTSettingsStorageW(const TNTSettingsStorageW&) = delete;
    TNTSettingsStorageW& operator=(const TNTSettingsStorageW&) = delete;

    TStorageKind StorageKind() const noexcept { return m_kind; }
    /// The INI back end; null in registry mode.
    TIniFileW* IniFile() const noexcept { return m_ini.get(); }

    /// The current section := Section ("Main" for an empty one in INI mode).
    void SetSection(const QString& Section);
    /// `SetSection` of an ANSI, respectively UTF-8, name.
    void SetSectionA(const QByteArray& Section);
    void SetSectionUTF8(const QByteArray& Section);
    /// The current section in ANSI, respectively UTF-8.
    QByteArray GetSectionA() const;
    QByteArray GetSectionUTF8() const;

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
    QByteArray ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Default);
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value);
    /// Decimal, or hexadecimal after "0x" (registry mode; INI mode also after "$"); Default for
    /// anything else.
    std::int32_t ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default);
    void WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value);
    std::int64_t ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default);
    void WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value);
    /// Any non-zero number is true; Default when the value is no number.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    bool ReadBoolA(const QByteArray& Section, const QByteArray& Ident, bool Default);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    /// "." as decimal separator whatever the locale.
    double ReadFloat(const QString& Section, const QString& Ident, double Default);
    void WriteFloat(const QString& Section, const QString& Ident, double Value);

    /// Clears the list, then adds the key names of the section (INI mode: keyless lines give
    /// empty names). Nothing for a null list.
    void ReadSection(const QString& Section, TWStrList* Strings);
    /// True when `ReadSection` gives no name (a missing section too).
    bool SectionIsEmpty(const QString& Section);
    /// Clears the list, then adds all section names; the current section is not changed.
    void ReadSections(TWStrList* Strings);
    /// Removes the section with its values (registry mode: the subkey with its subkeys); true
    /// when it was removed.
    bool EraseSection(const QString& Section);
    bool SectionExists(const QString& Section);
    bool ValueExists(const QString& Section, const QString& Ident);

    /// INI mode: the file has been read (or its reading attempted); otherwise true.
    bool IsLoaded() const;
    /// INI mode: reads the file again, dropping unsaved changes; otherwise nothing.
    void Reload();
    /// `Reload` unless `IsLoaded`.
    void EnsureLoaded();
    /// INI mode: writes the file when modified; true when it was written. Otherwise false.
    bool UpdateFile();
    /// INI mode: the encoding to write in and whether it is forced; otherwise nothing.
    void SetIniFileType(TTextFileType FileType, bool Force);

private:
    std::unique_ptr<TNTRegIniFileW> m_reg;
    std::unique_ptr<TIniFileW> m_ini;
    TStorageKind m_kind;
    QString m_section;
};

// ---------------------------------------------------------------------------------------------
// The settings files.

/// The settings folder: "Corvenna" in the machine's common application-data folder
/// ("C:\ProgramData\Corvenna\"), with a trailing backslash.
QString GetSettingsFolderW();
/// The main settings file "CVN.ini" in the settings folder.
QString GetMainSettingsFileW();
/// The exclusions settings file "CVN_exclusions.ini" in the settings folder.
QString GetExclusionsSettingsFileW();
/// An INI-mode storage on a settings file as the program opens its own: the folder is created
/// when missing, and the file is written as UTF-16 little-endian with mark.
std::unique_ptr<TNTSettingsStorageW> OpenSettingsFileW(const QString& FileName);
/// Removes what writers killed on the way left in the program's own folders, as the opening of a
/// machine does: in the settings folder the temporary files of the settings files the program writes
/// there ("CVN.ini", "CVN_exclusions.ini", "Filters.ini", "Searches.ini", "RegManPlugins.ini"), in the
/// undo folder ("UndoPath" of section "RegFix" of the main settings, else the default full-backup
/// folder) those of undo files (see `RB_RemoveDeadUndoTemporaries`). Only in a folder that lies inside
/// the machine and is reached without a link (`OpenMachineFolderW`): a folder elsewhere is the user's,
/// and nothing is removed there. A file a live writer holds locked, or one written within the last
/// seconds (`kDeadTemporarySeconds`), stays; nothing else is touched. The host paths removed, each also
/// logged.
QStringList RemoveDeadOwnTemporaries();

/// Sets (or, with null, clears) the global main settings storage; the caller keeps ownership.
void SetNTSettingsStorageW(TNTSettingsStorageW* Storage) noexcept;
/// The global main settings storage; raises `ESettingsException` "NTSettingsStorageW not
/// defined" when none is set.
TNTSettingsStorageW& NTSettingsStorageW();

// ---------------------------------------------------------------------------------------------
// Settings that other services keep in section "Main".

/// "Main" key holding the key text of the enciphered exclusion definitions "excluded.def". A file
/// enciphered with another key is read by setting it here; missing or empty means the built-in
/// key the shipped file is enciphered with, so existing files stay readable.
inline constexpr char16_t kDefFileKeySetting[] = u"DefFileKey";
/// "Main" key holding the key text of enciphered language files; missing or empty means the
/// built-in language key.
inline constexpr char16_t kLangFileKeySetting[] = u"LangFileKey";
/// "Main" key holding the identifier of this installation sent with the update check.
inline constexpr char16_t kMachineIdSetting[] = u"MachineID";

/// The key of "excluded.def" from the settings (`kDefFileKeySetting`), as the cipher takes it.
QByteArray ReadDefFileKey(TNTSettingsStorageW& Storage);
/// The machine identifier's store over the settings (`kMachineIdSetting` of "Main"): a new
/// identifier is written into the storage's memory copy and reaches the file with the storage's
/// next `UpdateFile`. The storage must outlive the store.
TMachineIdStore MachineIdStore(TNTSettingsStorageW& Storage);

} // namespace cvn
