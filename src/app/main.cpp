// Corvenna: the composition root. Until the main window exists this opens the machine with
// everything the program needs, says which one it is and ends.

#include "engine/uStartup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvenna"));
    cvn::TStartupOptions options;
    options.debug = QCoreApplication::arguments().contains(QStringLiteral("/debug"), Qt::CaseInsensitive);
    options.catchExceptions = true;
    cvn::TStartup startup(options);
    QString error;
    if (!startup.Open(QString(), &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "%s\n", startup.SelectionReason().toUtf8().constData());
    if (const QString readOnly = startup.ReadOnlyReason(); !readOnly.isEmpty())
        std::fprintf(stderr, "%s\n", readOnly.toUtf8().constData());
    return 0;
}
