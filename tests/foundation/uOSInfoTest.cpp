/*
 * Tests the operating-system information layer. ClassifyWinVersion is checked as a pure function
 * of the raw version fields, and WinVersionIdToName as its naming table. InitOSInfo reads a
 * TTempMachine's system hive into shared globals such as WinVersionId and WinBuildNumber, which
 * IsWinVersionAtLeast then compares against. The date helpers count days from 1899-12-30 as day 0
 * and express time as a fraction of a day. Tests that assign the globals directly save and restore
 * them, so later tests see the values InitOSInfo left.
 */
#include "foundation/uOSInfo.h"

#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TWinVersionId;

namespace {

// Short aliases keep each table row on one line.
constexpr std::uint8_t WS = VER_NT_WORKSTATION;
constexpr std::uint8_t SRV = VER_NT_SERVER;
constexpr std::uint8_t DC = VER_NT_DOMAIN_CONTROLLER;
constexpr WORD X64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD X86 = PROCESSOR_ARCHITECTURE_INTEL;

struct TClassCase
{
    DWORD platform, major, minor, build;
    std::uint8_t type;
    WORD arch;
    // Only the 5.2 server x64 rows use this flag; it separates 2003 R2 from 2003.
    bool serverR2;
    TWinVersionId expected;
};

} // namespace

// The release table, row by row, with its boundaries.
TEST(OSInfoTest, ClassifiesReleases)
{
    // Platform 1 rows give the 9x names, platform 2 the NT releases, and platform 0 is unknown.
    // Rows sit on boundaries: 5.2 workstation is XP Pro x64 only on AMD64 and 2003 otherwise, 6.4
    // is the 10 beta only for workstations, and 10.0 servers and any 10.x minor above 0 are
    // unknown.
    const TClassCase cases[] = {
        {1, 4, 10, 2222, 0, X86, false, wv98},
        {1, 4, 90, 3000, 0, X86, false, wvME},
        {1, 4, 0, 950, 0, X86, false, wvUnknown},
        {2, 4, 0, 1381, WS, X86, false, wvNT4},
        {2, 4, 1, 0, WS, X86, false, wvNT4},
        {2, 5, 0, 2195, WS, X86, false, wv2000},
        {2, 5, 0, 2195, SRV, X86, false, wv2000},
        {2, 5, 1, 2600, WS, X86, false, wvXP},
        {2, 5, 2, 3790, WS, X64, false, wvXPPro64},
        {2, 5, 2, 3790, WS, X86, false, wv2003},
        {2, 5, 2, 3790, SRV, X64, true, wv2003R2},
        {2, 5, 2, 3790, SRV, X64, false, wv2003},
        {2, 5, 3, 0, WS, X64, false, wvUnknown},
        {2, 6, 0, 6002, WS, X64, false, wvVista},
        {2, 6, 0, 6002, SRV, X64, false, wv2008},
        {2, 6, 1, 7601, WS, X64, false, wv7},
        {2, 6, 1, 7601, DC, X64, false, wv2008R2},
        {2, 6, 2, 9200, SRV, X64, false, wv2012},
        // Windows 8 is 6.2.9200; the version here is never capped (see ClassifyWinVersion).
        {2, 6, 2, 9200, WS, X64, false, wv8},
        {2, 6, 2, 9199, WS, X64, false, wv8},
        {2, 6, 3, 9600, WS, X64, false, wv81},
        {2, 6, 3, 9600, SRV, X64, false, wv2012R2},
        {2, 6, 4, 9841, WS, X64, false, wv10Beta},
        {2, 6, 4, 9841, SRV, X64, false, wvUnknown},
        {2, 6, 5, 0, WS, X64, false, wvUnknown},
        {2, 10, 0, 19045, WS, X64, false, wv10},
        {2, 10, 0, 22631, WS, X64, false, wv10},
        {2, 10, 0, 17763, SRV, X64, false, wvUnknown},
        {2, 10, 1, 0, WS, X64, false, wvUnknown},
        {2, 7, 0, 0, WS, X64, false, wvUnknown},
        {2, 11, 0, 0, WS, X64, false, wvUnknown},
        {0, 10, 0, 0, WS, X64, false, wvUnknown},
    };
    for (const TClassCase& c : cases) {
        // The message prints the version fields, so a failing row is identifiable.
        EXPECT_EQ(ClassifyWinVersion(c.platform, c.major, c.minor, c.build, c.type, c.arch, c.serverR2), c.expected)
            << c.platform << " " << c.major << "." << c.minor << "." << c.build << " type " << int(c.type);
    }
}

TEST(OSInfoTest, NamesOfReleases)
{
    EXPECT_EQ(WinVersionIdToName(wvUnknown), "Unknown");
    EXPECT_EQ(WinVersionIdToName(wvNT4), "Windows NT4");
    EXPECT_EQ(WinVersionIdToName(wvXPPro64), "Windows XP Pro 64x");
    EXPECT_EQ(WinVersionIdToName(wv2012R2), "Windows 2012 R2");
    EXPECT_EQ(WinVersionIdToName(wv10Beta), "Windows 10 beta");
    EXPECT_EQ(WinVersionIdToName(wv10), "Windows 10");
    // An id outside the named range falls back to "Unknown".
    EXPECT_EQ(WinVersionIdToName(TWinVersionId(19)), "Unknown");
}

namespace {

/// Runs InitOSInfo on a machine with the given system hive text.
void InitOn(TTempMachine& m, const QString& system)
{
    m.System(system).Open();
    InitOSInfo();
}

} // namespace

// These blocks cover a Windows 10 hive whose workstation ProductType reads as 1, a Server 2003 R2
// hive whose service pack comes from CSDVersion, and an empty hive. The empty hive leaves the
// version unknown, the platform at 0 and the clean-boot mode at 0.
TEST(OSInfoTest, InitReadsTheMachine)
{
    {
        // A Wine prefix set to Windows 10: CurrentVersion says 6.3, the major number says 10.
        TTempMachine m;
        InitOn(m, QString::fromLatin1(cvn::test::kWindows10System));
        EXPECT_EQ(WinVersionId, wv10);
        EXPECT_EQ(GetWinVersionNameW(), "Windows 10");
        EXPECT_TRUE(IsWinNT);
        EXPECT_EQ(WinProductType, 1);
        EXPECT_EQ(WinBuildNumber, 19045u);
        EXPECT_FALSE(RunsUnderWow64);
        EXPECT_GE(ProcessorCount, 1u);
        EXPECT_EQ(ProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
        EXPECT_TRUE(IsWinVersionAtLeast(6, 1, 0));
        EXPECT_TRUE(IsWinVersionAtLeast(10, 0, 19045));
        EXPECT_FALSE(IsWinVersionAtLeast(10, 0, 19046));
        EXPECT_FALSE(IsWinVersionAtLeast(11, 0, 0));
    }
    {
        TTempMachine m;
        InitOn(m, R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="5.2"
"CurrentBuildNumber"="3790"
"CSDVersion"="Service Pack 2"
"ProductName"="Microsoft Windows Server 2003 R2"

[System\\CurrentControlSet\\Control\\ProductOptions] 1700000000
"ProductType"="ServerNT"
)reg");
        EXPECT_EQ(WinVersionId, wv2003R2);
        EXPECT_EQ(GetServicePackTextA(), "Service Pack 2");
        EXPECT_FALSE(IsWinVersionAtLeast(6, 0, 0));
        EXPECT_TRUE(IsWinVersionAtLeast(5, 1, 0));
    }
    {
        TTempMachine m;
        InitOn(m, QString());
        EXPECT_EQ(WinVersionId, wvUnknown);
        EXPECT_EQ(WinPlatformId, 0u);
        EXPECT_EQ(GetCleanBootMode(), 0);
    }
    // Closes the machine left open by the last block.
    TMachine::Close();
}

TEST(OSInfoTest, IsWinVersionAtLeastOrder)
{
    // The globals are shared with every other test, so they are saved here and restored at the
    // end.
    const DWORD saved[3] = {WinMajorVersion, WinMinorVersion, WinBuildNumber};
    struct Case
    {
        DWORD major, minor, build;
        bool atLeast61;
    };
    // The comparison is lexicographic on major, then minor, then build. So 10.0 passes 6.1, while
    // 5.9 and 6.0 do not.
    for (const Case c : {Case{6, 0, 6002, false}, Case{6, 1, 7601, true}, Case{6, 2, 9200, true},
                         Case{10, 0, 19045, true}, Case{5, 9, 0, false}}) {
        WinMajorVersion = c.major;
        WinMinorVersion = c.minor;
        WinBuildNumber = c.build;
        EXPECT_EQ(IsWinVersionAtLeast(6, 1, 0), c.atLeast61) << c.major << "." << c.minor;
    }
    WinMajorVersion = 6;
    WinMinorVersion = 1;
    WinBuildNumber = 7600;
    EXPECT_TRUE(IsWinVersionAtLeast(6, 1, 7600));
    EXPECT_FALSE(IsWinVersionAtLeast(6, 1, 7601));
    EXPECT_TRUE(IsWinVersionAtLeast(6, 0, 99999)) << "a lower minor wins whatever the build";
    WinMajorVersion = saved[0];
    WinMinorVersion = saved[1];
    WinBuildNumber = saved[2];
}

// Dates count days from 1899-12-30 as day 0, so 2000-02-29 is 36585. Valid years run from 1 to
// 9999.
TEST(OSInfoTest, Dates)
{
    EXPECT_TRUE(OSIsLeapYear(2000));
    EXPECT_FALSE(OSIsLeapYear(1900));
    EXPECT_TRUE(OSIsLeapYear(2024));
    EXPECT_FALSE(OSIsLeapYear(2023));

    double d = -1;
    EXPECT_TRUE(OSTryEncodeDate(2000, 2, 29, d));
    EXPECT_EQ(d, 36585.0);
    EXPECT_FALSE(OSTryEncodeDate(1900, 2, 29, d));
    EXPECT_FALSE(OSTryEncodeDate(0, 1, 1, d));
    EXPECT_FALSE(OSTryEncodeDate(10000, 1, 1, d));
    EXPECT_FALSE(OSTryEncodeDate(2001, 13, 1, d));
    EXPECT_FALSE(OSTryEncodeDate(2001, 4, 31, d));
    EXPECT_EQ(OSEncodeDateDays(1899, 12, 30), 0);
    EXPECT_EQ(OSEncodeDateDays(1899, 12, 31), 1);
    EXPECT_EQ(OSEncodeDateDays(1, 1, 1), -693593);
    // The plain encoders return 0 for invalid input, here February 30.
    EXPECT_EQ(OSEncodeDateDays(2024, 2, 30), 0);

    double t = -1;
    EXPECT_TRUE(OSTryEncodeTime(12, 0, 0, 0, t));
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_FALSE(OSTryEncodeTime(24, 0, 0, 0, t));
    EXPECT_FALSE(OSTryEncodeTime(0, 60, 0, 0, t));
    EXPECT_FALSE(OSTryEncodeTime(0, 0, 0, 1000, t));
    // Sixty seconds is out of range, so the result is 0.
    EXPECT_EQ(OSEncodeTime(0, 0, 60, 0), 0.0);
    EXPECT_DOUBLE_EQ(OSEncodeTime(6, 0, 0, 0), 0.25);

    EXPECT_DOUBLE_EQ(OSComposeDateTime(36585, 0.25), 36585.25);
    // Before day 0 the time fraction is subtracted: -2 and 0.25 give -2.25.
    EXPECT_DOUBLE_EQ(OSComposeDateTime(-2, 0.25), -2.25) << "before 1899 the fraction counts backwards";

    double dt = 0;
    // The fields are year, month, day of week, day, hour, minute, second and milliseconds; 18:00
    // adds 0.75.
    EXPECT_TRUE(OSSystemTimeToDateTime({2000, 2, 0, 29, 18, 0, 0, 0}, dt));
    EXPECT_DOUBLE_EQ(dt, 36585.75);
    // Day 0 at midnight encodes to 0.0, and the expectations treat that result as a failure, the
    // same as an invalid date.
    EXPECT_FALSE(OSSystemTimeToDateTime({1899, 12, 0, 30, 0, 0, 0, 0}, dt));
    EXPECT_FALSE(OSSystemTimeToDateTime({2000, 2, 0, 30, 0, 0, 0, 0}, dt)) << "an invalid date gives 0";
}
