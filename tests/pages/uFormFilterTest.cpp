/*
 * Tests the filter window against a scanned fixture machine through a fake owner page that counts
 * refills, caption refreshes and monitor fits, keeps the last status text and messages, and
 * scripts the name prompt and the template pick list. The fixture opens the machine, loads the
 * English texts into the services, binds them to the engine, scans the fixture categories and
 * selects grouping 3 before building the page. The tests then drive the window's check boxes,
 * inputs and buttons and check three things: the engine's Filter record, filter groups 0
 * (matching) and 1 (held back), and the CVN.ini and Filters.ini files.
 */
#include "pages/uFormFilter.h"

#include "../engine/uRegFixClassTestSupport.h"
#include "engine/uEntriesGroups.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uServices.h"
#include "support/uPagesTestKit.h"
#include "support/uTestPictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

/// The page as the filter window sees it.
class TFakeFilterPage : public TFilterWindowOwner
{
public:
    // The page widget is always 600x400 at (100,50), so default placement has a known rectangle:
    // it spans x 100 to 700, which the caption rectangles in the placement test lie inside.
    TFakeFilterPage(TRegFixClass& Engine, TNTSettingsStorageW& Settings) : engine(Engine), settings(Settings)
    {
        widget.resize(600, 400);
        widget.move(100, 50);
    }
    TRegFixClass& FilterEngine() override { return engine; }
    QWidget* FilterPage() override { return &widget; }
    TNTSettingsStorageW& FilterSettings() override { return settings; }
    // A fixed left edge of 400 for the window's default place.
    int GetFilterFormLeft() override { return 400; }
    // Counts caption refreshes: the placement test expects 1 once the window is open and 2 after
    // it closes.
    void RefreshFilterButtonCaption() override { ++shownChanges; }
    // Counts entry-view refills: typing "tool" must add exactly 4, one per keystroke.
    void FillEntriesView() override { ++fills; }
    void RefreshAllGroupCheckStates() override {}
    void SetStatusText1Only(const QString& text) override { status0 = text; }
    // An empty nextName acts as a cancelled prompt (returns false); an empty QString acts as an
    // accepted empty name, which the window must refuse.
    bool AskText(const QString&, const QString&, QString& text) override
    {
        if (!nextName)
            return false;
        text = *nextName;
        return true;
    }
    void ShowMessage(const QString& text, std::uint32_t) override { messages << text; }
    // Records the names offered, then sets a non-null object on each index in deleteIndexes; the
    // load test uses that mark to ask for those templates to be deleted. The result is true only
    // when pick is at least -1 and pickConfirmed holds; index receives pick either way.
    bool ShowFilterDlgListToSelect(TWStrList& names, std::int32_t& index) override
    {
        shownNames.clear();
        for (int i = 0; i < names.GetCount(); ++i)
            shownNames << names.Strings(i);
        for (int i : deleteIndexes)
            names.SetObjects(i, reinterpret_cast<void*>(std::uintptr_t(1)));
        index = pick;
        return pick >= -1 && pickConfirmed;
    }
    void FitFormToMonitor(QWidget&) override { ++fits; }
    // Empty by default, so only the placement test gives the window captions to keep clear of.
    QRect FilterKeepVisible() override { return keepVisible; }

    TRegFixClass& engine;
    TNTSettingsStorageW& settings;
    QWidget widget;
    int shownChanges = 0;
    int fills = 0;
    int fits = 0;
    // Starts as "-" so a test can tell an untouched status from one the window cleared to empty.
    QString status0 = QStringLiteral("-");
    std::optional<QString> nextName;
    QStringList messages;
    QStringList shownNames;
    std::vector<int> deleteIndexes;
    // -1 is a pick that still counts as confirmed by the check above.
    int pick = -1;
    bool pickConfirmed = true;
    QRect keepVisible;
};

class TFilterFixture : public ::testing::Test
{
protected:
    // Order matters: the language must be set and bound before the scan so group texts exist, and
    // the page needs both engine and settings.
    void SetUp() override
    {
        machine.m.Folder("ProgramData/Corvenna");
        engine = &machine.Open();
        lang = LoadLang(machine.m, EnglishLanguageFile());
        ASSERT_TRUE(lang);
        RF_SetLang(services, lang.get());
        RF_ResetSettings(services);
        RF_BindEngineTextHooks(services, *engine);
        ASSERT_TRUE(machine.Scan(FixtureCategories()));
        // Grouping 3 is the one in which the window's inputs change the engine's filter; the live
        // test shows that grouping 1 leaves it untouched.
        engine->iGroupView = 3;
        // The program's settings file inside the machine's ProgramData folder created above, where
        // the window stores its placement.
        settings = std::make_unique<TNTSettingsStorageW>(QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini"),
                                                         TStorageKind::skIniFile);
        page = std::make_unique<TFakeFilterPage>(*engine, *settings);
    }
    // The window is destroyed while the language is still set; the DPI hook is reset because some
    // tests install one.
    void TearDown() override
    {
        DestroyFormFilter(form);
        RF_SetLang(services, nullptr);
        InitDpiFunctions(nullptr);
    }
    // The window is shown before SetEnabledFilterOptions so the inputs' enabled state follows the
    // check boxes; a failed create leaves form null and returns null.
    TFormFilter* Open(TFilterWindowConfig config = {})
    {
        form = CreateFormFilter(services, *page, config);
        if (form) {
            form->show();
            form->SetEnabledFilterOptions();
        }
        return form;
    }
    // Filter group 0 holds the entries that pass the filter, group 1 those held back; together
    // they make the engine's total.
    int Matching() const { return engine->GroupsAll().GetFilterGroup(0)->GetCount(); }
    int HeldBack() const { return engine->GroupsAll().GetFilterGroup(1)->GetCount(); }

    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TEngineMachine machine;
    TRegFixClass* engine = nullptr;
    std::unique_ptr<TLang> lang;
    std::unique_ptr<TNTSettingsStorageW> settings;
    std::unique_ptr<TFakeFilterPage> page;
    // A QPointer so it turns null once the window's deferred deletion has run, which the Esc tests
    // check.
    QPointer<TFormFilter> form;
};

} // namespace

TEST_F(TFilterFixture, InputsFilterTheViewLive)
{
    ASSERT_TRUE(Open());
    const int total = engine->GetTotalEntriesCount();
    ASSERT_GE(total, 3);
    EXPECT_FALSE(form->EditFilterKeyPath->isEnabled()) << "no typing while the condition is off";

    // Key path: each keystroke refilters.
    QTest::mouseClick(form->ChBoxFilterKeyPath, Qt::LeftButton, {}, QPoint(5, form->ChBoxFilterKeyPath->height() / 2));
    ASSERT_TRUE(form->ChBoxFilterKeyPath->isChecked());
    EXPECT_TRUE(form->EditFilterKeyPath->isEnabled());
    const int fillsBefore = page->fills;
    QTest::keyClicks(form->EditFilterKeyPath, QStringLiteral("tool"));
    // Four letters, so four refills.
    EXPECT_EQ(page->fills, fillsBefore + 4) << "one refill per keystroke";
    EXPECT_TRUE(engine->Filter.KeyPathON);
    EXPECT_EQ(engine->Filter.KeyPath, QStringLiteral("tool"));
    EXPECT_FALSE(engine->Filter.AnyTextON);
    const int toolMatches = Matching();
    EXPECT_GE(toolMatches, 1);
    // Every entry lands in exactly one of the two filter groups.
    EXPECT_EQ(toolMatches + HeldBack(), total);
    EXPECT_LT(toolMatches, total);

    // Root key: checking it with nothing chosen picks the first root key and applies it.
    EXPECT_EQ(form->CBoxFilterRootKey->currentIndex(), -1);
    form->ChBoxFilterRootKey->click();
    // Index 0 of the root-key list is HKEY_LOCAL_MACHINE and index 1 HKEY_CURRENT_USER, as the
    // next checks show.
    EXPECT_EQ(form->CBoxFilterRootKey->currentIndex(), 0);
    EXPECT_TRUE(engine->Filter.RootKeyON);
    EXPECT_EQ(engine->Filter.RootKey, HKEY_LOCAL_MACHINE);
    EXPECT_LE(Matching(), toolMatches);
    form->CBoxFilterRootKey->setCurrentIndex(1);
    EXPECT_EQ(engine->Filter.RootKey, HKEY_CURRENT_USER);

    // Another grouping: the inputs change nothing in the engine.
    engine->iGroupView = 1;
    // With grouping 1 this edit leaves the engine's key path at "tool".
    form->EditFilterKeyPath->setText(QStringLiteral("zzz"));
    EXPECT_EQ(engine->Filter.KeyPath, QStringLiteral("tool"));
    engine->iGroupView = 3;

    // Everything off again: all entries match.
    form->ChBoxFilterRootKey->click();
    form->ChBoxFilterKeyPath->click();
    // Both conditions unchecked: no entry is held back.
    EXPECT_EQ(Matching(), total);

    // Saves a picture of the window for the test-pictures folder.
    form->grab().save(TestPicturePath(QStringLiteral("filter-window.png")));
}

TEST_F(TFilterFixture, TemplatesAreSavedToAndLoadedFromFiltersIni)
{
    ASSERT_TRUE(Open());
    form->ChBoxFilterValueName->click();
    form->EditFilterValueName->setText(QStringLiteral("Log"));
    form->ChBoxFilterCategory->click();
    // The category box is indexed by CategoryToListIndex, not by the enum's own value.
    form->CBoxFilterCategory->setCurrentIndex(TRegFixClass::CategoryToListIndex(TEntryType::etRunEntries));
    form->ChBoxFilterRiskLevel->click();
    // Risk-level index 2 comes back below as rlHigh.
    form->CBoxFilterRiskLevel->setCurrentIndex(2);
    form->ChBoxFilterReadOnly->click();

    // Cancel saves nothing; an empty name is refused with a warning.
    page->nextName.reset();
    // First save: nextName empty, so the prompt is cancelled and nothing is written or said.
    // Second save: an empty name, which gives the single warning counted below.
    form->BtnFilterSaveClick();
    page->nextName = QString();
    form->BtnFilterSaveClick();
    EXPECT_EQ(page->messages.size(), 1);
    EXPECT_FALSE(QFile::exists(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/Filters.ini"))));

    // Two templates under one name: two sections.
    page->nextName = QStringLiteral("logs");
    // Saving twice under "logs" writes two separate sections, since templates are not keyed by
    // their display name.
    form->BtnFilterSaveClick();
    form->BtnFilterSaveClick();
    EXPECT_TRUE(page->status0.contains(QStringLiteral("logs")));
    {
        TNTSettingsStorageW file(FilterTemplatesFileName(), TStorageKind::skIniFile);
        TWStrList sections;
        file.ReadSections(&sections);
        ASSERT_EQ(sections.GetCount(), 2);
        const QString s = sections.Strings(0);
        EXPECT_TRUE(s.startsWith(QStringLiteral("filter_")));
        EXPECT_EQ(file.ReadString(s, "Name", ""), QStringLiteral("logs"));
        EXPECT_TRUE(file.ReadBool(s, "ValueNameON", false));
        EXPECT_EQ(file.ReadString(s, "ValueName", ""), QStringLiteral("Log"));
        // An unchecked root key is still written: off, with index 0.
        EXPECT_FALSE(file.ReadBool(s, "RootKeyON", true));
        EXPECT_EQ(file.ReadInteger(s, "RootKeyIndex", -1), 0);
        EXPECT_TRUE(file.ReadBool(s, "ErrorCategoryON", false));
        EXPECT_EQ(file.ReadInteger(s, "ErrorCategory", -1),
                  TRegFixClass::CategoryToListIndex(TEntryType::etRunEntries));
        EXPECT_TRUE(file.ReadBool(s, "RiskLevelON", false));
        EXPECT_EQ(file.ReadInteger(s, "RiskLevel", -1), 2);
        EXPECT_TRUE(file.ReadBool(s, "KeyReadOnlyON", false));
        EXPECT_FALSE(file.ReadBool(s, "KeyPathON", true));
        // Conditions that were never checked are written too, so each section holds the full
        // record.
        EXPECT_TRUE(file.ValueExists(s, "KeyPath"));
        EXPECT_TRUE(file.ValueExists(s, "ValueDataON"));
        EXPECT_TRUE(file.ValueExists(s, "ValueData"));
    }

    // Clear the inputs, then load the second template while deleting the first.
    form->ChBoxFilterValueName->click();
    form->ChBoxFilterCategory->click();
    form->ChBoxFilterRiskLevel->click();
    form->ChBoxFilterReadOnly->click();
    EXPECT_FALSE(engine->Filter.ValueNameON);
    // Both "logs" entries are offered; the first is marked for deletion and the second is loaded,
    // which re-checks the inputs and applies the filter.
    page->deleteIndexes = {0};
    page->pick = 1;
    form->BtnFilterLoadClick();
    EXPECT_EQ(page->shownNames, (QStringList{QStringLiteral("logs"), QStringLiteral("logs")}));
    EXPECT_TRUE(form->ChBoxFilterValueName->isChecked());
    EXPECT_EQ(form->EditFilterValueName->text(), QStringLiteral("Log"));
    EXPECT_TRUE(form->ChBoxFilterReadOnly->isChecked());
    EXPECT_EQ(form->CBoxFilterRiskLevel->currentIndex(), 2);
    EXPECT_TRUE(engine->Filter.ValueNameON) << "loading applies the filter";
    EXPECT_EQ(engine->Filter.ErrorCategory, TEntryType::etRunEntries);
    EXPECT_EQ(engine->Filter.RiskLevel, TRiskLevel::rlHigh);
    EXPECT_TRUE(page->status0.contains(QStringLiteral("logs")));
    {
        TNTSettingsStorageW file(FilterTemplatesFileName(), TStorageKind::skIniFile);
        TWStrList sections;
        file.ReadSections(&sections);
        // Deleting the first section leaves exactly one in the file.
        EXPECT_EQ(sections.GetCount(), 1) << "the deleted template is gone from the file";
    }

    // Deleting the chosen one loads nothing and clears the status.
    page->deleteIndexes = {0};
    page->pick = 0;
    form->BtnFilterLoadClick();
    EXPECT_TRUE(page->status0.isEmpty());

    // A missing template file gives an empty list.
    ASSERT_TRUE(QFile::remove(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/Filters.ini"))));
    page->deleteIndexes.clear();
    form->BtnFilterLoadClick();
    EXPECT_TRUE(page->shownNames.isEmpty());

    // A section that does not exist is not loaded.
    TNTSettingsStorageW file(FilterTemplatesFileName(), TStorageKind::skIniFile);
    QString name;
    TFilterRecord filter;
    EXPECT_FALSE(LoadFilterTemplate(file, QStringLiteral("filter_1"), name, filter));
    EXPECT_FALSE(LoadFilterTemplate(file, QString(), name, filter));

    // A template file that cannot be written: said, not reported as saved.
    QDir().mkpath(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/Filters.ini")));
    page->status0 = QStringLiteral("-");
    page->messages.clear();
    form->BtnFilterSaveClick();
    EXPECT_EQ(page->status0, QStringLiteral("-"));
    EXPECT_EQ(page->messages.size(), 1);
}

TEST_F(TFilterFixture, PlacementTransparencyAndEscape)
{
    // 192 dpi is twice 96, so stored 96-dpi sizes double on screen.
    InitDpiFunctions([](TWindowHandle) { return 192u; });
    settings->WriteInteger("RegFix", "FormFilterLeft", 30);
    settings->WriteInteger("RegFix", "FormFilterTop", 40);
    settings->WriteInteger("RegFix", "FormFilterWidth", 500);
    settings->WriteInteger("RegFix", "FormFilterTransparentPercent", 95);
    ASSERT_TRUE(Open());
    EXPECT_EQ(form->x(), 30);
    EXPECT_EQ(form->y(), 40);
    // Stored width 500 at 96 dpi gives 1000 at 192 dpi, unless the window's minimum width is
    // larger.
    EXPECT_EQ(form->width(), std::max(1000, form->minimumWidth())) << "96-dpi width scaled to the window's dpi";
    EXPECT_EQ(form->iFilterTransparentPercent, 80) << "above 80 comes back as 80";
    EXPECT_EQ(form->TrackBarFilterTransparency->value(), 80);
    // At 80 percent transparency the opacity is (100 - 80) percent of 255, so 51/255.
    EXPECT_NEAR(form->windowOpacity(), 51.0 / 255.0, 0.01);
    EXPECT_GE(page->fits, 1);
    EXPECT_EQ(page->shownChanges, 1);
    EXPECT_TRUE(form->IsFormFilterShown());

    form->TrackBarFilterTransparency->setValue(0);
    // Transparency 0 gives a fully opaque window.
    EXPECT_EQ(form->windowOpacity(), 1.0);

    // Esc closes without asking and stores the placement.
    form->move(70, 80);
    QTest::keyClick(form->EditFilterKeyPath, Qt::Key_Escape);
    // Closed at once, freed only once its own key handling has returned.
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->IsFormFilterShown());
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(settings->ReadInteger("RegFix", "FormFilterLeft", 0), 70);
    // The slider's last value, 0, is stored.
    EXPECT_EQ(settings->ReadInteger("RegFix", "FormFilterTransparentPercent", -1), 0);
    // The width is stored at 96 dpi: 1000 on screen at 192 dpi gives 500.
    EXPECT_EQ(settings->ReadInteger("RegFix", "FormFilterWidth", 0), 500);
    // Closing refreshes the filter button's caption a second time.
    EXPECT_EQ(page->shownChanges, 2);
}

// The default place leaves the group list's captions (their counts show what the filter does)
// readable: beside them when the window fits there, else below them. A place the user chose stays.
TEST_F(TFilterFixture, TheDefaultPlaceLeavesTheGroupCaptionsReadable)
{
    // The captions under the default place (the filter button's right edge, the page's top).
    page->keepVisible = QRect(380, 50, 220, 90);
    // Captions from x 380 to 600 leave no room beside them in the 600-wide page, so the window
    // must go below them.
    ASSERT_TRUE(Open());
    EXPECT_FALSE(form->frameGeometry().intersects(page->keepVisible))
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " " << form->width() << "x"
        << form->height();
    DestroyFormFilter(form);
    // The old window is freed before the next one is created.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Narrow captions at the left: the window goes beside them, at the page's top.
    page->keepVisible = QRect(380, 50, 30, 90);
    page->widget.move(100, 50);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(form->frameGeometry().intersects(page->keepVisible));
    DestroyFormFilter(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A stored place of (390,60) lies inside the narrow captions' rectangle, yet it is kept as the
    // user's choice.
    settings->WriteInteger("RegFix", "FormFilterLeft", 390);
    settings->WriteInteger("RegFix", "FormFilterTop", 60);
    ASSERT_TRUE(Open());
    EXPECT_EQ(form->pos(), QPoint(390, 60)) << "the user's own place";
}

// Only Esc is the window's shortcut; it closes the window (storing its place) and frees it.
TEST_F(TFilterFixture, OnlyEscIsTheWindowsShortcut)
{
    ASSERT_TRUE(Open());
    // Letters, Return, F1 and Space are not taken as shortcuts and leave the window shown.
    for (const int key : {int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_F1), int(Qt::Key_Space)}) {
        EXPECT_FALSE(form->OnShortCutFormFilter(key)) << key;
        EXPECT_TRUE(form->IsFormFilterShown()) << key;
    }
    form->move(55, 66);
    // Esc is taken, hides the window and stores its left edge 55.
    EXPECT_TRUE(form->OnShortCutFormFilter(Qt::Key_Escape));
    EXPECT_FALSE(form->IsFormFilterShown());
    EXPECT_EQ(settings->ReadInteger("RegFix", "FormFilterLeft", 0), 55);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

// The inputs and the slider take the window's width beside the check boxes, at every width.
TEST_F(TFilterFixture, InputsFollowTheWindowsWidth)
{
    ASSERT_TRUE(Open());
    // The window is widened by 0, 120 and 400 pixels beyond its minimum width.
    for (const int extra : {0, 120, 400}) {
        form->resize(form->minimumWidth() + extra, form->height());
        // Each input should reach from the root-key box's left edge to an 8-pixel right margin,
        // scaled to the window's dpi.
        const int w = form->width() - form->CBoxFilterRootKey->x() - ScaleDpi(form->Dpi(), 8);
        for (QWidget* input : std::initializer_list<QWidget*>{
                 form->CBoxFilterRootKey, form->CBoxFilterRiskLevel, form->EditFilterKeyPath, form->EditFilterValueName,
                 form->EditFilterValueData, form->TrackBarFilterTransparency})
            EXPECT_EQ(input->width(), w) << input->objectName().toStdString() << " at +" << extra;
    }
}

TEST_F(TFilterFixture, SearchPageWindowHasNoCategoryRow)
{
    engine->Filter.SetErrorCategory(true, TEntryType::etRunEntries);
    // Opened with settings section "RegSearch" and false as its second setting: the window shows
    // no category row.
    ASSERT_TRUE(Open({QStringLiteral("RegSearch"), false}));
    EXPECT_FALSE(form->ChBoxFilterCategory->isVisible());
    form->ChBoxFilterKeyPath->click();
    // Although the engine's category condition was on, applying a condition from this window
    // leaves it off.
    EXPECT_FALSE(engine->Filter.ErrorCategoryON);
    DestroyFormFilter(form);
    // Destroying the window stores its placement under "RegSearch", not "RegFix".
    EXPECT_TRUE(settings->ValueExists("RegSearch", "FormFilterLeft"));
}

// A category the pick list does not offer is stored as position -1 and read back as no category:
// the loaded filter holds no offered category and the window's category list selects nothing.
TEST_F(TFilterFixture, ATemplatesCategoryOutsideThePickListIsStoredAsMinusOneAndSelectsNone)
{
    struct TCase
    {
        TEntryType category;
        int stored;
    };
    // etEmptyKey and etSrchMatch are not in the pick list and are written as -1; listed categories
    // are written as their list position.
    const TCase cases[] = {
        {TEntryType::etEmptyKey, -1},
        {TEntryType::etSrchMatch, -1},
        {TEntryType::etInvalidPath, TRegFixClass::CategoryToListIndex(TEntryType::etInvalidPath)},
        {TEntryType::etRunEntries, TRegFixClass::CategoryToListIndex(TEntryType::etRunEntries)},
    };
    for (const TCase& c : cases) {
        (void)QFile::remove(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/Filters.ini")));
        TFilterRecord saved;
        saved.SetErrorCategory(true, c.category);
        ASSERT_TRUE(SaveFilterTemplate(QStringLiteral("t"), saved));
        TNTSettingsStorageW file(FilterTemplatesFileName(), TStorageKind::skIniFile);
        TWStrList sections;
        file.ReadSections(&sections);
        ASSERT_EQ(sections.GetCount(), 1);
        EXPECT_EQ(file.ReadInteger(sections.Strings(0), "ErrorCategory", 99), c.stored) << int(c.category);

        QString name;
        TFilterRecord loaded;
        // Loading starts from the category condition switched off, to show that loading turns it
        // on.
        loaded.SetErrorCategory(false, TEntryType::etInvalidFont);
        ASSERT_TRUE(LoadFilterTemplate(file, sections.Strings(0), name, loaded));
        EXPECT_TRUE(loaded.ErrorCategoryON);
        // A stored -1 reads back as a category whose list position is -1 again.
        EXPECT_EQ(TRegFixClass::CategoryToListIndex(loaded.ErrorCategory), c.stored) << int(c.category);
    }

    // Through the window: the loaded template leaves the category list without a selection.
    ASSERT_NE(Open(), nullptr);
    // Checking the category with nothing chosen selects list index 0.
    form->ChBoxFilterCategory->click();
    ASSERT_EQ(form->CBoxFilterCategory->currentIndex(), 0);
    page->pick = 0;
    // The file still holds the etRunEntries template from the last round, so loading it selects
    // that category.
    form->BtnFilterLoadClick();
    EXPECT_TRUE(form->ChBoxFilterCategory->isChecked());
    EXPECT_EQ(form->CBoxFilterCategory->currentIndex(), TRegFixClass::CategoryToListIndex(TEntryType::etRunEntries));
    TFilterRecord none;
    none.SetErrorCategory(true, TEntryType::etEmptyKey);
    (void)QFile::remove(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/Filters.ini")));
    // A template whose category is etEmptyKey, stored as -1.
    ASSERT_TRUE(SaveFilterTemplate(QStringLiteral("none"), none));
    form->BtnFilterLoadClick();
    EXPECT_TRUE(form->ChBoxFilterCategory->isChecked());
    // The category stays checked while the list selects nothing.
    EXPECT_EQ(form->CBoxFilterCategory->currentIndex(), -1);
    EXPECT_EQ(TRegFixClass::CategoryToListIndex(engine->Filter.ErrorCategory), -1) << "no offered category";
}
