// The parts of the registry object that fill or read the program's string lists: key and value
// names and REG_MULTI_SZ data.

#include "foundation/uNTReg.h"

#include "foundation/uNTReg_Internal.h"
#include "foundation/uUnicodeStringList.h"

namespace cvn {

using namespace ntreg;

void TNTRegistry::GetKeyNames(TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    Strings->Clear();
    EnumerateKeyNames(
        nullptr,
        [Strings](HKEY, const QString& name, void*) {
            Strings->Add(name);
            return true;
        },
        nullptr);
}

void TNTRegistry::GetValueNames(TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    Strings->Clear();
    EnumerateValueNames(
        nullptr,
        [Strings](HKEY, const QString& name, void*) {
            Strings->Add(name);
            return true;
        },
        nullptr);
}

} // namespace cvn
