#pragma once
// TPageTable: the program's pages, one row per page type: the command-line switches that open it,
// its tile on the home page (name, caption, icon, group and place, the summary of its last run),
// the factory that builds it, the reader of its last-run record and the settings sections it
// carries over from an older version. The composition root fills it; the main window's page
// dispatcher, the home page, the settings migration and the command line read their pages from it
// and never name a page class themselves.

#include "pagekit/uPageTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace cvn {

class TCvnServices;
class TNTSettingsStorageW;
class TPageFrame;
class TWStrList;

/// Builds a page (hidden, without owner) that works with the given services object.
using TPageMaker = std::function<TPageFrame*(TCvnServices& services)>;

/// A command-line switch that opens a page at start.
struct TPageSwitch
{
    const char* Word = "";    ///< the switch as typed ("/regscan"); any case counts
    int Rank = 0;             ///< when several are present, the lowest rank decides
    const char* Meaning = ""; ///< its line in the usage text
};

/// What a page's last run left for its tile on the home page; which fields a page fills is the
/// page's own (its tile reads them).
struct TLastRun
{
    double Date = 0;                                ///< when it last ran (a day number); 0: never
    std::array<std::int64_t, 3> Counts{-1, -1, -1}; ///< its counts and sizes, in the order of its tile
    QString Folder;                                 ///< the folder it works in
    QStringList Texts;                              ///< texts of the last run (the search strings)
};

/// Where a last-run reader looks: the services object (the default folders), the settings and the
/// program's folder. One source serves one refresh of the home page: what two readers share (the
/// full backups' index) is read once into it.
struct TLastRunSource
{
    TLastRunSource(TCvnServices& services, TNTSettingsStorageW& settings, QString programFolder)
        : Services(services), Settings(settings), ProgramFolder(std::move(programFolder))
    {
    }
    TCvnServices& Services;
    TNTSettingsStorageW& Settings;
    QString ProgramFolder;
    /// The full-backup folder last listed by a reader, and what it held.
    mutable QString ListedBackupFolder;
    mutable std::optional<TLastRun> ListedBackups;
};

/// Reads a page's last-run record.
using TLastRunReader = std::function<TLastRun(const TLastRunSource& source)>;

/// The groups of the home page: maintenance across the page's width, then backup in the left
/// column beside manage in the right one.
enum class THomeGroup : std::uint8_t
{
    hgNone = 0, ///< no group: the home page itself (a tile without one joins maintenance)
    hgMaintenance = 1,
    hgBackup = 2,
    hgManage = 3,
};

/// Where a tile stands on the home page.
struct TTilePlace
{
    THomeGroup Group = THomeGroup::hgNone;
    /// Its place in its group, lowest first (maintenance fills its rows left to right).
    int Order = 0;
};

/// What a tile shows under its caption, made from its page's last run.
struct TTileSummary
{
    /// The lines drawn under the caption; a line may hold several, separated by CR LF.
    std::array<QString, 3> Lines;
    /// The whole summary (the tile's statistics), lines separated by CR LF.
    QString Statistics;
    /// The tile's tool tip; empty: none.
    QString ToolTip;
};

/// Writes a tile's summary from its page's last run (read by the row's reader), in the texts of the
/// services' language.
using TTileSummaryWriter = std::function<TTileSummary(TCvnServices& services, const TLastRun& run)>;

/// Appends the names of the settings sections a page carries over from an older version.
using TMigrationLister =
    std::function<void(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections)>;

/// The settings sections a page carries over from an older version, and when.
struct TPageMigration
{
    /// The page's turn in the migration, lowest first (after the scan engine's own sections).
    int Rank = 0;
    /// Lists its sections; empty: the page carries nothing over.
    TMigrationLister Sections;
};

/// One page of the program. The rows are written with designated initialisers and every field
/// below the page type has no default of its own: a row that leaves one out does not compile.
struct TPageRow
{
    TPageType Page = TPageType::ptHome;
    /// The page's name in the trace, which is also the object name of the page ("RegFix").
    const char* Name;
    /// The switches that open the page at start.
    std::vector<TPageSwitch> Switches;
    /// The object name of its tile on the home page ("EZXPBtnCheckForErrors"); empty: no tile.
    QString TaskName;
    /// The language text of the tile's caption, which is also the page's title.
    int TaskCaption;
    /// The tile's icon among the 48-pixel task icons.
    int TaskIcon;
    /// The tile's group and place on the home page.
    TTilePlace Tile;
    /// Writes the tile's summary from the last run; empty: the tile shows none.
    TTileSummaryWriter Summary;
    /// Builds the page; empty: the page is not part of this build (its tile says so).
    TPageMaker Make;
    /// Reads its last-run record; empty: the tile shows none.
    TLastRunReader LastRun;
    /// The code the backup before its run posts back when done (the after-backup message's
    /// parameter); 0: the page has none.
    int AfterBackup;
    /// The settings sections it carries over from an older version.
    TPageMigration Migration;
};

class TPageTable
{
public:
    /// Sets the row of its page type; a type out of range is ignored.
    void Register(TPageRow row);
    /// Replaces only the factory of a page type (a test's own page); an empty factory leaves the
    /// row without a page.
    void SetMaker(TPageType page, TPageMaker maker);
    /// The row of a page type (an empty row for a type without one).
    [[nodiscard]] const TPageRow& Row(TPageType page) const noexcept;
    /// The page's name in the trace: its row's, "?" for a type without one.
    [[nodiscard]] const char* TraceName(TPageType page) const noexcept;
    /// The rows that have a tile on the home page, in the order of the page types.
    [[nodiscard]] std::vector<const TPageRow*> Tasks() const;
    /// The rows that carry settings over from an older version, in the order of their ranks.
    [[nodiscard]] std::vector<const TPageRow*> Migrations() const;
    /// The page the backup before a run hands its end to (by the code it posts); none: ptHome.
    [[nodiscard]] TPageType AfterBackupPage(int code) const noexcept;
    /// Whether a factory is registered for the page type.
    [[nodiscard]] bool Has(TPageType page) const noexcept;
    /// Builds the page; null when no factory is registered (or the factory gives none).
    [[nodiscard]] TPageFrame* Make(TPageType page, TCvnServices& services) const;
    /// The page the switches of a command line open (the first word, the program, never counts):
    /// the one of the lowest rank present; the home page when none is.
    [[nodiscard]] TPageType StartPage(const QString& commandLine) const;
    /// Every page switch with its meaning, by rank.
    [[nodiscard]] std::vector<TPageSwitch> Switches() const;
    /// Forgets every row.
    void Clear() noexcept;

private:
    std::array<TPageRow, kPageTypeCount> m_rows{};
};

} // namespace cvn
