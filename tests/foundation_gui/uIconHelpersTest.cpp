#include "foundation/gui/uIconHelpers.h"

#include "platform/uPeIconBuilder.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

TEST(IconHelpersTest, FileIcons)
{
    TTempMachine m;
    m.File(QStringLiteral("tools/three.exe"), test::PeImageWithIcons({1, 5, 9}))
        .File(QStringLiteral("tools/none.exe"), test::PeImageWithIcons({}))
        .File(QStringLiteral("docs/readme.txt"), "text")
        .Open();

    int index = -1;
    QIcon icon = GetFileIconW(QStringLiteral("C:\\tools\\three.exe"), index);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(index, 3) << "the number of icons in the file";
    const QImage first = icon.pixmap(16, 16).toImage();
    EXPECT_EQ(first.pixel(8, 8) & 0xFFFFFFu, 0x203040u) << "the first group's image";

    index = -5; // by resource id
    icon = GetFileIconW(QStringLiteral("C:\\tools\\three.exe"), index);
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFFu, (5u * 0x203040u) & 0xFFFFFFu);

    // A document without icons of its own shows the icon of its type; it holds no icons.
    index = -1;
    icon = GetFileIconW(QStringLiteral("C:\\docs\\readme.txt"), index);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(index, 0);
    index = 0;
    EXPECT_FALSE(GetFileIconW(QStringLiteral("C:\\tools\\none.exe"), index).isNull());
    EXPECT_EQ(index, 0);

    index = -1;
    EXPECT_TRUE(GetFileIconW(QStringLiteral("C:\\missing.exe"), index).isNull());
    EXPECT_TRUE(GetFileIconW(QString(), index).isNull());
    EXPECT_EQ(ExtractIconCountW(QStringLiteral("C:\\missing.exe")), -1);
    EXPECT_EQ(ExtractIconCountW(QStringLiteral("C:\\docs\\readme.txt")), 0);
}
