// The settings dialog's pages as the user meets them: what stays open without the agent, the
// layout the dialog keeps, a schedule the host cannot install, the colour samples' icons, and rows
// that keep their whole texts at the dialog's smallest size (with pictures at 96 and 144 dpi).

#include "shell/uFormCVNSettings.h"

#include "controls/PictureListBox.h"
#include "controls/uIconList.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uHostScheduler.h"
#include "platform/uTaskStore.h"
#include "platform/uWinFiles.h"
#include "shell/uExcludedDialog_cvn.h"
#include "shell/uSchedTaskControl.h"
#include "shell/uShellTestKit.h"
#include "shell/uTSchedClass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace cvn::test {
namespace {

QString PictureFolder()
{
    static QTemporaryDir temp;
    const QString keep = qEnvironmentVariable("CVN_DIALOG_PICTURES");
    QDir().mkpath(keep);
    return keep.isEmpty() ? temp.path() : keep;
}

/// The widget as a screen of `dpi` shows it (Qt's own scaling: 144 dpi is a factor of 1.5).
QImage Picture(QWidget& w, int dpi)
{
    const qreal ratio = dpi / 96.0;
    QImage image(w.size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

class TScopedDialogScript
{
public:
    explicit TScopedDialogScript(TDialogScript script) : m_previous(SetDialogScript(std::move(script))) {}
    ~TScopedDialogScript() { SetDialogScript(std::move(m_previous)); }

private:
    TDialogScript m_previous;
};

class SettingsPagesTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        m_version = WinVersionId;
        // The button glyphs, as the program loads them at start.
        procmain_LoadIcons(services);
    }
    void TearDown() override
    {
        WinVersionId = m_version;
        procmain_FreeIcons(services);
        SettingsDialogTest::TearDown();
    }
    /// Shows the dialog on `page`; `act` runs once it is up and must close it.
    void Run(int page, const std::function<void(TFormCVNSettings&)>& act)
    {
        TFormCVNSettings dlg(services);
        QTimer::singleShot(0, &dlg, [&] {
            act(dlg);
            // A failed assertion leaves the lambda early: the dialog still closes.
            if (dlg.isVisible())
                dlg.reject();
        });
        dlg.ShowDialog(page);
    }
    int StoredInt(const QString& section, const QString& key, int def)
    {
        TNTSettingsStorageW file(services.Settings().wsIniFile, TStorageKind::skIniFile);
        return file.ReadInteger(section, key, def);
    }
    TWinVersionId m_version = TWinVersionId::wvUnknown;
};

TEST_F(SettingsPagesTest, WithoutTheAgentOnlyItsOwnChoicesCloseAndTheUpdateCheckChoiceStaysOpen)
{
    services.Settings().MainSettings->WriteBool(QStringLiteral("Main"), QStringLiteral("CheckVersionBackground"), true);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    Run(spAgent, [](TFormCVNSettings& d) {
        ASSERT_FALSE(d.ChBoxAgentStart->isChecked()) << "a new machine has no autostart";
        EXPECT_FALSE(d.ChBoxAgentShowTrayIcon->isEnabled());
        EXPECT_FALSE(d.CBoxPeriodCheckVersion->isEnabled());
        EXPECT_FALSE(d.CBoxPeriodRegistryCheckNotify->isEnabled());
        EXPECT_TRUE(d.ChBoxCheckVerMutual->isEnabled()) << "the program's own update check reads it";
        d.ChBoxCheckVerMutual->setChecked(false);
        d.BitBtnOKClick();
    });
    TNTSettingsStorageW main(services.Settings().wsIniFile, TStorageKind::skIniFile);
    EXPECT_FALSE(main.ReadBool(QStringLiteral("Main"), QStringLiteral("CheckVersionBackground"), true));
}

TEST_F(SettingsPagesTest, TheCategoryListHeightIsWrittenOnlyAsTheUserLeftIt)
{
    const QString section = QStringLiteral("CVNSettings");
    const QString key = QStringLiteral("PLBoxExclCatHeight");
    // No stored height and no change: nothing is written, the page shown or not.
    for (const int page : {int(spScanOptions), int(spExclReg)})
        Run(page, [](TFormCVNSettings& d) { d.reject(); });
    EXPECT_EQ(StoredInt(section, key, -1), -1);

    services.Settings().MainSettings->WriteInteger(section, key, 120);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    // Sessions that never show the page, and sessions that do, leave it as it was: no creeping.
    for (const int page : {int(spScanOptions), int(spExclReg), int(spExclReg), int(spExclReg), int(spColors)}) {
        int shown = -1;
        Run(page, [&](TFormCVNSettings& d) {
            Pump();
            if (page == spExclReg)
                shown = d.PListBoxExclCategories->height();
            d.reject();
        });
        if (page == spExclReg) {
            EXPECT_EQ(shown, 120) << "the stored height is the list's once its page is laid out";
        }
        EXPECT_EQ(StoredInt(section, key, -1), 120) << "after a session on page " << page;
    }

    // The user drags the splitter down by 40 pixels: that height is kept.
    int moved = -1;
    Run(spExclReg, [&](TFormCVNSettings& d) {
        Pump();
        auto* split = d.findChild<QSplitter*>(QStringLiteral("Splitter3"));
        ASSERT_NE(split, nullptr);
        QSplitterHandle* handle = split->handle(1);
        const QPoint from(handle->width() / 2, handle->height() / 2);
        const QPoint to = from + QPoint(0, 40);
        QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        moved = d.PListBoxExclCategories->height();
        d.reject();
    });
    EXPECT_GT(moved, 140);
    EXPECT_EQ(StoredInt(section, key, -1), UnscaleDpi(96, moved));
}

TEST_F(SettingsPagesTest, AScheduleTheHostCannotInstallLeavesNoTaskAndTheBoxOff)
{
    // Neither a systemd user manager nor crontab: the host has nowhere to install the schedule.
    QTemporaryDir units;
    TScopedHostScheduler host(units.path());
    host.Fake().SystemdAnswers = false;
    host.Fake().CrontabInstalled = false;
    ProcAgentContext(services).ExeFile.clear();
    const QString name = QString::fromUtf16(kScheduledTaskName);
    const QString taskFile = WinPathToHostPath(TaskStoreFolder()) + u'/' + name + QStringLiteral(".job");
    int sheets = 0;
    TScopedDialogScript script([&](QDialog& dialog) {
        ++sheets;
        auto* sheet = dynamic_cast<TTaskScheduleDlg*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        sheet->KindCombo()->setCurrentIndex(2); // daily
        sheet->StartEdit()->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(18, 0)));
        sheet->IntervalSpin()->setValue(1);
        dialog.accept();
    });
    Run(spAgent, [&](TFormCVNSettings& d) {
        d.ChBoxSchedule->setChecked(true);
        EXPECT_EQ(sheets, 1);
        EXPECT_FALSE(d.ChBoxSchedule->isChecked()) << "nothing will run: the box does not say otherwise";
        EXPECT_FALSE(d.EZXPBtnSchedEdit->isEnabled());
        EXPECT_TRUE(d.LabelScheduleNextRun->text().isEmpty()) << d.LabelScheduleNextRun->text().toStdString();
        d.reject();
    });
    ASSERT_FALSE(Answers().Requests().empty());
    const QString shown = Answers().Requests().back().Text;
    EXPECT_TRUE(shown.contains(LangM(services, 82))) << shown.toStdString();
    EXPECT_GT(shown.size(), LangM(services, 82).size() + 10) << "the reason is given: " << shown.toStdString();
    EXPECT_FALSE(QFile::exists(taskFile));
    EXPECT_FALSE(host.Scheduler().IsInstalled(HostTaskId(name)));
    bool exists = true, problem = false;
    QByteArray text;
    procsetGetScheduleStatus(services, exists, text, problem);
    EXPECT_FALSE(exists);
    // The next opening shows it off too.
    Run(spAgent, [](TFormCVNSettings& d) {
        EXPECT_FALSE(d.ChBoxSchedule->isChecked());
        d.reject();
    });
}

TEST_F(SettingsPagesTest, TheColourSamplesShowTheirRiskLevelIcons)
{
    Run(spColors, [](TFormCVNSettings& d) {
        Pump();
        ASSERT_NE(d.RiskImages(), nullptr);
        EXPECT_EQ(d.RiskImages()->Count(), 3);
        ASSERT_EQ(d.ListColorSamples->count(), 3);
        for (int i = 0; i < d.ListColorSamples->count(); ++i) {
            const int image = EntryItemImage(d.ListColorSamples, i);
            EXPECT_GE(image, 0) << "sample " << i;
            EXPECT_LT(image, 3) << "sample " << i;
        }
        for (const int dpi : {96, 144})
            EXPECT_TRUE(Picture(*d.ListColorSamples, dpi)
                            .save(PictureFolder() + QStringLiteral("/settings-colour-samples-%1.png").arg(dpi)));
        d.reject();
    });
}

/// The narrowest width in which `text` takes at most two lines, broken at a blank.
int TwoLines(const QFontMetrics& fm, const QString& text)
{
    int best = fm.horizontalAdvance(text);
    const QStringList words = text.split(QLatin1Char(' '));
    for (int i = 1; i < words.size(); ++i)
        best = std::min(best, std::max(fm.horizontalAdvance(words.mid(0, i).join(QLatin1Char(' '))),
                                       fm.horizontalAdvance(words.mid(i).join(QLatin1Char(' ')))));
    return best;
}

/// The controls of `page` that show less than their whole text (or lie beyond the page's edge).
QStringList CutControls(QWidget* page)
{
    QStringList cut;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || w->width() <= 0)
            continue;
        const QRect at(w->mapTo(page, QPoint(0, 0)), w->size());
        QString what;
        int need = 0;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty())
            need = l->sizeHint().width(), what = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            need = b->sizeHint().width(), what = b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w); c && c->count() > 0) {
            for (int i = 0; i < c->count(); ++i)
                need = std::max(need, c->fontMetrics().horizontalAdvance(c->itemText(i)));
            need += 20; // the drop-down arrow at least
            what = c->itemText(c->count() - 1);
        }
        if (what.isEmpty())
            continue;
        if (w->width() < need || at.right() >= page->width())
            cut << QStringLiteral("%1 \"%2\" (%3 of %4)")
                       .arg(w->metaObject()->className(), what)
                       .arg(w->width())
                       .arg(need);
    }
    return cut;
}

TEST_F(SettingsPagesTest, AtItsSmallestSizeNoPageCutsARowAndThePageListKeepsItsTexts)
{
    // A system with the backup choices and a last full backup at 16:45.
    WinVersionId = TWinVersionId::wv7;
    services.Settings().MainSettings->WriteFloat(
        QStringLiteral("RegFullBackup"), QStringLiteral("DateLastFullRegBackup"), 46006.0 + (16 * 60 + 45) / 1440.0);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastFullBackup"),
                                                   46006);
    services.Settings().MainSettings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("PeriodFullRegBackup"), 1);
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegFix"), QStringLiteral("NeverCreateFullBackup"),
                                                false);
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    // As the program holds it after that backup.
    const QDate keepDay = RF_Settings(services).DateLastFullBackup;
    RF_Settings(services).DateLastFullBackup = QDate(2025, 12, 15);
    Run(spScanOptions, [](TFormCVNSettings& d) {
        Pump();
        // The user clicks through the page list with the mouse. Nothing stored: the list has its
        // design width, and keeps it whatever a page needs.
        const int before = d.PListBoxSettings->width();
        EXPECT_EQ(before, 178) << "the design width of the page list";
        for (const int row : {1, 7, 3, 0}) {
            const QRect r = d.PListBoxSettings->visualItemRect(d.PListBoxSettings->item(row));
            QTest::mouseClick(d.PListBoxSettings->viewport(), Qt::LeftButton, {}, r.center());
            Pump();
            EXPECT_EQ(d.NotebookSettings->currentIndex(), row);
        }
        EXPECT_GE(d.PListBoxSettings->width(), before) << "the page list does not narrow";
        d.resize(d.minimumSize());
        Pump();
        EXPECT_LE(d.width(), 760) << "the smallest size stays near the design's";
        const QFontMetrics fm(d.PListBoxSettings->font());
        const int room = d.PListBoxSettings->viewport()->width() - 2 * d.PListBoxSettings->ScaledOffset() - 32 - 6;
        for (int i = 0; i < spCount; ++i)
            EXPECT_LE(TwoLines(fm, d.PListBoxSettings->GetItemCaptionW(i)), room)
                << d.PListBoxSettings->GetItemCaptionW(i).toStdString();
        for (int page = 0; page < spCount; ++page) {
            d.PListBoxSettings->SetItemIndex(page);
            Pump();
            for (const QString& c : CutControls(d.NotebookSettings->widget(page)))
                ADD_FAILURE() << "page " << page << ": " << c.toStdString();
            for (const int dpi : {96, 144})
                EXPECT_TRUE(Picture(d, dpi).save(PictureFolder() +
                                                 QStringLiteral("/settings-smallest-%1-%2.png").arg(page).arg(dpi)));
        }
        // The period list shows whole texts; the last backup its time.
        d.PListBoxSettings->SetItemIndex(spScanOptions);
        Pump();
        ASSERT_EQ(d.CBoxPeriodFullRegBackup->count(), 31);
        EXPECT_GE(d.CBoxPeriodFullRegBackup->width(),
                  d.CBoxPeriodFullRegBackup->fontMetrics().horizontalAdvance(d.CBoxPeriodFullRegBackup->itemText(30)) +
                      20);
        const QString time = QLocale().toString(QTime(16, 45), QLocale::LongFormat);
        EXPECT_TRUE(d.LabelDateLastBackup->text().contains(time)) << d.LabelDateLastBackup->text().toStdString();
        d.reject();
    });
    RF_Settings(services).DateLastFullBackup = keepDay;
}

/// Whether every sample is drawn whole across the list: nothing but the list's background in the
/// last pixels left of its right edge, in every item's rows.
bool SamplesWholeAcross(QListWidget* samples, QString& why)
{
    QImage image(samples->viewport()->size(), QImage::Format_ARGB32);
    samples->viewport()->render(&image);
    const QColor background = samples->palette().color(QPalette::Base);
    for (int i = 0; i < samples->count(); ++i) {
        const QRect item = samples->visualItemRect(samples->item(i)).intersected(image.rect());
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = image.width() - 3; x < image.width(); ++x)
                if (image.pixelColor(x, y) != background && !samples->item(i)->isSelected()) {
                    why = QStringLiteral("sample %1 reaches the right edge at y %2").arg(i).arg(y);
                    return false;
                }
    }
    if (samples->horizontalScrollBar()->maximum() > 0) {
        why = QStringLiteral("the samples scroll sideways");
        return false;
    }
    return true;
}

// The colour page widens the dialog for its samples as far as the screen's free area goes (never
// past it), and gives that width back when another page is shown or the dialog closes: the stored
// width stays the dialog's own. A width the user set meanwhile stays. What the screen cannot give,
// the samples take by breaking their lines: they are whole, with nothing cut at the right edge.
TEST_F(SettingsPagesTest, TheColourPageWidensTheDialogWithinTheScreenAndGivesTheWidthBack)
{
    Run(spScanOptions, [](TFormCVNSettings& d) {
        Pump();
        const int own = d.width();
        const QRect room = d.screen()->availableGeometry();
        auto show = [&d](int page) {
            const QRect r = d.PListBoxSettings->visualItemRect(d.PListBoxSettings->item(page));
            QTest::mouseClick(d.PListBoxSettings->viewport(), Qt::LeftButton, {}, r.center());
            Pump();
        };
        show(spColors);
        EXPECT_GT(d.width(), own) << "the samples need more than the design width";
        EXPECT_LE(d.frameGeometry().width(), room.width());
        EXPECT_TRUE(room.contains(d.frameGeometry())) << "past the screen";
        QString why;
        EXPECT_TRUE(SamplesWholeAcross(d.ListColorSamples, why)) << why.toStdString();
        for (const int dpi : {96, 144})
            EXPECT_TRUE(
                Picture(d, dpi).save(PictureFolder() + QStringLiteral("/settings-colours-narrow-%1.png").arg(dpi)));
        show(spAgent);
        EXPECT_EQ(d.width(), own) << "the width is given back";
        // The user sets a width on the colour page: it stays.
        show(spColors);
        d.resize(d.width() - 40, d.height());
        Pump();
        EXPECT_TRUE(SamplesWholeAcross(d.ListColorSamples, why)) << why.toStdString();
        const int users = d.width();
        show(spExclStr);
        EXPECT_EQ(d.width(), users) << "the user's width stays";
        d.resize(own, d.height());
        // Closed on the colour page: the dialog's own width is stored, not the one it had there.
        show(spColors);
        EXPECT_GT(d.width(), own);
        d.reject();
    });
    EXPECT_EQ(StoredInt(QStringLiteral("CVNSettings"), QStringLiteral("FormWidth"), 0), 680);
    // Opened again (on the colour page), every other page shows at the dialog's own width.
    Run(spColors, [](TFormCVNSettings& d) {
        Pump();
        d.PListBoxSettings->SetItemIndex(spAppearance);
        Pump();
        EXPECT_EQ(d.width(), 680);
        d.reject();
    });
}

// Wide enough, the samples are drawn whole on one line each, exactly as the result lists draw them;
// made narrower they break into rows, and the link of each correction line still opens its menu.
TEST_F(SettingsPagesTest, TheSamplesBreakTheirLinesOnlyWhenTheListIsTooNarrow)
{
    auto dm = std::make_unique<TDM_cvn>(services);
    services.Correction().DM_cvn = dm.get();
    Run(spColors, [&](TFormCVNSettings& d) {
        // A dialog wider than the samples need (the test's screen is narrower than the program's).
        d.resize(1500, d.height());
        Pump();
        QListWidget* samples = d.ListColorSamples;
        auto* split = d.findChild<QSplitter*>(QStringLiteral("Splitter2"));
        ASSERT_NE(split, nullptr);
        const int one = EntryDelegate(samples)->iEntryLineHeight;
        ASSERT_GT(one, 0);
        for (const bool narrow : {false, true}) {
            SCOPED_TRACE(narrow);
            // The colour column takes all but the samples' share.
            const int share = narrow ? 260 : split->width() - 110;
            split->setSizes({split->width() - share, share});
            Pump();
            QString why;
            EXPECT_TRUE(SamplesWholeAcross(samples, why)) << why.toStdString();
            const int height = samples->visualItemRect(samples->item(0)).height();
            if (narrow)
                EXPECT_GT(height, 3 * one) << "the first sample breaks into more rows";
            else
                EXPECT_EQ(height, 3 * one) << "three lines, as in the result lists";
            for (const int dpi : {96, 144})
                EXPECT_TRUE(
                    Picture(*samples, dpi)
                        .save(PictureFolder() + QStringLiteral("/settings-colour-samples-%1-%2.png")
                                                    .arg(narrow ? QStringLiteral("narrow") : QStringLiteral("wide"))
                                                    .arg(dpi)));
            // The hand cursor shows over the first sample's link, wherever its row is now.
            samples->setCurrentRow(0);
            const QRect item = samples->visualItemRect(samples->item(0));
            QPoint link(-1, -1);
            for (int y = item.top(); y < item.bottom() && link.x() < 0; y += 3)
                for (int x = item.left(); x < item.left() + 200 && link.x() < 0; x += 3) {
                    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), samples->viewport()->mapToGlobal(QPointF(x, y)),
                                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(samples->viewport(), &move);
                    if (samples->viewport()->cursor().shape() == Qt::PointingHandCursor)
                        link = QPoint(x + 4, y + 1);
                }
            ASSERT_GE(link.x(), 0) << "no link cursor over the sample";
            EXPECT_GT(link.y(), item.top() + (narrow ? 3 : 2) * one) << "the link is on the correction line";
            QTest::mouseClick(samples->viewport(), Qt::LeftButton, {}, link);
            EXPECT_TRUE(dm->PMenuFixCorrections->isVisible());
            dm->PMenuFixCorrections->hide();
        }
        d.reject();
    });
    services.Correction().DM_cvn = nullptr;
}

TEST_F(SettingsPagesTest, ThePathButtonShowsTheSettingsGlyphNotTheSaveOne)
{
    Run(spScanOptions, [this](TFormCVNSettings& d) {
        const QImage shown = d.EZXPBtnPathSettings->icon().pixmap(20, 20).toImage();
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown, hImageListBtn20(services).value(84).pixmap(20, 20).toImage()) << "the settings glyph";
        EXPECT_NE(shown, hImageListBtn20(services).value(21).pixmap(20, 20).toImage()) << "not the save glyph";
        d.reject();
    });
}

TEST_F(SettingsPagesTest, TheChosenExclusionsCommentIsAFramedBoxUnderTheButtons)
{
    services.Shell().Hooks.ExcludedDialogHook = [](TFormExcludedRegKeyDialog& dlg) {
        dlg.CBoxRootKey->setCurrentIndex(2);
        dlg.EditKeyPath->setText(QStringLiteral("\\Software\\Vendor\\Tool\\"));
        dlg.EditComment->setText(QStringLiteral("Kept by the user for the vendor's tool"));
        return int(QDialog::Accepted);
    };
    Run(spExclReg, [](TFormCVNSettings& d) {
        Pump();
        d.PListBoxExclCategories->SetItemIndex(0);
        EXPECT_FALSE(d.StaticTextExclKeyInfo->isVisible()) << "no exclusion chosen: no empty box";
        d.BtnExcludedEntryAddClick();
        d.LBoxExcludedEntries->setCurrentRow(0);
        Pump();
        QLabel* info = d.StaticTextExclKeyInfo;
        EXPECT_TRUE(info->isVisible());
        EXPECT_EQ(info->text(), QStringLiteral("Kept by the user for the vendor's tool"));
        EXPECT_NE(info->frameShape(), QFrame::NoFrame);
        ASSERT_NE(d.BtnExcludedEntriesRestoreDefault, nullptr);
        EXPECT_EQ(info->x(), d.BtnExcludedEntriesRestoreDefault->x());
        EXPECT_EQ(info->width(), d.BtnExcludedEntriesRestoreDefault->width());
        EXPECT_GT(info->y(), d.BtnExcludedEntriesRestoreDefault->geometry().bottom());
        for (const int dpi : {96, 144})
            EXPECT_TRUE(
                Picture(d, dpi).save(PictureFolder() + QStringLiteral("/settings-exclusion-comment-%1.png").arg(dpi)));
        d.reject();
    });
}

} // namespace
} // namespace cvn::test
