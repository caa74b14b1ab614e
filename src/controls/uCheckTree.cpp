#include "controls/uCheckTree.h"

#include "controls/uThemeDll.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace cvn {

namespace {

bool IsCheckState(int s)
{
    return s == 0 || s == 1 || s == 2 || s == 5 || s == 6 || s == 7;
}

bool HasBox(int s)
{
    return s >= 0 && s <= 9;
}

} // namespace

int NodeStateIndex(const QTreeWidgetItem* node)
{
    if (!node)
        return -1;
    const QVariant v = node->data(0, CheckTreeStateRole);
    return v.isValid() ? v.toInt() : -1;
}

void DrawTreeNodeText(const QTreeWidget* tree, TCanvas& canvas, bool selected, TCustomDrawState state,
                      const TRect& rect, const QString& text)
{
    using enum TCustomDrawStateFlag;
    const std::uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    HTHEME theme;
    if (ThemesActive())
        theme = OpenThemeData(tree, QStringLiteral("TreeView"));
    if (theme) {
        int themeState = 1;
        if (state.Contains(cdsDisabled))
            themeState = 4;
        else if (selected && state.Contains(cdsMarked))
            themeState = 3;
        else if (selected)
            themeState = 5;
        DrawThemeText(theme, canvas, TVP_TREEITEM, themeState, text, flags, rect);
        CloseThemeData(theme);
        return;
    }
    TRect r = rect;
    canvas.DrawText(text, r, flags);
}

/// Draws the box column of each node and hands the rest of the row to the tree's own delegate.
class TCheckTreeDelegate : public QAbstractItemDelegate
{
public:
    TCheckTreeDelegate(TCheckTree* owner, QAbstractItemDelegate* inner)
        : QAbstractItemDelegate(owner), m_owner(owner), m_inner(inner)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 0) {
            if (m_inner)
                m_inner->paint(painter, option, index);
            return;
        }
        const int state = index.data(CheckTreeStateRole).isValid() ? index.data(CheckTreeStateRole).toInt() : -1;
        const int cbw = m_owner->CheckWidth();
        const int cbh = m_owner->CheckHeight();
        const TRect row = RectFromQRect(option.rect);
        const int L = row.Left;
        TCanvas canvas(painter);
        // The box column takes the row's background (the selection colour when selected).
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        const TRect column{L, row.Top, L + cbw + 2, row.Bottom};
        painter->fillRect(ToQRect(column),
                          option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base));
        if (HasBox(state)) {
            const TRect box{L + 2, row.Top + (RectHeight(row) - cbh) / 2, L + 2 + cbw,
                            row.Top + (RectHeight(row) - cbh) / 2 + cbh};
            const bool radio = state == 3 || state == 4 || state == 8 || state == 9;
            const bool disabled = state >= 5;
            const int base = disabled ? state - 5 : state;
            HTHEME theme;
            if (ThemesActive())
                theme = OpenThemeData(m_owner->Tree(), QStringLiteral("Button"));
            if (theme) {
                int group2 = 0;
                if (base == 1 || base == 4)
                    group2 = 1;
                else if (base == 2)
                    group2 = 2;
                const int themeState = group2 * 4 + (disabled ? 4 : 1);
                DrawThemeBackground(theme, canvas, radio ? BP_RADIOBUTTON : BP_CHECKBOX, themeState, box);
                CloseThemeData(theme);
            } else {
                std::uint32_t flags = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
                if (base == 1 || base == 4)
                    flags |= DFCS_CHECKED;
                if (base == 2)
                    flags |= DFCS_CHECKED | DFCS_BUTTON3STATE;
                if (disabled)
                    flags |= DFCS_INACTIVE;
                canvas.DrawFrameControl(box, DFC_BUTTON, flags);
            }
        } else if (m_owner->ShowLines) {
            int y = row.Top + RectHeight(row) / 2;
            if (m_owner->TreeLinePenStyle == TPenStyle::psPattern) {
                if (y % 2 == 0)
                    ++y;
                for (int x = L; x < L + cbw + 2; x += 2)
                    canvas.SetPixel(x, y, m_owner->TreeLineColor);
            } else {
                canvas.Pen = TPen{m_owner->TreeLineColor, 1, m_owner->TreeLinePenStyle};
                canvas.MoveTo(L, y);
                canvas.LineTo(L + cbw + 2, y);
            }
        }
        if (m_inner) {
            QStyleOptionViewItem content = option;
            content.rect.setLeft(L + cbw + 2);
            m_inner->paint(painter, content, index);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = m_inner ? m_inner->sizeHint(option, index) : QSize(0, 0);
        if (index.column() == 0)
            s = QSize(s.width() + m_owner->CheckWidth() + 2, std::max(s.height(), m_owner->CheckHeight() + 2));
        return s;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_inner ? m_inner->createEditor(parent, option, index) : nullptr;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (m_inner)
            m_inner->setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (m_inner)
            m_inner->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        if (!m_inner)
            return;
        QStyleOptionViewItem content = option;
        if (index.column() == 0)
            content.rect.setLeft(option.rect.left() + m_owner->CheckWidth() + 2);
        m_inner->updateEditorGeometry(editor, content, index);
    }

private:
    TCheckTree* m_owner;
    QPointer<QAbstractItemDelegate> m_inner;
};

// --- TCheckTree ---------------------------------------------------------------------------------

TCheckTree::TCheckTree(QTreeWidget* tree, TNodeEvent onChangeCheck, TNodeEvent onManualChangeCheck)
    : OnChangeCheck(std::move(onChangeCheck)), OnManualChangeCheck(std::move(onManualChangeCheck))
{
    m_tree = tree;
    if (!tree)
        return;
    m_checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    m_checkHeight = GetSystemMetrics(SM_CYMENUCHECK);
    m_previousDelegate = tree->itemDelegate();
    m_delegate = new TCheckTreeDelegate(this, m_previousDelegate);
    tree->setItemDelegate(m_delegate);
    tree->viewport()->installEventFilter(this);
    tree->installEventFilter(this);
}

TCheckTree::~TCheckTree()
{
    if (!m_tree)
        return;
    m_tree->removeEventFilter(this);
    m_tree->viewport()->removeEventFilter(this);
    if (m_tree->itemDelegate() == m_delegate)
        m_tree->setItemDelegate(m_previousDelegate);
}

void TCheckTree::SetNodeStateIndex(QTreeWidgetItem* node, int state)
{
    if (!node || NodeStateIndex(node) == state)
        return;
    node->setData(0, CheckTreeStateRole, state);
    if (OnChangeCheck)
        OnChangeCheck(this, node);
}

namespace {

/// What the check boxes of a node's children show.
struct TChildStates
{
    bool anyChecked = false;
    bool anyUnchecked = false;
    bool anyGrayed = false;
    bool allDisabled = true;
};

/// While it lives, the tree's model tells its views nothing of the nodes' states: a view looks up
/// each changed node's row and place, which costs up to the whole list for a node below the visible
/// rows or under a collapsed one, so a change of many nodes would cost their number times the
/// tree's. The tree is repainted once instead.
class TQuietStateChanges
{
public:
    explicit TQuietStateChanges(QTreeWidget* tree) : m_tree(tree), m_block(tree ? tree->model() : nullptr) {}
    ~TQuietStateChanges()
    {
        m_block.unblock();
        if (m_tree)
            m_tree->viewport()->update();
    }
    TQuietStateChanges(const TQuietStateChanges&) = delete;
    TQuietStateChanges& operator=(const TQuietStateChanges&) = delete;

private:
    QPointer<QTreeWidget> m_tree;
    QSignalBlocker m_block;
};

// The road of a state change, over a store of the nodes' states: Get(node), Set(node, state) for a
// changed state, Children(parent) for what the parent's children show. One road for one node
// (the tree's own states) and for many at once (states kept aside until the end), so both end
// alike.

template <class TStore> void PropagateDownIn(TStore& store, QTreeWidgetItem* node, int state)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (!IsCheckState(store.Get(child)))
            continue;
        store.Set(child, state);
        PropagateDownIn(store, child, state);
    }
}

/// A check-box state goes down to the node's check-box descendants, then each ancestor takes its
/// state from the child on the way up and that child's siblings; a radio switched on switches its
/// siblings off.
template <class TStore> void PropagateIn(TStore& store, QTreeWidget* tree, QTreeWidgetItem* node)
{
    const int s = store.Get(node);
    if (IsCheckState(s)) {
        PropagateDownIn(store, node, s);
        QTreeWidgetItem* current = node;
        for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent()) {
            const TChildStates c = store.Children(parent);
            const int n = store.Get(current);
            int next = 2;
            if (n == 0 || n == 5)
                next = (c.anyChecked || c.anyGrayed) ? (c.allDisabled ? 7 : 2) : (c.allDisabled ? 5 : 0);
            else if (n == 1 || n == 6)
                next = (c.anyUnchecked || c.anyGrayed) ? (c.allDisabled ? 7 : 2) : (c.allDisabled ? 6 : 1);
            store.Set(parent, next);
            current = parent;
        }
    } else if (s == 4) {
        QTreeWidgetItem* parent = node->parent();
        const int count = parent ? parent->childCount() : (tree ? tree->topLevelItemCount() : 0);
        for (int i = count - 1; i >= 0; --i) {
            QTreeWidgetItem* sibling = parent ? parent->child(i) : tree->topLevelItem(i);
            if (sibling != node)
                store.Set(sibling, 3);
        }
    }
}

/// SetNodeState over a store.
template <class TStore> void SetNodeStateIn(TStore& store, QTreeWidget* tree, QTreeWidgetItem* node, int state)
{
    if (!node || store.Get(node) == state)
        return;
    store.Set(node, state);
    PropagateIn(store, tree, node);
}

/// The tree's own states: each change is stored at once and announced (OnChangeCheck).
class TTreeStates
{
public:
    explicit TTreeStates(TCheckTree& owner) : m_owner(owner) {}
    static int Get(const QTreeWidgetItem* node) { return NodeStateIndex(node); }
    void Set(QTreeWidgetItem* node, int state) { m_owner.SetNodeStateIndex(node, state); }
    static TChildStates Children(const QTreeWidgetItem* parent)
    {
        TChildStates s;
        for (int i = 0; i < parent->childCount(); ++i) {
            const int c = NodeStateIndex(parent->child(i));
            s.anyChecked = s.anyChecked || c == 1 || c == 6;
            s.anyUnchecked = s.anyUnchecked || c == 0 || c == 5;
            s.anyGrayed = s.anyGrayed || c == 2 || c == 7;
            s.allDisabled = s.allDisabled && (c == 5 || c == 6 || c == 7);
            if (s.anyChecked && s.anyUnchecked && s.anyGrayed && !s.allDisabled)
                break;
        }
        return s;
    }

private:
    TCheckTree& m_owner;
};

/// The states of a change of many nodes, kept aside until it has ended: each parent's children
/// are counted once and the counts follow every change, so the way up from a node costs its depth,
/// not its ancestors' children. Apply then stores each changed node's last state once.
class TPendingStates
{
public:
    /// Room for about `nodes` changes.
    void Reserve(std::size_t nodes)
    {
        m_index.reserve(qsizetype(nodes));
        m_changes.reserve(nodes);
    }
    int Get(const QTreeWidgetItem* node) const
    {
        const auto it = m_index.constFind(node);
        return it != m_index.cend() ? m_changes[*it].state : NodeStateIndex(node);
    }
    void Set(QTreeWidgetItem* node, int state)
    {
        const auto it = m_index.find(node);
        const int old = it != m_index.end() ? m_changes[*it].state : NodeStateIndex(node);
        if (old == state)
            return;
        if (const QTreeWidgetItem* parent = node->parent()) {
            if (const auto counts = m_counts.find(parent); counts != m_counts.end()) {
                counts->Count(old, -1);
                counts->Count(state, 1);
            }
        }
        if (it != m_index.end()) {
            m_changes[*it].state = state;
        } else {
            m_index.insert(node, m_changes.size());
            m_changes.push_back({node, state});
        }
    }
    TChildStates Children(const QTreeWidgetItem* parent)
    {
        auto it = m_counts.find(parent);
        if (it == m_counts.end()) {
            TCounts counts;
            for (int i = 0; i < parent->childCount(); ++i)
                counts.Count(Get(parent->child(i)), 1);
            it = m_counts.insert(parent, counts);
        }
        return it->States();
    }
    /// Every node whose state changed, in the order of its first change, gets its last state
    /// (a node back at the state it had is left alone).
    void Apply(TCheckTree& owner) const
    {
        for (const TChange& c : m_changes)
            owner.SetNodeStateIndex(c.node, c.state);
    }

private:
    struct TCounts
    {
        int checked = 0;
        int unchecked = 0;
        int grayed = 0;
        int enabled = 0; ///< children in an enabled state or without a check box
        void Count(int state, int by)
        {
            checked += (state == 1 || state == 6) ? by : 0;
            unchecked += (state == 0 || state == 5) ? by : 0;
            grayed += (state == 2 || state == 7) ? by : 0;
            enabled += (state == 5 || state == 6 || state == 7) ? 0 : by;
        }
        TChildStates States() const { return {checked > 0, unchecked > 0, grayed > 0, enabled == 0}; }
    };
    struct TChange
    {
        QTreeWidgetItem* node;
        int state;
    };
    /// Each changed node's place in m_changes.
    QHash<const QTreeWidgetItem*, std::size_t> m_index;
    std::vector<TChange> m_changes;
    QHash<const QTreeWidgetItem*, TCounts> m_counts;
};

} // namespace

void TCheckTree::SetNodeState(QTreeWidgetItem* node, int state)
{
    if (!node || NodeStateIndex(node) == state)
        return;
    const TQuietStateChanges quiet(m_tree);
    TTreeStates states(*this);
    SetNodeStateIn(states, m_tree, node, state);
}

void TCheckTree::SetNodesState(const std::vector<QTreeWidgetItem*>& nodes, int state)
{
    if (!IsCheckState(state))
        return;
    // The nodes go the road of SetNodeState one after the other, on states kept aside; then every
    // node that changed is stored once, with its last state.
    TPendingStates pending;
    pending.Reserve(nodes.size());
    for (QTreeWidgetItem* node : nodes)
        SetNodeStateIn(pending, m_tree, node, state);
    const TQuietStateChanges quiet(m_tree);
    pending.Apply(*this);
}

bool TCheckTree::ToggleNode(QTreeWidgetItem* node)
{
    if (!node)
        return false;
    switch (NodeStateIndex(node)) {
    case 0:
        SetNodeState(node, 1);
        return true;
    case 1:
    case 2:
        SetNodeState(node, 0);
        return true;
    case 3:
        SetNodeState(node, 4);
        return true;
    default:
        return false;
    }
}

int TCheckTree::StateIconLeft(QTreeWidgetItem* node) const
{
    return (node && m_tree) ? m_tree->visualItemRect(node).left() : 0;
}

TRect TCheckTree::GetNodeTextRect(QTreeWidgetItem* node) const
{
    if (!node || !m_tree)
        return TRect{};
    TRect r = RectFromQRect(m_tree->visualItemRect(node));
    r.Left = StateIconLeft(node) + m_checkWidth + 2;
    return r;
}

TRect TCheckTree::GetNodeBoxRect(QTreeWidgetItem* node) const
{
    if (!node || !m_tree)
        return TRect{};
    const TRect r = RectFromQRect(m_tree->visualItemRect(node));
    const int left = StateIconLeft(node) + 2;
    const int top = r.Top + (RectHeight(r) - m_checkHeight) / 2;
    return TRect{left, top, left + m_checkWidth, top + m_checkHeight};
}

bool TCheckTree::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_tree)
        return false;
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        if (QTreeWidgetItem* node = m_tree->itemAt(p)) {
            const QRect r = m_tree->visualItemRect(node);
            const int L = StateIconLeft(node);
            if (L < p.x() && p.x() < L + m_checkWidth + 2 && r.top() < p.y() && p.y() < r.top() + r.height()) {
                ToggleNode(node);
                if (OnManualChangeCheck)
                    OnManualChangeCheck(this, node);
            }
        }
    } else if (watched == m_tree && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat() &&
            (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
            if (QTreeWidgetItem* node = m_tree->currentItem()) {
                ToggleNode(node);
                if (OnManualChangeCheck)
                    OnManualChangeCheck(this, node);
            }
        }
    }
    return false;
}

} // namespace cvn
