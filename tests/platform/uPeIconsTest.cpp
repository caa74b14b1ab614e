/*
 * Tests reading icons from PE images built by PeImageWithIcons. CountPeIconGroups gives the number
 * of RT_GROUP_ICON groups, or -1 for bytes that are not a program, and ReadPeIconGroup returns one
 * group as .ico bytes. A group is chosen by position when the index is zero or more and by
 * resource id when it is negative. Cut-short and overwritten images must give fewer icons or none.
 */
#include "platform/uPeIcons.h"

#include "platform/uPeIconBuilder.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

TEST(PeIconsTest, GroupsByPositionAndById)
{
    const QByteArray image = PeImageWithIcons({1, 7, 9});
    EXPECT_EQ(CountPeIconGroups(image), 3);
    QByteArray ico;
    ASSERT_TRUE(ReadPeIconGroup(image, 0, ico));
    // An .ico file: header, one entry, the image right after.
    EXPECT_EQ(qFromLittleEndian<quint16>(ico.constData() + 2), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(ico.constData() + 4), 1);
    EXPECT_EQ(quint8(ico[6]), 16);
    // The image sits right after the 6-byte header and the single 16-byte entry, at offset 22.
    EXPECT_EQ(qFromLittleEndian<quint32>(ico.constData() + 6 + 12), 6u + 16u);
    // The first group has id 1, so its colour is 0xFF000000 | 1 * 0x203040.
    EXPECT_EQ(ico.mid(22), IconDib(0xFF000000u | 0x203040u));

    QByteArray byId;
    ASSERT_TRUE(ReadPeIconGroup(image, -7, byId));
    QByteArray second;
    ASSERT_TRUE(ReadPeIconGroup(image, 1, second));
    EXPECT_EQ(byId, second) << "id 7 is the second group";
    // Position 3 is past the three groups, and no group has id 8.
    EXPECT_FALSE(ReadPeIconGroup(image, 3, ico));
    EXPECT_FALSE(ReadPeIconGroup(image, -8, ico));

    // An image with no resource directory gives 0, not -1.
    EXPECT_EQ(CountPeIconGroups(PeImageWithIcons({})), 0);
    EXPECT_EQ(CountPeIconGroups(QByteArray("not a program")), -1);
}

// A program cut short anywhere gives fewer icons or none, never a read past its end.
TEST(PeIconsTest, TruncatedImagesAreSafe)
{
    const QByteArray image = PeImageWithIcons({1, 2});
    QByteArray ico;
    for (qsizetype n = 0; n < image.size(); n += 7) {
        const QByteArray part = image.left(n);
        EXPECT_LE(CountPeIconGroups(part), 2);
        (void)ReadPeIconGroup(part, 0, ico);
        (void)ReadPeIconGroup(part, -2, ico);
    }
    QByteArray hostile = image;
    // Starting at 0x200, where the resource section begins, every 13th byte is set to 0xFF; the
    // results are ignored, only the reads must stay within the image.
    for (qsizetype i = 0x200; i < hostile.size(); i += 13)
        hostile[i] = char(0xFF);
    (void)CountPeIconGroups(hostile);
    (void)ReadPeIconGroup(hostile, 0, ico);
}
