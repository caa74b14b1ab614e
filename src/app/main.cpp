// Corvenna: the composition root. Until the main window exists this opens the machine, says which
// one it is and ends.

#include "platform/uMachine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvenna"));
    QString why;
    const QString folder = cvn::TMachine::SelectFolder(&why);
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    if (folder.isEmpty())
        return 1;
    cvn::TMachine::Open(folder);
    cvn::TMachine::Close();
    return 0;
}
