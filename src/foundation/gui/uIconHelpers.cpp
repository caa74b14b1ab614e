/*
 * Loads icons from the machine's files. Windows paths are turned into host paths of existing
 * files, and the first bytes choose the reader. An ICO header means the whole file is one icon.
 * "MZ" sends the bytes to the PE helpers, which count or cut out an icon group as ICO data; that
 * data goes through the same ICO decoder. GetFileIconW builds on extraction and falls back to the
 * system's icon for the file's type.
 */
#include "foundation/gui/uIconHelpers.h"

#include "platform/uPeIcons.h"
#include "platform/uWinFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

namespace cvn {

int TImageList::Add(const QIcon& icon)
{
    m_icons.append(icon);
    // The new icon's index; the first Add returns 0.
    return int(m_icons.size()) - 1;
}

namespace {

QIcon IconFromIco(const QByteArray& ico)
{
    QBuffer buffer;
    buffer.setData(ico);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    // imageCount may report 0 or less when unknown, so at least one image is always read.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QByteArray ReadHead(const QString& hostPath, qint64 max)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.read(max) : QByteArray();
}

QByteArray ReadAll(const QString& hostPath)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool IsIcoFile(const QByteArray& head)
{
    // The ICO header: reserved word 0, then type 1 (icon).
    return head.size() >= 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
}

/// The host path of an existing file (not a folder) of the machine; empty otherwise.
QString HostFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString host = WinPathToHostPath(fileName);
    return !host.isEmpty() && QFileInfo(host).isFile() ? host : QString();
}

} // namespace

void AddResIconToImageList(const QString& module, TImageList* imageList, const QString& resourceName)
{
    // Names with separators or ".." are refused so the path stays directly inside the module
    // folder.
    if (module.isEmpty() || !imageList || resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) ||
        resourceName.contains(QLatin1Char('\\')) || resourceName.contains(QStringLiteral("..")))
        return;
    const QString base = module + QLatin1Char('/') + resourceName;
    // Tried in this order; the first file that decodes into an icon with sizes is added, and
    // nothing is added when none does.
    for (const QString& path : {base, base + QStringLiteral(".ico"), base + QStringLiteral(".png")}) {
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        if (!reader.canRead())
            continue;
        const QIcon icon(path);
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            imageList->Add(icon);
            return;
        }
    }
}

int ExtractIconCountW(const QString& fileName)
{
    const QString host = HostFile(fileName);
    if (host.isEmpty())
        return -1;
    const QByteArray head = ReadHead(host, 8);
    if (IsIcoFile(head))
        return 1;
    if (head.startsWith("MZ"))
        return std::max(0, CountPeIconGroups(ReadAll(host)));
    return 0;
}

QIcon ExtractIconW(const QString& fileName, int index)
{
    const QString host = HostFile(fileName);
    if (host.isEmpty())
        return {};
    const QByteArray head = ReadHead(host, 8);
    // A plain .ico file has only index 0.
    if (IsIcoFile(head))
        return index == 0 ? IconFromIco(ReadAll(host)) : QIcon();
    if (!head.startsWith("MZ"))
        return {};
    QByteArray ico;
    return ReadPeIconGroup(ReadAll(host), index, ico) ? IconFromIco(ico) : QIcon();
}

QIcon GetFileIconW(const QString& fileName, int& index)
{
    QIcon icon;
    if (index < 0) {
        // Other negative values reach ExtractIconW unchanged.
        if (index == -1)
            index = 0;
        icon = ExtractIconW(fileName, index);
    }
    if (icon.isNull()) {
        // The file's own icon at the index, else the icon of its type (the associated program's).
        const int at = index < 0 ? 0 : index;
        icon = ExtractIconW(fileName, at);
        if (!icon.isNull()) {
            index = at;
        } else if (const QString host = HostFile(fileName); !host.isEmpty()) {
            icon = QFileIconProvider().icon(QFileInfo(host));
            index = 0;
        }
    }
    // On return `index` holds the file's icon count, not the icon's position. An .ico file passed
    // with -1 gets its icon and leaves with 1.
    if (!HostFile(fileName).isEmpty())
        index = ExtractIconCountW(fileName);
    return icon;
}

} // namespace cvn
