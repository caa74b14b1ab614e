#pragma once
// Files for tests: read one back, write one in a single step, find the cvn-dev driver.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace cvn::test {

/// The file's bytes; empty when it cannot be opened.
QByteArray ReadAll(const QString& path);
/// The file's bytes; "<missing>" when it cannot be opened, so that a comparison names the cause.
QByteArray HostRead(const QString& path);
/// Every entry below `root` by its path relative to it, for telling that nothing there changed: a link
/// as "link " and its target, a folder as "folder", anything else as its bytes (see `HostRead`). An entry
/// whose relative path starts with one of `skip` is left out, and never opened.
std::map<QString, QByteArray> TreeContents(const QString& root, const QStringList& skip = {});
/// Every entry below `root` by its path relative to it, sorted, none opened: for telling that nothing
/// was made or removed there. An entry whose relative path starts with one of `skip` is left out.
QStringList NamesBelow(const QString& root, const QStringList& skip = {});
/// Writes (or truncates and rewrites) the file; a failure fails the test.
void WriteAll(const QString& path, const QByteArray& bytes);
/// The cvn-dev driver of this build (bin/ of the build folder, seen from a test program).
QString DriverPath();

/// Plants a temporary file as the layer's writers leave it beside `fileName` in the host folder
/// `folder`, named "." + fileName + "." + `suffix` (six letters or digits). A live writer's (`live`)
/// is locked as long as the returned descriptor is open (the caller closes it); a dead writer's is
/// unlocked and was last written a minute ago (-1 is returned).
int PlantTemporary(const QString& folder, const QString& fileName, const QString& suffix, bool live);

} // namespace cvn::test
