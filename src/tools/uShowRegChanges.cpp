/*
 * Shows a registry handler's keys and values as a lazily filled tree: `ShowHandler` clears the
 * widget and builds from the handler's root item, and `Build` sends each item to `ValueNode`, to
 * `BuildFull` (one node per key) or to `BuildChanges` (only keys with values, no subkeys or a
 * mark, under one group node per root). A key with contents gets an empty placeholder child, and
 * `FillNode` swaps it for the real children when the node is expanded, filled to a level, or
 * passed by `Find`. Captions and icons are fixed when a node is made, from the image indices, the
 * mark formats and the mark states `ShowHandler` derives from `bUndoView`. Each record node owns a
 * copy of its record, so clearing the widget frees the records too.
 */
#include "tools/uShowRegChanges.h"

#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "platform/uRegTreeLib.h"

#include <QEvent>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

namespace cvn {

namespace {

/// The role of a node's state index (the check tree's role).
constexpr int kStateRole = Qt::UserRole + 0x5E1;
/// The role that marks a grouping node.
constexpr int kGroupRole = Qt::UserRole + 0x4B2;

/// A node that owns its record: it goes with the node.
class TKeyloomNode : public QTreeWidgetItem
{
public:
    // The item type `UserType + 7` is how `NodeData` tells a record node from a placeholder or a
    // plain item.
    explicit TKeyloomNode(const TKeyloomNodeData& data) : QTreeWidgetItem(UserType + 7), Data(data) {}
    TKeyloomNodeData Data;
};

bool SameCaption(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The node's state index from `kStateRole`, or `fallback` when the node is null or the role was
// never set.
int StateOf(const QTreeWidgetItem* node, int fallback)
{
    if (!node)
        return fallback;
    const QVariant v = node->data(0, kStateRole);
    return v.isValid() ? v.toInt() : fallback;
}

/// The node after `node` in full expansion order; null after the last.
QTreeWidgetItem* NextNode(QTreeWidgetItem* node)
{
    // Pre-order step: the first child, else the next sibling of the nearest ancestor that has one.
    // A placeholder child counts as a node too, so an unfilled key steps into its placeholder.
    if (node->childCount() > 0)
        return node->child(0);
    for (QTreeWidgetItem* n = node; n; n = n->parent()) {
        QTreeWidgetItem* parent = n->parent();
        const int index = parent ? parent->indexOfChild(n) : n->treeWidget()->indexOfTopLevelItem(n);
        const int count = parent ? parent->childCount() : n->treeWidget()->topLevelItemCount();
        if (index + 1 < count)
            return parent ? parent->child(index + 1) : n->treeWidget()->topLevelItem(index + 1);
    }
    return nullptr;
}

/// The last node of `node`'s subtree in expansion order.
QTreeWidgetItem* LastDescendant(QTreeWidgetItem* node)
{
    while (node->childCount() > 0)
        node = node->child(node->childCount() - 1);
    return node;
}

/// The node before `node` in full expansion order; null before the first.
QTreeWidgetItem* PrevNode(QTreeWidgetItem* node)
{
    // The first child returns its parent, and the first top-level node returns null. Any other
    // node returns the deepest last descendant of its previous sibling. A node outside the tree
    // (index -1) returns null.
    QTreeWidgetItem* parent = node->parent();
    const int index = parent ? parent->indexOfChild(node) : node->treeWidget()->indexOfTopLevelItem(node);
    if (index == 0)
        return parent;
    if (index < 0)
        return nullptr;
    return LastDescendant(parent ? parent->child(index - 1) : node->treeWidget()->topLevelItem(index - 1));
}

} // namespace

TKeyloomTree::TKeyloomTree(QTreeWidget* tree) : m_tree(tree)
{
    if (!m_tree)
        return;
    // Expanding a node fills it on demand; a node that is already filled is left as it is.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { FillNode(node); });
    // Both clicks and key releases (see `eventFilter`) report the selection, so moving with the
    // arrow keys updates the listener as well.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this] { Selected(); });
    m_tree->installEventFilter(this);
}

TKeyloomTree::~TKeyloomTree()
{
    // Clearing deletes every item, and with it each node's own record; the widget itself is not
    // deleted.
    Clear();
}

const TKeyloomNodeData* TKeyloomTree::NodeData(const QTreeWidgetItem* node)
{
    // Only items made by `AddNode` have this type, so any other item yields null.
    if (!node || node->type() != QTreeWidgetItem::UserType + 7)
        return nullptr;
    return &static_cast<const TKeyloomNode*>(node)->Data;
}

TKeyloomKeyItem TKeyloomTree::NodeKeyItem(const QTreeWidgetItem* node)
{
    const TKeyloomNodeData* d = NodeData(node);
    return d ? d->KeyItem : nullptr;
}

TKeyloomValueItem TKeyloomTree::NodeValueItem(const QTreeWidgetItem* node)
{
    const TKeyloomNodeData* d = NodeData(node);
    return d ? d->ValueItem : nullptr;
}

bool TKeyloomTree::IsGroupNode(const QTreeWidgetItem* node)
{
    return node && node->data(0, kGroupRole).toBool();
}

bool TKeyloomTree::IsPlaceholder(const QTreeWidgetItem* node)
{
    // The bare child `KeyNode` adds to a key with contents: it has no record and no text.
    return node && !NodeData(node) && node->text(0).isEmpty();
}

void TKeyloomTree::Clear()
{
    if (!m_tree)
        return;
    // Repaints are turned off so that removing many rows does not repaint each time.
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    m_tree->setUpdatesEnabled(true);
}

void TKeyloomTree::ShowHandler(TKeyloomHandler* handler)
{
    TTraceScope trace("TKeyloomTree.ShowHandler");
    if (!m_tree)
        return;
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    if (handler) {
        // The states are swapped between views. In the undo view, state -1 takes mark 1 and state
        // 1 takes mark 2; outside it, state 1 takes mark 1 and state -1 takes mark 2.
        iMark1State = bUndoView ? -1 : 1;
        iMark2State = bUndoView ? 1 : -1;
        Build(TKeyloomNodeData{handler->GetRootItem(), nullptr}, nullptr);
    }
    m_tree->setUpdatesEnabled(true);
}

void TKeyloomTree::ExpandToLevel(int level)
{
    if (!m_tree)
        return;
    m_tree->setUpdatesEnabled(false);
    // Every node is filled before any is expanded: the model looks through every expanded node at each
    // row it adds or takes, so filling nodes after expanding others would cost the expanded nodes
    // times the filled ones.
    std::vector<QTreeWidgetItem*> expand;
    // Depth 0 is the top level. With `level` 1, the top-level nodes and their children are filled
    // and expanded, and the grandchildren stay collapsed.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* node, int depth) {
        if (depth > level)
            return;
        FillNode(node);
        expand.push_back(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        walk(m_tree->topLevelItem(i), 0);
    for (QTreeWidgetItem* node : expand)
        node->setExpanded(true);
    m_tree->setUpdatesEnabled(true);
}

const TKeyloomNodeData* TKeyloomTree::GetSelectedData() const
{
    return m_tree ? NodeData(m_tree->currentItem()) : nullptr;
}

void TKeyloomTree::FillNode(QTreeWidgetItem* node)
{
    // Only a node whose single child is the placeholder is filled. Filled nodes and empty keys are
    // left alone, so repeated expansion adds nothing.
    if (!node || node->childCount() != 1 || !IsPlaceholder(node->child(0)))
        return;
    const TKeyloomNodeData* data = NodeData(node);
    if (!data)
        return;
    delete node->takeChild(0);
    BuildChildren(data->KeyItem, node);
}

// Replaces the first "%s" of `format` with the caption, e.g. "%s (new)" with "Run" gives "Run
// (new)". An empty format gives the bare caption, and a format without "%s" gives the format
// alone.
QString TKeyloomTree::Format(const QString& format, const QString& caption) const
{
    if (format.isEmpty())
        return caption;
    QString out = format;
    const int at = out.indexOf(QLatin1String("%s"));
    return at < 0 ? out : out.replace(at, 2, caption);
}

QTreeWidgetItem* TKeyloomTree::AddNode(QTreeWidgetItem* parent, const TKeyloomNodeData& data, const QString& caption,
                                       int image)
{
    auto* node = new TKeyloomNode(data);
    node->setText(0, caption);
    // An index outside `Images` (for example before `UseMarkedImages`) leaves the node without an
    // icon.
    if (image >= 0 && image < Images.size())
        node->setIcon(0, Images.at(image));
    // A child starts with its parent's state index, and a top-level node starts with
    // `iDefaultStateIndex`.
    node->setData(0, kStateRole, parent ? StateOf(parent, iDefaultStateIndex) : iDefaultStateIndex);
    if (parent)
        parent->addChild(node);
    else
        m_tree->addTopLevelItem(node);
    return node;
}

QTreeWidgetItem* TKeyloomTree::GroupNode(QTreeWidgetItem* parent, const TKeyloomNodeData& data, const QString& caption,
                                         int image)
{
    // A group node among the siblings with the same caption, compared without case, is reused.
    // Keys of one root therefore share one node, which keeps the record of the first key that made
    // it.
    const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* n = parent ? parent->child(i) : m_tree->topLevelItem(i);
        if (IsGroupNode(n) && SameCaption(n->text(0), caption))
            return n;
    }
    QTreeWidgetItem* node = AddNode(parent, data, caption, image);
    node->setData(0, kGroupRole, true);
    return node;
}

void TKeyloomTree::BuildChildren(TKeyloomKeyItem key, QTreeWidgetItem* parent)
{
    // Subkeys are built before values, so under a key its subkey nodes come first.
    for (int i = 0; i < KeyloomGetSubKeyCount(key); ++i)
        Build(TKeyloomNodeData{KeyloomGetSubKey(key, i), nullptr}, parent);
    for (int i = 0; i < KeyloomGetValueCount(key); ++i)
        Build(TKeyloomNodeData{key, KeyloomGetValue(key, i)}, parent);
}

bool TKeyloomTree::Build(const TKeyloomNodeData& data, QTreeWidgetItem* parent)
{
    TTraceScope trace("TKeyloomTree.Build");
    bool made = false;
    // With `RootCaption` set, every top-level build lands under one shared root group node. `made`
    // is set whenever a root caption is used, even when that group node was reused.
    if (!parent && !RootCaption.isEmpty()) {
        parent = GroupNode(nullptr, data, RootCaption, iImgRootNode);
        made = true;
    }
    // An item without a root key, such as the handler's root item, gets no node of its own; its
    // children are built at the parent's level.
    if (!data.ValueItem && !KeyloomGetRootKey(data.KeyItem)) {
        BuildChildren(data.KeyItem, parent);
        return made;
    }
    if (data.ValueItem)
        return ValueNode(data, parent) || made;
    return (bChangesOnly ? BuildChanges(data, parent) : BuildFull(data, parent)) || made;
}

bool TKeyloomTree::BuildFull(const TKeyloomNodeData& data, QTreeWidgetItem* parent)
{
    TTraceScope trace("TKeyloomTree.BuildFull");
    QString caption;
    // Caption fallbacks: the key's own caption, then the name of its root key, then
    // `DefaultValueCaption`.
    GetKeyItemCaptionW(caption, data.KeyItem);
    if (caption.isEmpty())
        caption = QString::fromLatin1(RootKeyToNameA(KeyloomGetRootKey(data.KeyItem)));
    if (caption.isEmpty())
        caption = DefaultValueCaption;
    return KeyNode(data, parent, caption);
}

bool TKeyloomTree::KeyNode(const TKeyloomNodeData& data, QTreeWidgetItem* parent, QString caption)
{
    const TKeyloomKeyItem key = data.KeyItem;
    const std::int32_t state = KeyloomGetKeyState(key);
    const bool empty = KeyloomGetSubKeyCount(key) == 0 && KeyloomGetValueCount(key) == 0;
    // In an undo file an empty key is one the undo re-creates, unless the file deletes it: that one
    // takes the mark of a deletion, as a deleted value does.
    const bool deleted = bUndoView && empty && key && key->IsDeleted();
    int image = iImgKey;
    // Mark 1 wins over mark 2. In the undo view, an empty key that is not deleted still takes the
    // mark-2 look.
    if (state == iMark1State || deleted) {
        caption = Format(KeyMark1Format, caption);
        image = iImgKeyMark1;
    } else if (state == iMark2State || (bUndoView && empty)) {
        caption = Format(KeyMark2Format, caption);
        image = iImgKeyMark2;
    }
    QTreeWidgetItem* node = AddNode(parent, data, caption, image);
    // The placeholder gives the node an expand arrow until `FillNode` replaces it; an empty key
    // gets none and shows no arrow.
    if (!empty)
        node->addChild(new QTreeWidgetItem());
    return true;
}

bool TKeyloomTree::ValueNode(const TKeyloomNodeData& data, QTreeWidgetItem* parent)
{
    QString name;
    GetValueItemNameW(name, data.ValueItem);
    QString text;
    // Data longer than the node shows is cut with an ellipsis, so the cut is seen.
    GetValueItemDataW(text, data.ValueItem, iMaxDataChars < 0 ? iMaxDataChars : iMaxDataChars + 1);
    // With `iMaxDataChars` 60, up to 61 characters are read, and 61 characters become the first 60
    // followed by "…".
    if (iMaxDataChars >= 0 && text.size() > iMaxDataChars)
        text = text.left(iMaxDataChars) + QChar(0x2026);
    QString caption = (name.isEmpty() ? DefaultValueCaption : name) + QStringLiteral(" = ") + text;
    const std::int32_t type = KeyloomGetValueType(data.ValueItem);
    const bool isText = type == 1 || type == 2 || type == 7;
    const std::int32_t state = KeyloomGetValueState(data.ValueItem);
    int image = isText ? iImgText : iImgValue;
    if (state == iMark1State) {
        caption = Format(ValueMark1Format, caption);
        image = isText ? iImgTextMark1 : iImgValueMark1;
    } else if (state == iMark2State || bUndoView) {
        caption = Format(ValueMark2Format, caption);
        image = isText ? iImgTextMark2 : iImgValueMark2;
    }
    AddNode(parent, data, caption, image);
    return true;
}

bool TKeyloomTree::BuildChanges(const TKeyloomNodeData& data, QTreeWidgetItem* parent)
{
    TTraceScope trace("TKeyloomTree.BuildChanges");
    const TKeyloomKeyItem key = data.KeyItem;
    const QString rootName = QString::fromLatin1(RootKeyToNameA(KeyloomGetRootKey(key)));
    QString path;
    GetKeyItemNameW(path, key);
    bool made = false;
    QString caption;
    // Without root nodes, the caption is the whole path, such as "ROOT\Path". With them, the key
    // goes under its root's group node unless its parent is already a key node under a root.
    if (!bRootKeyNodes) {
        caption = path.isEmpty() ? rootName : rootName + QLatin1Char('\\') + path;
    } else if (!(NodeData(parent) && KeyloomGetRootKey(NodeData(parent)->KeyItem))) {
        const int before = parent ? parent->childCount() : m_tree->topLevelItemCount();
        parent = GroupNode(parent, data, rootName, parent ? iImgKey : iImgRootNode);
        // `before` and `after` both count the children of the original parent, so `made` is true
        // only when `GroupNode` added a new group node.
        const int after = parent->parent() ? parent->parent()->childCount() : m_tree->topLevelItemCount();
        made = after > before;
    }
    const std::int32_t state = KeyloomGetKeyState(key);
    const bool hasValues = KeyloomGetValueCount(key) > 0;
    const bool hasSubKeys = KeyloomGetSubKeyCount(key) > 0;
    // A key without values, without marks and with subkeys gets no node. Its subkeys are built at
    // the parent's level, so only their own paths show, e.g. an unmarked "Software" with one
    // changed subkey "Foo".
    if (hasValues || !hasSubKeys || state == iMark1State || state == iMark2State) {
        if (caption.isEmpty())
            caption = path.isEmpty() ? rootName : path;
        return KeyNode(data, parent, caption) || made;
    }
    const int before = parent ? parent->childCount() : m_tree->topLevelItemCount();
    BuildChildren(key, parent);
    const int after = parent ? parent->childCount() : m_tree->topLevelItemCount();
    // Reports whether the pass-through key added any node below the parent.
    return made || after > before;
}

bool TKeyloomTree::Find(const QString& text, bool matchCase, bool wholeWord, bool down, QTreeWidgetItem*& node)
{
    TTraceScope trace("TKeyloomTree.Find");
    if (!m_tree)
        return false;
    // Without `matchCase`, both the needle and each candidate are upper-cased before comparing.
    const QString needle = matchCase ? text : text.toUpper();
    while (node) {
        if (down) {
            // In the full view the node is filled first, so the step lands on real children rather
            // than on the placeholder.
            if (!bChangesOnly)
                FillNode(node);
            node = NextNode(node);
        } else {
            QTreeWidgetItem* prev = PrevNode(node);
            if (!bChangesOnly) {
                // Fill the branches before the node until the true previous node exists.
                while (prev && IsPlaceholder(prev)) {
                    QTreeWidgetItem* owner = prev->parent();
                    FillNode(owner);
                    prev = PrevNode(node);
                    if (prev == owner)
                        break;
                }
                // Then keeps filling while the previous node is an unfilled key, until the
                // previous node is the true last descendant.
                while (prev && prev->childCount() == 1 && IsPlaceholder(prev->child(0))) {
                    FillNode(prev);
                    prev = PrevNode(node);
                }
            }
            node = prev;
        }
        if (!node)
            return false;
        const TKeyloomNodeData* data = NodeData(node);
        // Placeholders and other nodes without a record are stepped over; the starting node itself
        // is never tested, and on success `node` is left on the match.
        if (!data)
            continue;
        QStringList candidates;
        // A value matches by its name, and for types 1 and 2 also by its data (read up to
        // `iMaxDataChars`); a key matches by its key path.
        if (data->ValueItem) {
            QString name;
            GetValueItemNameW(name, data->ValueItem);
            candidates << name;
            const std::int32_t type = KeyloomGetValueType(data->ValueItem);
            if (type == 1 || type == 2) {
                QString value;
                GetValueItemDataW(value, data->ValueItem, iMaxDataChars);
                if (!value.isEmpty())
                    candidates << value;
            }
        } else {
            QString path;
            GetKeyItemNameW(path, data->KeyItem);
            candidates << path;
        }
        for (const QString& c : candidates)
            if (ContainsWordW(needle, matchCase ? c : c.toUpper(), wholeWord))
                return true;
    }
    return false;
}

void TKeyloomTree::Selected()
{
    // Nothing is reported without a current item or without a listener.
    if (m_tree && m_tree->currentItem() && OnSelectNode)
        OnSelectNode(this);
}

bool TKeyloomTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyRelease)
        Selected();
    // The event is only watched, never consumed.
    return QObject::eventFilter(watched, event);
}

void TKeyloomTree::UseMarkedImages(const QList<QIcon>& NineImages)
{
    // The list must hold nine icons in this order, and the root and key nodes share the first. The
    // call also switches to the changes-only view with root group nodes and a 60-character data
    // limit; these settings apply only to nodes built afterwards.
    Images = NineImages;
    iImgRootNode = 0;
    iImgKey = 0;
    iImgKeyMark1 = 1;
    iImgKeyMark2 = 2;
    iImgText = 3;
    iImgTextMark1 = 4;
    iImgTextMark2 = 5;
    iImgValue = 6;
    iImgValueMark1 = 7;
    iImgValueMark2 = 8;
    iMaxDataChars = 60;
    bChangesOnly = true;
    bRootKeyNodes = true;
}

void TKeyloomTree::SetLangTexts(const TCvnServices& services)
{
    // The four mark formats are used by `Format`; one without "%s" replaces the caption instead of
    // wrapping it.
    DefaultValueCaption = LangI(services, 267);
    KeyMark1Format = LangI(services, 200);
    KeyMark2Format = LangI(services, 201);
    ValueMark1Format = LangI(services, 202);
    ValueMark2Format = LangI(services, 203);
}

} // namespace cvn
