// The hive compaction page: its byte and percentage texts, the list of the machine's hives, a
// compaction with its totals, the replacement recorded once and carried out at the next opening,
// a failing hive list and stored column widths out of range.
#include "tools/uRegCompress.h"

#include "app/uAppRoot.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uPageTypes.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uWinReg.h"
#include "support/uPagesTestKit.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"
#include "support/uTestGui.h"
#include "support/uTestPictures.h"
#include "tools/uToolHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

/// Hive text as the writer puts it: every key block with its time line.
QString Block(const QString& escapedPath, const QString& values = {})
{
    return "\n[" + escapedPath + "] 1700000000\n#time=1da000000000000\n" + values;
}

/// SOFTWARE with slack (blocks holding nothing but subkeys, which the writer drops); SYSTEM minimal.
QString SlackSystemText()
{
    QString text;
    for (int i = 0; i < 30; ++i) {
        text += Block(QStringLiteral("Software\\\\Pad\\\\%1").arg(i));
        text += Block(QStringLiteral("Software\\\\Pad\\\\%1\\\\Leaf").arg(i), "\"v\"=\"x\"\n");
    }
    return text + Block("System\\\\Acme", "\"Name\"=\"system value\"\n");
}

/// Services with the program's language, a settings file, the page table and every message box
/// answered (and recorded) by the test.
class RegCompressPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterPages(services.Pages());
        m_machine.System(SlackSystemText());
        m_machine.Open();
        m_machine.File(QStringLiteral("lang/english.lan"), cvn::test::EnglishLanguageFile());
        services.Language().Lang = std::make_unique<TLang>(QStringLiteral("Corvenna"));
        ASSERT_TRUE(services.Language().Lang->LoadFromFile(QStringLiteral("C:\\lang\\english.lan")));
        procmain_LoadIcons(services);
        services.Settings().MainSettings = OpenSettingsFileW(QStringLiteral("C:\\lang\\settings.ini"));
        m_previousHook = SetMsgBoxAnswerHook([this](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            m_boxes << r.Text;
            return TMsgBoxAnswer(m_answer);
        });
    }
    void TearDown() override
    {
        m_page.reset();
        SetMsgBoxAnswerHook(m_previousHook);
        services.Shell().bRestartAfterUpdate = false;
        TMachine::Close();
    }

    TCVN_RegCompress& ShowPage()
    {
        m_page = std::make_unique<TCVN_RegCompress>(services);
        m_page->resize(900, 560);
        m_page->FrameCreate(nullptr);
        m_page->show();
        m_page->ShowFrame(nullptr);
        return *m_page;
    }
    template <class T> T* Find(const char* name) const { return m_page->findChild<T*>(QString::fromLatin1(name)); }
    QTreeWidget* View() const { return Find<QTreeWidget>("RC_ListViewHives"); }
    /// Leaves only the hives of HKEY_LOCAL_MACHINE checked (SOFTWARE with slack, SYSTEM minimal).
    void CheckMachineHivesOnly(TCVN_RegCompress& page) const
    {
        for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
            QTreeWidgetItem* row = View()->topLevelItem(i);
            if (!row->text(0).startsWith("HKEY_LOCAL_MACHINE"))
                row->setCheckState(0, Qt::Unchecked);
        }
    }
    QTreeWidgetItem* Row(const QString& keyPath) const
    {
        for (int i = 0; i < View()->topLevelItemCount(); ++i)
            if (View()->topLevelItem(i)->text(0) == keyPath)
                return View()->topLevelItem(i);
        return nullptr;
    }
    void Compact()
    {
        QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([this] { return m_page->IsCompressDone() && !m_page->IsBusy(); }));
    }

    TCvnServices services;
    TTempMachine m_machine;
    std::unique_ptr<TCVN_RegCompress> m_page;
    TMsgBoxAnswerHook m_previousHook;
    QStringList m_boxes;
    int m_answer = IDNO;
};

} // namespace

TEST(RegCompressTexts, SavedBytesAndPercentages)
{
    struct TCase
    {
        std::int64_t Before, After;
        bool Exact;
        const char* Text;
    };
    const TCase cases[] = {
        {1048576, 1048000, false, "576 / <1%"},
        {1048576, 1048000, true, "576 / 0%"},
        {1000, 1000, false, "0 / 0%"},
        {1, 0, false, "1 / <1%"},
        {1000, 875, true, "125 / 12%"}, // 12.5 rounds to the even neighbour
        {1000, 865, true, "135 / 14%"},
        {6000000000LL, 1000000000LL, true, "5,000,000,000 / 83%"}, // beyond 32 bits
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RC_SavedText(c.Before, c.After, c.Exact), QString::fromLatin1(c.Text)) << c.Before << " " << c.After;
    EXPECT_EQ(RC_CalcSaved(1, 0).Percent, 0);
    EXPECT_EQ(RC_CalcSaved(5000000000LL, 0).Saved, 5000000000LL);
}

TEST(RegCompressTexts, StoredColumnWidthsAreClamped)
{
    EXPECT_EQ(RC_ClampColumnWidth(-50, 320), 320);
    EXPECT_EQ(RC_ClampColumnWidth(0, 80), 80);
    EXPECT_EQ(RC_ClampColumnWidth(100000, 80), 80);
    EXPECT_EQ(RC_ClampColumnWidth(150, 80), 150);
}

TEST_F(RegCompressPageTest, ListsTheHivesWithTheirSizesAndATotalsRowThatStaysLast)
{
    services.Settings().MainSettings->WriteInteger("RegDefrag", "RCLVC.Width.0", -40);
    services.Settings().MainSettings->WriteInteger("RegDefrag", "RCLVC.Width.2", 120);
    TCVN_RegCompress& page = ShowPage();
    THiveListDll* list = page.HiveList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(page.RC_GetHiveRowCount(), list->GetCount());
    EXPECT_EQ(View()->topLevelItemCount(), list->GetCount() + 1);
    EXPECT_GT(View()->columnWidth(0), 0) << "a negative stored width gives the default";
    EXPECT_EQ(View()->columnWidth(2), 120);
    std::int64_t total = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        total += list->GetItemSize(list->GetItem(i));
        EXPECT_EQ(View()->topLevelItem(i)->checkState(0), Qt::Checked);
        EXPECT_FALSE(procmain_IconIsPlaceholder(View()->topLevelItem(i)->icon(0))) << "each hive row has its picture";
    }
    EXPECT_EQ(page.TotalBytes(), total);
    QTreeWidgetItem* totals = View()->topLevelItem(View()->topLevelItemCount() - 1);
    EXPECT_EQ(totals->text(0), LangI(services, 477));
    EXPECT_EQ(totals->text(2), RC_BytesText(total));
    ASSERT_NE(Row("HKEY_LOCAL_MACHINE\\SOFTWARE"), nullptr);
    EXPECT_EQ(Row("HKEY_LOCAL_MACHINE\\SOFTWARE")->text(5), "SOFTWARE.reg");
    EXPECT_EQ(Find<QCheckBox>("RC_ChBoxSelAll")->text(), QStringLiteral("Select all (%1 of %1)").arg(list->GetCount()));
    for (int column : {2, 2, 0, 0}) {
        page.SortByColumn(column);
        EXPECT_EQ(View()->topLevelItem(View()->topLevelItemCount() - 1)->text(0), LangI(services, 477)) << column;
    }
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(RegCompressPageTest, CompactsShowsTheSavingsAndReplacesOnlyOnce)
{
    const QStringList before = cvn::test::DumpWholeRegistry();
    TCVN_RegCompress& page = ShowPage();
    // Only SOFTWARE (with slack) and SYSTEM (minimal) are compacted.
    CheckMachineHivesOnly(page);
    EXPECT_EQ(page.HiveList()->GetSelectedCount(), 2);
    Compact();
    EXPECT_EQ(page.CurrentStep(), 3);
    QTreeWidgetItem* software = Row("HKEY_LOCAL_MACHINE\\SOFTWARE");
    QTreeWidgetItem* system = Row("HKEY_LOCAL_MACHINE\\SYSTEM");
    ASSERT_TRUE(software && system);
    EXPECT_EQ(software->text(1), LangI(services, 295));
    EXPECT_FALSE(software->text(4).startsWith("0 /")) << software->text(4).toStdString();
    EXPECT_TRUE(system->text(4).startsWith("0 / 0%")) << "a minimal hive honestly saves nothing";
    EXPECT_EQ(system->checkState(0), Qt::Unchecked) << "and is not replaced";
    EXPECT_GT(page.SavedBytes(), 0);
    EXPECT_EQ(page.TotalBytesAfter(), page.TotalBytes() - page.SavedBytes());
    const std::int64_t totalBefore = page.TotalBytes();
    const std::int64_t savedBefore = page.SavedBytes();
    QTreeWidgetItem* totals = View()->topLevelItem(View()->topLevelItemCount() - 1);
    EXPECT_EQ(totals->text(3), RC_BytesText(page.TotalBytesAfter()));
    EXPECT_EQ(totals->text(4), RC_SavedText(page.TotalBytes(), page.TotalBytesAfter(), false));
    EXPECT_FALSE(Find<QLabel>("LblStatus2")->text().isEmpty());
    EXPECT_EQ(Find<QPushButton>("BitBtnNext")->text(), LangI(services, 421));
    QApplication::processEvents();
    EXPECT_TRUE(page.grab().save(cvn::test::TestPicturePath(QStringLiteral("RegCompress_AfterCompaction.png"))));

    // Replace: only the hives really recorded are marked; Next cannot replace again.
    QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
    ASSERT_EQ(m_boxes.size(), 1) << "the restart of the program is offered";
    EXPECT_EQ(m_boxes[0], LangM(services, 1201));
    EXPECT_FALSE(services.Shell().bRestartAfterUpdate) << "answered No";
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
        QTreeWidgetItem* row = View()->topLevelItem(i);
        EXPECT_EQ(row->text(1) == LangI(services, 294), row->text(0) == "HKEY_LOCAL_MACHINE\\SOFTWARE")
            << row->text(0).toStdString();
        EXPECT_NE(row->checkState(0), Qt::Checked);
    }
    EXPECT_FALSE(Find<QPushButton>("BitBtnNext")->isEnabled());
    EXPECT_GT(services.Settings().MainSettings->ReadFloat("RegDefrag", "DateLastRegDefrag", 0), 0);
    EXPECT_EQ(services.Settings().MainSettings->ReadInt64("RegDefrag", "LastRegDefragSavedBytes", 0),
              page.SavedBytes());
    std::uint8_t reboot = 0;
    EXPECT_FALSE(page.HiveList()->ReplaceSelected(true, reboot)) << "no second replacement with the same copies";

    // The next opening carries the replacement out and the registry reads as before.
    m_page.reset();
    TMachine::Close();
    m_machine.Open();
    EXPECT_EQ(cvn::test::DumpWholeRegistry(), before);
    ShowPage();
    EXPECT_EQ(m_page->TotalBytes(), totalBefore - savedBefore) << "the compacted files are in place";
    EXPECT_EQ(Row("HKEY_LOCAL_MACHINE\\SOFTWARE")->checkState(0), Qt::Checked);
}

// While hives are compacted the window's title names the hive beside the percentage, as the
// status line does: "50% - <status text> - <program>".
TEST_F(RegCompressPageTest, TheTitleNamesTheHiveBesideThePercentage)
{
    QWidget window;
    services.Shell().hMainWnd = &window;
    services.Shell().wsProgTitle = QStringLiteral("Corvenna 11.3");
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        services.Shell().hMainWnd = nullptr;
        services.Shell().wsProgTitle.clear();
    });
    QStringList titles;
    QObject::connect(&window, &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
    TCVN_RegCompress& page = ShowPage();
    CheckMachineHivesOnly(page);
    Compact();
    const QString software =
        LangI(services, 426).replace(QStringLiteral("%s"), QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    const QString system =
        LangI(services, 426).replace(QStringLiteral("%s"), QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM"));
    int withPercent = 0;
    for (const QString& t : titles) {
        const int percent = t.indexOf(QStringLiteral("% "));
        if (percent <= 0)
            continue;
        ++withPercent;
        const QString status =
            t.mid(percent + 4, t.size() - percent - 4 - int(QStringLiteral(" - Corvenna 11.3").size()));
        EXPECT_TRUE(t.mid(percent, 4) == QStringLiteral("% - ") && t.endsWith(QStringLiteral(" - Corvenna 11.3")))
            << t.toStdString();
        EXPECT_TRUE(status == software || status == system) << t.toStdString();
    }
    EXPECT_EQ(withPercent, 2) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvenna 11.3")) << "the end gives the title back";
}

// After the replacement no row can be checked: the select-all box counts none, and the totals row
// keeps the size after and the savings of what the queue took.
TEST_F(RegCompressPageTest, AfterTheReplacementTheCountAndTheTotalsTellWhatWasReplaced)
{
    TCVN_RegCompress& page = ShowPage();
    CheckMachineHivesOnly(page);
    Compact();
    const int rows = page.RC_GetHiveRowCount();
    ASSERT_EQ(Find<QCheckBox>("RC_ChBoxSelAll")->text(), QStringLiteral("Select all (1 of %1)").arg(rows));
    QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
    ASSERT_EQ(Row("HKEY_LOCAL_MACHINE\\SOFTWARE")->text(1), LangI(services, 294));
    EXPECT_EQ(page.RC_GetCheckedCount(), 0);
    EXPECT_EQ(Find<QCheckBox>("RC_ChBoxSelAll")->text(), QStringLiteral("Select all (0 of %1)").arg(rows));
    EXPECT_FALSE(Find<QCheckBox>("RC_ChBoxSelAll")->isChecked());
    QTreeWidgetItem* totals = View()->topLevelItem(View()->topLevelItemCount() - 1);
    ASSERT_EQ(totals->text(0), LangI(services, 477));
    EXPECT_GT(page.SavedBytes(), 0);
    EXPECT_EQ(page.TotalBytesAfter(), page.TotalBytes() - page.SavedBytes());
    EXPECT_EQ(totals->text(3), RC_BytesText(page.TotalBytesAfter()));
    EXPECT_EQ(totals->text(4), RC_SavedText(page.TotalBytes(), page.TotalBytesAfter(), false));
    EXPECT_EQ(services.Settings().MainSettings->ReadInt64("RegDefrag", "LastRegDefragSavedBytes", 0),
              page.SavedBytes());
}

// The replacement is a record in the machine's queue, which the next opening carries out; a queue
// that refuses it (here a damaged one) records nothing, and the page says why and marks nothing.
TEST_F(RegCompressPageTest, TheReplacementIsQueuedAndARefusalOfTheQueueIsTold)
{
    struct TCase
    {
        const char* Name;
        bool DamagedQueue;
    };
    const TCase cases[] = {{"a sound queue", false}, {"a damaged queue", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_boxes.clear();
        const QString index = m_machine.HostPath(QStringLiteral("corvenna-pending/index.txt"));
        QFile::remove(index); // what the case before queued
        TCVN_RegCompress& page = ShowPage();
        for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
            QTreeWidgetItem* row = View()->topLevelItem(i);
            if (row->text(0) != "HKEY_LOCAL_MACHINE\\SOFTWARE")
                row->setCheckState(0, Qt::Unchecked);
        }
        Compact();
        ASSERT_TRUE(page.IsReadyToReplace());
        QFile::remove(index);
        if (c.DamagedQueue) {
            QFile f(index);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("no record of a replacement\n");
        }
        services.Settings().MainSettings->WriteFloat("RegDefrag", "DateLastRegDefrag", 0);
        QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray queued = f.readAll();
        QTreeWidgetItem* software = Row("HKEY_LOCAL_MACHINE\\SOFTWARE");
        if (!c.DamagedQueue) {
            EXPECT_TRUE(queued.contains("system.reg")) << queued.constData();
            EXPECT_EQ(software->text(1), LangI(services, 294));
            ASSERT_EQ(m_boxes.size(), 1);
            EXPECT_EQ(m_boxes[0], LangM(services, 1201)) << "the restart is offered";
            EXPECT_GT(services.Settings().MainSettings->ReadFloat("RegDefrag", "DateLastRegDefrag", 0), 0);
            continue;
        }
        EXPECT_EQ(queued, QByteArray("no record of a replacement\n")) << "the queue took nothing";
        EXPECT_NE(software->text(1), LangI(services, 294)) << "nothing is marked replaced";
        EXPECT_FALSE(page.HiveList()->IsItemReplaced(page.HiveList()->GetFirst()));
        ASSERT_EQ(m_boxes.size(), 1) << "no restart is offered for nothing";
        EXPECT_TRUE(m_boxes[0].startsWith(LangM(services, 1202).section('%', 0, 0))) << m_boxes[0].toStdString();
        EXPECT_TRUE(m_boxes[0].contains("damaged")) << m_boxes[0].toStdString();
        EXPECT_TRUE(Find<QLabel>("LblStatus1")->text().contains("damaged"));
        EXPECT_EQ(services.Settings().MainSettings->ReadFloat("RegDefrag", "DateLastRegDefrag", 0), 0);
        // Once the queue is sound again the same copies can be recorded.
        ASSERT_TRUE(QFile::remove(index));
        EXPECT_TRUE(Find<QPushButton>("BitBtnNext")->isEnabled());
        QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
        EXPECT_EQ(software->text(1), LangI(services, 294));
    }
}

TEST_F(RegCompressPageTest, AHiveThatGrewAfterTheListingCountsWithItsSizeAtTheCompaction)
{
    TCVN_RegCompress& page = ShowPage();
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
        QTreeWidgetItem* row = View()->topLevelItem(i);
        if (row->text(0) != "HKEY_LOCAL_MACHINE\\SOFTWARE")
            row->setCheckState(0, Qt::Unchecked);
    }
    const std::int64_t listed = page.TotalBytes();
    // Something writes into the hive between the listing and the compaction.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Grown"), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("Value%1").arg(i), REG_BINARY, QByteArray(64, char(i))),
                  ERROR_SUCCESS);
    RegCloseKey(key);
    Compact();
    THiveListDll* list = page.HiveList();
    std::int64_t sizes = 0;
    for (int i = 0; i < list->GetCount(); ++i)
        sizes += list->GetItemSize(list->GetItem(i));
    EXPECT_GT(sizes, listed) << "the hive grew";
    EXPECT_EQ(page.TotalBytes(), sizes) << "the totals count the sizes the compaction found";
    EXPECT_GE(page.SavedBytes(), 0);
    EXPECT_EQ(page.TotalBytesAfter(), page.TotalBytes() - page.SavedBytes());
    QTreeWidgetItem* totals = View()->topLevelItem(View()->topLevelItemCount() - 1);
    EXPECT_EQ(totals->text(2), RC_BytesText(sizes));
    EXPECT_FALSE(totals->text(4).startsWith('-')) << totals->text(4).toStdString();
    EXPECT_FALSE(Find<QLabel>("LblStatus2")->text().startsWith('-'));
}

TEST_F(RegCompressPageTest, WhenNoCopyIsSmallerTheResultOffersNoReplacement)
{
    TCVN_RegCompress& page = ShowPage();
    // SYSTEM is minimal: its copy saves nothing.
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
        QTreeWidgetItem* row = View()->topLevelItem(i);
        if (row->text(0) != "HKEY_LOCAL_MACHINE\\SYSTEM")
            row->setCheckState(0, Qt::Unchecked);
    }
    Compact();
    ASSERT_EQ(Row("HKEY_LOCAL_MACHINE\\SYSTEM")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(page.IsReadyToReplace());
    EXPECT_FALSE(Find<QPushButton>("BitBtnNext")->isEnabled());
    const QString asked = FormatWinW(LangI(services, 298), {QString(), QString()}).section('"', 0, 0);
    EXPECT_FALSE(Find<QLabel>("LabelInnerStep")->text().contains(asked))
        << "no request to press a button that is disabled: " << Find<QLabel>("LabelInnerStep")->text().toStdString();
    EXPECT_TRUE(Find<QLabel>("LabelInnerStep")->text().contains(LangI(services, 2000)));
    // The compaction ran: the home page's tile gives its date (nothing saved), not "never".
    EXPECT_GT(services.Settings().MainSettings->ReadFloat("RegDefrag", "DateLastRegDefrag", 0), 0);
    EXPECT_EQ(services.Settings().MainSettings->ReadInt64("RegDefrag", "LastRegDefragSavedBytes", -1), 0);
}

TEST_F(RegCompressPageTest, TheEmptyClassesHiveOfAFreshPrefixIsNoFailure)
{
    // The test machine's user.reg has no Software\Classes yet, as a fresh Wine prefix.
    TCVN_RegCompress& page = ShowPage();
    const QString classes = "HKEY_USERS\\" + TTempMachine::UserSid() + "_Classes";
    ASSERT_NE(Row(classes), nullptr);
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i)
        View()->topLevelItem(i)->setCheckState(0, Qt::Checked);
    Compact();
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i)
        EXPECT_NE(View()->topLevelItem(i)->text(1), LangI(services, 403))
            << View()->topLevelItem(i)->text(0).toStdString();
    EXPECT_EQ(Row(classes)->checkState(0), Qt::Unchecked) << "nothing to gain, nothing to replace";
    EXPECT_FALSE(Find<QLabel>("LblStatus1")->text().contains("cannot be opened"))
        << Find<QLabel>("LblStatus1")->text().toStdString();
}

TEST_F(RegCompressPageTest, AHiveThatFailsShowsWhy)
{
    // The queue's folder cannot be made (a file holds its name): every copy fails, and says why.
    QFile blocker(m_machine.HostPath(QStringLiteral("corvenna-pending")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TCVN_RegCompress& page = ShowPage();
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
        QTreeWidgetItem* row = View()->topLevelItem(i);
        if (row->text(0) != "HKEY_LOCAL_MACHINE\\SOFTWARE")
            row->setCheckState(0, Qt::Unchecked);
    }
    Compact();
    EXPECT_EQ(Row("HKEY_LOCAL_MACHINE\\SOFTWARE")->text(1), LangI(services, 403));
    const QString why = page.HiveList()->LastError();
    ASSERT_FALSE(why.isEmpty());
    EXPECT_TRUE(Find<QLabel>("LblStatus1")->text().contains(why))
        << "the status names the reason: " << Find<QLabel>("LblStatus1")->text().toStdString();
}

TEST_F(RegCompressPageTest, RestartAnsweredYesRestartsOnlyTheProgram)
{
    m_answer = IDYES;
    TCVN_RegCompress& page = ShowPage();
    Compact();
    QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
    EXPECT_TRUE(services.Shell().bRestartAfterUpdate);
    EXPECT_FALSE(services.Shell().bRebootPending);
    EXPECT_TRUE(page.IsCompressDone());
}

TEST_F(RegCompressPageTest, WithoutAHiveListAnErrorIsShownAndThePageCloses)
{
    TMachine::Close();
    TCVN_RegCompress& page = ShowPage();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].startsWith(LangM(services, 1200).section('%', 0, 0))) << m_boxes[0].toStdString();
    EXPECT_EQ(page.RC_GetHiveRowCount(), 0);
    EXPECT_TRUE(page.GetCanClose());
}

TEST_F(RegCompressPageTest, StopDuringARunAndCancelAfterItReturnToTheChoice)
{
    TCVN_RegCompress& page = ShowPage();
    QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton);
    EXPECT_FALSE(page.GetCanClose());
    QTest::mouseClick(Find<QPushButton>("BitBtnStop"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !page.IsBusy(); }, 300 * 20));
    if (page.IsReadyToReplace())
        QTest::mouseClick(Find<QPushButton>("BitBtnStop"), Qt::LeftButton);
    EXPECT_EQ(page.CurrentStep(), 1);
    EXPECT_FALSE(page.IsCompressDone());
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i)
        EXPECT_EQ(View()->topLevelItem(i)->checkState(0), Qt::Checked);
}

TEST_F(RegCompressPageTest, AReplacementDroppedAtTheOpeningIsToldOnceWhenTheMainWindowShows)
{
    m_answer = IDNO;
    TCVN_RegCompress& page = ShowPage();
    for (int i = 0; i < page.RC_GetHiveRowCount(); ++i) {
        QTreeWidgetItem* row = View()->topLevelItem(i);
        if (row->text(0) != "HKEY_LOCAL_MACHINE\\SOFTWARE")
            row->setCheckState(0, Qt::Unchecked);
    }
    Compact();
    QTest::mouseClick(Find<QPushButton>("BitBtnNext"), Qt::LeftButton); // the replacement is recorded
    m_page.reset();
    // The hive changes after its compaction: its compacted copy must not replace it.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Changed Later", 0, KEY_ALL_ACCESS, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueBytes(key, "v", 3, QByteArray("x")), 0);
    ASSERT_EQ(RegFlushKey(key), 0);
    RegCloseKey(key);
    TMachine::Close();
    m_machine.Open();
    m_boxes.clear();

    // The main window calls the services' shown hook once after its first show; the hooks the
    // composition root installs make that hook tell the opening's notices.
    InstallToolPageHooks(services, {});
    struct TMainWindow : QWidget
    {
        std::function<void()> shown;
        bool once = false;
        void showEvent(QShowEvent* e) override
        {
            QWidget::showEvent(e);
            if (!std::exchange(once, true) && shown)
                shown();
        }
    } mainWindow;
    mainWindow.shown = services.Shell().MainWindowShownHook;
    QApplication::processEvents();
    EXPECT_TRUE(m_boxes.isEmpty()) << "nothing before the window shows";
    mainWindow.show();
    ASSERT_TRUE(PumpUntil([this] { return !m_boxes.isEmpty(); }, 5000));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].startsWith(LangI(services, 1200))) << m_boxes[0].toStdString();
    EXPECT_TRUE(m_boxes[0].contains("SOFTWARE", Qt::CaseInsensitive)) << m_boxes[0].toStdString();
    // The change made after the compaction is kept, and the notice is not told again.
    HKEY again = 0;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Changed Later", 0, KEY_READ, &again), 0);
    RegCloseKey(again);
    ShowPage();
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(RegCompressPageTest, TheCheckedCountFollowsTheRowsChecks)
{
    TCVN_RegCompress& page = ShowPage();
    ASSERT_GT(page.RC_GetHiveRowCount(), 1);
    EXPECT_EQ(page.RC_GetCheckedCount(), page.RC_GetHiveRowCount()) << "every hive starts checked; totals not counted";
    View()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(page.RC_GetCheckedCount(), page.RC_GetHiveRowCount() - 1);
    EXPECT_EQ(page.HiveList()->GetSelectedCount(), page.RC_GetHiveRowCount() - 1) << "the change reaches the hive";
    page.BitBtnHelpClick(); // the help button's own click changes nothing
    EXPECT_EQ(page.RC_GetCheckedCount(), page.RC_GetHiveRowCount() - 1);
    EXPECT_TRUE(m_boxes.isEmpty());
}

// At 96 dpi in the program's window width every heading and text of the list fits and every column
// is in view, the file names too, also once the compaction has filled them; pictured for a look.
TEST_F(RegCompressPageTest, EveryColumnOfTheHiveListFitsItsTexts)
{
    TCVN_RegCompress& page = ShowPage();
    page.resize(850, 560);
    QApplication::processEvents();
    EXPECT_TRUE(cvn::test::WaitUntil([&] { return cvn::test::CutColumns(View()).isEmpty(); }, 2000))
        << cvn::test::CutColumns(View()).toStdString();
    Compact();
    EXPECT_TRUE(cvn::test::WaitUntil([&] { return cvn::test::CutColumns(View()).isEmpty(); }, 2000))
        << cvn::test::CutColumns(View()).toStdString();
    EXPECT_TRUE(page.grab().save(cvn::test::TestPicturePath(QStringLiteral("RegCompress_ColumnsFit.png"))));
}

// The last results the home page shows: a storage is required and nothing is touched without one;
// a settings file without the section gives no date and keeps the byte counts handed in; what is
// written reads back under the keys the home page reads.
TEST_F(RegCompressPageTest, TheLastResultsNeedAStorageAndReadBackWhatWasWritten)
{
    TRegDefragResults results{45000.5, 7, 9};
    for (const bool save : {false, true}) {
        try {
            if (save)
                RC_SavePrevSessionResults(nullptr, results);
            else
                RC_LoadPrevSessionResults(nullptr, results);
            ADD_FAILURE() << "no exception, save " << save;
        } catch (const ESettingsException& e) {
            EXPECT_EQ(e.Message(), "NTSettingsStorageW not defined");
        }
    }
    EXPECT_EQ(results.DateLastRegDefrag, 45000.5);
    TNTSettingsStorageW* settings = services.Settings().MainSettings.get();
    ASSERT_FALSE(settings->SectionExists("RegDefrag"));
    RC_LoadPrevSessionResults(settings, results);
    EXPECT_EQ(results.DateLastRegDefrag, 0);
    EXPECT_EQ(results.LastRegDefragSavedBytes, 7);
    EXPECT_EQ(results.LastRegDefragTotalBytes, 9);

    RC_SavePrevSessionResults(settings, {46000.25, 5000000000LL, 6000000000LL});
    TRegDefragResults read;
    RC_LoadPrevSessionResults(OpenSettingsFileW(QStringLiteral("C:\\lang\\settings.ini")).get(), read);
    EXPECT_EQ(read.DateLastRegDefrag, 46000.25) << "written to the file";
    EXPECT_EQ(read.LastRegDefragSavedBytes, 5000000000LL);
    EXPECT_EQ(read.LastRegDefragTotalBytes, 6000000000LL);
    EXPECT_EQ(settings->ReadInt64("RegDefrag", "LastRegDefragSavedBytes", 0), 5000000000LL);
    TWStrList sections;
    RC_GetSectionNames(sections);
    EXPECT_EQ(sections.Text(), "RegDefrag\r\n");
}

// Each header click sorts in the pending direction and flips it, whatever the column: the first
// sort is descending. The compare routine keeps the totals row after every hive in both directions.
TEST_F(RegCompressPageTest, HeaderClicksSortDescendingThenAscendingWithTheTotalsLast)
{
    TCVN_RegCompress& page = ShowPage();
    ASSERT_GT(page.RC_GetHiveRowCount(), 2);
    const auto size = [&](int row) { return View()->topLevelItem(row)->text(2).remove(QLatin1Char(',')).toLongLong(); };
    const auto key = [&](int row) { return View()->topLevelItem(row)->text(0); };
    struct TClick
    {
        int Column;
        bool Descending;
    };
    for (const TClick click : {TClick{2, true}, TClick{2, false}, TClick{0, true}, TClick{0, false}}) {
        page.RC_ListViewHivesColumnClick(click.Column);
        for (int i = 1; i < page.RC_GetHiveRowCount(); ++i) {
            const int order = click.Column == 2 ? (size(i - 1) < size(i)   ? -1
                                                   : size(i - 1) > size(i) ? 1
                                                                           : 0)
                                                : key(i - 1).compare(key(i), Qt::CaseInsensitive);
            EXPECT_TRUE(click.Descending ? order >= 0 : order <= 0)
                << click.Column << " " << click.Descending << " row " << i;
        }
        QTreeWidgetItem* totals = View()->topLevelItem(View()->topLevelItemCount() - 1);
        EXPECT_EQ(totals->text(0), LangI(services, 477));
        // The pending direction is now the other one: the totals row still compares last.
        for (QTreeWidgetItem* hive : {View()->topLevelItem(0), View()->topLevelItem(1)}) {
            EXPECT_GT(page.RC_ListViewHivesCompare(totals, hive), 0);
            EXPECT_LT(page.RC_ListViewHivesCompare(hive, totals), 0);
            EXPECT_EQ(page.RC_ListViewHivesCompare(hive, hive), 0);
            EXPECT_EQ(page.RC_ListViewHivesCompare(hive, nullptr), 0);
        }
    }
}

// The step text grows the header as far as it needs and the header keeps that height when a
// shorter text follows; a text that fits beside the page icon changes nothing.
TEST_F(RegCompressPageTest, TheHeaderGrowsToTheStepTextAndNeverShrinks)
{
    TCVN_RegCompress& page = ShowPage();
    QApplication::processEvents();
    QWidget* header = Find<QWidget>("FlatPanelTop");
    ASSERT_NE(header, nullptr);
    const int before = header->minimumHeight();
    EXPECT_GT(page.GetStepPanelWidth(), 0);
    page.FitHeaderToStepText(QStringLiteral("short"), QRect(0, 0, page.GetStepPanelWidth(), 20));
    EXPECT_EQ(header->minimumHeight(), before) << "a text beside the icon needs no taller header";
    const QString longText = QStringLiteral("word ").repeated(60);
    const int needed = page.FitHeaderToStepText(longText, QRect(0, 0, 120, 20));
    EXPECT_GT(needed, Find<QWidget>("PaintBoxTop")->geometry().bottom());
    EXPECT_EQ(header->minimumHeight(), needed);
    page.FitHeaderToStepText(QStringLiteral("short"), QRect(0, 0, page.GetStepPanelWidth(), 20));
    EXPECT_EQ(header->minimumHeight(), needed) << "the header never shrinks";
    QApplication::processEvents();
    EXPECT_GE(header->height(), needed);
}

// Starting the worker: the before-start event runs first, while the list is idle; a start while a
// save runs asks that save to stop and starts nothing, and the list can start again once it ended.
TEST_F(RegCompressPageTest, StartingTheWorkerRunsTheBeforeStartEventOrStopsTheRunningSave)
{
    THiveListDll list;
    ASSERT_GT(list.GetCount(), 1);
    for (THiveListDll::TItem item = list.GetFirst(); item; item = list.GetNext(item))
        list.SetItemSelected(item, true);
    int finished = 0;
    // The worker waits in its first item event until this thread serves it: the save is still busy
    // at the second start, however fast the hives are.
    list.OnItemStart = [](THiveListDll*) {};
    list.OnFinish = [&](THiveListDll*) { ++finished; };
    int before = 0;
    bool idleBefore = false;
    ASSERT_TRUE(procStartCompress(list, [&](THiveListDll* sender) {
        ++before;
        idleBefore = sender == &list && !list.IsBusy();
    }));
    EXPECT_EQ(before, 1);
    EXPECT_TRUE(idleBefore);
    EXPECT_TRUE(list.IsBusy());
    EXPECT_FALSE(procStartCompress(list, [&](THiveListDll*) { ++before; })) << "a save runs already";
    EXPECT_EQ(before, 1) << "no before-start event without a start";
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
    EXPECT_FALSE(list.IsBusy());
    ASSERT_TRUE(procStartCompress(list, nullptr)) << "an unbound before-start event is skipped";
    ASSERT_TRUE(PumpUntil([&] { return finished == 2; }));
}
