#pragma once
// Small system services: binding functions that not every system offers, the machine identifier,
// the machine's environment variables and the administrator test.

#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace cvn {

class TWStrList;

/// A loaded library (0: none).
using TLibHandle = void*;

/// Binds the function `procName` of a library into `proc`. With a null `libHandle` the library
/// `libName` is loaded into it first; with a handle the function is looked up there. When the
/// function is missing and this very call loaded the library, the library is freed again and the
/// handle cleared (a handle the caller brought stays). True when the function was found; `proc`
/// is null otherwise.
[[nodiscard]] bool LoadLibFunc(const QString& libName, TLibHandle& libHandle, const char* procName, void*& proc);
/// Frees a loaded library and clears the handle; nothing for a null handle.
void FreeLib(TLibHandle& libHandle);

/// The volume serial number of drive C of the machine; 0 when it cannot be had.
DWORD GetVolumeSerialC();

/// Where the machine identifier is kept: the settings supply both halves. `Read` gives the kept
/// text (empty when none); `Write` keeps a new one.
struct TMachineIdStore
{
    std::function<QString()> Read;
    std::function<void(const QString&)> Write;
};

/// The identifier of this installation for `Text` (the fixed text the application layer keeps),
/// sent with the update check: twelve upper-case hexadecimal digits (three groups of four written
/// together). The kept identifier is returned when it is well-formed (12 to 15 such digits, as
/// older versions wrote); otherwise a new random one is made, written to the store and returned. It
/// is random rather than derived from the disk serial, so that it tells the server nothing about
/// the hardware and differs between cloned machines. Without a store (empty functions) the
/// identifier lasts for the run only. An empty `Text` gives an empty `Id` and keeps nothing.
void GetMachineID(QString& Id, const QString& Text, const TMachineIdStore& Store = {});
/// True for a well-formed identifier (12 to 15 upper-case hexadecimal digits).
bool IsValidMachineID(const QString& id);

/// The value of a variable of the machine's environment; empty when not set or empty.
QString GetEnvVarW(const QString& name);
/// `text` with its %NAME% references expanded from the machine's environment, ending at its
/// first NUL; unknown references stay as written.
QString ExpandEnvStrW(const QString& text);
/// Clears `list` and adds every variable name of the machine's environment in block order.
/// Nothing when `list` is null.
void GetEnvVarNames(TWStrList* list);
void GetEnvVarNames(QStringList* list);

/// Whether the user is an administrator of the machine.
bool CheckUserIsAdmin();
/// Set once at start-up by InitSysTools.
extern bool UserIsAdmin;
/// The start-up of the unit: stores CheckUserIsAdmin in UserIsAdmin.
void InitSysTools();

} // namespace cvn
