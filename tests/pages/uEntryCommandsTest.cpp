/*
 * Tests how TEntryCommands decides which entry-menu items are enabled and shown, and what each
 * command does to the page's items, the engine's entries, the exclusion storage, the registry, the
 * desktop's URL opener and the clipboard. TFakePage plays the page: it records every status line,
 * question, prompt and message the commands send, and answers their questions from queued answers.
 * TCommandsFixture sets up a scanned machine with the English texts, binds the engine to the
 * services, and then builds the commands on top of them; the commands need the language, settings
 * and scan results to exist first. Rescan repeats the page's scan road, so a test can check what
 * the next scan finds after the commands have written exclusions.
 */
#include "pages/uEntryCommands.h"

#include "../engine/uRegFixClassTestSupport.h"
#include "engine/uEntriesGroups.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uServices.h"
#include "pages/uEntryMenu.h"
#include "platform/uProcess.h"
#include "platform/uWinReg.h"
#include "support/uPagesTestKit.h"
#include "support/uTestPictures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;
using enum TEntryMenuItem;

namespace {

/// Takes the web addresses the desktop's opener is given.
class TWebAddressCatcher : public QObject
{
    Q_OBJECT
public:
    // Each address handed to Open, in call order, so a test can check both how many addresses were
    // opened and how they were encoded.
    QStringList Opened;
public Q_SLOTS:
    // QDesktopServices::setUrlHandler calls this slot by its name, "Open". FullyEncoded keeps
    // escapes such as %5C for a backslash, so the expected strings compare against the encoded
    // form.
    void Open(const QUrl& url) { Opened << url.toString(QUrl::FullyEncoded); }
};

/// The page as the commands see it: a list of items with check box, highlight and entry.
class TFakePage : public TEntryCommandsOwner
{
public:
    // One list row, as the commands read and change it through the owner interface.
    struct TItem
    {
        // May be null; SetEntryItemChecked then changes only the box, and the bound-menu test
        // expects such an item to stay unpicked.
        TEntry* Entry = nullptr;
        TItemCheckState Check = TItemCheckState::csUnchecked;
        bool Highlighted = false;
    };
    std::vector<TItem> Items;
    // Index of the current item; -1 means there is none. The folder rule compares the current item
    // with the single highlighted one.
    int Current = -1;
    bool Busy = false;
    // Returned by ShownGroupIndex, which tells the commands which group the page is showing.
    int ShownGroup = 0;
    // Counts calls to RefreshAfterEntriesChanged; the tests use it to see how many times a command
    // ran, e.g. 1 after one click proves a single connection.
    int Refreshes = 0;
    // After each command it must be back at 0, which shows that the Begin and End calls were
    // balanced.
    int Updates = 0; ///< open BeginListsUpdate calls
    // List top index that a command saves and must restore; PickAndHighlightCommands sets it to 2
    // and expects 2 afterwards.
    int Top = 0;
    int SaveRequests = 0;
    QString Status[3];
    // Consumed front first; once the queue is empty every question is answered No.
    std::deque<bool> YesNoAnswers;
    std::deque<std::optional<QString>> TextAnswers; ///< nullopt: Cancel
    // Each question as instruction and content joined by '|', so a test can search both parts at
    // once.
    QStringList Questions;
    QStringList Prompts;
    QStringList Messages;

    int EntryItemCount() const override { return int(Items.size()); }
    TEntry* EntryItemData(int i) const override { return Items[std::size_t(i)].Entry; }
    TItemCheckState EntryItemCheckState(int i) const override { return Items[std::size_t(i)].Check; }
    // Keeps the box and the entry's own Checked flag in step through SetEntryChecked, so
    // engine-side checks see the same pick as the list.
    void SetEntryItemChecked(int i, bool v) override
    {
        Items[std::size_t(i)].Check = v ? TItemCheckState::csChecked : TItemCheckState::csUnchecked;
        if (Items[std::size_t(i)].Entry)
            SetEntryChecked(Items[std::size_t(i)].Entry, v);
    }
    bool IsEntryItemHighlighted(int i) const override { return Items[std::size_t(i)].Highlighted; }
    void SetEntryItemHighlighted(int i, bool v) override { Items[std::size_t(i)].Highlighted = v; }
    int CurrentEntryItem() const override { return Current; }
    void RepaintEntryItem(int) override {}
    int EntryListTopIndex() const override { return Top; }
    void SetEntryListTopIndex(int i) override { Top = i; }
    void BeginListsUpdate() override { ++Updates; }
    void EndListsUpdate() override { --Updates; }
    bool IsPageBusy() const override { return Busy; }
    int ShownGroupIndex() const override { return ShownGroup; }
    void RefreshAfterEntriesChanged() override { ++Refreshes; }
    void SetStatusLine(int line, const QString& text) override { Status[line] = text; }
    void SaveFoundEntriesAsText() override { ++SaveRequests; }
    QString PageCaption() const override { return QStringLiteral("Scan"); }
    // Records the question before answering, so a No still leaves a trace that the test can
    // inspect.
    bool AskYesNo(const QString& instruction, const QString& content) override
    {
        Questions << instruction + u'|' + content;
        if (YesNoAnswers.empty())
            return false;
        const bool a = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return a;
    }
    // A nullopt at the front is consumed and means Cancel; text is then left untouched, and the
    // caller sees false.
    bool AskText(const QString&, const QString& prompt, QString& text) override
    {
        Prompts << prompt;
        if (TextAnswers.empty() || !TextAnswers.front()) {
            if (!TextAnswers.empty())
                TextAnswers.pop_front();
            return false;
        }
        text = *TextAnswers.front();
        TextAnswers.pop_front();
        return true;
    }
    // The message flags are ignored; only the text is kept, for tests to compare.
    void ShowMessage(const QString& text, std::uint32_t) override { Messages << text; }

    /// One item per entry of the engine's lists (in category order).
    void FillFrom(TRegFixClass& engine)
    {
        // Rebuilds the rows from scratch: categories in enum order, null lists skipped. Each row
        // takes its box state from the entry's Checked flag and starts unhighlighted.
        Items.clear();
        for (int c = 0; c < EntryTypeCount; ++c)
            if (TEntries* list = engine.EntryList(TEntryType(c)))
                for (void* p : *list) {
                    auto* e = static_cast<TEntry*>(p);
                    Items.push_back({e, e->Checked ? TItemCheckState::csChecked : TItemCheckState::csUnchecked, false});
                }
    }
    // First row whose entry has both this type and this value name; rows without an entry are
    // skipped, and -1 means not found.
    int IndexOf(TEntryType type, const QString& valueName) const
    {
        for (std::size_t i = 0; i < Items.size(); ++i)
            if (Items[i].Entry && Items[i].Entry->EntryType == type && Items[i].Entry->ValueName == valueName)
                return int(i);
        return -1;
    }
};

/// A scanned machine with the English texts and an engine the commands work on.
class TCommandsFixture : public ::testing::Test
{
protected:
    // The order matters: the machine and engine come first, then the language and settings on the
    // services, then the exclusion storage, then a scan. The commands are built last, because they
    // hold all of these.
    void SetUp() override
    {
        // The user hive gets a Regedit LastKey value ahead of time, so the registry-editor test
        // can tell that the command overwrote it.
        machine.m.System(QString::fromLatin1(test::kWindows10System))
            .User("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Applets\\\\Regedit] 1700000000\n"
                  "\"LastKey\"=\"Computer\\\\HKEY_CURRENT_USER\\\\Console\"\n");
        // The folder that holds the exclusion file opened below at C:\ProgramData\Corvenna.
        machine.m.Folder("ProgramData/Corvenna");
        engine = &machine.Open();
        InitOSInfo();
        // ASSERT_TRUE stops SetUp here if the English file cannot be loaded, so no test runs
        // without texts.
        lang = LoadLang(machine.m, EnglishLanguageFile());
        ASSERT_TRUE(lang);
        RF_SetLang(services, lang.get());
        RF_ResetSettings(services);
        // The engine takes its texts through the services, so this binding comes after the
        // language is set.
        RF_BindEngineTextHooks(services, *engine);
        exclusions = std::make_unique<TNTSettingsStorageW>(
            QStringLiteral("C:\\ProgramData\\Corvenna\\CVN_exclusions.ini"), TStorageKind::skIniFile);
        // The scan must find at least one entry, or none of the index lookups in the tests could
        // succeed.
        ASSERT_TRUE(Rescan());
        commands = std::make_unique<TEntryCommands>(services, *engine, page, *exclusions);
    }
    // Runs before the members are destroyed, so the services never keep a pointer to the freed
    // language.
    void TearDown() override { RF_SetLang(services, nullptr); }

    /// The scan road of the page: the user exclusions are read from the storage first.
    bool Rescan()
    {
        // Clears the old results before the user exclusions are loaded, so entries excluded since
        // the last scan are not carried over. The result of LoadScanSettings is deliberately
        // ignored.
        engine->ClearAll();
        engine->ScanFor = FixtureCategories();
        (void)engine->LoadScanSettings(exclusions.get());
        engine->LoadExcludedRegEntriesFromSettings(exclusions.get());
        machine.outcome = TScanOutcome();
        engine->FillAnalyseKeys();
        engine->DoScanReg();
        // Pumps events for up to 60000 ms until the scan reports that it has finished; a timeout
        // makes Rescan fail.
        if (!WaitPumping([this] { return machine.outcome.regFinished; }, 60000))
            return false;
        // The page is refilled from the new lists, so the old rows and their pointers are
        // replaced.
        page.FillFrom(*engine);
        return !page.Items.empty();
    }

    /// The test's own services object: made first, freed last.
    TCvnServices services;
    // Members are destroyed in reverse order, so the commands go first, before the page, the
    // storage, the language and the machine they refer to.
    TEngineMachine machine;
    TRegFixClass* engine = nullptr;
    std::unique_ptr<TLang> lang;
    std::unique_ptr<TNTSettingsStorageW> exclusions;
    TFakePage page;
    std::unique_ptr<TEntryCommands> commands;
};

QString LastKey()
{
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit"), 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    BYTE data[512] = {};
    // Only 510 of the 512 bytes may be filled, so the last two zero bytes always end the UTF-16
    // string, even when the value fills the whole space.
    DWORD size = sizeof data - 2;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, QStringLiteral("LastKey"), &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return QStringLiteral("<missing>");
    // Reads up to the first zero char16, which the zeroed buffer guarantees.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Enable rules

TEST_F(TCommandsFixture, MenuItemsFollowTheEnableRules)
{
    // Two known findings of the fixture scan: a broken path named "Log" and a run value named
    // "Gone".
    const int path = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    const int run = page.IndexOf(TEntryType::etRunEntries, QStringLiteral("Gone"));
    ASSERT_GE(path, 0);
    ASSERT_GE(run, 0);
    // One scenario: what is checked, highlighted and current, whether the page is busy or
    // scanning, and the expected enable state of each rule group.
    struct TCase
    {
        const char* what;
        std::vector<int> checked, highlighted;
        int current;
        bool busy, scanning;
        // expected: pick-by-checked (rule 1), highlight-based (rule 2), one-highlight (rule 3),
        // open folder (rule 4), save (rule 5)
        bool byChecked, byHighlight, single, folder, save;
    };
    // Worked example: one highlighted path entry that is also current enables the highlight items,
    // the single-item items and Open folder. The same highlight with the current item elsewhere
    // disables only Open folder. Two highlights turn off the single-item rule, and a busy page
    // disables only Save.
    const TCase cases[] = {
        {"nothing checked or highlighted", {}, {}, -1, false, false, false, false, false, false, true},
        {"one checked, none highlighted", {path}, {}, path, false, false, true, false, false, false, true},
        {"one highlighted path entry, current", {}, {path}, path, false, false, false, true, true, true, true},
        {"one highlighted, current elsewhere", {}, {path}, run, false, false, false, true, true, false, true},
        {"two highlighted", {path}, {path, run}, path, false, false, true, true, false, false, true},
        {"busy page: no saving", {}, {path}, path, true, false, false, true, true, true, false},
    };
    // Each case starts from a list with nothing checked and nothing highlighted, so no state leaks
    // between cases.
    for (const TCase& c : cases) {
        for (auto& item : page.Items) {
            item.Check = TItemCheckState::csUnchecked;
            item.Highlighted = false;
        }
        for (int i : c.checked)
            page.Items[std::size_t(i)].Check = TItemCheckState::csChecked;
        for (int i : c.highlighted)
            page.Items[std::size_t(i)].Highlighted = true;
        page.Current = c.current;
        page.Busy = c.busy;
        // Every case starts from the initial state; UpdateMenuState returns true when it applied
        // the rules.
        TEntryMenuState state = commands->InitialMenuState();
        ASSERT_TRUE(commands->UpdateMenuState(state, c.scanning)) << c.what;
        for (TEntryMenuItem i : {miSelecteditemsinthiscategoryHighlight, miSelecteditemsinthiscategoryDehighlight})
            EXPECT_EQ(state.IsEnabled(i), c.byChecked) << c.what << " item " << int(i);
        for (TEntryMenuItem i : {miHighlighteditemsinthiscategorySelect, miHightlighteditemsinthiscategoryDeselect,
                                 miAddtoexcludedentrieslist, miHightLightedToClipboard, miSetcorrectionToSuggested,
                                 miSetcorrectionToLeave, miSetcorrectionToDelete, miSetcorrectionToCut})
            EXPECT_EQ(state.IsEnabled(i), c.byHighlight) << c.what << " item " << int(i);
        for (TEntryMenuItem i : {miOpenRegistryKey, miFindmoreaboutselectedkey, miKeyPathToClipboard})
            EXPECT_EQ(state.IsEnabled(i), c.single) << c.what << " item " << int(i);
        EXPECT_EQ(state.IsEnabled(miOpenFolder), c.folder) << c.what;
        EXPECT_EQ(state.IsEnabled(miSavefoundentriesintextfile), c.save) << c.what;
        // These three stay enabled in every case.
        for (TEntryMenuItem i : {miAllitemsinthiscategorySelect, miInvertpick, miInverthighlighting})
            EXPECT_TRUE(state.IsEnabled(i)) << c.what;
    }

    // While a pass runs the save item keeps its last state.
    page.Busy = false;
    // With scanning true, the disabled Save item stays disabled even though the page is not busy.
    TEntryMenuState state = commands->InitialMenuState();
    state.Enabled[int(miSavefoundentriesintextfile)] = false;
    ASSERT_TRUE(commands->UpdateMenuState(state, true));
    EXPECT_FALSE(state.IsEnabled(miSavefoundentriesintextfile));

    // An empty entry list changes nothing at all.
    page.Items.clear();
    state.Enabled[int(miOpenRegistryKey)] = true;
    EXPECT_FALSE(commands->UpdateMenuState(state, false));
    EXPECT_TRUE(state.IsEnabled(miOpenRegistryKey));
}

TEST(EntryMenuTest, VisibilityPerPageAndBoundActionsRunTheCommands)
{
    struct TCase
    {
        TEntryMenuItem item;
        bool regFix, regSearch;
    };
    // Expected visibility of each item on the RegFix and RegSearch pages; some items are shown on
    // neither page.
    const TCase cases[] = {
        {miSetcorrectionToSuggested, true, false},
        {miSetCorrectionToUser, false, true},
        {miPrintallfoundentries, false, false},
        {miMarkentryriskasHigh1, false, false},
        {miCommentregistrykey, false, false},
        {miAddtoexcludedentrieslist, true, true},
        {miOpenFolder, true, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TEntryCommands::IsItemShown(c.item, TEntryCommandsKind::ckRegFix), c.regFix) << int(c.item);
        EXPECT_EQ(TEntryCommands::IsItemShown(c.item, TEntryCommandsKind::ckRegSearch), c.regSearch) << int(c.item);
    }

    // Bound to real actions: the popup's opening applies the rules, a click runs the command.
    TCvnServices services;
    TEngineMachine machine;
    TRegFixClass& engine = machine.Open();
    TNTSettingsStorageW excl(QStringLiteral("C:\\x.ini"), TStorageKind::skIniFile);
    TFakePage page;
    TEntry entry;
    entry.DisplayPath = QStringLiteral("[HKEY_CURRENT_USER] \\Software\\Tool");
    // The second row has no entry, to check that commands skip such rows.
    page.Items = {{&entry, TItemCheckState::csUnchecked, false}, {nullptr, TItemCheckState::csUnchecked, false}};
    TEntryCommands commands(services, engine, page, excl);
    QMenu popup;
    QObject context;
    TEntryMenuActions actions;
    actions.Popup = &popup;
    std::vector<std::unique_ptr<QAction>> owned;
    // Each action has the popup as parent and is also held in owned; owned is declared after the
    // popup, so its actions are deleted before the popup.
    for (int i = 0; i < EntryMenuItemCount; ++i) {
        owned.push_back(std::make_unique<QAction>(&popup));
        actions.Items[i] = owned.back().get();
        popup.addAction(owned.back().get());
    }
    SetEntryMenuCaptions(services, actions);
    BindEntryMenu(services, actions, commands, &context, [] { return false; });
    // Binding a second time must not add a second connection; the Refreshes count of 1 after one
    // click shows this.
    BindEntryMenu(services, actions, commands, &context, [] { return false; }); // binding again: one connection
    // Both items read false for ckRegFix in the table above, and they are hidden right after
    // binding, before the popup ever opens.
    EXPECT_FALSE(actions.Item(miSetCorrectionToUser)->isVisible());
    EXPECT_FALSE(actions.Item(miCommentregistrykey)->isVisible());
    // Opening the popup applies the enable rules; with nothing highlighted, the single-item and
    // by-checked items are off.
    Q_EMIT popup.aboutToShow();
    EXPECT_FALSE(actions.Item(miOpenRegistryKey)->isEnabled());
    EXPECT_FALSE(actions.Item(miSelecteditemsinthiscategoryHighlight)->isEnabled());
    // Select all picks only the row with an entry and refreshes the page once.
    actions.Item(miAllitemsinthiscategorySelect)->trigger();
    EXPECT_TRUE(entry.Checked);
    EXPECT_EQ(page.Refreshes, 1) << "one connection per item";
    EXPECT_EQ(page.Items[1].Check, TItemCheckState::csUnchecked) << "an item without entry is not picked";
    page.Items[0].Highlighted = true;
    // After one row is highlighted, reopening the popup enables the single-item item; the
    // by-checked highlight item follows too, since select all has checked the row.
    Q_EMIT popup.aboutToShow();
    EXPECT_TRUE(actions.Item(miOpenRegistryKey)->isEnabled());
    EXPECT_TRUE(actions.Item(miSelecteditemsinthiscategoryHighlight)->isEnabled());
    actions.Item(miKeyPathToClipboard)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), entry.DisplayPath);
}

TEST(EntryMenuTest, CaptionsOfBothPagesMenus)
{
    TCvnServices services;
    // A temporary machine, used only to load the English texts.
    TTempMachine m;
    m.Open();
    auto lang = LoadLang(m, EnglishLanguageFile());
    ASSERT_TRUE(lang);
    RF_SetLang(services, lang.get());
    QMenu popup;
    TEntryMenuActions actions;
    actions.Popup = &popup;
    // Three submenus: the pick, highlight and set-correction items go into them, and the rest go
    // directly into the popup.
    actions.miPick = popup.addMenu(QString());
    actions.miHighlight = popup.addMenu(QString());
    actions.miSetcorrection = popup.addMenu(QString());
    for (int i = 0; i < EntryMenuItemCount; ++i) {
        // Depends on the enum order: items up to miInvertpick are pick items, those up to
        // miInverthighlighting are highlight items, and those up to miSetCorrectionToUser are
        // correction items.
        QMenu* into = i <= int(miInvertpick)            ? actions.miPick
                      : i <= int(miInverthighlighting)  ? actions.miHighlight
                      : i <= int(miSetCorrectionToUser) ? actions.miSetcorrection
                                                        : &popup;
        // The data module's items start with a placeholder that the captions must replace.
        actions.Items[i] = into->addAction(QStringLiteral("&%s"));
    }
    SetEntryMenuCaptions(services, actions);
    // Numbered submenu captions are built as "&N. " plus the item's text plus " -> " plus the
    // action's text, taken from the language by number.
    EXPECT_EQ(actions.Item(miHighlighteditemsinthiscategorySelect)->text(),
              QStringLiteral("&1. ") + RF_TextI(services, 84) + QStringLiteral(" -> ") + RF_TextI(services, 22));
    EXPECT_EQ(actions.Item(miAllitemsinthiscategoryDehighlight)->text(),
              QStringLiteral("&4. ") + RF_TextI(services, 88) + QStringLiteral(" -> ") + RF_TextI(services, 146));
    // Every item either page shows reads as a caption of its own.
    for (const TEntryCommandsKind kind : {TEntryCommandsKind::ckRegFix, TEntryCommandsKind::ckRegSearch})
        for (int i = 0; i < EntryMenuItemCount; ++i)
            if (TEntryCommands::IsItemShown(TEntryMenuItem(i), kind)) {
                const QString text = actions.Items[i]->text();
                EXPECT_FALSE(text.isEmpty()) << i;
                EXPECT_FALSE(text.contains(QStringLiteral("%s"))) << i << " " << text.toStdString();
            }
    // This correction item carries the plain text with no number prefix.
    EXPECT_EQ(actions.Item(miSetCorrectionToUser)->text(), RF_TextI(services, 482));
    TEngineMachine machine;
    TRegFixClass& engine = machine.Open();
    TNTSettingsStorageW excl(QStringLiteral("C:\\x.ini"), TStorageKind::skIniFile);
    TFakePage page;
    TEntryCommands commands(services, engine, page, excl);
    QObject context;
    // Binding after the captions are set, so the saved pictures show the menu the way the page
    // shows it.
    BindEntryMenu(services, actions, commands, &context, [] { return false; });
    popup.adjustSize();
    actions.miPick->adjustSize();
    // Pictures of the popup and the pick submenu are saved for viewing; nothing is compared
    // against them.
    popup.grab().save(TestPicturePath(QStringLiteral("entry-menu.png")));
    actions.miPick->grab().save(TestPicturePath(QStringLiteral("entry-menu-pick.png")));
    // The local lang is destroyed before services, so the pointer is cleared first.
    RF_SetLang(services, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pick, highlight, corrections

TEST_F(TCommandsFixture, PickAndHighlightCommands)
{
    // The first three rows are used below.
    ASSERT_GE(page.Items.size(), 3u);
    for (auto& item : page.Items) {
        item.Check = TItemCheckState::csUnchecked;
        item.Highlighted = false;
    }
    // Two checked entries and one highlighted unchecked one.
    page.Items[0].Check = TItemCheckState::csChecked;
    page.Items[1].Check = TItemCheckState::csChecked;
    page.Items[2].Highlighted = true;
    page.Top = 2;
    commands->Execute(miSelecteditemsinthiscategoryHighlight);
    EXPECT_TRUE(page.Items[0].Highlighted);
    EXPECT_TRUE(page.Items[1].Highlighted);
    EXPECT_FALSE(page.Items[2].Highlighted) << "Highlight highlights exactly the checked items";
    EXPECT_EQ(page.Top, 2) << "the top item comes back";
    EXPECT_EQ(page.Updates, 0);

    page.Items[2].Highlighted = true;
    // Only the checked rows lose their highlight; row 2 is unchecked, so it is left alone.
    commands->Execute(miSelecteditemsinthiscategoryDehighlight);
    EXPECT_FALSE(page.Items[0].Highlighted);
    EXPECT_FALSE(page.Items[1].Highlighted);
    EXPECT_TRUE(page.Items[2].Highlighted) << "the unchecked one keeps its highlight";

    // Invert flips every row: 0 and 1 become highlighted, and 2 loses its highlight.
    commands->Execute(miInverthighlighting);
    EXPECT_TRUE(page.Items[0].Highlighted);
    EXPECT_FALSE(page.Items[2].Highlighted);

    // Invert pick: a grayed box counts as checked.
    page.Items[2].Check = TItemCheckState::csGrayed;
    // Row 0 was checked and becomes unchecked; row 2 was grayed, counts as checked, and also ends
    // up unchecked. The entry's Checked flag follows its row.
    commands->Execute(miInvertpick);
    EXPECT_EQ(page.Items[0].Check, TItemCheckState::csUnchecked);
    EXPECT_EQ(page.Items[2].Check, TItemCheckState::csUnchecked);
    EXPECT_FALSE(page.Items[0].Entry->Checked);

    // Highlighted items -> pick.
    commands->Execute(miHighlighteditemsinthiscategorySelect);
    EXPECT_EQ(page.Items[0].Check, TItemCheckState::csChecked);
    EXPECT_TRUE(page.Items[0].Entry->Checked);
    EXPECT_EQ(page.Items[2].Check, TItemCheckState::csUnchecked);
    // Five commands ran, and each refreshes the page at least once.
    EXPECT_GE(page.Refreshes, 5);
}

TEST_F(TCommandsFixture, SetCorrectionKeepsEntriesWithoutThatKind)
{
    // Two entries built by hand, outside the engine's lists and with no owner: one offers Leave
    // and Delete, the other Leave and Cut.
    TEntry withDelete;
    TEntry withoutDelete;
    withDelete.Owner = withoutDelete.Owner = nullptr;
    AddEntryCorrection(&withDelete, TCorrectionAction::caLeave, TCorrectionTypeDescr::tcsNone);
    AddEntryCorrection(&withDelete, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsNone);
    AddEntryCorrection(&withoutDelete, TCorrectionAction::caLeave, TCorrectionTypeDescr::tcsNone);
    AddEntryCorrection(&withoutDelete, TCorrectionAction::caCut, TCorrectionTypeDescr::tcsNone);
    // Selects index 1, which is Cut, and checks the entry, so the test can see that both survive a
    // Delete request.
    SetEntrySelectedCorrection(&withoutDelete, 1);
    withoutDelete.Changed = false;
    SetEntryChecked(&withoutDelete, true);
    page.Items = {{&withDelete, TItemCheckState::csUnchecked, true},
                  {&withoutDelete, TItemCheckState::csChecked, true}};

    engine->iGroupView = 4;
    page.ShownGroup = 0;
    // Delete is applied only where it is offered: withDelete switches to Delete and becomes
    // checked, while withoutDelete keeps Cut and stays checked.
    commands->Execute(miSetcorrectionToDelete);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(&withDelete), TCorrectionAction::caDelete);
    EXPECT_EQ(page.Items[0].Check, TItemCheckState::csChecked);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(&withoutDelete), TCorrectionAction::caCut) << "keeps its correction";
    EXPECT_EQ(page.Items[1].Check, TItemCheckState::csChecked) << "and its check box";

    // Both entries offer Leave, so both switch to it; Leave unchecks the row and the entry itself.
    commands->Execute(miSetcorrectionToLeave);
    EXPECT_EQ(page.Items[0].Check, TItemCheckState::csUnchecked);
    EXPECT_EQ(page.Items[1].Check, TItemCheckState::csUnchecked);
    EXPECT_FALSE(withoutDelete.Checked);
    // The group check runs only when the engine has a visible group 0.
    if (TEntriesGroup* shown = engine->GetVisibleGroup(0)) {
        EXPECT_TRUE(shown->Changed) << "a correction change marks the shown group of the correction grouping";
    }
}

// ---------------------------------------------------------------------------------------------
// Exclusions

TEST_F(TCommandsFixture, ExcludedEntriesStayOutOfTheNextScan)
{
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    const int recent = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Recent"));
    const int run = page.IndexOf(TEntryType::etRunEntries, QStringLiteral("Gone"));
    ASSERT_GE(log, 0);
    ASSERT_GE(recent, 0);
    ASSERT_GE(run, 0);
    // Goes through SetEntryItemChecked so that the entries' own Checked flags are set as well, and
    // the test can see them cleared later.
    for (int i : {log, recent, run}) {
        page.Items[std::size_t(i)].Highlighted = true;
        page.SetEntryItemChecked(i, true);
    }

    // No: nothing changes.
    page.YesNoAnswers = {false};
    // Answering No returns -1 and writes nothing; only the question is recorded.
    EXPECT_EQ(commands->AddToExcluded(), -1);
    ASSERT_EQ(page.Questions.size(), 1);
    QString paths, runs;
    RF_GetCategoryTitleW(services, paths, TEntryType::etInvalidPath);
    RF_GetCategoryTitleW(services, runs, TEntryType::etRunEntries);
    // Each category title is on its own line after "\r\n"; two categories give exactly two line
    // breaks, and the text opens with the count of 3.
    EXPECT_TRUE(page.Questions[0].contains(QStringLiteral("\r\n") + paths)) << page.Questions[0].toStdString();
    EXPECT_TRUE(page.Questions[0].contains(QStringLiteral("\r\n") + runs));
    EXPECT_EQ(page.Questions[0].count(QStringLiteral("\r\n")), 2) << "each category once, on its own line";
    EXPECT_TRUE(page.Questions[0].startsWith(QStringLiteral("Add 3 ")));

    // Yes, then Cancel at the comment: the comment stays empty and the entries are excluded all the
    // same: unchecked, left as they are, counted in the status line.
    page.YesNoAnswers = {true};
    page.TextAnswers = {std::nullopt};
    // The Cancel at the comment prompt does not stop the exclusion; the return value is the count
    // added.
    EXPECT_EQ(commands->AddToExcluded(), 3);
    // The user exclusion section for broken paths now holds entries in the storage.
    EXPECT_FALSE(exclusions->SectionIsEmpty(engine->Exclusions().UserExclSections(TEntryType::etInvalidPath)));
    for (int i : {log, recent, run}) {
        EXPECT_EQ(page.Items[std::size_t(i)].Check, TItemCheckState::csUnchecked);
        EXPECT_FALSE(page.Items[std::size_t(i)].Entry->Checked);
        const TCorrectionAction a = GetEntrySelectedCorrectionAction(page.Items[std::size_t(i)].Entry);
        EXPECT_TRUE(a == TCorrectionAction::caLeave || a == TCorrectionAction::caNone);
    }
    // The second status line reports the number added out of the number highlighted.
    EXPECT_EQ(page.Status[1], QStringLiteral("3 of 3 entries were added to the excluded entries."));
    EXPECT_TRUE(page.Messages.isEmpty());
    EXPECT_EQ(page.Prompts.last(), RF_TextM(services, 73));

    // The next scan leaves them out; the others are still found.
    const QStringList before = machine.Lines();
    ASSERT_TRUE(Rescan());
    const QStringList after = machine.Lines();
    // An exclusion holds for the whole target: the run value, also found as a broken path, is
    // excluded under both categories that listed it.
    EXPECT_LT(page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log")), 0);
    EXPECT_LT(page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Recent")), 0);
    EXPECT_LT(page.IndexOf(TEntryType::etRunEntries, QStringLiteral("Gone")), 0);
    EXPECT_LT(page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Gone")), 0);
    EXPECT_EQ(after.size(), before.size() - 4) << before.join(u'\n').toStdString();
}

// The question before an exclusion names every category the exclusion is written under: those
// of the highlighted entries and those of the other entries of their targets, each once.
TEST_F(TCommandsFixture, TheExclusionQuestionNamesEveryCategoryOfTheTarget)
{
    using enum TEntryType;
    // Named holds the highlighted entry's own category plus those of the other entries of the same
    // target.
    struct TCase
    {
        TEntryType Type;
        const char* Value;
        std::vector<TEntryType> Named;
    };
    const TCase cases[] = {
        {etRunEntries, "Gone", {etInvalidPath, etRunEntries}},
        {etInvalidPath, "Gone", {etInvalidPath, etRunEntries}},
        {etInvalidPath, "Log", {etInvalidPath}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " " + std::to_string(int(c.Type)));
        for (auto& item : page.Items)
            item.Highlighted = false;
        const int index = page.IndexOf(c.Type, QString::fromLatin1(c.Value));
        ASSERT_GE(index, 0);
        page.Items[std::size_t(index)].Highlighted = true;
        // Confirms that the scan found the target in exactly the other categories the case
        // expects, before the question is checked.
        ASSERT_EQ(GetEntryOtherCategories(page.Items[std::size_t(index)].Entry).size(), c.Named.size() - 1);
        page.Questions.clear();
        // Every case answers No, so nothing is written; the check after the loop relies on this.
        page.YesNoAnswers = {false};
        EXPECT_EQ(commands->AddToExcluded(), -1);
        ASSERT_EQ(page.Questions.size(), 1);
        const QString& question = page.Questions[0];
        for (const TEntryType named : c.Named) {
            QString title;
            RF_GetCategoryTitleW(services, title, named);
            EXPECT_TRUE(question.contains(QStringLiteral("\r\n") + title)) << question.toStdString();
        }
        // One "\r\n" for each named category, so no category appears twice.
        EXPECT_EQ(question.count(QStringLiteral("\r\n")), int(c.Named.size())) << question.toStdString();
    }
    EXPECT_TRUE(exclusions->SectionIsEmpty(engine->Exclusions().UserExclSections(etRunEntries)));
}

TEST_F(TCommandsFixture, AnExclusionFileThatCannotBeWrittenIsReported)
{
    // A folder where the file should be: the write is refused.
    QDir().mkpath(machine.m.HostPath(QStringLiteral("drive_c/ProgramData/Corvenna/CVN_exclusions.ini")));
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    ASSERT_GE(log, 0);
    page.Items[std::size_t(log)].Highlighted = true;
    page.YesNoAnswers = {true};
    page.TextAnswers = {QStringLiteral("mine")};
    // The count is still returned after the failed write, and one message naming the file's
    // location is shown.
    EXPECT_EQ(commands->AddToExcluded(), 1);
    ASSERT_EQ(page.Messages.size(), 1);
    EXPECT_TRUE(page.Messages[0].contains(QStringLiteral("ProgramData"))) << page.Messages[0].toStdString();
}

// ---------------------------------------------------------------------------------------------
// Registry editor, web search, clipboard

TEST_F(TCommandsFixture, RegistryEditorIsToldItsKeyAndNothingIsTyped)
{
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    ASSERT_GE(log, 0);
    // The scoped host records launch requests instead of running programs; "wine" is declared as
    // an available executable.
    TScopedProcessHost scoped;
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TScopedMsgBoxAnswers answers;
    // With nothing highlighted, the command returns false and no program is requested.
    EXPECT_FALSE(commands->OpenHighlightedKeyInRegEdit()) << "nothing highlighted";
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    page.Items[std::size_t(log)].Highlighted = true;
    EXPECT_TRUE(commands->OpenHighlightedKeyInRegEdit());
    ASSERT_EQ(scoped.Fake().Requests().size(), 1u);
    // The editor is started with the single argument "regedit", with no key path on its command
    // line.
    EXPECT_EQ(scoped.Fake().Requests()[0].Arguments, QStringList{QStringLiteral("regedit")});
    // Before the launch, the key is written to the Regedit LastKey value, replacing the value
    // seeded in SetUp.
    EXPECT_EQ(LastKey(), QStringLiteral("Computer\\HKEY_LOCAL_MACHINE\\Software\\Tool"));
}

TEST(EntryCommandsTest, WebSearchAddressesAreOnlyWebAddresses)
{
    TEntry entry;
    entry.RootKey = HKEY_CURRENT_USER;
    // The key path holds '&', '#', space and '%' to show how each character is escaped.
    entry.KeyPath = QStringLiteral("Software\\A&B #1\\100%");
    struct TCase
    {
        const char* templ;
        const char* want; // empty: refused
    };
    // "%s" becomes the root name, the key path and a trailing backslash, percent-encoded: "A&B #1"
    // gives "A%26B%20%231". Any template that is not an http or https address with a host gives an
    // empty string.
    const TCase cases[] = {
        {"https://www.bing.com/search?q=\"%s\"",
         "https://www.bing.com/search?q=\"HKEY_CURRENT_USER%5CSoftware%5CA%26B%20%231%5C100%25%5C\""},
        {"http://example.org/?k=%s", "http://example.org/?k=HKEY_CURRENT_USER%5CSoftware%5CA%26B%20%231%5C100%25%5C"},
        {"https://example.org/fixed", "https://example.org/fixed"},
        {"file:///C:/Windows/system32/calc.exe?%s", ""},
        {"C:\\Windows\\system32\\cmd.exe /c %s", ""},
        {"javascript:alert('%s')", ""},
        {"ms-settings:%s", ""},
        {"https:///nohost/%s", ""},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TEntryCommands::BuildWebSearchUrl(QString::fromUtf8(c.templ), &entry), QString::fromUtf8(c.want))
            << c.templ;
}

TEST_F(TCommandsFixture, WebSearchOpensTheAddressWithTheDesktopOpener)
{
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    ASSERT_GE(log, 0);
    page.Items[std::size_t(log)].Highlighted = true;
    // The address goes to the desktop's own opener, never to the machine's file layer.
    TScopedProcessHost scoped;
    TWebAddressCatcher catcher;
    // Sends every https address to the catcher's Open slot instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");

    // The Log entry sits under HKEY_LOCAL_MACHINE\Software\Tool, so that path plus a trailing
    // backslash, encoded, fills "%s".
    RF_Settings(services).WebSearchQueryStr = QStringLiteral("https://search.example/find?q=%s");
    EXPECT_TRUE(commands->FindMoreAboutKey());
    EXPECT_EQ(catcher.Opened,
              QStringList{QStringLiteral("https://search.example/find?q=HKEY_LOCAL_MACHINE%5CSoftware%5CTool%5C")});
    EXPECT_TRUE(scoped.Fake().Requests().empty());

    // A template that is no web address opens nothing and says so.
    RF_Settings(services).WebSearchQueryStr = QStringLiteral("C:\\evil.exe %s");
    // A template that is not a web address gives false and one message, and no address is opened
    // or launched.
    EXPECT_FALSE(commands->FindMoreAboutKey());
    EXPECT_EQ(catcher.Opened.size(), 1);
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    EXPECT_EQ(page.Messages.size(), 1);

    // No browser takes the address (the opener refuses it): the box says so of a web address,
    // never that a file cannot be opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "NoBrowserHere");
    RF_Settings(services).WebSearchQueryStr = QStringLiteral("https://search.example/find?q=%s");
    EXPECT_FALSE(commands->FindMoreAboutKey());
    ASSERT_EQ(page.Messages.size(), 2);
    const QString address = QStringLiteral("https://search.example/find?q=HKEY_LOCAL_MACHINE%5CSoftware%5CTool%5C");
    // The message is text 1701 formatted with the address.
    EXPECT_EQ(page.Messages.back(), FormatWinW(RF_TextM(services, 1701), {address}));
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    // Removing the handler means later tests do not send their addresses to this catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST_F(TCommandsFixture, ClipboardCommands)
{
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    const int run = page.IndexOf(TEntryType::etRunEntries, QStringLiteral("Gone"));
    page.Items[std::size_t(log)].Highlighted = true;
    commands->Execute(miKeyPathToClipboard);
    // The clipboard gets the path with the value name after two backslashes.
    EXPECT_EQ(QApplication::clipboard()->text(), page.Items[std::size_t(log)].Entry->DisplayPath + "\\\\Log");
    page.Items[std::size_t(run)].Highlighted = true;
    // Both rows are highlighted; the text holds each entry's description in list order, the lower
    // index first.
    commands->Execute(miHightLightedToClipboard);
    QString want;
    engine->EntryToStringW(page.Items[std::size_t(std::min(log, run))].Entry, want);
    engine->EntryToStringW(page.Items[std::size_t(std::max(log, run))].Entry, want);
    EXPECT_EQ(QApplication::clipboard()->text(), want);
    // Save only forwards to the page's save method, which is counted.
    commands->Execute(miSavefoundentriesintextfile);
    EXPECT_EQ(page.SaveRequests, 1);
}

// The copy routines behind the two clipboard items: the key path with the value name after two
// backslashes, and the engine's description appended to what was gathered before.
TEST_F(TCommandsFixture, CopyRoutinesGiveThePathAndAppendTheDescription)
{
    struct Row
    {
        const char* path;
        const char* valueName;
        const char* text;
    };
    // With a value name, the name follows two backslashes; with no value name the path stands
    // alone; and an empty path gives an empty string.
    for (const Row& r :
         {Row{"HKEY_CURRENT_USER\\Software\\App", "Log", "HKEY_CURRENT_USER\\Software\\App\\\\Log"},
          Row{"HKEY_CURRENT_USER\\Software\\App", "", "HKEY_CURRENT_USER\\Software\\App"}, Row{"", "", ""}}) {
        TEntry e;
        e.DisplayPath = QString::fromLatin1(r.path);
        e.ValueName = QString::fromLatin1(r.valueName);
        EXPECT_EQ(TEntryCommands::procCopyEntryPathToStrW(&e), QString::fromLatin1(r.text)) << r.path << r.valueName;
    }
    EXPECT_TRUE(TEntryCommands::procCopyEntryPathToStrW(nullptr).isEmpty());

    // Only a path that is not empty reaches the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    TEntry empty;
    EXPECT_FALSE(TEntryCommands::procCopyEntryPathToClipboard(&empty));
    EXPECT_FALSE(TEntryCommands::procCopyEntryPathToClipboard(nullptr));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    const int log = page.IndexOf(TEntryType::etInvalidPath, QStringLiteral("Log"));
    const int run = page.IndexOf(TEntryType::etRunEntries, QStringLiteral("Gone"));
    ASSERT_GE(log, 0);
    ASSERT_GE(run, 0);
    TEntry* logEntry = page.Items[std::size_t(log)].Entry;
    TEntry* runEntry = page.Items[std::size_t(run)].Entry;
    EXPECT_TRUE(TEntryCommands::procCopyEntryPathToClipboard(logEntry));
    EXPECT_EQ(QApplication::clipboard()->text(), logEntry->DisplayPath + QStringLiteral("\\\\Log"));

    // Each call appends one entry's lines; nothing is added without an entry.
    QString one, two;
    ASSERT_TRUE(engine->EntryToStringW(logEntry, one));
    ASSERT_TRUE(engine->EntryToStringW(runEntry, two));
    ASSERT_FALSE(one.isEmpty());
    // Each call appends one entry's description after what is already there, and a null entry adds
    // nothing and returns false.
    QString text = QStringLiteral("gathered:");
    EXPECT_TRUE(TEntryCommands::procCopyEntryToStrW(*engine, logEntry, text));
    EXPECT_TRUE(TEntryCommands::procCopyEntryToStrW(*engine, runEntry, text));
    EXPECT_FALSE(TEntryCommands::procCopyEntryToStrW(*engine, nullptr, text));
    EXPECT_EQ(text, QStringLiteral("gathered:") + one + two);
}

#include "uEntryCommandsTest.moc"
