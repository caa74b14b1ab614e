#pragma once
// A small modal dialog that shows a text and lets the user edit a copy of it, with OK, Cancel and
// an optional copy-to-clipboard button. Translation mode uses it to change one language text.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cvn {

class TCvnServices;

/// Where the dialog appears.
enum class TInputQueryPosition : std::uint8_t
{
    ipOwnerFormCenter = 0,
    ipScreenCenter = 1,
};

/// How the dialog looks; the caller passes it with each use.
struct TInputQueryMultiLineConfig
{
    TInputQueryPosition InputQueryMultiLinePosition = TInputQueryPosition::ipOwnerFormCenter;
    QByteArray InputQueryMultiLineOKCaption;     ///< UTF-8
    QByteArray InputQueryMultiLineCancelCaption; ///< UTF-8
    /// UTF-8; empty hides the copy button.
    QByteArray InputQueryMultiLineClpbCaption;
};

class TFormUsrInputQueryMultiLine : public QDialog
{
    Q_OBJECT
public:
    explicit TFormUsrInputQueryMultiLine(TCvnServices& services, QWidget* parent = nullptr);
    QLabel* StaticText = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnClpb = nullptr;
    /// The services object the dialog was made with.
    TCvnServices& Services() const noexcept { return *m_services; }
    /// The copy button: the whole text, as edited, goes to the clipboard.
    void BtnClpbClick();
    /// Once shown: a prompt wider than the dialog wraps onto the lines it needs and the dialog
    /// grows by them (never past the screen); a one-line prompt leaves the dialog as it is.
    void FormShow();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TCvnServices* m_services;
    bool m_promptFitted = false;
};

/// True when the user confirmed with OK; the value then holds the edited text. False, the value
/// unchanged, otherwise. The message-box answer hook sees the request first (as an input query).
[[nodiscard]] bool InputQueryMultiLine(TCvnServices& services, const TInputQueryMultiLineConfig& config,
                                       const QByteArray& caption, const QByteArray& text, QByteArray& value);

} // namespace cvn
