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
#include <QVBoxLayout>

namespace cvn {

TInputQueryPosition InputQueryMultiLinePosition = TInputQueryPosition::ipOwnerFormCenter;
QByteArray InputQueryMultiLineOKCaption;
QByteArray InputQueryMultiLineCancelCaption;
QByteArray InputQueryMultiLineClpbCaption;

TFormUsrInputQueryMultiLine::TFormUsrInputQueryMultiLine(QWidget* parent) : QDialog(parent)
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
    connect(BtnClpb, &QPushButton::clicked, this, [this] { CopyTextToClipboardW(Memo->toPlainText()); });
}

void TFormUsrInputQueryMultiLine::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Enter confirms: the text has no line breaks of its own.
        e->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool InputQueryMultiLine(const QByteArray& caption, const QByteArray& text, QByteArray& value)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkInputQuery;
    request.Owner = WndHandle(Svc().hMainWnd);
    request.Caption = QString::fromUtf8(caption);
    request.Text = QString::fromUtf8(text);
    request.Value = QString::fromUtf8(value);
    if (const std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request)) {
        const bool ok = answer->Result == IDOK;
        if (ok && answer->HasValue)
            value = answer->Value.toUtf8();
        return ok;
    }
    TFormUsrInputQueryMultiLine form(Svc().hMainWnd);
    form.BtnOK->setText(QString::fromUtf8(InputQueryMultiLineOKCaption));
    form.BtnCancel->setText(QString::fromUtf8(InputQueryMultiLineCancelCaption));
    form.BtnClpb->setVisible(!InputQueryMultiLineClpbCaption.isEmpty());
    form.BtnClpb->setText(QString::fromUtf8(InputQueryMultiLineClpbCaption));
    form.setWindowTitle(QString::fromUtf8(caption));
    form.StaticText->setText(QString::fromUtf8(text));
    form.Memo->setPlainText(QString::fromUtf8(text));
    if (InputQueryMultiLinePosition == TInputQueryPosition::ipOwnerFormCenter && Svc().hMainWnd)
        form.move(Svc().hMainWnd->geometry().center() - QPoint(form.width() / 2, form.height() / 2));
    if (ExecDialogUsr(form) != QDialog::Accepted)
        return false;
    value = form.Memo->toPlainText().toUtf8();
    return true;
}

} // namespace cvn
