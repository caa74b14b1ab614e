#include "app/uAppRoot.h"

#include "app/uProgram.h"
#include "foundation/gui/uShellFileOpWindow.h"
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

template <class TPage, auto... Args> TPageFrame* MakePage(TCvnServices& services)
{
    return new TPage(services, Args...);
}

} // namespace

// A page type without its row fails every build, not only those with warnings as errors.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
TPageRow PageRow(TPageType page)
{
    using enum TPageType;
    // One row per page type, and no default: a page type without its row does not compile.
    switch (page) {
    case ptHome:
        return {ptHome, {}, {}, 0, 0, MakePage<TCVN_home>, {}};
    case ptRegFix:
        return {ptRegFix,
                {{"/regscan", 0, "start on the scan-and-fix page"},
                 {"/autoscan", 1, "start on the scan-and-fix page and scan at once with the stored categories"}},
                QStringLiteral("EZXPBtnCheckForErrors"),
                105,
                0,
                MakePage<TCVN_RegFix>,
                RF_ReadLastRun};
    case ptRegDefrag:
        return {ptRegDefrag,
                {{"/regdefrag", 6, "start on the compaction page"}},
                QStringLiteral("EZXPBtnRegDefrag"),
                292,
                5,
                MakePage<TCVN_RegCompress>,
                RC_ReadLastRun};
    case ptRegSearch:
        return {ptRegSearch,
                {{"/regsearch", 2, "start on the search page"}},
                QStringLiteral("EZXPBtnSearchForStrings"),
                106,
                1,
                MakePage<TCVN_RegSearch>,
                RS_ReadLastRun};
    case ptRegCompare:
        return {ptRegCompare,
                {{"/regsnapwizard", 7, "start on the snapshot page"}},
                QStringLiteral("EZXPBtnSnapshot"),
                317,
                7,
                MakePage<TCVN_RegCompare>,
                SNP_LoadPrevSessionResults};
    case ptRegManage:
        return {ptRegManage,
                {{"/regmanage", 5, "start on the plug-in page"}},
                QStringLiteral("EZXPBtnManageRegistry"),
                270,
                6,
                MakePage<TCVN_RegMan>,
                RM_ReadLastRun};
    case ptRegFullBackup:
        return {ptRegFullBackup,
                {{"/fullbackup", 8, "start on the full-backup page"}},
                QStringLiteral("EZXPBtnRegBackupFull"),
                302,
                4,
                MakePage<TCVN_RegBackupFull, kFrameModeBackup>,
                RBF_LoadPrevSessionResults};
    case ptRegFullRestore:
        return {ptRegFullRestore,
                {{"/fullrestore", 9, "start on the full-restore page"}},
                QStringLiteral("EZXPBtnRegRestoreFull"),
                303,
                2,
                MakePage<TCVN_RegBackupFull, kFrameModeRestore>,
                RRF_LoadPrevSessionResults};
    case ptRegSmallRestore:
        return {ptRegSmallRestore,
                {{"/restwizard", 3, "start on the page that restores from undo files (also /regrestore)"},
                 {"/regrestore", 4, "the same as /restwizard"}},
                QStringLiteral("EZXPBtnRegRestoreSmall"),
                198,
                3,
                MakePage<TCVN_RegRestore>,
                RB_LoadPrevSessionResults};
    }
    return {};
}
#pragma GCC diagnostic pop

void RegisterPages(TPageTable& table)
{
    for (int i = 0; i < kPageTypeCount; ++i)
        table.Register(PageRow(TPageType(i)));
}

void RegisterPageMigrationListers()
{
    procmain_SetPageMigrationListers({MigrationSectionsRegCompress, MigrationSectionsRegCompare,
                                      MigrationSectionsRegBackupFull, RB_GetSectionNames, MigrationSectionsRegMan,
                                      MigrationSectionsRegSearch});
}

void InstallProgramHooks(TCvnServices& services)
{
    InstallToolPageHooks(services, &procmain_SetLiveTranslateEvents);
    // The shell file operations show their progress in a window of their own.
    InstallShellFileOpProgressWindow();
}

int AppMain(int argc, char** argv)
{
    TCvnServices services;
    RegisterPages(services.Pages());
    RegisterPageMigrationListers();
    const TServicesScope installed(services);
    // The machine's scheduled tasks run through the host's own scheduler (tests keep none).
    (void)SetHostScheduler(
        std::make_unique<THostScheduler>(THostSchedulerConfig::ForThisUser(), std::make_unique<THostProcessRunner>()));
    InstallProgramHooks(services);
    return CvnProgramMain(argc, argv);
}

} // namespace cvn
