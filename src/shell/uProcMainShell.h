#pragma once
// The shell's own part of the shell services: the crash check at start, which switches the trace
// on, and its end at a clean exit.

#include <QString>

namespace cvn {

class TCvnServices;

/// The crash check at start: "/debug", a crash log beside the dump, or an old dump switch the
/// trace on. A crash log replaces the dump only after the dump was kept under another name.
void procmain_CheckCrash(TCvnServices& services, const QString& message);
/// Deletes the crash log at a clean exit.
void procmain_CloseCheckCrash();

} // namespace cvn
