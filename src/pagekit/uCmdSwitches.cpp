#include "pagekit/uCmdSwitches.h"

#include "foundation/Fileman.h"

#include <array>
#include <utility>

namespace cvn {

namespace {

using enum TPageType;

// The precedence of the page switches: the first one present decides.
const std::array<std::pair<const char16_t*, TPageType>, 11> kPageSwitches{{
    {u"/autoscan", ptRegFix},
    {u"/regscan", ptRegFix},
    {u"/regsearch", ptRegSearch},
    {u"/restwizard", ptRegSmallRestore},
    {u"/regrestore", ptRegSmallRestore},
    {u"/regmanage", ptRegManage},
    {u"/regdefrag", ptRegDefrag},
    {u"/regsnapwizard", ptRegCompare},
    {u"/fullbackup", ptRegFullBackup},
    {u"/fullrestore", ptRegFullRestore},
    {u"", ptHome},
}};

bool Has(const QString& commandLine, const char16_t* sw)
{
    return HasCmdLineSwitchW(QString::fromUtf16(sw), commandLine);
}

} // namespace

TPageType StartPageFromCmdLine(const QString& commandLine)
{
    for (const auto& [sw, page] : kPageSwitches) {
        if (sw[0] != 0 && Has(commandLine, sw))
            return page;
    }
    return ptHome;
}

TCmdSwitches ReadCmdSwitches(const QString& commandLine)
{
    TCmdSwitches s;
    s.bUninstall = Has(commandLine, u"/uninstall");
    s.bAutoScan = Has(commandLine, u"/autoscan");
    s.bShowSettings = Has(commandLine, u"/showsettings");
    s.bFullScreen = Has(commandLine, u"/fullscreen");
    s.bTranslate = Has(commandLine, u"/translate");
    s.bDebug = Has(commandLine, u"/debug");
    s.StartPage = StartPageFromCmdLine(commandLine);
    return s;
}

TCmdSwitches ReadCmdSwitches()
{
    return ReadCmdSwitches(GetCommandLineTextW());
}

} // namespace cvn
