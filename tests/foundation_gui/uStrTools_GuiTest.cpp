#include "foundation/gui/uStrTools_Gui.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cvn;

TEST(StrToolsGuiTest, MeasuringText)
{
    const QFontMetrics fm(QApplication::font());
    int w = -1, h = -1;
    EXPECT_FALSE(GetTextSizeW(nullptr, QStringLiteral("x"), w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    ASSERT_TRUE(GetTextSizeW(&fm, QStringLiteral("Hello"), w, h));
    EXPECT_GT(w, 0);
    EXPECT_EQ(h, fm.height());
    EXPECT_EQ(GetTextWidthW(&fm, QStringLiteral("Hello")), w);
    EXPECT_EQ(GetTextWidthA(&fm, QByteArray("Hello")), w);
    EXPECT_EQ(GetTextHeightA(&fm, QByteArray("Hello")), h);
    int th = -1;
    EXPECT_TRUE(TryGetTextHeightW(&fm, QStringLiteral("Hello"), th));
    EXPECT_EQ(th, h);
    EXPECT_FALSE(TryGetTextHeightW(nullptr, QStringLiteral("Hello"), th));
    EXPECT_EQ(th, 0);
    EXPECT_EQ(GetTextWidthW(nullptr, QStringLiteral("Hello")), 0);
    EXPECT_EQ(GetTextWidthA(nullptr, QByteArray("Hello")), 0);
    EXPECT_EQ(GetTextHeightA(nullptr, QByteArray("Hello")), 0);
    // A character outside the ANSI code page is measured as the "?" the ANSI call would get.
    EXPECT_EQ(GetTextWidthA(&fm, QStringLiteral("a\u4e00").toUtf8()), GetTextWidthW(&fm, QStringLiteral("a?")));
}

TEST(StrToolsGuiTest, CalcTextRect)
{
    const QFontMetrics fm(QApplication::font());
    TRect rect{5, 5, 5, 5};
    TSize size{9, 9};
    EXPECT_FALSE(CalcTextRectW(&fm, QString(), TRect{0, 0, 100, 100}, DT_WORDBREAK, rect, size));
    EXPECT_EQ(rect, TRect{});
    EXPECT_EQ(size, TSize{});

    // The rectangle starts at 0, 0 wherever the bounds lie.
    ASSERT_TRUE(CalcTextRectW(&fm, QStringLiteral("one two"), TRect{300, 200, 500, 400}, DT_WORDBREAK, rect, size));
    EXPECT_EQ(rect.Left, 0);
    EXPECT_EQ(rect.Top, 0);
    EXPECT_EQ(size.cx, rect.Right);
    EXPECT_EQ(size.cy, fm.height());

    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("word ");
    ASSERT_TRUE(CalcTextRectW(&fm, text, TRect{0, 0, 100, 0}, DT_WORDBREAK, rect, size));
    EXPECT_LE(size.cx, 100);
    EXPECT_GT(size.cy, 3 * fm.height()) << "wrapped onto several lines";
    ASSERT_TRUE(CalcTextRectW(&fm, text, TRect{0, 0, 100, 0}, DT_SINGLELINE, rect, size));
    EXPECT_GT(size.cx, 100);
    EXPECT_EQ(size.cy, fm.height());
    // "&" is a prefix unless DT_NOPREFIX says otherwise.
    ASSERT_TRUE(CalcTextRectW(&fm, QStringLiteral("&Name"), TRect{}, DT_HIDEPREFIX, rect, size));
    const int hidden = size.cx;
    ASSERT_TRUE(CalcTextRectW(&fm, QStringLiteral("&Name"), TRect{}, DT_NOPREFIX, rect, size));
    EXPECT_GT(size.cx, hidden);
    TRect r;
    EXPECT_EQ(&MakeRect(r, 1, 2, 3, 4), &r);
    EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(MakeSize(5, 6), (TSize{5, 6}));
}

TEST(StrToolsGuiTest, DrawTextPaints)
{
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        DrawTextStrW(&painter, QStringLiteral("Corvenna"), TRect{0, 0, 200, 40}, DT_SINGLELINE | DT_VCENTER);
        DrawTextStrW(nullptr, QStringLiteral("x"), TRect{}, 0);
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 10);
}

TEST(StrToolsGuiTest, ClipboardKeepsOtherFormats)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-corvenna-entries"), "3 entries");
    clipboard->setMimeData(mime);

    CopyTextToClipboardW(QString());
    EXPECT_FALSE(clipboard->mimeData()->hasText()) << "an empty text changes nothing";

    CopyTextToClipboardW(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Caf\u00e9 \u4e00"));
    const QMimeData* now = clipboard->mimeData();
    EXPECT_EQ(now->data(QStringLiteral("application/x-corvenna-entries")), QByteArray("3 entries"));
    EXPECT_EQ(now->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Caf\u00e9 \u4e00"));

    SetClipboardTextA("ansi only");
    EXPECT_EQ(clipboard->mimeData()->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Caf\u00e9 \u4e00"))
        << "each format replaces only itself";
    EXPECT_FALSE(SetClipboardBuffer(7, nullptr, 4));
    const char raw[] = {1, 2, 0, 3};
    EXPECT_TRUE(SetClipboardBuffer(49000, raw, 4));
}

namespace {

QString WithoutBreaks(QString s)
{
    return s.remove(QChar(0x200B));
}

} // namespace

// A word wider than the width gets break points so that no piece is wider; the text is otherwise
// unchanged, a path breaks after its separators, and a drive stays with the name after it.
TEST(StrToolsGuiTest, LongWordsAreBrokenIntoPiecesThatFit)
{
    const QFontMetrics fm(QApplication::font());
    const int width = fm.horizontalAdvance(QString(40, QLatin1Char('x')));
    const QString joined = QStringLiteral("C:") + QChar(0x2060); // as the message dialog holds a drive
    const struct
    {
        QString text;
        bool broken;
    } cases[] = {
        {QStringLiteral("Cannot write into the folder \"C:\\short\"."), false},
        {QStringLiteral("The folder \"C:\\") + QString(300, QLatin1Char('x')) + QStringLiteral("\" was not made."),
         true},
        {joined + QStringLiteral("\\") + QString(300, QLatin1Char('y')), true},
        {QStringLiteral("C:\\") + QStringLiteral("Folder\\").repeated(40) + QStringLiteral("undo.reg"), true},
        {QString(200, QChar(0x00E9)) + QStringLiteral(" ") + QString(100, QChar(0x4E2D)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(60).toStdString());
        const QString out = BreakLongWordsW(fm, c.text, width);
        EXPECT_EQ(WithoutBreaks(out), c.text) << "only break points are added";
        EXPECT_EQ(out.contains(QChar(0x200B)), c.broken);
        for (const QString& line : out.split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]")), Qt::SkipEmptyParts))
            EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
        // As wrapped at that width, no line is wider.
        EXPECT_LE(fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, out).width(), width);
        // The drive and the name after it are in one piece.
        const qsizetype drive = out.indexOf(QStringLiteral("C:"));
        if (drive >= 0) {
            const QString head = out.mid(drive, 5);
            EXPECT_FALSE(head.left(4).contains(QChar(0x200B))) << "a drive was cut from its name";
        }
    }
    // A path breaks after a separator where one falls in the second half of a piece.
    const QString path = QStringLiteral("C:\\") + QStringLiteral("Folder\\").repeated(40) + QStringLiteral("undo.reg");
    const QString out = BreakLongWordsW(fm, path, width);
    for (qsizetype at = out.indexOf(QChar(0x200B)); at >= 0; at = out.indexOf(QChar(0x200B), at + 1))
        EXPECT_EQ(out.at(at - 1), QLatin1Char('\\')) << out.toStdString();
    // Too narrow for one character: nothing to do.
    EXPECT_EQ(BreakLongWordsW(fm, path, 1), path);
}

// A word wider than the width loses its middle to an ellipsis and then fits; the other words and
// the white space between them stay.
TEST(StrToolsGuiTest, LongWordsAreShortenedInTheirMiddle)
{
    const QFontMetrics fm(QApplication::font());
    const int width = fm.horizontalAdvance(QString(30, QLatin1Char('x')));
    const QString name = QStringLiteral("C:\\") + QString(300, QLatin1Char('x')) + QStringLiteral("\\end");
    const QString text = QStringLiteral("The folder\n") + name + QStringLiteral("  was not made.");
    const QString out = ElideLongWordsW(fm, text, width);
    EXPECT_TRUE(out.startsWith(QStringLiteral("The folder\nC:\\"))) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("\\end  was not made."))) << out.toStdString();
    EXPECT_TRUE(out.contains(QChar(0x2026)));
    const QStringList words = out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    ASSERT_EQ(words.size(), 6);
    EXPECT_LE(fm.horizontalAdvance(words.at(2)), width);
    EXPECT_EQ(ElideLongWordsW(fm, QStringLiteral("short words only"), width), QStringLiteral("short words only"));
}

namespace {

/// The parts of a text outside its quoted names, and the names, in their order.
std::pair<QStringList, QStringList> SplitQuoted(const QString& s)
{
    const QStringList parts = s.split(QLatin1Char('"'));
    QStringList outside, names;
    for (qsizetype i = 0; i < parts.size(); ++i)
        (i % 2 == 0 ? outside : names) << parts.at(i);
    return {outside, names};
}

} // namespace

// A sentence too wide for its line gives way only inside the names it quotes: every word outside
// them stays, each name keeps its start and its end, and what does not fit even so is left to wrap.
TEST(StrToolsGuiTest, OnlyQuotedNamesAreShortenedSoTheSentenceStaysTrue)
{
    const QFontMetrics fm(QApplication::font());
    const QString sentence =
        QStringLiteral("The key \"HKEY_LOCAL_MACHINE\\software\\Microsoft\\Windows\\CurrentVersion\\App "
                       "Paths\\aup.exe\" was not deleted: the exclusion of the key \"HKEY_LOCAL_MACHINE\\software\\"
                       "Microsoft\\Windows\\CurrentVersion\\App Paths\\aup.exe\\sub\" covers what it holds.");
    const auto [outside, names] = SplitQuoted(sentence);
    const int whole = fm.horizontalAdvance(sentence);
    const int bare = fm.horizontalAdvance(outside.join(QString()));
    const struct
    {
        const char* name;
        int width;
        bool shortened; ///< false: as it is; true: shortened on one line
        bool wraps;     ///< even the shortest form is too wide
    } cases[] = {
        {"wide enough", whole, false, false},
        {"a little short", whole - fm.averageCharWidth() * 4, true, false},
        {"half", bare + (whole - bare) / 2, true, false},
        {"the words and little else", bare + fm.averageCharWidth() * 30, true, false},
        {"narrower than the words alone", bare - 1, false, true},
        {"a few characters", fm.averageCharWidth() * 8, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = ShortenQuotedNamesW(fm, sentence, c.width);
        if (c.wraps) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            continue;
        }
        ASSERT_FALSE(out.isEmpty());
        EXPECT_LE(fm.horizontalAdvance(out), c.width);
        EXPECT_EQ(out != sentence, c.shortened);
        const auto [shownOutside, shownNames] = SplitQuoted(out);
        EXPECT_EQ(shownOutside, outside) << "a word outside the quotes changed: " << out.toStdString();
        ASSERT_EQ(shownNames.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& shown = shownNames.at(i);
            if (shown == names.at(i))
                continue;
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            ASSERT_GE(cut, 1) << shown.toStdString();
            EXPECT_TRUE(names.at(i).startsWith(shown.left(cut))) << shown.toStdString();
            EXPECT_TRUE(names.at(i).endsWith(shown.mid(cut + 1))) << shown.toStdString();
            EXPECT_GE(shown.size() - 1, 6) << "a name keeps a few characters of its own";
        }
        // The excluded key is never named as the one not deleted: each name stays in its place.
        if (c.shortened && shownNames.at(0).size() > 16 && shownNames.at(1).size() > 16) {
            EXPECT_TRUE(shownNames.at(0).endsWith(QStringLiteral("aup.exe"))) << out.toStdString();
            EXPECT_TRUE(shownNames.at(1).endsWith(QStringLiteral("\\sub"))) << out.toStdString();
        }
    }
    // Without a quoted name, or over several lines, nothing is shortened: the caller wraps.
    const QString plain = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));
    EXPECT_TRUE(ShortenQuotedNamesW(fm, plain, 200).isEmpty());
    EXPECT_TRUE(ShortenQuotedNamesW(fm, QStringLiteral("\"") + plain + QStringLiteral("\"\nnext"), 200).isEmpty());
    // An unpaired quote quotes nothing.
    EXPECT_TRUE(ShortenQuotedNamesW(fm, QStringLiteral("The \"") + plain, 200).isEmpty());
}

// A tool tip wider than its room is broken into lines that fit it: at blanks, and inside a long
// path after a separator; nothing else of the text changes.
TEST(StrToolsGuiTest, ToolTipsAreBrokenIntoLinesThatFit)
{
    const QFontMetrics fm(QApplication::font());
    const int width = fm.averageCharWidth() * 100;
    const QString longFolder = QStringLiteral("C:\\") + QString(300, QLatin1Char('x'));
    QString deep = QStringLiteral("C:");
    for (int i = 0; i < 19; ++i)
        deep += QLatin1Char('\\') + QString(200, QLatin1Char('a'));
    deep += QStringLiteral("\\u.reg");
    const QString texts[] = {
        QStringLiteral("Backup folder: ") + longFolder + QStringLiteral("\\"),
        QStringLiteral("Cannot write into the folder \"") + deep + QStringLiteral("\"."),
        QStringLiteral("Short tip"),
        QStringLiteral("Two lines\n") + longFolder,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        const QString out = FitToolTipW(fm, text, width);
        for (const QString& line : out.split(QLatin1Char('\n')))
            EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
        // Only line breaks were added, some in place of a blank.
        QString a = out, b = text;
        a.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        b.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        EXPECT_EQ(a, b);
        if (fm.horizontalAdvance(text) <= width) {
            EXPECT_EQ(out, text);
        }
    }
    // A path of short folders breaks after its separators.
    const QString path = QStringLiteral("C:\\") + QStringLiteral("Folder\\").repeated(60) + QStringLiteral("undo.reg");
    const QStringList lines = FitToolTipW(fm, path, width).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines.at(i).endsWith(QLatin1Char('\\'))) << lines.at(i).toStdString();
}
