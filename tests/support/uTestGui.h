#pragma once
// Helpers for tests with windows: waiting on the event loop, and a fixed dpi for every window.

#include "foundation/uDpi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <functional>

namespace cvn::test {

/// Pumps events until the condition holds or the time is up; the condition's last answer.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

/// Makes every window report `dpi` while it lives.
class TScopedDpi
{
public:
    explicit TScopedDpi(std::uint32_t dpi)
    {
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
    }
    ~TScopedDpi() { InitDpiFunctions({}); }
    TScopedDpi(const TScopedDpi&) = delete;
    TScopedDpi& operator=(const TScopedDpi&) = delete;
};

} // namespace cvn::test
