#pragma once
// Files for tests: read one back, write one in a single step, find the cvn-dev driver.

#include <QByteArray>
#include <QString>

namespace cvn::test {

/// The file's bytes; empty when it cannot be opened.
QByteArray ReadAll(const QString& path);
/// The file's bytes; "<missing>" when it cannot be opened, so that a comparison names the cause.
QByteArray HostRead(const QString& path);
/// Writes (or truncates and rewrites) the file; a failure fails the test.
void WriteAll(const QString& path, const QByteArray& bytes);
/// The cvn-dev driver of this build (bin/ of the build folder, seen from a test program).
QString DriverPath();

} // namespace cvn::test
