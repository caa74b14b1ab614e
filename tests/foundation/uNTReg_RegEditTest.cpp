#include "foundation/uNTReg_RegEdit.h"

#include "foundation/uMsgBox.h"
#include "foundation/uOSInfo.h"
#include "platform/uPrivileges.h"
#include "platform/uProcess.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

const char* const kWin10 = R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.3"
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19045"

[System\\CurrentControlSet\\Control\\ProductOptions] 1700000000
"ProductType"="WinNT"
)reg";

const char* const kRegeditSettings = R"reg([Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit] 1700000000
"LastKey"="Computer\\HKEY_CURRENT_USER\\Console"
)reg";

} // namespace

TEST(RegEditTest, RootPrefixOfTheLastKey)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Computer\\HKEY_CURRENT_USER\\Software", "Computer"},
        {"", "Computer"},
        {"Arbeitsplatz", "Arbeitsplatz"},
        {"\\HKEY_USERS\\x", "\\HKEY_USERS"},
        {"My Computer\\", "My Computer"},
    };
    for (auto [last, prefix] : cases)
        EXPECT_EQ(GetRegEditRootPrefix(QString::fromUtf8(last)), QString::fromUtf8(prefix)) << last;
}

TEST(RegEditTest, OpensTheEditorWithoutTouchingItsSettings)
{
    TTempMachine m;
    m.System(QString::fromLatin1(kWin10)).User(QString::fromLatin1(kRegeditSettings)).Open();
    InitOSInfo();
    TScopedProcessHost scoped;
    {
        // No registry editor on the host: the user is told, nothing starts.
        TScopedMsgBoxAnswers answers{IDOK};
        EXPECT_FALSE(OpenRegEditAtKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna"), QStringLiteral("v")));
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_TRUE(answers.Requests()[0].Text.startsWith(QStringLiteral("Unable to start \"regedit.exe\"")));
        EXPECT_EQ(answers.Requests()[0].Caption, QStringLiteral("NTReg"));
        EXPECT_TRUE(scoped.Fake().Requests().empty());
    }
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TScopedMsgBoxAnswers answers;
    EXPECT_TRUE(OpenRegEditAtKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna"), QStringLiteral("v")));
    EXPECT_TRUE(answers.Requests().empty());
    ASSERT_EQ(scoped.Fake().Requests().size(), 1u);
    EXPECT_EQ(scoped.Fake().Requests()[0].Arguments, QStringList{QStringLiteral("regedit")});

    // The editor's own setting stays as it was.
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit"), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    BYTE data[256] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, QStringLiteral("LastKey"), &type, data, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(data)),
              QStringLiteral("Computer\\HKEY_CURRENT_USER\\Console"));
}

TEST(RegEditTest, OldWindowsStartsNothing)
{
    TTempMachine m;
    m.System(QStringLiteral(R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="4.0"
"CurrentBuildNumber"="1381"
)reg"))
        .Open();
    InitOSInfo();
    TScopedProcessHost scoped;
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TScopedMsgBoxAnswers answers;
    EXPECT_FALSE(OpenRegEditAtKey(QStringLiteral("HKEY_CURRENT_USER\\Software"), QString()));
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    EXPECT_TRUE(answers.Requests().empty());
}

// Enabling a privilege the process does not hold is a failure, not a success.
TEST(RegEditTest, PrivilegesMustBeHeld)
{
    TTempMachine m;
    m.System(QString::fromLatin1(kWin10)).Open();
    InitOSInfo();
    ResetTokenPrivileges();
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    qputenv("CVN_USER_ADMIN", "0");
    EXPECT_TRUE(EnablePrivilegeA("SeShutdownPrivilege"));
    EXPECT_TRUE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));
    EXPECT_FALSE(SetPrivilegeW(QStringLiteral("SeBackupPrivilege"), true)) << "held by administrators only";
    EXPECT_FALSE(SetPrivilegeA("SeNoSuchPrivilege", true));
    EXPECT_TRUE(SetPrivilegeW(QStringLiteral("SeShutdownPrivilege"), false));
    EXPECT_FALSE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));
    qputenv("CVN_USER_ADMIN", "1");
    EXPECT_TRUE(SetPrivilegeW(QStringLiteral("SeBackupPrivilege"), true));
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
    ResetTokenPrivileges();
}
