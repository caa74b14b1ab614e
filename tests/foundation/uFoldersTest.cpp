/*
 * Checks folder lookups against a temporary machine. These cover the Windows, system and temp
 * folders, and numbered special folders resolved from the machine's drives and registry, with and
 * without a trailing backslash. The fixture resets the machine environment around each test and
 * closes any machine a test opened.
 */
#include "foundation/uFolders.h"

#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

class FoldersTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetMachineEnvironment(); }
    void TearDown() override
    {
        // The machine is closed before the environment is reset, so the next test inherits
        // neither.
        TMachine::Close();
        ResetMachineEnvironment();
    }
};

} // namespace

TEST_F(FoldersTest, WindowsSystemAndTemp)
{
    TTempMachine m;
    m.Open();
    EXPECT_EQ(GetWindowsDirW(), "C:\\windows");
    EXPECT_EQ(GetWindowsDirA(), "C:\\windows");
    EXPECT_EQ(GetWindowsDirBufA(), "C:\\windows");
    EXPECT_EQ(GetSystemDirW(), "C:\\windows\\system32");
    // The temp folder comes with a trailing backslash; the Windows folder does not.
    EXPECT_TRUE(GetTempDirW().endsWith('\\'));
    EXPECT_FALSE(GetWindowsDirW().endsWith('\\'));
}

TEST_F(FoldersTest, SpecialFoldersExistOrAreEmpty)
{
    TTempMachine m;
    m.Folder("ProgramData").Folder("users/user/Desktop").Open();
    EXPECT_EQ(GetSpecialFolderW(CSIDL_WINDOWS), "C:\\windows\\");
    EXPECT_EQ(GetSpecialFolderW(CSIDL_COMMON_APPDATA), "C:\\ProgramData\\");
    EXPECT_EQ(GetSpecialFolderNoSlashW(CSIDL_COMMON_APPDATA), "C:\\ProgramData");
    EXPECT_EQ(GetDesktopDirNoSlashW(), "C:\\users\\user\\Desktop");
    // A known folder that is absent on disk gives an empty string.
    EXPECT_EQ(GetSpecialFolderW(CSIDL_FONTS), "") << "C:\\windows\\Fonts does not exist";
    m.Folder("windows/Fonts");
    // A folder made after Open is found at once, so the lookup checks the disk on each call.
    EXPECT_EQ(GetSpecialFolderW(CSIDL_FONTS), "C:\\windows\\Fonts\\");
    EXPECT_EQ(GetSpecialFolderW(CSIDL_CONTROLS), "") << "a virtual folder";
    EXPECT_EQ(GetSpecialFolderW(0x7E), "") << "an unknown number";
}

TEST_F(FoldersTest, DriveRootFolder)
{
    TTempMachine m;
    QDir(m.Path()).mkpath("drive_d");
    // Drive D is mapped to a host folder beside drive_c, and the user's registry points the
    // personal folder at its root.
    m.Drive('d', "../drive_d")
        .User(R"reg([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"Personal"="D:\\"
)reg")
        .Open();
    EXPECT_EQ(GetSpecialFolderW(CSIDL_PERSONAL), "D:\\");
    // The NoSlash form drops the backslash even at a drive root, giving "D:".
    EXPECT_EQ(GetSpecialFolderNoSlashW(CSIDL_PERSONAL), "D:");
}
