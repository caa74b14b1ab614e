#include "shell/uInputQueryMultilLine.h"

#include "foundation/gui/UserMsgDlg.h"
#include "shell/uShellTestKit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace cvn::test {
namespace {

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
    bool copyVisible = true;
    {
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            copyVisible = f.BtnClpb->isVisible();
            EXPECT_EQ(f.StaticText->text(), QStringLiteral("Old text"));
            f.Memo->setPlainText(QStringLiteral("New text"));
            f.BtnOK->click();
        });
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
        QByteArray value = "kept";
        EXPECT_FALSE(InputQueryMultiLine(services, config, "Translation mode", "Old text", value));
        EXPECT_EQ(value, QByteArray("kept"));
    }
    EXPECT_TRUE(copyVisible);
}

TEST(InputQueryMultiLineTest, EnterInTheTextConfirmsAndCtrlEnterBreaksTheLine)
{
    TCvnServices services;
    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLineOKCaption = "OK";
    config.InputQueryMultiLineCancelCaption = "Cancel";
    config.InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
    struct TCase
    {
        const char* Name;
        std::function<void(TFormUsrInputQueryMultiLine&)> Keys;
        bool Confirmed;
        QByteArray Value;
    };
    const TCase cases[] = {
        {"Enter in the text", [](TFormUsrInputQueryMultiLine& f) { QTest::keyClick(f.Memo, Qt::Key_Return); }, true,
         "Old text"},
        {"keypad Enter in the text",
         [](TFormUsrInputQueryMultiLine& f) { QTest::keyClick(f.Memo, Qt::Key_Enter, Qt::KeypadModifier); }, true,
         "Old text"},
        {"Ctrl+Enter, then Enter",
         [](TFormUsrInputQueryMultiLine& f) {
             f.Memo->moveCursor(QTextCursor::End);
             QTest::keyClick(f.Memo, Qt::Key_Return, Qt::ControlModifier);
             EXPECT_TRUE(f.isVisible()) << "Ctrl+Enter does not close";
             QTest::keyClicks(f.Memo, QStringLiteral("more"));
             QTest::keyClick(f.Memo, Qt::Key_Return);
         },
         true, "Old text\nmore"},
        {"Enter on the focused Cancel button",
         [](TFormUsrInputQueryMultiLine& f) {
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
            if (f.isVisible())
                f.reject();
        });
        QByteArray value = "kept";
        EXPECT_EQ(InputQueryMultiLine(services, config, "Translation mode", "Old text", value), c.Confirmed);
        EXPECT_EQ(value, c.Value);
    }
}

} // namespace
} // namespace cvn::test
