#pragma once
// TTreeFindDialog: the modeless find dialog of the tool pages' trees. It holds the search text, the
// direction (down by default), whole word and match case, and raises OnFindNext for each press of
// Find next and OnClose when it closes; the page does the search.

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cvn {

class TCvnServices;

class TTreeFindDialog : public QDialog
{
    Q_OBJECT
public:
    TTreeFindDialog(TCvnServices& services, QWidget* parent);

    QString FindText() const;
    bool Down() const;
    bool WholeWord() const;
    bool MatchCase() const;
    /// Sets the captions from the language texts.
    void SetLangCaptions();

    std::function<void()> OnFindNext;
    std::function<void()> OnClose;

    QLineEdit* EditText = nullptr;
    QCheckBox* ChBoxWholeWord = nullptr;
    QCheckBox* ChBoxMatchCase = nullptr;
    QRadioButton* RadioUp = nullptr;
    QRadioButton* RadioDown = nullptr;
    QPushButton* BtnFindNext = nullptr;
    QPushButton* BtnClose = nullptr;

protected:
    void done(int result) override;

private:
    /// The services object the captions are read from.
    TCvnServices* m_services;
    QLabel* m_label = nullptr;
    QLabel* m_direction = nullptr;
};

} // namespace cvn
