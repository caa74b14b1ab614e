/*
 * Checks the comparison of two registry snapshots into a diff tree of keys and values marked
 * added, removed or unchanged. Snap builds snapshots from short text lines, and Render flattens a
 * diff tree back into such lines, with a mark and a K or V for each item. Diff chains Snap,
 * Compare and Render, so each case compares lists of lines. Key and value names match without
 * regard to case, and a changed value appears as its old item removed and its new one added.
 * Unchanged items appear only when Compare is asked to keep them.
 */
#include "platform/uRegSnapshotCompare.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cvn;

namespace {

/// A snapshot from lines: "A\B" is a key (its parents are made too), "A\B|name=data" a value of
/// type 1 and "A\B|name:4=data" one of another type; the data are the text's Latin-1 bytes.
TRegSnapshot Snap(const QStringList& lines)
{
    TRegSnapshot s;
    for (const QString& line : lines) {
        // The text before the first '|' is the key path; a line with no '|' is all path.
        const QString path = line.section(QLatin1Char('|'), 0, 0);
        TSnapKey* key = &s.Root();
        for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            // Subkeys are matched by exact name, so within one snapshot "Foo" and "FOO" would be
            // two keys; the cases keep such spellings in separate snapshots.
            auto it = std::find_if(key->SubKeys.begin(), key->SubKeys.end(),
                                   [&](const TSnapKey& k) { return k.Name == part; });
            if (it == key->SubKeys.end()) {
                key->SubKeys.emplace_back();
                key->SubKeys.back().Name = part;
                it = key->SubKeys.end() - 1;
            }
            key = &*it;
        }
        // A key-only line is done once its keys exist.
        if (!line.contains(QLatin1Char('|')))
            continue;
        const QString rest = line.section(QLatin1Char('|'), 1);
        // For example "v:4=x" gives name v, type 4 and data "x"; without a colon the type stays 1.
        QString name = rest.section(QLatin1Char('='), 0, 0);
        std::uint32_t type = 1;
        if (name.contains(QLatin1Char(':'))) {
            type = name.section(QLatin1Char(':'), 1).toUInt();
            name = name.section(QLatin1Char(':'), 0, 0);
        }
        // section with 1 keeps everything after the first '=', so "a=b=c" stores data "b=c".
        key->Values.push_back(TSnapValue{name, type, rest.section(QLatin1Char('='), 1).toLatin1()});
    }
    // Each level's subkeys are sorted once all lines are in.
    s.Root().SortSubKeys();
    return s;
}

void Render(const TSnapDiffKey& key, const QString& path, QStringList& out)
{
    // + marks added, - marks removed, and = marks anything else, that is, unchanged.
    auto mark = [](TSnapState s) {
        return s == TSnapState::ssAdded     ? QStringLiteral("+")
               : s == TSnapState::ssRemoved ? QStringLiteral("-")
                                            : QStringLiteral("=");
    };
    // The root has an empty path and prints no line of its own.
    if (!path.isEmpty())
        out << mark(key.State) + QStringLiteral("K ") + path;
    // A key's values are printed before its subkeys; type 1 is left out so that the lines read
    // like Snap's input.
    for (const TSnapDiffValue& v : key.Values)
        out << mark(v.State) + QStringLiteral("V ") + path + QLatin1Char('|') + v.Name +
                   (v.Type == 1 ? QString() : QStringLiteral(":%1").arg(v.Type)) + QLatin1Char('=') +
                   QString::fromLatin1(v.Data);
    for (const TSnapDiffKey& k : key.SubKeys)
        Render(k, path.isEmpty() ? k.Name : path + QLatin1Char('\\') + k.Name, out);
}

QStringList Diff(const QStringList& older, const QStringList& newer, bool keep = false)
{
    TRegSnapshotDiff diff;
    // Compare returns true when it runs to the end; keep asks for unchanged items as well.
    EXPECT_TRUE(diff.Compare(Snap(older), Snap(newer), keep));
    QStringList out;
    Render(diff.Root(), QString(), out);
    return out;
}

} // namespace

TEST(uRegSnapshotCompareTest, ChangesAsAddedAndRemovedItems)
{
    struct TCase
    {
        const char* name;
        QStringList older;
        QStringList newer;
        QStringList expected;
    };
    // In each expectation, unchanged parents of a change show as =K lines, and unchanged items
    // with no change below them are left out.
    const TCase cases[] = {
        {"nothing changed", {"R\\A|v=1", "R\\B"}, {"R\\A|v=1", "R\\B"}, {}},
        {"a changed value stands as its old and its new item",
         {"R\\A|v=1", "R\\A|w=x"},
         {"R\\A|v=2", "R\\A|w=x"},
         {"=K R", "=K R\\A", "-V R\\A|v=1", "+V R\\A|v=2"}},
        {"a changed type alone is a change",
         {"R\\A|v=1"},
         {"R\\A|v:2=1"},
         {"=K R", "=K R\\A", "-V R\\A|v=1", "+V R\\A|v:2=1"}},
        {"names differing only in case are the same items",
         {"R\\Foo|Name=1", "R\\a", "R\\B"},
         {"R\\FOO|name=1", "R\\A", "R\\b"},
         {}},
        {"an added key brings its branch",
         {"R\\A"},
         {"R\\A", "R\\A\\New|v=1", "R\\A\\New\\Sub|@=z"},
         {"=K R", "=K R\\A", "+K R\\A\\New", "+V R\\A\\New|v=1", "+K R\\A\\New\\Sub", "+V R\\A\\New\\Sub|@=z"}},
        {"a removed key takes its branch",
         {"R\\A\\Old|v=1", "R\\A\\Old\\Sub", "R\\Z"},
         {"R\\A", "R\\Z"},
         {"=K R", "=K R\\A", "-K R\\A\\Old", "-V R\\A\\Old|v=1", "-K R\\A\\Old\\Sub"}},
        {"reordered values match by name",
         {"R\\A|a=1", "R\\A|b=2", "R\\A|c=3"},
         {"R\\A|c=3", "R\\A|B=2", "R\\A|d=4"},
         {"=K R", "=K R\\A", "-V R\\A|a=1", "+V R\\A|d=4"}},
        {"an added value and a removed value in one key",
         {"R\\A|old=1", "R\\A|same=s"},
         {"R\\A|new=2", "R\\A|same=s"},
         {"=K R", "=K R\\A", "-V R\\A|old=1", "+V R\\A|new=2"}},
        {"siblings on both sides interleave",
         {"R\\a", "R\\c", "R\\e"},
         {"R\\B", "R\\c", "R\\D"},
         {"=K R", "-K R\\a", "+K R\\B", "+K R\\D", "-K R\\e"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines must equal the expected list both in content and in order.
        EXPECT_EQ(Diff(c.older, c.newer), c.expected);
    }
}

TEST(uRegSnapshotCompareTest, FullTreeKeepsUnchangedItems)
{
    const QStringList out = Diff({"R\\A|v=1", "R\\A|w=1", "R\\B"}, {"R\\A|v=1", "R\\A|w=2", "R\\B"}, true);
    // With keep set, the unchanged value v and the unchanged key B appear as = lines among the
    // changes.
    EXPECT_EQ(out, QStringList({"=K R", "=K R\\A", "-V R\\A|w=1", "=V R\\A|v=1", "+V R\\A|w=2", "=K R\\B"}));
}

TEST(uRegSnapshotCompareTest, CountsAndBranches)
{
    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(Snap({"HKEY_USERS\\S\\Gone|x=1", "HKEY_USERS\\S\\Gone\\Sub", "HKEY_USERS\\S\\Keep|v=1"}),
                             Snap({"HKEY_USERS\\S\\Keep|v=2", "HKEY_USERS\\S\\New|n=1", "HKEY_USERS\\S\\New|m=2"})));
    // Gone and Gone\Sub are the 2 removed keys and New is the 1 added key. The 3 added values are
    // Keep's v=2 and New's n and m; the 2 removed values are Gone's x and Keep's v=1.
    TSnapDiffCounts all;
    all.AddedKeys = 1;
    all.RemovedKeys = 2;
    all.AddedValues = 3;
    all.RemovedValues = 2;
    EXPECT_EQ(diff.Counts(), all);
    EXPECT_FALSE(diff.IsEmpty());
    // FindKey matches each part of the path without regard to case.
    const TSnapDiffKey* keep = diff.FindKey(QStringLiteral("hkey_users\\s\\KEEP"));
    ASSERT_NE(keep, nullptr);
    TSnapDiffCounts one;
    one.AddedValues = 1;
    one.RemovedValues = 1;
    // CountBranch counts only that key's subtree, which holds its one replaced value.
    EXPECT_EQ(TRegSnapshotDiff::CountBranch(*keep), one);
    EXPECT_EQ(diff.FindKey(QStringLiteral("HKEY_USERS\\S\\Other")), nullptr);
    // An empty path gives the root itself.
    EXPECT_EQ(diff.FindKey(QString()), &diff.Root());

    // Comparing again on the same diff replaces the earlier result; equal snapshots leave a root
    // with no subkeys.
    ASSERT_TRUE(diff.Compare(Snap({"R\\A|v=1"}), Snap({"R\\A|v=1"})));
    EXPECT_TRUE(diff.IsEmpty());
    EXPECT_TRUE(diff.Root().SubKeys.empty());
}

TEST(uRegSnapshotCompareTest, StoppedComparisonLeavesNoResult)
{
    QStringList older;
    QStringList newer;
    // 2200 keys, each with a changed value, make a large comparison to stop.
    for (int i = 0; i < 2200; ++i) {
        older << QStringLiteral("R\\K%1|v=1").arg(i);
        newer << QStringLiteral("R\\K%1|v=2").arg(i);
    }
    TRegSnapshotDiff diff;
    // This first Compare leaves a non-empty result, so the emptiness checked below shows that a
    // stopped Compare drops it.
    ASSERT_TRUE(diff.Compare(Snap({"R\\A"}), Snap({"R\\B"})));
    TSnapProgress progress;
    // Returning false from the step callback asks the comparison to stop.
    progress.OnStep = [](std::int64_t) { return false; };
    EXPECT_FALSE(diff.Compare(Snap(older), Snap(newer), false, &progress));
    EXPECT_TRUE(diff.IsEmpty());
    EXPECT_TRUE(diff.Root().SubKeys.empty());
}
