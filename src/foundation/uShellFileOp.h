#pragma once
// Copy, delete, move and rename with the shell's options: confirmations, collisions, folders made
// on the way, the recycle bin, and a progress that the user may cancel. The operations run on the
// machine's files through the layer's file calls; questions go through the message-box service and
// progress through an installable hook (the GUI shows a progress window with it).

#include "foundation/uDpi.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace cvn {

/// The operation codes of ShellFileOperationW.
enum class TShellFileOp : std::uint8_t
{
    sfoCopy = 0,
    sfoDelete = 1,
    sfoMove = 2,
    sfoRename = 3,
};

/// The options; bit i of the set stands for the option of ordinal i.
enum class TShellFileOpOption : std::uint8_t
{
    fooAllowUndo = 0,             ///< deletions go to the recycle bin
    fooConfirmMouse = 1,          ///< kept for callers; no effect
    fooFilesOnly = 2,             ///< a wildcard matches files only
    fooMultiDestFiles = 3,        ///< the target list has one target per source
    fooNoConfirmation = 4,        ///< answer Yes to every question (replace, delete, make folder)
    fooNoConfirmMkDir = 5,        ///< make missing target folders without asking
    fooNoConnectedElements = 6,   ///< kept for callers; no effect
    fooNoCopySecurityAttribs = 7, ///< kept for callers; no effect (the host keeps none)
    fooNoErrorUI = 8,             ///< report failures by the result only
    fooNoRecursion = 9,           ///< a wildcard does not descend into folders
    fooRenameOnCollision = 10,    ///< an existing target makes a new name ("x - Copy.txt")
    fooSilent = 11,               ///< no progress
    fooSimpleProgress = 12,       ///< progress without file names; its title is shown
    fooWantMappingHandle = 13,    ///< kept for callers; no effect
    fooWantNukeWarning = 14,      ///< kept for callers; no effect
};

/// A set of options (a 16-bit word, bit i = option i).
class TShellFileOpOptions
{
public:
    constexpr TShellFileOpOptions() = default;
    constexpr TShellFileOpOptions(std::initializer_list<TShellFileOpOption> options)
    {
        for (TShellFileOpOption o : options)
            m_word = std::uint16_t(m_word | (1u << unsigned(o)));
    }
    static constexpr TShellFileOpOptions FromWord(std::uint16_t word)
    {
        TShellFileOpOptions set;
        set.m_word = word;
        return set;
    }
    constexpr std::uint16_t Word() const noexcept { return m_word; }
    constexpr bool Has(TShellFileOpOption o) const noexcept { return (m_word >> unsigned(o)) & 1u; }

private:
    std::uint16_t m_word = 0;
};

/// The shell's flag value of a set of options (bit 0 = 64, bit 1 = 2, bit 2 = 128, ...).
std::uint32_t ShellFileOpFlags(TShellFileOpOptions options);
/// The shell's operation code (copy 2, delete 3, move 1, rename 4).
std::uint32_t ShellFileOpCode(TShellFileOp op);
/// A ";"-separated list as the shell takes it: each ";" a NUL and two NULs at the end; an empty
/// list stays empty.
QString ShellFileOpList(const QString& list);

/// What the progress shows: the title (only with fooSimpleProgress), the item being worked on
/// (empty with fooSimpleProgress), how many items are done of how many.
struct TShellFileOpProgress
{
    QString Title;
    QString Current;
    int Done = 0;
    int Total = 0;
    /// The operation is over (done, cancelled or failed): a window of it closes.
    bool Finished = false;
};
/// Called before each item and once at the end, with `Finished`, also after a cancel or a
/// failure; false cancels the operation (the answer to the last call does not count).
using TShellFileOpProgressHook = std::function<bool(const TShellFileOpProgress&)>;
/// Installs the progress hook (the GUI's progress window, or a test's); returns the previous one.
TShellFileOpProgressHook SetShellFileOpProgressHook(TShellFileOpProgressHook hook);

/// Runs the operation on the ";"-separated source and target lists (Windows paths; a source may
/// end in a wildcard mask). True when every item succeeded and nothing was aborted; `aborted`
/// says whether the user (a No to a confirmation, a Cancel, the progress) or the operation gave
/// up on any part. Without fooNoErrorUI a failure is shown in a message box.
bool ShellFileOperationW(TWindowHandle owner, TShellFileOp op, TShellFileOpOptions options, const QString& sources,
                         const QString& targets, const QString& progressTitle, bool& aborted);

} // namespace cvn
