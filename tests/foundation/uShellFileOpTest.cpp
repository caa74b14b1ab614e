/*
 * Tests ShellFileOperationW and its helpers on a temporary machine. ShellFileOpList,
 * ShellFileOpFlags and ShellFileOpCode turn paths, options and operations into their encoded
 * forms. Copy, move, rename and delete are checked against the files left behind. TScopedProgress
 * installs a progress hook that records reports or cancels. TScopedMsgBoxAnswers supplies message
 * box answers and records every request, so any question or error box can be counted and
 * inspected. Each operation test builds its files with OpenMachine.
 */
#include "foundation/uShellFileOp.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TShellFileOpOption;

namespace {

// Returns the file's bytes, or "<missing>" when loading fails. This lets presence and content be
// checked in one comparison.
QByteArray Content(const QString& winPath)
{
    QByteArray bytes;
    return LoadAnsiFileW(winPath, bytes) ? bytes : QByteArray("<missing>");
}

// The constructor keeps the hook that was in place and the destructor puts it back. A hook
// therefore lasts only for its scope and never leaks into other tests.
class TScopedProgress
{
public:
    explicit TScopedProgress(TShellFileOpProgressHook hook) : m_previous(SetShellFileOpProgressHook(std::move(hook))) {}
    ~TScopedProgress() { SetShellFileOpProgressHook(std::move(m_previous)); }

private:
    TShellFileOpProgressHook m_previous;
};

// dst/a.txt already exists with other content, so copying src/a.txt into dst collides. src/sub
// holds d.txt for the whole-folder cases.
void OpenMachine(TTempMachine& m)
{
    m.File(QStringLiteral("src/a.txt"), "A")
        .File(QStringLiteral("src/b.txt"), "B")
        .File(QStringLiteral("src/c.log"), "C")
        .File(QStringLiteral("src/sub/d.txt"), "D")
        .File(QStringLiteral("dst/a.txt"), "old A")
        .Open();
}

} // namespace

TEST(ShellFileOpTest, ListsCodesAndFlags)
{
    // Each path is NUL-terminated and the list ends with a second NUL. An empty input gives an
    // empty string, not a lone terminator.
    EXPECT_EQ(ShellFileOpList(QStringLiteral("C:\\a;C:\\b")),
              QStringLiteral("C:\\a") + QChar(0) + QStringLiteral("C:\\b") + QChar(0) + QChar(0));
    EXPECT_EQ(ShellFileOpList(QString()), QString());
    // 16 + 256 = 272. A word of 0x7FFF passes all 15 low bits through unchanged.
    EXPECT_EQ(ShellFileOpFlags({fooNoConfirmation, fooSimpleProgress}), 16u + 256u);
    EXPECT_EQ(ShellFileOpFlags(TShellFileOpOptions::FromWord(0x7FFF)), 0x7FFFu);
    EXPECT_EQ(ShellFileOpFlags({fooAllowUndo}), 64u);
    EXPECT_EQ(ShellFileOpFlags({fooWantNukeWarning}), 16384u);
    EXPECT_EQ(ShellFileOpCode(TShellFileOp::sfoCopy), 2u);
    EXPECT_EQ(ShellFileOpCode(TShellFileOp::sfoDelete), 3u);
    EXPECT_EQ(ShellFileOpCode(TShellFileOp::sfoMove), 1u);
    EXPECT_EQ(ShellFileOpCode(TShellFileOp::sfoRename), 4u);
}

// The update check's copy: no confirmation, simple progress with its title.
TEST(ShellFileOpTest, CopyWithoutConfirmationShowsTheTitle)
{
    TTempMachine m;
    OpenMachine(m);
    std::vector<TShellFileOpProgress> seen;
    TScopedProgress progress([&](const TShellFileOpProgress& p) {
        seen.push_back(p);
        return true;
    });
    TScopedMsgBoxAnswers answers;
    bool aborted = true;
    // Copies one file and one folder into dst. The three reports for the two sources carry the
    // title, and the last has Done and Total both 2.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation, fooSimpleProgress},
                                    QStringLiteral("C:\\src\\a.txt;C:\\src\\sub"), QStringLiteral("C:\\dst"),
                                    QStringLiteral("Installing the exclusion definitions"), aborted));
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(answers.Requests().empty()) << "nothing is asked";
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\a.txt")), QByteArray("A")) << "replaced";
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\sub\\d.txt")), QByteArray("D")) << "folders are copied whole";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Title, QStringLiteral("Installing the exclusion definitions"));
    EXPECT_TRUE(seen[0].Current.isEmpty()) << "simple progress shows no file names";
    EXPECT_EQ(seen[2].Done, 2);
    EXPECT_EQ(seen[2].Total, 2);

    // Without simple progress the title is not shown, the file names are.
    seen.clear();
    // A destination naming a file makes the copy take that name.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation}, QStringLiteral("C:\\src\\b.txt"),
                                    QStringLiteral("C:\\dst\\renamed.txt"), QStringLiteral("title"), aborted));
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\renamed.txt")), QByteArray("B"));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].Title.isEmpty());
    EXPECT_EQ(seen[0].Current, QStringLiteral("C:\\src\\b.txt"));
}

TEST(ShellFileOpTest, CancellingAbortsAndStops)
{
    TTempMachine m;
    OpenMachine(m);
    int calls = 0;
    // The hook answers true on its first call and false on its second (calls reaches 2, and 2 < 2
    // fails). The copy therefore stops after a.txt, returns false and sets aborted.
    TScopedProgress progress([&](const TShellFileOpProgress&) { return ++calls < 2; });
    bool aborted = false;
    EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation, fooNoConfirmMkDir},
                                     QStringLiteral("C:\\src\\*.txt"), QStringLiteral("C:\\new"), QString(), aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(Content(QStringLiteral("C:\\new\\a.txt")), QByteArray("A"));
    EXPECT_EQ(Content(QStringLiteral("C:\\new\\b.txt")), QByteArray("<missing>")) << "nothing after the cancel";
}

TEST(ShellFileOpTest, CollisionsAskOrRename)
{
    TTempMachine m;
    OpenMachine(m);
    bool aborted = false;
    {
        // No to the collision question aborts the copy and leaves dst\a.txt untouched. The single
        // request uses the Yes/No/Cancel question style.
        TScopedMsgBoxAnswers answers{IDNO};
        EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {}, QStringLiteral("C:\\src\\a.txt"),
                                         QStringLiteral("C:\\dst"), QString(), aborted));
        EXPECT_TRUE(aborted);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Style, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(Content(QStringLiteral("C:\\dst\\a.txt")), QByteArray("old A"));
    }
    // With rename on collision, the first copy becomes "a - Copy.txt" and the second "a - Copy
    // (2).txt"; the original stays.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooRenameOnCollision}, QStringLiteral("C:\\src\\a.txt"),
                                    QStringLiteral("C:\\dst"), QString(), aborted));
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooRenameOnCollision}, QStringLiteral("C:\\src\\a.txt"),
                                    QStringLiteral("C:\\dst"), QString(), aborted));
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\a.txt")), QByteArray("old A"));
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\a - Copy.txt")), QByteArray("A"));
    EXPECT_EQ(Content(QStringLiteral("C:\\dst\\a - Copy (2).txt")), QByteArray("A"));
    {
        // A missing target folder is asked for unless told otherwise.
        TScopedMsgBoxAnswers answers{IDNO};
        EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {}, QStringLiteral("C:\\src\\a.txt"),
                                         QStringLiteral("C:\\none\\a.txt"), QString(), aborted));
        EXPECT_TRUE(aborted);
        EXPECT_FALSE(FolderExistsW(QStringLiteral("C:\\none")));
    }
}

TEST(ShellFileOpTest, DeleteToTheRecycleBinOrForGood)
{
    TTempMachine m;
    OpenMachine(m);
    bool aborted = false;
    {
        TScopedMsgBoxAnswers answers{IDNO};
        // No to the delete question keeps the file and reports an abort.
        EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoDelete, {}, QStringLiteral("C:\\src\\a.txt"), QString(),
                                         QString(), aborted));
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(FileExistsW(QStringLiteral("C:\\src\\a.txt"))) << "No keeps the file";
    }
    // With undo allowed, the file goes under C:\$Recycle.Bin with a suffix after its name, so a
    // wildcard is used to find it.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoDelete, {fooAllowUndo, fooNoConfirmation},
                                    QStringLiteral("C:\\src\\a.txt"), QString(), QString(), aborted));
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\src\\a.txt")));
    EXPECT_TRUE(FileExistsW(QStringLiteral("C:\\$Recycle.Bin\\a.txt.*"))) << "it can be brought back";
    // Without undo the folder is removed for good.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoDelete, {fooNoConfirmation}, QStringLiteral("C:\\src\\sub"),
                                    QString(), QString(), aborted));
    EXPECT_FALSE(FolderExistsW(QStringLiteral("C:\\src\\sub")));
}

TEST(ShellFileOpTest, MoveRenameWildcardsAndErrors)
{
    TTempMachine m;
    OpenMachine(m);
    bool aborted = false;
    // Files only: the files in src move, while the sub folder stays and is not created under
    // moved.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoMove, {fooNoConfirmation, fooNoConfirmMkDir, fooFilesOnly},
                                    QStringLiteral("C:\\src\\*"), QStringLiteral("C:\\moved"), QString(), aborted));
    EXPECT_EQ(Content(QStringLiteral("C:\\moved\\b.txt")), QByteArray("B"));
    EXPECT_EQ(Content(QStringLiteral("C:\\moved\\c.log")), QByteArray("C"));
    EXPECT_TRUE(FolderExistsW(QStringLiteral("C:\\src\\sub"))) << "files only";
    EXPECT_FALSE(FolderExistsW(QStringLiteral("C:\\moved\\sub")));

    // A rename takes just the new name, kept in the source's folder.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoRename, {}, QStringLiteral("C:\\moved\\b.txt"),
                                    QStringLiteral("bee.txt"), QString(), aborted));
    EXPECT_EQ(Content(QStringLiteral("C:\\moved\\bee.txt")), QByteArray("B"));
    // Renaming onto the existing c.log fails; the no-error-UI option keeps a box from being shown.
    EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoRename, {fooNoErrorUI}, QStringLiteral("C:\\moved\\bee.txt"),
                                     QStringLiteral("c.log"), QString(), aborted))
        << "a rename never replaces";

    // Multiple destinations are paired with the sources by position.
    EXPECT_TRUE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooMultiDestFiles, fooNoConfirmation},
                                    QStringLiteral("C:\\moved\\bee.txt;C:\\moved\\c.log"),
                                    QStringLiteral("C:\\one.txt;C:\\two.log"), QString(), aborted));
    EXPECT_EQ(Content(QStringLiteral("C:\\one.txt")), QByteArray("B"));
    EXPECT_EQ(Content(QStringLiteral("C:\\two.log")), QByteArray("C"));

    TScopedMsgBoxAnswers answers{IDOK};
    // A missing source is an error, not a cancel: the result is false, aborted stays false, and
    // one error box opens with this text.
    EXPECT_FALSE(ShellFileOperationW(0, TShellFileOp::sfoCopy, {fooNoConfirmation}, QStringLiteral("C:\\missing.txt"),
                                     QStringLiteral("C:\\dst"), QString(), aborted));
    EXPECT_FALSE(aborted);
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_TRUE(answers.Requests()[0].Text.startsWith(QStringLiteral("Cannot find \"C:\\missing.txt\".")));
    // An empty source list returns false.
    EXPECT_FALSE(
        ShellFileOperationW(0, TShellFileOp::sfoCopy, {}, QString(), QStringLiteral("C:\\dst"), QString(), aborted))
        << "no paths is no success";
}
