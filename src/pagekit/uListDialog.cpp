/*
 * Builds and runs the list dialog. The constructor creates the check list and three buttons, wires
 * their signals and applies the configuration's icons, colours and captions. ShowListDialog fills
 * the box from the caller's list, with each item carrying its string's index in a data role.
 * Delete removes checked items and records those indices. On OK, the selected item's index and the
 * deletions go back to the caller, each deletion as object 1 on its string. Delete's enabled state
 * is recomputed from the check marks whenever an item or the current row changes, and when the
 * dialog is shown.
 */
#include "pagekit/uListDialog.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvn {

namespace {

constexpr int kMinHeight = 245;
// Data role holding the string's index in the caller's list. Deleting items shifts the rows, so a
// row number stops matching a list index after the first deletion.
constexpr int kListIndexRole = Qt::UserRole + 1;

/// A button icon from the image list: the normal image, the disabled one for the disabled state.
QIcon ButtonIcon(const std::vector<QIcon>& ImageList, const TListDlgButtonImages& Images)
{
    // An index of -1, or one past the end of a short image list, gives an empty icon, so that
    // button shows no image.
    auto image = [&ImageList](int index) {
        return (index >= 0 && std::size_t(index) < ImageList.size()) ? ImageList[std::size_t(index)] : QIcon();
    };
    QIcon icon;
    const QIcon normal = image(Images[0]);
    const QIcon over = image(Images[1]);
    const QIcon disabled = image(Images[2]);
    // Each available size of an image is copied into the matching mode of one icon. The second
    // index becomes the Active (mouse-over) image and the third the Disabled one.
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
void StyleButton(QPushButton* Button, const TListDialogConfig& Config)
{
    // The colours pass through ColorToQColor and name() into the style sheet: %1 is the face, %2
    // the border and %3 the face under the mouse.
    Button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; padding: 4px 10px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:disabled { color: gray; }")
                              .arg(ColorToQColor(Config.ListDlgBtnColor).name(),
                                   ColorToQColor(Config.ListDlgBtnColorLineBorder).name(),
                                   ColorToQColor(Config.ListDlgBtnColorMouseOn).name()));
    Button->setIconSize(QSize(20, 20));
}

} // namespace

TFormListDialog::TFormListDialog(QWidget* Owner, const TListDialogConfig& Config) : QDialog(Owner), m_config(Config)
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
    // itemChanged fires when a check mark is toggled, which is how Delete follows the marks.
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TFormListDialog::CheckListBox1ItemClick);
    connect(CheckListBox1, &QListWidget::currentRowChanged, this, &TFormListDialog::CheckListBox1Click);
    connect(CheckListBox1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { CheckListBox1DblClick(item); });
    // Runs after every widget exists, because it sets their icons, styles and texts.
    FormCreate();
}

void TFormListDialog::FormCreate()
{
    BtnOk->setIcon(ButtonIcon(m_config.ListDlgImageList, m_config.ListDlgBtnOkImages));
    BtnCancel->setIcon(ButtonIcon(m_config.ListDlgImageList, m_config.ListDlgBtnCancelImages));
    BtnDelete->setIcon(ButtonIcon(m_config.ListDlgImageList, m_config.ListDlgBtnDeleteImages));
    for (QPushButton* b : {BtnOk, BtnCancel, BtnDelete})
        StyleButton(b, m_config);
    setWindowIcon(m_config.ListDlgIcon);
    // The caption is kept as UTF-8 bytes and decoded only here.
    setWindowTitle(QString::fromUtf8(m_config.sListDlgCaption));
    BtnOk->setText(m_config.wsBtnOkCaption);
    BtnCancel->setText(m_config.wsBtnCancelCaption);
    BtnDelete->setText(m_config.wsBtnDeleteCaption);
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

void TFormListDialog::CheckListBox1Click()
{
    SetEnabledItems();
}

void TFormListDialog::CheckListBox1ItemClick(QListWidgetItem*)
{
    SetEnabledItems();
}

void TFormListDialog::BtnDeleteClick()
{
    if (GetCheckedCount() == 0)
        return;
    // Goes from last to first, so takeItem(i) never shifts a row not yet visited. Example: with
    // rows 0 and 2 of 3 checked, row 2 goes first, then row 0.
    for (int i = CheckListBox1->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = CheckListBox1->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        // The index comes from the data role, not the row, so a second Delete still records the
        // caller's indices.
        DeletedIndices.push_back(item->data(kListIndexRole).toInt());
        // takeItem only detaches the item, so it must be deleted here.
        delete CheckListBox1->takeItem(i);
    }
    SetEnabledItems();
}

void TFormListDialog::Fill(const TWStrList& List)
{
    // Cleared so a refill does not report deletions from an earlier fill.
    DeletedIndices.clear();
    // Blocks signals so the setCheckState calls below do not fire itemChanged while the box is
    // half filled.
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
    // Returns the caller's index held by the first selected item, not its row.
    return selected.isEmpty() ? -1 : selected.first()->data(kListIndexRole).toInt();
}

void TFormListDialog::CheckListBox1DblClick(QListWidgetItem* Item)
{
    // Goes through BtnOk's click so a double-click accepts exactly as OK does, and only when
    // something is selected.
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
    // Also the minimum width, so the user cannot shrink the dialog and clip the buttons.
    setMinimumWidth(needed);
    SetEnabledItems();
}

bool ShowListDialog(QWidget* Owner, TWStrList& List, std::int32_t& Index, const TListDialogConfig& Config)
{
    TFormListDialog form(Owner, Config);
    if (Owner)
        form.setPalette(Owner->palette());
    // Sized before centring, so the width and height used below are the laid-out ones.
    form.adjustSize();
    if (Owner) {
        const QRect o = Owner->frameGeometry();
        // Centres the dialog on the owner's frame. Example: an owner at (100,100) sized 800×600
        // and a form of 300×250 give (350,275).
        form.move(o.left() + o.width() / 2 - form.width() / 2, o.top() + o.height() / 2 - form.height() / 2);
    }
    form.BtnOk->setDefault(true);
    form.Fill(List);
    // Needed because Fill blocked signals, so nothing has yet disabled Delete for the
    // all-unchecked box.
    form.SetEnabledItems();
    if (ExecDialogUsr(form) != QDialog::Accepted)
        return false;
    Index = form.SelectedListIndex();
    for (std::int32_t deleted : form.DeletedIndices)
        List.SetObjects(deleted, reinterpret_cast<void*>(std::intptr_t(1)));
    return true;
}

TListDialogConfig TemplateListDialogConfig(TCvnServices& services, bool Search, const QIcon& ProgramIcon,
                                           const std::vector<QIcon>& ButtonIcons)
{
    TListDialogConfig c;
    c.ListDlgIcon = ProgramIcon;
    c.ListDlgImageList = ButtonIcons;
    c.wsBtnOkCaption = RF_TextI(services, 90);
    c.wsBtnCancelCaption = RF_TextI(services, 56);
    c.wsBtnDeleteCaption = RF_TextI(services, 493);
    c.ListDlgBtnColorMouseOn = 16774359;
    // Search chooses the caption and two of the three colours; the mouse-over colour is the same
    // for both lists.
    c.sListDlgCaption = RF_TextI(services, Search ? 491 : 496).toUtf8();
    c.ListDlgBtnColor = Search ? 16767686 : 13097206;
    c.ListDlgBtnColorLineBorder = Search ? 16747082 : 1391807;
    return c;
}

} // namespace cvn
