#pragma once
// The scan-and-fix page's tests: a copy of the demo machine (or a small one) opened with the
// shell's globals, the program's language and definitions file, and a page on it.

#include "support/uPagesTestKit.h"

#include "app/uAppRoot.h"
#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "shell/uProcAgent.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace cvn::test {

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

/// Copies a machine folder (the demo machine by default) and opens it with a services object of
/// its own, installed while it lives: settings files, the program's English texts, the definitions
/// file in C:\Program Files\Corvenna, and the program's page table.
class TPageMachine
{
public:
    explicit TPageMachine(const QString& source = TMachine::DemoMachineFolder())
        : m_services(std::make_unique<TCvnServices>()), m_scope(std::make_unique<TServicesScope>(*m_services))
    {
        RegisterPages(m_services->Pages());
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
        RF_SetLang(services, nullptr);
        services.Language().Lang.reset();
        services.Settings().ExclSettings.reset();
        services.Settings().MainSettings.reset();
        ClearUserHives();
        TMachine::Close();
    }
    QString Path() const { return m_path; }
    /// The services object the machine's pages work with.
    TCvnServices& Services() const { return *m_services; }

private:
    std::unique_ptr<TCvnServices> m_services;
    std::unique_ptr<TServicesScope> m_scope;
    QTemporaryDir m_dir;
    QString m_path;
};

/// A created and shown page of the given size, working with the installed services object.
inline std::unique_ptr<TCVN_RegFix> MakePage(int width = 900, int height = 640)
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
