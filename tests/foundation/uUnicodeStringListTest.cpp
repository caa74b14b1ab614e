/*
 * Tests TWStrList, a list of strings that can carry an object pointer per item, together with its
 * free helpers for searching, keeping path lists, shortening paths, splitting, and reading and
 * writing text files. Items that hold objects may not be dropped silently: Delete and SetText
 * throw unless an OnDestroyItem handler releases the objects or ClearObjects runs first. File
 * loading detects the encoding and line form, and saving writes that same form back, so an
 * unchanged file round-trips byte for byte. The WStrListFiles fixture gives each file test a
 * temporary machine with C:\data and maps Windows paths to host paths.
 */
#include "foundation/uUnicodeStringList.h"

#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

#include <sys/stat.h>

using namespace cvn;

namespace {

// Literals are UTF-8 in the source, so non-ASCII text such as "ü" must be decoded as UTF-8.
QString W(const char* s)
{
    return QString::fromUtf8(s);
}

// Copies the list through its range-for support so that whole lists can be compared in one check.
QStringList Items(const TWStrList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << s;
    return out;
}

// Clears first, so the list holds exactly `items` afterwards.
void Fill(TWStrList& list, const QStringList& items)
{
    list.Clear();
    for (const QString& s : items)
        list.Add(s);
}

} // namespace

TEST(WStrList, ItemsAndIndexes)
{
    TWStrList list;
    EXPECT_EQ(list.Add(W("a")), 0);
    EXPECT_EQ(list.Add(W("b")), 1);
    list.Insert(0, W("first"));
    // Insert at index == count appends; a larger or negative index is ignored.
    list.Insert(3, W("last"));  // at the count: appended
    list.Insert(5, W("never")); // beyond the count: nothing
    list.Insert(-1, W("never"));
    EXPECT_EQ(Items(list), QStringList({"first", "a", "b", "last"}));
    // Out-of-range reads return an empty string rather than failing.
    EXPECT_EQ(list.Strings(-1), QString());
    EXPECT_EQ(list.Strings(4), QString());
    EXPECT_EQ(list.Strings(2), W("b"));
    // Writes at index == count or below zero are ignored; only existing items change.
    list.SetStrings(4, W("x")); // at the count: nothing
    list.SetStrings(-1, W("x"));
    list.SetStrings(1, W("A"));
    EXPECT_EQ(Items(list), QStringList({"first", "A", "b", "last"}));
    EXPECT_TRUE(list.Delete(0));
    // After the first delete the count is 3, so index 3 is out of range and false is returned.
    EXPECT_FALSE(list.Delete(3));
    EXPECT_EQ(Items(list), QStringList({"A", "b", "last"}));
    // Iteration yields references, so items can be edited through the loop.
    for (QString& s : list) // strings can be changed in place
        s += u'!';
    EXPECT_EQ(Items(list), QStringList({"A!", "b!", "last!"}));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.begin(), list.end());
}

TEST(WStrList, ObjectsStayWithTheirOwner)
{
    int o1 = 0, o2 = 0;
    TWStrList list;
    list.AddObject(W("one"), &o1);
    list.Add(W("two"));
    list.InsertObject(1, W("mid"), &o2);
    EXPECT_EQ(list.Objects(0), &o1);
    EXPECT_EQ(list.Objects(1), &o2);
    EXPECT_EQ(list.Objects(2), nullptr);
    EXPECT_EQ(list.Objects(9), nullptr);
    EXPECT_EQ(list.IndexOfObject(&o2), 1);
    // A null search finds the first item without an object: "two" at index 2.
    EXPECT_EQ(list.IndexOfObject(nullptr), 2);
    // Writing a string keeps the object and never raises.
    list.SetStrings(0, W("uno"));
    EXPECT_EQ(list.Objects(0), &o1);
    list.SetObjects(2, &o1);
    // A set on index 7, past the end, is ignored.
    list.SetObjects(7, &o1);

    TWStrList copy;
    // AddStrings copies strings only, so o1 is not found in the copy; a null source is ignored.
    copy.AddStrings(&list);
    copy.AddStrings(nullptr);
    EXPECT_EQ(Items(copy), QStringList({"uno", "mid", "two"}));
    EXPECT_EQ(copy.IndexOfObject(&o1), -1);
    TWStrList withObjects;
    withObjects.Add(W("kept"));
    withObjects.AddStringsWithObjects(&list);
    // Four items: "kept" without an object, then the three from `list` with their pointers, so o1
    // lands at index 1.
    EXPECT_EQ(withObjects.GetCount(), 4);
    EXPECT_EQ(withObjects.Objects(1), &o1);
    EXPECT_EQ(withObjects.IndexOfObject(nullptr), 0);

    // Items with objects cannot be dropped silently...
    EXPECT_THROW(list.Delete(0), EMyListError);
    // The refused delete leaves the item and its object in place; SetText is refused in the same
    // way because it would drop items.
    EXPECT_EQ(list.Strings(0), W("uno")); // ...and stay whole when refused
    EXPECT_THROW(list.SetText(W("x")), EMyListError);
    EXPECT_EQ(list.GetCount(), 3);
    // ...until the objects are cleared.
    list.ClearObjects();
    // The copied pointers in withObjects are cleared as well before the lists go.
    withObjects.ClearObjects();
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);

    // A list adds itself once.
    copy.AddStrings(&copy);
    // Adding a list to itself takes its three items once, giving 6 rather than growing while it
    // reads.
    EXPECT_EQ(copy.GetCount(), 6);
}

TEST(WStrList, DestroyHandlerReleasesObjects)
{
    int released = 0;
    {
        TWStrList list;
        // The handler runs for each dropped item and skips null objects such as the one at "c"; it
        // frees and nulls the pointer itself.
        list.OnDestroyItem = [&](void*& obj) {
            if (!obj)
                return;
            delete static_cast<int*>(obj);
            obj = nullptr;
            ++released;
        };
        list.AddObject(W("a"), new int(1));
        list.AddObject(W("b"), new int(2));
        list.Add(W("c"));
        list.Delete(0);
        // Delete(0) released "a"'s object; the destructor releases "b"'s, giving 2 in total.
        EXPECT_EQ(released, 1);
    }
    EXPECT_EQ(released, 2);
}

TEST(WStrList, DestroyedWithUnreleasedObjectsFreesItsStrings)
{
    // A destructor must not throw: the strings are freed, the objects stay with their owner.
    int owner = 0;
    // The list's only object belongs to the stack; the destructor must not throw on it and must
    // leave it untouched.
    auto list = std::make_unique<TWStrList>();
    list->AddObject(W("a"), &owner);
    list->Add(W("b"));
    EXPECT_NO_THROW(list.reset());
    EXPECT_EQ(owner, 0);
}

TEST(WStrList, IndexOfText)
{
    TWStrList list;
    Fill(list, {"Software", "Ärger", "CLSID"});
    // Whole-string match, ignoring case for non-ASCII letters too; a prefix such as "clsi" does
    // not match.
    EXPECT_EQ(list.IndexOfText(W("SOFTWARE")), 0);
    EXPECT_EQ(list.IndexOfText(W("ärger")), 1);
    EXPECT_EQ(list.IndexOfText(W("clsi")), -1);
    // An empty query matches only an empty item, here the one added at index 3.
    EXPECT_EQ(list.IndexOfText(QString()), -1);
    list.Add(QString());
    EXPECT_EQ(list.IndexOfText(QString()), 3);
}

TEST(WStrList, TextSplitsOnEveryKindOfLineBreak)
{
    struct TCase
    {
        const char16_t* text;
        QStringList expected;
    };
    // CR, LF and CR LF each end one line, but LF followed by CR is two breaks; a final break adds
    // no empty item, and an empty text gives no items.
    const TCase cases[] = {
        {u"a\r\nb", {"a", "b"}},
        {u"a\n\rb", {"a", "", "b"}},
        {u"a\r\n", {"a"}},
        {u"", {}},
        {u"a\rb\nc", {"a", "b", "c"}},
        {u"\r\n\r\n", {"", ""}},
        {u"a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    TWStrList list;
    for (const auto& c : cases) {
        list.SetText(QString::fromUtf16(c.text));
        EXPECT_EQ(Items(list), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
    // The text ends at its first NUL.
    list.SetText(QString::fromUtf16(u"a\nb\0c\nd", 7));
    // The NUL at index 3 ends the text, so "c" and "d" are dropped.
    EXPECT_EQ(Items(list), QStringList({"a", "b"}));

    Fill(list, {"a", "b"});
    // Text() puts CR LF after every item including the last; an empty list gives an empty string.
    EXPECT_EQ(list.Text(), W("a\r\nb\r\n"));
    Fill(list, {});
    EXPECT_EQ(list.Text(), QString());

    list.SetTextA("caf\xe9\r\n\x80");
    // The single bytes E9 and 80 decode as é and €, and TextA writes them back as the same bytes.
    EXPECT_EQ(Items(list), QStringList({W("café"), W("€")}));
    EXPECT_EQ(list.TextA(), QByteArray("caf\xe9\r\n\x80\r\n"));
    list.SetTextUTF8("caf\xc3\xa9\nx");
    EXPECT_EQ(Items(list), QStringList({W("café"), W("x")}));
    EXPECT_EQ(list.TextUTF8(), QByteArray("caf\xc3\xa9\r\nx\r\n"));
    list.SetTextA(QByteArray("a\nb\0c", 5));
    EXPECT_EQ(Items(list), QStringList({"a", "b"}));
}

TEST(WStrList, Searches)
{
    TWStrList list;
    Fill(list, {"windows", "temp"});
    // IndexOfItemInStr looks for an item inside the given text; true makes the match
    // case-sensitive, so "windows" is not found in "Windows".
    EXPECT_EQ(list.IndexOfItemInStr(W("C:\\Windows\\System32"), false), 0);
    EXPECT_EQ(list.IndexOfItemInStr(W("C:\\Windows\\System32"), true), -1);
    EXPECT_EQ(list.IndexOfItemInStrCS(W("c:\\temp\\x")), 1);
    // IndexOfItemContaining is the other direction: the item contains the query.
    EXPECT_EQ(list.IndexOfItemContaining(W("win"), false), 0);
    EXPECT_EQ(list.IndexOfItemContaining(W("WIN"), true), -1);
    EXPECT_EQ(list.IndexOfItemContaining(W("EMP"), false), 1);
    // IndexOfStr needs the whole item to equal the query.
    EXPECT_EQ(list.IndexOfStr(W("WINDOWS"), false), 0);
    EXPECT_EQ(list.IndexOfStr(W("WINDOWS"), true), -1);
    EXPECT_EQ(list.IndexOfStr(W("windows"), true), 0);
    EXPECT_EQ(list.IndexOfStr(W("window"), false), -1);
    EXPECT_EQ(list.IndexOfItemInStr(QString(), false), -1);
    EXPECT_EQ(list.IndexOfItemContaining(QString(), false), -1);
    EXPECT_EQ(list.IndexOfStr(QString(), false), -1);
    // An empty entry never occurs in a text; a longer entry never occurs in a shorter text.
    Fill(list, {"", "temporary", "ÄRGER"});
    // The empty item is skipped and "temporary" cannot lie in "temp", so there is no match;
    // "ÄRGER" matches "ärger" ignoring case.
    EXPECT_EQ(list.IndexOfItemInStr(W("temp"), false), -1);
    EXPECT_EQ(list.IndexOfItemInStr(W("x ärger y"), false), 2);
    EXPECT_EQ(list.IndexOfItemContaining(W("rge"), false), 2);
    TWStrList empty;
    EXPECT_EQ(empty.IndexOfItemInStr(W("x"), false), -1);
}

TEST(WStrList, SubStringListKeepsTheShortestEntries)
{
    TWStrList list;
    int index = 0;
    Fill(list, {"temp"});
    // An existing entry inside the new text blocks it: -1 is returned and index names that entry.
    EXPECT_EQ(AddSubStrToList(W("temp\\abc"), &list, index), -1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Items(list), QStringList({"temp"}));
    // A new text that lies inside an entry replaces it, and that entry's index is returned.
    EXPECT_EQ(AddSubStrToList(W("tem"), &list, index), 0);
    EXPECT_EQ(Items(list), QStringList({"tem"}));
    // A text unrelated to any entry is appended; its index is returned and index is -1.
    EXPECT_EQ(AddSubStrToList(W("log"), &list, index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Items(list), QStringList({"tem", "log"}));
    EXPECT_EQ(AddSubStrToList(W("TEM"), &list, index), -1);

    EXPECT_EQ(FindSubStrInList(W("x"), nullptr, index), -1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(FindSubStrInList(QString(), &list, index), -1);
    // With no entry containing "new" the result is 2, the list's count, and index is -1.
    EXPECT_EQ(FindSubStrInList(W("new"), &list, index), 2);
    EXPECT_EQ(index, -1);
    // "LO" lies inside "log" ignoring case, so both the result and index are 1.
    EXPECT_EQ(FindSubStrInList(W("LO"), &list, index), 1);
    EXPECT_EQ(index, 1);
}

TEST(WStrList, AddPathToList)
{
    TWStrList list;
    Fill(list, {"c:\\a"});
    // An existing folder covers any path inside it, so nothing is added.
    EXPECT_FALSE(AddPathToList(W("C:\\A\\B\\"), &list)); // covered by c:\a
    EXPECT_EQ(Items(list), QStringList({"c:\\a"}));

    Fill(list, {"c:\\a\\b\\", "c:\\a\\c"});
    // A new folder that covers existing entries replaces them and is stored with a trailing
    // backslash.
    EXPECT_TRUE(AddPathToList(W("C:\\A"), &list));
    EXPECT_EQ(Items(list), QStringList({"C:\\A\\"}));

    Fill(list, {"c:\\a"});
    // Containment is checked on whole path elements, so C:\AB is not inside C:\A.
    EXPECT_TRUE(AddPathToList(W("C:\\AB"), &list)); // C:\AB does not lie inside C:\A
    EXPECT_EQ(Items(list), QStringList({"c:\\a", "C:\\AB\\"}));
    // Leading and doubled backslashes are normalised before comparing, so this equals c:\a: true
    // is returned, nothing is added, and the stored form stays.
    EXPECT_TRUE(AddPathToList(W("\\c:\\a\\\\"), &list)); // already listed: kept in its own form
    EXPECT_EQ(Items(list), QStringList({"c:\\a", "C:\\AB\\"}));
    // A path of only backslashes normalises to nothing and is refused, as is a null list.
    EXPECT_FALSE(AddPathToList(W("\\\\"), &list));
    EXPECT_FALSE(AddPathToList(W("c:\\x"), nullptr));

    Fill(list, {"", "\\"}); // empty entries are skipped
    // Neither "" nor "\" covers d:\x, so it is added and the count becomes 3.
    EXPECT_TRUE(AddPathToList(W("d:\\x"), &list));
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(WStrList, TidyPathList)
{
    struct TCase
    {
        QStringList before;
        QStringList after;
    };
    // Entries inside another are removed, and survivors keep their order and written form. Empty
    // and backslash-only entries go, and c:\ab is not inside c:\a. For the same folder written
    // twice, case 2 expects the later form.
    const TCase cases[] = {
        {{"c:\\a\\b", "c:\\x", "c:\\a"}, {"c:\\x", "c:\\a"}},
        {{"c:\\a", "C:\\A\\", "c:\\a\\b"}, {"C:\\A\\"}},
        {{"", "c:\\a", "\\\\"}, {"c:\\a"}},
        {{"c:\\ab", "c:\\a"}, {"c:\\ab", "c:\\a"}},
        // An unrelated folder before two nested ones survives.
        {{"c:\\z", "c:\\a\\c", "c:\\a"}, {"c:\\z", "c:\\a"}},
        {{"c:\\z", "c:\\a\\b", "c:\\a\\c", "c:\\a"}, {"c:\\z", "c:\\a"}},
        {{"c:\\a", "c:\\a\\b", "d:\\"}, {"c:\\a", "d:\\"}},
        {{}, {}},
    };
    TWStrList list;
    for (const auto& c : cases) {
        Fill(list, c.before);
        TidyPathList(&list);
        EXPECT_EQ(Items(list), c.after) << c.before.join(u' ').toStdString();
    }
    TidyPathList(nullptr);

    TWStrList source, target;
    Fill(source, {"c:\\a\\b", "d:\\x", "c:\\a"});
    Fill(target, {"d:\\x\\y"});
    // Each source path goes through the same rule: d:\x replaces d:\x\y, and c:\a replaces the
    // c:\a\b added before it.
    EXPECT_TRUE(AddPathsToList(&source, &target));
    EXPECT_EQ(Items(target), QStringList({"d:\\x\\", "c:\\a\\"}));
    EXPECT_FALSE(AddPathsToList(nullptr, &target));
}

TEST(WStrList, ShortenPath)
{
    struct TCase
    {
        const char* path;
        int maxLen;
        bool keepEnd;
        const char* expected;
    };
    const char* p = "C:\\one\\two\\three\\file.txt";
    // The path has 25 characters. With 22 and keepEnd false, two\three becomes "..." and gives 19.
    // With keepEnd true, "three" is kept instead of "one", giving 21. The file name is always
    // kept, even when "...\file.txt" (12) exceeds 10, and a trailing backslash is dropped.
    const TCase cases[] = {
        {p, 22, false, "C:\\one\\...\\file.txt"},
        {p, 22, true, "C:\\...\\three\\file.txt"},
        {p, 20, true, "C:\\...\\file.txt"},
        {p, 10, false, "...\\file.txt"},
        {p, 30, false, p},
        {p, 26, true, p},
        {"", 0, false, ""},
        {"one\\two\\three\\file.txt", 18, false, "one\\...\\file.txt"},
        {"one\\two\\three\\file.txt", 18, true, "...\\three\\file.txt"},
        {"C:\\one\\two\\three\\", 16, false, "C:\\one\\...\\three"},
        {"C:\\one\\two\\three\\", 15, false, "C:\\...\\three"},
    };
    for (const auto& c : cases) {
        // Preset to "junk" to show the result is replaced and not appended to.
        QString result = W("junk");
        ShortenPathW(result, W(c.path), std::uint16_t(c.maxLen), c.keepEnd);
        EXPECT_EQ(result, W(c.expected)) << c.path << " " << c.maxLen << " " << c.keepEnd;
    }
    // Elements of any length are fine.
    const QString longElement = W("C:\\") + QString(300, u'x') + W("\\b\\file.txt");
    // The 300-character element is dropped like any other, leaving 15 characters within 40.
    QString result;
    ShortenPathW(result, longElement, 40, false);
    EXPECT_EQ(result, W("C:\\...\\file.txt"));
}

TEST(WStrList, SplitStrByChar)
{
    TWStrList list;
    list.Add(W("old"));
    // The list is cleared first and empty pieces are skipped; the result is false when the
    // separator does not occur.
    EXPECT_TRUE(SplitStrByCharW(u'|', W("a||b|"), &list));
    EXPECT_EQ(Items(list), QStringList({"a", "b"}));
    EXPECT_FALSE(SplitStrByCharW(u'|', W("ab"), &list));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(SplitStrByCharW(u';', W(";x;y"), &list));
    EXPECT_EQ(Items(list), QStringList({"x", "y"}));
    // A text that is only the separator returns true with no items.
    EXPECT_TRUE(SplitStrByCharW(u';', W(";"), &list));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(SplitStrByCharW(u';', W("a;b"), nullptr));
}

TEST(WStrList, IndexedLoopsOverLargeListsStayLinear)
{
    // Index loops walk one node per step thanks to the list's index cache; a quadratic walk
    // over 200000 items would take minutes.
    TWStrList list;
    // 200000 items make a quadratic walk, where each index lookup restarts from the head, take
    // minutes; the forward and backward loops test the index cache both ways.
    for (int i = 0; i < 200000; ++i)
        list.Add(QString::number(i));
    qint64 sum = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        sum += list.Strings(i).size();
    for (int i = list.GetCount() - 1; i >= 0; --i)
        sum += list.Strings(i).size();
    EXPECT_GT(sum, 0);
    EXPECT_EQ(list.Strings(123456), W("123456"));
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Writes each UTF-16 unit low byte first until the terminating zero; characters above U+FFFF
// appear as their two surrogate units.
QByteArray Le(const char16_t* text)
{
    QByteArray out;
    for (const char16_t* p = text; *p; ++p) {
        out.append(char(*p & 0xFF));
        out.append(char(*p >> 8));
    }
    return out;
}

// The same as Le with the high byte first.
QByteArray Be(const char16_t* text)
{
    QByteArray out;
    for (const char16_t* p = text; *p; ++p) {
        out.append(char(*p >> 8));
        out.append(char(*p & 0xFF));
    }
    return out;
}

using test::HostRead;

class WStrListFiles : public ::testing::Test
{
protected:
    // The data folder must be declared before Open so that it exists on the machine's C: drive.
    void SetUp() override
    {
        m_machine.Folder("data");
        m_machine.Open();
    }
    /// Writes `bytes` as C:\data\<name> and returns its Windows path.
    QString Put(const QString& name, const QByteArray& bytes)
    {
        // Truncate replaces any earlier content with exactly `bytes`.
        QFile f(Host(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return Win(name);
    }
    // Windows-side path that the list's load and save functions take.
    static QString Win(const QString& name) { return QStringLiteral("C:\\data\\") + name; }
    // Host-side path of the same file, used to read and write bytes directly.
    QString Host(const QString& name) const { return m_machine.HostPath(QStringLiteral("drive_c/data/") + name); }
    // Hidden files matching these patterns would be leftovers from an interrupted save; the tests
    // expect none.
    QStringList Leftovers() const
    {
        return QDir(m_machine.HostPath("drive_c/data")).entryList({".~*", ".*.??????"}, QDir::Files | QDir::Hidden);
    }

    // Shared by all file tests and opened in SetUp.
    test::TTempMachine m_machine;
};

} // namespace

TEST_F(WStrListFiles, EveryEncodingRoundTripsByteForByte)
{
    struct TCase
    {
        const char* name;
        QByteArray bytes;
        TTextFileType encoding;
        QStringList items;
    };
    // Each case gives the encoding detected and the items read. A missing final break, LF or
    // lone-CR line ends, a mark alone, and an empty file must all come back byte for byte. UTF-16
    // without a mark loads as ftUnknown and an empty file as ftAnsi.
    const TCase cases[] = {
        {"le.txt", "\xFF\xFE" + Le(u"a\r\n\u00fc \u4e2d\r\n"), TTextFileType::ftUnicode_le, {"a", W("ü 中")}},
        {"le-nofinal.txt", "\xFF\xFE" + Le(u"a\r\nb"), TTextFileType::ftUnicode_le, {"a", "b"}},
        {"be.txt",
         "\xFE\xFF" + Be(u"Z\u00fcrich\r\n\u20ac \U0001F600\r\n"),
         TTextFileType::ftUnicode_be,
         {W("Zürich"), W("€ 😀")}},
        {"be-lf.txt", "\xFE\xFF" + Be(u"x\ny"), TTextFileType::ftUnicode_be, {"x", "y"}},
        {"utf8.txt",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n\xD1\x81\r\n",
         TTextFileType::ftUTF8,
         {W("café"), W("с")}},
        {"utf8-nofinal.txt",
         "\xEF\xBB\xBF"
         "a\r\nb",
         TTextFileType::ftUTF8,
         {"a", "b"}},
        // UTF-8 without a mark: its bytes C3 81 and D1 81 hold a byte Windows-1252 leaves undefined.
        {"utf8-nomark.txt",
         "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91\n\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\n",
         TTextFileType::ftAnsi,
         {W("Árvíztűrő"), W("слово")}},
        {"ansi.txt", "caf\xE9\r\n\x80 \x93x\x94\r\n", TTextFileType::ftAnsi, {W("café"), W("€ “x”")}},
        {"ansi-lf.ini", "[s]\nk=v\n\n", TTextFileType::ftAnsi, {"[s]", "k=v", ""}},
        {"ansi-cr.txt", "a\rb", TTextFileType::ftAnsi, {"a", "b"}},
        {"le-nomark.txt", Le(u"ab\r\ncd\r\n"), TTextFileType::ftUnknown, {"ab", "cd"}},
        {"empty.txt", "", TTextFileType::ftAnsi, {}},
        {"le-markonly.txt", "\xFF\xFE", TTextFileType::ftUnicode_le, {}},
        {"utf8-markonly.txt", "\xEF\xBB\xBF", TTextFileType::ftUTF8, {}},
        {"blank-lines.txt", "\xEF\xBB\xBF\r\n\r\n", TTextFileType::ftUTF8, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Put(c.name, c.bytes);
        TWStrList list;
        ASSERT_TRUE(list.LoadFromFile(path));
        EXPECT_EQ(list.ftFileEncoding, c.encoding);
        EXPECT_EQ(Items(list), c.items);
        // Saved once to a new file and once over the original, and both must equal the input.
        ASSERT_TRUE(list.SaveToFile(Win(QStringLiteral("copy-") + c.name)));
        EXPECT_EQ(HostRead(Host(QStringLiteral("copy-") + c.name)), c.bytes);
        // Over the file itself as well.
        ASSERT_TRUE(list.SaveToFile(path));
        EXPECT_EQ(HostRead(Host(c.name)), c.bytes);
    }
    // No save left a temporary file behind.
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(WStrListFiles, ChangedContentKeepsTheFilesForm)
{
    // Big-endian with LF breaks and no final break: after editing, the save keeps all three
    // properties.
    const QString path = Put("be.txt", "\xFE\xFF" + Be(u"one\ntwo"));
    TWStrList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    list.SetStrings(1, W("zwei"));
    list.Add(W("drei"));
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(HostRead(Host("be.txt")), "\xFE\xFF" + Be(u"one\nzwei\ndrei"));

    // A mark-less UTF-8 file saved after its encoding was changed gets the form of the new one.
    const QString utf8 = Put("plain.txt", "\xC3\xA9\r\n");
    // Mark-less UTF-8 loads as ftAnsi; switching the encoding to ftUTF8 writes a mark and keeps
    // the CR LF.
    ASSERT_TRUE(list.LoadFromFile(utf8));
    list.ftFileEncoding = TTextFileType::ftUTF8;
    ASSERT_TRUE(list.SaveToFile(utf8));
    EXPECT_EQ(HostRead(Host("plain.txt")), QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n"));
    // Back at the loaded file's encoding, its form applies again; the ANSI writer itself writes ANSI.
    list.ftFileEncoding = TTextFileType::ftAnsi;
    // Back at the loaded encoding the file's own UTF-8 form is written, while SaveToFileAnsi
    // encodes é as the single byte E9.
    ASSERT_TRUE(list.SaveToFile(utf8));
    EXPECT_EQ(HostRead(Host("plain.txt")), QByteArray("\xC3\xA9\r\n"));
    ASSERT_TRUE(list.SaveToFileAnsi(utf8));
    EXPECT_EQ(HostRead(Host("plain.txt")), QByteArray("\xE9\r\n"));
}

TEST_F(WStrListFiles, WritersOfANewList)
{
    TWStrList list;
    list.Add(W("a"));
    list.Add(W("b"));
    // The UTF-8 writer leaves no break after the last item, whereas the UTF-16 and ANSI writers
    // end with CR LF.
    ASSERT_TRUE(list.SaveToFileUTF8(Win("u8.txt")));
    EXPECT_EQ(HostRead(Host("u8.txt")), QByteArray("\xEF\xBB\xBF"
                                                   "a\r\nb"));
    ASSERT_TRUE(list.SaveToFileUnicode(Win("u16.txt")));
    EXPECT_EQ(HostRead(Host("u16.txt")), "\xFF\xFE" + Le(u"a\r\nb\r\n"));
    ASSERT_TRUE(list.SaveToFileAnsi(Win("ansi.txt")));
    EXPECT_EQ(HostRead(Host("ansi.txt")), QByteArray("a\r\nb\r\n"));
    // A list that was never loaded has ftUnknown, and SaveToFile writes that as UTF-16
    // little-endian with a mark.
    EXPECT_EQ(list.ftFileEncoding, TTextFileType::ftUnknown);
    ASSERT_TRUE(list.SaveToFile(Win("unknown.txt")));
    EXPECT_EQ(HostRead(Host("unknown.txt")), "\xFF\xFE" + Le(u"a\r\nb\r\n"));
    // Big-endian is written as big-endian with its mark, not refused.
    list.ftFileEncoding = TTextFileType::ftUnicode_be;
    ASSERT_TRUE(list.SaveToFile(Win("be.txt")));
    EXPECT_EQ(HostRead(Host("be.txt")), "\xFE\xFF" + Be(u"a\r\nb\r\n"));
    // Characters the ANSI code page lacks become '?'.
    list.SetStrings(0, W("中"));
    // 中 has no byte in the ANSI code page and is written as '?'.
    ASSERT_TRUE(list.SaveToFileAnsi(Win("ansi.txt")));
    EXPECT_EQ(HostRead(Host("ansi.txt")), QByteArray("?\r\nb\r\n"));
}

TEST_F(WStrListFiles, LoadFromFileBOM)
{
    TWStrList list;
    ASSERT_TRUE(list.LoadFromFileBOM(Put("be.txt", "\xFE\xFF" + Be(u"x\r\ny"))));
    EXPECT_EQ(list.ftFileEncoding, TTextFileType::ftUnicode_be);
    EXPECT_EQ(Items(list), QStringList({"x", "y"}));
    ASSERT_TRUE(list.LoadFromFileBOM(Put("le.txt", "\xFF\xFE" + Le(u"p\r\n"))));
    EXPECT_EQ(list.ftFileEncoding, TTextFileType::ftUnicode_le);
    EXPECT_EQ(Items(list), QStringList({"p"}));
    // A UTF-8 mark is no UTF-16 mark: the bytes are read as UTF-16 code units.
    ASSERT_TRUE(list.LoadFromFileBOM(Put("other.txt", Le(u"q\r\nr"))));
    // Without a UTF-16 mark the bytes are still read as little-endian units, the encoding is
    // ftUnknown, and the save writes them back without a mark.
    EXPECT_EQ(list.ftFileEncoding, TTextFileType::ftUnknown);
    EXPECT_EQ(Items(list), QStringList({"q", "r"}));
    ASSERT_TRUE(list.SaveToFile(Win("other.txt")));
    EXPECT_EQ(HostRead(Host("other.txt")), Le(u"q\r\nr"));

    // An empty file, a missing file and an empty path all fail and leave the items from the last
    // load.
    EXPECT_FALSE(list.LoadFromFileBOM(Put("empty.txt", "")));
    EXPECT_FALSE(list.LoadFromFileBOM(Win("missing.txt")));
    EXPECT_FALSE(list.LoadFromFileBOM(QString()));
    EXPECT_EQ(Items(list), QStringList({"q", "r"}));
}

TEST_F(WStrListFiles, FailuresLeaveContentAndFilesAlone)
{
    TWStrList list;
    list.Add(W("kept"));
    // A failed load leaves both items and encoding as they were; a folder path fails like a
    // missing file.
    EXPECT_FALSE(list.LoadFromFile(Win("missing.txt")));
    EXPECT_EQ(list.ftFileEncoding, TTextFileType::ftUnknown);
    EXPECT_EQ(Items(list), QStringList({"kept"}));
    EXPECT_FALSE(list.LoadFromFile(QString()));
    EXPECT_FALSE(list.LoadFromFile(QStringLiteral("C:\\data")));
    EXPECT_EQ(Items(list), QStringList({"kept"}));

    // Saves fail for an empty path, a missing folder, and a folder given as the file.
    EXPECT_FALSE(list.SaveToFile(QString()));
    EXPECT_FALSE(list.SaveToFileUTF8(QString()));
    EXPECT_FALSE(list.SaveToFileAnsi(Win("no-such-folder\\x.txt")));
    EXPECT_FALSE(list.SaveToFileUnicode(QStringLiteral("C:\\data")));

    // A file that cannot be replaced stays whole; nothing is left beside it.
    const QString path = Put("locked.txt", "old content\r\n");
    // The read-only mode makes replacing the file fail; its content and the folder must stay
    // unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(Host("locked.txt")).constData(), 0444), 0);
    EXPECT_FALSE(list.SaveToFileAnsi(path));
    EXPECT_EQ(HostRead(Host("locked.txt")), QByteArray("old content\r\n"));
    EXPECT_EQ(Leftovers(), QStringList());
}
