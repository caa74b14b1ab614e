// The snapshot page's result tree: the comparison or the single snapshot as registry-tree items, the
// details of the selection, and the popup menu's commands (expand and collapse a branch, switch the
// view, copy the key path, open the key in the registry editor, write a redo or an undo file).

#include "tools/uCompare.h"

#include "foundation/Fileman.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTReg_RegEdit.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUndoRestore.h"
#include "pagekit/uServices.h"
#include "platform/uRegSnapshot.h"
#include "platform/uRegTree.h"
#include "platform/uWinFiles.h"
#include "tools/uShowRegChanges.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include <map>
#include <vector>

namespace cvn {

namespace {

// Copies one comparison key into a registry-tree key, its values first and then its subkeys,
// descending depth first. Each value item takes the diff value's state (1 only on the newer side,
// -1 only on the older side) and the tree's next sequence number. Each subkey gets its own state
// through SetState before its contents are added.
void AddDiffKey(TRegKeyTree& tree, TRegTreeKey& into, const TSnapDiffKey& from)
{
    for (const TSnapDiffValue& v : from.Values) {
        TRegTreeItem item;
        item.Kind = TRegTreeItemKind::rtiValue;
        item.ValueName = v.Name;
        item.Type = v.Type;
        item.Data = v.Data;
        item.State = int(v.State);
        item.Sequence = tree.NextSequence();
        into.AddItem(std::move(item));
    }
    for (const TSnapDiffKey& k : from.SubKeys) {
        TRegTreeKey* child = into.AddSubKey(k.Name);
        child->SetState(int(k.State));
        AddDiffKey(tree, *child, k);
    }
}

// Copies one snapshot key into a registry-tree key in the same order as AddDiffKey, but without
// states. Every value is tagged with `source` instead. SnapshotToKeyloom passes 0; a file loaded
// through LoadKeyloomSnapshot passes the fresh number from the tree's NewSource.
void AddSnapKey(TRegKeyTree& tree, TRegTreeKey& into, const TSnapKey& from, int source)
{
    for (const TSnapValue& v : from.Values) {
        TRegTreeItem item;
        item.Kind = TRegTreeItemKind::rtiValue;
        item.ValueName = v.Name;
        item.Type = v.Type;
        item.Data = v.Data;
        item.Sequence = tree.NextSequence();
        item.Source = source;
        into.AddItem(std::move(item));
    }
    for (const TSnapKey& k : from.SubKeys)
        AddSnapKey(tree, *into.AddSubKey(k.Name), k, source);
}

/// Names of keys and values as the registry tells them apart: without regard to case.
struct TNameLess
{
    // Orders two names by reg::CompareNames, so any two names it calls equal land on one map
    // entry.
    bool operator()(const QString& a, const QString& b) const noexcept { return reg::CompareNames(a, b) < 0; }
};

/// The subkey `name` of `key`, made when missing.
TSnapKey& SnapSubKey(TSnapKey& key, const QString& name)
{
    // Linear search that returns the first subkey matching by CompareNames, else appends an empty
    // one. The reference points into `key.SubKeys`, so it stays valid only until the next subkey
    // is appended to that same key.
    for (TSnapKey& k : key.SubKeys)
        if (reg::CompareNames(k.Name, name) == 0)
            return k;
    key.SubKeys.push_back(TSnapKey{name, {}, {}});
    return key.SubKeys.back();
}

/// Adds the values and subkeys of the tree keys `from` (one key of the registry, which a tree may
/// hold more than once) to the snapshot key `at`. A value set twice keeps its last data; deletions
/// hold nothing a snapshot could keep.
void AddTreeKeys(TSnapKey& at, const std::vector<const TRegTreeKey*>& from)
{
    // Maps each value name to its index in `at.Values`. It is seeded with the values already
    // there, so a second tree key for the same registry key merges into them instead of adding
    // duplicates.
    std::map<QString, std::size_t, TNameLess> values;
    for (std::size_t i = 0; i < at.Values.size(); ++i)
        values.emplace(at.Values[i].Name, i);
    for (const TRegTreeKey* key : from)
        for (const TRegTreeItem& item : key->Items()) {
            // Only value items go into a snapshot; every other item kind is skipped.
            if (item.Kind != TRegTreeItemKind::rtiValue)
                continue;
            // On a new name the index is the size before the push_back, which is exactly where the
            // value lands. On a known name the existing entry keeps its stored spelling and takes
            // the new type and data. For example, "Run" held at index 0 followed by an item "run"
            // rewrites index 0 as {"Run", new type, new data}.
            const auto [it, added] = values.emplace(item.ValueName, at.Values.size());
            if (added)
                at.Values.push_back(TSnapValue{item.ValueName, item.Type, item.Data});
            else
                at.Values[it->second] = TSnapValue{at.Values[it->second].Name, item.Type, item.Data};
        }
    // The same name-to-index merging as for values, but for subkeys.
    std::map<QString, std::size_t, TNameLess> subKeys;
    for (std::size_t i = 0; i < at.SubKeys.size(); ++i)
        subKeys.emplace(at.SubKeys[i].Name, i);
    // Runs parallel to `at.SubKeys`: slot i gathers every tree subkey that merges into snapshot
    // subkey i. The emplace_back below keeps the two vectors the same length when a subkey is
    // appended.
    std::vector<std::vector<const TRegTreeKey*>> groups(at.SubKeys.size());
    for (const TRegTreeKey* key : from)
        for (int i = 0; i < key->SubKeyCount(); ++i) {
            const TRegTreeKey* sub = key->SubKey(i);
            const auto [it, added] = subKeys.emplace(sub->Name(), at.SubKeys.size());
            if (added) {
                at.SubKeys.push_back(TSnapKey{sub->Name(), {}, {}});
                groups.emplace_back();
            }
            // `it->second` is valid for `groups` whether the subkey was found or just appended.
            groups[it->second].push_back(sub);
        }
    // Recursion starts only after every subkey of this level has been appended, so the
    // `at.SubKeys[i]` references it takes are not moved by later push_backs. Subkeys that no tree
    // key touched are left as they were.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!groups[i].empty())
            AddTreeKeys(at.SubKeys[i], groups[i]);
}

/// Puts a key of a tree (a top key or one below it) into the snapshot at its full path.
void AddTreeKeyAt(TSnapKey& root, const TRegTreeKey& key)
{
    // Walks the key's full path one backslash-separated part at a time, creating each missing
    // level, then merges the key there. For example, "A\B" goes root → A → B; empty parts, as from
    // a doubled backslash, are skipped.
    TSnapKey* at = &root;
    for (const QString& part : key.FullPath().split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        at = &SnapSubKey(*at, part);
    AddTreeKeys(*at, {&key});
}

/// Puts a key of a tree into the snapshot: a key of a root at its full path, a key of none (the
/// container, a key item nothing was read into) by its subkeys.
void AddTreeKeysBelow(TSnapKey& root, const TRegTreeKey& key)
{
    // A key with a root handle is placed whole at its full path, and AddTreeKeys already descends
    // into its subkeys. Keys without a root handle only pass the search on to their children.
    if (key.RootHandle()) {
        AddTreeKeyAt(root, key);
        return;
    }
    for (int i = 0; i < key.SubKeyCount(); ++i)
        AddTreeKeysBelow(root, *key.SubKey(i));
}

// Builds a fresh snapshot from the tree below `key`, sorts the root's subkeys and stamps the
// comment and the current time. It returns the file save's result, with `error` filled by
// SaveToFile.
bool SaveKeyloomSnapshot(const TRegTreeKey& key, const QString& comment, const QString& hostPath, QString& error)
{
    TRegSnapshot snapshot;
    AddTreeKeysBelow(snapshot.Root(), key);
    snapshot.Root().SortSubKeys();
    snapshot.Comment = comment;
    snapshot.Created = QDateTime::currentDateTime();
    return snapshot.SaveToFile(hostPath, &error);
}

// Fails with `into` unchanged when the file cannot be loaded. Otherwise it adds to `into` without
// clearing it. Top keys whose names RegTreeRootFromName does not know are skipped. All items of
// this one file share a single new source number.
bool LoadKeyloomSnapshot(TRegKeyTree& tree, TRegTreeKey& into, const QString& hostPath, QString& error)
{
    TRegSnapshot snapshot;
    if (!snapshot.LoadFromFile(hostPath, &error))
        return false;
    const int source = tree.NewSource();
    for (const TSnapKey& root : snapshot.Root().SubKeys) {
        const HKEY rootKey = RegTreeRootFromName(root.Name);
        if (!rootKey)
            continue;
        TRegTreeKey* top = into.AddSubKey(root.Name);
        // Marks the new top key with its root handle and an empty path, the same as the tree
        // builders below.
        top->SetTop(rootKey, QString());
        AddSnapKey(tree, *top, root, source);
    }
    return true;
}

bool ReadKeyloomSnapshotComment(const QString& hostPath, QString& comment, QString& error)
{
    // A thin wrapper; its third argument is left as nullptr.
    return TRegSnapshot::ReadComment(hostPath, comment, nullptr, &error);
}

} // namespace

TKeyloomSnapshotFormat SNP_KeyloomSnapshotFormat()
{
    // The save, load and read-comment functions, in the order the aggregate initialisation of
    // TKeyloomSnapshotFormat takes them.
    return {SaveKeyloomSnapshot, LoadKeyloomSnapshot, ReadKeyloomSnapshotComment};
}

void SnapDiffToKeyloom(const TRegSnapshotDiff& diff, TKeyloomHandler& handler)
{
    TRegKeyTree& tree = handler.Tree();
    // Clearing first makes each call replace the previous result rather than add to it.
    tree.Clear();
    for (const TSnapDiffKey& root : diff.Root().SubKeys) {
        const HKEY rootKey = RegTreeRootFromName(root.Name);
        if (!rootKey)
            continue;
        TRegTreeKey* top = tree.Container()->AddSubKey(root.Name);
        top->SetTop(rootKey, QString());
        // The top key carries the root's own state, like every subkey below it.
        top->SetState(int(root.State));
        AddDiffKey(tree, *top, root);
    }
}

void SnapshotToKeyloom(const TRegSnapshot& snapshot, TKeyloomHandler& handler)
{
    TRegKeyTree& tree = handler.Tree();
    tree.Clear();
    for (const TSnapKey& root : snapshot.Root().SubKeys) {
        const HKEY rootKey = RegTreeRootFromName(root.Name);
        if (!rootKey)
            continue;
        TRegTreeKey* top = tree.Container()->AddSubKey(root.Name);
        top->SetTop(rootKey, QString());
        // Source 0 and no states, so every item of a snapshot shown alone is unmarked.
        AddSnapKey(tree, *top, root, 0);
    }
}

void TCVN_RegCompare::snp_TreeViewComparedClick()
{
    TTraceScope trace("TCVN_RegCompare.snp_TreeViewComparedClick");
    const TKeyloomNodeData* d = SNP_KeyloomTree ? SNP_KeyloomTree->GetSelectedData() : nullptr;
    // With no selection, or with a node that has no key item (the caption node), both labels keep
    // their old text.
    if (!d || !d->KeyItem)
        return;
    const TKeyloomTree& t = *SNP_KeyloomTree;
    QString path;
    GetKeyItemNameW(path, d->KeyItem);
    const QString root = RootKeyToNameW(KeyloomGetRootKey(d->KeyItem));
    // The first label shows the root name alone for a top key and "root\path" below it.
    LblStatus1->setText(path.isEmpty() ? root : root + QLatin1Char('\\') + path);
    QString detail;
    if (d->ValueItem) {
        GetValueItemNameW(detail, d->ValueItem);
        // An unnamed value is the key's default value and is shown by the tree's caption for it.
        if (detail.isEmpty())
            detail = t.DefaultValueCaption;
        const std::int32_t state = KeyloomGetValueState(d->ValueItem);
        if (state == 1)
            detail = FormatWinW(t.ValueMark1Format, {detail});
        else if (state == -1)
            detail = FormatWinW(t.ValueMark2Format, {detail});
    } else {
        // For a key item the second label names the key only when it is marked. An unchanged key
        // (state 0, such as one lying only on the way to a change) clears the label, while an
        // unchanged value keeps its bare name.
        GetKeyItemCaptionW(detail, d->KeyItem);
        const std::int32_t state = KeyloomGetKeyState(d->KeyItem);
        if (state == 1)
            detail = FormatWinW(t.KeyMark1Format, {detail});
        else if (state == -1)
            detail = FormatWinW(t.KeyMark2Format, {detail});
        else
            detail.clear();
    }
    LblStatus2->setText(detail);
}

void TCVN_RegCompare::snp_PopupMenuPopup()
{
    TTraceScope trace("TCVN_RegCompare.snp_PopupMenuPopup");
    QTreeWidgetItem* node = snp_TreeViewCompared->currentItem();
    // Expanding and collapsing need a node with children.
    const bool children = node && node->childCount() > 0;
    miSNP_ExpandthisBranch->setEnabled(children);
    miSNP_CollapseThisBranch->setEnabled(children);
    // The caption node stands for no key of the registry.
    QString root, path, value;
    const bool data = GetSelectedKeyPath(root, path, value);
    miSNP_OpenKeyinRegEdit->setEnabled(data);
    miSNP_CopyToClipboard->setEnabled(data);
    // Exporting needs a key selection, no running work and something shown. Undo needs a
    // comparison, because CreateRegFile refuses undo for a snapshot shown alone. Switching views
    // only makes sense for a comparison.
    miSNP_CreateRedoFile->setEnabled(data && !SNP_Busy && (m_diff || m_single));
    miSNP_CreateUndoFile->setEnabled(data && !SNP_Busy && m_diff);
    miSNP_Switchtreeview->setEnabled(bool(m_diff));
}

void TCVN_RegCompare::ExpandBranch(bool expand)
{
    TTraceScope trace("TCVN_RegCompare.ExpandBranch");
    QTreeWidgetItem* node = snp_TreeViewCompared->currentItem();
    if (!node)
        return;
    // Painting is held off during the walk, because a deep branch would otherwise repaint once per
    // node.
    snp_TreeViewCompared->setUpdatesEnabled(false);
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        if (expand)
            SNP_KeyloomTree->FillNode(n);
        n->setExpanded(expand);
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i));
    };
    walk(node);
    snp_TreeViewCompared->setUpdatesEnabled(true);
}

void TCVN_RegCompare::SwitchTreeView()
{
    TTraceScope trace("TCVN_RegCompare.SwitchTreeView");
    if (SNP_Busy || !m_diff)
        return;
    miSNP_Switchtreeview->setChecked(!miSNP_Switchtreeview->isChecked());
    // A checked full-tree item means the whole tree is shown, so changes-only is its negation.
    SNP_ShowChangesOnly = !miSNP_Switchtreeview->isChecked();
    SNP_RefreshKeyloomTree(Caption(), SNP_ShowChangesOnly);
}

void TCVN_RegCompare::miSNP_SwitchtreeviewClick()
{
    // Undoing the click's own flip here means SwitchTreeView makes the only net change. When
    // SwitchTreeView returns early (work running, or no comparison shown), the mark ends where it
    // was before the click.
    miSNP_Switchtreeview->setChecked(!miSNP_Switchtreeview->isChecked());
    SwitchTreeView();
}

bool TCVN_RegCompare::snp_GetSelectedKeyPath(QString& root, QString& path, QString& value) const
{
    const TKeyloomNodeData* d = SNP_KeyloomTree ? SNP_KeyloomTree->GetSelectedData() : nullptr;
    // False without a selected key item, and also, further down, when the root handle has no name.
    // In that last case `root` and `path` are already overwritten.
    if (!d || !d->KeyItem)
        return false;
    root = RootKeyToNameW(KeyloomGetRootKey(d->KeyItem));
    GetKeyItemNameW(path, d->KeyItem);
    value.clear();
    GetValueItemNameW(value, d->ValueItem);
    return !root.isEmpty();
}

void TCVN_RegCompare::CopySelectedPath()
{
    TTraceScope trace("TCVN_RegCompare.CopySelectedPath");
    QString root, path, value;
    if (!GetSelectedKeyPath(root, path, value))
        return;
    QString text = path.isEmpty() ? root : root + QLatin1Char('\\') + path;
    // The value follows two backslash characters, so root "HKEY_USERS", path "X" and value "V"
    // give "HKEY_USERS\X\\V".
    if (!value.isEmpty())
        text += QStringLiteral("\\\\") + value;
    CopyTextToClipboardW(text);
}

void TCVN_RegCompare::OpenSelectedInRegEdit()
{
    TTraceScope trace("TCVN_RegCompare.OpenSelectedInRegEdit");
    QString root, path, value;
    if (GetSelectedKeyPath(root, path, value))
        (void)OpenRegEditAtKey(path.isEmpty() ? root : root + QLatin1Char('\\') + path, value);
}

bool ExportSnapshotRegFile(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                           TSnapExportKind kind, const QString& fileName, QString* error)
{
    QStringList lines;
    // Failures in building the lines pass on SnapshotChangesLines' own error text.
    if (!SnapshotChangesLines(diff, keyPath, fileType, kind, lines, error))
        return false;
    // The made-on line under the header marks the file, redo or undo, as one of the program's own,
    // the way the restore page tells them from files of other origin.
    lines.insert(std::min<qsizetype>(1, lines.size()),
                 QString::fromUtf16(RB_CreatedPrefix) + RB_DateTimeToText(NowAsDateTime()));
    // Encoding the lines for the chosen file type can fail; the error then reports characters that
    // cannot be held.
    QByteArray bytes;
    if (!RegExportTextBytes(lines, fileType, bytes)) {
        if (error)
            *error = QStringLiteral("the changes hold characters that REGEDIT4 files (Windows-1252) cannot hold");
        return false;
    }
    return WriteHostFileAtomically(fileName, bytes, true, error);
}

QString TCVN_RegCompare::SNP_SaveRegFileDialog(const QString& title, const QString& proposed, int& filterIndex)
{
    // Filter positions match the 1-based index callers test: 1 is REGEDIT4, 2 is version 5. Qt's
    // dialog opens with version 5 preselected.
    const QStringList filters{QStringLiteral("Registry Editor 4 (*.reg)"), QStringLiteral("Registry Editor 5 (*.reg)")};
    QString chosen;
    if (SaveDialogHook) {
        chosen = SaveDialogHook(title, proposed, filters, filterIndex);
    } else {
        QFileDialog dialog(this, title, proposed);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[1]);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().first();
            // On cancel `filterIndex` stays as passed. A filter name not found in the list gives
            // indexOf -1, hence index 0, which CreateRegFile treats as version 5.
            filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
        }
    }
    // The extension check ignores case, so "a.REG" is kept and "a" becomes "a.reg". An empty
    // (cancelled) choice stays empty.
    if (!chosen.isEmpty() && !chosen.endsWith(QStringLiteral(".reg"), Qt::CaseInsensitive))
        chosen += QStringLiteral(".reg");
    return chosen;
}

void TCVN_RegCompare::CreateRegFile(bool undo)
{
    TTraceScope trace("TCVN_RegCompare.CreateRegFile");
    TCvnServices& services = Services();
    if (SNP_Busy)
        return;
    // Undo needs a comparison; redo also accepts a snapshot shown alone.
    if (undo ? !m_diff : !(m_diff || m_single))
        return;
    QString root, path, value;
    if (!GetSelectedKeyPath(root, path, value))
        return;
    const QString keyPath = path.isEmpty() ? root : root + QLatin1Char('\\') + path;
    QAction* item = undo ? miSNP_CreateUndoFile : miSNP_CreateRedoFile;
    const QString title = StripHotkeyW(item->text());
    const QString name =
        StripInvalidFileNameCharsW(LangI(services, undo ? 458 : 459) + QLatin1Char(' ') + Caption()).trimmed();
    // The dialog opens in the folder of the last export, else in the snapshot folder.
    QString startHost = m_regFilePath.isEmpty() ? QString() : WinPathToHostPath(m_regFilePath);
    if (startHost.isEmpty())
        startHost = WinPathToHostPath(m_folder);
    // Trailing slashes are removed before a name is joined on, but a lone "/" is kept.
    while (startHost.size() > 1 && startHost.endsWith(QLatin1Char('/')))
        startHost.chop(1);
    const QString proposed = startHost.isEmpty() ? name : startHost + QLatin1Char('/') + name;
    // Version 5 is the default when the dialog or the hook leaves the index alone.
    int filterIndex = 2;
    const QString chosen = SNP_SaveRegFileDialog(title, proposed, filterIndex);
    if (chosen.isEmpty())
        return;
    // The host path Qt's dialog gives is the machine's Windows path for everything the user sees.
    QString shown = HostPathToWinPath(chosen);
    if (shown.isEmpty())
        shown = chosen;
    // The export folder is remembered before the work runs, so even a failed export moves the next
    // dialog's starting folder.
    m_regFilePath = ExtractFilePathW(shown);
    const TRegFileType type = filterIndex == 1 ? TRegFileType::rftRegEdit4 : TRegFileType::rftRegEdit5;
    const TSnapExportKind kind = undo ? TSnapExportKind::sekUndo : TSnapExportKind::sekRedo;
    // The worker holds its own shared references, so the comparison or snapshot stays alive even
    // if the page's members are reset meanwhile. A snapshot alone is used only when no comparison
    // is shown.
    std::shared_ptr<TRegSnapshotDiff> diff = m_diff;
    std::shared_ptr<TRegSnapshot> single = diff ? nullptr : m_single;
    // Shared so that the worker writes and the main-thread completion reads the same result and
    // error.
    auto ok = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    RunWorker(
        [=] {
            if (single) {
                // A snapshot alone: the redo file creates everything below the key.
                TRegSnapshotDiff all;
                // Comparing an empty snapshot with the shown one marks every item as added, so the
                // redo file recreates everything below the key. A false Compare (stopped) leaves
                // `ok` false.
                if (!all.Compare(TRegSnapshot(), *single))
                    return;
                *ok = ExportSnapshotRegFile(all, keyPath, type, kind, chosen, error.get());
                return;
            }
            *ok = ExportSnapshotRegFile(*diff, keyPath, type, kind, chosen, error.get());
        },
        [=, this, &services] {
            // Success needs both the export's true result and the file existing afterwards.
            // Otherwise the error text is stored, traced and shown in the second status line under
            // the failure sentence.
            if (*ok && QFile::exists(chosen)) {
                snp_SetStatusText(FormatWinW(LangI(services, 329), {shown}));
                return;
            }
            m_lastError = *error;
            TraceMsgW(FormatWinW(LangI(services, 330), {shown}) + QStringLiteral(": ") + *error);
            snp_SetStatus(0, FormatWinW(LangI(services, 330), {shown}));
            snp_SetStatus(1, *error);
        });
    // RunWorker returns while the export still runs, so this in-progress text shows until the
    // completion replaces it.
    snp_SetStatusText(FormatWinW(LangI(services, 328), {shown}));
}

} // namespace cvn
