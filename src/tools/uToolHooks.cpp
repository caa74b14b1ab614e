#include "tools/uToolHooks.h"

#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "tools/uRegBackupFull.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>

namespace cvn {

void InstallToolPageHooks(TCvnServices& services, std::function<void(QWidget*)> translateHook)
{
    services.Shell().ToolTranslateHook = std::move(translateHook);
    services.Shell().MainWindowShownHook = [&services] {
        // After the window has painted: the boxes are owned by a visible window.
        QTimer::singleShot(0, qApp, [&services] { ShowOpeningNotices(services); });
    };
}

void ToolPage_SetLiveTranslateEvents(TPageFrame* page)
{
    if (page && page->Services().Shell().ToolTranslateHook)
        page->Services().Shell().ToolTranslateHook(page);
}

namespace {

/// The notice as the boxes show it: the hive replacements under their heading, then whatever else the
/// earlier runs left to tell under a heading of its own; one line each.
QString NoticeText(TCvnServices& services, const QStringList& notice, QStringList outsideQueue)
{
    QStringList replacements;
    QStringList others;
    // The queue tells its replacements itself; every other writer (the registry's save, the restore
    // points, the settings files, ...) tells through the notice's lines outside the queue.
    for (const QString& line : notice)
        (outsideQueue.removeOne(line) ? others : replacements) << line;
    QStringList parts;
    if (!replacements.isEmpty())
        parts << LangI(services, 1200) + QLatin1Char('\n') + replacements.join(QLatin1Char('\n'));
    if (!others.isEmpty())
        parts << LangI(services, 2018) + QLatin1Char('\n') + others.join(QLatin1Char('\n'));
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

void ShowOpeningNotices(TCvnServices& services)
{
    if (!TMachine::HasCurrent())
        return;
    // What the opening dropped or could not do is a warning, a full restore or restore point queued by
    // an earlier run and carried out is told apart. The report stays until both boxes were shown: a run
    // killed before shows it again.
    const QString folder = TMachine::Current().Folder();
    TOpeningReport report = AppliedAtOpening(folder);
    const QString text = NoticeText(services, report.Notice, report.NoticeOutsideQueue);
    if (!text.isEmpty())
        (void)procagent_MsgDlg(services, text, MB_OK | MB_ICONWARNING, 0);
    TOpeningReport applied = report;
    applied.Notice.clear();
    applied.NoticeOutsideQueue.clear();
    const QString restored = RRF_AppliedRestoreText(services, applied);
    if (!restored.isEmpty())
        (void)procagent_MsgDlg(services, restored, MB_OK | MB_ICONINFORMATION, 0);
    AcknowledgeOpeningReport(folder, report);
}

void ShowPendingHiveNotice(TCvnServices& services)
{
    if (!TMachine::HasCurrent())
        return;
    const QString folder = TMachine::Current().Folder();
    QList<QByteArray> read;
    QStringList outside;
    const QStringList notice = PendingHiveNotice(folder, &read, &outside);
    const QString text = NoticeText(services, notice, outside);
    if (!text.isEmpty())
        (void)procagent_MsgDlg(services, text, MB_OK | MB_ICONWARNING, 0);
    AcknowledgeHiveNotice(folder, read);
}

void ToolPage_SetTitle(const TCvnServices& services, const QString& text)
{
    const TShellServices& shell = services.Shell();
    const QString title = text.isEmpty() ? shell.wsProgTitle : text + QStringLiteral(" - ") + shell.wsProgTitle;
    if (shell.hMainWnd && !title.isEmpty())
        shell.hMainWnd->setWindowTitle(title);
}

QString ToolPage_PercentText(std::int64_t position, std::int64_t maximum)
{
    std::int64_t percent = maximum > 0 ? std::int64_t(double(position) / double(maximum) * 100.0) : 0;
    if (percent > 100 || percent < 0)
        percent = 0;
    return QString::number(percent) + QLatin1Char('%');
}

QWidget* ToolPage_FocusedControl(QWidget& page)
{
    QWidget* focused = page.window()->focusWidget();
    return focused && page.isAncestorOf(focused) ? focused : nullptr;
}

void ToolPage_GiveBackFocus(QWidget& page, QWidget* before, const QWidget* stop)
{
    const QWidget* now = page.window()->focusWidget();
    if (before && before->isEnabled() && before->isVisible() && (!now || now == stop || !now->isEnabled()))
        before->setFocus();
}

bool ToolPage_HasMessage(const TCvnServices& services, int n)
{
    const TLang* lang = services.Language().Lang.get();
    return lang && n <= lang->CountM() && !lang->GetTextMW(n).trimmed().isEmpty();
}

bool ToolPage_HasInterfaceText(const TCvnServices& services, int n)
{
    const TLang* lang = services.Language().Lang.get();
    return lang && n <= lang->CountI() && !lang->GetTextIW(n).trimmed().isEmpty();
}

QString ToolPage_CountWords(const TCvnServices& services, std::int64_t count, int plural, int singular)
{
    const TLang* lang = services.Language().Lang.get();
    QString text = lang ? RF_CountTextM(*lang, count, plural, singular) : LangM(services, plural);
    // The number with the thousands separators of the user's locale, as the file lists show sizes:
    // its place in the text stays the translator's.
    const int at = text.indexOf(QStringLiteral("%d"));
    if (at < 0)
        return FormatWinW(text, {count});
    text.replace(at, 2, QStringLiteral("%s"));
    return FormatWinW(text, {QLocale().toString(qlonglong(count))});
}

QString ToolPage_MessageWith(const TCvnServices& services, int n, const QStringList& parts)
{
    // The formatter checks the template against its arguments; short stand-ins go through it, and the
    // parts take their places afterwards, so that nothing is cut.
    QStringList marks;
    for (int i = 0; i < parts.size() && i < 8; ++i)
        marks << QString(QChar(0xE000 + i));
    QString text;
    switch (marks.size()) {
    case 1:
        text = FormatWinW(LangM(services, n), {marks[0]});
        break;
    case 2:
        text = FormatWinW(LangM(services, n), {marks[0], marks[1]});
        break;
    case 3:
        text = FormatWinW(LangM(services, n), {marks[0], marks[1], marks[2]});
        break;
    default:
        return LangM(services, n);
    }
    QString whole;
    for (const QChar c : text) {
        const int i = c.unicode() - 0xE000;
        if (i >= 0 && i < marks.size()) {
            whole += parts[i];
        } else {
            whole += c;
        }
    }
    return whole;
}

} // namespace cvn
