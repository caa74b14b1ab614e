// The export words of the pages' language: what the engine's text export of the found entries takes
// beside its own words.

#include "pagekit/intface_regfix.h"

#include "engine/uRegFixClass.h"
#include "pagekit/uServices.h"

namespace cvn {

TEntryExportWords RF_EntryExportWords(TCvnServices& services)
{
    TEntryExportWords words;
    words.DefaultName = RF_TextI(services, 267);
    words.ReasonLabel = RF_TextI(services, 2021).trimmed() + u' ';
    return words;
}

} // namespace cvn
