// The GUI tests need a QApplication before any widget exists; they run on the offscreen platform.
#include "controls/uCvnStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Widgets are drawn with the program's own style, as in the program.
    cvn::InstallCvnStyle();
    QApplication::setApplicationName(QStringLiteral("Corvenna"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
