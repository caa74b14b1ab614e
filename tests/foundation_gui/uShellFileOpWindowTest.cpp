// The progress window of the shell file operations: it shows the operation's title and a Cancel
// button while the operation runs, Cancel stops the operation, and the window closes at the end.

#include "foundation/gui/uShellFileOpWindow.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "support/uTempMachine.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TShellFileOpOption;

namespace {

/// The operation's window when one is up.
TShellFileOpWindow* OpenWindow()
{
    // Returns the first visible top-level TShellFileOpWindow, so a hidden leftover window counts
    // as closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<TShellFileOpWindow*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

/// Installs a hook around the window's: `look` sees each call after the window has shown it.
class TWatchedWindow
{
public:
    // Wraps the stock progress window's hook. The window handles each report first, so it is
    // already shown or updated when look runs. The inner result is returned so a Cancel click
    // still stops the operation.
    explicit TWatchedWindow(std::function<void(const TShellFileOpProgress&)> look)
    {
        m_previous = SetShellFileOpProgressHook(
            [inner = ShellFileOpProgressWindow(), look = std::move(look)](const TShellFileOpProgress& p) {
                const bool goOn = inner(p);
                look(p);
                return goOn;
            });
    }
    // Restoring the saved hook keeps the wrapper from leaking into later tests.
    ~TWatchedWindow() { SetShellFileOpProgressHook(std::move(m_previous)); }

private:
    TShellFileOpProgressHook m_previous;
};

QByteArray Content(const QString& winPath)
{
    QByteArray bytes;
    // A missing or unreadable file yields the marker text, so the assertions can compare it like
    // any other content.
    return LoadAnsiFileW(winPath, bytes) ? bytes : QByteArray("<missing>");
}

} // namespace

TEST(ShellFileOpWindowTest, ShowsTheTitleAndClosesAtTheEnd)
{
    TTempMachine m;
    m.File(QStringLiteral("src/a.txt"), "A").File(QStringLiteral("src/b.txt"), "B").Open();
    QStringList titles;
    int withCancel = 0;
    TWatchedWindow watch([&](const TShellFileOpProgress& p) {
        // The final report comes after the window has closed, so only in-progress reports are
        // checked.
        if (p.Finished)
            return;
        TShellFileOpWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr) << "the window is up while the operation runs";
        titles << window->windowTitle();
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("ShellFileOpCancel"));
        // Only a Cancel button the user could actually press counts.
        if (cancel && cancel->isVisible() && cancel->isEnabled())
            ++withCancel;
    });
    // Starting at true proves that a finished operation clears the flag.
    bool aborted = true;
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation, fooNoConfirmMkDir, fooSimpleProgress},
                                    QStringLiteral("C:\\src\\a.txt;C:\\src\\b.txt"), QStringLiteral("C:\\dst"),
                                    QStringLiteral("Installing the exclusion definitions"), aborted));
    EXPECT_FALSE(aborted);
    ASSERT_EQ(titles.size(), 2) << "before each of the two items";
    EXPECT_EQ(titles[0], QStringLiteral("Installing the exclusion definitions"));
    EXPECT_EQ(withCancel, 2);
    EXPECT_EQ(OpenWindow(), nullptr) << "closed at the end";
    // b.txt arriving shows the copy ran to the end.
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\b.txt")), QByteArray("B"));
}

TEST(ShellFileOpWindowTest, CancelStopsTheOperationAndTheWindowCloses)
{
    TTempMachine m;
    m.File(QStringLiteral("src/a.txt"), "A").File(QStringLiteral("src/b.txt"), "B").Open();
    bool clicked = false;
    TWatchedWindow watch([&](const TShellFileOpProgress& p) {
        // The clicked guard makes the click happen once, during the first in-progress report.
        if (p.Finished || clicked)
            return;
        TShellFileOpWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("ShellFileOpCancel"));
        ASSERT_NE(cancel, nullptr);
        // The window has already answered this report before look runs, so the stop takes effect
        // at a later report.
        QTest::mouseClick(cancel, Qt::LeftButton);
        clicked = true;
    });
    // Starting at false proves the cancel sets the flag.
    bool aborted = false;
    EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation, fooNoConfirmMkDir},
                                     QStringLiteral("C:\\src\\a.txt;C:\\src\\b.txt"), QStringLiteral("C:\\dst"),
                                     QString(), aborted));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(aborted);
    // The second item is never copied once Cancel has been pressed.
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\b.txt")), QByteArray("<missing>")) << "nothing after the cancel";
    EXPECT_EQ(OpenWindow(), nullptr) << "closed when the operation stopped";
}
