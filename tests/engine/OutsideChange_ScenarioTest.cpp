// Another process (Wine, a second copy of the program) writes a hive file while the engine's machine is
// open: the next scan works on what is on disk, not on the copy read at the start.

#include "uRegFixClassTestSupport.h"

#include "support/uTestFiles.h"

#include <QFile>

#include <cstdio>

using namespace cvn;
using namespace cvn::test;

TEST(OutsideChange, TheNextScanSeesWhatAnotherProcessWrote)
{
    TEngineMachine t;
    t.Open();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    const QStringList before = t.Lines();
    ASSERT_FALSE(before.filter(QStringLiteral("Software\\Tool\tRecent")).isEmpty()) << before.join(u'\n').toStdString();
    ASSERT_TRUE(before.filter(QStringLiteral("Software\\Tool\tOther")).isEmpty());
    // A new file renamed over user.reg, as Wine saves it.
    const QString path = t.m.HostPath(QStringLiteral("user.reg"));
    WriteAll(path + QStringLiteral(".new"),
             ReadAll(path).replace("\"Recent\"=", "\"Other\"=\"C:\\\\Docs\\\\other-gone.txt\"\n\"Recent\"="));
    ASSERT_EQ(
        std::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()),
        0);
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    const QStringList after = t.Lines();
    EXPECT_EQ(after.filter(QStringLiteral("Software\\Tool\tOther")).size(), 1) << after.join(u'\n').toStdString();
    EXPECT_EQ(after.size(), before.size() + 1);
}
