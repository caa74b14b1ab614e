// What a correction of a rule's finding takes along: the keys of the rule's branch it leaves
// without values and subkeys, and an uninstall entry it leaves without any uninstall indication.
// The next scan would list each of them as a finding of its own (an empty key, an unknown key);
// one fix leaves none of them behind. Only keys a rule stands for are touched: a file type, a COM
// class, a type library, an application path or an uninstall entry, each up to its own key; keys
// above them, and keys no rule owns, stay as they are.

#include "engine/uEntries.h"

#include "engine/analyz_reg_invalidext.h"
#include "engine/analyz_reg_uninstall.h"
#include "engine/uEntries_Internal.h"
#include "engine/uRegistryScan.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <algorithm>

namespace cvn {

using enum TErrorType;
using namespace entries;

namespace {

bool Is(const QString& part, QLatin1StringView name)
{
    return part.compare(name, Qt::CaseInsensitive) == 0;
}

/// The index of the first element below the classes key in which the key lies (the key names of
/// HKEY_CLASSES_ROOT, of a user's or the machine's Software\Classes, of a user's "_Classes" hive,
/// each also through its Wow6432Node); -1 when the key lies in no classes key.
qsizetype ClassesBase(HKEY root, const QStringList& parts)
{
    qsizetype base = -1;
    if (root == HKEY_CLASSES_ROOT) {
        base = 0;
    } else if (root == HKEY_USERS && !parts.isEmpty() &&
               parts[0].endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive)) {
        base = 1;
    } else if (root == HKEY_USERS || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE) {
        qsizetype i = root == HKEY_USERS ? 1 : 0;
        if (parts.size() > i + 1 && Is(parts[i], QLatin1StringView("Software"))) {
            ++i;
            if (Is(parts[i], QLatin1StringView("Wow6432Node")))
                ++i;
            if (parts.size() > i && Is(parts[i], QLatin1StringView("Classes")))
                base = i + 1;
        }
    }
    if (base >= 0 && parts.size() > base && Is(parts[base], QLatin1StringView("Wow6432Node")))
        ++base;
    return base;
}

/// The index of `name` right below Software[\Wow6432Node]\Microsoft\Windows\CurrentVersion (of a
/// user's hive under HKEY_USERS, of the current user or of the machine); -1 when it is not there.
qsizetype CurrentVersionChild(HKEY root, const QStringList& parts, QLatin1StringView name)
{
    if (root != HKEY_USERS && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE)
        return -1;
    qsizetype i = root == HKEY_USERS ? 1 : 0;
    if (parts.size() <= i || !Is(parts[i], QLatin1StringView("Software")))
        return -1;
    ++i;
    if (parts.size() > i && Is(parts[i], QLatin1StringView("Wow6432Node")))
        ++i;
    const QLatin1StringView path[] = {QLatin1StringView("Microsoft"), QLatin1StringView("Windows"),
                                      QLatin1StringView("CurrentVersion")};
    for (const QLatin1StringView& p : path) {
        if (parts.size() <= i || !Is(parts[i], p))
            return -1;
        ++i;
    }
    return parts.size() > i && Is(parts[i], name) ? i : -1;
}

/// The branch of a rule in which a key lies.
struct TRuleBranch
{
    /// How many path elements the rule's own key has; 0 when no rule owns the key.
    qsizetype OwnDepth = 0;
    /// The own key is an uninstall entry: it goes as a whole when nothing tells how to remove it.
    bool UninstallEntry = false;
    /// The own key is a type library: the library's key and a version key count as empty without
    /// subkeys (their values only name the library).
    bool TypeLibrary = false;
};

TRuleBranch RuleBranchOf(HKEY root, const QStringList& parts)
{
    TRuleBranch b;
    const qsizetype classes = ClassesBase(root, parts);
    if (classes >= 0 && parts.size() > classes) {
        const QString& name = parts[classes];
        if (Is(name, QLatin1StringView("CLSID")) || Is(name, QLatin1StringView("TypeLib")) ||
            Is(name, QLatin1StringView("Applications"))) {
            // A COM class, a type library, an application's file type settings.
            if (parts.size() > classes + 1) {
                b.OwnDepth = classes + 2;
                b.TypeLibrary = Is(name, QLatin1StringView("TypeLib"));
            }
        } else {
            // An extension or a program id; the classes the file type rule passes over or never
            // reports as empty (the system's own keys such as "Folder"), and the class of all
            // files ("*"), which every system has, belong to no rule.
            const TClassKeyKind kind = ClassKeyKind(name);
            if ((kind == TClassKeyKind::ckExtension || kind == TClassKeyKind::ckProgId) &&
                name != QLatin1StringView("*"))
                b.OwnDepth = classes + 1;
        }
        return b;
    }
    if (root == HKEY_LOCAL_MACHINE) {
        const qsizetype apps = CurrentVersionChild(root, parts, QLatin1StringView("App Paths"));
        if (apps >= 0 && parts.size() > apps + 1) {
            b.OwnDepth = apps + 2;
            return b;
        }
    }
    const qsizetype uninstall = CurrentVersionChild(root, parts, QLatin1StringView("Uninstall"));
    if (uninstall >= 0 && parts.size() > uninstall + 1) {
        b.OwnDepth = uninstall + 2;
        b.UninstallEntry = true;
    }
    return b;
}

QStringList PathParts(const QString& keyPath)
{
    const QString path = TrimCharW(keyPath, u'\\');
    return path.isEmpty() ? QStringList() : path.split(u'\\', Qt::SkipEmptyParts);
}

/// The key's counts of values and subkeys; false when the key cannot be opened or read.
bool KeyCounts(HKEY root, const QString& path, TRegKeyInfo& info)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    if (!reg.OpenKeyAccess(u'\\' + path, KEY_READ))
        return false;
    const bool read = reg.GetKeyInfo(info);
    reg.CloseKey();
    return read;
}

/// Whether the key exists and holds neither values nor subkeys.
bool KeyIsEmpty(HKEY root, const QString& path)
{
    TRegKeyInfo info;
    return KeyCounts(root, path, info) && info.NumValues == 0 && info.NumSubKeys == 0;
}

/// Whether the key exists and has no subkeys.
bool KeyHasNoSubKeys(HKEY root, const QString& path)
{
    TRegKeyInfo info;
    return KeyCounts(root, path, info) && info.NumSubKeys == 0;
}

/// Whether a value of an uninstall entry tells how (or whether) the program is removed, as the
/// uninstall rule reads it: a default value naming an update ("KB"), a "SystemComponent" or
/// "NoRemove" that is 1 or not a well-formed number, and, with Commands, an "UninstallString" or
/// "QuietUninstallString" holding text.
bool IsUninstallIndication(const TNTRegistry& reg, const QString& name, bool commands)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (!reg.ReadRawValue(name, type, data))
        return false;
    const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    switch (UninstallIndication(name)) {
    case TUninstallIndication::uiNone:
        break;
    case TUninstallIndication::uiUpdateName:
        return text && IsUpdateName(StringDataAsShown(type, data));
    case TUninstallIndication::uiFlag:
        if (type != REG_DWORD || data.size() != 4)
            return true;
        return static_cast<unsigned char>(data[0]) == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
    case TUninstallIndication::uiUninstallCmd:
        return commands && text && !data.isEmpty();
    }
    return false;
}

/// Whether the uninstall entry holds an indication (`IsUninstallIndication`) in a value other
/// than Except (when given). False when the key cannot be read: then nothing is taken along.
bool HasUninstallIndication(HKEY root, const QString& path, const QString* except, bool commands, bool& readable)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    readable = reg.OpenKeyAccess(u'\\' + path, KEY_READ);
    if (!readable)
        return false;
    TWStrList names;
    reg.GetValueNames(&names);
    bool found = false;
    for (int i = 0; i < names.GetCount() && !found; ++i) {
        const QString& name = names.Strings(i);
        if (except && EqualTextW(name, *except))
            continue;
        found = IsUninstallIndication(reg, name, commands);
    }
    reg.CloseKey();
    return found;
}

/// Whether the entry's selected correction deletes its value: a deletion, or a cut or replacement
/// that leaves nothing of use.
bool DeletesValue(const TEntry* e)
{
    const TErrorSet& s = e->ErrorSet;
    switch (GetEntrySelectedCorrectionAction(e)) {
    case TCorrectionAction::caDelete:
        return true;
    case TCorrectionAction::caCut:
        if (s.Has(itInvalidValueData))
            return IsCutRemainderEmpty(GetEntryCutFromData(e));
        return IsCutRemainderEmpty(GetEntryCutFromValueName(e));
    case TCorrectionAction::caReplace:
        return !s.Has(itInvalidValueData) && GetEntryCorrectionText(e, e->SelectedCorrection).isEmpty();
    default:
        return false;
    }
}

} // namespace

QString GetRuleOwnKey(HKEY RootKey, const QString& KeyPath)
{
    const QStringList parts = PathParts(KeyPath);
    const TRuleBranch b = RuleBranchOf(RootKey, parts);
    return b.OwnDepth > 0 ? parts.mid(0, b.OwnDepth).join(u'\\') : QString();
}

bool TEntries::KeepsEmptiedKey(HKEY RootKey, const QString& Path) const
{
    QString text;
    if (GetFullRegPathW(RootKey, Path, QString(), text) && IsKeyInList(text, RiskList(TRiskLevel::rlHigh), false))
        return true;
    const TListRegEntries* excluded = ExcludedKeys();
    if (!excluded || excluded->GetCount() == 0)
        return false;
    QString lower = LowerCaseW(Path);
    EnsureKeyPathBackslashes(lower);
    return excluded->HasMatch(-1, RootKey, lower, QString(), true);
}

bool TEntries::TakeAlongEmptied(TEntry* Entry, std::uint8_t Mode)
{
    // A search match is the user's own pick: it changes what was matched and nothing more.
    if (!Entry || Entry->EntryType == TEntryType::etSrchMatch)
        return true;
    const TCorrectionAction action = GetEntrySelectedCorrectionAction(Entry);
    if (action == TCorrectionAction::caLeave || action == TCorrectionAction::caNone)
        return true;
    const QStringList parts = PathParts(Entry->KeyPath);
    const TRuleBranch branch = RuleBranchOf(Entry->RootKey, parts);
    if (branch.OwnDepth == 0 || parts.size() < branch.OwnDepth)
        return true;
    const bool keyEntry = Entry->ErrorSet.Has(itInvalidKeyName);
    const bool valueEntry = !keyEntry && Entry->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
    const QString own = parts.mid(0, branch.OwnDepth).join(u'\\');
    // A value of the uninstall entry itself: without an uninstall indication left, the entry goes
    // whole. Its undo lines are made beforehand whenever the entry's indications are only its
    // uninstall commands (other entries of the same fix may delete those too); the entry is
    // deleted only when those lines were made, and only when no indication is left.
    const bool entryValue = branch.UninstallEntry && valueEntry && parts.size() == branch.OwnDepth;
    if (Mode & cmUndoLines) {
        m_wholeKeyUndo.remove(Entry);
        const QString rootName = RootKeyToNameW(Entry->RootKey);
        QString why;
        bool readable = false;
        if (entryValue && DeletesValue(Entry) &&
            !HasUninstallIndication(Entry->RootKey, own, &Entry->ValueName, false, readable) && readable &&
            !KeepsEmptiedKey(Entry->RootKey, own)) {
            if (rootName.isEmpty() || !RegExportKey(UndoLines(), rootName, own, false, UndoFileType, &why))
                return SetError(
                    QStringLiteral("TakeAlongEmptied: undo lines of \"%1\" could not be made: %2").arg(own, why));
            m_wholeKeyUndo.insert(Entry, {own});
        }
        // A type library's key and its version key hold the library's name: their values are
        // written down, so that they may go when the correction leaves them without subkeys.
        if (branch.TypeLibrary) {
            QStringList named;
            for (qsizetype n = std::min(parts.size(), branch.OwnDepth + 1); n >= branch.OwnDepth; --n) {
                const QString path = parts.mid(0, n).join(u'\\');
                TNTRegistry reg;
                reg.SetRootKey(Entry->RootKey);
                if (!reg.OpenKeyAccess(u'\\' + path, KEY_READ))
                    continue;
                TWStrList names;
                reg.GetValueNames(&names);
                reg.CloseKey();
                bool made = !rootName.isEmpty() &&
                            RegExportAddEntry(UndoLines(), TRegExportEntry::Key(rootName, path), false, UndoFileType);
                for (int i = 0; made && i < names.GetCount(); ++i)
                    made = RegExportValue(UndoLines(), rootName, path, names.Strings(i), false, UndoFileType, &why);
                if (!made)
                    return SetError(
                        QStringLiteral("TakeAlongEmptied: undo lines of \"%1\" could not be made: %2").arg(path, why));
                named << path;
            }
            m_wholeKeyUndo.insert(Entry, named);
        }
    }
    if (!(Mode & cmChangeRegistry))
        return true;
    // Only what the correction removed leaves anything empty.
    const bool removed = keyEntry ? KeyIsGone(Entry->RootKey, Entry->KeyPath)
                                  : valueEntry && ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
    if (!removed)
        return true;
    const QStringList written = m_wholeKeyUndo.value(Entry);
    if (entryValue && written.contains(own) && KeyIsThere(Entry->RootKey, own)) {
        bool readable = false;
        if (!HasUninstallIndication(Entry->RootKey, own, nullptr, true, readable) && readable) {
            m_wholeKeyUndo.remove(Entry);
            return RegDeleteKey(Entry->RootKey, own, cmChangeRegistry);
        }
    }
    // From the entry's key upwards, up to the rule's own key, while each key is left empty. The
    // undo lines of the deleted value or key re-create every key above it.
    TNTRegistry reg;
    reg.SetRootKey(Entry->RootKey);
    for (qsizetype n = parts.size(); n >= branch.OwnDepth; --n) {
        const QString path = parts.mid(0, n).join(u'\\');
        if (KeyIsGone(Entry->RootKey, path))
            continue;
        // A library's key or version key whose values the undo lines hold counts as empty
        // without subkeys.
        const bool empty =
            KeyIsEmpty(Entry->RootKey, path) || (branch.TypeLibrary && n <= branch.OwnDepth + 1 &&
                                                 written.contains(path) && KeyHasNoSubKeys(Entry->RootKey, path));
        if (!empty || KeepsEmptiedKey(Entry->RootKey, path))
            break;
        if (!reg.DeleteKey(u'\\' + path))
            return SetError(QStringLiteral("TakeAlongEmptied: key deletion failed: \"%1\"").arg(path));
    }
    return true;
}

} // namespace cvn
