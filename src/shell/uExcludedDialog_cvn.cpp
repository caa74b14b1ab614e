// The excluded-entry dialog.

#include "shell/uExcludedDialog_cvn.h"

#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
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

TExcRecButtons ExcludedDialogOkRec(TCvnServices& services)
{
    return TExcRecButtons{6, 7, 8, 7, LangI(services, 90), true};
}

TExcRecButtons ExcludedDialogCancelRec(TCvnServices& services)
{
    return TExcRecButtons{12, 13, 14, 13, LangI(services, 56), false};
}

// The chain of constructors runs from this one to the four-argument one and then to the
// five-argument one. The default button records and the setup are each built once on the way.
TFormExcludedRegKeyDialog::TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner)
    : TFormExcludedRegKeyDialog(services, owner, ExcludedDialogOkRec(services), ExcludedDialogCancelRec(services))
{
}

TExcDlgSetup ExcludedDialogSetup(TCvnServices& services, QWidget* owner)
{
    TExcDlgSetup setup;
    setup.ExcDlgImageList = hImageListBtn20(services);
    // Without an owner DlgColor stays an invalid QColor, so FormCreate leaves the dialog's own
    // palette untouched.
    if (owner != nullptr)
        setup.DlgColor = owner->palette().color(QPalette::Window);
    setup.DlgIcon = services.Shell().hProgIcon;
    setup.sDlgCaption = LangI(services, 66);
    // The lambda holds services by reference. It is called inside FormCreate, while the dialog is
    // still being constructed.
    setup.OnDialogCreate = [&services](QDialog* dialog) { procmain_SetLiveTranslateEvents(services, dialog); };
    return setup;
}

TFormExcludedRegKeyDialog::TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner,
                                                     const TExcRecButtons& okRec, const TExcRecButtons& cancelRec)
    : TFormExcludedRegKeyDialog(services, owner, ExcludedDialogSetup(services, owner), okRec, cancelRec)
{
}

// Builds every widget before FormCreate runs, because FormCreate sets the icons and the default
// flag on BtnOk and BtnCancel and so needs them to exist.
TFormExcludedRegKeyDialog::TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner, const TExcDlgSetup& setup,
                                                     const TExcRecButtons& okRec, const TExcRecButtons& cancelRec)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FormExcludedRegKeyDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setMinimumSize(370, 245);
    auto* form = new QFormLayout;
    CBoxCategory = new QComboBox(this);
    CBoxRootKey = new QComboBox(this);
    EditKeyPath = new QLineEdit(this);
    EditValueName = new QLineEdit(this);
    EditComment = new QLineEdit(this);
    form->addRow(LangI(services, 468), CBoxCategory);
    form->addRow(LangI(services, 469), CBoxRootKey);
    form->addRow(LangI(services, 467), EditKeyPath);
    form->addRow(LangI(services, 466), EditValueName);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(new QLabel(LangM(services, 73), this));
    main->addWidget(EditComment);
    main->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(okRec.sCaption, QDialogButtonBox::AcceptRole);
    BtnCancel = buttons->addButton(cancelRec.sCaption, QDialogButtonBox::RejectRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    main->addWidget(buttons);
    // textChanged also fires for a setText from code, which is why GetExcludedEntryDialog blocks
    // the edit's signals while it fills the path.
    connect(EditKeyPath, &QLineEdit::textChanged, this, [this](const QString& t) { EditKeyPathChange(t); });
    FormCreate(setup, okRec, cancelRec);
}

void TFormExcludedRegKeyDialog::FormCreate(const TExcDlgSetup& setup, const TExcRecButtons& okRec,
                                           const TExcRecButtons& cancelRec)
{
    FocusOnShow = 0;
    // Only the rest image of each record reaches its button. A placeholder icon leaves the button
    // without any icon.
    for (auto [button, rec] : {std::pair{BtnOk, &okRec}, std::pair{BtnCancel, &cancelRec}})
        if (!procmain_IconIsPlaceholder(setup.ExcDlgImageList.value(rec->iImageRest)))
            button->setIcon(setup.ExcDlgImageList.value(rec->iImageRest));
    if (setup.DlgColor.isValid()) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, setup.DlgColor);
        setPalette(colours);
    }
    setWindowIcon(setup.DlgIcon);
    setWindowTitle(setup.sDlgCaption);
    // With OK bDefault true and Cancel false, cancelDefault is false and OK is the default. With
    // both true or both false it is also OK. Only Cancel true with OK false makes Cancel the
    // default.
    const bool cancelDefault = cancelRec.bDefault && !okRec.bDefault;
    BtnOk->setDefault(!cancelDefault);
    BtnCancel->setDefault(cancelDefault);
    if (setup.OnDialogCreate)
        setup.OnDialogCreate(this);
}

void TFormExcludedRegKeyDialog::SetCategoryIndex(int i)
{
    // An index outside the list leaves the current selection as it was, so callers need not check
    // the count first.
    if (i >= 0 && i < CBoxCategory->count())
        CBoxCategory->setCurrentIndex(i);
}

void TFormExcludedRegKeyDialog::SetRootKeyIndex(int i)
{
    if (i >= 0 && i < CBoxRootKey->count())
        CBoxRootKey->setCurrentIndex(i);
}

int TFormExcludedRegKeyDialog::GetCategoryIndex() const
{
    return CBoxCategory->currentIndex();
}

int TFormExcludedRegKeyDialog::GetRootKeyIndex() const
{
    return CBoxRootKey->currentIndex();
}

int TFormExcludedRegKeyDialog::GetCategoryData(int i) const
{
    // The index comes from GetCategoryIndex, which is -1 when nothing is selected, and that gives
    // -1 here too.
    if (i < 0 || i >= CBoxCategory->count())
        return -1;
    return CBoxCategory->itemData(i).toInt();
}

void TFormExcludedRegKeyDialog::SetCategoryEnabled(bool flag)
{
    CBoxCategory->setEnabled(flag);
}

void TFormExcludedRegKeyDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // FocusOnShow is set by GetExcludedEntryDialog before each showing, so a failed check can send
    // the focus back to the field at fault.
    if (FocusOnShow == 1)
        EditKeyPath->setFocus();
    else if (FocusOnShow == 2)
        EditValueName->setFocus();
}

void TFormExcludedRegKeyDialog::EditKeyPathChange(const QString& text)
{
    TTraceScope trace("TFormExcludedRegKeyDialog.EditKeyPathChange");
    if (OnKeyPathChange)
        OnKeyPathChange(EditKeyPath, text);
}

namespace {

/// The settings dialog's key-path handler: a root name at the start of the typed or pasted path
/// selects that root (an unknown "HKEY_..." root selects item 0); the edit keeps what was typed.
void SelectRootOfKeyPath(TFormExcludedRegKeyDialog& dialog, const QString& text)
{
    // root stays 0 when the text does not start with a known root name. The second branch then
    // catches a path like "HKEY_FOO\Bar" and selects item 0, the root-less item.
    HKEY root = 0;
    QString path, value;
    ParseRegEntryTextW(text, false, root, path, value);
    if (root != 0)
        dialog.SetRootKeyIndex(procsetGetRootKeyIndex(root));
    else if (text.startsWith(QStringLiteral("HKEY_"), Qt::CaseInsensitive) && text.contains(QLatin1Char('\\')))
        dialog.SetRootKeyIndex(0);
}

} // namespace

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

bool GetExcludedEntryDialog(TCvnServices& services, QWidget* owner, TEntryType& category, bool categoryChangeable,
                            QString& entryText, QString& comment)
{
    TFormExcludedRegKeyDialog dlg(services, owner);
    // dlg lives on this function's stack, so the captured reference is valid for as long as the
    // dialog can raise the event.
    dlg.OnKeyPathChange = [&dlg](QObject*, const QString& text) { SelectRootOfKeyPath(dlg, text); };
    // etEmptyKey gets no item, so list positions stop matching category numbers. Each item
    // therefore carries c as its data, and the result is read back through GetCategoryData.
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto t = static_cast<TEntryType>(c);
        if (t == TEntryType::etEmptyKey)
            continue;
        const QString title = setrf::CategoryTitle(services, t);
        dlg.CBoxCategory->addItem(FormatWinW(LangI(services, 69), {title}), c);
        if (t == category)
            dlg.SetCategoryIndex(dlg.CBoxCategory->count() - 1);
    }
    dlg.SetCategoryEnabled(categoryChangeable);
    dlg.CBoxRootKey->addItem(LangI(services, 470), 0);
    for (int id = 1; id <= 5; ++id)
        dlg.CBoxRootKey->addItem(QString::fromLatin1(RootIdToNameA(id)), id);
    HKEY root = 0;
    QString path, value;
    ParseRegEntryTextW(entryText, false, root, path, value);
    // A path such as "Software\Foo" becomes "Software\Foo\", so the edit always shows a key path
    // ending in a backslash.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    const int rootIndex = procsetGetRootKeyIndex(root);
    // An entry without a known root selects no item (-1), and the user must choose one. Accepting
    // with nothing chosen gives a root of 0.
    dlg.CBoxRootKey->setCurrentIndex(rootIndex > 0 ? rootIndex : -1);
    {
        // Blocked so that the initial fill does not run SelectRootOfKeyPath, which would override
        // the root chosen just above.
        const QSignalBlocker block(dlg.EditKeyPath);
        dlg.EditKeyPath->setText(path);
    }
    dlg.EditValueName->setText(value);
    dlg.EditComment->setText(comment);
    dlg.FocusOnShow = 1;
    // The same dialog is shown again after each warning, keeping what the user typed. Only a
    // rejected showing leaves with false.
    for (;;) {
        const int result =
            services.Shell().Hooks.ExcludedDialogHook ? services.Shell().Hooks.ExcludedDialogHook(dlg) : dlg.exec();
        if (result != QDialog::Accepted)
            return false;
        TEntryType newCategory = category;
        // With no category selected, data is -1 and the caller's category stays.
        if (const int data = dlg.GetCategoryData(dlg.GetCategoryIndex()); data >= 0)
            newCategory = static_cast<TEntryType>(data);
        const int rootItem = dlg.GetRootKeyIndex();
        // The key comes from the item's root id, not from its position. Item 0 and no selection
        // both give a root of 0.
        const HKEY newRoot = rootItem <= 0 ? HKEY(0) : RootIdToKey(dlg.CBoxRootKey->currentData().toInt());
        const QString keyPath = dlg.EditKeyPath->text();
        const QString valueName = dlg.EditValueName->text();
        // An empty path, or one with two backslashes in a row such as "Software\\Foo", is refused.
        // Focus then goes back to the key path.
        if (keyPath.isEmpty() || keyPath.contains(QStringLiteral("\\\\"))) {
            procagent_MsgDlg(services, FormatWinW(LangM(services, 134), {keyPath}), MB_ICONWARNING, 0);
            dlg.FocusOnShow = 1;
            continue;
        }
        if (valueName.contains(QStringLiteral("\\\\"))) {
            procagent_MsgDlg(services, FormatWinW(LangM(services, 133), {valueName}), MB_ICONWARNING, 0);
            dlg.FocusOnShow = 2;
            continue;
        }
        QString text;
        // On failure FocusOnShow is not changed, so the focus goes to whichever field the last
        // warning chose.
        if (!GetFullRegPathFromTextW(newRoot, keyPath, valueName, text)) {
            procagent_MsgDlg(services, QStringLiteral("Error in excluded registry entry"), MB_ICONWARNING, 0);
            continue;
        }
        // The caller's values change only here, after every check has passed. A cancel leaves
        // category, entryText and comment as they came in.
        category = newCategory;
        entryText = text;
        comment = dlg.EditComment->text();
        return true;
    }
}

} // namespace cvn
