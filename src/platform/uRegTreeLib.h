#pragma once
// The registry-tree library: key/value trees read from registry-editor files ("REGEDIT4" and
// "Windows Registry Editor Version 5.00") or from the registry, compared into a tree of
// differences, written back into the registry and saved as registry-editor files. The restore page
// shows undo files through it and writes back what the user checked; the snapshot tools build on
// the same tree.
//
// A registry-editor file is a sequence of operations (create a key, set a value, delete a value,
// delete a key); later lines may undo or redo what earlier lines did. The tree groups the items by
// key for display and keeps each item's place in the file, and the write-back replays the items in
// that order, so applying a tree does exactly what importing the file would. Deletion lines stay
// items of their own (marked with state -1) and are carried out on write-back.
//
// Every tree has a container key (no root key, no name); what is read is added below it. A key
// directly read from a source is a top key: it carries its root key and its path below the root
// (a file's keys hang below one top key per root, with an empty path; a key read from the registry
// is a top key with the path it was read from). Keys and items never move once made, so pointers to
// them stay valid until their key is emptied or the tree goes. Each item records which read
// (`Source`) gave it, whatever the source was: a file, the registry, or later a snapshot.
//
// Parsing is all or nothing: a file with any malformed line adds nothing, and the error names the
// line. Nothing is written to the registry before a file has been parsed whole.
//
// Long operations take a `TRegTreeProgress`: its routines run in the calling thread, and its stop
// flag (an atomic another thread may set) is looked at every few hundred lines or items.
//
// Qt Core and the registry calls of uWinReg.h only; one tree is used by one thread at a time.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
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

class TRegTreeKey;

/// One operation on a key or one of its values.
struct TRegTreeItem
{
    TRegTreeItemKind Kind = TRegTreeItemKind::rtiKey;
    QString ValueName;                ///< values only; empty for the default value
    DWORD Type = REG_NONE;            ///< rtiValue: the registry type number
    QByteArray Data;                  ///< rtiValue: the bytes exactly as they are written
    int Sequence = 0;                 ///< place among all items of the tree; the write-back keeps this order
    int Line = 0;                     ///< 1-based line of the file it came from; 0 when read from the registry
    bool Checked = true;              ///< only checked items are written back by `WriteToRegistry`
    int State = 0;                    ///< 0 ordinary; 1 or -1 marked (by a comparison, or -1 for a deletion line)
    int Source = 0;                   ///< which read of the tree gave the item (0 for the first)
    const TRegTreeKey* Key = nullptr; ///< the key that holds the item (set when it is added)

    bool IsValueItem() const noexcept
    {
        return Kind == TRegTreeItemKind::rtiValue || Kind == TRegTreeItemKind::rtiDeleteValue;
    }
};

/// Progress routines and the stop flag of a long operation. The total routine receives the number
/// of steps the operation will report (lines of a file, items to write, keys to read); the step
/// routine the steps done since its last call, at most every `Interval` steps and never more often
/// than about a thousand times per operation. Both run in the calling thread. An operation that sees
/// `Stop` set ends early and fails.
struct TRegTreeProgress
{
    std::function<void(int Total)> OnTotal;
    std::function<void(int Count)> OnStep;
    int Interval = 0;
    const std::atomic<bool>* Stop = nullptr;
};

/// One key of the tree. A file's top keys are named after their root key ("HKEY_LOCAL_MACHINE");
/// below them every key is one path element. A key may have no items of its own (a parent that no
/// line names).
class TRegTreeKey
{
public:
    TRegTreeKey(QString name, TRegTreeKey* parent);
    TRegTreeKey(const TRegTreeKey&) = delete;
    TRegTreeKey& operator=(const TRegTreeKey&) = delete;

    /// The path element as first written (the root's full name for a file's top key).
    const QString& Name() const noexcept { return m_name; }
    TRegTreeKey* Parent() const noexcept { return m_parent; }
    /// The tree's container: no root key, no name, no items of its own.
    bool IsContainer() const noexcept { return m_container; }
    /// A key that carries its own root key and path (see the file comment).
    bool IsTop() const noexcept { return m_top; }
    /// Makes this key a top key for `root` and `path` below it ("Software\X"; empty for the root).
    void SetTop(HKEY root, const QString& path);
    /// The top key this key belongs to (itself for a top key or the container).
    const TRegTreeKey* RootNode() const;
    /// The predefined handle of the root this key belongs to; 0 for the container.
    HKEY RootHandle() const;
    /// The full name of that root ("HKEY_LOCAL_MACHINE"); empty for the container.
    QString RootName() const;
    /// The path below the root, elements joined by "\" (empty for a root key and the container).
    QString Path() const;
    /// The root's name, "\" and the path ("HKEY_LOCAL_MACHINE\Software\X").
    QString FullPath() const;
    /// The key's own name, the last element of its path; empty for a root key and the container.
    QString Caption() const;

    /// 0 ordinary; 1 or -1 when a comparison found the key on one side only.
    int State() const noexcept { return m_state; }
    void SetState(int state) noexcept { m_state = state; }

    int SubKeyCount() const noexcept { return int(m_subKeys.size()); }
    /// Null out of range. Subkeys keep the order in which they first appeared.
    TRegTreeKey* SubKey(int index) const;
    /// The subkey of that name, without regard to case; null when none.
    TRegTreeKey* FindSubKey(const QString& name) const;
    /// The subkey of that name, created when missing.
    TRegTreeKey* SubKeyCreate(const QString& name);
    /// A new empty subkey, also when one of that name exists.
    TRegTreeKey* AddSubKey(const QString& name);
    /// Takes over a key of another tree as the last subkey (a key of the same name is not merged).
    TRegTreeKey* AdoptSubKey(std::unique_ptr<TRegTreeKey> key);
    /// Removes every subkey and item below this key (the key itself stays, with state 0).
    void ClearChildren();

    /// Every item, key operations and value items, in the order they were added.
    int ItemCount() const noexcept { return int(m_items.size()); }
    const TRegTreeItem& Item(int index) const { return m_items.at(std::size_t(index)); }
    TRegTreeItem& Item(int index) { return m_items.at(std::size_t(index)); }
    const std::deque<TRegTreeItem>& Items() const noexcept { return m_items; }
    /// Adds an item; its address stays valid until the key is emptied.
    TRegTreeItem& AddItem(TRegTreeItem item);

    /// The value items (values set or deleted), in their order.
    int ValueCount() const noexcept { return int(m_values.size()); }
    /// Null out of range.
    TRegTreeItem* Value(int index) const;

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
    friend class TRegKeyTree;
    /// Moves the subkeys and items of `other` (a top key of the same root and path) into this key,
    /// joining subkeys of the same name.
    void MergeFrom(TRegTreeKey& other);

    QString m_name;
    TRegTreeKey* m_parent;
    bool m_container = false;
    bool m_top = false;
    HKEY m_rootKey = 0;
    QString m_topPath;
    int m_state = 0;
    std::vector<std::unique_ptr<TRegTreeKey>> m_subKeys;
    QHash<QString, TRegTreeKey*> m_byName; ///< case-folded name -> first subkey of that name
    std::deque<TRegTreeItem> m_items;
    std::vector<TRegTreeItem*> m_values;
};

/// Where a write-back ended.
struct TRegTreeApplyResult
{
    int Applied = 0;                 ///< items written (or found already as they should be)
    int Failed = 0;                  ///< items that could not be written
    int Skipped = 0;                 ///< unchecked items
    bool Stopped = false;            ///< the stop flag ended the write-back early (the rest counts as not written)
    QStringList Errors;              ///< one line per failed item ("HKEY_...\path | name: error N")
    QHash<int, int> AppliedBySource; ///< items written, per `TRegTreeItem::Source`
    QHash<int, int> FailedBySource;  ///< items not written, per `TRegTreeItem::Source`
    /// The items written and those that could not be, in the order they were tried (a caller that
    /// counts otherwise than item by item, a key once for all its blocks, counts from these).
    std::vector<const TRegTreeItem*> AppliedItems;
    std::vector<const TRegTreeItem*> FailedItems;
};

/// Which items `SaveRegFile` writes.
enum class TRegTreeExportKind : std::uint8_t
{
    rekAll = 1,  ///< every item as it is, in its order
    rekRedo = 2, ///< from a comparison: what turns side -1 into side 1 (items 1 set, items -1 deleted)
    rekUndo = 3  ///< from a comparison: what turns side 1 back into side -1 (the reverse)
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

    /// Parses registry-editor text of either flavour into the emptied tree. The encoding is taken
    /// from the byte-order mark (UTF-16LE, UTF-16BE, UTF-8); without one, a UTF-16 text is recognised
    /// by its zero bytes, valid UTF-8 is read as UTF-8, anything else as Windows-1252. On any
    /// malformed line the tree stays empty and `Error` (may be null) receives "line N: reason".
    [[nodiscard]] bool Parse(const QByteArray& bytes, QString* Error = nullptr);
    /// Parses text already decoded (the encoding is reported as UTF-16LE).
    [[nodiscard]] bool ParseText(const QString& text, QString* Error = nullptr);
    /// Parses a file of the host's file system (`Parse` on its bytes); the error names the file
    /// when it cannot be read.
    [[nodiscard]] bool LoadFromFile(const QString& hostPath, QString* Error = nullptr);

    /// Adds a registry-editor file (a host path) below `Into` (the container when null), next to
    /// what the tree holds: keys of the same root and path join, the new items come after the old
    /// ones, and they get the next `Source` number. A malformed file, one that cannot be read, or a
    /// stop adds nothing: false with the reason.
    [[nodiscard]] bool AddFile(const QString& hostPath, TRegTreeKey* Into = nullptr,
                               const TRegTreeProgress* Progress = nullptr, QString* Error = nullptr);
    /// The same for the bytes of a file.
    [[nodiscard]] bool AddBytes(const QByteArray& bytes, TRegTreeKey* Into = nullptr,
                                const TRegTreeProgress* Progress = nullptr, QString* Error = nullptr);

    /// Adds the key `path` below `root` with all its values and subkeys as they are now (key items
    /// first, then the values in their order, then the subkeys). False with a reason when the key
    /// is missing or anything in it cannot be read; the tree then keeps what it had before.
    [[nodiscard]] bool AddFromRegistry(HKEY root, const QString& path, QString* Error = nullptr);
    /// Reads the key `path` below `root` into `Item` (a key of this tree without items, which
    /// becomes a top key for them): its values and, with `SubKeys`, all keys below it. False with a
    /// reason (the key missing, unreadable, or a stop); `Item` then stays empty.
    [[nodiscard]] bool ReadRegistryInto(TRegTreeKey* Item, HKEY root, const QString& path, bool SubKeys,
                                        const TRegTreeProgress* Progress = nullptr, QString* Error = nullptr);

    /// The flavour of the last parsed file (REGEDIT5 for a tree read from the registry).
    TRegTreeFormat Format() const noexcept { return m_format; }
    /// The encoding of the last parsed file.
    TRegTreeEncoding Encoding() const noexcept { return m_encoding; }

    /// The container key.
    TRegTreeKey* Container() const noexcept { return m_root.get(); }
    /// The keys directly below the container.
    int RootCount() const noexcept { return m_root->SubKeyCount(); }
    /// Null out of range; keys keep the order in which they first appeared.
    TRegTreeKey* Root(int index) const;
    /// The key of a full key path ("HKEY_CURRENT_USER\Software\X", short root names too), without
    /// regard to case, found through the top keys of its root; null when the tree has none.
    TRegTreeKey* FindKey(const QString& fullPath) const;
    /// Number of items in the whole tree.
    int ItemCount() const;
    /// Checks or unchecks every item.
    void SetAllChecked(bool checked);
    /// Number of reads that added items (the next read's `Source`).
    int SourceCount() const noexcept { return m_sourceCount; }
    /// Takes the next `Source` number, for a reader of another kind of file (a snapshot) that adds
    /// its keys and items itself.
    int NewSource() noexcept { return m_sourceCount++; }

    /// One item with its key.
    struct TOrderedItem
    {
        const TRegTreeKey* Key;
        const TRegTreeItem* Item;
    };
    /// Every item (checked or not) in its order in the file.
    std::vector<TOrderedItem> ItemsInOrder() const;
    /// The items of `key` and all keys below it, in their order.
    static std::vector<TOrderedItem> ItemsInOrder(const TRegTreeKey& key);

    /// Writes the checked items into the registry in their file order: keys are created, values
    /// written byte-exact (and read back to verify), values and keys deleted (deleting what is
    /// missing already succeeds). A failed item does not stop the others. True when no item failed.
    [[nodiscard]] bool WriteToRegistry(TRegTreeApplyResult& result) const;
    /// Writes every item of `key` and below it (checked or not) in their order, as
    /// `WriteToRegistry` does; the result adds up over several calls. True when no item failed and
    /// no stop came.
    [[nodiscard]] static bool WriteKey(const TRegTreeKey& key, TRegTreeApplyResult& result,
                                       const TRegTreeProgress* Progress = nullptr);
    /// Writes one item into the key that holds it.
    [[nodiscard]] static bool WriteItem(const TRegTreeItem& item, TRegTreeApplyResult& result);

    /// The next free sequence number (items added by hand take it).
    int NextSequence() noexcept { return m_nextSequence++; }
    /// The top key of a root name (full or short) with an empty path below the container, created
    /// when missing; null for an unknown name.
    TRegTreeKey* RootCreate(const QString& rootName);

private:
    bool AddText(QString text, TRegTreeEncoding encoding, TRegTreeKey* Into, const TRegTreeProgress* Progress,
                 QString* Error);

    std::unique_ptr<TRegTreeKey> m_root;
    TRegTreeFormat m_format = TRegTreeFormat::rtfRegEdit5;
    TRegTreeEncoding m_encoding = TRegTreeEncoding::rteUtf16Le;
    int m_nextSequence = 0;
    int m_sourceCount = 0;
    int m_parseSource = 0;
};

/// The data of a value item as display text of at most `maxChars` characters: strings as they are
/// (several strings of REG_MULTI_SZ joined by a space), REG_DWORD and REG_QWORD as "0x... (decimal)",
/// anything else as hexadecimal bytes ("01 02 ff"); "(deleted)" for a deletion line.
QString RegTreeValueText(const TRegTreeItem& item, int maxChars);

/// Fills `Into` (a key of `result`, emptied first) with the differences of the keys `A` and `B`
/// (each a container or a top key; top keys are paired by root and path): a key or value found in
/// `A` only is copied with state -1, one in `B` only with state 1; a value of both with other type
/// or data appears twice, its `A` item with -1 and its `B` item with 1. Keys on both sides appear
/// only when something below them differs, with state 0. Value deletion lines are not compared.
/// False when a stop came (`Into` then stays empty).
[[nodiscard]] bool RegTreeCompare(const TRegTreeKey& A, const TRegTreeKey& B, TRegKeyTree& result, TRegTreeKey* Into,
                                  const TRegTreeProgress* Progress = nullptr);

/// Writes `key` with the items below it as a registry-editor file at `hostPath` (replaced
/// atomically), "REGEDIT4" text in Windows-1252 or version 5.00 text in UTF-16LE with its mark;
/// `kind` selects the items. False with the reason when a text cannot be written faithfully in the
/// flavour, the file cannot be written, or a stop came; the old file then stays.
[[nodiscard]] bool RegTreeSaveRegFile(const TRegTreeKey& key, const QString& hostPath, TRegTreeFormat format,
                                      TRegTreeExportKind kind, const TRegTreeProgress* Progress = nullptr,
                                      QString* Error = nullptr);

/// The full name of a predefined root handle ("HKEY_LOCAL_MACHINE"); empty for any other handle.
QString RegTreeRootName(HKEY root);
/// The handle of a root name, full ("HKEY_CURRENT_USER") or short ("HKCU"), without regard to
/// case; 0 for anything else.
HKEY RegTreeRootFromName(const QString& name);

} // namespace cvn
