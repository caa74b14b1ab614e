#pragma once
// The pages of the main window and what the main window asks of a page. The number of a page is
// also what the home page stores when the user picks a task.

#include <cstdint>

namespace cvn {

enum class TPageType : std::uint8_t
{
    ptHome = 0,
    ptRegFix = 1,
    ptRegDefrag = 2,
    ptRegSearch = 3,
    ptRegCompare = 4,
    ptRegManage = 5,
    ptRegFullBackup = 6,
    ptRegFullRestore = 7,
    ptRegSmallRestore = 8,
    // A new page type goes above this line; the build then asks for its row in the page table, and
    // nothing else.
    /// Not a page: the number of page types.
    ptCount,
};
inline constexpr int kPageTypeCount = int(TPageType::ptCount);

enum class TFrameAction : std::uint8_t
{
    faCreate = 0,
    faShow = 1,
    faDestroy = 2,
    faCloseQuery = 3,
};

/// The name the trace gives an action ("Create", "Show", ...); a page's is in its page-table row.
const char* ActionTraceName(TFrameAction action) noexcept;

/// The page messages, posted to the main window as events of these types (WM_USER + 301 .. 303).
inline constexpr int kWmUser = 1024;
inline constexpr int WM_CVN_SHOWPAGE = kWmUser + 301;    ///< the home page asks for its chosen page
inline constexpr int WM_CVN_CLOSEPAGE = kWmUser + 302;   ///< a page closes itself
inline constexpr int WM_CVN_AFTERBACKUP = kWmUser + 303; ///< the backup before a scan has ended

} // namespace cvn
