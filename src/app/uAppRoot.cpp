#include "app/uAppRoot.h"

#include "pagekit/uPageTable.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "pages/uRegSearch.h"
#include "shell/uProgram.h"
#include "shell/ucvn_main.h"

namespace cvn {

void RegisterPages(TPageTable& table)
{
    RegisterShellPages(table);
    table.Register(TPageType::ptRegFix, [](TCvnServices& services) { return new TCVN_RegFix(services); });
    table.Register(TPageType::ptRegSearch, [](TCvnServices& services) { return new TCVN_RegSearch(services); });
}

int AppMain(int argc, char** argv)
{
    TCvnServices services;
    RegisterPages(services.Pages);
    const TServicesScope installed(services);
    return CvnProgramMain(argc, argv);
}

} // namespace cvn
