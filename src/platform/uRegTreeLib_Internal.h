#pragma once
// What the parts of the registry-tree library share: the progress ticker of long operations and
// the registry reads used by more than one part.

#include "platform/uRegTreeLib.h"

namespace cvn::regtree {

/// Reports the progress of one operation through a `TRegTreeProgress` (which may be null) and
/// answers whether its stop flag is set.
class TTicker
{
public:
    TTicker(const TRegTreeProgress* progress, int total);
    TTicker(const TTicker&) = delete;
    TTicker& operator=(const TTicker&) = delete;
    /// Counts `n` steps done; false once the stop flag is set.
    [[nodiscard]] bool Advance(int n = 1);
    /// Whether the stop flag is set.
    bool Stopped() const noexcept;
    /// Reports the steps not reported yet.
    void Finish();

private:
    const TRegTreeProgress* m_progress;
    int m_every = 1;
    int m_pending = 0;
};

/// Every subkey or value name of an open key; a Win32 error code.
LONG ReadAllNames(HKEY key, bool subKeys, QStringList& names);
/// The type and bytes of one value, whatever its size; a Win32 error code.
LONG QueryWhole(HKEY key, const QString& name, DWORD& type, QByteArray& data);

} // namespace cvn::regtree
