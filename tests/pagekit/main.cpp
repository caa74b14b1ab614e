// The page kit's tests need a QApplication before any widget exists; they run on the offscreen
// platform, with a program folder of their own (the language file copied in), so nothing they do
// writes into the source tree. No test reaches beyond the loopback address: proxies from the
// environment are dropped.
#include "controls/uCvnStyle.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    QTemporaryDir programDir;
    const QString source = qEnvironmentVariable("CVN_SOURCE_DIR", QStringLiteral(CVN_TEST_SOURCE_DIR));
    QFile::copy(source + QStringLiteral("/data/english.lan"), programDir.filePath(QStringLiteral("english.lan")));
    qputenv("CVN_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Widgets are drawn with the program's own style, as in the program.
    cvn::InstallCvnStyle();
    QApplication::setApplicationName(QStringLiteral("Corvenna"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
