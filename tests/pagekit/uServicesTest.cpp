#include "pagekit/uServices.h"

#include "pagekit/uPageFrame.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(ServicesScopeTest, ScopesNestAndGiveTheOneBeforeBack)
{
    TCvnServices outer;
    TCvnServices inner;
    TCvnServices& before = Svc();
    {
        const TServicesScope a(outer);
        EXPECT_EQ(&Svc(), &outer);
        {
            const TServicesScope b(inner);
            EXPECT_EQ(&Svc(), &inner);
            // A page built without an object of its own follows the installed one.
            TPageFrame plain;
            EXPECT_EQ(&plain.Services(), &inner);
            TPageFrame given(outer);
            EXPECT_EQ(&given.Services(), &outer);
        }
        EXPECT_EQ(&Svc(), &outer);
    }
    EXPECT_EQ(&Svc(), &before);
}

TEST(ServicesScopeTest, HelpAndTextsUseTheInstalledObject)
{
    TCvnServices services;
    const TServicesScope installed(services);
    services.wsHelpFile.clear();
    EXPECT_TRUE(procagent_ShowHelp(77, 1, 0));
    EXPECT_EQ(procagent_LastHelpTopic(), 77u);
    EXPECT_TRUE(procagent_ShowHelp(77, 1, 12));
    EXPECT_EQ(services.LastHelpTopic, 12u);
    EXPECT_EQ(LangI(1), QStringLiteral("Error in language file")) << "no language object: the error text";
}

} // namespace
} // namespace cvn::test
