#pragma once
// The exclusion and risk lists of the scan-and-fix engine, and the exclusion definitions file they
// start from.
//
// Per category there are two kinds of lists: exclusions (entries a scan must never report) and risk
// lists (entries that get the risk low, medium or high). Each kind exists twice: the defaults,
// shipped in the enciphered definitions file "excluded.def" in the program folder, and the user's
// own, kept in the exclusions storage ("CVN_exclusions.ini"). Every item is a registry entry text
// (HKEY_CURRENT_USER\Software\X\ for a key, HKEY_CURRENT_USER\Software\X\\Path\ for a value) that
// owns a small comment record.
//
// Every list obeys the covering rule (compared without case): no item occurs inside another one.
// Adding a text that an item already occurs in does nothing (the text is covered); adding a text
// that occurs inside items replaces the first of them (which keeps its comment record) and drops
// the others; anything else is appended.
//
// The engine object (`TRegFixClass`) owns one `TRegFixExclusionLists`: it loads it with its scan
// settings, turns its lists into each entry list's excluded keys and risk lists before a scan, and
// forwards the pages' "exclude this entry" and "change this entry's risk" requests to it.
//
// A missing or unreadable definitions file is an error the caller reports: nothing here shows a
// window or ends the process.
//
// Main thread only.

#include "engine/uEntries.h"
#include "foundation/uUnicodeStringList.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cvn {

class TCryptedIniFileW;
class TNTSettingsStorageW;

/// The file name of the exclusion definitions in the program folder.
inline constexpr char16_t kDefFileName[] = u"excluded.def";
/// The message of a definitions file that cannot be used.
inline constexpr char16_t kDefFileErrorText[] = u"Error in program config";

/// The comment of one list item: a number of the language exclusion file's texts, or a text of its
/// own.
struct TRecKeyInfo
{
    /// Index into `TRegFixExclusionLists::ExclusionComments`; -1 when `wsCommentText` is the comment.
    std::int32_t iCommentIndex = -1;
    /// The comment itself when `iCommentIndex` is -1; empty otherwise.
    QString wsCommentText;
};

/// A list of registry entry texts, each owning a `TRecKeyInfo` (or none) as its attached object.
/// Records are freed with their items.
class TEntriesInfoList : public TWStrList
{
public:
    TEntriesInfoList();
    ~TEntriesInfoList() override;

    /// The record of the item at `index`; null when the item has none or there is no such item.
    TRecKeyInfo* Info(int index) const { return static_cast<TRecKeyInfo*>(Objects(index)); }
    /// The record of the item at `index`, made when it has none. Null for an index without an item.
    TRecKeyInfo* EnsureInfo(int index);
};

/// What `AddByCoveringRule` did.
enum class TCoverAdd : std::uint8_t
{
    caAppended = 0, ///< the text became a new last item
    caReplaced = 1, ///< the text replaced an item it occurs in (and dropped any others it occurs in)
    caCovered = 2,  ///< an item occurs in the text: nothing changed
    caRefused = 3,  ///< an empty text: nothing changed
};

/// Adds `Text` to `List` by the covering rule (see the unit note). `Index` receives the item
/// appended, replaced, or (for `caCovered`) the covering item; -1 for `caRefused`. Items dropped
/// because they contained the text are freed with their records.
TCoverAdd AddByCoveringRule(TEntriesInfoList& List, const QString& Text, int& Index);
/// The index of an item that occurs in `Text` (without case), -1 when none: the test of step 1 of
/// the covering rule, without adding.
int FindCoveringItem(const TEntriesInfoList& List, const QString& Text);

/// The lists of every category, the comments, the known run files, and the definitions file.
class TRegFixExclusionLists
{
public:
    using TTextEvent = std::function<void(const QString& Text)>;

    /// `DefFile` is the definitions file's Windows path (its folder is the program folder, where the
    /// language exclusion files lie too), opened with `Key`. `ProductName` is the program name of
    /// the language exclusion files and the value of their "%FULLPROGNAME%" macro. Nothing is read.
    TRegFixExclusionLists(const QString& DefFile, const QByteArray& Key,
                          const QString& ProductName = QStringLiteral("Corvenna"));
    ~TRegFixExclusionLists();
    TRegFixExclusionLists(const TRegFixExclusionLists&) = delete;
    TRegFixExclusionLists& operator=(const TRegFixExclusionLists&) = delete;

    // ----- The definitions file ----------------------------------------------------------------

    /// Opens the definitions file. Null, with `Error` set to "Error in program config" followed by
    /// the reason, when the file is missing, unreadable, enciphered with another key or has no
    /// "Version" in section "main". On success `wsDefFileVersion` is the version.
    std::unique_ptr<TCryptedIniFileW> CreateCryptedDefFile(QString& Error);
    /// Closes the definitions file: frees the reader and leaves `Reader` null (nothing for null).
    /// The file is held only for the one load that opened it.
    static void DestroyCryptedDefFile(std::unique_ptr<TCryptedIniFileW>& Reader);

    /// The whole load of the engine's scan settings: opens the definitions file and loads the
    /// default exclusions, the risk lists (defaults and the user's), the known run files and the
    /// user's exclusions. False, with `Error` and every list left as it was, when the definitions
    /// file cannot be used. `Version` receives the file's version.
    bool LoadScanSettings(TNTSettingsStorageW* Storage, QString& Version, QString& Error);

    /// `LoadExcludedRegEntriesDefault`, then `LoadExcludedRegEntriesFromSettings`.
    void LoadExcludedRegEntries(const TCryptedIniFileW* Reader, TNTSettingsStorageW* Storage);
    /// The default exclusions of every category from section "excl_" + prefix + ".def". Nothing for
    /// a null reader. A missing section leaves the category without default exclusions.
    void LoadExcludedRegEntriesDefault(const TCryptedIniFileW* Reader);
    /// One category's default exclusions (the list is cleared first; the reader must not be null).
    void LoadExcludedRegEntriesDefaultType(const TCryptedIniFileW* Reader, TEntryType Category);
    /// The user's exclusions of every category from section "excl_" + prefix of the storage
    /// (cleared first; a missing section or a null storage leaves the list empty).
    void LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* Storage);
    /// The user's exclusions of every category as the storage holds them now, for a fix about to
    /// run: each list is read again (so an exclusion added or removed in another window since the
    /// scan counts), and every exclusion added through `AddEntryToExcludedRegEntries` since this
    /// object was made is kept in it even when the storage lacks it (its write may have been
    /// refused, or the storage read again since). False, with every list as it was, for a null
    /// storage or an exclusions file that could not be read (missing, damaged, a link): the lists
    /// the fix has must not shrink to what an unreadable file gives.
    bool ReloadExcludedRegEntriesForFix(TNTSettingsStorageW* Storage);
    /// `LoadRiskRegEntriesDefault`, then `LoadRiskRegEntriesFromSettings`.
    void LoadRiskRegEntries(const TCryptedIniFileW* Reader, TNTSettingsStorageW* Storage);
    /// The default risk lists of every category and level (prefix + "_risk_low", "_risk_medium",
    /// "_risk_high"), each replacing the list it loads. Nothing for a null reader.
    void LoadRiskRegEntriesDefault(const TCryptedIniFileW* Reader);
    /// The user's risk lists, each replacing the list it loads (so an item the user removed in
    /// another window is gone here too). Nothing for a null storage.
    void LoadRiskRegEntriesFromSettings(TNTSettingsStorageW* Storage);
    /// `KnownRunFilesList` := the names of section "KnownRunFiles". Nothing for a null reader.
    void LoadKnownRunEntries(const TCryptedIniFileW* Reader);

    /// Adds the names of a definitions section to `List` by the covering rule, in file order. A
    /// value "S" or "s" followed by a decimal number n above 0 (and nothing else) refers to comment
    /// n of the language exclusion file; any other value is the comment itself (empty: none).
    /// False, with the list unchanged, for a null reader or a missing section.
    bool LoadEntriesWithInfoListDefault(const TCryptedIniFileW* Reader, const QString& Section, TEntriesInfoList& List);
    /// Adds the names of a storage section to `List` by the covering rule, each with its value as
    /// comment text. False, with the list unchanged, for a null storage or a section without names.
    bool LoadEntriesWithInfoListFromSettings(TNTSettingsStorageW* Storage, const QString& Section,
                                             TEntriesInfoList& List);

    /// Reads the comment texts of the language exclusion file (`Language` + ".exc" in the program
    /// folder, else "english.exc") into `ExclusionComments`: index 0 empty, text n at index n.
    /// Always true; with neither file the list stays empty.
    bool LoadExcludedRegEntriesDefaultLang(const QString& Language);
    /// Clears `List` and fills it with the names of section "excl_scanfolders.def" (the folders the
    /// folder search leaves out by default). False, with `Error` and the list empty, when the
    /// definitions file cannot be used; false without more for a null list.
    bool LoadExcludedScanFoldersDefault(TWStrList* List, QString& Error);

    // ----- Saving the user's lists ---------------------------------------------------------------

    /// Every category's user exclusions into its section (erased and rewritten).
    void SaveExcludedRegEntriesToSettings(TNTSettingsStorageW* Storage);
    /// The 16 x 3 user risk lists into their sections.
    void SaveRiskRegEntriesToSettings(TNTSettingsStorageW* Storage);
    /// Erases the section and writes one value per item: name = the item's text, value = its
    /// comment (empty for an item without a record). A list without items leaves no section. False
    /// for a null storage.
    bool SaveEntriesWithInfoListToSettings(TNTSettingsStorageW* Storage, const QString& Section,
                                           const TEntriesInfoList& List) const;

    // ----- Comments ------------------------------------------------------------------------------

    /// The text at `Index` of `ExclusionComments`; empty below 0 or beyond the list.
    QString GetExclusionComment(int Index) const;
    /// Appends a comment text; returns its index.
    int AddExclusionComment(const QString& Text);
    /// For N >= 1: empty texts are appended until index N exists, then Text is stored there.
    /// Nothing for N <= 0.
    void SetExclusionComment(int N, const QString& Text);
    /// The comment of an item: its own text, or the numbered comment it refers to; empty for an
    /// item without a record.
    QString ItemComment(const TEntriesInfoList& List, int Index) const;

    // ----- Entries from the result view ----------------------------------------------------------

    /// Adds the entry's registry entry text (by `List.GetEntryFullPath`; `List` is the entry
    /// list of its category) to the user's exclusions of its category with `Comment`. False when
    /// the text has 2 characters or fewer, or when a default or user exclusion already covers it
    /// (`OnExclusionExists` is told that item's text). True with `Text` = the entry's text when it
    /// was appended or replaced a more specific item. The caller stores it and refills the keys.
    /// The exclusions file cannot keep a name holding "=": such an entry is excluded through the
    /// nearest key above the "=" (then `Text` is that key's text), and refused when that key is not
    /// at least two levels below its root.
    bool AddEntryToExcludedRegEntries(TEntries& List, TEntry* Entry, const QString& Comment, QString& Text);
    /// The same for the user risk list of the entry's current risk level (`OnRiskEntryExists`); an
    /// entry whose text holds "=" is refused (a risk given to its key would reach other entries).
    bool AddEntryToRiskRegEntries(TEntries& List, TEntry* Entry, const QString& Comment, QString& Text);
    /// Removes every item equal to the entry's text (without case) from the user risk list of its
    /// current risk level; the default lists never change. True when one was removed. `Comment`
    /// is not used; `Text` becomes empty.
    bool RemoveEntryFromRiskRegEntries(TEntries& List, TEntry* Entry, const QString& Comment, QString& Text);

    // ----- Preparing a scan -----------------------------------------------------------------------

    /// The list's excluded keys := the default, then the user exclusions of the category, then
    /// the user exclusions of every other category (an entry the user excluded is left alone by
    /// every category that would list it); only entries that exist reach them.
    /// `DefaultExclusionCount` := the number of default texts.
    void FillRegKeysToExcludeListsType(TEntryType Category, TEntries& List);
    /// Each of the list's risk lists := the default, then the user items of its level.
    void FillRegKeysToRiskListsType(TEntryType Category, TEntries& List);
    /// Frees the record of every item of the list (the items stay).
    static void DisposeRegKeysInfoList(TEntriesInfoList& List);
    /// The same for the category's two exclusion lists and six risk lists.
    void DisposeRegKeysInfoListOfType(TEntryType Category);

    // ----- The lists ------------------------------------------------------------------------------

    TEntriesInfoList& DefaultExcludedEntries(TEntryType Category);
    TEntriesInfoList& UserExcludedEntries(TEntryType Category);
    TEntriesInfoList& DefaultRiskEntries(TEntryType Category, TRiskLevel Level);
    TEntriesInfoList& UserRiskEntries(TEntryType Category, TRiskLevel Level);
    /// "excl_" + prefix + ".def": the category's section of the definitions file.
    QString DefaultExclSections(TEntryType Category) const;
    /// "excl_" + prefix: the category's section of the exclusions storage.
    QString UserExclSections(TEntryType Category) const;
    /// prefix + "_risk_low" / "_risk_medium" / "_risk_high" (the same in both files).
    QString UserRiskSections(TEntryType Category, TRiskLevel Level) const;
    QString DefaultRiskSections(TEntryType Category, TRiskLevel Level) const
    {
        return UserRiskSections(Category, Level);
    }
    /// Number of default exclusions at the last `FillRegKeysToExcludeListsType` of the category.
    std::int32_t DefaultExclusionCount(TEntryType Category) const;

    /// The program folder (the definitions file's folder).
    const QString& wsAppDir() const noexcept { return m_appDir; }
    const QString& wsProductName() const noexcept { return m_productName; }
    /// "Version" of the definitions file at its last successful opening.
    QString wsDefFileVersion;

    /// Comment texts that items refer to by number.
    TWStrList ExclusionComments;
    /// Names of section "KnownRunFiles" of the definitions file.
    std::unique_ptr<TWStrList> KnownRunFilesList;

    /// An entry to be excluded is covered by this exclusion already.
    TTextEvent OnExclusionExists;
    /// An entry to be given a risk is covered by this risk-list item already.
    TTextEvent OnRiskEntryExists;

private:
    struct TCategoryLists;
    TCategoryLists& Lists(TEntryType Category);
    const TCategoryLists& Lists(TEntryType Category) const;
    bool AddEntryToLists(TEntries& List, TEntry* Entry, TEntriesInfoList& Defaults, TEntriesInfoList& User,
                         const QString& Comment, const TTextEvent& OnExists, bool IsExclusion, QString& Text);

    std::array<std::unique_ptr<TCategoryLists>, EntryTypeCount> m_lists;
    /// Per category, the exclusions added through `AddEntryToExcludedRegEntries` (text, comment).
    std::array<std::vector<std::pair<QString, QString>>, EntryTypeCount> m_addedExclusions;
    QString m_defFile;
    QString m_appDir;
    QByteArray m_key;
    QString m_productName;
};

} // namespace cvn
