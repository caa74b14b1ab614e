#pragma once
// The engine's exclusion and risk lists with the definitions file they come from, and the loader
// of other users' hives, as the engine uses them. Small on purpose: the full lists (comments,
// covering rule, saving) and the hive list live in units of their own.

#include "engine/uEntries.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace cvn {

class TNTSettingsStorageW;
class TWStrList;

/// Per category: default and user exclusions, default and user risk lists; the known run files
/// and the default excluded folders of the definitions file.
class TRegFixExclusionLists
{
public:
    /// `DefFile` is the definitions file's Windows path, opened with `Key`.
    TRegFixExclusionLists(const QString& DefFile, const QByteArray& Key);
    ~TRegFixExclusionLists();
    TRegFixExclusionLists(const TRegFixExclusionLists&) = delete;
    TRegFixExclusionLists& operator=(const TRegFixExclusionLists&) = delete;

    /// Opens the definitions file and loads its lists, then the user's lists from `Storage`.
    /// False, with `Error` and nothing changed, when the file is missing, unreadable or has no
    /// "Version" in section "main". `Version` receives the version.
    bool LoadScanSettings(TNTSettingsStorageW* Storage, QString& Version, QString& Error);
    /// Reloads the user's exclusions.
    void LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* Storage);
    /// The list's excluded keys from the default, then the user exclusions of its category.
    void FillRegKeysToExcludeListsType(TEntryType Category, TEntries& List);
    /// The list's risk lists from the default, then the user risk lists of its category.
    void FillRegKeysToRiskListsType(TEntryType Category, TEntries& List);
    /// The folders the definitions file leaves out of the folder search; false when it cannot be
    /// used (the list is cleared either way).
    bool LoadExcludedScanFoldersDefault(TWStrList* List, QString& Error);

    /// Names of section "KnownRunFiles" of the definitions file.
    std::unique_ptr<TWStrList> KnownRunFilesList;

private:
    struct TCategoryLists;
    std::array<std::unique_ptr<TCategoryLists>, EntryTypeCount> m_lists;
    QString m_defFile;
    QByteArray m_key;
};

/// Other users' hives: those not loaded are collected, backed up, loaded and unloaded again.
class TUserHiveLoader
{
public:
    TUserHiveLoader();
    ~TUserHiveLoader();
    TUserHiveLoader(const TUserHiveLoader&) = delete;
    TUserHiveLoader& operator=(const TUserHiveLoader&) = delete;

    bool ReadHivesToLoad();
    bool BackupHivesToLoad(const QString& Folder);
    bool LoadUserHives();
    bool UnloadUserHives();
    [[nodiscard]] bool HasLoadedHives() const noexcept { return m_loaded; }
    QString LastError;

private:
    bool m_loaded = false;
};

} // namespace cvn
