#include "shell/uTranslateMode.h"

#include "foundation/lang.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "shell/uShellTestKit.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace cvn::test {
namespace {

/// A label with a mouse handler of its own.
class TCountingLabel : public QLabel
{
public:
    using QLabel::QLabel;
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++Presses;
        QLabel::mousePressEvent(e);
    }
};

TEST_F(ShellTest, CtrlClickEditsACaptionAndTheLanguageFileKeepsIt)
{
    auto main = std::make_unique<TCVN_main>();
    ASSERT_NE(Svc().Lang, nullptr);
    const QString caption = Svc().Lang->GetTextIW(105);
    Svc().bTranslateMode = true;

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("PanelInner"));
    auto* inner = new QVBoxLayout(panel);
    auto* label = new TCountingLabel(caption, panel);
    inner->addWidget(label);
    auto* list = new QListWidget(&form);
    list->addItem(QStringLiteral("only item"));
    layout->addWidget(panel);
    layout->addWidget(list);
    form.resize(300, 200);
    form.show();
    // A control with a mouse handler of its own is hooked all the same.
    procmain_SetLiveTranslateEvents(&form);

    // A plain click stays the label's own.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->Presses, 1);

    Answers().Push(TMsgBoxAnswer(IDOK, QStringLiteral("Scan the registry now")));
    QTest::mouseClick(label, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(label->Presses, 1) << "the Ctrl+click belongs to translation mode";
    EXPECT_EQ(label->text(), QStringLiteral("Scan the registry now"));
    ASSERT_FALSE(Answers().Requests().empty());
    EXPECT_EQ(Answers().Requests().back().Caption, QStringLiteral("Translation mode"));
    EXPECT_EQ(Answers().Requests().back().Text, caption);
    EXPECT_EQ(Svc().Lang->GetTextIW(105), QStringLiteral("Scan the registry now"));

    // Below the last list item nothing is offered.
    const std::size_t asked = Answers().Requests().size();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 150));
    EXPECT_EQ(Answers().Requests().size(), asked);

    // The change reaches the language file (a copy, so the other tests keep theirs).
    const QString source = WinPathToHostPath(Svc().Lang->wsPathToLangFiles() + QStringLiteral("english.lan"));
    ASSERT_TRUE(QFile::copy(source, Machine().HostPath(QStringLiteral("drive_c/english.lan"))));
    ASSERT_TRUE(Svc().Lang->SaveToFile(QStringLiteral("C:\\english.lan")));
    QFile f(Machine().HostPath(QStringLiteral("drive_c/english.lan")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("I105=Scan the registry now")));
    Svc().bTranslateMode = false;
}

TEST_F(ShellTest, OutsideTranslationModeNothingIsHooked)
{
    auto main = std::make_unique<TCVN_main>();
    QWidget form;
    auto* label = new TCountingLabel(QStringLiteral("Text"), &form);
    form.show();
    procmain_SetLiveTranslateEvents(&form);
    QTest::mouseClick(label, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(label->Presses, 1);
    EXPECT_TRUE(Answers().Requests().empty() ||
                Answers().Requests().back().Caption != QStringLiteral("Translation mode"));
}

} // namespace
} // namespace cvn::test
