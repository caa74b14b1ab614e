#pragma once
// TCvnApplication: the program's application object; an exception that reaches the toolkit's event
// dispatch from any handler is handed to the bug-report handler instead of ending the program.

#include <QApplication>

namespace cvn {

/// The QApplication of the program (and of the tests that drive its windows), drawing with the
/// program's style (TCvnStyle around the platform's). Every event goes
/// through one guard: a handler that throws is reported (dump and box, as the trace handler is
/// set up) and the event counts as not handled; the event loop goes on.
class TCvnApplication : public QApplication
{
public:
    TCvnApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace cvn
