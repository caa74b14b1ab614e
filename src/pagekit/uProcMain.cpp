/*
 * Gathers the helpers that read and write the shell part of the services object for the main
 * window and its pages. These helpers cover DPI-scaled sizes, button and task icon lists drawn
 * from SVG files (or a drawn placeholder), task dialogs and taskbar progress, the wizard step
 * header, and finding, making and explaining backup folders. They also handle number, size and
 * date-number text, help context ids, notices to the agent over IPC and a counter of running
 * passes. procmain_SetDpiSizes must follow any change of iDpi, and the icon getters return empty
 * lists until procmain_LoadIcons has run and again after procmain_FreeIcons.
 */
#include "pagekit/uProcMain.h"

#include "foundation/Fileman.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "foundation/uFolders.h"
#include "foundation/uIPCSend.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uShellLinks.h"
#include "foundation/uStrTools.h"
#include "foundation/uWinNames.h"
#include "pagekit/uCmdSwitches.h"
#include "pagekit/uServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace cvn {

// The order sets each icon's index in hImageListTask48, since procmain_LoadIcons appends them in
// this order; a row's TaskIcon picks by that index.
const char* const kTaskIconNames[8] = {"A1SCAN", "A2SRCH", "A3RSTF", "A4RSTR", "A5BCKF", "A6DFRG", "A7MANG", "A8SNPS"};

// These getters return references into the services' shell part; they hold whatever
// procmain_LoadIcons and procmain_SetDpiSizes last wrote.
const QList<QIcon>& hImageListBtn20(const TCvnServices& services)
{
    return services.Shell().hImageListBtn20;
}

const QList<QIcon>& hImageListTask48(const TCvnServices& services)
{
    return services.Shell().hImageListTask48;
}

std::uint32_t iDpi(const TCvnServices& services)
{
    return services.Shell().iDpi;
}

std::uint32_t iDpiPrev(const TCvnServices& services)
{
    return services.Shell().iDpiPrev;
}

std::int32_t iDpiSize8(const TCvnServices& services)
{
    return services.Shell().iDpiSize8;
}

std::int32_t iDpiSize16(const TCvnServices& services)
{
    return services.Shell().iDpiSize16;
}

std::int32_t iDpiSize24(const TCvnServices& services)
{
    return services.Shell().iDpiSize24;
}

std::int32_t iDpiSize32(const TCvnServices& services)
{
    return services.Shell().iDpiSize32;
}

std::int32_t iDpiSize40(const TCvnServices& services)
{
    return services.Shell().iDpiSize40;
}

std::int32_t iDpiSize48(const TCvnServices& services)
{
    return services.Shell().iDpiSize48;
}

namespace {

/// The device pixel ratios every icon is drawn for: 96 dpi and the usual larger screens. Qt picks
/// the drawing that fits the screen, so an icon is never enlarged (blurred) or left at its 96-dpi
/// size on a screen of more dots per inch.
constexpr double kIconRatios[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The same size always gives the same image, which procmain_IconIsPlaceholder relies on when it
// redraws one to compare. At 48: pen 3, corner radius 6, a 32-pixel bold "?".
QPixmap PlaceholderPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), std::max(1, size / 16)));
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 8.0, size / 8.0);
    QFont f = p.font();
    f.setPixelSize(std::max(6, size * 2 / 3));
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    return pm;
}

// One pixmap per ratio, rounded: 20 gives 20, 25, 30, 35, 40, 50 and 60 pixels.
QIcon PlaceholderIcon(int size)
{
    QIcon icon;
    for (const double ratio : kIconRatios)
        icon.addPixmap(PlaceholderPixmap(int(std::lround(size * ratio))));
    return icon;
}

} // namespace

// Reads shell.iDpi, so it must run after iDpi is set and again after every change of it; until
// then the iDpiSize getters return the old sizes.
void procmain_SetDpiSizes(TCvnServices& services)
{
    TShellServices& shell = services.Shell();
    shell.iDpiSize8 = ScaleDpi(shell.iDpi, 8);
    shell.iDpiSize16 = ScaleDpi(shell.iDpi, 16);
    shell.iDpiSize24 = ScaleDpi(shell.iDpi, 24);
    shell.iDpiSize32 = ScaleDpi(shell.iDpi, 32);
    shell.iDpiSize40 = ScaleDpi(shell.iDpi, 40);
    shell.iDpiSize48 = ScaleDpi(shell.iDpi, 48);
}

// An "icons" folder beside the executable wins over the folder fixed at build time.
QString procmain_IconFolder()
{
    const QString besideExe = QCoreApplication::applicationDirPath() + QStringLiteral("/icons");
    if (QFileInfo(besideExe).isDir())
        return besideExe;
    return QStringLiteral(CVN_BUILD_ICON_DIR);
}

// A missing or unreadable SVG gives the placeholder rather than an empty icon, so a button or tile
// still shows something. Each ratio is rendered from the vector drawing at its own side, never
// scaled from another pixmap.
QIcon procmain_LoadIcon(const QString& name, int size)
{
    const QString file = procmain_IconFolder() + QLatin1Char('/') + name + QStringLiteral(".svg");
    if (!QFileInfo::exists(file))
        return PlaceholderIcon(size);
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return PlaceholderIcon(size);
    QIcon icon;
    for (const double ratio : kIconRatios) {
        const int side = int(std::lround(size * ratio));
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        renderer.render(&p, QRectF(0, 0, side, side));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// An icon without any size counts as a placeholder too.
bool procmain_IconIsPlaceholder(const QIcon& icon)
{
    // A placeholder is the grey frame with a question mark: compare with a freshly drawn one.
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return true;
    const QSize s = sizes.first();
    return icon.pixmap(s, 1.0).toImage() == PlaceholderPixmap(s.width()).toImage();
}

void ImageListRemoveAll(QList<QIcon>& ImageList)
{
    ImageList.clear();
}

// Both lists are cleared first, so a second call (after a DPI change) rebuilds them instead of
// appending duplicates. Button icons are "BTN0" up to kBtnIconCount minus one, at 20 pixels; a
// list position is the icon's index.
void procmain_LoadIcons(TCvnServices& services)
{
    TTraceScope trace("procmain_LoadIcons");
    TShellServices& shell = services.Shell();
    ImageListRemoveAll(shell.hImageListBtn20);
    ImageListRemoveAll(shell.hImageListTask48);
    for (int i = 0; i < kBtnIconCount; ++i)
        shell.hImageListBtn20.append(procmain_LoadIcon(QStringLiteral("BTN%1").arg(i), 20));
    for (const char* name : kTaskIconNames)
        shell.hImageListTask48.append(procmain_LoadIcon(QString::fromLatin1(name), 48));
}

void procmain_FreeIcons(TCvnServices& services)
{
    TTraceScope trace("procmain_FreeIcons");
    TShellServices& shell = services.Shell();
    ImageListRemoveAll(shell.hImageListBtn20);
    ImageListRemoveAll(shell.hImageListTask48);
}

int procmain_TaskDlg(const TCvnServices& services, const QString& instruction, const QString& content,
                     std::uint32_t buttons, std::int32_t icon)
{
    const TShellServices& shell = services.Shell();
    // The dialog is owned by the main window and titled with the program title; its result is
    // returned as is.
    return TaskDialogUsrW(WndHandle(shell.hMainWnd), shell.wsProgTitle, instruction, content, buttons, icon);
}

int procmain_SetTaskBarProgressState(const TCvnServices& services, int state)
{
    const TShellServices& shell = services.Shell();
    // -1 when no taskbar object exists; otherwise it is pointed at the main window before the
    // state is set.
    if (!shell.TaskBarList)
        return -1;
    shell.TaskBarList->SetHandle(WndHandle(shell.hMainWnd));
    return shell.TaskBarList->SetProgressState(state);
}

int procmain_SetTaskBarProgressValue(const TCvnServices& services, std::uint64_t completed, std::uint64_t total)
{
    const TShellServices& shell = services.Shell();
    // -1 also when completed exceeds total, so the bar is never asked for more than full.
    if (!shell.TaskBarList || total < completed)
        return -1;
    return shell.TaskBarList->SetProgressValue(completed, total);
}

void procmain_DrawWizardSteps(const QStringList& captions, int currentStep, int stepCount, QPainter& canvas, int height,
                              int width, const QColor& lineColorCurrent, const QColor& lineColorOther,
                              const QColor& gradientBegin, const QColor& gradientEnd, const QColor& textColorCurrent,
                              const QColor& textColorOther)
{
    // Steps count from 1; with no steps nothing is drawn.
    if (stepCount <= 0)
        return;
    // Integer division: width 500 with 3 steps gives cells of 166 at x 0, 166 and 332, and the
    // last 2 pixels stay unpainted.
    const int cell = width / stepCount;
    // save and restore keep the caller's pen and brush.
    canvas.save();
    for (int i = 1; i <= stepCount; ++i) {
        const int x = (i - 1) * cell;
        const bool current = i == currentStep;
        if (current) {
            QLinearGradient g(x, 0, x + cell, 0);
            g.setColorAt(0, gradientBegin);
            g.setColorAt(1, gradientEnd);
            canvas.fillRect(QRect(x, 0, cell, height), g);
        }
        canvas.setPen(QPen(current ? lineColorCurrent : lineColorOther, 1));
        // A tab: up the left edge, across the top to 10 pixels short of the right, then slanting
        // down to the bottom right.
        const QPoint outline[4] = {{x, height}, {x, 1}, {x + cell - 10, 1}, {x + cell, height}};
        canvas.drawPolyline(outline, 4);
        if (!current) {
            canvas.setPen(QPen(lineColorCurrent, 1));
            // Tabs other than the current one get a bottom line in the current colour, so only the
            // current tab looks open below.
            canvas.drawLine(x, height - 1, x + cell, height - 1);
        }
        canvas.setPen(current ? textColorCurrent : textColorOther);
        const QRect r(x, 0, cell, height);
        // A missing caption draws empty; a long one is cut with an ellipsis to the cell's width.
        const QString text = canvas.fontMetrics().elidedText(captions.value(i - 1), Qt::ElideRight, cell);
        canvas.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    canvas.restore();
}

QString procmain_ReadInitBackupPath(const TCvnServices& services)
{
    TTraceScope trace("procmain_ReadInitBackupPath");
    // Throws when no main settings are loaded; a missing value gives an empty string.
    if (!services.Settings().MainSettings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    return services.Settings().MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("UndoPath"), QString());
}

QString procmain_GetDefaultBackupPath(const TCvnServices& services)
{
    TTraceScope trace("procmain_GetDefaultBackupPath");
    QString path;
    // The special folder is only used when it already exists; the "Backups" folder beside the
    // executable is made, and falls back to the temporary folder when it cannot be written.
    const QString common = GetSpecialFolderW(35);
    if (!common.isEmpty() && FolderExistsW(common)) {
        path = PathJoinW(common, QStringLiteral("CVN_Backups\\"));
    } else {
        path = PathJoinW(services.Shell().wsExeDir, QStringLiteral("Backups\\"));
        ForceDirectoriesW(path);
        if (!IsFolderWritableW(path))
            path = PathJoinW(GetTempDirW(), QStringLiteral("CVN_Backups\\"));
    }
    // The result always ends with a backslash.
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    return path;
}

void procmain_SetInitBackupPath(const TCvnServices& services, QString& path)
{
    TTraceScope trace("procmain_SetInitBackupPath");
    // A path the caller already has wins, then the stored setting, then the default.
    if (!path.isEmpty())
        return;
    path = procmain_ReadInitBackupPath(services);
    if (path.isEmpty())
        path = procmain_GetDefaultBackupPath(services);
}

bool procmain_CreateBackupDir(const QString& path)
{
    TTraceScope trace("procmain_CreateBackupDir");
    if (path.isEmpty())
        return false;
    // A folder Windows could not hold is never made, nor any folder on its way.
    if (!TypedFolderRefusal(path).isEmpty())
        return false;
    ForceDirectoriesW(path);
    // True only when the folder is there and writable after the attempt.
    return FolderExistsW(path) && IsFolderWritableW(path);
}

namespace {

/// A clause of the folder maker's as its own sentence: capital first letter, full stop at the end.
QString AsSentence(QString clause)
{
    // "not enough room" becomes "Not enough room."; a clause ending in a full stop or an ellipsis
    // keeps its end.
    clause = clause.trimmed();
    if (!clause.isEmpty())
        clause[0] = clause[0].toUpper();
    if (!clause.endsWith(QLatin1Char('.')) && !clause.endsWith(QChar(0x2026)))
        clause += QLatin1Char('.');
    return clause;
}

/// `sentence` (without its full stop) with the system's words for `error` after it, when it has any.
QString WithSystemReason(const QString& sentence, DWORD error)
{
    const QString why = error ? SysErrorMessageW(error).trimmed() : QString();
    // Without an error code, or when the system has no text for it, the sentence just ends with a
    // full stop; a system text not ending in one gets it added.
    QString reason = sentence + (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why);
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

} // namespace

bool procmain_CreateFolderFor(const QString& path, qsizetype roomBelow, QString& reason, const QString& holds,
                              const QString& below)
{
    TTraceScope trace("procmain_CreateFolderFor");
    // Cleared first, so a true result always leaves it empty; a false one always sets it.
    reason.clear();
    const QString shown = ShortenedPathText(path, 48);
    if (path.trimmed().isEmpty()) {
        reason = QStringLiteral("No folder was named for %1.").arg(holds);
        return false;
    }
    // The one check of the road: the room the caller's file needs, in a folder that is there as in one to
    // be made. A folder Windows could not hold is never made, nor any folder on its way.
    if (const QString refusal = TypedFolderRefusal(path, roomBelow, holds, below); !refusal.isEmpty()) {
        reason = refusal;
        return false;
    }
    if (const QString problem = FolderRoomProblem(path, roomBelow, holds, below); !problem.isEmpty()) {
        reason = AsSentence(problem);
        return false;
    }
    if (!FolderExistsW(path)) {
        if (const QString blocker = FirstNonFolderOnTheWay(path); !blocker.isEmpty()) {
            // A file at the folder's own name (with or without the trailing backslash) gets the
            // first message. For "C:\A\B\", a file "C:\A\B" gets the first and a file "C:\A" the
            // second.
            reason = blocker.compare(path, Qt::CaseInsensitive) == 0 ||
                             blocker.compare(path.chopped(path.endsWith(QLatin1Char('\\')) ? 1 : 0),
                                             Qt::CaseInsensitive) == 0
                         ? QStringLiteral("The folder %1 cannot be made: a file of that name is there.").arg(shown)
                         : QStringLiteral("The folder %1 cannot be made, as %2 is a file.")
                               .arg(shown, ShortenedPathText(blocker, 48));
            return false;
        }
        if (!ForceDirectoriesW(path) || !FolderExistsW(path)) {
            // Taken before the message is built, so the text speaks of the failed call.
            const DWORD error = GetLastError();
            reason = WithSystemReason(QStringLiteral("The folder %1 could not be made").arg(shown), error);
            return false;
        }
    }
    if (!IsFolderWritableW(path, roomBelow - 1)) {
        const DWORD error = GetLastError();
        reason = WithSystemReason(QStringLiteral("No file can be written into the folder %1").arg(shown), error);
        return false;
    }
    return true;
}

void procmain_RefreshBackupFolderShortcut(const TCvnServices& services, const QString& folder)
{
    TTraceScope trace("procmain_RefreshBackupFolderShortcut");
    // Nothing is done without a folder or without main settings.
    if (folder.isEmpty() || !services.Settings().MainSettings)
        return;
    auto usable = [](const QString& f) { return !f.isEmpty() && FolderExistsW(f) && IsFolderWritableW(f); };
    QString menu = services.Settings().MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("GroupActions"),
                                                                QString());
    // A stored menu folder that is missing or not writable is dropped: the shared folder (if
    // usable) comes next, then the user's own, which must already exist below.
    if (!usable(menu)) {
        menu.clear();
        const QString all = GetSpecialFolderW(23);
        if (!all.isEmpty() && usable(PathJoinW(all, QStringLiteral("Corvenna ") + services.Shell().wsVerMajor)))
            menu = PathJoinW(all, QStringLiteral("Corvenna ") + services.Shell().wsVerMajor);
        if (menu.isEmpty()) {
            const QString own = GetSpecialFolderW(2);
            if (!own.isEmpty())
                menu = PathJoinW(own, QStringLiteral("Corvenna ") + services.Shell().wsVerMajor);
        }
    }
    if (menu.isEmpty() || !FolderExistsW(menu))
        return;
    // Trailing backslashes are dropped before the path is joined with the link name.
    while (menu.endsWith(QLatin1Char('\\')))
        menu.chop(1);
    const QString name = StripHotkeyW(LangI(services, 193)) + QStringLiteral(".lnk");
    // The old link is deleted first, so the new one, named by the language text with its hotkey
    // marker stripped, replaces it and points at the folder.
    FileDeleteW(PathJoinW(menu, name));
    QString linkPath;
    CreateShellLinkW(linkPath, folder, folder, QString(), name, menu, name);
}

const QLocale& FmtSettingsDot()
{
    // The C locale: "." as decimal separator and no group separators, on every machine.
    static const QLocale settings = QLocale::c();
    // A function-local static: made once, the same reference for the program's life.
    return settings;
}

void procmain_SetFormatSettings()
{
    // The program writes and reads its own numbers with "." whatever the locale: FmtSettingsDot
    // is the C locale, which needs no preparing.
}

QString procmain_FloatToStrThousandsW(double value)
{
    QLocale locale;
    // Resets the options, so group separators show even if the default locale omits them:
    // 1234567.6 gives "1,234,568" in an English locale.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(std::nearbyint(value), 'f', 0);
}

QString procmain_SizeTextW(const TCvnServices& services, int megabyteText, std::int64_t bytes)
{
    // Above 0 and below 1 MiB: kilobytes rounded up (1536 gives 2, 1048575 gives 1024). Otherwise
    // megabytes rounded to nearest: 3000000 gives 3, and 0 or less takes the megabyte text as
    // well.
    if (bytes > 0 && bytes < (std::int64_t(1) << 20))
        return FormatWinW(LangI(services, kSizeInKilobytesText),
                          {procmain_FloatToStrThousandsW(std::ceil(double(bytes) / 1024.0))});
    return FormatWinW(LangI(services, megabyteText),
                      {procmain_FloatToStrThousandsW(std::nearbyint(double(bytes) / double(1 << 20)))});
}

QByteArray procmain_FloatToStrThousands(double value)
{
    return procmain_FloatToStrThousandsW(value).toUtf8();
}

bool procmain_TryStrToDateTimeRange(const QString& text, double& value)
{
    return procmain_TryStrToDateTimeRange(text, value, FmtSettingsDot());
}

bool procmain_TryStrToDateTimeRange(const QString& text, double& value, const QLocale& settings)
{
    bool ok = false;
    const double v = settings.toDouble(text.trimmed(), &ok);
    // The negated range test also rejects NaN, whose comparisons are all false; on failure value
    // keeps its old content.
    if (!ok || !(v >= -693593.0 && v <= 2958465.99999999))
        return false;
    value = v;
    return true;
}

QString procmain_DumpFile()
{
    TPelloryHandler* handler = TraceHandler();
    // Empty when no trace handler exists; procmain_CrashLogFile is then empty too.
    return handler ? handler->wsDumpFileNameFull() : QString();
}

QString procmain_CrashLogFile()
{
    const QString dump = procmain_DumpFile();
    return dump.isEmpty() ? QString() : ChangeFileExtW(dump, QStringLiteral(".log"));
}

namespace {

// The help id set on a control (kHelpContextProperty) is copied into this property as an unsigned
// number; a missing one becomes 0.
constexpr char kHelpContextIdProperty[] = "HelpContextId";

void InitActionHelpContextIDs(const QList<QAction*>& actions)
{
    for (QAction* a : actions) {
        a->setProperty(kHelpContextIdProperty, a->property(kHelpContextProperty).toUInt());
        // Submenus are followed to any depth.
        if (QMenu* sub = a->menu())
            InitActionHelpContextIDs(sub->actions());
    }
}

} // namespace

void procmain_InitHelpContextIDs(QWidget* Control)
{
    if (!Control)
        return;
    // findChildren yields only descendants, so Control itself gets no id here. A menu reached both
    // through its bar and on its own is written twice with the same value.
    for (QWidget* child : Control->findChildren<QWidget*>())
        child->setProperty(kHelpContextIdProperty, child->property(kHelpContextProperty).toUInt());
    for (QMenuBar* bar : Control->findChildren<QMenuBar*>())
        InitActionHelpContextIDs(bar->actions());
    for (QMenu* menu : Control->findChildren<QMenu*>())
        InitActionHelpContextIDs(menu->actions());
}

std::uint32_t procmain_HelpContextIdOf(const QWidget* Control)
{
    // Walks up the parents: a control without an id of its own takes its nearest ancestor's, and 0
    // when none has one.
    for (const QWidget* w = Control; w; w = w->parentWidget())
        if (const std::uint32_t id = w->property(kHelpContextIdProperty).toUInt(); id != 0)
            return id;
    return 0;
}

void ReloadAgent()
{
    SendAgentCommand(4);
}

QByteArray NoticeLevelName(int level)
{
    switch (level) {
    case kNoticeInfo:
        return QByteArrayLiteral("INFO");
    case kNoticeWarning:
        return QByteArrayLiteral("WARNING");
    case kNoticeError:
        return QByteArrayLiteral("ERROR");
    default:
        // Any level other than the three gives "NONE".
        return QByteArrayLiteral("NONE");
    }
}

bool procagent_SendAgentLog(const QByteArray& text, const QByteArray& levelName, int number)
{
    TTraceScope trace("procagent_SendAgentLog");
    // Number, level and text go in this order, and sending stops at the first failure, so text is
    // only sent after both others arrived.
    if (!SendIPCMessage(AgentIPCServerId, ipcNoticeNumber, QByteArray::number(number)))
        return false;
    if (!SendIPCMessage(AgentIPCServerId, ipcNoticeLevel, levelName))
        return false;
    return SendIPCMessage(AgentIPCServerId, ipcNoticeText, text);
}

void procagent_SaveDebugLog(const QString& text)
{
    TTraceScope trace("procagent_SaveDebugLog");
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    const std::runtime_error error(
        (QStringLiteral("DEBUG LOG: ") + text + QStringLiteral("\r\nWriting log file.")).toUtf8().toStdString());
    // The handler's icon type is switched for this log and restored on both the normal and the
    // throwing way out.
    const std::uint8_t severity = handler->MsgIconType;
    handler->MsgIconType = 2;
    TraceMsg("-- saving log file --");
    try {
        handler->HandleException(nullptr, &error);
    } catch (...) {
        handler->MsgIconType = severity;
        throw;
    }
    handler->MsgIconType = severity;
}

void procagent_NotifyAgent(const QByteArray& text, int level)
{
    TTraceScope trace("procagent_NotifyAgent");
    // Nothing is sent while a window of this application is active.
    if (QApplication::activeWindow() != nullptr)
        return;
    // Sent to the agent's server whenever it listens; without it nothing is sent or waited for.
    if (!procagent_SendAgentLog(text, NoticeLevelName(level), 0))
        TraceMsg("The agent did not get the notice");
}

int procmain_PassesRunning(const TCvnServices& services) noexcept
{
    // Counts TShellPass objects alive now: each one adds 1 in its constructor and takes it away in
    // its destructor, so a pass counts exactly for its object's scope.
    return services.Shell().iPassesRunning.load();
}

TShellPass::TShellPass(TCvnServices& services) : m_services(&services)
{
    ++m_services->Shell().iPassesRunning;
}

TShellPass::~TShellPass()
{
    --m_services->Shell().iPassesRunning;
}

} // namespace cvn
