#include "pagekit/uServices.h"

#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(ServicesScopeTest, ScopesNestAndGiveTheOneBeforeBack)
{
    TCvnServices outer;
    TCvnServices inner;
    TCvnServices& before = services;
    {
        const TServicesScope a(outer);
        EXPECT_EQ(&services, &outer);
        {
            const TServicesScope b(inner);
            EXPECT_EQ(&services, &inner);
            // A page built without an object of its own follows the installed one.
            TPageFrame plain;
            EXPECT_EQ(&plain.Services(), &inner);
            TPageFrame given(outer);
            EXPECT_EQ(&given.Services(), &outer);
        }
        EXPECT_EQ(&services, &outer);
    }
    EXPECT_EQ(&services, &before);
}

TEST(ServicesScopeTest, HelpAndTextsUseTheInstalledObject)
{
    TCvnServices services;
    const TServicesScope installed(services);
    services.Shell().wsHelpFile.clear();
    EXPECT_TRUE(procagent_ShowHelp(services, 77, 1, 0));
    EXPECT_EQ(procagent_LastHelpTopic(services), 77u);
    EXPECT_TRUE(procagent_ShowHelp(services, 77, 1, 12));
    EXPECT_EQ(services.Shell().LastHelpTopic, 12u);
    EXPECT_EQ(LangI(services, 1), QStringLiteral("Error in language file")) << "no language object: the error text";
}

TEST(ServicesScopeTest, WhatThePagesKeepBelongsToTheInstalledObject)
{
    TCvnServices first;
    TCvnServices second;
    const TServicesScope a(first);
    RF_Settings(services).UndoPath = QStringLiteral("C:\\first\\");
    RF_Colors(services)[0].Color = 0xABCDEF;
    services.Shell().iDpi = 144;
    procmain_SetDpiSizes(services);
    services.Correction().iTextHeight = 30;
    services.Correction().OnEntryLineDrawn = [](std::int32_t) {};
    TDM_cvn dataModule;
    auto pass = std::make_unique<TShellPass>();
    EXPECT_EQ(DM_cvn(services), &dataModule);
    EXPECT_EQ(procmain_PassesRunning(services), 1);
    {
        const TServicesScope b(second);
        // A swapped-in object starts from the defaults and sees nothing of the other one.
        EXPECT_TRUE(RF_Settings(services).UndoPath.isEmpty());
        EXPECT_NE(RF_Colors(services)[0].Color, 0xABCDEFu);
        EXPECT_EQ(RF_Colors(services)[0].Slot, 1);
        EXPECT_EQ(iDpi(services), 96u);
        EXPECT_EQ(iDpiSize16(services), 16);
        EXPECT_EQ(iTextHeight(services), 17);
        EXPECT_FALSE(bool(OnEntryLineDrawn()));
        EXPECT_EQ(DM_cvn(services), nullptr);
        EXPECT_EQ(procmain_PassesRunning(services), 0);
        // A pass is counted off the object it was counted in, whatever is installed at its end.
        pass.reset();
        EXPECT_EQ(procmain_PassesRunning(services), 0);
        {
            const TShellPass inner;
            EXPECT_EQ(procmain_PassesRunning(services), 1);
        }
        EXPECT_EQ(procmain_PassesRunning(services), 0);
    }
    EXPECT_EQ(first.Shell().iPassesRunning.load(), 0);
    EXPECT_EQ(RF_Settings(services).UndoPath, QStringLiteral("C:\\first\\"));
    EXPECT_EQ(RF_Colors(services)[0].Color, 0xABCDEFu);
    EXPECT_EQ(iDpiSize16(services), 24);
    EXPECT_EQ(iTextHeight(services), 30);
    EXPECT_TRUE(bool(OnEntryLineDrawn()));
    EXPECT_EQ(DM_cvn(services), &dataModule);
}

TEST(ProgramTitleTest, IsTheProductWithTheProjectsMajorAndMinorVersion)
{
    const QString title = QString::fromUtf16(kProgTitleFixed);
    EXPECT_EQ(title, QStringLiteral("Corvenna 11.3"));
    EXPECT_EQ(title, QStringLiteral("Corvenna %1.%2").arg(CVN_VERSION_MAJOR).arg(CVN_VERSION_MINOR))
        << "the title and the version numbers come from one version";
}

} // namespace
} // namespace cvn::test
