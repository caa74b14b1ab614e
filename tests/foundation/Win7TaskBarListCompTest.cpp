/*
 * Checks TTaskBarList's progress calls by overwriting the OS version globals. With version 6.1 the
 * calls return 0 and the state and total read back, and once the handle is cleared they return -1
 * with no error text. With version 6.0 both calls return -1.
 */
#include "foundation/Win7TaskBarListComp.h"

#include "foundation/uOSInfo.h"

#include <gtest/gtest.h>

using namespace cvn;

TEST(TaskBarListTest, ProgressOnlyFromWindows7On)
{
    const DWORD major = WinMajorVersion, minor = WinMinorVersion, build = WinBuildNumber;
    WinMajorVersion = 6;
    WinMinorVersion = 1;
    WinBuildNumber = 7601;
    {
        TTaskBarList list(42);
        EXPECT_EQ(list.SetProgressState(TBPF_NORMAL), 0);
        EXPECT_EQ(list.SetProgressValue(50, 100), 0);
        EXPECT_EQ(list.ProgressState(), TBPF_NORMAL);
        EXPECT_EQ(list.ProgressTotal(), 100u);
        list.SetHandle(0);
        EXPECT_EQ(list.SetProgressState(TBPF_ERROR), -1) << "no window, no button";
        EXPECT_TRUE(list.LastError().isEmpty());
    }
    WinMinorVersion = 0; // Vista
    {
        TTaskBarList list(42);
        EXPECT_EQ(list.SetProgressState(TBPF_NORMAL), -1);
        EXPECT_EQ(list.SetProgressValue(50, 100), -1);
    }
    // The test uses only EXPECT checks, so these lines are always reached and later tests in the
    // same process see the real version again.
    WinMajorVersion = major;
    WinMinorVersion = minor;
    WinBuildNumber = build;
}
