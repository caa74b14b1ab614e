// The file dialog road: what the dialog is asked (host folders to open in), the host path it
// answers turned into the machine's Windows path, Cancel, and a path on no drive refused with a
// message naming it.

#include "pagekit/uFileDialogs.h"

#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(FileDialogsTest, TheHostPathADialogGivesBecomesTheMachinesWindowsPath)
{
    TCvnServices services;
    TTempMachine m;
    m.Folder("users/me/Documents").File("users/me/Documents/old.reg").Open();
    const QString docs = WinPathToHostPath(QStringLiteral("C:\\users\\me\\Documents"));
    ASSERT_FALSE(docs.isEmpty());
    // A host folder outside the machine's drives: an answer there has no Windows path, which is
    // the refused case.
    QTemporaryDir elsewhere;
    TScopedMsgBoxAnswers boxes;
    std::vector<TFileDialogRequest> asked;
    QString answer;
    // The hook runs in place of the dialog. It records each request and returns the answer the
    // current case put in answer, so no window is shown.
    TScopedFileDialogHook hook([&](const TFileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    struct TCase
    {
        const char* name;
        std::function<bool(QString&)> show;
        QString answer;   // host path the dialog gives
        bool chosen;      // a path reaches the caller
        QString expected; // the Windows path it gets
        QString startFolder;
        QString startName;
    };
    // startFolder and startName are what the request must carry: a save splits its default path
    // into folder and name, an open on a folder gives no name, and C:\x.txt starts in the host
    // folder of C:\.
    const TCase cases[] = {
        {"save, a file to make",
         [&](QString& w) {
             return ChooseSaveFileW(services, nullptr, "t", "C:\\users\\me\\Documents\\new.reg", "*.reg", w);
         },
         docs + "/new.reg", true, "C:\\users\\me\\Documents\\new.reg", docs, "new.reg"},
        {"open, started on a folder",
         [&](QString& w) { return ChooseOpenFileW(services, nullptr, "t", "C:\\users\\me\\Documents", "*.reg", w); },
         docs + "/old.reg", true, "C:\\users\\me\\Documents\\old.reg", docs, ""},
        {"folder", [&](QString& w) { return ChooseFolderW(services, nullptr, "t", "C:\\users", w); }, docs, true,
         "C:\\users\\me\\Documents", WinPathToHostPath("C:\\users"), ""},
        {"cancel", [&](QString& w) { return ChooseFolderW(services, nullptr, "t", "C:\\users", w); }, "", false, "",
         WinPathToHostPath("C:\\users"), ""},
        {"on no drive", [&](QString& w) { return ChooseSaveFileW(services, nullptr, "t", "C:\\x.txt", "*.txt", w); },
         elsewhere.path() + "/x.txt", false, "", WinPathToHostPath("C:\\"), "x.txt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        const std::size_t boxesBefore = boxes.Requests().size();
        // The out-value starts as "stale" so Cancel and a refusal must set it to empty, not leave
        // it untouched.
        QString win = QStringLiteral("stale");
        EXPECT_EQ(c.show(win), c.chosen);
        EXPECT_EQ(win, c.expected);
        ASSERT_FALSE(asked.empty());
        // Both sides are made canonical, since the request and WinPathToHostPath may spell the
        // same host folder differently.
        EXPECT_EQ(QFileInfo(asked.back().StartHostFolder).canonicalFilePath(),
                  QFileInfo(c.startFolder).canonicalFilePath())
            << "the dialog opens on the host folder: " << asked.back().StartHostFolder.toStdString();
        EXPECT_EQ(asked.back().StartName, c.startName);
        // A refusal is a false result with a non-empty answer. Only a refusal adds exactly one
        // message box, so Cancel adds none; its text is message 1500 with the host path filled in.
        const bool refused = !c.chosen && !c.answer.isEmpty();
        ASSERT_EQ(boxes.Requests().size(), boxesBefore + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(boxes.Requests().back().Text, FormatWinW(LangM(services, 1500), {c.answer}));
        }
    }
    // The refused save must leave nothing at the host path the dialog gave.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/x.txt"));
}

} // namespace
} // namespace cvn::test
