/*
 * Holds one process-wide dpi query behind a mutex and scales the program's 96-dpi sizes with
 * rounded integer arithmetic. InitDpiFunctions replaces the query at any time. GetWindowDpi copies
 * it under the lock and calls the copy outside, so a rebind during a slow query neither waits on
 * it nor destroys the function being run.
 */
#include "foundation/uDpi.h"

#include <cstdlib>
#include <limits>
#include <mutex>

namespace cvn {

namespace {

std::mutex g_dpiLock;
std::function<std::uint32_t(TWindowHandle)> g_dpiFunction;

} // namespace

std::int32_t MulDiv(std::int32_t value, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return -1;
    const std::int64_t product = std::int64_t(value) * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    // Round half away from zero, as the system does.
    const bool negative = (product < 0) != (denominator < 0);
    // Adding half the divisor before truncating rounds halves away from zero: 3*1/2 gives (3+1)/2
    // = 2, and -3*1/2 gives -2.
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<std::int32_t>::max() || result < std::numeric_limits<std::int32_t>::min())
        return -1;
    return std::int32_t(result);
}

void InitDpiFunctions(std::function<std::uint32_t(TWindowHandle)> function)
{
    std::lock_guard guard(g_dpiLock);
    g_dpiFunction = std::move(function);
}

std::uint32_t GetWindowDpi(TWindowHandle window)
{
    std::function<std::uint32_t(TWindowHandle)> function;
    {
        std::lock_guard guard(g_dpiLock);
        function = g_dpiFunction;
    }
    const std::uint32_t dpi = function ? function(window) : 0;
    return dpi == 0 ? 96 : dpi;
}

std::int32_t ScaleDpi(std::uint32_t dpi, std::int32_t value)
{
    if (dpi == 96)
        return value;
    // Example: dpi 144 and value 10 give (1440+48)/96 = 15.
    return MulDiv(value, std::int32_t(dpi), 96);
}

std::int32_t UnscaleDpi(std::uint32_t dpi, std::int32_t value)
{
    if (dpi == 96 || dpi == 0)
        return value;
    return MulDiv(value, 96, std::int32_t(dpi));
}

} // namespace cvn
