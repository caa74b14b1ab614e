#include "foundation/uShellLinks.h"

#include "foundation/Fileman.h"
#include "support/uTempMachine.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

TEST(ShellLinksTest, CreateThenReadBack)
{
    TTempMachine m;
    m.File(QStringLiteral("Program Files/Corvenna/Corvenna.exe"), "MZ").Folder(QStringLiteral("menu")).Open();
    QString link;
    CreateShellLinkW(link, QStringLiteral("C:\\Program Files\\Corvenna\\Corvenna.exe"),
                     QStringLiteral("C:\\Program Files\\Corvenna"), QStringLiteral("/autoscan \"x y\""),
                     QStringLiteral("Registry maintenance"), QStringLiteral("C:\\menu"),
                     QStringLiteral("Corvenna.lnk"));
    EXPECT_EQ(link, QStringLiteral("C:\\menu\\Corvenna.lnk"));
    TShellLinkInfoW info;
    ReadShellLinkW(link, info);
    EXPECT_EQ(info.wsPath, QStringLiteral("C:\\Program Files\\Corvenna\\Corvenna.exe"));
    EXPECT_EQ(info.wsWorkingDirectory, QStringLiteral("C:\\Program Files\\Corvenna"));
    EXPECT_EQ(info.wsArguments, QStringLiteral("/autoscan \"x y\""));
    EXPECT_EQ(info.wsDescription, QStringLiteral("Registry maintenance"));
    EXPECT_EQ(info.iShowCmd, 1);
    EXPECT_TRUE(info.wsIconLocation.isEmpty());

    // The shell's layout: header, class id, link info with the local base path.
    QByteArray bytes;
    ASSERT_TRUE(LoadAnsiFileW(link, bytes));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData()), 0x4Cu);
    EXPECT_EQ(bytes.mid(4, 16).toHex(), QByteArray("0114020000000000c000000000000046"));
    const quint32 flags = qFromLittleEndian<quint32>(bytes.constData() + 0x14);
    EXPECT_EQ(flags & 0x83u, 0x82u) << "link info and Unicode, no item ids";
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 0x34), 2u) << "the target's size";
    EXPECT_TRUE(bytes.contains("C:\\Program Files\\Corvenna\\Corvenna.exe"));
}

// Every field written comes back the same, also empty ones and texts outside the ANSI code page.
TEST(ShellLinksTest, WriteRewritesEveryField)
{
    TTempMachine m;
    m.Folder(QStringLiteral("links")).Open();
    QString link;
    CreateShellLinkW(link, QStringLiteral("C:\\old.exe"), QString(), QString(), QStringLiteral("old"),
                     QStringLiteral("C:\\links"), QStringLiteral("x.lnk"));
    const TShellLinkInfoW cases[] = {
        {QStringLiteral("C:\\Daten\\Bücher \u4e00\\app.exe"), QStringLiteral("--mode=\"ä b\""),
         QStringLiteral("Beschreibung \u03a9"), QStringLiteral("C:\\Daten"), QStringLiteral("C:\\icons\\app.ico"), -3,
         7, 0x0641},
        {QStringLiteral("C:\\a.exe"), QString(), QString(), QString(), QString(), 0, 3, 0},
        {QStringLiteral("relative\\tool.exe"), QStringLiteral("a"), QString(), QString(), QString(), 1, 1, 0},
    };
    for (const TShellLinkInfoW& info : cases) {
        WriteShellLinkW(link, info);
        TShellLinkInfoW back;
        ReadShellLinkW(link, back);
        TShellLinkInfoW expected = info;
        if (!info.wsPath.startsWith(QStringLiteral("C:\\")))
            expected.wsPath = QStringLiteral("C:\\links\\") + info.wsPath; // resolved against the link's folder
        EXPECT_EQ(back, expected) << info.wsPath.toStdString();
    }
    // Texts longer than the 260 characters a reader takes are cut.
    TShellLinkInfoW longOne;
    longOne.wsPath = QStringLiteral("C:\\x.exe");
    longOne.wsArguments = QString(400, QLatin1Char('a'));
    WriteShellLinkW(link, longOne);
    TShellLinkInfoW back;
    ReadShellLinkW(link, back);
    EXPECT_EQ(back.wsArguments.size(), 260);
}

TEST(ShellLinksTest, FailuresRaise)
{
    TTempMachine m;
    m.File(QStringLiteral("notalink.lnk"), "this is no shortcut at all, but long enough to have a header......."
                                           "................................")
        .Open();
    TShellLinkInfoW info;
    EXPECT_THROW(ReadShellLinkW(QStringLiteral("C:\\missing.lnk"), info), EShellLinkError);
    EXPECT_THROW(ReadShellLinkW(QStringLiteral("C:\\notalink.lnk"), info), EShellLinkError);
    EXPECT_THROW(WriteShellLinkW(QStringLiteral("C:\\missing.lnk"), info), EShellLinkError);
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\missing.lnk"))) << "a rewrite never creates a file";
    EXPECT_THROW(WriteShellLinkW(QStringLiteral("C:\\notalink.lnk"), info), EShellLinkError);
    QString link;
    EXPECT_THROW(CreateShellLinkW(link, QStringLiteral("C:\\a.exe"), {}, {}, {}, QStringLiteral("C:\\nofolder"),
                                  QStringLiteral("a.lnk")),
                 EShellLinkError);
    try {
        ReadShellLinkW(QStringLiteral("C:\\missing.lnk"), info);
    } catch (const EShellLinkError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("C:\\missing.lnk")));
    }
}

// A shortcut cut short anywhere is refused, never read past its end.
TEST(ShellLinksTest, TruncatedShortcutsAreRefused)
{
    TShellLinkInfoW info;
    info.wsPath = QStringLiteral("C:\\Program Files\\app.exe");
    info.wsArguments = QStringLiteral("/x");
    info.wsDescription = QStringLiteral("d");
    info.wsWorkingDirectory = QStringLiteral("C:\\");
    info.wsIconLocation = QStringLiteral("C:\\i.ico");
    const QByteArray whole = BuildShellLink(info);
    TShellLinkInfoW out;
    ASSERT_TRUE(ParseShellLink(whole, QStringLiteral("C:\\x.lnk"), out));
    EXPECT_EQ(out.wsIconLocation, info.wsIconLocation);
    for (qsizetype n = 0; n < whole.size() - 4; ++n)
        EXPECT_FALSE(ParseShellLink(whole.left(n), QStringLiteral("C:\\x.lnk"), out)) << n;
}
