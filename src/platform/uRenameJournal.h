#pragma once
// The rename journals of the changes that replace several files of a machine at once: what each line
// notes (the digests of its new file and of its target before and after) and how a line is settled after
// a kill, by what is on disk now, so that no new file is ever put over what another program wrote since.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace cvn {

class TSafeFolder;

/// The named moments of a journaled change at which a test may end the process as a kill would:
/// "save-renamed" (after each rename of a save of several hives), "apply-journaled", "apply-renamed"
/// (after each rename of the queue's replacement), "apply-told", "apply-marked" and "settle-renamed" (after
/// each rename of an opening's settling of a save's journal).
inline constexpr const char* kJournalSteps[] = {"save-renamed", "apply-journaled", "apply-renamed",
                                                "apply-told",   "apply-marked",    "settle-renamed"};

/// What a process that wants to stop at a journal step installs (the program itself installs none).
using TJournalStepHook = void (*)(const char* step);

/// Installs (or, with null, removes) the process-wide journal step hook.
void SetJournalStepHook(TJournalStepHook hook) noexcept;

/// Called by the writers at each step of `kJournalSteps`: runs the hook when one is installed.
void ReachJournalStep(const char* step);

namespace renames {

/// The digest a journal line notes: SHA-256 of the bytes, as lower-case hex.
QByteArray DigestOf(const QByteArray& bytes);

/// The digest a journal line notes for a target that was absent.
inline const QByteArray kAbsent = QByteArrayLiteral("-");

/// How one line of a journal is settled (see `Settle`).
enum class TSettled : std::uint8_t
{
    stRename = 0,           ///< the new file waits and the target is as noted before: rename it
    stMade = 1,             ///< the target holds the new text: made (a new file still there goes)
    stMadeChangedSince = 2, ///< the new file is gone and the target is neither: made, and changed since
    stChangedFirst = 3,     ///< the new file waits and the target is neither: another writer came first
    stLost = 4,             ///< the new file is gone and the target is as before: the new text is lost
    stRefused = 5           ///< the new file is there but not with its noted digest: never put in place
};

/// What is on disk for one line: whether its new file is there and its digest, the target's digest
/// (`kAbsent` when there is no target).
struct TLineState
{
    bool tempThere = false;
    QByteArray tempDigest;
    QByteArray targetDigest;
};

/// The settling of one line noted with the digests of its new file (`temp`), of its target before (`old`,
/// `kAbsent` when it had none) and after (`made`).
TSettled Settle(const TLineState& now, const QByteArray& temp, const QByteArray& old, const QByteArray& made);

/// One line of the registry store's journal of a save of several hives. The store wrote three fields
/// (folder, new file, target) before its lines held digests; such a line is completed as it always was.
struct TStoreLine
{
    QByteArray folder; ///< `kOwnFolder` for a hive beside the journal, else the host path of the hive's folder
    QByteArray temp;
    QByteArray name;
    QByteArray tempDigest;
    QByteArray oldDigest;
    QByteArray newDigest;
    bool digests = false; ///< false for a line of three fields

    QByteArray Text() const;
};

/// The folder field of a store journal line whose hive lies beside the journal: the line follows the
/// machine folder wherever it is moved or copied. Earlier builds wrote the absolute folder instead.
inline const QByteArray kOwnFolder = QByteArrayLiteral(".");

/// The lines of the store's journal text that are lines of its journal at all (others are passed over).
std::vector<TStoreLine> ParseStoreJournal(const QByteArray& text);

/// Reads the regular file `name` of the folder `dirFd` (never through a link, never waiting on a pipe);
/// `missing` when no entry has that name. False when it is no regular file within the hive size cap.
bool ReadAt(int dirFd, const QByteArray& name, QByteArray& bytes, bool& missing);

/// The new files a store journal's text names: what no sweep may take while it is in place.
QStringList StoreJournalTemporaries(const QByteArray& text);

/// The new files the journals in place in the machine folder `machineFd` name (the store's journal of a
/// save of several hives and the queue's journal of a replacement): what no sweep may take while they
/// are in place. False when a journal is in place that cannot be read as one: a sweep then removes nothing.
bool JournalTemporaries(int machineFd, QStringList* names);

/// Where a line of the store's journal is settled: the descriptor of its hive's folder; `kLeaveLine` when
/// this settling cannot tell (the line and its journal stay for the store), `kDropLine` when another
/// journal settles the line (passed over), `kUnplaced` when the folder is none the machine resolves a hive
/// to now (the line stays with its files unless it is the journal's own folder under another path: a
/// machine folder moved or copied since). `temp` is the line's new file when the line holds no digests,
/// else empty. `folder` is the canonical machine folder for a line of `kOwnFolder`.
inline constexpr int kLeaveLine = -1;
inline constexpr int kDropLine = -2;
inline constexpr int kUnplaced = -3;
using TFolderOf = std::function<int(const QString& folder, const QString& name, const QString& temp)>;

/// Settles the store's journal in the folder `journalFd` (the machine folder, shown as `machinePath`) by
/// the table of `Settle`, line by line, and removes it once every line is settled. What the machine must
/// be told (a save lost; one whose file another program wrote, left as written since it may or may not hold
/// the save, with the save's text kept under a name no sweep removes; a new file refused) is returned, one
/// sentence each; the lines no rule can place stay, and
/// are named in `unplaced` (the hive file as the line names it). Under the store's folder locks. With
/// `serverStarted`, asked after the renames: when it answers true, or a file no longer holds what was put in,
/// the lines put in place stay with their new files written again, for the next settling, and that is told.
QStringList SettleStoreJournal(int journalFd, const QString& machinePath, const TFolderOf& folderOf,
                               QStringList* unplaced = nullptr, const std::function<bool()>& serverStarted = {});

/// Settles, at the opening, the lines of the store's journal in `machine` (shown as `machineFolder`) that
/// name another user's hive: the profile hive ("NTUSER.DAT") of each folder the profile list of the
/// machine's system.reg as it is now names inside the machine, reached by its own names (never through a
/// link) and a regular file that loads as a hive. A line names it by the folder under the machine's
/// canonical path, or under the path the machine had when the line was written (moved or copied since).
/// `beside` is the rule of the lines beside the journal, settled before: those lines stay for it. Under
/// the locks of the machine folder and of those folders; what is told is returned, and `unplaced` holds
/// the lines that stay since no rule places them. When nothing can be done, `unplaced` is kept as it is.
/// `serverStarted` is asked after the renames, as `SettleStoreJournal` asks it.
QStringList SettleProfileLines(const TSafeFolder& machine, const QString& machineFolder, const TFolderOf& beside,
                               QStringList* unplaced, QStringList* report,
                               const std::function<bool()>& serverStarted = {});

/// Settles the store's journal of the machine in `machineFolder` at its opening, before the queue decides
/// anything and before the store loads: the lines of the hives beside it, except a line without digests
/// naming the new file of a replacement that the queue's journal names, which that one settles. Each line
/// no rule can place is told in `report`. False with `report` lines when it could not be done now; while a
/// Wine server runs for the machine nothing is settled (it would write its own copies of the hives over
/// what is settled), and false is returned without a line: the caller tells that once.
bool SettleStoreJournalAtOpening(const QString& machineFolder, QStringList* report);

} // namespace renames
} // namespace cvn
