// The names Windows can hold and the rule for a folder the program is to make.

#include "foundation/uWinNames.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "platform/uDriveMap.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"

#include <QFile>

namespace cvn {

namespace {

/// A name or a path in a reason: as `ShownPath` shows it, its middle left out when it is very long.
QString Shortened(const QString& text, qsizetype keep)
{
    const QString shown = ShownPath(text);
    if (shown.size() <= 2 * keep + 1)
        return shown;
    return shown.left(keep) + QChar(0x2026) + shown.right(keep);
}

/// Whether `path` begins with a drive letter and its colon ("C:", "c:\x").
bool HasDrive(const QString& path)
{
    return path.size() >= 2 && path[0].unicode() < 128 && path[0].isLetter() && path[1] == QLatin1Char(':');
}

} // namespace

QString WinDeviceName(const QString& Name)
{
    QString base = Name.left(Name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == QLatin1String(device))
            return base;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        // The digits 0 to 9, and the superscripts one, two and three Windows takes as the same ports.
        const QChar port = base[3];
        if ((port >= QLatin1Char('0') && port <= QLatin1Char('9')) || port == QChar(0xB9) || port == QChar(0xB2) ||
            port == QChar(0xB3))
            return base;
    }
    return {};
}

QString WinNameProblem(const QString& Name)
{
    const QString shown = QLatin1Char('"') + Shortened(Name, 24) + QLatin1Char('"');
    for (const QChar c : Name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("the name %1 holds the control character %2").arg(shown, ShownPath(QString(c)));
        if (QStringLiteral(":*?\"<>|").contains(c))
            return QStringLiteral("the name %1 holds %2, which Windows takes in no name")
                .arg(shown, QLatin1Char('"') + c + QLatin1Char('"'));
    }
    if (const QString device = WinDeviceName(Name); !device.isEmpty())
        return QStringLiteral("the name %1 is that of the device %2, which Windows keeps for itself")
            .arg(shown, device);
    if (Name.size() > kLongestWinName)
        return QStringLiteral("the name %1 is longer than %2 characters").arg(shown, QString::number(kLongestWinName));
    if (QFile::encodeName(Name).size() > kLongestWinName)
        return QStringLiteral("the name %1 takes more than %2 bytes on disk")
            .arg(shown, QString::number(kLongestWinName));
    return {};
}

namespace {

/// The folder's text with "/" taken as "\" and the "\\?\" before a drive dropped.
QString FolderText(const QString& Folder)
{
    QString path = Folder;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "\\?\C:\x" is "C:\x" written past Windows' old length limit.
    if (!TDriveMap::IsHostSpelling(path) && path.startsWith(QLatin1String("\\\\?\\")) && HasDrive(path.mid(4)))
        path = path.mid(4);
    return path;
}

} // namespace

QString NewFolderProblem(const QString& Folder, qsizetype RoomBelow, const QString& Holds, const QString& Below)
{
    const QString path = FolderText(Folder);
    const QString shownFolder = Shortened(Folder, 48).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool host = TDriveMap::IsHostSpelling(path);
    // The names after "\\?\unix" or the drive's colon; a path without either is checked whole.
    const qsizetype hostStart = TDriveMap::HostPrefix().size() - 1; // the "\\" before the host's root
    const QString names = host ? path.mid(hostStart) : HasDrive(path) ? path.mid(2) : path;
    for (const QString& name : names.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (const QString problem = WinNameProblem(name); !problem.isEmpty())
            return QStringLiteral("the folder %1 is no folder Windows can hold: %2").arg(shownFolder, problem);
    }
    return FolderRoomProblem(Folder, RoomBelow, Holds, Below);
}

QString FolderRoomProblem(const QString& Folder, qsizetype RoomBelow, const QString& Holds, const QString& Below)
{
    const QString path = FolderText(Folder);
    const QString shownFolder = Shortened(Folder, 48).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool host = TDriveMap::IsHostSpelling(path);
    const qsizetype hostStart = TDriveMap::HostPrefix().size() - 1;
    // The host path the folder would have: its drive's folder and the names below as Windows takes them
    // ("." and ".." applied, the dots and spaces that end a name dropped). A folder on no drive of the
    // machine (a network path) has none: its length is for the write to tell.
    QString hostPath;
    if (host) {
        hostPath = path.mid(hostStart);
    } else {
        QString full = GetFullPathNameW(path);
        if (!HasDrive(full) || full.size() < 3 || full[2] != QLatin1Char('\\'))
            return {};
        hostPath = WinPathToHostPath(full.left(3));
        if (hostPath.isEmpty())
            return {};
        full = full.mid(3);
        while (full.endsWith(QLatin1Char('\\')))
            full.chop(1);
        while (hostPath.endsWith(QLatin1Char('/')))
            hostPath.chop(1);
        if (!full.isEmpty())
            hostPath += QLatin1Char('/') + full;
    }
    while (hostPath.size() > 1 && (hostPath.endsWith(QLatin1Char('\\')) || hostPath.endsWith(QLatin1Char('/'))))
        hostPath.chop(1);
    hostPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype bytes = QFile::encodeName(hostPath).size();
    const qsizetype longest = kHostPathLimit - 1 - RoomBelow;
    if (bytes > longest)
        return QStringLiteral("the folder %1 is too long to hold %2: its path takes %3 bytes on the host, and with %4 "
                              "in it no more than %5 fit the host's limit of %6")
            .arg(shownFolder, Holds, QString::number(bytes), Below, QString::number(longest),
                 QString::number(kHostPathLimit));
    return {};
}

QString TypedFolderRefusal(const QString& Folder, qsizetype RoomBelow, const QString& Holds, const QString& Below)
{
    if (Folder.trimmed().isEmpty() || DirectoryExistsW(Folder))
        return {};
    const QString problem = NewFolderProblem(Folder, RoomBelow, Holds, Below);
    return problem.isEmpty() ? QString() : NothingMadeSentence(problem);
}

bool IsWholeWinPath(const QString& Folder)
{
    return (Folder.size() >= 3 && HasDrive(Folder) &&
            (Folder[2] == QLatin1Char('\\') || Folder[2] == QLatin1Char('/'))) ||
           TDriveMap::IsHostSpelling(Folder);
}

QString NotWholePathProblem(const QString& Folder, const QString& Kind, const QString& Example)
{
    if (IsWholeWinPath(Folder))
        return {};
    return QStringLiteral("the folder %1 is no whole Windows path: %2 is named with its drive and that drive's root, "
                          "such as %3")
        .arg(ShownPath(Folder), Kind, Example);
}

QString WholeFolderPath(const QString& Folder)
{
    const QString text = Folder.trimmed();
    if (text.isEmpty() || IsWholeWinPath(text) || text.startsWith(QLatin1String("\\\\")) ||
        text.startsWith(QLatin1String("//")))
        return Folder;
    const QString full = GetFullPathNameW(text);
    return IsWholeWinPath(full) ? full : Folder;
}

QString FirstNonFolderOnTheWay(const QString& Folder)
{
    QString at = QString(Folder).replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (at.endsWith(QLatin1Char('\\')))
        at.chop(1);
    while (!at.isEmpty()) {
        const DWORD attrs = GetFileAttributesW(at);
        if (attrs != INVALID_FILE_ATTRIBUTES)
            return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? QString() : at;
        const QString up = ExtractFileDirW(at);
        if (up == at || up.size() >= at.size())
            break;
        at = up;
    }
    return {};
}

QString FolderPlaceProblem(const QString& Folder)
{
    const QString blocker = FirstNonFolderOnTheWay(Folder);
    return blocker.isEmpty() ? QString() : QStringLiteral("%1 is not a folder").arg(ShownPath(blocker));
}

QString NamedFolderProblem(const QString& Folder, const QString& Kind, const QString& Example, qsizetype RoomBelow,
                           const QString& Holds, const QString& Below)
{
    // Only a folder named with its drive and that drive's root: "C:x" or "x\y" would lead wherever a current
    // folder stands.
    if (QString problem = NotWholePathProblem(Folder, Kind, Example); !problem.isEmpty())
        return problem;
    if (DirectoryExistsW(Folder))
        return {};
    // A file where the folder is to be, or on its way to it, is refused as the backups refuse it.
    if (QString problem = FolderPlaceProblem(Folder); !problem.isEmpty())
        return problem;
    return NewFolderProblem(Folder, RoomBelow, Holds, Below);
}

QString ShortenedPathText(const QString& Text, qsizetype Keep)
{
    return Shortened(Text, Keep);
}

QString FormatWithPathW(const QString& Templ, const QString& Path)
{
    const QString whole = FormatWinW(Templ, {Path});
    // Only a text cut at the limit reaches it: one shorter is the whole sentence.
    if (whole.size() < FormatBufferSize - 1)
        return whole;
    return FormatWinW(Templ, {ShortenedPathText(Path, 48)});
}

QString NothingMadeSentence(const QString& Why)
{
    QString sentence = QStringLiteral("Nothing was made, as ") + Why.trimmed();
    if (!sentence.endsWith(QLatin1Char('.')) && !sentence.endsWith(QChar(0x2026)))
        sentence += QLatin1Char('.');
    return sentence;
}

} // namespace cvn
