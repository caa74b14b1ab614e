/*
 * A modal dialog asking for a text that may span lines, with a wrapping prompt, an editor, and OK,
 * Cancel and copy-to-clipboard buttons. `InputQueryMultiLine` first offers the request to
 * `AskMsgBoxAnswerHook`; only when that gives no answer does it build the form, label it from the
 * config's captions, optionally centre it on the main window, and run it. On showing, `FormShow`
 * grows the dialog once to fit a long prompt, while `eventFilter` turns Enter in the editor into
 * OK and Ctrl+Enter into a line break. On acceptance the editor's text goes back to the caller as
 * UTF-8.
 */
#include "shell/uInputQueryMultilLine.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uMsgBox.h"
#include "shell/uProcAgent.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace cvn {

// Builds the layout and widgets in code; the editor's keys go through `eventFilter` first, and the
// three buttons are wired to accept, reject and `BtnClpbClick`.
TFormUsrInputQueryMultiLine::TFormUsrInputQueryMultiLine(TCvnServices& services, QWidget* parent)
    : QDialog(parent), m_services(&services)
{
    setObjectName(QStringLiteral("FormUsrInputQueryMultiLine"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    resize(541, 128);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    StaticText = new QLabel(this);
    StaticText->setObjectName(QStringLiteral("StaticText"));
    StaticText->setWordWrap(true); // a long prompt takes as many lines as it needs
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setTabChangesFocus(true);
    // The text is one line of a language file: Enter in it confirms like the OK button;
    // Ctrl+Enter still puts a line break in where one is really wanted.
    Memo->installEventFilter(this);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(15, 0, 0, 0);
    buttons->setSpacing(10);
    BtnOK = new QPushButton(this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnClpb = new QPushButton(this);
    BtnClpb->setObjectName(QStringLiteral("BtnClpb"));
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnClpb);
    buttons->addStretch(1);
    layout->addWidget(StaticText);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnClpb, &QPushButton::clicked, this, &TFormUsrInputQueryMultiLine::BtnClpbClick);
}

void TFormUsrInputQueryMultiLine::BtnClpbClick()
{
    CopyTextToClipboardW(Memo->toPlainText());
}

void TFormUsrInputQueryMultiLine::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

// `showEvent` runs on every show, so `m_promptFitted` limits the fitting to the first show.
void TFormUsrInputQueryMultiLine::FormShow()
{
    // A prompt wider than its line wraps onto as many lines as it needs, and the dialog grows by
    // them: the text below keeps the room it has under a one-line prompt (within the screen).
    if (m_promptFitted || !layout())
        return;
    m_promptFitted = true;
    // Activating the layout first gives the label its final width before it is measured.
    layout()->activate();
    const int width = StaticText->width();
    // The extra height is what the wrapped prompt needs beyond one line: a prompt of three
    // 16-pixel lines gives 48 - 16 = 32, so a 128-pixel dialog grows to 160.
    const int extra = width > 0 ? StaticText->heightForWidth(width) - StaticText->fontMetrics().height() : 0;
    if (extra <= 0)
        return;
    int height = this->height() + extra;
    if (const QScreen* screen = this->screen())
        height = std::min(height, screen->availableGeometry().height() - (frameGeometry().height() - this->height()));
    if (height > this->height())
        resize(this->width(), height);
}

// Shift+Enter and other modifier mixes are not handled here and fall through to the dialog's
// default handling.
bool TFormUsrInputQueryMultiLine::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ControlModifier) {
                Memo->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            // The keypad Enter arrives with `KeypadModifier` alone, so it confirms just like the
            // main Return key.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                BtnOK->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TFormUsrInputQueryMultiLine::keyPressEvent(QKeyEvent* e)
{
    // Escape is taken here and rejects the dialog.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool InputQueryMultiLine(TCvnServices& services, const TInputQueryMultiLineConfig& config, const QByteArray& caption,
                         const QByteArray& text, QByteArray& value)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkInputQuery;
    request.Owner = WndHandle(services.Shell().hMainWnd);
    request.Caption = QString::fromUtf8(caption);
    request.Text = QString::fromUtf8(text);
    request.Value = QString::fromUtf8(value);
    // A hook answer replaces the dialog entirely; `value` changes only when the answer is OK and
    // carries a value.
    if (const std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request)) {
        const bool ok = answer->Result == IDOK;
        if (ok && answer->HasValue)
            value = answer->Value.toUtf8();
        return ok;
    }
    TFormUsrInputQueryMultiLine form(services, services.Shell().hMainWnd);
    form.BtnOK->setText(QString::fromUtf8(config.InputQueryMultiLineOKCaption));
    form.BtnCancel->setText(QString::fromUtf8(config.InputQueryMultiLineCancelCaption));
    // An empty copy caption hides the copy button.
    form.BtnClpb->setVisible(!config.InputQueryMultiLineClpbCaption.isEmpty());
    form.BtnClpb->setText(QString::fromUtf8(config.InputQueryMultiLineClpbCaption));
    form.setWindowTitle(QString::fromUtf8(caption));
    form.StaticText->setText(QString::fromUtf8(text));
    form.Memo->setPlainText(QString::fromUtf8(text));
    // Centring happens only when the config asks for it and a main window exists; otherwise the
    // dialog keeps its default place.
    if (config.InputQueryMultiLinePosition == TInputQueryPosition::ipOwnerFormCenter && services.Shell().hMainWnd)
        form.move(services.Shell().hMainWnd->geometry().center() - QPoint(form.width() / 2, form.height() / 2));
    // On cancel `value` is left untouched and the result is false.
    if (ExecDialogUsr(form) != QDialog::Accepted)
        return false;
    value = form.Memo->toPlainText().toUtf8();
    return true;
}

} // namespace cvn
