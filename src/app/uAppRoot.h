#pragma once
// The composition root: makes the program's one services object, describes every page once in its
// page table (switches, home-page task, factory, last-run reader) and runs the shell's program block
// with it.

#include "pagekit/uPageTable.h"

namespace cvn {

class TCvnServices;

/// The row of a page type: every page type has one (a type without its row does not compile).
TPageRow PageRow(TPageType page);

/// Puts the row of every page type into the table.
void RegisterPages(TPageTable& table);

/// Installs what the layers below call upward through hooks: the tool pages' services, the
/// progress window of the shell file operations and the snapshot files of the registry-tree handler.
void InstallProgramHooks(TCvnServices& services);

/// The program: makes its one services object and hands it to the program block; returns the
/// process exit code.
int AppMain(int argc, char** argv);

} // namespace cvn
