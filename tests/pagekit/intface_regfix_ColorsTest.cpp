/*
 * Tests the entry colour table: its defaults and slot numbers, the binary colour-file format, the
 * "Colors" section of a settings file, and the caption built for each slot. The fixture opens a
 * temporary colour folder and resets the colour table held by services to defaults both before and
 * after each test, so a test that changes that table cannot affect the next one. Files are written
 * on the host side through Put and read or written by the code under test through Win paths, and
 * both name the same file. Record builds the exact bytes of one file record, so the tests can
 * compare saved output byte for byte.
 */
#include "pagekit/intface_regfix.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "support/uPagesTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace cvn;
using namespace cvn::test;

namespace {

// Builds one 8-byte record: the slot byte, three reserved bytes, then the colour least significant
// byte first. For example, Record(28, 0x11, "abc") gives 1C 'a' 'b' 'c' 11 00 00 00.
QByteArray Record(std::uint8_t slot, std::uint32_t color, QByteArray reserved = QByteArray(3, '\0'))
{
    QByteArray r;
    r.append(char(slot));
    r.append(reserved);
    for (int i = 0; i < 4; ++i)
        r.append(char((color >> (8 * i)) & 0xFF));
    return r;
}

class ColorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine.Folder("colors").Open();
        SetDefaultColors(RF_Colors(services));
    }
    // The loads and saves in these tests change the shared table in services, so it is reset here
    // as well as in SetUp.
    void TearDown() override { SetDefaultColors(RF_Colors(services)); }
    QString Host(const QString& name) const { return m_machine.HostPath("drive_c/colors/" + name); }
    static QString Win(const QString& name) { return "C:\\colors\\" + name; }
    // The file is truncated, so a reused name holds only the new bytes. ASSERT_TRUE inside this
    // void helper ends only Put, not the whole test.
    void Put(const QString& name, const QByteArray& bytes)
    {
        QFile f(Host(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    /// The test's own services object: made first, freed last.
    TCvnServices services;
    // Declared after services, so the temporary machine is destroyed before services.
    TTempMachine m_machine;
};

// Returns a fresh table with default colours that does not depend on the table held by services.
TEntryColorTable Defaults()
{
    TEntryColorTable t;
    SetDefaultColors(t);
    return t;
}

} // namespace

TEST_F(ColorsTest, DefaultsAndSlotNumbers)
{
    const TEntryColorTable t = Defaults();
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(t[std::size_t(i)].Slot, i + 1);
    using enum TEntryColors;
    EXPECT_EQ(EntryColor(t, ciBkgrndColor), TColor(0x80000005u));
    EXPECT_EQ(EntryColor(t, ciBkgrndColorSelected), 0x00CAFBAA);
    EXPECT_EQ(EntryColor(t, ciWarningColorReadOnly), 0x008080FF);
    EXPECT_EQ(EntryColor(t, ciCorrection1ColorReadOnly), 0x0000FFFF);
    EXPECT_EQ(EntryColor(t, ciCorrection3ColorReadOnly), 0x00008000);
    EXPECT_EQ(EntryColor(t, ciCorrectionColorLink), 0x00FF0000);
    // ColorToQColor takes red from the low byte: 0x008080FF gives red FF=255, green 80=128 and
    // blue 80=128.
    EXPECT_EQ(ColorToQColor(0x008080FF), QColor(255, 128, 128));
}

TEST_F(ColorsTest, ColourFileRoundTripsByteForByte)
{
    TEntryColorTable t = Defaults();
    for (int i = 0; i < EntryColorCount; ++i)
        t[std::size_t(i)].Color = TColor(0x00010203u * std::uint32_t(i + 1));
    t[0].Color = TColor(0x80000005u); // a system colour keeps its high bit
    ASSERT_TRUE(RF_SaveFileColors(Win("a.cls"), t));
    const QByteArray first = ReadHostFile(Host("a.cls"));
    // 224 bytes is 28 records of 8 bytes each. The record at offset 27 × 8 = 216 is the last one,
    // slot 28.
    ASSERT_EQ(first.size(), 224);
    EXPECT_EQ(first.left(8), Record(1, 0x80000005u));
    EXPECT_EQ(first.mid(27 * 8, 8), Record(28, 0x00010203u * 28));

    // The load starts from defaults, so any slot the loader skipped would show up as a mismatch
    // below.
    TEntryColorTable loaded = Defaults();
    ASSERT_TRUE(RF_LoadFileColors(Win("a.cls"), loaded));
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(loaded[std::size_t(i)].Color, t[std::size_t(i)].Color) << i;
    // Saving the loaded table again must give identical bytes, which shows that a load followed by
    // a save loses nothing.
    ASSERT_TRUE(RF_SaveFileColors(Win("b.cls"), loaded));
    EXPECT_EQ(ReadHostFile(Host("b.cls")), first);
}

TEST_F(ColorsTest, PartialOddAndLongFiles)
{
    // Three records change exactly their slots; reserved bytes are ignored.
    Put("three.cls", Record(28, 0x11, "abc") + Record(1, 0x22) + Record(4, 0x33));
    TEntryColorTable t = Defaults();
    ASSERT_TRUE(RF_LoadFileColors(Win("three.cls"), t));
    // Slot n lands at index n − 1, so the records for slots 28, 1 and 4 set indices 27, 0 and 3.
    TEntryColorTable expected = Defaults();
    expected[27].Color = 0x11;
    expected[0].Color = 0x22;
    expected[3].Color = 0x33;
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(t[std::size_t(i)].Color, expected[std::size_t(i)].Color) << i;

    // Slots 0 and 29 are skipped; a later duplicate wins.
    Put("odd.cls", Record(0, 0x44) + Record(29, 0x55) + Record(2, 0x66) + Record(2, 0x77));
    t = Defaults();
    ASSERT_TRUE(RF_LoadFileColors(Win("odd.cls"), t));
    expected = Defaults();
    expected[1].Color = 0x77;
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(t[std::size_t(i)].Color, expected[std::size_t(i)].Color) << i;

    // Records after the 28th are not read.
    QByteArray longFile;
    // All 28 records target slot 5, so the last of them (0x100 + 27) wins. A 29th record for slot
    // 6 follows; it must leave slot 6 at its default, which shows that reading stops after 28
    // records even though more bytes remain.
    for (int i = 0; i < 28; ++i)
        longFile += Record(5, 0x100 + std::uint32_t(i));
    longFile += Record(6, 0x999);
    Put("long.cls", longFile);
    t = Defaults();
    ASSERT_TRUE(RF_LoadFileColors(Win("long.cls"), t));
    EXPECT_EQ(t[4].Color, 0x100 + 27);
    EXPECT_EQ(t[5].Color, Defaults()[5].Color);

    // An empty file changes nothing and is fine; a missing one fails and changes nothing.
    Put("empty.cls", QByteArray());
    t = Defaults();
    // A non-default value is set first, so a load that reset the table would be detected.
    t[3].Color = 0x1234;
    EXPECT_TRUE(RF_LoadFileColors(Win("empty.cls"), t));
    EXPECT_FALSE(RF_LoadFileColors(Win("missing.cls"), t));
    EXPECT_EQ(t[3].Color, 0x1234);
    // A file that cannot be written fails.
    EXPECT_FALSE(RF_SaveFileColors(QStringLiteral("C:\\no\\such\\folder\\x.cls"), t));
}

TEST_F(ColorsTest, ColorsSectionLoadsAndSaves)
{
    // Held in a unique_ptr so it can be destroyed before the same file is opened again.
    auto storage =
        std::make_unique<TNTSettingsStorageW>(QStringLiteral("C:\\colors\\CVN.ini"), TStorageKind::skIniFile);
    // An empty section gives the defaults.
    RF_LoadColors(services, *storage);
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(RF_Colors(services)[std::size_t(i)].Color, Defaults()[std::size_t(i)].Color);

    for (int i = 0; i < EntryColorCount; ++i)
        RF_Colors(services)[std::size_t(i)].Color = 1000 + i;
    RF_SaveColors(services, *storage);
    for (int i = 0; i < EntryColorCount; ++i)
        EXPECT_EQ(storage->ReadInteger("Colors", QString::number(i + 1), -1), 1000 + i);
    ASSERT_TRUE(storage->UpdateFile());
    storage.reset();

    // Resetting the table to defaults first means the values 1000 + i can only come from the
    // reloaded file.
    SetDefaultColors(RF_Colors(services));
    TNTSettingsStorageW again(QStringLiteral("C:\\colors\\CVN.ini"), TStorageKind::skIniFile);
    // Key "7" is slot 7, which is index 6 below.
    again.WriteString("Colors", "7", "not a number"); // a bad key keeps the default
    RF_LoadColors(services, again);
    for (int i = 0; i < EntryColorCount; ++i) {
        if (i == 6)
            EXPECT_EQ(RF_Colors(services)[6].Color, Defaults()[6].Color);
        else
            EXPECT_EQ(RF_Colors(services)[std::size_t(i)].Color, 1000 + i) << i;
    }
}

TEST_F(ColorsTest, CaptionsOfTheCorrectionSlotsDifferOnlyInTheDigit)
{
    auto lang = LoadLang(m_machine, EnglishLanguageFile());
    ASSERT_TRUE(lang);
    // The language is set only for the caption call and cleared at once, so services does not keep
    // a pointer to the language object after it is freed at the end of the test.
    RF_SetLang(services, lang.get());
    TColorsDescrArray d;
    RF_SetColorDescriptions(services, d);
    RF_SetLang(services, nullptr);
    for (const QByteArray& caption : d)
        EXPECT_FALSE(caption.isEmpty());
    // Slot 22's caption is formatted from a language text with the digit "3", unlike the plain
    // texts used for the slots below.
    EXPECT_EQ(d[21], FormatWinW(lang->GetTextIW(259), {QStringLiteral("3")}).toUtf8()); // slot 22
    EXPECT_EQ(d[15], "Correction 1");
    EXPECT_EQ(d[19], "Correction 2 of selected entries");
    EXPECT_EQ(d[26], "Correction 4 of read-only entries");
    EXPECT_EQ(d[0], lang->GetTextI(245));
    EXPECT_EQ(d[2], lang->GetTextI(454));
    EXPECT_EQ(d[27], lang->GetTextI(453));
}
