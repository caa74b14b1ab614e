#include "foundation/uScanMutex.h"

#include "foundation/twocopies.h"

namespace cvn {

namespace {

/// Creates the mutex when it does not exist. 0 with `busy` set when it exists, 0 without when it
/// cannot be made.
TMutexHandle CreateNew(const QString& name, bool& busy)
{
    busy = false;
    bool existed = false;
    TMutexHandle handle = CreateNamedMutexW(name, &existed);
    if (handle != 0 && existed) {
        // Somebody else's: our handle would only keep it alive after they end.
        CloseNamedMutex(handle);
        busy = true;
        return 0;
    }
    return handle;
}

} // namespace

TScanMutexResult AcquireScanMutexes(TMutexHandle& hScanMutex, TMutexHandle& hScanMutexGlobal)
{
    ReleaseScanMutexes(hScanMutex, hScanMutexGlobal);
    bool busy = false;
    const TMutexHandle global = CreateNew(QString::fromUtf16(kScanMutexGlobalName), busy);
    if (busy)
        return TScanMutexResult::smBusy;
    if (global == 0)
        return TScanMutexResult::smUnavailable;
    const TMutexHandle local = CreateNew(QString::fromUtf16(kScanMutexName), busy);
    if (local == 0) {
        TMutexHandle g = global;
        ReleaseMutexHandle(g);
        return busy ? TScanMutexResult::smBusy : TScanMutexResult::smUnavailable;
    }
    hScanMutexGlobal = global;
    hScanMutex = local;
    return TScanMutexResult::smAcquired;
}

void ReleaseScanMutexes(TMutexHandle& hScanMutex, TMutexHandle& hScanMutexGlobal)
{
    ReleaseMutexHandle(hScanMutex);
    ReleaseMutexHandle(hScanMutexGlobal);
}

} // namespace cvn
