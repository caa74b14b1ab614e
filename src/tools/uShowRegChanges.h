#pragma once
// TKeyloomTree: the registry-tree view. It shows the items of one TKeyloomHandler in a QTreeWidget,
// one node per key and per value, made lazily as keys are expanded (a placeholder child stands for
// the children of an unexpanded key), with marker captions and images for the items a comparison
// marked, a changes-only view that folds key paths without values into one node, and a search over
// the items that builds the branches it passes through. It only reads the handler's items: callers
// clear the tree before they empty, refill or free the handler.

#include "foundation/uKeyloomDLLHandler.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

class QTreeWidgetItem;

namespace cvn {

class TCvnServices;

/// The two items a node was made for: the key item (for a value node the key holding the value)
/// and, for a value node, the value item.
struct TKeyloomNodeData
{
    TKeyloomKeyItem KeyItem = nullptr;
    TKeyloomValueItem ValueItem = nullptr;
};

class TKeyloomTree : public QObject
{
    Q_OBJECT
public:
    /// Works on `tree` (may be null: then every call does nothing).
    explicit TKeyloomTree(QTreeWidget* tree);
    ~TKeyloomTree() override;

    /// Deletes every node.
    void Clear();
    /// Deletes every node and shows the items of `handler` (nothing for null).
    void ShowHandler(TKeyloomHandler* handler);
    /// Expands every node whose level (0 at the top) is at most `level`.
    void ExpandToLevel(int level);
    /// The record of the selected node; null without one.
    const TKeyloomNodeData* GetSelectedData() const;
    /// Searches from the node after (or before, `down` false) `node`; on success `node` is the
    /// match. False, `node` null, when the search ran past the first or last node.
    [[nodiscard]] bool Find(const QString& text, bool matchCase, bool wholeWord, bool down, QTreeWidgetItem*& node);
    /// Builds the children of a node whose only child is a placeholder.
    void FillNode(QTreeWidgetItem* node);

    QTreeWidget* TreeView() const { return m_tree; }

    std::int32_t iMark2State = -1;
    std::int32_t iMark1State = 1;
    int iImgRootNode = -1;
    int iImgKey = -1, iImgKeyMark1 = -1, iImgKeyMark2 = -1;
    int iImgText = -1, iImgTextMark1 = -1, iImgTextMark2 = -1;
    int iImgValue = -1, iImgValueMark1 = -1, iImgValueMark2 = -1;
    QString DefaultValueCaption = QStringLiteral("(Default)");
    QString RootCaption;
    QString KeyMark1Format, KeyMark2Format, ValueMark1Format, ValueMark2Format;
    /// The default value's caption and the four mark formats from the language texts.
    void SetLangTexts(const TCvnServices& services);
    std::int32_t iMaxDataChars = 50;
    bool bChangesOnly = false;
    int iDefaultStateIndex = 0;
    bool bUndoView = false;
    bool bRootKeyNodes = true;
    /// The images the indexes point into.
    QList<QIcon> Images;
    /// Gives the tree its nine images in the usual order (key, key +1, key -1, text, text +1, text
    /// -1, value, value +1, value -1; the root node as a key) and the changes-only view with root
    /// key nodes that the restore and snapshot pages show.
    void UseMarkedImages(const QList<QIcon>& NineImages);
    /// Raised after a click or key-up that leaves a node selected.
    std::function<void(TKeyloomTree* sender)> OnSelectNode;

    /// Null-safe record accessors.
    static const TKeyloomNodeData* NodeData(const QTreeWidgetItem* node);
    static TKeyloomKeyItem NodeKeyItem(const QTreeWidgetItem* node);
    static TKeyloomValueItem NodeValueItem(const QTreeWidgetItem* node);
    /// Whether the node stands for children not made yet.
    static bool IsPlaceholder(const QTreeWidgetItem* node);
    /// Whether the node only groups keys under their root key (its record's key is one of them).
    static bool IsGroupNode(const QTreeWidgetItem* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Build(const TKeyloomNodeData& data, QTreeWidgetItem* parent);
    bool BuildFull(const TKeyloomNodeData& data, QTreeWidgetItem* parent);
    bool BuildChanges(const TKeyloomNodeData& data, QTreeWidgetItem* parent);
    void BuildChildren(TKeyloomKeyItem key, QTreeWidgetItem* parent);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const TKeyloomNodeData& data, const QString& caption, int image);
    QTreeWidgetItem* GroupNode(QTreeWidgetItem* parent, const TKeyloomNodeData& data, const QString& caption,
                               int image);
    bool KeyNode(const TKeyloomNodeData& data, QTreeWidgetItem* parent, QString caption);
    bool ValueNode(const TKeyloomNodeData& data, QTreeWidgetItem* parent);
    QString Format(const QString& format, const QString& caption) const;
    void Selected();

    QPointer<QTreeWidget> m_tree;
};

} // namespace cvn
