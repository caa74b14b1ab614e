// The entry tree of the plug-in management page: filling it from the plug-in manager, drawing the
// entries' lines and icons, check changes, Apply, the command menu and the key search.

#include "plugins/uRegManage.h"

#include "controls/uCheckTree.h"
#include "controls/uIconList.h"
#include "foundation/uDpi.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <cstring>

namespace cvn {

namespace {

/// The trace name of the routine that gives a tree node its data.
constexpr char kCreatePNodeDataTrace[] = "_CreatePNodeData";

/// The entry's icon, a copy of the plug-in's pixels.
constexpr int kIconRole = Qt::UserRole + 0x312;
// The side in pixels of the square every entry icon is scaled into; sizeHint keeps entry rows at
// least this plus 4 (24) tall and widens them by it.
constexpr int kIconSize = 20;

// Resolves a model index to its entry in the model's current groups. It gives null for a group
// node (entry -1), for a node without the group role and for indexes past the groups, so a node
// left from an older reading is drawn as a group rather than read out of range.
const TPlugEntryNode* EntryOf(const TPlugManager& model, const QModelIndex& index)
{
    const int g = index.data(kPlugGroupRole).toInt();
    const int e = index.data(kPlugEntryRole).toInt();
    const auto& groups = model.Groups();
    if (!index.data(kPlugGroupRole).isValid() || g < 0 || std::size_t(g) >= groups.size() || e < 0 ||
        std::size_t(e) >= groups[std::size_t(g)].Entries.size())
        return nullptr;
    return &groups[std::size_t(g)].Entries[std::size_t(e)];
}

// Copies the plug-in's icon into a QImage row by row: each row is Width pixels of 4 bytes, read as
// ARGB32 and taken from Pixels at y*Width. The result is scaled to fit 20x20 keeping its aspect,
// so a 32x16 icon becomes 20x10. A null copy gives a null pixmap, which CreatePNodeData skips.
QPixmap IconPixmap(CvnPlugIconHandle handle)
{
    const TPlugIconImage copy = CopyPlugIcon(handle);
    if (copy.IsNull())
        return {};
    QImage image(copy.Width, copy.Height, QImage::Format_ARGB32);
    for (int y = 0; y < copy.Height; ++y)
        std::memcpy(image.scanLine(y), copy.Pixels.data() + std::size_t(y) * std::size_t(copy.Width),
                    std::size_t(copy.Width) * 4);
    return QPixmap::fromImage(image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

/// Draws every node through the page's painter; sizes entries by their lines.
class TPlugNodeDelegate : public QStyledItemDelegate
{
public:
    // Holds references, not copies, to the page and its model, so every paint and size query reads
    // the model's current groups.
    TPlugNodeDelegate(const TCVN_RegMan& page, const TPlugManager& model, QObject* parent)
        : QStyledItemDelegate(parent), m_page(page), m_model(model)
    {
    }

    // Painting goes through the page so that its trace on failure and its state colours apply to
    // every node.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_page.RM_TreeAdvancedCustomDrawItem(painter, option, index);
    }

    // An entry row gets one font line per description line (at least one) plus a DPI-scaled
    // padding of 8, and never less than 24. For example, 3 lines at a font height of 15 give 45
    // plus the padding. Its width is the caption's advance plus the icon and 12. A group row keeps
    // the style's height but grows to at least the font height plus 8.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (const TPlugEntryNode* entry = EntryOf(m_model, index)) {
            const int lines = std::max<int>(1, int(entry->Lines.size()));
            const int h = lines * option.fontMetrics.height() + ScaleDpi(96, 8);
            s.setHeight(std::max(h, kIconSize + 4));
            s.setWidth(option.fontMetrics.horizontalAdvance(index.data().toString()) + kIconSize + 12);
        } else {
            s.setHeight(std::max(s.height(), option.fontMetrics.height() + 8));
        }
        return s;
    }

private:
    const TCVN_RegMan& m_page;
    const TPlugManager& m_model;
};

} // namespace

// The painter is saved before and restored after, so a drawing that throws midway leaves no pen or
// font behind for the next node. The trace gives left, top, left+width and top+height; a rect at
// (0,20) of 200x30 traces 0,20,200,50.
void TCVN_RegMan::RM_TreeAdvancedCustomDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    // A node that cannot be drawn ends its own drawing only: the trace says where, the next goes on.
    painter->save();
    try {
        DrawTreeNode(painter, option, index);
    } catch (const std::exception&) {
        const QRect r = option.rect;
        TraceMsgW(QStringLiteral("Error in drawing: Rect(%1,%2,%3,%4)")
                      .arg(r.left())
                      .arg(r.top())
                      .arg(r.left() + r.width())
                      .arg(r.top() + r.height()));
    }
    painter->restore();
}

void TCVN_RegMan::DrawTreeNode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TEntryColorTable& colors = RF_Colors(Services());
    const bool selected = option.state & QStyle::State_Selected;
    // The text area starts one pixel in from the node's left, while the background fills the whole
    // rect, in the highlight colour when the node is selected.
    const QRect r = option.rect.adjusted(1, 0, 0, 0);
    painter->fillRect(option.rect,
                      selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base));
    // The separator lines reuse the selected-background colour of the entry colour table.
    const QColor separator = ColorToQColor(EntryColor(colors, TEntryColors::ciBkgrndColorSelected));
    const TPlugEntryNode* entry = EntryOf(m_model, index);
    if (!entry) {
        // A group node: its title, a line along its top.
        const QColor text =
            ColorToQColor(EntryColor(colors, selected ? TEntryColors::ciTextColorSelected : TEntryColors::ciTextColor));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(text);
        const int inset = ScaleDpi(96, 8);
        painter->drawText(r.adjusted(inset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width()));
        painter->setPen(separator);
        // The group's line runs from x 0 to the rect's right along the node's top, so it also
        // separates this group from the last entry of the group above.
        painter->drawLine(0, option.rect.top(), option.rect.right(), option.rect.top());
        return;
    }
    // Without an icon the text starts 2 pixels in. With one it starts after the icon plus a
    // 6-pixel gap, at r.left()+28 for a 20-wide icon.
    int left = r.left() + 2;
    const QPixmap icon = index.data(kIconRole).value<QPixmap>();
    if (!icon.isNull()) {
        // d centres the icon vertically: a 20-high icon in a 50-high rect is drawn 15 pixels down.
        // An icon taller than the rect is not shifted up.
        const int d = std::max(0, (r.height() - icon.height()) / 2);
        const bool enabled = entry->Switchable;
        // A non-switchable entry shows the disabled form that QIcon derives from the same pixmap.
        QPixmap shown = enabled ? icon : QIcon(icon).pixmap(icon.size(), QIcon::Disabled);
        painter->drawPixmap(r.left() + 2, r.top() + d, shown);
        left = r.left() + 2 + icon.width() + 6;
    }
    // An invalid entry takes the warning colours. In either case selection wins over read-only,
    // and read-only wins over the plain colour.
    TEntryColors slot;
    if (entry->Valid)
        slot = selected ? TEntryColors::ciTextColorSelected
                        : (entry->ReadOnly ? TEntryColors::ciTextColorReadOnly : TEntryColors::ciTextColor);
    else
        slot = selected ? TEntryColors::ciWarningColorSelected
                        : (entry->ReadOnly ? TEntryColors::ciWarningColorReadOnly : TEntryColors::ciWarningColor);
    painter->setPen(ColorToQColor(EntryColor(colors, slot)));
    painter->setFont(option.font);
    // No lines (a count of 0 or less): the icon alone.
    const int n = int(entry->Lines.size());
    if (n > 0) {
        // Each line gets an equal band of the rect's height less 2. A 50-high rect with 3 lines
        // gives bands of 16 starting at top+1, top+17 and top+33. m is at least 1, so a tiny rect
        // still advances, and each line is elided to its band's width.
        const int m = std::max(1, (r.height() - 2) / n);
        for (int i = 0; i < n; ++i) {
            const QRect line(left, r.top() + 1 + i * m, std::max(0, r.right() - left), m);
            painter->drawText(line, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(entry->Lines[i], Qt::ElideRight, line.width()));
        }
    }
    // The bottom separator is drawn only under an unselected entry that has a following sibling.
    // The last entry of a group relies on the next group's top line.
    const QModelIndex below = index.sibling(index.row() + 1, 0);
    if (!selected && below.isValid()) {
        painter->setPen(separator);
        painter->drawLine(r.left(), option.rect.bottom(), r.right(), option.rect.bottom());
    }
}

void TCVN_RegMan::RM_SetTreeItemsHeight()
{
    // Entry heights come from their lines (the delegate's size of a node): the tree measures its
    // nodes again; group nodes keep theirs.
    if (RM_Tree)
        RM_Tree->doItemsLayout();
}

void TCVN_RegMan::InstallTreeDelegate()
{
    TTraceScope trace("TCVN_RegMan.InstallTreeDelegate");
    // The check tree wraps the tree's delegate: ours must be in place before the check tree is made.
    RM_Tree->setItemDelegate(new TPlugNodeDelegate(*this, m_model, RM_Tree));
    // The lambdas drop the signals' arguments: both handlers read the current item themselves.
    connect(RM_Tree, &QTreeWidget::currentItemChanged, this, [this] { RM_TreeSelectionChanged(); });
    connect(RM_Tree, &QTreeWidget::itemDoubleClicked, this, [this] { RM_TreeDblClick(); });
}

void TCVN_RegMan::RM_TreeNTItemsClear()
{
    TTraceScope trace("TCVN_RegMan.RM_TreeNTItemsClear");
    if (!RM_Tree)
        return;
    // Updates stay off while clearing so the tree does not repaint for each removed node. The
    // indentation is scaled to the page's DPI again on every clear.
    RM_Tree->setUpdatesEnabled(false);
    RM_Tree->clear();
    RM_Tree->setIndentation(ScaleDpi(std::uint32_t(Dpi()), 15));
    RM_Tree->setUpdatesEnabled(true);
}

// With no category chosen (m_listIndex -1) the tree is only emptied. Otherwise the busy flag is
// raised before SetEnabledItems, so the controls are disabled during the model's rescan, which
// runs under a status text and a wait cursor. Both are cleared before the tree is filled from the
// new groups.
void TCVN_RegMan::RM_ShowPluginItems(std::int32_t TopIndex, std::int32_t SelectedIndex)
{
    TTraceScope trace("TCVN_RegMan.RM_ShowPluginItems");
    TCvnServices& services = Services();
    RM_SetStatusText(QString());
    if (m_listIndex < 0) {
        RM_TreeNTItemsClear();
        SetEnabledItems();
        return;
    }
    m_busy = true;
    SetEnabledItems();
    RM_SetStatusText(LangI(services, 166));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model.RM_ShowPluginItems(m_listIndex);
    QApplication::restoreOverrideCursor();
    RM_SetStatusText(QString());
    m_busy = false;
    RM_FillTree(TopIndex, SelectedIndex);
}

// Every old node is dropped first, because its roles index into groups the model may have
// replaced. Each group becomes an expanded top-level node, its entries are sorted before they are
// added, and the checks come from the model afterwards.
void TCVN_RegMan::RM_FillTree(std::int32_t TopIndex, std::int32_t SelectedIndex)
{
    TTraceScope trace("TCVN_RegMan.RM_FillTree");
    TCvnServices& services = Services();
    RM_TreeNTItemsClear();
    RM_Tree->setUpdatesEnabled(false);
    const auto& groups = m_model.Groups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const TPlugGroupNode& group = groups[g];
        auto* node = new QTreeWidgetItem(RM_Tree, QStringList{group.Title});
        CreatePNodeData(node, int(g), -1);
        QList<QTreeWidgetItem*> children;
        for (std::size_t e = 0; e < group.Entries.size(); ++e) {
            auto* child = new QTreeWidgetItem(QStringList{group.Entries[e].Caption});
            CreatePNodeData(child, int(g), int(e));
            children << child;
        }
        // The entries stand in the order of their first description lines.
        std::stable_sort(children.begin(), children.end(), [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return RM_TreeCompare(a, b) < 0;
        });
        node->addChildren(children);
        node->setExpanded(true);
    }
    SyncNodeStates();
    RM_Tree->setUpdatesEnabled(true);

    // The selection falls back to the first group node when its index is -1 or lies beyond the new
    // tree, for example after entries vanished. An out-of-range top index leaves the scroll
    // position as it is.
    QTreeWidgetItem* selected = NodeAt(SelectedIndex);
    if (!selected)
        selected = RM_Tree->topLevelItem(0);
    if (QTreeWidgetItem* top = NodeAt(TopIndex))
        RM_Tree->scrollToItem(top, QAbstractItemView::PositionAtTop);
    if (selected) {
        RM_Tree->setCurrentItem(selected);
        selected->setSelected(true);
    }
    if (m_model.TreeCut())
        LblStatus2->setText(LangI(services, 565));
    SetEnabledItems();
}

// Group nodes carry only the two roles. Entry nodes also get their description as a multi-line tip
// and, when the plug-in gives a non-null icon, a scaled copy under kIconRole, which DrawTreeNode
// reads. Entry must name an existing entry of Group, because nothing here checks the range.
void TCVN_RegMan::CreatePNodeData(QTreeWidgetItem* Node, int Group, int Entry) const
{
    TTraceScope trace(kCreatePNodeDataTrace);
    Node->setData(0, kPlugGroupRole, Group);
    Node->setData(0, kPlugEntryRole, Entry);
    if (Entry < 0)
        return;
    const TPlugEntryNode& entry = m_model.Groups()[std::size_t(Group)].Entries[std::size_t(Entry)];
    Node->setToolTip(0, entry.Lines.join(QLatin1Char('\n')));
    if (const QPixmap icon = IconPixmap(entry.Icon); !icon.isNull())
        Node->setData(0, kIconRole, icon);
}

// Null nodes, group nodes and indexes outside the model compare as 0, so the stable sort never
// moves them against one another. Other pairs compare in the user's default locale.
int TCVN_RegMan::RM_TreeCompare(const QTreeWidgetItem* Node1, const QTreeWidgetItem* Node2) const
{
    const auto entryOf = [this](const QTreeWidgetItem* node) -> const TPlugEntryNode* {
        if (!node)
            return nullptr;
        const int g = node->data(0, kPlugGroupRole).toInt();
        const QVariant e = node->data(0, kPlugEntryRole);
        const auto& groups = m_model.Groups();
        if (!e.isValid() || e.toInt() < 0 || g < 0 || std::size_t(g) >= groups.size() ||
            std::size_t(e.toInt()) >= groups[std::size_t(g)].Entries.size())
            return nullptr;
        return &groups[std::size_t(g)].Entries[std::size_t(e.toInt())];
    };
    const TPlugEntryNode* a = entryOf(Node1);
    const TPlugEntryNode* b = entryOf(Node2);
    if (!a || !b)
        return 0;
    return CompareTextW(a->FirstLine(), b->FirstLine(), LOCALE_USER_DEFAULT);
}

// Writes the model's states onto the nodes: first each entry node's state index, then the group
// node's state from GroupCheckState over the whole group. Top-level node g is read as model group
// g, the order in which RM_FillTree creates them. Without a check tree nothing happens.
void TCVN_RegMan::SyncNodeStates()
{
    if (!m_checkTree)
        return;
    const auto& groups = m_model.Groups();
    for (int g = 0; g < RM_Tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* node = RM_Tree->topLevelItem(g);
        const TPlugGroupNode& group = groups[std::size_t(g)];
        for (int e = 0; e < node->childCount(); ++e)
            m_checkTree->SetNodeStateIndex(node->child(e), int(group.Entries[std::size_t(e)].State));
        m_checkTree->SetNodeStateIndex(node, int(GroupCheckState(group)));
    }
    RM_Tree->viewport()->update();
}

// Reads the category again while keeping the view. The node at the viewport's top-left and the
// current node are turned into absolute indexes first, because the rebuild destroys the nodes
// themselves.
void TCVN_RegMan::RM_RefreshPluginItems()
{
    RM_ShowPluginItems(AbsoluteIndex(RM_Tree->itemAt(0, 0)), AbsoluteIndex(RM_Tree->currentItem()));
}

// Counts nodes in pre-order, groups included. With group A holding two entries followed by group
// B, A is 0, its entries are 1 and 2, and B is 3. An unknown node gives -1. Each call walks the
// tree from its start.
int TCVN_RegMan::AbsoluteIndex(QTreeWidgetItem* Node) const
{
    if (!Node)
        return -1;
    int index = 0;
    for (QTreeWidgetItemIterator it(RM_Tree); *it; ++it, ++index)
        if (*it == Node)
            return index;
    return -1;
}

// The inverse of AbsoluteIndex: a negative or past-the-end index gives null.
QTreeWidgetItem* TCVN_RegMan::NodeAt(int Index) const
{
    if (Index < 0)
        return nullptr;
    int index = 0;
    for (QTreeWidgetItemIterator it(RM_Tree); *it; ++it, ++index)
        if (index == Index)
            return *it;
    return nullptr;
}

// Group and Entry are positions in the tree, top-level and child. A negative group gives null, a
// negative entry returns the group node, and a position out of range gives null from Qt.
QTreeWidgetItem* TCVN_RegMan::FindNode(std::int32_t Group, std::int32_t Entry) const
{
    QTreeWidgetItem* group = Group >= 0 ? RM_Tree->topLevelItem(Group) : nullptr;
    if (!group || Entry < 0)
        return group;
    return group->child(Entry);
}

// A node without the group role is ignored, and a group node passes entry -1. A state index of 1
// counts as checked and any other as unchecked. The model's return value goes unused because
// SyncNodeStates then rewrites every node from what the model holds.
void TCVN_RegMan::OnManualChangeCheckNode(QTreeWidgetItem* Node)
{
    TTraceScope trace("TCVN_RegMan.OnManualChangeCheckNode");
    if (!Node || !Node->data(0, kPlugGroupRole).isValid())
        return;
    const int g = Node->data(0, kPlugGroupRole).toInt();
    const int e = Node->data(0, kPlugEntryRole).toInt();
    // The check tree has already turned the node (and a group's entries); the model decides what
    // each entry shows: a switchable one takes the new state, any other keeps the plug-in's.
    (void)m_model.OnManualChangeCheckNode(g, e, NodeStateIndex(Node) == 1);
    SyncNodeStates();
    SetEnabledItems();
}

// Does nothing while busy or with no pending change. The view positions are taken before the model
// runs. The tree is refilled with RM_FillTree rather than RM_ShowPluginItems because the manager
// has already read the category again. A non-zero failure count is formatted into the status text.
void TCVN_RegMan::RM_ApplyClick()
{
    TTraceScope trace("TCVN_RegMan.RM_ApplyClick");
    TCvnServices& services = Services();
    if (m_busy || !m_model.ChangesPending())
        return;
    m_busy = true;
    SetEnabledItems();
    const int top = AbsoluteIndex(RM_Tree->itemAt(0, 0));
    const int selected = AbsoluteIndex(RM_Tree->currentItem());
    // The manager collects the work, runs it and reads the category again once.
    const TPlugApplyResult result = m_model.RM_ApplyClick();
    m_busy = false;
    RM_FillTree(top, selected);
    if (result.CommandsFailed > 0)
        RM_SetStatusText(FormatWinW(LangM(services, 163), {result.CommandsFailed}));
}

// The returned menu is not needed, because RM_PMenu is refilled in place.
void TCVN_RegMan::RM_PMenuPopup()
{
    (void)RM_CreateCommandList();
}

// QMenu::clear deletes the actions the menu owns, which include all those added in
// RM_CreateCommandList, together with their connections.
void TCVN_RegMan::RM_DestroyCommandList()
{
    TTraceScope trace("TCVN_RegMan.RM_DestroyCommandList");
    RM_PMenu->clear();
}

// The action's data is the command id set in RM_CreateCommandList. The selection is checked again
// at click time rather than when the menu was built.
void TCVN_RegMan::RM_CommandClickEvent(QAction* Sender)
{
    TTraceScope trace("TCVN_RegMan.RM_CommandClickEvent");
    // Without a selected node the category's commands are listed but not run.
    QTreeWidgetItem* node = RM_Tree->currentItem();
    if (!Sender || !node || !node->isSelected() || !node->data(0, kPlugGroupRole).isValid())
        return;
    RM_ExecuteEntryCommand(node->data(0, kPlugGroupRole).toInt(), node->data(0, kPlugEntryRole).toInt(),
                           Sender->data().toInt());
}

void TCVN_RegMan::OnManualChangeCheckTreeView1(TCheckTree*, QTreeWidgetItem* Node)
{
    OnManualChangeCheckNode(Node);
}

// Only a bare F5 reloads; Shift+F5 or Ctrl+F5 do nothing here.
void TCVN_RegMan::RM_TreeKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
    if (Key == Qt::Key_F5 && Shift == Qt::NoModifier)
        RM_ReloadPlugins();
}

void TCVN_RegMan::RM_TreeUTF8KeyPress(const QString& UTF8Key)
{
    RM_TreeKeySearch(UTF8Key);
}

// Group and entry stay -1, so the model lists the category's commands, unless the current node is
// also selected and carries the group role. Each command becomes an action holding its id and
// enabled flag. An image index outside the menu images, such as -1, leaves the action without an
// icon.
QMenu* TCVN_RegMan::RM_CreateCommandList()
{
    TTraceScope trace("TCVN_RegMan.RM_CreateCommandList");
    RM_DestroyCommandList();
    QTreeWidgetItem* node = RM_Tree->currentItem();
    std::vector<TPlugCommand> commands;
    int g = -1;
    int e = -1;
    if (node && node->isSelected() && node->data(0, kPlugGroupRole).isValid()) {
        g = node->data(0, kPlugGroupRole).toInt();
        e = node->data(0, kPlugEntryRole).toInt();
    }
    commands = m_model.RM_CreateCommandList(g, e);
    for (const TPlugCommand& c : commands) {
        QAction* action = RM_PMenu->addAction(c.Caption);
        action->setData(c.Id);
        action->setEnabled(c.Enabled);
        if (c.ImageIndex >= 0 && c.ImageIndex < m_menuImages->Count())
            action->setIcon(m_menuImages->Icon(c.ImageIndex));
        connect(action, &QAction::triggered, this, [this, action] { RM_CommandClickEvent(action); });
    }
    return RM_PMenu;
}

// Returns at once while busy, so a second command cannot start during one. If the model did not
// run the command, nothing is updated, not even the enabled state. Without a refresh the nodes
// stay and only the controls' enabled state changes.
void TCVN_RegMan::RM_ExecuteEntryCommand(std::int32_t Group, std::int32_t Entry, std::int32_t Command)
{
    TTraceScope trace("TCVN_RegMan.RM_ExecuteEntryCommand");
    TCvnServices& services = Services();
    if (m_busy)
        return;
    const int top = AbsoluteIndex(RM_Tree->itemAt(0, 0));
    const int selected = AbsoluteIndex(RM_Tree->currentItem());
    m_busy = true;
    const TPlugCommandResult result = m_model.RM_ExecuteEntryCommand(Group, Entry, Command);
    m_busy = false;
    if (!result.Ran)
        return;
    if (result.Refresh) {
        // The manager read the category again: the old nodes point at nothing now.
        RM_FillTree(top, selected);
        if (result.Success)
            RM_SetStatusText(FormatWinW(LangM(services, 145), {result.Caption}));
    }
    SetEnabledItems();
}

// The status shows a group's title or an entry's first description line. A node whose indexes fall
// outside the model changes nothing.
void TCVN_RegMan::RM_TreeSelectionChanged()
{
    TTraceScope trace("TCVN_RegMan.RM_TreeSelectionChanged");
    QTreeWidgetItem* node = RM_Tree->currentItem();
    if (!node || !node->data(0, kPlugGroupRole).isValid())
        return;
    const int g = node->data(0, kPlugGroupRole).toInt();
    const int e = node->data(0, kPlugEntryRole).toInt();
    const auto& groups = m_model.Groups();
    if (g < 0 || std::size_t(g) >= groups.size())
        return;
    if (e < 0)
        RM_SetStatusText(groups[std::size_t(g)].Title);
    else if (std::size_t(e) < groups[std::size_t(g)].Entries.size())
        RM_SetStatusText(groups[std::size_t(g)].Entries[std::size_t(e)].FirstLine());
}

// The double-click goes to the model with the node's group and entry, and the busy flag is not
// raised around the call. The tree is rebuilt only when the model ran something and read the
// category again.
void TCVN_RegMan::RM_TreeDblClick()
{
    TTraceScope trace("TCVN_RegMan.RM_TreeDblClick");
    TCvnServices& services = Services();
    QTreeWidgetItem* node = RM_Tree->currentItem();
    if (!node || !node->data(0, kPlugGroupRole).isValid() || m_busy)
        return;
    const int top = AbsoluteIndex(RM_Tree->itemAt(0, 0));
    const int selected = AbsoluteIndex(node);
    const TPlugCommandResult result =
        m_model.RM_TreeDblClick(node->data(0, kPlugGroupRole).toInt(), node->data(0, kPlugEntryRole).toInt());
    if (result.Ran && result.Refresh) {
        RM_FillTree(top, selected);
        if (result.Success)
            RM_SetStatusText(FormatWinW(LangM(services, 145), {result.Caption}));
    }
}

// Typed characters accumulate while each arrives within 2000 ms of the previous one; a longer
// pause starts a new search. So "a" then "b" a second later searches "ab", but "c" three seconds
// later searches "c". Entries match by their first description line and groups by their title, as
// a case-insensitive prefix, and the first node in pre-order wins. With no match, the selection
// and the current node are cleared.
void TCVN_RegMan::RM_TreeKeySearch(const QString& Typed)
{
    if (!m_searchTimer.isValid() || m_searchTimer.elapsed() > 2000)
        m_searchText.clear();
    m_searchTimer.restart();
    m_searchText += Typed;
    QTreeWidgetItem* found = nullptr;
    const auto& groups = m_model.Groups();
    for (QTreeWidgetItemIterator it(RM_Tree); *it && !found; ++it) {
        QString text = (*it)->text(0);
        const int g = (*it)->data(0, kPlugGroupRole).toInt();
        const int e = (*it)->data(0, kPlugEntryRole).toInt();
        if (e >= 0 && g >= 0 && std::size_t(g) < groups.size() &&
            std::size_t(e) < groups[std::size_t(g)].Entries.size())
            text = groups[std::size_t(g)].Entries[std::size_t(e)].FirstLine();
        if (text.startsWith(m_searchText, Qt::CaseInsensitive))
            found = *it;
    }
    RM_Tree->clearSelection();
    if (found) {
        RM_Tree->setCurrentItem(found);
        found->setSelected(true);
        RM_Tree->scrollToItem(found);
    } else {
        RM_Tree->setCurrentItem(nullptr);
    }
}

// A resize or move of the description label lays out the top bar again. In the tree, only a key
// release that is not an auto-repeat reaches RM_TreeKeyUp, so holding F5 reloads once. A
// printable, non-space character without Control or Alt is consumed for the search, so the tree's
// own key search never sees it. Space passes on and still changes the check, and every other event
// reaches the base filter.
bool TCVN_RegMan::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StaticTextTop && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        StaticTextTopChangeBounds();
    if (watched == RM_Tree) {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                RM_TreeKeyUp(key->key(), key->modifiers());
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
                (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
                RM_TreeUTF8KeyPress(text);
                return true;
            }
        }
    }
    return TPageFrame::eventFilter(watched, event);
}

} // namespace cvn
