/*
 * Tests of the multi-line input query, driven through InputQueryMultiLine. Each test installs a
 * dialog script with TScopedScript, and the script runs once the dialog is up. It reads or edits
 * the form's widgets and then closes the dialog by a button, a key or reject. After the call
 * returns, the test checks the returned flag, the value argument, and anything the script
 * recorded. The script must close the dialog, or the call does not return.
 */
#include "shell/uInputQueryMultilLine.h"

#include "foundation/gui/UserMsgDlg.h"
#include "shell/uShellTestKit.h"
#include "support/uTestPictures.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace cvn::test {
namespace {

// Swaps in a dialog script for one scope and restores the script it replaced on destruction, so
// later tests never see this one.
struct TScopedScript
{
    explicit TScopedScript(TDialogScript s) : Old(SetDialogScript(std::move(s))) {}
    ~TScopedScript() { SetDialogScript(Old); }
    TDialogScript Old;
};

TEST(InputQueryMultiLineTest, OkReturnsTheEditedCopyAndEscapeKeepsTheValue)
{
    TCvnServices services;
    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLineOKCaption = "OK";
    config.InputQueryMultiLineCancelCaption = "Cancel";
    // Starts true so the expectation below fails if the script never ran and never recorded the
    // button's visibility.
    bool copyVisible = true;
    {
        // The braces end this script before the next block installs its own.
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            copyVisible = f.BtnClpb->isVisible();
            EXPECT_EQ(f.StaticText->text(), QStringLiteral("Old text"));
            f.Memo->setPlainText(QStringLiteral("New text"));
            f.BtnOK->click();
        });
        // The value holds what OK confirms; the dialog's text starts from the fourth argument.
        QByteArray value = "Old text";
        EXPECT_TRUE(InputQueryMultiLine(services, config, "Translation mode", "Old text", value));
        EXPECT_EQ(value, QByteArray("New text"));
    }
    EXPECT_FALSE(copyVisible) << "an empty copy caption hides the button";
    {
        config.InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            copyVisible = f.BtnClpb->isVisible();
            f.Memo->setPlainText(QStringLiteral("changed"));
            QTest::keyClick(&f, Qt::Key_Escape);
        });
        // Escape cancels, so the value keeps "kept" even though the memo was edited.
        QByteArray value = "kept";
        EXPECT_FALSE(InputQueryMultiLine(services, config, "Translation mode", "Old text", value));
        EXPECT_EQ(value, QByteArray("kept"));
    }
    // The second script saw the button because a copy caption was set this time.
    EXPECT_TRUE(copyVisible);
}

TEST(InputQueryMultiLineTest, EnterInTheTextConfirmsAndCtrlEnterBreaksTheLine)
{
    TCvnServices services;
    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLineOKCaption = "OK";
    config.InputQueryMultiLineCancelCaption = "Cancel";
    config.InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
    // Name feeds SCOPED_TRACE, Keys runs with focus in the memo, and Confirmed and Value are the
    // expected result and the value afterwards.
    struct TCase
    {
        const char* Name;
        std::function<void(TFormUsrInputQueryMultiLine&)> Keys;
        bool Confirmed;
        QByteArray Value;
    };
    // With no edit, a confirming Enter yields "Old text" from the prompt argument, while a cancel
    // leaves the incoming "kept".
    const TCase cases[] = {
        {"Enter in the text", [](TFormUsrInputQueryMultiLine& f) { QTest::keyClick(f.Memo, Qt::Key_Return); }, true,
         "Old text"},
        {"keypad Enter in the text",
         [](TFormUsrInputQueryMultiLine& f) { QTest::keyClick(f.Memo, Qt::Key_Enter, Qt::KeypadModifier); }, true,
         "Old text"},
        {"Ctrl+Enter, then Enter",
         [](TFormUsrInputQueryMultiLine& f) {
             // Moving the cursor to the end makes Ctrl+Enter add the break after "Old text",
             // giving "Old text\nmore".
             f.Memo->moveCursor(QTextCursor::End);
             QTest::keyClick(f.Memo, Qt::Key_Return, Qt::ControlModifier);
             EXPECT_TRUE(f.isVisible()) << "Ctrl+Enter does not close";
             QTest::keyClicks(f.Memo, QStringLiteral("more"));
             QTest::keyClick(f.Memo, Qt::Key_Return);
         },
         true, "Old text\nmore"},
        {"Enter on the focused Cancel button",
         [](TFormUsrInputQueryMultiLine& f) {
             // Enter on a focused button presses that button rather than confirming the text.
             f.BtnCancel->setFocus();
             QTest::keyClick(f.BtnCancel, Qt::Key_Return);
         },
         false, "kept"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            f.Memo->setFocus();
            c.Keys(f);
            // Closes the dialog if the keys did not, so InputQueryMultiLine returns and the next
            // case can run.
            if (f.isVisible())
                f.reject();
        });
        QByteArray value = "kept";
        EXPECT_EQ(InputQueryMultiLine(services, config, "Translation mode", "Old text", value), c.Confirmed);
        EXPECT_EQ(value, c.Value);
    }
}

// The copy button puts the text as the user edited it on the clipboard; the value is what OK
// confirms, not what was copied.
TEST(InputQueryMultiLineTest, TheCopyButtonPutsTheEditedTextOnTheClipboard)
{
    TCvnServices services;
    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLineOKCaption = "OK";
    config.InputQueryMultiLineCancelCaption = "Cancel";
    config.InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
    // Seeds the clipboard so a copy that never happened shows up as "before" in the final
    // comparison.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Non-ASCII letters and a line break check that the clipboard receives the text unchanged.
    const QString edited = QStringLiteral("Neuer Text mit \u00fc und \u20ac\nzweite Zeile");
    QString copyCaption;
    TScopedScript script([&](QDialog& d) {
        auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
        copyCaption = f.BtnClpb->text();
        f.Memo->setPlainText(edited);
        QTest::mouseClick(f.BtnClpb, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible()) << "copying leaves the dialog open";
        // Editing after the copy shows that the clipboard keeps the copy-time text, and reject
        // leaves the value at "kept".
        f.Memo->setPlainText(QStringLiteral("then changed again"));
        f.reject();
    });
    QByteArray value = "kept";
    EXPECT_FALSE(InputQueryMultiLine(services, config, "Translation mode", "Old text", value));
    EXPECT_EQ(copyCaption, QStringLiteral("Copy to ClipBoard"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), edited);
    EXPECT_EQ(value, QByteArray("kept"));
}

// A prompt wider than the dialog wraps onto the lines it needs, all shown, and the dialog grows
// by them: the text box keeps the height it has under a one-line prompt. A one-line prompt leaves
// the dialog at its designed size.
TEST(InputQueryMultiLineTest, ALongPromptWrapsAndTheDialogGrowsByItsLines)
{
    TCvnServices services;
    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLineOKCaption = "OK";
    config.InputQueryMultiLineCancelCaption = "Cancel";
    config.InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
    QString longPrompt;
    // Forty numbered words plus a tail give a prompt long enough to wrap onto several lines.
    for (int i = 1; i <= 40; ++i)
        longPrompt += QStringLiteral("word%1 ").arg(i);
    longPrompt += QStringLiteral("end of the prompt.");
    struct TSeen
    {
        QSize Dialog;
        int PromptHeight = 0;
        int PromptNeeds = 0;
        int LineHeight = 0;
        int MemoHeight = 0;
        bool ButtonsInside = false;
    };
    const auto show = [&](const QString& prompt, const QString& picture) {
        TSeen seen;
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            // Lets the layout settle before the sizes are read.
            QApplication::processEvents();
            seen.Dialog = f.size();
            seen.PromptHeight = f.StaticText->height();
            // The height the wrapped prompt needs at its current width.
            seen.PromptNeeds = f.StaticText->heightForWidth(f.StaticText->width());
            seen.LineHeight = f.StaticText->fontMetrics().height();
            seen.MemoHeight = f.Memo->height();
            // Both the OK and copy buttons must lie inside the dialog, or growth pushed them out.
            seen.ButtonsInside = f.rect().contains(f.BtnOK->geometry()) && f.rect().contains(f.BtnClpb->geometry());
            EXPECT_TRUE(f.grab().save(TestPicturePath(picture)));
            f.reject();
        });
        QByteArray value;
        (void)InputQueryMultiLine(services, config, "Translation mode", prompt.toUtf8(), value);
        return seen;
    };
    const TSeen shortOne = show(QStringLiteral("Old text"), QStringLiteral("input-query-short-prompt.png"));
    // 541 by 128 is the size the one-line prompt must keep.
    EXPECT_EQ(shortOne.Dialog, QSize(541, 128)) << "the designed size";
    EXPECT_EQ(shortOne.PromptHeight, shortOne.LineHeight);
    EXPECT_TRUE(shortOne.ButtonsInside);

    const TSeen longOne = show(longPrompt, QStringLiteral("input-query-long-prompt.png"));
    EXPECT_GE(longOne.PromptNeeds, 3 * longOne.LineHeight) << "the prompt takes several lines";
    EXPECT_GE(longOne.PromptHeight, longOne.PromptNeeds) << "every line of the prompt shows";
    EXPECT_EQ(longOne.Dialog.width(), 541);
    // The extra prompt lines are added on top of the designed height: a 16-pixel line and a
    // 48-pixel prompt give 128 + 48 - 16 = 160.
    EXPECT_EQ(longOne.Dialog.height(), 128 + longOne.PromptNeeds - longOne.LineHeight) << "grown by the added lines";
    EXPECT_EQ(longOne.MemoHeight, shortOne.MemoHeight) << "the text box keeps its room";
    EXPECT_TRUE(longOne.ButtonsInside);
}

} // namespace
} // namespace cvn::test
