// The shell tests need a QApplication before any widget exists; they run on the offscreen
// platform. No test reaches beyond the loopback address: proxies from the environment are dropped.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvenna"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
