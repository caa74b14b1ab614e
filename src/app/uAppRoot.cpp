/*
 * Builds the program's page table and starts the program. PageRow gives each page type its row:
 * name, command-line switches, home-page task and tile, summary, page factory, last-run reader,
 * after-backup value and migration sections. RegisterPages puts every row into the services
 * object's table, and InstallProgramHooks connects the layers below to the pages and shell.
 * AppMain then does these steps in order on one services object and hands it to CvnProgramMain,
 * which reads the table for help, switch checks and pages.
 */
#include "app/uAppRoot.h"

#include "app/uProgram.h"
#include "foundation/gui/uShellFileOpWindow.h"
#include "foundation/uKeyloomDLLHandler.h"
#include "pagekit/uLastRun.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "pages/uRegSearch.h"
#include "platform/uHostScheduler.h"
#include "plugins/uRegManage.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uTranslateMode.h"
#include "shell/ucvn.h"
#include "tools/uCompare.h"
#include "tools/uRegBackupFull.h"
#include "tools/uRegCompress.h"
#include "tools/uRegRestore.h"
#include "tools/uToolHooks.h"

namespace cvn {

namespace {

// Extra constructor arguments are template parameters, so each instantiation is a plain function
// of the services alone and can fill a row's Make field without a capture:
// MakePage<TCVN_RegBackupFull, kFrameModeRestore> builds the backup page class in restore mode.
template <class TPage, auto... Args> TPageFrame* MakePage(TCvnServices& services)
{
    // The caller owns the returned frame.
    return new TPage(services, Args...);
}

} // namespace

// A page type without its row, or a row without one of its fields, fails every build, not only
// those with warnings as errors.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#pragma GCC diagnostic error "-Wmissing-field-initializers"
TPageRow PageRow(TPageType page)
{
    using enum TPageType;
    using enum THomeGroup;
    // One row per page type, and no default: a page type without its row does not compile.
    switch (page) {
    case ptHome:
        // The home page has no switch, task, summary, last-run reader or migration sections, and
        // its tile is in no group.
        return {.Page = ptHome,
                .Name = "Home",
                .Switches = {},
                .TaskName = {},
                .TaskCaption = 0,
                .TaskIcon = 0,
                .Tile = {.Group = hgNone, .Order = 0},
                .Summary = {},
                .Make = MakePage<TCVN_home>,
                .LastRun = {},
                .AfterBackup = 0,
                .Migration = {}};
    case ptRegFix:
        // Two switches lead to this page; the number in each entry is what tells them apart.
        return {.Page = ptRegFix,
                .Name = "RegFix",
                .Switches = {{"/regscan", 0, "start on the scan-and-fix page"},
                             {"/autoscan", 1,
                              "start on the scan-and-fix page and scan at once with the stored categories"}},
                .TaskName = QStringLiteral("EZXPBtnCheckForErrors"),
                .TaskCaption = 105,
                .TaskIcon = 0,
                .Tile = {.Group = hgMaintenance, .Order = 0},
                .Summary = HomeSummaryRegFix,
                .Make = MakePage<TCVN_RegFix>,
                .LastRun = RF_ReadLastRun,
                .AfterBackup = 1,
                // The scan engine's sections are carried over by the migration itself.
                .Migration = {}};
    case ptRegDefrag:
        // Tile orders are distinct within each group: maintenance 0 and 1 here and on RegFix,
        // manage 0 to 2, backup 0 to 2.
        return {.Page = ptRegDefrag,
                .Name = "RegDefrag",
                .Switches = {{"/regdefrag", 6, "start on the compaction page"}},
                .TaskName = QStringLiteral("EZXPBtnRegDefrag"),
                .TaskCaption = 292,
                .TaskIcon = 5,
                .Tile = {.Group = hgMaintenance, .Order = 1},
                .Summary = HomeSummaryRegDefrag,
                .Make = MakePage<TCVN_RegCompress>,
                .LastRun = RC_ReadLastRun,
                .AfterBackup = 0,
                .Migration = {.Rank = 0, .Sections = MigrationSectionsRegCompress}};
    case ptRegSearch:
        // Migration ranks over the six pages that have sections run 0 to 5 with none repeated:
        // RegDefrag 0, RegCompare 1, RegFullBackup 2, RegSmallRestore 3, RegManage 4, RegSearch 5.
        return {.Page = ptRegSearch,
                .Name = "RegSearch",
                .Switches = {{"/regsearch", 2, "start on the search page"}},
                .TaskName = QStringLiteral("EZXPBtnSearchForStrings"),
                .TaskCaption = 106,
                .TaskIcon = 1,
                .Tile = {.Group = hgManage, .Order = 0},
                .Summary = HomeSummaryRegSearch,
                .Make = MakePage<TCVN_RegSearch>,
                .LastRun = RS_ReadLastRun,
                .AfterBackup = 2,
                .Migration = {.Rank = 5, .Sections = MigrationSectionsRegSearch}};
    case ptRegCompare:
        return {.Page = ptRegCompare,
                .Name = "RegCompare",
                .Switches = {{"/regsnapwizard", 7, "start on the snapshot page"}},
                .TaskName = QStringLiteral("EZXPBtnSnapshot"),
                .TaskCaption = 317,
                .TaskIcon = 7,
                .Tile = {.Group = hgManage, .Order = 1},
                .Summary = HomeSummaryRegCompare,
                .Make = MakePage<TCVN_RegCompare>,
                .LastRun = SNP_LoadPrevSessionResults,
                .AfterBackup = 0,
                .Migration = {.Rank = 1, .Sections = MigrationSectionsRegCompare}};
    case ptRegManage:
        return {.Page = ptRegManage,
                .Name = "RegManage",
                .Switches = {{"/regmanage", 5, "start on the plug-in page"}},
                .TaskName = QStringLiteral("EZXPBtnManageRegistry"),
                .TaskCaption = 270,
                .TaskIcon = 6,
                .Tile = {.Group = hgManage, .Order = 2},
                .Summary = HomeSummaryRegManage,
                .Make = MakePage<TCVN_RegMan>,
                .LastRun = RM_ReadLastRun,
                .AfterBackup = 0,
                .Migration = {.Rank = 4, .Sections = MigrationSectionsRegMan}};
    case ptRegFullBackup:
        // Same page class as full restore, told apart only by the frame mode passed through
        // MakePage.
        return {.Page = ptRegFullBackup,
                .Name = "RegFullBackup",
                .Switches = {{"/fullbackup", 8, "start on the full-backup page"}},
                .TaskName = QStringLiteral("EZXPBtnRegBackupFull"),
                .TaskCaption = 302,
                .TaskIcon = 4,
                .Tile = {.Group = hgBackup, .Order = 1},
                .Summary = HomeSummaryRegFullBackup,
                .Make = MakePage<TCVN_RegBackupFull, kFrameModeBackup>,
                .LastRun = RBF_LoadPrevSessionResults,
                .AfterBackup = 0,
                // Full backup and full restore share their page, and its sections.
                .Migration = {.Rank = 2, .Sections = MigrationSectionsRegBackupFull}};
    case ptRegFullRestore:
        // Its Migration is empty because the full-backup row already names the shared page's
        // sections.
        return {.Page = ptRegFullRestore,
                .Name = "RegFullRestore",
                .Switches = {{"/fullrestore", 9, "start on the full-restore page"}},
                .TaskName = QStringLiteral("EZXPBtnRegRestoreFull"),
                .TaskCaption = 303,
                .TaskIcon = 2,
                .Tile = {.Group = hgBackup, .Order = 2},
                .Summary = HomeSummaryRegFullRestore,
                .Make = MakePage<TCVN_RegBackupFull, kFrameModeRestore>,
                .LastRun = RRF_LoadPrevSessionResults,
                .AfterBackup = 0,
                .Migration = {}};
    case ptRegSmallRestore:
        // The only row whose migration sections come from the page's own section-name function
        // rather than a MigrationSections one.
        return {.Page = ptRegSmallRestore,
                .Name = "RegSmallRestore",
                .Switches = {{"/restwizard", 3, "start on the page that restores from undo files (also /regrestore)"},
                             {"/regrestore", 4, "the same as /restwizard"}},
                .TaskName = QStringLiteral("EZXPBtnRegRestoreSmall"),
                .TaskCaption = 198,
                .TaskIcon = 3,
                .Tile = {.Group = hgBackup, .Order = 0},
                .Summary = HomeSummaryRegSmallRestore,
                .Make = MakePage<TCVN_RegRestore>,
                .LastRun = RB_LoadPrevSessionResults,
                .AfterBackup = 0,
                .Migration = {.Rank = 3, .Sections = RB_GetSectionNames}};
    // ptCount is the count, not a page; its case only keeps -Wswitch quiet, and it falls through
    // to the empty row.
    case ptCount:
        break;
    }
    // Reached for ptCount and for any value outside the enumerators; the result is a
    // value-initialised row.
    return {};
}
#pragma GCC diagnostic pop

void RegisterPages(TPageTable& table)
{
    // Each integer from 0 up to kPageTypeCount is cast to a page type, so every row depends on the
    // page types being numbered from zero without gaps.
    for (int i = 0; i < kPageTypeCount; ++i)
        table.Register(PageRow(TPageType(i)));
}

void InstallProgramHooks(TCvnServices& services)
{
    // The lambda holds services by reference; in AppMain the services object outlives every call,
    // since it lives until CvnProgramMain returns.
    InstallToolPageHooks(services,
                         [&services](QWidget* control) { procmain_SetLiveTranslateEvents(services, control); });
    // The shell file operations show their progress in a window of their own.
    InstallShellFileOpProgressWindow();
    // The registry-tree handler keeps its snapshots in the snapshot page's own files.
    SetKeyloomSnapshotFormat(SNP_KeyloomSnapshotFormat());
}

int AppMain(int argc, char** argv)
{
    // The program's one services object: everything the program block runs is handed it.
    TCvnServices services;
    // Must come before CvnProgramMain: --help and the unknown-switch check read the table before
    // any window or machine is opened.
    RegisterPages(services.Pages());
    // The machine's scheduled tasks run through the host's own scheduler (tests keep none).
    (void)SetHostScheduler(
        std::make_unique<THostScheduler>(THostSchedulerConfig::ForThisUser(), std::make_unique<THostProcessRunner>()));
    // Installed after the table is filled and before the program block, so the pages and the shell
    // find the hooks already set when they start.
    InstallProgramHooks(services);
    // The program block's result is the process exit code: 0 after help or version, 2 for a bad
    // switch, 1 when the machine cannot be opened.
    return CvnProgramMain(services, argc, argv);
}

} // namespace cvn
