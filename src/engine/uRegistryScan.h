#pragma once
// The recursive registry walker and what is built on it.
//
// `TClassScanReg` walks a list of start keys depth first: it opens every key, enumerates its
// values and calls the analyzer hooks at fixed points, skipping excluded keys, values and name
// fragments. Every scan category, the registry search and the key counters are walkers or
// subclasses of it. `TClassScanRegForStrMatches` is the walker of the registry search.
// `TThreadScanReg` runs one walker in a worker thread of a pool and relays its events to the
// main thread; `TThreadCountReg` counts keys for the progress bars.
//
// Exclusion tests work on a normalised form of the current key (lower case, both backslashes,
// user hives folded onto HKEY_CURRENT_USER, classes branches onto HKEY_CLASSES_ROOT, numbered
// control sets onto CurrentControlSet), so one exclusion covers every name of the same key. The
// normalised form never changes what is opened or reported.
//
// The walk reads the registry through its own handles; names are reported in the case the
// registry returns them. Wine keeps some keys as links to others; a key is listed once and its
// exclusions are tested on its own path: a start key named through a link is not walked when
// another start key walks the key it names (else it keeps the name the analyzer gave it, as
// CurrentControlSet does), and a link met below a start key is followed only to a key that no
// start key and no earlier link reaches, which is then walked under its own path; at most
// `MaxWalkLinkDepth` links deep. Keys deeper than `MaxWalkKeyDepth` below their root are never
// opened, so a link to an ancestor cannot make a walk endless.

#include "engine/uMultiThreader.h"
#include "engine/uWalkShare.h"
#include "foundation/uMyList.h"
#include "foundation/uNTReg.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Places of a finding

/// Where a finding lies, and (as a set) which hooks run below a start key. The ordinal is stored.
enum class TSearchIn : std::uint8_t
{
    siRegPath = 0,      ///< the key itself: key hooks
    siRegValueName = 1, ///< a value name: the value-name hook
    siRegData = 2       ///< value data: reading the data and the data hooks
};

/// The name of a place as it is written in texts ("siRegPath", ...).
QString SearchInName(TSearchIn where);

/// A set of `TSearchIn` in one byte, bit n for the element of ordinal n.
class TSearchInSet
{
public:
    constexpr TSearchInSet() noexcept = default;
    constexpr TSearchInSet(std::initializer_list<TSearchIn> items) noexcept
    {
        for (TSearchIn i : items)
            Include(i);
    }
    static constexpr TSearchInSet FromByte(std::uint8_t bits) noexcept
    {
        TSearchInSet s;
        s.m_bits = std::uint8_t(bits & 7u);
        return s;
    }
    static constexpr TSearchInSet All() noexcept { return FromByte(7); }
    constexpr std::uint8_t Byte() const noexcept { return m_bits; }
    constexpr bool Has(TSearchIn i) const noexcept { return (m_bits & Bit(i)) != 0; }
    constexpr bool Empty() const noexcept { return m_bits == 0; }
    constexpr void Include(TSearchIn i) noexcept { m_bits = std::uint8_t(m_bits | Bit(i)); }
    constexpr void Exclude(TSearchIn i) noexcept { m_bits = std::uint8_t(m_bits & ~Bit(i)); }
    constexpr bool operator==(const TSearchInSet&) const noexcept = default;

private:
    static constexpr std::uint8_t Bit(TSearchIn i) noexcept { return std::uint8_t(1u << std::uint8_t(i)); }
    std::uint8_t m_bits = 0;
};

// ---------------------------------------------------------------------------------------------
// Start keys and excluded entries

/// One start key, or one excluded key or value.
struct TRegEntry
{
    HKEY hRootKey = 0;   ///< 0 = any root (meaningful for excluded entries only)
    QString wsRootName;  ///< "HKEY_LOCAL_MACHINE" ...; empty for a handle that is no predefined root
    QString wsKeyPath;   ///< see `TListRegEntries::AddEntry` for its form
    QString wsValueName; ///< empty = the key itself
    QString wsExtraText; ///< free for the owner; empty here
    std::int64_t iData = 0;
    TSearchInSet ReportSet;
    std::int32_t iPathDepth = 0; ///< `KeyPathDepth` of the key path
    std::int64_t iData2 = 0;
    std::int32_t iRootTag = -1; ///< set by analyzers per start key, read back through `CurrentKeyEntry`
};

/// A list of `TRegEntry` records (owned). Items are `TRegEntry*` on the base list's nodes.
class TListRegEntries : public TMyList
{
public:
    TListRegEntries() = default;
    ~TListRegEntries() override;

    /// A zeroed record with depth 0 and root tag -1.
    void* NewItem() override;
    /// Frees the record; true only for a non-null item.
    bool FreeItem(void*& data, void*& obj) override;

    /// The record at `index`; null outside the list.
    [[nodiscard]] TRegEntry* Entry(int index) const { return static_cast<TRegEntry*>(GetItem(index)); }

    /// Appends a record with the texts as given, its root name and its depth filled in.
    TRegEntry* NewEntry(HKEY root, const QString& path, const QString& valueName, const QString& extraText,
                        std::int64_t data, TSearchInSet reportSet);
    /// Appends a key or value: texts lower-cased unless `alreadyLower`; a non-empty path gets a
    /// trailing backslash when a value name is given and a leading one when a root is given.
    /// -1 (nothing added) when root, path and value name are all empty.
    int AddEntry(HKEY root, const QString& path, const QString& valueName, TSearchInSet reportSet, bool alreadyLower);
    /// Whether an entry covers the candidate (`RegEntryMatches`). With `level` at 0 or above only
    /// entries of that depth and root-less entries shallower than it are tested; below 0 all are.
    [[nodiscard]] bool HasMatch(int level, HKEY root, const QString& path, const QString& valueName,
                                bool alreadyLower) const;
    /// Adds an entry unless one already covers it (-1); an existing entry that the new one covers
    /// is overwritten by it (its index returned); else the new one is appended (its index).
    int AddCovering(HKEY root, const QString& path, const QString& valueName, TSearchInSet reportSet,
                    bool alreadyLower);
    /// Appends a copy of every entry of `list`; false for null.
    bool AddCopies(const TListRegEntries* list);
};

// ---------------------------------------------------------------------------------------------
// Key paths

/// Adds a missing leading and trailing backslash to a non-empty path.
void EnsureKeyPathBackslashes(QString& path);
/// Number of non-empty components: "" is 0, "\software\classes\" is 2.
[[nodiscard]] int KeyPathDepth(const QString& path);
/// The path without its last component: trailing backslashes, then the last name, then the
/// backslashes before it are dropped ("\software\classes\" gives "\software", "software" and
/// "\" give "").
[[nodiscard]] QString ExtractParentKeyPath(const QString& path);

/// HKEY_USERS\<hive>\... becomes HKEY_CLASSES_ROOT (hive name ending in "_classes") or
/// HKEY_CURRENT_USER, without the hive name. Takes the lower-case path with both backslashes;
/// true when it changed the key (the depth hint then becomes -1).
bool NormalizeUserHivePath(HKEY& root, QString& path, int& depth);
/// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE \software\classes\... becomes HKEY_CLASSES_ROOT \....
bool NormalizeClassesPath(HKEY& root, QString& path, int& depth);
/// HKEY_LOCAL_MACHINE \system\controlset00N\... becomes \system\currentcontrolset\... (N one
/// character; sets 010 and above stay).
bool NormalizeControlSetPath(HKEY& root, QString& path, int& depth);

/// Whether the excluded entry (pattern) covers the candidate. Texts are compared exactly (callers
/// pass lower case). Paths are compared as whole components: "\software\foo\" covers
/// "\software\foo\bar\" but not "\software\foobar\", whatever backslashes either path carries.
/// - no root, path and value name: nothing;
/// - a pattern with a value name never covers a key;
/// - with a root: the same root; an empty path covers the whole root (or, with a value name, that
///   value name anywhere in it); path and value name: both equal; path only: the key, everything
///   below it and all their values;
/// - without a root: path and value name: equal value names and the candidate's path ends with the
///   pattern's; path only: the pattern's path anywhere in the candidate's; value name only: equal
///   value names.
[[nodiscard]] bool RegEntryMatches(HKEY patternRoot, const QString& patternPath, const QString& patternValueName,
                                   HKEY root, const QString& path, const QString& valueName);

/// The entries of a `TListRegEntries` sorted for quick tests, with the result of `HasMatch` (all
/// depths): rooted key patterns are found by their root and path among the ancestors of the
/// candidate, patterns with a value name by that name, and only root-less path patterns (which
/// may occur anywhere in a path) are tried one by one. Holds pointers into the list: build it
/// again after the list changed.
class TRegEntryIndex
{
public:
    /// Indexes every entry of `list` (the list must outlive the index or the next `Build`).
    void Build(const TListRegEntries& list);
    void Clear();
    [[nodiscard]] bool Empty() const noexcept { return m_count == 0; }
    /// Whether any pattern names a value: without one, a value is covered exactly when its key is.
    [[nodiscard]] bool HasValuePatterns() const noexcept { return !m_byValue.empty(); }
    /// `TListRegEntries::HasMatch(-1, ...)` with lower-case texts.
    [[nodiscard]] bool Matches(HKEY root, const QString& path, const QString& valueName) const;
    /// Only the patterns that name a value; false for an empty value name.
    [[nodiscard]] bool MatchesValuePattern(HKEY root, const QString& path, const QString& valueName) const;

private:
    static std::size_t PrefixHash(HKEY root, QStringView prefix) noexcept;
    std::unordered_map<std::size_t, std::vector<const TRegEntry*>> m_byPrefix; ///< rooted, no value name
    std::unordered_map<std::size_t, std::vector<const TRegEntry*>> m_byValue;  ///< with a value name
    std::vector<const TRegEntry*> m_rest;                                      ///< root-less path patterns
    int m_count = 0;
};

/// Opens a key for the walk: with full access when possible (`hasWriteAccess` true), else, unless
/// `writeRequired`, for reading. False when no handle was opened.
bool OpenScanKey(HKEY parent, const QString& subKey, bool writeRequired, HKEY& key, bool& hasWriteAccess,
                 DWORD options = 0);

// ---------------------------------------------------------------------------------------------
// Multi-string display text and key lists

/// Separator of the display text of multi-string data.
inline constexpr char16_t MultiStringSeparator[] = u" | ";
/// Every item followed by " | "; empty for an empty or null list.
void StringsToDisplayText(const TWStrList* strings, QString& text);
/// The same for a Qt list.
[[nodiscard]] QString StringsToDisplayText(const QStringList& strings);
/// Clears the list and adds every piece before a " | " (empty pieces too) and the non-empty rest.
void DisplayTextToStrings(const QString& text, TWStrList* strings);
/// Whether `text` is covered by an item: an item of at least 5 characters holding "hkey_" (a full
/// key name) when the text begins with it, any other item when it occurs in the text.
[[nodiscard]] bool IsKeyInList(const QString& text, const TWStrList* list, bool caseSensitive);

// ---------------------------------------------------------------------------------------------
// The walker

/// Deepest chain of link keys a walk follows.
inline constexpr int MaxWalkLinkDepth = 16;
/// Deepest key (below its root) a walk opens.
inline constexpr int MaxWalkKeyDepth = 512;

/// Where the link key open as `linkKey` (opened with REG_OPTION_OPEN_LINK) points: the root and the
/// path below it (no leading or trailing backslash). A target in the user's own hive is given under
/// HKEY_CURRENT_USER when `fromRoot` is HKEY_CURRENT_USER. False for a key that is no link and for a
/// target this machine has no root for.
[[nodiscard]] bool LinkKeyTarget(HKEY linkKey, HKEY fromRoot, HKEY& targetRoot, QString& targetPath);

/// The key that `path` below `root` names, through the link keys on its way (a Wine prefix keeps
/// some 32-bit keys as links to their 64-bit ones): its own root and path, without leading or
/// trailing backslash; components that do not exist stay as given. True when a link was crossed.
/// False, with the root and the trimmed path as given, when none was, or when a link leads out of
/// the machine or deeper than `MaxWalkLinkDepth` links.
bool ResolveKeyLinks(HKEY root, const QString& path, HKEY& ownRoot, QString& ownPath);

/// One key however it is named, as a text to compare (lower case): the key `path` below `root` names
/// through the link keys on its way (`ResolveKeyLinks`), with HKEY_CURRENT_USER as the current user's
/// hive below HKEY_USERS and a user's "_Classes" key, where the store mounted it on that user's
/// Software\Classes, as that Software\Classes. Two names give the same text only where they reach the
/// very same key of the same hive: another user's key, the machine's classes, the merged
/// HKEY_CLASSES_ROOT and a hive loaded on its own under a "_Classes" name stay apart.
QString KeyPlaceIdentity(HKEY root, const QString& path);

class TClassScanReg
{
public:
    using TNotifyEvent = std::function<void(TClassScanReg* sender)>;
    /// Pre-order per key. `descend` and `scanValues` are true on entry; the branch tag is inherited
    /// by the subkeys.
    using TKeyCheckEvent = std::function<void(TClassScanReg* sender, HKEY key, int level, bool& descend,
                                              std::intptr_t& branchTag, bool& scanValues)>;
    /// Post-order per key the walk descended into.
    using TKeyDoneEvent =
        std::function<void(TClassScanReg* sender, HKEY key, bool& noValues, bool subKeysEmpty, bool& result)>;
    /// Per value; `proceed` is true on entry.
    using TValueEvent = std::function<void(TClassScanReg* sender, HKEY key, std::intptr_t branchTag, bool& proceed)>;

    /// Lists empty, levels -1, limits off, every flag false, every event unset.
    TClassScanReg();
    virtual ~TClassScanReg();
    TClassScanReg(const TClassScanReg&) = delete;
    TClassScanReg& operator=(const TClassScanReg&) = delete;

    // Start keys and exclusions.

    void ClearKeys();
    /// Adds a start key: path and value name lower-cased, the path given exactly one leading and
    /// one trailing backslash (none when empty: the whole root). Returns its index.
    int AddKey(HKEY root, const QString& keyPath, const QString& valueName, TSearchInSet reportSet);
    void ClearExcludedKeys();
    /// Appends copies of the entries of `list`; false for null.
    bool AddExcludedKeys(const TListRegEntries* list);
    /// Replaces the excluded name fragments by the non-empty strings of `list`, lower-cased.
    void SetExcludedNames(const TWStrList* list);
    /// Whether an excluded entry covers the key or value (see `TListRegEntries::HasMatch`).
    [[nodiscard]] bool IsExcludedKey(HKEY root, const QString& keyPath, const QString& valueName, int level,
                                     bool alreadyLower) const;
    /// Whether an excluded fragment occurs in `text` (without regard to case).
    [[nodiscard]] virtual bool IsExcludedName(const QString& text) const;

    // Running.

    /// Count mode: `OnFound` cleared, `iMaxLevel` = level when above 0, -1 when 0 (a negative level
    /// keeps it), `iCountLevel` = `iMaxLevel`. Otherwise `OnFound` stored, `iMaxLevel` -1 and
    /// `iCountLevel` = level. `OnKey` and `OnEnd` are stored in both modes.
    void SetMode(bool countMode, int level, TNotifyEvent onFound, TNotifyEvent onKey, TNotifyEvent onEnd);
    /// Walks every start key, then fires `OnEnd` (also after a stop or a failure). Does nothing at
    /// all while paused. `bScanComplete` tells afterwards whether every start key was walked to its
    /// end; `ScanErrors` holds the failures (one line per failed start key).
    void Scan();
    /// Ends the walk at the next key, value or subkey index; releases a pause. Any thread.
    void Stop();
    /// Pauses or continues the walk at its next key or value list. Any thread.
    void TogglePause();
    /// Whether the current key lies within the counted depth (progress bars count only those).
    [[nodiscard]] bool IsCountedLevel() const noexcept { return iCountLevel < 0 || iCountLevel >= iCurrentLevel; }
    /// A key was opened at `iCurrentLevel`: `iKeysScanned` and, within the counted depth,
    /// `iCountedKeysScanned` grow by one. Called by every walk before `OnKey` fires.
    void CountOpenedKey() noexcept
    {
        ++iKeysScanned;
        if (IsCountedLevel())
            ++iCountedKeysScanned;
    }
    /// The start key being walked; null outside a walk.
    [[nodiscard]] const TRegEntry* CurrentKeyEntry() const noexcept { return m_currentKeyEntry; }

    /// Announces a finding: fires `OnFound`. Analyzers call it after setting the finding's texts.
    virtual void DoEntryFound();
    /// Reads the key's last-write time into `ftLastWriteTime` and `wsRegValueDate` (UTC,
    /// "mm/dd/yyyy hh:mmAM/PM"). False when it cannot be read (the text is left as it was) or
    /// converted (the text becomes "unknown").
    virtual bool ReadKeyDate(HKEY key);

    TListRegEntries KeysToScan;
    TListRegEntries ExcludedKeys;
    /// Lower-case name fragments.
    TWStrList ExcludedNames;

    // The current key and value; hooks and the owner read them, analyzers set the finding texts.

    HKEY hRegRootKey = 0;
    QString wsRegRootKey;
    /// Path below the root, without leading or trailing backslash: the start key's path as it was
    /// added (lower case when `AddKey` added it), then the subkey names in the registry's own case.
    /// A key reached through a link is named by its own path, in the registry's case.
    QString wsRegPath;
    QString wsRegValueName;
    QString wsRegValueData;
    QString wsRegValueDate;
    QString wsInvalidSubString;
    TRegDataType rdRegDataType = TRegDataType::rdUnknown;
    FILETIME ftLastWriteTime;
    QString wsComment;
    /// Level below the start key (0 there); -1 outside a walk.
    int iCurrentLevel = -1;
    /// Depth below the root; -1 outside a walk.
    int iAbsoluteLevel = -1;
    TSearchIn tsiWhere = TSearchIn::siRegPath;
    bool bHasWriteAccess = false;
    /// Keys opened since `Scan` began.
    std::atomic<std::int64_t> iKeysScanned{0};
    /// Of those, the keys within the counted depth (`IsCountedLevel`): what a counting walk of the
    /// same start keys to that depth counts, so a pass's progress is this number against that count.
    std::atomic<std::int64_t> iCountedKeysScanned{0};

    // The normalised current key, for exclusion tests only.
    HKEY hNormRootKey = 0;
    QString wsNormPath;
    int iNormLevel = -1;

    bool bThreaded = false;
    std::uint32_t iThreadID = 0;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bPaused{false};
    bool bOnlyWritableKeys = false;
    int iMaxLevel = -1;
    bool bCountMode = false;
    bool bKeyCheckInCountMode = false;
    int iCountLevel = -1;
    /// The owner's progress record of the category; the walker never touches it.
    void* ProgressRecord = nullptr;

    /// Every start key of the last `Scan` was walked to its end (no stop, refusal or failure).
    bool bScanComplete = false;
    /// Why the last `Scan` is incomplete, one line per failure ("HKEY_...\path: message").
    QStringList ScanErrors;
    /// The pause point of the thread that runs the walk: blocks while the thread is paused and
    /// returns false when the thread is asked to stop. Set by the scan thread.
    std::function<bool()> PausePoint;

    /// Set before `Scan` when other walkers of the same category and start keys share the walk
    /// (see `TWalkShare`): the leader walks the start keys down to the share's split level, and
    /// every walker of the share, the leader too, walks the branches queued there. Only for
    /// analyzers that judge each key on its own (no `OnKeyDone`, no `OnKeyCheck`).
    std::shared_ptr<TWalkShare> WalkShare;
    bool bWalkLeader = true;
    /// The piece of the shared walk that the current finding belongs to.
    int iWalkPiece = 0;
    /// A finding's work for the piece being walked: kept by the walker and handed to the share in
    /// runs (and whenever the piece ends), so that the walkers do not meet at the share's lock for
    /// every finding.
    void QueueWork(TWalkShare::TWork work);

    TNotifyEvent OnKey;
    TNotifyEvent OnFound;
    TNotifyEvent OnEnd;
    TKeyDoneEvent OnKeyDone;
    TKeyCheckEvent OnKeyCheck;
    TValueEvent OnValueNameCheck;
    TValueEvent OnValueDataQuery;
    TValueEvent OnStringValueCheck;
    TValueEvent OnOtherValueCheck;

protected:
    /// Checked by `Scan` before it walks: false refuses the walk with the reason in `error`
    /// (recorded in `ScanErrors`; `OnEnd` still fires). The base accepts every walk.
    virtual bool PrepareScan(QString& error);
    /// Whether the walk of the start key `walked` takes in the start key `start`, which is reached
    /// through a link at the key `below` names below `walked` (lower-case path elements; none when
    /// both are one key), with the hooks and rules `start` asks for; then `start` is left to it.
    /// The generic walk takes in every key below its start keys, as it does the start keys
    /// themselves (the depth limit is tested by the caller).
    [[nodiscard]] virtual bool WalkTakesIn(const TRegEntry& walked, const TRegEntry& start,
                                           const QStringList& below) const;

private:
    /// Hands the works kept by `QueueWork` to the share; called before their piece is marked done.
    void FlushWorks();
    /// `FlushWorks` for where a piece's walk ends, also by an exception: what cannot be handed over
    /// is dropped, with the failure in `ScanErrors`.
    void FlushWorksOrDrop() noexcept;
    void ScanKeys();
    /// The walk of a walker of a share: the leader's start keys, then branches until none is left.
    void ScanShared();
    void ScanBranch(TWalkShare::TBranch& branch);
    /// Leader: queues the current key (its state set, `name` below `parent`) as a branch of the
    /// share instead of walking it; false when no handle of the parent could be had for it.
    bool QueueBranch(HKEY parent, const QString& name, TSearchInSet reportSet, std::intptr_t branchTag, int linkDepth);
    bool ScanKey(HKEY parent, const QString& name, int level, TSearchInSet reportSet, std::intptr_t branchTag,
                 int linkDepth);
    bool ScanValues(HKEY key, TSearchInSet reportSet, std::intptr_t branchTag);
    void DataStep(HKEY key, std::intptr_t branchTag);
    void WaitWhilePaused();
    /// Whether an excluded entry covers the current value of the walk (its key is not covered).
    bool IsExcludedValueOfWalkedKey() const;
    void Normalize();
    /// A path in the registry's own case (components it cannot find stay as given).
    QString RegistryCasePath(HKEY root, const QString& path) const;
    bool NeedsValues() const;
    /// Whether a count may take the keys of its last level from their parent's subkey count.
    bool CountsLastLevelFromParent() const;
    /// Whether nothing in a count of this walker's start keys looks at the keys of its last level:
    /// no key check, no exclusion, no need of write access. Such a count takes them from their
    /// parent's subkey count, links to keys walked elsewhere included.
    bool CountTakesLastLevelFromParent() const;

    /// A start key as the walk takes it: the key itself (through links), and whether another start
    /// key already covers it.
    struct TOwnStart
    {
        HKEY hRoot = 0;
        QString wsLowerPath; ///< lower case with both backslashes ("\\" for the whole root)
        bool bViaLink = false;
        bool bCovered = false;
        /// Reached through a link into the branch of another start key that does not take it in:
        /// walked under its own path, as keys of that branch are named.
        bool bOwnName = false;
    };
    /// Fills `m_ownStarts` from `KeysToScan`; clears the link targets walked.
    void PrepareOwnStarts();
    /// Whether the walk goes on below a link key to the key it names (own root and path): not when
    /// a start key covers it, when it is an ancestor of the link, or when an earlier link of this
    /// walk led there already. Records the target when it does.
    bool TakeLinkTarget(HKEY root, const QString& lowerPath);

    std::vector<TOwnStart> m_ownStarts;
    std::vector<std::pair<HKEY, QString>> m_linkTargets; ///< lower-case paths with both backslashes
    const TRegEntry* m_currentKeyEntry = nullptr;
    std::vector<TWalkShare::TWork> m_works; ///< kept by `QueueWork`, of piece m_worksPiece
    int m_worksPiece = 0;
    int m_startIndex = -1; ///< index of the start key being walked in `KeysToScan`
    /// `ExcludedKeys` indexed for the walk; used only while `m_exclusionsIndexed` (from the start
    /// of the walk to its end: the list does not change meanwhile).
    TRegEntryIndex m_exclusionIndex;
    bool m_exclusionsIndexed = false;
    std::vector<std::u16string> m_keyNameBuffers; // one per level, reused for all indices
    std::u16string m_valueNameBuffer;
    QByteArray m_dataBuffer; // data of the current value, two spare bytes beyond it
    DWORD m_valueType = REG_NONE;
    DWORD m_valueSize = 0;
};

// ---------------------------------------------------------------------------------------------
// The registry search

/// Reports every key name, value name and string data that holds the search strings: in the
/// any-string mode once for each search string the text holds (`iMatchIndex` names it), in the
/// all-strings mode once when it holds them all, marked by the first search string.
class TClassScanRegForStrMatches : public TClassScanReg
{
public:
    /// Binds `OnKeyCheck`, `OnValueNameCheck` and `OnStringValueCheck` to the matching.
    TClassScanRegForStrMatches();
    ~TClassScanRegForStrMatches() override;

    /// Start keys of a search over the whole registry, with `SearchIn` as their report set:
    /// HKEY_CURRENT_USER and HKEY_USERS\.DEFAULT (or, with other users' hives loaded, all of
    /// HKEY_USERS), then HKEY_LOCAL_MACHINE. Clears the start keys first.
    void AddSearchRoots(bool otherHivesLoaded);

    /// The search strings in the user's order and case; empty strings are ignored.
    TWStrList SearchStrings;
    /// Index in `SearchStrings` of the string of the last finding; -2 for the all-strings mode,
    /// -1 before the first finding.
    int iMatchIndex = -1;
    TSearchInSet SearchIn;
    bool bSearchCaseSensitive = false;
    /// Every search string must occur in the same text (else any one of them).
    bool bSearchAll = false;

protected:
    /// Refuses a search without a non-empty search string: in the all-strings mode it would
    /// report every text walked.
    bool PrepareScan(QString& error) override;

private:
    void MatchText(const QString& text, HKEY key);
    void ReportMatch(HKEY key, const QString& lowerSearch);
    std::vector<QString> m_strings; // non-empty search strings, as given
    std::vector<QString> m_lower;   // and lower-cased
    std::vector<int> m_indexes;     // their indexes in SearchStrings
};

// ---------------------------------------------------------------------------------------------
// Scan and count threads

/// The one section around the scan threads' synchronized calls: at most one of them waits in the
/// main thread's queue at a time. Entered only by worker threads. A plain mutex and condition
/// rather than a timed mutex, whose timed wait the race checker of the test builds cannot follow.
class TScanRegSection
{
public:
    /// Waits until the section is free and takes it. Gives up, returning false, when `giveUp()`
    /// holds; it is looked at before waiting and every few milliseconds while waiting.
    [[nodiscard]] bool Enter(const std::function<bool()>& giveUp);
    void Leave();

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    bool m_taken = false;
};

TScanRegSection& ScanRegSection();

/// Runs one walker in a worker thread and relays its key, found and end events: first to the
/// `OnThread...` handler in the worker, then to the `OnSync...` handler in the main thread (the
/// worker waits, holding `ScanRegSection`). After a stop request key and found events are dropped;
/// the end event is always delivered, exactly once.
///
/// Found events can instead be relayed in batches: with `OnThreadMakeFound` set, the worker makes
/// what the main thread is to do with each finding and queues it without waiting; the main thread
/// runs the queue with `DeliverFound` (on its own timer) and always before the end event, so the
/// findings arrive in the order they were made, all before the end, and none after a stop request.
class TThreadScanReg : public TMultiThreaderElement
{
public:
    using TThreadEvent = std::function<void(TThreadScanReg* sender)>;
    /// Called in the worker per finding; the work it returns runs later in the main thread (an
    /// empty one is not queued). Work that is dropped is destroyed unrun, in either thread.
    using TFoundMaker = std::function<std::function<void()>(TThreadScanReg* sender)>;

    /// Makes its own walker, marked as threaded and named by this thread's id.
    TThreadScanReg();
    ~TThreadScanReg() override;

    /// Binds the walker to the thread (threaded, the thread's mode and depth, the three relays).
    /// Call after setting the mode and before adding the thread to a pool. Raises `ECvnException`
    /// "<id> TThreadScanReg: ClassScanReg is not defined" without a walker.
    void ConnectClassScanReg();
    /// Replaces the walker (the analyzer thread puts its category's analyzer in place).
    void SetClassScanReg(std::unique_ptr<TClassScanReg> walker);
    /// Releases a pause, stops the walker and asks the thread to end.
    void Terminate() override;
    /// Keys the walker opened; 0 without a walker.
    [[nodiscard]] std::int64_t iRegistryCount() const noexcept;

    bool bCountMode = false;
    int iMaxLevel = -1;
    /// Owned; null only after `SetClassScanReg(nullptr)`.
    std::unique_ptr<TClassScanReg> ClassScanReg;

    TThreadEvent OnThreadKey;
    TThreadEvent OnThreadFound;
    TThreadEvent OnThreadEnd;
    TThreadEvent OnSyncKey;
    TThreadEvent OnSyncFound;
    TThreadEvent OnSyncEnd;
    /// Set before the thread starts: found events go through the queue (`OnSyncFound` is not
    /// used then; `OnThreadFound` still runs in the worker first).
    TFoundMaker OnThreadMakeFound;

    /// Main thread: runs the queued findings in their order, each unless a stop was requested
    /// meanwhile (nothing more runs then: the worker drops the rest as it ends). Does nothing when
    /// called again from inside a finding's work. Returns how many ran. An exception of a
    /// finding's work is kept in `DeliveryErrors` and the findings after it still run. With a
    /// budget (milliseconds, 0 or more) it returns once the budget is spent, one batch of
    /// `FoundBatch` at least, setting `*budgetSpent`, and leaves the rest queued, so that the
    /// main thread takes the user's input between two calls; without one it runs all it can.
    int DeliverFound(std::int64_t budgetMs = -1, bool* budgetSpent = nullptr);
    /// Findings queued and not yet run or dropped.
    [[nodiscard]] std::size_t QueuedFound() const;
    /// Findings a delivery takes from the queue at a time.
    static constexpr std::size_t FoundBatch = 256;
    /// Main thread only: the messages of exceptions thrown by queued findings' work.
    QStringList DeliveryErrors;

protected:
    void Execute() override;
    void KeyRelay();
    void FoundRelay();
    void EndRelay();
    [[noreturn]] void RaiseNoWalker() const;

private:
    void Relay(const TThreadEvent& inThread, const TThreadEvent& inMain, bool dropWhenStopped);
    std::atomic<bool> m_endDelivered{false};
    mutable std::mutex m_foundLock;
    std::vector<std::function<void()>> TakeFound(std::size_t most);
    void DropFound();
    std::deque<std::function<void()>> m_found; ///< guarded by m_foundLock
    bool m_delivering = false;                 ///< main thread only
};

/// Counts the keys below its start keys down to `iMaxLevel` (0: the start keys only; -1: all).
class TThreadCountReg : public TThreadScanReg
{
public:
    TThreadCountReg();
    ~TThreadCountReg() override;
    /// Keys counted by the key relay.
    std::atomic<std::int64_t> iKeysCounted{0};

protected:
    void Execute() override;
};

} // namespace cvn
