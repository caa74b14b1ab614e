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

const std::array<TSwitchHelp, 17>& CmdSwitchHelp() noexcept
{
    static const std::array<TSwitchHelp, 17> help{{
        {"/regscan", "start on the scan-and-fix page"},
        {"/autoscan", "start on the scan-and-fix page and scan at once with the stored categories"},
        {"/regsearch", "start on the search page"},
        {"/restwizard", "start on the page that restores from undo files (also /regrestore)"},
        {"/regrestore", "the same as /restwizard"},
        {"/regmanage", "start on the plug-in page"},
        {"/regdefrag", "start on the compaction page"},
        {"/regsnapwizard", "start on the snapshot page"},
        {"/fullbackup", "start on the full-backup page"},
        {"/fullrestore", "start on the full-restore page"},
        {"/showsettings", "open the settings dialog once the start page is shown"},
        {"/fullscreen", "start maximised"},
        {"/translate", "translation mode: Ctrl+click a text to change it in the language file"},
        {"/debug", "trace from the start (the bug report then holds the trace)"},
        {"/uninstall", "the uninstaller's run: stop the agent, open the backup folder, show no window"},
        {"--screenshot FILE.png", "save a picture of the window once the start is done, then end"},
        {"--help, --version", "print this text or the version and end"},
    }};
    return help;
}

QString CmdLineUsageText(const QString& programName)
{
    QString text = QStringLiteral("Usage: %1 [switches]\n\n"
                                  "Corvenna looks after the registry of one machine: a folder laid out like a Wine "
                                  "prefix.\n\nSwitches (a switch is a whole word, in any case):\n")
                       .arg(programName);
    for (const TSwitchHelp& h : CmdSwitchHelp())
        text +=
            QStringLiteral("  %1%2\n")
                .arg(QString::fromLatin1(h.Switch).leftJustified(24, QLatin1Char(' ')), QString::fromLatin1(h.Meaning));
    text += QStringLiteral("\nThe machine: WINEPREFIX names its folder; without it ~/.wine when that exists, else the "
                           "demo machine, copied on first use into the user's data folder.\nThe page switches decide "
                           "the start page in the order listed; the first one "
                           "present wins.\n");
    return text;
}

TCmdSwitches ReadCmdSwitches()
{
    return ReadCmdSwitches(GetCommandLineTextW());
}

} // namespace cvn
