#include "support/uDemoManifest.h"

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

} // namespace cvn::test
