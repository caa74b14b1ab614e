#include "platform/uRegTree.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace cvn::reg;

TEST(TRegTree, NamesOrderAsWineWritesThem)
{
    // Folded code units first, then the shorter name: '_' (0x5f) sorts before letters, '[' too.
    QStringList names = {"b", "A", "a_", "_x", "ab", "[k", "Z", QString::fromUtf16(u"\u00e9"), "a b", "a"};
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& x, const QString& y) { return CompareNames(x, y) < 0; });
    EXPECT_EQ(names, QStringList({"[k", "_x", "A", "a", "a b", "a_", "ab", "b", "Z", QString::fromUtf16(u"\u00e9")}))
        << "A and a are equal and keep their order";
    EXPECT_EQ(CompareNames("Software", "SOFTWARE"), 0);
    EXPECT_TRUE(SameName(QString::fromUtf16(u"\u00c9T\u00c9"), QString::fromUtf16(u"\u00e9t\u00e9")));
    EXPECT_FALSE(SameName("abc", "abd"));
    EXPECT_EQ(FoldHash(u"ABC", 3), FoldHash(u"abc", 3));
}

TEST(TRegTree, ChildrenStayOrderedAndFoundInAnyCase)
{
    TRegKey root;
    for (const char* n : {"delta", "Alpha", "charlie", "Bravo"})
        root.AddChild(QString::fromLatin1(n));
    QStringList order;
    for (const TRegKey* c : root.children)
        order << c->name;
    EXPECT_EQ(order, QStringList({"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_EQ(root.Child("BRAVO")->name, "Bravo");
    EXPECT_EQ(root.Child("echo"), nullptr);
    TRegKey* c = root.Child("charlie");
    root.DetachChild(c);
    EXPECT_EQ(root.Child("Charlie"), nullptr);
    EXPECT_EQ(c->parent, nullptr);
    delete c;
}

TEST(TRegTree, ValueListGrowsOutOfItsArenaAndErases)
{
    TArena arena;
    TRegKey key;
    key.values.ReserveIn(arena, 2);
    for (int i = 0; i < 7; ++i)
        key.values.push_back(TRegValue{QStringLiteral("v%1").arg(i), 1, QByteArray(i, 'x')});
    ASSERT_EQ(key.values.size(), 7u);
    key.values.erase(key.values.begin() + 1);
    key.values.erase(key.values.end() - 1);
    QStringList names;
    for (const TRegValue& v : key.values)
        names << v.name;
    EXPECT_EQ(names, QStringList({"v0", "v2", "v3", "v4", "v5"}));
    EXPECT_EQ(key.FindValue("V3"), 2);
    EXPECT_EQ(key.Value("v4")->data, QByteArray(4, 'x'));
}

// A big key added to from both ends and emptied from both ends keeps its order and its child index: a
// removal never makes the next lookup rebuild the index over every remaining child.
TEST(TRegTree, BigKeysKeepOrderAndIndexThroughAdditionsAndRemovals)
{
    constexpr int kCount = 600;
    TRegKey root;
    for (int i = kCount - 1; i >= 0; i -= 2) // descending, then ascending, then in the middle
        root.AddChild(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 0; i < kCount; i += 4)
        root.AddChild(QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 2; i < kCount; i += 4)
        root.AddChild(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_EQ(root.children.size(), size_t(kCount));
    for (size_t i = 1; i < root.children.size(); ++i)
        ASSERT_LT(CompareNames(root.children[i - 1]->name, root.children[i]->name), 0) << i;
    ASSERT_NE(root.Child("k0300"), nullptr);
    const TChildIndex* index = root.index.load();
    ASSERT_NE(index, nullptr);
    // Take children from the back, the front and the middle; each stays found until it goes.
    const struct
    {
        const char* name;
    } removals[] = {{"k0599"}, {"K0000"}, {"k0300"}, {"k0001"}, {"k0598"}, {"k0150"}};
    for (const auto& r : removals) {
        TRegKey* c = root.Child(QString::fromLatin1(r.name));
        ASSERT_NE(c, nullptr) << r.name;
        root.DetachChild(c);
        EXPECT_EQ(root.Child(QString::fromLatin1(r.name)), nullptr) << r.name;
        EXPECT_EQ(c->parent, nullptr);
        delete c;
        EXPECT_EQ(root.index.load(), index) << "the index is kept through removing " << r.name;
    }
    EXPECT_EQ(root.children.size(), size_t(kCount) - std::size(removals));
    EXPECT_EQ(root.Child("K0002")->name, "k0002");
    EXPECT_EQ(root.children.front()->name, "k0002");
    EXPECT_EQ(root.children.back()->name, "k0597");
    root.AddChild("k0300");
    EXPECT_EQ(root.Child("K0300")->name, "k0300");
}

// Values of a crowded key are found in any case after appends, inserts and erases.
TEST(TRegTree, CrowdedValuesAreFoundAfterEveryKindOfChange)
{
    TRegKey key;
    for (int i = 0; i < 200; ++i)
        key.values.push_back(TRegValue{QStringLiteral("v%1").arg(i), 4, QByteArray(1, char(i))});
    EXPECT_EQ(key.FindValue("V150"), 150);
    key.values.push_back(TRegValue{QStringLiteral("Late"), 1, {}});
    EXPECT_EQ(key.FindValue("late"), 200);
    key.values.insert(0, TRegValue{QStringLiteral("First"), 1, {}});
    EXPECT_EQ(key.FindValue("v150"), 151);
    key.values.erase(key.values.begin() + 10);
    EXPECT_EQ(key.FindValue("v8"), 9);
    EXPECT_EQ(key.FindValue("v9"), -1);
    EXPECT_EQ(key.FindValue("v10"), 10);
    EXPECT_EQ(key.FindValue("first"), 0);
    EXPECT_EQ(key.FindValue("missing"), -1);
    EXPECT_EQ(key.Value("V199")->data, QByteArray(1, char(199)));
}

namespace {

/// What a value list must do, the plain way: one array, later values moved along on every insert
/// and erase, and a lookup that reads every name.
struct TPlainValues
{
    std::vector<TRegValue> values;

    qsizetype Find(const QString& name) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (SameName(values[i].name, name))
                return qsizetype(i);
        return -1;
    }
    size_t InsertionPoint(const QString& name) const
    {
        size_t lo = 0, hi = values.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            (CompareNames(values[mid].name, name) < 0 ? lo = mid + 1 : hi = mid);
        }
        return lo;
    }
};

/// Data of a few bytes to a few dozen, zeros and odd lengths among them.
QByteArray DataFor(std::mt19937& random)
{
    QByteArray data(int(random() % 40), '\0');
    for (char& c : data)
        c = char(random() % 4 == 0 ? 0 : random());
    return data;
}

/// A name of the pool in a case of its own: lower, upper, or mixed.
QString NameFor(int number, std::mt19937& random)
{
    QString name =
        number % 7 == 0 ? QStringLiteral("\u00c9t\u00e9 %1").arg(number) : QStringLiteral("Value%1").arg(number);
    switch (random() % 3) {
    case 0:
        return name.toLower();
    case 1:
        return name.toUpper();
    default:
        return name;
    }
}

} // namespace

// A key of thousands of values, set, replaced, deleted, inserted and erased in any order and any case,
// holds what a plain array holds: the same values in the same order, each name in the case it was
// first given, the data byte for byte, and every name found at its place.
TEST(TRegTree, ManyValuesKeepOrderCaseAndDataThroughEveryChange)
{
    enum class TOp
    {
        set,
        remove,
        append,
        insertAt,
        eraseAt
    };
    const struct
    {
        const char* shape;
        unsigned seed;
        int pool;   // names drawn from this many numbers
        int rounds; // operations
        int weights[5];
    } cases[] = {
        {"mostly new values set, as a write-back", 1, 6000, 9000, {8, 1, 0, 0, 0}},
        {"appended out of order, then set in place", 2, 3000, 8000, {3, 1, 3, 0, 0}},
        {"inserted and erased at any position", 3, 2000, 12000, {2, 1, 1, 2, 2}},
        {"deleted down to nothing and filled again", 4, 1500, 12000, {2, 3, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        std::mt19937 random(c.seed);
        std::discrete_distribution<int> pick(std::begin(c.weights), std::end(c.weights));
        TRegKey key;
        TPlainValues plain;
        size_t emptied = 0;
        for (int round = 0; round < c.rounds; ++round) {
            const QString name = NameFor(int(random() % unsigned(c.pool)), random);
            const qsizetype at = plain.Find(name);
            switch (TOp(pick(random))) {
            case TOp::set: {
                const auto type = std::uint32_t(random() % 12);
                const QByteArray data = DataFor(random);
                if (at >= 0) {
                    plain.values[size_t(at)].type = type;
                    plain.values[size_t(at)].data = data;
                    const qsizetype mine = key.FindValue(name);
                    ASSERT_EQ(mine, at) << name.toStdString();
                    key.values[size_t(mine)].type = type;
                    key.values[size_t(mine)].data = data;
                } else {
                    const size_t where = plain.InsertionPoint(name);
                    ASSERT_EQ(key.values.InsertionPoint(name), where) << name.toStdString();
                    plain.values.insert(plain.values.begin() + qsizetype(where), TRegValue{name, type, data});
                    key.values.insert(where, TRegValue{name, type, data});
                }
                break;
            }
            case TOp::remove:
                ASSERT_EQ(key.FindValue(name), at) << name.toStdString();
                if (at >= 0) {
                    plain.values.erase(plain.values.begin() + at);
                    const auto next = key.values.erase(key.values.begin() + at);
                    EXPECT_EQ(next - key.values.begin(), at);
                    emptied += plain.values.empty();
                }
                break;
            case TOp::append:
                if (at < 0) {
                    plain.values.push_back(TRegValue{name, 1, DataFor(random)});
                    key.values.push_back(plain.values.back());
                }
                break;
            case TOp::insertAt:
                if (at < 0) {
                    const size_t where = random() % (plain.values.size() + 1);
                    plain.values.insert(plain.values.begin() + qsizetype(where), TRegValue{name, 2, DataFor(random)});
                    key.values.insert(where, TRegValue(plain.values[where]));
                }
                break;
            case TOp::eraseAt:
                if (!plain.values.empty()) {
                    const size_t where = random() % 3 == 0 ? plain.values.size() - 1 : random() % plain.values.size();
                    plain.values.erase(plain.values.begin() + qsizetype(where));
                    key.values.erase(key.values.begin() + qsizetype(where));
                    emptied += plain.values.empty();
                }
                break;
            }
            ASSERT_EQ(key.values.size(), plain.values.size()) << "round " << round;
            if (round % 997 != 0 && round + 1 != c.rounds)
                continue;
            // Now and then the whole list: by position, by iterator, and each name in another case.
            size_t i = 0;
            for (const TRegValue& v : std::as_const(key.values)) {
                const TRegValue& want = plain.values[i];
                ASSERT_EQ(v.name, want.name) << "round " << round << ", position " << i;
                ASSERT_EQ(v.type, want.type) << want.name.toStdString();
                ASSERT_EQ(v.data, want.data) << want.name.toStdString();
                ASSERT_EQ(&key.values[i], &v);
                ASSERT_EQ(key.FindValue(want.name.toUpper()), qsizetype(i)) << want.name.toStdString();
                ASSERT_EQ(key.Value(want.name.toLower()), &v) << want.name.toStdString();
                ++i;
            }
            ASSERT_EQ(i, plain.values.size());
        }
        EXPECT_GT(plain.values.size() + emptied, 0u);
        if (std::string_view(c.shape).starts_with("deleted"))
            EXPECT_GT(emptied, 0u) << "the list was never emptied: the case shows nothing";
        else
            EXPECT_GT(plain.values.size(), 600u) << "the list stayed too short to show anything";
    }
}

// Inserting and erasing before the end of a long list keeps its name index: a write-back of many new
// values into one key never builds the index again for each value.
TEST(TRegTree, ALongValueListKeepsItsNameIndexThroughInsertsAndErases)
{
    TRegKey key;
    for (int i = 0; i < 2000; i += 2)
        key.values.push_back(
            TRegValue{QStringLiteral("V%1").arg(i, 5, 10, QLatin1Char('0')), 4, QByteArray(1, char(i))});
    ASSERT_EQ(key.FindValue("v00100"), 50);
    const TValueIndex* index = key.values.NameIndex();
    ASSERT_NE(index, nullptr);
    const struct
    {
        const char* name;
        bool add; // else erase
        qsizetype position;
    } steps[] = {
        {"V00001", true, 1},    {"V01001", true, 502},  {"V00000", false, 0},
        {"V00500", false, 250}, {"V01998", false, 999}, {"V00999", true, 499},
    };
    for (const auto& s : steps) {
        const QString name = QString::fromLatin1(s.name);
        if (s.add) {
            ASSERT_EQ(key.FindValue(name), -1) << s.name;
            const size_t at = key.values.InsertionPoint(name);
            ASSERT_EQ(qsizetype(at), s.position) << s.name;
            key.values.insert(at, TRegValue{name, 1, {}});
            EXPECT_EQ(key.FindValue(name.toLower()), s.position) << s.name;
        } else {
            ASSERT_EQ(key.FindValue(name), s.position) << s.name;
            key.values.erase(key.values.begin() + s.position);
            EXPECT_EQ(key.FindValue(name), -1) << s.name;
        }
        EXPECT_EQ(key.values.NameIndex(), index) << "the index is kept through " << s.name;
    }
    EXPECT_EQ(key.FindValue("v01996"), 999);
    EXPECT_EQ(key.Value("V00002")->data, QByteArray(1, char(2)));
}

// Names alike but for a few bits spread over the low bits of their hash, which pick a table slot: a
// hive whose names differ only there cannot pile them up on one slot.
TEST(TRegTree, NameHashesSpreadNamesAlikeButForAFewBits)
{
    const QString prefix(300, QLatin1Char('p'));
    const struct
    {
        const char* family;
        std::function<QString(int)> name;
    } families[] = {
        {"numbered", [](int i) { return QStringLiteral("Value%1").arg(i); }},
        {"code units differing above their tenth bit",
         [](int i) {
             const char16_t units[] = {char16_t(0x0041 + ((i % 64) << 10)), char16_t(0x0042 + ((i / 64) << 10))};
             return QString::fromUtf16(units, 2);
         }},
        {"one unit at the end of a long name, high bits only",
         [&prefix](int i) { return prefix + QChar(char16_t(0x0061 + (i << 4))); }},
        {"braced hexadecimal numbers", [](int i) { return QStringLiteral("{%1}").arg(i, 8, 16, QLatin1Char('0')); }},
    };
    for (const auto& f : families) {
        std::set<std::uint32_t> whole;
        std::set<std::uint32_t> low;
        std::set<QString> names;
        for (int i = 0; i < 4096; ++i) {
            const QString n = f.name(i);
            names.insert(n.toLower());
            const std::uint32_t h = FoldHash(reinterpret_cast<const char16_t*>(n.constData()), n.size());
            whole.insert(h);
            low.insert(h & 1023);
        }
        // 4,096 names thrown at random into 1,024 slots fill about 1,005 of them.
        EXPECT_GE(low.size(), 900u) << f.family;
        EXPECT_GE(whole.size() + 8, names.size()) << f.family;
    }
}

TEST(TRegTree, ArenaKeysAndHeapKeysFreeAlike)
{
    // A tree mixing keys from an arena and from the heap is freed through its root either way.
    TArena arena;
    auto* root = TRegKey::NewIn(arena);
    root->name = "root";
    TRegKey* heapChild = root->AddChild("heap");
    TRegKey* arenaChild = TRegKey::NewIn(arena);
    arenaChild->name = "arena";
    root->InsertChild(arenaChild);
    heapChild->AddChild("leaf");
    EXPECT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children.front(), arenaChild);
    EXPECT_GT(arena.Reserved(), 0u);
    delete root; // runs every destructor; the arena's memory goes with the arena
}

TEST(TRegTree, FileTimesAndUnixSeconds)
{
    EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000ull);
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(1700000000)), 1700000000u);
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(1700000000) + 9999999), 1700000000u) << "seconds are cut, not rounded";
    EXPECT_GT(NowFileTime(), FileTimeFromUnix(1700000000));
}
