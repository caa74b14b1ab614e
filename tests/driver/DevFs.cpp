// cvn-dev fs ...: the file layer seen from outside.
//   fs exists --machine DIR PATH   exit 0 when PATH is an existing file, 1 when missing or a folder
//   fs find --machine DIR MASK     the full Windows path of each match, one per line, on-disk case
//   fs enc FILE                    the detected text-file type of a host file (e.g. ftUnicode_le)

#include "driver/uDevCommand.h"

#include "foundation/Fileman.h"
#include "platform/uMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace cvn::dev {

namespace {

QString OnePositional(const TDevArgs& args, const char* what)
{
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("expected one %1").arg(QLatin1String(what)));
    return args.positional.first();
}

int FsExists(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    const QString path = OnePositional(args, "PATH");
    OpenDevMachine(args);
    return FileExistsW(path) ? 0 : 1;
}

int FsFind(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    const QString mask = OnePositional(args, "MASK");
    OpenDevMachine(args);
    // The folder part as the search takes it, shown in its on-disk case.
    QString text = mask;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0 && text.size() >= 2 && text[1] == QLatin1Char(':'))
        cut = 1;
    const QString folderText = cut >= 0 ? text.left(cut + 1) : QStringLiteral(".");
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(mask, &data);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_NAME)
            throw EDevUsage(QStringLiteral("not a valid search mask: %1").arg(mask));
        return 0; // nothing matches, or the folder does not exist: no lines
    }
    const QString folder = IncludeTrailingBackslashW(GetLongPathNameW(folderText));
    do {
        if (data.cFileName != QLatin1String(".") && data.cFileName != QLatin1String(".."))
            OutLine(folder + data.cFileName);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return 0;
}

int FsEnc(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {}, {});
    const QString file = OnePositional(args, "FILE");
    if (!QFileInfo(file).isFile())
        throw EDevUsage(QStringLiteral("no such file: %1").arg(file));
    // A machine of its own without drives: the host file is reached as the program reaches
    // the files the user names.
    QTemporaryDir machine;
    if (!machine.isValid())
        throw EDevUsage(QStringLiteral("cannot make a temporary machine"));
    OpenDevStartup(machine.path());
    const TTextFileType type = DetectTextFileTypeW(HostPathToWinPath(QFileInfo(file).absoluteFilePath()));
    OutLine(TextFileTypeName(type));
    return 0;
}

const TDevRegistrar kExists(QStringLiteral("fs exists"), QStringLiteral("fs exists --machine DIR PATH"), FsExists);
const TDevRegistrar kFind(QStringLiteral("fs find"), QStringLiteral("fs find --machine DIR MASK"), FsFind);
const TDevRegistrar kEnc(QStringLiteral("fs enc"), QStringLiteral("fs enc FILE"), FsEnc);

} // namespace

} // namespace cvn::dev
