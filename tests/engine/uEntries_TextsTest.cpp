// The filter record and the one-line registry entry texts.

#include "engine/uEntries.h"

#include <gtest/gtest.h>

using namespace cvn;

// Each case starts from the text "junk", so the expected empty text of a failing case shows that
// GetFullRegPathW clears its output on failure. Leading and trailing backslashes of the key are
// trimmed, a key path always ends in a backslash, and a value name follows a doubled backslash and
// ends in one too. A root of 0 leaves only the separators, while an empty key with a value, or
// HKEY_PERFORMANCE_DATA, fails.
TEST(RegEntryTexts, FullPathOfKeysAndValues)
{
    struct TCase
    {
        HKEY root;
        const char* key;
        const char* value;
        bool ok;
        const char* text;
    };
    const TCase cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\A", "", true, "HKEY_LOCAL_MACHINE\\Software\\A\\"},
        {HKEY_LOCAL_MACHINE, "Software\\A", "V", true, "HKEY_LOCAL_MACHINE\\Software\\A\\\\V\\"},
        {HKEY_LOCAL_MACHINE, "\\Software\\A\\", "", true, "HKEY_LOCAL_MACHINE\\Software\\A\\"},
        {0, "A", "", true, "\\A\\"},
        {HKEY_LOCAL_MACHINE, "", "V", false, ""},
        {HKEY_PERFORMANCE_DATA, "A", "", false, ""},
    };
    for (const TCase& c : cases) {
        QString text = "junk";
        EXPECT_EQ(GetFullRegPathW(c.root, c.key, c.value, text), c.ok) << c.key;
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    QString text;
    // The text variant takes the root from the text, in any letter case, when no root handle is
    // given, and writes its name in upper case.
    EXPECT_TRUE(GetFullRegPathFromTextW(0, "hkey_current_user\\X", QString(), text));
    EXPECT_EQ(text, "HKEY_CURRENT_USER\\X\\");
    // With a root handle given, the doubled backslash before ".DEFAULT" collapses to one separator
    // after the root name.
    EXPECT_TRUE(GetFullRegPathFromTextW(HKEY_USERS, "\\\\.DEFAULT\\Y", "v", text));
    EXPECT_EQ(text, "HKEY_USERS\\.DEFAULT\\Y\\\\v\\");
}

// The key keeps its leading backslash, and the value is what follows the doubled backslash, with
// or without a final one. lower=true lower-cases the key, and "HKLM" is no recognised root name,
// so the root is 0 and the whole text is the key.
TEST(RegEntryTexts, ParseGivesRootKeyAndValue)
{
    struct TCase
    {
        const char* text;
        bool lower;
        HKEY root;
        const char* key;
        const char* value;
    };
    const TCase cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\A\\\\V\\", false, HKEY_LOCAL_MACHINE, "\\Software\\A", "V"},
        {"HKEY_LOCAL_MACHINE\\Software\\A\\\\V", false, HKEY_LOCAL_MACHINE, "\\Software\\A", "V"},
        {"HKEY_LOCAL_MACHINE\\Software\\A\\", true, HKEY_LOCAL_MACHINE, "\\software\\a\\", ""},
        {"hkey_users\\.default\\x\\", false, HKEY_USERS, "\\.default\\x\\", ""},
        {"\\Software\\A\\\\V\\", false, 0, "\\Software\\A", "V"},
        {"HKLM\\Software\\A\\", false, 0, "HKLM\\Software\\A\\", ""},
    };
    for (const TCase& c : cases) {
        // The root starts at 1, so an expected 0 proves the parser writes the root even when it
        // finds none.
        HKEY root = 1;
        QString key, value;
        ParseRegEntryTextW(c.text, c.lower, root, key, value);
        EXPECT_EQ(root, c.root) << c.text;
        EXPECT_EQ(key, QString::fromUtf8(c.key)) << c.text;
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.text;
    }
}

// Each setter stores its flag and its value, and the text setters also keep a lower-cased copy,
// which covers non-ASCII letters: "Ä" becomes "ä".
TEST(FilterRecord, SettersKeepTheTextAndALowerCaseCopy)
{
    TFilterRecord f;
    f.SetKeyPath(true, "Software\\ÄBC");
    EXPECT_TRUE(f.KeyPathON);
    EXPECT_EQ(f.KeyPath, "Software\\ÄBC");
    EXPECT_EQ(f.KeyPathLower, "software\\äbc");
    f.SetAnyText(true, "XY");
    EXPECT_EQ(f.AnyTextLower, "xy");
    f.SetRiskLevel(true, TRiskLevel::rlHigh);
    // A setter given false still stores the value; only the ON flag is cleared.
    f.SetErrorCategory(false, TEntryType::etRunEntries);
    EXPECT_FALSE(f.ErrorCategoryON);
    EXPECT_EQ(f.ErrorCategory, TEntryType::etRunEntries);
    f.SetRootKey(true, HKEY_USERS);
    EXPECT_EQ(f.RootKey, HKEY_USERS);
}
