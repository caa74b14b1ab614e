/*
 * Drives the icon helpers against a temporary machine. GetFileIconW takes an in/out index: -1 asks
 * for the first icon and gets back the file's icon count, and another negative value picks an icon
 * by resource id. Files without icons of their own fall back to their type's icon with a count of
 * 0. ExtractIconCountW gives -1 for a missing file. AddResIconToImageList appends an image found
 * in a module directory to a TImageList and leaves earlier entries alone.
 */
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
    // The mask drops alpha so only the colour is compared, and the test expects group 1 to carry
    // the base colour 0x203040.
    EXPECT_EQ(first.pixel(8, 8) & 0xFFFFFFu, 0x203040u) << "the first group's image";

    index = -5; // by resource id
    icon = GetFileIconW(QStringLiteral("C:\\tools\\three.exe"), index);
    // Group 5 is expected to carry five times the base colour: 5 × 0x203040 = 0xA0F140, which the
    // 24-bit mask leaves unchanged.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFFu, (5u * 0x203040u) & 0xFFFFFFu);

    // A document without icons of its own shows the icon of its type; it holds no icons.
    index = -1;
    icon = GetFileIconW(QStringLiteral("C:\\docs\\readme.txt"), index);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(index, 0);
    // Starting at 0 rather than -1, the index still comes back as 0 for an executable with no icon
    // groups.
    index = 0;
    EXPECT_FALSE(GetFileIconW(QStringLiteral("C:\\tools\\none.exe"), index).isNull());
    EXPECT_EQ(index, 0);

    index = -1;
    // A missing file and an empty path both give a null icon instead of a fallback.
    EXPECT_TRUE(GetFileIconW(QStringLiteral("C:\\missing.exe"), index).isNull());
    EXPECT_TRUE(GetFileIconW(QString(), index).isNull());
    EXPECT_EQ(ExtractIconCountW(QStringLiteral("C:\\missing.exe")), -1);
    EXPECT_EQ(ExtractIconCountW(QStringLiteral("C:\\docs\\readme.txt")), 0);
}

TEST(IconHelpersTest, ResourceIconsJoinTheImageList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("res")));
    const QString module = dir.filePath(QStringLiteral("res"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(0xFFFF0000u);
    ASSERT_TRUE(red.save(module + QStringLiteral("/red.png")));
    // A valid copy sits one level above the module, so the escape cases fail only because of where
    // the file is.
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("outside.png"))));
    QFile broken(module + QStringLiteral("/broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    struct TCase
    {
        QString module;
        QString name;
        bool added;
    };
    const TCase cases[] = {
        {module, QStringLiteral("red"), true},     // the extension is found
        {module, QStringLiteral("red.png"), true}, // or given
        {module, QStringLiteral("missing"), false},
        {module, QStringLiteral("broken"), false},
        {module, QString(), false},
        {module, QStringLiteral("../outside"), false}, // a name never leaves its module
        {module + QStringLiteral("/.."), QStringLiteral("res/red"), false},
        {QString(), QStringLiteral("red"), false}, // no module
    };
    for (const TCase& c : cases) {
        TImageList list;
        // The null placeholder at index 0 makes the expected count 2 on success and 1 otherwise,
        // and shows that the image is appended rather than replacing what was there.
        list.Add(QIcon()); // what the list held before stays
        AddResIconToImageList(c.module, &list, c.name);
        ASSERT_EQ(list.Count(), c.added ? 2 : 1) << c.name.toStdString();
        if (c.added) {
            EXPECT_EQ(list.Icon(1).pixmap(16, 16).toImage().pixel(8, 8), 0xFFFF0000u) << c.name.toStdString();
        }
    }
    AddResIconToImageList(module, nullptr, QStringLiteral("red")); // no list: nothing
}
