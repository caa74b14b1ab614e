/*
 * Tests the about box: a TAboutGRDBoxDlg holds the label texts, links, icon and options, and its
 * CreateForm builds a TAboutGRDBox widget from them. The tests show that form, save a picture of
 * it, and check its texts, layout, gradient, keys and link clicks. The fixture gives each test a
 * temporary machine whose registry reports Windows 10 build 19045, then loads the OS facts from
 * it, so the system block has known text. FillProgramAboutBox, AboutCPUText and AboutMemoryText
 * are also checked on their own, the last two against fixed inputs.
 */
#include "shell/ABOUTGRD.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uOSInfo.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "support/uTempMachine.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// Where the pictures go: CVN_DIALOG_PICTURES to look at them, else a temporary folder.
QString PictureFolder()
{
    // Static, so it lives until the test program exits and every call returns the same path;
    // pictures from earlier tests stay there until then.
    static QTemporaryDir temp;
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES");
    // Makes sure the named folder exists before any picture is saved into it; the result is not
    // checked.
    QDir().mkpath(keep);
    return keep.isEmpty() ? temp.path() : keep;
}

/// A machine that says it is Windows 10 with one fixed drive C.
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Major 10, minor 0 and build 19045 are what the first test expects back as "Windows 10
        // (10.0 build 19045)".
        m.System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19045"
"CurrentVersion"="6.3"
"ProductName"="Windows 10 Pro"
)");
        // The order matters: the hive must be set before Open, and InitOSInfo reads the facts from
        // the opened machine.
        m.Open();
        InitOSInfo();
    }
    TTempMachine m;
    /// The services object the box takes its button glyphs and link opener from.
    TCvnServices services;
};

// A hidden widget counts as inside, so only visible ones must fit; the child's geometry is in the
// form's coordinates, which is why the form's own rect (at 0,0) is used rather than its geometry.
bool Inside(const QWidget* w, const QWidget* form)
{
    return !w->isVisible() || form->rect().contains(w->geometry());
}

} // namespace

TEST_F(AboutTest, TheBoxAsTheProgramFillsIt)
{
    TAboutGRDBoxDlg dlg(services);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    // With the fourth argument true the version row gets the " (DEBUG LOG)" suffix checked below;
    // the second test passes false.
    FillProgramAboutBox(dlg, icon, QStringLiteral("11.3.0 build 4"), true, QStringLiteral("Web site"),
                        QStringLiteral("Support"));
    // CreateForm hands back a new form; the unique_ptr frees it when the test ends.
    std::unique_ptr<TAboutGRDBox> form(dlg.CreateForm());
    form->show();
    // Waits until the window is exposed so that grab captures the painted form and not an empty
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QImage picture = form->grab().toImage();
    ASSERT_TRUE(picture.save(PictureFolder() + QStringLiteral("/about-box.png")));

    EXPECT_EQ(form->windowTitle(), "Corvenna");
    EXPECT_EQ(form->Version->text(), "11.3.0 build 4 (DEBUG LOG)");
    EXPECT_EQ(form->PreComment[0]->text(), "Web site:");
    EXPECT_EQ(form->Comment[0]->text(), "https://www.valcorsoftware.com/");
    EXPECT_EQ(form->Comment[0]->toolTip(), "https://www.valcorsoftware.com/");
    EXPECT_EQ(form->Comment[0]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->Copyright->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(form->OSName->text().startsWith("Windows 10 (10.0 build 19045) "))
        << form->OSName->text().toStdString();
    EXPECT_TRUE(form->Memory->text().startsWith("Total: "));
    EXPECT_TRUE(form->LabelDiskFree->text().startsWith("C: ")) << form->LabelDiskFree->text().toStdString();
    EXPECT_TRUE(form->LabelDiskFree1->text().isEmpty());

    // Every label lies inside the box, the OK button at the bottom, centred; the version right of
    // the name; the separator under the rows; the system block under the separator.
    for (const QLabel* l : form->findChildren<QLabel*>())
        EXPECT_TRUE(Inside(l, form.get())) << l->objectName().toStdString();
    EXPECT_TRUE(Inside(form->BitBtnOK, form.get()));
    // QRect::bottom() is top + height - 1, so this is the free space under the button: a 300-pixel
    // form with the button's bottom at 294 gives 300 - 294 - 1 = 5.
    EXPECT_EQ(form->height() - form->BitBtnOK->geometry().bottom() - 1, 5);
    EXPECT_NEAR(form->BitBtnOK->geometry().center().x(), form->width() / 2, 2);
    // right() + 1 is the first pixel after the product name, so the version starts 10 pixels to
    // its right.
    EXPECT_EQ(form->Version->x(), form->ProductName->geometry().right() + 1 + 10);
    EXPECT_GT(form->Bevel1->y(), form->Comment[3]->geometry().bottom());
    EXPECT_EQ(form->OSName->y(), form->Bevel1->geometry().bottom() + 1 + 5);
    EXPECT_GT(form->LabelDiskFree1->y(), form->LabelDiskFree->y());

    // The gradient runs from white at the top to pale peach at the bottom; a row has one colour.
    const QColor top = picture.pixelColor(1, 1);
    // Row 1 and height - 2 keep the samples off the one-pixel edges of the form.
    const QColor bottom = picture.pixelColor(1, picture.height() - 2);
    // Both ends of the top row match, so the gradient is vertical only.
    EXPECT_EQ(top, picture.pixelColor(picture.width() - 2, 1));
    EXPECT_GT(top.blue(), bottom.blue());
    EXPECT_EQ(bottom.red(), 255);
    // Pale peach: full red and blue within 8 of 0xE3, less blue than the top.
    EXPECT_NEAR(bottom.blue(), 0xE3, 8);

    // Keys close it.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // Escape hides the form; the form object stays alive until the unique_ptr frees it.
    EXPECT_FALSE(form->isVisible());
}

TEST_F(AboutTest, TheOkButtonHasItsGlyphAndTheProcessorLineSaysCountTimesArchitecture)
{
    // Loads the button glyphs into the services before the form is made, so OK gets an icon; they
    // are freed only after the inner block has destroyed the form.
    procmain_LoadIcons(services);
    {
        TAboutGRDBoxDlg dlg(services);
        FillProgramAboutBox(dlg, QIcon(), QStringLiteral("11.3.0 build 4"), false, QStringLiteral("Web site"),
                            QStringLiteral("Support"));
        std::unique_ptr<TAboutGRDBox> form(dlg.CreateForm());
        EXPECT_FALSE(form->BitBtnOK->icon().isNull()) << "OK is not plain text";
        EXPECT_EQ(form->BitBtnOK->icon().pixmap(20, 20).toImage(),
                  hImageListBtn20(services)[6].pixmap(20, 20).toImage());
        EXPECT_EQ(form->Label2->text(), QStringLiteral("Processor:"));
        // Renders at ratio 1.0 and 1.5; the image is sized in device pixels and given the ratio so
        // render draws at logical size, e.g. a 300×200 form gives a 450×300 image at 144 dpi.
        for (const int dpi : {96, 144}) {
            const qreal ratio = dpi / 96.0;
            QImage image(form->size() * ratio, QImage::Format_ARGB32);
            image.setDevicePixelRatio(ratio);
            form->render(&image);
            EXPECT_TRUE(image.save(PictureFolder() + QStringLiteral("/about-box-%1.png").arg(dpi)));
        }
    }
    procmain_FreeIcons(services);
    // The processor line: the number of processors times the architecture's name, or the name alone.
    struct TCase
    {
        DWORD Count;
        WORD Architecture;
        const char* Text;
    };
    // ProcessorCount and ProcessorArchitecture are globals; their values are kept here and put
    // back after the loop so later tests see the machine's own.
    const DWORD keepCount = ProcessorCount;
    const WORD keepArchitecture = ProcessorArchitecture;
    // A zero count leaves the architecture name alone, and code 5 gives "unknown"; the × is
    // U+00D7, built from UTF-8.
    for (const TCase& c : {TCase{8, 9, "8 \u00D7 x64"}, TCase{1, 0, "1 \u00D7 x86"}, TCase{2, 6, "2 \u00D7 IA64"},
                           TCase{4, 5, "4 \u00D7 unknown"}, TCase{0, 9, "x64"}}) {
        ProcessorCount = c.Count;
        ProcessorArchitecture = c.Architecture;
        EXPECT_EQ(AboutCPUText(), QString::fromUtf8(c.Text));
    }
    ProcessorCount = keepCount;
    ProcessorArchitecture = keepArchitecture;
}

TEST_F(AboutTest, LinksChangeColourAndOpen)
{
    TAboutGRDBoxDlg dlg(services);
    // Slot 0 is the product name and slot 3 becomes the first link row, read back as Comment[0].
    dlg.Labels[0].text = "Product";
    dlg.Labels[3].text = "click me";
    dlg.Labels[3].link = "https://example.test/page";
    QStringList opened;
    // Replaces the link opener so clicks are recorded instead of opening anything.
    dlg.OpenLink = [&](const QString& link) {
        opened << link;
        return true;
    };
    std::unique_ptr<TAboutGRDBox> form(dlg.CreateForm());
    form->show();
    QLabel* link = form->Comment[0];
    // Before any hover the link has the dialog's highlight colour, which is stored in BGR order
    // and converted.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), ColorFromBGR(dlg.ColorHightLight));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // After the mouse leaves, the link turns blue rather than going back to the highlight colour.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://example.test/page"});
    QTest::mouseClick(form->ProductName, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1) << "a label without a link does nothing";
    // The OK button closes without the OK result.
    QTest::mouseClick(form->BitBtnOK, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // OK hides the form, but its result is not Accepted.
    EXPECT_NE(form->result(), QDialog::Accepted);
}

TEST_F(AboutTest, EnterAndEscapeCloseTheBoxOtherKeysDoNot)
{
    TAboutGRDBoxDlg dlg(services);
    dlg.Labels[0].text = "P";
    struct TCase
    {
        int key;
        bool closes;
    };
    for (const TCase c : {TCase{Qt::Key_Return, true}, TCase{Qt::Key_Enter, true}, TCase{Qt::Key_Escape, true},
                          TCase{Qt::Key_Space, false}, TCase{Qt::Key_A, false}, TCase{Qt::Key_F1, false}}) {
        // A new form for each key, since a key that closes hides the form for good.
        std::unique_ptr<TAboutGRDBox> form(dlg.CreateForm());
        form->show();
        // FormKeyUp returns whether the key closed the form, and that must match its visibility.
        EXPECT_EQ(form->FormKeyUp(c.key), c.closes) << c.key;
        EXPECT_EQ(form->isVisible(), !c.closes) << c.key;
    }
}

TEST_F(AboutTest, TheIconIsPaintedAtTheTopLeftInItsSize)
{
    TAboutGRDBoxDlg dlg(services);
    QPixmap red(64, 64);
    red.fill(Qt::red);
    dlg.hIcon = QIcon(red);
    // A 64-pixel icon drawn at 24: the paint box takes the chosen size, not the pixmap's.
    dlg.iIconSize = 24;
    std::unique_ptr<TAboutGRDBox> form(dlg.CreateForm());
    EXPECT_EQ(form->PaintBoxIcon->size(), QSize(24, 24));
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        // Painted straight onto a 40×40 transparent canvas, so pixels 0–23 must be red and 24
        // untouched.
        form->PaintBoxIconPaint(p);
    }
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(23, 23), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(24, 24).alpha(), 0) << "nothing beyond the icon size";
    // The form was made with the red icon; clearing it in the dialog afterwards stops the
    // painting, so the icon is read from the dialog each time it is painted.
    dlg.hIcon = QIcon();
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        form->PaintBoxIconPaint(p);
    }
    EXPECT_EQ(canvas.pixelColor(0, 0).alpha(), 0) << "without an icon nothing is painted";
}

TEST_F(AboutTest, EmptyRowsTakeNoHeightAndAPictureReplacesTheSystemBlock)
{
    TAboutGRDBoxDlg dlg(services);
    dlg.Labels[0].text = "P";
    // Only the product name set: the separator's position with no rows filled is the baseline.
    std::unique_ptr<TAboutGRDBox> bare(dlg.CreateForm());
    const int sepBare = bare->Bevel1->y();
    // Filling slot 9 alone moves the separator down, so empty rows take no height.
    dlg.Labels[9].text = "Row 3:";
    std::unique_ptr<TAboutGRDBox> row(dlg.CreateForm());
    EXPECT_GT(row->Bevel1->y(), sepBare) << "a filled row pushes the separator down";

    QImage picture(220, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // Setting a bottom picture turns the system block off, as the next line checks.
    dlg.SetBottomBmp(picture);
    EXPECT_FALSE(dlg.bShowSysInfo());
    std::unique_ptr<TAboutGRDBox> withPicture(dlg.CreateForm());
    EXPECT_GE(withPicture->width(), 220);
    EXPECT_TRUE(withPicture->OSName->isHidden());
    withPicture->show();
    const QImage shot = withPicture->grab().toImage();
    // A point 28 pixels under the separator's top, at mid width, must fall inside the
    // 40-pixel-high green picture, so the picture sits where the system block would be.
    EXPECT_EQ(shot.pixelColor(withPicture->width() / 2, withPicture->Bevel1->y() + 3 + 5 + 20), QColor(Qt::darkGreen));
    dlg.SetbShowSysInfo(true);
    // Turning the system block back on drops the picture.
    EXPECT_TRUE(dlg.BottomBmp().isNull());
}

TEST(AboutTextTest, SystemBlockTexts)
{
    // 8589934592 bytes / 1048576 = 8192 MB; 3×1048576 + 600000 = 3745728 bytes ≈ 3.57 MB shows as
    // 4, so available memory is rounded to the nearest MB, not cut down.
    EXPECT_EQ(AboutMemoryText(8589934592ull, 3ull * 1048576 + 600000), "Total: 8192 MB    Available: 4 MB");
}

TEST_F(AboutTest, ExecuteShowsTheBoxModallyAndReturnsFalseAfterOK)
{
    TAboutGRDBoxDlg dlg(services);
    dlg.Labels[0].text = "Corvenna";
    int shown = 0;
    // The script gets the dialog while it is shown modally and clicks OK in the user's place; the
    // earlier script is returned and put back after Execute.
    const TDialogScript previous = SetDialogScript([&](QDialog& dialog) {
        ++shown;
        auto* form = dynamic_cast<TAboutGRDBox*>(&dialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Corvenna");
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint) << "the default form style";
        QTest::mouseClick(form->BitBtnOK, Qt::LeftButton);
    });
    // Closing through OK makes Execute return false.
    EXPECT_FALSE(dlg.Execute());
    SetDialogScript(previous);
    EXPECT_EQ(shown, 1);
    // Once Execute ends and the form is freed, the label slots no longer point into it.
    EXPECT_EQ(dlg.Labels[0].label, nullptr) << "the slots forget the freed form";
}
