/*
 * Checks the reader that pulls the version resource out of a PE image, and the queries that read
 * its fixed info, translation table and strings. VersionBlock lays out a version block from
 * TVersionFacts, and PeImage wraps it in a PE32 or PE32+ image, so each extracted block can be
 * compared byte for byte with the one put in. Failure cases patch single fields of a good image
 * with PutU16 and PutU32. Each must make extraction fail, clear its output and give a reason.
 * Random damage then checks that no query reads outside its buffer.
 */
#include "platform/uPeVersion.h"

#include "platform/uPeImageBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace cvn;
using namespace cvn::test;

TEST(PeVersionTest, ReadsTheVersionResourceOfPe32AndPe32Plus)
{
    // Default facts: the numbers and strings expected below are the values VersionBlock writes for
    // them.
    TVersionFacts facts;
    const QByteArray versionBlock = VersionBlock(facts);
    // The same block must come back unchanged from both image kinds, whose optional headers are
    // laid out differently.
    for (bool plus : {true, false}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        QByteArray block;
        QString why;
        ASSERT_TRUE(ExtractPeVersionBlock(PeImage(versionBlock, plus), block, &why)) << why.toStdString();
        EXPECT_EQ(block, versionBlock);

        TVsFixedFileInfo fixed;
        ASSERT_TRUE(VerQueryFixedInfo(block, fixed));
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
        EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
        EXPECT_EQ(fixed.dwProductVersionMS, (11u << 16) | 3u);
        EXPECT_EQ(fixed.dwProductVersionLS, 120u);

        const BYTE* p = nullptr;
        DWORD len = 0;
        ASSERT_TRUE(VerQueryValueW(block, "\\VarFileInfo\\Translation", &p, &len));
        // The translation value is one pair of little-endian 16-bit words, language then code
        // page, the same pair the 040904B0 string table name spells.
        ASSERT_EQ(len, 4u);
        EXPECT_EQ(p[0] | (p[1] << 8), 0x0409);
        EXPECT_EQ(p[2] | (p[3] << 8), 0x04B0);

        QString text;
        ASSERT_TRUE(VerQueryString(block, "\\StringFileInfo\\040904B0\\CompanyName", text));
        EXPECT_EQ(text, "Corvenna Test Works");
        // The same path written in lowercase must still find both the table and the value.
        ASSERT_TRUE(VerQueryString(block, "\\stringfileinfo\\040904b0\\productversion", text));
        EXPECT_EQ(text, "11.3.0.120") << "names compare without case";
        ASSERT_TRUE(VerQueryValueW(block, "\\StringFileInfo\\040904B0\\FileVersion", &p, &len));
        EXPECT_EQ(len, 8u) << "text lengths are characters with the NUL";

        // A missing value fails and leaves the text empty rather than holding the previous result.
        EXPECT_FALSE(VerQueryString(block, "\\StringFileInfo\\040904B0\\Comments", text));
        EXPECT_TRUE(text.isEmpty());
        // A table for a language and code page the block lacks fails and resets the out pointer to
        // null.
        EXPECT_FALSE(VerQueryValueW(block, "\\StringFileInfo\\04070000\\CompanyName", &p, &len));
        EXPECT_EQ(p, nullptr);
    }
}

TEST(PeVersionTest, ReadsFromAFileAndRefusesOtherFiles)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("tiny.exe");
    {
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PeImage(VersionBlock({})));
    }
    QByteArray block;
    EXPECT_TRUE(ReadPeVersionBlock(exe, block));
    EXPECT_FALSE(block.isEmpty());
    // A failed read after a good one must clear the block the earlier call filled.
    EXPECT_FALSE(ReadPeVersionBlock(dir.filePath("missing.exe"), block));
    EXPECT_TRUE(block.isEmpty());
    EXPECT_FALSE(ReadPeVersionBlock(dir.path(), block)) << "a folder";
}

TEST(PeVersionTest, FailsCleanlyOnGarbage)
{
    const QByteArray good = PeImage(VersionBlock({}));
    QByteArray badLfanew = good;
    // 0x3C is the DOS header field that holds the offset of the PE header; this value points far
    // past the end of the image.
    PutU32(badLfanew, 0x3C, 0xFFFFFFF0u);
    QByteArray badMagic = good;
    PutU16(badMagic, 0x40 + 24, 0x999);
    QByteArray dataOutside = good;
    PutU32(dataOutside, 0x200 + 72, 0x7FFF0000u); // version data RVA in no section
    QByteArray hugeSize = good;
    PutU32(hugeSize, 0x200 + 76, 0xFFFFFFF0u);
    QByteArray selfLoop = good;
    PutU32(selfLoop, 0x200 + 16 + 4, 0x80000000u); // type entry points back at the root
    QByteArray manyEntries = good;
    // The root's entry count is raised far above the entries the section holds, so the scan must
    // stop at the section's end instead of reading beyond it.
    PutU16(manyEntries, 0x200 + 14, 0xFFFF);
    PutU32(manyEntries, 0x200 + 16, 5); // the first type is not the version, so the scan goes on

    const QList<QPair<const char*, QByteArray>> cases = {
        {"empty", {}},
        {"MZ only", "MZ"},
        {"text", QByteArray(200, 'x')},
        {"no PE signature", QByteArray("MZ") + QByteArray(200, '\0')},
        {"e_lfanew beyond the file", badLfanew},
        {"unknown optional header", badMagic},
        {"no resources", PeImage({})},
        {"version data outside sections", dataOutside},
        {"version data larger than the file", hugeSize},
        {"directory pointing at itself", selfLoop},
        {"entry count beyond the section", manyEntries},
        {"cut in the headers", good.left(0x90)},
        {"cut in the resources", good.left(0x200 + 40)},
    };
    for (const auto& [name, image] : cases) {
        // The block starts non-empty so that the check below proves a failure clears it.
        QByteArray block = "stale";
        QString why;
        EXPECT_FALSE(ExtractPeVersionBlock(image, block, &why)) << name;
        EXPECT_TRUE(block.isEmpty()) << name;
        EXPECT_FALSE(why.isEmpty()) << name;
    }

    // Malformed version blocks: queries fail, nothing reads past the block.
    const QByteArray vb = VersionBlock({});
    // Prefixes of 0, 3, 6 and so on bytes: every third cut of the block.
    for (qsizetype cut = 0; cut < vb.size(); cut += 3) {
        const QByteArray partial = vb.left(cut);
        const BYTE* p = nullptr;
        DWORD len = 0;
        QString text;
        TVsFixedFileInfo fixed;
        // Prefixes of 0 and 3 bytes, shorter than the block's three 16-bit header fields, must not
        // yield fixed info; longer prefixes are not judged here.
        EXPECT_FALSE(VerQueryFixedInfo(partial, fixed) && cut < 6);
        (void)VerQueryValueW(partial, "\\VarFileInfo\\Translation", &p, &len);
        // Whenever a value comes back, it must end inside the prefix.
        if (p) {
            EXPECT_LE(p + len, reinterpret_cast<const BYTE*>(partial.constData()) + partial.size());
        }
        (void)VerQueryString(partial, "\\StringFileInfo\\040904B0\\ProductName", text);
    }
}

TEST(PeVersionTest, RandomDamageNeverReadsOutOfBounds)
{
    // Run under the address sanitizer preset this proves the bounds checks; in a plain build it
    // still catches crashes.
    const QByteArray good = PeImage(VersionBlock({}));
    // A fixed seed makes each run apply the same damage, so a failure can be repeated.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        QByteArray image = good;
        // Each round overwrites one to six random bytes with random values.
        const int flips = 1 + int(rng.bounded(6));
        for (int f = 0; f < flips; ++f)
            image[qsizetype(rng.bounded(quint32(image.size())))] = char(rng.bounded(256));
        // In one round of four, the damaged image is also cut at a random length.
        if (rng.bounded(4) == 0)
            image.truncate(qsizetype(rng.bounded(quint32(image.size()))));
        QByteArray block;
        // Queries run only on a block that was extracted, since otherwise there is nothing to
        // query.
        if (ExtractPeVersionBlock(image, block)) {
            QString text;
            TVsFixedFileInfo fixed;
            (void)VerQueryFixedInfo(block, fixed);
            (void)VerQueryString(block, "\\StringFileInfo\\040904B0\\CompanyName", text);
        }
    }
    SUCCEED();
}
