// The registry-tree view over a handler filled from small registry-editor files: lazy filling,
// captions and marks of the full and the changes-only view, the check states of new nodes, and
// the search in both directions.

#include "tools/uShowRegChanges.h"

#include "controls/uCheckTree.h"
#include "support/uTempMachine.h"

#include <QPixmap>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

// The registry-editor text the handler reads: a key with a default, a 40-character string, a dword
// and a multi-string value, a key with no values, and a key whose name starts with a minus, which
// marks it deleted. The long string is longer than the 20-character cut set in SetUp.
const QByteArray kUndo = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Alpha\\Beta]\r\n"
                         "@=\"default text\"\r\n"
                         "\"Long\"=\"0123456789012345678901234567890123456789\"\r\n"
                         "\"Num\"=dword:00000007\r\n"
                         "\"Multi\"=hex(7):66,00,69,00,6e,00,64,00,6d,00,65,00,00,00,00,00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Alpha\\Empty]\r\n\r\n"
                         "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n";

// Fills a 16 by 16 pixmap with one colour, so each marked image has its own cache key and the
// tests can tell the icons apart.
QIcon MarkIcon(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

class KeyloomTreeTest : public ::testing::Test
{
protected:
    // The file is planted and the machine opened before the handler reads it through the C: path.
    // The view's cut and mark formats are set before any test calls ShowHandler, so every caption
    // is built with them.
    void SetUp() override
    {
        m_machine.File(QStringLiteral("undo/a.reg"), kUndo);
        m_machine.Open();
        ASSERT_EQ(m_handler.ReadRegFileW(m_handler.GetRootItem(), QStringLiteral("C:\\undo\\a.reg")), 0)
            << m_handler.LastError().toStdString();
        m_tree.setHeaderHidden(true);
        m_view = std::make_unique<TKeyloomTree>(&m_tree);
        // With 20, the Long value shows its first 20 digits and an ellipsis, as the first test
        // expects.
        m_view->iMaxDataChars = 20;
        m_view->ValueMark2Format = QStringLiteral("<%s>");
        m_view->KeyMark2Format = QStringLiteral("{%s}");
        m_view->KeyMark1Format = QStringLiteral("[%s]");
    }
    /// The texts of a node's children.
    static QStringList Texts(QTreeWidgetItem* node)
    {
        QStringList out;
        for (int i = 0; i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        return out;
    }
    // Returns the first child whose caption equals text, or nullptr when none does; callers assert
    // the result before using it.
    QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text)
    {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == text)
                return node->child(i);
        return nullptr;
    }
    // Members are built in this order and destroyed in reverse, so the view is freed before the
    // tree it was handed, and the handler before the machine it read from.
    TTempMachine m_machine;
    TKeyloomHandler m_handler;
    QTreeWidget m_tree;
    std::unique_ptr<TKeyloomTree> m_view;
};

TEST_F(KeyloomTreeTest, FullViewFillsLazilyWithCaptionsCutDataAndSubkeysFirst)
{
    m_view->ShowHandler(&m_handler);
    ASSERT_EQ(m_tree.topLevelItemCount(), 2);
    QTreeWidgetItem* hklm = m_tree.topLevelItem(0);
    EXPECT_EQ(hklm->text(0), QStringLiteral("HKEY_LOCAL_MACHINE")) << "a root key shows its full name";
    ASSERT_EQ(hklm->childCount(), 1);
    // Until a node is expanded, its only child is a placeholder.
    EXPECT_TRUE(TKeyloomTree::IsPlaceholder(hklm->child(0))) << "children are made on expansion only";
    hklm->setExpanded(true);
    QTreeWidgetItem* soft = Child(hklm, QStringLiteral("SOFTWARE"));
    ASSERT_NE(soft, nullptr);
    soft->setExpanded(true);
    QTreeWidgetItem* alpha = Child(soft, QStringLiteral("Alpha"));
    ASSERT_NE(alpha, nullptr);
    alpha->setExpanded(true);
    EXPECT_EQ(Texts(alpha), (QStringList{QStringLiteral("Beta"), QStringLiteral("Empty")}));
    QTreeWidgetItem* beta = alpha->child(0);
    beta->setExpanded(true);
    // The child count is taken after the first expansion and compared after a collapse and a
    // second expansion, so a refill would show as duplicated children.
    const int built = beta->childCount();
    beta->setExpanded(false);
    beta->setExpanded(true);
    EXPECT_EQ(beta->childCount(), built) << "a filled key is not filled again";
    // The default value is captioned (Default), and the dword shows its hex and decimal forms; the
    // multi-string caption is checked only by its prefix.
    EXPECT_EQ(Texts(beta), (QStringList{QStringLiteral("(Default) = default text"),
                                        QStringLiteral("Long = 01234567890123456789\u2026"),
                                        QStringLiteral("Num = 0x00000007 (7)"), beta->child(3)->text(0)}));
    EXPECT_TRUE(beta->child(3)->text(0).startsWith(QStringLiteral("Multi = ")));
    EXPECT_EQ(TKeyloomTree::NodeValueItem(beta->child(1))->ValueName, QStringLiteral("Long"));
    EXPECT_EQ(TKeyloomTree::NodeKeyItem(beta->child(1)), TKeyloomTree::NodeKeyItem(beta));
}

TEST_F(KeyloomTreeTest, UndoViewMarksValuesAndEmptyKeysAndNewNodesTakeTheParentsCheck)
{
    // The check tree works on the same widget, so SetNodeState and NodeStateIndex see the view's
    // nodes.
    TCheckTree check(&m_tree, nullptr, nullptr);
    m_view->bUndoView = true;
    m_view->bChangesOnly = true;
    m_view->ShowHandler(&m_handler);
    ASSERT_EQ(m_tree.topLevelItemCount(), 2);
    QTreeWidgetItem* hklm = m_tree.topLevelItem(0);
    EXPECT_EQ(hklm->text(0), QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_TRUE(TKeyloomTree::IsGroupNode(hklm));
    // A key path without values folds into one node captioned with the path below the root.
    EXPECT_EQ(Texts(hklm),
              (QStringList{QStringLiteral("SOFTWARE\\Alpha\\Beta"), QStringLiteral("{SOFTWARE\\Alpha\\Empty}")}));
    // The root is checked before Beta is expanded, so the four value nodes only come into being
    // under a checked key.
    check.SetNodeState(hklm, 1);
    QTreeWidgetItem* beta = hklm->child(0);
    beta->setExpanded(true);
    ASSERT_EQ(beta->childCount(), 4);
    // In the undo view a value caption is wrapped in ValueMark2Format, <%s>.
    EXPECT_EQ(beta->child(2)->text(0), QStringLiteral("<Num = 0x00000007 (7)>"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(NodeStateIndex(beta->child(i)), 1) << "a node made under a checked key is checked";
    QTreeWidgetItem* hkcu = m_tree.topLevelItem(1);
    ASSERT_EQ(hkcu->childCount(), 1);
    EXPECT_EQ(hkcu->child(0)->text(0), QStringLiteral("[Software\\Gone]"))
        << "a key the undo file deletes shows the mark of a deletion, not that of a key it re-creates";
    // Image 1 is red and image 2 green; the other slots are left empty.
    m_view->UseMarkedImages(
        {QIcon(), MarkIcon(Qt::red), MarkIcon(Qt::green), QIcon(), QIcon(), QIcon(), QIcon(), QIcon(), QIcon()});
    m_view->bUndoView = true;
    m_view->ShowHandler(&m_handler);
    hklm = m_tree.topLevelItem(0);
    hkcu = m_tree.topLevelItem(1);
    ASSERT_TRUE(hklm->child(1) && hkcu->child(0));
    EXPECT_EQ(hklm->child(1)->icon(0).cacheKey(), m_view->Images[2].cacheKey()) << "re-created: the second image";
    EXPECT_EQ(hkcu->child(0)->icon(0).cacheKey(), m_view->Images[1].cacheKey()) << "deleted: the first image";
}

TEST_F(KeyloomTreeTest, FindBuildsBranchesGoingDownAndStopsAtEitherEnd)
{
    m_view->ShowHandler(&m_handler);
    QTreeWidgetItem* node = m_tree.topLevelItem(0);
    // node is both input and output. Searching down from the unexpanded root builds the branches
    // on its way and leaves node at the match.
    ASSERT_TRUE(m_view->Find(QStringLiteral("num"), false, false, true, node));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), QStringLiteral("Num = 0x00000007 (7)"));
    QTreeWidgetItem* num = node;
    EXPECT_FALSE(m_view->Find(QStringLiteral("findme"), false, false, true, node))
        << "text inside multi-string data is not searched";
    // A failed search sets node to nullptr, so it is reset to the Num node before the next search.
    EXPECT_EQ(node, nullptr);
    node = num;
    // By the messages of these cases, the flags after the text are match case, search in data, and
    // search down.
    ASSERT_TRUE(m_view->Find(QStringLiteral("DEFAULT TEXT"), false, true, false, node)) << "up, through data";
    EXPECT_TRUE(node->text(0).startsWith(QStringLiteral("(Default)")));
    EXPECT_FALSE(m_view->Find(QStringLiteral("Default text"), true, false, true, node)) << "match case";
    node = m_tree.topLevelItem(0);
    // Searching up from the first top-level node has nowhere to go, so it fails at once.
    EXPECT_FALSE(m_view->Find(QStringLiteral("HKEY"), false, false, false, node)) << "nothing before the first node";
    EXPECT_EQ(node, nullptr);
}

TEST_F(KeyloomTreeTest, EmptyHandlerShowsNothingAndClearEmptiesTheTree)
{
    // A handler that has read no file gives no top-level nodes.
    TKeyloomHandler empty;
    m_view->ShowHandler(&empty);
    EXPECT_EQ(m_tree.topLevelItemCount(), 0);
    m_view->ShowHandler(&m_handler);
    EXPECT_GT(m_tree.topLevelItemCount(), 0);
    m_view->Clear();
    EXPECT_EQ(m_tree.topLevelItemCount(), 0);
    // After Clear, no node is left to select, so there is no selected data.
    EXPECT_EQ(m_view->GetSelectedData(), nullptr);
}

} // namespace
} // namespace cvn::test
