#include "foundation/gui/uWordWrapLabel.h"

#include "support/uTestGui.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace cvn;
using cvn::test::WaitUntil;

namespace {

/// A window of 850 pixels as a page has: the label, then a button bar under it.
struct TPageWindow
{
    TPageWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        label = new TWordWrapLabel(&window);
        label->setObjectName(QStringLiteral("LblStatus2"));
        layout->addWidget(label);
        bar = new QPushButton(QStringLiteral("Start"), &window);
        layout->addWidget(bar);
        layout->addStretch(1);
        window.resize(850, 400);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    TWordWrapLabel* label = nullptr;
    QPushButton* bar = nullptr;
};

const QString kLongName = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));

QString Refusal()
{
    return QStringLiteral("The backup was not started. The folder ") + kLongName +
           QStringLiteral(" is no folder Windows can hold: the name is longer than 255 characters. Nothing was made.");
}

/// The lines the label draws, as its shown text wraps at its width.
QStringList ShownLines(const TWordWrapLabel& label)
{
    return test::WrappedLines(label.ShownText(), label.font(), label.contentsRect().width());
}

/// A text without its line breaks and blanks (a tool tip's lines may end where a blank was).
QString WithoutLineBreaks(QString s)
{
    return s.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
}

/// The width of the tool tip shown now.
int ShownToolTipWidth()
{
    int widest = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel"))
            widest = std::max(widest, w->width());
    return widest;
}

} // namespace

// A status text with a 300-character name leaves the window as wide as it was; the name is shown
// shortened in its middle, the other words wrap, the label is as high as its lines and above what
// follows it, and the whole text is in the tool tip.
TEST(WordWrapLabelTest, ALongNameNeverWidensTheWindow)
{
    TPageWindow page;
    const QSize before = page.window.size();
    page.label->setText(Refusal());
    QApplication::processEvents();
    EXPECT_EQ(page.window.size(), before) << "the window was widened";
    EXPECT_LE(page.window.minimumSizeHint().width(), before.width());
    EXPECT_LE(page.label->width(), before.width());
    EXPECT_EQ(page.label->text(), Refusal()) << "the text itself stays whole";
    ASSERT_TRUE(page.label->IsShortened());
    const QString shown = QString(page.label->ShownText()).remove(QChar(0x2060));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The backup was not started. The folder C:\\xx")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" is no folder Windows can hold: the name is longer than 255 "
                                              "characters. Nothing was made.")))
        << shown.toStdString();
    const QFontMetrics fm(page.label->font());
    const QRect need = fm.boundingRect(QRect(0, 0, page.label->contentsRect().width(), 1 << 20), Qt::TextWordWrap,
                                       page.label->ShownText());
    // The drive stays on the line of its name.
    for (const QString& line : ShownLines(*page.label))
        EXPECT_FALSE(QString(line).remove(QChar(0x2060)).trimmed().endsWith(QStringLiteral("C:")))
            << line.toStdString();
    EXPECT_LE(need.width(), page.label->contentsRect().width());
    EXPECT_GE(page.label->height(), need.height()) << "lines are cut";
    EXPECT_LE(page.label->geometry().bottom(), page.bar->geometry().top()) << "the text runs into the bar";

    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), page.label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(page.label, &tip);
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(WithoutLineBreaks(QToolTip::text()), WithoutLineBreaks(Refusal())) << "the whole text";
    EXPECT_LE(ShownToolTipWidth(), page.window.screen()->availableGeometry().width()) << "the tip runs off the screen";
    QToolTip::hideText();

    // A short text after it: shown as it is, and the window as it was.
    page.label->setText(QStringLiteral("The backup was made."));
    QApplication::processEvents();
    EXPECT_FALSE(page.label->IsShortened());
    EXPECT_EQ(page.label->ShownText(), page.label->text());
    EXPECT_EQ(page.window.size(), before);
}

// Wider, the label shows more of the name; a text that fits is drawn as any label draws it, and the
// label's width hints stay within a line of text.
TEST(WordWrapLabelTest, TheNameIsShortenedToTheLabelsWidth)
{
    TWordWrapLabel label;
    label.setText(Refusal());
    QString previous;
    for (const int width : {200, 400, 800, 1600, 4000}) {
        label.resize(width, label.heightForWidth(width));
        const QString shown = label.ShownText();
        EXPECT_GE(shown.size(), previous.size()) << width;
        const QFontMetrics fm(label.font());
        for (const QString& word : shown.split(QLatin1Char(' ')))
            EXPECT_LE(fm.horizontalAdvance(word), label.contentsRect().width()) << width;
        EXPECT_EQ(label.heightForWidth(width), fm.boundingRect(QRect(0, 0, label.contentsRect().width(), 1 << 20),
                                                               Qt::TextWordWrap | Qt::AlignLeft, shown)
                                                       .height() +
                                                   label.contentsMargins().top() + label.contentsMargins().bottom());
        previous = shown;
    }
    EXPECT_EQ(label.ShownText(), Refusal()) << "at 4000 pixels the whole name fits";
    label.setText(Refusal());
    EXPECT_LE(label.minimumSizeHint().width(), label.fontMetrics().averageCharWidth() * 10);
    EXPECT_LE(label.sizeHint().width(), label.fontMetrics().averageCharWidth() * 81);
}

// A status line that keeps to one line: a sentence too wide is shortened only inside the names it
// quotes, each word of it kept; where even that is too wide, it wraps, words whole. Its tool tip,
// and any too wide for the screen, is broken into lines within the screen.
TEST(WordWrapLabelTest, AOneLineStatusShortensOnlyItsQuotedNames)
{
    TPageWindow page;
    page.label->SetOneLine(true);
    const QString sentence =
        QStringLiteral("The key \"HKEY_LOCAL_MACHINE\\software\\Microsoft\\Windows\\CurrentVersion\\App "
                       "Paths\\aup.exe\" was not deleted: the exclusion of the key \"HKEY_LOCAL_MACHINE\\software\\"
                       "Microsoft\\Windows\\CurrentVersion\\App Paths\\aup.exe\\sub\" covers what it holds.");
    page.label->setText(sentence);
    const QFontMetrics fm(page.label->font());
    const QStringList words = QString(sentence).split(QLatin1Char('"')).mid(0, 1) +
                              QString(sentence).split(QLatin1Char('"')).mid(2, 1) +
                              QString(sentence).split(QLatin1Char('"')).mid(4, 1);
    for (const int width : {200, 400, 600, 800, 1200}) {
        SCOPED_TRACE(width);
        page.window.resize(width, 400);
        QApplication::processEvents();
        const QString shown = page.label->ShownText();
        const QString bare = QString(shown).remove(QChar(0x2060));
        for (const QString& part : words)
            EXPECT_TRUE(bare.contains(part)) << "\"" << part.toStdString() << "\" is not shown: " << bare.toStdString();
        const bool oneLine = fm.horizontalAdvance(shown) <= page.label->contentsRect().width();
        if (oneLine) {
            EXPECT_EQ(page.label->height(), page.label->heightForWidth(page.label->width()));
            EXPECT_LE(page.label->heightForWidth(page.label->width()),
                      fm.height() + page.label->contentsMargins().top() + page.label->contentsMargins().bottom() + 1)
                << fm.horizontalAdvance(shown) << " in " << page.label->contentsRect().width() << " "
                << (shown == sentence);
        } else {
            // Wrapped: each line fits, and the label is as high as its lines.
            EXPECT_GE(page.label->height(), page.label->heightForWidth(page.label->width()));
        }
        EXPECT_EQ(page.label->text(), sentence);
    }
    // Wide enough: the sentence as it is, on one line, no tool tip of its own needed.
    page.window.resize(fm.horizontalAdvance(sentence) + 60, 400);
    QApplication::processEvents();
    EXPECT_FALSE(page.label->IsShortened());

    // A tool tip far wider than the screen, of a label and of any widget: within the screen.
    InstallToolTipFitter();
    QString deep = QStringLiteral("C:");
    for (int i = 0; i < 19; ++i)
        deep += QLatin1Char('\\') + QString(200, QLatin1Char('a'));
    for (QWidget* w : {static_cast<QWidget*>(page.label), static_cast<QWidget*>(page.bar)}) {
        w->setToolTip(deep);
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w, &tip);
        EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
        EXPECT_EQ(WithoutLineBreaks(QToolTip::text()), WithoutLineBreaks(deep));
        EXPECT_LE(ShownToolTipWidth(), page.window.screen()->availableGeometry().width())
            << w->metaObject()->className();
        QToolTip::hideText();
        w->setToolTip(QString());
    }
}

namespace {

/// The lines the label draws: its shown text's own lines, each wrapped at its width, the blanks that
/// hold words together drawn as blanks.
QStringList DrawnLines(const TWordWrapLabel& label)
{
    QStringList lines;
    for (const QString& part : label.ShownText().split(QLatin1Char('\n')))
        for (const QString& line : test::WrappedLines(part, label.font(), label.contentsRect().width()))
            lines << QString(line).replace(QChar(0x00A0), QLatin1Char(' ')).trimmed();
    return lines;
}

} // namespace

// The summary of a fix wraps between its pairs: at every width, at 96 and 144 dpi, no line ends with a
// label whose count went to the next line, a pair that fits the line is whole on one line, and a pair
// wider than the line wraps inside its label's words with the count beside the label's last word. The
// text stays as it was given; without the setting, or for a text without counts, nothing changes.
TEST(WordWrapLabelTest, ACountNeverPartsFromItsLabel)
{
    const QStringList pairs = {QStringLiteral("Entries corrected: 21"),
                               QStringLiteral("Handled together with another entry: 3"),
                               QStringLiteral("Not corrected: 1,234")};
    const QString summary = pairs.join(QStringLiteral("   "));
    for (const int dpi : {96, 144}) {
        TPageWindow page;
        QFont font = page.label->font();
        font.setPixelSize(12 * dpi / 96);
        page.label->setFont(font);
        page.label->SetOneLine(true);
        page.label->SetKeepCountsWithLabels(true);
        page.label->setText(summary);
        const QFontMetrics fm(font);
        // From the narrowest width that holds the widest label's last word with its count.
        for (int width = fm.horizontalAdvance(QStringLiteral("corrected: 1,234")) + 24;
             width < fm.horizontalAdvance(summary) + 80; width += 7) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, " + std::to_string(width));
            page.window.resize(width, 400);
            QApplication::processEvents();
            const int room = page.label->contentsRect().width();
            const QStringList lines = DrawnLines(*page.label);
            const std::string shown = lines.join(QStringLiteral(" | ")).toStdString();
            for (const QString& line : lines) {
                EXPECT_FALSE(line.endsWith(QLatin1Char(':'))) << "a label without its count: " << shown;
                EXPECT_FALSE(!line.isEmpty() && line.front().isDigit()) << "a count without its label: " << shown;
            }
            for (const QString& pair : pairs) {
                if (fm.horizontalAdvance(pair) >= room)
                    continue;
                EXPECT_TRUE(
                    std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(pair); }))
                    << pair.toStdString() << " is parted: " << shown;
            }
            EXPECT_EQ(page.label->text(), summary);
            EXPECT_FALSE(page.label->IsShortened()) << "nothing is left out";
            EXPECT_GE(page.label->height(), page.label->heightForWidth(page.label->width()));
        }
    }
    // Without the setting, and for a sentence without counts, the label wraps as it always did.
    const QFontMetrics fm(QApplication::font());
    const QString sentence = QStringLiteral("The fix has finished and every entry of the list was handled as asked");
    for (const bool keep : {false, true})
        for (const QString& text : {keep ? sentence : summary, sentence}) {
            TPageWindow page;
            page.label->SetKeepCountsWithLabels(keep);
            page.label->setText(text);
            page.window.resize(fm.horizontalAdvance(text) / 2, 400);
            QApplication::processEvents();
            EXPECT_EQ(page.label->ShownText(), text);
        }
}
