/*
 * Tests that each services object keeps its own page state. Pages, help topics, settings, colours,
 * dpi sizes, the data module and the running-pass count stay with the object they were made with
 * or given. Two objects are set up side by side, and each is checked to see none of the other's
 * changes. A last test ties the fixed program title to the project's major and minor version
 * numbers.
 */
#include "pagekit/uServices.h"

#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(ServicesTest, APageWorksWithTheObjectItIsGiven)
{
    TCvnServices outer;
    TCvnServices inner;
    TPageFrame first(inner);
    EXPECT_EQ(&first.Services(), &inner);
    TPageFrame second(outer);
    EXPECT_EQ(&second.Services(), &outer);
    EXPECT_EQ(&first.Services(), &inner) << "a later page changes nothing of an earlier one";
}

TEST(ServicesTest, HelpAndTextsUseTheGivenObject)
{
    TCvnServices services;
    TCvnServices other;
    // Even with no help file, ShowHelp reports success and records the topic.
    services.Shell().wsHelpFile.clear();
    EXPECT_TRUE(procagent_ShowHelp(services, 77, 1, 0));
    EXPECT_EQ(procagent_LastHelpTopic(services), 77u);
    // A non-zero last argument is recorded in place of the topic: 12, not 77.
    EXPECT_TRUE(procagent_ShowHelp(services, 77, 1, 12));
    EXPECT_EQ(services.Shell().LastHelpTopic, 12u);
    EXPECT_EQ(procagent_LastHelpTopic(other), 0u) << "another object keeps its own topic";
    EXPECT_EQ(LangI(services, 1), QStringLiteral("Error in language file")) << "no language object: the error text";
}

TEST(ServicesTest, WhatThePagesKeepBelongsToItsObject)
{
    TCvnServices first;
    TCvnServices second;
    RF_Settings(first).UndoPath = QStringLiteral("C:\\first\\");
    RF_Colors(first)[0].Color = 0xABCDEF;
    first.Shell().iDpi = 144;
    // At 144 dpi the 16-pixel size becomes 16 * 144 / 96 = 24, as checked at the end.
    procmain_SetDpiSizes(first);
    first.Correction().iTextHeight = 30;
    first.Correction().OnEntryLineDrawn = [](std::int32_t) {};
    TDM_cvn dataModule(first);
    // The pass counts itself in the first object while it lives, giving the 1 checked below.
    auto pass = std::make_unique<TShellPass>(first);
    EXPECT_EQ(DM_cvn(first), &dataModule);
    EXPECT_EQ(procmain_PassesRunning(first), 1);
    {
        // Another object starts from the defaults and sees nothing of the first one.
        EXPECT_TRUE(RF_Settings(second).UndoPath.isEmpty());
        EXPECT_NE(RF_Colors(second)[0].Color, 0xABCDEFu);
        EXPECT_EQ(RF_Colors(second)[0].Slot, 1);
        EXPECT_EQ(iDpi(second), 96u);
        EXPECT_EQ(iDpiSize16(second), 16);
        EXPECT_EQ(iTextHeight(second), 17);
        EXPECT_FALSE(bool(OnEntryLineDrawn(second)));
        EXPECT_EQ(DM_cvn(second), nullptr);
        EXPECT_EQ(procmain_PassesRunning(second), 0);
        // A pass is counted off the object it was counted in.
        pass.reset();
        EXPECT_EQ(procmain_PassesRunning(first), 0);
        EXPECT_EQ(procmain_PassesRunning(second), 0);
        {
            const TShellPass inner(second);
            EXPECT_EQ(procmain_PassesRunning(second), 1);
            EXPECT_EQ(procmain_PassesRunning(first), 0);
        }
        EXPECT_EQ(procmain_PassesRunning(second), 0);
    }
    EXPECT_EQ(first.Shell().iPassesRunning.load(), 0);
    EXPECT_EQ(RF_Settings(first).UndoPath, QStringLiteral("C:\\first\\"));
    EXPECT_EQ(RF_Colors(first)[0].Color, 0xABCDEFu);
    EXPECT_EQ(iDpiSize16(first), 24);
    EXPECT_EQ(iTextHeight(first), 30);
    EXPECT_TRUE(bool(OnEntryLineDrawn(first)));
    EXPECT_EQ(DM_cvn(first), &dataModule);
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
