#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace cvn {
class TStartup;
}

namespace cvn::dev {

/// Bad input on the command line: main prints the message on one line and exits with 2.
class EDevUsage : public std::runtime_error
{
public:
    explicit EDevUsage(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Parsed arguments of one command: options with a value (--machine DIR), flags (--all) and the rest.
struct TDevArgs
{
    QStringList positional;
    QMap<QString, QString> options;
    QSet<QString> flags;

    bool Has(const QString& flag) const { return flags.contains(flag); }
    /// The option's value; `fallback` when absent.
    QString Option(const QString& name, const QString& fallback = {}) const { return options.value(name, fallback); }
    /// The option's value; EDevUsage when absent.
    QString Required(const QString& name) const;
    /// The option as a whole number; EDevUsage when it is not one.
    int IntOption(const QString& name, int fallback) const;
};

/// Splits `args` into options (names in `valued` take the next argument), flags (names in `flags`)
/// and positional arguments. An unknown "--x" is bad input.
TDevArgs ParseDevArgs(const QStringList& args, const QStringList& valued, const QStringList& flags);

/// Opens the machine named by --machine DIR (which must be a folder) through the program's
/// start-up sequence; it stays open until the command returns.
void OpenDevMachine(const TDevArgs& args);
/// The same for a machine folder the command made itself; EDevUsage when it cannot be opened.
TStartup& OpenDevStartup(const QString& machineFolder);

/// Writes text to standard output as UTF-8.
void Out(const QString& text);
/// Writes one line (text + "\n") to standard output as UTF-8.
void OutLine(const QString& text);

/// A command handler gets the arguments after its words and returns the exit code.
using TDevHandler = std::function<int(const QStringList& args)>;

/// Registers a command such as "reg dump" with its usage line; each Dev*.cpp registers its own
/// commands through a static TDevRegistrar.
void RegisterDevCommand(const QString& words, const QString& usage, TDevHandler handler);

struct TDevRegistrar
{
    TDevRegistrar(const QString& words, const QString& usage, TDevHandler handler)
    {
        RegisterDevCommand(words, usage, std::move(handler));
    }
};

/// Runs the command line; used by main().
int RunDevCommand(const QStringList& args);

} // namespace cvn::dev
