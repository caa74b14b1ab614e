#pragma once
// What the shell's tests share: a temporary machine with the shell's globals reset, pages that
// record what the dispatcher asks of them, and a wait that pumps events.

#include "app/uAppRoot.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"
#include "platform/uMachine.h"
#include "shell/uProcAgent.h"
#include "shell/uShellState.h"
#include "shell/ucvn_main.h"
#include "support/uTempMachine.h"
#include "support/uTestGui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cvn::test {

/// Lets the posted events run.
inline void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents();
}

/// What the recording pages did, in order: "<page>:<what>".
inline QStringList& PageLog()
{
    static QStringList log;
    return log;
}

/// A page that records the protocol's calls.
class TRecPage : public TPageFrame
{
public:
    TRecPage(TCvnServices& services, TPageType page) : TPageFrame(services), m_page(page) {}
    ~TRecPage() override { Log(QStringLiteral("Destroy")); }
    void CreateFrame(QObject*) override
    {
        Log(QStringLiteral("Create"));
        if (OnCreate)
            OnCreate(*this);
    }
    void ShowFrame(QObject*) override { Log(QStringLiteral("Show")); }
    bool GetCanClose() override
    {
        Log(QStringLiteral("CloseQuery"));
        return CanClose;
    }
    void OnAfterBackupBeforeScan() override { Log(QStringLiteral("AfterBackup")); }
    void SetRegItemsHeight() override { Log(QStringLiteral("ItemsHeight")); }

    bool CanClose = true;
    static inline std::function<void(TRecPage&)> OnCreate;
    static inline bool NextCanClose = true;

private:
    void Log(const QString& what)
    {
        PageLog() << QString::fromLatin1(Services().Pages().TraceName(m_page)) + QLatin1Char(':') + what;
    }
    TPageType m_page;
};

/// Puts a recording page into the services' page table for every page type (the rest of each row
/// stays as it is); each page takes `TRecPage::NextCanClose` as its can-close flag.
inline void UseRecordingPages(TCvnServices& services)
{
    for (int i = 0; i < kPageTypeCount; ++i) {
        const auto type = TPageType(i);
        services.Pages().SetMaker(type, [type](TCvnServices& pageServices) -> TPageFrame* {
            auto* page = new TRecPage(pageServices, type);
            page->CanClose = TRecPage::NextCanClose;
            return page;
        });
    }
}

/// The shell's services of a services object, made as the program's start-up makes them (the same
/// step functions, in the same order) and freed in reverse order at the end.
class TShellServicesMade
{
public:
    explicit TShellServicesMade(TCvnServices& services) : m_made(&services) { procagent_Init(services, nullptr); }
    ~TShellServicesMade() { procagent_Destroy(*m_made); }
    TShellServicesMade(const TShellServicesMade&) = delete;
    TShellServicesMade& operator=(const TShellServicesMade&) = delete;

private:
    TCvnServices* m_made;
};

/// A main window handed a services object, whose services are made for it before it and freed
/// after it.
class TTestMainWindow : private TShellServicesMade, public TCVN_main
{
public:
    explicit TTestMainWindow(TCvnServices& services) : TShellServicesMade(services), TCVN_main(services) {}
};

/// The main window as a check builds it: on the check's services object, made for it.
inline std::unique_ptr<TCVN_main> MakeMainWindow(TCvnServices& services)
{
    return std::make_unique<TTestMainWindow>(services);
}

/// A temporary machine opened as the current one, the shell's flags reset, recording pages for
/// every page type and every question answered headless (recorded). Each test has a services
/// object of its own (`services`), with the program's page table, which it hands to what it builds.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterPages(services.Pages());
        m_machine = std::make_unique<TTempMachine>();
        // The program folder lies outside the machine (Z: is the host root); the Temp folder must
        // be writable or the shell refuses to start.
        m_machine->Drive('z', QStringLiteral("/")).Folder(QStringLiteral("users/user/AppData/Local/Temp")).Open();
        InitShellGlobals(services);
        services.Shell().bUninstallRun = services.Shell().bAutoScan = services.Shell().bTranslateMode =
            services.Shell().bDebugLog = false;
        services.Shell().bStartAborted = services.Shell().bTerminate = services.Shell().bRebootPending =
            services.Shell().bRestartAfterUpdate = false;
        PageLog().clear();
        TRecPage::OnCreate = nullptr;
        TRecPage::NextCanClose = true;
        UseRecordingPages(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        // No test reaches outside the machine: the automatic update check finds no connection
        // unless a test says otherwise (and then names its own loopback server).
        ProcAgentContext(services) = TProcAgentContext{};
        ProcAgentContext(services).ConnectedState = [] { return std::uint8_t(0x01); };
    }
    /// The page table builds the real home page and a recording page for every other page type
    /// (the rest of each row stays the program's).
    void UseRecordingPagesBesideTheHomePage()
    {
        RegisterPages(services.Pages());
        for (int i = 0; i < kPageTypeCount; ++i) {
            const auto page = TPageType(i);
            if (page != TPageType::ptHome)
                services.Pages().SetMaker(
                    page, [page](TCvnServices& pageServices) { return new TRecPage(pageServices, page); });
        }
    }
    void TearDown() override
    {
        services.Shell().Hooks.ShellStepHook = nullptr;
        ProcAgentContext(services) = TProcAgentContext{};
        TRecPage::OnCreate = nullptr;
        m_answers.reset();
        TMachine::Close();
        m_machine.reset();
    }
    TScopedMsgBoxAnswers& Answers() { return *m_answers; }
    TTempMachine& Machine() { return *m_machine; }

    /// The test's services object: made before everything else of the test and freed after it.
    TCvnServices services;

private:
    std::unique_ptr<TTempMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

/// A shell test with what the settings dialog needs: the shell's services made with an owner
/// window, which stands as the main window, and the exclusions settings open.
class SettingsDialogTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_owner = std::make_unique<QWidget>();
        procagent_Init(services, m_owner.get());
        services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
        services.Shell().hMainWnd = m_owner.get();
    }
    void TearDown() override
    {
        services.Shell().Hooks.ExcludedDialogHook = nullptr;
        services.Settings().ExclSettings.reset();
        procagent_Destroy(services);
        services.Shell().hMainWnd = nullptr;
        m_owner.reset();
        ShellTest::TearDown();
    }
    std::unique_ptr<QWidget> m_owner;
};

} // namespace cvn::test
