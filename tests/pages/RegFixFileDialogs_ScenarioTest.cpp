// The scan-and-fix page's file dialogs through the real dialog road: the scripted dialog answers
// with a host path, as the toolkit's does, and the page works with the machine's Windows path (the
// undo file of the fix, "Save found entries"); a host path on no drive is refused and nothing is
// written there.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uStrTools.h"
#include "pagekit/uFileDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

namespace cvn::test {
namespace {

class RegFixFileDialogsTest : public TPageMachineTest
{
protected:
    QString DriveC(const QString& rel) const { return m_machine->Path() + QStringLiteral("/drive_c/") + rel; }
};

TEST_F(RegFixFileDialogsTest, TheUndoFileChosenWithTheButtonIsTheWindowsPathTheFixWrites)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    const int checked = page->Engine()->GetTotalCheckedEntriesCount();
    ASSERT_GT(checked, 0);
    page->BitBtnNextClick(); // step 3
    ASSERT_TRUE(QDir().mkpath(DriveC(QStringLiteral("undo chosen"))));
    std::vector<TFileDialogRequest> asked;
    TScopedFileDialogHook hook([&](const TFileDialogRequest& r) {
        asked.push_back(r);
        return DriveC(QStringLiteral("undo chosen/mine.reg"));
    });
    page->BitBtnUndoFileClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, TFileDialogKind::fdSaveFile);
    EXPECT_TRUE(asked[0].StartHostFolder.isEmpty() || asked[0].StartHostFolder.startsWith(u'/'))
        << "the dialog opens on a host folder: " << asked[0].StartHostFolder.toStdString();
    EXPECT_EQ(page->EditUndoFile->text(), QStringLiteral("C:\\undo chosen\\mine.reg"));
    page->BitBtnNextClick(); // the fix
    EXPECT_TRUE(page->bFixDone);
    EXPECT_GT(page->iModifyCheckedOK, 0);
    EXPECT_TRUE(QFile::exists(DriveC(QStringLiteral("undo chosen/mine.reg"))));
}

TEST_F(RegFixFileDialogsTest, FoundEntriesAreSavedWhereTheDialogSays)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(QDir().mkpath(DriveC(QStringLiteral("out"))));
    TScopedFileDialogHook hook([&](const TFileDialogRequest&) { return DriveC(QStringLiteral("out/found.txt")); });
    QString chosen;
    ASSERT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    EXPECT_EQ(chosen, QStringLiteral("C:\\out\\found.txt"));
    EXPECT_TRUE(QFile::exists(DriveC(QStringLiteral("out/found.txt"))));
    EXPECT_EQ(RF_Settings(services).LastTextDir, QStringLiteral("C:\\out"));
}

/// Drives the real dialogs for the life of the object.
class TScopedDialogScript
{
public:
    explicit TScopedDialogScript(TDialogScript script) : m_previous(SetDialogScript(std::move(script))) {}
    ~TScopedDialogScript() { SetDialogScript(std::move(m_previous)); }
    TScopedDialogScript(const TScopedDialogScript&) = delete;
    TScopedDialogScript& operator=(const TScopedDialogScript&) = delete;

private:
    TDialogScript m_previous;
};

/// Types a name into the toolkit's save dialog and presses its Save button (the dialog's accept). A
/// question the dialog asks meanwhile (the file exists) is answered with `replace`, and its text kept.
void TypeAndSave(QDialog& d, const QString& typed, bool replace, QStringList& questions)
{
    auto* dialog = qobject_cast<QFileDialog*>(&d);
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(typed);
    QTimer::singleShot(0, dialog, [&questions, replace] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                questions << box->text();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            }
    });
    d.accept(); // what its Save button does (QFileDialog::accept)
    // Refused: the dialog stays up, as it does for the user; it is then cancelled.
    if (dialog->isVisible())
        dialog->reject();
}

TEST_F(RegFixFileDialogsTest, SavingTheFoundEntriesAddsTxtAndAsksBeforeReplacingAFile)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(QDir().mkpath(DriveC(QStringLiteral("out"))));
    RF_Settings(services).LastTextDir = QStringLiteral("C:\\out");
    QStringList questions;
    QString chosen;
    {
        // A name typed without an extension gets ".txt"; no file of that name: no question.
        TScopedDialogScript script([&](QDialog& d) { TypeAndSave(d, QStringLiteral("found"), true, questions); });
        ASSERT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    }
    EXPECT_EQ(chosen, QStringLiteral("C:\\out\\found.txt"));
    EXPECT_TRUE(QFile::exists(DriveC(QStringLiteral("out/found.txt"))));
    EXPECT_FALSE(QFile::exists(DriveC(QStringLiteral("out/found"))));
    EXPECT_TRUE(questions.isEmpty());

    // An existing file: the dialog asks first, and No keeps the file as it was.
    QFile old(DriveC(QStringLiteral("out/old.txt")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    {
        TScopedDialogScript script([&](QDialog& d) { TypeAndSave(d, QStringLiteral("old"), false, questions); });
        EXPECT_FALSE(page->procSaveFoundEntriesAsText(0, chosen));
    }
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("old.txt"))) << questions[0].toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("keep me"));
    old.close();

    // Yes replaces it.
    {
        TScopedDialogScript script([&](QDialog& d) { TypeAndSave(d, QStringLiteral("old.txt"), true, questions); });
        ASSERT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    }
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(chosen, QStringLiteral("C:\\out\\old.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_NE(old.readAll(), QByteArray("keep me"));
}

TEST_F(RegFixFileDialogsTest, APathOnNoDriveIsRefusedAndNothingIsWrittenThere)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + QStringLiteral("/found.txt");
    TScopedFileDialogHook hook([&](const TFileDialogRequest&) { return outside; });
    QString chosen;
    m_answers->Push(IDOK);
    EXPECT_FALSE(page->procSaveFoundEntriesAsText(0, chosen));
    EXPECT_FALSE(QFile::exists(outside));
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().back().Text, FormatWinW(LangM(services, 1500), {outside}));

    page->BitBtnNextClick(); // step 3
    const QString before = page->EditUndoFile->text();
    m_answers->Push(IDOK);
    page->BitBtnUndoFileClick();
    EXPECT_EQ(page->EditUndoFile->text(), before) << "the refused path is not taken";
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixFileDialogsTest, TheLastScanTimeIsStoredInTheClockItIsReadIn)
{
    // A zone far from UTC, so that a day number written in one clock and read in the other shows.
    const QByteArray keep = qgetenv("TZ");
    qputenv("TZ", "TST-09:30");
    ::tzset();
    auto page = MakePage(services);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(ScanAll(*page));
    const QDateTime after = QDateTime::currentDateTime();
    // The home page, the agent and the settings read it with FromDayNumber: local time.
    const QDateTime stored = FromDayNumber(RF_Settings(services).DateLastRegistryScan);
    EXPECT_GE(stored, before.addSecs(-1)) << stored.toString(Qt::ISODate).toStdString();
    EXPECT_LE(stored, after.addSecs(1)) << stored.toString(Qt::ISODate).toStdString();
    page.reset();
    if (keep.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", keep);
    ::tzset();
}

} // namespace
} // namespace cvn::test
