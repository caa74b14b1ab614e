// The excluded-entry dialog.

#include "shell/uExcludedDialog_cvn.h"

#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "shell/uFormCVNSettings_Rf.h"
#include "shell/uProcAgent.h"
#include "shell/uTranslateMode.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvn {

TFormExcludedRegKeyDialog::TFormExcludedRegKeyDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormExcludedRegKeyDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(Svc().Shell().hProgIcon);
    setWindowTitle(LangI(66));
    setMinimumSize(370, 245);
    auto* form = new QFormLayout;
    CBoxCategory = new QComboBox(this);
    CBoxRootKey = new QComboBox(this);
    EditKeyPath = new QLineEdit(this);
    EditValueName = new QLineEdit(this);
    EditComment = new QLineEdit(this);
    form->addRow(LangI(468), CBoxCategory);
    form->addRow(LangI(469), CBoxRootKey);
    form->addRow(LangI(467), EditKeyPath);
    form->addRow(LangI(466), EditValueName);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(new QLabel(LangM(73), this));
    main->addWidget(EditComment);
    main->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LangI(90), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LangI(56), QDialogButtonBox::RejectRole);
    for (auto [button, index] : {std::pair{ok, 6}, std::pair{cancel, 12}})
        if (!procmain_IconIsPlaceholder(hImageListBtn20().value(index)))
            button->setIcon(hImageListBtn20().value(index));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    main->addWidget(buttons);
    connect(EditKeyPath, &QLineEdit::textChanged, this, [this](const QString& t) { EditKeyPathChange(t); });
    procmain_SetLiveTranslateEvents(this);
}

void TFormExcludedRegKeyDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (FocusOnShow == 1)
        EditKeyPath->setFocus();
    else if (FocusOnShow == 2)
        EditValueName->setFocus();
}

void TFormExcludedRegKeyDialog::EditKeyPathChange(const QString& text)
{
    HKEY root = 0;
    QString path, value;
    ParseRegEntryTextW(text, false, root, path, value);
    if (root != 0)
        CBoxRootKey->setCurrentIndex(procsetGetRootKeyIndex(root));
    else if (text.startsWith(QStringLiteral("HKEY_"), Qt::CaseInsensitive) && text.contains(QLatin1Char('\\')))
        CBoxRootKey->setCurrentIndex(0);
}

int procsetGetRootKeyIndex(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return 1;
    case HKEY_CURRENT_USER:
        return 2;
    case HKEY_LOCAL_MACHINE:
        return 3;
    case HKEY_USERS:
        return 4;
    case HKEY_CURRENT_CONFIG:
        return 5;
    default:
        return 0;
    }
}

bool GetExcludedEntryDialog(QWidget* owner, TEntryType& category, bool categoryChangeable, QString& entryText,
                            QString& comment)
{
    TFormExcludedRegKeyDialog dlg(owner);
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto t = static_cast<TEntryType>(c);
        if (t == TEntryType::etEmptyKey)
            continue;
        const QString title = setrf::CategoryTitle(t);
        dlg.CBoxCategory->addItem(FormatWinW(LangI(69), {title}), c);
        if (t == category)
            dlg.CBoxCategory->setCurrentIndex(dlg.CBoxCategory->count() - 1);
    }
    dlg.CBoxCategory->setEnabled(categoryChangeable);
    dlg.CBoxRootKey->addItem(LangI(470), 0);
    for (int id = 1; id <= 5; ++id)
        dlg.CBoxRootKey->addItem(QString::fromLatin1(RootIdToNameA(id)), id);
    HKEY root = 0;
    QString path, value;
    ParseRegEntryTextW(entryText, false, root, path, value);
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    const int rootIndex = procsetGetRootKeyIndex(root);
    dlg.CBoxRootKey->setCurrentIndex(rootIndex > 0 ? rootIndex : -1);
    {
        const QSignalBlocker block(dlg.EditKeyPath);
        dlg.EditKeyPath->setText(path);
    }
    dlg.EditValueName->setText(value);
    dlg.EditComment->setText(comment);
    dlg.FocusOnShow = 1;
    for (;;) {
        const int result =
            Svc().Shell().Hooks.ExcludedDialogHook ? Svc().Shell().Hooks.ExcludedDialogHook(dlg) : dlg.exec();
        if (result != QDialog::Accepted)
            return false;
        TEntryType newCategory = category;
        if (dlg.CBoxCategory->currentIndex() >= 0)
            newCategory = static_cast<TEntryType>(dlg.CBoxCategory->currentData().toInt());
        const int rootItem = dlg.CBoxRootKey->currentIndex();
        const HKEY newRoot = rootItem <= 0 ? HKEY(0) : RootIdToKey(dlg.CBoxRootKey->currentData().toInt());
        const QString keyPath = dlg.EditKeyPath->text();
        const QString valueName = dlg.EditValueName->text();
        if (keyPath.isEmpty() || keyPath.contains(QStringLiteral("\\\\"))) {
            procagent_MsgDlg(FormatWinW(LangM(134), {keyPath}), MB_ICONWARNING, 0);
            dlg.FocusOnShow = 1;
            continue;
        }
        if (valueName.contains(QStringLiteral("\\\\"))) {
            procagent_MsgDlg(FormatWinW(LangM(133), {valueName}), MB_ICONWARNING, 0);
            dlg.FocusOnShow = 2;
            continue;
        }
        QString text;
        if (!GetFullRegPathFromTextW(newRoot, keyPath, valueName, text)) {
            procagent_MsgDlg(QStringLiteral("Error in excluded registry entry"), MB_ICONWARNING, 0);
            continue;
        }
        category = newCategory;
        entryText = text;
        comment = dlg.EditComment->text();
        return true;
    }
}

} // namespace cvn
