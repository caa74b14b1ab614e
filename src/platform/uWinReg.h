#pragma once
// The registry calls of the program, mirroring the Win32 ones: the same names, handles, access
// masks, value types and error numbers, served by the current machine's registry store.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace cvn {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BYTE = std::uint8_t;
using REGSAM = std::uint32_t;
/// A key handle. Predefined roots carry their Windows values and are never closed; other handles
/// are small numbers handed out by the store.
using HKEY = std::uintptr_t;

/// 100-ns intervals since 1601-01-01 UTC, as Windows keeps key write times.
struct FILETIME
{
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
    std::uint64_t Value() const noexcept { return (std::uint64_t(dwHighDateTime) << 32) | dwLowDateTime; }
    static FILETIME FromValue(std::uint64_t v) noexcept { return {DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)}; }
};

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Win32 error numbers the registry calls return.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_PRIVILEGE_NOT_HELD = 1314;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE_ACCESS = 0x00010000; // DELETE
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options of RegOpenKeyExW and RegCreateKeyExW.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;  ///< kept in memory only, never written to the hive file
inline constexpr DWORD REG_OPTION_OPEN_LINK = 0x8; ///< open a link key itself instead of where it points

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

/// Opens `subKey` (backslash-separated, relative to `key`; empty opens a new handle of `key`) with
/// exactly `access`. 2 when missing, 5 when the access is refused, 6 for a bad handle.
LONG RegOpenKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result);

/// Creates (or opens) `subKey` with all missing parents. `disposition` (may be null) receives
/// 1 (created) or 2 (opened existing). Options: 0 non-volatile, 1 volatile (kept in memory only).
LONG RegCreateKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result, DWORD* disposition);

/// Closes a handle. Predefined roots are never closed and give 0.
LONG RegCloseKey(HKEY key);

/// Subkey name at `index` (case-insensitive order) into `name`, `*nameLen` characters of room
/// including the terminating NUL; on success `*nameLen` is the length without the NUL. 234 (with
/// the needed length, NUL excluded, in `*nameLen`) when the buffer is too small; 259 past the end.
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, FILETIME* lastWriteTime);

/// Value at `index` (insertion order): name as in RegEnumKeyExW; type, data and data size as in
/// RegQueryValueExW (each may be null). 234 when name or data do not fit; 259 past the end.
LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* type, BYTE* data, DWORD* dataSize);

/// Reads a value (empty name = default value). With `data` null only type and size are given.
/// 234 with the needed size in `*dataSize` when the buffer is too small; 2 when missing.
LONG RegQueryValueExW(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* dataSize);

/// Writes a value byte-exact with any type number. 5 without KEY_SET_VALUE or on a read-only key.
LONG RegSetValueExW(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD dataSize);

/// Deletes one value. 2 when missing.
LONG RegDeleteValueW(HKEY key, const QString& name);

/// Deletes `subKey` below `key` (empty: `key` itself). Not recursive, as on Windows: a key with
/// subkeys gives 5. Handles still open on the deleted key enumerate as empty and fail writes with 1018.
LONG RegDeleteKeyW(HKEY key, const QString& subKey);

/// Key information; every out pointer may be null. Lengths are in characters (no NUL), data in bytes.
LONG RegQueryInfoKeyW(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, FILETIME* lastWriteTime);

/// Writes the hive that holds `key` to its file now (atomically). 1013 when the write failed.
LONG RegFlushKey(HKEY key);

/// Mounts the hive file `hostFile` (a host path) as HKEY_USERS\`subKey` (another user's profile).
/// `key` must be HKEY_USERS (else 87). 1314 for a user who is not an administrator; 183 when the name is
/// taken; 2 when the file is missing; 1009 when it does not parse.
LONG RegLoadKeyW(HKEY key, const QString& subKey, const QString& hostFile);

/// Writes a hive mounted by RegLoadKeyW back (when changed) and unmounts it. 1314 for a user who is not
/// an administrator; 2 when no such hive is mounted; 5 while one of its keys is open; 1013 when the
/// write failed (it stays mounted).
LONG RegUnLoadKeyW(HKEY key, const QString& subKey);

/// The hive whose Software\Classes the key HKEY_USERS\`name` shows (a user's "<sid>_Classes" is a mount of
/// the user's own Software\Classes): that hive's name below HKEY_USERS as the store holds it. Empty when
/// `name` is no such mount (a hive loaded on its own under a "_Classes" name, any other key, no machine).
QString RegClassesMountOwner(const QString& name);

/// Writes `key` and everything below it to the host file `hostFile` as a hive file of its own,
/// atomically. 1314 for a user who is not an administrator; 1013 when the write failed. `written`,
/// when given, receives the text written (a caller that measures the copy need not read it back).
LONG RegSaveKeyW(HKEY key, const QString& hostFile, QByteArray* written = nullptr);

/// Brings the current machine's registry up to what its hive files hold now, before an operation that reads
/// the whole registry or a hive (see TRegistryStore::Refresh). False with the reason when a changed hive
/// could not be read again; true when no machine is open.
bool RegRefreshMachine(QString* error = nullptr);

/// Convenience forms: a whole value read into `data` (type in `type`, may be null), and one written from
/// it. Errors as RegQueryValueExW and RegSetValueExW.
LONG RegQueryValueBytes(HKEY key, const QString& name, DWORD* type, QByteArray* data);
LONG RegSetValueBytes(HKEY key, const QString& name, DWORD type, const QByteArray& data);

/// The current user is an administrator of the machine (CVN_USER_ADMIN=0 says no).
bool IsUserAdministrator();

} // namespace cvn
