#pragma once
// Finds and loads the plug-in libraries of one host folder ("*64.dll"), refusing every
// file that someone other than the user or root could have placed or changed.
//
// A file is loaded only when it is a regular file (a symbolic link, folder, pipe or device is
// refused) owned by the user or root and not writable by group or others, in a folder owned by the
// user or root and not writable by group or others. The checks are made on the opened file and
// the library is loaded from that same open file, so the file cannot be swapped between the check
// and the load. A loaded library that does not export "GetHandlersCount" is unloaded at once.
// Nothing here calls into a plug-in: its code runs only through the handlers that bind it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

/// One loaded plug-in library, or a stand-in for one in tests.
class TPlugModule
{
public:
    virtual ~TPlugModule() = default;
    /// The address of the exported name; null when the library does not export it.
    virtual void* Symbol(const char* name) const = 0;
    /// The host path the library was loaded from.
    virtual QString HostPath() const = 0;
};

/// What became of one file matching the pattern.
enum class TPlugFileVerdict : std::uint8_t
{
    pfLoaded = 0,      ///< loaded; it exports "GetHandlersCount"
    pfRefused = 1,     ///< not loaded: ownership, permissions or file type (Reason says which)
    pfNotLoadable = 2, ///< passed the checks but is not a library the host can load
    pfNoHandlers = 3,  ///< loaded, no "GetHandlersCount": unloaded again
};

/// One line of the loader's account of a folder.
struct TPlugFileReport
{
    QString FileName; ///< the name in the folder
    TPlugFileVerdict Verdict = TPlugFileVerdict::pfRefused;
    QString Reason; ///< why it was not loaded; empty when loaded
};

/// The names in `hostFolder` that match "*64.dll" in any case (hidden ones too), sorted
/// case-insensitively. Folders are left out; anything else that matches is listed, to be judged.
QStringList ListPlugFiles(const QString& hostFolder);

/// Loads every acceptable plug-in of `hostFolder` in ListPlugFiles order. `reports` (may be null)
/// receives one line per matching file, loaded or not. An unsafe folder refuses every file.
std::vector<std::unique_ptr<TPlugModule>> LoadPlugModules(const QString& hostFolder,
                                                          std::vector<TPlugFileReport>* reports);

/// One text that changes whenever a file that LoadPlugModules would try to load is added, removed,
/// replaced or changed (name, device, inode, size, change and modification times). Refused files
/// are left out. Empty when the folder is unsafe or holds no acceptable file. Reads no file's
/// contents and loads nothing.
QString PlugFolderStamp(const QString& hostFolder);

/// The acceptable files of `hostFolder` (those PlugFolderStamp covers), by name; reads nothing.
QStringList AcceptablePlugFiles(const QString& hostFolder);

} // namespace cvn
