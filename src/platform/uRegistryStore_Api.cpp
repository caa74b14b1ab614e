// The Win32-style registry calls of TRegistryStore: handles, path walking with links and mounts, the
// merged classes view, access checks and the changes themselves.

#include "platform/uHiveFile.h"
#include "platform/uKeySecurity.h"
#include "platform/uRegSnapshot.h"
#include "platform/uRegTree.h"
#include "platform/uRegistryStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace cvn {

using namespace reg;

namespace {

constexpr LONG kErrorChildMustBeVolatile = 1021;
// Follow gives up once a chain of links and mounts reaches this depth, returning
// ERROR_FILE_NOT_FOUND. This also ends a link that leads back to itself.
constexpr int kMaxLinkDepth = 16;
// This bounds both the number of parts SplitPath accepts and the depth CreateKey may reach when it
// adds new keys.
constexpr int kMaxDepth = 512;
// This is the longest single path element SplitPath accepts; a longer element fails the whole path
// with ERROR_INVALID_PARAMETER.
constexpr qsizetype kMaxKeyName = 255;
// SetValue refuses any value name longer than this.
constexpr qsizetype kMaxValueName = 16383;

// These generic bits are widened into key rights by MapAccess and then dropped, so that later
// comparisons against Allowed see only key rights.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
// In OpenKey and CreateKey this bit is replaced by whatever Allowed grants the key, so the request
// cannot fail on it.
constexpr REGSAM kMaximumAllowed = 0x02000000u;

/// Notes a change of `key` in its hive's journal, so that it can be made again on a newer copy of the
/// file should another process write it first. Volatile keys never reach a file and are not noted.
void Record(TRegKey* key, TJournalOp::TKind kind, const QString& name = {}, std::uint32_t type = 0,
            const QByteArray& data = {})
{
    // A key without a hive has no file to replay the change into, so nothing is noted for it.
    if (!key->hive || key->Has(kfVirtual) || key->Has(kfVolatile))
        return;
    TJournalOp op;
    op.kind = kind;
    // The path is collected from the key up to the hive root, excluding the root itself, so it is
    // relative to the hive. For a key A\B\C below the root this pushes C, B, A; a change to the
    // root gets an empty path.
    for (const TRegKey* k = key; k && k != key->hive->root.get(); k = k->parent)
        op.path.push_back(k->name);
    // The parts were collected leaf first and are turned to root-first order here, so C, B, A
    // becomes A, B, C.
    std::reverse(op.path.begin(), op.path.end());
    op.name = name;
    op.type = type;
    op.data = data;
    key->hive->journal.push_back(std::move(op));
}

/// Splits a key path at backslashes; empty parts (doubled or trailing backslashes) are skipped.
LONG SplitPath(const QString& path, std::vector<QStringView>* parts)
{
    // The list is cleared first, because OpenKey reuses one thread_local vector across calls.
    parts->clear();
    const QChar* s = path.constData();
    const qsizetype n = path.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && s[j] != QLatin1Char('\\'))
            ++j;
        // A run of length zero comes from a leading, doubled or trailing backslash and adds no
        // part. For example, "\A\\B\" yields the parts A and B, and an empty path yields no parts
        // and succeeds.
        if (j > i) {
            if (j - i > kMaxKeyName)
                return ERROR_INVALID_PARAMETER;
            parts->emplace_back(s + i, j - i); // views into `path`, which outlives them
        }
        // This steps past the backslash that ended the element; at the end of the string it moves
        // i past n and ends the loop.
        i = j + 1;
    }
    // Depth is checked only after the split, on the count of non-empty parts.
    if (parts->size() > size_t(kMaxDepth))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

/// The access a request stands for, generic rights mapped to key rights.
REGSAM MapAccess(REGSAM access)
{
    if (access & kGenericRead)
        access |= KEY_READ;
    if (access & kGenericWrite)
        access |= KEY_WRITE;
    if (access & kGenericExecute)
        access |= KEY_EXECUTE;
    if (access & kGenericAll)
        access |= KEY_ALL_ACCESS;
    // Example: GENERIC_READ|KEY_SET_VALUE becomes KEY_READ|KEY_SET_VALUE. The generic bit itself
    // is cleared.
    return access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
}

// This relies on the predefined handles forming one contiguous range. ViewOf uses it to reject
// predefined keys it has no case for, and CloseKey uses it to treat closing them as a no-op.
bool IsPredefined(HKEY key)
{
    return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA;
}

const TRegValue* FindValue(const TRegKey* key, const QString& name)
{
    return key && !key->Has(kfDeleted) ? key->Value(name) : nullptr;
}

/// Entry `index` of the merged list (subkeys or values) of a classes view, from its handle's cache, which
/// `merge` fills again when the tree changed since (generation `now`); null past its end.
template <class T, class Merge>
T CachedEntry(std::mutex& lock, std::vector<T>& list, std::uint64_t& generation, std::uint64_t now, DWORD index,
              Merge&& merge)
{
    // Readers hold only a shared lock on the tree, so two threads may enumerate the same handle at
    // once; this lock keeps them from refilling the cache together.
    std::lock_guard guard(lock);
    // The list is rebuilt only when the store's generation has moved since the last fill. Repeated
    // index calls on an unchanged tree therefore merge once.
    if (generation != now) {
        merge(&list);
        generation = now;
    }
    // T must be a pointer type. Example: with three entries, index 3 returns null, which the
    // callers turn into ERROR_NO_MORE_ITEMS.
    return index < list.size() ? list[index] : nullptr;
}

void CopyName(const QString& name, char16_t* out)
{
    // The name is copied as UTF-16 units, two bytes each, followed by a terminator. The caller
    // must have room for size()+1 units, which EnumKey and EnumValue check beforehand.
    std::memcpy(out, name.constData(), size_t(name.size()) * 2);
    out[name.size()] = 0;
}

} // namespace

LONG TRegistryStore::ViewOf(HKEY key, TView* view)
{
    *view = TView{};
    // Predefined handles are answered from the tree itself; any other value is looked up in the
    // handle table below.
    switch (key) {
    case HKEY_LOCAL_MACHINE:
    case HKEY_CURRENT_USER: {
        THive* hive = key == HKEY_LOCAL_MACHINE ? m_machine : m_user;
        if (hive->failed)
            return ERROR_BADDB;
        view->key = hive->root.get();
        view->access = Allowed(view->key);
        return ERROR_SUCCESS;
    }
    case HKEY_USERS:
        view->key = m_users;
        // The HKEY_USERS node grants only read access, whatever the hives under it would allow.
        view->access = kReadAccess;
        return ERROR_SUCCESS;
    case HKEY_CLASSES_ROOT:
        if (m_machine->failed && m_user->failed)
            return ERROR_BADDB;
        // The classes view pairs the per-user and machine classes keys. Its access comes from the
        // primary side, and it uses a shared cache handle so that enumeration of HKEY_CLASSES_ROOT
        // has somewhere to keep its merged lists.
        view->classes = true;
        view->user = ClassesRoot(true);
        view->machine = ClassesRoot(false);
        view->access = Allowed(view->Primary());
        view->handle = m_classesRootCache.get();
        // With neither side present, a failed machine hive is reported as ERROR_BADDB; otherwise
        // the key simply does not exist.
        if (!view->Primary())
            return m_machine->failed ? ERROR_BADDB : ERROR_FILE_NOT_FOUND;
        return ERROR_SUCCESS;
    case HKEY_CURRENT_CONFIG: {
        if (m_machine->failed)
            return ERROR_BADDB;
        static const QString kNames[] = {QStringLiteral("System"), QStringLiteral("CurrentControlSet"),
                                         QStringLiteral("Hardware Profiles"), QStringLiteral("Current")};
        // These views point into the static kNames array, which is initialised first and lives as
        // long. openLink is false, so a link at any step of this path is followed.
        static const std::vector<QStringView> kPath(std::begin(kNames), std::end(kNames));
        TRegKey* node = nullptr;
        size_t consumed = 0;
        // The path is walked again on every call, so HKEY_CURRENT_CONFIG follows changes to the
        // keys along it.
        const LONG st = Walk(m_machine->root.get(), kPath, 0, false, 0, &node, &consumed);
        if (st != ERROR_SUCCESS)
            return st;
        view->key = node;
        view->access = Allowed(node);
        return ERROR_SUCCESS;
    }
    default:
        break;
    }
    if (IsPredefined(key))
        return ERROR_INVALID_HANDLE;
    THandleShard* shard = ShardOf(key);
    if (!shard)
        return ERROR_INVALID_HANDLE;
    // The slot is read under its shard's lock, and its view is copied out so the caller works on
    // that copy after the lock is released.
    std::lock_guard guard(shard->lock);
    THandle* h = Slot(key);
    if (!h)
        return ERROR_INVALID_HANDLE;
    *view = h->view;
    view->handle = h;
    return ERROR_SUCCESS;
}

LONG TRegistryStore::Walk(TRegKey* start, const std::vector<QStringView>& parts, size_t from, bool openLink,
                          int linkDepth, TRegKey** out, size_t* consumed)
{
    TRegKey* k = start;
    for (size_t i = from; i < parts.size(); ++i) {
        // The deleted check runs on each key before the walk descends from it. A deleted final key
        // is therefore not caught here; OpenPath and the callers check it.
        if (k->Has(kfDeleted)) {
            *out = nullptr;
            *consumed = i;
            return ERROR_KEY_DELETED;
        }
        const QStringView part = parts[i];
        TRegKey* next = k->Lookup(part.utf16(), part.size());
        // On a missing element, *out is the deepest key that exists and *consumed is the index of
        // the first missing part. CreateKey builds new keys from exactly these. Example: for parts
        // A, B, C where only A exists, *out is A and *consumed is 1.
        if (!next) {
            *out = k;
            *consumed = i;
            return ERROR_FILE_NOT_FOUND;
        }
        const bool last = i + 1 == parts.size();
        // A mount is always crossed. A link is followed except when it is the last part and the
        // caller asked to open the link itself, as DeleteKey does.
        if (next->Has(kfMount) || (next->Has(kfLink) && !(last && openLink))) {
            LONG st = ERROR_SUCCESS;
            next = Follow(next, linkDepth, &st);
            if (!next) {
                *out = nullptr;
                *consumed = i;
                return st;
            }
        }
        // Any key that belongs to a hive whose load failed stops the walk, including a key reached
        // through a mount or link.
        if (next->hive && next->hive->failed) {
            *out = nullptr;
            *consumed = i;
            return ERROR_BADDB;
        }
        k = next;
    }
    *out = k;
    *consumed = parts.size();
    return ERROR_SUCCESS;
}

TRegKey* TRegistryStore::Follow(TRegKey* key, int linkDepth, LONG* status)
{
    // linkDepth counts the links and mounts already crossed in this resolution; every step adds
    // one.
    if (linkDepth >= kMaxLinkDepth) {
        *status = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    TRegKey* out = nullptr;
    if (key->Has(kfMount)) {
        size_t consumed = 0;
        // The stored mount path is converted to views so it can be walked like a caller's path.
        const std::vector<QStringView> path(key->mount->path.begin(), key->mount->path.end());
        const LONG st = Walk(key->mount->root, path, 0, false, linkDepth + 1, &out, &consumed);
        *status = st;
        return st == ERROR_SUCCESS ? out : nullptr;
    }
    *status = ResolveLink(key, linkDepth + 1, &out);
    return *status == ERROR_SUCCESS ? out : nullptr;
}

LONG TRegistryStore::ResolveLink(TRegKey* link, int linkDepth, TRegKey** out)
{
    *out = nullptr;
    const TRegValue* v = link->Value(QStringLiteral("SymbolicLinkValue"));
    // Fewer than two bytes cannot hold even one UTF-16 unit, so such data is treated as no link.
    if (!v || v->type != REG_LINK || v->data.size() < 2)
        return ERROR_FILE_NOT_FOUND;
    // The data is read as UTF-16, and an odd last byte is dropped by the division. Trailing NULs
    // are then chopped, so a stored terminator does not become part of the last name.
    QString target(reinterpret_cast<const QChar*>(v->data.constData()), v->data.size() / 2);
    while (target.endsWith(QChar(0)))
        target.chop(1);
    if (!target.startsWith(QLatin1Char('\\')))
        return ERROR_FILE_NOT_FOUND;
    std::vector<QStringView> parts;
    // Only absolute targets whose first element matches REGISTRY under SameName are accepted.
    // Example: "\REGISTRY\A\B" splits into REGISTRY, A, B, and the walk below starts at index 1,
    // taking A then B from m_registry.
    if (SplitPath(target, &parts) != ERROR_SUCCESS || parts.empty() ||
        !SameName(parts.front().utf16(), parts.front().size(), u"REGISTRY", 8))
        return ERROR_FILE_NOT_FOUND;
    size_t consumed = 0;
    TRegKey* node = nullptr;
    const LONG st = Walk(m_registry.get(), parts, 1, false, linkDepth, &node, &consumed);
    if (st != ERROR_SUCCESS)
        return st == ERROR_BADDB ? st : ERROR_FILE_NOT_FOUND;
    *out = node;
    return ERROR_SUCCESS;
}

LONG TRegistryStore::OpenPath(const TView& base, const std::vector<QStringView>& parts, bool openLink, TView* out)
{
    *out = base;
    // The result never carries the base handle's cache, since it names a different key.
    out->handle = nullptr;
    if (parts.empty()) {
        // With no parts the base key itself is the result. A classes view counts as deleted only
        // when both sides are absent or deleted.
        if (base.classes ? (!base.user || base.user->Has(kfDeleted)) && (!base.machine || base.machine->Has(kfDeleted))
                         : base.key->Has(kfDeleted))
            return ERROR_KEY_DELETED;
        return ERROR_SUCCESS;
    }
    if (!base.classes) {
        TRegKey* node = nullptr;
        size_t consumed = 0;
        const LONG st = Walk(base.key, parts, 0, openLink, 0, &node, &consumed);
        if (st != ERROR_SUCCESS)
            return st;
        out->key = node;
        return ERROR_SUCCESS;
    }
    LONG firstError = ERROR_FILE_NOT_FOUND;
    // Each side is walked on its own, and a side where the path does not exist is simply left
    // null. Errors other than "not found" are remembered; the machine side runs second, so its
    // error wins if both sides fail that way.
    auto side = [&](TRegKey* from) -> TRegKey* {
        if (!from)
            return nullptr;
        TRegKey* node = nullptr;
        size_t consumed = 0;
        const LONG st = Walk(from, parts, 0, openLink, 0, &node, &consumed);
        if (st != ERROR_SUCCESS) {
            if (st != ERROR_FILE_NOT_FOUND)
                firstError = st;
            return nullptr;
        }
        return node;
    };
    out->user = side(base.user);
    out->machine = side(base.machine);
    // The remembered error is returned only when neither side has the key. One live side is enough
    // for success.
    if (!out->user && !out->machine)
        return firstError;
    return ERROR_SUCCESS;
}

void TRegistryStore::MergedChildren(const TView& view, std::vector<TRegKey*>* out)
{
    out->clear();
    const TChildList none;
    // A missing or deleted side contributes an empty list.
    const auto& u = view.user && !view.user->Has(kfDeleted) ? view.user->children : none;
    const auto& m = view.machine && !view.machine->Has(kfDeleted) ? view.machine->children : none;
    out->reserve(u.size() + m.size());
    size_t i = 0;
    size_t j = 0;
    // This merges two lists in a single pass and expects both to be ordered as CompareNames
    // orders. Example: user [a, c] and machine [b, c] give a, b, c, with c taken from the user
    // side.
    while (i < u.size() || j < m.size()) {
        if (j >= m.size()) {
            out->push_back(u[i++]);
        } else if (i >= u.size()) {
            out->push_back(m[j++]);
        } else {
            const int c = CompareNames(u[i]->name, m[j]->name);
            if (c <= 0) {
                out->push_back(u[i++]);
                if (c == 0)
                    ++j; // the per-user key hides the machine one
            } else {
                out->push_back(m[j++]);
            }
        }
    }
}

void TRegistryStore::MergedValues(const TView& view, std::vector<const TRegValue*>* out)
{
    out->clear();
    // User values come first in their own order, followed by each machine value whose name the
    // user side lacks. The merged list is therefore not ordered by name as a whole.
    if (view.user && !view.user->Has(kfDeleted))
        for (const TRegValue& v : view.user->values)
            out->push_back(&v);
    if (view.machine && !view.machine->Has(kfDeleted))
        for (const TRegValue& v : view.machine->values)
            if (!FindValue(view.user, v.name))
                out->push_back(&v);
}

LONG TRegistryStore::OpenKey(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = 0;
    EnsureLoaded();
    // Opening is the most frequent call of a walk: the list of path elements is kept per thread
    // (OpenPath calls nothing that opens again).
    thread_local std::vector<QStringView> parts;
    if (const LONG st = SplitPath(subKey, &parts); st != ERROR_SUCCESS)
        return st;
    // A shared lock is enough because opening changes nothing in the tree. The new handle's slot
    // is guarded by its shard.
    std::shared_lock lock(m_tree);
    TView base;
    if (const LONG st = ViewOf(key, &base); st != ERROR_SUCCESS)
        return st;
    TView view;
    if (const LONG st = OpenPath(base, parts, (options & REG_OPTION_OPEN_LINK) != 0, &view); st != ERROR_SUCCESS)
        return st;
    TRegKey* primary = view.Primary();
    if (SecurityOf(primary) == int(TKeySecurity::ksUnopenable))
        return ERROR_ACCESS_DENIED;
    REGSAM want = MapAccess(access);
    // Reading is never refused once a key can be opened; only a wish to write needs the full rules.
    if ((want & ~kReadAccess) != 0) {
        const REGSAM allowed = Allowed(primary);
        if (want & kMaximumAllowed)
            want = (want & ~kMaximumAllowed) | allowed;
        if (want & ~allowed)
            return ERROR_ACCESS_DENIED;
    }
    *result = NewHandle(view, want & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
    return ERROR_SUCCESS;
}

LONG TRegistryStore::CreateKey(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result,
                               DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = 0;
    EnsureLoaded();
    std::vector<QStringView> parts;
    if (const LONG st = SplitPath(subKey, &parts); st != ERROR_SUCCESS)
        return st;
    // The tree is locked exclusively for the whole call, so the check for an existing key and the
    // creation below cannot interleave with another change.
    std::unique_lock lock(m_tree);
    TView base;
    if (const LONG st = ViewOf(key, &base); st != ERROR_SUCCESS)
        return st;

    // Unlike OpenKey, this always checks the full request against Allowed, even when only read
    // access is asked for.
    auto finish = [&](const TView& view, DWORD how) -> LONG {
        TRegKey* primary = view.Primary();
        if (SecurityOf(primary) == int(TKeySecurity::ksUnopenable))
            return ERROR_ACCESS_DENIED;
        const REGSAM allowed = Allowed(primary);
        REGSAM want = MapAccess(access);
        if (want & kMaximumAllowed)
            want = (want & ~kMaximumAllowed) | allowed;
        if (want & ~allowed)
            return ERROR_ACCESS_DENIED;
        *result = NewHandle(view, want & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
        if (disposition)
            *disposition = how;
        return ERROR_SUCCESS;
    };

    TView existing;
    const LONG st = OpenPath(base, parts, false, &existing);
    // Disposition 2 reports an existing key that was opened, and 1 reports a key that was created,
    // matching the Win32 REG_OPENED_EXISTING_KEY and REG_CREATED_NEW_KEY values.
    if (st == ERROR_SUCCESS)
        return finish(existing, 2);
    if (st != ERROR_FILE_NOT_FOUND)
        return st;

    // Create below the deepest key that exists; in the classes view below the per-user key when the
    // handle has one, else below the machine one.
    TRegKey* from = base.classes ? (base.user ? base.user : base.machine) : base.key;
    if (!from)
        return ERROR_FILE_NOT_FOUND;
    TRegKey* parent = nullptr;
    size_t consumed = 0;
    const LONG walk = Walk(from, parts, 0, false, 0, &parent, &consumed);
    // Only a "not found" result that still names an existing parent lets creation proceed; any
    // other error is passed on.
    if (walk != ERROR_FILE_NOT_FOUND || !parent)
        return walk == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : walk;
    if (parent->Has(kfDeleted))
        return ERROR_KEY_DELETED;
    if (parent->Has(kfVirtual) || !parent->hive)
        return ERROR_ACCESS_DENIED;
    if (parent->hive->failed)
        return ERROR_BADDB;
    // consumed == 0 means the new keys go directly below the handle's own key, so the handle
    // itself must hold KEY_CREATE_SUB_KEY. Deeper parents are checked only by Allowed.
    if (consumed == 0 && !(base.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    if (!(Allowed(parent) & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
    // A persistent key cannot sit under a volatile one, because it would have no parent once the
    // volatile tree is gone.
    if (parent->Has(kfVolatile) && !makeVolatile)
        return kErrorChildMustBeVolatile;
    // Example: a parent at depth 510 with three parts still to create would reach 513, which
    // exceeds 512 and is refused before any key is added.
    if (parent->Depth() + int(parts.size() - consumed) > kMaxDepth)
        return ERROR_INVALID_PARAMETER;

    TRegKey* node = parent;
    for (size_t i = consumed; i < parts.size(); ++i) {
        // Each missing element is created in turn, and each new key is the parent of the next.
        // Touching both the child and its parent updates their write times.
        TRegKey* child = node->AddChild(parts[i].toString());
        if (makeVolatile)
            child->flags |= kfVolatile;
        Touch(child);
        Touch(node);
        // The journal entry is recorded per created key, so replaying it rebuilds every
        // intermediate key. Record ignores volatile keys.
        Record(child, TJournalOp::TKind::jkCreateKey);
        node = child;
    }
    TView created;
    // Access starts at zero because finish computes the new handle's rights from scratch.
    created.access = 0;
    if (base.classes) {
        created.classes = true;
        TRegKey* other = from == base.user ? base.machine : base.user;
        TRegKey* otherNode = nullptr;
        size_t otherConsumed = 0;
        // The other side is paired with the new key only if the same path already exists there.
        // Otherwise it stays null.
        if (other && Walk(other, parts, 0, false, 0, &otherNode, &otherConsumed) != ERROR_SUCCESS)
            otherNode = nullptr;
        created.user = from == base.user ? node : otherNode;
        created.machine = from == base.user ? otherNode : node;
    } else {
        created.key = node;
    }
    return finish(created, 1);
}

LONG TRegistryStore::CloseKey(HKEY key)
{
    // Predefined handles are never allocated, so closing them succeeds without doing anything.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    THandleShard* shard = ShardOf(key);
    if (!shard)
        return ERROR_INVALID_HANDLE;
    TView view;
    {
        std::lock_guard guard(shard->lock);
        THandle* h = Slot(key);
        if (!h)
            return ERROR_INVALID_HANDLE;
        view = h->view;
        // The slot is emptied and its index put back on the shard's free list while the shard lock
        // is held, so no other thread can see it half freed.
        h->used = false;
        h->view = TView{};
        shard->free.push_back(std::uint32_t((key - kFirstHandle) / 4 / kHandleShards));
        --shard->open;
    }
    // The nodes are released after the shard lock is dropped, but still under the shared tree
    // lock.
    ReleaseNode(view.key);
    ReleaseNode(view.user);
    ReleaseNode(view.machine);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, FILETIME* lastWriteTime)
{
    if (!name || !nameLen)
        return ERROR_INVALID_PARAMETER;
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    if (!(view.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;

    const TRegKey* child = nullptr;
    if (view.classes) {
        THandle* h = view.handle;
        child = CachedEntry(h->cacheLock, h->keys, h->keysGeneration, m_generation.load(std::memory_order_relaxed),
                            index, [&](std::vector<TRegKey*>* out) { MergedChildren(view, out); });
        if (!child)
            return ERROR_NO_MORE_ITEMS;
    } else {
        const TRegKey* k = view.key;
        if (k->Has(kfDeleted))
            return ERROR_NO_MORE_ITEMS;
        // The virtual node's list skips mounts whose target cannot be reached at present. Index
        // counts only the entries that are listed, so callers see no gaps.
        if (k->Has(kfVirtual)) {
            // HKEY_USERS lists a mount only while what it shows exists.
            DWORD seen = 0;
            for (TRegKey* c : k->children) {
                if (c->Has(kfMount)) {
                    LONG st = 0;
                    if (!Follow(c, 0, &st))
                        continue;
                }
                if (seen++ == index) {
                    child = c;
                    break;
                }
            }
            if (!child)
                return ERROR_NO_MORE_ITEMS;
        } else {
            if (index >= k->children.size())
                return ERROR_NO_MORE_ITEMS;
            child = k->children[index];
        }
    }
    const auto len = DWORD(child->name.size());
    // The buffer must hold the name plus its terminator. Example: "Run" has length 3, so *nameLen
    // = 3 returns ERROR_MORE_DATA with 3, and 4 is enough.
    if (*nameLen <= len) {
        *nameLen = len;
        return ERROR_MORE_DATA;
    }
    CopyName(child->name, name);
    *nameLen = len;
    if (lastWriteTime)
        *lastWriteTime = FILETIME::FromValue(child->modified);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* type, BYTE* data,
                               DWORD* dataSize)
{
    if (!name || !nameLen || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    if (!(view.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const TRegValue* v = nullptr;
    if (view.classes) {
        THandle* h = view.handle;
        v = CachedEntry(h->cacheLock, h->values, h->valuesGeneration, m_generation.load(std::memory_order_relaxed),
                        index, [&](std::vector<const TRegValue*>* out) { MergedValues(view, out); });
        if (!v)
            return ERROR_NO_MORE_ITEMS;
    } else {
        if (view.key->Has(kfDeleted) || index >= view.key->values.size())
            return ERROR_NO_MORE_ITEMS;
        v = &view.key->values[index];
    }
    const auto len = DWORD(v->name.size());
    const auto size = DWORD(v->data.size());
    // When the name does not fit, the data size is reported as well, so one retry can size both
    // buffers.
    if (*nameLen <= len) {
        *nameLen = len;
        if (dataSize)
            *dataSize = size;
        return ERROR_MORE_DATA;
    }
    CopyName(v->name, name);
    *nameLen = len;
    if (type)
        *type = v->type;
    // At this point the name and type have already been written even though the data does not fit;
    // only the needed size is reported.
    if (data && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    // A null data pointer with a non-null dataSize is a size query. It returns the size and
    // success.
    if (data && size)
        std::memcpy(data, v->data.constData(), size);
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG TRegistryStore::QueryValue(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    if (!(view.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // In the classes view the per-user value hides a machine value of the same name, so the user
    // side is looked up first.
    const TRegValue* v = view.classes ? FindValue(view.user, name) : FindValue(view.key, name);
    if (!v && view.classes)
        v = FindValue(view.machine, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    const auto size = DWORD(v->data.size());
    if (type)
        *type = v->type;
    if (data && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data && size)
        std::memcpy(data, v->data.constData(), size);
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG TRegistryStore::SetValue(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD dataSize)
{
    // Null data is allowed only with a size of zero, which stores an empty value.
    if (name.size() > kMaxValueName || (!data && dataSize))
        return ERROR_INVALID_PARAMETER;
    EnsureLoaded();
    std::unique_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    // Writes always go to the view's primary key, even in the classes view.
    TRegKey* target = view.Primary();
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    if (target->Has(kfDeleted))
        return ERROR_KEY_DELETED;
    // Both the handle's recorded access and the key's current rules must allow setting values.
    if (!(view.access & KEY_SET_VALUE) || !(Allowed(target) & KEY_SET_VALUE) || target->Has(kfVirtual))
        return ERROR_ACCESS_DENIED;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(dataSize));
    const qsizetype at = target->FindValue(name);
    if (at >= 0) {
        TRegValue& v = target->values[size_t(at)];
        // Writing identical data changes nothing: there is no new write time and no journal entry.
        if (v.type == type && v.data == bytes)
            return ERROR_SUCCESS; // nothing changes, so the key keeps its time
        v.type = type;
        v.data = bytes;
    } else {
        // New values are inserted at their ordered position, which keeps FindValue and
        // InsertionPoint consistent.
        target->values.insert(target->values.InsertionPoint(name), TRegValue{name, type, bytes});
    }
    // Touch runs before Record, so the write time reflects the change that is journalled.
    Touch(target);
    Record(target, TJournalOp::TKind::jkSetValue, name, type, bytes);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::DeleteValue(HKEY key, const QString& name)
{
    EnsureLoaded();
    std::unique_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    TRegKey* target = view.Primary();
    // A value that is visible only from the machine side is deleted there, so that the name really
    // disappears from the merged view.
    if (view.classes && view.user && !FindValue(view.user, name) && FindValue(view.machine, name))
        target = view.machine; // the value shown is the machine's
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    if (target->Has(kfDeleted))
        return ERROR_KEY_DELETED;
    if (!(view.access & KEY_SET_VALUE) || !(Allowed(target) & KEY_SET_VALUE) || target->Has(kfVirtual))
        return ERROR_ACCESS_DENIED;
    const qsizetype at = target->FindValue(name);
    if (at < 0)
        return ERROR_FILE_NOT_FOUND;
    target->values.erase(target->values.begin() + at);
    Touch(target);
    Record(target, TJournalOp::TKind::jkDeleteValue, name);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::DeleteKey(HKEY key, const QString& subKey)
{
    EnsureLoaded();
    std::vector<QStringView> parts;
    if (const LONG st = SplitPath(subKey, &parts); st != ERROR_SUCCESS)
        return st;
    std::unique_lock lock(m_tree);
    TView base;
    if (const LONG st = ViewOf(key, &base); st != ERROR_SUCCESS)
        return st;
    TView view;
    // The last element is opened as a link and not followed, so deleting a link removes the link
    // key itself.
    if (const LONG st = OpenPath(base, parts, true, &view); st != ERROR_SUCCESS)
        return st;
    TRegKey* target = view.Primary();
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    if (target->Has(kfDeleted))
        return ERROR_KEY_DELETED;
    // Deleting the handle's own key requires DELETE_ACCESS on the handle, in addition to Allowed
    // on the key.
    if (parts.empty() && !(base.access & DELETE_ACCESS))
        return ERROR_ACCESS_DENIED;
    // Roots of hives and our own nodes above them cannot go.
    if (target->Has(kfVirtual) || !target->hive || target == target->hive->root.get())
        return ERROR_ACCESS_DENIED;
    if (SecurityOf(target) == int(TKeySecurity::ksUnopenable) || !(Allowed(target) & DELETE_ACCESS))
        return ERROR_ACCESS_DENIED;
    // Only a key without subkeys can be deleted.
    if (!target->children.empty())
        return ERROR_ACCESS_DENIED;
    // The journal entry is built before removal, while the key's parent chain still yields its
    // path.
    Record(target, TJournalOp::TKind::jkDeleteKey);
    RemoveKey(target);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::QueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                                  DWORD* maxValueLen, FILETIME* lastWriteTime)
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    // Like the Win32 call, this needs only KEY_QUERY_VALUE, not KEY_ENUMERATE_SUB_KEYS.
    if (!(view.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    DWORD nKeys = 0, maxKey = 0, nValues = 0, maxName = 0, maxData = 0;
    std::uint64_t time = 0;
    auto countKeys = [&](const auto& list) {
        for (const TRegKey* c : list) {
            // Mounts that cannot be followed are left out of the counts, matching what EnumKey
            // lists.
            if (c->Has(kfMount)) {
                LONG st = 0;
                if (!Follow(const_cast<TRegKey*>(c), 0, &st))
                    continue;
            }
            ++nKeys;
            maxKey = std::max(maxKey, DWORD(c->name.size()));
        }
    };
    auto countValue = [&](const TRegValue& v) {
        ++nValues;
        maxName = std::max(maxName, DWORD(v.name.size()));
        maxData = std::max(maxData, DWORD(v.data.size()));
    };
    if (view.classes) {
        std::vector<TRegKey*> keys;
        std::vector<const TRegValue*> vals;
        MergedChildren(view, &keys);
        MergedValues(view, &vals);
        countKeys(keys);
        for (const TRegValue* v : vals)
            countValue(*v);
        // The classes view reports the write time of the primary side only.
        time = view.Primary()->modified;
    } else if (!view.key->Has(kfDeleted)) {
        countKeys(view.key->children);
        for (const TRegValue& v : view.key->values)
            countValue(v);
        time = view.key->modified;
    }
    if (subKeys)
        *subKeys = nKeys;
    if (maxSubKeyLen)
        *maxSubKeyLen = maxKey;
    if (values)
        *values = nValues;
    if (maxValueNameLen)
        *maxValueNameLen = maxName;
    if (maxValueLen)
        *maxValueLen = maxData;
    if (lastWriteTime)
        *lastWriteTime = FILETIME::FromValue(time);
    return ERROR_SUCCESS;
}

LONG TRegistryStore::FlushKey(HKEY key)
{
    EnsureLoaded();
    // The save lock keeps flushes apart. Other processes' writes are merged in first, before the
    // tree lock is taken.
    std::lock_guard save(m_saveLock);
    (void)RefreshHives(nullptr);
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    std::vector<THive*> hives;
    // For the HKEY_USERS node, which has no hive of its own, every hive except the machine one is
    // flushed.
    for (TRegKey* k : {view.key, view.user, view.machine}) {
        if (k && k->hive)
            hives.push_back(k->hive);
        else if (k == m_users)
            for (auto& h : m_hives)
                if (h.get() != m_machine)
                    hives.push_back(h.get());
    }
    // The hives of the key change together: all of them reach the disk or none.
    std::vector<THive*> changed;
    for (THive* hive : hives)
        if (hive->dirty && !hive->failed && std::find(changed.begin(), changed.end(), hive) == changed.end())
            changed.push_back(hive);
    QString why;
    const bool ok = changed.empty() || SaveHives(changed, &why);
    // The tree lock is released before ApplyBecameReadOnly; the save lock is still held.
    lock.unlock();
    ApplyBecameReadOnly();
    return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG TRegistryStore::ReadTree(HKEY key, TSnapKey& out, TRegTreeRead& how)
{
    // A picture of a tree (a snapshot, a comparison) shows what is on disk now.
    (void)Refresh();
    std::shared_lock lock(m_tree);
    TView view;
    if (const LONG st = ViewOf(key, &view); st != ERROR_SUCCESS)
        return st;
    // A merged classes view is not copied; the special status tells the caller so.
    if (view.classes)
        return kTreeReadMerged;
    if (!(view.access & KEY_QUERY_VALUE) || !(view.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (view.key->Has(kfDeleted))
        return ERROR_KEY_DELETED;
    TSnapInterner intern;
    return CopyTree(view.key, out, 0, how, intern);
}

LONG TRegistryStore::CopyTree(const TRegKey* key, TSnapKey& out, int level, TRegTreeRead& how, TSnapInterner& intern)
{
    // What a read through handles would see of this key: its values, then each subkey it lists that
    // can be opened (a mount where its hive is, a link as it is stored).
    if (how.stop && how.stop->load(std::memory_order_relaxed))
        return kTreeReadStopped;
    // The counters are atomic so that a caller on another thread can watch progress. Steps count
    // only keys at or above stepDepth.
    how.keys.fetch_add(1, std::memory_order_relaxed);
    if (level <= how.stepDepth)
        how.steps.fetch_add(1, std::memory_order_relaxed);
    out.Values.reserve(key->values.size());
    for (const TRegValue& v : key->values) {
        TSnapValue& copy = out.Values.emplace_back();
        copy.Name = intern.Name(v.name.constData(), v.name.size());
        copy.Type = v.type;
        copy.Data = intern.Data(v.data.constData(), v.data.size());
    }
    // Example: maxDepth 0 copies the starting key's values and none of its subkeys.
    if (level >= how.maxDepth)
        return ERROR_SUCCESS;
    out.SubKeys.reserve(key->children.size());
    for (TRegKey* child : key->children) {
        TRegKey* node = child;
        if (child->Has(kfMount)) {
            LONG st = ERROR_SUCCESS;
            node = Follow(child, 0, &st);
            // A mount whose target cannot be reached is skipped without error, as EnumKey skips
            // it.
            if (!node)
                continue; // listed only while what it shows exists
        }
        LONG st = ERROR_SUCCESS;
        if (node->hive && node->hive->failed)
            st = ERROR_BADDB;
        else if (SecurityOf(node) == int(TKeySecurity::ksUnopenable)) {
            // Keys that can never be opened are left out and counted, so the caller knows the copy
            // is incomplete.
            ++how.skipped;
            continue;
        }
        if (st == ERROR_SUCCESS) {
            TSnapKey& sub = out.SubKeys.emplace_back();
            // The copy keeps the listed name, so a mount shows under its own name with its
            // target's contents.
            sub.Name = intern.Name(child->name.constData(), child->name.size());
            st = CopyTree(node, sub, level + 1, how, intern);
        }
        if (st != ERROR_SUCCESS) {
            // The failing path is built as the recursion unwinds, each level prepending its own
            // name. Example: a failure inside A\B sets "B" in the inner call, then "A\B" in the
            // outer one.
            how.failedAt = how.failedAt.isEmpty() ? child->name : child->name + QLatin1Char('\\') + how.failedAt;
            return st;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace cvn
