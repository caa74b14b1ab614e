#include "platform/uBootFileChanges.h"

#include "platform/uDriveMap.h"
#include "platform/uRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

const QString kPendingList = QStringLiteral("pending-file-changes.txt");
const QString kWinInit = QStringLiteral("C:\\windows\\wininit.ini");

/// A relative path that stays inside the machine folder; empty when it would leave it.
QString InsideMachine(const QString& relative)
{
    QString clean = QDir::cleanPath(QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (clean.isEmpty() || clean == QLatin1String(".") || QDir::isAbsolutePath(clean) || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")))
        return {};
    return clean;
}

/// Replaces `target` by the bytes of `source` in one step.
bool CopyOver(const QString& source, const QString& target, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1").arg(source);
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            *why = QStringLiteral("cannot read %1").arg(source);
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            *why = QStringLiteral("cannot write %1").arg(target);
            return false;
        }
    }
    if (!out.commit()) {
        *why = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    return true;
}

void ApplyPendingList(const QString& folder, TBootChangeReport& report)
{
    const QString listPath = folder + QLatin1Char('/') + kPendingList;
    QFile list(listPath);
    if (!list.exists())
        return;
    if (!list.open(QIODevice::ReadOnly)) {
        report.Failed << QStringLiteral("cannot read %1").arg(listPath);
        return;
    }
    const QList<QByteArray> lines = list.readAll().split('\n');
    list.close();
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QString source = fields.size() == 3 ? InsideMachine(fields[1]) : QString();
        const QString target = fields.size() == 3 ? InsideMachine(fields[2]) : QString();
        if (fields.value(0) != QLatin1String("copy") || source.isEmpty() || target.isEmpty()) {
            report.Failed << QStringLiteral("not understood: %1").arg(line);
            continue;
        }
        QString why;
        if (CopyOver(folder + QLatin1Char('/') + source, folder + QLatin1Char('/') + target, &why))
            report.Applied << QStringLiteral("copied %1 over %2").arg(source, target);
        else
            report.Failed << why;
    }
    QFile::remove(listPath);
}

bool IsSectionHeader(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

void ApplyWinInit(const QString& folder, TBootChangeReport& report)
{
    const TDriveMap drives(folder);
    const QString hostIni = drives.ToHostPath(kWinInit);
    if (hostIni.isEmpty() || !QFileInfo(hostIni).isFile())
        return;
    QFile file(hostIni);
    if (!file.open(QIODevice::ReadOnly)) {
        report.Failed << QStringLiteral("cannot read %1").arg(kWinInit);
        return;
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool inRename = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (IsSectionHeader(line)) {
            inRename = line.toLower() == "[rename]";
            continue;
        }
        if (!inRename)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            report.Failed << QStringLiteral("not understood: %1").arg(QString::fromLatin1(line));
            continue;
        }
        // The file is 8-bit text in the machine's ANSI code page (Windows-1252).
        const QString target = QString::fromLatin1(line.left(eq)).trimmed();
        const QString source = QString::fromLatin1(line.mid(eq + 1)).trimmed();
        const QString hostSource = drives.ToHostPath(source);
        if (hostSource.isEmpty()) {
            report.Failed << QStringLiteral("%1 does not exist").arg(source);
            continue;
        }
        if (target.compare(QLatin1String("NUL"), Qt::CaseInsensitive) == 0) {
            if (QFileInfo(hostSource).isDir() || !QFile::remove(hostSource))
                report.Failed << QStringLiteral("cannot delete %1").arg(source);
            else
                report.Applied << QStringLiteral("deleted %1").arg(source);
            continue;
        }
        TResolvedPath resolved;
        const TResolveResult r = drives.Resolve(target, &resolved);
        if (r != TResolveResult::Found && r != TResolveResult::NameMissing) {
            report.Failed << QStringLiteral("cannot move %1 to %2: no such folder").arg(source, target);
            continue;
        }
        if (r == TResolveResult::Found && QFileInfo(resolved.hostPath).isDir()) {
            report.Failed << QStringLiteral("cannot move %1 over the folder %2").arg(source, target);
            continue;
        }
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(hostSource).constData(), QFile::encodeName(resolved.hostPath).constData()) !=
            0) {
            report.Failed << QStringLiteral("cannot move %1 to %2: %3")
                                 .arg(source, target, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        report.Applied << QStringLiteral("moved %1 to %2").arg(source, target);
    }
    // Worked through: kept as wininit.bak, as Windows did, so the changes are never made twice.
    const QString bak = QFileInfo(hostIni).path() + QStringLiteral("/wininit.bak");
    if (std::rename(QFile::encodeName(hostIni).constData(), QFile::encodeName(bak).constData()) != 0)
        report.Failed << QStringLiteral("cannot rename %1").arg(kWinInit);
}

} // namespace

bool WineServerRunsFor(const QString& machineFolder)
{
    // The one check every writer of the hive files makes: a server found wherever its folder lies.
    return !TRegistryStore::WineServerCheck(machineFolder).isEmpty();
}

bool SchedulePendingCopy(const QString& machineFolder, const QString& relativeSource, const QString& relativeTarget)
{
    const QString source = InsideMachine(relativeSource);
    const QString target = InsideMachine(relativeTarget);
    if (source.isEmpty() || target.isEmpty() || source.contains(QLatin1Char('\t')) ||
        target.contains(QLatin1Char('\t')) || source.contains(QLatin1Char('\n')) || target.contains(QLatin1Char('\n')))
        return false;
    const QString listPath = machineFolder + QLatin1Char('/') + kPendingList;
    QByteArray text;
    QFile old(listPath);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return false;
        text = old.readAll();
        old.close();
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
    }
    text += QStringLiteral("copy\t%1\t%2\n").arg(source, target).toUtf8();
    QSaveFile out(listPath);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

bool ApplyBootTimeFileChanges(const QString& machineFolder, TBootChangeReport* report)
{
    TBootChangeReport local;
    TBootChangeReport& r = report ? *report : local;
    r = TBootChangeReport{};
    if (WineServerRunsFor(machineFolder)) {
        r.Refused = QStringLiteral("a Wine server runs for %1").arg(machineFolder);
        return false;
    }
    ApplyPendingList(machineFolder, r);
    ApplyWinInit(machineFolder, r);
    return r.Failed.isEmpty();
}

} // namespace cvn
