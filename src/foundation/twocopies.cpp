/*
 * Decides at start whether a second instance must end, and keeps this process's single-instance
 * mutex in one holder for the whole unit. TerminateThisInstanceW first tries CreateInstanceMutexW.
 * Only when that fails does it test whether the name exists, and then it asks or warns. The mutex
 * stays held until ReleaseInstanceMutex is called or the holder is destroyed.
 */
#include "foundation/twocopies.h"

#include "foundation/uMsgBox.h"

namespace cvn {

QString TwoCopiesRunningText = QStringLiteral("Another program instance is already running!");
QString TwoCopiesRunAnywayText = QStringLiteral("Run anyway?");

namespace {

// Its destructor releases the handle at normal program end. After ReleaseInstanceMutex the handle
// is already 0, so the destructor does nothing.
struct TInstanceMutex
{
    TMutexHandle handle = 0;
    QString name;
    ~TInstanceMutex() { ReleaseMutexHandle(handle); }
};

TInstanceMutex g_instance;

} // namespace

bool DoesMutexExistW(const QString& name)
{
    return NamedMutexExistsW(name);
}

TMutexHandle CreateMutexSecurityW(const QString& name)
{
    return CreateNamedMutexW(name, nullptr);
}

bool CreateInstanceMutexW(const QString& name)
{
    // A second call while the mutex is held answers false and leaves the held name unchanged.
    if (g_instance.handle != 0)
        return false;
    bool existed = false;
    TMutexHandle handle = CreateNamedMutexW(name, &existed);
    if (handle == 0)
        return false;
    if (existed) {
        // Somebody else's: our handle would only keep it alive after they end.
        CloseNamedMutex(handle);
        return false;
    }
    g_instance.handle = handle;
    g_instance.name = name;
    return true;
}

bool TerminateThisInstanceW(TWindowHandle owner, const QString& caption, const QString& name, bool ask)
{
    if (CreateInstanceMutexW(name))
        return false;
    if (!DoesMutexExistW(name))
        return false; // it could not be made at all (no runtime folder): run without it
    if (ask) {
        const QString text = TwoCopiesRunningText + QStringLiteral(" \r\n") + TwoCopiesRunAnywayText;
        return MsgBoxW(owner, text, caption, MB_ICONQUESTION | MB_YESNO) == IDNO;
    }
    MsgBoxW(owner, TwoCopiesRunningText, caption, MB_ICONWARNING | MB_OK);
    return true;
}

void ReleaseMutexHandle(TMutexHandle& handle)
{
    if (handle == 0)
        return;
    ReleaseNamedMutex(handle);
    CloseNamedMutex(handle);
    // Zeroing makes a repeated release harmless.
    handle = 0;
}

void ReleaseInstanceMutex()
{
    ReleaseMutexHandle(g_instance.handle);
    g_instance.name.clear();
}

} // namespace cvn
