/*
 * Tests the program's message, input, task and file dialogs by running the real dialogs under a
 * script and by answering them through a hook without showing them. A script installed with
 * TScopedDialogScript receives each dialog as it is shown, inspects its child widgets by object
 * name and ends it by clicking a button, pressing Esc, closing or rejecting it.
 * TScopedMsgBoxAnswers instead queues answers and records each request, so tests can check text,
 * style and help context without any window. Layout tests measure geometry at 96 and at 144 dpi
 * with TScopedDpi. Global hooks such as the help handler, the Windows major version and the
 * message box presenter are set within a test and put back before it ends.
 */
#include "foundation/gui/UserMsgDlg.h"

#include "foundation/uDpi.h"
#include "foundation/uOSInfo.h"
#include "support/uTempMachine.h"
#include "support/uTestGui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace cvn;
using enum TUsrMsgDlgBtn;
using cvn::test::TTempMachine;

namespace {

/// Drives the real dialogs for the life of the object.
class TScopedDialogScript
{
public:
    // SetDialogScript returns the script it replaces; keeping it here and reinstalling it in the
    // destructor lets scopes nest, and the innermost script is the one that runs.
    explicit TScopedDialogScript(TDialogScript script) : m_previous(SetDialogScript(std::move(script))) {}
    ~TScopedDialogScript() { SetDialogScript(std::move(m_previous)); }
    // Copying is deleted so the previous script is reinstalled exactly once, by the one object
    // that took it.
    TScopedDialogScript(const TScopedDialogScript&) = delete;
    TScopedDialogScript& operator=(const TScopedDialogScript&) = delete;

private:
    // The script that was installed before this object's, handed back to SetDialogScript on
    // destruction.
    TDialogScript m_previous;
};

using cvn::test::TScopedDpi;

// Looks a button up by object name; Qt's findChild returns nullptr when no button has that name,
// so callers that click the result depend on the name being present.
QPushButton* Btn(QDialog& d, const char* name)
{
    return d.findChild<QPushButton*>(QLatin1String(name));
}

// Takes any QWidget, so it serves both dialogs owned through pointers and the QDialog passed to a
// script.
QLabel* Label(QWidget& d, const char* name)
{
    return d.findChild<QLabel*>(QLatin1String(name));
}

// A one-sentence message used wherever only the buttons, layout or answers are under test.
const QString kShortText = QStringLiteral("Delete the selected entries?");

} // namespace

// The default button depends on the set: Yes for Yes/No/Cancel, Retry for Abort/Retry/Ignore, and
// none for All/NoToAll/Cancel. Button() returns null for a kind that is not in the set.
TEST(UserMsgDlgTest, DefaultAndCancelButtons)
{
    auto yesNoCancel = CreateMessageDialogUsrW(kShortText, mtUsrConfirmation, {mbuYes, mbuNo, mbuCancel});
    EXPECT_EQ(yesNoCancel->DefaultButton(), mbuYes);
    EXPECT_TRUE(yesNoCancel->Button(mbuYes)->isDefault());
    EXPECT_EQ(yesNoCancel->Button(mbuYes)->objectName(), QStringLiteral("BtnB"));
    EXPECT_EQ(yesNoCancel->Button(mbuCancel)->objectName(), QStringLiteral("BtnL"));
    EXPECT_EQ(yesNoCancel->Button(mbuOK), nullptr);
    EXPECT_EQ(yesNoCancel->windowTitle(), QStringLiteral("Corvenna"));

    auto all = CreateMessageDialogUsrW(kShortText, mtUsrWarning, {mbuAll, mbuNoToAll, mbuCancel});
    EXPECT_EQ(all->DefaultButton(), mbuNone);
    auto ari = CreateMessageDialogUsrW(kShortText, mtUsrError, {mbuAbort, mbuRetry, mbuIgnore});
    EXPECT_EQ(ari->DefaultButton(), mbuRetry);
    auto ok = CreateMessageDialogUsrW(kShortText, mtUsrInformation, {mbuOK});
}

// Esc ends the dialog as its cancel button does; the title bar's close button gives Cancel when the
// dialog has it, else the toolkit's cancel result 2 (mbuNo), never OK.
TEST(UserMsgDlgTest, EscapeAndCloseGiveTheCancelButton)
{
    // One Esc-or-close case: the button set, which way the dialog is ended, and the value
    // MessageDlgUsrW must return.
    struct TCase
    {
        TUsrMsgDlgBtns buttons;
        bool closeButton; ///< the title bar's button, else Esc
        int expected;
    };
    // The OK/Ignore/Help rows show the same dialog ending differently: Esc gives the same result
    // as with OK alone, while the close button gives 2.
    const TCase cases[] = {
        {{mbuYes, mbuNo, mbuCancel}, false, 11},
        {{mbuYes, mbuNo, mbuCancel}, true, 11}, // was 2 (No) before
        {{mbuYes, mbuNo}, true, 2},
        {{mbuOK}, false, 3},
        {{mbuOK}, true, 2},
        {{mbuAbort, mbuRetry, mbuIgnore}, true, 2},
        {{mbuOK, mbuIgnore, mbuHelp}, false, 3}, // the found-entry limit: Esc stops the scan
        {{mbuOK, mbuIgnore, mbuHelp}, true, 2},  // its close button lets it go on
    };
    // A fresh script is installed for each case and removed at the end of the iteration, so each
    // dialog sees only its own case; the lambda captures c by reference, which is valid because
    // the dialog runs inside the iteration.
    for (const TCase& c : cases) {
        TScopedDialogScript script([&](QDialog& d) {
            if (c.closeButton)
                d.close();
            else
                QTest::keyClick(&d, Qt::Key_Escape);
        });
        // The set's Word and the way of ending are streamed into the failure message so a failing
        // row can be told apart.
        EXPECT_EQ(MessageDlgUsrW(kShortText, mtUsrConfirmation, c.buttons, 0), c.expected)
            << c.buttons.Word() << (c.closeButton ? " close" : " esc");
    }
    // Without a cancel button Esc does nothing; a button still ends the dialog.
    TScopedDialogScript script([](QDialog& d) {
        // With Abort/Retry/Ignore there is no cancel button, so Esc must leave the dialog visible;
        // the script then ends it with BtnH, which yields mbuIgnore.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        Btn(d, "BtnH")->click();
    });
    EXPECT_EQ(MessageDlgUsrW(kShortText, mtUsrError, {mbuAbort, mbuRetry, mbuIgnore}, 0), int(mbuIgnore));
}

// No dialog is shown: the queued answer mbuNo is returned and the call is recorded as a request.
TEST(UserMsgDlgTest, AnswersThroughTheHook)
{
    TScopedMsgBoxAnswers answers{int(mbuNo)};
    EXPECT_EQ(MessageDlgUsrW(kShortText, mtUsrConfirmation, {mbuYes, mbuNo}, 1300), int(mbuNo));
    ASSERT_EQ(answers.Requests().size(), 1u);
    const TMsgBoxRequest& r = answers.Requests()[0];
    EXPECT_EQ(r.Kind, TMsgBoxKind::mkMessageDialog);
    EXPECT_EQ(r.Text, kShortText);
    // The request's Style is the Word of the button set, and the help context 1300 is passed
    // through unchanged.
    EXPECT_EQ(r.Style, TUsrMsgDlgBtns({mbuYes, mbuNo}).Word());
    EXPECT_EQ(r.HelpContext, 1300u);
    EXPECT_EQ(r.DialogType, mtUsrConfirmation);
}

// Buttons of one dialog share a width, sit 10 pixels apart and form a row centred in the dialog.
TEST(UserMsgDlgTest, ButtonsAreEqualAndCentred)
{
    auto d = CreateMessageDialogUsrW(kShortText, mtUsrWarning, {mbuAll, mbuNoToAll, mbuCancel});
    QPushButton* a = d->Button(mbuAll);
    QPushButton* n = d->Button(mbuNoToAll);
    QPushButton* c = d->Button(mbuCancel);
    EXPECT_EQ(a->width(), n->width());
    EXPECT_EQ(n->width(), c->width());
    EXPECT_GE(a->width(), 50);
    EXPECT_GE(a->height(), 25);
    EXPECT_EQ(n->x(), a->x() + a->width() + 10);
    EXPECT_EQ(c->x(), n->x() + n->width() + 10);
    // Example: with buttons 75 wide, the row is 75 + 10 + 75 + 10 + 75 = 245; in a dialog 300 wide
    // the first button's x is (300 - 245) / 2 = 27, using integer division.
    const int row = c->x() + c->width() - a->x();
    EXPECT_EQ(a->x(), (d->width() - row) / 2);
    // The button row starts 10 pixels below the message label's bottom edge.
    EXPECT_EQ(a->y(), Label(*d, "Message")->y() + Label(*d, "Message")->height() + 10);
    // The order of the buttons is the order of their ordinals.
    EXPECT_LT(a->x(), n->x());
}

TEST(UserMsgDlgTest, LongTextWrapsAtAQuarterOfTheScreen)
{
    // The wrap width is a quarter of the primary screen's full width, not of its available area.
    const int quarter = QGuiApplication::primaryScreen()->geometry().width() / 4;
    auto shortDlg = CreateMessageDialogUsrW(kShortText, mtUsrInformation, {mbuOK});
    QString longText;
    // Forty words, "word0 " to "word39 ", give text too long for one line at a quarter of the
    // screen.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    auto longDlg = CreateMessageDialogUsrW(longText, mtUsrInformation, {mbuOK});
    EXPECT_LE(Label(*longDlg, "Message")->width(), quarter);
    // Wrapping shows up as a label more than one and a half times as high as the one-line label.
    EXPECT_GT(Label(*longDlg, "Message")->height(), 3 * Label(*shortDlg, "Message")->height() / 2);
    EXPECT_GT(longDlg->height(), shortDlg->height());
    // The dialog's height is the label's height plus fixed 96-dpi amounts; the 8, 10 and 25 match
    // the top margin, the gap above the buttons and the buttons' minimum height asserted
    // elsewhere.
    EXPECT_EQ(longDlg->height(), Label(*longDlg, "Message")->height() + 8 + 10 + 25 + 8 + 8);
}

TEST(UserMsgDlgTest, AWordWiderThanTheWrapWidthLeavesNoEmptyBand)
{
    // A long path widens the label past a quarter of the screen; the other words then wrap at the
    // wider label, and the label is as high as they need there.
    const int quarter = QGuiApplication::primaryScreen()->geometry().width() / 4;
    // Thirty short words come before the path so there is text to wrap on both sides of it.
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    QString path = QStringLiteral("C:\\");
    // The path grows one folder at a time until its advance in the application font is at least
    // twice the quarter-screen wrap width, so it cannot fit there unbroken.
    while (QFontMetrics(QApplication::font()).horizontalAdvance(path) < 2 * quarter)
        path += QStringLiteral("LongFolderName\\");
    text += path + QStringLiteral(" and then some more words to wrap after it");
    auto d = CreateMessageDialogUsrW(text, mtUsrInformation, {mbuOK});
    QLabel* label = Label(*d, "Message");
    ASSERT_GT(label->width(), quarter);
    // A height of 1 << 20 leaves room for any number of lines, so the rectangle returned is the
    // height the text needs when wrapped at the label's actual width.
    const QRect need =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, text);
    // The label is exactly 10 pixels higher than its wrapped text, so no empty band remains below
    // the words.
    EXPECT_EQ(label->height(), need.height() + 10);
}

// The help handler is a global; the test sets it and MsgDlgUsrHelpCloses and resets both at the
// end so later tests see the defaults.
TEST(UserMsgDlgTest, HelpButton)
{
    std::vector<std::uint32_t> shown;
    MsgDlgUsrHelpHandler = [&](std::uint32_t context) { shown.push_back(context); };
    {
        // BtnM invokes help; by default the dialog stays open, and BtnD then ends it with OK.
        TScopedDialogScript script([](QDialog& d) {
            Btn(d, "BtnM")->click();
            EXPECT_TRUE(d.isVisible()) << "Help leaves the dialog open";
            Btn(d, "BtnD")->click();
        });
        EXPECT_EQ(MessageDlgUsrW(kShortText, mtUsrInformation, {mbuOK, mbuHelp}, 1300), int(mbuOK));
    }
    EXPECT_EQ(shown, std::vector<std::uint32_t>{1300});
    // With MsgDlgUsrHelpCloses set, the help button ends the dialog and its result is mbuHelp.
    MsgDlgUsrHelpCloses = true;
    {
        TScopedDialogScript script([](QDialog& d) { Btn(d, "BtnM")->click(); });
        EXPECT_EQ(MessageDlgUsrW(kShortText, mtUsrInformation, {mbuOK, mbuHelp}, 0), int(mbuHelp));
    }
    // The second call passes help context 0, and the handler is not called for it, so only 1300
    // was recorded.
    EXPECT_EQ(shown.size(), 1u) << "no help context: no topic";
    MsgDlgUsrHelpCloses = false;
    MsgDlgUsrHelpHandler = {};
}

// At 144 dpi every margin, gap and minimum size is one and a half times its 96-dpi value.
TEST(UserMsgDlgTest, ScalesAt144Dpi)
{
    // Built at the default dpi, which the test expects to be 96.
    auto at96 = CreateMessageDialogUsrW(QStringLiteral("OK?"), mtUsrWarning, {mbuOK});
    std::unique_ptr<TMessageFormUsr> at144;
    {
        // The dpi is 144 only inside this block; the dialog built here keeps 144 as its CurrentDpi
        // after the scope ends.
        TScopedDpi dpi(144);
        at144 = CreateMessageDialogUsrW(QStringLiteral("OK?"), mtUsrWarning, {mbuOK});
    }
    EXPECT_EQ(at96->CurrentDpi(), 96u);
    EXPECT_EQ(at144->CurrentDpi(), 144u);
    // The image sits at the 8-pixel margin and is 32 square at 96 dpi; at 144 dpi both become 12
    // and 48.
    EXPECT_EQ(Label(*at96, "Image")->geometry(), QRect(8, 8, 32, 32));
    EXPECT_EQ(Label(*at144, "Image")->geometry(), QRect(12, 12, 48, 48));
    EXPECT_EQ(Label(*at96, "Message")->x(), 8 + 32 + 10);
    // The label starts after margin, image and gap: 8 + 32 + 10 = 50 at 96 dpi and 12 + 48 + 15 =
    // 75 at 144 dpi.
    EXPECT_EQ(Label(*at144, "Message")->x(), 12 + 48 + 15);
    EXPECT_EQ(Label(*at144, "Message")->y(), 12);
    QPushButton* b = at144->Button(mbuOK);
    // The button's minimum size scales too; the test only requires it to be at least 75 by 38.
    EXPECT_GE(b->width(), 75);
    EXPECT_GE(b->height(), 38);
    EXPECT_EQ(b->y(), Label(*at144, "Message")->y() + Label(*at144, "Message")->height() + 15);
    // The content height is whichever is taller, the label or the 48-pixel image, since a one-line
    // label can be shorter than the image.
    const int h = std::max(Label(*at144, "Message")->height(), 48);
    // ScaleDpi(144, v) gives the 144-dpi value of a 96-dpi length v, e.g. 8 becomes 12.
    const auto S = [](int v) { return ScaleDpi(144, v); };
    EXPECT_EQ(at144->height(), h + S(8) + S(10) + S(25) + S(8) + S(8));

    // A dpi change lays the dialog out again at the new dpi.
    {
        TScopedDpi dpi(144);
        // RescaleForDpi lays an existing dialog out again at the current dpi; after it the 96-dpi
        // dialog must match one built at 144 in label position and size.
        at96->RescaleForDpi();
    }
    EXPECT_EQ(Label(*at96, "Message")->x(), Label(*at144, "Message")->x());
    EXPECT_EQ(at96->size(), at144->size());
}

// The check box sits under the text; its state is written back when the dialog is shown, and read
// from and written to when answered through the hook.
TEST(UserMsgDlgTest, CheckBoxUnderTheText)
{
    bool state = false;
    {
        TScopedDialogScript script([](QDialog& d) {
            auto* box = d.findChild<QCheckBox*>(QStringLiteral("CheckBox"));
            auto* label = d.findChild<QLabel*>(QStringLiteral("Message"));
            ASSERT_TRUE(box && label);
            EXPECT_EQ(box->x(), label->x());
            // The box is left-aligned with the label, 10 pixels below it, stretches to 8 pixels
            // from the dialog's right edge, and the buttons follow 10 pixels below it.
            EXPECT_EQ(box->y(), label->y() + label->height() + 10);
            EXPECT_EQ(box->width(), d.width() - box->x() - 8);
            EXPECT_EQ(Btn(d, "BtnD")->y(), box->y() + box->height() + 10);
            EXPECT_FALSE(box->isChecked());
            // The box starts unchecked because state was false; clicking it before OK must make
            // the call set state to true.
            box->click();
            Btn(d, "BtnD")->click();
        });
        EXPECT_EQ(MessageDlgUsrCheckBoxW(kShortText, QStringLiteral("Do not ask again"), mtUsrConfirmation, {mbuOK}, 0,
                                         state),
                  int(mbuOK));
    }
    EXPECT_TRUE(state);
    // The hooked answer carries its own check box state, which replaces the caller's value.
    TMsgBoxAnswer answer{int(mbuOK)};
    answer.CheckBoxState = false;
    TScopedMsgBoxAnswers answers{answer};
    EXPECT_EQ(MessageDlgUsrCheckBoxW(kShortText, QStringLiteral("x"), mtUsrConfirmation, {mbuOK}, 0, state),
              int(mbuOK));
    EXPECT_FALSE(state);
    EXPECT_EQ(answers.Requests()[0].CheckBoxCaption, QStringLiteral("x"));
    // The request records the caption and the state the caller passed in, which is true from the
    // first half of the test.
    EXPECT_TRUE(answers.Requests()[0].CheckBoxState);
}

// The edit starts with the value; a cancelled box leaves the value as it was.
TEST(UserMsgDlgTest, InputQueryStartsWithTheValue)
{
    // Closing the box after editing the text must leave value as it was.
    QString value = QStringLiteral("old name");
    {
        TScopedDialogScript script([](QDialog& d) {
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("Edit1"));
            ASSERT_TRUE(edit);
            EXPECT_EQ(edit->text(), QStringLiteral("old name"));
            EXPECT_EQ(edit->selectedText(), QStringLiteral("old name"));
            edit->setText(QStringLiteral("new name"));
            d.close();
        });
        EXPECT_FALSE(InputQueryUsrW(QStringLiteral("Rename"), QStringLiteral("&Name:"), QStringLiteral("OK"),
                                    QStringLiteral("Cancel"), value));
    }
    EXPECT_EQ(value, QStringLiteral("old name"));
    {
        TScopedDialogScript script([](QDialog& d) {
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("Edit1"));
            // The initial text is selected, so Delete clears it and insert types the new value
            // into an empty edit.
            QTest::keyClick(edit, Qt::Key_Delete); // the value is selected: typing replaces it
            edit->insert(QStringLiteral("ünïcode"));
            // Btn1 accepts the box, so the call returns true and value receives the non-ASCII text
            // as typed.
            Btn(d, "Btn1")->click();
        });
        EXPECT_TRUE(InputQueryUsrW(QStringLiteral("Rename"), QStringLiteral("Name:"), QStringLiteral("OK"),
                                   QStringLiteral("Cancel"), value));
    }
    EXPECT_EQ(value, QStringLiteral("ünïcode"));
    // The hooked answer carries a value, but because it is Cancel the caller's byte array keeps
    // its contents.
    TScopedMsgBoxAnswers answers{TMsgBoxAnswer(int(mbuCancel), QStringLiteral("x"))};
    QByteArray utf8 = "kept";
    EXPECT_FALSE(InputQueryUsr("t", "p", "OK", "Cancel", utf8));
    EXPECT_EQ(utf8, QByteArray("kept"));
    // The byte-array overload passes its value on as a QString, so the request shows "kept".
    EXPECT_EQ(answers.Requests()[0].Value, QStringLiteral("kept"));
}

// The form is built directly, without a script, so its layout can be measured at both dpi values.
TEST(UserMsgDlgTest, InputQueryLayout)
{
    for (std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        const auto S = [dpi](int v) { return ScaleDpi(dpi, v); };
        TUsrInputQueryForm form("Title", "A prompt", "OK", "Cancel", "value");
        EXPECT_EQ(form.Label1()->pos(), QPoint(S(8), S(8)));
        EXPECT_GE(form.width(), S(300));
        EXPECT_EQ(form.Edit1()->x(), S(8));
        EXPECT_EQ(form.Edit1()->width(), form.width() - 2 * S(8));
        EXPECT_EQ(form.Btn2()->x(), form.Btn1()->x() + form.Btn1()->width() + S(4));
        EXPECT_EQ(form.Btn1()->y(), form.Edit1()->y() + form.Edit1()->height() + S(10));
        EXPECT_EQ(form.height(), form.Btn2()->y() + form.Btn2()->height() + S(10));
        // Equal minimum and maximum heights mean the form can be resized only in width.
        EXPECT_EQ(form.minimumHeight(), form.maximumHeight()) << "the height is fixed";
        form.show();
        // After the form is shown and widened by 200 pixels, the edit must still span the width
        // less the two margins.
        form.resize(form.width() + 200, form.height());
        EXPECT_EQ(form.Edit1()->width(), form.width() - 2 * S(8)) << "the edit follows the width";
    }
    // A prompt wider than the box widens it.
    TUsrInputQueryForm wide("T", QByteArray(120, 'W'), "OK", "Cancel", "");
    EXPECT_GE(wide.width(), 2 * wide.Label1()->x() + wide.Label1()->width());
}

TEST(UserMsgDlgTest, TaskDialog)
{
    // WinMajorVersion is a global that picks the task dialog or its message box fallback; it is
    // set to 10 here and put back at the end of the test.
    const DWORD oldMajor = WinMajorVersion;
    WinMajorVersion = 10;
    {
        TScopedDialogScript script([](QDialog& d) {
            QStringList names;
            QList<QPushButton*> buttons = d.findChildren<QPushButton*>();
            // Buttons are sorted by x so the names compare in left-to-right order regardless of
            // child order.
            std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
            for (QPushButton* b : buttons)
                names << b->objectName();
            EXPECT_EQ(names,
                      QStringList({QStringLiteral("BtnYes"), QStringLiteral("BtnNo"), QStringLiteral("BtnCancel")}));
            EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("Image")));
            Btn(d, "BtnNo")->click();
        });
        EXPECT_EQ(TaskDialogUsrW(0, QStringLiteral("Corvenna"), QStringLiteral("Restart now?"),
                                 QStringLiteral("The hives were replaced."),
                                 TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON, TD_WARNING_ICON),
                  IDNO);
    }
    {
        TScopedDialogScript script([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
        // Esc on a task dialog with a Cancel button returns IDCANCEL.
        EXPECT_EQ(
            TaskDialogUsrW(0, QString(), QStringLiteral("i"), QString(), TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON, 0),
            IDCANCEL);
    }
    // Before Windows 6.0 a message box stands in.
    WinMajorVersion = 5;
    {
        TScopedMsgBoxAnswers answers{IDYES};
        EXPECT_EQ(TaskDialogUsrW(3, QStringLiteral("Title"), QStringLiteral("Instruction"), QStringLiteral("Content"),
                                 TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, TD_WARNING_ICON),
                  IDYES);
        EXPECT_EQ(TaskDialogUsrW(3, QStringLiteral("Title"), QStringLiteral("Instruction"), QString(),
                                 TDCBF_RETRY_BUTTON | TDCBF_CANCEL_BUTTON, TD_SHIELD_ICON),
                  IDCANCEL);
        ASSERT_EQ(answers.Requests().size(), 2u);
        EXPECT_EQ(answers.Requests()[0].Kind, TMsgBoxKind::mkMessageBox);
        // The fallback's text is the content, a blank line, then the instruction; with empty
        // content it is the instruction alone.
        EXPECT_EQ(answers.Requests()[0].Text, QStringLiteral("Content\r\n\r\nInstruction"));
        EXPECT_EQ(answers.Requests()[0].Style, MB_YESNO | MB_ICONWARNING);
        EXPECT_EQ(answers.Requests()[1].Text, QStringLiteral("Instruction"));
        // Retry/Cancel becomes MB_RETRYCANCEL, and the shield icon is shown as MB_ICONINFORMATION.
        EXPECT_EQ(answers.Requests()[1].Style, MB_RETRYCANCEL | MB_ICONINFORMATION);
    }
    WinMajorVersion = oldMajor;
}

TEST(UserMsgDlgTest, OpenAndSaveDialogs)
{
    TTempMachine m;
    // The temporary machine holds one .reg file under C:\backups for the open dialog to select.
    m.File(QStringLiteral("backups/2024_01_02_101010.reg"), "REGEDIT4\r\n").Open();
    QString name = QStringLiteral("C:\\backups\\untitled.reg");
    {
        TScopedDialogScript script([](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            // The filter string "name|pattern" is turned into Qt's "name (pattern)" form.
            EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("Registry files (*.reg)")});
            dialog.reject();
        });
        EXPECT_FALSE(OpenSaveFileDialogW(0, QStringLiteral("reg"), QStringLiteral("Registry files|*.reg"),
                                         QStringLiteral("C:\\backups"), QStringLiteral("Open"), name, OFN_FILEMUSTEXIST,
                                         true));
    }
    // A rejected dialog returns false and leaves name untouched.
    EXPECT_EQ(name, QStringLiteral("C:\\backups\\untitled.reg")) << "cancelled: unchanged";
    {
        TScopedDialogScript script([&m](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            // Two name|pattern pairs give two name filters.
            EXPECT_EQ(dialog.nameFilters().size(), 2);
            // The file is selected by its host path; the call must hand back the Windows path
            // under C:.
            dialog.selectFile(m.HostPath(QStringLiteral("drive_c/backups/2024_01_02_101010.reg")));
            static_cast<QDialog&>(dialog).accept();
        });
        EXPECT_TRUE(OpenSaveFileDialogW(0, QString(), QStringLiteral("Registry files|*.reg;*.txt|All files|*.*"),
                                        QStringLiteral("C:\\backups"), QStringLiteral("Open"), name, OFN_FILEMUSTEXIST,
                                        true));
    }
    EXPECT_EQ(name, QStringLiteral("C:\\backups\\2024_01_02_101010.reg"));
    // Two answers are queued: an IDOK carrying a path, then 0, which makes the second call return
    // false and leave name as set by the first.
    TScopedMsgBoxAnswers answers{TMsgBoxAnswer(IDOK, QStringLiteral("C:\\x.reg")), 0};
    EXPECT_TRUE(OpenSaveFileDialogW(0, QString(), QString(), QString(), QString(), name, 0, false));
    EXPECT_EQ(name, QStringLiteral("C:\\x.reg"));
    EXPECT_FALSE(OpenSaveFileDialogW(0, QString(), QString(), QString(), QString(), name, 0, false));
    EXPECT_EQ(name, QStringLiteral("C:\\x.reg"));
    // The request records that the first call was not an open dialog, matching its last argument
    // false.
    EXPECT_FALSE(answers.Requests()[0].OpenDialog);
}

// The foundation's message boxes appear as message dialogs once the presenter is installed.
TEST(UserMsgDlgTest, MessageBoxesThroughThePresenter)
{
    // After InstallMsgBoxPresenter, MsgBoxW and MsgBoxIndirectW show message dialogs that the
    // script can drive.
    InstallMsgBoxPresenter();
    {
        TScopedDialogScript script([](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Caption"));
            // BtnC is the second button of Yes/No, so MB_DEFBUTTON2 must make it the default;
            // clicking it gives IDNO.
            EXPECT_TRUE(Btn(d, "BtnC")->isDefault()) << "MB_DEFBUTTON2 makes No the default";
            Btn(d, "BtnC")->click();
        });
        EXPECT_EQ(
            MsgBoxW(0, QStringLiteral("Text"), QStringLiteral("Caption"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDNO);
    }
    {
        int helped = 0;
        TScopedDialogScript script([](QDialog& d) {
            Btn(d, "BtnM")->click();
            EXPECT_TRUE(d.isVisible());
            d.close();
        });
        // The help callback receives the context id 77 given to MsgBoxIndirectW; closing the
        // dialog afterwards returns IDCANCEL.
        EXPECT_EQ(MsgBoxIndirectW(0, QStringLiteral("T"), QStringLiteral("C"), MB_OKCANCEL | MB_HELP, 77,
                                  [&](const THelpInfo& info) { helped = int(info.HelpContextId); }),
                  IDCANCEL);
        EXPECT_EQ(helped, 77);
    }
    {
        // For MB_CANCELTRYCONTINUE, clicking BtnH returns IDCONTINUE.
        TScopedDialogScript script([](QDialog& d) { Btn(d, "BtnH")->click(); });
        EXPECT_EQ(MsgBoxW(0, QStringLiteral("T"), QStringLiteral("C"), MB_CANCELTRYCONTINUE), IDCONTINUE);
    }
    // Installing an empty presenter removes the one installed above so other tests see the default
    // message box.
    SetMsgBoxPresenter({});
}

// Every dialog can be pictured without a display.
TEST(UserMsgDlgTest, EveryDialogCanBeGrabbed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // When CVN_DIALOG_PICTURES is set the pictures are written there and kept; otherwise they go
    // to the temporary directory, which is removed at the end of the test.
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES"); // to look at them
    const QString folder = keep.isEmpty() ? dir.path() : keep;
    QDir().mkpath(folder);
    QStringList written;
    // The inner lambda copies name because it runs after grab has returned; folder and written are
    // captured by reference and outlive every script.
    auto grab = [&](const QString& name) {
        return [&, name](QDialog& d) {
            const QPixmap picture = d.grab();
            const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
            EXPECT_TRUE(picture.save(path)) << name.toStdString();
            EXPECT_FALSE(picture.isNull());
            EXPECT_GT(QFileInfo(path).size(), 0) << name.toStdString();
            written << name;
            // Rejecting ends each dialog once it is pictured; the calls' results are not checked.
            d.reject();
        };
    };
    {
        TScopedDialogScript s(grab(QStringLiteral("message")));
        MessageDlgUsrW(QStringLiteral("The registry contains 42 invalid entries. Do you want to fix them now? An undo "
                                      "file is written first."),
                       mtUsrConfirmation, {mbuYes, mbuNo, mbuCancel, mbuHelp}, 0);
    }
    {
        // A failure list whose long key paths widen the box past a quarter of the screen.
        TScopedDialogScript s(grab(QStringLiteral("message-long-lines")));
        QString text = QStringLiteral("Some items could not be written back:\n");
        for (int i = 0; i < 5; ++i)
            text +=
                QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{4C7B2E91-5A3D-4F8E-B6C1-0D2E3F4A5B6%1}"
                               "\\InprocServer32 | ThreadingModel: error 5 (Access is denied.)\n")
                    .arg(i);
        text += QStringLiteral("... and 23 more");
        MessageDlgUsrW(text, mtUsrWarning, {mbuOK}, 0);
    }
    {
        TScopedDialogScript s(grab(QStringLiteral("checkbox")));
        bool state = true;
        MessageDlgUsrCheckBoxW(QStringLiteral("Create a restore point before fixing?"),
                               QStringLiteral("Do not ask again"), mtUsrWarning, {mbuOK, mbuCancel}, 0, state);
    }
    {
        TScopedDialogScript s(grab(QStringLiteral("input")));
        QString value = QStringLiteral("Software\\Corvenna");
        InputQueryUsrW(QStringLiteral("Add exclusion"), QStringLiteral("&Key path:"), QStringLiteral("OK"),
                       QStringLiteral("Cancel"), value);
    }
    {
        const DWORD oldMajor = WinMajorVersion;
        WinMajorVersion = 10;
        TScopedDialogScript s(grab(QStringLiteral("task")));
        TaskDialogUsrW(0, QStringLiteral("Corvenna"), QStringLiteral("Restart the program as administrator?"),
                       QStringLiteral("Some keys can only be fixed with administrator rights."),
                       TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, TD_SHIELD_ICON);
        WinMajorVersion = oldMajor;
    }
    {
        InstallMsgBoxPresenter();
        TScopedDialogScript s(grab(QStringLiteral("messagebox")));
        MsgBoxW(0, QStringLiteral("Cannot create file: \"C:\\dump.txt\""), QStringLiteral("PelloryHandler"),
                MB_OK | MB_ICONERROR);
        SetMsgBoxPresenter({});
    }
    {
        TTempMachine m;
        m.Open();
        TScopedDialogScript s(grab(QStringLiteral("filedialog")));
        QString name;
        OpenSaveFileDialogW(0, QStringLiteral("reg"), QStringLiteral("Registry files|*.reg"), QStringLiteral("C:\\"),
                            QStringLiteral("Save undo file"), name, OFN_OVERWRITEPROMPT, false);
    }
    // Seven dialogs are pictured, one per block, so each script must have run exactly once.
    EXPECT_EQ(written.size(), 7);
}

namespace {

/// The lines the label shows, as its text wraps at its own width.
QStringList ShownLines(QLabel& label)
{
    // The label's contents rectangle is used for the width, so margins inside the label do not
    // count toward a line.
    return test::WrappedLines(label.text(), label.font(), label.contentsRect().width());
}

} // namespace

// A drive and the name after it stay on one line, at 96 and at 144 dpi, wherever the wrap falls: the
// words before the path are lengthened one letter after the other, so that each place of the line's end
// comes by. The text shown is the text given.
TEST(UserMsgDlgTest, ADriveIsNeverSplitFromTheNameAfterIt)
{
    // Paths with a backslash, inside quotes, and with a forward slash, each beginning with a
    // drive.
    const QStringList paths = {QStringLiteral("C:\\Backups"), QStringLiteral("\"C:\\users\\root\\Temp\\debug.txt\""),
                               QStringLiteral("Z:/tmp/b")};
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        for (const QString& path : paths) {
            // Sixty extra letters before the path move the wrap point one character at a time, so
            // every split position near the drive is tried.
            for (int extra = 0; extra < 60; ++extra) {
                const QString text = QStringLiteral("The folder is no whole Windows path: a backup folder is named "
                                                    "with its drive and that drive's root, such as ") +
                                     QString(extra, QLatin1Char('w')) + QLatin1Char(' ') + path +
                                     QStringLiteral(" or another one.");
                auto d = CreateMessageDialogUsrW(text, mtUsrWarning, {mbuOK});
                QLabel* label = Label(*d, "Message");
                ASSERT_NE(label, nullptr);
                // U+2060 (word joiner) and U+200B (zero-width space) are the only characters the
                // dialog may add; removing them must give back the exact text.
                EXPECT_EQ(QString(label->text()).remove(QChar(0x2060)).remove(QChar(0x200B)),
                          text); // break points only
                const QStringList lines = ShownLines(*label);
                ASSERT_GT(lines.size(), 1) << "the text wraps at " << dpi << " dpi";
                // A line that ends with a colon followed by one that starts with a slash or
                // backslash would mean the drive was split from its path.
                for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                    QString end = lines[i].trimmed();
                    end.remove(QChar(0x2060));
                    const QString next = lines[i + 1].trimmed();
                    EXPECT_FALSE(end.endsWith(QLatin1Char(':')) &&
                                 (next.startsWith(QLatin1Char('\\')) || next.startsWith(QLatin1Char('/'))))
                        << dpi << " dpi, " << extra << " letters more: \"" << lines[i].toStdString() << "\" / \""
                        << lines[i + 1].toStdString() << "\"";
                }
            }
        }
    }
}

// A name of 300 characters (a refused folder) keeps the box on the screen at 96 and 144 dpi: the name
// is broken across lines, whole, with the drive and the name after it on one line; every line fits
// the label and the label is as high as its lines. Shown through the box's presenter as the pages
// show it, and pictured (CVN_DIALOG_PICTURES) to be looked at.
TEST(UserMsgDlgTest, ABoxWithAVeryLongNameStaysOnTheScreen)
{
    // A 300-character name after the drive, too long for one line at either dpi.
    const QString name = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));
    const QString text = QStringLiteral("Cannot write into the folder \"") + name +
                         QStringLiteral("\". The folder was not made: its name is longer than 255 characters.");
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES");
    InstallMsgBoxPresenter();
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        // The available geometry excludes areas the system reserves, which is the space the box
        // must fit in.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        int shown = 0;
        TScopedDialogScript s([&](QDialog& d) {
            ++shown;
            // Showing and processing events lets the window system assign the frame geometry
            // measured below.
            d.show();
            QApplication::processEvents();
            EXPECT_LE(d.frameGeometry().width(), area.width());
            EXPECT_LE(d.frameGeometry().height(), area.height());
            EXPECT_TRUE(area.contains(d.frameGeometry())) << "the box starts off the screen";
            QLabel* label = Label(d, "Message");
            ASSERT_NE(label, nullptr);
            QString whole = label->text();
            whole.remove(QChar(0x200B)).remove(QChar(0x2060));
            EXPECT_EQ(whole, text) << "nothing is left out while the box fits the screen";
            const QStringList lines = ShownLines(*label);
            EXPECT_GE(lines.size(), 3);
            const QFontMetrics fm(label->font());
            for (const QString& line : lines)
                EXPECT_LE(fm.horizontalAdvance(line.trimmed()), label->contentsRect().width()) << line.toStdString();
            // The label must be at least as high as its wrapped lines at the font's line spacing.
            EXPECT_GE(label->height(), int(lines.size()) * fm.lineSpacing());
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
                // The drive stays with the name when a word joiner sits between "C:" and the
                // backslash.
                return l.contains(QStringLiteral("\"C:") + QChar(0x2060) + QStringLiteral("\\x"));
            })) << "the drive is on the line of the name";
            if (!keep.isEmpty()) {
                QDir().mkpath(keep);
                d.grab().save(keep + QStringLiteral("/message-long-name-%1.png").arg(dpi));
            }
            d.reject();
        });
        MsgBoxW(0, text, QStringLiteral("Corvenna"), MB_OK | MB_ICONERROR);
        // The script must have run exactly once per dpi, which shows the presenter really
        // displayed the box.
        EXPECT_EQ(shown, 1);
    }
    SetMsgBoxPresenter({});
}

// A text too long for the screen even when its long words are broken loses their middles, and only
// then: the box fits the screen's height, the words around the long one stay.
TEST(UserMsgDlgTest, ANameTooLongForTheScreenIsShortenedInItsMiddle)
{
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // A 40000-character name cannot fit on the screen even when broken across lines, so its
        // middle has to be removed.
        const QString name = QStringLiteral("C:\\start") + QString(40000, QLatin1Char('m')) + QStringLiteral("end");
        const QString text = QStringLiteral("Cannot write into the folder ") + name + QStringLiteral(" at all.");
        auto d = CreateMessageDialogUsrW(text, mtUsrError, {mbuOK});
        EXPECT_LE(d->width(), area.width());
        EXPECT_LE(d->height(), area.height());
        const QString shown = Label(*d, "Message")->text();
        // U+2026, the ellipsis, marks the place where the middle of the name was taken out.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the name lost its middle";
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot write into the folder C:")))
            << shown.left(60).toStdString();
        // Words after the long name stay, and the name's last letters survive the shortening.
        EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).endsWith(QStringLiteral("end at all.")));
        EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).remove(QChar(0x2060)).contains(QStringLiteral("C:\\start")));
    }
}
