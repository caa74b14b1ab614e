// cvn-dev: drives every layer of the program without a window. Exit 0 on success, 2 on bad input
// (one line on stderr), never a stack trace.

#include "driver/uDevCommand.h"

#include "platform/uCvnException.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int rc = 2;
    try {
        rc = cvn::dev::RunDevCommand(args);
    } catch (const cvn::ECvnException& e) {
        std::fprintf(stderr, "cvn-dev: %s\n", e.Message().toUtf8().constData());
        rc = 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cvn-dev: %s\n", e.what());
        rc = 2;
    }
    std::fflush(stdout);
    return rc;
}
