// The search page on a copy of the demo machine: the matches of a search equal those of
// `cvn-dev search` for the same strings and options; pictures of the result and fix steps.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uResultEntryDraw.h"
#include "pages/uCorrectionDriver.h"
#include "pages/uFormFilter.h"
#include "pages/uRegSearch.h"
#include "platform/uRegTreeLib.h"
#include "platform/uWinFiles.h"
#include "shell/ucvn.h"
#include "support/uRegDump.h"
#include "support/uTestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QSet>
#include <QSplitter>
#include <QTest>

namespace cvn::test {
namespace {

/// "root\key<TAB>value" of every search match of the engine.
QSet<QString> PageMatches(const TRegFixClass& e)
{
    QSet<QString> out;
    if (const TEntries* list = e.EntryList(TEntryType::etSrchMatch))
        for (void* p : *list) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString root = RootKeyToNameW(entry->RootKey);
            out << (entry->KeyPath.isEmpty() ? root : root + u'\\' + entry->KeyPath) + u'\t' + entry->ValueName;
        }
    return out;
}

/// The same lines from `cvn-dev search` (its first column, where the string was found, left out).
QSet<QString> DriverMatches(const QString& machine, const QStringList& options, const QStringList& strings,
                            QString& error)
{
    QProcess p;
    p.start(DriverPath(),
            QStringList{QStringLiteral("search"), QStringLiteral("--machine"), machine} + options + strings);
    p.waitForFinished(120000);
    error = QString::fromUtf8(p.readAllStandardError());
    QSet<QString> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() >= 3)
            out << f[1] + u'\t' + f[2];
    }
    return out;
}

bool Import(const QString& hostFile, QString& error)
{
    TRegKeyTree tree;
    if (!tree.LoadFromFile(hostFile, &error))
        return false;
    TRegTreeApplyResult result;
    const bool ok = tree.WriteToRegistry(result);
    error = result.Errors.join(u'\n');
    return ok;
}

/// Checks every match whose offered corrections hold Action (of Kind, when given) and selects it.
int ChooseCorrection(TRegFixClass& e, TCorrectionAction Action, const QString& Text = {},
                     std::optional<TCorrectionTypeDescr> Kind = std::nullopt)
{
    int n = 0;
    TEntries* list = e.EntryList(TEntryType::etSrchMatch);
    for (void* p : *list) {
        auto* entry = static_cast<TEntry*>(p);
        for (int i = 0; i < int(entry->Corrections.size()); ++i) {
            const TCorrection& c = entry->Corrections[std::size_t(i)];
            if (c.Action != Action || (Kind && c.Kind != *Kind))
                continue;
            if (Action == TCorrectionAction::caReplace)
                (void)SetEntryCorrection(entry, i, c.Action, c.Kind, Text);
            SetEntrySelectedCorrection(entry, i);
            SetEntryChecked(entry, true);
            ++n;
            break;
        }
    }
    return n;
}

class RegSearchRoadTest : public TPageMachineTest
{
protected:
    std::unique_ptr<TCVN_RegSearch> MakeSearchPage()
    {
        auto page = std::make_unique<TCVN_RegSearch>(services);
        page->resize(900, 640);
        page->CreateFrame(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        return page;
    }
    static void Search(TCVN_RegSearch& page, const QStringList& strings)
    {
        if (!strings.isEmpty())
            page.SetListedStrings({}); // the previous session's strings come back with the page
        for (const QString& s : strings) {
            page.EditSrch->setText(s);
            page.BtnAddClick();
        }
        page.BitBtnNextClick();
        ASSERT_TRUE(PumpUntil([&] { return !page.bBusy && !page.bScanRegRunning && !page.bScanDirsRunning; }));
    }
};

struct TOptionCase
{
    QStringList Strings;
    bool All;
    bool Case;
    std::uint8_t In; // bits: 1 key paths, 2 value names, 4 value data
};

TEST_F(RegSearchRoadTest, MatchesEqualTheDriversSearch)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << DriverPath().toStdString();
    const TOptionCase cases[] = {
        {{QStringLiteral("lumen")}, false, false, 7},
        {{QStringLiteral("Lumen")}, false, true, 7},
        {{QStringLiteral("run"), QStringLiteral("quillnote")}, false, false, 7},
        {{QStringLiteral("lumen"), QStringLiteral("exe")}, true, false, 7},
        {{QStringLiteral("exe")}, false, false, 4},
        {{QStringLiteral("file")}, false, false, 2},
        {{QStringLiteral("tesselate")}, false, false, 1},
    };
    for (const TOptionCase& c : cases) {
        SCOPED_TRACE(c.Strings.join(u',').toStdString());
        auto page = MakeSearchPage();
        page->RBSrchAllStrings->setChecked(c.All);
        page->RBSrchAnyString->setChecked(!c.All);
        page->ChBoxCaseSensitive->setChecked(c.Case);
        page->ChBoxSrchInPath->setChecked((c.In & 1) != 0);
        page->ChBoxSrchInParam->setChecked((c.In & 2) != 0);
        page->ChBoxSrchInValue->setChecked((c.In & 4) != 0);
        page->ChBoxHideReadOnlyKeySearch->setChecked(false);
        page->RBScanCurUsr->setChecked(true);
        ASSERT_NO_FATAL_FAILURE(Search(*page, c.Strings));
        const QSet<QString> mine = PageMatches(*page->Engine());
        QStringList options;
        if (c.All)
            options << QStringLiteral("--all");
        if (c.Case)
            options << QStringLiteral("--case");
        QStringList in;
        if (c.In & 1)
            in << QStringLiteral("keys");
        if (c.In & 2)
            in << QStringLiteral("names");
        if (c.In & 4)
            in << QStringLiteral("data");
        options << QStringLiteral("--in") << in.join(u',');
        QString error;
        const QSet<QString> theirs = DriverMatches(m_machine->Path(), options, c.Strings, error);
        EXPECT_FALSE(theirs.isEmpty()) << error.toStdString();
        QStringList a = mine.values(), b = theirs.values();
        a.sort();
        b.sort();
        EXPECT_EQ(a, b);
        page.reset();
    }
}

TEST_F(RegSearchRoadTest, PicturesOfTheSteps)
{
    auto page = MakeSearchPage();
    page->EditSrch->setText(QStringLiteral("lumen"));
    page->BtnAddClick();
    page->EditSrch->setText(QStringLiteral("quillnote"));
    page->BtnAddClick();
    QApplication::processEvents();
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regsearch-step1.png"))));
    ASSERT_NO_FATAL_FAILURE(Search(*page, {}));
    ASSERT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    EXPECT_GT(page->PListBoxRegItems->count(), 0);
    QApplication::processEvents();
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regsearch-step2.png"))));
    page->BitBtnNextClick();
    QApplication::processEvents();
    EXPECT_EQ(page->iCurrentStep, 3);
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regsearch-step3.png"))));
}

TEST_F(RegSearchRoadTest, TheSearchPagesOwnLayoutViewsAndEndOfSearchHint)
{
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    const QString section = QString::fromLatin1(kSearchSection);
    settings.WriteInteger(section, QStringLiteral("GroupView"), 1);
    settings.WriteInteger(section, QStringLiteral("PanOptionsWidth"), 520);
    settings.WriteBool(section, QStringLiteral("ShowWarningOnSrchStr"), true);
    ASSERT_TRUE(settings.UpdateFile());
    auto page = MakeSearchPage();
    ASSERT_NE(page->SplitterWords, nullptr) << "the options and the strings share a movable border";
    EXPECT_EQ(page->SplitterWords->widget(0), page->FltPanOptions);
    EXPECT_EQ(page->SplitterWords->sizes().value(0), int(520 * iDpi(services) / 96)) << "the stored width, scaled";
    // The view-by list offers one list, risk, filter and chosen correction; no categories.
    QList<int> views;
    for (int i = 0; i < page->ComboBoxViewBy->count(); ++i)
        views << page->ComboBoxViewBy->itemData(i).toInt();
    EXPECT_EQ(views, (QList<int>{0, 2, 3, 4}));

    TMsgBoxAnswer off(static_cast<int>(TUsrMsgDlgBtn::mbuOK));
    off.CheckBoxState = false; // the user unticks the hint's check box
    m_answers->Push(off);
    const std::size_t before = m_answers->Requests().size();
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    ASSERT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    EXPECT_EQ(page->Engine()->iGroupView, 0) << "a stored grouping by category is the single group here";
    EXPECT_FALSE(page->EZXPBtnLegend->isVisible());
    EXPECT_TRUE(page->Progress->LabelPhase->text().isEmpty()) << "a search has one pass";
    ASSERT_TRUE(PumpUntil([&] { return m_answers->Requests().size() > before; }));
    const TMsgBoxRequest& hint = m_answers->Requests()[before];
    EXPECT_EQ(hint.Kind, TMsgBoxKind::mkMessageDialog);
    EXPECT_EQ(hint.Text, RF_TextM(services, 55) + QStringLiteral("\n\n") + RF_TextM(services, 56) + QLatin1Char('\n') +
                             RF_TextM(services, 57));
    EXPECT_TRUE(hint.Text.contains(RF_TextI(services, 475)))
        << "the hint names the entry menu's button as it is captioned";
    EXPECT_FALSE(hint.Text.contains(QStringLiteral("Item Menu")));
    EXPECT_EQ(hint.CheckBoxCaption, RF_TextI(services, 150));
    EXPECT_TRUE(hint.CheckBoxState);
    EXPECT_TRUE(hint.Style & (1u << int(TUsrMsgDlgBtn::mbuHelp))) << "the hint has its Help button";
    EXPECT_EQ(hint.HelpContext, 860u);
    settings.Reload();
    EXPECT_FALSE(settings.ReadBool(section, QStringLiteral("ShowWarningOnSrchStr"), true)) << "unticked: kept off";

    // Turned off, the next search ends without it.
    page->BitBtnBackClick();
    const std::size_t again = m_answers->Requests().size();
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    QApplication::processEvents();
    for (std::size_t i = again; i < m_answers->Requests().size(); ++i)
        EXPECT_NE(m_answers->Requests()[i].CheckBoxCaption, RF_TextI(services, 150));

    // The border between options and strings is kept at 96 dpi.
    const int total = page->SplitterWords->sizes().value(0) + page->SplitterWords->sizes().value(1);
    page->SplitterWords->setSizes({int(450 * iDpi(services) / 96), total - int(450 * iDpi(services) / 96)});
    page->SaveIni();
    settings.Reload();
    EXPECT_EQ(settings.ReadInteger(section, QStringLiteral("PanOptionsWidth"), 0), 450);
}

// The last status of a search is the one every later check change shows: the found entries and
// the checked ones (none: a search leaves its matches unchecked), with the end hint on or off.
TEST_F(RegSearchRoadTest, TheEndOfASearchShowsTheFoundAndTheCheckedEntries)
{
    for (const bool hint : {true, false}) {
        TNTSettingsStorageW& settings = *services.Settings().MainSettings;
        settings.WriteBool(QString::fromLatin1(kSearchSection), QStringLiteral("ShowWarningOnSrchStr"), hint);
        ASSERT_TRUE(settings.UpdateFile());
        auto page = MakeSearchPage();
        ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
        const int found = page->Engine()->GetTotalEntriesCount();
        ASSERT_GT(found, 0);
        EXPECT_EQ(page->Engine()->GetTotalCheckedEntriesCount(), 0);
        const QString checked = FormatWinW(RF_TextI(services, 142), {0});
        ASSERT_TRUE(PumpUntil([&] { return page->Status->Text(1) == checked; }, 5000))
            << hint << " " << page->Status->Text(1).toStdString();
        EXPECT_EQ(page->Status->Text(0), FormatWinW(RF_TextI(services, 45), {found})) << hint;
    }
}

TEST_F(RegSearchRoadTest, PicturesOfTheResizedStepOneAndTheEndOfSearchHint)
{
    auto page = MakeSearchPage();
    page->resize(700, 520);
    QApplication::processEvents();
    EXPECT_GT(page->SplitterWords->sizes().value(1), 0) << "the strings keep room beside the options";
    ASSERT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regsearch-step1-resized.png"))));
    page->resize(900, 640);
    // The hint is shown as the user sees it: the answers step aside, the dialog script pictures it.
    TMsgBoxAnswerHook answers = SetMsgBoxAnswerHook(nullptr);
    bool pictured = false;
    bool hasCheckBox = false;
    TDialogScript previous = SetDialogScript([&](QDialog& dialog) {
        QApplication::processEvents();
        if (dialog.findChild<QCheckBox*>()) {
            hasCheckBox = true;
            pictured = dialog.grab().save(ShotPath(QStringLiteral("regsearch-hint.png")));
        }
        dialog.reject();
    });
    Search(*page, {QStringLiteral("lumen")});
    (void)PumpUntil([&] { return pictured; }, 5000);
    SetDialogScript(std::move(previous));
    SetMsgBoxAnswerHook(std::move(answers));
    EXPECT_TRUE(hasCheckBox);
    EXPECT_TRUE(pictured);
}

struct TFixCase
{
    const char* Name;
    QString Text;
    std::uint8_t In;
    TCorrectionAction Action;
    QString Replacement;
};

TEST_F(RegSearchRoadTest, FixOfMatchesIsTakenBackByItsUndoFile)
{
    const TFixCase cases[] = {
        {"delete values", QStringLiteral("quillnote"), 4, TCorrectionAction::caDelete, {}},
        {"cut text", QStringLiteral("lumen"), 4, TCorrectionAction::caCut, {}},
        {"replace text", QStringLiteral("tesselate"), 4, TCorrectionAction::caReplace, QStringLiteral("Mosaic")},
    };
    for (const TFixCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList before = DumpWholeRegistry();
        auto page = MakeSearchPage();
        page->ChBoxSrchInPath->setChecked((c.In & 1) != 0);
        page->ChBoxSrchInParam->setChecked((c.In & 2) != 0);
        page->ChBoxSrchInValue->setChecked((c.In & 4) != 0);
        page->ChBoxHideReadOnlyKeySearch->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(Search(*page, {c.Text}));
        TRegFixClass& e = *page->Engine();
        ASSERT_GT(ChooseCorrection(e, c.Action, c.Replacement), 0);
        page->RefreshView();
        page->BitBtnNextClick(); // step 3
        ASSERT_EQ(page->iCurrentStep, 3);
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        const QString undo =
            QStringLiteral("C:\\undo\\") + QString::fromLatin1(c.Name).replace(u' ', u'_') + QStringLiteral(".reg");
        page->EditUndoFile->setText(undo);
        page->BitBtnNextClick(); // the fix
        ASSERT_TRUE(page->bFixDone);
        EXPECT_GT(page->iModifyCheckedOK, 0);
        EXPECT_EQ(page->iModifyCheckedFailed, 0);
        EXPECT_NE(DumpWholeRegistry(), before);
        page.reset();
        QString error;
        ASSERT_TRUE(Import(WinPathToHostPath(undo), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

// The search page's undo file is refused as the scan-and-fix page's is: in a folder Windows could not
// hold, with the reason and before anything is made; a PRN folder that is there takes it.
TEST_F(RegSearchRoadTest, AnUndoFileInAFolderWindowsCouldNotHoldIsRefusedBeforeAnythingIsMade)
{
    const QStringList registry = DumpWholeRegistry();
    auto page = MakeSearchPage();
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("quillnote")}));
    ASSERT_GT(ChooseCorrection(*page->Engine(), TCorrectionAction::caDelete, {}), 0);
    page->RefreshView();
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    const auto names = [&] {
        QStringList out;
        for (const auto& [name, content] : TreeContents(m_machine->Path(), {QStringLiteral("corvenna-")}))
            out << name;
        return out;
    };
    const QStringList before = names();
    for (const QString& typed : {QStringLiteral("C:\\PRN\\s.reg"), QStringLiteral("C:\\q7\\COM\u00b9\\s.reg"),
                                 QStringLiteral("C:\\q7\\a|b\\s.reg")}) {
        SCOPED_TRACE(typed.toStdString());
        page->EditUndoFile->setText(typed);
        const std::size_t asked = m_answers->Requests().size();
        page->BitBtnNextClick();
        EXPECT_FALSE(page->bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 1);
        const QString text = m_answers->Requests()[asked].Text;
        EXPECT_TRUE(text.startsWith(FormatWinW(RF_TextM(services, 16), {ExtractFileDirW(typed)}) +
                                    QStringLiteral(" Nothing was made, as the folder ")))
            << text.toStdString();
        EXPECT_EQ(names(), before) << "nothing is made";
        EXPECT_EQ(DumpWholeRegistry(), registry);
    }
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/PRN")));
    page->EditUndoFile->setText(QStringLiteral("C:\\PRN\\s.reg"));
    m_answers->Push(IDYES); // delete the keys with all below them
    page->BitBtnNextClick();
    EXPECT_TRUE(page->bFixDone);
    EXPECT_TRUE(QFile::exists(m_machine->Path() + QStringLiteral("/drive_c/PRN/s.reg")));
}

// The search page's undo field takes a very long folder as the scan-and-fix page's does: with one check,
// with the room the undo file's own name needs.
TEST_F(RegSearchRoadTest, AVeryLongUndoFolderIsTakenWhenItCanHoldTheFileAndElseRefusedWithTheReason)
{
    auto page = MakeSearchPage();
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("quillnote")}));
    ASSERT_GT(ChooseCorrection(*page->Engine(), TCorrectionAction::caDelete, {}), 0);
    page->RefreshView();
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    ExpectLongUndoFoldersTaken(*page, [&] { m_answers->Push(IDYES); }); // delete the keys with all below them
}

// A drive-relative undo folder typed in the search page's undo field is the whole folder it names: the
// undo file goes there, and that folder is kept, never the text as typed.
TEST_F(RegSearchRoadTest, ADriveRelativeUndoFolderIsTakenAsTheWholePathItNames)
{
    auto page = MakeSearchPage();
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("quillnote")}));
    ASSERT_GT(ChooseCorrection(*page->Engine(), TCorrectionAction::caDelete, {}), 0);
    page->RefreshView();
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    ExpectDriveRelativeUndoFolderTakenWhole(*page, [&] { m_answers->Push(IDYES); }); // delete the keys
}

// The correction passes one by one with the page's hooks: the backup pass writes the fix step's
// undo file (".reg" added to a name without one), the correct pass changes the registry, the check
// pass takes the confirmed matches out of the view, and the undo file takes the changes back.
TEST_F(RegSearchRoadTest, SingleCorrectionPassesOfTheSearchPageUseItsUndoFileAndView)
{
    const QStringList before = DumpWholeRegistry();
    auto page = MakeSearchPage();
    page->ChBoxSrchInValue->setChecked(true);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("quillnote")}));
    TRegFixClass& e = *page->Engine();
    const int chosen = ChooseCorrection(e, TCorrectionAction::caDelete, {});
    ASSERT_GT(chosen, 0);
    page->RefreshView();
    const int shown = page->PListBoxRegItems->count();
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\passes"));

    ASSERT_TRUE(page->DoAll(cpBackup, true));
    EXPECT_TRUE(FileExistsW(QStringLiteral("C:\\undo\\passes.reg")));
    EXPECT_EQ(DumpWholeRegistry(), before);
    ASSERT_TRUE(page->DoAll(cpCorrect, true));
    ASSERT_TRUE(RF_FlushRootKeys());
    e.iModifyCheckedOK = 0;
    e.iModifyCheckedFailed = 0;
    ASSERT_TRUE(page->DoAll(cpCheckModified, true));
    EXPECT_GT(e.iModifyCheckedOK, 0);
    EXPECT_LE(e.iModifyCheckedOK, chosen);
    EXPECT_EQ(e.iModifyCheckedFailed, 0);
    EXPECT_EQ(page->PListBoxRegItems->count(), shown - e.iModifyCheckedOK);
    EXPECT_NE(DumpWholeRegistry(), before);
    page.reset();
    QString error;
    ASSERT_TRUE(Import(WinPathToHostPath(QStringLiteral("C:\\undo\\passes.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

// The string box is empty after every Add, so the next string is typed on its own; a string the
// list already covers is warned about once and the box is emptied too.
TEST_F(RegSearchRoadTest, TheStringBoxIsEmptiedByAdd)
{
    struct TCase
    {
        QStringList Typed;
        QStringList Listed;
        int Warnings;
    };
    const TCase cases[] = {
        {{QStringLiteral("lumen"), QStringLiteral("quill")}, {QStringLiteral("lumen"), QStringLiteral("quill")}, 0},
        {{QStringLiteral("runonce"), QStringLiteral("run")}, {QStringLiteral("run")}, 0},
        {{QStringLiteral("run"), QStringLiteral("runonce"), QStringLiteral("lumen")},
         {QStringLiteral("run"), QStringLiteral("lumen")},
         1},
    };
    auto page = MakeSearchPage();
    for (const TCase& c : cases) {
        page->SetListedStrings({});
        const std::size_t asked = m_answers->Requests().size();
        for (const QString& s : c.Typed) {
            page->EditSrch->setFocus();
            QTest::keyClicks(page->EditSrch, s);
            QTest::keyClick(page->EditSrch, Qt::Key_Return);
            EXPECT_TRUE(page->EditSrch->text().isEmpty()) << s.toStdString();
        }
        EXPECT_EQ(page->ListedStrings().Strings, c.Listed) << c.Typed.join(u' ').toStdString();
        EXPECT_EQ(int(m_answers->Requests().size() - asked), c.Warnings) << c.Typed.join(u' ').toStdString();
    }
}

// Enter in the string box adds the string and Delete in the list removes the highlighted ones,
// the keypad's keys as well; with Shift, Ctrl or Alt held neither does anything.
TEST_F(RegSearchRoadTest, EnterAndDeleteWorkWithoutShiftCtrlOrAlt)
{
    struct TCase
    {
        bool InList; ///< Delete in the list; otherwise Enter in the string box
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool Used;
    };
    const TCase cases[] = {
        {false, Qt::Key_Return, Qt::NoModifier, true},
        {false, Qt::Key_Enter, Qt::KeypadModifier, true},
        {false, Qt::Key_Return, Qt::ShiftModifier, false},
        {false, Qt::Key_Return, Qt::ControlModifier, false},
        {false, Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, false},
        {true, Qt::Key_Delete, Qt::NoModifier, true},
        {true, Qt::Key_Delete, Qt::KeypadModifier, true},
        {true, Qt::Key_Delete, Qt::ShiftModifier, false},
        {true, Qt::Key_Delete, Qt::ControlModifier, false},
    };
    auto page = MakeSearchPage();
    for (const TCase& c : cases) {
        const std::string name =
            (c.InList ? "list " : "box ") + std::to_string(int(c.Key)) + " " + std::to_string(int(c.Modifiers.toInt()));
        page->SetListedStrings({{QStringLiteral("lumen"), QStringLiteral("quill")}, {true, true}});
        if (c.InList) {
            page->CheckListBoxSrchStr->setFocus();
            page->CheckListBoxSrchStr->clearSelection();
            page->CheckListBoxSrchStr->item(0)->setSelected(true);
            QTest::keyClick(page->CheckListBoxSrchStr, c.Key, c.Modifiers);
            EXPECT_EQ(page->ListedStrings().Strings,
                      c.Used ? QStringList{QStringLiteral("quill")}
                             : QStringList({QStringLiteral("lumen"), QStringLiteral("quill")}))
                << name;
        } else {
            page->EditSrch->setFocus();
            page->EditSrch->setText(QStringLiteral("tesselate"));
            QTest::keyClick(page->EditSrch, c.Key, c.Modifiers);
            EXPECT_EQ(page->ListedStrings().Count(), c.Used ? 3 : 2) << name;
        }
        ASSERT_TRUE(page->Engine()->SearchStringsList);
        EXPECT_EQ(page->Engine()->SearchStringsList->GetCount(), page->ListedStrings().Count()) << name;
    }
}

// A search starts only while nothing runs; it saves the search settings first.
TEST_F(RegSearchRoadTest, StartSearchSavesTheSettingsAndWaitsForARunningPass)
{
    auto page = MakeSearchPage();
    page->SetListedStrings({});
    page->EditSrch->setText(QStringLiteral("quillnote"));
    page->BtnAddClick();
    ASSERT_TRUE(page->AcceptStep1Options());
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    (void)settings.EraseSection(QStringLiteral("RegSearch\\SearchStrings"));
    (void)settings.UpdateFile();
    page->bBusy = true;
    page->StartSearch();
    EXPECT_FALSE(page->bScanRegRunning);
    settings.Reload();
    EXPECT_TRUE(LoadSearchStrings(settings, QStringLiteral("RegSearch")).Strings.isEmpty());
    page->bBusy = false;
    page->StartSearch();
    settings.Reload();
    EXPECT_EQ(LoadSearchStrings(settings, QStringLiteral("RegSearch")).Strings,
              QStringList{QStringLiteral("quillnote")});
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
}

// The home page's scan tile reads the scan's record: a search and its fix leave it as it was.
TEST_F(RegSearchRoadTest, ASearchAndItsFixLeaveTheScansRecordAlone)
{
    TNTSettingsStorageW& settings = *services.Settings().MainSettings;
    settings.WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 40000.5);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), 7);
    settings.WriteInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"), 3);
    settings.UpdateFile();
    {
        auto page = MakeSearchPage();
        page->ChBoxSrchInPath->setChecked(false);
        page->ChBoxSrchInParam->setChecked(false);
        page->ChBoxSrchInValue->setChecked(true);
        page->ChBoxHideReadOnlyKeySearch->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("quillnote")}));
        ASSERT_GT(ChooseCorrection(*page->Engine(), TCorrectionAction::caDelete), 0);
        page->RefreshView();
        page->BitBtnNextClick(); // step 3
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        page->EditUndoFile->setText(QStringLiteral("C:\\undo\\record.reg"));
        page->BitBtnNextClick(); // the fix
        ASSERT_TRUE(page->bFixDone);
        EXPECT_GT(page->iModifyCheckedOK, 0);
    } // the page closes and keeps its settings
    settings.Reload();
    EXPECT_EQ(settings.ReadFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 0), 40000.5);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesFound"), -1), 7);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("RegFix"), QStringLiteral("LastScanEntriesCorrected"), -1), 3);
}

// The strings of the last search are what the home page's search tile lists.
TEST_F(RegSearchRoadTest, TheHomePageListsTheStringsOfTheLastSearch)
{
    {
        auto page = MakeSearchPage();
        page->SetListedStrings({});
        for (const QString& s : {QStringLiteral("lumen"), QStringLiteral("a=b")}) {
            page->EditSrch->setText(s);
            page->BtnAddClick();
        }
        page->CheckListBoxSrchStr->item(1)->setCheckState(Qt::Unchecked);
        page->BitBtnNextClick(); // the search
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    } // the page closes and keeps its strings
    TCVN_home home(services);
    home.resize(850, 580);
    home.CreateFrame(&home);
    const QString tile = home.Statistics(TPageType::ptRegSearch);
    EXPECT_TRUE(tile.contains(QStringLiteral("\"lumen\""))) << tile.toStdString();
    EXPECT_FALSE(tile.contains(QStringLiteral("a=b"))) << "an unticked string is not listed";
    EXPECT_NE(tile, LangI(services, 400)) << "not the text of a search never run";
}

TEST_F(RegSearchRoadTest, KeyTreeDeletionsAreAskedAgainAndTopKeysRefused)
{
    const QStringList before = DumpWholeRegistry();
    auto page = MakeSearchPage();
    page->ChBoxSrchInPath->setChecked(true);
    page->ChBoxSrchInParam->setChecked(false);
    page->ChBoxSrchInValue->setChecked(false);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("tesselate")}));
    TRegFixClass& e = *page->Engine();
    ASSERT_GT(ChooseCorrection(e, TCorrectionAction::caDelete, {}, TCorrectionTypeDescr::tcsDeleteAllSubkeys), 0);
    // "HKEY_LOCAL_MACHINE\Software\Tesselate" and "HKEY_CURRENT_USER\Software\Tesselate" are two levels
    // down: asked about, not refused. The answer No changes nothing.
    page->BitBtnNextClick();
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\trees.reg"));
    m_answers->Push(IDNO);
    page->BitBtnNextClick();
    EXPECT_FALSE(page->bFixDone);
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString asked = m_answers->Requests().back().Text;
    EXPECT_TRUE(asked.contains(QStringLiteral("HKEY_LOCAL_MACHINE: "))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("HKEY_CURRENT_USER: "))) << asked.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

// The question before a key tree goes counts in the singular for one: "1 key and 1 value".
TEST_F(RegSearchRoadTest, TheKeyTreeQuestionSaysOneKeyAndOneValue)
{
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Zyxsolo"), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    const QString data = QStringLiteral("x");
    ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("Only"), REG_SZ,
                               QByteArray(reinterpret_cast<const char*>(data.utf16()), (data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto page = MakeSearchPage();
    page->ChBoxSrchInPath->setChecked(true);
    page->ChBoxSrchInParam->setChecked(false);
    page->ChBoxSrchInValue->setChecked(false);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("zyxsolo")}));
    ASSERT_GT(
        ChooseCorrection(*page->Engine(), TCorrectionAction::caDelete, {}, TCorrectionTypeDescr::tcsDeleteAllSubkeys),
        0);
    page->BitBtnNextClick();
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\solo.reg"));
    m_answers->Push(IDNO);
    page->BitBtnNextClick();
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString asked = m_answers->Requests().back().Text;
    EXPECT_TRUE(asked.contains(QStringLiteral("HKEY_CURRENT_USER: 1 key and 1 value"))) << asked.toStdString();
}

TEST_F(RegSearchRoadTest, ThePreviousSessionsStringsAndOptionsComeBack)
{
    const struct
    {
        bool All, Case, Path, Param, Value, Hide;
    } cases[] = {
        {true, true, true, false, true, false},
        {false, false, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.All);
        {
            auto page = MakeSearchPage();
            page->SetListedStrings({});
            for (const QString& s : {QStringLiteral("lumen"), QStringLiteral("a=b"), QStringLiteral(" [x] ")}) {
                page->EditSrch->setText(s);
                page->BtnAddClick();
            }
            page->CheckListBoxSrchStr->item(1)->setCheckState(Qt::Unchecked);
            page->RBSrchAllStrings->setChecked(c.All);
            page->RBSrchAnyString->setChecked(!c.All);
            page->ChBoxCaseSensitive->setChecked(c.Case);
            page->ChBoxSrchInPath->setChecked(c.Path);
            page->ChBoxSrchInParam->setChecked(c.Param);
            page->ChBoxSrchInValue->setChecked(c.Value);
            page->ChBoxHideReadOnlyKeySearch->setChecked(c.Hide);
            page->BitBtnNextClick(); // the search takes the options
            ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
        } // the page closes and keeps its settings
        auto page = MakeSearchPage();
        const TSearchStrings back = page->ListedStrings();
        EXPECT_EQ(back.Strings, (QStringList{QStringLiteral("lumen"), QStringLiteral("a=b"), QStringLiteral(" [x] ")}));
        EXPECT_EQ(back.Checked, (QList<bool>{true, false, true}));
        EXPECT_EQ(page->RBSrchAllStrings->isChecked(), c.All);
        EXPECT_EQ(page->RBSrchAnyString->isChecked(), !c.All);
        EXPECT_EQ(page->ChBoxCaseSensitive->isChecked(), c.Case);
        EXPECT_EQ(page->ChBoxSrchInPath->isChecked(), c.Path);
        EXPECT_EQ(page->ChBoxSrchInParam->isChecked(), c.Param);
        EXPECT_EQ(page->ChBoxSrchInValue->isChecked(), c.Value);
        EXPECT_EQ(page->ChBoxHideReadOnlyKeySearch->isChecked(), c.Hide);
        TWStrList home;
        LoadPrevSessionKeywords(services.Settings().MainSettings.get(), &home);
        ASSERT_EQ(home.GetCount(), 2);
        EXPECT_EQ(home.Strings(0), QStringLiteral("lumen"));
        EXPECT_EQ(home.Strings(1), QStringLiteral(" [x] "));
    }
}

// With a full backup and a system backup due, Next on step 1 still runs the search at once and
// the page stays in its place.
TEST_F(RegSearchRoadTest, ASearchMakesNoBackupBeforeIt)
{
    auto page = MakeSearchPage();
    RF_Settings(services).CreateFullBackup = true;
    RF_Settings(services).PeriodFullRegBackup = 1;
    RF_Settings(services).DateLastFullBackup = QDate();
    RF_Settings(services).AutoCreateSysBackup = true;
    RF_Settings(services).DateLastSysBackup = QDate();
    ASSERT_TRUE(RF_IsFullBackupDue(services));
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    EXPECT_FALSE(page->m_autoBackup);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->iCurrentStep, 2);
    EXPECT_FALSE(page->bBusy);
}

TEST_F(RegSearchRoadTest, AGroupCaptionIsShownAsItStands)
{
    auto page = MakeSearchPage();
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    TEntriesGroup* g = page->Engine()->GetVisibleGroup(0);
    ASSERT_TRUE(g);
    g->Caption = QStringLiteral("100% %s %d");
    const QString count = FormatWinW(RF_TextI(services, 71), {g->GetCheckedCount(), g->GetCount()});
    EXPECT_EQ(page->GroupItemCaption(0), QStringLiteral("100% %s %d (") + count + u')');
}

// The correction menu of each match, opened from its link in the result list, offers leave as is,
// the deletion of its key, value or default value, cutting the text and replacing it by a text
// of the user's; choosing the user's text asks for it, and the match is then checked.
TEST_F(RegSearchRoadTest, TheCorrectionMenuOfAMatchOffersEveryCorrection)
{
    auto page = MakeSearchPage();
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    QListWidget* list = page->PListBoxRegItems;
    ASSERT_GT(list->count(), 0);
    QSet<TErrorType> kinds;
    for (int row = 0; row < list->count(); ++row) {
        TEntry* e = page->EntryOfRow(row);
        ASSERT_TRUE(e);
        SCOPED_TRACE((e->KeyPath + u'\\' + e->ValueName).toStdString());
        list->clearSelection();
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
        QMenu menu;
        ASSERT_TRUE(ShowCorrectionsMenu(services, list, &menu, {}));
        QList<TCorrectionAction> offered;
        for (QAction* a : menu.actions())
            offered << GetEntryCorrectionAction(e, a->data().toInt());
        EXPECT_TRUE(offered.contains(TCorrectionAction::caLeave));
        EXPECT_TRUE(offered.contains(TCorrectionAction::caDelete));
        EXPECT_TRUE(offered.contains(TCorrectionAction::caCut));
        EXPECT_TRUE(offered.contains(TCorrectionAction::caReplace));
        // The link above the menu counts what the menu offers.
        EXPECT_EQ(RF_GetEntryLinkText(services, e),
                  FormatWinW(RF_TextI(services, 465) + u' ', {int(menu.actions().size())}));
        for (TErrorType t :
             {TErrorType::itInvalidKeyName, TErrorType::itInvalidValueName, TErrorType::itInvalidValueData})
            if (e->ErrorSet.Has(t))
                kinds << t;
    }
    EXPECT_EQ(kinds.size(), 3) << "matches in key paths, value names and data";

    // Choosing from the menu of a match in value data: delete checks it; the user's text, once
    // given, replaces the matched part and keeps it checked; leave as is unchecks it.
    int row = 0;
    while (row < list->count() && !page->EntryOfRow(row)->ErrorSet.Has(TErrorType::itInvalidValueData))
        ++row;
    ASSERT_LT(row, list->count());
    TEntry* e = page->EntryOfRow(row);
    list->clearSelection();
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
    QMenu menu;
    ASSERT_TRUE(ShowCorrectionsMenu(services, list, &menu, {}));
    auto choose = [&](TCorrectionAction action) {
        for (QAction* a : menu.actions())
            if (GetEntryCorrectionAction(e, a->data().toInt()) == action)
                return PListBoxCorrectionClick(services, a, list);
        return false;
    };
    ASSERT_TRUE(choose(TCorrectionAction::caDelete));
    EXPECT_TRUE(e->Checked);
    EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("Sol")));
    ASSERT_TRUE(choose(TCorrectionAction::caReplace));
    EXPECT_EQ(GetEntrySelectedCorrectionAction(e), TCorrectionAction::caReplace);
    EXPECT_TRUE(GetEntryCorrectionText(e, e->SelectedCorrection).contains(QStringLiteral("Sol")));
    EXPECT_TRUE(e->Checked);
    ASSERT_TRUE(choose(TCorrectionAction::caLeave));
    EXPECT_FALSE(e->Checked);
    EXPECT_EQ(list->item(row)->checkState(), Qt::Unchecked);
}

// A value whose name and data both hold the string gives two matches, each a change of its own.
// The user's text for the name match is not handed to the data match; the fix renames the value
// once and counts one correction.
TEST_F(RegSearchRoadTest, TheLinkedMatchOfAValueKeepsItsOwnCorrectionAndTheCountSaysWhatChanged)
{
    const QString keyPath = QStringLiteral("Software\\LinkedMatch");
    const QString data = QStringLiteral("C:\\GhostWidget\\run.exe");
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("GhostWidget"), REG_SZ,
                               QByteArray(reinterpret_cast<const char*>(data.utf16()), (data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto page = MakeSearchPage();
    page->ChBoxSrchInPath->setChecked(false);
    page->ChBoxSrchInParam->setChecked(true);
    page->ChBoxSrchInValue->setChecked(true);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("GhostWidget")}));
    QListWidget* list = page->PListBoxRegItems;
    int nameRow = -1;
    TEntry* dataMatch = nullptr;
    for (int row = 0; row < list->count(); ++row) {
        TEntry* e = page->EntryOfRow(row);
        if (!e || !e->KeyPath.contains(QStringLiteral("LinkedMatch")))
            continue;
        if (e->ErrorSet.Has(TErrorType::itInvalidValueName))
            nameRow = row;
        else if (e->ErrorSet.Has(TErrorType::itInvalidValueData))
            dataMatch = e;
    }
    ASSERT_GE(nameRow, 0);
    ASSERT_NE(dataMatch, nullptr);
    TEntry* nameMatch = page->EntryOfRow(nameRow);
    EXPECT_TRUE(GetEntryTwins(nameMatch).empty()) << "the name's match and the data's are chosen apart";
    const int dataChoice = dataMatch->SelectedCorrection;

    list->clearSelection();
    list->setCurrentRow(nameRow);
    list->item(nameRow)->setSelected(true);
    QMenu menu;
    ASSERT_TRUE(ShowCorrectionsMenu(services, list, &menu, {}));
    QAction* replace = nullptr;
    for (QAction* a : menu.actions())
        if (GetEntryCorrectionAction(nameMatch, a->data().toInt()) == TCorrectionAction::caReplace)
            replace = a;
    ASSERT_NE(replace, nullptr);
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("Phantom")));
    ASSERT_TRUE(PListBoxCorrectionClick(services, replace, list));
    EXPECT_EQ(GetEntryCorrectionText(nameMatch, nameMatch->SelectedCorrection), QStringLiteral("Phantom"));
    const TCorrection* twin = GetEntrySelectedCorrection(dataMatch);
    EXPECT_TRUE(!twin || twin->Kind != TCorrectionTypeDescr::tcsReplaceToUserStrUnknown)
        << "the data match shows no replacement without its text";
    EXPECT_EQ(dataMatch->SelectedCorrection, dataChoice) << "it keeps its own correction";
    SetEntryChecked(nameMatch, true);
    // Only this value is fixed.
    for (int row = 0; row < list->count(); ++row)
        if (TEntry* e = page->EntryOfRow(row); e && e->Target != nameMatch->Target)
            SetEntryChecked(e, false);
    page->RefreshView();

    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\linked.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bFixDone);
    EXPECT_EQ(page->iModifyCheckedOK, 1) << "one value was renamed, nothing else changed";
    EXPECT_EQ(page->iModifyCheckedFailed, 0);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    QByteArray bytes;
    EXPECT_EQ(RegQueryValueBytes(key, QStringLiteral("Phantom"), &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueBytes(key, QStringLiteral("GhostWidget"), &type, &bytes), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// The matches of a value's name and of its data are chosen apart: Cut chosen on the name's match
// neither ticks the data's match nor shows Cut on it. With Cut chosen on both, the fix makes both
// changes (neither keeps the string), counts the two as corrected and none as handled together,
// and its undo file gives the value back.
TEST_F(RegSearchRoadTest, CutsOfAValuesNameAndDataAreChosenApartAndBothMade)
{
    const QString keyPath = QStringLiteral("Software\\GhostPair");
    const QString data = QStringLiteral("C:\\Tools\\GhostHelper.exe");
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("GhostHook"), REG_SZ,
                               QByteArray(reinterpret_cast<const char*>(data.utf16()), (data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const QStringList before = DumpWholeRegistry();
    auto page = MakeSearchPage();
    page->ChBoxSrchInPath->setChecked(false);
    page->ChBoxSrchInParam->setChecked(true);
    page->ChBoxSrchInValue->setChecked(true);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("GhostH")}));
    QListWidget* list = page->PListBoxRegItems;
    int nameRow = -1, dataRow = -1;
    for (int row = 0; row < list->count(); ++row) {
        TEntry* e = page->EntryOfRow(row);
        if (!e || !e->KeyPath.contains(QStringLiteral("GhostPair"))) {
            if (e)
                SetEntryChecked(e, false);
            continue;
        }
        (e->ErrorSet.Has(TErrorType::itInvalidValueName) ? nameRow : dataRow) = row;
    }
    ASSERT_GE(nameRow, 0);
    ASSERT_GE(dataRow, 0);
    TEntry* nameMatch = page->EntryOfRow(nameRow);
    TEntry* dataMatch = page->EntryOfRow(dataRow);
    const auto chooseCut = [&](int row) {
        list->clearSelection();
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
        QMenu menu;
        EXPECT_TRUE(ShowCorrectionsMenu(services, list, &menu, {}));
        TEntry* e = page->EntryOfRow(row);
        for (QAction* a : menu.actions())
            if (GetEntryCorrectionAction(e, a->data().toInt()) == TCorrectionAction::caCut)
                return PListBoxCorrectionClick(services, a, list);
        return false;
    };
    ASSERT_TRUE(chooseCut(nameRow));
    EXPECT_EQ(GetEntrySelectedCorrectionAction(nameMatch), TCorrectionAction::caCut);
    EXPECT_TRUE(nameMatch->Checked);
    EXPECT_NE(GetEntrySelectedCorrectionAction(dataMatch), TCorrectionAction::caCut) << "not shown on the data's";
    EXPECT_FALSE(dataMatch->Checked) << "not ticked with the name's";
    ASSERT_TRUE(chooseCut(dataRow));
    EXPECT_EQ(GetEntrySelectedCorrectionAction(dataMatch), TCorrectionAction::caCut);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(nameMatch), TCorrectionAction::caCut) << "the name's keeps its own";
    EXPECT_TRUE(nameMatch->Checked);
    EXPECT_TRUE(dataMatch->Checked);
    page->RefreshView();

    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\pair.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bFixDone);
    EXPECT_EQ(page->iModifyCheckedOK, 2) << "the name's cut and the data's";
    EXPECT_EQ(page->iModifyCheckedFailed, 0);
    EXPECT_EQ(page->LastCorrection().Together, 0) << "two matches of one category are not handled together";
    EXPECT_EQ(page->LabelEntriesSelected->text(), RF_CorrectionResultText(services, 2, 0, 0));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    QByteArray bytes;
    EXPECT_EQ(RegQueryValueBytes(key, QStringLiteral("GhostHook"), &type, &bytes), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryValueBytes(key, QStringLiteral("ook"), &type, &bytes), ERROR_SUCCESS);
    RegCloseKey(key);
    const QString left = QStringLiteral("C:\\Tools\\elper.exe");
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(left.utf16()), (left.size() + 1) * 2));
    page.reset();
    QString error;
    ASSERT_TRUE(Import(WinPathToHostPath(QStringLiteral("C:\\undo\\pair.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

// A match left in the list after a fix shows its value as the fix left it: the data a cut or
// replacement of another match wrote, the value's new name, the key's new path. A match the fix took
// away (its value deleted, or its text cut along with another) leaves the list, and a replacement
// chosen on the old text is no longer offered. A later fix of the match left changes what its row
// shows, and its undo file gives back the value as the first fix left it; where the value changed
// since, the later fix is refused with the reason and the value stays as it is.
struct TRowAfterFixCase
{
    const char* Name;
    const char* Key; ///< below HKEY_CURRENT_USER\Software
    const char* Value;
    const char* Data;
    const char* Second; ///< the second search string (the first is "Quorzel")
    std::uint8_t In;    ///< bits: 1 key paths, 2 value names, 4 value data
    TErrorType First;   ///< where the first string's match lies, which the first fix corrects
    TCorrectionAction Action;
    const char* Replacement; ///< of the first match
    TErrorType Left;         ///< where the second string's match lies, left out of the first fix
    bool LeftReplaced;       ///< the match left was given a replacement, then unchecked, before the first fix
    bool Listed;             ///< the match left is still listed after the first fix
    /// The value after the first fix, as the row shows it (no name: deleted).
    const char* KeyAfter;
    const char* ValueAfter;
    const char* DataAfter;
    const char* Outside; ///< written to the value by another program before the second fix
    /// The value after the second fix (a cut of the match left).
    const char* KeyEnd;
    const char* ValueEnd;
    const char* DataEnd;
};

TEST_F(RegSearchRoadTest, AMatchLeftAfterAFixShowsItsValueAsItIsNow)
{
    using enum TErrorType;
    using enum TCorrectionAction;
    const TRowAfterFixCase cases[] = {
        {"data cut", "RowsData", "Run", "C:\\Quorzel\\Vantrix\\go.exe", "Vantrix", 4, itInvalidValueData, caCut,
         nullptr, itInvalidValueData, false, true, "RowsData", "Run", "C:\\\\Vantrix\\go.exe", nullptr, "RowsData",
         "Run", "C:\\\\\\go.exe"},
        {"data replaced", "RowsReplaced", "Run", "C:\\Quorzel\\Vantrix\\go.exe", "Vantrix", 4, itInvalidValueData,
         caReplace, "Lumo", itInvalidValueData, true, true, "RowsReplaced", "Run", "C:\\Lumo\\Vantrix\\go.exe", nullptr,
         "RowsReplaced", "Run", "C:\\Lumo\\\\go.exe"},
        {"value renamed", "RowsRenamed", "QuorzelHook", "C:\\Vantrix.exe", "Vantrix", 6, itInvalidValueName, caCut,
         nullptr, itInvalidValueData, false, true, "RowsRenamed", "Hook", "C:\\Vantrix.exe", nullptr, "RowsRenamed",
         "Hook", "C:\\.exe"},
        {"name left", "RowsName", "VantrixRun", "C:\\Quorzel.exe", "Vantrix", 6, itInvalidValueData, caCut, nullptr,
         itInvalidValueName, false, true, "RowsName", "VantrixRun", "C:\\.exe", nullptr, "RowsName", "Run", "C:\\.exe"},
        {"value deleted", "RowsDeleted", "Run", "C:\\Quorzel\\Vantrix.exe", "Vantrix", 4, itInvalidValueData, caDelete,
         nullptr, itInvalidValueData, false, false, "RowsDeleted", nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr},
        {"text cut along", "RowsAlong", "Run", "C:\\QuorzelVantrix.exe", "zelVan", 4, itInvalidValueData, caCut,
         nullptr, itInvalidValueData, false, false, "RowsAlong", "Run", "C:\\Vantrix.exe", nullptr, nullptr, nullptr,
         nullptr},
        {"key renamed", "RowsQuorzelKey", "Run", "C:\\Vantrix.exe", "Vantrix", 5, itInvalidKeyName, caCut, nullptr,
         itInvalidValueData, false, true, "RowsKey", "Run", "C:\\Vantrix.exe", nullptr, "RowsKey", "Run", "C:\\.exe"},
        {"key's own name", "RowsQuorzelVantrix", "Run", "x", "Vantrix", 1, itInvalidKeyName, caCut, nullptr,
         itInvalidKeyName, true, true, "RowsVantrix", "Run", "x", nullptr, "Rows", "Run", "x"},
        {"changed since", "RowsOutside", "Run", "C:\\Quorzel\\Vantrix\\go.exe", "Vantrix", 4, itInvalidValueData, caCut,
         nullptr, itInvalidValueData, false, true, "RowsOutside", "Run", "C:\\\\Vantrix\\go.exe",
         "C:\\Vantrix\\other.exe", "RowsOutside", "Run", "C:\\Vantrix\\other.exe"},
    };
    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    const QString soft = QStringLiteral("Software\\");
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    for (const TRowAfterFixCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(SetText(HKEY_CURRENT_USER, soft + text(c.Key), text(c.Value), text(c.Data)));
        ASSERT_TRUE(RF_FlushRootKeys());
        auto page = MakeSearchPage();
        page->ChBoxSrchInPath->setChecked((c.In & 1) != 0);
        page->ChBoxSrchInParam->setChecked((c.In & 2) != 0);
        page->ChBoxSrchInValue->setChecked((c.In & 4) != 0);
        page->ChBoxHideReadOnlyKeySearch->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("Quorzel"), text(c.Second)}));
        QListWidget* list = page->PListBoxRegItems;
        const auto ownKey = [&](const QString& path) {
            for (const QString& key : {text(c.Key), text(c.KeyAfter), text(c.KeyEnd)})
                if (!key.isEmpty() && path.compare(soft + key, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        // The row of the case's match of a string in a part, or -1.
        const auto rowOf = [&](const QString& text, TErrorType part) {
            for (int row = 0; row < list->count(); ++row)
                if (const TEntry* e = page->EntryOfRow(row);
                    e && ownKey(e->KeyPath) && e->ErrorSet.Has(part) &&
                    e->InvalidSubString.compare(text, Qt::CaseInsensitive) == 0 &&
                    (part == itInvalidKeyName || !e->ErrorSet.Has(itInvalidKeyName)))
                    return row;
            return -1;
        };
        const auto choose = [&](int row, TCorrectionAction action, const QString& text) {
            list->clearSelection();
            list->setCurrentRow(row);
            list->item(row)->setSelected(true);
            QMenu menu;
            EXPECT_TRUE(ShowCorrectionsMenu(services, list, &menu, {}));
            TEntry* e = page->EntryOfRow(row);
            for (QAction* a : menu.actions())
                if (GetEntryCorrectionAction(e, a->data().toInt()) == action) {
                    if (action == caReplace)
                        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), text));
                    return PListBoxCorrectionClick(services, a, list);
                }
            return false;
        };
        const auto fix = [&](const QString& undo) {
            page->RefreshView();
            page->BitBtnNextClick(); // step 3
            ASSERT_EQ(page->iCurrentStep, 3);
            page->EditUndoFile->setText(undo);
            page->BitBtnNextClick(); // the fix
        };
        // Only the case's own matches are checked.
        for (int row = 0; row < list->count(); ++row)
            SetEntryChecked(page->EntryOfRow(row), false);
        const int first = rowOf(QStringLiteral("Quorzel"), c.First);
        ASSERT_GE(first, 0);
        ASSERT_GE(rowOf(text(c.Second), c.Left), 0);
        if (c.LeftReplaced) {
            ASSERT_TRUE(choose(rowOf(text(c.Second), c.Left), caReplace, QStringLiteral("Nix")));
            list->item(rowOf(text(c.Second), c.Left))->setCheckState(Qt::Unchecked);
            ASSERT_FALSE(page->EntryOfRow(rowOf(text(c.Second), c.Left))->Checked);
        }
        ASSERT_TRUE(choose(first, c.Action, text(c.Replacement)));
        const int found = page->Engine()->GetTotalEntriesCount();
        const QString undo1 = QStringLiteral("C:\\undo\\rows-") + QString::number(&c - cases) + QStringLiteral("a.reg");
        ASSERT_NO_FATAL_FAILURE(fix(undo1));
        ASSERT_TRUE(page->bFixDone);
        EXPECT_EQ(page->iModifyCheckedOK, 1);
        EXPECT_EQ(page->iModifyCheckedFailed, 0);
        const QString keyAfter = soft + text(c.KeyAfter);
        if (!c.ValueAfter) {
            DWORD type = 0;
            (void)ReadValueData(HKEY_CURRENT_USER, keyAfter, text(c.Value), &type);
            EXPECT_EQ(type, 0xFFFFFFFFu) << "the value is deleted";
        } else {
            EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, keyAfter, text(c.ValueAfter)), TextBytes(text(c.DataAfter)));
        }
        const int left = rowOf(text(c.Second), c.Left);
        EXPECT_EQ(left >= 0, c.Listed);
        EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), found - (c.Listed ? 1 : 2));
        EXPECT_EQ(page->Status->Text(0), FormatWinW(RF_TextI(services, 45), {page->Engine()->GetTotalEntriesCount()}));
        if (!c.Listed || left < 0)
            continue;
        // The row as it is drawn: its key line and its value line, and its check box.
        TEntry* e = page->EntryOfRow(left);
        EXPECT_EQ(list->item(left)->checkState(), e->Checked ? Qt::Checked : Qt::Unchecked);
        if (&c == cases) {
            page->BitBtnBackClick();
            list->scrollToItem(list->item(left));
            QApplication::processEvents();
            EXPECT_TRUE(page->grab().toImage().save(ShotPath(QStringLiteral("regsearch-row-after-fix.png"))));
        }
        EXPECT_EQ(RF_GetEntryKeyLineText(services, e),
                  FormatWinW(RF_TextI(services, 17), {QStringLiteral("[HKEY_CURRENT_USER]\\") + keyAfter}));
        const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, e);
        const QString valueLine = d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix;
        if (c.Left != itInvalidKeyName) {
            EXPECT_TRUE(valueLine.contains(c.Left == itInvalidValueData ? text(c.DataAfter) : text(c.ValueAfter)))
                << valueLine.toStdString();
            EXPECT_EQ(e->ValueName, text(c.ValueAfter));
        }
        EXPECT_FALSE(valueLine.contains(QStringLiteral("Quorzel"))) << valueLine.toStdString();
        EXPECT_EQ(e->InvalidSubString, text(c.Second));
        // No correction offered is made from the text before the fix.
        for (int i = 0; i < GetEntryCorrectionCount(e); ++i)
            EXPECT_FALSE(GetEntryCorrectionText(e, i).contains(QStringLiteral("Quorzel"), Qt::CaseInsensitive))
                << GetEntryCorrectionText(e, i).toStdString();
        if (c.LeftReplaced) {
            EXPECT_FALSE(e->Checked) << "the user unchecked it";
            EXPECT_NE(GetEntrySelectedCorrectionAction(e), caReplace) << "the replacement of the old text is gone";
        }

        // The second fix: the match left is cut.
        if (page->iCurrentStep == 3)
            page->BitBtnBackClick();
        if (c.Outside) {
            ASSERT_NO_FATAL_FAILURE(SetText(HKEY_CURRENT_USER, keyAfter, text(c.ValueAfter), text(c.Outside)));
            ASSERT_TRUE(RF_FlushRootKeys());
        }
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(choose(left, caCut, {}));
        const QString undo2 = QStringLiteral("C:\\undo\\rows-") + QString::number(&c - cases) + QStringLiteral("b.reg");
        ASSERT_NO_FATAL_FAILURE(fix(undo2));
        const QString keyEnd = soft + text(c.KeyEnd);
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, keyEnd, text(c.ValueEnd)), TextBytes(text(c.DataEnd)));
        if (c.Outside) {
            EXPECT_EQ(page->iModifyCheckedOK, 0);
            EXPECT_TRUE(page->Status->Text(2).contains(QStringLiteral("changed since")))
                << page->Status->Text(2).toStdString();
            EXPECT_TRUE(DumpWholeRegistry() == before) << "nothing is changed";
            continue;
        }
        EXPECT_EQ(page->iModifyCheckedOK, 1);
        EXPECT_EQ(page->iModifyCheckedFailed, 0);
        EXPECT_EQ(rowOf(text(c.Second), c.Left), -1);
        page.reset();
        QString error;
        ASSERT_TRUE(Import(WinPathToHostPath(undo2), error)) << error.toStdString();
        EXPECT_TRUE(DumpWholeRegistry() == before) << "the undo file gives back the value as the first fix left it";
    }
}

// The search page's entry menu offers the user's text instead of the suggested correction, and
// its filter window has no category row (the page shows one category only).
TEST_F(RegSearchRoadTest, TheEntryMenuAndFilterWindowAreTheSearchPages)
{
    TDM_cvn dm(services); // the shared data module with the entry menu, as the main window holds it
    auto page = MakeSearchPage();
    ASSERT_NO_FATAL_FAILURE(Search(*page, {QStringLiteral("lumen")}));
    ASSERT_EQ(DM_cvn(services), &dm);
    EXPECT_TRUE(DM_cvn(services)->miSetCorrectionToUser->isVisible());
    EXPECT_FALSE(DM_cvn(services)->miSetcorrectionToSuggested->isVisible());
    page->EZXPBtnFilterClick(page->EZXPBtnFilter);
    TFormFilter* filter = RegFixFilterWindow(*page);
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->isVisible());
    EXPECT_FALSE(filter->ChBoxFilterCategory->isVisible());
    page->EZXPBtnFilterClick(page->EZXPBtnFilter); // closes it again
    EXPECT_FALSE(RegFixFilterWindow(*page));
}

TEST(RegSearchGuard, TopKeysAreProtected)
{
    const struct
    {
        HKEY Root;
        const char* Path;
        bool Protected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "", true},
        {HKEY_LOCAL_MACHINE, "SYSTEM", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Tesselate", false},
        {HKEY_CURRENT_USER, "Software", true},
        {HKEY_CURRENT_USER, "Software\\Tesselate", false},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000", true},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software", true},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software\\Tesselate", false},
        {HKEY_USERS, "\\S-1-5-21-0-0-0-1000\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsProtectedKeyTree(c.Root, QString::fromLatin1(c.Path)), c.Protected) << c.Path;
}

} // namespace
} // namespace cvn::test
