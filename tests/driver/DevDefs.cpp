// cvn-dev defs ...: the enciphered exclusion definitions ("excluded.def") and their plain-text source.
//
//   defs encipher SOURCE TARGET [--key KEY]   TARGET := SOURCE enciphered (replaced in one step)
//   defs decipher FILE [--key KEY]            the deciphered text on standard output
//
// SOURCE, TARGET and FILE are host paths. KEY defaults to the key the program opens the shipped file
// with. The shipped file is made so:
//   cvn-dev defs encipher data/src/excluded.def.ini data/excluded.def
// Exit 0 on success, 2 on bad input, 1 when a file cannot be read or written.

#include "driver/uDevCommand.h"

#include "foundation/uCryptedIniFile.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

QByteArray KeyOf(const TDevArgs& args)
{
    const QString key = args.Option(QStringLiteral("--key"), QString::fromLatin1(kDefFileKeyDefault));
    if (key.isEmpty())
        throw EDevUsage(QStringLiteral("--key must not be empty"));
    return key.toLatin1();
}

bool ReadWhole(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    bytes = f.readAll();
    return true;
}

int Encipher(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--key")}, {});
    if (args.positional.size() != 2)
        throw EDevUsage(QStringLiteral("defs encipher takes SOURCE and TARGET"));
    const QByteArray key = KeyOf(args);
    QByteArray plain;
    if (!ReadWhole(args.positional[0], plain))
        return 1;
    QSaveFile out(args.positional[1]);
    if (!out.open(QIODevice::WriteOnly) || out.write(EncipherBytes(key, plain)) != plain.size() || !out.commit()) {
        Err(QStringLiteral("cannot write %1: %2").arg(args.positional[1], out.errorString()));
        return 1;
    }
    return 0;
}

int Decipher(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--key")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("defs decipher takes FILE"));
    QByteArray data;
    if (!ReadWhole(args.positional[0], data))
        return 1;
    const QByteArray plain = DecipherBytes(KeyOf(args), data);
    std::fwrite(plain.constData(), 1, std::size_t(plain.size()), stdout);
    return 0;
}

const TDevRegistrar kEncipher(QStringLiteral("defs encipher"),
                              QStringLiteral("defs encipher SOURCE TARGET [--key KEY]"), Encipher);
const TDevRegistrar kDecipher(QStringLiteral("defs decipher"), QStringLiteral("defs decipher FILE [--key KEY]"),
                              Decipher);

} // namespace

} // namespace cvn::dev
