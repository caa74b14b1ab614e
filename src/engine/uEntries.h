#pragma once
// The found-entry model: the categories, error kinds, risk levels and corrections of the registry
// problems a scan finds, the entry record with its small routines, the entry list of one category
// (`TEntries`) with the registry primitives that apply and verify corrections and write their undo
// lines first, the category subclasses, the undo-list writer, the view filter record and the
// one-line registry entry texts of the exclusion and risk lists.
//
// Used in the main thread only; nothing here takes a lock.
//
// Undo lines come before every change: a correction run with mode 2 only writes the lines that
// would restore what it is going to change, and a caller applies the change (mode 1) only for
// entries whose lines were made and written to the undo file. The primitives report a change
// they could not make, or made only in part, as false, so counts of corrected entries are true
// counts.

#include "engine/uClassReferences.h"
#include "foundation/uMyList.h"
#include "foundation/uNTReg.h"

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace cvn {

class TWStrList;
class TEntries;
struct TEntryTarget;
class TListRegEntries;
class TEntriesGroup;

// ---------------------------------------------------------------------------------------------
// Vocabulary

/// Category of an entry and index of its list; the ordinal is also the bit of the engine's
/// category word.
enum class TEntryType : std::uint8_t
{
    etInvalidPath = 0,
    etEmptyKey = 1,
    etInvalidExt = 2,
    etInvalidActiveCOM = 3,
    etInvalidFont = 4,
    etObsoleteStartMenu = 5,
    etInvalidAppPath = 6,
    etInvalidHelpFile = 7,
    etInvalidSharedDLL = 8,
    etRunEntries = 9,
    etEmptySoftEntry = 10,
    etInvalidKnownDLL = 11,
    etInvalidUninstall = 12,
    etInvalidTypeLib = 13,
    etInvalidFirewallRule = 14,
    etSrchMatch = 15
};
inline constexpr int EntryTypeCount = 16;

/// Error kinds. 0 to 31 say what is wrong; 32 to 36 say where the problem lies.
enum class TErrorType : std::uint8_t
{
    itAppPathDefaultEmpty = 0,
    itAppPathInvalidPath = 1,
    itAppPathInvalidFile = 2,
    itAppPathInvalidDefaultFile = 3,
    itInvalidDLLCount = 4,
    itKnownRunParameter = 5,
    itRunEntryIsOK = 6,
    itInvalidDisabledRunKey = 7,
    itNoKnownDLLPath = 8,
    itNoKnownDLLPath32 = 9,
    itExtEmptyReferenceProgID = 10,
    itExtEmptyReferenceContentType = 11,
    itExtInvalidReferenceContentType = 12,
    itExtEmptyReferencePerceivedType = 13,
    itExtInvalidReferencePerceivedType = 14,
    itExtInvalidReferenceApplication = 15,
    itInvalidReferenceProgID = 16,
    itInvalidReferenceCLSID = 17,
    itInvalidReferenceAppID = 18,
    itInvalidInstallerComponent = 19,
    itInvalidExplorerExtsMRUList = 20,
    itInvalidExplorerExtsNoUserChoice = 21,
    itInvalidDataType = 22,
    itInvalidDataSize = 23,
    itObsoleteKey = 24,
    itObsoleteValue = 25,
    itUnusedKey = 26,
    itUnusedValue = 27,
    itUnknownKey = 28,
    itUnknownValue = 29,
    itEmptyKey = 30,
    itEmptyValue = 31,
    itInvalidValueData = 32, ///< the problem lies in the value data
    itInvalidValueName = 33, ///< the problem lies in the value name
    itInvalidKeyName = 34,   ///< the problem lies in the key name
    itInvalidFilePath = 35,
    itExtDeepScan = 36
};
inline constexpr int ErrorTypeCount = 37;

enum class TRiskLevel : std::uint8_t
{
    rlLow = 0,
    rlMedium = 1,
    rlHigh = 2
};
inline constexpr int RiskLevelCount = 3;

/// Kind of a correction; index of the correction caption array.
enum class TCorrectionTypeDescr : std::uint8_t
{
    tcsNone = 0, ///< no caption of its own: the correction's text is its caption (found files)
    tcsLeaveAsIsNoPermission = 1,
    tcsLeaveAsIs = 2,
    tcsDeleteSimpl = 3,
    tcsDeleteSimplNoSearch = 4,
    tcsDeleteEmpty = 5,
    tcsDeleteObsolete = 6,
    tcsDeleteUnused = 7,
    tcsDeleteValue = 8,
    tcsDeleteValueDefault = 9,
    tcsDeleteAllSubkeys = 10,
    tcsCutSubStr = 11,
    tcsInstallFont = 12,
    tcsReplaceStrLength = 13,
    tcsReplaceToUserStrUnknown = 14,
    tcsReplaceToUserStrDefined = 15
};
inline constexpr int CorrectionTypeDescrCount = 16;

/// What a correction does. `caNone` is what the queries give when there is no correction at the
/// index asked for; no correction ever has it.
enum class TCorrectionAction : std::uint8_t
{
    caLeave = 0,
    caDelete = 1,
    caCut = 2,
    caReplace = 3,
    caNone = 4
};

enum class TEntryCheckStatus : std::uint8_t
{
    csFound = 0,
    csNeedCheck = 1,
    csCheckOK = 2,
    csCheckFailed = 3
};

/// The error kinds of one entry: kind n is bit (n mod 8) of byte (n div 8) of five bytes.
class TErrorSet
{
public:
    TErrorSet() = default;
    TErrorSet(std::initializer_list<TErrorType> kinds)
    {
        for (TErrorType k : kinds)
            Include(k);
    }
    bool Has(TErrorType k) const noexcept { return (m_bytes[Byte(k)] & Bit(k)) != 0; }
    void Include(TErrorType k) noexcept { m_bytes[Byte(k)] |= Bit(k); }
    void Exclude(TErrorType k) noexcept { m_bytes[Byte(k)] &= std::uint8_t(~Bit(k)); }
    /// True when at least one of `kinds` is in the set.
    bool Meets(std::initializer_list<TErrorType> kinds) const noexcept
    {
        for (TErrorType k : kinds)
            if (Has(k))
                return true;
        return false;
    }
    bool IsEmpty() const noexcept
    {
        for (std::uint8_t b : m_bytes)
            if (b != 0)
                return false;
        return true;
    }
    void Clear() noexcept { m_bytes = {}; }
    /// The five stored bytes.
    const std::array<std::uint8_t, 5>& Bytes() const noexcept { return m_bytes; }
    static TErrorSet FromBytes(const std::array<std::uint8_t, 5>& bytes) noexcept
    {
        TErrorSet s;
        s.m_bytes = bytes;
        return s;
    }
    bool operator==(const TErrorSet& other) const noexcept = default;

private:
    static int Byte(TErrorType k) noexcept { return int(k) / 8; }
    static std::uint8_t Bit(TErrorType k) noexcept { return std::uint8_t(1u << (int(k) % 8)); }
    std::array<std::uint8_t, 5> m_bytes{};
};

/// One possible correction of an entry.
struct TCorrection
{
    TCorrectionAction Action = TCorrectionAction::caLeave;
    TCorrectionTypeDescr Kind = TCorrectionTypeDescr::tcsNone;
    QString Text;  ///< kept only for `caReplace`
    int Score = 0; ///< found-file match score; 0 for every other correction
};

/// The display sentence of an entry's error, computed once and cached in the entry.
struct TErrorDescriptionRec
{
    QString Title;     ///< the description template (up to two "%s")
    QString Prefix;    ///< before the first "%s"
    QString NamePart;  ///< shown at the first "%s"
    QString Middle;    ///< between the two "%s"
    QString ValuePart; ///< shown at the second "%s"
    QString Suffix;    ///< after the second "%s"
    int Highlight = 0; ///< 2: mark the invalid substring in NamePart, 4: in ValuePart, 0: nowhere
    bool Filled = false;
};

/// Caption templates of the correction kinds, and description templates of the error kinds.
using TCorrectionTypeDescrArrayW = std::array<QString, CorrectionTypeDescrCount>;
using TErrorTypeDescrArrayW = std::array<QString, ErrorTypeCount>;

/// Threshold a found-file candidate must pass, and the best score after a reset.
inline constexpr int DefaultScoreThreshold = -10000;
inline constexpr int ResetBestScore = -11000;
/// Score of a found-file candidate none of whose folders matches.
inline constexpr int NoMatchScore = -10000;

/// A value as a scan saw it (root, key path, name, type and data): a fix skips a value whose type
/// or data differ from it. `Missing`: the key was there without the value (an empty default value
/// that was never set); the fix then corrects the entry as long as the value is still missing.
struct TScannedValue
{
    HKEY Root = 0;
    QString Path;
    QString Name;
    DWORD Type = 0;
    QByteArray Data;
    bool Missing = false;
};

/// The number of ways the result view groups entries (see `TGroupsAll`).
inline constexpr int GroupSetCount = 6;

/// Where an entry sits in one grouping of the result view: its group and its node in that group,
/// kept by the grouping so that moving or removing the entry finds it at once. Valid only while
/// `Stamp` is the grouping's own (a grouping takes a new stamp whenever it empties its groups). A
/// copied entry is in no group: the place is not copied.
struct TEntryGroupPlace
{
    TEntriesGroup* Group = nullptr;
    TMyListNode* Node = nullptr;
    std::uint64_t Stamp = 0;

    TEntryGroupPlace() = default;
    TEntryGroupPlace(const TEntryGroupPlace&) noexcept {}
    TEntryGroupPlace& operator=(const TEntryGroupPlace&) noexcept { return *this; }
};

/// One found registry problem; allocated, initialised and freed by its list.
struct TEntry
{
    TEntries* Owner = nullptr;
    std::vector<TCorrection> Corrections;
    int SelectedCorrection = -1;
    int DefaultCorrection = -1;
    bool Changed = false; ///< set whenever `SelectedCorrection` changes
    int BestScore = ResetBestScore;
    int ScoreThreshold = DefaultScoreThreshold;
    /// The found-file correction with the best score so far (-1 none). Offered to the user, never
    /// selected for them: a file of the same name somewhere on a drive is no trusted target.
    int BestFoundFileCorrection = -1;
    QString DisplayPath;
    QString DisplayPathLower;
    HKEY RootKey = 0;
    QString KeyPath;
    QString KeyPathLower;
    QString KeyDate;
    QString ValueName;
    QString ValueNameLower;
    QString ValueData; ///< a multi-string as its items, each followed by " | "
    QString ValueDataLower;
    QString InvalidSubString;
    QString InvalidSubStringLower;
    QString Comment;
    QString NewText;    ///< what the last cut or replacement wrote; empty after a delete
    QString UserString; ///< replacement text the analyzer supplied
    bool HasWriteAccess = true;
    int FoundCount = 0;
    int DataLength = 0;
    bool Checked = false; ///< change only through `SetEntryChecked` / `TEntries::SetChecked`
    std::uint64_t ViewTag = 0;
    TErrorSet ErrorSet;
    TEntryType EntryType = TEntryType::etInvalidPath;
    TRiskLevel RiskLevel = TRiskLevel::rlLow;
    bool FilteredOut = false;
    TEntryCheckStatus CheckStatus = TEntryCheckStatus::csFound;
    TErrorDescriptionRec Description;
    /// The target this entry shares with the other entries that name the same key or value; null
    /// until the engine links it (an entry made outside a scan stands alone).
    std::shared_ptr<TEntryTarget> Target;
    /// Its value as the scan thread that reported it read it then (entries about a value's name or
    /// data); null when it was not read there.
    std::shared_ptr<const TScannedValue> Scanned;
    /// Its place in each grouping, by the grouping's kind; see `TEntryGroupPlace`.
    std::array<TEntryGroupPlace, GroupSetCount> GroupPlaces{};
};

/// The entries that name the same key, or the same value of a key: to the user one target, listed
/// under several categories (or twice in one). Checking, the chosen correction and exclusion apply
/// to all of them, and a fix changes the target once, through its lead entry.
struct TEntryTarget
{
    std::vector<TEntry*> Entries; ///< in the order they were found
    TEntry* Chosen = nullptr;     ///< the entry whose correction the user chose last; null: none
    bool AutoChecked = false;     ///< whether every entry found so far started checked
};

// ---------------------------------------------------------------------------------------------
// Routines on one entry (indexes 0-based)

/// Mask bits of `InitEntry`.
inline constexpr std::uint8_t ieRootKey = 0x01;
inline constexpr std::uint8_t ieRootText = 0x02;
inline constexpr std::uint8_t ieKeyPath = 0x04;
inline constexpr std::uint8_t ieValueName = 0x08;
inline constexpr std::uint8_t ieValueData = 0x10;
inline constexpr std::uint8_t ieInvalidSubString = 0x20;
inline constexpr std::uint8_t ieKeyDate = 0x40;
inline constexpr std::uint8_t ieComment = 0x80;

/// Fills the fields chosen by `Mask` (each text with its lower-case copy). Root: bit 0 with a
/// non-zero RootKey stores it; else bit 1 looks the handle up from RootText and shows RootText;
/// bits 0 to 2 rebuild `DisplayPath` ("[" root "] \" key path).
void InitEntry(TEntry* Entry, HKEY RootKey, const QString& RootText, const QString& KeyPath, const QString& ValueName,
               const QString& ValueData, const QString& InvalidSubString, const QString& KeyDate,
               const QString& Comment, std::uint8_t Mask);

/// Appends a correction (score 0; Text kept only for `caReplace`); returns its index.
int AddEntryCorrection(TEntry* Entry, TCorrectionAction Action, TCorrectionTypeDescr Kind, const QString& Text = {});
/// Overwrites the correction at Index the same way; false for an index out of range.
bool SetEntryCorrection(TEntry* Entry, int Index, TCorrectionAction Action, TCorrectionTypeDescr Kind,
                        const QString& Text = {});
/// Appends (`caReplace`, `tcsReplaceToUserStrDefined`) with the source text by location (data,
/// else value name, else key path) in which every occurrence of the invalid substring, without
/// case, is replaced by UserText (in data only up to a NUL inside it, as `CutFromDataText`; in a
/// key path only in the key's own name, the parents' part kept). -1 when the entry has no
/// location kind.
int AddEntryUserStrCorrection(TEntry* Entry, const QString& UserText);
/// No corrections, no selection, no default, not changed, scores reset.
void ResetEntryCorrections(TEntry* Entry);

/// The correction at Index; null out of range (also for -1).
const TCorrection* GetEntryCorrection(const TEntry* Entry, int Index);
const TCorrection* GetEntrySelectedCorrection(const TEntry* Entry);
int GetEntrySelectedCorrectionIndex(const TEntry* Entry);
int GetEntryCorrectionCount(const TEntry* Entry);
/// `caNone` for an index out of range.
TCorrectionAction GetEntryCorrectionAction(const TEntry* Entry, int Index);
TCorrectionAction GetEntrySelectedCorrectionAction(const TEntry* Entry);
/// Whether the hive holding the entry is there: below HKEY_USERS a missing user key means its hive
/// is not loaded, and then nothing about the entry can be told.
bool EntryHiveThere(const TEntry* Entry);
TCorrectionAction GetEntryDefaultCorrectionAction(const TEntry* Entry);
/// Index of the first correction with Action; -1 when none.
int FindEntryCorrectionByAction(const TEntry* Entry, TCorrectionAction Action);
int CountEntryCorrections(const TEntry* Entry, TCorrectionAction Action);
/// Selects Index (-1 deselects) and sets `Changed`; nothing when Index is the selection already
/// or lies outside -1 .. count-1.
void SetEntrySelectedCorrection(TEntry* Entry, int Index);
/// The same for the default, without `Changed`.
void SetEntryDefaultCorrection(TEntry* Entry, int Index);
/// Selects the first correction with Action (-1 when none); returns the new selection.
int SelectEntryCorrectionByAction(TEntry* Entry, TCorrectionAction Action);
/// Makes the first correction with Action the default (-1 when none); returns it.
int SetEntryDefaultCorrectionByAction(TEntry* Entry, TCorrectionAction Action);
void SelectEntryDefaultCorrection(TEntry* Entry);

/// The correction's text when its action is `caReplace`, else empty.
QString GetEntryCorrectionText(const TEntry* Entry, int Index);
/// The caption shown for a correction: the owner's template for its kind (or its own text),
/// formatted with the value name, the invalid substring or the correction's text.
QString GetEntryCorrectionCaption(const TEntry* Entry, int Index);
/// The caption of the selected correction; empty when nothing is selected.
QString GetEntrySelectedCorrectionText(const TEntry* Entry);

/// The text that names the key or value an entry works on without case: the key's place
/// (`KeyPlaceIdentity`: one text for every name of one key) and, for a finding in a value's name or
/// data (or one that is no key finding), the value name. Reads the registry (the links and mounts on
/// the key's way).
QString EntryPlaceKey(const TEntry* Entry);
/// The text that names an entry's target without case: its `EntryPlaceKey`; for a search's match in
/// a value also the part (name or data) and the matched text, so that each such match stands
/// alone. Entries with the same text are one target.
QString EntryTargetKey(const TEntry* Entry);

/// Reads a value as it is now: false when the key or the value is missing (`Gone` set) or cannot
/// be read.
bool ReadRegValueNow(HKEY Root, const QString& Path, const QString& Name, DWORD& Type, QByteArray& Data, bool& Gone);
/// The entry's value as it is now, for an entry about a value (marked `Missing` when its key holds
/// no such value); null for another entry, a missing key or a value that cannot be read.
std::shared_ptr<const TScannedValue> ReadScannedValue(const TEntry* Entry);

/// A target's text (`EntryTargetKey`) with its hash, made where the entry is made (a scan thread),
/// so that the table of targets neither reads the text to hash it nor hashes it again as it grows.
struct TEntryTargetKey
{
    QString Text;
    std::size_t Hash = 0;

    TEntryTargetKey() = default;
    explicit TEntryTargetKey(QString Text_);
    /// `EntryTargetKey` of the entry.
    explicit TEntryTargetKey(const TEntry* Entry) : TEntryTargetKey(EntryTargetKey(Entry)) {}

    friend bool operator==(const TEntryTargetKey& a, const TEntryTargetKey& b) noexcept
    {
        return a.Hash == b.Hash && a.Text == b.Text;
    }
};

struct TEntryTargetKeyHash
{
    std::size_t operator()(const TEntryTargetKey& Key) const noexcept { return Key.Hash; }
};
/// How much an entry's selected correction takes away, least first. Of the entries of one target
/// the one whose correction removes most leads (`GetEntryTargetLead`), so that a value whose
/// deletion would keep its emptied key goes with the key when another entry of it asks for that.
enum class TCorrectionReach : std::uint8_t
{
    crNothing = 0,     ///< nothing selected, left as it is, or nothing the correction can work on
    crText = 1,        ///< new text written: data rewritten, a value or key renamed
    crValue = 2,       ///< the value deleted; its key stays, even left empty
    crValueAndKey = 3, ///< the value deleted, and with it the key when that leaves it empty (or a key
                       ///< named after the value)
    crKey = 4          ///< the key deleted with everything below it
};

/// The key path of the key a rule stands for (a file type, a COM class, a type library, an
/// application path, an uninstall entry) when KeyPath is that key or lies below it; empty when no
/// rule owns the key.
QString GetRuleOwnKey(HKEY RootKey, const QString& KeyPath);

/// The other entries of the entry's target (empty when it stands alone).
std::vector<TEntry*> GetEntryTwins(const TEntry* Entry);
/// The categories of the other entries of its target, without its own, in category order.
std::vector<TEntryType> GetEntryOtherCategories(const TEntry* Entry);
/// How much the entry's selected correction removes, as its list applies it (`crNothing` without a
/// list).
TCorrectionReach GetEntryCorrectionReach(const TEntry* Entry);
/// The entry through which a fix changes the entry's target (the entry itself when it stands
/// alone): the one whose correction removes most (`GetEntryCorrectionReach`), the first in
/// category order among equals. When the user chose a correction for the target, the entry it was
/// chosen through leads, unless another entry makes the same change (`IsSameTargetChange`) and
/// removes more with it: a deletion chosen through a value's file-path entry still takes the key
/// along that the value's application-path entry deletes.
TEntry* GetEntryTargetLead(const TEntry* Entry);
/// Whether every entry of the target is checked: a target one of whose entries the user unchecked
/// is not changed.
bool IsEntryTargetChecked(const TEntry* Entry);
/// Whether a fix changes the entry's target through this entry: it is checked with every other
/// entry of its target, it is the target's lead, and its selected correction changes something.
bool IsEntryDueForFix(const TEntry* Entry);
/// Whether what the entry's deletion (or cut that deletes) would remove is gone already, in a
/// hive that is there: another program or instance removed it, and a fix has nothing to do.
bool IsEntryDeletionDone(TEntry* Entry);
/// Selects the correction at Index (-1 deselects) for the entry as the user's choice for its
/// target: every other entry of the target selects its first correction of the same action (and
/// text, for a replacement) when it has one, and the fix applies the entry's correction. A
/// replacement that still waits for the user's text is nobody else's choice: the others keep
/// their own correction until the text is given.
void SetTargetSelectedCorrection(TEntry* Entry, int Index);
/// Whether the selected corrections of two entries of one target make the same change: the same
/// action, on the same part (data, value name or key path) for a cut or replacement, with the
/// same text for a replacement. False when either has none.
bool IsSameTargetChange(const TEntry* A, const TEntry* B);

/// The text of string data as the scan reads it and the result list shows it: a multi-string as
/// its items each followed by " | "; a string without its terminating NUL, NULs inside it and
/// what follows them kept, an odd last byte as a character of its own.
QString StringDataAsShown(DWORD Type, const QByteArray& Data);

/// Whether a cut leaves nothing of use: only blanks, quotes, path and list separators. Such a cut
/// deletes the value (or key) instead of writing the remains, unless `CutKeepsEmptiedData`.
bool IsCutRemainderEmpty(const QString& Text);
/// Whether a cut of the entry's data writes what is left however little it is: a search match's
/// data, where the user chose to take out a text, not to delete the value (an empty text stays an
/// empty value). A scan finding's cut that leaves no path deletes the value.
bool CutKeepsEmptiedData(const TEntry* Entry);

/// Data without the last occurrence of SubString in its text up to the first NUL (a program reads
/// no further; the NUL and what follows it stay as they are), and without the " | " or ";" right
/// after it when the occurrence is a whole item of a list. Data unchanged when the text holds no
/// occurrence.
QString CutFromDataText(const QString& Data, const QString& SubString);
/// The data without the invalid substring (`CutFromDataText`).
QString GetEntryCutFromData(const TEntry* Entry);
/// The value name without the first occurrence of the invalid substring.
QString GetEntryCutFromValueName(const TEntry* Entry);
/// The key path with the first occurrence of the invalid substring cut from the key's own name
/// (its last element); the parent keys' part of the path stays as it is. Unchanged when the own
/// name holds no occurrence.
QString GetEntryCutFromKeyPath(const TEntry* Entry);

/// A key path split before its own name (the last element, trailing backslashes dropped): Parent
/// keeps everything before the name with the backslash that ends it (empty for a key below a
/// root). A cut, replacement or mark of a key-name finding works inside Name only: a search tests
/// the own name, and a change of a parent's part would move the key to another branch.
void SplitKeyName(const QString& Path, QString& Parent, QString& Name);
/// The new own name that NewPath, the path a cut or replacement of the key at KeyPath gives,
/// holds: the part after KeyPath's parent part, or NewPath whole when it does not start with it.
QString KeyNameOfNewPath(const QString& KeyPath, const QString& NewPath);
/// Whether a key cannot take Name: blank, or holding a backslash (it would make new keys). Such a
/// cut or replacement is refused, never turned into a deletion or a move to another branch.
bool IsKeyNameUnusable(const QString& Name);

/// The one change that the matches of a search in one value (its name and its data, or several
/// strings in one of them) or in one key's path, each with its correction selected, make together:
/// every data match's cut or replacement in turn on the data the search read, then every name
/// match's on the name (every key match's on the key's own name, `SplitKeyName`); or the deletion
/// of the value (the key with its subkeys), when one of them deletes it or what is left of a value
/// is of no use (`IsCutRemainderEmpty`, an empty name). A key left without a usable name is
/// neither moved nor deleted (`NoName`).
struct TSearchMatchesChange
{
    bool Delete = false;
    bool NewData = false; ///< Data is written (under the value's present name)
    QString Data;
    bool Rename = false; ///< the value is renamed to Name
    QString Name;
    bool Move = false; ///< the key is moved to Path (renamed below the same parent)
    QString Path;
    /// The key's changes would leave it no usable name (`IsKeyNameUnusable`): nothing is made.
    bool NoName = false;
};
/// The change of Parts, all matches of one value or all of one key (the first part says which);
/// a part's replacement comes before its cuts. A part that cannot join it goes to Left: a cut
/// whose text the search read does not hold, a second replacement of one part (its text, made
/// from the text the search read, would undo the first), a replacement still without its text, a
/// match of the other kind. Left is empty when the value or key is deleted: every match goes with
/// it.
TSearchMatchesChange GetSearchMatchesChange(const std::vector<TEntry*>& Parts, std::vector<TEntry*>* Left = nullptr);

/// Whether the last occurrence of SubString in Text is one element of a ";" or " | " list.
bool IsListItemSubStrW(const QString& SubString, const QString& Text);
/// The text of a found-file correction: Source with every occurrence of the invalid substring
/// (without case) replaced by the found path (short form for an 8.3 alias, keeping a trailing
/// backslash or separator of the invalid substring); the replacement alone for an empty Source.
QString GetFoundFileReplacement(const QString& Source, const QString& InvalidSubString, const QString& FoundPath);
/// Scores a found-file correction by how well the candidate's folders match the folders of the
/// invalid path (-10000 when none matches), stores it in the correction and returns it.
int UpdateEntryFoundFileScore(TEntry* Entry, int Index, const QString& ComparePath);
/// Scores a found-file correction and records it as the entry's best candidate when its score is
/// at least the best so far and above the threshold (on a tie only when its text is not longer).
/// Never changes the default, the selection or the checked flag. True when it became the best.
bool SelectEntryFoundFileCorrection(TEntry* Entry, int Index, const QString& ComparePath);

bool IsEntryChecked(const TEntry* Entry);
/// Through the owner's `SetChecked` so its checked count stays right; directly without owner. The
/// other entries of its target follow: one target is checked or unchecked as a whole.
void SetEntryChecked(TEntry* Entry, bool Value);
/// Low risk and a selected action other than `caLeave` (no selection counts as checked).
bool IsEntryAutoChecked(const TEntry* Entry);
/// 0 a replacement is offered, 1 a delete or cut, 2 the error set holds a kind that is only
/// reported, 3 no write access or nothing but leaving it.
int GetEntryCorrectionAvailability(const TEntry* Entry);
/// Longer than 500 characters.
bool IsLongStrW(const QString& Text);

/// Control characters (below 32) as '0xHH' joined to the text with "+": "ab\ncd" gives
/// ab+'0x0A'+cd.
QString EscapeControlCharsW(const QString& Text);
/// Cuts a title at its first "%s" into Prefix and the rest, the rest at its next "%s" into Middle
/// and Suffix. Without "%s" the whole title is Prefix and the result is false.
bool SplitTitleW(const QString& Title, QString& Prefix, QString& Middle, QString& Suffix);

// ---------------------------------------------------------------------------------------------
// The entry list of one category

/// What the corrections of one fix keep of the keys they would take along (`TEntries::TakeAlongEmptied`)
/// and of the keys they would delete, shared by every list of the fix. A list without one looks at
/// its own exclusions and high-risk list only.
class TTakeAlongKeeps
{
public:
    /// The list of every category, by category (null where there is none): their exclusions and
    /// high-risk lists keep what they cover.
    std::array<const TEntries*, EntryTypeCount> Lists{};
    /// Told of every key taken along, once it is deleted.
    std::function<void(HKEY Root, const QString& Path)> TakenAlong;

    /// An entry of the fix that is left as it is (unchecked, set to leave as is, left alone or
    /// failed): its key and every key above it are kept.
    void AddLeftEntry(const TEntry* Entry);
    /// Whether an entry left as it is lies at the key or below it.
    bool NamesLeftEntry(HKEY Root, const QString& Path) const;
    /// Records a key taken along (and tells `TakenAlong`).
    void AddTakenAlong(HKEY Root, const QString& Path);
    /// Whether the key lies at or below a key taken along in this fix.
    bool WentAlong(HKEY Root, const QString& Path) const;
    /// The references of the classes keys (`TClassReferences`), read once per fix: a program id,
    /// a COM class or an application's key one of them still names stays.
    const TClassReferences& ClassRefs() const { return m_classRefs; }

private:
    QSet<QString> m_leftKeys;
    QSet<QString> m_takenKeys;
    TClassReferences m_classRefs;
};

/// Mode bits of the registry primitives and corrections.
inline constexpr std::uint8_t cmChangeRegistry = 0x01; ///< change the registry
inline constexpr std::uint8_t cmUndoLines = 0x02;      ///< add the undo lines first

class TEntries : public TMyList
{
public:
    /// Empty list; the arrays are not owned and may be null.
    TEntries(const TCorrectionTypeDescrArrayW* CorrectionCaptions = nullptr,
             const TErrorTypeDescrArrayW* ErrorDescriptions = nullptr);
    ~TEntries() override;

    const TCorrectionTypeDescrArrayW* CorrectionCaptions = nullptr;
    const TErrorTypeDescrArrayW* ErrorDescriptions = nullptr;
    /// Text of the last failure of a registry primitive; empty when none was recorded.
    QString LastError;
    /// The category the list serves; `etSrchMatch` for a list that no scan rule fills (the search
    /// matches, a list made outside `CreateEntriesForType`).
    TEntryType Category = TEntryType::etSrchMatch;
    /// Depth of the key counting of this category.
    int CountLevel = 3;
    int ScoreThreshold = DefaultScoreThreshold;
    /// The risk of an entry that no risk list names.
    TRiskLevel DefaultRisk = TRiskLevel::rlLow;
    /// Undo lines are always registry-editor text of version 5.00: REGEDIT4 text in the ANSI code
    /// page cannot carry every character of a name or text, and an undo file must restore exactly.
    static constexpr TRegFileType UndoFileType = TRegFileType::rftRegEdit5;

    /// Registry entry texts that give an entry the risk of their level.
    TWStrList* RiskList(TRiskLevel Level) const { return m_riskLists[std::size_t(Level)].get(); }
    /// Registry-editor lines that undo the corrections applied so far, newest first.
    TWStrList* UndoLines() const { return m_undoLines.get(); }
    /// Registry entries excluded from this category's scan.
    TListRegEntries* ExcludedKeys() const { return m_excludedKeys.get(); }
    int CheckedCount() const noexcept { return m_checkedCount; }
    /// What the fix that runs keeps (null outside a fix).
    const std::shared_ptr<TTakeAlongKeeps>& TakeAlongKeeps() const noexcept { return m_keeps; }
    void SetTakeAlongKeeps(std::shared_ptr<TTakeAlongKeeps> Keeps) { m_keeps = std::move(Keeps); }
    /// The exclusion (as its registry entry text) that covers the key or something below it, of
    /// any category (of this list only with `OwnListOnly`); empty when none does. The key is tested
    /// under the name given and, where that name crosses link keys, under its own path. A
    /// correction never deletes such a key.
    QString ExclusionWithinKey(HKEY RootKey, const QString& KeyPath, bool OwnListOnly = false) const;

    /// A new entry owned by this list, cleared, with this list's score threshold.
    void* NewItem() override;
    /// Frees an entry (lowering the checked count when it was checked); always succeeds.
    bool FreeItem(void*& data, void*& obj) override;

    TEntry* GetEntry(int Index) const { return static_cast<TEntry*>(GetItem(Index)); }
    /// `AddNew` as an entry.
    TEntry* AddNewEntry() { return static_cast<TEntry*>(AddNew()); }
    /// Removes and frees all entries; checked count 0; undo lines emptied.
    void ClearEntries();
    /// Removes the entry and frees it (Entry becomes null). False with a message in `LastError`
    /// when it is not in this list.
    bool DeleteEntry(TEntry*& Entry);
    /// The only way `Checked` changes, so the checked count stays right. Only this entry: the
    /// page's check box goes through `SetEntryChecked`, which checks the whole target.
    void SetChecked(TEntry* Entry, bool Value);
    /// The first (next) checked entry from the list's start (from after Node); null at the end.
    TEntry* GetFirstChecked(TMyListNode*& Node) const;
    TEntry* GetNextChecked(TMyListNode*& Node) const;
    /// The last error as UTF-8; `LastError` becomes empty.
    QByteArray PopLastError();
    /// The description template of an error kind; empty without an array.
    QString GetErrorTypeText(TErrorType Kind) const;

    /// Parses a registry entry text (lower-cased) and adds it to the excluded keys when its value
    /// (when it names one) or else its key exists, tried again after the walker's path
    /// normalisations when they change it. Returns the item's index (`AddCovering`), -1 when
    /// nothing exists or an item covers it already; ExistingIndex is the index when that item was
    /// listed before the call, else -1.
    int AddExcludedEntry(const QString& Text, int& ExistingIndex);
    /// In the risk list of Level: -1 with FoundIndex set when an item already occurs in Text;
    /// replaces an item that contains Text (its index); else appends Text when its value or key
    /// exists (the new index), -1 when nothing exists.
    int AddRiskPath(TRiskLevel Level, const QString& Text, int& FoundIndex);

    // Corrections (registry). Mode: cmChangeRegistry and/or cmUndoLines; with both, nothing is
    // changed unless the undo lines were made.

    virtual bool CutInvalidSubString(TEntry* Entry, std::uint8_t Mode);
    virtual bool DeleteEntryKey(TEntry* Entry, std::uint8_t Mode);
    virtual bool DeleteEntryValue(TEntry* Entry, std::uint8_t Mode);
    virtual bool DeleteEntryItem(TEntry* Entry, std::uint8_t Mode);
    virtual bool ReplaceByUserString(TEntry* Entry, std::uint8_t Mode);
    virtual bool ApplySelectedCorrection(TEntry* Entry, std::uint8_t Mode);
    /// Applies the entry's correction, then takes along what it leaves empty in its rule's branch
    /// (`TakeAlongEmptied`); true when everything it set out to do was done.
    virtual bool Correct(TEntry* Entry, std::uint8_t Mode);
    virtual bool IsCutCorrectionDone(TEntry* Entry);
    virtual bool IsUserStringCorrectionDone(TEntry* Entry);
    /// Whether the selected correction is found done in the registry.
    virtual bool IsCorrected(TEntry* Entry);
    /// How much the selected correction removes as `Correct` applies it.
    virtual TCorrectionReach GetCorrectionReach(const TEntry* Entry) const;

    // Corrections offered, files looked for, texts.

    /// Gives the entry its corrections, its default and its selection.
    virtual void FillCorrections(TEntry* Entry);
    /// Adds a correction for a file the folder search found; its index or -1.
    virtual int AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                                       const QString& ComparePath, const QString& Extra);
    /// Sets the default correction (does not select).
    virtual void SetDefaultCorrection(TEntry* Entry);
    virtual void SetAllDefaultCorrections();
    /// The file name a folder search looks for; empty when there is none.
    virtual QString GetEntryFileName(TEntry* Entry);
    /// Folder and file name of the invalid path; true when the folder is not empty.
    virtual bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName);
    /// The entry's registry entry text; empty when it cannot be built.
    virtual QString GetEntryFullPath(TEntry* Entry);
    /// The entry's risk by the risk lists (stored in the entry); `DefaultRisk` when no list names it.
    virtual TRiskLevel UpdateEntryRisk(TEntry* Entry);
    /// The display sentence of the entry's error, computed once and cached in the entry.
    virtual TErrorDescriptionRec GetErrorDescription(TEntry* Entry);

    // Registry primitives. Each works on its own registry objects; all return false on failure
    // with a message in `LastError`.

    /// Deletes a key with all subkeys; the undo lines re-create the whole tree. Refused, in every
    /// mode, for a key in which an exclusion covers anything (`ExclusionWithinKey`): of any
    /// category for a scan rule's list, of its own list for the search's.
    bool RegDeleteKey(HKEY RootKey, const QString& KeyPath, std::uint8_t Mode);
    /// Deletes a value; with DeleteEmptyKey also the key when that leaves it without values and
    /// subkeys.
    bool RegDeleteValue(HKEY RootKey, const QString& KeyPath, const QString& ValueName, std::uint8_t Mode,
                        bool DeleteEmptyKey);
    /// Renames a value; refused when a value NewName exists already.
    bool RegReplaceValue(HKEY RootKey, const QString& KeyPath, const QString& OldName, const QString& NewName,
                         std::uint8_t Mode);
    /// Writes new text into a string value (REG_SZ, REG_EXPAND_SZ, or REG_MULTI_SZ split at " | "),
    /// in place and keeping its type; refused for a missing value and any other type.
    bool RegReplaceDataStr(HKEY RootKey, const QString& KeyPath, const QString& ValueName, const QString& NewText,
                           std::uint8_t Mode);
    /// Renames a key; refused when NewPath exists already. The source is deleted only after its
    /// whole tree was copied.
    bool RegMoveKey(HKEY RootKey, const QString& OldPath, const QString& NewPath, std::uint8_t Mode);
    /// Whether a cut or replacement with the text Expected is found done.
    bool HasEntryCutReplaceCorrection(TEntry* Entry, const QString& Expected);
    /// Makes the change of the matches of one value or key (`GetSearchMatchesChange`) as one: the
    /// new data written under the value's name, then the value renamed; or the key moved; or the
    /// value or key deleted. The parts' `NewText` is what their part became. False when any step
    /// failed (a rename after a failed write is not tried) or there was nothing to change.
    bool CorrectSearchMatches(const std::vector<TEntry*>& Parts, std::uint8_t Mode);
    /// Whether that change is found done: the value or key gone, or the value under its new name
    /// with the new data, or the key at its new path.
    bool AreSearchMatchesCorrected(const std::vector<TEntry*>& Parts);

protected:
    /// After the entry's correction (with the same Mode): when it removed the entry's value or key
    /// inside the branch of a rule (a file type, a COM class, a type library, an application path
    /// of the machine or a user, an uninstall entry), deletes the keys it left without values and
    /// subkeys, from the entry's key up to the rule's own key, stopping at the first key that is
    /// not empty or that stays (`KeepsEmptiedKey`); a program id that an extension or a program id
    /// still names, and a COM class a program id names, stay too. A type library's version key
    /// goes when nothing but its default value and "PrimaryInteropAssemblyName" is left in it. An
    /// uninstall entry goes whole when, after the correction, it has no subkey, no value that is
    /// an uninstall indication and nothing that stays: with the undo bit its whole key is added to
    /// the undo lines when nothing but its uninstall commands tells how to remove it, and it is
    /// deleted only when those lines were made (never when they cannot be). Each key deleted is
    /// told to the fix's `TTakeAlongKeeps`. Nothing for a search match. False (with `LastError`)
    /// when undo lines or a deletion failed.
    bool TakeAlongEmptied(TEntry* Entry, std::uint8_t Mode);
    /// Why a key the fix would take along stays (empty when it may go): an exclusion of any
    /// category or a high-risk item covers it or anything in it, or an entry of the fix left as it
    /// is lies in it. The exclusions of the empty-key categories count only at the key or below it:
    /// above it they only tell where no empty key is listed.
    QString KeepsEmptiedKey(HKEY RootKey, const QString& Path) const;
    /// `IsCorrected` of a delete: the key (kind 34) or else the value (32, 33) is gone.
    bool IsDeleteDone(const TEntry* Entry) const;
    /// The base `GetCorrectionReach` with the location kinds (32, 33, 34) taken from Where in place
    /// of the entry's error set.
    static TCorrectionReach CorrectionReachAt(const TEntry* Entry, const TErrorSet& Where);
    /// Records the message in `LastError`; false.
    bool SetError(const QString& message);

private:
    std::array<std::unique_ptr<TWStrList>, RiskLevelCount> m_riskLists;
    std::unique_ptr<TWStrList> m_undoLines;
    std::unique_ptr<TListRegEntries> m_excludedKeys;
    int m_checkedCount = 0;
    /// The keys whose values (an uninstall entry: whole) the undo lines of an entry's correction
    /// hold beyond what the correction itself writes down.
    QHash<const TEntry*, QStringList> m_wholeKeyUndo;
    /// The copies of a key a removed reference names whose undo lines an entry's correction holds.
    QHash<const TEntry*, std::vector<TClassKeyCopy>> m_namedKeyUndo;
    std::shared_ptr<TTakeAlongKeeps> m_keeps;
};

// ---------------------------------------------------------------------------------------------
// Category lists

class TInvalidPathEntries : public TEntries
{
public:
    using TEntries::TEntries;
    void SetDefaultCorrection(TEntry* Entry) override;
};

/// Key findings: the key is deleted whatever correction is selected, and no file stands behind
/// the entry. The base of the empty keys, the empty software keys and the start-menu entries.
class TKeyEntries : public TEntries
{
public:
    using TEntries::TEntries;
    bool Correct(TEntry* Entry, std::uint8_t Mode) override;
    bool IsCorrected(TEntry* Entry) override;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    QString GetEntryFileName(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    QString GetEntryFullPath(TEntry* Entry) override;
};

/// Empty keys: key findings described by the invalid key name.
class TEmptyEntries : public TKeyEntries
{
public:
    using TKeyEntries::TKeyEntries;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

class TInvalidExtEntries : public TEntries
{
public:
    using TEntries::TEntries;
    bool Correct(TEntry* Entry, std::uint8_t Mode) override;
    bool IsCorrected(TEntry* Entry) override;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    void SetDefaultCorrection(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

class TInvalidActiveCOMEntries : public TEntries
{
public:
    using TEntries::TEntries;
    QString GetEntryFullPath(TEntry* Entry) override;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

class TInvalidFontEntries : public TEntries
{
public:
    using TEntries::TEntries;
    int AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                               const QString& ComparePath, const QString& Extra) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
};

/// Start-menu entries: key findings whose key goes with its subkeys, looked for in the user's
/// Programs folder.
class TObsoleteStartMenuEntries : public TKeyEntries
{
public:
    using TKeyEntries::TKeyEntries;
    bool Correct(TEntry* Entry, std::uint8_t Mode) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
};

class TInvalidAppPathEntries : public TEntries
{
public:
    using TEntries::TEntries;
    /// `CorrectAppPath`, then what it leaves empty goes with it (`TakeAlongEmptied`).
    bool Correct(TEntry* Entry, std::uint8_t Mode) override;
    bool IsCorrected(TEntry* Entry) override;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    int AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                               const QString& ComparePath, const QString& Extra) override;
    void SetDefaultCorrection(TEntry* Entry) override;
    QString GetEntryFileName(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    QString GetEntryFullPath(TEntry* Entry) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;

private:
    /// The selected correction: a deletion takes the key when the entry is about the key (no
    /// default, no valid folder) and the emptied key with a deleted value; cut and replacement as
    /// in the base.
    bool CorrectAppPath(TEntry* Entry, std::uint8_t Mode);
};

class TInvalidHelpFileEntries : public TEntries
{
public:
    using TEntries::TEntries;
    int AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                               const QString& ComparePath, const QString& Extra) override;
    QString GetEntryFileName(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
};

class TInvalidSharedDLLEntries : public TEntries
{
public:
    using TEntries::TEntries;
    QString GetEntryFileName(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

class TRunEntries : public TEntries
{
public:
    using TEntries::TEntries;
    bool Correct(TEntry* Entry, std::uint8_t Mode) override;
    bool IsCorrected(TEntry* Entry) override;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    void SetDefaultCorrection(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    QString GetEntryFullPath(TEntry* Entry) override;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

/// Empty software keys: key findings described by their error kinds as any entry is.
class TEmptySoftEntries : public TKeyEntries
{
public:
    using TKeyEntries::TKeyEntries;
};

class TInvalidKnownDLLs : public TEntries
{
public:
    using TEntries::TEntries;
    /// A DLL folder entry writes the chosen folder into its value: a missing value is created,
    /// one of another type than text gets the text; the undo lines give the old state back.
    bool ReplaceByUserString(TEntry* Entry, std::uint8_t Mode) override;
    /// A DLL folder entry with its folder chosen: done when the value holds that folder as text.
    bool IsCorrected(TEntry* Entry) override;
    void FillCorrections(TEntry* Entry) override;
    QString GetEntryFileName(TEntry* Entry) override;
    bool SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

class TInvalidUninstallEntries : public TEntries
{
public:
    using TEntries::TEntries;
    bool DeleteEntryItem(TEntry* Entry, std::uint8_t Mode) override;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    int AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                               const QString& ComparePath, const QString& Extra) override;
    void SetDefaultCorrection(TEntry* Entry) override;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
};

/// Type libraries: a deletion takes along the keys of the library's registration it leaves without
/// values and subkeys (a platform, language, version or help-folder key, up to the library's own
/// key), each of which the next scan would list as empty (`TakeAlongEmptied`, as every rule's
/// list does). The undo lines of the deleted key or value re-create them, as they re-create every
/// key above it.
class TInvalidTypeLibEntries : public TEntries
{
public:
    using TEntries::TEntries;
    TCorrectionReach GetCorrectionReach(const TEntry* Entry) const override;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
};

class TInvalidFirewallRuleEntries : public TEntries
{
public:
    using TEntries::TEntries;
    TRiskLevel UpdateEntryRisk(TEntry* Entry) override;
    TErrorDescriptionRec GetErrorDescription(TEntry* Entry) override;
};

/// The list class of a category (`TEntries` itself for the search matches).
std::unique_ptr<TEntries> CreateEntriesForType(TEntryType Type, const TCorrectionTypeDescrArrayW* CorrectionCaptions,
                                               const TErrorTypeDescrArrayW* ErrorDescriptions);

// ---------------------------------------------------------------------------------------------
// Undo files

/// Appends Source to Dest after removing Source's header line (the first "REGEDIT4" or
/// "Windows Registry Editor Version 5.00" line found from the top). Both lists change.
void MergeRegLines(TWStrList* Dest, TWStrList* Source);

/// Writes undo lines to an undo file, always as "Windows Registry Editor Version 5.00" text in
/// UTF-16LE with a byte-order mark (`Format` is kept for callers and not used). With Overwrite the
/// file gets List alone; otherwise an existing version 5.00 undo file is merged (NewFirst: the new
/// blocks first). The file is replaced atomically (a temporary file renamed over it): on any
/// failure the old file stays as it was. False (with a one-line reason in Error) when no list is
/// given, the lines are no registry-editor text, the existing file cannot be read, is REGEDIT4 text
/// (never rewritten in the other flavour: see `UndoMergeTarget`) or is no registry-editor text, or
/// writing fails.
[[nodiscard]] bool WriteBackupList(const TWStrList* List, const QString& FileName, bool Overwrite, bool NewFirst,
                                   std::uint8_t Format, QString* Error = nullptr);

/// The file new undo lines are added to when the user chose to add to FileName: FileName itself
/// when it does not exist, is empty or holds version 5.00 text; otherwise (REGEDIT4 text, or no
/// registry-editor text) the first free name "<name> (2)<ext>", "<name> (3)<ext>", ... beside it.
QString UndoMergeTarget(const QString& FileName);

/// What one fix pass did.
struct TFixPassResult
{
    int Prepared = 0;    ///< entries whose undo lines were made
    int Corrected = 0;   ///< entries whose correction was applied in full
    int Failed = 0;      ///< entries whose undo lines could not be made, or whose correction failed
    int AlreadyDone = 0; ///< entries whose target was found in the corrected state already
    QString Error;       ///< the reason when the undo file could not be written
};

/// One fix pass over the entries due for a fix (`IsEntryDueForFix`: each target once). An entry
/// with the status `csCheckOK` already, or whose deletion is found done (another program or
/// instance did it), gets no undo lines and no change and counts as `AlreadyDone` (status
/// `csCheckOK`). For the
/// others the undo lines are made (mode 2), collected into one list and written to the undo file
/// (`WriteBackupList` with NewFirst); only when that succeeded are the corrections applied
/// (mode 1), and only for entries whose undo lines were made. Applied entries get the status
/// `csNeedCheck`. `UndoWritten`, when given, runs between the undo file and the first change;
/// its false (with its reason) stops the pass too. False, with nothing changed in the registry,
/// when the undo file could not be written.
[[nodiscard]] bool
BackupAndCorrectEntries(const std::vector<TEntries*>& Lists, const QString& UndoFile, bool Overwrite,
                        TFixPassResult& Result,
                        const std::function<bool(const QString& UndoFile, QString& Why)>& UndoWritten = {});
/// Re-checks every entry with status `csNeedCheck` (`IsCorrected`): `csCheckOK` or
/// `csCheckFailed`. Returns how many are OK.
int CheckCorrectedEntries(const std::vector<TEntries*>& Lists);

// ---------------------------------------------------------------------------------------------
// Filter record and registry entry texts

/// The conditions by which the result view hides found entries. Each setter keeps the text as
/// entered and a lower-case copy for matching.
struct TFilterRecord
{
    bool RootKeyON = false;
    HKEY RootKey = 0;
    bool KeyPathON = false;
    QString KeyPath;
    QString KeyPathLower;
    bool ValueNameON = false;
    QString ValueName;
    QString ValueNameLower;
    bool ValueDataON = false;
    QString ValueData;
    QString ValueDataLower;
    bool ErrorCategoryON = false;
    TEntryType ErrorCategory = TEntryType::etInvalidPath;
    bool RiskLevelON = false;
    TRiskLevel RiskLevel = TRiskLevel::rlLow;
    /// When set, only entries whose key could be opened for writing pass.
    bool KeyReadOnlyON = false;
    /// When set, the filter pass tests this condition alone.
    bool AnyTextON = false;
    QString AnyText;
    QString AnyTextLower;

    void SetRootKey(bool On, HKEY Root);
    void SetKeyPath(bool On, const QString& Text);
    void SetValueName(bool On, const QString& Text);
    void SetValueData(bool On, const QString& Text);
    void SetErrorCategory(bool On, TEntryType Category);
    void SetRiskLevel(bool On, TRiskLevel Level);
    void SetKeyReadOnly(bool On);
    void SetAnyText(bool On, const QString& Text);
};

/// The registry entry text of a key (HKEY_CURRENT_USER\Software\X\) or value
/// (HKEY_CURRENT_USER\Software\X\\Name\). A zero root gives the text without root name. False
/// (empty text) for an empty key path or a non-zero root without a name.
bool GetFullRegPathW(HKEY RootKey, const QString& KeyPath, const QString& ValueName, QString& Text);
/// As `GetFullRegPathW`, taking a root name off the front of Text first (leading backslashes
/// dropped; the first root whose full name begins the text, without case); RootKey when none.
bool GetFullRegPathFromTextW(HKEY RootKey, const QString& Text, const QString& ValueName, QString& Result);
/// Parses a registry entry text: root (full names only, followed by a backslash; 0 without one),
/// key path (keeps its leading backslash) up to a double backslash, and the value name after it up
/// to the last backslash. LowerCase lower-cases the text first.
void ParseRegEntryTextW(const QString& Text, bool LowerCase, HKEY& RootKey, QString& KeyPath, QString& ValueName);

} // namespace cvn
