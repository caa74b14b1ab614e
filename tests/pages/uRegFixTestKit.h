#pragma once
// The scan-and-fix page's tests: a copy of the demo machine (or a small one) opened with the
// shell's globals of a services object, the program's language and definitions file, and a page on it.

#include "support/uPagesTestKit.h"

#include "app/uAppRoot.h"
#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "shell/uProcAgent.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace cvn::test {

/// The machine's App Paths key, below HKEY_LOCAL_MACHINE.
inline const QString AppPaths = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths");

/// `s` as the bytes of a REG_SZ value, its terminating NUL included.
inline QByteArray TextBytes(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), (s.size() + 1) * 2);
}

/// Sets the text value `name` of `keyPath` below `root`, making the key when missing.
inline void SetText(HKEY root, const QString& keyPath, const QString& name, const QString& text)
{
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueBytes(key, name, REG_SZ, TextBytes(text)), ERROR_SUCCESS);
    RegCloseKey(key);
}

inline bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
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

/// Copies a machine folder (the demo machine by default) and opens it with the given services
/// object: settings files, the program's English texts, the definitions file in
/// C:\Program Files\Corvenna, and the program's page table. The services object outlives it.
class TPageMachine
{
public:
    explicit TPageMachine(TCvnServices& services, const QString& source = TMachine::DemoMachineFolder())
        : m_services(&services)
    {
        RegisterPages(services.Pages());
        EXPECT_TRUE(m_dir.isValid());
        m_path = m_dir.path() + QStringLiteral("/machine");
        std::error_code ec;
        std::filesystem::copy(source.toStdString(), m_path.toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              ec);
        EXPECT_FALSE(ec) << ec.message();
        const QString prog = m_path + QStringLiteral("/drive_c/Program Files/Corvenna");
        QDir().mkpath(prog);
        QDir().mkpath(m_path + QStringLiteral("/drive_c/users/user/AppData/Local/Temp"));
        const QString src = qEnvironmentVariable("CVN_SOURCE_DIR");
        QFile::copy(src + QStringLiteral("/data/excluded.def"), prog + QStringLiteral("/excluded.def"));
        QFile::copy(src + QStringLiteral("/data/english.lan"), prog + QStringLiteral("/english.lan"));
        TMachine::Open(m_path);
        InitOSInfo();
        ResetMachineEnvironment();
        InitFilePathCheck();
        FillEnvVarTable();
        ClearUserHives();
        InitShellGlobals(services);
        services.Shell().wsExeDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
        services.Settings().MainSettings = OpenSettingsFileW(services.Settings().wsIniFile);
        services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
        services.Language().Lang = std::make_unique<TLang>(QStringLiteral("Corvenna"));
        EXPECT_TRUE(services.Language().Lang->LoadFromFile(QStringLiteral("C:\\Program Files\\Corvenna\\english.lan")));
        RF_SetLang(services, services.Language().Lang.get());
        RF_ResetSettings(services);
        RF_Settings(services).CreateFullBackup = false; // the scan tests run without the backup before a scan
        procmain_LoadIcons(services);
        services.Shell().bAutoScan = false;
        services.Shell().bTerminate = false;
    }
    ~TPageMachine()
    {
        TCvnServices& services = *m_services;
        RF_SetLang(services, nullptr);
        services.Language().Lang.reset();
        services.Settings().ExclSettings.reset();
        services.Settings().MainSettings.reset();
        ClearUserHives();
        TMachine::Close();
    }
    TPageMachine(const TPageMachine&) = delete;
    TPageMachine& operator=(const TPageMachine&) = delete;
    QString Path() const { return m_path; }
    /// The services object the machine's pages work with.
    TCvnServices& Services() const { return *m_services; }

private:
    TCvnServices* m_services;
    QTemporaryDir m_dir;
    QString m_path;
};

/// The fixture of the page tests: a services object of its own (`services`), a copy of the demo
/// machine opened with it, and every question answered headless (recorded). The services object is
/// made first and freed last.
class TPageMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    /// Where the review pictures go.
    static QString ShotPath(const QString& name)
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("corvenna-page-shots"));
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }

    /// A folder of drive C: whose path on the host takes exactly `Bytes` bytes: names of 200 "a" and a
    /// shorter last one.
    static QString FolderOfHostBytes(qsizetype Bytes)
    {
        QString root = WinPathToHostPath(QStringLiteral("C:\\"));
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        qsizetype left = Bytes - QFile::encodeName(root).size();
        QString folder = QStringLiteral("C:");
        while (left > 0) {
            // Each name with the separator before it; a name of 200 that would leave one byte (a separator
            // with no name) is made shorter.
            const qsizetype take = left - 1 > 200 ? (left - 1 - 200 < 2 ? 197 : 200) : left - 1;
            folder += QLatin1Char('\\') + QString(take, QLatin1Char('a'));
            left -= 1 + take;
        }
        return folder;
    }

    /// The undo field of step 3 with very long folders, the page's checked entries ready to be fixed:
    /// a folder one byte too long for the undo file's name is refused with the reason in a message that
    /// keeps its limit, and nothing is made; a folder that is there and leaves the name just room enough
    /// is taken (the question about the existing file comes, and Cancel stops); a folder of 19 names of
    /// 200 characters is made and takes the undo file. `Confirm` answers what the page asks before its
    /// fix runs.
    void ExpectLongUndoFoldersTaken(TCVN_RegFix& Page, const std::function<void()>& Confirm)
    {
        const QString name = QStringLiteral("u.reg");
        const qsizetype room = 1 + name.size();
        const QString undoFolder = RF_Settings(services).UndoPath;
        // The host path of a path on drive C: (the platform resolves only what is there).
        QString root = WinPathToHostPath(QStringLiteral("C:\\"));
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        ASSERT_FALSE(root.isEmpty());
        const auto hostOf = [&](const QString& path) { return root + QString(path.mid(2)).replace(u'\\', u'/'); };

        // One byte too long: refused, with the reason, the folder named shortened, nothing made.
        const QString tooLong = FolderOfHostBytes(kHostPathLimit - room);
        Page.EditUndoFile->setText(tooLong + QLatin1Char('\\') + name);
        std::size_t asked = m_answers->Requests().size();
        Page.BitBtnNextClick();
        EXPECT_FALSE(Page.bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "one box, no question";
        const QString text = m_answers->Requests()[asked].Text;
        const QString opening = FormatWinW(RF_TextM(services, 16), {ShortenedPathText(tooLong, 48)});
        EXPECT_TRUE(text.startsWith(opening + QStringLiteral(" Nothing was made, as the folder ")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("is too long to hold the undo file"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
        EXPECT_LT(text.size(), 1024) << "the folder is named shortened, never cut";
        EXPECT_FALSE(QFileInfo::exists(hostOf(QStringLiteral("C:\\") + tooLong.mid(3).section(u'\\', 0, 0))))
            << "nothing is made on its way";
        EXPECT_EQ(RF_Settings(services).UndoPath, undoFolder);
        EXPECT_FALSE(Page.bBusy);

        // Just room enough, the folder there: it is taken (the undo file there is asked about).
        const QString nearLimit = FolderOfHostBytes(kHostPathLimit - 1 - room);
        ASSERT_TRUE(QDir().mkpath(hostOf(nearLimit)));
        QFile existing(hostOf(nearLimit + QLatin1Char('\\') + name));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        Page.EditUndoFile->setText(nearLimit + QLatin1Char('\\') + name);
        asked = m_answers->Requests().size();
        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuCancel)));
        Page.BitBtnNextClick();
        EXPECT_FALSE(Page.bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 1);
        EXPECT_TRUE(m_answers->Requests()[asked].Text.startsWith(RF_TextM(services, 22)))
            << m_answers->Requests()[asked].Text.toStdString();
        EXPECT_EQ(IncludeTrailingBackslashW(RF_Settings(services).UndoPath), IncludeTrailingBackslashW(nearLimit))
            << "the folder is taken";

        // The file there is of the other flavour: All puts the lines into a file beside it, whose longer name
        // the folder has no room for. Refused with the reason before anything is written.
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("REGEDIT4\r\n\r\n");
        existing.close();
        Page.EditUndoFile->setText(nearLimit + QLatin1Char('\\') + name);
        asked = m_answers->Requests().size();
        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuAll)));
        Page.BitBtnNextClick();
        EXPECT_FALSE(Page.bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 2);
        EXPECT_TRUE(m_answers->Requests()[asked + 1].Text.contains(QStringLiteral("is too long to hold the undo file")))
            << m_answers->Requests()[asked + 1].Text.toStdString();
        EXPECT_EQ(QDir(hostOf(nearLimit)).entryList(QDir::Files), QStringList{name}) << "nothing is written beside";

        // Nineteen names of 200 characters: made, and the undo file written into it.
        QString deep = QStringLiteral("C:");
        for (int i = 0; i < 19; ++i)
            deep += QLatin1Char('\\') + QString(200, QLatin1Char('a'));
        ASSERT_LT(QFile::encodeName(hostOf(deep)).size(), kHostPathLimit - room)
            << "the machine's folder leaves the test's folder its room";
        Page.EditUndoFile->setText(deep + QLatin1Char('\\') + name);
        asked = m_answers->Requests().size();
        if (Confirm)
            Confirm();
        Page.BitBtnNextClick();
        const QString refusalHead = RF_TextM(services, 16).section(QStringLiteral("%s"), 0, 0);
        for (std::size_t i = asked; i < m_answers->Requests().size(); ++i)
            EXPECT_FALSE(m_answers->Requests()[i].Text.startsWith(refusalHead))
                << m_answers->Requests()[i].Text.toStdString();
        EXPECT_TRUE(Page.bFixDone);
        EXPECT_TRUE(QFileInfo(hostOf(deep + QLatin1Char('\\') + name)).size() > 0) << "the undo file is written";
        EXPECT_EQ(IncludeTrailingBackslashW(RF_Settings(services).UndoPath), IncludeTrailingBackslashW(deep));
    }

    /// The undo field of step 3 with a folder named from a current folder, the page's checked entries ready
    /// to be fixed: "C:new\u.reg" is the whole path it names, "C:\new\u.reg". The fix writes the undo file
    /// there, the field shows that path, and the undo folder kept, in memory and in the settings file, is
    /// "C:\new\", never the text as typed. `Confirm` answers what the page asks before its fix runs.
    void ExpectDriveRelativeUndoFolderTakenWhole(TCVN_RegFix& Page, const std::function<void()>& Confirm)
    {
        ASSERT_FALSE(QFileInfo::exists(m_machine->Path() + QStringLiteral("/drive_c/new")));
        Page.EditUndoFile->setText(QStringLiteral("C:new\\u.reg"));
        if (Confirm)
            Confirm();
        Page.BitBtnNextClick();
        ASSERT_TRUE(Page.bFixDone);
        EXPECT_GT(QFileInfo(m_machine->Path() + QStringLiteral("/drive_c/new/u.reg")).size(), 0);
        EXPECT_EQ(Page.EditUndoFile->text(), QStringLiteral("C:\\new\\u.reg"));
        EXPECT_EQ(RF_Settings(services).UndoPath, QStringLiteral("C:\\new\\"));
        Page.OnFrameClose(); // the page's end keeps its settings
        const auto stored = OpenSettingsFileW(services.Settings().wsIniFile);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QString()),
                  QStringLiteral("C:\\new\\"));
    }

    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

/// A created and shown page of the given size, working with the given services object.
inline std::unique_ptr<TCVN_RegFix> MakePage(TCvnServices& services, int width = 900, int height = 640)
{
    auto page = std::make_unique<TCVN_RegFix>(services);
    page->resize(width, height);
    page->CreateFrame(page.get());
    page->show();
    page->ShowFrame(page.get());
    QApplication::processEvents();
    return page;
}

/// Checks every offered category and scans through the page (Next on step 1) to its end.
inline bool ScanAll(TCVN_RegFix& page)
{
    page.ChBoxSelAll->setChecked(true);
    page.ChBoxSelAllChange();
    page.BitBtnNextClick();
    return PumpUntil([&] { return !page.bBusy && !page.bScanRegRunning && !page.bScanDirsRunning; });
}

} // namespace cvn::test
