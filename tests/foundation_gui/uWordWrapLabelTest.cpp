#include "foundation/gui/uWordWrapLabel.h"

#include "support/uTestGui.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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
    const QString text = label.ShownText();
    QTextLayout layout(text, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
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
    EXPECT_EQ(QToolTip::text(), Refusal());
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
