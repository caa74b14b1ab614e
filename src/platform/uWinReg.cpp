/*
 * Forwards each Win32-style registry call to the registry store of the current machine. When no
 * machine is current, every call returns ERROR_INVALID_HANDLE instead, and open and create also
 * zero the out handle. Loading, unloading and saving hives also check the root key or the
 * administrator setting before the store is reached. RegQueryValueBytes and RegSetValueBytes wrap
 * the query and set calls for a QByteArray, with the query asking for the size first and then
 * reading.
 */
#include "platform/uWinReg.h"

#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

#include <cstdlib>
#include <cstring>

namespace cvn {

namespace {

/// The registry of the current machine; null when none is open.
TRegistryStore* Store()
{
    // The machine is looked up on every call rather than cached, so a machine opened or closed
    // between two calls is seen by the next one.
    if (!TMachine::HasCurrent())
        return nullptr;
    return &TMachine::Current().Registry();
}

} // namespace

LONG RegOpenKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result)
{
    TRegistryStore* s = Store();
    if (!s) {
        // Zeroing the out handle means a caller that reads it after the failure sees 0, not the
        // value it held before.
        if (result)
            *result = 0;
        return ERROR_INVALID_HANDLE;
    }
    return s->OpenKey(key, subKey, options, access, result);
}

LONG RegCreateKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result, DWORD* disposition)
{
    TRegistryStore* s = Store();
    if (!s) {
        if (result)
            *result = 0;
        return ERROR_INVALID_HANDLE;
    }
    return s->CreateKey(key, subKey, options, access, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    // The predefined roots, 0x80000000 through 0x80000006, are accepted before the store is looked
    // up, so closing a root succeeds even with no machine open.
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA)
        return ERROR_SUCCESS;
    TRegistryStore* s = Store();
    return s ? s->CloseKey(key) : ERROR_INVALID_HANDLE;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, FILETIME* lastWriteTime)
{
    TRegistryStore* s = Store();
    return s ? s->EnumKey(key, index, name, nameLen, lastWriteTime) : ERROR_INVALID_HANDLE;
}

LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* type, BYTE* data, DWORD* dataSize)
{
    TRegistryStore* s = Store();
    return s ? s->EnumValue(key, index, name, nameLen, type, data, dataSize) : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* dataSize)
{
    TRegistryStore* s = Store();
    return s ? s->QueryValue(key, name, type, data, dataSize) : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExW(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD dataSize)
{
    TRegistryStore* s = Store();
    return s ? s->SetValue(key, name, type, data, dataSize) : ERROR_INVALID_HANDLE;
}

LONG RegDeleteValueW(HKEY key, const QString& name)
{
    TRegistryStore* s = Store();
    return s ? s->DeleteValue(key, name) : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKeyW(HKEY key, const QString& subKey)
{
    TRegistryStore* s = Store();
    return s ? s->DeleteKey(key, subKey) : ERROR_INVALID_HANDLE;
}

LONG RegQueryInfoKeyW(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, FILETIME* lastWriteTime)
{
    TRegistryStore* s = Store();
    return s ? s->QueryInfoKey(key, subKeys, maxSubKeyLen, values, maxValueNameLen, maxValueLen, lastWriteTime)
             : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key)
{
    TRegistryStore* s = Store();
    return s ? s->FlushKey(key) : ERROR_INVALID_HANDLE;
}

bool RegRefreshMachine(QString* error)
{
    TRegistryStore* s = Store();
    // With no machine there is nothing to refresh, so that counts as success and `error` is left
    // as it was.
    return !s || s->Refresh(error);
}

LONG RegLoadKeyW(HKEY key, const QString& subKey, const QString& hostFile)
{
    TRegistryStore* s = Store();
    if (!s)
        return ERROR_INVALID_HANDLE;
    // The root check comes before the administrator check, so a non-administrator who passes
    // another root gets 87, not 1314.
    if (key != HKEY_USERS)
        return ERROR_INVALID_PARAMETER;
    if (!IsUserAdministrator())
        return ERROR_PRIVILEGE_NOT_HELD;
    return s->MountHive(subKey, hostFile);
}

LONG RegUnLoadKeyW(HKEY key, const QString& subKey)
{
    TRegistryStore* s = Store();
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (key != HKEY_USERS)
        return ERROR_INVALID_PARAMETER;
    if (!IsUserAdministrator())
        return ERROR_PRIVILEGE_NOT_HELD;
    return s->UnmountHive(subKey);
}

QString RegClassesMountOwner(const QString& name)
{
    TRegistryStore* s = Store();
    return s ? s->ClassesMountOwner(name) : QString();
}

LONG RegSaveKeyW(HKEY key, const QString& hostFile, QByteArray* written)
{
    TRegistryStore* s = Store();
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (!IsUserAdministrator())
        return ERROR_PRIVILEGE_NOT_HELD;
    return s->SaveKeyToFile(key, hostFile, nullptr, written);
}

LONG RegQueryValueBytes(HKEY key, const QString& name, DWORD* type, QByteArray* data)
{
    if (!data)
        return ERROR_INVALID_PARAMETER;
    data->clear();
    // The first query passes null data and so asks only for the size; the second reads into a
    // buffer of that size. If the value grew in between, for example from 10 to 14 bytes, the
    // second query returns 234 and the loop asks for the size again.
    for (;;) {
        DWORD size = 0;
        LONG rc = RegQueryValueExW(key, name, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data->resize(qsizetype(size));
        rc = RegQueryValueExW(key, name, type, reinterpret_cast<BYTE*>(data->data()), &size);
        if (rc == ERROR_MORE_DATA)
            continue; // it grew meanwhile
        // The buffer is trimmed to the size actually returned, which is smaller if the value
        // shrank between the two queries: a 14-byte buffer that got 8 bytes ends up 8 long.
        if (rc == ERROR_SUCCESS)
            data->resize(qsizetype(size));
        else
            data->clear();
        return rc;
    }
}

LONG RegSetValueBytes(HKEY key, const QString& name, DWORD type, const QByteArray& data)
{
    // The array's byte count goes through as the size, so an empty array writes a zero-length
    // value.
    return RegSetValueExW(key, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
}

bool IsUserAdministrator()
{
    // Read on every call: the emulated elevation and the tests change it while the program runs.
    const char* v = std::getenv("CVN_USER_ADMIN");
    // Only the exact string "0" denies. An unset variable, an empty string or any other text
    // counts as administrator.
    return !(v && std::strcmp(v, "0") == 0);
}

} // namespace cvn
