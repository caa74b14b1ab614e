/*
 * Loads the exclusion and risk lists of every category from the enciphered definitions file
 * (opened with the stored key) and from the user's settings storage, then copies them into an
 * entry list before a scan. `LoadScanSettings` must run first: it fills the per-category
 * `TCategoryLists`, and the two `Fill...` methods only read them. Also holds the known run files
 * and the default excluded scan folders. `TUserHiveLoader` keeps one flag, `m_loaded`, which
 * `HasLoadedHives` reports.
 */
#include "engine/uRegFixClass_Seams.h"

#include "engine/analyz_reg_common.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"

namespace cvn {

// One record per category, indexed by `TEntryType`. The risk arrays are indexed by the
// `TRiskLevel` value.
struct TRegFixExclusionLists::TCategoryLists
{
    TWStrList DefaultExcluded;
    TWStrList UserExcluded;
    std::array<TWStrList, RiskLevelCount> DefaultRisk;
    std::array<TWStrList, RiskLevelCount> UserRisk;
};

namespace {

// The position of each suffix names the level. Loading uses index r to pick the section, and
// filling casts the same r to `TRiskLevel`, so this order must match the enum.
const std::array<QString, RiskLevelCount> RiskSuffixes = {QStringLiteral("_risk_low"), QStringLiteral("_risk_medium"),
                                                          QStringLiteral("_risk_high")};

// The list is cleared before the read, so a null storage or a missing section leaves it empty
// instead of keeping stale items.
void ReadUserSection(TNTSettingsStorageW* Storage, const QString& Section, TWStrList& List)
{
    List.Clear();
    if (Storage)
        Storage->ReadSection(Section, &List);
}

} // namespace

TRegFixExclusionLists::TRegFixExclusionLists(const QString& DefFile, const QByteArray& Key)
    : KnownRunFilesList(std::make_unique<TWStrList>()), m_defFile(DefFile), m_key(Key)
{
    // Every category gets its record here. The other methods dereference `m_lists` entries without
    // a null check.
    for (auto& l : m_lists)
        l = std::make_unique<TCategoryLists>();
}

TRegFixExclusionLists::~TRegFixExclusionLists() = default;

bool TRegFixExclusionLists::LoadScanSettings(TNTSettingsStorageW* Storage, QString& Version, QString& Error)
{
    TCryptedIniFileW reader(m_defFile, m_key);
    const QString version = reader.ReadString(QStringLiteral("main"), QStringLiteral("Version"));
    // The version is checked before any list is cleared, so a failing file leaves `Version` and
    // every list as they were.
    if (version.isEmpty()) {
        Error = QStringLiteral("Error in program config");
        return false;
    }
    Version = version;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TCategoryLists& l = *m_lists[std::size_t(c)];
        const QString prefix = CategoryPrefix(TEntryType(c));
        l.DefaultExcluded.Clear();
        (void)reader.ReadSection(QStringLiteral("excl_") + prefix + QStringLiteral(".def"), &l.DefaultExcluded);
        for (int r = 0; r < RiskLevelCount; ++r) {
            l.DefaultRisk[std::size_t(r)].Clear();
            (void)reader.ReadSection(prefix + RiskSuffixes[std::size_t(r)], &l.DefaultRisk[std::size_t(r)]);
            ReadUserSection(Storage, prefix + RiskSuffixes[std::size_t(r)], l.UserRisk[std::size_t(r)]);
        }
    }
    KnownRunFilesList->Clear();
    (void)reader.ReadSection(QStringLiteral("KnownRunFiles"), KnownRunFilesList.get());
    // User exclusions come last and reuse the same storage. A null storage empties them.
    LoadExcludedRegEntriesFromSettings(Storage);
    return true;
}

void TRegFixExclusionLists::LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* Storage)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        ReadUserSection(Storage, QStringLiteral("excl_") + CategoryPrefix(TEntryType(c)),
                        m_lists[std::size_t(c)]->UserExcluded);
}

void TRegFixExclusionLists::FillRegKeysToExcludeListsType(TEntryType Category, TEntries& List)
{
    const TCategoryLists& l = *m_lists[std::size_t(Category)];
    List.ExcludedKeys()->Clear();
    int existing = -1;
    // Defaults go in before the user's items, and `AddExcludedEntry` decides how each text joins
    // the list.
    for (const QString& t : l.DefaultExcluded)
        (void)List.AddExcludedEntry(t, existing);
    for (const QString& t : l.UserExcluded)
        (void)List.AddExcludedEntry(t, existing);
}

void TRegFixExclusionLists::FillRegKeysToRiskListsType(TEntryType Category, TEntries& List)
{
    const TCategoryLists& l = *m_lists[std::size_t(Category)];
    for (int r = 0; r < RiskLevelCount; ++r) {
        const auto level = TRiskLevel(r);
        List.RiskList(level)->Clear();
        int found = -1;
        for (const QString& t : l.DefaultRisk[std::size_t(r)])
            (void)List.AddRiskPath(level, t, found);
        for (const QString& t : l.UserRisk[std::size_t(r)])
            (void)List.AddRiskPath(level, t, found);
    }
}

bool TRegFixExclusionLists::LoadExcludedScanFoldersDefault(TWStrList* List, QString& Error)
{
    if (!List)
        return false;
    // The list is cleared before the file check, so on failure the caller gets an empty list.
    List->Clear();
    TCryptedIniFileW reader(m_defFile, m_key);
    if (reader.ReadString(QStringLiteral("main"), QStringLiteral("Version")).isEmpty()) {
        Error = QStringLiteral("Error in program config");
        return false;
    }
    (void)reader.ReadSection(QStringLiteral("excl_scanfolders.def"), List);
    return true;
}

TUserHiveLoader::TUserHiveLoader() = default;
TUserHiveLoader::~TUserHiveLoader() = default;

bool TUserHiveLoader::ReadHivesToLoad()
{
    return true;
}

bool TUserHiveLoader::BackupHivesToLoad(const QString&)
{
    return true;
}

bool TUserHiveLoader::LoadUserHives()
{
    return true;
}

bool TUserHiveLoader::UnloadUserHives()
{
    // `m_loaded` changes only here.
    m_loaded = false;
    return true;
}

} // namespace cvn
