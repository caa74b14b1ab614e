#pragma once
// Binds one handler of one loaded plug-in library and makes every call into it, with
// the defaults for a missing entry point and a guarded transfer of texts and counts.
//
// The handler looks up the library's 33 entry points once. Each operation passes the handler number
// first and returns the plug-in's answer, or the default when the number is below 1 or the entry
// point is missing. Where a plug-in could harm the program the answer is bounded: a text is read
// only up to the smaller of the lengths the two calls of its transfer gave and up to its first
// NUL; a count above the limits of uPlugApi comes back as that limit. The handler never loads or
// unloads the library.

#include "platform/uPlugApi.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace cvn {

class TPlugModule;

/// The entry points, in the order in which TPlugHandler::Load looks them up.
enum class TPlugEntryPoint : std::uint8_t
{
    peInitialize = 0,
    peFinalize,
    peSetLangStrings,
    peGetCategoryID,
    peGetCategoryTitle,
    peGetGroupTitle,
    peGetGroupsCount,
    peGetEntriesCount,
    peClearEntries,
    peGetEntryDescLinesCount,
    peGetEntryDescLine,
    peIsEntryReadOnly,
    peIsEntryON,
    peGetEntryCommandsCount,
    peIsEntryCommandIDVisible,
    peGetEntryCommandID_Caption,
    peGetEntryCommandID_ONOFF,
    peGetEntryCommandID_RegEdit,
    peGetEntryCommandID_OpenFolder,
    peGetEntryCommandID_Remove,
    peGetEntryCommandID_Properties,
    peGetEntryCommandID_Edit,
    peGetEntryCommandImageIdx,
    peDoEntryCommandID,
    peSetScanFinishedCallBackProc,
    peStartScan,
    peStopScan,
    peGetEntryIcon,
    peIsEntryValid,
    peSetURL,
    peSetBackupDir,
    peGetCategoryIconPlugIndex,
    peProcIsCommandID_s,
};

inline constexpr std::size_t kPlugEntryPointCount = 33;

/// The exported name of an entry point.
const char* PlugEntryPointName(TPlugEntryPoint point);
/// True for the 25 entry points a library must export for its handlers to bind.
bool PlugEntryPointRequired(TPlugEntryPoint point);

/// A copy of a plug-in icon's pixels (32-bit ARGB, rows top to bottom).
struct TPlugIconImage
{
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint32_t> Pixels;

    bool IsNull() const noexcept { return Pixels.empty(); }
};

/// Copies the pixels of an icon a plug-in handed out; a null image for 0, a null pixel pointer or a
/// size outside 1..256.
TPlugIconImage CopyPlugIcon(CvnPlugIconHandle icon);

class TPlugHandler
{
public:
    /// Unbound: number -1, no module, no entry point, empty file name.
    TPlugHandler();
    /// Calls "Finalize" when the number is at least 1 and "Finalize" was found (also after a failed
    /// Load); the library stays loaded.
    ~TPlugHandler();
    TPlugHandler(const TPlugHandler&) = delete;
    TPlugHandler& operator=(const TPlugHandler&) = delete;

    /// Binds handler `Index` of `Module`. False, changing nothing, for no module or an index below
    /// 1; false, with the module cleared but the number and the found addresses kept, when a
    /// required entry point is missing. True stores the library's path as wsDLLFileName.
    [[nodiscard]] bool Load(const TPlugModule* Module, std::int32_t Index);

    std::int32_t iHandlerIndex = -1;
    /// The library; null until Load succeeds.
    const TPlugModule* hDLL = nullptr;
    /// The library's full path in the program's Windows form (the host path when no drive holds it).
    QString wsDLLFileName;

    bool Initialize(std::uintptr_t MainWindow);
    /// Texts are passed as NUL-terminated UTF-16; an empty text as a pointer to a NUL.
    bool SetLangStrings(const QString& LangFile, const QString& ProgName);
    std::uint16_t GetCategoryID();
    QString GetCategoryTitle();
    QString GetGroupTitle(std::int32_t Group);
    /// -1 by default; at most CVN_PLUG_MAX_GROUPS.
    std::int32_t GetGroupsCount();
    /// -1 by default; at most CVN_PLUG_MAX_ENTRIES.
    std::int32_t GetEntriesCount(std::int32_t Group);
    /// -1 by default; at most CVN_PLUG_MAX_LINES. 0 or less means the entry has no lines.
    std::int32_t GetEntryDescLinesCount(std::int32_t Group, std::int32_t Entry);
    QString GetEntryDescLine(std::int32_t Group, std::int32_t Entry, std::int32_t Line);
    bool IsEntryReadOnly(std::int32_t Group, std::int32_t Entry);
    bool IsEntryON(std::int32_t Group, std::int32_t Entry);
    /// -1 by default; at most CVN_PLUG_MAX_COMMANDS.
    std::int32_t GetEntryCommandsCount(std::int32_t Group, std::int32_t Entry);
    bool IsEntryCommandIDVisible(std::int32_t Group, std::int32_t Entry, std::int32_t Command);
    /// The caption; `Enabled` receives the plug-in's value of the last call (false by default).
    QString GetEntryCommandID_Caption(std::int32_t Group, std::int32_t Entry, std::int32_t Command, bool& Enabled);
    /// False, with both commands -1, when the entry point is missing.
    bool GetEntryCommandID_ONOFF(std::int32_t Group, std::int32_t Entry, std::int32_t& OnCommand,
                                 std::int32_t& OffCommand);
    std::int32_t GetEntryCommandID_RegEdit(std::int32_t Group, std::int32_t Entry);
    std::int32_t GetEntryCommandImageIdx(std::int32_t Group, std::int32_t Entry, std::int32_t Command);
    /// The command's success; `Refresh` receives whether the plug-in asks for its entries to be read
    /// again (false by default).
    bool DoEntryCommandID(std::int32_t Group, std::int32_t Entry, std::int32_t Command, bool& Refresh);
    bool StartScan();
    /// The icon stays the plug-in's; 0 for none.
    CvnPlugIconHandle GetEntryIcon(std::int32_t Group, std::int32_t Entry);
    bool IsEntryValid(std::int32_t Group, std::int32_t Entry);
    void SetBackupDir(const QString& Folder);
    std::int32_t GetCategoryIconPlugIndex();

private:
    template <typename Fn> Fn Entry(TPlugEntryPoint point) const noexcept;

    std::array<void*, kPlugEntryPointCount> m_entries{};
};

} // namespace cvn
