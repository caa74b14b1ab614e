#pragma once
// Dots per inch of a window and the scaling of the program's 96-dpi design sizes.

#include <cstdint>
#include <functional>

namespace cvn {

/// A window handle as the foundation sees it (the GUI layer knows what it stands for).
using TWindowHandle = std::uintptr_t;

/// Windows' MulDiv: value * numerator / denominator with a 64-bit intermediate, rounded to the
/// nearest integer (halves away from zero); -1 when the denominator is 0 or the result does not
/// fit in 32 bits.
std::int32_t MulDiv(std::int32_t value, std::int32_t numerator, std::int32_t denominator);

/// Binds the per-window dpi query, once at start-up. The foundation has no windows of its own: the
/// GUI layer hands in a function that asks the window's screen. Null unbinds it (every window is
/// then 96 dpi); tests bind a query of their own and unbind it afterwards.
void InitDpiFunctions(std::function<std::uint32_t(TWindowHandle)> function);
/// The dpi of a window: the bound query, else 96 (the dpi the program's sizes are made for).
/// A query that answers 0 also gives 96.
std::uint32_t GetWindowDpi(TWindowHandle window);

/// MulDiv(value, dpi, 96); `value` unchanged when dpi is 96.
std::int32_t ScaleDpi(std::uint32_t dpi, std::int32_t value);
/// MulDiv(value, 96, dpi); `value` unchanged when dpi is 96 (or 0, which would divide by zero).
std::int32_t UnscaleDpi(std::uint32_t dpi, std::int32_t value);

} // namespace cvn
