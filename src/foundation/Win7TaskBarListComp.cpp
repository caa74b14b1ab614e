/*
 * Holds the taskbar progress of one window. From Windows 6.1 on, and with a nonzero window handle,
 * the setters store the state or values and return 0; otherwise they return -1. The destructor
 * resets the progress state.
 */
#include "foundation/Win7TaskBarListComp.h"

#include "foundation/uOSInfo.h"

namespace cvn {

TTaskBarList::TTaskBarList(TWindowHandle window) : m_window(window)
{
    m_hasInterface = IsWinVersionAtLeast(6, 1, 0);
}

TTaskBarList::~TTaskBarList()
{
    if (m_hasInterface && m_window != 0)
        SetProgressState(TBPF_NOPROGRESS);
}

int TTaskBarList::SetProgressState(int state)
{
    if (!m_hasInterface || m_window == 0)
        return -1;
    m_state = state;
    return 0;
}

int TTaskBarList::SetProgressValue(std::uint64_t completed, std::uint64_t total)
{
    if (!m_hasInterface || m_window == 0)
        return -1;
    m_completed = completed;
    m_total = total;
    return 0;
}

} // namespace cvn
