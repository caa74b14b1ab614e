#pragma once
// The services the shell offers every page: task dialog, taskbar progress, the wizard step bar,
// the backup folder and its shortcut, number and date formats, the crash check, the shared icons,
// the dpi sizes, the companion agent's reload, and the count of passes that run.

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QPainter;
class QWidget;
class QColor;

namespace cvn {

class TCvnServices;

/// The shared icon lists: 93 button icons of 20 pixels ("BTN0" .. "BTN92") and the eight task icons
/// of 48 pixels ("A1SCAN" .. "A8SNPS"). An icon missing from the program folder is a placeholder,
/// so every index stays where it is.
/// Both live in the services object.
const QList<QIcon>& hImageListBtn20(const TCvnServices& services);
const QList<QIcon>& hImageListTask48(const TCvnServices& services);
inline constexpr int kBtnIconCount = 93;
extern const char* const kTaskIconNames[8];

/// The dots per inch of the main window and the value before its last change (in the services
/// object).
std::uint32_t iDpi(const TCvnServices& services);
std::uint32_t iDpiPrev(const TCvnServices& services);
/// The sizes 8 to 48 scaled to `iDpi`.
std::int32_t iDpiSize8(const TCvnServices& services);
std::int32_t iDpiSize16(const TCvnServices& services);
std::int32_t iDpiSize24(const TCvnServices& services);
std::int32_t iDpiSize32(const TCvnServices& services);
std::int32_t iDpiSize40(const TCvnServices& services);
std::int32_t iDpiSize48(const TCvnServices& services);
/// Recomputes the six dpi sizes from `iDpi`.
void procmain_SetDpiSizes(TCvnServices& services);

/// The folder the icons are read from: "icons" beside the executable, else the build's folder.
QString procmain_IconFolder();
/// One icon by its name, drawn at `size` pixels for 96 dpi and at 1.25 to 3 times that for screens
/// of more dots per inch (Qt draws the one that fits the screen); a placeholder (a framed question
/// mark) when the file is missing.
QIcon procmain_LoadIcon(const QString& name, int size);
/// Whether an icon was a placeholder (the name's file missing).
bool procmain_IconIsPlaceholder(const QIcon& icon);
void procmain_LoadIcons(TCvnServices& services);
void procmain_FreeIcons(TCvnServices& services);
/// Removes every image of an image list (the list stays usable, empty).
void ImageListRemoveAll(QList<QIcon>& ImageList);

/// The task dialog owned by the main window and titled with the program title.
int procmain_TaskDlg(const TCvnServices& services, const QString& instruction, const QString& content,
                     std::uint32_t buttons, std::int32_t icon);
/// The taskbar progress of the services' main window: -1 without the taskbar object (or Total <
/// Completed for the value).
int procmain_SetTaskBarProgressState(const TCvnServices& services, int state);
int procmain_SetTaskBarProgressValue(const TCvnServices& services, std::uint64_t completed, std::uint64_t total);

/// Paints the wizard step bar: StepCount tabs of equal width, the current one filled with a
/// gradient, the others with a base line.
void procmain_DrawWizardSteps(const QStringList& captions, int currentStep, int stepCount, QPainter& canvas, int height,
                              int width, const QColor& lineColorCurrent, const QColor& lineColorOther,
                              const QColor& gradientBegin, const QColor& gradientEnd, const QColor& textColorCurrent,
                              const QColor& textColorOther);

/// "UndoPath" of section "Setup"; raises without main settings.
QString procmain_ReadInitBackupPath(const TCvnServices& services);
QString procmain_GetDefaultBackupPath(const TCvnServices& services);
void procmain_SetInitBackupPath(const TCvnServices& services, QString& path);
/// Makes the folder with every missing parent and tells whether a file can be written in it. A folder
/// that is not there and that Windows could not hold is not made (false; `TypedFolderRefusal` says why).
[[nodiscard]] bool procmain_CreateBackupDir(const QString& path);
/// The folder maker of a road that writes one file of a known name: makes the folder with every missing
/// parent when it can hold a file whose name, with the separator before it, takes `roomBelow` bytes on
/// the host, and tells whether such a file can be written there. This is the road's one check: a folder
/// there or to be made that is too long for that file, a folder Windows could not hold (not made, nor
/// any folder on its way), a file in a folder's place, a folder that cannot be made or written: false,
/// with `reason` saying why in a sentence that names the folder shortened. `holds` and `below` word the
/// length check (`NewFolderProblem`).
[[nodiscard]] bool procmain_CreateFolderFor(const QString& path, qsizetype roomBelow, QString& reason,
                                            const QString& holds = QStringLiteral("files"),
                                            const QString& below = QStringLiteral("a file"));
void procmain_RefreshBackupFolderShortcut(const TCvnServices& services, const QString& folder);

/// The help topic a control or menu item carries (a property of that name; 0 or none: no topic
/// of its own).
inline constexpr char kHelpContextProperty[] = "HelpContext";
/// Gives every control inside `Control` and every item of its menus, submenus included, the
/// help-context id its help request answers with ("HelpContextId"): the topic it carries.
void procmain_InitHelpContextIDs(QWidget* Control);
/// The help-context id a help request on `Control` answers with: its own, else that of the
/// nearest parent that has one; 0 when none has.
std::uint32_t procmain_HelpContextIdOf(const QWidget* Control);

/// The program's own number and date settings: "." as decimal separator whatever the locale.
const QLocale& FmtSettingsDot();
void procmain_SetFormatSettings();
QString procmain_FloatToStrThousandsW(double value);
/// The interface text "Size: %s KB".
inline constexpr int kSizeInKilobytesText = 1700;
/// A size line: the megabyte text given, with the size in whole megabytes (halves to even), or,
/// below one megabyte, the kilobyte text (rounded up), so a small file never reads "0 MB".
QString procmain_SizeTextW(const TCvnServices& services, int megabyteText, std::int64_t bytes);
QByteArray procmain_FloatToStrThousands(double value);
/// Converts a day number written with "." as decimal separator; false outside year 1 .. 9999.
[[nodiscard]] bool procmain_TryStrToDateTimeRange(const QString& text, double& value);
[[nodiscard]] bool procmain_TryStrToDateTimeRange(const QString& text, double& value, const QLocale& settings);

/// The dump file of the trace handler and its crash log (".log").
QString procmain_DumpFile();
QString procmain_CrashLogFile();

/// Tells the agent to reload its settings (when it runs).
void ReloadAgent();

/// The levels of a notice to the agent.
inline constexpr int kNoticeInfo = 1;
inline constexpr int kNoticeWarning = 2;
inline constexpr int kNoticeError = 3;
/// The level name of a level number ("INFO", "WARNING", "ERROR", else "NONE").
QByteArray NoticeLevelName(int level);
/// The three notice messages 7 (number in decimal), 6 (level name), 5 (text); false when the
/// agent did not get them.
[[nodiscard]] bool procagent_SendAgentLog(const QByteArray& text, const QByteArray& levelName, int number);
/// Tells the agent that a task has ended (it shows the text as a notice), only while no window of
/// the program is active: a user who looks at the program needs no notice. Without an agent
/// listening nothing is sent and nothing waits.
void procagent_NotifyAgent(const QByteArray& text, int level);
inline void procagent_NotifyAgent(const QString& text, int level)
{
    procagent_NotifyAgent(text.toUtf8(), level);
}
inline void procagent_NotifyAgent(const char* text, int level)
{
    procagent_NotifyAgent(QByteArray(text), level);
}
/// Writes a bug report now, with the text in its message (nothing without the trace handler). The
/// pages call it too: a failed restore point saves the debug log when the settings ask for it.
void procagent_SaveDebugLog(const QString& text);

/// Passes (scan, fix, backup, search, ...) that run now; a page holds a TShellPass while its pass
/// runs. The screenshot waits until none runs.
int procmain_PassesRunning(const TCvnServices& services) noexcept;
class TShellPass
{
public:
    explicit TShellPass(TCvnServices& services);
    ~TShellPass();
    TShellPass(const TShellPass&) = delete;
    TShellPass& operator=(const TShellPass&) = delete;

private:
    /// The services object the pass is counted in.
    TCvnServices* m_services;
};

/// A page's busy flag that counts as a running pass while it is set, so a picture of the window is
/// never taken (nor the program ended) in the middle of the page's work.
class TBusyPass
{
public:
    /// Counts in `services` while set.
    explicit TBusyPass(TCvnServices& services) noexcept : m_services(&services) {}
    TBusyPass& operator=(bool Busy)
    {
        if (Busy && !m_pass)
            m_pass = std::make_unique<TShellPass>(*m_services);
        else if (!Busy)
            m_pass.reset();
        return *this;
    }
    operator bool() const noexcept { return m_pass != nullptr; }

private:
    TCvnServices* m_services;
    std::unique_ptr<TShellPass> m_pass;
};

} // namespace cvn
