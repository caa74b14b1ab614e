#include "foundation/uUndoRestore.h"

#include "foundation/Fileman.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uStrTools.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

/// A file's encoding as far as the date lines care.
enum class TLineCoding : std::uint8_t
{
    lcNone = 0,   ///< left alone
    lcAnsi = 1,   ///< 8-bit: no mark, no zero byte
    lcUtf16Le = 2 ///< UTF-16 little-endian with its mark
};

TLineCoding CodingOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return TLineCoding::lcUtf16Le;
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF") || bytes.contains('\0'))
        return TLineCoding::lcNone;
    return TLineCoding::lcAnsi;
}

/// One line of a file: where it starts and ends (before its line break), in code units.
struct TLineSpan
{
    qsizetype start;
    qsizetype end;
    qsizetype next; ///< the start of the following line
};

/// The code unit at `i` (a byte, or a UTF-16LE unit).
char16_t UnitAt(const QByteArray& bytes, TLineCoding coding, qsizetype i)
{
    if (coding == TLineCoding::lcAnsi)
        return char16_t(std::uint8_t(bytes[i]));
    return char16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
}

qsizetype UnitCount(const QByteArray& bytes, TLineCoding coding)
{
    return coding == TLineCoding::lcAnsi ? bytes.size() : bytes.size() / 2;
}

/// The lines split at CR, LF or CR LF; a last line break does not start an empty line.
std::vector<TLineSpan> SplitLines(const QByteArray& bytes, TLineCoding coding)
{
    std::vector<TLineSpan> lines;
    const qsizetype n = UnitCount(bytes, coding);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = UnitAt(bytes, coding, i);
        if (c != u'\r' && c != u'\n')
            continue;
        qsizetype next = i + 1;
        if (c == u'\r' && next < n && UnitAt(bytes, coding, next) == u'\n')
            ++next;
        lines.push_back({start, i, next});
        start = next;
        i = next - 1;
    }
    if (start < n)
        lines.push_back({start, n, n});
    return lines;
}

bool LineStartsWith(const QByteArray& bytes, TLineCoding coding, const TLineSpan& line, QStringView prefix)
{
    if (line.end - line.start < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (UnitAt(bytes, coding, line.start + i) != prefix[i].unicode())
            return false;
    return true;
}

/// ASCII text in the file's units.
QByteArray Encode(const QString& text, TLineCoding coding)
{
    if (coding == TLineCoding::lcAnsi)
        return text.toLatin1();
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString LocalText(double dateTime)
{
    return QLocale::system().toString(FromDayNumber(dateTime), QLocale::ShortFormat);
}

} // namespace

QString RB_DateTimeToText(double DateTime)
{
    return FromDayNumber(DateTime).toString(DateFormat);
}

bool RB_TextToDateTime(const QString& Text, double& DateTime)
{
    DateTime = 0;
    const QString t = Text.trimmed();
    QDateTime dt = QDateTime::fromString(t, DateFormat);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(t, QLocale::LongFormat);
    if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
        return false;
    DateTime = ToDayNumber(dt);
    return true;
}

bool RB_WriteRestoreDateToRegFile(const QString& Folder, const QString& FileName, double RestoreTime, QString* Error)
{
    if (Folder.isEmpty())
        return Fail(Error, QStringLiteral("no undo folder"));
    const QString path = PathJoinW(Folder, FileName);
    const QString host = WinPathToHostPath(path);
    if (host.isEmpty())
        return Fail(Error, QStringLiteral("%1: the file does not exist").arg(path));
    double created = 0;
    if (!GetFileCreationTimeW(path, true, &created) && !GetFileLastWriteTimeW(path, true, &created))
        created = RestoreTime;
    // The undo file itself is read and replaced without following a link at its name (a link there
    // would make the date lines land in a file outside the undo folder) and never waited on.
    const QFileInfo hostInfo(host);
    QString why;
    const TSafeFolder folder = TSafeFolder::Open(hostInfo.absolutePath(), &why);
    QByteArray bytes;
    if (!folder.IsOpen() || !folder.Read(hostInfo.fileName(), kMaxRegFileBytes, &bytes, &why))
        return Fail(Error, QStringLiteral("%1: cannot be read (%2)").arg(path, why));
    const TLineCoding coding = CodingOf(bytes);
    if (coding == TLineCoding::lcNone)
        return Fail(Error, QStringLiteral("%1: only 8-bit and UTF-16LE files get date lines").arg(path));
    const std::vector<TLineSpan> lines = SplitLines(bytes, coding);
    if (lines.size() < 3)
        return Fail(Error, QStringLiteral("%1: fewer than 3 lines").arg(path));
    bool hasCreated = false;
    for (const TLineSpan& l : lines)
        if (LineStartsWith(bytes, coding, l, RB_CreatedPrefix) ||
            LineStartsWith(bytes, coding, l, RB_LegacyCreatedPrefix)) {
            hasCreated = true;
            break;
        }
    // The new lines end the way the header line ends.
    QString eol;
    for (qsizetype i = lines[0].end; i < lines[0].next; ++i)
        eol += QChar(UnitAt(bytes, coding, i));
    QString insert;
    qsizetype at = lines[1].start;
    if (!hasCreated)
        insert = QString::fromUtf16(RB_CreatedPrefix) + RB_DateTimeToText(created) + eol;
    else
        at = lines[2].start;
    insert += QString::fromUtf16(RB_RestoredPrefix) + RB_DateTimeToText(RestoreTime) + eol;
    const qsizetype byteAt = coding == TLineCoding::lcAnsi ? at : at * 2;
    bytes.insert(byteAt, Encode(insert, coding));
    if (!folder.Write(hostInfo.fileName(), bytes, &why))
        return Fail(Error, QStringLiteral("%1: cannot be written (%2)").arg(path, why));
    return true;
}

void RB_ReadDatesFromRegFileW(const QString& Path, double& Created, double& Restored, QString& CreatedText,
                              QString& RestoredText)
{
    Created = 0;
    Restored = 0;
    CreatedText.clear();
    RestoredText.clear();
    const QString host = WinPathToHostPath(Path);
    if (host.isEmpty())
        return;
    // Only a regular file is read: a pipe or a device put in an undo file's place would never answer.
    const int fd = ::open(QFile::encodeName(host).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QByteArray head = f.read(400);
    TLineCoding coding = CodingOf(head.left(3));
    if (coding == TLineCoding::lcAnsi && head.left(200).contains('\0'))
        coding = TLineCoding::lcNone;
    if (coding == TLineCoding::lcNone)
        return;
    const QByteArray bytes = coding == TLineCoding::lcAnsi ? head.left(200) : head;
    for (const TLineSpan& l : SplitLines(bytes, coding)) {
        if (!RestoredText.isEmpty() && !CreatedText.isEmpty())
            break;
        QString line;
        for (qsizetype i = l.start; i < l.end; ++i)
            line += QChar(UnitAt(bytes, coding, i));
        auto take = [&line](const char16_t* prefix, const char16_t* legacy, double& date, QString& text) {
            if (!text.isEmpty())
                return;
            const QString p = QString::fromUtf16(prefix);
            if (line.startsWith(p)) {
                if (RB_TextToDateTime(line.mid(p.size()), date))
                    text = LocalText(date);
                else
                    date = 0;
            }
            const QString lp = QString::fromUtf16(legacy);
            if (text.isEmpty() && line.startsWith(lp))
                text = line.mid(lp.size());
        };
        take(RB_RestoredPrefix, RB_LegacyRestoredPrefix, Restored, RestoredText);
        take(RB_CreatedPrefix, RB_LegacyCreatedPrefix, Created, CreatedText);
    }
}

QStringList RB_RemoveDeadUndoTemporaries(const QString& Folder)
{
    const QString host = Folder.isEmpty() ? QString() : WinPathToHostPath(ExcludeTrailingBackslashW(Folder));
    return host.isEmpty() ? QStringList() : RB_RemoveDeadUndoTemporaries(TSafeFolder::Open(host));
}

QStringList RB_RemoveDeadUndoTemporaries(const TSafeFolder& Folder)
{
    // Only the temporary files of undo files: each undo file has a name of its own, so no later write
    // of that name would sweep them.
    const QStringList names = Folder.TemporaryOwners(RB_IsUndoFileName);
    return names.isEmpty() ? QStringList() : Folder.RemoveTemporaries(names, {}, kDeadTemporarySeconds);
}

std::vector<TRegFileData> RB_ReadUndoFiles(const QString& Folder)
{
    std::vector<TRegFileData> rows;
    if (Folder.isEmpty())
        return rows;
    (void)RB_RemoveDeadUndoTemporaries(Folder);
    (void)EnumFilesRecursiveW(
        false, true, false, Folder, QStringLiteral("*.reg"),
        [&rows](const QString& path, void*) {
            TRegFileData row;
            row.FileName = path;
            RB_ReadDatesFromRegFileW(path, row.Created, row.Restored, row.CreatedText, row.RestoredText);
            if (row.Created == 0 && !row.CreatedText.isEmpty() &&
                !TryStrToDecimalA(row.CreatedText.toLatin1(), row.Created))
                row.Created = 0;
            double fileTime = 0;
            if (row.Created == 0 && GetFileCreationTimeW(path, true, &fileTime)) {
                row.Created = fileTime;
                row.CreatedText = LocalText(fileTime);
            }
            if (row.Restored == 0 && !row.RestoredText.isEmpty() &&
                !TryStrToDecimalA(row.RestoredText.toLatin1(), row.Restored))
                row.Restored = 0;
            row.FileSize = GetFileSizeW(path);
            rows.push_back(std::move(row));
            return true;
        },
        nullptr);
    return rows;
}

bool RB_DeleteUndoFiles(const QString& Folder, const QStringList& Names, QStringList& Failed)
{
    Failed.clear();
    for (const QString& name : Names) {
        const QString path = PathJoinW(Folder, name);
        if (Folder.isEmpty() || name.isEmpty())
            Failed << QStringLiteral("%1: no file name").arg(path);
        else if (!FileDeleteW(path))
            Failed << QStringLiteral("%1: %2").arg(path, SysErrorMessageW(GetLastError()).trimmed());
    }
    return Failed.isEmpty();
}

bool RB_IsUndoFileName(const QString& Name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}_\\d{2}_\\d{2}_\\d{6}\\.reg$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(Name).hasMatch();
}

TUndoFileCheck RB_CheckUndoFile(const QString& Path)
{
    TUndoFileCheck check;
    check.UndoFileName = RB_IsUndoFileName(ExtractFileNameW(Path));
    const QString host = WinPathToHostPath(Path);
    if (!host.isEmpty()) {
        const QFileInfo info(host);
        check.OwnFile = info.isFile() && !info.isSymLink() && info.ownerId() == uint(::geteuid());
    }
    return check;
}

namespace {

/// The counts of one question: keys are counted once each, however many blocks of the undo files
/// name them (a renamed value gives its key two blocks).
struct TRestoreCounter
{
    std::vector<TRestoreRootCount> counts;
    std::unordered_set<const TRegTreeKey*> keys;

    TRestoreRootCount& CountFor(const TRegTreeKey& key)
    {
        const QString root = key.RootName();
        for (TRestoreRootCount& c : counts)
            if (c.RootName == root)
                return c;
        counts.push_back(TRestoreRootCount{root, 0, 0, 0});
        return counts.back();
    }

    void Item(const TRegTreeItem& item)
    {
        if (!item.Key || item.Key->RootHandle() == 0)
            return;
        TRestoreRootCount& c = CountFor(*item.Key);
        switch (item.Kind) {
        case TRegTreeItemKind::rtiKey:
            if (keys.insert(item.Key).second)
                ++c.Keys;
            break;
        case TRegTreeItemKind::rtiValue:
            ++c.Values;
            break;
        case TRegTreeItemKind::rtiDeleteKey:
        case TRegTreeItemKind::rtiDeleteValue:
            ++c.Deletions;
            break;
        }
    }

    void Key(const TRegTreeKey& key)
    {
        for (const TRegTreeItem& it : key.Items())
            Item(it);
        for (int i = 0; i < key.SubKeyCount(); ++i)
            Key(*key.SubKey(i));
    }
};

/// What a restore wrote and failed to write, counted as the question before it counts: a key once
/// however many blocks of the undo files name it (it counts as failed when any of them failed),
/// each value and each deletion.
void CountWritten(const TRegTreeApplyResult& result, int& written, int& failed)
{
    std::unordered_set<const TRegTreeKey*> keysFailed;
    std::unordered_set<const TRegTreeKey*> keysWritten;
    written = 0;
    failed = 0;
    for (const TRegTreeItem* item : result.FailedItems) {
        if (item->Kind == TRegTreeItemKind::rtiKey && item->Key)
            keysFailed.insert(item->Key);
        else
            ++failed;
    }
    for (const TRegTreeItem* item : result.AppliedItems) {
        if (item->Kind == TRegTreeItemKind::rtiKey && item->Key) {
            if (!keysFailed.contains(item->Key))
                keysWritten.insert(item->Key);
        } else {
            ++written;
        }
    }
    written += int(keysWritten.size());
    failed += int(keysFailed.size());
}

} // namespace

std::vector<TRestoreRootCount> RB_CountRestoreItems(const std::vector<TRestoreTarget>& Targets)
{
    TRestoreCounter counter;
    for (const TRestoreTarget& t : Targets) {
        if (t.Value)
            counter.Item(*t.Value);
        else if (t.Key)
            counter.Key(*t.Key);
    }
    return counter.counts;
}

bool RB_RestoreItems(TKeyloomHandler& Handler, const std::vector<TRestoreTarget>& Targets, const QStringList& Files,
                     double RestoreTime, TRestoreOutcome& Outcome, THiveListDll* HiveList,
                     const TRestoreHiveSteps* HiveSteps, const std::vector<int>& LeftOut)
{
    Outcome = TRestoreOutcome();
    Outcome.TargetDone.assign(Targets.size(), false);
    // Written on what the hive files hold now, not on an older reading of them.
    if (QString why; !RegRefreshMachine(&why))
        Outcome.Errors << QStringLiteral("the registry could not be read again: %1").arg(why);
    std::unique_ptr<THiveListDll> ownList;
    if (!HiveList) {
        ownList = std::make_unique<THiveListDll>(nullptr, true);
        HiveList = ownList.get();
    }
    // The other users' hives are loaded for the time of the writing, so that their keys under
    // HKEY_USERS can be written back too.
    const bool loaded =
        HiveSteps && HiveSteps->Load
            ? HiveSteps->Load()
            : !HiveList->ReadHivesToLoad() || HiveList->HivesToLoad().isEmpty() || HiveList->LoadUserHives(false);
    if (!loaded)
        Outcome.Errors << QStringLiteral("the users' hives could not all be loaded: %1").arg(HiveList->LastError());
    TRegTreeApplyResult result;
    for (std::size_t i = 0; i < Targets.size(); ++i) {
        const TRestoreTarget& t = Targets[i];
        if (result.Stopped || Handler.StopRequested()) {
            // What the stop left out counts against its file.
            result.Stopped = true;
            if (t.Value)
                ++result.FailedBySource[t.Value->Source];
            else if (t.Key)
                for (const TRegKeyTree::TOrderedItem& o : TRegKeyTree::ItemsInOrder(*t.Key))
                    ++result.FailedBySource[o.Item->Source];
            continue;
        }
        if (t.Value) {
            Outcome.TargetDone[i] = Handler.WriteValueToRegistry(t.Value, result);
        } else if (t.Key) {
            Outcome.TargetDone[i] = Handler.WriteKeyToRegistry(t.Key, result);
        }
    }
    Outcome.Stopped = result.Stopped;
    // A restore once reported is on disk, and every hive it changed is written in one save: all of
    // them are new or none is, whatever stops the program meanwhile.
    bool flushed = true;
    QString flushError;
    if (!TMachine::HasCurrent() || !TMachine::Current().Registry().Flush(&flushError)) {
        flushed = false;
        Outcome.Errors << QStringLiteral("the registry could not be written to disk: %1")
                              .arg(flushError.isEmpty() ? QStringLiteral("no machine is open") : flushError);
    }
    const bool unloaded = HiveSteps && HiveSteps->Unload
                              ? HiveSteps->Unload()
                              : HiveList->LoadedUserHives().isEmpty() || HiveList->UnloadUserHives(true, false);
    if (!unloaded)
        Outcome.Errors << QStringLiteral("the users' hives could not all be unloaded: %1").arg(HiveList->LastError());
    CountWritten(result, Outcome.Written, Outcome.Failed);
    // One line per item not written, a key once for all the blocks that name it, as it is counted.
    QStringList itemErrors;
    std::unordered_set<const TRegTreeKey*> keysTold;
    for (qsizetype i = 0; i < result.Errors.size(); ++i) {
        const TRegTreeItem* item =
            i < qsizetype(result.FailedItems.size()) ? result.FailedItems[std::size_t(i)] : nullptr;
        if (item && item->Kind == TRegTreeItemKind::rtiKey && item->Key && !keysTold.insert(item->Key).second)
            continue;
        itemErrors << WithSysErrorTextW(result.Errors[i]);
    }
    Outcome.Errors = itemErrors + Outcome.Errors;
    for (int source = 0; source < Files.size(); ++source) {
        const QString& file = Files[source];
        if (result.FailedBySource.value(source) > 0 || !flushed) {
            Outcome.NotStamped << QStringLiteral("%1: not every item was written").arg(file);
            continue;
        }
        if (result.AppliedBySource.value(source) == 0 || std::ranges::find(LeftOut, source) != LeftOut.end())
            continue;
        QString why;
        if (RB_WriteRestoreDateToRegFile(ExtractFilePathW(file), ExtractFileNameW(file), RestoreTime, &why))
            Outcome.Stamped << file;
        else
            Outcome.NotStamped << why;
    }
    return Outcome.Failed == 0 && !Outcome.Stopped && flushed && Outcome.NotStamped.isEmpty();
}

} // namespace cvn
