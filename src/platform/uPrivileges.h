#pragma once
// The privileges of the program's process token. The host has none of them: the layer keeps a
// token of its own that holds what a Windows user of the machine's kind holds (an administrator
// the administrators' set, another user the standard set) and records which are enabled. Nothing
// on the host changes: enabling the shutdown privilege does not let the program reboot anything.

#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>

namespace cvn {

inline constexpr LONG ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr LONG ERROR_NO_SUCH_PRIVILEGE = 1313;

/// True when the token holds the privilege (enabled or not).
bool TokenHoldsPrivilege(const QString& name);
/// Enables or disables a privilege of the token (AdjustTokenPrivileges with one entry). False with
/// ERROR_NO_SUCH_PRIVILEGE for an unknown name and with ERROR_NOT_ALL_ASSIGNED for a privilege
/// the token does not hold (where the system call reports success and only the last error tells).
bool AdjustTokenPrivilege(const QString& name, bool enable, LONG& error);
/// True when the privilege is held and enabled now.
bool IsPrivilegeEnabled(const QString& name);
/// Disables every privilege again (tests).
void ResetTokenPrivileges();

} // namespace cvn
