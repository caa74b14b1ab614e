/*
 * Tests live translation mode. When the shell's translate flag is set,
 * procmain_SetLiveTranslateEvents hooks a form's widgets so that a Ctrl+click opens a "Translation
 * mode" message box showing the caption under the mouse. The answer then replaces that caption in
 * the widget and in the loaded language, while plain clicks still reach the widget. Answers()
 * queues the replies and records every request, so each test queues its answer before the click
 * that needs it. The tests cover labels with their own handlers, list and picture-list rows, image
 * buttons, saving the language file and reading it back after a restart. Tests that turn the flag
 * on turn it off again at the end.
 */
#include "shell/uTranslateMode.h"

#include "controls/EZXPBtn.h"
#include "controls/PictureListBox.h"
#include "foundation/lang.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "shell/uProcAgent.h"
#include "shell/uShellTestKit.h"

#include <QDir>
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
    // Counts only the presses that reach the label's own handler, so a consumed Ctrl+click leaves
    // it unchanged.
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
    auto main = MakeMainWindow(services);
    ASSERT_NE(services.Language().Lang, nullptr);
    // The caption comes from language entry 105, so the edit can be traced both in the widget and
    // in the language.
    const QString caption = services.Language().Lang->GetTextIW(105);
    services.Shell().bTranslateMode = true;

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("PanelInner"));
    auto* inner = new QVBoxLayout(panel);
    // The label sits one level down, inside panel, not directly on the form that is hooked.
    auto* label = new TCountingLabel(caption, panel);
    inner->addWidget(label);
    auto* list = new QListWidget(&form);
    list->addItem(QStringLiteral("only item"));
    layout->addWidget(panel);
    layout->addWidget(list);
    form.resize(300, 200);
    form.show();
    // A control with a mouse handler of its own is hooked all the same.
    procmain_SetLiveTranslateEvents(services, &form);

    // A plain click stays the label's own.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->Presses, 1);

    // The answer is IDOK with the new text; it must be queued before the Ctrl+click that asks for
    // it.
    Answers().Push(TMsgBoxAnswer(IDOK, QStringLiteral("Scan the registry now")));
    QTest::mouseClick(label, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(label->Presses, 1) << "the Ctrl+click belongs to translation mode";
    EXPECT_EQ(label->text(), QStringLiteral("Scan the registry now"));
    ASSERT_FALSE(Answers().Requests().empty());
    EXPECT_EQ(Answers().Requests().back().Caption, QStringLiteral("Translation mode"));
    // The box shows the old caption as its text under the title "Translation mode".
    EXPECT_EQ(Answers().Requests().back().Text, caption);
    // The edit reaches the loaded language itself, not only the label.
    EXPECT_EQ(services.Language().Lang->GetTextIW(105), QStringLiteral("Scan the registry now"));

    // Below the last list item nothing is offered.
    const std::size_t asked = Answers().Requests().size();
    // The list holds one item, so a click 150 pixels down its viewport falls below it and no box
    // is asked for.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 150));
    EXPECT_EQ(Answers().Requests().size(), asked);

    // The change reaches the language file (a copy, so the other tests keep theirs).
    const QString source =
        WinPathToHostPath(services.Language().Lang->wsPathToLangFiles() + QStringLiteral("english.lan"));
    // Saving goes to a copy on drive C, so the source language file that other tests read stays
    // unchanged.
    ASSERT_TRUE(QFile::copy(source, Machine().HostPath(QStringLiteral("drive_c/english.lan"))));
    ASSERT_TRUE(services.Language().Lang->SaveToFile(QStringLiteral("C:\\english.lan")));
    QFile f(Machine().HostPath(QStringLiteral("drive_c/english.lan")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The saved file holds entry 105 in its "I<number>=text" form with the new caption.
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("I105=Scan the registry now")));
    services.Shell().bTranslateMode = false;
}

TEST_F(ShellTest, ACaptionEditedInTranslationModeIsSavedAndSeenAfterARestart)
{
    // A program folder of its own, with a copy of the language file the other tests keep.
    const QString source = WinPathToHostPath(services.Shell().wsExeDir + QStringLiteral("english.lan"));
    ASSERT_TRUE(QDir().mkpath(Machine().HostPath(QStringLiteral("drive_c/prog"))));
    ASSERT_TRUE(QFile::copy(source, Machine().HostPath(QStringLiteral("drive_c/prog/english.lan"))));
    // The program directory now points at the copy, so the save at exit writes there and the next
    // start reads it.
    services.Shell().wsExeDir = QStringLiteral("C:\\prog\\");
    services.Shell().bTranslateMode = true;
    auto main = MakeMainWindow(services);
    ASSERT_NE(services.Language().Lang, nullptr);
    const QString caption = services.Language().Lang->GetTextIW(105);
    // ReplaceText finds the entry by its current text and swaps in the new one, as a
    // translation-mode edit does.
    ASSERT_TRUE(services.Language().Lang->ReplaceText(caption.toUtf8(), QByteArrayLiteral("Scan the registry now")));
    // The program ends: "Save language changes?" Yes.
    Answers().Push(TMsgBoxAnswer(IDYES));
    Answers().Push(TMsgBoxAnswer(IDOK));
    // Closing the main window and then freeing the language stands for the program's end; the save
    // question comes up during these two steps.
    main.reset();
    procagent_FreeLanguage(services);
    ASSERT_FALSE(Answers().Requests().empty());
    EXPECT_TRUE(Answers().Requests().back().Text.contains(QStringLiteral("File was saved")))
        << Answers().Requests().back().Text.toStdString();
    // The next start reads the saved caption.
    services.Shell().bTranslateMode = false;
    // The new main window loads the language again from the program directory, which now holds the
    // saved caption.
    main = MakeMainWindow(services);
    ASSERT_NE(services.Language().Lang, nullptr);
    EXPECT_EQ(services.Language().Lang->GetTextIW(105), QStringLiteral("Scan the registry now"));
}

TEST_F(ShellTest, OutsideTranslationModeNothingIsHooked)
{
    auto main = MakeMainWindow(services);
    QWidget form;
    auto* label = new TCountingLabel(QStringLiteral("Text"), &form);
    form.show();
    procmain_SetLiveTranslateEvents(services, &form);
    // With the flag off, the Ctrl+click reaches the label's handler, and any box that was shown
    // does not carry the translation title.
    QTest::mouseClick(label, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(label->Presses, 1);
    EXPECT_TRUE(Answers().Requests().empty() ||
                Answers().Requests().back().Caption != QStringLiteral("Translation mode"));
}

TEST_F(ShellTest, PagesPictureListRowsAndImageButtonsAreTranslatedAndRepainted)
{
    // Each recording page gets an image button and a two-row picture list, found later by their
    // object names.
    TRecPage::OnCreate = [](TRecPage& page) {
        auto* layout = new QVBoxLayout(&page);
        auto* button = new TEZXPBtn(&page);
        button->setObjectName(QStringLiteral("ImageButton"));
        button->SetCaptionW(QStringLiteral("Next"));
        button->setFixedSize(120, 30);
        auto* rows = new TPictureListBox(&page);
        rows->setObjectName(QStringLiteral("Rows"));
        rows->SetItemHeight(20);
        rows->AddItemNoDataW(QStringLiteral("First row"), -1);
        rows->AddItemNoDataW(QStringLiteral("Second row"), -1);
        layout->addWidget(button);
        layout->addWidget(rows);
    };
    auto main = MakeMainWindow(services);
    services.Shell().bTranslateMode = true; // as "/translate" sets it
    main->resize(700, 500);
    main->show();
    // The page must be built and idle before its widgets can be found.
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    auto* button = main->findChild<TEZXPBtn*>(QStringLiteral("ImageButton"));
    auto* rows = main->findChild<TPictureListBox*>(QStringLiteral("Rows"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(rows, nullptr);

    // The image button: its drawn caption changes, not only the hidden text.
    const QImage before = button->grab().toImage();
    Answers().Push(TMsgBoxAnswer(IDOK, QStringLiteral("Onwards")));
    QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier);
    // The box shows the image button's caption from CaptionW.
    EXPECT_EQ(Answers().Requests().back().Text, QStringLiteral("Next"));
    EXPECT_EQ(button->CaptionW(), QStringLiteral("Onwards"));
    EXPECT_NE(button->grab().toImage(), before) << "the edited caption is drawn";

    // A picture-list row: the row under the mouse, its caption.
    const QRect second = rows->visualItemRect(rows->item(1));
    Answers().Push(TMsgBoxAnswer(IDOK, QStringLiteral("Row two")));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    EXPECT_EQ(Answers().Requests().back().Text, QStringLiteral("Second row"));
    EXPECT_EQ(rows->GetItemCaptionW(1), QStringLiteral("Row two"));
    EXPECT_EQ(rows->GetItemCaptionW(0), QStringLiteral("First row"));
    // Below the last row nothing is offered.
    const std::size_t asked = Answers().Requests().size();
    // Rows of 20 pixels end at 40; a point 2 pixels above the viewport's bottom lies below them,
    // so nothing is asked.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, rows->viewport()->height() - 2));
    EXPECT_EQ(Answers().Requests().size(), asked);
    services.Shell().bTranslateMode = false;
}

} // namespace
} // namespace cvn::test
