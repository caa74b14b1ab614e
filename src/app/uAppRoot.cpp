#include "app/uAppRoot.h"

#include "app/uProgram.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "pages/uRegSearch.h"
#include "platform/uHostScheduler.h"
#include "plugins/uRegManage.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uTranslateMode.h"
#include "shell/ucvn_main.h"
#include "tools/uCompare.h"
#include "tools/uRegBackupFull.h"
#include "tools/uRegCompress.h"
#include "tools/uRegRestore.h"
#include "tools/uToolHooks.h"

namespace cvn {

void RegisterPages(TPageTable& table)
{
    RegisterShellPages(table);
    table.Register(TPageType::ptRegFix, [](TCvnServices& services) { return new TCVN_RegFix(services); });
    table.Register(TPageType::ptRegManage, [](TCvnServices& services) { return new TCVN_RegMan(services); });
    table.Register(TPageType::ptRegDefrag, [](TCvnServices& services) { return new TCVN_RegCompress(services); });
    table.Register(TPageType::ptRegSmallRestore, [](TCvnServices& services) { return new TCVN_RegRestore(services); });
    table.Register(TPageType::ptRegFullBackup,
                   [](TCvnServices& services) { return new TCVN_RegBackupFull(services, kFrameModeBackup); });
    table.Register(TPageType::ptRegFullRestore,
                   [](TCvnServices& services) { return new TCVN_RegBackupFull(services, kFrameModeRestore); });
    table.Register(TPageType::ptRegSearch, [](TCvnServices& services) { return new TCVN_RegSearch(services); });
    table.Register(TPageType::ptRegCompare, [](TCvnServices& services) { return new TCVN_RegCompare(services); });
}

void RegisterPageMigrationListers()
{
    procmain_SetPageMigrationListers({MigrationSectionsRegCompress, MigrationSectionsRegCompare,
                                      MigrationSectionsRegBackupFull, MigrationSectionsRegRestore,
                                      MigrationSectionsRegMan, MigrationSectionsRegSearch});
}

int AppMain(int argc, char** argv)
{
    TCvnServices services;
    RegisterPages(services.Pages);
    RegisterPageMigrationListers();
    const TServicesScope installed(services);
    // The machine's scheduled tasks run through the host's own scheduler (tests keep none).
    (void)SetHostScheduler(
        std::make_unique<THostScheduler>(THostSchedulerConfig::ForThisUser(), std::make_unique<THostProcessRunner>()));
    InstallToolPageHooks(&procmain_SetLiveTranslateEvents);
    return CvnProgramMain(argc, argv);
}

} // namespace cvn
