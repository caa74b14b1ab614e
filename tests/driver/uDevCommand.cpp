/*
 * Keeps the table of cvn-dev commands and sends a command line to the handler whose words begin
 * it. Each Dev*.cpp fills the table from a static registrar before main runs. A handler parses its
 * own arguments with ParseDevArgs and may open a machine through OpenDevMachine or OpenDevStartup,
 * which put the TStartup into one shared slot; RunDevCommand empties that slot when the handler
 * returns or throws. A line that matches no command prints every usage line and the journal steps
 * on stderr and gives 2.
 */
#include "driver/uDevCommand.h"

#include "engine/uStartup.h"
#include "platform/uRenameJournal.h"

#include <QFileInfo>

#include <cstdio>
#include <map>
#include <memory>

namespace cvn::dev {

namespace {

struct TEntry
{
    QString usage;
    TDevHandler handler;
};

std::map<QString, TEntry>& Commands()
{
    // A function-local static, so registrars running in other files' static initializers always
    // find the map built, whatever the order of those initializers.
    static std::map<QString, TEntry> commands;
    return commands;
}

/// The start-up of the command's machine; closed when the command returns.
std::unique_ptr<TStartup>& StartupSlot()
{
    static std::unique_ptr<TStartup> startup;
    return startup;
}

/// Closes the command's machine when the command ends, whichever way.
struct TStartupCloser
{
    ~TStartupCloser() { StartupSlot().reset(); }
};

} // namespace

QString TDevArgs::Required(const QString& name) const
{
    if (!options.contains(name))
        throw EDevUsage(QStringLiteral("missing %1").arg(name));
    return options.value(name);
}

int TDevArgs::IntOption(const QString& name, int fallback) const
{
    if (!options.contains(name))
        return fallback;
    bool ok = false;
    const int v = options.value(name).toInt(&ok);
    if (!ok)
        throw EDevUsage(QStringLiteral("%1 takes a whole number").arg(name));
    return v;
}

TDevArgs ParseDevArgs(const QStringList& args, const QStringList& valued, const QStringList& flags)
{
    TDevArgs out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            if (valued.contains(a)) {
                if (i + 1 >= args.size())
                    throw EDevUsage(QStringLiteral("%1 needs a value").arg(a));
                // The next argument is taken as the value even when it starts with "--"
                // ("--comment --all" gives the comment "--all"); a repeated option keeps its last
                // value.
                out.options.insert(a, args[++i]);
            } else if (flags.contains(a)) {
                out.flags.insert(a);
            } else {
                throw EDevUsage(QStringLiteral("unknown option %1").arg(a));
            }
        } else {
            // A bare "--" and anything not starting with "--" are positional.
            out.positional << a;
        }
    }
    return out;
}

void OpenDevMachine(const TDevArgs& args)
{
    const QString dir = args.Required(QStringLiteral("--machine"));
    if (!QFileInfo(dir).isDir())
        throw EDevUsage(QStringLiteral("no machine folder: %1").arg(dir));
    OpenDevStartup(dir);
}

TStartup& OpenDevStartup(const QString& machineFolder)
{
    auto& slot = StartupSlot();
    // Replaces any machine opened earlier in the same command; a TStartup whose Open failed stays
    // in the slot until the closer resets it.
    slot = std::make_unique<TStartup>();
    QString error;
    if (!slot->Open(machineFolder, &error))
        throw EDevUsage(error);
    return *slot;
}

void Out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void OutLine(const QString& text)
{
    Out(text);
    std::fputc('\n', stdout);
}

void RegisterDevCommand(const QString& words, const QString& usage, TDevHandler handler)
{
    // Registering the same words again replaces the earlier usage line and handler.
    Commands()[words] = TEntry{usage, std::move(handler)};
}

int RunDevCommand(const QStringList& args)
{
    // The longest registered word sequence that prefixes the arguments wins ("reg dump" over "reg").
    const auto& commands = Commands();
    // Tries at most three words, longest first: "reg dump X Y" tries "reg dump X", then "reg
    // dump", then "reg". Empty arguments skip the loop and print the usage.
    for (qsizetype n = qMin<qsizetype>(args.size(), 3); n >= 1; --n) {
        const QString words = args.mid(0, n).join(QLatin1Char(' '));
        const auto it = commands.find(words);
        if (it != commands.end()) {
            // Declared before the handler runs, so the machine is closed on return and when the
            // handler throws EDevUsage.
            const TStartupCloser closer;
            return it->second.handler(args.mid(n));
        }
    }
    QString usage = QStringLiteral("usage: cvn-dev COMMAND ...\n");
    // The map is ordered by its words, so usage lines come out sorted by command.
    for (const auto& [words, entry] : commands)
        usage += QStringLiteral("  cvn-dev %1\n").arg(entry.usage);
    // The steps at which CVN_DEV_STOP_AT=STEP[:N] ends the driver as a kill would.
    usage += QStringLiteral("steps for CVN_DEV_STOP_AT=STEP[:N]:\n");
    for (const char* step : kJournalSteps)
        usage += QStringLiteral("  %1\n").arg(QLatin1String(step));
    std::fputs(usage.toUtf8().constData(), stderr);
    return 2;
}

} // namespace cvn::dev
