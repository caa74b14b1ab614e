/*
 * Tests that comparing two registry trees builds a result tree that marks each differing key and
 * value with a state. The state is -1 for something only in the first tree, 1 for something only
 * in the second, and 0 for a key kept only as the parent of differences. Two loaded .reg bodies
 * are compared, the result is flattened depth first into text lines, and the lines are matched
 * against an expected list. The test then checks that equal trees give an empty result, that a
 * reused result is emptied, and that a stop request fails the comparison.
 */
#include "platform/uRegTreeLib.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

void Load(TRegKeyTree& tree, const char* body)
{
    QString error;
    // Puts the REGEDIT4 header and a blank line in front of the body, so callers pass only key
    // sections; a failed parse records a fatal failure carrying the parser's error text.
    ASSERT_TRUE(tree.AddBytes(QByteArray("REGEDIT4\r\n\r\n") + body, nullptr, nullptr, &error)) << error.toStdString();
}

/// "state path" per key and "state path | name = text" per value of the result, depth first.
void List(const TRegTreeKey& key, QStringList& out)
{
    // The container itself is skipped, so the listing starts at the hive keys.
    if (!key.IsContainer())
        out << QStringLiteral("%1 %2").arg(key.State()).arg(key.FullPath());
    for (int i = 0; i < key.ValueCount(); ++i)
        out << QStringLiteral("%1 %2 | %3 = %4")
                   .arg(key.Value(i)->State)
                   .arg(key.FullPath(), key.Value(i)->ValueName, RegTreeValueText(*key.Value(i), 20));
    for (int i = 0; i < key.SubKeyCount(); ++i)
        List(*key.SubKey(i), out);
}

} // namespace

TEST(RegTreeLibCompare, MarksEachSideAndShowsAChangedValueTwice)
{
    TRegKeyTree a;
    TRegKeyTree b;
    Load(a, "[HKEY_CURRENT_USER\\Software\\Same]\r\n\"k\"=\"1\"\r\n"
            "[HKEY_CURRENT_USER\\Software\\App]\r\n\"kept\"=\"x\"\r\n\"changed\"=\"old\"\r\n\"removed\"=dword:1\r\n"
            "[HKEY_CURRENT_USER\\Software\\App\\OnlyA]\r\n\"v\"=\"a\"\r\n"
            "[HKEY_CURRENT_USER\\Software\\App\\OnlyA\\Below]\r\n");
    Load(b, "[HKEY_CURRENT_USER\\Software\\Same]\r\n\"K\"=\"1\"\r\n"
            "[HKEY_CURRENT_USER\\Software\\App]\r\n\"kept\"=\"x\"\r\n\"changed\"=\"new\"\r\n\"added\"=\"+\"\r\n"
            "[HKEY_CURRENT_USER\\Software\\App\\OnlyB]\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Fresh]\r\n\"f\"=\"1\"\r\n");
    TRegKeyTree result;
    ASSERT_TRUE(RegTreeCompare(*a.Container(), *b.Container(), result, nullptr));
    QStringList got;
    List(*result.Container(), got);
    // The Same key is missing from the expected list, so keys without differences are dropped, and
    // a value named k against K counts as equal. A changed value is listed twice, old text at -1
    // before new text at 1. The empty key Below still shows at -1. HKEY_LOCAL_MACHINE and its
    // Software key get state 1 because the whole branch exists only in b.
    EXPECT_EQ(got, (QStringList{
                       "0 HKEY_CURRENT_USER",
                       "0 HKEY_CURRENT_USER\\Software",
                       "0 HKEY_CURRENT_USER\\Software\\App",
                       "-1 HKEY_CURRENT_USER\\Software\\App | changed = old",
                       "1 HKEY_CURRENT_USER\\Software\\App | changed = new",
                       "-1 HKEY_CURRENT_USER\\Software\\App | removed = 0x00000001 (1)",
                       "1 HKEY_CURRENT_USER\\Software\\App | added = +",
                       "-1 HKEY_CURRENT_USER\\Software\\App\\OnlyA",
                       "-1 HKEY_CURRENT_USER\\Software\\App\\OnlyA | v = a",
                       "-1 HKEY_CURRENT_USER\\Software\\App\\OnlyA\\Below",
                       "1 HKEY_CURRENT_USER\\Software\\App\\OnlyB",
                       "1 HKEY_LOCAL_MACHINE",
                       "1 HKEY_LOCAL_MACHINE\\Software",
                       "1 HKEY_LOCAL_MACHINE\\Software\\Fresh",
                       "1 HKEY_LOCAL_MACHINE\\Software\\Fresh | f = 1",
                   }));

    // Equal trees give an empty result; comparing again empties the result first; a stop fails.
    TRegKeyTree same;
    Load(same, "[HKEY_CURRENT_USER\\Software\\Same]\r\n\"k\"=\"1\"\r\n");
    TRegKeyTree same2;
    Load(same2, "[HKEY_CURRENT_USER\\Software\\Same]\r\n\"k\"=\"1\"\r\n");
    // The result still holds the first comparison's output, so a subkey count of 0 shows that the
    // result is cleared before the trees are compared.
    ASSERT_TRUE(RegTreeCompare(*same.Container(), *same2.Container(), result, nullptr));
    EXPECT_EQ(result.Container()->SubKeyCount(), 0);
    // The stop flag is already set before the call, so the comparison returns false and leaves the
    // result empty.
    std::atomic<bool> stop{true};
    TRegTreeProgress progress;
    progress.Stop = &stop;
    EXPECT_FALSE(RegTreeCompare(*a.Container(), *b.Container(), result, nullptr, &progress));
    EXPECT_EQ(result.Container()->SubKeyCount(), 0);
}
