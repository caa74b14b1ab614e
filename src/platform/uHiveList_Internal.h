#pragma once
// What the hive list's files share inside the layer: the pending queue's records and its journal, and
// the hive-text helpers the list and the queue both use. Not for use outside the layer.

#include "platform/uFdFiles.h"
#include "platform/uHiveFile.h"
#include "platform/uHiveList.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn::hivelist {

inline const QString kProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");

inline const QString kProfileHiveName = QStringLiteral("NTUSER.DAT");

inline const QString kPendingName = QStringLiteral("corvenna-pending");

inline const QString kIndexName = QStringLiteral("index.txt");

inline const QString kNoticeName = QStringLiteral("notice.txt");
/// Starts a line of the notice that a writer outside the queue told (see `TellNextOpening`).
inline constexpr char kOutsideQueueMark = '\t';

/// What the last openings carried out of the queue, kept until it is taken (`TakeAppliedAtOpening`).
inline const QString kAppliedName = QStringLiteral("applied.txt");

/// What is added to the name of a damaged file of the queue kept for inspection ("index.txt.damaged-<n>").
inline const QString kDamagedSuffix = QStringLiteral(".damaged-");

/// The record of a replacement whose renames may have begun: what completes it after a kill.
inline const QString kApplyJournalName = QStringLiteral("apply.txt");

/// The registry store's journal of the renames of a save of several hives (it completes one it finds).
inline const QString kStoreRenameJournal = QStringLiteral(".corvenna-renames");

/// What each queued restore found in the part it puts back when it was queued, beside the index (which
/// keeps its form): one line per record, "<copy>\t<digest of the copy>\t<digest of the part>" (see
/// `PartDigest`). A record without a line (queued by an earlier build) is carried out without a word on
/// changes; a line whose copy is not the record's is none of its.
inline const QString kQueuedPartsName = QStringLiteral("queued-parts.txt");

/// The most a file of the queue itself (index, notice, journal) may hold.
inline constexpr qint64 kMaxQueueFileBytes = qint64(4) << 20;

bool SameText(const QString& a, const QString& b);

QByteArray Digest(const QByteArray& bytes);

/// Reads a hive file of the machine as the registry store does: through a link the machine put in its
/// place, but only a regular file, never waiting on a pipe or a device, and never beyond the cap.
QByteArray ReadLiveHive(const QString& hostFile, bool* ok = nullptr);

/// What tells whether a hive file still holds what a reading of it found, as the registry store tells it
/// (see `TRegistryStore::TKeyCopy`): the stamp of the file read, and the digest of what was read while
/// the file's time was too recent to tell a rewrite. An empty stamp tells nothing.
struct TReadingStamp
{
    QByteArray stamp;
    QByteArray digest;
};

/// `ReadLiveHive`, with what the reading was taken from in `from`: no stamp when the file was replaced
/// while it was read.
QByteArray ReadLiveHive(const QString& hostFile, bool* ok, TReadingStamp* from);

/// Whether a file the registry store found with `stamp` and `digest` holds what the reading `read` found.
bool SameContent(const TReadingStamp& read, const QByteArray& stamp, const QByteArray& digest);

/// The key path's escaped, lower-cased form as a hive file writes it between brackets.
QByteArray EscapedPath(const QString& path);

/// Whether the key path `key` (escaped as in the file, in any case) is `prefix` (an `EscapedPath`) or
/// lies below it; an empty prefix holds every key.
bool IsBelow(const char* key, qsizetype size, const QByteArray& prefix);

/// The host folder of a Windows folder, made when missing; empty when it cannot be.
QString EnsureWinFolder(const QString& winFolder);

/// The Windows drive root of a Windows path ("C:\"), upper-cased; empty when it has none.
QString DriveRoot(const QString& winPath);

/// How a hive part is named in messages: the file, and the key inside it when not the whole file.
QString PartName(const QString& file, const QString& innerPath);

/// Adds lines to the notice the next opener of the machine shows (kept until it is taken); a line it
/// holds already is not added twice.
void AddNotice(const TSafeFolder& pending, const QStringList& lines);

/// `AddNotice` for a writer that is no run of the queue (restore points, the opening's file changes):
/// under the queue's lock, so that an acknowledgement of the notice running meanwhile loses no line.
/// Never called while this process holds the queue's lock.
void AddNoticeOutsideQueue(const TSafeFolder& pending, const QStringList& lines);

/// Adds lines to the file `name` of the queue's folder, as `AddNotice` does.
void AddLines(const TSafeFolder& pending, const QString& name, const QStringList& lines);

/// Takes the lines `lines` out of the file `name` of the queue's folder (a line shown is acknowledged so);
/// the file goes when nothing else is left in it.
void RemoveLines(const TSafeFolder& pending, const QString& name, const QList<QByteArray>& lines);

/// One recorded replacement.
struct TPending
{
    QString file;        ///< the hive file to change, relative to the machine folder ("system.reg")
    QString innerPath;   ///< the key inside it ("" the whole file)
    QString replacement; ///< file name inside the pending folder
    QByteArray stamp;    ///< digest the hive file must still have; empty for none (a restore)
    QString title;       ///< what the restore is called when it is told carried out ("" none)
    QString name;        ///< what the report calls the part a restore puts back ("" the file's name)

    bool IsRestore() const noexcept { return stamp.isEmpty(); }
    QByteArray Line() const
    {
        QByteArray line = file.toUtf8() + '\t' + innerPath.toUtf8() + '\t' + replacement.toUtf8() + '\t' +
                          (stamp.isEmpty() ? QByteArray("-") : stamp);
        const auto field = [](const QString& text) {
            return '\t' + QString(text)
                              .replace(QLatin1Char('\t'), QLatin1Char(' '))
                              .replace(QLatin1Char('\n'), QLatin1Char(' '))
                              .replace(QLatin1Char('\r'), QLatin1Char(' '))
                              .toUtf8();
        };
        if (!title.isEmpty() || !name.isEmpty())
            line += field(title);
        if (!name.isEmpty())
            line += field(name);
        return line + '\n';
    }
};

/// Whether a name is one the queue gives its copies: a plain name of the pending folder.
bool IsCopyName(const QString& name);

/// A record of the index: a file inside the machine (a `TSafeName` path), a copy of the queue's own, and a
/// stamp that is "-" for a restore (a "restore-" copy, which may have a title) and a digest for a
/// compaction (a "compact-" copy). False for anything else, with the reason in `why` (may be null).
bool ParseRecord(const QByteArray& line, TPending& out, QString* why = nullptr);

/// The records of the queue. The index is taken whole or not at all: when it is no regular file within
/// the cap, a line is no record (see `ParseRecord`) or the last line is cut, no record is returned,
/// `damaged` is set and `why` says what is wrong.
std::vector<TPending> ReadIndex(const TSafeFolder& pending, bool* damaged = nullptr, QString* why = nullptr);

/// Puts a damaged file of the queue (the index, a journal: whatever its kind, a link or a pipe too) aside
/// under a name of its own, "<name>.damaged-<n>" (kept for inspection, never read again); the new name,
/// or empty when it could not be moved (then it is removed).
QString SetAside(const TSafeFolder& pending, const QString& name);

/// Why the queue cannot take a new replacement now, or empty when it can: a journal of a replacement that
/// the next opening must complete or put aside first, or a record whose hive file cannot be reached
/// without following a link (or whose folder is gone), which the next opening sets aside. The caller
/// holds the queue's lock and has read `records` from an index that is not damaged.
QString QueueBlocker(const TSafeFolder& machine, const TSafeFolder& pending, const std::vector<TPending>& records);

QByteArray IndexText(const std::vector<TPending>& records);

/// Writes the index whole (removed when `records` is empty); the lines of `kQueuedPartsName` of records
/// no longer queued go with it.
bool WriteIndex(const TSafeFolder& pending, const std::vector<TPending>& records, QString* why);

/// What a hive file holds in its part `innerPath`, as a digest: of the whole text when `innerPath` is
/// empty or the text does not load, else of the key and everything below it as the file writes them;
/// "-" when the file (`text` null) or the key is not there. A change elsewhere in the file changes nothing.
QByteArray PartDigest(const QByteArray* text, const QString& innerPath);

/// `PartDigest` of a part (not the whole file) of a hive file that loaded as `loaded`.
QByteArray PartDigest(const reg::THive& loaded, const QString& innerPath);

/// One line of `kQueuedPartsName`.
struct TQueuedPart
{
    QByteArray copyDigest;
    QByteArray partDigest;
};

/// The lines of `kQueuedPartsName` by the copy they belong to; none when it is missing or cannot be read.
std::map<QString, TQueuedPart> ReadQueuedParts(const TSafeFolder& pending);

/// Writes `kQueuedPartsName` with the lines `parts` (removed when empty).
bool WriteQueuedParts(const TSafeFolder& pending, const std::map<QString, TQueuedPart>& parts, QString* why);

/// The name under which the queue's folder keeps for good the text a hive file held before a replacement
/// that changed what it holds ("<file>.changed-<n>"): the one already holding that text (`digest`), else the
/// first free one; empty, with `why`, when none can be written.
QString KeepChangedText(const TSafeFolder& pending, const QString& file, const QByteArray& text, QString* why);

/// The name the queue's folder keeps the text a hive file held before its last replacement under.
QString PreviousName(const QString& file);

/// Where the queue's folder keeps for good what a hive file held (digest `digest`) under "<file><suffix><n>":
/// by default what one that did not load held; empty when no such file holds it.
QString KeptDamaged(const TSafeFolder& pending, const QString& file, const QByteArray& digest,
                    const QString& suffix = kDamagedSuffix);

/// A name for a new file in the pending folder, "<kind>-<n>-<file name>", that no entry has and no
/// record names: a copy still waiting in the queue is never overwritten by a later one.
QString FreeName(const TSafeFolder& pending, const std::vector<TPending>& records, const QString& kind,
                 const QString& fileName);

/// A hive file parsed on its own.
struct TParsedHive
{
    reg::THive hive;
    QString error;
    bool keys = false; ///< the text holds a key block (a hive saved where its key did not exist holds none)
};

bool ParseText(const QByteArray& text, const QString& name, TParsedHive& out);

bool ParseToolFile(const QString& hostFile, TParsedHive& out);

/// The path a hive file's keys are relative to, from its heading alone.
QString RelativeToOf(const QByteArray& text);

/// Puts the content of `from`'s root into the key `innerPath` of `into` (made when missing): its
/// values, class name and time, and its subkeys in place of the old ones. A copy without a key block
/// (saved where its key did not exist) leaves no key there: none is made, and one there goes. The moved
/// keys stay in `from`'s memory, so `from` must outlive `into`.
void Splice(reg::THive& into, TParsedHive& from, const QString& innerPath);

/// True when the key of `Item` is missing from its hive file, which itself exists and loads.
bool HiveFileLacksKey(const THiveItem& Item);

/// Whether a saved copy belongs where it is to go: its keys are relative to the hive's own place
/// (the hive file's, with the inner path).
bool Fits(const QString& hiveRelativeTo, const QString& copyRelativeTo, const QString& innerPath);

/// The path of a hive file relative to the machine folder; empty when it lies outside it.
QString RelativeToMachine(const QString& machineFolder, const QString& hostFile);

/// The folder part and the name of a relative path ("drive_c/users/x", "NTUSER.DAT").
std::pair<QString, QString> SplitRelative(const QString& relative);

/// Takes the write locks of the open folders (each once, in one order, as the registry store takes
/// them), so that no save of a hive runs between the check of a file and its replacement.
std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> LockAll(std::vector<const TSafeFolder*> folders,
                                                                  QString* why);

/// Removes what no record of the queue names and no live writer can be using: copies of killed or
/// ended runs that were never queued, and temporary files. Only while the machine is held by this
/// process alone (at its opening) or for the copies a caller names as its own.
void RemoveUnqueued(const TSafeFolder& pending, const std::vector<TPending>& records);

/// One rename of a replacement: the new file `temp` onto `name` in the folder `folder` (relative to
/// the machine), with the digests of the new text and of the file it replaces.
struct TRename
{
    QString folder;
    QString temp;
    QString name;
    QByteArray newDigest;
    QByteArray oldDigest;
};

/// The journal of a replacement: written whole before its first rename, it lets the next opening
/// complete the replacement after a kill. It holds the renames alone: what is dropped from the queue and
/// told is what the queue's own records say of the hive files replaced. `told` is set once the opening
/// has told the replacement, before the queue is rewritten.
struct TApplyJournal
{
    std::vector<TRename> renames;
    QStringList left;    ///< files whose renames were not made: their records stay queued
    QStringList changed; ///< of those, the files another writer changed before their renames
    bool told = false;

    QByteArray Text() const
    {
        QByteArray t("CORVENNA HIVE REPLACEMENT 1\n");
        for (const TRename& r : renames)
            t += "rename\t" + r.folder.toUtf8() + '\t' + r.temp.toUtf8() + '\t' + r.name.toUtf8() + '\t' + r.newDigest +
                 '\t' + r.oldDigest + '\n';
        for (const QString& file : left)
            t += "left\t" + file.toUtf8() + '\n';
        for (const QString& file : changed)
            t += "changed\t" + file.toUtf8() + '\n';
        if (told)
            t += "told\n";
        return t;
    }

    bool Parse(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.isEmpty() || lines.front() != "CORVENNA HIVE REPLACEMENT 1")
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (line.isEmpty())
                continue;
            const qsizetype tab = line.indexOf('\t');
            const QByteArray kind = line.left(tab);
            const QByteArray rest = tab < 0 ? QByteArray() : line.mid(tab + 1);
            if (kind == "rename") {
                const QList<QByteArray> f = rest.split('\t');
                if (f.size() != 5)
                    return false;
                TRename r{QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]), f[3], f[4]};
                if ((!r.folder.isEmpty() && !TSafeName::Make(r.folder).IsValid()) ||
                    !TSafeName::MakeSingle(r.name).IsValid() || !TSafeName::MakeSingle(r.temp).IsValid() ||
                    !r.temp.startsWith(QLatin1Char('.') + r.name + '.'))
                    return false;
                renames.push_back(r);
            } else if (line == "told") {
                told = true;
            } else if (kind == "left" && !rest.contains('\t') && TSafeName::Make(QString::fromUtf8(rest)).IsValid()) {
                left << QString::fromUtf8(rest);
            } else if (kind == "changed" && !rest.contains('\t') &&
                       TSafeName::Make(QString::fromUtf8(rest)).IsValid()) {
                changed << QString::fromUtf8(rest);
            } else if (kind != "left" && kind != "used" && kind != "notice" && kind != "applied") {
                // What an earlier journal also held is passed over: nothing is taken from its text.
                return false;
            }
        }
        return true;
    }

    /// The file a rename replaces, relative to the machine.
    static QString FileOf(const TRename& r)
    {
        return r.folder.isEmpty() ? r.name : r.folder + QLatin1Char('/') + r.name;
    }

    /// Why a journal that parses is still none the program wrote, or empty when it may be one: it renames
    /// nothing (a replacement that renames no hive is made without a journal), a file that is no hive the
    /// queue can target (`isTarget`), a file twice, or from a file that is no temporary of that file's own;
    /// or the queue's `records` are not exactly those of the files it renames (the queue holds nothing but
    /// what the replacement carries out while its journal waits) and, for a told one, not free of them.
    QString NotOurs(const std::vector<TPending>& records, const std::function<bool(const QString&)>& isTarget) const
    {
        if (renames.empty())
            return QStringLiteral("it records no hive replacement");
        QStringList renamed;
        for (const TRename& r : renames) {
            const QString file = FileOf(r);
            if (!isTarget(file))
                return QStringLiteral("it renames %1, which is no hive file of the machine").arg(ShownPath(file));
            if (!TSafeFolder::IsTemporaryName(r.temp, r.name))
                return QStringLiteral("the new file of %1 is no temporary file of its own").arg(ShownPath(file));
            if (renamed.contains(file))
                return QStringLiteral("it renames %1 twice").arg(ShownPath(file));
            renamed << file;
        }
        const auto queued = [&](const QString& file) {
            return std::any_of(records.begin(), records.end(), [&](const TPending& p) { return p.file == file; });
        };
        // The queue holds nothing but what the replacement carries out or left to it.
        for (const TPending& p : records)
            if (!renamed.contains(p.file) && !left.contains(p.file))
                return QStringLiteral("it leaves out the queued replacement of %1").arg(ShownPath(p.file));
        // Once told, the queue is rewritten without the files it renames: until then it holds their records
        // as before, after that none of them (each rename is then checked as made).
        if (told && std::none_of(renamed.begin(), renamed.end(), queued))
            return {};
        for (const QString& file : renamed)
            if (!queued(file))
                return QStringLiteral("it tells of a replacement of %1 that the queue does not hold")
                    .arg(ShownPath(file));
        return {};
    }
};

/// What the run that wrote a journal knows of each file it replaces (in the journal's order), so that the
/// opening tells it without reading it anew: whether the file was missing, why it did not load, and where
/// what it held is kept.
struct TPriorFacts
{
    bool missing = false;
    QString damaged;
    QString kept;
};

/// A profile's hive file as the machine's ProfileList names it: relative to the machine folder (see
/// `RelativeToMachine`), and the profile's folder as written there (its variables put in).
struct TProfileHive
{
    QString file;
    QString windowsFolder;
};

/// The profile hive ("NTUSER.DAT") of every folder the machine's ProfileList names inside the machine,
/// read from its system.reg as it is now, through its drives.
std::vector<TProfileHive> ProfileHiveFiles(const TSafeFolder& machine, const QString& machineFolder);

/// The hive files the queue can replace, relative to the machine folder: system.reg, user.reg and
/// userdef.reg beside it, and the profile hive ("NTUSER.DAT") of every folder the machine's ProfileList
/// names (read from its system.reg, through its drives) inside the machine.
bool IsQueueTarget(const TSafeFolder& machine, const QString& machineFolder, const QString& file);

/// The place of a hive file whose copy of the part `innerPath` has its keys relative to `copyPlace`.
bool PlaceOfCopy(const QString& copyPlace, const QString& innerPath, QString& place);

/// The text the hive file `name` holds once the queue's `records` of it (in the queue's order) are
/// carried out on `prior`, what it holds now (null when it is missing): their copies read from `pending`
/// and spliced in; a file that does not load is begun anew at its place. False, with `why`, when a copy
/// cannot be read or loaded or the new text does not load. `priorError` (may be null) receives why `prior`
/// does not load.
bool CarriedOutText(const TSafeFolder& pending, const QString& name, const QByteArray* prior,
                    const std::vector<TPending>& records, QByteArray& text, QString* why, QString* priorError);

/// The named steps of a replacement, for tests that stop it there as a kill would (nothing in the
/// program sets it).
std::function<void(const char* step)>& ApplyStepHook();

/// Carries out a journal written whole (the replacement is decided): every rename not made yet, then
/// what is told, the queue and the copies. The queue's records of the hive files replaced are dropped
/// with their copies and told (the restores' titles as the queue holds them); any other record stays. A
/// journal read from the queue's folder must be one of ours (see `TApplyJournal::NotOurs`) and each of its
/// renames what carrying the queue's records out on the file before makes (a rename made already is
/// checked against the file before, kept in the queue's folder): else it is put aside for inspection, the
/// notice says so once, and the replacement counts as given up. Each rename is settled by what is on disk
/// (see `renames::Settle`): a new file is put in place only while its target is as the journal noted it
/// and it is what the journal recorded and loads as the hive it replaces; a rename made before another
/// writer changed its file counts as made; one whose target another writer changed first, or whose new
/// file is gone, is not made: its new file goes, its records stay queued for the queue's own rules at this
/// opening, and its file is added to `changedFirst` (may be null) when another writer changed it. `own`
/// is the journal this process has just written with `facts` of its files: taken as it is. True when the
/// replacement is complete or given up cleanly.
bool CompleteApply(const TSafeFolder& machine, const QString& machineFolder, const TSafeFolder& pending,
                   QStringList& report, bool* gaveUp, const TApplyJournal* own = nullptr,
                   const std::vector<TPriorFacts>* facts = nullptr, QStringList* changedFirst = nullptr);

/// Removes what dead writers left in the machine at its opening, while nothing else uses it: the
/// temporary files of its hive files (of a killed save, import, undo or replacement) beside them and
/// beside the users' hives, except those a journal still names. The names removed, relative to the
/// machine.
QStringList RemoveDeadWritersFiles(const TSafeFolder& machine);

/// Starts a line of the notice or of what the openings carried out that marks a telling made there, so
/// that an opening killed after telling and before noting it tells nothing twice: never shown, and kept
/// when the lines shown are acknowledged (see `TellOnce`).
inline constexpr char kToldMark = '\x01';

/// The mark of the telling `id` (see `kToldMark`).
QString ToldMark(const QByteArray& id);

/// Adds `lines` with the mark `mark` to the file `name` of the queue's folder in one write, unless that
/// file holds the mark already: a telling interrupted after it is made is not made again, also when
/// what it told was shown and acknowledged meanwhile. Nothing is added for no lines.
void TellOnce(const TSafeFolder& pending, const QString& name, const QStringList& lines, const QString& mark);

/// Takes the marks of tellings out of the notice and of what the openings carried out, except those in
/// `keep` (all of them when `keep` is null).
void DropToldMarks(const TSafeFolder& pending, const QStringList* keep);

/// The name of a telling: the digest of the renames of a replacement's journal.
QByteArray TellingId(const TApplyJournal& journal);

/// Starts the names of the files that keep what an opening put in place while a Wine server started for
/// the machine (or what no longer held when read back), until the first opening without a server checks
/// it: "unchecked-<id>.txt", beside copies "put-in-<id>-<file>" of the texts put in.
inline const QString kUncheckedPrefix = QStringLiteral("unchecked-");

/// One hive file an opening put a new text in while that could not be confirmed.
struct TPutIn
{
    QString file;         ///< relative to the machine
    QByteArray newDigest; ///< of the text put in
    QByteArray oldDigest; ///< of the text it replaced ("-" for none)
    QString copy;         ///< the copy of the text put in, in the queue's folder
    QStringList applied;  ///< what the openings tell of it once it holds (lines of `kAppliedName`)
};

/// Keeps what the check of `hives` needs (their texts in `texts`, in the same order) under the telling `id`,
/// the copies first; false with `why`. What it tells is the caller's.
bool KeepForCheck(const TSafeFolder& pending, const QByteArray& id, const std::vector<TPutIn>& hives,
                  const std::vector<QByteArray>& texts, QString* why);

/// Whether what the telling `id` put in place waits for its check; its hives in `hives` (none when its file
/// cannot be read).
bool WaitsForCheck(const TSafeFolder& pending, const QByteArray& id, std::vector<TPutIn>* hives);

/// The notice line of what was put in place while a Wine server started for the machine in `machinePath`.
QString PutInWhileServedLine(const std::vector<TPutIn>& hives, const QString& machinePath);

/// Checks once what openings put in place while a Wine server started, at an opening that found no server
/// (the caller holds the queue's lock): where a hive holds it, it is told as carried out; where it holds
/// exactly the text it replaced, the text is put in again and told; else what is there stays, nothing is
/// written, and the notice tells what can be known: a part alike in the file and in the copy put in, or a
/// restore whose every changed key and value the file holds as put in (by the text it replaced, where the
/// queue's folder keeps it), is told put back and the file told written since; any other may or may not be
/// there, and a restore is told carried out only when all it put in is known to hold. Each check's file goes
/// after it, whatever it found; one that cannot be read as a check is set aside with its copies, which are
/// named and kept. False with `report` lines when it must wait.
bool CheckPutInPlace(const TSafeFolder& machine, const QString& machineFolder, const TSafeFolder& pending,
                     QStringList& report);

/// The titles of the restores that a check still to make (but the one named `except`) tells carried out.
QStringList RestoresWaitingForCheck(const TSafeFolder& pending, const QString& except = {});

/// A restore a hive of which did not keep it is never told carried out: its `titles` go from the queue's
/// records of it and from the checks still to make (but the one named `except`).
void ForgetRestoreTitles(const TSafeFolder& pending, const QStringList& titles, const QString& except);

std::int64_t MeasureText(const QByteArray& text, const QString& InnerPath, const QStringList& Outer,
                         const QString& AsIfBelow);

} // namespace cvn::hivelist
