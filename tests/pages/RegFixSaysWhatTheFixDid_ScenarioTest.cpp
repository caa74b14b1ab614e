// What the scan-and-fix page and its text files say after a fix, on a copy of the demo machine: entries
// listed while the registry was read-only are told as not corrected when it has become writable, the
// entries a fix left as they were are saved with their reasons under headers that count them, the
// export words each entry as the list draws it, a tick updates every group it changes, and a refused
// change is told as a sentence.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "pages/uCorrectionDriver.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uRegDump.h"
#include "support/uTestGui.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace cvn::test {
namespace {

std::vector<TEntry*> AllEntries(const TRegFixClass& e)
{
    std::vector<TEntry*> out;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list)
                out.push_back(static_cast<TEntry*>(p));
    return out;
}

TEntry* FindEntry(const TRegFixClass& e, HKEY root, const QString& keyPath, const QString& valueName)
{
    for (TEntry* entry : AllEntries(e))
        if (entry->RootKey == root && entry->KeyPath.compare(keyPath, Qt::CaseInsensitive) == 0 &&
            entry->ValueName == valueName)
            return entry;
    return nullptr;
}

/// Unchecks every entry but those given (and their targets), and checks those.
void CheckOnly(TCVN_RegFix& page, const std::vector<TEntry*>& keep)
{
    for (TEntry* entry : AllEntries(*page.Engine()))
        if (entry->Checked)
            SetEntryChecked(entry, false);
    for (TEntry* entry : keep)
        SetEntryChecked(entry, true);
    page.RefreshEntryItems();
    page.RefreshAllGroupCheckStates();
}

/// A UTF-16 text file with its byte-order mark, as the export writes it.
QString ReadText(const QString& hostFile)
{
    QFile f(hostFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf8(bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

/// The sections of an export: the header line of each (" *** caption ***  count text") and the
/// blocks under it, each block a list of lines.
struct TSection
{
    QString header;
    std::vector<QStringList> blocks;
};

std::vector<TSection> Sections(const QString& text)
{
    std::vector<TSection> out;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    static const QRegularExpression entryStart(QStringLiteral("^\\d+     "));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] == QString(47, u'=') && i + 1 < lines.size()) {
            out.push_back({lines[++i], {}});
            continue;
        }
        if (!out.empty() && entryStart.match(lines[i]).hasMatch()) {
            QStringList block;
            for (; i < lines.size() && !lines[i].isEmpty(); ++i)
                block << lines[i];
            out.back().blocks.push_back(block);
        }
    }
    return out;
}

class RegFixSaysWhatTheFixDidTest : public TPageMachineTest
{
protected:
    /// Scans only the given categories on the page, to its end.
    static bool ScanCategories(TCVN_RegFix& page, std::initializer_list<TEntryType> categories)
    {
        page.ChBoxSelAll->setChecked(false);
        page.ChBoxSelAllChange();
        TPictureListBox* list = page.PListBoxSelCategories;
        int found = 0;
        for (int i = 0; i < list->GetItemCount(); ++i)
            for (const TEntryType c : categories)
                if (TEntryType(std::uintptr_t(list->GetItemData(i))) == c) {
                    list->SetItemCheckState(i, plb_TCheckBoxState::plb_Checked);
                    ++found;
                }
        if (found != int(categories.size()))
            return false;
        page.BitBtnNextClick();
        return PumpUntil([&] { return !page.bBusy && !page.bScanRegRunning && !page.bScanDirsRunning; });
    }

    std::unique_ptr<TCVN_RegFix> NewPage()
    {
        auto page = MakePage(services);
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        return page;
    }

    /// Step 3, with the undo file, and Next: the fix.
    void Fix(TCVN_RegFix& page)
    {
        if (page.iCurrentStep != 3)
            page.BitBtnNextClick();
        ASSERT_EQ(page.iCurrentStep, 3);
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        page.EditUndoFile->setText(QStringLiteral("C:\\undo\\said.reg"));
        page.BitBtnNextClick();
        ASSERT_FALSE(page.bBusy);
    }

    /// Saves the entries the fix left as they were, as the question after the fix does.
    QString SaveNotChanged(TCVN_RegFix& page)
    {
        page.SaveDialogHook = [](const QString&, const QString&) { return QStringLiteral("C:\\undo\\notchanged.txt"); };
        EXPECT_TRUE(SaveFoundEntriesToFile(page, 8));
        return ReadText(m_machine->Path() + QStringLiteral("/drive_c/undo/notchanged.txt"));
    }

    /// Answers every question by its text: the first matching entry of `answers`, else No.
    void AnswerBy(std::vector<std::pair<QString, int>> answers)
    {
        m_answers.reset();
        m_hook.emplace(std::move(answers));
        m_previousHook = SetMsgBoxAnswerHook([this](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            m_asked.push_back(r.Text);
            for (const auto& [text, answer] : *m_hook)
                if (r.Text.contains(text))
                    return TMsgBoxAnswer{answer};
            return TMsgBoxAnswer{IDNO};
        });
    }
    void TearDown() override
    {
        if (m_hook)
            SetMsgBoxAnswerHook(m_previousHook);
        TPageMachineTest::TearDown();
    }
    bool Asked(const QString& text) const
    {
        return std::any_of(m_asked.begin(), m_asked.end(), [&](const QString& t) { return t.contains(text); });
    }

    std::optional<std::vector<std::pair<QString, int>>> m_hook;
    TMsgBoxAnswerHook m_previousHook;
    std::vector<QString> m_asked;
};

/// Makes every hive file of the machine read-only for its owner, or writable again, and has the store
/// see it now.
void HivesWritable(const TPageMachine& m, bool writable)
{
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        const QByteArray file = QFile::encodeName(m.Path() + QLatin1Char('/') + QLatin1String(name));
        ::chmod(file.constData(), writable ? 0644 : 0444);
    }
    (void)TMachine::Current().Registry().CheckReadOnly();
}

} // namespace

// Scanned while the registry was read-only, fixed once it is writable: the entry the user checked is
// counted as not corrected, with its reason, where the page says what the fix did; nothing is changed,
// the fix is not "finished", and a new scan is offered. The new scan only lists the entry: the registry
// changes at the next Fix only.
TEST_F(RegFixSaysWhatTheFixDidTest, EntriesFoundWhileTheRegistryWasReadOnlyAreToldAsNotCorrected)
{
    const QString app = AppPaths + QStringLiteral("\\ronly.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\Gone\\ronly.exe"));
    ASSERT_TRUE(RF_FlushRootKeys());
    HivesWritable(*m_machine, false);
    ASSERT_FALSE(TMachine::Current().Registry().ReadOnlyReason().isEmpty()) << "the registry is read-only";
    const QStringList before = DumpWholeRegistry();
    const QString rescan = RF_TextM(services, 2007);
    AnswerBy({{rescan.left(40), IDNO}});

    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        HivesWritable(*m_machine, false);
        auto page = NewPage();
        ASSERT_TRUE(ScanCategories(*page, {TEntryType::etInvalidAppPath}));
        TEntry* entry = FindEntry(*page->Engine(), HKEY_LOCAL_MACHINE, app, QString());
        ASSERT_NE(entry, nullptr) << "listed while read-only";
        ASSERT_FALSE(entry->HasWriteAccess);
        CheckOnly(*page, {entry});
        HivesWritable(*m_machine, true); // the Wine server has ended
        m_asked.clear();
        ASSERT_NO_FATAL_FAILURE(Fix(*page));

        EXPECT_EQ(DumpWholeRegistry(), before) << "nothing was tried";
        EXPECT_FALSE(page->bFixDone) << "no Finish over an entry nothing was tried on";
        EXPECT_EQ(page->iModifyCheckedOK, 0);
        EXPECT_EQ(page->iModifyCheckedFailed, 1);
        EXPECT_EQ(page->Status->Text(1), RF_CorrectionResultText(services, 0, 1));
        EXPECT_EQ(page->LabelEntriesSelected->text(), page->Status->Text(1));
        const QString said = page->StaticTextFixWarning->text();
        EXPECT_FALSE(said.contains(RF_TextI(services, 399))) << said.toStdString();
        EXPECT_TRUE(said.contains(RF_TextI(services, 2020))) << said.toStdString();
        ASSERT_EQ(FindEntry(*page->Engine(), HKEY_LOCAL_MACHINE, app, QString()), entry);
        EXPECT_EQ(entry->CheckStatus, TEntryCheckStatus::csCheckFailed);
        EXPECT_EQ(page->FixFailureReason(entry), RF_TextI(services, 2019));
        EXPECT_TRUE(Asked(RF_FormatCounts(RF_CountTextM(services, 1, 141, 1993), {1}))) << "offered to be saved";
        EXPECT_TRUE(Asked(rescan.left(40))) << "a new scan is offered";
        QApplication::processEvents();
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-found-read-only-%1dpi.png").arg(dpi))));
        const QString file = SaveNotChanged(*page);
        EXPECT_TRUE(file.contains(RF_TextI(services, 2021) + u' ' + RF_TextI(services, 2019))) << file.toStdString();
    }

    // Yes to the new scan: the entry is listed again, fixable, and nothing is corrected before Fix.
    AnswerBy({{rescan.left(40), IDYES}});
    auto page = NewPage();
    HivesWritable(*m_machine, false);
    ASSERT_TRUE(ScanCategories(*page, {TEntryType::etInvalidAppPath}));
    TEntry* entry = FindEntry(*page->Engine(), HKEY_LOCAL_MACHINE, app, QString());
    ASSERT_NE(entry, nullptr);
    CheckOnly(*page, {entry});
    HivesWritable(*m_machine, true);
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\said.reg"));
    page->BitBtnNextClick(); // the fix, which offers the new scan: Yes
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_EQ(DumpWholeRegistry(), before) << "the new scan corrected nothing";
    EXPECT_EQ(page->iCurrentStep, 2) << "the new scan's entries wait for the user's review";
    EXPECT_FALSE(page->bFixDone);
    entry = FindEntry(*page->Engine(), HKEY_LOCAL_MACHINE, app, QString());
    ASSERT_NE(entry, nullptr) << "listed again";
    EXPECT_TRUE(entry->HasWriteAccess);
    CheckOnly(*page, {entry});
    ASSERT_NO_FATAL_FAILURE(Fix(*page));
    EXPECT_EQ(page->iModifyCheckedOK, 1) << "corrected at the next Fix";
    EXPECT_NE(DumpWholeRegistry(), before);
}

// A fix refused for one entry of two checked, in a scan with other categories: the file of the entries
// not changed holds that entry with its reason as a sentence, under a header that counts the entries
// saved under it; no other category has a section. The page gives the same sentence: which key was not
// deleted and why, with one backslash between its parts and no routine's name.
TEST_F(RegFixSaysWhatTheFixDidTest, TheEntriesNotChangedAreSavedWithTheirReasonsUnderTheirCounts)
{
    const QString app = AppPaths + QStringLiteral("\\aup.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\windows\\notepad.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\GoneFolder"));
    SetText(HKEY_LOCAL_MACHINE, app + QStringLiteral("\\Sub"), QStringLiteral("Keep"), QStringLiteral("kept"));
    SetText(HKEY_LOCAL_MACHINE, AppPaths + QStringLiteral("\\other.exe"), QString(), QStringLiteral("C:\\Gone\\o.exe"));
    services.Settings().ExclSettings->WriteString(
        QStringLiteral("excl_runs"), QStringLiteral("HKEY_LOCAL_MACHINE\\") + app + QStringLiteral("\\Sub\\\\Keep\\"),
        QString());
    ASSERT_TRUE(services.Settings().ExclSettings->UpdateFile());
    AnswerBy({});

    auto page = NewPage();
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    TEntry* path = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
    TEntry* other = FindEntry(e, HKEY_LOCAL_MACHINE, AppPaths + QStringLiteral("\\other.exe"), QString());
    ASSERT_TRUE(path && other);
    CheckOnly(*page, {path, other});
    ASSERT_NO_FATAL_FAILURE(Fix(*page));
    // The value is listed by two categories: both its entries are left as they were, each with the reason.
    std::map<TEntryType, int> failed;
    for (TEntry* left : AllEntries(e))
        if (left->CheckStatus == TEntryCheckStatus::csCheckFailed) {
            ++failed[left->EntryType];
            EXPECT_FALSE(page->FixFailureReason(left).isEmpty()) << left->DisplayPath.toStdString();
        }
    ASSERT_GE(page->iModifyCheckedOK, 1) << "other.exe";
    ASSERT_GE(page->iModifyCheckedFailed, 1);
    ASSERT_TRUE(failed.contains(TEntryType::etInvalidAppPath));

    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + app;
    const QString why = page->Status->Text(2);
    const QString reason = page->FixFailureReason(path);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("The key \"") + key + QStringLiteral("\" was not deleted")))
        << reason.toStdString();
    for (const QString& said : {why, reason}) {
        EXPECT_TRUE(
            said.contains(QStringLiteral("the exclusion of the value \"Keep\" of the key \""), Qt::CaseInsensitive))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(u'.')) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("\\\\"))) << "no doubled backslash: " << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("RegDeleteKey"))) << said.toStdString();
    }

    const QString file = SaveNotChanged(*page);
    const std::vector<TSection> sections = Sections(file);
    ASSERT_EQ(sections.size(), failed.size()) << "only the categories with entries saved: " << file.toStdString();
    int blocks = 0;
    for (const TSection& section : sections) {
        EXPECT_TRUE(
            section.header.endsWith(FormatWinW(e.UIWord(TUIWord::uwCategoryTotal), {qsizetype(section.blocks.size())})))
            << "the header counts the entries saved under it: " << section.header.toStdString();
        for (const QStringList& block : section.blocks) {
            ++blocks;
            const QString text = block.join(u'\n');
            EXPECT_TRUE(text.contains(QStringLiteral("\n") + RF_TextI(services, 2021) + QStringLiteral(" The key \"")))
                << "each saved entry carries its reason: " << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Path = C:\\GoneFolder"))) << text.toStdString();
        }
    }
    EXPECT_EQ(blocks, page->iModifyCheckedFailed);
    // The page's sentence, word for word, in the file.
    bool told = false;
    for (const TSection& section : sections)
        for (const QStringList& block : section.blocks)
            told = told || block.contains(RF_TextI(services, 2021) + u' ' + reason);
    EXPECT_TRUE(told) << file.toStdString();
}

// Every entry of the export is worded as the list draws it: its value line holds the value's name and
// data in their places ("Invalid path: Path = C:\GoneFolder", never the data in the name's place).
TEST_F(RegFixSaysWhatTheFixDidTest, TheExportWordsEachEntryAsTheListDrawsIt)
{
    const QString app = AppPaths + QStringLiteral("\\barapp.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\Program Files\\Bar\\barapp.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\Program Files\\Bar\\"));
    SetText(HKEY_LOCAL_MACHINE, AppPaths + QStringLiteral("\\gone.exe"), QStringLiteral("Path"),
            QStringLiteral("C:\\GoneFolder"));
    AnswerBy({});
    auto page = NewPage();
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    page->SaveDialogHook = [](const QString&, const QString&) { return QStringLiteral("C:\\found.txt"); };
    ASSERT_TRUE(SaveFoundEntriesToFile(*page, 0));
    const QString file = ReadText(m_machine->Path() + QStringLiteral("/drive_c/found.txt"));
    EXPECT_TRUE(file.contains(QStringLiteral("Path = C:\\GoneFolder"))) << file.toStdString();
    EXPECT_FALSE(file.contains(QStringLiteral("C:\\GoneFolder = "))) << file.toStdString();

    // Each block's second line is the value line of its entry as the list draws it.
    const std::vector<TSection> sections = Sections(file);
    int compared = 0;
    for (int c = 0, s = 0; c < EntryTypeCount; ++c) {
        if (!e.ScanFor.Has(TEntryType(c)))
            continue;
        ASSERT_LT(s, int(sections.size()));
        const TSection& section = sections[std::size_t(s++)];
        const TEntries* list = e.EntryList(TEntryType(c));
        ASSERT_EQ(section.blocks.size(), std::size_t(list ? list->GetCount() : 0)) << section.header.toStdString();
        int i = 0;
        for (void* p : *list) {
            auto* entry = static_cast<TEntry*>(p);
            const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, entry);
            const QStringList& block = section.blocks[std::size_t(i++)];
            ASSERT_GE(block.size(), 2);
            EXPECT_EQ(block[1], d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix) << block[0].toStdString();
            ++compared;
        }
    }
    EXPECT_GT(compared, 2);
}

// Ticking a group whose entries are listed under another group too (a value listed by two categories)
// updates that group's box and caption at once, not when it is shown again.
TEST_F(RegFixSaysWhatTheFixDidTest, ATickUpdatesEveryGroupItChanges)
{
    AnswerBy({});
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        auto page = NewPage();
        ASSERT_TRUE(ScanAll(*page));
        TRegFixClass& e = *page->Engine();
        TEntry* a = nullptr;
        TEntry* b = nullptr;
        for (TEntry* entry : AllEntries(e)) {
            const std::vector<TEntry*> twins = GetEntryTwins(entry);
            if (twins.size() == 1 && twins.front()->EntryType != entry->EntryType) {
                a = entry;
                b = twins.front();
                break;
            }
        }
        ASSERT_TRUE(a && b) << "the demo machine lists a value under two categories";
        CheckOnly(*page, {});
        const auto rowOf = [&](const TEntry* entry) {
            const TEntriesGroup* g = e.GetVisibleGroupOfEntry(const_cast<TEntry*>(entry));
            for (int i = 0; i < page->PListBoxGroups->GetItemCount(); ++i)
                if (page->PListBoxGroups->GetItemData(i) == g)
                    return i;
            return -1;
        };
        const int rowA = rowOf(a);
        const int rowB = rowOf(b);
        ASSERT_TRUE(rowA >= 0 && rowB >= 0 && rowA != rowB);
        TPictureListBox* groups = page->PListBoxGroups;
        groups->SetItemIndex(rowA);
        page->Set_iGroupSelectedIndex(rowA);
        groups->setFocus();
        QApplication::processEvents();
        QTest::keyClick(groups, Qt::Key_Space); // ticks a's group
        QApplication::processEvents();
        ASSERT_TRUE(a->Checked && b->Checked);
        EXPECT_EQ(groups->GetItemCheckState(rowA), plb_TCheckBoxState::plb_Checked);
        const TEntriesGroup* gb = page->GetGroupEntries(rowB);
        EXPECT_EQ(groups->GetItemCheckState(rowB), gb->GetCheckedCount() == gb->GetCount()
                                                       ? plb_TCheckBoxState::plb_Checked
                                                       : plb_TCheckBoxState::plb_Grayed)
            << "the other group's box follows at once";
        EXPECT_TRUE(groups->GetItemCaptionW(rowB).contains(
            RF_FormatCounts(RF_TextI(services, 71), {gb->GetCheckedCount(), gb->GetCount()})));
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-tick-two-groups-%1dpi.png").arg(dpi))));
    }
}

} // namespace cvn::test
