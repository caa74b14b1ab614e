#pragma once
// The registry's state as text lines, for tests that compare it before and after a change.

#include "platform/uWinReg.h"

#include <QStringList>

namespace cvn::test {

/// Every key ("K path") and value ("V path | name | type | hex data") below a root, sorted without
/// case, so that two dumps compare equal when the same keys hold the same values.
QStringList DumpRegistry(HKEY root);

/// DumpRegistry of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS in turn.
QStringList DumpWholeRegistry();

} // namespace cvn::test
