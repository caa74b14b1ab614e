#pragma once
// The progress shown on the program's taskbar button. This host has no taskbar interface: the
// object records the state and value it was given (so the GUI or a test can read them) and
// reports success, as the interface does on Windows 7 and later; before 6.1 it has no interface
// and every call returns -1, as there.

#include "foundation/uDpi.h"

#include <QByteArray>

#include <cstdint>

namespace cvn {

// Progress states (the taskbar's own values).
inline constexpr int TBPF_NOPROGRESS = 0;
inline constexpr int TBPF_INDETERMINATE = 1;
inline constexpr int TBPF_NORMAL = 2;
inline constexpr int TBPF_ERROR = 4;
inline constexpr int TBPF_PAUSED = 8;

class TTaskBarList
{
public:
    /// Prepares the interface on Windows 6.1 and later.
    explicit TTaskBarList(TWindowHandle window);
    /// With an interface and a window, the progress goes back to TBPF_NOPROGRESS.
    ~TTaskBarList();
    TTaskBarList(const TTaskBarList&) = delete;
    TTaskBarList& operator=(const TTaskBarList&) = delete;

    /// 0 when set; -1 without interface or window.
    int SetProgressState(int state);
    /// 0 when set; -1 without interface or window. Callers keep completed <= total.
    int SetProgressValue(std::uint64_t completed, std::uint64_t total);
    void SetHandle(TWindowHandle window) noexcept { m_window = window; }
    TWindowHandle Handle() const noexcept { return m_window; }
    /// Why there is no interface (empty when there is one, or when the system is older than 6.1).
    const QByteArray& LastError() const noexcept { return m_lastError; }

    /// What the button shows now.
    int ProgressState() const noexcept { return m_state; }
    std::uint64_t ProgressTotal() const noexcept { return m_total; }

private:
    bool m_hasInterface = false;
    TWindowHandle m_window = 0;
    QByteArray m_lastError;
    int m_state = TBPF_NOPROGRESS;
    std::uint64_t m_completed = 0;
    std::uint64_t m_total = 0;
};

} // namespace cvn
