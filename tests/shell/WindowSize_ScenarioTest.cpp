// The main window's size across starts and page visits: stored as it was, never grown by the
// program itself, and never below the size at which every page is usable.

#include "foundation/uNTRegIniW_Storage.h"
#include "shell/uShellTestKit.h"
#include "shell/ucvn.h"

namespace cvn::test {
namespace {

using enum TPageType;

QSize StoredSize(TCvnServices& services)
{
    TNTSettingsStorageW ini(services.Settings().wsIniFile, TStorageKind::skIniFile);
    return {ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FormWidth"), 0),
            ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FormHeight"), 0)};
}

void StoreSize(TCvnServices& services, QSize size)
{
    auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormWidth"), size.width());
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("FormHeight"), size.height());
    ini->UpdateFile();
}

/// One start of the program: the home page, a visit to another page and back, then the close.
/// Returns the size the window had while it was shown.
QSize OneStart(TCvnServices& services)
{
    auto main = MakeMainWindow(services);
    main->show();
    EXPECT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    const QSize shown = main->size();
    main->ShowChildForm(ptRegCompare);
    main->ShowChildForm(ptHome);
    Pump();
    EXPECT_EQ(main->size(), shown) << "a return to the home page keeps the size";
    EXPECT_TRUE(main->close());
    return shown;
}

class WindowSizeTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        UseRecordingPagesBesideTheHomePage();
        // The tiles without their summaries: their width would depend on the test's folders.
        auto ini = OpenSettingsFileW(services.Settings().wsIniFile);
        ini->WriteBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), false);
        ini->UpdateFile();
    }
};

TEST_F(WindowSizeTest, FiveStartsKeepTheStoredSize)
{
    struct TCase
    {
        const char* Name;
        QSize Stored; ///< empty: the first start
    };
    const TCase cases[] = {{"first start", {}}, {"a size the user chose", {760, 540}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Stored.isEmpty())
            StoreSize(services, c.Stored);
        const QSize first = OneStart(services);
        if (!c.Stored.isEmpty()) {
            EXPECT_EQ(first, c.Stored);
        }
        EXPECT_EQ(StoredSize(services), first);
        for (int run = 2; run <= 5; ++run) {
            EXPECT_EQ(OneStart(services), first) << "start " << run;
            EXPECT_EQ(StoredSize(services), first) << "start " << run;
        }
    }
}

TEST_F(WindowSizeTest, ATooSmallSizeGrowsToTheUsableMinimumOnceAndStaysThere)
{
    StoreSize(services, {200, 120});
    const QSize first = OneStart(services);
    const QSize floor = TCVN_main::MinimumClientSize();
    EXPECT_GE(first.width(), floor.width());
    EXPECT_GE(first.height(), floor.height());
    for (int run = 2; run <= 3; ++run)
        EXPECT_EQ(OneStart(services), first) << "start " << run;
}

} // namespace
} // namespace cvn::test
