#pragma once
// The program's own modal dialogs: the message dialog (icon, word-wrapped text, any set of
// buttons, optionally a check box under the text), the input box, the task dialog and the open and
// save dialogs. They are laid out in code from 96-dpi sizes scaled to the dpi of the main window,
// and take their button captions from MsgDlgUsrBtnCaptions, which the pages fill with language
// texts.
//
// Every dialog asks the message-box service's answer hook first (foundation/uMsgBox.h): a test
// answers there without anything being shown. A test that wants to drive the real dialog installs a
// dialog script (SetDialogScript), which runs once the dialog is up. This unit also installs the
// presenter through which the foundation's message boxes appear (InstallMsgBoxPresenter).

#include "foundation/uMsgBox.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cvn {

/// The buttons; the ordinal is also the dialog's result.
enum class TUsrMsgDlgBtn : std::uint8_t
{
    mbuNone = 0,
    mbuYes = 1,
    mbuNo = 2,
    mbuOK = 3,
    mbuAbort = 4,
    mbuSkip = 5,
    mbuRetry = 6,
    mbuIgnore = 7,
    mbuAll = 8,
    mbuNoToAll = 9,
    mbuYesToAll = 10,
    mbuCancel = 11,
    mbuHelp = 12,
};

/// A set of buttons: a 16-bit word in which bit i stands for the button of ordinal i.
class TUsrMsgDlgBtns
{
public:
    constexpr TUsrMsgDlgBtns() = default;
    constexpr TUsrMsgDlgBtns(std::initializer_list<TUsrMsgDlgBtn> buttons)
    {
        for (TUsrMsgDlgBtn b : buttons)
            m_word = std::uint16_t(m_word | (1u << unsigned(b)));
    }
    static constexpr TUsrMsgDlgBtns FromWord(std::uint16_t word)
    {
        TUsrMsgDlgBtns set;
        set.m_word = word;
        return set;
    }
    constexpr std::uint16_t Word() const noexcept { return m_word; }
    constexpr bool Has(TUsrMsgDlgBtn b) const noexcept { return (m_word >> unsigned(b)) & 1u; }
    constexpr bool IsEmpty() const noexcept { return m_word == 0; }
    friend constexpr bool operator==(TUsrMsgDlgBtns, TUsrMsgDlgBtns) = default;

private:
    std::uint16_t m_word = 0;
};

/// The form styles of a message dialog, one to one onto the toolkit's window kinds.
enum class TUsrDlgFormStyle : std::uint8_t
{
    dfsNormal = 0,
    dfsMDIChild = 1,
    dfsMDIForm = 2,
    dfsStayOnTop = 3,
    dfsSplash = 4,
    dfsSystemStayOnTop = 5,
};

/// Dialog types of the message dialog.
inline constexpr std::uint8_t mtUsrWarning = 0;
inline constexpr std::uint8_t mtUsrError = 1;
inline constexpr std::uint8_t mtUsrInformation = 2;
inline constexpr std::uint8_t mtUsrConfirmation = 3;
inline constexpr std::uint8_t mtUsrCustom = 4;

/// The captions of the buttons by ordinal 1 to 12 (index 0 is unused).
extern std::array<QString, 13> MsgDlgUsrBtnCaptions;
/// Whether the Help button ends the dialog (with 12); when false it shows the help and stays.
extern bool MsgDlgUsrHelpCloses;
/// The application's help system: shows the topic of a help context (set by the shell).
extern std::function<void(std::uint32_t helpContext)> MsgDlgUsrHelpHandler;

/// Icon of all later message dialogs.
void SetMsgDlgUsrIcon(const QIcon& icon);
/// Accepts the pages' font; the dialogs use the system's message font.
void SetMsgDlgUsrFont(const QFont& font);

/// Runs once a dialog of this unit is up (tests press its buttons, type, close it, grab it).
using TDialogScript = std::function<void(QDialog& dialog)>;
/// Installs the dialog script; empty removes it. Returns the previous one.
TDialogScript SetDialogScript(TDialogScript script);
/// Shows a dialog modally: with the dialog script when one is installed; on a display nobody can
/// see (the offscreen platform) without a script it is rejected at once instead of waiting forever.
int ExecDialogUsr(QDialog& dialog);

/// Shows the foundation's message boxes (MsgBoxW and its twins) as message dialogs of this unit.
void InstallMsgBoxPresenter();

/// The message dialog.
class TMessageFormUsr : public QDialog
{
public:
    TMessageFormUsr(const QString& message, std::uint8_t dlgType, TUsrMsgDlgBtns buttons, QWidget* parent = nullptr);
    ~TMessageFormUsr() override;

    void SetudFormStyle(TUsrDlgFormStyle style);

    void SetHelpContextUsr(std::uint32_t context) { m_helpContext = context; }
    /// Called by the Help button instead of the help system when set.
    void SetHelpCallback(std::function<void()> callback) { m_helpCallback = std::move(callback); }

    /// The default button (Enter) and the cancel button (Esc, and the title bar's close button);
    /// mbuNone when there is none.
    TUsrMsgDlgBtn DefaultButton() const noexcept { return m_default; }
    /// Makes another button of the set the default one.
    void SetDefaultButton(TUsrMsgDlgBtn button);
    /// The button of an ordinal, null when it is not in the set.
    QPushButton* Button(TUsrMsgDlgBtn button) const;
    std::uint32_t CurrentDpi() const noexcept { return m_currentDpi; }

    /// Puts a control under the text, as wide as the dialog allows; the buttons move under it and
    /// the dialog grows by its height. The dialog does not take ownership away from the caller
    /// after TakeControl.
    void AddControl(QWidget* control);
    /// Takes the control off the dialog again (it becomes a window without parent, hidden).
    void TakeControl();

    /// Shows `icon` in place of the stock icon (a custom dialog gets an image for it).
    void SetUserIcon(const QIcon& icon);

    /// Re-reads the dpi of the main window and lays the dialog out again.
    void RescaleForDpi();

    /// Esc ends the dialog as the cancel button does; without a cancel button the result is
    /// mbuCancel.
    void reject() override;

protected:
    /// The title bar's close button ends the dialog with mbuCancel when it has that button, else
    /// with mbuNo (the toolkit's cancel result 2), never as its OK button.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Arrange();
    void ButtonClicked(TUsrMsgDlgBtn button);
    std::uint32_t m_currentDpi = 96;
    const std::uint32_t m_designDpi = 96;
    QLabel* m_image = nullptr;
    int m_iconId = 0;
    QLabel* m_label = nullptr;
    TUsrDlgFormStyle m_formStyle = TUsrDlgFormStyle::dfsNormal;
    QString m_messageText;
    std::uint8_t m_dlgType = 0;
    TUsrMsgDlgBtns m_buttons;
    std::array<QPushButton*, 13> m_buttonWidgets{};
    TUsrMsgDlgBtn m_default = TUsrMsgDlgBtn::mbuNone;
    TUsrMsgDlgBtn m_cancel = TUsrMsgDlgBtn::mbuNone;
    std::uint32_t m_helpContext = 0;
    std::function<void()> m_helpCallback;
    QWidget* m_control = nullptr;
    QIcon m_userIcon;
};

/// The input box.
class TUsrInputQueryForm : public QDialog
{
public:
    TUsrInputQueryForm(const QByteArray& title, const QByteArray& prompt, const QByteArray& okCaption,
                       const QByteArray& cancelCaption, const QByteArray& value, QWidget* parent = nullptr);
    QLabel* Label1() const noexcept { return m_label; }
    QLineEdit* Edit1() const noexcept { return m_edit; }
    QPushButton* Btn1() const noexcept { return m_btn1; }
    QPushButton* Btn2() const noexcept { return m_btn2; }
    std::uint32_t CurrentDpi() const noexcept { return m_currentDpi; }
    /// Re-reads the dpi of the main window and lays the box out again.
    void RescaleForDpi();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Arrange();
    void FixSize();
    std::uint32_t m_currentDpi = 96;
    const std::uint32_t m_designDpi = 96;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_btn1 = nullptr;
    QPushButton* m_btn2 = nullptr;
    QByteArray m_title, m_prompt, m_okCaption, m_cancelCaption, m_value;
    bool m_arranging = false;
};

/// Builds the message dialog without showing it; the caller shows and frees it.
std::unique_ptr<TMessageFormUsr> CreateMessageDialogUsrW(const QString& message, std::uint8_t dlgType,
                                                         TUsrMsgDlgBtns buttons);
/// Builds, shows and frees the message dialog; returns the ordinal of the pressed button.
int MessageDlgUsrW(const QString& message, std::uint8_t dlgType, TUsrMsgDlgBtns buttons, std::uint32_t helpContext);
/// The message dialog with a check box under the text that starts in `state`; its final state is
/// written back.
int MessageDlgUsrCheckBoxW(const QString& message, const QString& checkBoxCaption, std::uint8_t dlgType,
                           TUsrMsgDlgBtns buttons, std::uint32_t helpContext, bool& state);
/// The input box (UTF-8 texts): true and the edited value when the user confirms; false and the
/// value as it was otherwise. The edit starts with the value, all selected.
bool InputQueryUsr(const QByteArray& title, const QByteArray& prompt, const QByteArray& okCaption,
                   const QByteArray& cancelCaption, QByteArray& value);
/// The same with UTF-16 texts; the edit starts with the value.
bool InputQueryUsrW(const QString& title, const QString& prompt, const QString& okCaption, const QString& cancelCaption,
                    QString& value);

// Common buttons and icons of the task dialog (the system's values).
inline constexpr std::uint32_t TDCBF_OK_BUTTON = 1;
inline constexpr std::uint32_t TDCBF_YES_BUTTON = 2;
inline constexpr std::uint32_t TDCBF_NO_BUTTON = 4;
inline constexpr std::uint32_t TDCBF_CANCEL_BUTTON = 8;
inline constexpr std::uint32_t TDCBF_RETRY_BUTTON = 16;
inline constexpr std::uint32_t TDCBF_CLOSE_BUTTON = 32;
inline constexpr std::int32_t TD_WARNING_ICON = 65535;
inline constexpr std::int32_t TD_ERROR_ICON = 65534;
inline constexpr std::int32_t TD_INFORMATION_ICON = 65533;
inline constexpr std::int32_t TD_SHIELD_ICON = 65532;

/// The task dialog: the main instruction above the content, the common buttons in the system's
/// order (OK, Yes, No, Retry, Cancel, Close), the icon; returns the pressed button's id (OK 1,
/// Cancel 2, Retry 4, Yes 6, No 7, Close 8). Before Windows 6.0 a message box stands in: content,
/// two line breaks and the instruction as its text; Yes/No/Cancel, Yes/No, OK/Cancel,
/// Retry/Cancel or OK by the flags; the warning, error or information icon by the task icon.
int TaskDialogUsrW(TWindowHandle owner, const QString& windowTitle, const QString& mainInstruction,
                   const QString& content, std::uint32_t commonButtons, std::int32_t icon);

// Flags of the open and save dialog (the system's OFN_ values the program uses).
inline constexpr std::uint32_t OFN_READONLY = 0x1;
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr std::uint32_t OFN_NOCHANGEDIR = 0x8;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;
inline constexpr std::uint32_t OFN_ENABLESIZING = 0x800000;

/// The open or save dialog. `filter` holds pairs of description and pattern separated by "|"
/// ("Registry files|*.reg|All files|*.*"; several patterns of one entry separated by ";"). Paths
/// are Windows paths of the machine. True and the chosen file in `fileName` when the user confirms;
/// false and `fileName` unchanged otherwise. The initial name is cut to 260 characters.
bool OpenSaveFileDialogW(TWindowHandle owner, const QString& defaultExt, const QString& filter,
                         const QString& initialDir, const QString& title, QString& fileName, std::uint32_t flags,
                         bool open);

} // namespace cvn
