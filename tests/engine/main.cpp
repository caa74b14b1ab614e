// The engine's workers hand their events to the main thread, so these tests run with an
// application object in the main thread; waits in the tests pump its events.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
