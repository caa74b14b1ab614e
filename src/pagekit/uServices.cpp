/*
 * Implements the services object's construction and the shared message and help helpers. Language
 * texts fall back to the error text while no language object exists. A message box with a help
 * context gets a callback that runs procagent_ShowHelp. procagent_ShowHelp records the topic that
 * procagent_LastHelpTopic reads back, then hands the help file to the shell.
 */
#include "pagekit/uServices.h"

#include "foundation/Win7TaskBarListComp.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "pagekit/intface_regfix.h"

#include <QWidget>

namespace cvn {

TCvnServices::TCvnServices()
{
    m_shell.wsProgTitle = QString::fromUtf16(kProgTitleFixed);
}

TCvnServices::~TCvnServices() = default;

TWindowHandle WndHandle(QWidget* widget) noexcept
{
    // The handle is the widget pointer itself, with no lookup; a null widget gives a null handle.
    return reinterpret_cast<TWindowHandle>(widget);
}

QString LangI(const TCvnServices& services, int n)
{
    const TLanguageServices& s = services.Language();
    // Before the start-up's language step sets Lang, every lookup gives the error text.
    return s.Lang ? s.Lang->GetTextIW(n) : QString::fromUtf16(kLangErrorTextW);
}

QString LangM(const TCvnServices& services, int n)
{
    const TLanguageServices& s = services.Language();
    return s.Lang ? s.Lang->GetTextMW(n) : QString::fromUtf16(kLangErrorTextW);
}

int procagent_MsgDlg(TCvnServices& services, const QString& text, std::uint32_t style, std::uint32_t helpContext)
{
    const QString caption = QString::fromUtf16(kProgTitleFixed);
    const TWindowHandle owner = WndHandle(services.Shell().hMainWnd);
    if (helpContext != 0)
        return MsgBoxIndirectW(owner, text, caption, style, helpContext,
                               [&services](const THelpInfo& info) { procagent_MsgBoxCallback(services, info); });
    // Without a help context MB_HELP is cleared, so no Help button appears that has no topic to
    // open.
    return MsgBoxW(owner, text, caption, style & ~MB_HELP);
}

void procagent_MsgBoxCallback(TCvnServices& services, const THelpInfo& info)
{
    (void)procagent_ShowHelp(services, info.HelpContextId, 0, 0);
}

int procagent_MsgDlgA(TCvnServices& services, const QByteArray& text, std::uint32_t style, std::uint32_t helpContext)
{
    return procagent_MsgDlg(services, QString::fromUtf8(text), style, helpContext);
}

bool procagent_ShowHelp(TCvnServices& services, std::uint32_t defaultContext, std::uint32_t command,
                        std::uintptr_t data)
{
    constexpr std::uint32_t HELP_CONTEXT = 1;
    // Command 1 with data 42 gives topic 42; command 1 with data 0, or any other command, gives
    // defaultContext.
    const std::uint32_t topic = (command == HELP_CONTEXT && data != 0) ? std::uint32_t(data) : defaultContext;
    TShellServices& s = services.Shell();
    // The topic is recorded before the file check, so it is kept even when no help file is set.
    s.LastHelpTopic = topic;
    TraceMsgW(QStringLiteral("procagent_ShowHelp: topic %1").arg(topic));
    // The compiled help has no viewer on this host: the file is handed to the shell, which
    // opens it with whatever the desktop offers. Without the file nothing is shown.
    if (!s.wsHelpFile.isEmpty())
        ShellExecW(WndHandle(s.hMainWnd), QStringLiteral("open"), s.wsHelpFile);
    return true;
}

std::uint32_t procagent_LastHelpTopic(const TCvnServices& services)
{
    return services.Shell().LastHelpTopic;
}

} // namespace cvn
