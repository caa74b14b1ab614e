#include "shell/uInputQueryMultilLine.h"

#include "foundation/gui/UserMsgDlg.h"
#include "shell/uShellTestKit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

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
    InputQueryMultiLineOKCaption = "OK";
    InputQueryMultiLineCancelCaption = "Cancel";
    InputQueryMultiLineClpbCaption.clear();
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
        EXPECT_TRUE(InputQueryMultiLine("Translation mode", "Old text", value));
        EXPECT_EQ(value, QByteArray("New text"));
    }
    EXPECT_FALSE(copyVisible) << "an empty copy caption hides the button";
    {
        InputQueryMultiLineClpbCaption = "Copy to ClipBoard";
        TScopedScript script([&](QDialog& d) {
            auto& f = static_cast<TFormUsrInputQueryMultiLine&>(d);
            copyVisible = f.BtnClpb->isVisible();
            f.Memo->setPlainText(QStringLiteral("changed"));
            QTest::keyClick(&f, Qt::Key_Escape);
        });
        QByteArray value = "kept";
        EXPECT_FALSE(InputQueryMultiLine("Translation mode", "Old text", value));
        EXPECT_EQ(value, QByteArray("kept"));
    }
    EXPECT_TRUE(copyVisible);
    InputQueryMultiLineClpbCaption.clear();
}

} // namespace
} // namespace cvn::test
