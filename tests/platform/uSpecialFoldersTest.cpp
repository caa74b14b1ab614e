/*
 * Checks how special folders resolve on a temporary machine: defaults built from the registry user
 * name, values from the Shell Folders keys taking precedence over User Shell Folders, and the
 * constant-name table with its sorted list of known numbers. Each test starts and ends with a
 * reset environment and a closed machine, so no lookup sees a machine or variable left by an
 * earlier test.
 */
#include "platform/uSpecialFolders.h"

#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

class SpecialFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetMachineEnvironment(); }
    // MachineSpecialFolder reads the current machine and environment, which are process-wide, so
    // the machine is closed and the environment reset here as well as before each test.
    void TearDown() override
    {
        TMachine::Close();
        ResetMachineEnvironment();
    }
};

} // namespace

TEST_F(SpecialFoldersTest, DefaultsOfAMachineWithoutShellFolders)
{
    TTempMachine m;
    m.User(R"reg([Volatile Environment] 1700000000
"USERNAME"="dora"
)reg")
        .Open();
    const QList<QPair<int, QString>> expected = {
        {CSIDL_WINDOWS, "C:\\windows"},
        {CSIDL_SYSTEM, "C:\\windows\\system32"},
        {CSIDL_FONTS, "C:\\windows\\Fonts"},
        {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
        {CSIDL_PROFILE, "C:\\users\\dora"},
        {CSIDL_PROFILES, "C:\\users"},
        {CSIDL_APPDATA, "C:\\users\\dora\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, "C:\\users\\dora\\AppData\\Local"},
        {CSIDL_DESKTOPDIRECTORY, "C:\\users\\dora\\Desktop"},
        {CSIDL_DESKTOP, "C:\\users\\dora\\Desktop"},
        {CSIDL_STARTMENU, "C:\\users\\dora\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {CSIDL_PROGRAMS, "C:\\users\\dora\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_COMMON_PROGRAMS, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, "C:\\users\\Public\\Desktop"},
        {CSIDL_APPDATA | 0x8000, "C:\\users\\dora\\AppData\\Roaming"}, // CSIDL_FLAG_CREATE is ignored
        // Virtual folders and unknown numbers have no path.
        {CSIDL_CONTROLS, ""},
        {CSIDL_BITBUCKET, ""},
        {CSIDL_DRIVES, ""},
        {0x7E, ""},
    };
    // The message names the constant and its number, so a mismatch in this long table points at a
    // single entry.
    for (const auto& [csidl, path] : expected)
        EXPECT_EQ(MachineSpecialFolder(csidl), path) << SpecialFolderConstantName(csidl).toStdString() << " " << csidl;
}

TEST_F(SpecialFoldersTest, ShellFoldersKeysWin)
{
    TTempMachine m;
    // The system hive gives Common AppData with a trailing backslash, and the user hive sets
    // Desktop in both keys so the precedence of Shell Folders over User Shell Folders can be seen.
    m.System(R"reg([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Common AppData"="D:\\Shared\\Data\\"
)reg")
        .User(R"reg([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Desktop"="E:\\Desk"
"Fonts"="C:\\windows\\Fonts"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders] 1700000000
"Desktop"=str(2):"%USERPROFILE%\\Ignored"
"Personal"=str(2):"%USERPROFILE%\\My Files"
)reg")
        .Open();
    EXPECT_EQ(MachineSpecialFolder(CSIDL_COMMON_APPDATA), "D:\\Shared\\Data") << "trailing backslash dropped";
    EXPECT_EQ(MachineSpecialFolder(CSIDL_DESKTOPDIRECTORY), "E:\\Desk") << "Shell Folders before User Shell Folders";
    EXPECT_EQ(MachineSpecialFolder(CSIDL_PERSONAL), "C:\\users\\user\\My Files") << "User Shell Folders expanded";
    EXPECT_EQ(MachineSpecialFolder(CSIDL_APPDATA), "C:\\users\\user\\AppData\\Roaming");
}

TEST_F(SpecialFoldersTest, NamesAndList)
{
    EXPECT_EQ(SpecialFolderConstantName(CSIDL_COMMON_APPDATA), "CSIDL_COMMON_APPDATA");
    EXPECT_EQ(SpecialFolderConstantName(0x7E), "");
    const QList<int> known = KnownSpecialFolders();
    EXPECT_TRUE(known.contains(CSIDL_FONTS));
    EXPECT_FALSE(known.contains(CSIDL_CONTROLS));
    // The list is expected in ascending numeric order and leaves out folders that have no path,
    // such as CSIDL_CONTROLS.
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
}
