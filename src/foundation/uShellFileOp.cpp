/*
 * Carries out copy, move, rename and delete on semicolon-separated path lists, using Win32 file
 * calls and message boxes in the manner of the shell's file operation. ShellFileOperationW builds
 * a TOperation, which copies the process-wide progress hook under g_hookLock. Run splits and
 * expands the sources (wildcards count only in the last part), asks once before a delete, pairs
 * each item with its target and hands it to DeleteItem or TransferItem. Failures are reported per
 * item through Fail and the operation goes on; a Cancel from the user or a false answer from the
 * hook stops it. ShellFileOpFlags, ShellFileOpCode and ShellFileOpList turn options, the operation
 * and lists into numeric and NUL-separated forms.
 */
#include "foundation/uShellFileOp.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "platform/uWinFiles.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>

namespace cvn {

namespace {

// Entry i is the flag ShellFileOpFlags sets for option bit i; the 15 entries match that function's
// loop bound.
constexpr std::uint32_t kFlagOfBit[15] = {64, 2, 128, 1, 16, 512, 8192, 2048, 1024, 4096, 8, 4, 256, 32, 16384};

// Guards g_progressHook between SetShellFileOpProgressHook and the TOperation constructor, which
// takes a copy, so a running operation keeps the hook it started with.
std::mutex g_hookLock;
TShellFileOpProgressHook g_progressHook;

struct TSource
{
    // A full path without a trailing backslash; folder is decided when the sources are expanded.
    QString path;
    bool folder = false;
};

// Only the name part is checked, so a * or ? in a folder part sends the path to the exact-path
// branch of ExpandSources.
bool HasWildcard(const QString& path)
{
    const QString name = ExtractFileNameW(path);
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

bool IsFolder(const QString& path)
{
    const DWORD attrs = GetFileAttributesW(path);
    // A missing path counts as not a folder.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const QString& path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Items are trimmed and lose one pair of surrounding quotes, and empty items are dropped: ` "C:\a
// b";;C:\c ` gives "C:\a b" and "C:\c".
QStringList SplitList(const QString& list)
{
    QStringList result;
    for (QString item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
            item = item.mid(1, item.size() - 2);
        if (!item.isEmpty())
            result << item;
    }
    return result;
}

/// "name - Copy.ext", then "name - Copy (2).ext", ... until the name is free.
QString CollisionName(const QString& target)
{
    const QString folder = ExtractFilePathW(target);
    const QString name = ExtractFileNameW(target);
    // A folder keeps its whole name as stem, and a leading dot (index 0) does not start an
    // extension. "D:\x\report.txt" gives "D:\x\report - Copy.txt", then "report - Copy (2).txt";
    // ".profile" gives ".profile - Copy". The loop ends only when it finds a free name.
    const qsizetype dot = IsFolder(target) ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate =
            folder + stem + (n == 1 ? QStringLiteral(" - Copy") : QStringLiteral(" - Copy (%1)").arg(n)) + ext;
        if (!Exists(candidate))
            return candidate;
    }
}

/// Copies a folder tree; links inside are not followed (their targets are not copied).
bool CopyTree(const QString& source, const QString& target)
{
    if (!ForceDirectoriesW(target))
        return false;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(IncludeTrailingBackslashW(source) + QStringLiteral("*"), &data);
    // A folder with no entries at all makes FindFirstFileW fail with ERROR_FILE_NOT_FOUND, and
    // that counts as a successful copy of an empty folder.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == DWORD(ERROR_FILE_NOT_FOUND);
    bool ok = true;
    do {
        if (data.cFileName == QLatin1String(".") || data.cFileName == QLatin1String(".."))
            continue;
        const QString from = IncludeTrailingBackslashW(source) + data.cFileName;
        const QString to = IncludeTrailingBackslashW(target) + data.cFileName;
        // Reparse points are neither followed nor recreated in the target.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        // Existing target files are overwritten. The first failure ends the walk and becomes the
        // result.
        ok = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyTree(from, to) : CopyFileW(from, to, false);
    } while (ok && FindNextFileW(find, &data));
    FindClose(find);
    return ok;
}

// Holds the state of one operation: any Fail clears m_ok, and a stop from the hook or a refusal by
// the user sets m_aborted.
class TOperation
{
public:
    TOperation(TWindowHandle owner, TShellFileOp op, TShellFileOpOptions options, const QString& title)
        : m_owner(owner), m_op(op), m_options(options), m_title(title)
    {
        std::lock_guard guard(g_hookLock);
        m_hook = g_progressHook;
    }

    bool Run(const QString& sources, const QString& targets, bool& aborted);

private:
    bool Has(TShellFileOpOption o) const { return m_options.Has(o); }
    bool Ask(const QString& text) const
    {
        // With fooNoConfirmation every question is answered yes without showing a box.
        if (Has(TShellFileOpOption::fooNoConfirmation))
            return true;
        return MsgBoxW(m_owner, text, QStringLiteral("Confirm"), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void Fail(const QString& what, const QString& path)
    {
        m_ok = false;
        // The error code is read first, before any message box can change it. m_ok falls even when
        // fooNoErrorUI hides the message.
        const DWORD error = GetLastError();
        if (Has(TShellFileOpOption::fooNoErrorUI))
            return;
        QString text = QStringLiteral("Cannot %1 \"%2\".").arg(what, path);
        const QString reason = SysErrorMessageW(error).trimmed();
        if (!reason.isEmpty())
            text += QStringLiteral("\r\n") + reason;
        MsgBoxW(m_owner, text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
    bool Progress(const QString& current, int done, int total, bool finished = false)
    {
        // Without a hook, or with fooSilent, nothing is reported and the operation goes on.
        // Otherwise the hook's answer decides, and false means stop. fooSimpleProgress passes only
        // the title; otherwise only the current path is passed.
        if (!m_hook || Has(TShellFileOpOption::fooSilent))
            return true;
        TShellFileOpProgress p;
        const bool simple = Has(TShellFileOpOption::fooSimpleProgress);
        p.Title = simple ? m_title : QString();
        p.Current = simple ? QString() : current;
        p.Done = done;
        p.Total = total;
        p.Finished = finished;
        m_finished = m_finished || finished;
        m_progressShown = true;
        return m_hook(p);
    }
    bool ExpandSources(const QStringList& list, std::vector<TSource>& out);
    bool DeleteItem(const TSource& source);
    bool TransferItem(const TSource& source, QString target);

    TWindowHandle m_owner;
    TShellFileOp m_op;
    TShellFileOpOptions m_options;
    QString m_title;
    TShellFileOpProgressHook m_hook;
    bool m_progressShown = false; ///< the hook was called: it hears of the end too
    bool m_finished = false;
    bool m_ok = true;
    bool m_aborted = false;
    bool m_cancelled = false; ///< the user chose Cancel: no further item
};

bool TOperation::ExpandSources(const QStringList& list, std::vector<TSource>& out)
{
    for (const QString& raw : list) {
        const QString path = GetFullPathNameW(raw);
        // Each bad entry is reported and skipped, so the function returns true in every case and
        // only the items collected in out matter.
        if (path.isEmpty()) {
            SetLastError(ERROR_INVALID_NAME);
            Fail(QStringLiteral("find"), raw);
            continue;
        }
        if (!HasWildcard(path)) {
            if (!Exists(path)) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                Fail(QStringLiteral("find"), path);
                continue;
            }
            out.push_back({ExcludeTrailingBackslashW(path), IsFolder(path)});
            continue;
        }
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(path, &data);
        if (find == INVALID_HANDLE_VALUE)
            continue; // a mask that matches nothing is nothing to do
        const QString folder = ExtractFilePathW(path);
        do {
            if (data.cFileName == QLatin1String(".") || data.cFileName == QLatin1String(".."))
                continue;
            const bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            // fooFilesOnly drops folders only among wildcard matches; a folder named exactly is
            // kept.
            if (isFolder && Has(TShellFileOpOption::fooFilesOnly))
                continue;
            out.push_back({folder + data.cFileName, isFolder});
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return true;
}

bool TOperation::DeleteItem(const TSource& source)
{
    if (Has(TShellFileOpOption::fooAllowUndo)) {
        // The recycle bin of the item's drive: the item keeps its name with the time of deletion.
        const QString bin = ExtractFileDriveW(source.path) + QStringLiteral("$Recycle.Bin\\");
        if (!ForceDirectoriesW(bin)) {
            Fail(QStringLiteral("delete"), source.path);
            return false;
        }
        // For example, "C:\t\a.txt" deleted at 1234 ms gives "C:\$Recycle.Bin\a.txt.1234"; if that
        // name is taken, the " - Copy" name is used instead.
        QString target = bin + ExtractFileNameW(source.path) + QLatin1Char('.') +
                         QString::number(QDateTime::currentMSecsSinceEpoch());
        if (Exists(target))
            target = CollisionName(target);
        if (!MoveFileExW(source.path, target, MOVEFILE_COPY_ALLOWED)) {
            Fail(QStringLiteral("delete"), source.path);
            return false;
        }
        return true;
    }
    // Without fooAllowUndo the item is removed for good, a folder together with its contents.
    const bool done = source.folder ? DeleteFolderW(source.path, true) : DeleteFileW(source.path);
    if (!done)
        Fail(QStringLiteral("delete"), source.path);
    return done;
}

bool TOperation::TransferItem(const TSource& source, QString target)
{
    const QString verb = m_op == TShellFileOp::sfoCopy   ? QStringLiteral("copy")
                         : m_op == TShellFileOp::sfoMove ? QStringLiteral("move")
                                                         : QStringLiteral("rename");
    // Moving or renaming an item onto itself (compared case-insensitively) does nothing. Copying
    // an item onto itself reaches the collision branch below and gets a " - Copy" name.
    if (target.compare(source.path, Qt::CaseInsensitive) == 0 && m_op != TShellFileOp::sfoCopy)
        return true;
    bool replace = false;
    if (Exists(target)) {
        if (Has(TShellFileOpOption::fooRenameOnCollision) || target.compare(source.path, Qt::CaseInsensitive) == 0) {
            target = CollisionName(target);
        } else if (m_op == TShellFileOp::sfoRename || IsFolder(target) != source.folder) {
            SetLastError(ERROR_ALREADY_EXISTS);
            Fail(verb, source.path);
            return false;
        } else if (source.folder) {
            // Folders merge into the existing one, as the shell does after its question.
            if (!Ask(QStringLiteral("This folder already contains a folder named \"%1\". Merge them?")
                         .arg(ExtractFileNameW(target)))) {
                m_aborted = true;
                return false;
            }
        } else if (Has(TShellFileOpOption::fooNoConfirmation)) {
            replace = true;
        } else {
            const int answer =
                MsgBoxW(m_owner, QStringLiteral("The file \"%1\" already exists. Replace it?").arg(target),
                        QStringLiteral("Confirm"), MB_YESNOCANCEL | MB_ICONQUESTION);
            // No skips only this item, and later items still run. Cancel also sets m_cancelled,
            // which ends Run's loop.
            if (answer != IDYES) {
                m_aborted = true;
                if (answer == IDCANCEL)
                    m_cancelled = true;
                return false;
            }
            replace = true;
        }
    }
    const QString folder = ExtractFilePathW(target);
    // A missing parent folder is created after the user agrees, or directly with
    // fooNoConfirmMkDir.
    if (!folder.isEmpty() && !IsFolder(folder)) {
        const bool make =
            Has(TShellFileOpOption::fooNoConfirmMkDir) ||
            Ask(QStringLiteral("The folder \"%1\" does not exist. Do you want to create it?").arg(folder));
        if (!make) {
            m_aborted = true;
            return false;
        }
        if (!ForceDirectoriesW(folder)) {
            Fail(verb, source.path);
            return false;
        }
    }
    bool done;
    // A folder moved onto an existing folder is merged by copying it and then deleting the source.
    // Other moves may cross volumes through MOVEFILE_COPY_ALLOWED.
    if (m_op == TShellFileOp::sfoCopy)
        done = source.folder ? CopyTree(source.path, target) : CopyFileW(source.path, target, !replace);
    else if (source.folder && IsFolder(target))
        done = CopyTree(source.path, target) && DeleteFolderW(source.path, true);
    else
        done = MoveFileExW(source.path, target, MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
    if (!done)
        Fail(verb, source.path);
    return done;
}

bool TOperation::Run(const QString& sources, const QString& targets, bool& aborted)
{
    std::vector<TSource> items;
    // ExpandSources reports its own failures, so its result is not checked.
    ExpandSources(SplitList(sources), items);
    const QStringList targetList = SplitList(targets);
    const int total = int(items.size());
    int done = 0;

    // A delete asks once for all items, not once per item, and a refusal returns before any
    // progress is shown.
    if (m_op == TShellFileOp::sfoDelete && !items.empty()) {
        const QString question = items.size() == 1
                                     ? QStringLiteral("Are you sure you want to delete \"%1\"?").arg(items[0].path)
                                     : QStringLiteral("Are you sure you want to delete these %1 items?").arg(total);
        if (!Ask(question)) {
            aborted = true;
            return false;
        }
    }
    const bool multi = Has(TShellFileOpOption::fooMultiDestFiles);
    // Every operation except delete needs a target; with fooMultiDestFiles it needs one per item,
    // and target i goes with item i.
    if (m_op != TShellFileOp::sfoDelete && (targetList.isEmpty() || (multi && targetList.size() < total))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (!items.empty())
            Fail(QStringLiteral("find the target of"), items[0].path);
        m_ok = false;
    } else {
        for (int i = 0; i < total && !m_cancelled; ++i) {
            const TSource& item = items[std::size_t(i)];
            // done records the index reached, for the closing progress call after a stop.
            done = i;
            if (!Progress(item.path, i, total)) {
                m_aborted = true;
                break;
            }
            if (m_op == TShellFileOp::sfoDelete) {
                DeleteItem(item);
                continue;
            }
            const QString rawTarget = multi ? targetList[i] : targetList[0];
            QString target = GetFullPathNameW(rawTarget);
            // A rename target without a backslash stays in the item's own folder.
            if (m_op == TShellFileOp::sfoRename) {
                if (!rawTarget.contains(QLatin1Char('\\')))
                    target = ExtractFilePathW(item.path) + rawTarget;
            } else if (!multi && (IsFolder(target) || total > 1 || rawTarget.endsWith(QLatin1Char('\\')))) {
                target = IncludeTrailingBackslashW(target) + ExtractFileNameW(item.path);
            }
            // The outcome is recorded in m_ok and m_aborted; the loop goes on unless the user
            // cancelled.
            TransferItem(item, ExcludeTrailingBackslashW(target));
        }
        if (!m_aborted && !Progress(QString(), total, total, true))
            m_aborted = true;
    }
    // A cancelled or failed operation ends its progress too (a window of it closes).
    if (m_progressShown && !m_finished)
        (void)Progress(QString(), done, total, true);
    if (items.empty() && m_ok)
        m_ok = false; // nothing to work on is no success
    aborted = m_aborted;
    // True only when every item went through and nothing was refused or stopped.
    return m_ok && !m_aborted;
}

} // namespace

std::uint32_t ShellFileOpFlags(TShellFileOpOptions options)
{
    std::uint32_t flags = 0;
    // Bits above 14 of the option word are ignored.
    for (unsigned bit = 0; bit < 15; ++bit)
        if (options.Word() & (1u << bit))
            flags |= kFlagOfBit[bit];
    return flags;
}

std::uint32_t ShellFileOpCode(TShellFileOp op)
{
    // Any value outside the four operations gives 0.
    switch (op) {
    case TShellFileOp::sfoCopy:
        return 2;
    case TShellFileOp::sfoDelete:
        return 3;
    case TShellFileOp::sfoMove:
        return 1;
    case TShellFileOp::sfoRename:
        return 4;
    }
    return 0;
}

QString ShellFileOpList(const QString& list)
{
    // An empty list stays empty instead of becoming a lone pair of NULs; "a;b" gives "a\0b\0\0".
    if (list.isEmpty())
        return {};
    QString result = list;
    result.replace(QLatin1Char(';'), QChar(0));
    result += QChar(0);
    result += QChar(0);
    return result;
}

TShellFileOpProgressHook SetShellFileOpProgressHook(TShellFileOpProgressHook hook)
{
    std::lock_guard guard(g_hookLock);
    // Returns the previous hook; operations already running keep the copy they took.
    std::swap(g_progressHook, hook);
    return hook;
}

bool ShellFileOperationW(TWindowHandle owner, TShellFileOp op, TShellFileOpOptions options, const QString& sources,
                         const QString& targets, const QString& progressTitle, bool& aborted)
{
    // aborted is cleared first, so it reflects only this call.
    aborted = false;
    TOperation operation(owner, op, options, progressTitle);
    return operation.Run(sources, targets, aborted);
}

} // namespace cvn
