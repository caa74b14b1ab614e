#include "controls/uCheckTree.h"

#include "controls/uThemeDll.h"
#include "uControlsTestUtil.h"

#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace cvn;
using namespace cvn::test;

namespace {

struct TTree
{
    QWidget host;
    QTreeWidget* tree;
    std::unique_ptr<TCheckTree> checks;
    QStringList changes;
    int manual = 0;

    TTree()
    {
        host.resize(300, 300);
        tree = new QTreeWidget(&host);
        tree->setGeometry(0, 0, 300, 300);
        tree->setHeaderHidden(true);
        checks = std::make_unique<TCheckTree>(
            tree, [this](TCheckTree*, QTreeWidgetItem* n) { changes << n->text(0); },
            [this](TCheckTree*, QTreeWidgetItem*) { ++manual; });
    }
    QTreeWidgetItem* Node(QTreeWidgetItem* parent, const QString& text, int state)
    {
        auto* n = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(tree, {text});
        n->setData(0, CheckTreeStateRole, state);
        return n;
    }
    QPoint BoxPoint(QTreeWidgetItem* n) const
    {
        const TRect box = checks->GetNodeBoxRect(n);
        return QPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
    }
};

} // namespace

TEST(uCheckTree, ToggleFollowsTheStateTable)
{
    TTree t;
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 4}, {4, 4}, {5, 5}, {6, 6}, {9, 9}, {-1, -1}};
    for (const auto& [from, to] : cases) {
        QTreeWidgetItem* n = t.Node(nullptr, QStringLiteral("n"), from);
        EXPECT_EQ(t.checks->ToggleNode(n), from != to) << from;
        EXPECT_EQ(NodeStateIndex(n), to) << from;
    }
    EXPECT_FALSE(t.checks->ToggleNode(nullptr));
}

TEST(uCheckTree, ChecksPropagateDownAndUp)
{
    TTree t;
    QTreeWidgetItem* p = t.Node(nullptr, QStringLiteral("P"), 2);
    QTreeWidgetItem* a = t.Node(p, QStringLiteral("A"), 1);
    QTreeWidgetItem* b = t.Node(p, QStringLiteral("B"), 0);
    t.checks->SetNodeState(b, 1);
    EXPECT_EQ(NodeStateIndex(p), 1);
    EXPECT_EQ(t.changes, (QStringList{QStringLiteral("B"), QStringLiteral("P")}));
    t.checks->ToggleNode(p);
    EXPECT_EQ(NodeStateIndex(p), 0);
    EXPECT_EQ(NodeStateIndex(a), 0);
    EXPECT_EQ(NodeStateIndex(b), 0);
    // A mixed descendant makes every ancestor grayed.
    QTreeWidgetItem* c = t.Node(a, QStringLiteral("C"), 0);
    t.Node(a, QStringLiteral("D"), 0);
    t.checks->SetNodeState(c, 1);
    EXPECT_EQ(NodeStateIndex(a), 2);
    EXPECT_EQ(NodeStateIndex(p), 2);
}

// Many nodes set at once end as one by one would leave them, but each parent is recounted once, after
// all of its children changed: it changes once, straight to its final state.
TEST(uCheckTree, SettingManyNodesAtOnceRecountsEachParentOnce)
{
    const struct
    {
        const char* Name;
        std::vector<int> Children; ///< the states before
        std::vector<int> Set;      ///< the children set to 0
        int Parent;                ///< the parent's state after
    } cases[] = {
        {"all unchecked", {1, 1, 1, 1}, {0, 1, 2, 3}, 0},
        {"some unchecked", {1, 1, 1, 1}, {0, 2}, 2},
        {"the checked ones of a mixed list", {1, 0, 1, 0}, {0, 2}, 0},
        {"one of two, the other disabled", {1, 6}, {0}, 2},
    };
    for (const auto& c : cases) {
        TTree t;
        QTreeWidgetItem* top = t.Node(nullptr, QStringLiteral("Top"), 2);
        QTreeWidgetItem* p = t.Node(top, QStringLiteral("P"), 2);
        t.Node(top, QStringLiteral("Other"), 0);
        std::vector<QTreeWidgetItem*> children;
        for (std::size_t i = 0; i < c.Children.size(); ++i) {
            children.push_back(t.Node(p, QStringLiteral("C%1").arg(i), c.Children[i]));
            t.Node(children.back(), QStringLiteral("G%1").arg(i), c.Children[i]);
        }
        std::vector<QTreeWidgetItem*> set;
        for (const int i : c.Set)
            set.push_back(children[std::size_t(i)]);
        set.push_back(nullptr);
        t.changes.clear();
        t.checks->SetNodesState(set, 0);
        EXPECT_EQ(NodeStateIndex(p), c.Parent) << c.Name;
        EXPECT_EQ(NodeStateIndex(top), c.Parent == 0 ? 0 : 2) << c.Name;
        for (const int i : c.Set)
            EXPECT_EQ(NodeStateIndex(children[std::size_t(i)]->child(0)), 0) << c.Name << " the child's own child";
        EXPECT_LE(t.changes.count(QStringLiteral("P")), 1) << c.Name;
        EXPECT_LE(t.changes.count(QStringLiteral("Top")), 1) << c.Name;
    }
}

// Disabled targets: the way up takes each ancestor's state from the child it comes from, and a
// grayed child (2 or 7) makes its parent 2 whatever its siblings are. Many nodes set at once end
// the same. The tree: Root -> Top -> {P -> {C0, C1}, Other}.
TEST(uCheckTree, SettingManyNodesToADisabledStateEndsAsOneByOne)
{
    const struct
    {
        const char* Name;
        int C0, C1, Other; ///< the states before (P, Top and Root start as 7)
        int Target;        ///< the state C0 (and C1 where listed) is set to
        bool BothChildren; ///< C1 is set too
        int P, Top, Root;  ///< the states after
    } cases[] = {
        {"grayed disabled child", 5, 6, 5, 7, false, 2, 2, 2},
        {"checked disabled, a disabled sibling left unchecked", 5, 6, 5, 6, false, 6, 7, 2},
        {"unchecked disabled, a disabled sibling left checked", 6, 5, 6, 5, false, 5, 7, 2},
        {"all unchecked disabled", 6, 6, 5, 5, true, 5, 5, 5},
        {"all checked disabled", 5, 5, 6, 6, true, 6, 6, 6},
        {"checked disabled beside an enabled sibling", 5, 6, 0, 6, false, 6, 2, 2},
    };
    for (const auto& c : cases) {
        for (const bool batch : {false, true}) {
            TTree t;
            QTreeWidgetItem* root = t.Node(nullptr, QStringLiteral("Root"), 7);
            QTreeWidgetItem* top = t.Node(root, QStringLiteral("Top"), 7);
            QTreeWidgetItem* p = t.Node(top, QStringLiteral("P"), 7);
            QTreeWidgetItem* c0 = t.Node(p, QStringLiteral("C0"), c.C0);
            QTreeWidgetItem* c1 = t.Node(p, QStringLiteral("C1"), c.C1);
            t.Node(top, QStringLiteral("Other"), c.Other);
            std::vector<QTreeWidgetItem*> set{c0};
            if (c.BothChildren)
                set.push_back(c1);
            if (batch) {
                t.checks->SetNodesState(set, c.Target);
            } else {
                for (QTreeWidgetItem* n : set)
                    t.checks->SetNodeState(n, c.Target);
            }
            const char* road = batch ? "at once" : "one by one";
            EXPECT_EQ(NodeStateIndex(c0), c.Target) << c.Name << ", " << road;
            EXPECT_EQ(NodeStateIndex(p), c.P) << c.Name << ", " << road;
            EXPECT_EQ(NodeStateIndex(top), c.Top) << c.Name << ", " << road;
            EXPECT_EQ(NodeStateIndex(root), c.Root) << c.Name << ", " << road;
        }
    }
}

namespace {

/// A random forest of up to 24 nodes, each with a random state index (no box, any of the ten, or
/// one out of range), and a random list of them to set (repeats, ancestors of each other and null
/// included). The same seed gives the same forest.
struct TRandomForest
{
    std::vector<QTreeWidgetItem*> nodes;
    std::vector<int> before;
    std::vector<QTreeWidgetItem*> set;

    TRandomForest(TTree& t, std::mt19937& random)
    {
        const int count = 1 + int(random() % 24);
        for (int i = 0; i < count; ++i) {
            // A new top-level node now and then, else a child of any node made before.
            QTreeWidgetItem* parent = (i == 0 || random() % 5 == 0) ? nullptr : nodes[random() % nodes.size()];
            const int state = int(random() % 12) - 1; // -1 .. 10
            nodes.push_back(t.Node(parent, QStringLiteral("N%1").arg(i), state));
            before.push_back(state);
        }
        const int picks = int(random() % 7);
        for (int i = 0; i < picks; ++i)
            set.push_back(random() % 10 == 0 ? nullptr : nodes[random() % nodes.size()]);
    }
    void Reset() const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->setData(0, CheckTreeStateRole, before[i]);
    }
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (QTreeWidgetItem* n : nodes)
            states.push_back(NodeStateIndex(n));
        return states;
    }
};

} // namespace

// Setting many nodes at once leaves every node of any tree as setting them one by one does, for
// every check-box target; each node that changes is announced once.
TEST(uCheckTree, SettingManyNodesAtOnceEndsAsOneByOneInRandomTrees)
{
    std::mt19937 random(20240611u);
    int differing = 0;
    int changedNodes = 0;
    for (int round = 0; round < 4000; ++round) {
        TTree t;
        const TRandomForest forest(t, random);
        for (const int target : {0, 1, 2, 5, 6, 7}) {
            forest.Reset();
            for (QTreeWidgetItem* n : forest.set)
                t.checks->SetNodeState(n, target);
            const std::vector<int> oneByOne = forest.States();
            forest.Reset();
            t.changes.clear();
            t.checks->SetNodesState(forest.set, target);
            const std::vector<int> atOnce = forest.States();
            qsizetype changed = 0;
            for (std::size_t i = 0; i < atOnce.size(); ++i) {
                if (atOnce[i] != oneByOne[i] && ++differing <= 5)
                    ADD_FAILURE() << "round " << round << ", target " << target << ", node N" << i << ": at once "
                                  << atOnce[i] << ", one by one " << oneByOne[i];
                if (atOnce[i] != forest.before[i]) {
                    ++changed;
                    EXPECT_EQ(t.changes.count(forest.nodes[i]->text(0)), 1) << "round " << round;
                }
            }
            EXPECT_EQ(t.changes.size(), changed) << "round " << round << ": only the nodes that changed are announced";
            changedNodes += int(changed);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(changedNodes, 10000) << "the rounds change many nodes";
}

// A change that reaches many nodes tells the tree's views nothing node by node (each would look up
// the node's row, up to the whole list for one below the visible rows): the event reports them, and
// the tree is repainted once.
TEST(uCheckTree, ACheckReachingManyNodesIsNotAnnouncedNodeByNode)
{
    TTree t;
    QTreeWidgetItem* root = t.Node(nullptr, QStringLiteral("Root"), 0);
    for (int k = 0; k < 50; ++k) {
        QTreeWidgetItem* key = t.Node(root, QStringLiteral("K%1").arg(k), 0);
        for (int v = 0; v < 20; ++v)
            t.Node(key, QStringLiteral("V%1").arg(v), 0);
    }
    t.tree->expandAll();
    int announced = 0;
    QObject::connect(t.tree->model(), &QAbstractItemModel::dataChanged, [&] { ++announced; });
    t.checks->ToggleNode(root);
    EXPECT_EQ(t.changes.size(), 1 + 50 + 50 * 20);
    EXPECT_EQ(announced, 0);
    t.checks->SetNodesState({root->child(3), root->child(7)}, 0);
    EXPECT_EQ(NodeStateIndex(root), 2);
    EXPECT_EQ(announced, 0);
}

TEST(uCheckTree, DisabledChildrenMakeADisabledParent)
{
    TTree t;
    QTreeWidgetItem* p = t.Node(nullptr, QStringLiteral("P"), 5);
    QTreeWidgetItem* a = t.Node(p, QStringLiteral("A"), 5);
    t.Node(p, QStringLiteral("B"), 6);
    t.checks->SetNodeState(a, 6);
    EXPECT_EQ(NodeStateIndex(p), 6);
    t.checks->SetNodeState(a, 5);
    EXPECT_EQ(NodeStateIndex(p), 7);
}

TEST(uCheckTree, DownwardsOnlyCheckBoxesFollow)
{
    TTree t;
    QTreeWidgetItem* p = t.Node(nullptr, QStringLiteral("P"), 0);
    QTreeWidgetItem* box = t.Node(p, QStringLiteral("box"), 5);
    QTreeWidgetItem* radio = t.Node(p, QStringLiteral("radio"), 3);
    QTreeWidgetItem* underRadio = t.Node(radio, QStringLiteral("under"), 0);
    QTreeWidgetItem* none = t.Node(p, QStringLiteral("none"), -1);
    t.checks->SetNodeState(p, 1);
    EXPECT_EQ(NodeStateIndex(box), 1); // a disabled child takes the enabled state
    EXPECT_EQ(NodeStateIndex(radio), 3);
    EXPECT_EQ(NodeStateIndex(underRadio), 0);
    EXPECT_EQ(NodeStateIndex(none), -1);
}

TEST(uCheckTree, ARadioSwitchedOnSwitchesItsSiblingsOff)
{
    TTree t;
    QTreeWidgetItem* p = t.Node(nullptr, QStringLiteral("P"), -1);
    QTreeWidgetItem* r1 = t.Node(p, QStringLiteral("r1"), 3);
    QTreeWidgetItem* r2 = t.Node(p, QStringLiteral("r2"), 4);
    QTreeWidgetItem* box = t.Node(p, QStringLiteral("box"), 1);
    QTreeWidgetItem* off = t.Node(p, QStringLiteral("off"), 9);
    t.checks->SetNodeState(r1, 4);
    EXPECT_EQ(NodeStateIndex(r2), 3);
    EXPECT_EQ(NodeStateIndex(box), 3);
    EXPECT_EQ(NodeStateIndex(off), 3);
    EXPECT_EQ(NodeStateIndex(p), -1);
}

TEST(uCheckTree, ClicksAndSpaceToggleFromTheBoxOnly)
{
    TTree t;
    QTreeWidgetItem* p = t.Node(nullptr, QStringLiteral("Parent"), 2);
    QTreeWidgetItem* a = t.Node(p, QStringLiteral("A"), 1);
    QTreeWidgetItem* b = t.Node(p, QStringLiteral("B"), 0);
    t.tree->expandAll();
    t.host.show();
    QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {}, t.BoxPoint(b));
    EXPECT_EQ(NodeStateIndex(b), 1);
    EXPECT_EQ(NodeStateIndex(p), 1);
    EXPECT_EQ(t.manual, 1);
    // The right button toggles too.
    QTest::mouseClick(t.tree->viewport(), Qt::RightButton, {}, t.BoxPoint(a));
    EXPECT_EQ(NodeStateIndex(a), 0);
    EXPECT_EQ(NodeStateIndex(p), 2);
    // One pixel left of the box column, or on the row's top edge: nothing.
    const int L = t.checks->StateIconLeft(b);
    const QRect row = t.tree->visualItemRect(b);
    QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {}, QPoint(L - 1, row.center().y()));
    QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {}, QPoint(L + 5, row.top()));
    EXPECT_EQ(NodeStateIndex(b), 1);
    EXPECT_EQ(t.manual, 2);
    // Space on the current node; a disabled node stays but the manual event still fires.
    t.tree->setCurrentItem(b);
    t.tree->setFocus();
    QTest::keyClick(t.tree, Qt::Key_Space);
    EXPECT_EQ(NodeStateIndex(b), 0);
    EXPECT_EQ(t.manual, 3);
    t.checks->SetNodeStateIndex(b, 6);
    QTest::keyClick(t.tree, Qt::Key_Space);
    EXPECT_EQ(NodeStateIndex(b), 6);
    EXPECT_EQ(t.manual, 4);
    QTest::keyClick(t.tree, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(t.manual, 4);
}

TEST(uCheckTree, TextRectangleStartsPastTheBox)
{
    TTree t;
    QTreeWidgetItem* n = t.Node(nullptr, QStringLiteral("node"), 0);
    t.host.show();
    const TRect text = t.checks->GetNodeTextRect(n);
    EXPECT_EQ(text.Left, t.checks->StateIconLeft(n) + GetSystemMetrics(SM_CXMENUCHECK) + 2);
    EXPECT_EQ(t.checks->GetNodeTextRect(nullptr), TRect{});
}

TEST(uCheckTree, PaintsBoxesAndLineStubs)
{
    SetSystemThemeActive(false);
    UpdateThemesActive();
    TTree t;
    QTreeWidgetItem* checked = t.Node(nullptr, QStringLiteral("checked"), 1);
    QTreeWidgetItem* none = t.Node(nullptr, QStringLiteral("none"), -1);
    t.checks->TreeLineColor = clRed;
    t.host.show();
    const QImage image = Grab(t.tree->viewport());
    const TRect box = t.checks->GetNodeBoxRect(checked);
    int dark = 0;
    for (int y = box.Top + 3; y < box.Bottom - 3; ++y)
        for (int x = box.Left + 3; x < box.Right - 3; ++x)
            dark += GetRValue(PixelAt(image, x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 5);
    const QRect row = t.tree->visualItemRect(none);
    int y = row.top() + row.height() / 2;
    if (y % 2 == 0)
        ++y;
    const int L = t.checks->StateIconLeft(none);
    EXPECT_EQ(PixelAt(image, L, y), clRed);
    EXPECT_NE(PixelAt(image, L + 1, y), clRed);
    EXPECT_EQ(PixelAt(image, L + 2, y), clRed);
    SetSystemThemeActive(true);
    UpdateThemesActive();
}

TEST(uCheckTree, DestroyingGivesTheTreeItsDelegateBack)
{
    QTreeWidget tree;
    auto* own = new QStyledItemDelegate(&tree);
    tree.setItemDelegate(own);
    {
        TCheckTree checks(&tree, {}, {});
        EXPECT_NE(tree.itemDelegate(), own);
    }
    EXPECT_EQ(tree.itemDelegate(), own);
    // A null tree attaches nothing.
    TCheckTree none(nullptr, {}, {});
    EXPECT_EQ(none.Tree(), nullptr);
}
