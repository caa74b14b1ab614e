// The names Windows can hold and the rule for a folder the program is to make where a user named it.

#include "foundation/uWinNames.h"

#include "foundation/Fileman.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

class WinNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { m.Open(); }

    std::map<QString, QByteArray> Everything() { return TreeContents(m.Path(), {QStringLiteral("corvenna-")}); }

    TTempMachine m;
};

// Every device Windows keeps for itself, in any case, with or without an extension: those of the
// ports 0 and of the superscript ports too, and the console's input and output.
TEST(WinNames, EveryDeviceNameIsOneWithOrWithoutAnExtension)
{
    const struct
    {
        QString name;
        QString device;
    } cases[] = {
        {"CON", "CON"},
        {"prn.txt", "PRN"},
        {"Aux .log", "AUX"},
        {"nul.tar.gz", "NUL"},
        {"com0", "COM0"},
        {"COM9.x", "COM9"},
        {"LPT0", "LPT0"},
        {"lpt0.reg", "LPT0"},
        {QString::fromUtf8("COM\u00b9"), QString::fromUtf8("COM\u00b9")},
        {QString::fromUtf8("com\u00b2.reg"), QString::fromUtf8("COM\u00b2")},
        {QString::fromUtf8("COM\u00b3"), QString::fromUtf8("COM\u00b3")},
        {QString::fromUtf8("LPT\u00b9.txt"), QString::fromUtf8("LPT\u00b9")},
        {QString::fromUtf8("lpt\u00b2"), QString::fromUtf8("LPT\u00b2")},
        {QString::fromUtf8("LPT\u00b3"), QString::fromUtf8("LPT\u00b3")},
        {"CONIN$", "CONIN$"},
        {"conin$.reg", "CONIN$"},
        {"CONOUT$", "CONOUT$"},
        {"Conout$ .txt", "CONOUT$"},
        {"con.", "CON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(WinDeviceName(c.name), c.device);
        EXPECT_EQ(WinNameProblem(c.name),
                  QStringLiteral("the name \"%1\" is that of the device %2, which Windows keeps "
                                 "for itself")
                      .arg(c.name, c.device));
    }
    // Names that only begin like a device's, or hold one, or a port beyond the digits and superscripts.
    for (const QString& name :
         {QStringLiteral("CONSOLE"), QStringLiteral("com10"), QStringLiteral("x.con"), QStringLiteral("CONIN"),
          QStringLiteral("CONOUT$$"), QString::fromUtf8("COM\u2074"), QStringLiteral("LPT"), QStringLiteral("a b.c"),
          QStringLiteral(".con"), QString(255, QLatin1Char('a')), QString(127, QChar(0xE9))}) {
        EXPECT_EQ(WinDeviceName(name), "") << name.toStdString();
        EXPECT_EQ(WinNameProblem(name), "") << name.toStdString();
    }
}

TEST(WinNames, NamesWithCharactersWindowsTakesInNoNameOrTooLongAreRefused)
{
    const struct
    {
        QString name;
        QString reason;
    } cases[] = {
        {"a:b", "the name \"a:b\" holds \":\", which Windows takes in no name"},
        {"x*y", "holds \"*\""},
        {"q?", "holds \"?\""},
        {"a\"b", "holds \"\"\""},
        {"a<b", "holds \"<\""},
        {"a>b", "holds \">\""},
        {"a|b", "holds \"|\""},
        {"a\tb", "the name \"a\\x09b\" holds the control character \\x09"},
        {QString(256, QLatin1Char('n')), "is longer than 255 characters"},
        {QString(128, QChar(0xE9)), "takes more than 255 bytes on disk"},
        {"%1%2" + QString(300, QLatin1Char('p')), "is longer than 255 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownPath(c.name).toStdString());
        EXPECT_TRUE(WinNameProblem(c.name).contains(c.reason)) << WinNameProblem(c.name).toStdString();
    }
    EXPECT_TRUE(WinNameProblem("%1%2" + QString(300, QLatin1Char('p'))).startsWith("the name \"%1%2ppp"))
        << "a name is never taken for a place of the reason's numbers";
}

// The rule of a typed folder: each name of it is one Windows can hold (the drive's colon aside), on a
// drive's path or as Wine spells a host folder, and its host path leaves room for what goes into it.
// Nothing is made; a folder that is there is never refused by `TypedFolderRefusal`.
TEST_F(WinNamesTest, AFolderIsRefusedByItsNamesAndItsLengthAndNothingIsMade)
{
    const auto before = Everything();
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {"C:\\CON\\", "the folder C:\\CON\\ is no folder Windows can hold: the name \"CON\" is that of the device CON"},
        {"C:\\q5\\NUL", "the device NUL"},
        {"C:\\q10\\AUX.txt", "the device AUX"},
        {"C:\\PRN", "the device PRN"},
        {"C:\\LPT1", "the device LPT1"},
        {"C:/q11/lpt0", "the device LPT0"},
        {"C:\\q12\\CONOUT$.d", "the device CONOUT$"},
        {"C:\\a:b", "the name \"a:b\" holds \":\""},
        {"C:\\q6\\x*y", "the name \"x*y\" holds \"*\""},
        {"C:\\q8\\" + QString(300, QLatin1Char('x')), "is longer than 255 characters"},
        {"\\\\?\\unix\\tmp\\a|b", "the name \"a|b\" holds \"|\""},
        {"C:\\x\\..\\COM3", "the device COM3"},
        {"\\\\?\\C:\\q13\\AUX", "the device AUX"},
        {"\\\\.\\COM1", "the device COM1"},
        {"q14\\CON .\\x", "the device CON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownPath(c.typed).toStdString());
        const QString problem = NewFolderProblem(c.typed);
        EXPECT_TRUE(problem.contains(c.reason)) << problem.toStdString();
        EXPECT_EQ(TypedFolderRefusal(c.typed), "Nothing was made, as " + problem + ".");
    }
    for (const QString& typed :
         {QStringLiteral("C:\\undo"), QStringLiteral("\\\\?\\C:\\undo"), QStringLiteral("C:\\q\\CONSOLE\\com10"),
          QStringLiteral("C:\\x.con"), QStringLiteral("C:\\")}) {
        EXPECT_EQ(NewFolderProblem(typed), "") << typed.toStdString();
        EXPECT_EQ(TypedFolderRefusal(typed), "") << typed.toStdString();
    }
    EXPECT_EQ(Everything(), before) << "nothing is made";

    // A folder that is there is used whatever its name.
    ASSERT_TRUE(QDir().mkpath(m.HostPath("drive_c/CON")));
    EXPECT_FALSE(NewFolderProblem("C:\\CON").isEmpty());
    EXPECT_EQ(TypedFolderRefusal("C:\\CON"), "");
    EXPECT_EQ(TypedFolderRefusal("C:\\CON\\"), "");
    EXPECT_FALSE(TypedFolderRefusal("C:\\CON\\NUL").isEmpty()) << "what is not there below it is still checked";
}

// A folder whose host path leaves no room for what is to go into it within the host's 4096 bytes is
// refused; one that just leaves it is not. The reason says what was to go into it.
TEST_F(WinNamesTest, AFolderTooLongForWhatGoesIntoItIsRefused)
{
    QString driveFolder = WinPathToHostPath("C:\\");
    while (driveFolder.endsWith(QLatin1Char('/')))
        driveFolder.chop(1);
    ASSERT_FALSE(driveFolder.isEmpty());
    const qsizetype drive = QFile::encodeName(driveFolder).size();
    const auto typedOf = [&](qsizetype bytes) {
        QString typed = "C:";
        qsizetype left = bytes - drive;
        while (left > 201 + 2) {
            typed += "\\" + QString(200, QLatin1Char('d'));
            left -= 201;
        }
        return typed + "\\" + QString(left - 1, QLatin1Char('e'));
    };
    for (const qsizetype room : {qsizetype(1 + 255), qsizetype(1 + 22)}) {
        SCOPED_TRACE(room);
        const qsizetype longest = 4096 - 1 - room;
        EXPECT_EQ(NewFolderProblem(typedOf(longest), room, "the undo file", "its name"), "");
        const QString problem = NewFolderProblem(typedOf(longest + 1), room, "the undo file", "its name");
        EXPECT_TRUE(problem.contains(QStringLiteral("is too long to hold the undo file: its path takes %1 bytes on "
                                                    "the host, and with its name in it no more than %2 fit the "
                                                    "host's limit of 4096")
                                         .arg(longest + 1)
                                         .arg(longest)))
            << problem.toStdString();
        EXPECT_LT(problem.size(), 400) << "the folder is shown shortened";
    }
}

} // namespace
} // namespace cvn::test
