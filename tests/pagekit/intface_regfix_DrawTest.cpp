/*
 * Tests the painters for an entry's key, value and correction lines, the colour and link-text
 * choices behind them, and how a group caption is fitted into its box. The fixture loads the
 * English language file into services and clears the OnEntryLineDrawn hook both before and after
 * each test. This matters because a hook installed by a test captures that test's locals and must
 * not be called afterwards. Drawing tests paint on a white QImage with the probe table and probe
 * fonts. They then count pixels of each probe colour inside bands worked out from font widths of
 * the same text parts, so they check where each colour falls rather than matching exact pixels.
 * Each picture is also saved to the picture folder.
 */
#include "pagekit/intface_regfix.h"

#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "support/uPagesDrawKit.h"
#include "support/uPagesTestKit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;
using enum TErrorType;

namespace {

class DrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine.Folder("lang").Open();
        m_lang = LoadLang(m_machine, EnglishLanguageFile());
        ASSERT_TRUE(m_lang);
        RF_SetLang(services, m_lang.get());
        // The hook is cleared so that only hooks set inside a test are ever called.
        services.Correction().OnEntryLineDrawn = nullptr;
    }
    void TearDown() override
    {
        services.Correction().OnEntryLineDrawn = nullptr;
        RF_SetLang(services, nullptr);
    }
    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TTempMachine m_machine;
    std::unique_ptr<TLang> m_lang;
};

// The pixel advance of a string in a given font. The tests use it to turn text offsets into x
// positions on the image.
int Width(const QFont& f, const QString& s)
{
    return QFontMetrics(f).horizontalAdvance(s);
}

} // namespace

// An entry of three lines: the value line marks the invalid part of the data, the correction line
// starts with the link and shows the chosen correction behind it.
TEST_F(DrawTest, ThreeLineEntryPutsEachColourWhereItBelongs)
{
    TEntryTexts texts(services, etInvalidPath);
    auto list = CreateEntriesForType(etInvalidPath, &texts.Corrections, &texts.Errors);
    const QString bad = QStringLiteral("C:\\WINNT\\System\\nvinstnt.dll");
    TEntry* e = AddProbeEntry(*list, etInvalidPath, QStringLiteral("Software\\Vendor\\App"), QStringLiteral("Param1"),
                              QStringLiteral("rundll32.exe ") + bad + QStringLiteral(",NvUninstall nv4_disp.inf"), bad,
                              {itInvalidValueData});
    AddEntryCorrection(e, TCorrectionAction::caLeave, TCorrectionTypeDescr::tcsLeaveAsIs);
    AddEntryCorrection(e, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsDeleteSimplNoSearch);
    AddEntryCorrection(e, TCorrectionAction::caCut, TCorrectionTypeDescr::tcsCutSubStr);
    // Selects index 1, the delete correction, whose caption the correction line draws after the
    // link.
    SetEntrySelectedCorrection(e, 1);

    const TEntryColorTable table = ProbeTable();
    const int lh = 20;
    // The image is 2 + 3 × 20 = 62 pixels high: a 2-pixel top margin and one 20-pixel band for
    // each of the three lines.
    QImage image(1000, 2 + 3 * lh, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::vector<int> ends;
    // Records the right edge each painter reports, so three draw calls should leave three values.
    services.Correction().OnEntryLineDrawn = [&](std::int32_t right) { ends.push_back(right); };
    {
        QPainter p(&image);
        // The value line is drawn in bold and the other lines in the regular font. The band
        // arithmetic below measures with the same fonts.
        p.setFont(ProbeFont(true));
        RF_DrawEntryValueLine(services, p, QRect(0, 2, 1000, lh), false, e, &table);
        p.setFont(ProbeFont(false));
        RF_DrawEntryKeyLine(services, p, QRect(0, 2 + lh, 1000, lh), false, e, &table);
        RF_DrawEntryCorrectionLine(services, p, QRect(0, 2 + 2 * lh, 1000, lh), false, e, &table);
    }
    image.save(PictureFolder() + "/entry_three_lines.png");

    // Value line: where the invalid substring lies in the data part.
    const TErrorDescriptionRec d = list->GetErrorDescription(e);
    ASSERT_EQ(d.Highlight, 4);
    const QFont bold = ProbeFont(true);
    // The value line draws the prefix, the name part and the middle one after another, so the data
    // part begins after their combined width.
    const int dataLeft = Width(bold, d.Prefix) + Width(bold, d.NamePart) + Width(bold, d.Middle);
    // The marked part starts at the width of the data text that comes before the invalid
    // substring.
    const int badLeft = dataLeft + Width(bold, d.ValuePart.left(d.ValuePart.indexOf(bad)));
    const int badRight = badLeft + Width(bold, bad);
    const int y0 = 2, y1 = 2 + lh;
    EXPECT_GT(CountColor(image, Q(TProbeColors::Warning), badLeft, badRight, y0, y1), 50);
    // The checks one pixel past each edge of the band allow for glyph edges, while still requiring
    // no warning colour anywhere else in the image.
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, badLeft - 1, 0, image.height()), 0);
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), badRight + 1, image.width(), 0, image.height()), 0);
    EXPECT_GT(CountColor(image, Q(TProbeColors::Value), dataLeft, badLeft, y0, y1), 20);
    EXPECT_GT(CountColor(image, Q(TProbeColors::Value), badRight, image.width(), y0, y1), 20);
    // The parameter colour covers the span between the end of the prefix and the start of the
    // data.
    EXPECT_GT(CountColor(image, Q(TProbeColors::Parameter), Width(bold, d.Prefix), dataLeft, y0, y1), 20);

    // Key line: plain text only.
    EXPECT_GT(CountColor(image, Q(TProbeColors::Text), 0, 400, y1, y1 + lh), 100);

    // Correction line: the link first, the caption of the chosen correction 5 pixels behind it.
    const QString link = RF_GetEntryLinkText(services, e);
    EXPECT_EQ(link, m_lang->GetTextIW(61) + " ");
    QFont underlined = ProbeFont(false);
    underlined.setUnderline(true);
    // The link's right edge is measured in the underlined regular font, which is how the link is
    // drawn.
    const int linkRight = Width(underlined, link);
    const int c0 = 2 + 2 * lh;
    EXPECT_GT(CountColor(image, Q(TProbeColors::Link), 0, linkRight, c0, c0 + lh), 50);
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Link), linkRight, image.width(), 0, image.height()), 0);
    // The correction colour may begin only 5 pixels after the link ends, and it must appear
    // somewhere after that point.
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Correction), 0, linkRight + 5, 0, image.height()), 0);
    EXPECT_GT(CountColor(image, Q(TProbeColors::Correction), linkRight + 5, image.width(), c0, c0 + lh), 50);

    // What each painter reports: the value line its text's end plus 16, the others the right edge.
    ASSERT_EQ(ends.size(), 3u);
    // The value line reports its full text width plus 16. The key line and the correction line
    // report the rectangle's right edge, 1000.
    EXPECT_EQ(ends[0], dataLeft + Width(bold, d.ValuePart) + Width(bold, d.Suffix) + 16);
    EXPECT_EQ(ends[1], 1000);
    EXPECT_EQ(ends[2], 1000);
}

// A key line marks the last occurrence of the invalid substring; an entry of the empty-key
// category takes two lines.
TEST_F(DrawTest, KeyLineMarksTheLastOccurrence)
{
    TEntryTexts texts(services, etEmptyKey);
    auto list = CreateEntriesForType(etEmptyKey, &texts.Corrections, &texts.Errors);
    TEntry* e = AddProbeEntry(*list, etEmptyKey, QStringLiteral("Software\\Old\\Sub\\Old"), QString(), QString(),
                              QStringLiteral("Old"), {itInvalidKeyName});
    AddEntryCorrection(e, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsDeleteEmpty);
    SetEntrySelectedCorrection(e, 0);
    // The empty-key category takes two view lines, so this test draws only the key line and the
    // correction line.
    EXPECT_EQ(RF_GetEntryViewLines(int(e->EntryType)), 2);

    const TEntryColorTable table = ProbeTable();
    QImage image(800, 44, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(ProbeFont(true));
        RF_DrawEntryKeyLine(services, p, QRect(0, 2, 800, 20), false, e, &table);
        p.setFont(ProbeFont(false));
        RF_DrawEntryCorrectionLine(services, p, QRect(0, 22, 800, 20), false, e, &table);
    }
    image.save(PictureFolder() + "/entry_two_lines.png");
    // The key reads as one path: no blank between the root and the path.
    const QString shown = QString(e->DisplayPath).replace(QStringLiteral("] \\"), QStringLiteral("]\\"));
    const QString text = FormatWinW(m_lang->GetTextIW(17), {shown});
    EXPECT_EQ(RF_GetEntryKeyLineText(services, e), text);
    const QFont bold = ProbeFont(true);
    // "Old" occurs twice in the path, and the band must cover the last occurrence. The key line
    // here is drawn in bold.
    const int left = Width(bold, text.left(text.lastIndexOf("Old")));
    const int right = left + Width(bold, "Old");
    EXPECT_GT(CountColor(image, Q(TProbeColors::Warning), left, right, 0, 22), 20);
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, left - 1, 0, 44), 0);
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), right + 1, 800, 0, 44), 0);

    // Without an invalid substring the line is one colour.
    e->InvalidSubString.clear();
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(ProbeFont(true));
        RF_DrawEntryKeyLine(services, p, QRect(0, 2, 800, 20), false, e, &table);
    }
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, 800, 0, 44), 0);
}

// The mark of a key-name finding lies in the key's own name, where a search matched it and a cut
// takes it out: at its first occurrence there, never in a parent's name.
TEST_F(DrawTest, KeyLineMarksTheKeysOwnName)
{
    // In the first case the own name "xQqyQq" is marked from its first "Qq", not at the parent
    // "Qq". In the second case the parent "GhostApp" also contains "Ghost". In the third case "Qq"
    // appears only in a parent, so nothing is marked.
    struct TCase
    {
        const char* path;
        const char* sub;
        const char* markedFrom; ///< the marked text starts where this tail of the key line starts; null: none
    };
    const TCase cases[] = {
        {"Software\\Qq\\xQqyQq", "Qq", "QqyQq"},
        {"Software\\GhostApp\\GhostAlert", "Ghost", "GhostAlert"},
        {"Software\\Qq\\Plain", "Qq", nullptr},
    };
    const TEntryColorTable table = ProbeTable();
    const QFont bold = ProbeFont(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        TEntryTexts texts(services, etSrchMatch);
        auto list = CreateEntriesForType(etSrchMatch, &texts.Corrections, &texts.Errors);
        const QString sub = QString::fromUtf8(c.sub);
        TEntry* e =
            AddProbeEntry(*list, etSrchMatch, QString::fromUtf8(c.path), QString(), QString(), sub, {itInvalidKeyName});
        QImage image(800, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setFont(bold);
            RF_DrawEntryKeyLine(services, p, QRect(0, 2, 800, 20), false, e, &table);
        }
        // &c - cases is the case index, which gives each saved picture its own file name.
        image.save(PictureFolder() + "/entry_key_own_name_" + QString::number(&c - cases) + ".png");
        if (!c.markedFrom) {
            EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, 800, 0, 24), 0);
            continue;
        }
        const QString text = RF_GetEntryKeyLineText(services, e);
        // Locates the tail where the mark should start. The band then spans exactly the width of
        // the substring from that point.
        const qsizetype at = text.lastIndexOf(QString::fromUtf8(c.markedFrom));
        ASSERT_GE(at, 0);
        const int left = Width(bold, text.left(at));
        const int right = left + Width(bold, sub);
        EXPECT_GT(CountColor(image, Q(TProbeColors::Warning), left, right, 0, 24), 10);
        EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, left - 1, 0, 24), 0);
        EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), right + 1, 800, 0, 24), 0);
    }
}

// Paths are arguments, never templates: a key path with "%s" and "%d" is drawn as it stands.
TEST_F(DrawTest, PercentSignsInPathsAreDrawnAsTheyStand)
{
    TEntryTexts texts(services, etInvalidPath);
    auto list = CreateEntriesForType(etInvalidPath, &texts.Corrections, &texts.Errors);
    TEntry* e = AddProbeEntry(*list, etInvalidPath, QStringLiteral("Software\\100%s %d %%"), QStringLiteral("V"),
                              QStringLiteral("x"), QStringLiteral("x"), {itInvalidValueData});
    const TEntryColorTable table = ProbeTable();
    auto render = [&](auto draw) {
        QImage image(800, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(ProbeFont(false));
        draw(p);
        return image;
    };
    const QImage drawn =
        render([&](QPainter& p) { RF_DrawEntryKeyLine(services, p, QRect(0, 2, 800, 20), false, e, &table); });
    // The expected text is built by plain string replacement, not by formatting, so the percent
    // signs in the path stay as they are.
    const QString expected = m_lang->GetTextIW(17).replace(
        "%s", QString(e->DisplayPath).replace(QStringLiteral("] \\"), QStringLiteral("]\\")));
    ASSERT_TRUE(expected.contains("100%s %d %%"));
    // Draws the expected string with a plain drawText call. Equal images mean the painter drew
    // exactly this string, in the same place and colour.
    const QImage plain = render([&](QPainter& p) {
        p.setPen(Qt::black);
        p.drawText(QRect(0, 2, 800, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                   expected);
    });
    EXPECT_EQ(drawn, plain);
}

TEST_F(DrawTest, ColourChoiceBySelectionWriteAccessAndAction)
{
    using enum TEntryColors;
    TEntryColorTable t;
    SetDefaultColors(t);
    for (int i = 0; i < EntryColorCount; ++i)
        t[std::size_t(i)].Color = 0x010101 * (i + 1); // every slot its own grey
    auto slot = [&](TEntryColors c) { return ColorToQColor(EntryColor(t, c)); };
    TEntryTexts texts(services, etRunEntries);
    auto list = CreateEntriesForType(etRunEntries, &texts.Corrections, &texts.Errors);
    // The last argument makes the entry read-only; the test grants write access to it further
    // down.
    TEntry* e = AddProbeEntry(*list, etRunEntries, "Software\\Run", "A", "b", "b", {itInvalidValueData}, false);
    AddEntryCorrection(e, TCorrectionAction::caLeave, TCorrectionTypeDescr::tcsLeaveAsIs);
    AddEntryCorrection(e, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsDeleteSimpl);
    AddEntryCorrection(e, TCorrectionAction::caCut, TCorrectionTypeDescr::tcsCutSubStr);
    AddEntryCorrection(e, TCorrectionAction::caReplace, TCorrectionTypeDescr::tcsReplaceToUserStrDefined, "c");

    // Read-only entry: selected slots when selected, read-only slots otherwise.
    EXPECT_EQ(RF_GetEntryTextColor(e, true, t), slot(ciTextColorSelected));
    EXPECT_EQ(RF_GetEntryTextColor(e, false, t), slot(ciTextColorReadOnly));
    e->HasWriteAccess = true;
    EXPECT_EQ(RF_GetEntryTextColor(e, false, t), slot(ciTextColor));

    struct Row
    {
        TEntryType category;
        int index;
        TEntryColors expected;
    };
    // Indices -1 and 9 fall outside the corrections and get ciCorrection3Color. A cut (index 2)
    // gets ciCorrection2Color only in the categories listed with it here.
    const Row rows[] = {
        {etRunEntries, 0, ciCorrection0Color},     {etRunEntries, 1, ciCorrection1Color},
        {etRunEntries, 2, ciCorrection3Color}, // a cut outside the path categories
        {etRunEntries, 3, ciCorrection3Color},     {etRunEntries, -1, ciCorrection3Color},
        {etRunEntries, 9, ciCorrection3Color},     {etInvalidPath, 2, ciCorrection2Color},
        {etInvalidAppPath, 2, ciCorrection2Color}, {etInvalidUninstall, 2, ciCorrection2Color},
        {etInvalidTypeLib, 2, ciCorrection2Color}, {etSrchMatch, 2, ciCorrection2Color},
        {etInvalidExt, 2, ciCorrection3Color},
    };
    for (const Row& r : rows) {
        e->EntryType = r.category;
        EXPECT_EQ(RF_GetEntryCorrectionColor(e, r.index, false, t), slot(r.expected))
            << int(r.category) << "/" << r.index;
        // The selected variant of each expected colour is the next enum value.
        EXPECT_EQ(RF_GetEntryCorrectionColor(e, r.index, true, t), slot(TEntryColors(int(r.expected) + 1)));
    }
    e->HasWriteAccess = false;
    e->EntryType = etRunEntries;
    EXPECT_EQ(RF_GetEntryCorrectionColor(e, 1, false, t), slot(ciCorrection1ColorReadOnly));

    // With replacements the link counts every correction its menu offers: leave, delete, cut and
    // the replacements.
    EXPECT_EQ(RF_GetEntryLinkText(services, e), "Corrections (4): ");
    AddEntryCorrection(e, TCorrectionAction::caReplace, TCorrectionTypeDescr::tcsReplaceToUserStrDefined, "d");
    // After a fifth correction is added, the link is the language's counted text formatted with 5.
    // The next check pins down its English result.
    EXPECT_EQ(RF_GetEntryLinkText(services, e), FormatWinW(m_lang->GetTextIW(465) + " ", {5}));
    EXPECT_EQ(RF_GetEntryLinkText(services, e), "Corrections (5): ");
}

TEST_F(DrawTest, LinesPointTestAndMissingTable)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        EXPECT_EQ(RF_GetEntryViewLines(c), c == 1 ? 2 : 3);
    EXPECT_EQ(RF_GetEntryViewLines(16), -1);
    EXPECT_EQ(RF_GetEntryViewLines(-1), -1);

    // Only strictly inner points count: x from 11 to 39 and y from 21 to 59. For example, (10, 30)
    // fails on the left edge and (20, 60) fails on the bottom edge.
    const QRect r(10, 20, 30, 40); // Windows rectangle 10,20 - 40,60
    EXPECT_FALSE(RF_IsPointInsideRect(10, 30, r));
    EXPECT_TRUE(RF_IsPointInsideRect(11, 21, r));
    EXPECT_TRUE(RF_IsPointInsideRect(39, 59, r));
    EXPECT_FALSE(RF_IsPointInsideRect(40, 30, r));
    EXPECT_FALSE(RF_IsPointInsideRect(20, 60, r));
    EXPECT_FALSE(RF_IsPointInsideRect(20, 20, r));

    // Without a colour table nothing is drawn and the hook is not called.
    TEntryTexts texts(services, etInvalidPath);
    auto list = CreateEntriesForType(etInvalidPath, &texts.Corrections, &texts.Errors);
    TEntry* e = AddProbeEntry(*list, etInvalidPath, "Software\\A", "V", "x", "x", {itInvalidValueData});
    int calls = 0;
    services.Correction().OnEntryLineDrawn = [&](std::int32_t) { ++calls; };
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A copy taken before painting. The image must still equal it afterwards, because without a
    // table every painter returns without drawing anything.
    const QImage blank = image;
    {
        QPainter p(&image);
        RF_DrawEntryKeyLine(services, p, QRect(0, 0, 200, 20), false, e, nullptr);
        RF_DrawEntryValueLine(services, p, QRect(0, 0, 200, 20), false, e, nullptr);
        RF_DrawEntryCorrectionLine(services, p, QRect(0, 0, 200, 20), false, e, nullptr);
    }
    EXPECT_EQ(image, blank);
    EXPECT_EQ(calls, 0);
}

// A value name or data longer than 500 characters is never drawn whole: the invalid substring
// alone stands for it.
TEST_F(DrawTest, LongPartsShowOnlyTheInvalidSubstring)
{
    TEntryTexts texts(services, etInvalidPath);
    auto list = CreateEntriesForType(etInvalidPath, &texts.Corrections, &texts.Errors);
    // The data is longer than 500 characters, so the painter shows only the invalid substring in
    // its place.
    const QString data = QString(600, u'a') + QStringLiteral("C:\\bad.exe");
    TEntry* e = AddProbeEntry(*list, etInvalidPath, "Software\\A", "V", data, "C:\\bad.exe", {itInvalidValueData});
    const TEntryColorTable table = ProbeTable();
    QImage image(1200, 22, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::int32_t end = 0;
    services.Correction().OnEntryLineDrawn = [&](std::int32_t right) { end = right; };
    {
        QPainter p(&image);
        p.setFont(ProbeFont(true));
        RF_DrawEntryValueLine(services, p, QRect(0, 2, 1200, 20), false, e, &table);
    }
    const TErrorDescriptionRec d = list->GetErrorDescription(e);
    const QFont bold = ProbeFont(true);
    // The expected end counts only "C:\bad.exe" for the data part, with no width for the 600 'a'
    // characters.
    const int expectedEnd = Width(bold, d.Prefix) + Width(bold, d.NamePart) + Width(bold, d.Middle) +
                            Width(bold, "C:\\bad.exe") + Width(bold, d.Suffix) + 16;
    EXPECT_EQ(end, expectedEnd);
    EXPECT_EQ(CountColor(image, Q(TProbeColors::Value), 0, 1200, 0, 22), 0);
    EXPECT_GT(CountColor(image, Q(TProbeColors::Warning), 0, 1200, 0, 22), 30);
}

// A group's caption in its box: whole when it fits, wrapped before its count when the lines are there,
// its name shortened at the end when they are not; the count is never split (no-break spaces) and
// always shown whole.
TEST(RegFixGroupCaption, TheCountStaysWholeAndTheNameGivesWay)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const QString name = QStringLiteral("Obsolete Start menu entries");
    const QString count = QStringLiteral("(10 of 12)");
    // No-break spaces keep word wrap from breaking the count across lines.
    const QString bound = QStringLiteral(u"(10\u00a0of\u00a012)");
    // The height of n lines as the list measures them.
    const auto lines = [&](int n) {
        return fm
            .boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::AlignLeft | Qt::AlignTop,
                          QStringList(n, QStringLiteral("Ag")).join(QLatin1Char('\n')))
            .height();
    };
    // Wide enough for the name, a space and the count on one line, with 4 pixels to spare.
    const int wide = fm.horizontalAdvance(name + QLatin1Char(' ') + count) + 4;
    const int countWidth = fm.horizontalAdvance(bound) + 2;
    const struct
    {
        const char* What;
        int Width, Height;
        bool Whole;
    } cases[] = {
        {"one line", wide, lines(1), true},
        {"wrapped, three lines", std::max(countWidth, fm.horizontalAdvance(QStringLiteral("Obsolete Start"))) + 2,
         lines(3), true},
        {"one line too narrow", wide / 2, lines(1), false},
        {"no room even for a letter of the name", countWidth, lines(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString shown = RF_GroupCaptionShown(fm, c.Width, c.Height, name, count);
        EXPECT_TRUE(shown.endsWith(bound)) << shown.toStdString();
        const QRect r =
            fm.boundingRect(QRect(0, 0, c.Width, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
        if (c.Whole) {
            EXPECT_EQ(shown, name + QLatin1Char(' ') + bound);
        } else {
            // A shortened name ends in an ellipsis (U+2026), and the text before the ellipsis must
            // be the start of the name.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            const QString start = shown.left(shown.indexOf(QChar(0x2026)));
            EXPECT_TRUE(name.startsWith(start)) << shown.toStdString();
        }
        // The height limit is checked only when the width leaves room for the count, a space and
        // an ellipsis. The last case, at the count's width alone, is exempt.
        if (c.Width >= countWidth + fm.horizontalAdvance(QStringLiteral(" ") + QChar(0x2026))) {
            EXPECT_LE(r.height(), c.Height) << shown.toStdString();
        }
    }
}
