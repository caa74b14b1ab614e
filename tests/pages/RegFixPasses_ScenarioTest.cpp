// The scan-and-fix page's passes on a copy of the demo machine: the folder pass's progress, the
// found-entry limit's stop, a machine whose registry cannot be written, and the backup dates.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uPageTypes.h"
#include "pages/uRegSearch.h"
#include "platform/uRestorePoints.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace cvn::test {
namespace {

/// Stands in for the full-backup page of the backup before a scan: it "saves" at once, every hive
/// or not all of them, and moves the date as the real one does whenever some were saved.
class TFakeFullBackup : public TPageFrame
{
    Q_OBJECT
public:
    using TPageFrame::TPageFrame;
    static inline bool Complete = true;
    Q_INVOKABLE bool CreateAutoBackup(qintptr)
    {
        RF_Settings(Services()).DateLastFullBackup = QDate::currentDate();
        return true;
    }
    Q_INVOKABLE bool LastBackupComplete() const { return Complete; }
    Q_INVOKABLE bool LastBackupStopped() const { return false; }
    Q_INVOKABLE bool LastBackupHasFailedItems() const { return !Complete; }
    Q_INVOKABLE int FullBackupFailed() const { return Complete ? 0 : 1; }
};

class RegFixPassesTest : public TPageMachineTest
{
};

TEST_F(RegFixPassesTest, TheFolderPassShowsItsOwnProgress)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.WaitForFinishCountDir = true; // the folders are counted before the folder pass begins
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    RF_Settings(services).ShowScanRegKeys = false; // the scan text stands on line 1, the counts on line 2
    RF_Settings(services).ShowScanDirs = false;
    bool passRan = false;
    int max = -1;
    int value = -1;
    QString label;
    QString phase;
    QStringList lines;
    const auto finished = engine.OnDirScanFinished;
    engine.OnDirScanFinished = [&](TRegFixClass* e) {
        passRan = true;
        max = page->Progress->ProgressBar1->maximum();
        value = page->Progress->ProgressBar1->value();
        label = page->Progress->LabelProgress->text();
        phase = page->Progress->LabelPhase->text();
        for (int line = 0; line < 3; ++line)
            lines << page->Status->Text(line);
        finished(e);
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(passRan) << "the demo machine has entries for the folder pass";
    EXPECT_EQ(phase, FormatWinW(RF_TextI(services, 187), {2, 2}));
    ASSERT_GT(engine.iDirsCountedTotal, 0);
    EXPECT_EQ(max, engine.iDirsCountedTotal) << "the bar counts the folders, not the keys";
    EXPECT_GT(value, 0) << "the folders searched advance the bar";
    EXPECT_TRUE(label.endsWith(u'%')) << label.toStdString();
    // No line still speaks of the registry pass.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(RF_TextI(services, 168))) << line.toStdString();
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixPassesTest, TheBackupDatesAreWrittenRightAfterTheBackupAndAPartlyFailedOneKeepsTheOld)
{
    services.Pages().SetMaker(TPageType::ptRegFullBackup,
                              [](TCvnServices& services) -> TPageFrame* { return new TFakeFullBackup(services); });
    const QDate before = QDate::currentDate().addDays(-10);
    for (const bool complete : {true, false}) {
        auto page = MakePage(services);
        RF_Settings(services).CreateFullBackup = true;
        RF_Settings(services).PeriodFullRegBackup = 1;
        RF_Settings(services).AutoCreateSysBackup = false;
        RF_Settings(services).DateLastFullBackup = before;
        page->SetScanOptionsControls(); // the page's period list shows "every day"
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        TFakeFullBackup::Complete = complete;
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick();
        ASSERT_TRUE(page->bAutoBackupShown) << complete;
        // The backup's end, as the main window hands it on; a partly failed one asks, Yes goes on.
        m_answers->Push(TMsgBoxAnswer(IDYES));
        page->OnAfterBackupBeforeScan();
        ASSERT_TRUE(page->bScanRegRunning) << "the scan runs";
        // The settings file has the dates already, while the scan runs.
        auto file = OpenSettingsFileW(services.Settings().wsIniFile);
        ASSERT_TRUE(file);
        const QDate expected = complete ? QDate::currentDate() : before;
        EXPECT_EQ(file->ReadInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastFullBackup"), 0),
                  DateToDayNumber(expected))
            << complete;
        EXPECT_EQ(RF_Settings(services).DateLastFullBackup, expected) << complete;
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    }
}

TEST_F(RegFixPassesTest, WithoutScanThreadsTheKeyCountEndsBeforeThePass)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.UseRegThreads = false;
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    bool seen = false;
    bool counting = true;
    int max = -1;
    const auto added = engine.OnEntryAdded;
    engine.OnEntryAdded = [&](TEntry* entry) {
        if (!seen) {
            seen = true;
            counting = engine.IsCountRegRunning();
            max = page->Progress->ProgressBar1->maximum();
        }
        added(entry);
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(seen);
    EXPECT_FALSE(counting) << "the pass in this thread waits for the count";
    EXPECT_GT(engine.iKeysCountedTotal, 0u);
    EXPECT_EQ(max, int(engine.iKeysCountedTotal)) << "the bar's range is known from the first entry on";
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// What a plain label shows of `text`, shortened with "..." as `mode` says, at the status label's size.
QImage PlainLabel(const QLabel& like, const QString& text, Qt::TextElideMode mode)
{
    QLabel plain;
    plain.setFont(like.font());
    plain.setPalette(like.palette());
    plain.setAlignment(like.alignment());
    plain.setContentsMargins(like.contentsMargins());
    plain.setTextFormat(Qt::PlainText);
    plain.resize(like.size());
    plain.setText(plain.fontMetrics().elidedText(text, mode, plain.contentsRect().width()));
    return plain.grab().toImage();
}

/// Pixels that differ between two pictures of one size (all of them for pictures of other sizes).
int Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

TEST_F(RegFixPassesTest, ASentenceInAStatusLineWrapsWholeAndAPathIsCutInItsMiddle)
{
    auto page = MakePage(services, 700, 600);
    page->show();
    QApplication::processEvents();
    QLabel* label = page->Status->LblStatus3;
    const QString sentence =
        FormatWinW(RF_TextI(services, 1803), {7}) + u' ' + FormatWinW(RF_TextI(services, 1803), {7});
    const QString path = QStringLiteral("C:\\") + QStringList(30, QStringLiteral("folder")).join(u'\\');
    // A sentence loses no word: it wraps, and the line is as high as its lines (once the layouts
    // around it have taken its new height).
    page->Status->SetStatusText(2, sentence);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto* wrapped = qobject_cast<TWordWrapLabel*>(label);
    ASSERT_NE(wrapped, nullptr);
    ASSERT_GT(label->fontMetrics().horizontalAdvance(sentence), label->contentsRect().width()) << "it must wrap";
    EXPECT_EQ(wrapped->ShownText(), sentence);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height() * 3 / 2);
    // A path is one word: shortened in its middle, on one line.
    page->Status->SetStatusText(2, path);
    QApplication::processEvents();
    ASSERT_LT(label->fontMetrics().horizontalAdvance(path), label->contentsRect().width() * 4) << "shortened";
    // The label looks like the text shortened that way, not like it shortened the other way.
    const QImage shown = label->grab().toImage();
    EXPECT_LT(Differing(shown, PlainLabel(*label, path, Qt::ElideMiddle)),
              Differing(shown, PlainLabel(*label, path, Qt::ElideRight)))
        << path.toStdString();
}

} // namespace
} // namespace cvn::test

#include "RegFixPasses_ScenarioTest.moc"

namespace cvn::test {
namespace {

// A due full backup whose folder cannot be made saves nothing: the page comes back, names the
// folder and asks whether to scan without the backup. Yes scans and leaves the backup date as it
// was, No goes back to step 1 without scanning; an unattended scan asks nobody and scans. The real
// backup page answers.
TEST_F(RegFixPassesTest, AFullBackupThatCannotStartIsNamedAndTheUserChoosesWhetherToScan)
{
    const QString planted = m_machine->Path() + QStringLiteral("/drive_c/notafolder");
    QFile file(planted);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a file where the backup folder's parent should be");
    file.close();
    struct TCase
    {
        QString Folder;
        int Answer; // 0: an unattended scan
    };
    const TCase cases[] = {
        {QStringLiteral("\\\\server\\share\\bk"), IDYES}, {QStringLiteral("\\\\server\\share\\bk"), IDNO},
        {QStringLiteral("C:\\notafolder\\bk"), IDYES},    {QStringLiteral("C:\\notafolder\\bk"), IDNO},
        {QStringLiteral("\\\\server\\share\\bk"), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Folder.toStdString() + " " + std::to_string(c.Answer));
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"),
                                                      c.Folder);
        auto page = MakePage(services);
        RF_Settings(services).CreateFullBackup = true;
        RF_Settings(services).PeriodFullRegBackup = 1;
        RF_Settings(services).AutoCreateSysBackup = false;
        RF_Settings(services).DateLastFullBackup = QDate();
        page->SetScanOptionsControls();
        ASSERT_TRUE(RF_IsFullBackupDue(services));
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        page->Engine()->bAutoScan = c.Answer == 0;
        const std::size_t asked = m_answers->Requests().size();
        if (c.Answer != 0)
            m_answers->Push(TMsgBoxAnswer(c.Answer));
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick();
        if (c.Answer == 0) {
            EXPECT_EQ(m_answers->Requests().size(), asked) << "nobody is asked";
        } else {
            ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "one question, no other box";
            const TMsgBoxRequest& q = m_answers->Requests()[asked];
            EXPECT_EQ(q.Instruction, RF_TextM(services, 121));
            EXPECT_TRUE(q.Text.contains(RF_TextM(services, 1992))) << q.Text.toStdString();
            // Both folders are refused before anything is tried: neither "could not be created".
            EXPECT_TRUE(q.Text.contains(FormatWinW(RF_TextM(services, 16), {c.Folder}))) << q.Text.toStdString();
            EXPECT_FALSE(q.Text.contains(QStringLiteral("could not be created"))) << q.Text.toStdString();
        }
        EXPECT_FALSE(page->bAutoBackupShown);
        EXPECT_TRUE(page->m_autoBackup.isNull());
        EXPECT_TRUE(page->isVisible());
        if (c.Answer != IDNO) {
            ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
            EXPECT_EQ(page->iCurrentStep, 2);
            EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
        } else {
            EXPECT_EQ(page->iCurrentStep, 1);
            EXPECT_FALSE(page->bBusy);
            EXPECT_FALSE(page->bScanRegRunning);
            EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), 0);
        }
        EXPECT_FALSE(RF_Settings(services).DateLastFullBackup.isValid()) << "no backup was made";
        EXPECT_TRUE(RF_IsFullBackupDue(services));
    }
    RF_Settings(services).CreateFullBackup = false;
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// What the progress bar of a registry pass showed on the engine's ticks, and the pass's totals at
/// its end.
struct TBarSamples
{
    struct TSample
    {
        int Value = 0;
        int Max = 0;
        std::uint64_t Counted = 0;  // keys within the counted depth scanned so far
        std::uint64_t Scanned = 0;  // keys scanned at every depth
        std::uint64_t Expected = 0; // the keys the count found
        QString Label;
    };
    std::vector<TSample> Samples;
    bool Ended = false;
    std::uint64_t CountedAtEnd = 0;
    std::uint64_t ScannedAtEnd = 0;
    std::uint64_t ExpectedAtEnd = 0;

    /// Hooks itself in behind the page's own handlers; ticks come every millisecond.
    void Watch(TCVN_RegFix& page)
    {
        TRegFixClass& engine = *page.Engine();
        engine.iTimerTickPeriod = 1;
        const auto tick = engine.OnTimerTick;
        engine.OnTimerTick = [this, &page, tick](TRegFixClass* e) {
            tick(e);
            if (!e->IsRegScanRunning() || e->IsCountRegRunning())
                return;
            QProgressBar* bar = page.Progress->ProgressBar1;
            Samples.push_back({bar->value(), bar->maximum(), e->iCountedKeysScannedTotal, e->iKeysScannedTotal,
                               e->iKeysCountedTotal, page.Progress->LabelProgress->text()});
        };
        const auto finished = engine.OnRegScanFinished;
        engine.OnRegScanFinished = [this, finished](TRegFixClass* e) {
            Ended = true;
            CountedAtEnd = e->iCountedKeysScannedTotal;
            ScannedAtEnd = e->iKeysScannedTotal;
            ExpectedAtEnd = e->iKeysCountedTotal;
            finished(e);
        };
    }

    /// The bar shows the keys of the counted depth against their count: it grows with the pass, is
    /// full only once all of them are scanned, and they are all scanned when the pass ends.
    void Check() const
    {
        ASSERT_TRUE(Ended);
        ASSERT_GT(ExpectedAtEnd, 0u);
        EXPECT_EQ(CountedAtEnd, ExpectedAtEnd) << "the pass ends with the bar at its end";
        EXPECT_GT(ScannedAtEnd, ExpectedAtEnd) << "the machine has keys below the counted depth";
        int inBetween = 0;
        int last = 0;
        for (const TSample& s : Samples) {
            if (s.Max <= 0)
                continue; // the marquee before the count ended
            EXPECT_EQ(std::uint64_t(s.Max), s.Expected);
            EXPECT_EQ(s.Value, int(std::min<std::uint64_t>(s.Counted, std::uint64_t(s.Max))))
                << s.Scanned << " keys scanned, " << s.Counted << " of them within the counted depth, of " << s.Max;
            EXPECT_LE(s.Counted, s.Scanned);
            EXPECT_GE(s.Value, last) << "the bar never goes back";
            last = s.Value;
            EXPECT_EQ(s.Label, QString::number(std::int64_t(s.Value) * 100 / s.Max) + u'%');
            if (s.Value > 0 && s.Value < s.Max)
                ++inBetween;
        }
        EXPECT_GE(inBetween, 3) << "the bar was seen on its way at several points (" << Samples.size() << " ticks)";
    }
};

// Both pages' bars: keys are counted only down to MaxLevelCountReg, so the bar follows the keys
// scanned within that depth; all keys scanned would fill it a third of the way through the pass.
// Every key is shown (it reaches the page one by one), so the ticks fall all through the pass.
TEST_F(RegFixPassesTest, TheBarFollowsTheKeysWithinTheCountedDepthToTheEndOfThePass)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.bWarningTotalFoundEntries = false;
    engine.WaitForFinishCountReg = true; // the bar's range is known from the first tick of the pass
    page->bShowWarningOnEndScan = false;
    RF_Settings(services).ShowScanRegKeys = true;
    TBarSamples bar;
    bar.Watch(*page);
    ASSERT_TRUE(ScanAll(*page));
    bar.Check();
}

TEST_F(RegFixPassesTest, TheSearchPagesBarFollowsTheKeysWithinTheCountedDepthToTheEndOfThePass)
{
    auto page = std::make_unique<TCVN_RegSearch>(services);
    page->resize(900, 640);
    page->CreateFrame(page.get());
    page->show();
    page->ShowFrame(page.get());
    QApplication::processEvents();
    page->Engine()->WaitForFinishCountReg = true;
    RF_Settings(services).ShowScanRegKeys = true;
    TBarSamples bar;
    bar.Watch(*page);
    page->SetListedStrings({});
    page->EditSrch->setText(QStringLiteral("lumen"));
    page->BtnAddClick();
    page->BitBtnNextClick();
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    bar.Check();
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// The backup folder of the settings is one the backups refuse (a device's name an older build or a
// hand edit left), and a full backup is due: the question names what a change of the fix can be
// undone by, as the machine holds it. With the system backup on, the scan makes a restore point
// first, and the question names it with the undo file; without one, the undo file alone.
TEST_F(RegFixPassesTest, TheQuestionWithoutAFullBackupNamesTheRestorePointTheScanMade)
{
    const TWinVersionId version = WinVersionId;
    const std::shared_ptr<void> restore(nullptr, [&](void*) { WinVersionId = version; });
    WinVersionId = TWinVersionId::wv10;
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"),
                                                  QStringLiteral("C:\\CON"));
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    for (const bool sysBackup : {false, true}) {
        SCOPED_TRACE(sysBackup);
        auto page = MakePage(services);
        RF_Settings(services).CreateFullBackup = true;
        RF_Settings(services).PeriodFullRegBackup = 1;
        RF_Settings(services).DateLastFullBackup = QDate();
        RF_Settings(services).AutoCreateSysBackup = sysBackup;
        RF_Settings(services).DateLastSysBackup = QDate::currentDate().addDays(-3);
        page->SetScanOptionsControls();
        ASSERT_TRUE(RF_IsFullBackupDue(services));
        ASSERT_EQ(RF_IsSysBackupDue(services), sysBackup);
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        const std::size_t asked = m_answers->Requests().size();
        m_answers->Push(TMsgBoxAnswer(IDNO));
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick();
        EXPECT_EQ(ListRestorePoints().size(), sysBackup ? 1 : 0) << "the system backup is a restore point";
        ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "one question, no other box";
        const QString question = m_answers->Requests()[asked].Text;
        EXPECT_TRUE(question.contains(QStringLiteral("C:\\CON"))) << question.toStdString();
        const QString told =
            sysBackup ? QStringLiteral("a change made by the fix can be undone through the restore point made before "
                                       "the scan, or through its undo file.")
                      : RF_TextM(services, 131);
        EXPECT_TRUE(question.endsWith(told)) << question.toStdString();
        EXPECT_EQ(question.contains(QStringLiteral("restore point")), sysBackup) << question.toStdString();
        EXPECT_EQ(page->iCurrentStep, 1) << "No: nothing is scanned";
    }
    RF_Settings(services).CreateFullBackup = false;
    RF_Settings(services).AutoCreateSysBackup = false;
}

} // namespace
} // namespace cvn::test
