#pragma once
// The program's command-line switches: the flags, the usage text, and which words are switches the
// program does not know. The switches that open a page are the page table's. A switch counts when
// it is a whole blank-separated word of the command line, in any case, with quote characters
// removed.

#include "pagekit/uPageTable.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cvn {

/// What the command line asks for.
struct TCmdSwitches
{
    bool bUninstall = false;
    bool bAutoScan = false;
    bool bShowSettings = false;
    bool bFullScreen = false;
    bool bTranslate = false;
    bool bDebug = false;
};

/// Reads the switches of a command line (the first word is the program and never counts).
TCmdSwitches ReadCmdSwitches(const QString& commandLine);
/// The switches of this program's command line.
TCmdSwitches ReadCmdSwitches();

/// The switches in the order of the usage text, each with what it does.
struct TSwitchHelp
{
    QString Switch;
    QString Meaning;
};
/// Every switch the program takes, as the usage text lists them: the page switches of the table by
/// rank, then the flags and the front end's own options.
std::vector<TSwitchHelp> CmdSwitchHelp(const TPageTable& pages);
/// The usage text of "--help": the program's switches, the front end's own options
/// ("--screenshot", "--help", "--version") and the environment that chooses the machine
/// (WINEPREFIX). Plain English: it is printed before any language file is read.
QString CmdLineUsageText(const QString& programName, const TPageTable& pages);
/// The first argument (after the program) that has the shape of a switch ("/word" or "--word")
/// but is none the program knows, neither a page switch of the table nor a flag; empty when
/// there is none. The front end's own options are taken out before.
QString UnknownCmdSwitch(const QStringList& arguments, const TPageTable& pages);

} // namespace cvn
