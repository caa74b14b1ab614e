/*
 * Routes every message-box request through one chain. An installed answer hook sees it first, then
 * the GUI presenter. With neither, the request is printed to the error stream and given a
 * cancel-like answer, so nothing blocks. The hook and presenter are process-wide values guarded by
 * one mutex, each copied out under the lock and called after it is released. The MsgBox entry
 * points only pack their arguments into a request, and the scoped answer object installs itself as
 * the hook for its lifetime.
 */
#include "foundation/uMsgBox.h"

#include <cstdio>
#include <mutex>

namespace cvn {

namespace {

// Guards both globals below; it is held only while a hook or presenter is swapped in or copied
// out, never while one runs.
std::mutex g_lock;
TMsgBoxAnswerHook g_hook;
TMsgBoxPresenter g_presenter;

} // namespace

// Only the button-set bits count: MB_YESNO | MB_ICONQUESTION is 0x24, masked to 4, which gives
// IDNO; MB_OK and any unlisted set give IDOK.
int MsgBoxCancelAnswer(std::uint32_t style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

namespace {

/// The cancel button of a button set of the program's own dialog (bit i = ordinal i): Cancel,
/// else No, else OK; Cancel (11) when the set has none of them.
int DialogCancelAnswer(std::uint32_t buttons)
{
    // Checked in this order, so a set holding both Cancel and No answers with Cancel.
    if (buttons & (1u << 11))
        return 11;
    if (buttons & (1u << 2))
        return 2;
    if (buttons & (1u << 3))
        return 3;
    return 11;
}

// Flag 8 wins over 4, and 4 over 32; a request with none of them answers IDOK.
int TaskCancelAnswer(std::uint32_t flags)
{
    if (flags & 8)
        return IDCANCEL;
    if (flags & 4)
        return IDNO;
    if (flags & 32)
        return IDCLOSE;
    return IDOK;
}

} // namespace

TMsgBoxAnswerHook SetMsgBoxAnswerHook(TMsgBoxAnswerHook hook)
{
    std::lock_guard guard(g_lock);
    std::swap(g_hook, hook);
    return hook;
}

TMsgBoxPresenter SetMsgBoxPresenter(TMsgBoxPresenter presenter)
{
    std::lock_guard guard(g_lock);
    std::swap(g_presenter, presenter);
    return presenter;
}

std::optional<TMsgBoxAnswer> AskMsgBoxAnswerHook(const TMsgBoxRequest& request)
{
    // Copied under the lock and called outside it, so a hook may itself install or remove hooks
    // without locking the non-recursive mutex twice.
    TMsgBoxAnswerHook hook;
    {
        std::lock_guard guard(g_lock);
        hook = g_hook;
    }
    if (!hook)
        return std::nullopt;
    return hook(request);
}

TMsgBoxAnswer HeadlessMsgBoxAnswer(const TMsgBoxRequest& request)
{
    QString line = QStringLiteral("message box [%1]: %2").arg(request.Caption, request.Text);
    // Keeps one stderr line per box: a text "a\r\nb" is printed as "a b".
    line.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    switch (request.Kind) {
    case TMsgBoxKind::mkMessageBox:
        return MsgBoxCancelAnswer(request.Style);
    case TMsgBoxKind::mkMessageDialog:
        return DialogCancelAnswer(request.Style);
    case TMsgBoxKind::mkTaskDialog:
        return TaskCancelAnswer(request.Style);
    case TMsgBoxKind::mkInputQuery:
    // These kinds answer 0 with HasValue false, so the caller keeps its value.
    case TMsgBoxKind::mkFileDialog:
        return 0;
    }
    return 0;
}

TMsgBoxAnswer ShowMsgBoxRequest(const TMsgBoxRequest& request)
{
    if (std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request))
        return *answer;
    TMsgBoxPresenter presenter;
    {
        std::lock_guard guard(g_lock);
        presenter = g_presenter;
    }
    if (presenter)
        return presenter(request);
    return HeadlessMsgBoxAnswer(request);
}

int MsgBoxW(TWindowHandle wnd, const QString& text, const QString& caption, std::uint32_t flags)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkMessageBox;
    request.Owner = wnd;
    request.Text = text;
    request.Caption = caption;
    request.Style = flags;
    return ShowMsgBoxRequest(request).Result;
}

int MsgBoxIndirectW(TWindowHandle wnd, const QString& text, const QString& caption, std::uint32_t style,
                    std::uint32_t helpContextId, TMsgBoxHelpCallback callback)
{
    // An empty icon name plus the cleared MB_USERICON bit means the Ex form leaves the user-icon
    // bit off.
    return MsgBoxIndirectExW(wnd, 0, text, caption, QString(), style & ~MB_USERICON, helpContextId,
                             std::move(callback));
}

int MsgBoxIndirectExW(TWindowHandle wnd, std::uintptr_t /*instance*/, const QString& text, const QString& caption,
                      const QString& iconName, std::uint32_t style, std::uint32_t helpContextId,
                      TMsgBoxHelpCallback callback)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkMessageBox;
    request.Owner = wnd;
    request.Text = text;
    request.Caption = caption;
    request.IconName = iconName;
    request.Style = iconName.isEmpty() ? style : (style | MB_USERICON);
    request.HelpContext = helpContextId;
    // The lambda holds its own copy of the callback and help context, so the request's Help action
    // still works after this call's arguments are gone.
    if (callback)
        request.PressHelp = [callback, helpContextId] { callback(THelpInfo{helpContextId}); };
    return ShowMsgBoxRequest(request).Result;
}

// --- TScopedMsgBoxAnswers -----------------------------------------------------------------------

TScopedMsgBoxAnswers::TScopedMsgBoxAnswers() : TScopedMsgBoxAnswers({}) {}

// The hook holds this object's address; the destructor puts the previous hook back, so the hook
// never outlives the object.
TScopedMsgBoxAnswers::TScopedMsgBoxAnswers(std::initializer_list<TMsgBoxAnswer> answers) : m_answers(answers)
{
    m_previous = SetMsgBoxAnswerHook([this](const TMsgBoxRequest& request) -> std::optional<TMsgBoxAnswer> {
        // Recorded before answering, so requests answered headless also appear in Requests.
        m_requests.push_back(request);
        if (m_answers.empty()) {
            TMsgBoxAnswer headless = HeadlessMsgBoxAnswer(request);
            return headless;
        }
        TMsgBoxAnswer answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer;
    });
}

TScopedMsgBoxAnswers::~TScopedMsgBoxAnswers()
{
    SetMsgBoxAnswerHook(std::move(m_previous));
}

} // namespace cvn
