/*
 * Checks the single-byte code page table and the MultiByteToWide and WideToMultiByte wrappers
 * built on it. Every defined byte must map to one character and back unchanged, undefined bytes
 * decode to '?', and the error flags turn such substitutions into failures.
 */
#include "platform/uCodePage.h"

#include <gtest/gtest.h>

using namespace cvn;

TEST(CodePage, EveryDefinedByteRoundTrips)
{
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = Cp1252Char(std::uint8_t(b));
        // A zero character for a nonzero byte marks a hole in the table; decoding that byte gives
        // '?' instead of failing.
        if (ch == 0 && b != 0) {
            ++undefined;
            EXPECT_EQ(Cp1252ToWide(QByteArray(1, char(b))), QString(QChar(u'?'))) << b;
            continue;
        }
        EXPECT_EQ(Cp1252Byte(ch), b) << b;
        const QByteArray one(1, char(b));
        EXPECT_EQ(WideToCp1252(Cp1252ToWide(one)), one) << b;
    }
    EXPECT_EQ(undefined, 5); // 81, 8D, 8F, 90, 9D
    EXPECT_EQ(Cp1252Char(0x80), u'€');
    EXPECT_EQ(Cp1252Char(0x9F), u'Ÿ');
    EXPECT_EQ(Cp1252Byte(u'\u0081'), -1);
    EXPECT_EQ(Cp1252Byte(u'\u4e2d'), -1);
}

TEST(CodePage, FlagsMakeInvalidInputFail)
{
    QString w;
    // CP_ACP decodes like the table here: 0x9D is undefined, so it becomes '?' with success unless
    // MB_ERR_INVALID_CHARS asks for failure.
    EXPECT_TRUE(MultiByteToWide(CP_ACP, 0, QByteArray("\x9d"), w));
    EXPECT_EQ(w, QString(QChar(u'?')));
    EXPECT_FALSE(MultiByteToWide(CP_ACP, MB_ERR_INVALID_CHARS, QByteArray("\x9d"), w));
    EXPECT_FALSE(MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, QByteArray("\xc0\x80"), w));
    EXPECT_TRUE(MultiByteToWide(CP_UTF8, 0, QByteArray("\xc0\x80"), w)); // overlong: two bad bytes
    EXPECT_EQ(w, QString::fromUtf16(u"\uFFFD\uFFFD"));
    // A code page the wrappers do not handle fails and leaves the output empty.
    EXPECT_FALSE(MultiByteToWide(850, 0, QByteArray("a"), w));
    EXPECT_TRUE(w.isEmpty());

    QByteArray a;
    const QString lone(QChar(char16_t(0xDC00)));
    // A lone low surrogate has no encoding: with the flag it fails, without it becomes the UTF-8
    // bytes of U+FFFD.
    EXPECT_FALSE(WideToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, a));
    EXPECT_TRUE(WideToMultiByte(CP_UTF8, 0, lone, a));
    EXPECT_EQ(a, QByteArray("\xef\xbf\xbd"));
    EXPECT_TRUE(WideToMultiByte(CP_UTF8, 0, QString::fromUtf16(u"\U0010FFFF"), a));
    EXPECT_EQ(a, QByteArray("\xf4\x8f\xbf\xbf"));
    EXPECT_TRUE(MultiByteToWide(CP_UTF8, 0, a, w));
    EXPECT_EQ(w, QString::fromUtf16(u"\U0010FFFF"));
    EXPECT_FALSE(WideToMultiByte(850, 0, QString("a"), a));
}
