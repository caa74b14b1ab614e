#pragma once
// The composition root: makes the program's one services object, registers every page in its page
// table, installs it and runs the shell's program block. Each page library adds one line here.

namespace cvn {

class TPageTable;

/// Registers every page the program has: the shell's own (home page and stand-ins), then each
/// page library's page, which replaces its stand-in.
void RegisterPages(TPageTable& table);

/// Hands the settings migration each page's section lister, in its order.
void RegisterPageMigrationListers();

/// The program: returns the process exit code.
int AppMain(int argc, char** argv);

} // namespace cvn
