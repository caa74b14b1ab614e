/*
 * Turns a command line into flags, builds the switch list and usage text for --help, and finds the
 * first argument shaped like a switch that the program does not know. The table kFlags feeds both
 * the help list and the known-word check, and the page switches come from the page table, so a
 * word added to either is listed and accepted at once. ReadCmdSwitches does not use the table: it
 * tests its six flags by literal word.
 */
#include "pagekit/uCmdSwitches.h"

#include "foundation/Fileman.h"

#include <array>
#include <utility>

namespace cvn {

namespace {

/// The flags after the page switches, in the order of the usage text.
const std::array<std::pair<const char*, const char*>, 6> kFlags{{
    {"/showsettings", "open the settings dialog once the start page is shown"},
    {"/fullscreen", "start maximised"},
    {"/translate", "translation mode: Ctrl+click a text to change it in the language file"},
    {"/debug", "trace from the start (the bug report then holds the trace)"},
    {"/uninstall", "the uninstaller's run: stop the agent, open the backup folder, show no window"},
    {"/autoscan", ""}, // a page switch too; listed with its page
}};

// Wraps the UTF-16 literal in a QString and leaves it to HasCmdLineSwitchW to decide whether the
// command line holds it.
bool Has(const QString& commandLine, const char16_t* sw)
{
    return HasCmdLineSwitchW(QString::fromUtf16(sw), commandLine);
}

/// An argument as the switch reader sees it: without quote characters.
QString Unquoted(QString word)
{
    // Quotes are removed anywhere in the word, not only at its ends, so "\"/Debug\"" is compared
    // as /Debug.
    return word.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
}

} // namespace

TCmdSwitches ReadCmdSwitches(const QString& commandLine)
{
    // Each field is set on its own, so several flags can be true together; no precedence among
    // them is applied here.
    TCmdSwitches s;
    s.bUninstall = Has(commandLine, u"/uninstall");
    s.bAutoScan = Has(commandLine, u"/autoscan");
    s.bShowSettings = Has(commandLine, u"/showsettings");
    s.bFullScreen = Has(commandLine, u"/fullscreen");
    s.bTranslate = Has(commandLine, u"/translate");
    s.bDebug = Has(commandLine, u"/debug");
    return s;
}

std::vector<TSwitchHelp> CmdSwitchHelp(const TPageTable& pages)
{
    std::vector<TSwitchHelp> help;
    for (const TPageSwitch& sw : pages.Switches())
        help.push_back({QString::fromLatin1(sw.Word), QString::fromLatin1(sw.Meaning)});
    // An entry with an empty meaning (only /autoscan) is left out of the list, because the page
    // table already lists it; it still counts as known in UnknownCmdSwitch.
    for (const auto& [word, meaning] : kFlags)
        if (meaning[0] != 0)
            help.push_back({QString::fromLatin1(word), QString::fromLatin1(meaning)});
    help.push_back({QStringLiteral("--screenshot FILE.png"),
                    QStringLiteral("save a picture of the window once the start is done, then end")});
    help.push_back({QStringLiteral("--help, --version"), QStringLiteral("print this text or the version and end")});
    return help;
}

QString CmdLineUsageText(const QString& programName, const TPageTable& pages)
{
    QString text = QStringLiteral("Usage: %1 [switches]\n\n"
                                  "Corvenna looks after the registry of one machine: a folder laid out like a Wine "
                                  "prefix.\n\nSwitches (a switch is a whole word, in any case):\n")
                       .arg(programName);
    for (const TSwitchHelp& h : CmdSwitchHelp(pages))
        text += QStringLiteral("  %1%2\n").arg(h.Switch.leftJustified(24, QLatin1Char(' ')), h.Meaning);
    text += QStringLiteral("\nThe machine: WINEPREFIX names its folder; without it ~/.wine when that exists, else the "
                           "demo machine, copied on first use into the user's data folder.\nThe program folder "
                           "(language file, exclusion definitions, plug-ins): CVN_PROGRAM_DIR names it; without it "
                           "the data folder of the source tree it was built from.\nThe page switches decide "
                           "the start page in the order listed; the first one "
                           "present wins.\n");
    return text;
}

QString UnknownCmdSwitch(const QStringList& arguments, const TPageTable& pages)
{
    QStringList known;
    for (const TPageSwitch& sw : pages.Switches())
        known << QString::fromLatin1(sw.Word);
    for (const auto& [word, meaning] : kFlags)
        known << QString::fromLatin1(word);
    // Starts at 1 so that the program's own name is never checked.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString word = Unquoted(arguments[i]);
        // A word has a switch's shape when it is "--" plus at least one more character, or "/"
        // followed only by letters. A lone "/" or "--" has no such shape, and "/tmp/x" fails at
        // its second slash.
        bool shaped = word.startsWith(QLatin1String("--")) && word.size() > 2;
        // A path ("/tmp/x") is no switch: only a slash and letters are.
        if (!shaped && word.startsWith(QLatin1Char('/')) && word.size() > 1) {
            shaped = true;
            for (int k = 1; k < word.size(); ++k)
                shaped = shaped && word[k].isLetter();
        }
        // The unquoted word is compared without regard to case, but the argument is returned as
        // given, quotes included.
        if (shaped && !known.contains(word, Qt::CaseInsensitive))
            return arguments[i];
    }
    // An empty string means that no argument had a switch's shape without being known.
    return {};
}

TCmdSwitches ReadCmdSwitches()
{
    // Reads this process's own command line through GetCommandLineTextW, then parses it as above.
    return ReadCmdSwitches(GetCommandLineTextW());
}

} // namespace cvn
