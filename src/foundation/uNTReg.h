#pragma once
// The program's access layer to the registry: the registry object `TNTRegistry` (one root key and
// at most one open current key), the value-type enumeration, the name enumerations, the key-path
// and root-key helpers, and the registry-editor text ("REGEDIT4" and version 5.00) that undo files
// are written in.
//
// The layer is quiet: failures come back as false, 0, -1 or an empty text; a value of an
// unexpected type gives its raw data or a default. The only exceptions are `ERegistryException`
// for a key-name enumeration without an open key and for the refusals of the INI access
// (uNTRegIniW.h).

#include "platform/uCvnException.h"
#include "platform/uWinReg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace cvn {

class TWStrList;

// ---------------------------------------------------------------------------------------------
// Value types

/// The value types of the registry layer. The ordinal is stored, so the order is fixed.
enum class TRegDataType : std::uint8_t
{
    rdUnknown = 0,       ///< REG_NONE and every type number not listed here
    rdString = 1,        ///< REG_SZ
    rdExpandString = 2,  ///< REG_EXPAND_SZ
    rdInteger = 3,       ///< REG_DWORD
    rdDWordBE = 4,       ///< REG_DWORD_BIG_ENDIAN
    rdBinary = 5,        ///< REG_BINARY
    rdMultiString = 6,   ///< REG_MULTI_SZ
    rdQWord = 7,         ///< REG_QWORD
    rdLink = 8,          ///< REG_LINK
    rdResList = 9,       ///< REG_RESOURCE_LIST
    rdResDescrptr = 10,  ///< REG_FULL_RESOURCE_DESCRIPTOR
    rdResRequirList = 11 ///< REG_RESOURCE_REQUIREMENTS_LIST
};

/// The layer's type of a registry type number; `rdUnknown` for REG_NONE and unknown numbers.
TRegDataType RegTypeToDataType(DWORD regType) noexcept;
/// The registry type number of a layer type; REG_NONE for `rdUnknown`.
DWORD DataTypeToRegType(TRegDataType dataType) noexcept;

/// Key information of `TNTRegistry::GetKeyInfo`. Lengths in characters, data in bytes.
struct TRegKeyInfo
{
    DWORD NumSubKeys = 0;
    DWORD MaxSubKeyLen = 0;
    DWORD NumValues = 0;
    DWORD MaxValueLen = 0;
    DWORD MaxDataLen = 0;
    FILETIME FileTime; ///< last write time of the key
};

/// Type and size of one value (`TNTRegistry::GetDataInfo`).
struct TRegDataInfo
{
    TRegDataType RegData = TRegDataType::rdUnknown;
    int DataSize = 0;         ///< bytes
    DWORD RegType = REG_NONE; ///< the registry's own type number (kept for types the layer has no name for)
};

/// The exception of the registry layer: a key-name enumeration without an open key, and the
/// refusals of the registry INI access.
class ERegistryException : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

// ---------------------------------------------------------------------------------------------
// Name enumerations

/// Called once per name; false stops the enumeration.
using TRegEnumNameProc = bool (*)(HKEY Key, const QString& Name, void* Data);
/// The same bound to an object.
using TRegEnumNameMethod = std::function<bool(HKEY Key, const QString& Name, void* Data)>;

/// Calls Proc and then Method (each when given) with every subkey name of `Key`, in the order the
/// registry enumerates them. The answer of the last called one decides: false stops with result
/// false. True when at least one name was reported and no callback stopped; false for Key 0, for
/// a key without subkeys and when no callback is given. A handle that fails at every index (no
/// right to enumerate, key deleted meanwhile) ends the walk.
bool EnumRegKeyNamesW(HKEY Key, TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data);
/// The same for value names (insertion order). Unlike the key walk, the result becomes true as soon
/// as one name was reported and stays true when a callback stops: it tells whether the key has at
/// least one value that could be enumerated.
bool EnumRegValueNamesW(HKEY Key, TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data);

// ---------------------------------------------------------------------------------------------
// REG_MULTI_SZ conversions

/// Fills `Buffer` (room for `Size` bytes) with the strings, each followed by one NUL, and one more
/// NUL at the end. An empty string gives a single NUL, which ends the value early for any reader.
/// Nothing when a pointer is null or Size is below 1; never writes past Size bytes.
void StringsToMultiSz(char16_t* Buffer, int Size, const TWStrList* Strings);
/// Clears `Strings` and fills it from `CharCount` characters of REG_MULTI_SZ data: each NUL ends one
/// string, a NUL directly after another NUL ends the walk; characters left at the end without their
/// NUL are one more string (a, NUL, b gives a and b; a buffer without any NUL gives one string), a
/// buffer starting with a NUL one empty string. Nothing when a pointer is null or CharCount < 1.
void MultiSzToStrings(const char16_t* Buffer, int CharCount, TWStrList* Strings);
/// The bytes `TNTRegistry::WriteMultiString` writes for `Strings`: every string and its NUL, then one
/// more NUL when the list is not empty; an empty list gives no bytes.
QByteArray StringsToMultiSzBytes(const QStringList& Strings);
/// The strings of REG_MULTI_SZ data by the rules of `MultiSzToStrings`.
QStringList MultiSzBytesToStrings(const QByteArray& Data);

// ---------------------------------------------------------------------------------------------
// Root keys and key paths

/// The root-key number of the settings dialog: 1 to 6 for the six named roots, 255 for any other.
using TRegRootKeyId = std::uint8_t;
inline constexpr TRegRootKeyId RootKeyIdNone = 255;

/// The registry's own name of a root handle ("HKEY_LOCAL_MACHINE"); empty for any other handle.
QString RootKeyToNameW(HKEY Root);
/// The same as an ANSI text.
QByteArray RootKeyToNameA(HKEY Root);
/// The root handle of a full root name, without regard to case; 0 for anything else (no short forms
/// such as HKLM).
HKEY RootKeyFromNameW(const QString& Name);
/// The same for an ANSI name.
HKEY RootKeyFromNameA(const QByteArray& Name);
/// 1 to 6 for the named roots in the order HKCR, HKCU, HKLM, HKU, HKCC, HKDD; 255 otherwise.
TRegRootKeyId RootKeyToId(HKEY Root);
/// The root handle of a number 1 to 6; 0 for any other number.
HKEY RootIdToKey(int Number);
/// The ANSI name of a number 1 to 6; empty for any other number.
QByteArray RootIdToNameA(int Number);

/// Splits a full registry path into its root and the key path below it. The root name (the
/// registry's own, case-sensitive) must stand at the start of the path, after an optional "[" and
/// an optional single element naming the computer ("My Computer\", "Computer\"), and must end
/// there (end of text, "\", "]", ")" or a space). The key path is the rest without its leading
/// backslashes, closing brackets, closing parentheses and spaces. False when the path does not
/// begin with a root name; the out arguments are then left unchanged.
[[nodiscard]] bool SplitRegPathW(const QString& FullPath, HKEY& RootKey, QString& KeyPath, QString& RootName);

/// Whether `Path` below `BaseKey` exists. The key is looked up in its parent's subkey list without
/// regard to case, so no access right to the key itself is needed (its parent must be readable).
/// Leading and trailing backslashes are ignored; an empty path tests that BaseKey can be read.
bool RegKeyExistsW(HKEY BaseKey, const QString& Path);
/// Whether `Path` below `BaseKey` is certainly gone: opening it for reading says it is not found (a
/// key that exists but cannot be opened is not gone).
bool RegKeyIsGoneW(HKEY BaseKey, const QString& Path);
/// Whether the value exists: KeyPath (without leading and trailing backslashes) is opened for reading
/// below BaseKey and the value's type and size are queried. False when the key cannot be opened.
bool RegValueExistsW(HKEY BaseKey, const QString& KeyPath, const QString& ValueName);
/// Creates (or opens) SubKey below BaseKey, non-volatile, with full access or else read plus
/// create-subkey plus set-value; the handle is closed at once. False when both fail.
bool RegCreateSubKeyW(HKEY BaseKey, const QString& SubKey);

// ---------------------------------------------------------------------------------------------
// The registry object

/// Access of the middle step of the open fallback: read plus create-subkey plus set-value.
inline constexpr REGSAM KEY_READ_CREATE_SET = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

/// One root key (HKEY_CURRENT_USER after construction) and at most one open current key with its
/// path below the root. Path rule of every operation that takes a key path: a path beginning with a
/// backslash is absolute (taken below the root); any other path is relative (below the current key
/// when one is open, else below the root). Trailing backslashes are ignored. Used by one thread at
/// a time; each thread has its own objects. The root handle is never closed.
class TNTRegistry
{
public:
    TNTRegistry();
    virtual ~TNTRegistry();
    TNTRegistry(const TNTRegistry&) = delete;
    TNTRegistry& operator=(const TNTRegistry&) = delete;

    HKEY RootKey() const noexcept { return m_hRootKey; }
    /// The path of the open key below the root, without a leading backslash; empty when none.
    const QString& CurrentPath() const noexcept { return m_wsCurrentPath; }

    /// A different root closes the current key; the same root keeps it open.
    void SetRootKey(HKEY Root);
    /// Closes the current key, if any, and empties the current path.
    void CloseKey();
    /// Closes the current key and makes Key (owned from now on) the current key with Path.
    void ChangeKey(HKEY Key, const QString& Path);
    /// The current key when Relative and a key is open; else the root key.
    HKEY GetBaseKey(bool Relative) const noexcept;

    /// Opens Key as the current key, trying full access, then read plus create-subkey plus
    /// set-value, then read. With CanCreate and a non-empty path the key is created when missing
    /// (full access, then the middle step; no read-only fallback). An empty path opens a new handle
    /// of the base key. False leaves the current key and path as they were.
    [[nodiscard]] bool OpenKey(const QString& Key, bool CanCreate);
    /// One attempt to open Key with exactly Access (no create, no fallback); as `OpenKey` otherwise.
    [[nodiscard]] bool OpenKeyAccess(const QString& Key, REGSAM Access);
    /// Creates Key by the path rule without opening it. False when it can be neither created nor opened.
    bool CreateKey(const QString& Key);
    /// A new handle of Key opened with the fallback of `OpenKey` (no create); 0 when it cannot be
    /// opened. The current key is unchanged; the caller closes the handle.
    [[nodiscard]] HKEY GetKey(const QString& Key) const;
    /// Whether Key exists, also when the caller may not open it (`RegKeyExistsW`).
    bool KeyExists(const QString& Key) const;
    /// Deletes Key with all its subkeys and values, depth first. True when the key itself was deleted;
    /// false for a missing key and when anything below it could not be deleted (what could be deleted
    /// is gone). An empty path below the root is refused: it would empty a whole root key.
    bool DeleteKey(const QString& Key);
    /// Copies the key OldPath below SourceRoot with all its values (type numbers and bytes as they are)
    /// and subkeys to NewPath below TargetRoot, creating what is missing; with Delete the source is
    /// deleted afterwards, but only when every value and subkey was copied. True when the whole tree
    /// was copied (and, with Delete, the source deleted). Refused (false, nothing done) when the target
    /// is the source or lies inside it. The object's root is restored afterwards; a different source
    /// or target root closes the current key.
    bool MoveKey(HKEY SourceRoot, HKEY TargetRoot, const QString& OldPath, const QString& NewPath, bool Delete);
    /// Whether the current key has at least one subkey.
    bool HasSubKeys() const;
    /// Counts, longest names and data and the last write time of the current key (zeroed first).
    bool GetKeyInfo(TRegKeyInfo& Info) const;

    // Values of the current key (an empty name is the default value).

    bool ValueExists(const QString& Name) const;
    /// Type and size of a value (zeroed first); false when it cannot be queried.
    bool GetDataInfo(const QString& Name, TRegDataInfo& Info) const;
    /// Size in bytes; -1 when the value cannot be queried.
    int GetDataSize(const QString& Name) const;
    /// Layer type; `rdUnknown` when the value cannot be queried.
    TRegDataType GetDataType(const QString& Name) const;
    /// Reads the data into Buffer (BufSize bytes of room). Bytes read, or -1 when the query fails
    /// (missing value, buffer too small).
    int GetData(const QString& Name, void* Buffer, int BufSize, TRegDataType& DataType) const;
    /// Writes Size bytes with the registry type of DataType. A refused write is not reported.
    void PutData(const QString& Name, const void* Buffer, int Size, TRegDataType DataType);
    /// The whole value with its registry type number; false when it is missing or cannot be read.
    bool ReadRawValue(const QString& Name, DWORD& RegType, QByteArray& Data) const;
    /// Writes the value byte-exact with any type number; false when the registry refused it.
    bool WriteRawValue(const QString& Name, DWORD RegType, const QByteArray& Data);

    /// A string type is read up to its first NUL; any other type comes back as its raw bytes taken
    /// as UTF-16 code units (a last odd byte ignored). Missing, empty, 1-byte or unreadable values
    /// give an empty text.
    QString ReadString(const QString& Name) const;
    /// REG_SZ of Value with its terminating NUL.
    void WriteString(const QString& Name, const QString& Value);
    /// REG_EXPAND_SZ of Value with its terminating NUL.
    void WriteExpandString(const QString& Name, const QString& Value);
    /// Up to 4 bytes of any type in little-endian order; 0 for a missing value or one of more than 4 bytes.
    std::int32_t ReadInteger(const QString& Name) const;
    /// The strings of a REG_MULTI_SZ value (`MultiSzToStrings`). False (list unchanged) for a null list,
    /// a value that cannot be queried or is of another type; a value of 0 bytes gives an empty list.
    bool ReadMultiString(const QString& Name, TWStrList* Strings) const;
    /// Writes the list as REG_MULTI_SZ (`StringsToMultiSz`); nothing for a null list; an empty list
    /// writes 0 bytes.
    void WriteMultiString(const QString& Name, const TWStrList* Strings);
    /// The value's size in bytes (0 when it cannot be queried). The data is copied into Buffer only
    /// for REG_BINARY and REG_NONE-like types and only when BufSize holds it all.
    int ReadBinaryData(const QString& Name, void* Buffer, int BufSize) const;
    /// True when the value was deleted.
    bool DeleteValue(const QString& Name);
    /// The same for an ANSI name.
    bool DeleteValueA(const QByteArray& Name);
    /// Renames a value: false when OldName is missing or NewName exists. The data is written under
    /// NewName with the same type and read back before OldName is deleted; when the new value cannot
    /// be written or checked, or OldName cannot be deleted, nothing is changed and the result is false.
    bool RenameValue(const QString& OldName, const QString& NewName);

    // Names of the current key.

    /// Clears the list and appends every subkey name; nothing for a null list. Raises
    /// `ERegistryException` when no key is open.
    void GetKeyNames(TWStrList* Strings) const;
    /// Clears the list and appends every value name; nothing for a null list; empty without an open key.
    void GetValueNames(TWStrList* Strings) const;
    /// `EnumRegKeyNamesW` on the current key. False when neither callback is given; raises
    /// `ERegistryException` when a callback is given and no key is open.
    bool EnumerateKeyNames(TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data) const;
    /// `EnumRegValueNamesW` on the current key (finds nothing without an open key).
    bool EnumerateValueNames(TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data) const;

private:
    /// Open with the three-step fallback; 0 when every step fails.
    static HKEY OpenWithFallback(HKEY Base, const QString& Path);
    /// Opens a key for the current-key operations and makes it current on success.
    bool OpenAndChange(const QString& Key, bool CanCreate, const REGSAM* OneAccess);
    bool DeleteKeyTree(HKEY Base, const QString& Path);

    HKEY m_hCurrentKey = 0;
    HKEY m_hRootKey = HKEY_CURRENT_USER;
    QString m_wsCurrentPath;
};

// ---------------------------------------------------------------------------------------------
// Registry-editor text

/// The two flavours of registry-editor text. The ordinal is stored.
enum class TRegFileType : std::uint8_t
{
    rftRegEdit4 = 0, ///< header "REGEDIT4"; written in the ANSI code page (Windows-1252)
    rftRegEdit5 = 1  ///< header "Windows Registry Editor Version 5.00"; written as UTF-16LE with a byte-order mark
};

/// The header line of a flavour.
QString RegFileHeader(TRegFileType FileType);

/// What one block of registry-editor text says.
enum class TRegExportKind : std::uint8_t
{
    rekKey = 0,         ///< the key alone: its key line and an empty line
    rekValue = 1,       ///< a value with its data
    rekDeleteValue = 2, ///< the value is to be deleted ("name"=-)
    rekDeleteKey = 3    ///< the key is to be deleted ([-ROOT\path]), no value line
};

/// One key or value of registry-editor text. Deletion is carried by `Kind`, never by the data: a
/// string value whose text is "-" is an ordinary value.
struct TRegExportEntry
{
    TRegExportKind Kind = TRegExportKind::rekKey;
    QString RootName;         ///< full name of the root key, e.g. HKEY_LOCAL_MACHINE
    QString KeyPath;          ///< below the root; leading and trailing backslashes are ignored
    QString ValueName;        ///< empty for the default value
    DWORD RegType = REG_NONE; ///< registry type number of a value
    /// The value's data: for REG_SZ the text itself, for REG_DWORD a signed decimal number, for every
    /// other type (and for REG_SZ and REG_DWORD when bHexData is set) the bytes as text: two upper-case
    /// hexadecimal digits each, separated by ",", with the wrap marker after every 25th byte.
    QString DataText;
    /// DataText holds bytes also for REG_SZ (written as "hex(1):") or REG_DWORD (written as "hex(4):").
    bool bHexData = false;

    static TRegExportEntry Key(const QString& RootName, const QString& KeyPath);
    static TRegExportEntry DeleteKey(const QString& RootName, const QString& KeyPath);
    static TRegExportEntry DeleteValue(const QString& RootName, const QString& KeyPath, const QString& ValueName);
};

/// The wrap marker in hexadecimal data text: a backslash and seven spaces.
inline constexpr char16_t RegHexWrapMarker[] = u"\\       ";

/// Hexadecimal data text of bytes: "XX," per byte, the last without ",", and the wrap marker after
/// the comma of every 25th byte when more bytes follow.
QString RegBytesToHexText(const QByteArray& Bytes);

/// The lines of one block: the key line and, unless the key is deleted, the value line (an empty
/// line for the key alone); hexadecimal data is broken into lines of 25 bytes. A string whose
/// text holds CR or LF is written in its "hex(1):" form (bytes of the flavour's encoding). False
/// (Lines untouched) when the text cannot carry the entry: a root name, key path or value name that
/// holds CR or LF, REG_DWORD data that is no 32-bit number, or REGEDIT4 text that Windows-1252
/// cannot hold.
[[nodiscard]] bool RegExportFormatEntry(const TRegExportEntry& Entry, TRegFileType FileType, QStringList& Lines);

/// Adds one block to Lines: with Clear or an empty list Lines becomes the header, an empty line and
/// the block; otherwise the block and one empty line are inserted right after the header and its empty
/// line, so the newest block stands first. False (Lines untouched) for a null list or an entry the
/// text cannot carry (`RegExportFormatEntry`).
bool RegExportAddEntry(TWStrList* Lines, const TRegExportEntry& Entry, bool Clear, TRegFileType FileType);
/// The same from separate fields. A root name beginning with "-" marks the deletion of the key;
/// `rdUnknown` with an empty value name and empty data stands for the key alone; DeleteValue marks
/// the deletion of the value (data "-" is an ordinary string). DataText as in `TRegExportEntry`.
bool RegExportAddEntry(TWStrList* Lines, const QString& RootName, const QString& KeyPath, const QString& ValueName,
                       const QString& DataText, TRegDataType DataType, bool Clear, TRegFileType FileType,
                       bool DeleteValue = false);

/// What reading a value for registry-editor text found.
enum class TRegReadResult : std::uint8_t
{
    rrOk = 0,           ///< the value was read
    rrValueMissing = 1, ///< the key exists, the value does not
    rrKeyMissing = 2,   ///< the key does not exist
    rrFailed = 3        ///< the key exists but cannot be read, the value cannot be read, or the flavour cannot hold it
};

/// Renders a value's type and bytes as the data of an entry of the flavour (Kind `rekValue`, RegType,
/// DataText, bHexData), as `RegGetValueDataText` does for a value it reads. False when REGEDIT4 text
/// cannot hold the data; `Error` (may be null) then names the entry's ValueName and the reason.
[[nodiscard]] bool RegExportSetValueData(TRegExportEntry& Entry, DWORD RegType, const QByteArray& Data,
                                         TRegFileType FileType, QString* Error = nullptr);

/// Reads a value below the named root and renders it as an entry of the flavour (`rekValue`, or
/// `rekDeleteValue` / `rekDeleteKey` for a missing value or key). REGEDIT5 keeps the stored bytes of
/// every type but clean strings (one NUL at the end, none inside) and 4-byte REG_DWORDs; REGEDIT4 writes
/// REG_EXPAND_SZ and REG_MULTI_SZ in Windows-1252 and fails on characters that code page lacks.
/// `Error` (may be null) receives a one-line reason for rrFailed.
TRegReadResult RegGetValueDataText(const QString& RootName, const QString& KeyPath, const QString& ValueName,
                                   TRegFileType FileType, TRegExportEntry& Entry, QString* Error = nullptr);

/// Adds the block of one value as it is now: its data, a value-deletion line when the value is
/// missing, a key-deletion block when the key is missing. False (Lines untouched) for a null list
/// and when the key or value exists but cannot be read: an unreadable key is never written as a
/// deletion.
bool RegExportValue(TWStrList* Lines, const QString& RootName, const QString& KeyPath, const QString& ValueName,
                    bool Clear, TRegFileType FileType, QString* Error = nullptr);
/// Adds a key with all its subkeys and values, each key's block before its values' blocks and before
/// its subkeys. All or nothing: false (Lines untouched) when the key is missing or anything in its tree
/// exists but cannot be read.
bool RegExportKey(TWStrList* Lines, const QString& RootName, const QString& KeyPath, bool Clear, TRegFileType FileType,
                  QString* Error = nullptr);

/// Writes a key with all its subkeys and values as a registry-editor file, byte for byte what
/// `RegExportKey` into a fresh list and `RegExportWriteFile` make, without holding the text: each
/// key is read and written in turn into a file beside `FileName`, which replaces the file once it
/// is complete and is then read back. On any failure the old file is left as it was and nothing
/// else is left behind.
[[nodiscard]] bool RegExportKeyToFile(const QString& RootName, const QString& KeyPath, const QString& FileName,
                                      TRegFileType FileType, QString* Error = nullptr);
/// The file bytes of registry-editor lines: every line followed by CR LF; REGEDIT5 as UTF-16LE after
/// the mark FF FE, REGEDIT4 in Windows-1252. False for REGEDIT4 lines that hold characters the code
/// page lacks (they would be restored as "?").
[[nodiscard]] bool RegExportTextBytes(const QStringList& Lines, TRegFileType FileType, QByteArray& Bytes);
/// Writes registry-editor lines to a file, replacing it atomically: on any failure the old file is
/// left as it was. `Error` (may be null) receives a one-line reason. Without `MayReplace` the file is
/// only created, whole or not at all: when it exists (made by another process meanwhile too) nothing is
/// written and `Exists` (may be null) is set.
[[nodiscard]] bool RegExportWriteFile(const TWStrList& Lines, const QString& FileName, TRegFileType FileType,
                                      QString* Error = nullptr, bool MayReplace = true, bool* Exists = nullptr);

} // namespace cvn
