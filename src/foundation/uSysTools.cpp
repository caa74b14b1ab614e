/*
 * Binds library functions at run time through dlopen and dlsym, makes or reuses a machine
 * identifier, and passes environment and administrator queries to the machine's platform layer.
 * GetMachineID prefers a well-formed identifier from the store and otherwise makes a random one
 * under a lock. UserIsAdmin is only meaningful after InitSysTools has run.
 */
#include "foundation/uSysTools.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uEnvironment.h"

#include <QFile>
#include <QRandomGenerator>

#include <mutex>

#include <dlfcn.h>

namespace cvn {

bool UserIsAdmin = false;

bool LoadLibFunc(const QString& libName, TLibHandle& libHandle, const char* procName, void*& proc)
{
    proc = nullptr;
    // Only a handle opened by this call is freed when the lookup fails, so a handle the caller
    // brought stays open.
    bool loadedHere = false;
    if (!libHandle) {
        if (libName.isEmpty())
            return false;
        libHandle = ::dlopen(QFile::encodeName(libName).constData(), RTLD_NOW | RTLD_LOCAL);
        loadedHere = libHandle != nullptr;
    }
    if (libHandle && procName && *procName)
        proc = ::dlsym(libHandle, procName);
    if (!proc && loadedHere)
        FreeLib(libHandle);
    return proc != nullptr;
}

void FreeLib(TLibHandle& libHandle)
{
    if (!libHandle)
        return;
    ::dlclose(libHandle);
    libHandle = nullptr;
}

DWORD GetVolumeSerialC()
{
    return MachineVolumeSerialC();
}

bool IsValidMachineID(const QString& id)
{
    // Lower-case hex digits are rejected, so "00a1b2c3d4e5" fails while "00A1B2C3D4E5" passes.
    if (id.size() < 12 || id.size() > 15)
        return false;
    for (QChar c : id) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool upper = c >= QLatin1Char('A') && c <= QLatin1Char('F');
        if (!digit && !upper)
            return false;
    }
    return true;
}

void GetMachineID(QString& Id, const QString& Text, const TMachineIdStore& Store)
{
    // The same installation and the same text give the same identifier: the kept one.
    if (Text.isEmpty()) {
        Id.clear();
        return;
    }
    QString& id = Id;
    const TMachineIdStore& store = Store;
    if (store.Read) {
        const QString kept = store.Read();
        if (IsValidMachineID(kept)) {
            id = kept;
            return;
        }
    }
    // The lock guards runId; the store's Read runs before the lock is taken.
    static std::mutex lock;
    static QString runId;
    std::lock_guard guard(lock);
    // Without a store, the first call makes runId and later calls in the run return it.
    if (!store.Read && !runId.isEmpty()) {
        id = runId;
        return;
    }
    QString made;
    // Each group is a value below 0x10000 padded to four hex digits, e.g. 0x3f gives "003F", so
    // three groups give twelve digits.
    for (int group = 0; group < 3; ++group)
        made +=
            QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(0x10000), 4, 16, QLatin1Char('0')).toUpper();
    if (store.Write)
        store.Write(made);
    if (!store.Read)
        runId = made;
    id = made;
}

QString GetEnvVarW(const QString& name)
{
    return GetEnvironmentVariableW(name);
}

QString ExpandEnvStrW(const QString& text)
{
    // Text after the first NUL is dropped, e.g. "A%X%\0B" expands only "A%X%".
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return ExpandEnvironmentStringsW(nul < 0 ? text : text.left(nul));
}

void GetEnvVarNames(TWStrList* list)
{
    if (!list)
        return;
    list->Clear();
    for (const QString& name : MachineEnvironment()->Names())
        list->Add(name);
}

void GetEnvVarNames(QStringList* list)
{
    if (!list)
        return;
    *list = MachineEnvironment()->Names();
}

bool CheckUserIsAdmin()
{
    return IsUserAdministrator();
}

void InitSysTools()
{
    UserIsAdmin = CheckUserIsAdmin();
}

} // namespace cvn
