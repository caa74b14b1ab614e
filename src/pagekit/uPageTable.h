#pragma once
// TPageTable: the program's pages, one row per page type: the command-line switches that open it,
// its task on the home page (tile name, caption and icon), the factory that builds it and the
// reader of its last-run record. The composition root fills it; the main window's page
// dispatcher, the home page and the command line read their pages from it and never name a page
// class themselves.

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

/// Where a last-run reader looks: the settings and the program's folder. One source serves one
/// refresh of the home page: what two readers share (the full backups' index) is read once into it.
struct TLastRunSource
{
    TLastRunSource(TNTSettingsStorageW& settings, QString programFolder)
        : Settings(settings), ProgramFolder(std::move(programFolder))
    {
    }
    TNTSettingsStorageW& Settings;
    QString ProgramFolder;
    /// The full-backup folder last listed by a reader, and what it held.
    mutable QString ListedBackupFolder;
    mutable std::optional<TLastRun> ListedBackups;
};

/// Reads a page's last-run record.
using TLastRunReader = std::function<TLastRun(const TLastRunSource& source)>;

/// One page of the program.
struct TPageRow
{
    TPageType Page = TPageType::ptHome;
    /// The switches that open the page at start.
    std::vector<TPageSwitch> Switches;
    /// The object name of its tile on the home page ("EZXPBtnCheckForErrors"); empty: no tile.
    QString TaskName;
    /// The language text of the tile's caption, which is also the page's title.
    int TaskCaption = 0;
    /// The tile's icon among the 48-pixel task icons.
    int TaskIcon = 0;
    /// Builds the page; empty: the page is not part of this build (its tile says so).
    TPageMaker Make;
    /// Reads its last-run record; empty: the tile shows none.
    TLastRunReader LastRun;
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
    /// The rows that have a tile on the home page, in the order of the page types.
    [[nodiscard]] std::vector<const TPageRow*> Tasks() const;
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
    std::array<TPageRow, kPageTypeCount> m_rows;
};

} // namespace cvn
