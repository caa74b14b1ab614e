/*
 * Reads the demo machine's tab-separated manifest and rewrites a manifest key path into the
 * spelling that a registry walk from given start keys produces, lower case for the part a start
 * key covers.
 */
#include "support/uDemoManifest.h"

#include "engine/uRegistryScan.h"
#include "platform/uMachine.h"

#include <QFile>
#include <QStringList>

namespace cvn::test {

std::vector<TManifestRow> ReadDemoManifest()
{
    std::vector<TManifestRow> rows;
    QFile f(TMachine::DemoMachineFolder() + QStringLiteral("/../MANIFEST.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(u'\t');
        if (cols.size() >= 4)
            rows.push_back({cols[0], cols[1], cols[2], cols[3]});
    }
    return rows;
}

QString AsWalkedFrom(const TListRegEntries& Starts, const QString& Row)
{
    const qsizetype tab = Row.indexOf(QLatin1Char('\t'));
    const QString key = tab < 0 ? Row : Row.left(tab);
    const QString rest = tab < 0 ? QString() : Row.mid(tab);
    const qsizetype slash = key.indexOf(QLatin1Char('\\'));
    const QString root = slash < 0 ? key : key.left(slash);
    const QString path = slash < 0 ? QString() : key.mid(slash + 1);
    // The lower-cased path is wrapped in backslashes so it compares with start paths in the same
    // enclosed form, and a prefix match ends at a key boundary.
    const QString lower = QLatin1Char('\\') + path.toLower() + QLatin1Char('\\');
    QString best;
    for (int i = 0; i < Starts.GetCount(); ++i) {
        const TRegEntry* start = Starts.Entry(i);
        if (!start || start->wsRootName != root)
            continue;
        const QString startPath = start->wsKeyPath.isEmpty() ? QStringLiteral("\\") : start->wsKeyPath;
        if (lower.startsWith(startPath) && startPath.size() > best.size())
            best = startPath;
    }
    // Only the root start ("\") covers the path, or nothing does, so the row is returned
    // unchanged.
    if (best.size() <= 1)
        return Row;
    // The covered part without its enclosing backslashes, then the rest of the path as it stands.
    const qsizetype covered = best.size() - 2;
    return root + QLatin1Char('\\') + best.mid(1, covered) + path.mid(covered) + rest;
}

} // namespace cvn::test
