/*
 * Maps each plug-in entry point to its exported name and to whether a library must export it, and
 * wraps every call a TPlugHandler makes into a plug-in. Load resolves all addresses into m_entries
 * once. Each later call goes through Entry, which yields null while the handler number is below 1,
 * so the wrapper returns its default. Texts go in as NUL-terminated copies made by TextIn and come
 * back through TextOut's two calls into a buffer the program owns. Counts pass through Capped, and
 * CopyPlugIcon copies an icon's pixels out of the plug-in's memory.
 */
#include "foundation/uPlugHandler.h"

#include "platform/uPlugLoader.h"
#include "platform/uWinFiles.h"

#include <algorithm>

namespace cvn {

namespace {

// One row per entry point: the exported symbol name and whether binding fails without it.
struct TEntryPointInfo
{
    const char* Name;
    bool Required;
};

// Indexed by the TPlugEntryPoint value, so the rows must stay in the enum's order. Of the 33 rows,
// 25 are required and 8 optional.
constexpr std::array<TEntryPointInfo, kPlugEntryPointCount> kEntryPoints{{
    {"Initialize", true},
    {"Finalize", true},
    {"SetLangStrings", true},
    {"GetCategoryID", true},
    {"GetCategoryTitle", true},
    {"GetGroupTitle", true},
    {"GetGroupsCount", true},
    {"GetEntriesCount", true},
    {"ClearEntries", true},
    {"GetEntryDescLinesCount", true},
    {"GetEntryDescLine", true},
    {"IsEntryReadOnly", true},
    {"IsEntryON", true},
    {"GetEntryCommandsCount", true},
    {"IsEntryCommandIDVisible", true},
    {"GetEntryCommandID_Caption", true},
    {"GetEntryCommandID_ONOFF", false},
    {"GetEntryCommandID_RegEdit", false},
    {"GetEntryCommandID_OpenFolder", false},
    {"GetEntryCommandID_Remove", false},
    {"GetEntryCommandID_Properties", false},
    {"GetEntryCommandID_Edit", false},
    {"GetEntryCommandImageIdx", true},
    {"DoEntryCommandID", true},
    {"SetScanFinishedCallBackProc", true},
    {"StartScan", true},
    {"StopScan", true},
    {"GetEntryIcon", true},
    {"IsEntryValid", true},
    {"SetURL", true},
    {"SetBackupDir", false},
    {"GetCategoryIconPlugIndex", true},
    {"sProcIsCommandID_s", false},
}};

/// A text for the plug-in: UTF-16 with its NUL, never a null pointer.
std::vector<CvnPlugChar> TextIn(const QString& text)
{
    // One unit more than the text, all zero-filled, so the last unit is the NUL. For example "ab"
    // becomes {a, b, 0}, and an empty text becomes {0}, a valid pointer to a NUL.
    std::vector<CvnPlugChar> units(std::size_t(text.size()) + 1, 0);
    // Copies the UTF-16 code units as they are, leaving the trailing NUL in place.
    std::copy_n(reinterpret_cast<const CvnPlugChar*>(text.constData()), text.size(), units.begin());
    return units;
}

/// The two-call transfer. `call` makes the plug-in call with the buffer pointer and length
/// addresses. The plug-in may raise the length in the second call or move the pointer: only the
/// program's own buffer is read, up to the smaller length and the first NUL.
template <typename Call> QString TextOut(Call call)
{
    CvnPlugChar* buffer = nullptr;
    std::uint16_t length = 0;
    // First call with a null buffer and length 0: the plug-in reports the length it needs.
    call(&buffer, &length);
    // A reported length of 0 ends the transfer with an empty text, without a second call.
    if (length == 0)
        return {};
    const std::uint16_t first = length;
    // One unit beyond the reported length, so index first always exists for the terminator.
    std::vector<CvnPlugChar> units(std::size_t(first) + 1, 0);
    // The second call gets the program's buffer. Whatever the plug-in then stores in buffer is
    // ignored, since only units is read.
    buffer = units.data();
    call(&buffer, &length);
    // Example: first call 10 and second call 50 gives 10 units read; a second call of 4 gives 4.
    const std::size_t count = std::min(first, length);
    // Set again after the plug-in's call, which could have written to that unit.
    units[first] = 0;
    // The text ends at the first NUL within count. For example "ab\0cd" with count 5 gives "ab".
    const auto end = std::find(units.begin(), units.begin() + std::ptrdiff_t(count), CvnPlugChar(0));
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(end - units.begin()));
}

/// A count no greater than `limit`; what is below stays as the plug-in said.
std::int32_t Capped(std::int32_t value, std::int32_t limit)
{
    // A negative value passes through unchanged. Callers return it as it is, and loops running
    // from 0 then do nothing.
    return std::min(value, limit);
}

} // namespace

const char* PlugEntryPointName(TPlugEntryPoint point)
{
    // Indexed directly by the enum value, relying on kEntryPoints following the enum's order.
    return kEntryPoints[std::size_t(point)].Name;
}

bool PlugEntryPointRequired(TPlugEntryPoint point)
{
    return kEntryPoints[std::size_t(point)].Required;
}

TPlugIconImage CopyPlugIcon(CvnPlugIconHandle icon)
{
    TPlugIconImage image;
    // 0 stands for no icon and gives the null image.
    if (icon == 0)
        return image;
    // A non-zero handle is taken as the address of a CvnPlugIcon.
    const auto* source = reinterpret_cast<const CvnPlugIcon*>(icon);
    // The 256 bound limits a copy to at most 65536 pixels.
    if (!source->pixels || source->width < 1 || source->width > 256 || source->height < 1 || source->height > 256)
        return image;
    image.Width = source->width;
    image.Height = source->height;
    // Copies width × height pixels, for example 16 × 16 gives 256 values.
    image.Pixels.assign(source->pixels, source->pixels + std::size_t(source->width) * std::size_t(source->height));
    return image;
}

TPlugHandler::TPlugHandler() = default;

TPlugHandler::~TPlugHandler()
{
    // Entry checks only the number, and a failed Load keeps both the number and the found
    // addresses. So "Finalize" also runs for a handler whose binding failed, when that library
    // exports it.
    if (iHandlerIndex >= 1)
        if (auto fn = Entry<CvnPlugFinalize>(TPlugEntryPoint::peFinalize))
            fn(iHandlerIndex);
    // Only the pointer is dropped; the library is not unloaded here.
    hDLL = nullptr;
}

template <typename Fn> Fn TPlugHandler::Entry(TPlugEntryPoint point) const noexcept
{
    // For an unbound handler every wrapper gets null here and returns its default.
    if (iHandlerIndex < 1)
        return nullptr;
    // The address may be null when an optional entry point was not exported, and the caller then
    // returns its default.
    return reinterpret_cast<Fn>(m_entries[std::size_t(point)]);
}

bool TPlugHandler::Load(const TPlugModule* Module, std::int32_t Index)
{
    // Returns before any member is touched.
    if (!Module || Index < 1)
        return false;
    hDLL = Module;
    iHandlerIndex = Index;
    bool complete = true;
    for (std::size_t i = 0; i < kPlugEntryPointCount; ++i) {
        // Every address is looked up, even after a required one was found missing, so m_entries is
        // filled completely either way.
        m_entries[i] = Module->Symbol(kEntryPoints[i].Name);
        if (!m_entries[i] && kEntryPoints[i].Required)
            complete = false;
    }
    // iHandlerIndex keeps Index on this path, so the destructor can still call "Finalize".
    if (!complete) {
        hDLL = nullptr;
        return false;
    }
    const QString host = Module->HostPath();
    const QString win = HostPathToWinPath(host);
    // The Windows form is used when the conversion gives one; otherwise the host path is kept.
    wsDLLFileName = win.isEmpty() ? host : win;
    return true;
}

bool TPlugHandler::Initialize(std::uintptr_t MainWindow)
{
    auto fn = Entry<CvnPlugInitialize>(TPlugEntryPoint::peInitialize);
    // The plug-in's non-zero answer means success.
    return fn ? fn(iHandlerIndex, MainWindow) != 0 : false;
}

bool TPlugHandler::SetLangStrings(const QString& LangFile, const QString& ProgName)
{
    auto fn = Entry<CvnPlugSetLangStrings>(TPlugEntryPoint::peSetLangStrings);
    if (!fn)
        return false;
    // The copies stay alive until the call below returns, so the pointers stay valid during the
    // call.
    const auto file = TextIn(LangFile);
    const auto name = TextIn(ProgName);
    return fn(iHandlerIndex, file.data(), name.data()) != 0;
}

std::uint16_t TPlugHandler::GetCategoryID()
{
    auto fn = Entry<CvnPlugGetCategoryID>(TPlugEntryPoint::peGetCategoryID);
    return fn ? fn(iHandlerIndex) : 0;
}

QString TPlugHandler::GetCategoryTitle()
{
    auto fn = Entry<CvnPlugGetCategoryTitle>(TPlugEntryPoint::peGetCategoryTitle);
    if (!fn)
        return {};
    // TextOut runs this lambda twice: first to ask for the length, then to fill the buffer.
    return TextOut([&](CvnPlugChar** b, std::uint16_t* l) { fn(iHandlerIndex, b, l); });
}

QString TPlugHandler::GetGroupTitle(std::int32_t Group)
{
    auto fn = Entry<CvnPlugGetGroupTitle>(TPlugEntryPoint::peGetGroupTitle);
    if (!fn)
        return {};
    return TextOut([&](CvnPlugChar** b, std::uint16_t* l) { fn(iHandlerIndex, Group, b, l); });
}

std::int32_t TPlugHandler::GetGroupsCount()
{
    auto fn = Entry<CvnPlugGetGroupsCount>(TPlugEntryPoint::peGetGroupsCount);
    // -1 means unbound or no entry point; a plug-in's value above the limit becomes the limit.
    return fn ? Capped(fn(iHandlerIndex), CVN_PLUG_MAX_GROUPS) : -1;
}

std::int32_t TPlugHandler::GetEntriesCount(std::int32_t Group)
{
    auto fn = Entry<CvnPlugGetEntriesCount>(TPlugEntryPoint::peGetEntriesCount);
    return fn ? Capped(fn(iHandlerIndex, Group), CVN_PLUG_MAX_ENTRIES) : -1;
}

std::int32_t TPlugHandler::GetEntryDescLinesCount(std::int32_t Group, std::int32_t Entry)
{
    // this-> is needed because the parameter Entry hides the member template Entry.
    auto fn = this->Entry<CvnPlugGetEntryDescLinesCount>(TPlugEntryPoint::peGetEntryDescLinesCount);
    return fn ? Capped(fn(iHandlerIndex, Group, Entry), CVN_PLUG_MAX_LINES) : -1;
}

QString TPlugHandler::GetEntryDescLine(std::int32_t Group, std::int32_t Entry, std::int32_t Line)
{
    auto fn = this->Entry<CvnPlugGetEntryDescLine>(TPlugEntryPoint::peGetEntryDescLine);
    if (!fn)
        return {};
    return TextOut([&](CvnPlugChar** b, std::uint16_t* l) { fn(iHandlerIndex, Group, Entry, Line, b, l); });
}

bool TPlugHandler::IsEntryReadOnly(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugIsEntryReadOnly>(TPlugEntryPoint::peIsEntryReadOnly);
    return fn ? fn(iHandlerIndex, Group, Entry) != 0 : false;
}

bool TPlugHandler::IsEntryON(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugIsEntryON>(TPlugEntryPoint::peIsEntryON);
    return fn ? fn(iHandlerIndex, Group, Entry) != 0 : false;
}

std::int32_t TPlugHandler::GetEntryCommandsCount(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugGetEntryCommandsCount>(TPlugEntryPoint::peGetEntryCommandsCount);
    return fn ? Capped(fn(iHandlerIndex, Group, Entry), CVN_PLUG_MAX_COMMANDS) : -1;
}

bool TPlugHandler::IsEntryCommandIDVisible(std::int32_t Group, std::int32_t Entry, std::int32_t Command)
{
    auto fn = this->Entry<CvnPlugIsEntryCommandIDVisible>(TPlugEntryPoint::peIsEntryCommandIDVisible);
    return fn ? fn(iHandlerIndex, Group, Entry, Command) != 0 : false;
}

QString TPlugHandler::GetEntryCommandID_Caption(std::int32_t Group, std::int32_t Entry, std::int32_t Command,
                                                bool& Enabled)
{
    // Set before the lookup, so a missing entry point leaves Enabled false.
    Enabled = false;
    auto fn = this->Entry<CvnPlugGetEntryCommandIDCaption>(TPlugEntryPoint::peGetEntryCommandID_Caption);
    if (!fn)
        return {};
    CvnPlugBool enabled = 0;
    const QString caption = TextOut([&](CvnPlugChar** b, std::uint16_t* l) {
        // Reset before each of the two calls, so only the last call's value reaches Enabled.
        enabled = 0;
        fn(iHandlerIndex, Group, Entry, Command, b, l, &enabled);
    });
    Enabled = enabled != 0;
    return caption;
}

bool TPlugHandler::GetEntryCommandID_ONOFF(std::int32_t Group, std::int32_t Entry, std::int32_t& OnCommand,
                                           std::int32_t& OffCommand)
{
    // Both are -1 before any early return, so the caller never sees stale values.
    OnCommand = -1;
    OffCommand = -1;
    auto fn = this->Entry<CvnPlugGetEntryCommandIDONOFF>(TPlugEntryPoint::peGetEntryCommandID_ONOFF);
    if (!fn)
        return false;
    // The plug-in writes into these locals, which are then copied to the caller's references
    // whatever the result.
    std::int32_t on = -1;
    std::int32_t off = -1;
    const bool result = fn(iHandlerIndex, Group, Entry, &on, &off) != 0;
    OnCommand = on;
    OffCommand = off;
    return result;
}

std::int32_t TPlugHandler::GetEntryCommandID_RegEdit(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugGetEntryCommandIDRegEdit>(TPlugEntryPoint::peGetEntryCommandID_RegEdit);
    // -1 by default; the model treats any value of 0 or less as no command.
    return fn ? fn(iHandlerIndex, Group, Entry) : -1;
}

std::int32_t TPlugHandler::GetEntryCommandImageIdx(std::int32_t Group, std::int32_t Entry, std::int32_t Command)
{
    auto fn = this->Entry<CvnPlugGetEntryCommandImageIdx>(TPlugEntryPoint::peGetEntryCommandImageIdx);
    return fn ? fn(iHandlerIndex, Group, Entry, Command) : -1;
}

bool TPlugHandler::DoEntryCommandID(std::int32_t Group, std::int32_t Entry, std::int32_t Command, bool& Refresh)
{
    // False before the lookup, so a missing entry point requests no refresh.
    Refresh = false;
    auto fn = this->Entry<CvnPlugDoEntryCommandID>(TPlugEntryPoint::peDoEntryCommandID);
    if (!fn)
        return false;
    CvnPlugBool refresh = 0;
    const bool result = fn(iHandlerIndex, Group, Entry, Command, &refresh) != 0;
    Refresh = refresh != 0;
    return result;
}

bool TPlugHandler::StartScan()
{
    auto fn = Entry<CvnPlugStartScan>(TPlugEntryPoint::peStartScan);
    return fn ? fn(iHandlerIndex) != 0 : false;
}

CvnPlugIconHandle TPlugHandler::GetEntryIcon(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugGetEntryIcon>(TPlugEntryPoint::peGetEntryIcon);
    // 0 by default, the same value CopyPlugIcon treats as no icon.
    return fn ? fn(iHandlerIndex, Group, Entry) : 0;
}

bool TPlugHandler::IsEntryValid(std::int32_t Group, std::int32_t Entry)
{
    auto fn = this->Entry<CvnPlugIsEntryValid>(TPlugEntryPoint::peIsEntryValid);
    return fn ? fn(iHandlerIndex, Group, Entry) != 0 : false;
}

void TPlugHandler::SetBackupDir(const QString& Folder)
{
    auto fn = Entry<CvnPlugSetBackupDir>(TPlugEntryPoint::peSetBackupDir);
    if (!fn)
        return;
    const auto folder = TextIn(Folder);
    // The copy outlives the call, so the plug-in gets a valid NUL-terminated text, even for an
    // empty folder.
    fn(iHandlerIndex, folder.data());
}

std::int32_t TPlugHandler::GetCategoryIconPlugIndex()
{
    auto fn = Entry<CvnPlugGetCategoryIconPlugIndex>(TPlugEntryPoint::peGetCategoryIconPlugIndex);
    // -1 by default.
    return fn ? fn(iHandlerIndex) : -1;
}

} // namespace cvn
