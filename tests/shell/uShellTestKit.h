#pragma once
// What the shell's tests share: a temporary machine with the shell's globals reset, pages that
// record what the dispatcher asks of them, and a wait that pumps events.

#include "app/uAppRoot.h"
#include "foundation/uMsgBox.h"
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
    explicit TRecPage(TPageType page) : m_page(page) {}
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

    bool CanClose = true;
    static inline std::function<void(TRecPage&)> OnCreate;
    static inline bool NextCanClose = true;

private:
    void Log(const QString& what) { PageLog() << QString::fromLatin1(PageTraceName(m_page)) + QLatin1Char(':') + what; }
    TPageType m_page;
};

/// The shell's services of the installed object, made as the program's start-up makes them (the
/// same step functions, in the same order) and freed in reverse order at the end.
class TShellServicesMade
{
public:
    TShellServicesMade() { procagent_Init(services, nullptr); }
    ~TShellServicesMade() { procagent_Destroy(services); }
    TShellServicesMade(const TShellServicesMade&) = delete;
    TShellServicesMade& operator=(const TShellServicesMade&) = delete;
};

/// A main window handed the installed services object, whose services are made for it before it
/// and freed after it.
class TTestMainWindow : private TShellServicesMade, public TCVN_main
{
public:
    TTestMainWindow() : TCVN_main(services) {}
};

/// The main window as a check builds it: on the installed services object, made for it.
inline std::unique_ptr<TCVN_main> MakeMainWindow()
{
    return std::make_unique<TTestMainWindow>();
}

/// A temporary machine opened as the current one, the shell's flags reset, recording pages for
/// every page type and every question answered headless (recorded).
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test has a services object of its own, with the program's page table.
        m_services = std::make_unique<TCvnServices>();
        m_scope = std::make_unique<TServicesScope>(*m_services);
        RegisterPages(m_services->Pages());
        m_machine = std::make_unique<TTempMachine>();
        // The program folder lies outside the machine (Z: is the host root); the Temp folder must
        // be writable or the shell refuses to start.
        m_machine->Drive('z', QStringLiteral("/")).Folder(QStringLiteral("users/user/AppData/Local/Temp")).Open();
        InitShellGlobals(services);
        services.Shell().bUninstallRun = services.Shell().bAutoScan = services.Shell().bTranslateMode = services.Shell().bDebugLog =
            false;
        services.Shell().bStartAborted = services.Shell().bTerminate = services.Shell().bRebootPending =
            services.Shell().bRestartAfterUpdate = false;
        PageLog().clear();
        TRecPage::OnCreate = nullptr;
        TRecPage::NextCanClose = true;
        SetPageFactory(services, [](TPageType p) {
            auto* page = new TRecPage(p);
            page->CanClose = TRecPage::NextCanClose;
            return page;
        });
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        // No test reaches outside the machine: the automatic update check finds no connection
        // unless a test says otherwise (and then names its own loopback server).
        ProcAgentContext(services) = TProcAgentContext{};
        ProcAgentContext(services).ConnectedState = [] { return std::uint8_t(0x01); };
    }
    /// The page table builds the real home page and a recording page for every other page type
    /// (the rest of each row stays the program's).
    static void UseRecordingPagesBesideTheHomePage()
    {
        SetPageFactory(services, {});
        for (int i = 0; i < kPageTypeCount; ++i) {
            const auto page = TPageType(i);
            if (page != TPageType::ptHome)
                services.Pages().SetMaker(page, [page](TCvnServices&) { return new TRecPage(page); });
        }
    }
    void TearDown() override
    {
        services.Shell().Hooks.ShellStepHook = nullptr;
        ProcAgentContext(services) = TProcAgentContext{};
        SetPageFactory(services, {});
        TRecPage::OnCreate = nullptr;
        m_answers.reset();
        TMachine::Close();
        m_machine.reset();
        m_scope.reset();
        m_services.reset();
    }
    TScopedMsgBoxAnswers& Answers() { return *m_answers; }
    TTempMachine& Machine() { return *m_machine; }

private:
    std::unique_ptr<TCvnServices> m_services;
    std::unique_ptr<TServicesScope> m_scope;
    std::unique_ptr<TTempMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

} // namespace cvn::test
