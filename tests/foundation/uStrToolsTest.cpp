/*
 * Checks the uStrTools string helpers against fixed inputs and known outputs. It covers code-page
 * and UTF-8 conversion, case-insensitive comparison and case mapping, searching, editing, line
 * reading, number parsing, printf-style formatting and system error texts. The search and edit
 * helpers tested here count positions from 1 and report 0 for "not found", and the tables pin that
 * convention row by row. Table-driven tests run the wide (W) and byte (A) variants on the same
 * rows. Failure cases check both the returned flag and what is left in the output argument.
 */
#include "foundation/uStrTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

using namespace cvn;

namespace {

// Builds test strings from UTF-8 source literals, so text such as "é" reaches the helpers as the
// characters written, not as raw bytes.
QString W(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(StrToolsConvert, AnsiIsWindows1252InBothDirections)
{
    // The bytes include characters in the 0x80–0x9F range, where Windows-1252 differs from
    // Latin-1, so a Latin-1 decoder would fail the next line.
    const QByteArray ansi("caf\xe9 \x80 \x93quoted\x94 \x9f");
    const QString wide = AnsiToWide(ansi);
    EXPECT_EQ(wide, QString::fromUtf16(u"café € “quoted” Ÿ"));
    // Converting back must give the same bytes, so each character here has exactly one code in the
    // page. Going out, each UTF-16 unit outside the page becomes one '?', so the emoji below
    // yields two.
    EXPECT_EQ(WideToAnsi(wide), ansi);
    // Characters outside the code page and the bytes it leaves undefined both become '?'.
    EXPECT_EQ(WideToAnsi(QString::fromUtf16(u"a\u4e2db\U0001F600c")), QByteArray("a?b??c"));
    // An undefined byte decodes to '?' instead of being dropped, so the result still has three
    // characters.
    EXPECT_EQ(AnsiToWide(QByteArray("x\x81y", 3)), W("x?y"));
    // Empty input gives empty output in both directions.
    EXPECT_TRUE(AnsiToWide({}).isEmpty());
    EXPECT_TRUE(WideToAnsi({}).isEmpty());
}

TEST(StrToolsConvert, Utf8RoundTripAndMalformedInput)
{
    // The sample holds two-, three- and four-byte UTF-8 characters and a U+FEFF, so the round trip
    // covers every sequence length and a surrogate pair on the wide side.
    const QString text = QString::fromUtf16(u"Zürich \u4e2d \U0001F600 \uFEFF");
    EXPECT_EQ(UTF8ToWide(WideToUTF8(text)), text);
    // The exact bytes are checked, not just the round trip, so a wrong but symmetric encoder would
    // still fail.
    EXPECT_EQ(WideToUTF8(QString::fromUtf16(u"\u00e9")), QByteArray("\xc3\xa9"));
    // A byte-order mark is text like any other: it stays.
    EXPECT_EQ(UTF8ToWide(QByteArray("\xef\xbb\xbf"
                                    "a")),
              QString(QChar(0xFEFF)) + u'a');
    // Each broken sequence becomes one replacement character; the rest survives.
    EXPECT_EQ(UTF8ToWide(QByteArray("a\xff"
                                    "b\xc3")),
              QString::fromUtf16(u"a\uFFFDb\uFFFD"));
    // A three-byte lead with only one continuation, cut short by an ASCII byte, collapses to one
    // replacement character, and the 'x' is kept.
    EXPECT_EQ(UTF8ToWide(QByteArray("\xe2\x82"
                                    "x")),
              QString::fromUtf16(u"\uFFFDx"));
    // Unlike the truncated sequence above, these three bytes give three replacement characters,
    // one per byte.
    EXPECT_EQ(UTF8ToWide(QByteArray("\xed\xa0\x80")), QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD"));
    // An unpaired surrogate cannot be written as UTF-8.
    const QString lone = QString(QChar(u'a')) + QChar(char16_t(0xD800)) + QChar(u'b');
    // The lone surrogate comes out as the three UTF-8 bytes of U+FFFD, and its neighbours pass
    // through unchanged.
    EXPECT_EQ(WideToUTF8(lone), QByteArray("a\xef\xbf\xbd"
                                           "b"));
    // Embedded NULs are characters, not ends.
    EXPECT_EQ(UTF8ToWide(QByteArray("a\0b", 3)).size(), 3);
}

TEST(StrToolsConvert, CodePageVariantsAndFailures)
{
    // The CP variants take a code page and a flags word. Here 1252 and 65001 decode the same
    // character from one byte and from two bytes.
    EXPECT_EQ(AnsiToWideCP("\xe9", 1252, 0), QString::fromUtf16(u"é"));
    EXPECT_EQ(AnsiToWideCP("\xc3\xa9", 65001, 0), QString::fromUtf16(u"é"));
    // Code page 0 on the way out gives the same byte as 1252 does, so 0 acts as the default ANSI
    // page here.
    EXPECT_EQ(WideToAnsiCP(QString::fromUtf16(u"é"), 0, 0), QByteArray("\xe9"));
    // Unknown code page, or invalid bytes under MB_ERR_INVALID_CHARS: empty.
    EXPECT_TRUE(AnsiToWideCP("abc", 437, 0).isEmpty());
    // Encoding to the unknown page is refused too, even for plain ASCII.
    EXPECT_TRUE(WideToAnsiCP(W("abc"), 437, 0).isEmpty());
    // With flags 0x8, one undecodable byte empties the whole result, instead of the '?' that
    // AnsiToWide gives for an undefined byte.
    EXPECT_TRUE(AnsiToWideCP("a\xff", 65001, 0x8).isEmpty());
    EXPECT_TRUE(AnsiToWideCP("a\x81", 1252, 0x8).isEmpty());
    // Each multi-byte UTF-8 character maps to its single Windows-1252 byte, so the five bytes of é
    // and € shrink to two.
    EXPECT_EQ(UTF8ToAnsi("caf\xc3\xa9 \xe2\x82\xac"), QByteArray("caf\xe9 \x80"));
    EXPECT_EQ(AnsiToUTF8("caf\xe9"), QByteArray("caf\xc3\xa9"));
}

TEST(StrToolsConvert, NulTerminatedBuffers)
{
    const char16_t src[] = u"hello";
    // dest is pre-filled with 'x' so the test can see how far StrCopyW writes.
    char16_t dest[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(StrLenW(src), 5);
    // A null pointer counts as length 0 and is not dereferenced.
    EXPECT_EQ(StrLenW(nullptr), 0);
    // StrCopyW returns its destination pointer, as strcpy does.
    EXPECT_EQ(StrCopyW(dest, src), dest);
    EXPECT_EQ(std::u16string_view(dest), u"hello");
    EXPECT_EQ(dest[5], 0);
    // The 'x' surviving right after the terminator shows the copy writes exactly five characters
    // plus one zero.
    EXPECT_EQ(dest[6], u'x');
    EXPECT_EQ(StrFromPWideW(src), W("hello"));
    // A null pointer gives an empty QString.
    EXPECT_TRUE(StrFromPWideW(nullptr).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Comparison and case

TEST(StrToolsCompare, CaseInsensitiveComparisons)
{
    // CompareTextW returns exactly -1, 0 or 1 and ignores case, so "apple" sorts before "BANANA"
    // even though 'a' follows 'B' in code order.
    EXPECT_EQ(CompareTextW(W("apple"), W("BANANA"), LOCALE_USER_DEFAULT), -1);
    EXPECT_EQ(CompareTextW(W("Banana"), W("apple"), LOCALE_USER_DEFAULT), 1);
    // Case folding reaches beyond ASCII, as the umlaut pair shows.
    EXPECT_EQ(CompareTextW(W("ÄRGER"), W("ärger"), LOCALE_USER_DEFAULT), 0);
    // An unknown locale id gives -2. A caller that only tests for a negative result would read
    // this failure as "less".
    EXPECT_EQ(CompareTextW(W("a"), W("a"), 0x12345678), -2);
    EXPECT_EQ(CompareTextW(W("x"), W("X"), 0x0409), 0);
    // SameTextW compares whole strings, so a prefix is not equal.
    EXPECT_TRUE(SameTextW(W("Software"), W("SOFTWARE")));
    EXPECT_FALSE(SameTextW(W("Software"), W("Softwar")));

    // EqualTextW ignores case, also for accented letters, and two empty strings are equal.
    EXPECT_TRUE(EqualTextW(W("HKEY_Local_Machine"), W("hkey_local_machine")));
    EXPECT_TRUE(EqualTextW(W("ÉTÉ"), W("été")));
    EXPECT_TRUE(EqualTextW({}, {}));
    EXPECT_FALSE(EqualTextW(W("abc"), W("abcd")));
    EXPECT_FALSE(EqualTextW(W("abc"), W("abd")));

    // SameStrW is the case-sensitive test, so "Ab" and "ab" differ.
    EXPECT_TRUE(SameStrW({}, {}));
    EXPECT_TRUE(SameStrW(W("Ab"), W("Ab")));
    EXPECT_FALSE(SameStrW(W("Ab"), W("ab")));

    // Only the sign of CompareTextA is checked, not the exact -1/1 that CompareTextW gives.
    EXPECT_LT(CompareTextA("abc", "ABD"), 0);
    // The byte variants read bytes as Windows-1252, so letters above 0x7F fold with their case
    // partners.
    EXPECT_EQ(CompareTextA("\xc4rger", "\xe4RGER"), 0);
    EXPECT_GT(CompareTextA("b", "A"), 0);
    // Folding also covers case pairs in the 0x80–0x9F range.
    EXPECT_TRUE(EqualTextA("\xc4"
                           "BC\x8a",
                           "\xe4"
                           "bc\x9a"));
    EXPECT_FALSE(EqualTextA("ab", "abc"));
    EXPECT_TRUE(SameStrA("ab", "ab"));
    EXPECT_FALSE(SameStrA("ab", "aB"));
}

TEST(StrToolsCompare, CaseMappingKeepsLength)
{
    EXPECT_EQ(LowerCaseW(W("HKLM\\SOFTWARE\\Ärger")), W("hklm\\software\\ärger"));
    // ß has no single-character upper case, so it stays as it is and is not expanded to "SS".
    EXPECT_EQ(UpperCaseW(W("straße é")), W("STRAßE É"));
    // Positions found in the lower-case copy must hold in the original: no length changes.
    const QString tricky = QString::fromUtf16(u"\u0130\u00df\U0001F600");
    // Full Unicode mapping would change the length of U+0130 and ß, and the emoji is a surrogate
    // pair. Both results must still keep the UTF-16 length.
    EXPECT_EQ(LowerCaseW(tricky).size(), tricky.size());
    EXPECT_EQ(UpperCaseW(tricky).size(), tricky.size());

    // LowerCaseA maps through Windows-1252. Bytes with a lower-case partner move, and the last
    // byte, which has none, stays.
    EXPECT_EQ(LowerCaseA("ABC\xc9\x8a\x9f\xd7"), QByteArray("abc\xe9\x9a\xff\xd7"));
    // The ASCII variants touch only A–Z and a–z and leave Ä and ä alone.
    EXPECT_EQ(UpperCaseAsciiW(W("abcÄä")), W("ABCÄä"));
    EXPECT_EQ(LowerCaseAsciiW(W("ABCÄä")), W("abcÄä"));
}

// ---------------------------------------------------------------------------------------------
// Searching

TEST(StrToolsSearch, PosFamily)
{
    struct TCase
    {
        const char* sub;
        const char* s;
        int offset;
        int expected;
    };
    // Each row is sub, s, 1-based offset, expected. An empty sub, an empty s, a sub longer than s,
    // offset 0 and an offset past the end all give 0, while offset 3 in "abc" still finds the last
    // character.
    const TCase cases[] = {
        {"b", "abcb", 1, 2},   {"b", "abcb", 3, 4}, {"", "abc", 1, 0},   {"a", "", 1, 0},
        {"abcd", "abc", 1, 0}, {"bc", "abc", 0, 0}, {"bc", "abc", 2, 2}, {"bc", "abc", 3, 0},
        {"abc", "abc", 1, 1},  {"c", "abc", 3, 3},  {"c", "abc", 4, 0},
    };
    for (const auto& c : cases) {
        // Both variants share one table, so the wide and byte implementations must agree row by
        // row. The streamed text names the failing row.
        EXPECT_EQ(PosExW(W(c.sub), W(c.s), c.offset), c.expected) << c.sub << " in " << c.s << " @" << c.offset;
        EXPECT_EQ(PosExA(c.sub, c.s, c.offset), c.expected) << c.sub << " in " << c.s << " @" << c.offset;
    }
    // PosW searches from 1 and finds the first of the two "lo", at 4.
    EXPECT_EQ(PosW(W("lo"), W("hello lo")), 4);
    EXPECT_EQ(PosW({}, W("x")), 0);
    EXPECT_EQ(PosW(W("x"), {}), 0);
    EXPECT_EQ(PosW(W("xyz"), W("xy")), 0);
    // The case-insensitive match reports its position in the original text. In "hklm\Software",
    // 'S' is the sixth character, because the escaped backslash is one character.
    EXPECT_EQ(PosTextW(W("SOFT"), W("hklm\\Software")), 6);
    EXPECT_EQ(PosTextW(W("ärg"), W("ÄRGER")), 1);
}

TEST(StrToolsSearch, LastPos)
{
    // LastPosW returns where the last occurrence starts.
    EXPECT_EQ(LastPosW(W("ab"), W("abxab")), 4);
    EXPECT_EQ(LastPosW(W("ba"), W("abc")), 0);
    // Overlapping matches count: in "aaa" the last "aa" starts at 2.
    EXPECT_EQ(LastPosW(W("aa"), W("aaa")), 2);
    EXPECT_EQ(LastPosW({}, W("abc")), 0);
    EXPECT_EQ(LastPosW(W("abcd"), W("abc")), 0);
    // The byte variant gives the same results, including 0 for an empty sub.
    EXPECT_EQ(LastPosA("ab", "abxab"), 4);
    EXPECT_EQ(LastPosA("ba", "abc"), 0);
    EXPECT_EQ(LastPosA("", "abc"), 0);
}

TEST(StrToolsSearch, CharPositions)
{
    // CharPos results are 1-based positions, with 0 for "not found".
    EXPECT_EQ(CharPosW(u'\\', W("a\\b\\c")), 2);
    EXPECT_EQ(CharPosW(u'x', W("abc")), 0);
    EXPECT_EQ(CharPosA('b', "abc"), 2);
    // The search includes the offset itself. From 3 in "a\b\c" (a=1, \=2, b=3, \=4), the next
    // backslash is at 4.
    EXPECT_EQ(CharPosExW(u'\\', W("a\\b\\c"), 3), 4);
    EXPECT_EQ(CharPosExW(u'a', W("abc"), -5), 1); // below 1 counts as 1
    EXPECT_EQ(CharPosExW(u'c', W("abc"), 3), 3);
    // An offset past the end gives 0. Unlike PosExW, where offset 0 gives 0, a low offset is
    // raised to 1 here.
    EXPECT_EQ(CharPosExW(u'c', W("abc"), 4), 0);
    EXPECT_EQ(CharPosExA('c', "abc", 4), 0);
    // Starting at 2 skips the first 'a' and finds the one at 4.
    EXPECT_EQ(CharPosExA('a', "abca", 2), 4);
    EXPECT_EQ(LastCharPosW(u'\\', W("a\\b\\c")), 4);
    EXPECT_EQ(LastCharPosW(u'\\', {}), 0);
}

TEST(StrToolsSearch, SubStringAtIndex)
{
    // True only when sub occurs exactly at the given 1-based index.
    EXPECT_TRUE(IsSubStrAtW(W("bc"), W("abcd"), 2));
    EXPECT_FALSE(IsSubStrAtW(W("bc"), W("abcd"), 3));
    EXPECT_FALSE(IsSubStrAtW(W("cd"), W("abcd"), 4)); // above Length(S) - Length(Sub) + 1
    EXPECT_TRUE(IsSubStrAtW(W("cd"), W("abcd"), 3));
    // Index 0 is never a match, and neither is an empty sub or a sub longer than s.
    EXPECT_FALSE(IsSubStrAtW(W("ab"), W("abcd"), 0));
    EXPECT_FALSE(IsSubStrAtW({}, W("abcd"), 1));
    EXPECT_FALSE(IsSubStrAtW(W("abcde"), W("abcd"), 1));
    EXPECT_TRUE(IsSubStrAtA("cd", "abcd", 3));
    EXPECT_FALSE(IsSubStrAtA("Cd", "abcd", 3));
    // IsSubTextAtW applies the same index rules without case, also beyond ASCII.
    EXPECT_TRUE(IsSubTextAtW(W("CD"), W("abcd"), 3));
    EXPECT_TRUE(IsSubTextAtW(W("äB"), W("xÄb"), 2));
    EXPECT_FALSE(IsSubTextAtW(W("CD"), W("abcd"), 4));
}

TEST(StrToolsSearch, ContainsWordJudgesOnlyTheFirstOccurrence)
{
    struct TCase
    {
        const char* sub;
        const char* s;
        bool wholeWord;
        bool expected;
    };
    // Each row is sub, s, wholeWord, expected. With wholeWord, only the first occurrence is
    // judged. If its neighbours are not separators or string ends, the answer is false even when a
    // later occurrence stands alone. The rows show the space, '.', '(', ')' and '\' acting as
    // separators.
    const TCase cases[] = {
        {"cat", "concat cat", true, false}, // the first one ends a longer word
        {"cat", "concat cat", false, true}, {"cat", "the cat.", true, true}, {"cat", "cat", true, true},
        {"cat", "(cat)", true, true},       {"cat", "cats", true, false},    {"cat", "a\\cat\\b", true, true},
        {"cat", "tab\tcat", true, false}, // a tab is no word separator
        {"", "cat", false, false},          {"cat", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsWordW(W(c.sub), W(c.s), c.wholeWord), c.expected) << c.sub << " / " << c.s;
    // The separator set has 33 characters, so a change to it shows up here.
    EXPECT_EQ(std::u16string_view(WordSeparatorsW).size(), 33u);
}

TEST(StrToolsSearch, ContainsGuid)
{
    struct TCase
    {
        const char* s;
        bool expected;
    };
    // Each row is a text and whether it holds a GUID. A candidate '{' needs at least 37 characters
    // after it: the 36 of the GUID and the closing '}'. Hex digits may be in either case. A brace
    // that fails the pattern is passed over for a later one, as the "{bad}" row shows.
    const TCase cases[] = {
        {"CLSID\\{00021401-0000-0000-C000-000000000046}", true},
        {"x{00021401-0000-0000-c000-000000000046}y", true},
        {"{00021401-0000-0000-C000-000000000046", false}, // only 36 characters after the brace
        {"{00021401-0000-0000-C000-00000000004G}", false},
        {"{0002140100000-0000-C000-000000000046}", false},
        {"{bad} {00021401-0000-0000-C000-000000000046}", true},
        // A brace with too few characters after it ends the search before any later brace.
        {"{{00021401-0000-0000-C000-00000000004}", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsGuidA(c.s), c.expected) << c.s;
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST(StrToolsEdit, CopyDeleteInsert)
{
    // CopyW takes a 1-based index and a count, and a count past the end is clipped.
    EXPECT_EQ(CopyW(W("abc"), 2, 10), W("bc"));
    // Index 0 gives an empty result rather than being raised to 1.
    EXPECT_EQ(CopyW(W("abc"), 0, 2), QString());
    EXPECT_EQ(CopyW(W("abc"), 4, 1), QString());
    EXPECT_EQ(CopyW(W("abc"), 1, 0), QString());
    // The last valid index returns the last character.
    EXPECT_EQ(CopyW(W("abc"), 3, 1), W("c"));

    struct TDel
    {
        int index, count;
        const char* expected;
    };
    // Each row is index, count and the result from "abcd". Index 0, an index past the end and
    // count 0 leave the string alone. A count running past the end deletes to the end.
    const TDel dels[] = {{0, 1, "abcd"}, {5, 1, "abcd"}, {2, 0, "abcd"}, {2, 2, "ad"}, {3, 99, "ab"}, {1, 4, ""}};
    for (const auto& d : dels) {
        QString s = W("abcd");
        DeleteW(s, d.index, d.count);
        EXPECT_EQ(s, W(d.expected)) << d.index << "," << d.count;
    }

    QString s = W("ac");
    // Index 2 inserts before the second character, between 'a' and 'c'.
    InsertW(W("b"), s, 2);
    EXPECT_EQ(s, W("abc"));
    InsertW(W("X"), s, 1);
    EXPECT_EQ(s, W("Xabc"));
    // An index beyond the end appends rather than failing.
    InsertW(W("!"), s, 99);
    EXPECT_EQ(s, W("Xabc!"));
    QString empty;
    // Into an empty string, any index above the end appends.
    InsertW(W("new"), empty, 5);
    EXPECT_EQ(empty, W("new"));
    // Index 0 throws ETextRangeError. The next line shows it is also an ECvnException.
    EXPECT_THROW(InsertW(W("x"), s, 0), ETextRangeError);
    EXPECT_THROW(InsertW(W("x"), s, 0), ECvnException);
    // The throw comes before any change, so s is intact.
    EXPECT_EQ(s, W("Xabc!"));
}

TEST(StrToolsEdit, Trimming)
{
    // Only spaces are trimmed, so the inner tab survives.
    EXPECT_EQ(TrimSpacesW(W("  a b \t ")), W("a b \t"));
    EXPECT_EQ(TrimSpacesW(W("   ")), QString());
    // Every repeat of the character is removed from both ends.
    EXPECT_EQ(TrimCharW(W("\"\"\"quoted\"\""), u'"'), W("quoted"));
    EXPECT_EQ(TrimLeftCharW(W("\\\\a\\"), u'\\'), W("a\\"));
    EXPECT_EQ(TrimRightCharW(W("\\\\a\\\\"), u'\\'), W("\\\\a"));
    QString s = W("xxaxx");
    // StripCharW is the in-place form of trimming both ends.
    StripCharW(s, u'x');
    EXPECT_EQ(s, W("a"));

    // Whole repeats of sub are removed from both ends, leaving only "-".
    EXPECT_EQ(TrimSubStrW(W("abab-ab"), W("ab")), W("-"));
    EXPECT_EQ(TrimSubStrW(W("abab"), W("ab")), QString());
    EXPECT_EQ(TrimSubStrW(W("xabab"), W("ab")), W("x"));
    // The leading "a" is not a full "ab", so only the trailing match goes.
    EXPECT_EQ(TrimSubStrW(W("aab"), W("ab")), W("a"));
    // An empty sub returns the text unchanged instead of looping.
    EXPECT_EQ(TrimSubStrW(W("abc"), QString()), W("abc"));
}

TEST(StrToolsEdit, Replacing)
{
    QString s = W("a.b.c");
    // ReplaceCharW returns whether anything changed, so the second call, with nothing left to
    // replace, returns false.
    EXPECT_TRUE(ReplaceCharW(s, u'.', u'\\'));
    EXPECT_EQ(s, W("a\\b\\c"));
    EXPECT_FALSE(ReplaceCharW(s, u'.', u'\\'));

    QString r;
    // The arguments are result, old, new, source. The case-insensitive form matches "Ab" and "AB".
    EXPECT_TRUE(StrReplaceTextW(r, W("ab"), W("X"), W("AbcAB")));
    EXPECT_EQ(r, W("XcX"));
    EXPECT_TRUE(StrReplaceW(r, W("aa"), W("a"), W("aaaa")));
    EXPECT_EQ(r, W("aa")); // no overlaps, no second pass
    // The case-sensitive form finds nothing and returns false, but r still receives the unchanged
    // source.
    EXPECT_FALSE(StrReplaceW(r, W("ab"), W("X"), W("AbcAB")));
    EXPECT_EQ(r, W("AbcAB"));
    EXPECT_TRUE(StrReplaceW(r, W("a"), W("aa"), W("aba")));
    EXPECT_EQ(r, W("aabaa")); // the replacement is never searched again
    // Without case the untouched parts keep their case, also beyond ASCII.
    EXPECT_TRUE(StrReplaceTextW(r, W("%WINDIR%"), W("C:\\Windows"), W("Ünï %windir%\\System %WinDir%")));
    // Both spellings of %WINDIR% are replaced, while Ü and ï keep their case. Folding is used only
    // to match and is never copied into the result.
    EXPECT_EQ(r, W("Ünï C:\\Windows\\System C:\\Windows"));

    QString t = W("abc");
    // An empty search string is refused, and the text is left untouched.
    EXPECT_FALSE(StrReplaceExW({}, W("x"), t, true));
    EXPECT_EQ(t, W("abc"));
    QString e;
    // An empty target string gives false.
    EXPECT_FALSE(StrReplaceInPlaceW(W("a"), W("b"), e));
    // An empty replacement deletes the match.
    EXPECT_TRUE(StrReplaceInPlaceW(W("bc"), QString(), t));
    EXPECT_EQ(t, W("a"));
    // The result may be the source itself.
    QString same = W("xyx");
    // Passing one QString as both source and result still replaces both x's.
    EXPECT_TRUE(StrReplaceCopyW(same, W("x"), W("z"), same, true));
    EXPECT_EQ(same, W("zyz"));
}

TEST(StrToolsEdit, Splitting)
{
    QString l, r;
    // The split is at the first occurrence, so the rest keeps the later "::".
    EXPECT_TRUE(SplitAtStrW(W("::"), W("a::b::c"), l, r));
    EXPECT_EQ(l, W("a"));
    EXPECT_EQ(r, W("b::c"));
    // A failed split clears both outputs, even though they held text from the previous call.
    EXPECT_FALSE(SplitAtStrW(W("::"), W("abc"), l, r));
    EXPECT_TRUE(l.isEmpty() && r.isEmpty());
    EXPECT_TRUE(SplitAtCharW(u'=', W("name=value=x"), l, r));
    EXPECT_EQ(l, W("name"));
    EXPECT_EQ(r, W("value=x"));
    // A string that is only the separator splits into two empty parts and counts as success.
    EXPECT_TRUE(SplitAtCharW(u'=', W("="), l, r));
    EXPECT_TRUE(l.isEmpty() && r.isEmpty());
    // The source may be one of the outputs.
    QString src = W("k=v");
    // Passing src as the left output still yields both parts correctly.
    EXPECT_TRUE(SplitAtCharW(u'=', src, src, r));
    EXPECT_EQ(src, W("k"));
    EXPECT_EQ(r, W("v"));
    QByteArray la, ra;
    EXPECT_TRUE(SplitAtCharA('.', "45000.25", la, ra));
    EXPECT_EQ(la, QByteArray("45000"));
    EXPECT_EQ(ra, QByteArray("25"));
    EXPECT_FALSE(SplitAtCharA('.', "45000", la, ra));
}

TEST(StrToolsEdit, EllipsisAndHotkeys)
{
    // The result has at most max characters, three of them dots.
    EXPECT_EQ(EllipsisW(W("abcdefgh"), 6), W("abc..."));
    EXPECT_EQ(EllipsisW(W("abcdef"), 6), W("abcdef"));
    // When max is 3 or less the result is "..." alone, so for max 0 it is longer than max.
    EXPECT_EQ(EllipsisW(W("abcdef"), 3), W("..."));
    EXPECT_EQ(EllipsisW(W("abcdef"), 0), W("..."));
    EXPECT_EQ(EllipsisW(W("abcdef"), 4), W("a..."));

    struct TCase
    {
        const char* caption;
        const char* w;
        const char* a;
    };
    // Each row is a caption and the expected wide and byte results. In these rows the wide variant
    // removes exactly one '&' from each caption that has one. The byte variant agrees except for a
    // trailing '&', which it keeps.
    const TCase cases[] = {
        {"&&&Open", "&&Open", "&&Open"},
        {"&&", "&", "&"},
        {"&File", "File", "File"},
        {"Save &as", "Save as", "Save as"},
        {"Open&", "Open", "Open&"},
        {"a&&", "a&", "a&"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripHotkeyW(W(c.caption)), W(c.w)) << c.caption;
        EXPECT_EQ(StripHotkeyA(c.caption), QByteArray(c.a)) << c.caption;
    }
}

// ---------------------------------------------------------------------------------------------
// Lines and numbers

namespace {

// Collects every line by calling ReadNextLineW from position 1 until it reports the end. This is
// how the line tests see how breaks are consumed.
QStringList AllLines(const QString& s)
{
    QStringList lines;
    QString line;
    int pos = 1;
    while (ReadNextLineW(s, line, pos))
        lines << line;
    return lines;
}

} // namespace

TEST(StrToolsLines, ReadLineAt)
{
    QString line = W("junk");
    // The line runs from the 1-based position to the next break. Position 5, the 'c' after "\r\n",
    // gives "cd", and position 3, on the '\r' itself, gives an empty line.
    EXPECT_TRUE(ReadLineAtW(W("ab\r\ncd"), 1, line));
    EXPECT_EQ(line, W("ab"));
    EXPECT_TRUE(ReadLineAtW(W("ab\r\ncd"), 5, line));
    EXPECT_EQ(line, W("cd"));
    EXPECT_TRUE(ReadLineAtW(W("ab\r\ncd"), 3, line));
    EXPECT_EQ(line, QString());
    // Position 0 and positions past the end fail, and a failed read leaves line empty.
    EXPECT_FALSE(ReadLineAtW(W("ab"), 0, line));
    EXPECT_FALSE(ReadLineAtW(W("ab"), 3, line));
    EXPECT_TRUE(line.isEmpty());
    QByteArray la;
    // The byte variant also breaks at a lone '\n'. Position 3 is the 'y'.
    EXPECT_TRUE(ReadLineAtA("x\ny", 3, la));
    EXPECT_EQ(la, QByteArray("y"));
}

TEST(StrToolsLines, ReadNextLineConsumesOneBreakPerLine)
{
    // A trailing break adds no empty last line.
    EXPECT_EQ(AllLines(W("a\nb\n")), QStringList({"a", "b"}));
    EXPECT_EQ(AllLines(W("a\r\n\r\nb")), QStringList({"a", "", "b"}));
    // "\n\r" is two breaks, not one pair, so an empty line appears between them, unlike "\r\n".
    EXPECT_EQ(AllLines(W("a\n\rb")), QStringList({"a", "", "b"}));
    // A lone '\r' is a break too.
    EXPECT_EQ(AllLines(W("a\rb\r")), QStringList({"a", "b"}));
    EXPECT_EQ(AllLines(QString()), QStringList());

    QByteArray s("one\r\ntwo"), line;
    int pos = 1;
    ASSERT_TRUE(ReadNextLineA(s, line, pos));
    EXPECT_EQ(line, QByteArray("one"));
    // pos moves past the whole "\r\n" pair to 6, the 't' of "two".
    EXPECT_EQ(pos, 6);
    ASSERT_TRUE(ReadNextLineA(s, line, pos));
    EXPECT_EQ(line, QByteArray("two"));
    EXPECT_FALSE(ReadNextLineA(s, line, pos));
    // After the last line, pos sits at length + 1, which is 9 for these eight characters.
    EXPECT_EQ(pos, 9);
}

TEST(StrToolsNumbers, TryStrToIntA)
{
    struct TCase
    {
        const char* s;
        bool ok;
        std::int32_t value;
    };
    // Each row is text, accepted, value. Only decimal with one optional sign is taken. Spaces,
    // hex, fractions and values outside 32 bits are refused.
    const TCase cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"-45", true, -45},
        {"+7", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        // v starts at 99, so the table shows that a refusal writes 0 rather than leaving v as it
        // was.
        std::int32_t v = 99;
        EXPECT_EQ(TryStrToIntA(c.s, v), c.ok) << c.s;
        EXPECT_EQ(v, c.value) << c.s;
    }
    // IsDigitsA needs at least one character, and every character must be a decimal digit.
    EXPECT_TRUE(IsDigitsA("0123"));
    EXPECT_FALSE(IsDigitsA(""));
    EXPECT_FALSE(IsDigitsA("-1"));
    EXPECT_FALSE(IsDigitsA("1 "));
}

TEST(StrToolsNumbers, TryStrToIntWTakesDecimalAndHexadecimal)
{
    struct TCase
    {
        const char* s;
        bool ok;
        std::int64_t value32; // what the 32-bit reading gives (when ok)
        bool ok64;
        std::int64_t value64;
    };
    // Hex needs '$' or 0x/0X after an optional sign. A hex value that fits the bit width is read
    // as that bit pattern, so $FFFFFFFF is -1 in 32 bits, while decimal input must fit the signed
    // range.
    const TCase cases[] = {
        {"0", true, 0, true, 0},
        {"-45", true, -45, true, -45},
        {"+7", true, 7, true, 7},
        {"$1f", true, 31, true, 31},
        {"0X1F", true, 31, true, 31},
        {"-0x10", true, -16, true, -16},
        {"+$10", true, 16, true, 16},
        {"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
        {"$100000000", false, 0, true, 0x100000000LL},
        {"2147483647", true, 2147483647, true, 2147483647},
        {"-2147483648", true, -2147483648LL, true, -2147483648LL},
        {"2147483648", false, 0, true, 2147483648LL},
        {"-9223372036854775808", false, 0, true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0, false, 0},
        {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
        {"", false, 0, false, 0},
        {"$", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {" 5", false, 0, false, 0},
        {"5 ", false, 0, false, 0},
        {"+-5", false, 0, false, 0},
        {"$1g", false, 0, false, 0},
        {"1.5", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        // v32 starts at 99. Unlike TryStrToIntA, a refused string leaves it unchanged.
        std::int32_t v32 = 99;
        EXPECT_EQ(TryStrToIntW(QString::fromLatin1(c.s), v32), c.ok) << c.s;
        EXPECT_EQ(v32, c.ok ? c.value32 : 99) << c.s << ": unchanged when refused";
        std::int64_t v64 = 99;
        EXPECT_EQ(TryStrToInt64W(QString::fromLatin1(c.s), v64), c.ok64) << c.s;
        EXPECT_EQ(v64, c.ok64 ? c.value64 : 99) << c.s;
    }
}

TEST(StrToolsNumbers, TryStrToDecimalA)
{
    double v = -1;
    // Digits, one '.', then digits.
    EXPECT_TRUE(TryStrToDecimalA("45000.25", v));
    EXPECT_DOUBLE_EQ(v, 45000.25);
    EXPECT_TRUE(TryStrToDecimalA("45000.5000000000009999", v)); // fraction cut to 12 digits
    EXPECT_DOUBLE_EQ(v, 45000.5);
    EXPECT_TRUE(TryStrToDecimalA("1234567890.5", v)); // integer part cut to 9 characters
    EXPECT_DOUBLE_EQ(v, 123456789.5);

    struct TCase
    {
        const char* s;
        double value;
    };
    // Each row is a refused text and what the output holds afterwards. Most failures write 0, but
    // "45000." is refused after the integer part is stored, leaving 45000.
    const TCase failures[] = {
        {"0.5", 0}, {"45000", 0},      {"45x00.5", 0},  {"45000.2a", 0}, {"-5.5", 0},
        {"", 0},    {"45000.", 45000}, {"45000.-1", 0}, {".5", 0},
    };
    for (const auto& c : failures) {
        double d = -1;
        EXPECT_FALSE(TryStrToDecimalA(c.s, d)) << c.s;
        EXPECT_DOUBLE_EQ(d, c.value) << c.s;
    }
}

// ---------------------------------------------------------------------------------------------
// Formatting and system-error texts

TEST(StrToolsFormat, FillsPlaceholdersByType)
{
    EXPECT_EQ(FormatWinW(W("Cannot open \"%s\""), {W("HKLM\\Software")}), W("Cannot open \"HKLM\\Software\""));
    // "%%" gives one literal percent sign.
    EXPECT_EQ(FormatWinW(W("%d%% of %s"), {42, W("keys")}), W("42% of keys"));
    // An argument without a placeholder is harmless.
    EXPECT_EQ(FormatWinW(W("100%%"), {1}), W("100%"));
    EXPECT_EQ(FormatWinW(W("%s: %d, %u"), {W("n"), -5, 7u}), W("n: -5, 7"));
    EXPECT_EQ(FormatWinW(W("extra args are ignored: %s"), {W("a"), W("b"), 3}), W("extra args are ignored: a"));

    struct TCase
    {
        const char* templ;
        std::int64_t value;
        const char* expected;
    };
    const TCase numbers[] = {
        {"[%5d]", 42, "[   42]"},
        {"[%-5d]", 42, "[42   ]"},
        {"[%05d]", -42, "[-0042]"},
        {"[%x]", 255, "[ff]"},
        {"[%X]", 255, "[FF]"},
        {"[%#x]", 255, "[0xff]"},
        {"[%08X]", 0xBEEF, "[0000BEEF]"},
        {"[%.3d]", 7, "[007]"},
        {"[%i]", -1, "[-1]"},
        {"[%u]", -1, "[4294967295]"},
        {"[%ld]", 5, "[5]"},
        {"[%I64d]", 5000000000LL, "[5000000000]"},
        {"[%d]", 5000000000LL, "[705032704]"}, // a 32-bit conversion takes the low 32 bits
        {"[%c]", 'A', "[A]"},
        {"[%lc]", 0x20AC, "[€]"},
        {"[%p]", 0x1234, "[0000000000001234]"},
    };
    // Each value is passed as a 64-bit TFormatArg, so the conversion decides the width. %u reads
    // -1 as 4294967295, and %p prints 16 hex digits.
    for (const auto& c : numbers)
        EXPECT_EQ(FormatWinW(W(c.templ), {TFormatArg(static_cast<long long>(c.value))}), W(c.expected)) << c.templ;

    // A width pads on the left, or on the right with '-', and a precision cuts text to that many
    // characters.
    EXPECT_EQ(FormatWinW(W("[%-6s|%6s|%.2s]"), {W("ab"), W("cd"), W("xyz")}), W("[ab    |    cd|xy]"));
    // %S takes byte text read as Windows-1252, so \xe9 shows as é, and %ls takes wide text.
    EXPECT_EQ(FormatWinW(W("%S and %ls"), {QByteArray("caf\xe9"), W("tea")}), W("café and tea"));
}

TEST(StrToolsFormat, TemplatesThatDoNotFitComeBackAsTheyStand)
{
    // Language files are edited by users: a wrong placeholder must never read a wrong value.
    const char* templates[] = {
        "Deleted %s entries", // a number for %s
        "Key %d not found",   // a text for %d
        "%s and %s",          // too few arguments
        "Progress %z",        // unknown conversion
        "Trailing %",         // a lone percent sign
        "%5.2f done",         // floating point is not a conversion of this formatter
        "%c",                 // a text for %c
    };
    const QString text = W("x");
    // The whole template comes back, with no placeholder filled and none left half done.
    EXPECT_EQ(FormatWinW(W(templates[0]), {12}), W(templates[0]));
    EXPECT_EQ(FormatWinW(W(templates[1]), {text}), W(templates[1]));
    // With too few arguments, even the first %s stays unfilled.
    EXPECT_EQ(FormatWinW(W(templates[2]), {text}), W(templates[2]));
    EXPECT_EQ(FormatWinW(W(templates[3]), {1}), W(templates[3]));
    EXPECT_EQ(FormatWinW(W(templates[4]), {1}), W(templates[4]));
    EXPECT_EQ(FormatWinW(W(templates[5]), {1}), W(templates[5]));
    EXPECT_EQ(FormatWinW(W(templates[6]), {text}), W(templates[6]));
    EXPECT_EQ(FormatWinW(W("no placeholders"), {}), W("no placeholders"));
    // A placeholder with no arguments at all is returned as it stands.
    EXPECT_EQ(FormatWinW(W("%s"), {}), W("%s"));
    // The byte formatter follows the same rule: arguments in the wrong order give the template
    // back.
    EXPECT_EQ(FormatWinA("%d items in %s", {QByteArray("x"), 3}), QByteArray("%d items in %s"));
}

TEST(StrToolsFormat, OutputIsCutAtTheBuffer)
{
    // The text is longer than the format buffer, so the output must be cut.
    const QString longText(3000, u'a');
    const QString out = FormatWinW(W("<%s>"), {longText});
    // The result is cut to FormatBufferSize - 1 characters, and the opening '<' survives.
    EXPECT_EQ(out.size(), FormatBufferSize - 1);
    EXPECT_TRUE(out.startsWith(u'<'));
    // A template that is returned as it stands is cut too.
    EXPECT_EQ(FormatWinW(longText + W("%d"), {W("x")}).size(), FormatBufferSize - 1);
    // A width larger than the buffer is harmless.
    EXPECT_EQ(FormatWinW(W("%99999999999d"), {1}).size(), FormatBufferSize - 1);
    // The cut never leaves half a surrogate pair.
    const QString smiles = QString(1021, u'x') + QString::fromUtf16(u"\U0001F600\U0001F600");
    const QString cut = FormatWinW(W("%s"), {smiles});
    // The result keeps the 1021 x's and the first emoji whole. The second pair is dropped entirely
    // rather than split.
    EXPECT_EQ(cut.size(), 1021 + 2);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    // The byte formatter applies the same limit.
    EXPECT_EQ(FormatWinA(QByteArray("%s"), {QByteArray(5000, 'b')}).size(), FormatBufferSize - 1);
}

TEST(StrToolsFormat, AnsiFormatter)
{
    // Byte text passes through the byte formatter unchanged.
    EXPECT_EQ(FormatWinA("%s=%d", {QByteArray("caf\xe9"), 5}), QByteArray("caf\xe9=5"));
    // Wide text given to the byte formatter is converted to Windows-1252, so € becomes one byte.
    EXPECT_EQ(FormatWinA("%s", {W("€uro")}), QByteArray("\x80uro"));
    // %c takes a single character argument in the byte formatter too.
    EXPECT_EQ(FormatWinA("%c%c", {'o', 'k'}), QByteArray("ok"));
}

TEST(StrToolsSysError, KnownAndUnknownCodes)
{
    // The message text keeps the trailing "\r\n" it comes with.
    EXPECT_EQ(SysErrorMessageW(5), W("Access is denied.\r\n"));
    EXPECT_EQ(SysErrorMessageW(2), W("The system cannot find the file specified.\r\n"));
    // A code with no text gives an empty string.
    EXPECT_TRUE(SysErrorMessageW(0x7FFF1234).isEmpty());
    EXPECT_TRUE(SysErrorMessageW(1015).endsWith(W("\r\n")));
}

TEST(StrToolsSysError, AFailureLineGetsTheWordsOfItsCode)
{
    const struct
    {
        const char* line;
        const char* shown;
    } cases[] = {
        {"HKEY_CURRENT_USER\\Software\\Locked | v: error 5",
         "HKEY_CURRENT_USER\\Software\\Locked | v: error 5 (Access is denied.)"},
        {"a: error 5 | b: error 2", "a: error 5 | b: error 2 (The system cannot find the file specified.)"},
        {"key: error 2147418112", "key: error 2147418112"}, // a code without a text
        {"key: error five", "key: error five"},
        {"the registry could not be written to disk", "the registry could not be written to disk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithSysErrorTextW(W(c.line)), W(c.shown)) << c.line;
}
