#pragma once
// The program's file and folder dialogs: the toolkit's dialog (or, in tests, a scripted one that
// answers as the toolkit's does, with a host path), then the file layer turns the chosen host path
// into the machine's Windows path. A path that lies on no drive of the machine is refused with a
// message naming it, so a host path never reaches a Windows-path call. Main thread only.

#include <QString>

#include <functional>

class QWidget;

namespace cvn {

class TCvnServices;

/// What a dialog asks for.
enum class TFileDialogKind : int
{
    fdOpenFile = 0, ///< an existing file
    fdSaveFile = 1, ///< a file to write (it may exist)
    fdFolder = 2,   ///< an existing folder
};

/// One showing of a file or folder dialog, as the toolkit gets it (host paths).
struct TFileDialogRequest
{
    TFileDialogKind Kind = TFileDialogKind::fdOpenFile;
    QWidget* Owner = nullptr;
    QString Title;
    QString StartHostFolder; ///< the host folder it opens in; empty: the toolkit's choice
    QString StartName;       ///< the file name it proposes; empty: none
    QString Filter;          ///< toolkit filter, e.g. "Text Files (*.txt);;Any Files (*)"
    QString DefaultSuffix;   ///< added to a name typed without one (no dot); empty: none
    bool ConfirmOverwrite = false;
};

/// A scripted dialog: returns the host path chosen (absolute, as the toolkit's dialogs give it), or
/// an empty text for Cancel.
using TFileDialogHook = std::function<QString(const TFileDialogRequest&)>;
/// Installs the scripted dialog for every later showing (null: the toolkit's); returns the one before.
TFileDialogHook SetFileDialogHook(TFileDialogHook hook);

/// A scripted dialog for the life of the object.
class TScopedFileDialogHook
{
public:
    explicit TScopedFileDialogHook(TFileDialogHook hook) : m_previous(SetFileDialogHook(std::move(hook))) {}
    ~TScopedFileDialogHook() { SetFileDialogHook(std::move(m_previous)); }
    TScopedFileDialogHook(const TScopedFileDialogHook&) = delete;
    TScopedFileDialogHook& operator=(const TScopedFileDialogHook&) = delete;

private:
    TFileDialogHook m_previous;
};

/// Shows the dialog and gives the chosen path as a Windows path of the machine. False for Cancel,
/// and for a path on no drive of the machine (the user is then told, through the message service,
/// and `winPath` stays empty).
[[nodiscard]] bool RunFileDialogW(TCvnServices& services, const TFileDialogRequest& request, QString& winPath);

/// A file to write, starting at `initialWinPath` (a file or a folder, Windows path; it may not exist).
[[nodiscard]] bool ChooseSaveFileW(TCvnServices& services, QWidget* owner, const QString& title,
                                   const QString& initialWinPath, const QString& filter, QString& winPath,
                                   bool confirmOverwrite = false, const QString& defaultSuffix = QString());
/// An existing file, starting at `initialWinPath` (a file or a folder).
[[nodiscard]] bool ChooseOpenFileW(TCvnServices& services, QWidget* owner, const QString& title,
                                   const QString& initialWinPath, const QString& filter, QString& winPath,
                                   const QString& defaultSuffix = QString());
/// An existing folder, starting at `initialWinFolder`.
[[nodiscard]] bool ChooseFolderW(TCvnServices& services, QWidget* owner, const QString& title,
                                 const QString& initialWinFolder, QString& winPath);

} // namespace cvn
