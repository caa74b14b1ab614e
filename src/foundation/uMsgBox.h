#pragma once
// The one message-box service of the program. Every box, dialog question and file choice that the
// program puts before the user passes through here, so that
// - the foundation (Qt Core only) can ask questions: the GUI layer installs the presenter that
//   shows them;
// - tests answer them: an answer hook sees each request first and may answer it without showing
//   anything (TScopedMsgBoxAnswers scripts a queue of answers and records the questions);
// - a run without a GUI (the cvn-dev driver, a test without a hook) never blocks: the box is
//   written to the error stream and answered with its cancel-like button.

#include "foundation/uDpi.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace cvn {

// Styles of a message box (the system's MB_ values).
inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr std::uint32_t MB_TYPEMASK = 0xF;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_USERICON = 0x80;
inline constexpr std::uint32_t MB_ICONMASK = 0xF0;
inline constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr std::uint32_t MB_DEFMASK = 0xF00;
inline constexpr std::uint32_t MB_HELP = 0x4000;

// Answers of a message box (the system's ID values).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

/// What kind of question a request is.
enum class TMsgBoxKind : std::uint8_t
{
    mkMessageBox = 0,    ///< the system-style box: `Style` holds MB_ values, the answer an ID value
    mkMessageDialog = 1, ///< the program's own message dialog: `Style` the button set, the answer an ordinal
    mkTaskDialog = 2,    ///< the task dialog: `Style` the common-button flags, the answer an ID value
    mkInputQuery = 3,    ///< the input box: `Text` the prompt, `Value` the initial value
    mkFileDialog = 4,    ///< the open or save dialog: `Value` the initial file name
};

/// The help request a box hands to its help callback (the part of the system's record we use).
struct THelpInfo
{
    std::uint32_t HelpContextId = 0;
};
using TMsgBoxHelpCallback = std::function<void(const THelpInfo&)>;

/// One question as the service sees it.
struct TMsgBoxRequest
{
    TMsgBoxKind Kind = TMsgBoxKind::mkMessageBox;
    TWindowHandle Owner = 0;
    QString Text;        ///< message, prompt or content
    QString Caption;     ///< window title
    QString Instruction; ///< main instruction of a task dialog
    QString IconName;    ///< user icon of an indirect box; empty for none
    std::uint32_t Style = 0;
    std::uint32_t HelpContext = 0;
    std::uint8_t DialogType = 0; ///< message dialog: 0 warning, 1 error, 2 information, 3 confirmation, 4 custom
    std::int32_t Icon = 0;       ///< task dialog: its icon value
    QString Value;               ///< initial value of an input box or file name of a file dialog
    QString CheckBoxCaption;     ///< message dialog with a check box: its caption (empty: none)
    bool CheckBoxState = false;  ///< ... and its starting state
    bool OpenDialog = true;      ///< file dialog: open (true) or save
    /// Presses the box's Help button: calls the help callback (or the help system) as the box would.
    std::function<void()> PressHelp;
};

/// What the user answered.
struct TMsgBoxAnswer
{
    TMsgBoxAnswer() = default;
    TMsgBoxAnswer(int result) : Result(result) {} // NOLINT: an answer is mostly just a button
    TMsgBoxAnswer(int result, QString value) : Result(result), Value(std::move(value)), HasValue(true) {}
    int Result = 0;
    QString Value;                     ///< input box: the text; file dialog: the chosen file
    bool HasValue = false;             ///< false: the value stays as it was
    std::optional<bool> CheckBoxState; ///< the check box's state at the end; unset: unchanged
};

/// Sees every request first; an answer ends the request without showing anything, nullopt lets
/// it go on to the presenter.
using TMsgBoxAnswerHook = std::function<std::optional<TMsgBoxAnswer>(const TMsgBoxRequest&)>;
/// Shows a request to the user and returns the answer (installed by the GUI layer).
using TMsgBoxPresenter = std::function<TMsgBoxAnswer(const TMsgBoxRequest&)>;

/// Installs the answer hook (tests); empty removes it. Returns the previous one.
TMsgBoxAnswerHook SetMsgBoxAnswerHook(TMsgBoxAnswerHook hook);
/// Installs the presenter for the message-box kind (the GUI layer); empty removes it.
TMsgBoxPresenter SetMsgBoxPresenter(TMsgBoxPresenter presenter);

/// Asks the answer hook; nullopt when there is none or it let the request pass.
std::optional<TMsgBoxAnswer> AskMsgBoxAnswerHook(const TMsgBoxRequest& request);
/// The answer a run without a user gives: the cancel-like button of the request (IDCANCEL, else
/// IDNO, else IDABORT, else IDOK for a box; the cancel button's ordinal for a dialog; 0 and the
/// value unchanged for input and file dialogs). The request is written to the error stream.
TMsgBoxAnswer HeadlessMsgBoxAnswer(const TMsgBoxRequest& request);

/// The cancel-like answer of a box style: IDCANCEL, else IDNO, else IDABORT, else IDOK.
int MsgBoxCancelAnswer(std::uint32_t style);

/// The answer hook, then the presenter, then the headless answer.
TMsgBoxAnswer ShowMsgBoxRequest(const TMsgBoxRequest& request);

/// The message box with the given MB_ style; returns the pressed button's ID value. Absent texts
/// are shown empty.
int MsgBoxW(TWindowHandle wnd, const QString& text, const QString& caption, std::uint32_t flags);
/// MsgBoxIndirectExW without module instance and user icon: never sets MB_USERICON.
int MsgBoxIndirectW(TWindowHandle wnd, const QString& text, const QString& caption, std::uint32_t style,
                    std::uint32_t helpContextId, TMsgBoxHelpCallback callback);
/// The indirect box: with an icon name MB_USERICON is added to the style; MB_HELP shows a Help
/// button that calls `callback` with the help context and leaves the box open. `instance` names
/// the module of the icon; the program's icons are its own resources, so it is kept for callers
/// only.
int MsgBoxIndirectExW(TWindowHandle wnd, std::uintptr_t instance, const QString& text, const QString& caption,
                      const QString& iconName, std::uint32_t style, std::uint32_t helpContextId,
                      TMsgBoxHelpCallback callback);

/// For tests: answers the questions from a queue, in order, and records every request. While
/// the queue is empty a request is answered headless (never shown, never blocking). Restores the
/// previous hook when it ends.
class TScopedMsgBoxAnswers
{
public:
    TScopedMsgBoxAnswers();
    explicit TScopedMsgBoxAnswers(std::initializer_list<TMsgBoxAnswer> answers);
    ~TScopedMsgBoxAnswers();
    TScopedMsgBoxAnswers(const TScopedMsgBoxAnswers&) = delete;
    TScopedMsgBoxAnswers& operator=(const TScopedMsgBoxAnswers&) = delete;

    /// Queues one more answer.
    void Push(TMsgBoxAnswer answer) { m_answers.push_back(std::move(answer)); }
    /// Every request seen, oldest first.
    const std::vector<TMsgBoxRequest>& Requests() const noexcept { return m_requests; }

private:
    std::deque<TMsgBoxAnswer> m_answers;
    std::vector<TMsgBoxRequest> m_requests;
    TMsgBoxAnswerHook m_previous;
};

} // namespace cvn
