/*
 * Builds the modeless find dialog: the text field, the option boxes and the direction buttons in a
 * grid, with the two buttons in a column beside it. Pressing Find next only calls the page's
 * OnFindNext callback, and the page then reads FindText, Down, WholeWord and MatchCase to do the
 * search itself. Closing goes through reject and then done, which calls OnClose afterwards.
 * Captions are read through the kept services pointer each time SetLangCaptions runs.
 */
#include "tools/uTreeFindDialog.h"

#include "foundation/uPelloryHandler.h"
#include "pagekit/uServices.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cvn {

TTreeFindDialog::TTreeFindDialog(TCvnServices& services, QWidget* parent) : QDialog(parent), m_services(&services)
{
    setObjectName(QStringLiteral("FindDialog"));
    setModal(false);
    auto* root = new QHBoxLayout(this);
    auto* left = new QGridLayout();
    m_label = new QLabel(this);
    EditText = new QLineEdit(this);
    EditText->setObjectName(QStringLiteral("FindText"));
    EditText->setMinimumWidth(220);
    // The buddy lets the label's shortcut letter move the focus into the text field.
    m_label->setBuddy(EditText);
    left->addWidget(m_label, 0, 0);
    left->addWidget(EditText, 0, 1, 1, 2);
    ChBoxWholeWord = new QCheckBox(this);
    ChBoxWholeWord->setObjectName(QStringLiteral("FindWholeWord"));
    ChBoxMatchCase = new QCheckBox(this);
    ChBoxMatchCase->setObjectName(QStringLiteral("FindMatchCase"));
    auto* checks = new QVBoxLayout();
    checks->addWidget(ChBoxWholeWord);
    checks->addWidget(ChBoxMatchCase);
    checks->addStretch(1);
    left->addLayout(checks, 1, 0, 1, 2);
    auto* dir = new QVBoxLayout();
    m_direction = new QLabel(this);
    RadioUp = new QRadioButton(this);
    RadioUp->setObjectName(QStringLiteral("FindUp"));
    RadioDown = new QRadioButton(this);
    RadioDown->setObjectName(QStringLiteral("FindDown"));
    // Both radio buttons share this parent, so Qt keeps only one of them checked, and Down starts
    // as the chosen direction.
    RadioDown->setChecked(true);
    dir->addWidget(m_direction);
    dir->addWidget(RadioUp);
    dir->addWidget(RadioDown);
    dir->addStretch(1);
    left->addLayout(dir, 1, 2);
    root->addLayout(left, 1);
    auto* buttons = new QVBoxLayout();
    BtnFindNext = new QPushButton(this);
    BtnFindNext->setObjectName(QStringLiteral("FindNextBtn"));
    // As the default button, Find next is pressed by Enter in the text field.
    BtnFindNext->setDefault(true);
    BtnClose = new QPushButton(this);
    BtnClose->setObjectName(QStringLiteral("FindCloseBtn"));
    buttons->addWidget(BtnFindNext);
    buttons->addWidget(BtnClose);
    buttons->addStretch(1);
    root->addLayout(buttons);

    // The field starts empty, so the button starts disabled, and textChanged then keeps it in step
    // with the text.
    BtnFindNext->setEnabled(false);
    connect(EditText, &QLineEdit::textChanged, this,
            [this](const QString& text) { BtnFindNext->setEnabled(!text.isEmpty()); });
    // Checked again, so a click with no callback set or with an empty text does nothing.
    connect(BtnFindNext, &QPushButton::clicked, this, [this] {
        if (OnFindNext && !FindText().isEmpty())
            OnFindNext();
    });
    connect(BtnClose, &QPushButton::clicked, this, [this] { reject(); });
    // Captions are set last because the call writes to every control built above.
    SetLangCaptions();
}

void TTreeFindDialog::SetLangCaptions()
{
    TTraceScope trace("TTreeFindDialog.SetLangCaptions");
    const TCvnServices& services = *m_services;
    m_label->setText(LangI(services, 1900));
    ChBoxWholeWord->setText(LangI(services, 1901));
    ChBoxMatchCase->setText(LangI(services, 1902));
    m_direction->setText(LangI(services, 1903));
    RadioUp->setText(LangI(services, 1904));
    RadioDown->setText(LangI(services, 1905));
    BtnFindNext->setText(LangI(services, 1906));
    BtnClose->setText(LangI(services, 269));
}

QString TTreeFindDialog::FindText() const
{
    return EditText->text();
}

bool TTreeFindDialog::Down() const
{
    return RadioDown->isChecked();
}

bool TTreeFindDialog::WholeWord() const
{
    return ChBoxWholeWord->isChecked();
}

bool TTreeFindDialog::MatchCase() const
{
    return ChBoxMatchCase->isChecked();
}

void TTreeFindDialog::done(int result)
{
    TTraceScope trace("TTreeFindDialog.done");
    // The base done hides the dialog first, so OnClose runs after it has closed, whether it was
    // accepted or rejected.
    QDialog::done(result);
    if (OnClose)
        OnClose();
}

} // namespace cvn
