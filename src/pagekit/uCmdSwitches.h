#pragma once
// The program's command-line switches and the start page they choose. A switch counts when it is a
// whole blank-separated word of the command line, in any case, with quote characters removed.

#include "pagekit/uPageTypes.h"

#include <QString>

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

} // namespace cvn
