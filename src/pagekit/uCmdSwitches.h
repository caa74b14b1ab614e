#pragma once
// The program's command-line switches and the start page they choose. A switch counts when it is a
// whole blank-separated word of the command line, in any case, with quote characters removed.

#include "pagekit/uPageTypes.h"

#include <QString>

#include <array>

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
    TPageType StartPage = TPageType::ptHome;
};

/// Reads the switches of a command line (the first word is the program and never counts).
TCmdSwitches ReadCmdSwitches(const QString& commandLine);
/// The switches of this program's command line.
TCmdSwitches ReadCmdSwitches();
/// The start page: the first match of "/autoscan" or "/regscan", "/regsearch", "/restwizard" or
/// "/regrestore", "/regmanage", "/regdefrag", "/regsnapwizard", "/fullbackup", "/fullrestore";
/// otherwise the home page.
TPageType StartPageFromCmdLine(const QString& commandLine);

/// The switches in the order of the usage text, each with what it does.
struct TSwitchHelp
{
    const char* Switch;
    const char* Meaning;
};
/// Every switch the program takes, as the usage text lists them.
const std::array<TSwitchHelp, 17>& CmdSwitchHelp() noexcept;
/// The usage text of "--help": the program's switches, the front end's own options
/// ("--screenshot", "--help", "--version") and the environment that chooses the machine
/// (WINEPREFIX). Plain English: it is printed before any language file is read.
QString CmdLineUsageText(const QString& programName);

} // namespace cvn
