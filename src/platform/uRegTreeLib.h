#pragma once
// The registry-tree library: key/value trees read from registry-editor files ("REGEDIT4" and
// "Windows Registry Editor Version 5.00") or from the registry, each item with a checked flag,
// and the write-back of the checked items into the registry. The restore page shows an undo file
// through it and writes back what the user checked; the snapshot tools build on the same tree.
//
// A registry-editor file is a sequence of operations (create a key, set a value, delete a value,
// delete a key); later lines may undo or redo what earlier lines did. The tree groups the items by
// key for display and keeps each item's place in the file, and the write-back replays the checked
// items in that order, so applying a tree does exactly what importing the file would.
//
// Parsing is all or nothing: a file with any malformed line gives no tree, and the error names the
// line. Nothing is written to the registry before a file has been parsed whole.
//
// Qt Core and the registry calls of uWinReg.h only; used by one thread at a time.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

/// The flavour of a registry-editor file.
enum class TRegTreeFormat : std::uint8_t
{
    rtfRegEdit4 = 0, ///< "REGEDIT4": string bytes of hex(1), hex(2) and hex(7) are in the ANSI code page
    rtfRegEdit5 = 1  ///< "Windows Registry Editor Version 5.00": every byte as stored
};

/// The text encoding a file was read in.
enum class TRegTreeEncoding : std::uint8_t
{
    rteAnsi = 0,    ///< Windows-1252, no byte-order mark
    rteUtf16Le = 1, ///< UTF-16 little-endian (with or without mark)
    rteUtf16Be = 2, ///< UTF-16 big-endian with mark
    rteUtf8 = 3     ///< UTF-8 (with or without mark)
};

/// What one item does.
enum class TRegTreeItemKind : std::uint8_t
{
    rtiKey = 0,        ///< the key is created when missing (a key line)
    rtiDeleteKey = 1,  ///< the key is deleted with all its subkeys ([-key])
    rtiValue = 2,      ///< the value is written with its type and bytes
    rtiDeleteValue = 3 ///< the value is deleted ("name"=-)
};

/// One operation on a key or one of its values.
struct TRegTreeItem
{
    TRegTreeItemKind Kind = TRegTreeItemKind::rtiKey;
    QString ValueName;     ///< values only; empty for the default value
    DWORD Type = REG_NONE; ///< rtiValue: the registry type number
    QByteArray Data;       ///< rtiValue: the bytes exactly as they are written
    int Sequence = 0;      ///< place among all items of the tree; the write-back keeps this order
    int Line = 0;          ///< 1-based line of the file it came from; 0 when read from the registry
    bool Checked = true;   ///< only checked items are written back

    bool IsValueItem() const noexcept
    {
        return Kind == TRegTreeItemKind::rtiValue || Kind == TRegTreeItemKind::rtiDeleteValue;
    }
};

/// One key of the tree. A root node is named after its root key ("HKEY_LOCAL_MACHINE"); below it
/// every node is one path element. A node may have no items of its own (a parent that no line
/// names).
class TRegTreeKey
{
public:
    TRegTreeKey(QString name, TRegTreeKey* parent);
    TRegTreeKey(const TRegTreeKey&) = delete;
    TRegTreeKey& operator=(const TRegTreeKey&) = delete;

    /// The path element as first written (the root's full name for a root node).
    const QString& Name() const noexcept { return m_name; }
    TRegTreeKey* Parent() const noexcept { return m_parent; }
    /// The root node this key belongs to (itself for a root node).
    const TRegTreeKey* RootNode() const;
    /// The predefined handle of the root this key belongs to.
    HKEY RootHandle() const;
    /// The path below the root, elements joined by "\" (empty for a root node).
    QString Path() const;
    /// The root's name, "\" and the path ("HKEY_LOCAL_MACHINE\Software\X").
    QString FullPath() const;

    int SubKeyCount() const noexcept { return int(m_subKeys.size()); }
    /// Null out of range. Subkeys keep the order in which they first appeared.
    TRegTreeKey* SubKey(int index) const;
    /// The subkey of that name, without regard to case; null when none.
    TRegTreeKey* FindSubKey(const QString& name) const;
    /// The subkey of that name, created when missing.
    TRegTreeKey* SubKeyCreate(const QString& name);

    int ItemCount() const noexcept { return int(m_items.size()); }
    const TRegTreeItem& Item(int index) const { return m_items.at(std::size_t(index)); }
    TRegTreeItem& Item(int index) { return m_items.at(std::size_t(index)); }
    const std::vector<TRegTreeItem>& Items() const noexcept { return m_items; }
    void AddItem(TRegTreeItem item) { m_items.push_back(std::move(item)); }

    /// Whether the key itself is deleted by one of its items.
    bool IsDeleted() const;
    /// Checks or unchecks this key's items and, with `recursive`, those of all keys below it.
    void SetChecked(bool checked, bool recursive);
    /// True when every item of this key (and, with `recursive`, below it) is checked; true for a
    /// key without items.
    bool IsChecked(bool recursive) const;
    /// Number of items in this key and all keys below it.
    int TotalItemCount() const;

private:
    QString m_name;
    TRegTreeKey* m_parent;
    std::vector<std::unique_ptr<TRegTreeKey>> m_subKeys;
    QHash<QString, TRegTreeKey*> m_byName; ///< case-folded name -> subkey
    std::vector<TRegTreeItem> m_items;
};

/// Where the write-back ended.
struct TRegTreeApplyResult
{
    int Applied = 0;    ///< items written (or found already as they should be)
    int Failed = 0;     ///< items that could not be written
    int Skipped = 0;    ///< unchecked items
    QStringList Errors; ///< one line per failed item ("HKEY_...\path | name: reason")
};

/// A tree of keys and their items.
class TRegKeyTree
{
public:
    TRegKeyTree();
    ~TRegKeyTree();
    TRegKeyTree(const TRegKeyTree&) = delete;
    TRegKeyTree& operator=(const TRegKeyTree&) = delete;

    /// Empties the tree.
    void Clear();

    /// Parses registry-editor text of either flavour. The encoding is taken from the byte-order
    /// mark (UTF-16LE, UTF-16BE, UTF-8); without one, a UTF-16 text is recognised by its zero
    /// bytes, valid UTF-8 is read as UTF-8, anything else as Windows-1252. On any malformed line
    /// the tree stays empty and `Error` (may be null) receives "line N: reason".
    [[nodiscard]] bool Parse(const QByteArray& bytes, QString* Error = nullptr);
    /// Parses text already decoded (the encoding is reported as UTF-16LE).
    [[nodiscard]] bool ParseText(const QString& text, QString* Error = nullptr);
    /// Parses a file of the host's file system (`Parse` on its bytes); the error names the file
    /// when it cannot be read.
    [[nodiscard]] bool LoadFromFile(const QString& hostPath, QString* Error = nullptr);

    /// Adds the key `path` below `root` with all its values and subkeys as they are now (key items
    /// first, then the values in their order, then the subkeys). False with a reason when the key
    /// is missing or anything in it cannot be read; the tree then keeps what it had before.
    [[nodiscard]] bool AddFromRegistry(HKEY root, const QString& path, QString* Error = nullptr);

    /// The flavour of the parsed file (REGEDIT5 for a tree read from the registry).
    TRegTreeFormat Format() const noexcept { return m_format; }
    /// The encoding of the parsed file.
    TRegTreeEncoding Encoding() const noexcept { return m_encoding; }

    int RootCount() const noexcept { return int(m_roots.size()); }
    /// Null out of range; roots keep the order in which they first appeared.
    TRegTreeKey* Root(int index) const;
    /// The node of a full key path ("HKEY_CURRENT_USER\Software\X", short root names too), without
    /// regard to case; null when the tree has none.
    TRegTreeKey* FindKey(const QString& fullPath) const;
    /// Number of items in the whole tree.
    int ItemCount() const;
    /// Checks or unchecks every item.
    void SetAllChecked(bool checked);

    /// One item with its key.
    struct TOrderedItem
    {
        const TRegTreeKey* Key;
        const TRegTreeItem* Item;
    };
    /// Every item (checked or not) in its order in the file.
    std::vector<TOrderedItem> ItemsInOrder() const;

    /// Writes the checked items into the registry in their file order: keys are created, values
    /// written byte-exact (and read back to verify), values and keys deleted (deleting what is
    /// missing already succeeds). A failed item does not stop the others. True when no item failed.
    [[nodiscard]] bool WriteToRegistry(TRegTreeApplyResult& result) const;

    /// The next free sequence number (items added by hand take it).
    int NextSequence() noexcept { return m_nextSequence++; }
    /// The root node of a root name (full or short), created when missing; null for an unknown name.
    TRegTreeKey* RootCreate(const QString& rootName);

private:
    std::vector<std::unique_ptr<TRegTreeKey>> m_roots;
    TRegTreeFormat m_format = TRegTreeFormat::rtfRegEdit5;
    TRegTreeEncoding m_encoding = TRegTreeEncoding::rteUtf16Le;
    int m_nextSequence = 0;
};

/// The full name of a predefined root handle ("HKEY_LOCAL_MACHINE"); empty for any other handle.
QString RegTreeRootName(HKEY root);
/// The handle of a root name, full ("HKEY_CURRENT_USER") or short ("HKCU"), without regard to
/// case; 0 for anything else.
HKEY RegTreeRootFromName(const QString& name);

} // namespace cvn
