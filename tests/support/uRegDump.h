#pragma once
// The registry's state for tests: whole dumps to compare before and after a change, and single
// keys and values to look at.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QStringList>

namespace cvn::test {

/// Every key ("K path") and value ("V path | name | type | hex data") below a root, sorted without
/// case, so that two dumps compare equal when the same keys hold the same values.
QStringList DumpRegistry(HKEY root);

/// DumpRegistry of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS in turn.
QStringList DumpWholeRegistry();

/// The raw data of a value; `type` receives its type, 0xFFFFFFFF when the value is missing.
QByteArray ReadValueData(HKEY root, const QString& path, const QString& name, DWORD* type = nullptr);
/// Whether the key opens for reading.
bool KeyThere(HKEY root, const QString& path);
/// Whether the value exists.
bool ValueThere(HKEY root, const QString& path, const QString& name);

/// Imports a .reg file (a host path) into the registry, as restoring an undo file does; false with
/// the reasons in `error` when it cannot be read or a part of it is not written.
bool ImportRegFile(const QString& hostFile, QString& error);

} // namespace cvn::test
