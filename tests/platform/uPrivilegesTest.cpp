/*
 * Checks privilege changes on the emulated token: CVN_USER_ADMIN decides which privileges it
 * holds. A held privilege can be enabled or disabled, an unheld one fails with
 * ERROR_NOT_ALL_ASSIGNED, and an unknown name fails with ERROR_NO_SUCH_PRIVILEGE.
 */
#include "platform/uPrivileges.h"

#include <gtest/gtest.h>

using namespace cvn;

TEST(PrivilegesTest, OnlyHeldPrivilegesCanBeEnabled)
{
    // Starting and ending from a reset token keeps enabled privileges from carrying over to other
    // checks.
    ResetTokenPrivileges();
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    LONG error = 0;

    qputenv("CVN_USER_ADMIN", "0");
    // The name is given in lowercase, and it is still matched without regard to case.
    EXPECT_TRUE(AdjustTokenPrivilege(QStringLiteral("seshutdownprivilege"), true, error));
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_TRUE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));
    EXPECT_FALSE(AdjustTokenPrivilege(QStringLiteral("SeBackupPrivilege"), true, error));
    EXPECT_EQ(error, ERROR_NOT_ALL_ASSIGNED);
    EXPECT_FALSE(IsPrivilegeEnabled(QStringLiteral("SeBackupPrivilege")));
    EXPECT_FALSE(AdjustTokenPrivilege(QStringLiteral("SeNoSuchPrivilege"), true, error));
    EXPECT_EQ(error, ERROR_NO_SUCH_PRIVILEGE);

    qputenv("CVN_USER_ADMIN", "1");
    EXPECT_TRUE(AdjustTokenPrivilege(QStringLiteral("SeBackupPrivilege"), true, error));
    EXPECT_TRUE(IsPrivilegeEnabled(QStringLiteral("SeBackupPrivilege")));
    EXPECT_TRUE(AdjustTokenPrivilege(QStringLiteral("SeShutdownPrivilege"), false, error));
    EXPECT_FALSE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));

    // A null value means the variable was unset, which is not the same as set to empty.
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
    ResetTokenPrivileges();
}
