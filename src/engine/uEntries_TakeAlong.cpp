// What a correction of a rule's finding takes along: the keys of the rule's branch it leaves
// without values and subkeys, an uninstall entry it leaves with nothing but values that tell
// nothing of how to remove the program, and a type library's version key it leaves with nothing
// but the library's names. The next scan would list each of them as a finding of its own (an empty
// key, an unknown key); one fix leaves none of them behind. Only keys a rule stands for are
// touched: a file type, a COM class, a type library, an application path or an uninstall entry,
// each up to its own key; keys above them, and keys no rule owns, stay as they are. The verbs of
// the system's own classes ("Folder", "Directory", "*", ...) are no rule's, but what a fix empties
// of "shell\<verb>\command" goes up to "shell"; the class key itself stays.
//
// A correction that removes a reference to a program id, a COM class or an application's key
// (`TClassReferences`) takes the named key along when it holds nothing and nothing else names it:
// every copy a classes view may find, the machine's and the users' in both bitnesses.
//
// Nothing is taken along that the user said to keep: a key stays when an exclusion of any category
// or a high-risk item covers it or anything in it, when an entry of the fix left as it is lies in
// it, or when a program id, COM class or application's key it stands for is still named by a
// reference. A type library's version key whose names no undo line can hold stays; the corrections
// below it go ahead with their own undo lines.

#include "engine/uEntries.h"

#include "engine/analyz_reg_invalidext.h"
#include "engine/analyz_reg_uninstall.h"
#include "engine/uEntries_Internal.h"
#include "engine/uRegistryScan.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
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
    /// How many path elements the topmost key has that may be taken along: the own key, or for a
    /// verb of a system class (which no rule owns) its "shell" key; 0 when none may.
    qsizetype TopDepth = 0;
    /// The deepest key that may be taken along (path elements); 0 for no limit.
    qsizetype BottomDepth = 0;
    /// The own key is an uninstall entry: it goes as a whole when nothing tells how to remove it.
    bool UninstallEntry = false;
    /// The own key is a type library: its version key goes when only the library's names are left.
    bool TypeLibrary = false;
    /// The own key is a program id, a COM class or an application's key: it stays while a
    /// reference names it (`TClassReferences`).
    bool Named = false;
};

TRuleBranch RuleBranchOf(HKEY root, const QStringList& parts)
{
    TRuleBranch b;
    const qsizetype classes = ClassesKeyBase(root, parts);
    if (classes >= 0 && parts.size() > classes) {
        const QString& name = parts[classes];
        if (Is(name, QLatin1StringView("CLSID")) || Is(name, QLatin1StringView("TypeLib")) ||
            Is(name, QLatin1StringView("Applications"))) {
            // A COM class, a type library, an application's file type settings.
            if (parts.size() > classes + 1) {
                b.OwnDepth = classes + 2;
                b.TypeLibrary = Is(name, QLatin1StringView("TypeLib"));
                b.Named = !b.TypeLibrary;
            }
        } else if (!Is(name, QLatin1StringView("Local Settings"))) {
            // An extension or a program id, as the file type rule walks them; the classes it passes
            // over or never reports as empty (the system's own keys such as "Folder"), the class of
            // all files ("*"), which every system has, and a user's "Local Settings", which holds
            // the user's own data and no file type, belong to no rule.
            const TClassKeyKind kind = ClassKeyKind(name);
            if ((kind == TClassKeyKind::ckExtension || kind == TClassKeyKind::ckProgId) &&
                name != QLatin1StringView("*")) {
                b.OwnDepth = classes + 1;
                b.Named = kind == TClassKeyKind::ckProgId;
            } else if (parts.size() > classes + 1 && Is(parts[classes + 1], QLatin1StringView("shell")) &&
                       (parts.size() <= classes + 3 || Is(parts[classes + 3], QLatin1StringView("command")))) {
                // The verbs of the system's own classes: what a fix empties of "shell\<verb>\command"
                // goes up to "shell"; the class key itself and anything else in it stay.
                b.TopDepth = classes + 2;
                b.BottomDepth = classes + 4;
            }
        }
        if (b.OwnDepth > 0)
            b.TopDepth = b.OwnDepth;
        return b;
    }
    // The application paths of the machine and of a user alike.
    const qsizetype apps = CurrentVersionChild(root, parts, QLatin1StringView("App Paths"));
    if (apps >= 0 && parts.size() > apps + 1) {
        b.OwnDepth = b.TopDepth = apps + 2;
        return b;
    }
    const qsizetype uninstall = CurrentVersionChild(root, parts, QLatin1StringView("Uninstall"));
    if (uninstall >= 0 && parts.size() > uninstall + 1) {
        b.OwnDepth = b.TopDepth = uninstall + 2;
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

/// The names of the key's values; false when the key cannot be opened.
bool KeyValueNames(HKEY root, const QString& path, TWStrList& names)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    if (!reg.OpenKeyAccess(u'\\' + path, KEY_READ))
        return false;
    reg.GetValueNames(&names);
    reg.CloseKey();
    return true;
}

/// Whether a type library's version key keeps nothing but the library's names: its default value
/// and "PrimaryInteropAssemblyName", and no subkey.
bool KeepsOnlyLibraryNames(HKEY root, const QString& path)
{
    TWStrList names;
    if (!KeyHasNoSubKeys(root, path) || !KeyValueNames(root, path, names))
        return false;
    for (int i = 0; i < names.GetCount(); ++i) {
        const QString& name = names.Strings(i);
        if (!name.isEmpty() && !EqualTextW(name, QStringLiteral("PrimaryInteropAssemblyName")))
            return false;
    }
    return true;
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

/// A key path in lower case with a backslash at both ends, as the exclusion records hold it.
QString RecordPath(const QString& path)
{
    const QString p = LowerCaseW(TrimCharW(path, u'\\'));
    return p.isEmpty() ? QStringLiteral("\\") : u'\\' + p + u'\\';
}

/// A key as the exclusion records may name it: as it is, and as the scan's walker names it (a user
/// hive as the current user, the classes of the machine or a user as HKEY_CLASSES_ROOT, a numbered
/// control set as the current one).
struct TKeyForm
{
    HKEY Root = 0;
    QString Path;
};

std::vector<TKeyForm> KeyForms(HKEY root, const QString& path)
{
    std::vector<TKeyForm> forms{{root, RecordPath(path)}};
    HKEY r = root;
    QString p = forms.front().Path;
    int depth = -1;
    bool changed = NormalizeUserHivePath(r, p, depth);
    changed = NormalizeClassesPath(r, p, depth) || changed;
    changed = NormalizeControlSetPath(r, p, depth) || changed;
    if (changed)
        forms.push_back({r, RecordPath(p)});
    return forms;
}

QString FormKey(HKEY root, const QString& path)
{
    return QString::number(quintptr(root), 16) + u'|' + path;
}

QString RecordText(const TRegEntry* r)
{
    QString text;
    if (!GetFullRegPathW(r->hRootKey, r->wsKeyPath, r->wsValueName, text))
        text = r->wsKeyPath;
    return text;
}

/// The exclusion record that lies at the key or below it (Within), or covers the key from above
/// (Above); null when none does.
const TRegEntry* ExclusionTouching(const TListRegEntries* list, const std::vector<TKeyForm>& forms, bool within,
                                   bool above)
{
    if (!list)
        return nullptr;
    for (void* p : *list) {
        const auto* r = static_cast<const TRegEntry*>(p);
        if (!r)
            continue;
        for (const TKeyForm& f : forms) {
            if (within && r->hRootKey != 0 && r->hRootKey == f.Root && RecordPath(r->wsKeyPath).startsWith(f.Path))
                return r;
            if (above && RegEntryMatches(r->hRootKey, r->wsKeyPath, r->wsValueName, f.Root, f.Path, QString()))
                return r;
        }
    }
    return nullptr;
}

/// The high-risk item that covers the key or lies in it; empty when none does.
QString HighRiskTouching(const TWStrList* list, HKEY root, const QString& path)
{
    QString text;
    if (!list || !GetFullRegPathW(root, TrimCharW(path, u'\\'), QString(), text))
        return {};
    // A key of a user's classes is one key under either of its names.
    const QString lower = LowerCaseW(text);
    const QString alias = entries::UserClassesAliasText(text);
    for (const QString& item : *list) {
        const QString i = LowerCaseW(item);
        if (i.isEmpty())
            continue;
        for (const QString& name : {lower, alias})
            if (!name.isEmpty() &&
                (i.startsWith(name) || (i.contains(QStringLiteral("hkey_")) ? name.startsWith(i) : name.contains(i))))
                return item;
    }
    return {};
}

bool IsEmptyKeyCategory(TEntryType t)
{
    return t == TEntryType::etEmptyKey || t == TEntryType::etEmptySoftEntry;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What one fix keeps

void TTakeAlongKeeps::AddLeftEntry(const TEntry* Entry)
{
    if (!Entry)
        return;
    for (const TKeyForm& f : KeyForms(Entry->RootKey, Entry->KeyPath)) {
        // The key and every key above it hold the entry.
        QString path = f.Path;
        for (;;) {
            m_leftKeys.insert(FormKey(f.Root, path));
            if (path.size() <= 1)
                break;
            const qsizetype cut = path.lastIndexOf(u'\\', path.size() - 2);
            if (cut < 0)
                break;
            path = path.left(cut + 1);
        }
    }
}

bool TTakeAlongKeeps::NamesLeftEntry(HKEY Root, const QString& Path) const
{
    for (const TKeyForm& f : KeyForms(Root, Path))
        if (m_leftKeys.contains(FormKey(f.Root, f.Path)))
            return true;
    return false;
}

void TTakeAlongKeeps::AddTakenAlong(HKEY Root, const QString& Path)
{
    m_takenKeys.insert(FormKey(Root, RecordPath(Path)));
    if (TakenAlong)
        TakenAlong(Root, TrimCharW(Path, u'\\'));
}

bool TTakeAlongKeeps::WentAlong(HKEY Root, const QString& Path) const
{
    if (m_takenKeys.isEmpty())
        return false;
    QString path = RecordPath(Path);
    for (;;) {
        if (m_takenKeys.contains(FormKey(Root, path)))
            return true;
        if (path.size() <= 1)
            return false;
        const qsizetype cut = path.lastIndexOf(u'\\', path.size() - 2);
        if (cut < 0)
            return false;
        path = path.left(cut + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The lists' side

QString GetRuleOwnKey(HKEY RootKey, const QString& KeyPath)
{
    const QStringList parts = PathParts(KeyPath);
    const TRuleBranch b = RuleBranchOf(RootKey, parts);
    return b.OwnDepth > 0 ? parts.mid(0, b.OwnDepth).join(u'\\') : QString();
}

QString TEntries::ExclusionWithinKey(HKEY RootKey, const QString& KeyPath, bool OwnListOnly) const
{
    std::vector<TKeyForm> forms = KeyForms(RootKey, KeyPath);
    // A key named through a link is the key at its own path: what is excluded there is in it too.
    HKEY ownRoot = 0;
    QString ownPath;
    if (ResolveKeyLinks(RootKey, KeyPath, ownRoot, ownPath) && !ownPath.isEmpty())
        for (TKeyForm& f : KeyForms(ownRoot, ownPath))
            forms.push_back(std::move(f));
    const auto test = [&](const TEntries* list) -> QString {
        const TRegEntry* r = list ? ExclusionTouching(list->ExcludedKeys(), forms, true, false) : nullptr;
        return r ? RecordText(r) : QString();
    };
    if (!m_keeps || OwnListOnly)
        return test(this);
    for (const TEntries* list : m_keeps->Lists)
        if (const QString covered = test(list); !covered.isEmpty())
            return covered;
    return {};
}

QString TEntries::KeepsEmptiedKey(HKEY RootKey, const QString& Path) const
{
    const QString path = TrimCharW(Path, u'\\');
    const std::vector<TKeyForm> forms = KeyForms(RootKey, path);
    const auto test = [&](const TEntries* list) -> QString {
        if (!list)
            return {};
        const QString risk = HighRiskTouching(list->RiskList(TRiskLevel::rlHigh), RootKey, path);
        if (!risk.isEmpty())
            return QStringLiteral("the high-risk item \"%1\" covers it").arg(risk);
        const TRegEntry* r =
            ExclusionTouching(list->ExcludedKeys(), forms, true, !IsEmptyKeyCategory(list->Category) || list == this);
        return r ? QStringLiteral("the exclusion \"%1\" covers it").arg(RecordText(r)) : QString();
    };
    if (!m_keeps)
        return test(this);
    for (const TEntries* list : m_keeps->Lists)
        if (const QString why = test(list); !why.isEmpty())
            return why;
    if (m_keeps->NamesLeftEntry(RootKey, path))
        return QStringLiteral("an entry left as it is lies in it");
    return {};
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
    if (branch.TopDepth == 0 || parts.size() < branch.TopDepth)
        return true;
    const bool keyEntry = Entry->ErrorSet.Has(itInvalidKeyName);
    const bool valueEntry = !keyEntry && Entry->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
    const QString own = parts.mid(0, branch.TopDepth).join(u'\\');
    // A value of the uninstall entry itself: when nothing is left but values that tell nothing of how
    // to remove the program, and no subkey, the entry goes whole. Its undo lines are made beforehand
    // whenever the entry's indications are only its uninstall commands (other entries of the same
    // fix may delete those too); the entry is deleted only when those lines were made, and only when
    // no indication is left. An entry whose lines cannot be made (a value name no undo line can
    // hold) never goes whole: only what was checked goes.
    const bool entryValue = branch.UninstallEntry && valueEntry && parts.size() == branch.OwnDepth;
    // A type library's version key goes when only the library's names are left in it.
    const qsizetype versionDepth = branch.TypeLibrary ? branch.OwnDepth + 1 : -1;
    // A reference to a program id, a COM class or an application's key that holds nothing: the
    // named key goes with the reference, unless something else still names it. The name may be
    // found in another classes key than the reference's own (a user's extension naming the
    // machine's program id, a class registered in the other bitness only): every copy that holds
    // nothing goes.
    const TClassReferenceTarget target =
        keyEntry || valueEntry
            ? ClassReferenceTargetOf(Entry->RootKey, Entry->KeyPath, keyEntry ? QString() : Entry->ValueName,
                                     Entry->ValueData, keyEntry)
            : TClassReferenceTarget{};
    if (Mode & cmUndoLines) {
        m_wholeKeyUndo.remove(Entry);
        m_namedKeyUndo.remove(Entry);
        const QString rootName = RootKeyToNameW(Entry->RootKey);
        QString why;
        bool readable = false;
        QStringList written;
        if (entryValue && DeletesValue(Entry) && KeyHasNoSubKeys(Entry->RootKey, own) &&
            !HasUninstallIndication(Entry->RootKey, own, &Entry->ValueName, false, readable) && readable &&
            KeepsEmptiedKey(Entry->RootKey, own).isEmpty() && !rootName.isEmpty() &&
            RegExportKey(UndoLines(), rootName, KeyPathAsStored(Entry->RootKey, own), false, UndoFileType, &why))
            written << own;
        // The version key's names are written down, so that it may go when the correction leaves
        // nothing else in it. A key whose names no undo line can hold stays, and the correction
        // goes ahead with its own lines.
        if (versionDepth > 0 && parts.size() > versionDepth) {
            const QString path = parts.mid(0, versionDepth).join(u'\\');
            const QString stored = KeyPathAsStored(Entry->RootKey, path);
            TWStrList names;
            if (!rootName.isEmpty() && KeyValueNames(Entry->RootKey, path, names)) {
                bool made = true;
                for (int i = 0; made && i < names.GetCount(); ++i) {
                    TWStrList probe;
                    made = RegExportValue(&probe, rootName, stored, names.Strings(i), true, UndoFileType, &why);
                }
                if (made)
                    made = RegExportAddEntry(UndoLines(), TRegExportEntry::Key(rootName, stored), false, UndoFileType);
                for (int i = 0; made && i < names.GetCount(); ++i)
                    made = RegExportValue(UndoLines(), rootName, stored, names.Strings(i), false, UndoFileType, &why);
                if (made)
                    written << path;
                else
                    TraceMsgW(QStringLiteral("TakeAlongEmptied: \"%1\" stays, its undo lines could not be made: %2")
                                  .arg(path, why));
            }
        }
        std::vector<TClassKeyCopy> named;
        for (TClassKeyCopy& copy : ClassReferenceCopiesOf(Entry->RootKey, Entry->KeyPath, target)) {
            const QString copyRoot = RootKeyToNameW(copy.Root);
            if (!copyRoot.isEmpty() && KeyIsEmpty(copy.Root, copy.KeyPath) &&
                RegExportKey(UndoLines(), copyRoot, KeyPathAsStored(copy.Root, copy.KeyPath), false, UndoFileType,
                             &why))
                named.push_back(std::move(copy));
        }
        if (!written.isEmpty())
            m_wholeKeyUndo.insert(Entry, written);
        if (!named.empty())
            m_namedKeyUndo.insert(Entry, named);
    }
    if (!(Mode & cmChangeRegistry))
        return true;
    // Only what the correction removed leaves anything empty.
    const bool removed = keyEntry ? KeyIsGone(Entry->RootKey, Entry->KeyPath)
                                  : valueEntry && ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
    if (!removed)
        return true;
    const QStringList written = m_wholeKeyUndo.value(Entry);
    const auto takeAlong = [&](const QString& path, HKEY root = 0) {
        if (m_keeps)
            m_keeps->AddTakenAlong(root ? root : Entry->RootKey, path);
    };
    if (entryValue && written.contains(own) && KeyIsThere(Entry->RootKey, own)) {
        bool readable = false;
        if (KeyHasNoSubKeys(Entry->RootKey, own) &&
            !HasUninstallIndication(Entry->RootKey, own, nullptr, true, readable) && readable &&
            KeepsEmptiedKey(Entry->RootKey, own).isEmpty()) {
            m_wholeKeyUndo.remove(Entry);
            if (!RegDeleteKey(Entry->RootKey, own, cmChangeRegistry))
                return false;
            takeAlong(own);
            return true;
        }
    }
    TClassReferences fresh;
    const TClassReferences& refs = m_keeps ? m_keeps->ClassRefs() : fresh;
    // From the entry's key upwards, up to the topmost key that may go, while each key is left empty.
    // The undo lines of the deleted value or key re-create every key above it.
    TNTRegistry reg;
    reg.SetRootKey(Entry->RootKey);
    const qsizetype bottom = branch.BottomDepth > 0 ? std::min(parts.size(), branch.BottomDepth) : parts.size();
    if (bottom == parts.size() || KeyIsGone(Entry->RootKey, parts.mid(0, bottom + 1).join(u'\\'))) {
        for (qsizetype n = bottom; n >= branch.TopDepth; --n) {
            const QString path = parts.mid(0, n).join(u'\\');
            if (KeyIsGone(Entry->RootKey, path))
                continue;
            // A library's version key whose names the undo lines hold counts as empty when nothing
            // else is left in it.
            const bool empty = KeyIsEmpty(Entry->RootKey, path) || (n == versionDepth && written.contains(path) &&
                                                                    KeepsOnlyLibraryNames(Entry->RootKey, path));
            if (!empty || !KeepsEmptiedKey(Entry->RootKey, path).isEmpty())
                break;
            // A program id, a COM class or an application's key that something still names stays:
            // without it the reference would be listed broken.
            if (n == branch.OwnDepth && branch.Named) {
                const qsizetype classes = ClassesKeyBase(Entry->RootKey, parts);
                if (refs.Names(ClassReferenceNameOf(parts.mid(classes, n - classes).join(u'\\'))))
                    break;
            }
            if (!reg.DeleteKey(u'\\' + path))
                return SetError(QStringLiteral("TakeAlongEmptied: key deletion failed: \"%1\"").arg(path));
            takeAlong(path);
        }
    }
    // Each copy of the key the removed reference named, when it holds nothing and nothing else
    // names it, whichever copy that other reference would find.
    const std::vector<TClassKeyCopy> named = m_namedKeyUndo.value(Entry);
    if (!named.empty() && !refs.Names(target.Name)) {
        for (const TClassKeyCopy& copy : named) {
            if (!KeyIsEmpty(copy.Root, copy.KeyPath) || !KeepsEmptiedKey(copy.Root, copy.KeyPath).isEmpty())
                continue;
            TNTRegistry copyReg;
            copyReg.SetRootKey(copy.Root);
            if (!copyReg.DeleteKey(u'\\' + copy.KeyPath))
                return SetError(QStringLiteral("TakeAlongEmptied: key deletion failed: \"%1\"").arg(copy.KeyPath));
            takeAlong(copy.KeyPath, copy.Root);
        }
    }
    return true;
}

} // namespace cvn
