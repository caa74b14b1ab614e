// The file and folder dialogs of the program and the conversion of what they give.

#include "pagekit/uFileDialogs.h"

#include "foundation/Fileman.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "platform/uDriveMap.h"
#include "platform/uWinFiles.h"

#include <QFileDialog>
#include <QFileInfo>

namespace cvn {

namespace {

/// The scripted dialog a check installed (main thread only); empty: the toolkit's.
TFileDialogHook& Hook()
{
    static TFileDialogHook hook;
    return hook;
}

QString ToolkitDialog(const TFileDialogRequest& r)
{
    QFileDialog dialog(r.Owner, r.Title);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    switch (r.Kind) {
    case TFileDialogKind::fdOpenFile:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case TFileDialogKind::fdSaveFile:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!r.ConfirmOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        break;
    case TFileDialogKind::fdFolder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!r.Filter.isEmpty() && r.Kind != TFileDialogKind::fdFolder)
        dialog.setNameFilters(r.Filter.split(QStringLiteral(";;")));
    if (!r.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(r.DefaultSuffix);
    if (!r.StartHostFolder.isEmpty())
        dialog.setDirectory(r.StartHostFolder);
    if (!r.StartName.isEmpty())
        dialog.selectFile(r.StartName);
    if (ExecDialogUsr(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

/// Where a dialog opens for a Windows path that may name a folder, a file, or a file yet to be made.
void StartOf(const QString& initialWinPath, TFileDialogRequest& r)
{
    if (initialWinPath.isEmpty())
        return;
    const QString host = WinPathToHostPath(initialWinPath);
    if (!host.isEmpty() && QFileInfo(host).isDir()) {
        r.StartHostFolder = host;
        return;
    }
    r.StartHostFolder = WinPathToHostPath(ExtractFileDirW(initialWinPath));
    if (r.Kind != TFileDialogKind::fdFolder)
        r.StartName = ExtractFileNameW(initialWinPath);
}

} // namespace

TFileDialogHook SetFileDialogHook(TFileDialogHook hook)
{
    TFileDialogHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool RunFileDialogW(TCvnServices& services, const TFileDialogRequest& request, QString& winPath)
{
    winPath.clear();
    const QString host = Hook() ? Hook()(request) : ToolkitDialog(request);
    if (host.isEmpty())
        return false;
    // The toolkit gives host paths; everything after this point takes Windows paths.
    QString why;
    if (!DialogPathToWinPath(QFileInfo(host).absoluteFilePath(), winPath, &why)) {
        TraceMsgW(QStringLiteral("A chosen path is refused: ") + why);
        procagent_MsgDlg(services, FormatWinW(LangM(services, 1500), {host}), MB_ICONERROR, 0);
        winPath.clear();
        return false;
    }
    return true;
}

bool ChooseSaveFileW(TCvnServices& services, QWidget* owner, const QString& title, const QString& initialWinPath,
                     const QString& filter, QString& winPath, bool confirmOverwrite, const QString& defaultSuffix)
{
    TFileDialogRequest r;
    r.Kind = TFileDialogKind::fdSaveFile;
    r.Owner = owner;
    r.Title = title;
    r.Filter = filter;
    r.DefaultSuffix = defaultSuffix;
    r.ConfirmOverwrite = confirmOverwrite;
    StartOf(initialWinPath, r);
    return RunFileDialogW(services, r, winPath);
}

bool ChooseOpenFileW(TCvnServices& services, QWidget* owner, const QString& title, const QString& initialWinPath,
                     const QString& filter, QString& winPath, const QString& defaultSuffix)
{
    TFileDialogRequest r;
    r.Kind = TFileDialogKind::fdOpenFile;
    r.Owner = owner;
    r.Title = title;
    r.Filter = filter;
    r.DefaultSuffix = defaultSuffix;
    StartOf(initialWinPath, r);
    return RunFileDialogW(services, r, winPath);
}

bool ChooseFolderW(TCvnServices& services, QWidget* owner, const QString& title, const QString& initialWinFolder,
                   QString& winPath)
{
    TFileDialogRequest r;
    r.Kind = TFileDialogKind::fdFolder;
    r.Owner = owner;
    r.Title = title;
    StartOf(initialWinFolder, r);
    return RunFileDialogW(services, r, winPath);
}

} // namespace cvn
