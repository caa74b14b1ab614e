/*
 * Tests the RegFix text routines that turn categories, risk levels, groupings, correction kinds
 * and error kinds into captions, descriptions and image indexes. It also covers root key lookups,
 * singular and plural count texts, and number formatting. Most tests load a numbered language file
 * in which each text is its own key, so a result such as "I62" names the number it was read from;
 * other tests load the program's English file. The fixture hands the loaded TLang to services with
 * RF_SetLang and clears it in TearDown. Later tests check that the page's On... handlers and the
 * engine hooks bound by RF_BindEngineTextHooks give the same results as the RF_ routines.
 */
#include "pagekit/intface_regfix.h"

#include "engine/uRegFixClass.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "platform/uCvnException.h"
#include "support/uPagesTestKit.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace cvn;
using namespace cvn::test;

namespace {

class TextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Opens the machine's lang folder before any language file is loaded.
        m_machine.Folder("lang").Open();
        RF_ResetSettings(services);
    }
    void TearDown() override
    {
        // services was given m_lang.get(). Since m_lang is declared after services, it is
        // destroyed first, so the pointer is cleared here beforehand.
        RF_SetLang(services, nullptr);
        RF_ResetSettings(services);
    }
    void UseNumbered()
    {
        // In the numbered file each text's value is its own key, such as "I62=I62", so every
        // result names its text number.
        m_lang = LoadLang(m_machine, NumberedLanguageFile());
        ASSERT_TRUE(m_lang);
        RF_SetLang(services, m_lang.get());
    }
    void UseEnglish()
    {
        const QByteArray bytes = EnglishLanguageFile();
        // Stops the test when EnglishLanguageFile gives no bytes, since every check would then run
        // against a language with no texts.
        ASSERT_FALSE(bytes.isEmpty());
        m_lang = LoadLang(m_machine, bytes);
        ASSERT_TRUE(m_lang);
        RF_SetLang(services, m_lang.get());
    }

    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TTempMachine m_machine;
    std::unique_ptr<TLang> m_lang;
};

// Wraps the out-parameter routines so a title or description can be compared in one expression.
QString Title(TCvnServices& services, TEntryType c)
{
    QString t;
    RF_GetCategoryTitleW(services, t, c);
    return t;
}
QString Descr(TCvnServices& services, TEntryType c)
{
    QString t;
    RF_GetCategoryDescriptionW(services, t, c);
    return t;
}

} // namespace

TEST_F(TextsTest, CategoriesTakeTheirNumbersAndImages)
{
    UseNumbered();
    struct Row
    {
        int title, descr, image;
    };
    // Indexed by category, each row gives the numbers of the title and description texts and the
    // image index. Only category 1 has no image (-1).
    const Row rows[EntryTypeCount] = {{62, 214, 0},   {67, 215, -1},  {87, 109, 1},   {397, 398, 10},
                                      {29, 216, 2},   {52, 217, 3},   {63, 218, 4},   {74, 219, 5},
                                      {93, 220, 6},   {155, 221, 7},  {156, 222, 8},  {190, 223, 9},
                                      {473, 474, 12}, {489, 490, 13}, {497, 498, 14}, {112, 224, 11}};
    for (int c = 0; c < EntryTypeCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Title(services, TEntryType(c)), QStringLiteral("I%1").arg(rows[c].title));
        EXPECT_EQ(Descr(services, TEntryType(c)), QStringLiteral("I%1").arg(rows[c].descr));
        // Image indexes take no services argument, so they cannot depend on the loaded language.
        EXPECT_EQ(RF_GetCategoryImageIndex(TEntryType(c)), rows[c].image);
    }
    // A category past the table gets a fixed English text naming the value instead of a language
    // text, and image -1.
    EXPECT_EQ(Title(services, TEntryType(16)), "Undefined EntryType Caption for aEntryType: 16");
    EXPECT_EQ(Descr(services, TEntryType(200)), "Undefined EntryType description for aEntryType: 200");
    EXPECT_EQ(RF_GetCategoryImageIndex(TEntryType(16)), -1);
}

TEST_F(TextsTest, RiskWordsFollowTheSafetyLevelSwitchButDescriptionsDoNot)
{
    UseNumbered();
    QString t;
    // Captions come from 542 to 544 with safety levels off and from 207 to 209 with them on.
    // Descriptions come from 211 to 213 either way, and the image index equals the level.
    for (int level = 0; level < 3; ++level) {
        RF_Settings(services).UseSafetyLevels = false;
        RF_GetRiskLevelCaptionW(services, t, TRiskLevel(level));
        EXPECT_EQ(t, QStringLiteral("I%1").arg(542 + level));
        RF_GetRiskLevelDescriptionW(services, t, TRiskLevel(level));
        EXPECT_EQ(t, QStringLiteral("I%1").arg(211 + level));
        RF_Settings(services).UseSafetyLevels = true;
        RF_GetRiskLevelCaptionW(services, t, TRiskLevel(level));
        EXPECT_EQ(t, QStringLiteral("I%1").arg(207 + level));
        RF_GetRiskLevelDescriptionW(services, t, TRiskLevel(level));
        EXPECT_EQ(t, QStringLiteral("I%1").arg(211 + level));
        EXPECT_EQ(RF_GetRiskLevelImageIndex(TRiskLevel(level)), level);
    }
    // Level 3 is past the three levels: both texts come back empty even though t held a text
    // before, and the image is -1.
    RF_GetRiskLevelCaptionW(services, t, TRiskLevel(3));
    EXPECT_TRUE(t.isEmpty());
    RF_GetRiskLevelDescriptionW(services, t, TRiskLevel(3));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(RF_GetRiskLevelImageIndex(TRiskLevel(3)), -1);
}

TEST_F(TextsTest, GroupingsTakeTheirNumbersAndHandleOutOfRangeIndexes)
{
    UseNumbered();
    QString t;
    // The single group of the "one" grouping has its own caption and description but no image.
    RF_GetOneGroupCaptionW(services, t);
    EXPECT_EQ(t, "I416");
    RF_GetOneGroupDescriptionW(services, t);
    EXPECT_EQ(t, "I417");
    EXPECT_EQ(RF_GetOneGroupImageIndex(), -1);

    struct Row
    {
        int index;
        QString caption, descr;
        int image;
    };
    // Filter groups exist only for indexes 0 and 1; any other index empties the text and gives -1.
    for (const Row& r :
         {Row{0, "I346", "I348", 0}, Row{1, "I347", "I349", 1}, Row{2, "", "", -1}, Row{-1, "", "", -1}}) {
        RF_GetFilterGroupCaptionW(services, t, r.index);
        EXPECT_EQ(t, r.caption);
        RF_GetFilterGroupDescriptionW(services, t, r.index);
        EXPECT_EQ(t, r.descr);
        EXPECT_EQ(RF_GetFilterGroupImageIndex(r.index), r.image);
    }
    // Correction groups 0 to 4 have their own texts. Any index above or below that range, such as
    // 9 or -1, is read as 4.
    for (const Row& r :
         {Row{0, "I517", "I518", 0}, Row{1, "I519", "I520", 1}, Row{2, "I521", "I522", 2}, Row{3, "I523", "I524", 3},
          Row{4, "I525", "I526", 4}, Row{9, "I525", "I526", 4}, Row{-1, "I525", "I526", 4}}) {
        RF_GetCorrectionGroupCaptionW(services, t, r.index);
        EXPECT_EQ(t, r.caption);
        RF_GetCorrectionGroupDescriptionW(services, t, r.index);
        EXPECT_EQ(t, r.descr);
        EXPECT_EQ(RF_GetCorrectionGroupImageIndex(r.index), r.image);
    }
    // Availability groups 0 to 3 map to images 3, 1, 2 and 0 in that order. Indexes outside that
    // range give empty texts and -1.
    for (const Row& r : {Row{0, "I531", "I532", 3}, Row{1, "I533", "I534", 1}, Row{2, "I535", "I536", 2},
                         Row{3, "I537", "I538", 0}, Row{4, "", "", -1}, Row{-1, "", "", -1}}) {
        RF_GetCorrAvailGroupCaptionW(services, t, r.index);
        EXPECT_EQ(t, r.caption);
        RF_GetCorrAvailGroupDescriptionW(services, t, r.index);
        EXPECT_EQ(t, r.descr);
        EXPECT_EQ(RF_GetCorrAvailGroupImageIndex(r.index), r.image);
    }
}

TEST_F(TextsTest, CorrectionKindsTakeTheirNumbers)
{
    UseNumbered();
    // Kind 0 has no language text and gets the fixed "Undefined" message, as does 16, the first
    // value past the table.
    const QString numbers[CorrectionTypeDescrCount] = {
        "Undefined Correction Description for aCorrectionTypeDescr: 0",
        "I72",
        "I21",
        "I26",
        "I8",
        "I25",
        "I38",
        "I515",
        "I111",
        "I111", // the template has no placeholder: the checked formatter gives it back as it is
        "I120",
        "I164",
        "I85",
        "I401",
        "I482",
        "I483"};
    QString t;
    for (int k = 0; k < CorrectionTypeDescrCount; ++k) {
        RF_GetCorrectionTypeDescriptionW(services, t, TCorrectionTypeDescr(k));
        EXPECT_EQ(t, numbers[k]) << k;
    }
    RF_GetCorrectionTypeDescriptionW(services, t, TCorrectionTypeDescr(16));
    EXPECT_EQ(t, "Undefined Correction Description for aCorrectionTypeDescr: 16");
}

TEST_F(TextsTest, ErrorDescriptionsByCategoryAndKind)
{
    UseNumbered();
    struct Row
    {
        TEntryType c;
        TErrorType k;
        QString text;
    };
    using enum TEntryType;
    using enum TErrorType;
    // Each row pairs a category and an error kind with the expected text. An empty text means that
    // pair has no description, which is not an error.
    const Row rows[] = {
        {etInvalidFirewallRule, itInvalidDataSize, "I402"}, // generic text first
        {etInvalidPath, itInvalidDataType, "I86"},
        {etSrchMatch, itUnknownKey, "I289"},
        {etEmptyKey, itUnknownValue, "I288"},
        {etInvalidFont, itInvalidValueName, ""},
        {etInvalidFont, itInvalidValueData, "I98"},
        {etInvalidPath, itInvalidValueData, "I5"},
        {etInvalidPath, itInvalidValueName, "I4"},
        {etEmptyKey, itInvalidKeyName, "I464"},
        {etInvalidExt, itExtEmptyReferencePerceivedType, "I286"},
        {etInvalidExt, itInvalidExplorerExtsNoUserChoice, "I516"},
        {etInvalidActiveCOM, itInvalidReferenceAppID, "I287"},
        {etObsoleteStartMenu, itInvalidKeyName, "I375"},
        {etInvalidAppPath, itAppPathInvalidDefaultFile, "I100"},
        {etInvalidHelpFile, itInvalidValueData, "I101"},
        {etInvalidSharedDLL, itInvalidDLLCount, "I95"},
        {etRunEntries, itInvalidDisabledRunKey, "I488"},
        {etEmptySoftEntry, itInvalidKeyName, "I374"},
        {etInvalidKnownDLL, itNoKnownDLLPath32, "I455"},
        {etInvalidUninstall, itEmptyKey, "I374"},
        {etInvalidTypeLib, itInvalidValueName, "I4"},
        {etInvalidFirewallRule, itEmptyValue, "I288"},
        {etSrchMatch, itInvalidKeyName, "I139"},
        {etSrchMatch, itObsoleteKey, ""},
    };
    QString t;
    for (const Row& r : rows) {
        RF_GetErrorTypeDescriptionW(services, t, r.c, r.k);
        EXPECT_EQ(t, r.text) << int(r.c) << "/" << int(r.k);
    }
    // The generic kinds are decided before the category is looked at.
    RF_GetErrorTypeDescriptionW(services, t, TEntryType(16), itUnknownKey);
    EXPECT_EQ(t, "I289");
    // With a category past the table and a kind that is not generic, no text can be found. The
    // routine then throws ECvnException, whose message names the category.
    try {
        RF_GetErrorTypeDescriptionW(services, t, TEntryType(16), itInvalidValueData);
        FAIL() << "no error for category 16";
    } catch (const ECvnException& e) {
        EXPECT_EQ(e.Message(), "empty RF_GetErrorTypeDescriptionW(aEntryType: 16)");
    }
}

TEST_F(TextsTest, RootKeys)
{
    QString t;
    // Root keys need no language file. Three are known, listed by index in the order of the arrays
    // below.
    EXPECT_EQ(RF_GetRootKeyCount(), 3);
    const QString names[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};
    const HKEY keys[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS};
    for (int i = 0; i < 3; ++i) {
        RF_GetRootKeyName(t, i);
        EXPECT_EQ(t, names[i]);
        EXPECT_EQ(RF_GetRootKeyHandle(i), keys[i]);
        EXPECT_EQ(RF_GetRootKeyIndex(keys[i]), i);
    }
    // Indexes outside 0 to 2 give an empty name and a null handle.
    for (int i : {-1, 3, 100}) {
        RF_GetRootKeyName(t, i);
        EXPECT_TRUE(t.isEmpty());
        EXPECT_EQ(RF_GetRootKeyHandle(i), HKEY(0));
    }
    // A handle not among the three, null included, maps to index 0, the same index as
    // HKEY_LOCAL_MACHINE. A result of 0 alone therefore does not show that a handle was known.
    EXPECT_EQ(RF_GetRootKeyIndex(HKEY_CLASSES_ROOT), 0);
    EXPECT_EQ(RF_GetRootKeyIndex(HKEY(0)), 0);
}

// Every text the result lists can show for any enumeration value exists in the program's own
// language file: none is empty and none is the language object's placeholder.
TEST_F(TextsTest, EveryTextOfTheEnglishFileExists)
{
    UseEnglish();
    const QString placeholder = QString::fromUtf16(kLangErrorTextW);
    // Each text is rejected if it is empty, the placeholder, or a routine's own "Undefined" text.
    // The extra numbers only label a failure.
    auto check = [&](const QString& t, const char* what, int a, int b = -1) {
        EXPECT_FALSE(t.isEmpty()) << what << " " << a << " " << b;
        EXPECT_NE(t, placeholder) << what << " " << a << " " << b;
        EXPECT_FALSE(t.startsWith("Undefined")) << what << " " << a << " " << b;
    };
    QString t;
    for (int c = 0; c < EntryTypeCount; ++c) {
        RF_GetCategoryTitleW(services, t, TEntryType(c));
        check(t, "title", c);
        RF_GetCategoryDescriptionW(services, t, TEntryType(c));
        check(t, "description", c);
    }
    // Risk captions depend on UseSafetyLevels, so both settings are walked; the risk descriptions
    // do not depend on it.
    for (bool safety : {false, true}) {
        RF_Settings(services).UseSafetyLevels = safety;
        for (int r = 0; r < RiskLevelCount; ++r) {
            RF_GetRiskLevelCaptionW(services, t, TRiskLevel(r));
            check(t, "risk", r, safety);
            RF_GetRiskLevelDescriptionW(services, t, TRiskLevel(r));
            check(t, "risk description", r);
        }
    }
    RF_GetOneGroupCaptionW(services, t);
    check(t, "one group", 0);
    RF_GetOneGroupDescriptionW(services, t);
    check(t, "one group description", 0);
    for (int i = 0; i < 2; ++i) {
        RF_GetFilterGroupCaptionW(services, t, i);
        check(t, "filter group", i);
        RF_GetFilterGroupDescriptionW(services, t, i);
        check(t, "filter group description", i);
    }
    // The loop bounds are the valid index ranges seen earlier: 2 filter groups, 5 correction
    // groups and 4 availability groups.
    for (int i = 0; i < 5; ++i) {
        RF_GetCorrectionGroupCaptionW(services, t, i);
        check(t, "correction group", i);
        RF_GetCorrectionGroupDescriptionW(services, t, i);
        check(t, "correction group description", i);
    }
    for (int i = 0; i < 4; ++i) {
        RF_GetCorrAvailGroupCaptionW(services, t, i);
        check(t, "availability group", i);
        RF_GetCorrAvailGroupDescriptionW(services, t, i);
        check(t, "availability group description", i);
    }
    // Starts at 1 because kind 0 gives the "Undefined" text rather than a language text.
    for (int k = 1; k < CorrectionTypeDescrCount; ++k) {
        RF_GetCorrectionTypeDescriptionW(services, t, TCorrectionTypeDescr(k));
        check(t, "correction", k);
    }
    // Every pair that has a description gets a real one.
    for (int c = 0; c < EntryTypeCount; ++c)
        for (int k = 0; k < ErrorTypeCount; ++k) {
            RF_GetErrorTypeDescriptionW(services, t, TEntryType(c), TErrorType(k));
            if (!t.isEmpty())
                check(t, "error", c, k);
        }
    // The texts the drawing and the backups use.
    for (int n : {17, 61, 465, 70, 239, 245, 259, 260, 261, 453, 454, 484, 90, 56, 493, 491, 496})
        check(RF_TextI(services, n), "interface", n);
    // RF_TextM reads the "M" texts and RF_TextI the "I" texts, as the M141 and I29 results in
    // CountsOfOneReadInTheSingular show.
    for (int n : {1, 16, 40, 54, 80, 84, 117, 119})
        check(RF_TextM(services, n), "message", n);
    // The deleted default value names the value.
    RF_GetCorrectionTypeDescriptionW(services, t, TCorrectionTypeDescr::tcsDeleteValueDefault);
    EXPECT_TRUE(t.contains("(Default)")) << t.toStdString();
}

// Captions and titles are never used as format templates: a "%" in a translation stays a "%".
TEST_F(TextsTest, PercentSignsInTranslationsAreShownAsTheyStand)
{
    QByteArray file = NumberedLanguageFile();
    // Each replace swaps one numbered line for a text holding percent signs and format specifiers.
    // The search text must match exactly, CRLF included, or the file stays unchanged and the
    // numbered text is what gets checked.
    file.replace("I62=I62\r\n", "I62=100% %d %s clean\r\n");
    file.replace("I416=I416\r\n", "I416=All %n entries\r\n");
    file.replace("I519=I519\r\n", "I519=&Delete 50%%\r\n");
    m_lang = LoadLang(m_machine, file);
    ASSERT_TRUE(m_lang);
    RF_SetLang(services, m_lang.get());
    QString t;
    RF_GetCategoryTitleW(services, t, TEntryType::etInvalidPath);
    EXPECT_EQ(t, "100% %d %s clean");
    RF_GetOneGroupCaptionW(services, t);
    EXPECT_EQ(t, "All %n entries");
    // Correction group 1 reads I519. The ampersand is dropped from the caption, but "%%" stays as
    // two signs because no formatting is applied.
    RF_GetCorrectionGroupCaptionW(services, t, 1);
    EXPECT_EQ(t, "Delete 50%%");
}

TEST_F(TextsTest, EngineHooksAnswerWithTheseTexts)
{
    UseNumbered();
    TRegFixClass engine(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(),
                        QStringLiteral("Corvenna"));
    // Connects the engine's text hooks to the routines above for these services, so each hook
    // below gives the numbered text of its routine.
    RF_BindEngineTextHooks(services, engine);
    QString t;
    engine.OnGroupCategoryCaption(t, TEntryType::etSrchMatch);
    EXPECT_EQ(t, "I112");
    engine.OnGroupRiskDescription(t, TRiskLevel::rlHigh);
    EXPECT_EQ(t, "I213");
    engine.OnGroupAvailabilityCaption(t, 0);
    EXPECT_EQ(t, "I531");
    // Correction group 7 is out of range and reads as group 4, just as through
    // RF_GetCorrectionGroupImageIndex.
    EXPECT_EQ(engine.OnGroupCorrectionImage(7), 4);
    engine.OnGetCorrectionText(t, TCorrectionTypeDescr::tcsCutSubStr);
    EXPECT_EQ(t, "I164");
    // A pair not covered in ErrorDescriptionsByCategoryAndKind: etRunEntries with itRunEntryIsOK
    // reads I334.
    engine.OnGetErrorDescription(t, TEntryType::etRunEntries, TErrorType::itRunEntryIsOK);
    EXPECT_EQ(t, "I334");
}

// The page's group handlers forward the value and the text variable and nothing else: each gives
// what its grouping's text routine gives, and the engine's hooks answer through them.
TEST_F(TextsTest, GroupHandlersForwardToTheTextsOfTheirGrouping)
{
    UseNumbered();
    TRegFixClass engine(QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(),
                        QStringLiteral("Corvenna"));
    RF_BindEngineTextHooks(services, engine);
    using TTextFn = std::function<void(QString&, int)>;
    using TImageFn = std::function<int(int)>;
    // Each row holds, for one grouping, the page handler, the RF_ routine it must match and the
    // engine hook, for caption, description and image, plus the values to try. Every callable
    // takes an int, so all groupings fit one loop.
    struct Row
    {
        const char* grouping;
        TTextFn caption, description, providerCaption, providerDescription, hookCaption, hookDescription;
        TImageFn image, providerImage, hookImage;
        std::vector<int> values;
    };
    // These turn the loop's int into the enum that the category and risk routines take.
    const auto cat = [](int v) { return TEntryType(v); };
    const auto risk = [](int v) { return TRiskLevel(v); };
    // The "one" grouping ignores the value, so one value is enough for it. The other rows include
    // out-of-range values (filter 2, chosen correction 9, available 4), so the fallback results
    // are checked too.
    const Row rows[] = {
        {"one",
         [&](QString& t, int) { OnGetOneGroupCaption(services, t); },
         [&](QString& t, int) { OnGetOneGroupDescription(services, t); },
         [&](QString& t, int) { RF_GetOneGroupCaptionW(services, t); },
         [&](QString& t, int) { RF_GetOneGroupDescriptionW(services, t); },
         [&](QString& t, int) { engine.OnGroupOneCaption(t); },
         [&](QString& t, int) { engine.OnGroupOneDescription(t); },
         [](int) { return OnGetOneGroupImageIndex(); },
         [](int) { return RF_GetOneGroupImageIndex(); },
         [&](int) { return engine.OnGroupOneImage(); },
         {0}},
        {"category",
         [&](QString& t, int v) { OnGetCategoryGroupCaption(services, t, cat(v)); },
         [&](QString& t, int v) { OnGetCategoryGroupDescription(services, t, cat(v)); },
         [&](QString& t, int v) { RF_GetCategoryTitleW(services, t, cat(v)); },
         [&](QString& t, int v) { RF_GetCategoryDescriptionW(services, t, cat(v)); },
         [&](QString& t, int v) { engine.OnGroupCategoryCaption(t, cat(v)); },
         [&](QString& t, int v) { engine.OnGroupCategoryDescription(t, cat(v)); },
         [&](int v) { return OnGetCategoryGroupImageIndex(cat(v)); },
         [&](int v) { return RF_GetCategoryImageIndex(cat(v)); },
         [&](int v) { return engine.OnGroupCategoryImage(cat(v)); },
         {0, 3, int(TEntryType::etSrchMatch)}},
        {"risk",
         [&](QString& t, int v) { OnGetRiskGroupCaption(services, t, risk(v)); },
         [&](QString& t, int v) { OnGetRiskGroupDescription(services, t, risk(v)); },
         [&](QString& t, int v) { RF_GetRiskLevelCaptionW(services, t, risk(v)); },
         [&](QString& t, int v) { RF_GetRiskLevelDescriptionW(services, t, risk(v)); },
         [&](QString& t, int v) { engine.OnGroupRiskCaption(t, risk(v)); },
         [&](QString& t, int v) { engine.OnGroupRiskDescription(t, risk(v)); },
         [&](int v) { return OnGetRiskGroupImageIndex(risk(v)); },
         [&](int v) { return RF_GetRiskLevelImageIndex(risk(v)); },
         [&](int v) { return engine.OnGroupRiskImage(risk(v)); },
         {int(TRiskLevel::rlLow), int(TRiskLevel::rlMedium), int(TRiskLevel::rlHigh)}},
        {"filter",
         [&](QString& t, int v) { OnGetFilterGroupCaption(services, t, v); },
         [&](QString& t, int v) { OnGetFilterGroupDescription(services, t, v); },
         [&](QString& t, int v) { RF_GetFilterGroupCaptionW(services, t, v); },
         [&](QString& t, int v) { RF_GetFilterGroupDescriptionW(services, t, v); },
         [&](QString& t, int v) { engine.OnGroupFilterCaption(t, v); },
         [&](QString& t, int v) { engine.OnGroupFilterDescription(t, v); },
         OnGetFilterGroupImageIndex,
         RF_GetFilterGroupImageIndex,
         [&](int v) { return engine.OnGroupFilterImage(v); },
         {0, 1, 2}},
        {"chosen correction",
         [&](QString& t, int v) { OnGetCorrectionGroupCaption(services, t, v); },
         [&](QString& t, int v) { OnGetCorrectionGroupDescription(services, t, v); },
         [&](QString& t, int v) { RF_GetCorrectionGroupCaptionW(services, t, v); },
         [&](QString& t, int v) { RF_GetCorrectionGroupDescriptionW(services, t, v); },
         [&](QString& t, int v) { engine.OnGroupCorrectionCaption(t, v); },
         [&](QString& t, int v) { engine.OnGroupCorrectionDescription(t, v); },
         OnGetCorrectionGroupImageIndex,
         RF_GetCorrectionGroupImageIndex,
         [&](int v) { return engine.OnGroupCorrectionImage(v); },
         {0, 3, 4, 9}},
        {"available corrections",
         [&](QString& t, int v) { OnGetCorrAvailableGroupCaption(services, t, v); },
         [&](QString& t, int v) { OnGetCorrAvailableGroupDescription(services, t, v); },
         [&](QString& t, int v) { RF_GetCorrAvailGroupCaptionW(services, t, v); },
         [&](QString& t, int v) { RF_GetCorrAvailGroupDescriptionW(services, t, v); },
         [&](QString& t, int v) { engine.OnGroupAvailabilityCaption(t, v); },
         [&](QString& t, int v) { engine.OnGroupAvailabilityDescription(t, v); },
         OnGetCorrAvailableGroupImageIndex,
         RF_GetCorrAvailGroupImageIndex,
         [&](int v) { return engine.OnGroupAvailabilityImage(v); },
         {0, 2, 3, 4}},
    };
    for (const Row& r : rows)
        for (int v : r.values) {
            // Labels any failure below with the grouping and the value.
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(r.grouping)).arg(v).toStdString());
            QString expected, got, hooked;
            // The RF_ routine gives the expected text, and the handler and the hook must each give
            // exactly that.
            r.providerCaption(expected, v);
            r.caption(got, v);
            r.hookCaption(hooked, v);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(hooked, expected);
            r.providerDescription(expected, v);
            r.description(got, v);
            r.hookDescription(hooked, v);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(hooked, expected);
            EXPECT_EQ(r.image(v), r.providerImage(v));
            EXPECT_EQ(r.hookImage(v), r.providerImage(v));
        }
    // A forwarder's text is the numbered language text, not a text of its own.
    QString t;
    OnGetOneGroupCaption(services, t);
    EXPECT_EQ(t, "I416");
    OnGetCorrAvailableGroupCaption(services, t, 0);
    EXPECT_EQ(t, "I531");
}

// A count of one reads in the singular, every other count in the plural; a language file that
// has no singular text reads in its plural as before.
TEST_F(TextsTest, CountsOfOneReadInTheSingular)
{
    struct TCase
    {
        bool Message;
        int Plural, Singular;
        std::int64_t Count;
        const char* Text;
    };
    // Each case gives: message or interface text, the plural and singular text numbers, the count,
    // and the full text after formatting.
    const TCase english[] = {
        {true, 141, 1993, 1, "1 entry was not changed as selected. Save it to a text file?"},
        {true, 141, 1993, 2, "2 entries were not changed as selected. Save them to a text file?"},
        {true, 141, 1993, 0, "0 entries were not changed as selected. Save them to a text file?"},
        {true, 146, 1994, 1, "1 of 1 entry was added to the excluded entries."},
        {true, 146, 1994, 3, "1 of 3 entries were added to the excluded entries."},
        {true, 59, 1995, 1, "The scan has found 1 entry (the limit is 1)."},
        {true, 59, 1995, 5, "The scan has found 5 entries (the limit is 5)."},
        {false, 1803, 1830, 1,
         "1 more entry was found but is hidden: its key cannot be written, so it cannot be corrected."},
        {false, 1803, 1830, 4,
         "4 more entries were found but are hidden: their keys cannot be written, so they cannot be corrected."},
    };
    UseEnglish();
    for (const TCase& c : english) {
        // The singular is chosen only for a count of exactly 1, so 0 and 2 read in the plural. For
        // text 146 the first number is fixed at 1, so "1 of 1" and "1 of 3" show that only the
        // count chooses the form.
        const QString text = c.Message ? RF_CountTextM(services, c.Count, c.Plural, c.Singular)
                                       : RF_CountTextI(services, c.Count, c.Plural, c.Singular);
        // The second number of a two-number text is the count; the first one is what was done.
        const QString shown =
            c.Plural == 146 ? FormatWinW(text, {1, int(c.Count)}) : FormatWinW(text, {int(c.Count), int(c.Count)});
        EXPECT_EQ(shown.toStdString(), c.Text);
    }
    // A shorter file: the singular numbers lie beyond it, so is an empty singular text.
    QByteArray file = NumberedLanguageFile(1000);
    file.replace("I30=I30\r\n", "I30=\r\n");
    m_lang = LoadLang(m_machine, file);
    ASSERT_TRUE(m_lang);
    RF_SetLang(services, m_lang.get());
    // The message routine falls back in the same way as the interface routine: with no M1993 in
    // the shorter file, the plural M141 is used.
    EXPECT_EQ(RF_CountTextM(services, 1, 141, 1993), QStringLiteral("M141"));
    EXPECT_EQ(RF_CountTextI(services, 1, 29, 1830), QStringLiteral("I29")) << "beyond the file";
    EXPECT_EQ(RF_CountTextI(services, 1, 29, 30), QStringLiteral("I29")) << "an empty singular";
    // With a non-empty singular I31, a count of 1 takes it and a count of 2 takes the plural.
    EXPECT_EQ(RF_CountTextI(services, 1, 29, 31), QStringLiteral("I31"));
    EXPECT_EQ(RF_CountTextI(services, 2, 29, 31), QStringLiteral("I29"));
}

namespace {

// The third group of the "available corrections" grouping holds the entries whose kind is unused,
// unknown, empty, obsolete or a wrong reference (an empty key among them): its caption and its
// description say so, not that the entries have no error kind.
TEST_F(TextsTest, TheAvailabilityGroupOfUnusedAndWrongEntriesSaysWhatItHolds)
{
    // Checks wording in the English file only, since the numbered file holds no words.
    UseEnglish();
    QString caption;
    QString description;
    RF_GetCorrAvailGroupCaptionW(services, caption, 2);
    RF_GetCorrAvailGroupDescriptionW(services, description, 2);
    EXPECT_FALSE(caption.contains(QStringLiteral("error kind"), Qt::CaseInsensitive)) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("empty"), Qt::CaseInsensitive)) << caption.toStdString();
    for (const char* word : {"unused", "unknown", "empty", "obsolete", "wrong reference"})
        EXPECT_TRUE(description.contains(QLatin1String(word), Qt::CaseInsensitive))
            << word << ": " << description.toStdString();
}

// The counts a window shows take the thousands separators of the user's locale wherever the text
// puts them; texts, characters and formatted numbers keep their form, and a text that does not
// fit its arguments comes back as it stands.
TEST_F(TextsTest, FormatCountsGroupsThePlainDecimalPlaceholders)
{
    // Keeps the default locale so it can be restored at the end. The en-US default makes the group
    // separator a comma.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct TCase
    {
        QString Template;
        std::vector<std::int64_t> Numbers;
        QString Expected;
    };
    // Only plain decimal specifiers (%d, %u, %i, %ld, %I64d) gain separators. With a width or
    // flag, as in %5d, %-6d and %05d, or in hex, the number keeps its plain form. Too few numbers
    // leave the template unchanged, and a negative count keeps its own minus after the template's.
    const TCase cases[] = {
        {QStringLiteral("Keys scanned: %d"), {159307}, QStringLiteral("Keys scanned: 159,307")},
        {QStringLiteral("Written back: %d, failed: %d."),
         {100100, 0},
         QStringLiteral("Written back: 100,100, failed: 0.")},
        {QStringLiteral("%u of %i (%ld, %I64d)"),
         {1000, 2000, 3000, 4000000000},
         QStringLiteral("1,000 of 2,000 (3,000, 4,000,000,000)")},
        {QStringLiteral("%5d|%-6d|%05d|%x"), {1234, 1234, 1234, 255}, QStringLiteral(" 1234|1234  |01234|ff")},
        {QStringLiteral("100%% of %d"), {12345}, QStringLiteral("100% of 12,345")},
        {QStringLiteral("%d %d"), {1}, QStringLiteral("%d %d")},
        {QStringLiteral("-%d"), {-1234}, QStringLiteral("--1,234")},
    };
    for (const TCase& c : cases) {
        QString got;
        // RF_FormatCounts takes a braced list, so each list length is spelled out. The table has
        // only lengths 1, 2 and 4, and the default case reads four.
        switch (c.Numbers.size()) {
        case 1:
            got = RF_FormatCounts(c.Template, {c.Numbers[0]});
            break;
        case 2:
            got = RF_FormatCounts(c.Template, {c.Numbers[0], c.Numbers[1]});
            break;
        default:
            got = RF_FormatCounts(c.Template, {c.Numbers[0], c.Numbers[1], c.Numbers[2], c.Numbers[3]});
            break;
        }
        EXPECT_EQ(got, c.Expected) << c.Template.toStdString();
    }
    // Strings and characters can be mixed in, and only the %d number is grouped.
    EXPECT_EQ(RF_FormatCounts(QStringLiteral("%s: %d %c"), {QStringLiteral("HKCU"), 65536, u'x'}),
              QStringLiteral("HKCU: 65,536 x"));
    EXPECT_EQ(RF_FormatCounts(QStringLiteral("%s"), {1234}), QStringLiteral("%s")) << "a number for %s does not fit";
    // Under a German default locale the group separator is a dot.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(RF_FormatCounts(QStringLiteral("Entries found: %d"), {1734031}),
              QStringLiteral("Entries found: 1.734.031"));
    // Puts back the locale saved at the start so later tests format as before. A failing EXPECT
    // does not leave the test early, so this line still runs.
    QLocale::setDefault(previous);
}

} // namespace
