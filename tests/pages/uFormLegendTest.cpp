/*
 * Tests the legend window, which lists the engine's category groups and then its three risk groups
 * with a 32-pixel picture and a description for each. A fake owner page provides the engine,
 * settings, page widget and group list, plus two image lists: 16 category squares and 3 risk
 * squares, each one plain colour. It also fixes the text height and an entry-list corner of
 * (900,60), and can force a screen work area. Scanned tests first prepare a machine with the
 * English texts and group captions. They then check the rows and their images by their pixels, the
 * placement stored at 96 dpi, the Esc shortcut, the two-column layout, the default height and that
 * each description fits its row.
 */
#include "pages/uFormLegend.h"

#include "../engine/uRegFixClassTestSupport.h"
#include "controls/PictureListBox.h"
#include "controls/uIconList.h"
#include "engine/uEntriesGroups.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uServices.h"
#include "support/uPagesTestKit.h"
#include "support/uTestPictures.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// The pages' shared texts (their header's colour type clashes with the controls').
namespace cvn {
void RF_SetLang(TCvnServices& services, TLang* Lang) noexcept;
void RF_BindEngineTextHooks(TCvnServices& services, TRegFixClass& Engine);
} // namespace cvn

using namespace cvn;
using namespace cvn::test;

namespace {

/// A 32-pixel icon list of plain squares, one colour each.
std::unique_ptr<TIconList> Squares(const std::vector<QColor>& colours)
{
    // Each pixmap is filled with a single colour and added in order, so image index i shows
    // colours[i].
    auto list = std::make_unique<TIconList>(32, 32);
    for (const QColor& c : colours) {
        QPixmap p(32, 32);
        p.fill(c);
        list->Add(p);
    }
    return list;
}

class TFakeLegendPage : public TLegendWindowOwner
{
public:
    TFakeLegendPage(TRegFixClass& e, TNTSettingsStorageW& s) : engine(e), settings(s)
    {
        std::vector<QColor> cats;
        // Sixteen hues 20 degrees apart with saturation 200, above the picture test's threshold of
        // 150.
        for (int i = 0; i < 16; ++i)
            cats.push_back(QColor::fromHsv(i * 20, 200, 220));
        categories = Squares(cats);
        // Green, orange and red in the order of the risk levels, so the high-risk row shows the
        // red square.
        risks = Squares({Qt::green, QColor(255, 160, 0), Qt::red});
        groups.SetColor(0xFFFFFF);
    }
    TRegFixClass& LegendEngine() override { return engine; }
    QWidget* LegendPage() override { return &page; }
    TPictureListBox* LegendGroupsList() override { return &groups; }
    const TIconList* CategoryImages32() override { return categories.get(); }
    const TIconList* RiskImages32() override { return risks.get(); }
    int LegendTextHeight() override { return textHeight; }
    // With the default width of 515, the window's default left edge is 900 - 515 = 385.
    QPoint RegItemsTopRight() override { return {900, 60}; }
    TNTSettingsStorageW& LegendSettings() override { return settings; }
    void FitFormToMonitor(QWidget&) override { ++fits; }
    // Falls back to the base class's screen area unless a test sets one.
    QRect LegendScreenArea() override
    {
        return screenArea.isEmpty() ? TLegendWindowOwner::LegendScreenArea() : screenArea;
    }

    TRegFixClass& engine;
    TNTSettingsStorageW& settings;
    QWidget page;
    TPictureListBox groups;
    std::unique_ptr<TIconList> categories;
    std::unique_ptr<TIconList> risks;
    int fits = 0;
    int textHeight = 16;
    /// The screen's work area the legend is given; empty: the page's own screen.
    QRect screenArea;
};

/// A machine scanned in the fixture's categories, with the English texts and the groups' captions,
/// and the program's settings file: what the legend lists.
struct TScannedLegendMachine
{
    TCvnServices services;
    TEngineMachine machine;
    TRegFixClass* engine = nullptr;
    std::unique_ptr<TLang> lang;
    std::unique_ptr<TNTSettingsStorageW> settings;

    ::testing::AssertionResult Prepare()
    {
        machine.m.Folder("ProgramData/Corvenna");
        engine = &machine.Open();
        lang = LoadLang(machine.m, EnglishLanguageFile());
        if (!lang)
            return ::testing::AssertionFailure() << "the English language file does not load";
        RF_SetLang(services, lang.get());
        RF_BindEngineTextHooks(services, *engine);
        if (!machine.Scan(FixtureCategories()))
            return ::testing::AssertionFailure() << "the scan failed";
        // Gives the groups the captions and descriptions that the legend rows show.
        engine->FillGroupCaptions();
        settings = std::make_unique<TNTSettingsStorageW>(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"),
                                                         TStorageKind::skIniFile);
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(FormLegendTest, ListsCategoryAndRiskGroupsWithTheirImages)
{
    TScannedLegendMachine scanned;
    ASSERT_TRUE(scanned.Prepare());
    TCvnServices& services = scanned.services;
    TRegFixClass& engine = *scanned.engine;
    TNTSettingsStorageW& settings = *scanned.settings;
    TFakeLegendPage page(engine, settings);

    QPointer<TFormLegend> form = CreateFormLegend(services, page);
    ASSERT_TRUE(form);
    form->resize(515, 1250);
    form->show();
    QApplication::processEvents();

    // One row per existing category group the page offers, then the three risk groups.
    int categoryRows = 0;
    // Only categories the page offers and the scan actually produced get a row.
    for (int c = 0; c < EntryTypeCount; ++c)
        if (IsCategoryListed(TEntryType(c)) && engine.GroupsAll().GetCategoryGroup(TEntryType(c)))
            ++categoryRows;
    TPictureListBox* list = form->PListBoxLegend;
    ASSERT_EQ(list->GetItemCount(), categoryRows + 3);
    // The legend's own image list joins the 16 category icons and then the 3 risk icons.
    EXPECT_EQ(form->hImgLegend32->Count(), 16 + 3) << "category icons, then risk icons";
    auto* last = static_cast<TEntriesGroup*>(list->GetItemData(list->GetItemCount() - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last, engine.GroupsAll().GetRiskGroup(TRiskLevel::rlHigh));
    EXPECT_FALSE(last->Caption.isEmpty());
    EXPECT_FALSE(last->Description.isEmpty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Legend"));

    // The picture: every row shows its icon, the high-risk row its red square.
    const QImage shot = form->grab().toImage();
    shot.save(TestPicturePath(QStringLiteral("legend-window.png")));
    int redPixels = 0;
    int colouredRows = 0;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const TRect r = list->ItemRect(row);
        bool coloured = false;
        for (int y = r.Top; y < r.Bottom && y < shot.height(); ++y)
            for (int x = r.Left; x < std::min(r.Left + 60, shot.width()); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.saturation() > 150)
                    coloured = true;
                if (row == list->GetItemCount() - 1 && c == QColor(Qt::red))
                    ++redPixels;
            }
        colouredRows += coloured;
    }
    EXPECT_EQ(colouredRows, list->GetItemCount());
    // A 32x32 red square is 1024 pixels; more than 500 must show unscaled red.
    EXPECT_GT(redPixels, 500);
    DestroyFormLegend(form);
    RF_SetLang(services, nullptr);
}

TEST(FormLegendTest, PlacementIsStoredAtTheWindowsDpiAndEscapeCloses)
{
    TCvnServices services;
    TEngineMachine machine;
    machine.m.Folder("ProgramData/Corvenna");
    TRegFixClass& engine = machine.Open();
    TNTSettingsStorageW settings(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"), TStorageKind::skIniFile);
    TFakeLegendPage page(engine, settings);

    // Defaults: beside the entry list, 515 wide.
    QPointer<TFormLegend> form = CreateFormLegend(services, page);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->width(), 515);
    // Default place: the window's right edge meets the entry list's top-right corner, 20 pixels
    // from the top.
    EXPECT_EQ(form->x(), 900 - 515);
    EXPECT_EQ(form->y(), 20);
    EXPECT_EQ(page.fits, 1);
    DestroyFormLegend(form);

    // 144 dpi is one and a half times 96.
    InitDpiFunctions([](TWindowHandle) { return 144u; });
    settings.WriteInteger("RegFix", "FormLegendLeft", 11);
    settings.WriteInteger("RegFix", "FormLegendTop", 22);
    settings.WriteInteger("RegFix", "FormLegendWidth", 400);
    settings.WriteInteger("RegFix", "FormLegendHeight", 300);
    form = CreateFormLegend(services, page);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->pos(), QPoint(11, 22));
    // 400x300 stored at 96 dpi becomes 600x450 on screen; the position is not scaled.
    EXPECT_EQ(form->size(), QSize(600, 450)) << "the same physical size at 144 dpi";
    form->show();
    form->move(33, 44);
    QTest::keyClick(form->PListBoxLegend, Qt::Key_Escape);
    // Esc closes the window and posts its deletion; sending deferred deletes frees it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendLeft", 0), 33);
    // The size is written back in 96-dpi units: 600x450 becomes 400x300 again.
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendWidth", 0), 400);
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendHeight", 0), 300);
    InitDpiFunctions(nullptr);
}

// Only Esc is the window's shortcut: it closes the window, storing its place first, and frees it.
TEST(FormLegendTest, OnlyEscIsTheWindowsShortcut)
{
    TCvnServices services;
    TEngineMachine machine;
    machine.m.Folder("ProgramData/Corvenna");
    TRegFixClass& engine = machine.Open();
    TNTSettingsStorageW settings(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"), TStorageKind::skIniFile);
    TFakeLegendPage page(engine, settings);
    QPointer<TFormLegend> form = CreateFormLegend(services, page);
    ASSERT_TRUE(form);
    form->show();
    for (const int key : {int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_F1), int(Qt::Key_Space)}) {
        EXPECT_FALSE(form->OnShortCutFormLegend(key)) << key;
        EXPECT_TRUE(form->isVisible()) << key;
    }
    // A key that is not taken stores nothing, so the -1 default comes back.
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendLeft", -1), -1) << "nothing stored while it stays";
    form->move(55, 66);
    // Esc is taken, stores the window's place (55,66) first, then hides it.
    EXPECT_TRUE(form->OnShortCutFormLegend(Qt::Key_Escape));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendLeft", 0), 55);
    EXPECT_EQ(settings.ReadInteger("RegFix", "FormLegendTop", 0), 66);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST(FormLegendTest, TheLegendShowsTwoColumns)
{
    TScannedLegendMachine scanned;
    ASSERT_TRUE(scanned.Prepare());
    TCvnServices& services = scanned.services;
    TRegFixClass& engine = *scanned.engine;
    TNTSettingsStorageW& settings = *scanned.settings;
    for (const std::uint32_t dpi : {96u, 144u}) {
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
        // Each dpi from the default placement (the window before stored its own).
        settings.EraseSection(QStringLiteral("RegFix"));
        TFakeLegendPage page(engine, settings);
        QPointer<TFormLegend> form = CreateFormLegend(services, page);
        ASSERT_TRUE(form);
        form->show();
        QApplication::processEvents();
        TPictureListBox* list = form->PListBoxLegend;
        ASSERT_GT(list->GetItemCount(), 2);
        // Each column half the list wide; the rows flow down the first column and on into the second.
        const QRect first = list->visualRect(list->model()->index(0, 0));
        // Each item is half the viewport wide, within one pixel.
        EXPECT_NEAR(first.width(), list->viewport()->width() / 2, 1) << dpi;
        int secondColumn = -1;
        // The first item right of item 0 starts the second column.
        for (int i = 1; i < list->GetItemCount() && secondColumn < 0; ++i)
            if (list->visualRect(list->model()->index(i, 0)).left() > first.left())
                secondColumn = i;
        ASSERT_GT(secondColumn, 0) << dpi;
        // The second column begins one pixel right of the first item, at the same top, so items
        // fill the first column top to bottom before moving on.
        EXPECT_EQ(list->visualRect(list->model()->index(secondColumn, 0)).left(), first.right() + 1);
        EXPECT_EQ(list->visualRect(list->model()->index(secondColumn, 0)).top(), first.top());
        // Rows beyond two columns can be scrolled to.
        const int lastRight = list->visualRect(list->model()->index(list->GetItemCount() - 1, 0)).right();
        // Items past the two columns are either in view or reachable by the horizontal scroll bar.
        EXPECT_TRUE(lastRight <= list->viewport()->width() || list->horizontalScrollBar()->isVisible()) << dpi;
        EXPECT_TRUE(form->grab().save(TestPicturePath(QStringLiteral("legend-two-columns-%1dpi.png").arg(dpi))));
        DestroyFormLegend(form);
    }
    InitDpiFunctions(nullptr);
    RF_SetLang(services, nullptr);
}

// The default height reaches from the window's top to the bottom of the screen's work area: every
// item shows, none in a third column reached by a sideways scroll, at 96 and 144 dpi, on a screen
// 1000 pixels high.
TEST(FormLegendTest, EveryItemShowsWithoutAScrollAtTheDefaultHeight)
{
    TScannedLegendMachine scanned;
    ASSERT_TRUE(scanned.Prepare());
    TCvnServices& services = scanned.services;
    TRegFixClass& engine = *scanned.engine;
    TNTSettingsStorageW& settings = *scanned.settings;
    for (const std::uint32_t dpi : {96u, 144u}) {
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
        settings.EraseSection(QStringLiteral("RegFix"));
        TFakeLegendPage page(engine, settings);
        // The page's font at the dpi, and the result-list text height it gives.
        QFont font = page.page.font();
        // 9 points scaled by dpi: 9 at 96, 13.5 at 144.
        font.setPointSizeF(9.0 * dpi / 96.0);
        page.page.setFont(font);
        page.textHeight = QFontMetrics(font).height();
        // A work area 1000 pixels high at the origin, so the expected height is easy to work out.
        page.screenArea = QRect(0, 0, 1600, 1000);
        QPointer<TFormLegend> form = CreateFormLegend(services, page);
        ASSERT_TRUE(form);
        const QRect work = page.screenArea;
        // The top margin is 20 pixels at 96 dpi and 30 at 144.
        EXPECT_EQ(form->y(), ScaleDpi(dpi, 20)) << dpi;
        // Height reaches the area's bottom: 1000 - 20 = 980 at 96 dpi, 1000 - 30 = 970 at 144 dpi.
        EXPECT_EQ(form->height(), work.y() + work.height() - ScaleDpi(dpi, 20)) << dpi << " dpi: down to the bottom";
        form->show();
        QApplication::processEvents();
        TPictureListBox* list = form->PListBoxLegend;
        ASSERT_EQ(list->GetItemCount(), 17) << "the fixture's groups: 14 categories and 3 risks";
        const QRect shown = list->viewport()->rect();
        for (int i = 0; i < list->GetItemCount(); ++i) {
            const auto* group = static_cast<TEntriesGroup*>(list->GetItemData(i));
            // Every item's whole rectangle must lie inside the viewport.
            EXPECT_TRUE(shown.contains(list->visualRect(list->model()->index(i, 0))))
                << dpi << " dpi: " << (group ? group->Caption.toStdString() : std::string("?")) << " is cut or hidden";
        }
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << dpi;
        EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << dpi;
        EXPECT_TRUE(form->grab().save(TestPicturePath(QStringLiteral("legend-default-height-%1dpi.png").arg(dpi))));
        DestroyFormLegend(form);
    }
    InitDpiFunctions(nullptr);
    RF_SetLang(services, nullptr);
}

namespace {

/// The lowest pixel row (from the row's top) that holds dark text in the text part of a row.
int LowestTextLine(const QImage& shot, const QRect& row, int glyphRight)
{
    // Scans from one pixel below the row's top to its bottom, right of the icon; the break only
    // ends the current pixel row, so later rows still overwrite the result and the last dark row
    // wins. Returns -1 when no pixel has lightness below 128.
    int lowest = -1;
    for (int y = row.top() + 1; y < row.bottom() && y < shot.height(); ++y)
        for (int x = std::max(0, glyphRight); x < row.right() - 1 && x < shot.width(); ++x)
            if (shot.pixelColor(x, y).lightness() < 128) {
                lowest = y - row.top();
                break;
            }
    return lowest;
}

} // namespace

TEST(FormLegendTest, EveryDescriptionFitsItsRowWhole)
{
    TScannedLegendMachine scanned;
    ASSERT_TRUE(scanned.Prepare());
    TCvnServices& services = scanned.services;
    TRegFixClass& engine = *scanned.engine;
    TNTSettingsStorageW& settings = *scanned.settings;
    struct TCase
    {
        std::uint32_t Dpi;
        int Width; // 0: the default width; else the window is narrowed to it once shown
    };
    // Default widths at both dpi, then a narrow 380 at 96 dpi and 560 at 144 dpi.
    for (const TCase& c : {TCase{96, 0}, TCase{144, 0}, TCase{96, 380}, TCase{144, 560}}) {
        InitDpiFunctions([dpi = c.Dpi](TWindowHandle) { return dpi; });
        TFakeLegendPage page(engine, settings);
        // The page's font at the dpi, and the result-list text height it gives.
        QFont font = page.page.font();
        font.setPointSizeF(9.0 * c.Dpi / 96.0);
        page.page.setFont(font);
        page.textHeight = QFontMetrics(font).height();
        QPointer<TFormLegend> form = CreateFormLegend(services, page);
        ASSERT_TRUE(form);
        form->show();
        if (c.Width > 0)
            form->resize(c.Width, form->height());
        QApplication::processEvents();
        TPictureListBox* list = form->PListBoxLegend;
        ASSERT_GT(list->GetItemCount(), 2);
        const int rowHeight = list->ItemHeight();
        // The row height must hold at least four lines at the page's text height.
        EXPECT_GE(rowHeight, 4 * page.textHeight) << "never below four lines";
        // Drawn in rows far taller than needed, no text may reach below the rows' real height.
        list->removeEventFilter(form);
        // Rows six times their real height, so text overflowing a row would show as dark pixels
        // below that height instead of being clipped.
        list->SetItemHeight(rowHeight * 6);
        form->resize(form->width(), rowHeight * 6 + 40);
        QApplication::processEvents();
        // Text begins after a dpi-scaled Offset margin, the 32-pixel icon and a second scaled
        // margin, measured from the row's left edge.
        const int glyphRight = ScaleDpi(c.Dpi, list->Offset) + 32 + ScaleDpi(c.Dpi, list->Offset);
        for (int i = 0; i < list->GetItemCount(); ++i) {
            // Each row is scrolled into view before the viewport is grabbed, so the row is drawn
            // in the shot.
            list->scrollTo(list->model()->index(i, 0));
            QApplication::processEvents();
            const QRect row = list->visualRect(list->model()->index(i, 0));
            const QImage shot = list->viewport()->grab().toImage();
            const int lowest = LowestTextLine(shot, row, row.left() + glyphRight);
            const auto* group = static_cast<TEntriesGroup*>(list->GetItemData(i));
            ASSERT_TRUE(group);
            // A positive result means dark text was found inside the row.
            EXPECT_GT(lowest, 0) << "row " << i << " shows its text";
            // The lowest dark pixel must stay above the row's real height less one pixel.
            EXPECT_LT(lowest, rowHeight - 1)
                << c.Dpi << " dpi, width " << form->width() << ": " << group->Description.toStdString();
        }
        DestroyFormLegend(form);
    }
    InitDpiFunctions(nullptr);
    RF_SetLang(services, nullptr);
}
