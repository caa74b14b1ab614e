#include "platform/uRenameJournal.h"

#include "platform/uBootFileChanges.h"
#include "platform/uHiveFile.h"
#include "platform/uHiveList.h"
#include "platform/uHiveList_Internal.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uSafeFolder.h"
#include "platform/uSafeName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

std::atomic<TJournalStepHook>& StepHook()
{
    static std::atomic<TJournalStepHook> hook{nullptr};
    return hook;
}

} // namespace

void SetJournalStepHook(TJournalStepHook hook) noexcept
{
    StepHook().store(hook);
}

void ReachJournalStep(const char* step)
{
    if (const TJournalStepHook hook = StepHook().load())
        hook(step);
}

namespace renames {

QByteArray DigestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TSettled Settle(const TLineState& now, const QByteArray& temp, const QByteArray& old, const QByteArray& made)
{
    using enum TSettled;
    if (now.targetDigest == made)
        return stMade;
    if (!now.tempThere)
        return now.targetDigest == old ? stLost : stMadeChangedSince;
    if (now.tempDigest != temp)
        return stRefused;
    return now.targetDigest == old ? stRename : stChangedFirst;
}

QByteArray TStoreLine::Text() const
{
    QByteArray line = folder + '\t' + temp + '\t' + name;
    if (digests)
        line += '\t' + tempDigest + '\t' + oldDigest + '\t' + newDigest;
    return line + '\n';
}

namespace {

bool IsDigest(const QByteArray& d)
{
    return d.size() == 64 &&
           std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::vector<TStoreLine> ParseStoreJournal(const QByteArray& text)
{
    std::vector<TStoreLine> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3) {
            out.push_back({f[0], f[1], f[2], {}, {}, {}, false});
        } else if (f.size() == 6 && IsDigest(f[3]) && (IsDigest(f[4]) || f[4] == kAbsent) && IsDigest(f[5])) {
            out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], true});
        }
    }
    return out;
}

QStringList StoreJournalTemporaries(const QByteArray& text)
{
    QStringList names;
    for (const TStoreLine& line : ParseStoreJournal(text))
        names << QFile::decodeName(line.temp);
    return names;
}

bool ReadAt(int dirFd, const QByteArray& name, QByteArray& bytes, bool& missing)
{
    missing = false;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= reg::kMaxHiveBytes;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    return ok;
}

bool JournalTemporaries(int machineFd, QStringList* names)
{
    QByteArray text;
    bool missing = false;
    if (ReadAt(machineFd, regstore::kRenameJournal, text, missing))
        *names << StoreJournalTemporaries(text);
    else if (!missing)
        return false;
    // The queue's journal, in its folder beside the hives (never through a link).
    const QByteArray pendingName = QFile::encodeName(hivelist::kPendingName);
    const int pendingFd = ::openat(machineFd, pendingName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (pendingFd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    const bool read = ReadAt(pendingFd, QFile::encodeName(hivelist::kApplyJournalName), text, missing);
    ::close(pendingFd);
    if (!read)
        return missing;
    hivelist::TApplyJournal journal;
    if (text.size() > hivelist::kMaxQueueFileBytes || !journal.Parse(text))
        return false;
    for (const hivelist::TRename& r : journal.renames)
        *names << r.temp;
    return true;
}

namespace {

/// Moves the new file `temp` of the folder `dirFd` to a name of its own that no sweep takes:
/// "<name>.<kind>-<n>"; that name, or empty when it could not be moved.
QString KeepAside(int dirFd, const QByteArray& temp, const QString& name, const QString& kind)
{
    for (int n = 1; n < 1000; ++n) {
        const QString kept = QStringLiteral("%1.%2-%3").arg(name, kind).arg(n);
        const QByteArray native = QFile::encodeName(kept);
        struct stat st
        {
        };
        if (::fstatat(dirFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            continue;
        if (::renameat(dirFd, temp.constData(), dirFd, native.constData()) == 0)
            return kept;
        return {};
    }
    return {};
}

} // namespace

namespace {

/// Whether a line naming an absolute folder that is not the journal's own names the journal's own folder
/// under the path it had when the line was written (the machine folder moved or copied since): its new
/// file waits beside the journal, or the hive beside the journal holds the line's new text.
bool OwnUnderAnotherPath(int journalFd, const TStoreLine& line)
{
    struct stat st
    {
    };
    if (::fstatat(journalFd, line.temp.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        return true;
    QByteArray bytes;
    bool missing = false;
    return line.digests && ReadAt(journalFd, line.name, bytes, missing) && DigestOf(bytes) == line.newDigest;
}

/// Where a line naming an absolute folder that is none the machine resolves a hive to now is settled when
/// the machine folder was moved or copied since the line was written: the same place under the machine's
/// path. The journal's own folder is asked first, then each tail of the line's folder (shortest first)
/// under the machine folder; a place is taken only when it holds the line's new file or its new text.
int PlaceUnderMachine(int journalFd, const QString& machine, const TStoreLine& line, const QString& folder,
                      const TFolderOf& folderOf, const QString& name, const QString& temp)
{
    if (OwnUnderAnotherPath(journalFd, line))
        if (const int at = folderOf(machine, name, temp); at != kUnplaced)
            return at;
    const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString tail;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        if (names[i] == QLatin1String(".") || names[i] == QLatin1String(".."))
            break;
        tail = tail.isEmpty() ? names[i] : names[i] + QLatin1Char('/') + tail;
        const int at = folderOf(machine + QLatin1Char('/') + tail, name, temp);
        if (at == kDropLine || (at >= 0 && OwnUnderAnotherPath(at, line)))
            return at;
    }
    return kUnplaced;
}

/// The folder open as `dirFd` as it is named now (under the machine's path as the caller spells it, when
/// it lies inside the machine folder `machine`), for messages; `folder` when that cannot be told.
QString ShownFolder(int dirFd, const QString& folder, const QString& machine, const QString& machinePath)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(dirFd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer));
    if (n <= 0 || size_t(n) >= sizeof(buffer))
        return folder;
    const QString now = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
    if (!now.startsWith(QLatin1Char('/')))
        return folder;
    if (!machine.isEmpty() && (now == machine || now.startsWith(machine + QLatin1Char('/'))))
        return QDir::cleanPath(machinePath) + now.mid(machine.size());
    return now;
}

} // namespace

namespace {

/// A line whose new file this settling put in place, with that file's text.
struct TPutInLine
{
    int dirFd;
    TStoreLine line;
    QByteArray text;
    QString shownIn;
};

/// Writes the text of a line put in place while a Wine server started back under the line's new file name,
/// so that the line settles again at the next opening; false when that name is taken or cannot be written.
bool WriteNewFileAgain(const TPutInLine& p)
{
    const int fd =
        ::openat(p.dirFd, p.line.temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < p.text.size()) {
        const ssize_t n = ::write(fd, p.text.constData() + done, size_t(p.text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == p.text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        (void)::unlinkat(p.dirFd, p.line.temp.constData(), 0);
    return ok;
}

/// After the renames of a settling at an opening: a Wine server that started meanwhile writes its own copies
/// of the hives over them when it ends (one that ended has written them already). When one runs now or a
/// file no longer holds what was put in, each line put in place stays in the journal with its new file
/// written again, so that the next opening settles it by the table; the sentence that says so, or empty.
QString KeepPutInLines(const std::vector<TPutInLine>& putIn, const std::function<bool()>& serverStarted,
                       const QString& machinePath, QByteArray& stays, std::size_t& left)
{
    bool held = !serverStarted();
    for (const TPutInLine& p : putIn) {
        QByteArray bytes;
        bool gone = false;
        held = held && ReadAt(p.dirFd, p.line.name, bytes, gone) && DigestOf(bytes) == p.line.newDigest;
    }
    if (held)
        return {};
    QStringList files;
    for (const TPutInLine& p : putIn) {
        if (!WriteNewFileAgain(p)) {
            qWarning("%s: the save put in place while a Wine server started cannot be kept for its check",
                     qUtf8Printable(p.shownIn));
            continue;
        }
        (void)::fsync(p.dirFd);
        stays += p.line.Text();
        ++left;
        files << p.shownIn;
    }
    if (files.isEmpty())
        return {};
    return QStringLiteral("A save of %1 was put in place while a Wine server started for %2: Wine may write its own "
                          "copies of the hives over it when it ends. The next start puts the save in again where Wine "
                          "wrote back the text the file held before it, and tells of a file that then holds another "
                          "text.")
        .arg(files.join(QStringLiteral(", ")), QDir::cleanPath(machinePath));
}

} // namespace

QStringList SettleStoreJournal(int journalFd, const QString& machinePath, const TFolderOf& folderOf,
                               QStringList* unplaced, const std::function<bool()>& serverStarted)
{
    using enum TSettled;
    QStringList told;
    if (journalFd < 0)
        return told;
    QByteArray text;
    bool missing = false;
    if (!ReadAt(journalFd, regstore::kRenameJournal, text, missing)) {
        // Something else in its place (a link, a folder, a pipe) is no journal of ours: it stays as it is.
        return told;
    }
    const QString machine = QFileInfo(machinePath).canonicalFilePath();
    std::vector<int> synced;
    std::vector<TPutInLine> putIn;
    // Settles one line; false when it stays in the journal.
    const auto settleLine = [&](const TStoreLine& line) {
        const QString folder = QFile::decodeName(line.folder);
        // The names are renamed by the bytes that were checked: each one name of the hive's folder.
        const TSafeName temp = TSafeName::MakeSingle(QFile::decodeName(line.temp));
        const TSafeName target = TSafeName::MakeSingle(QFile::decodeName(line.name));
        if (!temp.IsValid() || !target.IsValid() || temp.Native() != line.temp || target.Native() != line.name ||
            !TSafeFolder::IsTemporaryName(temp.Text(), target.Text()))
            return true;
        // A line names its hive by its place beside the journal; one of an earlier build names the absolute
        // folder, which is the journal's own under another path when the machine folder was moved or copied
        // since. Only the journal's own folder or a folder the machine resolves a hive to now is written in:
        // a copy never touches the files of the machine it was copied from.
        const bool own = line.folder == kOwnFolder;
        const QString tempText = line.digests ? QString() : temp.Text();
        int dirFd = folderOf(own ? machine : folder, target.Text(), tempText);
        if (dirFd == kUnplaced && !own && folder != machine && !machine.isEmpty())
            dirFd = PlaceUnderMachine(journalFd, machine, line, folder, folderOf, target.Text(), tempText);
        if (dirFd == kDropLine)
            return true;
        if (dirFd < 0) {
            if (dirFd == kUnplaced && unplaced)
                *unplaced << (own ? target.Text() : folder + QLatin1Char('/') + target.Text());
            return false;
        }
        const bool here = own || folder == machine || folder == machinePath || dirFd == journalFd;
        const QString shownIn =
            (here ? QDir::cleanPath(machinePath) : ShownFolder(dirFd, folder, machine, machinePath)) +
            QLatin1Char('/') + target.Text();
        struct stat ts
        {
        };
        const bool tempThere = ::fstatat(dirFd, line.temp.constData(), &ts, AT_SYMLINK_NOFOLLOW) == 0;
        // A new file is put in place only when it loads as a hive.
        QByteArray tempBytes;
        bool gone = false;
        const bool tempRead = tempThere && ReadAt(dirFd, line.temp, tempBytes, gone);
        // Parsed only where a rename or a refusal's words hang on it.
        std::optional<bool> parsedOk;
        const auto tempLoads = [&] {
            if (!parsedOk) {
                hivelist::TParsedHive parsed;
                parsedOk = tempRead && hivelist::ParseText(tempBytes, shownIn, parsed);
            }
            return *parsedOk;
        };
        // Keeps a new file that is not put in place aside, and tells why; false when it could not be kept.
        const auto refuse = [&](bool loads) {
            const QString kept = KeepAside(dirFd, line.temp, target.Text(), QStringLiteral("refused"));
            if (kept.isEmpty())
                return false;
            synced.push_back(dirFd);
            const QString keptIn = QFileInfo(shownIn).absolutePath() + QLatin1Char('/') + kept;
            told << (loads ? QStringLiteral("A save of %1 was not completed: its new file is not what the save wrote, "
                                            "so it was not put in place; it is kept as %2, and %1 is left as it is.")
                           : QStringLiteral("A save of %1 was not completed: its new file does not load as a hive, so "
                                            "it was not put in place; it is kept as %2, and %1 is left as it is."))
                        .arg(shownIn, keptIn);
            return true;
        };
        if (!line.digests) {
            // A line of the journal's first form holds no digest: its new file is put in place as it always was,
            // once it loads.
            if (tempThere && S_ISREG(ts.st_mode) && !tempLoads())
                return refuse(false);
            if (tempThere && S_ISREG(ts.st_mode) &&
                ::renameat(dirFd, line.temp.constData(), dirFd, line.name.constData()) == 0)
                synced.push_back(dirFd);
            return true;
        }
        TLineState now;
        QByteArray bytes;
        now.tempThere = tempThere;
        if (tempThere)
            now.tempDigest = tempRead ? DigestOf(tempBytes) : QByteArray("?");
        now.targetDigest = ReadAt(dirFd, line.name, bytes, gone) ? DigestOf(bytes) : gone ? kAbsent : QByteArray("?");
        const TSettled how = Settle(now, line.tempDigest, line.oldDigest, line.newDigest);
        switch (how == stRename && !tempLoads() ? stRefused : how) {
        case stRename:
            if (::renameat(dirFd, line.temp.constData(), dirFd, line.name.constData()) != 0) {
                qWarning("%s: the save could not be completed: %s", qUtf8Printable(shownIn),
                         qUtf8Printable(ErrnoText(errno)));
                return false;
            }
            synced.push_back(dirFd);
            putIn.push_back({dirFd, line, tempBytes, shownIn});
            ReachJournalStep("settle-renamed");
            return true;
        case stMade:
            if (tempThere)
                (void)::unlinkat(dirFd, line.temp.constData(), 0);
            return true;
        case stMadeChangedSince:
            // Saved, and written again since by another program: what it wrote stands.
            return true;
        case stChangedFirst: {
            const QString kept = KeepAside(dirFd, line.temp, target.Text(), QStringLiteral("unsaved"));
            if (kept.isEmpty())
                return false;
            synced.push_back(dirFd);
            const QString keptIn = QFileInfo(shownIn).absolutePath() + QLatin1Char('/') + kept;
            // Another program wrote the file before the rename, or after a rename that a settling under a
            // starting Wine server made and kept for the next one: which, and whether that program's text holds
            // the save, cannot be known.
            told << QStringLiteral("A save of %1 found the file written by another program: the file is left as "
                                   "that program wrote it, and it may or may not hold the save; the text of the save "
                                   "is kept as %2.")
                        .arg(shownIn, keptIn);
            return true;
        }
        case stLost:
            told << QStringLiteral("A save of %1 was lost: the program was stopped during the save and its new file "
                                   "is gone, so the file is as it was before that save.")
                        .arg(shownIn);
            return true;
        case stRefused:
            return refuse(tempLoads());
        }
        return false;
    };
    const std::vector<TStoreLine> lines = ParseStoreJournal(text);
    QByteArray stays; // the lines not settled now, which the journal keeps
    std::size_t left = 0;
    for (const TStoreLine& line : lines) {
        if (!settleLine(line)) {
            stays += line.Text();
            ++left;
        }
    }
    for (const int fd : synced)
        (void)::fsync(fd);
    QString keptAgain;
    if (serverStarted && !putIn.empty())
        keptAgain = KeepPutInLines(putIn, serverStarted, machinePath, stays, left);
    if (!keptAgain.isEmpty())
        told << keptAgain;
    if (left == 0) {
        (void)::unlinkat(journalFd, regstore::kRenameJournal, 0);
        (void)::fsync(journalFd);
    } else if (left < lines.size() || !keptAgain.isEmpty()) {
        // The lines settled go, so that none is settled (and told) twice; the others stay with their files.
        QString why;
        if (!TSafeFolder::Reopen(journalFd, machinePath)
                 .Write(TSafeName::MakeSingle(QString::fromLatin1(regstore::kRenameJournal)), stays, &why))
            qWarning("%s/%s could not be rewritten: %s", qUtf8Printable(machinePath), regstore::kRenameJournal,
                     qUtf8Printable(why));
    }
    return told;
}

bool SettleStoreJournalAtOpening(const QString& machineFolder, QStringList* report)
{
    QString why;
    const TSafeFolder machine = TSafeFolder::Open(machineFolder, &why);
    if (!machine.IsOpen() || !machine.Has(QString::fromLatin1(regstore::kRenameJournal)))
        return true;
    // A Wine server keeps its own copies of the hives and writes them back when it ends: what is settled
    // now would be overwritten. The journal waits for the first opening after it.
    if (WineServerRunsFor(machineFolder))
        return false;
    auto locks = hivelist::LockAll({&machine}, &why);
    if (locks.empty()) {
        if (report)
            *report << QStringLiteral("not settled: the journal of a save of several hives waits: %1").arg(why);
        return false;
    }
    // An earlier build noted the renames of the queue's replacement in the store's journal too, without
    // digests: those lines are settled by the queue's own journal, which notes them.
    QStringList queued;
    if (const TSafeFolder pending = machine.Sub(hivelist::kPendingName, false); pending.IsOpen()) {
        QByteArray text;
        hivelist::TApplyJournal journal;
        if (pending.Read(hivelist::kApplyJournalName, hivelist::kMaxQueueFileBytes, &text, nullptr) &&
            journal.Parse(text))
            for (const hivelist::TRename& r : journal.renames)
                if (r.folder.isEmpty())
                    queued << r.temp;
    }
    const QString real = QFileInfo(machineFolder).canonicalFilePath();
    const QStringList hives{QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")};
    const int machineFd = machine.Fd();
    const auto folderOf = [&](const QString& folder, const QString& name, const QString& temp) {
        if (folder == real)
            return !hives.contains(name) ? kUnplaced : queued.contains(temp) ? kDropLine : machineFd;
        // A hive reached through a link: the store settles it when it loads.
        for (const QString& hive : hives) {
            const QFileInfo link(machineFolder + QLatin1Char('/') + hive);
            if (!link.isSymLink())
                continue;
            const QFileInfo target(link.canonicalFilePath());
            if (!target.filePath().isEmpty() && target.absolutePath() == folder && target.fileName() == name)
                return kLeaveLine;
        }
        return kUnplaced;
    };
    QStringList unplaced;
    const auto serverStarted = [&] { return WineServerRunsFor(machineFolder); };
    QStringList told = SettleStoreJournal(machineFd, machineFolder, folderOf, &unplaced, serverStarted);
    // What is left may name other users' hives, which the profile list as system.reg holds it now names.
    if (!unplaced.isEmpty()) {
        locks.clear();
        told << SettleProfileLines(machine, machineFolder, folderOf, &unplaced, report, serverStarted);
    }
    for (const QString& line : told)
        qWarning("%s", qUtf8Printable(line));
    TellNextOpening(machineFolder, told);
    if (report) {
        for (const QString& line : told)
            *report << QStringLiteral("settled: %1").arg(line);
        if (!unplaced.isEmpty())
            *report << QStringLiteral("left: the journal of a save of several hives in %1 names %2, which is no hive "
                                      "file of this machine now; its lines and their new files are kept as they are")
                           .arg(QDir::cleanPath(machineFolder), unplaced.join(QStringLiteral(", ")));
    }
    return true;
}

} // namespace renames
} // namespace cvn
