#include "pagekit/uListDialog.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uUnicodeStringList.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvn {

QIcon ListDlgIcon;
QByteArray sListDlgCaption;
QString wsBtnOkCaption = QStringLiteral("OK");
QString wsBtnCancelCaption = QStringLiteral("Cancel");
QString wsBtnDeleteCaption = QStringLiteral("Delete");
std::vector<QIcon> ListDlgImageList;
TListDlgButtonImages ListDlgBtnOkImages{6, 7, 8, 7};
TListDlgButtonImages ListDlgBtnCancelImages{12, 13, 14, 13};
TListDlgButtonImages ListDlgBtnDeleteImages{57, 58, 59, 58};
TColor ListDlgBtnColor = 13097206;
TColor ListDlgBtnColorMouseOn = 16774359;
TColor ListDlgBtnColorLineBorder = 1391807;

namespace {

constexpr int kMinHeight = 245;
constexpr int kListIndexRole = Qt::UserRole + 1;

/// A button icon from the image list: the normal image, the disabled one for the disabled state.
QIcon ButtonIcon(const TListDlgButtonImages& Images)
{
    auto image = [](int index) {
        return (index >= 0 && std::size_t(index) < ListDlgImageList.size()) ? ListDlgImageList[std::size_t(index)]
                                                                            : QIcon();
    };
    QIcon icon;
    const QIcon normal = image(Images[0]);
    const QIcon over = image(Images[1]);
    const QIcon disabled = image(Images[2]);
    for (const QSize& s : normal.availableSizes())
        icon.addPixmap(normal.pixmap(s), QIcon::Normal);
    for (const QSize& s : over.availableSizes())
        icon.addPixmap(over.pixmap(s), QIcon::Active);
    for (const QSize& s : disabled.availableSizes())
        icon.addPixmap(disabled.pixmap(s), QIcon::Disabled);
    return icon;
}

/// The button's face, face under the mouse and border line (the plain stand-in for the program's
/// image buttons).
void StyleButton(QPushButton* Button)
{
    Button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; padding: 4px 10px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:disabled { color: gray; }")
                              .arg(ColorToQColor(ListDlgBtnColor).name(),
                                   ColorToQColor(ListDlgBtnColorLineBorder).name(),
                                   ColorToQColor(ListDlgBtnColorMouseOn).name()));
    Button->setIconSize(QSize(20, 20));
}

} // namespace

TFormListDialog::TFormListDialog(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormListDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setMinimumHeight(kMinHeight);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    BtnOk = new QPushButton(this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnCancel = new QPushButton(this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnDelete = new QPushButton(this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnDelete);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckListBox1, 1);
    layout->addLayout(buttons);

    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem*) { SetEnabledItems(); });
    connect(CheckListBox1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { CheckListBox1DblClick(item); });
    FormCreate();
}

void TFormListDialog::FormCreate()
{
    BtnOk->setIcon(ButtonIcon(ListDlgBtnOkImages));
    BtnCancel->setIcon(ButtonIcon(ListDlgBtnCancelImages));
    BtnDelete->setIcon(ButtonIcon(ListDlgBtnDeleteImages));
    for (QPushButton* b : {BtnOk, BtnCancel, BtnDelete})
        StyleButton(b);
}

int TFormListDialog::GetCheckedCount() const
{
    int n = 0;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            ++n;
    return n;
}

void TFormListDialog::SetEnabledItems()
{
    BtnDelete->setEnabled(GetCheckedCount() > 0);
}

void TFormListDialog::BtnDeleteClick()
{
    if (GetCheckedCount() == 0)
        return;
    for (int i = CheckListBox1->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = CheckListBox1->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        DeletedIndices.push_back(item->data(kListIndexRole).toInt());
        delete CheckListBox1->takeItem(i);
    }
    SetEnabledItems();
}

void TFormListDialog::Fill(const TWStrList& List)
{
    DeletedIndices.clear();
    const QSignalBlocker block(CheckListBox1);
    CheckListBox1->clear();
    for (int i = 0; i < List.GetCount(); ++i) {
        auto* item = new QListWidgetItem(List.Strings(i), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(kListIndexRole, i);
    }
}

std::int32_t TFormListDialog::SelectedListIndex() const
{
    const QList<QListWidgetItem*> selected = CheckListBox1->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->data(kListIndexRole).toInt();
}

void TFormListDialog::CheckListBox1DblClick(QListWidgetItem* Item)
{
    if (Item && !CheckListBox1->selectedItems().isEmpty())
        BtnOk->click();
}

void TFormListDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The row of buttons with the same margin on both sides.
    const int needed = BtnDelete->geometry().right() + 1 + BtnOk->geometry().left();
    if (width() < needed)
        resize(needed, height());
    setMinimumWidth(needed);
    SetEnabledItems();
}

bool ShowListDialog(QWidget* Owner, TWStrList& List, std::int32_t& Index)
{
    TFormListDialog form(Owner);
    if (Owner)
        form.setPalette(Owner->palette());
    form.setWindowIcon(ListDlgIcon);
    form.setWindowTitle(QString::fromUtf8(sListDlgCaption));
    form.BtnOk->setText(wsBtnOkCaption);
    form.BtnCancel->setText(wsBtnCancelCaption);
    form.BtnDelete->setText(wsBtnDeleteCaption);
    form.adjustSize();
    if (Owner) {
        const QRect o = Owner->frameGeometry();
        form.move(o.left() + o.width() / 2 - form.width() / 2, o.top() + o.height() / 2 - form.height() / 2);
    }
    form.BtnOk->setDefault(true);
    form.Fill(List);
    form.SetEnabledItems();
    if (ExecDialogUsr(form) != QDialog::Accepted)
        return false;
    Index = form.SelectedListIndex();
    for (std::int32_t deleted : form.DeletedIndices)
        List.SetObjects(deleted, reinterpret_cast<void*>(std::intptr_t(1)));
    return true;
}

void SetTemplateListDialogConfig(bool Search, const QIcon& ProgramIcon, const std::vector<QIcon>& ButtonIcons)
{
    ListDlgIcon = ProgramIcon;
    ListDlgImageList = ButtonIcons;
    ListDlgBtnOkImages = {6, 7, 8, 7};
    ListDlgBtnCancelImages = {12, 13, 14, 13};
    ListDlgBtnDeleteImages = {57, 58, 59, 58};
    wsBtnOkCaption = RF_TextI(90);
    wsBtnCancelCaption = RF_TextI(56);
    wsBtnDeleteCaption = RF_TextI(493);
    ListDlgBtnColorMouseOn = 16774359;
    sListDlgCaption = RF_TextI(Search ? 491 : 496).toUtf8();
    ListDlgBtnColor = Search ? 16767686 : 13097206;
    ListDlgBtnColorLineBorder = Search ? 16747082 : 1391807;
}

} // namespace cvn
