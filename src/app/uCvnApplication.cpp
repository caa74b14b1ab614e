#include "app/uCvnApplication.h"

#include "controls/uCvnStyle.h"
#include "foundation/uPelloryHandler.h"

#include <exception>

namespace cvn {

TCvnApplication::TCvnApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    InstallCvnStyle();
}

bool TCvnApplication::notify(QObject* receiver, QEvent* event)
{
    // The handlers that guard themselves never reach this catch; it holds for every other one, so
    // that no exception crosses the event dispatch.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
    return false;
}

} // namespace cvn
