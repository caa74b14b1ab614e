// A library that matches the plug-in pattern ("plain64.dll") but exports no "GetHandlersCount":
// the loader unloads it again at once.

#include "platform/uPlugApi.h"

extern "C" {

CVN_PLUG_EXPORT uint16_t GetCategoryID(int32_t)
{
    return 42;
}

} // extern "C"
