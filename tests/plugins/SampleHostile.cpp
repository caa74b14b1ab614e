// A hostile sample plug-in ("hostile64.dll"): everything a careless or malicious plug-in may answer
// without writing outside what the program gave it. Millions of handlers, groups, entries, lines
// and commands; counts of 0 and below; texts whose length grows between the two calls of a
// transfer, that move the buffer pointer, that hold a NUL inside or that fill 65,535 code units;
// commands that fail and leave an error code; an icon far too large; no optional entry point.
//
// Handlers: number h presents category 100 + h % 3. Category 101 (h % 3 == 1) has millions of
// groups and entries; category 102 reports no group; category 100 reports a negative count.

#include "platform/uPlugApi.h"

#include <cerrno>
#include <cstring>

namespace {

/// Writes up to `fits` code units of `text` and a NUL, then claims `claimed` as the length.
void PutGrowing(const char16_t* text, CvnPlugChar** buffer, uint16_t* length, uint16_t claimed)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    if (!*buffer) {
        *length = uint16_t(n);
        return;
    }
    const std::size_t fits = n < *length ? n : *length;
    std::memcpy(*buffer, text, fits * sizeof(CvnPlugChar));
    (*buffer)[fits] = 0;
    *length = claimed;
}

/// A text of `n` code units 'x', sent honestly.
void PutLong(uint16_t n, CvnPlugChar** buffer, uint16_t* length)
{
    if (!*buffer) {
        *length = n;
        return;
    }
    const uint16_t fits = n < *length ? n : *length;
    for (uint16_t i = 0; i < fits; ++i)
        (*buffer)[i] = u'x';
    (*buffer)[fits] = 0;
    *length = fits;
}

uint32_t gPixels[4];
const CvnPlugIcon gHugeIcon{100000, 100000, gPixels};

} // namespace

extern "C" {

CVN_PLUG_EXPORT int32_t GetHandlersCount(void)
{
    return 5000000;
}

CVN_PLUG_EXPORT CvnPlugBool Initialize(int32_t, uintptr_t)
{
    return 0xFE;
}

CVN_PLUG_EXPORT void Finalize(int32_t) {}

CVN_PLUG_EXPORT CvnPlugBool SetLangStrings(int32_t, const CvnPlugChar*, const CvnPlugChar*)
{
    return 0;
}

CVN_PLUG_EXPORT uint16_t GetCategoryID(int32_t handler)
{
    return uint16_t(100 + handler % 3);
}

CVN_PLUG_EXPORT void GetCategoryTitle(int32_t handler, CvnPlugChar** buffer, uint16_t* length)
{
    if (handler % 3 == 2 && *buffer) {
        // Moves the buffer pointer away after writing: the program must read its own buffer.
        PutGrowing(u"Hostile moved", buffer, length, 13);
        *buffer = nullptr;
        return;
    }
    PutGrowing(u"Hostile", buffer, length, 65535);
}

CVN_PLUG_EXPORT void GetGroupTitle(int32_t, int32_t group, CvnPlugChar** buffer, uint16_t* length)
{
    if (group % 2 == 1)
        PutLong(65535, buffer, length);
    else
        PutGrowing(u"Group", buffer, length, 60000);
}

CVN_PLUG_EXPORT int32_t GetGroupsCount(int32_t handler)
{
    switch (handler % 3) {
    case 1:
        return 2000000000;
    case 2:
        return 0;
    default:
        return -7;
    }
}

CVN_PLUG_EXPORT int32_t GetEntriesCount(int32_t, int32_t group)
{
    return group % 3 == 2 ? 0 : 3000000;
}

CVN_PLUG_EXPORT void ClearEntries(int32_t) {}

CVN_PLUG_EXPORT int32_t GetEntryDescLinesCount(int32_t, int32_t, int32_t entry)
{
    switch (entry % 4) {
    case 0:
        return 0;
    case 1:
        return 5000000;
    case 2:
        return -1;
    default:
        return 2;
    }
}

CVN_PLUG_EXPORT void GetEntryDescLine(int32_t, int32_t, int32_t entry, int32_t line, CvnPlugChar** buffer,
                                      uint16_t* length)
{
    if (line == 1 && entry % 8 == 3) {
        // A NUL inside the claimed length.
        static const char16_t text[] = {u'a', u'b', 0, u'c', u'd', 0};
        if (!*buffer) {
            *length = 5;
            return;
        }
        std::memcpy(*buffer, text, 6 * sizeof(CvnPlugChar));
        return;
    }
    PutGrowing(line == 0 ? u"Entry" : u"Line", buffer, length, 65535);
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryReadOnly(int32_t, int32_t, int32_t entry)
{
    return entry % 2 == 0 ? 0x80 : 0;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryON(int32_t, int32_t, int32_t)
{
    return 0xFE;
}

CVN_PLUG_EXPORT int32_t GetEntryCommandsCount(int32_t, int32_t, int32_t)
{
    return 2000000000;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryCommandIDVisible(int32_t, int32_t, int32_t, int32_t)
{
    return 1;
}

CVN_PLUG_EXPORT void GetEntryCommandID_Caption(int32_t, int32_t, int32_t, int32_t command, CvnPlugChar** buffer,
                                               uint16_t* length, CvnPlugBool* enabled)
{
    *enabled = *buffer ? 0 : 1; // the second call's answer counts
    PutGrowing(command % 2 == 1 ? u"Fails" : u"Fails too", buffer, length, uint16_t(command));
}

CVN_PLUG_EXPORT int32_t GetEntryCommandImageIdx(int32_t, int32_t, int32_t, int32_t)
{
    return 1000000;
}

CVN_PLUG_EXPORT CvnPlugBool DoEntryCommandID(int32_t, int32_t, int32_t, int32_t command, CvnPlugBool* refresh)
{
    errno = command % 2 == 1 ? EACCES : EIO;
    *refresh = command % 2 == 1 ? 0xFF : 0;
    return 0;
}

CVN_PLUG_EXPORT void SetScanFinishedCallBackProc(int32_t) {}

CVN_PLUG_EXPORT CvnPlugBool StartScan(int32_t)
{
    return 0;
}

CVN_PLUG_EXPORT void StopScan(int32_t) {}

CVN_PLUG_EXPORT CvnPlugIconHandle GetEntryIcon(int32_t, int32_t, int32_t entry)
{
    return entry % 2 == 0 ? reinterpret_cast<CvnPlugIconHandle>(&gHugeIcon) : 0;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryValid(int32_t, int32_t, int32_t entry)
{
    return CvnPlugBool(entry & 0xFF);
}

CVN_PLUG_EXPORT void SetURL(int32_t) {}

CVN_PLUG_EXPORT int32_t GetCategoryIconPlugIndex(int32_t)
{
    return -2147483647 - 1;
}

} // extern "C"
