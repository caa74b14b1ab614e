#pragma once
// TCheckTree gives a QTreeWidget check boxes and radio buttons without subclassing it: it attaches
// to the tree, draws a box in front of each node (the node's content moves right past it), toggles
// nodes on a click in the box (any mouse button) and on Space, and keeps parents and children
// consistent. The tree's own item delegate still draws each node's content and its own event
// handling still runs; destroying the TCheckTree gives the tree back exactly as it was. Its
// creator owns it (it has no Qt parent); it may outlive the tree.
//
// State changes made through it are not announced by the tree's model one by one (the tree is
// repainted once after each change and what it propagated): its OnChangeCheck event reports them.
//
// A node's state index (NodeStateIndex) says what it shows:
//   0 check box unchecked, 1 checked, 2 grayed; 3 radio off, 4 radio on;
//   5..9 the same five, disabled; anything else (-1 for a new node) no box.
// Disabled nodes do not change on user input.

#include "controls/uCanvas.h"

#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractItemDelegate;

namespace cvn {

/// The item data role that holds a node's state index.
inline constexpr int CheckTreeStateRole = Qt::UserRole + 0x5E1;

/// A node's state index; -1 when none was set.
int NodeStateIndex(const QTreeWidgetItem* node);

/// Custom-draw state of a node.
enum class TCustomDrawStateFlag : std::uint8_t
{
    cdsSelected = 0,
    cdsGrayed,
    cdsDisabled,
    cdsChecked,
    cdsFocused,
    cdsDefault,
    cdsHot,
    cdsMarked,
    cdsIndeterminate
};
using TCustomDrawState = TSet<TCustomDrawStateFlag>;

/// Draws a node caption for the pages' own item painting: through the visual styles as the
/// tree-item element (selected with cdsMarked, selected without focus, disabled, normal) while they
/// are in use, else as plain text; one line, vertically centred, no prefix, no clipping.
void DrawTreeNodeText(const QTreeWidget* tree, TCanvas& canvas, bool selected, TCustomDrawState state,
                      const TRect& rect, const QString& text);

class TCheckTree : public QObject
{
    Q_OBJECT
public:
    using TNodeEvent = std::function<void(TCheckTree* sender, QTreeWidgetItem* node)>;

    /// Attaches to `tree` (nothing for null). Either event may be unset.
    TCheckTree(QTreeWidget* tree, TNodeEvent onChangeCheck, TNodeEvent onManualChangeCheck);
    /// Detaches: the tree gets its delegate back and sees no more of this object.
    ~TCheckTree() override;

    /// Nothing for null or an unchanged state; else SetNodeStateIndex, then propagation: a check-box
    /// state goes down to every descendant that shows a check box, each ancestor is recomputed from
    /// its children; a radio that is switched on switches its siblings off.
    void SetNodeState(QTreeWidgetItem* node, int state);
    /// SetNodeState of a check-box state for many nodes at once: every node ends as SetNodeState
    /// called for each of them in turn would leave it, but each node that changes is stored (and
    /// announced) once, with its last state, and each parent's children are counted once, so the
    /// cost grows with the nodes changed, their depth and their parents' children, not with their
    /// product. Another state does nothing.
    void SetNodesState(const std::vector<QTreeWidgetItem*>& nodes, int state);
    /// Stores a changed state index and fires OnChangeCheck; no propagation.
    void SetNodeStateIndex(QTreeWidgetItem* node, int state);
    /// The user's change: 0 -> 1, 1 -> 0, 2 -> 0, 3 -> 4 (true); other states stay (false).
    bool ToggleNode(QTreeWidgetItem* node);
    /// The node's row with its left edge past the check box; empty for null.
    TRect GetNodeTextRect(QTreeWidgetItem* node) const;
    /// The box of a node, as drawn.
    TRect GetNodeBoxRect(QTreeWidgetItem* node) const;
    /// The left edge of the node's box column (the right edge of its expand sign).
    int StateIconLeft(QTreeWidgetItem* node) const;

    QTreeWidget* Tree() const { return m_tree; }
    int CheckWidth() const { return m_checkWidth; }
    int CheckHeight() const { return m_checkHeight; }

    /// The stub of tree line drawn through the box column of nodes without a box.
    bool ShowLines = true;
    TColor TreeLineColor = clGray;
    TPenStyle TreeLinePenStyle = TPenStyle::psPattern;

    TNodeEvent OnChangeCheck;
    TNodeEvent OnManualChangeCheck;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TCheckTreeDelegate;

    QPointer<QTreeWidget> m_tree;
    QPointer<QAbstractItemDelegate> m_previousDelegate;
    QPointer<QAbstractItemDelegate> m_delegate;
    int m_checkWidth = 13;
    int m_checkHeight = 13;
};

} // namespace cvn
