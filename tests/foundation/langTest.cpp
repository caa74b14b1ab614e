/*
 * Tests TLang, which loads language files as UTF-8, UTF-8 with a BOM or UTF-16 little-endian into
 * numbered interface (I) and message (M) texts. It also lists the language files in a folder,
 * chooses a file from a stored choice, a current file or a language name, applies macros, and
 * saves edited texts back with backups. The LangTest fixture builds a temporary machine whose user
 * registry holds DefLang="Deutsch" and which has a lang folder on C:. Put writes the bytes on the
 * host and returns the Windows path TLang opens. Some tests compare against files under
 * CVN_FIXTURES/lang, and the last one reads the program's own english.lan from the source tree.
 */
#include "foundation/lang.h"

#include "foundation/Fileman.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uIniFileW.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

using namespace cvn;

namespace {

/// A language choice kept in a settings storage, which must outlive the store.
TLangChoiceStore SettingsChoice(TNTSettingsStorageW& storage, const QString& section, const QString& ident)
{
    // section and ident are copied into the lambdas, so temporaries can be passed for them; only
    // storage is held by reference. Read passes an empty QString as ReadString's default.
    TLangChoiceStore store;
    store.Read = [&storage, section, ident] { return storage.ReadString(section, ident, QString()); };
    store.Write = [&storage, section, ident](const QString& file) { storage.WriteString(section, ident, file); };
    return store;
}

using test::ReadAll;
using test::WriteAll;

QByteArray Fixture(const QString& name)
{
    // The folder comes from the CVN_FIXTURES environment variable.
    return ReadAll(qEnvironmentVariable("CVN_FIXTURES") + QStringLiteral("/lang/") + name);
}

// Writes the FF FE byte order mark and then each UTF-16 code unit low byte first. For example 'A'
// (0x0041) becomes 41 00, and a character outside the BMP comes out as its two surrogate units.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar ch : text) {
        out.append(char(ch.unicode() & 0xFF));
        out.append(char(ch.unicode() >> 8));
    }
    return out;
}

/// A language file's text: the header, a comment that makes the file long enough for its header
/// to be read, then the body.
QString LangText(const QString& body, const QString& language = "English", const QString& program = "Corvenna")
{
    // 650 dashes are 650 bytes in 8-bit form and 1300 bytes in UTF-16. Either way that exceeds the
    // 604 and 1208 bytes that ListingNeedsTheProgramsNameALanguageAndALongEnoughFile shows listing
    // needs.
    return "; language file\r\n[Program]\r\nprogram=" + program + "\r\nlanguage=" + language + "\r\nlangid=1033\r\n;" +
           QString(650, u'-') + "\r\n\r\n" + body;
}

class LangTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The DefLang value "Deutsch" here is what TheStoredChoiceOrTheCurrentFileDecides reads
        // once SettingsRoot is set to 1. Open must come after the folder and drive are declared.
        m_machine.User(R"([Software\\Valcor Software\\CVN\\5.1] 1700000000
"DefLang"="Deutsch"
)");
        m_machine.Folder("lang").Drive('z', "/").Open();
    }
    QString Host(const QString& name) const { return m_machine.HostPath("drive_c/lang/" + name); }
    static QString Win(const QString& name) { return "C:\\lang\\" + name; }
    QString Put(const QString& name, const QByteArray& bytes)
    {
        WriteAll(Host(name), bytes);
        return Win(name);
    }
    // Copies the list into a QStringList so EXPECT_EQ can compare it and print it on failure.
    QStringList Listed(const TWStrList& list)
    {
        QStringList out;
        for (const QString& s : list)
            out.append(s);
        return out;
    }
    test::TTempMachine m_machine;
};

} // namespace

// Traced over the body: the first fonti sets FontI; a gives text 1; b gives text 2 with ||| turned
// into CRLF; Fonts gives 3 and the second fonti gives 4. The comment line is skipped, and x=a=b
// gives 5 because it splits at the first '='. The empty line ends the section, so lost is not
// counted. FONTM sets FontM and M1 gives message 1. [other] is ignored, and [interface] in lower
// case reopens the section and gives 6.
TEST_F(LangTest, TextsAreNumberedInFileOrderWithFontLinesAndLineBreaks)
{
    const QString body = "[Interface]\r\n"
                         "fonti=Tahoma,8\r\n"
                         "a=One\r\n"
                         "b=Two|||Three\r\n"
                         "Fonts=Four\r\n"
                         "fonti=Five\r\n"
                         "; a comment keeps the section open\r\n"
                         "x=a=b\r\n"
                         "\r\n"
                         "lost=after the empty line\r\n"
                         "[Messages]\r\n"
                         "FONTM=Arial\r\n"
                         "M1=First\r\n"
                         "[other]\r\n"
                         "M2=outside\r\n"
                         "[interface]\r\n"
                         "c=Seven\r\n";
    // The same body as UTF-8 without a BOM, UTF-16 LE with a BOM, and UTF-8 after the EF BB BF
    // mark.
    for (const QByteArray& bytes :
         {LangText(body).toUtf8(), Utf16Le(LangText(body)), QByteArray("\xEF\xBB\xBF") + LangText(body).toUtf8()}) {
        TLang lang("Corvenna");
        ASSERT_TRUE(lang.LoadFromFile(Put("t.lan", bytes)));
        EXPECT_EQ(lang.FontI, "Tahoma,8");
        EXPECT_EQ(lang.FontM, "Arial");
        ASSERT_EQ(lang.CountI(), 6);
        EXPECT_EQ(lang.GetTextIW(1), "One");
        EXPECT_EQ(lang.GetTextIW(2), "Two\r\nThree");
        EXPECT_EQ(lang.GetTextIW(3), "Four") << "a key beginning with F is an ordinary text";
        EXPECT_EQ(lang.GetTextIW(4), "Five") << "only the first font line counts";
        EXPECT_EQ(lang.GetTextIW(5), "a=b");
        EXPECT_EQ(lang.GetTextIW(6), "Seven") << "the section header occurred again";
        ASSERT_EQ(lang.CountM(), 1);
        EXPECT_EQ(lang.GetTextMW(1), "First");
    }
}

TEST_F(LangTest, MissingTextsAndUnreadableFilesGiveTheErrorText)
{
    TLang lang("Corvenna");
    // Before any load the count is -1 and every text is the error text. After a load, numbering
    // starts at 1, so 0 and 2 are out of range. A file without [Messages] gives CountM 0 rather
    // than -1.
    EXPECT_EQ(lang.CountI(), -1);
    EXPECT_EQ(lang.GetTextIW(1), "Error in language file");
    ASSERT_TRUE(lang.LoadFromFile(Put("t.lan", LangText("[Interface]\r\nI1=\xC3\xA9t\xC3\xA9\r\n").toUtf8())));
    EXPECT_EQ(lang.GetTextIW(0), "Error in language file");
    EXPECT_EQ(lang.GetTextIW(2), "Error in language file");
    EXPECT_EQ(lang.GetTextMW(1), "Error in language file");
    // GetTextI returns the UTF-8 bytes and GetTextIW the decoded QString of the same text.
    EXPECT_EQ(lang.GetTextI(1), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(lang.GetTextIW(1), QString::fromUtf8("\u00e9t\u00e9"));
    EXPECT_EQ(lang.CountM(), 0);

    // Big-endian UTF-16 behind an FE FF mark is refused, and the failed load leaves the object
    // unloaded again, with CountI back at -1.
    QByteArray be("\xFE\xFF", 2);
    for (const QChar ch : LangText("[Interface]\r\nI1=x\r\n"))
        be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    EXPECT_FALSE(lang.LoadFromFile(Put("be.lan", be)));
    EXPECT_EQ(lang.CountI(), -1);
    EXPECT_FALSE(lang.LoadFromFile(Win("missing.lan")));
    EXPECT_EQ(lang.GetTextI(1), "Error in language file");
}

TEST_F(LangTest, MessageTextsAsUtf8)
{
    // The message section's texts in UTF-8, whichever form the file held them in.
    const QString body = QString::fromUtf8("[Messages]\r\nM1=Gel\xC3\xB6scht|||fertig\r\nM2=Zwei\r\n");
    for (const QByteArray& bytes : {LangText(body).toUtf8(), Utf16Le(LangText(body))}) {
        TLang lang("Corvenna");
        ASSERT_TRUE(lang.LoadFromFile(Put("m.lan", bytes)));
        ASSERT_EQ(lang.CountM(), 2);
        // GetTextM gives UTF-8 bytes for both the UTF-8 file and the UTF-16 file, with ||| turned
        // into CRLF. 0, 3 and -1 all fall outside 1..2.
        EXPECT_EQ(lang.GetTextM(1), "Gel\xC3\xB6scht\r\nfertig");
        EXPECT_EQ(lang.GetTextM(2), "Zwei");
        for (int n : {0, 3, -1})
            EXPECT_EQ(lang.GetTextM(n), "Error in language file") << n;
        EXPECT_EQ(lang.GetTextI(1), "Error in language file") << "the interface section is empty";
    }
    EXPECT_EQ(TLang("Corvenna").GetTextM(1), "Error in language file") << "nothing loaded";
}

TEST_F(LangTest, ListingNeedsTheProgramsNameALanguageAndALongEnoughFile)
{
    Put("english.lan", LangText("[Interface]\r\nI1=x\r\n").toUtf8());
    Put("other.lan", LangText("", "Other", "SomethingElse").toUtf8());
    Put("nolang.lan", LangText("", "").toUtf8());
    Put("upper.lan", LangText("", "Upper", "CORVENNA").toUtf8());
    Put("wrongext.txt", LangText("", "Text").toUtf8());
    // The header is looked for after the first four characters only.
    Put("first.lan", ("program=Corvenna\r\nlanguage=First\r\n;" + QString(700, u'-') + "\r\n").toUtf8());
    // 8-bit files need 604 bytes, UTF-16 files 1208.
    const auto sized8 = [](const QString& language, int size) {
        // The header plus (size - t.size() - 2) dashes plus the 2-byte CRLF is exactly size bytes.
        // For example 604 gives the 604 asserted below.
        QByteArray t = ("; x\r\nprogram=Corvenna\r\nlanguage=" + language + "\r\n;").toUtf8();
        return t + QByteArray(size - t.size() - 2, '-') + "\r\n";
    };
    Put("u603.lan", sized8("U603", 603));
    Put("u604.lan", sized8("U604", 604));
    const auto sized16 = [](const QString& language, int size) {
        QString t = "; x\r\nprogram=Corvenna\r\nlanguage=" + language + "\r\n;";
        // (size - 2) / 2 is the number of code units after the 2-byte BOM: 1208 gives 603 units,
        // which header, dashes and CRLF fill exactly, and Utf16Le turns into 2 + 2 * 603 = 1208
        // bytes.
        t += QString((size - 2) / 2 - t.size() - 2, u'-') + "\r\n";
        return Utf16Le(t);
    };
    Put("w1206.lan", sized16("W1206", 1206));
    Put("w1208.lan", sized16("W1208", 1208));
    ASSERT_EQ(ReadAll(Host("u604.lan")).size(), 604);
    ASSERT_EQ(ReadAll(Host("w1208.lan")).size(), 1208);
    QDir().mkpath(Host("dir.lan"));

    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    ASSERT_TRUE(lang.ListLanguageFiles("C:\\lang"));
    // other.lan names another program, nolang.lan has no language, wrongext.txt has the wrong
    // extension, and first.lan starts its header at once. u603 and w1206 are one and two bytes
    // short, and dir.lan is a folder. upper.lan shows that the program name is compared without
    // case.
    EXPECT_EQ(Listed(lang.LanguageFiles), (QStringList{"english.lan", "u604.lan", "upper.lan", "w1208.lan"}));
    EXPECT_EQ(Listed(lang.LanguageNames), (QStringList{"English", "U604", "Upper", "W1208"}));
    // A file without a langid line lists an empty id at the same index as its name and file.
    EXPECT_EQ(Listed(lang.LanguageIds), (QStringList{"1033", "", "1033", ""}));
    // A folder that does not exist returns false and also empties the lists filled by the previous
    // call.
    EXPECT_FALSE(lang.ListLanguageFiles("C:\\nowhere"));
    EXPECT_EQ(lang.LanguageNames.GetCount(), 0);
}

TEST_F(LangTest, TheStoredChoiceOrTheCurrentFileDecides)
{
    Put("english.lan", LangText("[Interface]\r\nI1=Hello\r\n").toUtf8());
    Put("deutsch.lan", LangText("[Interface]\r\nI1=Hallo\r\n", "Deutsch").toUtf8());

    // The registry holds the language name "Deutsch".
    TLang byName("Corvenna");
    byName.FileExt = ".lan";
    byName.SetPathToLangFiles("C:\\lang");
    // SetPathToLangFiles appends the trailing backslash when it is missing.
    EXPECT_EQ(byName.wsPathToLangFiles(), "C:\\lang\\");
    byName.SettingsRoot = 1;
    byName.SettingsKey = "Software\\Valcor Software\\CVN\\5.1";
    byName.LangFile = "english.lan";
    // With SettingsRoot 1 the user key from SetUp supplies "Deutsch". That names a language, not a
    // file, and it wins over the current LangFile english.lan.
    ASSERT_EQ(byName.LoadLanguage(), 0);
    EXPECT_EQ(byName.LangFile, "deutsch.lan");
    EXPECT_EQ(byName.LangName, "Deutsch");
    EXPECT_EQ(byName.GetTextIW(1), "Hallo");

    // The same key below HKEY_LOCAL_MACHINE holds nothing: the current file is taken.
    TLang byFile("Corvenna");
    byFile.FileExt = ".lan";
    byFile.SetPathToLangFiles("C:\\lang\\");
    byFile.SettingsKey = "Software\\Valcor Software\\CVN\\5.1";
    byFile.LangFile = "ENGLISH.LAN";
    // The file name is matched without case, and LangName and LangId are filled from the chosen
    // file's header.
    ASSERT_EQ(byFile.LoadLanguage(), 0);
    EXPECT_EQ(byFile.LangName, "English");
    EXPECT_EQ(byFile.LangId, "1033");
    EXPECT_EQ(byFile.GetTextIW(1), "Hello");

    // No current file: the language name is looked up.
    TLang byLangName("Corvenna");
    byLangName.FileExt = ".lan";
    byLangName.SetPathToLangFiles("C:\\lang");
    // The language name is matched without case: "deutsch" finds the file whose header says
    // Deutsch.
    byLangName.LangName = "deutsch";
    ASSERT_EQ(byLangName.LoadLanguage(), 0);
    EXPECT_EQ(byLangName.LangFile, "deutsch.lan");

    // A choice kept in the settings names a file.
    TNTSettingsStorageW settings("C:\\lang\\CVN.ini", TStorageKind::skIniFile);
    settings.WriteString("Setup", "DefLang", "english.lan");
    TLang fromSettings("Corvenna");
    fromSettings.FileExt = ".lan";
    fromSettings.SetPathToLangFiles("C:\\lang");
    // The file name read through ChoiceStore wins over LangName "Deutsch", so the English text is
    // loaded.
    fromSettings.ChoiceStore = SettingsChoice(settings, "Setup", "DefLang");
    fromSettings.LangName = "Deutsch";
    ASSERT_EQ(fromSettings.LoadLanguage(), 0);
    EXPECT_EQ(fromSettings.GetTextIW(1), "Hello");
    settings.IniFile()->SetUpdateOnDestroy(false);
}

TEST_F(LangTest, NothingChosenOrMissingFileGives254)
{
    Put("deutsch.lan", LangText("[Interface]\r\nI1=Hallo\r\n", "Deutsch").toUtf8());
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles("C:\\lang");
    lang.LangFile = "english.lan";
    // 254 means no file was chosen: english.lan does not exist here, and in the second case no
    // file carries the language Klingon.
    EXPECT_EQ(lang.LoadLanguage(), 254);

    TLang other("Corvenna");
    other.FileExt = ".lan";
    other.SetPathToLangFiles("C:\\lang");
    other.LangName = "Klingon";
    EXPECT_EQ(other.LoadLanguage(), 254);
}

TEST_F(LangTest, MacrosAreAppliedInOrderAndEditedTextsAreSavedAsTyped)
{
    const QByteArray original = Utf16Le(LangText("[Interface]\r\n"
                                                 "I1=%FULLPROGNAME% (%SHORTPROGNAME%)\r\n"
                                                 "I2=Corvenna Agent\r\n"
                                                 "I3=%UNKNOWN%\r\n"
                                                 "I4=%FULLPROGNAME% tools\r\n"));
    const QString file = Put("m.lan", original);
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles("C:\\lang");
    lang.LangFile = "m.lan";
    lang.LangName = "English";
    lang.AddMacro("%FULLPROGNAME%", "Corvenna");
    lang.AddMacro("%SHORTPROGNAME%", "CVN");
    // Macros are replaced in the texts as they are read, and an unknown macro such as %UNKNOWN% is
    // left as written.
    ASSERT_EQ(lang.LoadLanguage(), 0);
    EXPECT_EQ(lang.GetTextIW(1), "Corvenna (CVN)");
    EXPECT_EQ(lang.GetTextI(1), "Corvenna (CVN)");
    EXPECT_EQ(lang.GetTextIW(3), "%UNKNOWN%");

    // Nothing edited: nothing of the file changes, a macro's value in a plain text included.
    ASSERT_TRUE(lang.SaveToFile(file));
    // The file is UTF-16, and it is compared byte for byte, so an unedited save must reproduce the
    // encoding as well. I2 equals a macro's value, but it is not turned back into the macro.
    EXPECT_EQ(ReadAll(Host("m.lan")), original);

    // An edited text is written as it was typed; the others keep what the file said.
    EXPECT_TRUE(lang.ReplaceText("Corvenna tools", "Corvenna Werkzeuge"));
    ASSERT_TRUE(lang.SaveToFile(file));
    TLang raw("Corvenna");
    ASSERT_TRUE(raw.LoadFromFile(file));
    // raw loads without macros, so the unedited I1 still shows its macro names as stored in the
    // file.
    EXPECT_EQ(raw.GetTextIW(1), "%FULLPROGNAME% (%SHORTPROGNAME%)");
    EXPECT_EQ(raw.GetTextIW(2), "Corvenna Agent") << "a text nobody touched is not rewritten";
    EXPECT_EQ(raw.GetTextIW(4), "Corvenna Werkzeuge");
}

// A hand-edited file: a mistyped key, a repeated key, a spaced key, a font line, a comment and no
// final line break. Saving writes the edited texts into their own lines and nothing else, so every
// text keeps the number it was read with.
TEST_F(LangTest, SavingKeepsEveryTextAtTheNumberItWasReadWith)
{
    const QString file = Put("hand-edited.lan", Fixture("hand-edited.lan"));
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles("C:\\lang");
    lang.LangFile = "hand-edited.lan";
    lang.AddMacro("%FULLPROGNAME%", "Corvenna");
    ASSERT_EQ(lang.LoadLanguage(), 0);
    // The counts come from the hand-edited.lan fixture: 7 interface texts and 2 message texts.
    ASSERT_EQ(lang.CountI(), 7);
    ASSERT_EQ(lang.CountM(), 2);
    QStringList before;
    for (int n = 1; n <= lang.CountI(); ++n)
        before.append(lang.GetTextIW(n));
    EXPECT_EQ(before, QStringList({"Corvenna settings", "Open", "Close", "Corvenna backup %s", "Save", " Spaced key",
                                   "Last\r\nline"}));

    // The literal is split so the \x9f escape ends there; otherwise the hex digit 'e' of "en"
    // would be read as part of the escape.
    EXPECT_TRUE(lang.ReplaceText("Close", "Schlie\xc3\x9f"
                                          "en"));
    EXPECT_TRUE(lang.ReplaceText("Save", "Speichern"));
    EXPECT_TRUE(lang.ReplaceText("Not saved", "Nicht gespeichert"));
    // A text that matches nothing returns false, and the expected fixture shows whether it leaves
    // any trace in the saved file.
    EXPECT_FALSE(lang.ReplaceText("Gone\ntext", "Weg"));
    ASSERT_TRUE(lang.SaveToFile(file));
    EXPECT_EQ(ReadAll(Host("hand-edited.lan")), Fixture("hand-edited.expected.lan"));

    TLang again("Corvenna");
    ASSERT_TRUE(again.LoadFromFile(file));
    ASSERT_EQ(again.CountI(), 7) << "the save added no text";
    before[2] = QString::fromUtf8("Schlie\xc3\x9f"
                                  "en");
    before[4] = "Speichern";
    // again is loaded without macros, so text 1 reads back in its raw form from the file.
    before[0] = "%FULLPROGNAME% settings";
    for (int n = 1; n <= again.CountI(); ++n)
        EXPECT_EQ(again.GetTextIW(n), before[n - 1]) << n;
    EXPECT_EQ(again.GetTextMW(1), "Saved");
    EXPECT_EQ(again.GetTextMW(2), "Nicht gespeichert");
}

// The file was changed behind the program's back: its lines are no longer where the edited texts
// were read, so nothing is written over them.
TEST_F(LangTest, AFileChangedSinceReadingIsNotSavedOver)
{
    const QString file = Put("c.lan", LangText("[Interface]\r\nI1=one\r\nI2=two\r\n").toUtf8());
    TLang lang("Corvenna");
    ASSERT_TRUE(lang.LoadFromFile(file));
    // The edit was made against the file as first read. The file then gets an I0 line inserted,
    // which moves I2 down by one line.
    EXPECT_TRUE(lang.ReplaceText("two", "zwei"));
    const QByteArray changed = LangText("[Interface]\r\nI0=zero\r\nI1=one\r\nI2=two\r\n").toUtf8();
    Put("c.lan", changed);
    // Because the lines have moved, the save refuses and returns false, and the changed file stays
    // byte for byte as it was.
    EXPECT_FALSE(lang.SaveToFile(file));
    EXPECT_EQ(ReadAll(Host("c.lan")), changed);
}

TEST_F(LangTest, TranslationSaveKeepsTheFileAndAddsThePairs)
{
    const QString file = Put("translate.lan", Fixture("translate.lan"));
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles("C:\\lang");
    lang.LangFile = "translate.lan";
    lang.AddMacro("%FULLPROGNAME%", "Corvenna");
    ASSERT_EQ(lang.LoadLanguage(), 0);
    EXPECT_EQ(lang.LangName, "Testish");
    EXPECT_EQ(lang.GetTextIW(2), "Two\r\nlines");

    // Replacing a known text sets Modified. A text that matches nothing returns false, sets
    // HasNewTexts and is kept in NewTextsOld for the save to add as a pair.
    EXPECT_TRUE(lang.ReplaceText("Saved", "Gespeichert"));
    EXPECT_TRUE(lang.Modified);
    EXPECT_FALSE(lang.HasNewTexts);
    EXPECT_FALSE(lang.ReplaceText("Unknown\nline", "Neu"));
    EXPECT_TRUE(lang.HasNewTexts);
    EXPECT_EQ(lang.NewTextsOld.Strings(0), "Unknown\nline");
    EXPECT_EQ(lang.GetTextMW(1), "Gespeichert");

    ASSERT_TRUE(lang.SaveToFile(file));
    EXPECT_EQ(ReadAll(Host("translate.lan")), Fixture("translate.expected.lan"));
    // The first save copies the original to the plain .bak. Afterwards both Modified and
    // HasNewTexts are cleared.
    EXPECT_EQ(ReadAll(Host("translate.bak")), Fixture("translate.lan"));
    EXPECT_FALSE(lang.Modified);
    EXPECT_FALSE(lang.HasNewTexts);

    // Saving again takes the next numbered backup and writes no pair twice.
    ASSERT_TRUE(lang.SaveToFile(file));
    // .bak is taken, so the second save writes its backup to .bak1, which holds the file as the
    // first save left it. The main file must equal the expected fixture again, so no pair was
    // added twice.
    EXPECT_EQ(ReadAll(Host("translate.bak")), Fixture("translate.lan"));
    EXPECT_EQ(ReadAll(Host("translate.bak1")), Fixture("translate.expected.lan"));
    EXPECT_EQ(ReadAll(Host("translate.lan")), Fixture("translate.expected.lan"));
}

TEST_F(LangTest, EditedTextsWithLineBreaksStayOnTheirLine)
{
    const QString file = Put("e.lan", LangText("[Interface]\r\nI1=one\r\nI2=two\r\n").toUtf8());
    TLang lang("Corvenna");
    ASSERT_TRUE(lang.LoadFromFile(file));
    // A lone \n and a lone \r in an edited text both read back as CRLF after the save, and the
    // text still counts as one.
    EXPECT_TRUE(lang.ReplaceText("one", "first\nline\rend"));
    ASSERT_TRUE(lang.SaveToFile(file));
    TLang again("Corvenna");
    ASSERT_TRUE(again.LoadFromFile(file));
    ASSERT_EQ(again.CountI(), 2) << "no text is split into two";
    EXPECT_EQ(again.GetTextIW(1), "first\r\nline\r\nend");
    EXPECT_EQ(again.GetTextIW(2), "two");
    // A UTF-16 file would start with a byte order mark; this one still starts with its ASCII first
    // line.
    EXPECT_TRUE(ReadAll(Host("e.lan")).startsWith("; language file\r\n")) << "8-bit files stay 8-bit";
}

TEST_F(LangTest, NumberedBackupsNeverReplaceThePlainBackup)
{
    const QString file = Put("b.lan", LangText("[Interface]\r\nI1=x\r\n").toUtf8());
    Put("b.bak", "original");
    // Numbers 1 to 99 are all taken, each holding its own number as content.
    for (int i = 1; i <= 99; ++i)
        Put("b.bak" + QString::number(i), QByteArray::number(i));
    // b.bak7 is the oldest numbered backup.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    QFile seven(Host("b.bak7"));
    ASSERT_TRUE(seven.open(QIODevice::ReadWrite));
    ASSERT_TRUE(seven.setFileTime(old, QFileDevice::FileModificationTime));
    seven.close();

    TLang lang("Corvenna");
    ASSERT_TRUE(lang.LoadFromFile(file));
    ASSERT_TRUE(lang.SaveToFile(file));
    EXPECT_EQ(ReadAll(Host("b.bak")), "original");
    // When no number is free, the oldest numbered backup, b.bak7, receives the backup. The plain
    // b.bak and the neighbouring b.bak8 are left alone.
    EXPECT_EQ(ReadAll(Host("b.bak7")), ReadAll(Host("b.lan")));
    EXPECT_EQ(ReadAll(Host("b.bak8")), "8");
}

TEST_F(LangTest, SavingIntoAMissingFileRaisesAndAnEmptyPathIsRefused)
{
    TLang lang("Corvenna");
    // An empty path returns false without throwing, while a path to a file that does not exist
    // throws ELangException with the path in its message.
    EXPECT_FALSE(lang.SaveToFile(""));
    try {
        (void)lang.SaveToFile("C:\\lang\\gone.lan");
        FAIL() << "no exception";
    } catch (const ELangException& e) {
        EXPECT_EQ(e.Message(), "File not found: C:\\lang\\gone.lan");
    }
}

TEST_F(LangTest, SaveQuestionGoesThroughTheHookAndNeverThrows)
{
    struct Asked
    {
        TLangNotice kind;
        QString caption;
        QString text;
    };
    const QByteArray original = LangText("[Interface]\r\nI1=one\r\n").toUtf8();

    // Without a hook of its own the question goes to the message-box service; No saves nothing.
    Put("q.lan", original);
    {
        // The scoped answers reply to the message-box requests in order. Here destroying the
        // modified TLang asks once, and IDNO leaves the file and creates no backup.
        TScopedMsgBoxAnswers boxes{IDNO};
        {
            TLang lang("Corvenna");
            lang.FileExt = ".lan";
            lang.SetPathToLangFiles("C:\\lang");
            lang.LangFile = "q.lan";
            // OwnerWindow is passed through as the owner of the request.
            lang.OwnerWindow = 77;
            ASSERT_EQ(lang.LoadLanguage(), 0);
            EXPECT_TRUE(lang.ReplaceText("one", "uno"));
        }
        ASSERT_EQ(boxes.Requests().size(), 1u);
        const TMsgBoxRequest& q = boxes.Requests()[0];
        EXPECT_EQ(q.Kind, TMsgBoxKind::mkMessageBox);
        EXPECT_EQ(q.Owner, TWindowHandle(77));
        EXPECT_EQ(q.Caption, "Language was changed: \"English\"");
        EXPECT_EQ(q.Text, "Save language changes?")
            << "the caption names the language; the question does not repeat it";
        EXPECT_EQ(q.Style, MB_YESNO | MB_ICONQUESTION);
    }
    EXPECT_EQ(ReadAll(Host("q.lan")), original);
    EXPECT_FALSE(QFile::exists(Host("q.bak")));

    // Yes through the service: saved, and the user is told so.
    {
        // IDYES answers the save question and IDOK the information box that follows it.
        TScopedMsgBoxAnswers boxes{IDYES, IDOK};
        {
            TLang lang("Corvenna");
            lang.FileExt = ".lan";
            lang.SetPathToLangFiles("C:\\lang");
            lang.LangFile = "q.lan";
            ASSERT_EQ(lang.LoadLanguage(), 0);
            EXPECT_TRUE(lang.ReplaceText("one", "uno"));
        }
        ASSERT_EQ(boxes.Requests().size(), 2u);
        EXPECT_EQ(boxes.Requests()[1].Text, "File was saved: \"q.lan\"");
        EXPECT_EQ(boxes.Requests()[1].Style, MB_OK | MB_ICONINFORMATION);
        TLang check("Corvenna");
        ASSERT_TRUE(check.LoadFromFile(Win("q.lan")));
        EXPECT_EQ(check.GetTextIW(1), "uno");
    }
    // Puts the file back and removes the backup so the next part starts from the same state.
    Put("q.lan", original);
    ASSERT_TRUE(QFile::remove(Host("q.bak")));

    // Yes: saved and told; asked once, also when AskSaveChanges ran before the destructor.
    std::vector<Asked> asked;
    {
        TLang lang("Corvenna");
        lang.FileExt = ".lan";
        lang.SetPathToLangFiles("C:\\lang");
        lang.LangFile = "q.lan";
        ASSERT_EQ(lang.LoadLanguage(), 0);
        // A hook returning true answers Yes. It receives both the question and the notice that
        // follows the save.
        lang.OnAnswer = [&](TLangNotice kind, const QString& caption, const QString& text) {
            asked.push_back({kind, caption, text});
            return true;
        };
        EXPECT_TRUE(lang.ReplaceText("one", "uno"));
        lang.AskSaveChanges();
    }
    // Two entries, not three: once AskSaveChanges has answered, the destructor does not ask again.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, TLangNotice::lnAskSave);
    EXPECT_EQ(asked[0].caption, "Language was changed: \"English\"");
    EXPECT_EQ(asked[0].text, "Save language changes?");
    EXPECT_EQ(asked[1].kind, TLangNotice::lnSaved);
    EXPECT_EQ(asked[1].text, "File was saved: \"q.lan\"");
    TLang check("Corvenna");
    ASSERT_TRUE(check.LoadFromFile(Win("q.lan")));
    EXPECT_EQ(check.GetTextIW(1), "uno");

    // The file vanished before shut-down: the destructor tells, and does not crash.
    asked.clear();
    {
        TLang lang("Corvenna");
        lang.FileExt = ".lan";
        lang.SetPathToLangFiles("C:\\lang");
        lang.LangFile = "q.lan";
        ASSERT_EQ(lang.LoadLanguage(), 0);
        lang.OnAnswer = [&](TLangNotice kind, const QString& caption, const QString& text) {
            asked.push_back({kind, caption, text});
            return true;
        };
        EXPECT_TRUE(lang.ReplaceText("uno", "eins"));
        ASSERT_TRUE(QFile::remove(Host("q.lan")));
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, TLangNotice::lnNotSaved);
    EXPECT_EQ(asked[1].text, "File was not saved: \"q.lan\"");
    EXPECT_FALSE(QFile::exists(Host("q.lan")));

    // A hook that throws does not escape either, and answers No without asking again.
    Put("q.lan", original);
    // No answers are queued, so any request reaching the message-box service would show up in
    // Requests.
    TScopedMsgBoxAnswers boxes;
    {
        TLang lang("Corvenna");
        ASSERT_TRUE(lang.LoadFromFile(Win("q.lan")));
        lang.OnAnswer = [](TLangNotice, const QString&, const QString&) -> bool { throw std::runtime_error("x"); };
        // The unmatched text leaves a new text behind, which the destructor offers to save. The
        // throwing hook counts as No, and the service is not asked in its place.
        EXPECT_FALSE(lang.ReplaceText("nothing", "matches"));
    }
    EXPECT_EQ(ReadAll(Host("q.lan")), original);
    EXPECT_TRUE(boxes.Requests().empty());
}

TEST_F(LangTest, EncipheredFilesAreDecipheredInMemoryAndNeverWritten)
{
    const QByteArray plain = LangText("[Interface]\r\nI1=Secret\r\n", "Hidden").toUtf8();
    // The file on disk holds only the enciphered bytes, made with the default key.
    const QByteArray stored = EncipherBytes(kLangCipherKeyDefault, plain);
    const QString file = Put("c.lan", stored);
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles("C:\\lang");
    lang.LangName = "Hidden";
    lang.FileEnciphered = true;
    // With LangName "Hidden", the file is found by deciphering each candidate's header during
    // listing.
    ASSERT_EQ(lang.LoadLanguage(), 0) << "listed through its deciphered header";
    EXPECT_EQ(lang.LangFile, "c.lan");
    EXPECT_EQ(lang.GetTextIW(1), "Secret");
    EXPECT_EQ(QDir(m_machine.HostPath("drive_c/lang")).entryList(QDir::Files), QStringList{"c.lan"})
        << "no deciphered copy beside the file";

    EXPECT_TRUE(lang.ReplaceText("Secret", "Open"));
    EXPECT_FALSE(lang.SaveToFile(file)) << "plain texts would ruin an enciphered file";
    EXPECT_EQ(ReadAll(Host("c.lan")), stored);
    // Clearing Modified keeps the destructor from asking; with no hook and no queued answers the
    // question would go to the message-box service.
    lang.Modified = false;

    TLang wrongKey("Corvenna");
    wrongKey.FileExt = ".lan";
    wrongKey.FileEnciphered = true;
    wrongKey.CipherKey = "otherkey1";
    // With another key no header deciphers into a valid one, so nothing is listed and the call
    // returns false.
    EXPECT_FALSE(wrongKey.ListLanguageFiles("C:\\lang"));
}

TEST_F(LangTest, SaveDefLangStoresTheFileName)
{
    TLang lang("Corvenna");
    // With no SettingsKey and no ChoiceStore the call returns false, but LangFile is still set to
    // the given path.
    EXPECT_FALSE(lang.SaveDefLang("C:\\lang\\deutsch.lan")) << "nowhere to store it";
    EXPECT_EQ(lang.LangFile, "C:\\lang\\deutsch.lan");
    lang.SettingsKey = "Software\\Valcor Software\\CVN\\5.1";
    EXPECT_TRUE(lang.SaveDefLang("C:\\lang\\deutsch.lan"));
    TNTRegistry reg;
    ASSERT_TRUE(reg.OpenKeyAccess("Software\\Valcor Software\\CVN\\5.1", KEY_READ));
    // Only the file name is stored; the folder part of the path is dropped.
    EXPECT_EQ(reg.ReadString("DefLang"), "deutsch.lan");

    TNTSettingsStorageW settings("C:\\lang\\CVN.ini", TStorageKind::skIniFile);
    lang.ChoiceStore = SettingsChoice(settings, "Setup", "DefLang");
    // Once ChoiceStore is set, the choice goes to the ini settings through it.
    EXPECT_TRUE(lang.SaveDefLang("english.lan"));
    EXPECT_EQ(settings.ReadString("Setup", "DefLang", ""), "english.lan");
    settings.IniFile()->SetUpdateOnDestroy(false);
}

TEST_F(LangTest, TheShippedEnglishFileLoads)
{
    // The program-data folder is converted to a Windows path so TLang can open the shipped file.
    const QString folder = HostPathToWinPath(TMachine::ProgramDataFolder());
    ASSERT_FALSE(folder.isEmpty());
    TLang lang("Corvenna");
    lang.FileExt = ".lan";
    lang.SetPathToLangFiles(folder);
    lang.LangFile = "english.lan";
    lang.AddMacro("%FULLPROGNAME%", "Corvenna");
    lang.AddMacro("%SHORTPROGNAME%", "CVN");
    ASSERT_EQ(lang.LoadLanguage(), 0);
    EXPECT_EQ(lang.LangName, "English");
    EXPECT_EQ(lang.GetTextIW(1), "Corvenna");
    EXPECT_GE(lang.CountM(), 1);
    EXPECT_EQ(lang.GetTextMW(1), "Cannot open the file \"%s\".");
}

// A language file over 16 MiB is refused with the reason instead of being read whole.
TEST_F(LangTest, LanguageFilesBeyondTheBoundAreRefused)
{
    const QString file = Put("big.lan", LangText("[Interface]\r\nI1=x\r\n").toUtf8());
    TLang lang("Corvenna");
    ASSERT_TRUE(lang.LoadFromFile(file));
    EXPECT_TRUE(lang.LoadError.isEmpty());
    // kMaxTextFileBytes + 1 bytes is one byte over the bound. LoadError states the reason, and the
    // texts revert to the error text.
    ASSERT_TRUE(QFile::resize(Host("big.lan"), kMaxTextFileBytes + 1));
    EXPECT_FALSE(lang.LoadFromFile(file));
    EXPECT_TRUE(lang.LoadError.contains(QLatin1String("larger than 16 MiB"))) << lang.LoadError.toStdString();
    EXPECT_EQ(lang.GetTextIW(1), "Error in language file");
}

// Texts are taken by their place in their section, so the number a line of the program's own
// language file carries must be that place: a text added out of order would show under another
// number's use.
TEST(LangFileTest, EveryTextOfTheProgramsLanguageFileStandsAtItsNumber)
{
    // The path comes from the CVN_SOURCE_DIR environment variable.
    const QString path = qEnvironmentVariable("CVN_SOURCE_DIR") + QStringLiteral("/data/english.lan");
    const QString text = QString::fromUtf8(ReadAll(path));
    ASSERT_FALSE(text.isEmpty()) << path.toStdString();
    QChar section;
    int expected = 0;
    int checked = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Only [Interface] and [Messages] get a letter. Any other header sets a null section
            // whose lines are skipped, and every header restarts the count.
            section = line == QStringLiteral("[Interface]")  ? QChar(u'I')
                      : line == QStringLiteral("[Messages]") ? QChar(u'M')
                                                             : QChar();
            expected = 0;
            continue;
        }
        if (section.isNull() || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // An '=' at index 0 or 1 would leave no room for a letter followed by a number, so such a
        // line stops the test.
        ASSERT_GT(eq, 1) << line.toStdString();
        // Font lines have no number and are skipped without advancing expected.
        if (line.startsWith(QStringLiteral("Font")))
            continue;
        ++expected;
        ++checked;
        EXPECT_EQ(line.left(eq), QString(section) + QString::number(expected)) << line.toStdString();
    }
    // Requiring more than 1000 checked texts guards against a file that was found but is nearly
    // empty or has lost its section headers.
    EXPECT_GT(checked, 1000);
}
