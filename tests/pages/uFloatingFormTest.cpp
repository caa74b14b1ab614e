/*
 * Tests the floating-form helpers. FitFormOnMonitor brings a window back onto the primary screen,
 * and FloatingFormTitle strips hotkey marks. TakePageLook copies a page's font, palette and title
 * and returns a dpi, and DestroyFloatingForm closes and frees a window held by a QPointer. Each
 * test builds plain Qt::Tool widgets and checks their geometry, titles or close counts against
 * rows of expected cases.
 */
#include "pages/uFloatingForm.h"

#include "controls/uCanvas.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// QRect::right() is left() + width() - 1, so a 200-wide rect starting at right() - 199 ends
// exactly on the monitor's last column.
QRect Monitor()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

// A window placed partly or wholly off its monitor (a stored place from a larger or another
// screen) comes back onto it, keeping its size when it fits.
TEST(FloatingFormTest, FitFormOnMonitorKeepsTheWindowOnItsMonitor)
{
    ASSERT_TRUE(QGuiApplication::primaryScreen());
    const QRect m = Monitor();
    // The rows use offsets up to 200 pixels from the edges, so a smaller monitor would make the
    // expected rects themselves fall off it.
    ASSERT_GT(m.width(), 300);
    ASSERT_GT(m.height(), 300);
    struct Row
    {
        const char* what;
        QRect placed;
        QRect fitted;
    };
    // For example, "past the right edge" starts at right() - 149 and overhangs by 50 pixels;
    // fitting shifts it left by 50 to right() - 199 with the same size. The last row expects an
    // empty window to come back as 20 by 20 inside the far corner.
    const Row rows[] = {
        {"inside", QRect(m.left() + 10, m.top() + 20, 200, 100), QRect(m.left() + 10, m.top() + 20, 200, 100)},
        {"past the right edge", QRect(m.right() - 149, m.top() + 20, 200, 100),
         QRect(m.right() - 199, m.top() + 20, 200, 100)},
        {"past the bottom edge", QRect(m.left() + 10, m.bottom() - 49, 200, 100),
         QRect(m.left() + 10, m.bottom() - 99, 200, 100)},
        {"past both edges", QRect(m.right() - 9, m.bottom() - 9, 200, 100),
         QRect(m.right() - 199, m.bottom() - 99, 200, 100)},
        {"left of and above the monitor", QRect(m.left() - 500, m.top() - 400, 200, 100),
         QRect(m.left(), m.top(), 200, 100)},
        {"wider than the monitor", QRect(m.left() + 40, m.top() + 20, m.width() + 100, 100),
         QRect(m.left(), m.top() + 20, m.width() + 100, 100)},
        {"no size, on the far corner", QRect(m.left() + m.width(), m.top() + m.height(), 0, 0),
         QRect(m.left() + m.width() - 20, m.top() + m.height() - 20, 20, 20)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QWidget form(nullptr, Qt::Tool);
        form.setGeometry(r.placed);
        FitFormOnMonitor(form);
        EXPECT_EQ(form.geometry(), r.fitted);
        // A window wider than the monitor can never be contained, so for it only the expected
        // rect, pinned to the left edge, is checked.
        if (r.fitted.width() <= m.width()) {
            EXPECT_TRUE(m.contains(form.geometry()));
        }
    }
}

TEST(FloatingFormTest, TitlesLoseTheirHotkeyMarks)
{
    struct Row
    {
        const char* text;
        const char* title;
    };
    // A doubled "&&" is a literal ampersand kept once. In "&&&Legend" the pair becomes "&" and the
    // lone mark before "Legend" is dropped.
    for (const Row& r : {Row{"&Filter", "Filter"}, Row{"Save && load", "Save & load"}, Row{"&&&Legend", "&Legend"},
                         Row{"Plain", "Plain"}, Row{"", ""}})
        EXPECT_EQ(FloatingFormTitle(QString::fromLatin1(r.text)), QString::fromLatin1(r.title)) << r.text;
}

// The page's look reaches the window: font, colours and the program's icon; the title without marks.
TEST(FloatingFormTest, TheWindowTakesThePagesLook)
{
    QWidget page;
    QFont font = page.font();
    font.setPointSize(font.pointSize() + 3);
    page.setFont(font);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    page.setPalette(palette);
    QWidget form(nullptr, Qt::Tool);
    // The returned dpi must match FormDpi for the page; with no page, 96 is expected.
    EXPECT_EQ(TakePageLook(form, &page, QStringLiteral("&Legend")), FormDpi(&page));
    EXPECT_EQ(form.font(), font);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(10, 200, 30));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Legend"));
    QWidget bare(nullptr, Qt::Tool);
    EXPECT_EQ(TakePageLook(bare, nullptr, QStringLiteral("&Filter")), 96u) << "without a page";
    EXPECT_EQ(bare.windowTitle(), QStringLiteral("Filter"));
}

// Going: a shown window is closed first (its close stores its place), then freed; the pointer is cleared.
TEST(FloatingFormTest, DestroyClosesAShownWindowAndClearsThePointer)
{
    class TForm : public QWidget
    {
    public:
        // Points at the loop's local counter, so closes can still be counted after the form is
        // deleted.
        int* closes = nullptr;

    protected:
        void closeEvent(QCloseEvent* e) override
        {
            ++*closes;
            QWidget::closeEvent(e);
        }
    };
    for (const bool shown : {true, false}) {
        int closes = 0;
        // QPointer turns null once the widget is deleted, which is how the test sees the window
        // was freed.
        QPointer<TForm> form = new TForm;
        form->closes = &closes;
        if (shown)
            form->show();
        DestroyFloatingForm(form);
        EXPECT_TRUE(form.isNull());
        // A window never shown gets no close event, only deletion.
        EXPECT_EQ(closes, shown ? 1 : 0);
        // A second call on the already null pointer must do nothing.
        DestroyFloatingForm(form); // nothing left to destroy
    }
}
