// The program's application object: a handler that throws does not take the event loop (or the
// program) down with it; the exception stops at the event dispatch and later events are handled.
#include "app/uCvnApplication.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace cvn {
namespace {

TEST(CvnApplication, AnExceptionFromAHandlerStopsAtTheEventDispatch)
{
    ASSERT_NE(dynamic_cast<TCvnApplication*>(QCoreApplication::instance()), nullptr);
    QPushButton button(QStringLiteral("Throw"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] {
        if (++clicks == 1)
            throw std::runtime_error("a handler's fault");
    });
    EXPECT_NO_THROW(QTest::mouseClick(&button, Qt::LeftButton));
    EXPECT_EQ(clicks, 1);
    // The button is not left pressed or the loop stuck: the next click is handled as usual.
    EXPECT_NO_THROW(QTest::mouseClick(&button, Qt::LeftButton));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button.isDown());
}

} // namespace
} // namespace cvn
