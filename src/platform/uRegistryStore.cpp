#include "platform/uRegistryStore.h"

#include "platform/uFdFiles.h"
#include "platform/uHiveFile.h"
#include "platform/uKeySecurity.h"
#include "platform/uRegTree.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cvn {

using namespace reg;
using namespace regstore;

namespace {

/// A user's classes key below HKEY_USERS (`users`), "<sid>_Classes": a mount of the Software\Classes of
/// the hive whose root is `userRoot`, owned by HKEY_USERS once inserted there.
TRegKey* NewClassesMount(TRegKey* users, const QString& name, TRegKey* userRoot)
{
    auto* classes = new TRegKey;
    classes->name = name;
    classes->flags = kfMount | kfVirtual;
    classes->parent = users;
    classes->modified = users->modified;
    classes->mount = std::make_unique<TMountTarget>();
    classes->mount->root = userRoot;
    classes->mount->path = {QStringLiteral("Software"), QStringLiteral("Classes")};
    return classes;
}

} // namespace

TRegistryStore::TFolderLock::TFolderLock(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    Take(fd);
}

TRegistryStore::TFolderLock::TFolderLock(int folderFd)
{
    Take(folderFd < 0 ? -1 : ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void TRegistryStore::TFolderLock::Take(int fd)
{
    // A lock of its own open file: two stores of one process exclude each other as two processes do.
    if (fd < 0) {
        m_error = ErrnoText(errno);
        return;
    }
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_since = RealTimeNs();
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = ErrnoText(errno);
            break;
        }
        if (waited >= 30000) {
            m_error = QStringLiteral("another process kept writing it for 30 s");
            break;
        }
        ::usleep(5000);
    }
    ::close(fd);
}

TRegistryStore::TFolderLock::~TFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
}

QByteArray TRegistryStore::FileStamp(const THive& hive)
{
    // Size, change time and inode of the name itself (a link put in its place is another file): a
    // rewrite by anyone changes at least one of them. Empty when missing.
    struct stat st
    {
    };
    if (hive.folderFd < 0 ||
        ::fstatat(hive.folderFd, QFile::encodeName(hive.fileName).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return StampOf(st);
}

void TRegistryStore::SetSaveFaultHook(TSaveFaultHook hook)
{
    std::lock_guard guard(HookLock());
    Hook() = std::move(hook);
}

TRegistryStore::TRegistryStore(const QString& machineFolder) : m_folder(machineFolder) {}

TRegistryStore::~TRegistryStore()
{
    // Deleted keys still held by handles may live in a hive's arena: they go before the hives.
    for (THandleShard& shard : m_handleShards) {
        shard.slots.clear();
        shard.free.clear();
    }
    for (TRegKey* k : m_orphans)
        delete k;
    m_orphans.clear();
    // Virtual nodes list hive roots they do not own: take those out before anything is freed.
    for (auto& hive : m_hives) {
        if (hive->root && hive->root->parent)
            hive->root->parent->DetachChild(hive->root.get());
    }
    if (m_registry && m_users) {
        m_registry->DetachChild(m_users);
        delete m_users;
        m_users = nullptr;
    }
    m_registry.reset();
    m_hives.clear();
    for (const int fd : m_openFolders)
        ::close(fd);
}

void TRegistryStore::Load()
{
    EnsureLoaded();
}

void TRegistryStore::EnsureLoaded()
{
    if (m_loaded.load(std::memory_order_acquire))
        return;
    std::call_once(m_loadOnce, [this] {
        std::unique_lock lock(m_tree);
        DoLoad();
        m_loaded.store(true, std::memory_order_release);
    });
}

QString TRegistryStore::LoadError()
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    return m_loadError;
}

bool TRegistryStore::MachineHiveLoaded()
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    return m_machine && m_machine->existed && !m_machine->failed;
}

QString TRegistryStore::ReadOnlyReason()
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    return m_readOnlyReason;
}

QString TRegistryStore::UserSid()
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    return m_sid;
}

std::size_t TRegistryStore::OpenHandleCount()
{
    std::size_t open = 0;
    for (THandleShard& shard : m_handleShards) {
        std::lock_guard guard(shard.lock);
        open += shard.open;
    }
    return open;
}

void TRegistryStore::LoadHive(THive& hive)
{
    const QString fileName = QFileInfo(hive.filePath).fileName();
    TFileText text;
    QString why;
    bool missing = false;
    if (!ReadHiveText(hive.folderFd, hive.fileName, text, &hive.onDisk, &hive.digest, &why, &missing)) {
        hive.existed = !missing;
        if (missing) {
            hive.onDisk.clear();
            hive.root->modified = NowFileTime();
            hive.root->seconds = UnixFromFileTime(hive.root->modified);
            return;
        }
        hive.failed = true;
        hive.error = QStringLiteral("%1: %2").arg(fileName, why);
        return;
    }
    hive.existed = true;
    THiveError err;
    if (!ParseHive(text.Data(), text.Size(), hive, &err)) {
        // Never half a hive: what parsed is dropped and the file is left alone for good.
        hive.failed = true;
        hive.error = QStringLiteral("%1:%2: %3").arg(fileName).arg(err.line).arg(err.message);
        const QString name = hive.root->name;
        TRegKey* parent = hive.root->parent;
        hive.root = std::make_unique<TRegKey>();
        hive.root->name = name;
        hive.root->parent = parent;
        hive.root->hive = &hive;
        hive.root->modified = NowFileTime();
        hive.preamble.clear();
        hive.arena = std::make_unique<TArena>(); // the half-read tree is gone, so is its memory
        return;
    }
    // A line the tree cannot give back as it stands would change on the next save: such a hive is
    // only read, so that its bytes never change behind the user's back.
    if (hive.inexactLine > 0)
        hive.inexact = QStringLiteral("%1:%2: %3, and saving would change it")
                           .arg(fileName)
                           .arg(hive.inexactLine)
                           .arg(hive.inexactWhy);
}

void TRegistryStore::LoadHives(const std::vector<THive*>& hives)
{
    if (hives.empty())
        return;
    // Reading and parsing a hive touches nothing but the hive itself, so a machine's files load side
    // by side and the biggest one sets the pace.
    std::vector<std::exception_ptr> failures(hives.size());
    auto load = [this, &hives, &failures](std::size_t i) {
        try {
            LoadHive(*hives[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(hives.size() - 1);
    for (std::size_t i = 1; i < hives.size(); ++i) {
        try {
            threads.emplace_back(load, i);
        } catch (const std::system_error&) {
            load(i); // no thread to be had: this one reads it
        }
    }
    load(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void TRegistryStore::DoLoad()
{
    m_registry = std::make_unique<TRegKey>();
    m_registry->name = QStringLiteral("REGISTRY");
    m_registry->flags = kfVirtual;
    m_registry->modified = NowFileTime();

    auto makeHive = [this](const QString& file, const QString& rootName, bool adminOnly) {
        auto hive = std::make_unique<THive>();
        hive->filePath = m_folder + QLatin1Char('/') + file;
        hive->adminOnly = adminOnly;
        hive->root = std::make_unique<TRegKey>();
        hive->root->name = rootName;
        hive->root->hive = hive.get();
        THive* raw = hive.get();
        m_hives.push_back(std::move(hive));
        return raw;
    };
    m_machine = makeHive(QStringLiteral("system.reg"), QStringLiteral("Machine"), true);
    m_machine->displayRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
    m_machine->relativeTo = QStringLiteral("REGISTRY\\Machine");
    m_userDefault = makeHive(QStringLiteral("userdef.reg"), QStringLiteral(".DEFAULT"), true);
    m_userDefault->displayRoot = QStringLiteral("HKEY_USERS\\.DEFAULT");
    m_userDefault->relativeTo = QStringLiteral("REGISTRY\\User\\.Default");
    m_user = makeHive(QStringLiteral("user.reg"), QString(), false);

    // The machine folder and the folders of the hive files are found once: every later step works in
    // them, whatever links are put in their places meanwhile.
    const QString real = QFileInfo(m_folder).canonicalFilePath();
    m_folderFd = real.isEmpty() ? -1 : ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd >= 0)
        m_openFolders.push_back(m_folderFd);
    for (auto& hive : m_hives)
        ResolveHive(*hive);
    {
        // Read under the writers' locks: a save of another process is seen whole or not at all, and one
        // that was killed between its renames is completed first.
        std::vector<int> fds{m_folderFd};
        for (auto& hive : m_hives)
            fds.push_back(hive->folderFd);
        QString lockError;
        const TFolderLocks locks = LockFolders(fds, &lockError);
        if (!locks.empty())
            RepairRenames();
        std::vector<THive*> hives;
        for (auto& hive : m_hives)
            hives.push_back(hive.get());
        LoadHives(hives);
    }

    // The user's sid is the last part of the path user.reg is relative to.
    m_sid = QStringLiteral("S-1-5-21-0-0-0-1000");
    const QString rel = m_user->relativeTo;
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('\\'));
    const QString last = rel.mid(slash + 1);
    if (last.startsWith(QLatin1String("S-"), Qt::CaseInsensitive))
        m_sid = last;
    m_user->root->name = m_sid;
    m_user->displayRoot = QStringLiteral("HKEY_USERS\\") + m_sid;
    if (m_user->relativeTo.isEmpty())
        m_user->relativeTo = QStringLiteral("REGISTRY\\User\\") + m_sid;

    m_users = new TRegKey;
    m_users->name = QStringLiteral("User");
    m_users->flags = kfVirtual;
    m_users->parent = m_registry.get();
    m_users->modified = m_registry->modified;

    TRegKey* classes = NewClassesMount(m_users, m_sid + QStringLiteral("_Classes"), m_user->root.get());

    m_machine->root->parent = m_registry.get();
    m_registry->children = {m_machine->root.get(), m_users};
    m_userDefault->root->parent = m_users;
    m_user->root->parent = m_users;
    m_users->children = {m_userDefault->root.get(), m_user->root.get(), classes};
    for (TRegKey* k : {m_registry.get(), m_users})
        std::sort(k->children.begin(), k->children.end(),
                  [](const TRegKey* a, const TRegKey* b) { return CompareNames(a->name, b->name) < 0; });

    m_classesRootCache = std::make_unique<THandle>();

    (void)ReadKeySecurity(m_folder + QLatin1Char('/') + KeySecurityFileName(), &m_securityRules, &m_securityError);
    ApplyKeySecurity(m_securityRules); // the good lines of a file with a bad one still hold
    m_loadError = LoadErrors();
    m_serverReason = WineServerReason(m_folder);
    m_readOnlyReason = ReadOnlyReasons();
}

QString TRegistryStore::MissingMachineHive() const
{
    return QStringLiteral("%1: the file is missing; it holds HKEY_LOCAL_MACHINE, without which entries that refer "
                          "to the machine's keys would look invalid")
        .arg(QFileInfo(m_machine->filePath).fileName());
}

QString TRegistryStore::LoadErrors() const
{
    QStringList errors;
    for (const auto& hive : m_hives)
        if (hive->failed)
            errors << hive->error;
    // Without the machine's hive, what the other hives refer to there looks invalid.
    if (m_machine && !m_machine->existed && !m_machine->failed)
        errors << MissingMachineHive();
    if (!m_securityError.isEmpty())
        errors << m_securityError;
    return errors.join(QLatin1Char('\n'));
}

void TRegistryStore::ApplyKeySecurity(const std::vector<TKeySecurityRule>& rules)
{
    m_rules.clear();
    auto add = [this](THive* hive, const QStringList& prefix, const QStringList& rest, TKeySecurity level) {
        if (!hive)
            return;
        // Resolve as much of the path as exists, through links, so the rule names the key itself.
        QStringList parts = prefix + rest;
        TRegKey* node = hive->root.get();
        qsizetype i = 0;
        for (; i < parts.size(); ++i) {
            TRegKey* c = node->Child(parts[i]);
            if (!c)
                break;
            LONG st = 0;
            if (c->Has(kfLink) || c->Has(kfMount))
                c = Follow(c, 0, &st);
            if (!c || !c->hive)
                break;
            node = c;
        }
        QString path = FullPath(node);
        for (qsizetype j = i; j < parts.size(); ++j)
            path += QLatin1Char('\\') + parts[j];
        m_rules[FoldedPath(path)] = int(level);
    };
    const QStringList classes = {QStringLiteral("Software"), QStringLiteral("Classes")};
    for (const TKeySecurityRule& r : rules) {
        if (r.root == QLatin1String("HKEY_LOCAL_MACHINE")) {
            add(m_machine, {}, r.path, r.level);
        } else if (r.root == QLatin1String("HKEY_CURRENT_USER")) {
            add(m_user, {}, r.path, r.level);
        } else if (r.root == QLatin1String("HKEY_CLASSES_ROOT")) {
            add(m_machine, classes, r.path, r.level);
            add(m_user, classes, r.path, r.level);
        } else if (r.root == QLatin1String("HKEY_CURRENT_CONFIG")) {
            add(m_machine,
                {QStringLiteral("System"), QStringLiteral("CurrentControlSet"), QStringLiteral("Hardware Profiles"),
                 QStringLiteral("Current")},
                r.path, r.level);
        } else if (r.root == QLatin1String("HKEY_USERS") && !r.path.isEmpty()) {
            const QString& first = r.path.front();
            const QStringList rest = r.path.mid(1);
            if (SameName(first, m_sid))
                add(m_user, {}, rest, r.level);
            else if (SameName(first, m_sid + QStringLiteral("_Classes")))
                add(m_user, classes, rest, r.level);
            else if (SameName(first, QStringLiteral(".DEFAULT")))
                add(m_userDefault, {}, rest, r.level);
            else
                m_rules[FoldedPath(QStringLiteral("HKEY_USERS\\") + r.path.join(QLatin1Char('\\')))] = int(r.level);
        }
    }
}

QString TRegistryStore::FullPath(const TRegKey* key) const
{
    std::vector<const TRegKey*> chain;
    for (const TRegKey* k = key; k && k->hive && k != k->hive->root.get(); k = k->parent)
        chain.push_back(k);
    if (!key || !key->hive)
        return QStringLiteral("HKEY_USERS");
    QString path = key->hive->displayRoot;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += QLatin1Char('\\') + (*it)->name;
    return path;
}

std::u16string TRegistryStore::FoldedPath(const QString& path)
{
    std::u16string out;
    out.reserve(size_t(path.size()));
    for (QChar c : path)
        out.push_back(FoldChar(c.unicode()));
    return out;
}

int TRegistryStore::SecurityOf(const TRegKey* key)
{
    if (m_rules.empty() || !key || !key->hive)
        return int(TKeySecurity::ksNormal);
    std::vector<const TRegKey*> chain;
    for (const TRegKey* k = key; k != key->hive->root.get(); k = k->parent)
        chain.push_back(k);
    std::u16string path = FoldedPath(key->hive->displayRoot);
    int level = int(TKeySecurity::ksNormal);
    auto check = [&] {
        const auto it = m_rules.find(path);
        if (it != m_rules.end())
            level = it->second;
    };
    check();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path.push_back(u'\\');
        for (QChar c : (*it)->name)
            path.push_back(FoldChar(c.unicode()));
        check();
    }
    return level;
}

REGSAM TRegistryStore::Allowed(const TRegKey* key)
{
    if (!key || key->Has(kfVirtual) || !key->hive)
        return kReadAccess;
    const int sec = SecurityOf(key);
    if (sec == int(TKeySecurity::ksUnopenable))
        return 0;
    if (sec == int(TKeySecurity::ksReadOnly) || IsReadOnly() || key->hive->failed || !key->hive->inexact.isEmpty())
        return kReadAccess;
    if (key->hive->adminOnly && !IsUserAdministrator())
        return kReadAccess;
    return kFullAccess;
}

void TRegistryStore::Touch(TRegKey* key)
{
    key->modified = NowFileTime();
    key->seconds = UnixFromFileTime(key->modified);
    if (!key->Has(kfVolatile) && key->hive)
        key->hive->dirty = true;
    m_generation.fetch_add(1, std::memory_order_relaxed);
}

void TRegistryStore::RemoveKey(TRegKey* key)
{
    // Children first, so that every deleted key is a leaf and handles on any of them stay valid.
    while (!key->children.empty())
        RemoveKey(key->children.back());
    TRegKey* parent = key->parent;
    if (parent) {
        parent->DetachChild(key);
        Touch(parent);
    }
    key->flags |= kfDeleted;
    m_generation.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(m_orphanLock);
    if (key->handles.load() == 0)
        delete key;
    else
        m_orphans.push_back(key);
}

void TRegistryStore::ReleaseNode(TRegKey* key)
{
    // Called with m_tree held: a key is deleted (and made an orphan) only with m_tree exclusive.
    if (!key)
        return;
    if (key->handles.fetch_sub(1) == 1 && key->Has(kfDeleted)) {
        std::lock_guard guard(m_orphanLock);
        const auto it = std::find(m_orphans.begin(), m_orphans.end(), key);
        if (it != m_orphans.end()) {
            m_orphans.erase(it);
            delete key;
        }
    }
}

HKEY TRegistryStore::NewHandle(const TView& view, REGSAM access)
{
    for (TRegKey* k : {view.key, view.user, view.machine})
        if (k)
            k->handles.fetch_add(1);
    // Each thread keeps to a shard of its own (threads beyond the count share them).
    static std::atomic<std::size_t> s_nextShard{0};
    thread_local const std::size_t t_shard = s_nextShard.fetch_add(1, std::memory_order_relaxed) % kHandleShards;
    THandleShard& shard = m_handleShards[t_shard];
    std::lock_guard guard(shard.lock);
    std::uint32_t index = 0;
    if (!shard.free.empty()) {
        index = shard.free.back();
        shard.free.pop_back();
    } else {
        index = std::uint32_t(shard.slots.size());
        shard.slots.emplace_back();
    }
    THandle& h = shard.slots[index];
    h.used = true;
    h.view = view;
    h.view.access = access;
    h.view.handle = nullptr;
    {
        std::lock_guard cache(h.cacheLock);
        h.keysGeneration = ~std::uint64_t(0);
        h.valuesGeneration = ~std::uint64_t(0);
        h.keys.clear();
        h.values.clear();
    }
    ++shard.open;
    const HKEY slot = HKEY(index) * HKEY(kHandleShards) + HKEY(t_shard);
    return kFirstHandle + slot * 4;
}

TRegistryStore::THandleShard* TRegistryStore::ShardOf(HKEY key)
{
    if (key < kFirstHandle || (key - kFirstHandle) % 4 != 0)
        return nullptr;
    const HKEY slot = (key - kFirstHandle) / 4;
    return &m_handleShards[std::size_t(slot % HKEY(kHandleShards))];
}

TRegistryStore::THandle* TRegistryStore::Slot(HKEY key)
{
    THandleShard* shard = ShardOf(key);
    if (!shard)
        return nullptr;
    const HKEY index = (key - kFirstHandle) / 4 / HKEY(kHandleShards);
    if (index >= HKEY(shard->slots.size()) || !shard->slots[std::size_t(index)].used)
        return nullptr;
    return &shard->slots[std::size_t(index)];
}

TRegKey* TRegistryStore::ClassesRoot(bool user)
{
    THive* hive = user ? m_user : m_machine;
    if (!hive || hive->failed)
        return nullptr;
    TRegKey* sw = hive->root->Child(QStringLiteral("Software"));
    return sw ? sw->Child(QStringLiteral("Classes")) : nullptr;
}

void TRegistryStore::AbandonChanges(const QString& reason)
{
    EnsureLoaded();
    std::lock_guard save(m_saveLock);
    std::unique_lock lock(m_tree);
    for (auto& hive : m_hives)
        hive->dirty = false;
    m_stickyReadOnly = reason.isEmpty() ? QStringLiteral("its unsaved changes were abandoned") : reason;
    m_readOnlyReason = ReadOnlyReasons();
}

void TRegistryStore::PrepareFresh(const THive& hive, THive& fresh)
{
    fresh.filePath = hive.filePath;
    fresh.displayRoot = hive.displayRoot;
    fresh.relativeTo = hive.relativeTo;
    fresh.adminOnly = hive.adminOnly;
    fresh.folderFd = hive.folderFd;
    fresh.folderPath = hive.folderPath;
    fresh.fileName = hive.fileName;
    fresh.root = std::make_unique<TRegKey>();
    fresh.root->name = hive.root->name;
    fresh.root->hive = &fresh;
}

bool TRegistryStore::ReloadHive(THive& hive, QString* error)
{
    THive fresh;
    PrepareFresh(hive, fresh);
    LoadHive(fresh);
    InstallTree(hive, fresh, false);
    hive.journal.clear();
    hive.dirty = false;
    if (hive.failed) {
        *error = hive.error;
        return false;
    }
    return true;
}

void TRegistryStore::InstallTree(THive& hive, THive& fresh, bool moveHandles)
{
    // The keys that handles hold, by path: their handles move to the keys of the same paths.
    TRegKey* root = hive.root.get();
    std::vector<std::pair<TRegKey*, QStringList>> held;
    if (moveHandles) {
        std::vector<std::pair<TRegKey*, QStringList>> stack;
        for (TRegKey* c : root->children)
            stack.push_back({c, {c->name}});
        while (!stack.empty()) {
            auto [k, path] = std::move(stack.back());
            stack.pop_back();
            if (k->handles.load() > 0)
                held.push_back({k, path});
            for (TRegKey* c : k->children) {
                QStringList below = path;
                below << c->name;
                stack.push_back({c, std::move(below)});
            }
        }
    }
    // The keys of the tree in memory go as deleted ones (handles on them stay valid); their memory stays
    // with the store while such a handle may still point there.
    while (!root->children.empty())
        RemoveKey(root->children.back());
    m_retiredArenas.push_back(std::move(hive.arena));
    while (!root->values.empty())
        root->values.erase(root->values.end() - 1);
    root->className.reset();
    // The file's tree moves in below the same root (the nodes above it point there).
    for (const TRegValue& v : fresh.root->values)
        root->values.push_back(v);
    if (fresh.root->className)
        root->className = std::make_unique<QString>(*fresh.root->className);
    root->modified = fresh.root->modified;
    root->seconds = fresh.root->seconds;
    std::vector<TRegKey*> moved(fresh.root->children.begin(), fresh.root->children.end());
    fresh.root->children.clear();
    DropIndex(fresh.root.get());
    for (TRegKey* c : moved) {
        root->InsertChild(c);
        std::vector<TRegKey*> stack{c};
        while (!stack.empty()) {
            TRegKey* k = stack.back();
            stack.pop_back();
            k->hive = &hive;
            stack.insert(stack.end(), k->children.begin(), k->children.end());
        }
    }
    hive.arena = std::move(fresh.arena);
    hive.preamble = fresh.preamble;
    hive.relativeTo = fresh.relativeTo.isEmpty() ? hive.relativeTo : fresh.relativeTo;
    hive.existed = fresh.existed;
    hive.failed = fresh.failed;
    hive.error = fresh.error;
    hive.textSize = fresh.textSize;
    hive.onDisk = fresh.onDisk;
    hive.digest = fresh.digest;
    hive.inexactLine = fresh.inexactLine;
    hive.inexactWhy = fresh.inexactWhy;
    hive.inexact = fresh.inexact;
    hive.diverged = false;
    m_generation.fetch_add(1, std::memory_order_relaxed);

    std::unordered_map<TRegKey*, TRegKey*> moves;
    for (const auto& [old, path] : held) {
        TRegKey* k = root;
        for (const QString& part : path) {
            k = k->Child(part);
            if (!k)
                break;
        }
        if (k)
            moves[old] = k;
    }
    if (moves.empty())
        return;
    for (THandleShard& shard : m_handleShards) {
        std::lock_guard guard(shard.lock);
        for (THandle& h : shard.slots) {
            if (!h.used)
                continue;
            for (TRegKey** at : {&h.view.key, &h.view.user, &h.view.machine}) {
                const auto it = *at ? moves.find(*at) : moves.end();
                if (it == moves.end())
                    continue;
                it->second->handles.fetch_add(1);
                *at = it->second;
                ReleaseNode(it->first);
            }
        }
    }
}

bool TRegistryStore::HiveChanged(THive& hive)
{
    if (hive.diverged)
        return true; // the file holds what another process wrote and this tree lacks
    const QByteArray stamp = FileStamp(hive);
    if (stamp != hive.onDisk)
        return true;
    if (hive.digest.isEmpty())
        return false;
    // Written too recently for its time to tell a rewrite of the same size: its content does.
    QByteArray now;
    QByteArray digest;
    bool recent = false;
    if (!DigestHiveFile(hive.folderFd, hive.fileName, &now, &digest, &recent))
        return true;
    if (now != stamp || digest != hive.digest)
        return true;
    if (!recent)
        hive.digest.clear(); // old enough now: its stamp tells from here on
    return false;
}

bool TRegistryStore::RefreshHives(QString* error, bool locked)
{
    std::vector<THive*> changed;
    // A save's journal still in place (left while a Wine server ran, or by a save killed since) is
    // settled by a reload too: every hive may change by it.
    struct stat st
    {
    };
    const bool journal = m_folderFd >= 0 && ::fstatat(m_folderFd, kRenameJournal, &st, AT_SYMLINK_NOFOLLOW) == 0;
    {
        std::shared_lock lock(m_tree);
        for (auto& hive : m_hives)
            if (journal || HiveChanged(*hive))
                changed.push_back(hive.get());
    }
    if (changed.empty())
        return true;
    // Read under the writers' locks: a save of another process is seen whole or not at all.
    std::vector<int> fds{m_folderFd};
    for (const THive* hive : changed)
        fds.push_back(hive->folderFd);
    QString lockError;
    const TFolderLocks locks = locked ? TFolderLocks() : LockFolders(fds, &lockError);
    if (locked || !locks.empty())
        RepairRenames();
    // The new readings are made before the tree is locked (readers go on meanwhile), side by side.
    std::vector<THive*> stale;
    std::vector<std::unique_ptr<THive>> readings;
    std::vector<THive*> toLoad;
    {
        std::shared_lock lock(m_tree);
        for (THive* hive : changed) {
            if (!HiveChanged(*hive))
                continue;
            stale.push_back(hive);
            auto fresh = std::make_unique<THive>();
            PrepareFresh(*hive, *fresh);
            toLoad.push_back(fresh.get());
            readings.push_back(std::move(fresh));
        }
    }
    LoadHives(toLoad);
    std::unique_lock lock(m_tree);
    QStringList errors;
    for (std::size_t i = 0; i < stale.size(); ++i) {
        THive* hive = stale[i];
        THive& fresh = *readings[i];
        if (hive->dirty) {
            // The changes not saved yet are made again on the new content. When one cannot be, the tree
            // stays as it is: its save finds the same conflict and says so, and nothing is dropped.
            QString why = fresh.failed ? fresh.error : fresh.inexact;
            if (why.isEmpty() && !fresh.existed && hive->existed)
                why = QStringLiteral("another process deleted it");
            if (why.isEmpty() && !ReplayJournal(fresh, hive->journal, &why))
                why += QStringLiteral(", and the changes made here touch it");
            if (!why.isEmpty())
                continue;
            InstallTree(*hive, fresh);
            hive->dirty = true; // the journal stays: the changes are still to be saved
        } else {
            InstallTree(*hive, fresh);
            hive->journal.clear();
            hive->dirty = false;
        }
        if (hive->failed)
            errors << hive->error;
    }
    ApplyKeySecurity(m_securityRules);
    m_loadError = LoadErrors();
    m_readOnlyReason = ReadOnlyReasons(); // a hive that loads now, or fails now
    if (!errors.isEmpty() && error)
        *error = errors.join(QLatin1Char('\n'));
    return errors.isEmpty();
}

bool TRegistryStore::Refresh(QString* error)
{
    EnsureLoaded();
    bool ok = true;
    {
        std::lock_guard save(m_saveLock);
        ok = RefreshHives(error);
    }
    (void)CheckReadOnly();
    return ok;
}

QString TRegistryStore::CheckReadOnly()
{
    EnsureLoaded();
    // The Wine server is asked without any lock held; the state changes under the exclusive lock only
    // when it changed.
    const QString server = WineServerReason(m_folder);
    {
        std::shared_lock lock(m_tree);
        const QString now = ReadOnlyReasons(server);
        if (server == m_serverReason && now == m_readOnlyReason)
            return now;
    }
    std::unique_lock lock(m_tree);
    m_serverReason = server;
    m_readOnlyReason = ReadOnlyReasons();
    return m_readOnlyReason;
}

bool TRegistryStore::RevertChanges(const QString& reason, QString* error)
{
    EnsureLoaded();
    std::lock_guard save(m_saveLock);
    std::unique_lock lock(m_tree);
    QStringList errors;
    for (auto& hive : m_hives) {
        if (!hive->dirty && !hive->diverged)
            continue;
        QString why;
        if (!ReloadHive(*hive, &why))
            errors << why;
    }
    if (!reason.isEmpty())
        m_stickyReadOnly = reason;
    m_loadError = LoadErrors();
    m_readOnlyReason = ReadOnlyReasons();
    if (!errors.isEmpty() && error)
        *error = errors.join(QLatin1Char('\n'));
    return errors.isEmpty();
}

bool TRegistryStore::Flush(QString* error)
{
    // Nothing was read, so nothing changed: a store that was never used is not loaded just to flush it.
    if (!m_loaded.load(std::memory_order_acquire))
        return true;
    std::lock_guard save(m_saveLock);
    QString why;
    bool ok = true;
    (void)RefreshHives(nullptr); // a hive that cannot be read again is not written (its save says why)
    {
        std::shared_lock lock(m_tree);
        // Every changed hive goes in one save: all of them reach the disk or none.
        std::vector<THive*> changed;
        for (auto& hive : m_hives)
            if (hive->dirty && !hive->failed)
                changed.push_back(hive.get());
        ok = changed.empty() || SaveHives(changed, &why);
    }
    ApplyBecameReadOnly();
    if (!ok && error)
        *error = why;
    return ok;
}

bool TRegistryStore::SaveAll(QString* error)
{
    EnsureLoaded();
    std::lock_guard save(m_saveLock);
    QStringList errors;
    (void)RefreshHives(nullptr);
    {
        std::shared_lock lock(m_tree);
        if (IsReadOnly()) {
            errors << m_readOnlyReason;
        } else {
            std::vector<THive*> hives;
            for (auto& hive : m_hives) {
                if (hive->failed) {
                    errors << QStringLiteral("%1 (not written)").arg(hive->error);
                    continue;
                }
                if (!hive->existed && !hive->dirty)
                    continue; // a hive file the machine never had is not made up
                hives.push_back(hive.get());
            }
            QString why;
            if (!hives.empty() && !SaveHives(hives, &why))
                errors << why;
        }
    }
    ApplyBecameReadOnly();
    if (!errors.isEmpty() && error)
        *error = errors.join(QLatin1Char('\n'));
    return errors.isEmpty();
}

void TRegistryStore::ApplyBecameReadOnly()
{
    // With m_saveLock held; the reason was found under the shared lock and is made known under the
    // exclusive one, so that no reader sees it half-written.
    if (m_becameReadOnly.isEmpty())
        return;
    std::unique_lock lock(m_tree);
    if (m_becameReadOnly.startsWith(QLatin1Char('\t'))) {
        // A Wine server that started meanwhile: read-only while it runs, checked again at each operation.
        m_serverReason = m_becameReadOnly.mid(1);
        m_readOnlyReason = ReadOnlyReasons();
    } else {
        m_stickyReadOnly = m_becameReadOnly;
        m_readOnlyReason = ReadOnlyReasons();
    }
    m_becameReadOnly.clear();
}

void TRegistryStore::ResolveHive(THive& hive)
{
    // A hive file that is a link is followed once, here: its target's folder is where it is read, locked
    // and written from now on (a link to another machine's hive shares that machine's lock).
    QString real = QFileInfo(hive.filePath).absoluteFilePath();
    const QFileInfo info(real);
    if (info.isSymLink() && info.exists())
        real = info.canonicalFilePath();
    const QFileInfo resolved(real);
    hive.fileName = resolved.fileName();
    const QString folder = QFileInfo(resolved.absolutePath()).canonicalFilePath();
    hive.folderPath = folder.isEmpty() ? resolved.absolutePath() : folder;
    hive.folderFd = -1;
    if (folder.isEmpty())
        return;
    // The machine folder is open already.
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (m_folderFd >= 0 && ::fstat(m_folderFd, &a) == 0 && ::stat(QFile::encodeName(folder).constData(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        hive.folderFd = m_folderFd;
        return;
    }
    hive.folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hive.folderFd >= 0)
        m_openFolders.push_back(hive.folderFd);
}

LONG TRegistryStore::MountHive(const QString& name, const QString& filePath, QString* error)
{
    EnsureLoaded();
    QString dummy;
    QString& why = error ? *error : dummy;
    if (name.isEmpty() || name.contains(QLatin1Char('\\'))) {
        why = QStringLiteral("\"%1\" cannot name a key below HKEY_USERS").arg(name);
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard save(m_saveLock);
    std::unique_lock lock(m_tree);
    if (m_users->Child(name)) {
        why = QStringLiteral("HKEY_USERS\\%1 exists already").arg(name);
        return ERROR_ALREADY_EXISTS;
    }
    auto hive = std::make_unique<THive>();
    hive->filePath = filePath;
    hive->adminOnly = true;
    hive->displayRoot = QStringLiteral("HKEY_USERS\\") + name;
    hive->relativeTo = QStringLiteral("REGISTRY\\User\\") + name;
    hive->root = std::make_unique<TRegKey>();
    hive->root->name = name;
    hive->root->hive = hive.get();
    ResolveHive(*hive);
    LoadHive(*hive);
    if (!hive->existed) {
        why = QStringLiteral("%1 does not exist").arg(filePath);
        return ERROR_FILE_NOT_FOUND;
    }
    if (hive->failed) {
        why = hive->error;
        return ERROR_BADDB;
    }
    m_users->InsertChild(hive->root.get());
    hive->root->hive = hive.get(); // a hive root under HKEY_USERS belongs to its own hive
    // The user's classes as the current user's are: HKEY_USERS\<name>_Classes shows its
    // Software\Classes (listed only while that key exists; nothing is made for it), and goes with
    // the hive. A name taken already (a hive mounted by that name) keeps its key.
    const QString classesName = name + QStringLiteral("_Classes");
    if (!name.endsWith(QLatin1String("_Classes"), Qt::CaseInsensitive) && !m_users->Child(classesName))
        m_users->InsertChild(NewClassesMount(m_users, classesName, hive->root.get()));
    m_hives.push_back(std::move(hive));
    m_generation.fetch_add(1, std::memory_order_relaxed);
    return ERROR_SUCCESS;
}

QString TRegistryStore::ClassesMountOwner(const QString& name)
{
    EnsureLoaded();
    std::shared_lock lock(m_tree);
    const TRegKey* key = m_users && !name.isEmpty() ? m_users->Child(name) : nullptr;
    if (!key || !key->Has(kfMount) || !key->mount || !key->mount->root || key->mount->root->parent != m_users)
        return {};
    const std::vector<QString>& path = key->mount->path;
    if (path.size() != 2 || !SameName(path[0], QStringLiteral("Software")) ||
        !SameName(path[1], QStringLiteral("Classes")))
        return {};
    return key->mount->root->name;
}

LONG TRegistryStore::UnmountHive(const QString& name, QString* error)
{
    EnsureLoaded();
    QString dummy;
    QString& why = error ? *error : dummy;
    std::lock_guard save(m_saveLock);
    std::unique_lock lock(m_tree);
    const auto it = std::find_if(m_hives.begin(), m_hives.end(), [&](const std::unique_ptr<THive>& h) {
        return h.get() != m_machine && h.get() != m_user && h.get() != m_userDefault && SameName(h->root->name, name);
    });
    if (it == m_hives.end()) {
        why = QStringLiteral("no hive is mounted as HKEY_USERS\\%1").arg(name);
        return ERROR_FILE_NOT_FOUND;
    }
    THive& hive = **it;
    // Like Windows: not while any of its keys is open.
    bool open = false;
    std::vector<const TRegKey*> stack{hive.root.get()};
    while (!stack.empty() && !open) {
        const TRegKey* k = stack.back();
        stack.pop_back();
        open = k->handles.load() > 0;
        stack.insert(stack.end(), k->children.begin(), k->children.end());
    }
    {
        std::lock_guard guard(m_orphanLock);
        for (const TRegKey* k : m_orphans)
            open = open || k->hive == &hive;
    }
    if (open) {
        why = QStringLiteral("HKEY_USERS\\%1 has open keys").arg(name);
        return ERROR_ACCESS_DENIED;
    }
    if (hive.dirty && !WriteHiveFile(hive, &why)) {
        lock.unlock();
        ApplyBecameReadOnly();
        return ERROR_CANTWRITE; // stays mounted: nothing is lost
    }
    m_users->DetachChild(hive.root.get());
    // Its classes mount goes with it.
    if (TRegKey* classes = m_users->Child(hive.root->name + QStringLiteral("_Classes"));
        classes && classes->Has(kfMount) && classes->mount && classes->mount->root == hive.root.get()) {
        m_users->DetachChild(classes);
        delete classes;
    }
    m_hives.erase(it);
    m_generation.fetch_add(1, std::memory_order_relaxed);
    return ERROR_SUCCESS;
}

} // namespace cvn
