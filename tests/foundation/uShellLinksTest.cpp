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

namespace {

QString StoredTarget(const QString& link)
{
    QByteArray bytes;
    TShellLinkInfoW raw;
    if (!LoadAnsiFileW(link, bytes) || !ParseShellLink(bytes, link, raw))
        return QStringLiteral("<unreadable>");
    return raw.wsPath;
}

} // namespace

// A target that moved is found as the shell's resolver finds it without asking: the same name in
// the folders around its old place (nearest first, the recorded size first), or the way from the
// link to it; a target found nowhere keeps its path, and a reader never fails for it.
TEST(ShellLinksTest, AMovedTargetIsResolved)
{
    TTempMachine m;
    m.File(QStringLiteral("Apps/Tool/tool.exe"), "MZ-tool")
        .File(QStringLiteral("Apps/Other/Deeper/tool.exe"), "MZ-other-size")
        .File(QStringLiteral("Apps/Near/tool.exe"), "MZ-wrong-size")
        .Folder(QStringLiteral("Apps/Moved"))
        .File(QStringLiteral("data/Reports/r1.txt"), "x")
        .File(QStringLiteral("data/Old/Reports"), "a file, not the folder")
        .Folder(QStringLiteral("data/New"))
        .File(QStringLiteral("pack/bin/app.exe"), "MZ")
        .Folder(QStringLiteral("far/away/from/here"))
        .Folder(QStringLiteral("links"))
        .Open();
    QString tool, reports, app, gone;
    CreateShellLinkW(tool, "C:\\Apps\\Tool\\tool.exe", {}, {}, {}, "C:\\links", "tool.lnk");
    CreateShellLinkW(reports, "C:\\data\\Reports", {}, {}, {}, "C:\\links", "reports.lnk");
    CreateShellLinkW(app, "C:\\pack\\bin\\app.exe", {}, {}, {}, "C:\\pack", "app.lnk");
    CreateShellLinkW(gone, "C:\\Apps\\Tool\\gone.exe", {}, {}, {}, "C:\\links", "gone.lnk");

    ASSERT_TRUE(MoveFileW("C:\\Apps\\Tool\\tool.exe", "C:\\Apps\\Moved\\tool.exe"));
    ASSERT_TRUE(MoveFileW("C:\\data\\Reports", "C:\\data\\New\\Reports"));
    // The whole folder, link included, moves out of reach of a search by name.
    ASSERT_TRUE(MoveFileW("C:\\pack", "C:\\far\\away\\from\\here\\pack"));

    const std::pair<QString, QString> cases[] = {
        {tool, "C:\\Apps\\Moved\\tool.exe"}, // as near as "Near", and of the recorded size
        {reports, "C:\\data\\New\\Reports"}, // a folder, not the file of its name
        {"C:\\far\\away\\from\\here\\pack\\app.lnk", "C:\\far\\away\\from\\here\\pack\\bin\\app.exe"},
        {gone, "C:\\Apps\\Tool\\gone.exe"}, // nowhere: the path stays
    };
    for (const auto& [link, want] : cases) {
        TShellLinkInfoW info;
        ReadShellLinkW(link, info);
        EXPECT_EQ(info.wsPath, want) << link.toStdString();
    }
    // Reading changes nothing.
    EXPECT_EQ(StoredTarget(tool), "C:\\Apps\\Tool\\tool.exe");
}

// Writing a shortcut back stores where its target was found; a path the caller chose stays.
TEST(ShellLinksTest, WritingBackStoresTheResolvedTarget)
{
    TTempMachine m;
    m.File(QStringLiteral("Apps/Tool/tool.exe")).Folder(QStringLiteral("Apps/New")).Folder("links").Open();
    QString link;
    CreateShellLinkW(link, "C:\\Apps\\Tool\\tool.exe", "C:\\Apps\\Tool", {}, "old", "C:\\links", "tool.lnk");
    TShellLinkInfoW before;
    ReadShellLinkW(link, before);
    ASSERT_TRUE(MoveFileW("C:\\Apps\\Tool\\tool.exe", "C:\\Apps\\New\\tool.exe"));

    // A record read before the move still names the old target.
    TShellLinkInfoW record = before;
    record.wsDescription = QStringLiteral("new");
    WriteShellLinkW(link, record);
    EXPECT_EQ(StoredTarget(link), "C:\\Apps\\New\\tool.exe");
    TShellLinkInfoW after;
    ReadShellLinkW(link, after);
    EXPECT_EQ(after.wsDescription, "new");
    EXPECT_EQ(after.wsWorkingDirectory, "C:\\Apps\\Tool") << "only the target is resolved";

    // A record read after the move holds the resolved path already; one naming another target keeps it.
    record.wsPath = QStringLiteral("C:\\elsewhere\\x.exe");
    WriteShellLinkW(link, record);
    EXPECT_EQ(StoredTarget(link), "C:\\elsewhere\\x.exe");
}

TEST(ShellLinksTest, TheWayFromTheLinkIsStored)
{
    struct TCase
    {
        const char* link;
        const char* target;
        const char* relative;
    };
    const TCase cases[] = {
        {"C:\\pack\\app.lnk", "C:\\pack\\bin\\app.exe", ".\\bin\\app.exe"},
        {"C:\\links\\a.lnk", "C:\\Apps\\x.exe", "..\\Apps\\x.exe"},
        {"C:\\LINKS\\sub\\a.lnk", "c:\\links\\x.exe", "..\\x.exe"},
        {"C:\\a.lnk", "D:\\x.exe", ""},
        {"", "C:\\x.exe", ""},
    };
    for (const TCase& c : cases) {
        TShellLinkInfoW info;
        info.wsPath = QString::fromUtf8(c.target);
        TShellLinkInfoW back;
        TShellLinkTrack track;
        ASSERT_TRUE(ParseShellLink(BuildShellLink(info, QString::fromUtf8(c.link)), "C:\\x.lnk", back, track));
        EXPECT_EQ(back.wsPath, info.wsPath) << c.link;
        EXPECT_EQ(track.RelativePath, QString::fromUtf8(c.relative)) << c.link;
    }
}
