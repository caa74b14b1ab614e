#pragma once
// Where the tests leave their pictures for a look: the folder CVN_TEST_PNG_DIR names, else one in the
// temporary folder; never the current folder, which may be the source tree.

#include <QDir>
#include <QString>

namespace cvn::test {

/// The folder of the tests' pictures, made when missing.
inline QString TestPictureFolder()
{
    QString dir = qEnvironmentVariable("CVN_TEST_PNG_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/cvn-test-png");
    QDir().mkpath(dir);
    return dir;
}

/// The path of the picture `name` (a file name, no folder) in `TestPictureFolder`.
inline QString TestPicturePath(const QString& name)
{
    return TestPictureFolder() + QLatin1Char('/') + name;
}

} // namespace cvn::test
