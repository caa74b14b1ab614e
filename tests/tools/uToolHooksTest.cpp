// What the tool pages take from the program around them: the opening's report, taken once when the
// main window shows, tells what went wrong as a warning and what was restored as information.
#include "tools/uToolHooks.h"

#include "foundation/uMsgBox.h"
#include "pages/uRegFixTestKit.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <functional>

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

class ToolHooksTest : public ::testing::Test
{
protected:
    void SetUp() override { m_machine = std::make_unique<TPageMachine>(services); }
    void TearDown() override { m_machine.reset(); }

    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
};

// The opening's report is taken once: every line of its notice, its own failure to read what the
// opening carried out too, is told under the warning's heading in one box, and only once.
TEST_F(ToolHooksTest, TheOpeningsReportIsTakenOnceAndItsNoticeToldAsAWarning)
{
    const QString pending = PendingHivesFolder(TMachine::Current().Folder());
    ASSERT_TRUE(QDir().mkpath(pending + QStringLiteral("/applied.txt/inner")));
    QFile notice(pending + QStringLiteral("/notice.txt"));
    ASSERT_TRUE(notice.open(QIODevice::WriteOnly));
    notice.write("system.reg was not replaced by its compacted copy.\n");
    notice.close();

    TScopedMsgBoxAnswers answers;
    ShowOpeningNotices(services);
    ASSERT_EQ(answers.Requests().size(), 1u);
    const TMsgBoxRequest& box = answers.Requests()[0];
    EXPECT_TRUE(box.Style & MB_ICONWARNING) << box.Style;
    EXPECT_TRUE(box.Text.startsWith(LangI(services, 1200))) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(QStringLiteral("compacted copy"))) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(QStringLiteral("cannot be read"))) << box.Text.toStdString();
    ShowOpeningNotices(services);
    EXPECT_EQ(answers.Requests().size(), 1u) << "told once";
}

// The box of the next start keeps its heading for the hive replacements over them alone: what the registry's
// save, the restore points or a settings file left to tell stands under a heading of its own, and a line of
// any other writer falls there too. A box with only one kind shows only its heading.
TEST_F(ToolHooksTest, TheNextStartsBoxHeadsTheReplacementsApartFromOtherNotices)
{
    const QString folder = TMachine::Current().Folder();
    const QString pending = PendingHivesFolder(folder);
    ASSERT_TRUE(QDir().mkpath(pending));
    const QString replacement =
        QStringLiteral("system.reg was not replaced by its compacted copy: it changed after the "
                       "compaction, and the copy would lose that change. Compact it again.");
    const QString restored = QStringLiteral("/m/user.reg was missing; the restore made it anew.");
    const QString save = QStringLiteral("A save of system.reg was not completed: another program changed the file "
                                        "before it was replaced.");
    const QString settings = QStringLiteral("The settings file /m/cvn.ini was refused: it is a link.");
    const QString adopted = QStringLiteral("A restore point found without its record was adopted: point 7.");
    struct TCase
    {
        QStringList underReplacements; // as the queue writes them, each a line of the notice file
        QStringList underOthers;       // told by writers outside the queue
    };
    // A line told outside the queue is no replacement whatever its words, even the words of one.
    const QString sameWords = QStringLiteral("user.reg was changed before the queued replacement could be made.");
    const TCase cases[] = {
        {{replacement, restored}, {save, settings, adopted}},
        {{}, {save}},
        {{replacement}, {}},
        {{}, {sameWords}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.underReplacements + c.underOthers).join(QLatin1Char('|')).toStdString());
        if (!c.underReplacements.isEmpty()) {
            QFile file(pending + QStringLiteral("/notice.txt"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            for (const QString& line : c.underReplacements)
                file.write(line.toUtf8() + '\n');
        }
        TellNextOpening(folder, c.underOthers);
        TScopedMsgBoxAnswers answers;
        ShowOpeningNotices(services);
        ASSERT_EQ(answers.Requests().size(), 1u);
        const QString text = answers.Requests()[0].Text;
        const qsizetype heading = text.indexOf(LangI(services, 1200));
        const qsizetype other = text.indexOf(LangI(services, 2018));
        EXPECT_EQ(heading >= 0, !c.underReplacements.isEmpty()) << text.toStdString();
        EXPECT_EQ(other >= 0, !c.underOthers.isEmpty()) << text.toStdString();
        if (heading >= 0 && other >= 0) {
            EXPECT_LT(heading, other) << "the replacements first: " << text.toStdString();
        }
        for (const QString& line : c.underReplacements) {
            const qsizetype at = text.indexOf(line);
            EXPECT_GT(at, heading) << line.toStdString();
            EXPECT_TRUE(other < 0 || at < other) << line.toStdString();
        }
        for (const QString& line : c.underOthers)
            EXPECT_GT(text.indexOf(line), other) << line.toStdString();
        EXPECT_FALSE(LangI(services, 2018).isEmpty());
    }
}

// A run killed while the opening's boxes are up shows them again at its next start: what the opening has to
// tell is acknowledged once shown, never taken before. The replacement notice of the compaction page too.
TEST_F(ToolHooksTest, ANoticeKilledWhileItIsShownIsShownAgain)
{
    const QString pending = PendingHivesFolder(TMachine::Current().Folder());
    ASSERT_TRUE(QDir().mkpath(pending));
    const auto plant = [&] {
        QFile notice(pending + QStringLiteral("/notice.txt"));
        ASSERT_TRUE(notice.open(QIODevice::WriteOnly));
        notice.write("The hives were restored, and system.reg was not replaced by its compacted copy.\n");
    };
    struct TKilled
    {
    };
    for (const auto& show : {std::function<void()>([&] { ShowOpeningNotices(services); }),
                             std::function<void()>([&] { ShowPendingHiveNotice(services); })}) {
        plant();
        std::vector<QString> shown;
        const TMsgBoxAnswerHook previous =
            SetMsgBoxAnswerHook([&](const TMsgBoxRequest& box) -> std::optional<TMsgBoxAnswer> {
                shown.push_back(box.Text);
                if (shown.size() == 1)
                    throw TKilled{}; // the run ends while the box is up
                return TMsgBoxAnswer{IDOK};
            });
        EXPECT_THROW(show(), TKilled);
        show();
        show();
        SetMsgBoxAnswerHook(previous);
        ASSERT_EQ(shown.size(), 2u) << "shown again after the kill, then no more";
        EXPECT_TRUE(shown[1].contains(QStringLiteral("compacted copy"))) << shown[1].toStdString();
        EXPECT_FALSE(QFile::exists(pending + QStringLiteral("/notice.txt")));
    }
}

// The counts of the restore's question: a large one with the thousands separators of the file
// list's sizes, one in the singular text, the number where the text puts it.
TEST_F(ToolHooksTest, CountWordsGroupTheThousandsAsTheFileListsDo)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ToolPage_CountWords(services, 100000, 1111, 1112), QStringLiteral("100,000 values"));
    EXPECT_EQ(ToolPage_CountWords(services, 1, 1109, 1110), QStringLiteral("1 key"));
    EXPECT_EQ(ToolPage_CountWords(services, 999, 1109, 1110), QStringLiteral("999 keys"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ToolPage_CountWords(services, 1234567, 1109, 1110), QStringLiteral("1.234.567 keys"));
    QLocale::setDefault(previous);
}

// A message with folders and a reason in it keeps every part whole, also past the formatter's 1,023
// characters, in the places the text gives them.
TEST_F(ToolHooksTest, AMessageWithItsPartsKeepsEachPartWhole)
{
    const QString longFolder = QStringLiteral("C:\\") + QString(1500, QLatin1Char('x'));
    const struct
    {
        int n;
        QStringList parts;
        QString expected;
    } cases[] = {
        {2008,
         {QStringLiteral("C:\\CON"), QStringLiteral("it is a device"), QStringLiteral("C:\\Backups")},
         QStringLiteral(
             "The folder \"C:\\CON\" was not taken, as it is a device. The folder \"C:\\Backups\" stays in use.")},
        {2008,
         {longFolder, QStringLiteral("it is too long"), QStringLiteral("C:\\Backups")},
         QStringLiteral("The folder \"") + longFolder +
             QStringLiteral("\" was not taken, as it is too long. The folder \"C:\\Backups\" stays in use.")},
        {2011,
         {QStringLiteral("C:\\LPT1\\"), QStringLiteral("a %s and %d stay as they are")},
         QStringLiteral("No snapshot can be saved in the folder \"C:\\LPT1\\\" of the settings, as a %s and %d stay as "
                        "they are. It stays the folder until you take another one.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ToolPage_MessageWith(services, c.n, c.parts), c.expected);
    }
}

} // namespace
} // namespace cvn::test
