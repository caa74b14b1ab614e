// The program's application object: a handler that throws does not take the event loop (or the
// program) down with it; the exception stops at the event dispatch and later events are handled.
#include "app/uCvnApplication.h"

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace cvn {
namespace {

/// Handles user events; the first one throws, as a faulty handler would.
class TThrowingReceiver : public QObject
{
public:
    int Handled = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (++Handled == 1)
            throw std::runtime_error("a handler's fault");
        return true;
    }
};

TEST(CvnApplication, AnExceptionFromAHandlerStopsAtTheEventDispatch)
{
    ASSERT_NE(dynamic_cast<TCvnApplication*>(QCoreApplication::instance()), nullptr);
    TThrowingReceiver receiver;
    QEvent first(QEvent::User);
    bool handled = true;
    EXPECT_NO_THROW(handled = QCoreApplication::sendEvent(&receiver, &first));
    EXPECT_FALSE(handled) << "an event whose handler threw counts as not handled";
    EXPECT_EQ(receiver.Handled, 1);
    // The next event is handled as usual.
    QEvent second(QEvent::User);
    EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &second));
    EXPECT_EQ(receiver.Handled, 2);
}

} // namespace
} // namespace cvn
