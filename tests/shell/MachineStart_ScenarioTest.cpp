// The main window's first moments on machines whose hives did not all load: a broken hive is
// named with its line through the message service, and the Windows version, which such a registry
// cannot tell, is not questioned.

#include "shell/ucvn_main.h"

#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "platform/uRegistryStore.h"
#include "shell/uShellTestKit.h"
#include "support/uTestFiles.h"

#include <QFile>
#include <QRegularExpression>

namespace cvn::test {
namespace {

class MachineStartTest : public ShellTest
{
protected:
    /// Opens `m` as the current machine, with the OS facts it gives, and runs the window to its
    /// first idle moment; the texts of every box shown.
    QStringList StartOn(TTempMachine& m, TWinVersionId version)
    {
        m.Open();
        InitOSInfo();
        InitShellGlobals(services);
        WinVersionId = version;
        const std::size_t before = Answers().Requests().size();
        auto main = MakeMainWindow(services);
        main->show();
        EXPECT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
        QStringList texts;
        for (std::size_t i = before; i < Answers().Requests().size(); ++i)
            texts << Answers().Requests()[i].Text;
        // The language texts while the window has them.
        NotSupported = LangM(services, 135);
        Unreadable = LangM(services, 1502);
        main.reset();
        return texts;
    }
    QString NotSupported;
    QString Unreadable;
};

TEST_F(MachineStartTest, ABrokenHiveIsNamedAndNoVersionQuestionIsAsked)
{
    struct TCase
    {
        const char* name;
        bool withVersion;      // system.reg names Windows 10
        TWinVersionId version; // the release the program takes the machine for
        const char* broken;    // the file made unreadable; null: none
        bool removeSystem;     // no system.reg at all
        bool loadMessage;      // the window names file and line
        bool versionAsked;     // "This version of Windows is not supported"
    };
    using enum TWinVersionId;
    const TCase cases[] = {
        {"Windows 10", true, wv10, nullptr, false, false, false},
        {"Windows ME", true, wvME, nullptr, false, false, true}, // the question itself still works
        {"broken system.reg", true, wvUnknown, "system.reg", false, true, false},
        {"broken user.reg", true, wvUnknown, "user.reg", false, true, false},
        {"no system.reg", false, wvUnknown, "system.reg", true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempMachine m;
        m.Drive('z', QStringLiteral("/")).Folder(QStringLiteral("users/user/AppData/Local/Temp"));
        if (c.withVersion) {
            m.System(QString::fromLatin1(kWindows10System));
        }
        m.User(QStringLiteral("[Software\\\\App] 1700000000\n"));
        m.WriteHives();
        if (c.broken && !c.removeSystem) {
            const QString path = m.HostPath(QString::fromLatin1(c.broken));
            WriteAll(path, ReadAll(path) + "[Software\\\\Broken 1700000000\n");
        }
        if (c.removeSystem) {
            ASSERT_TRUE(QFile::remove(m.HostPath(QStringLiteral("system.reg"))));
        }
        const QStringList texts = StartOn(m, c.version);
        EXPECT_EQ(texts.filter(NotSupported).size(), c.versionAsked ? 1 : 0) << texts.join(u'|').toStdString();
        const QStringList named = texts.filter(QString::fromLatin1(c.broken ? c.broken : "-") + QLatin1Char(':'));
        EXPECT_EQ(named.size(), c.loadMessage ? 1 : 0) << texts.join(u'|').toStdString();
        if (c.loadMessage) {
            EXPECT_TRUE(named.front().startsWith(Unreadable.section(QStringLiteral("%s"), 0, 0)))
                << named.front().toStdString();
            if (!c.removeSystem) {
                EXPECT_TRUE(named.front().contains(QRegularExpression(QStringLiteral("\\.reg:\\d+: "))));
            }
        }
        TMachine::Close();
    }
    InitOSInfo();
}

} // namespace
} // namespace cvn::test
