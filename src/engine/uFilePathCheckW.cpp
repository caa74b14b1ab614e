// File-path checking: unit tables, candidate cutting and the existence tests.

#include "engine/uFilePathCheckW.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace cvn {

/// One immutable snapshot of the unit tables, for one machine.
struct TPathCheckTables
{
    const TMachine* machine = nullptr;
    QString machineFolder;
    /// The Windows folder, ASCII letters lower-cased, with a trailing backslash; then the system32
    /// and syswow64 folders below it in the same form.
    QString windowsPath;
    QString system32Path;
    QString syswow64Path;
    QString driveLetters;
    QString skippedDriveLetters;
    TEnvVarNamesList envVars;
    TWStrList driveVars;
};

/// What one scan pass found on disk, by the path as written (see BeginPathCheckPass): the outcome of
/// an existence check, and whether a folder on the way to one is a folder. Sharded so that analyzers
/// checking paths side by side seldom wait for each other; a shard that grows past its bound is
/// emptied, which only costs looks at the disk again.
class TPathExistenceCache
{
public:
    enum TKind : std::uint8_t
    {
        Missing = 0,
        File = 1,
        Folder = 2,
    };

    bool FindPath(const QString& path, std::uint8_t* kind) { return Find(path, false, kind); }
    void StorePath(const QString& path, std::uint8_t kind) { Store(path, false, kind); }
    bool FindFolder(const QString& path, std::uint8_t* kind) { return Find(path, true, kind); }
    void StoreFolder(const QString& path, std::uint8_t kind) { Store(path, true, kind); }

private:
    static constexpr std::size_t kShards = 16;
    static constexpr qsizetype kMaxPerShard = 16384;

    struct TShard
    {
        std::mutex lock;
        QHash<QString, std::uint8_t> paths;
        QHash<QString, std::uint8_t> folders;
    };

    TShard& ShardOf(const QString& key) { return m_shards[qHash(key) % kShards]; }

    bool Find(const QString& key, bool folder, std::uint8_t* kind)
    {
        TShard& shard = ShardOf(key);
        std::lock_guard guard(shard.lock);
        const QHash<QString, std::uint8_t>& map = folder ? shard.folders : shard.paths;
        const auto it = map.constFind(key);
        if (it == map.cend())
            return false;
        *kind = it.value();
        return true;
    }

    void Store(const QString& key, bool folder, std::uint8_t kind)
    {
        TShard& shard = ShardOf(key);
        std::lock_guard guard(shard.lock);
        QHash<QString, std::uint8_t>& map = folder ? shard.folders : shard.paths;
        if (map.size() >= kMaxPerShard)
            map.clear();
        map.insert(key, kind);
    }

    std::array<TShard, kShards> m_shards;
};

namespace {

constexpr QChar Backslash = QLatin1Char('\\');

std::atomic<TFolderLookupHook> g_folderLookupHook{nullptr};
constexpr QChar Quote = QLatin1Char('"');

const std::array<QString, 8>& PerUserVariables()
{
    static const std::array<QString, 8> vars = {
        QStringLiteral("%appdata%"),      QStringLiteral("%homedrive%"),   QStringLiteral("%homepath%"),
        QStringLiteral("%temp%"),         QStringLiteral("%tmp%"),         QStringLiteral("%username%"),
        QStringLiteral("%localappdata%"), QStringLiteral("%userprofile%"),
    };
    return vars;
}

const QString& ProgramFilesVar()
{
    static const QString s = QStringLiteral("%programfiles%");
    return s;
}
const QString& CommonProgramFilesVar()
{
    static const QString s = QStringLiteral("%commonprogramfiles%");
    return s;
}
const QString& ProgramFilesX86Var()
{
    static const QString s = QStringLiteral("%programfiles(x86)%");
    return s;
}
const QString& CommonProgramFilesX86Var()
{
    static const QString s = QStringLiteral("%commonprogramfiles(x86)%");
    return s;
}

const std::array<QString, 15>& KnownExtensions()
{
    static const std::array<QString, 15> exts = {
        QStringLiteral(".exe"), QStringLiteral(".dll"), QStringLiteral(".com"), QStringLiteral(".bat"),
        QStringLiteral(".cmd"), QStringLiteral(".cpl"), QStringLiteral(".ocx"), QStringLiteral(".vbs"),
        QStringLiteral(".vbe"), QStringLiteral(".js"),  QStringLiteral(".jse"), QStringLiteral(".wsf"),
        QStringLiteral(".wsh"), QStringLiteral(".dsp"), QStringLiteral(".dsw"),
    };
    return exts;
}

/// The characters that end a candidate, in the order they are cut at. A NUL among them: it ends
/// an item of a multi-string read with its separators, and string data that holds one (an extra
/// terminator, or one followed by leftover bytes) ends there for every program that reads it.
const QString& CandidateEndChars()
{
    static const QString chars = [] {
        QString s = QStringLiteral("*?\"<>|/");
        for (char16_t c = 0; c <= 25; ++c)
            s += QChar(c);
        return s;
    }();
    return chars;
}

bool IsAsciiLetter(QChar ch) noexcept
{
    const char16_t c = ch.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QChar UpperAscii(QChar ch) noexcept
{
    const char16_t c = ch.unicode();
    return (c >= u'a' && c <= u'z') ? QChar(char16_t(c - 32)) : ch;
}

void FillEnvTables(TPathCheckTables& t)
{
    t.envVars.Clear();
    t.driveVars.Clear();
    QStringList names;
    GetEnvVarNames(&names);
    for (const QString& name : names) {
        if (name.isEmpty() || EqualTextW(name, QStringLiteral("path")))
            continue;
        const QString entry = QLatin1Char('%') + LowerCaseW(name) + QLatin1Char('%');
        const int index = t.envVars.Add(entry);
        if (entry == ProgramFilesVar())
            t.envVars.SetFlags(index, EnvVarProgramFiles);
        else if (entry == CommonProgramFilesVar())
            t.envVars.SetFlags(index, EnvVarCommonProgramFiles);
        for (const QString& user : PerUserVariables()) {
            if (entry == user) {
                t.envVars.SetFlags(index, EnvVarPerUser);
                break;
            }
        }
        const QString value = ExpandEnvStrW(entry);
        if (value.size() >= 2 && value[1] == QLatin1Char(':') && IsAsciiLetter(value[0])) {
            t.driveVars.Add(entry);
            t.envVars.SetFlags(index, EnvVarDrive);
        }
    }
}

void FillFixedTables(TPathCheckTables& t)
{
    t.machine = TMachine::HasCurrent() ? &TMachine::Current() : nullptr;
    t.machineFolder = t.machine ? t.machine->Folder() : QString();
    t.windowsPath = IncludeTrailingBackslashW(LowerCaseAsciiW(GetWindowsDirW()));
    t.system32Path = t.windowsPath + QStringLiteral("system32\\");
    t.syswow64Path = t.windowsPath + QStringLiteral("syswow64\\");
    t.driveLetters = UpperCaseAsciiW(GetDriveLettersW());
    t.skippedDriveLetters.clear();
    // A letter the machine does not map is skipped like a removable drive: its paths cannot be
    // judged (host fonts Wine registers on Z:, drives of another computer).
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const UINT type = GetDriveTypeW(QString(letter) + QStringLiteral(":\\"));
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR || type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
            t.skippedDriveLetters += letter;
    }
}

std::mutex& TablesLock()
{
    static std::mutex lock;
    return lock;
}

/// Bumped, under TablesLock, whenever a slot below is replaced: a checker whose last look was at
/// the same count holds the current tables and pass already.
std::atomic<std::uint64_t> g_slotsGeneration{0};

std::shared_ptr<const TPathCheckTables>& TablesSlot()
{
    static std::shared_ptr<const TPathCheckTables> slot;
    return slot;
}

/// The answers of the pass under way; null outside a pass. Guarded by TablesLock.
std::shared_ptr<TPathExistenceCache>& PassCacheSlot()
{
    static std::shared_ptr<TPathExistenceCache> slot;
    return slot;
}

bool BuiltForCurrentMachine(const TPathCheckTables& t)
{
    if (!TMachine::HasCurrent())
        return t.machine == nullptr;
    const TMachine& m = TMachine::Current();
    return t.machine == &m && t.machineFolder == m.Folder();
}

std::shared_ptr<const TPathCheckTables> BuildAll()
{
    auto t = std::make_shared<TPathCheckTables>();
    FillFixedTables(*t);
    FillEnvTables(*t);
    return t;
}

/// The tables of the current machine, built when there are none for it yet; TablesLock is held.
const std::shared_ptr<const TPathCheckTables>& CurrentTablesLocked()
{
    auto& slot = TablesSlot();
    if (!slot || !BuiltForCurrentMachine(*slot)) {
        slot = BuildAll();
        ++g_slotsGeneration;
    }
    return slot;
}

std::shared_ptr<const TPathCheckTables> CurrentTables()
{
    std::lock_guard guard(TablesLock());
    return CurrentTablesLocked();
}

bool IsExistingDriveRootIn(const TPathCheckTables& t, const QString& text)
{
    const qsizetype n = text.size();
    const bool shape = n == 1 || (n == 2 && text[1] == QLatin1Char(':')) ||
                       (n == 3 && text[1] == QLatin1Char(':') && text[2] == Backslash);
    return shape && t.driveLetters.contains(UpperAscii(text[0]));
}

bool IsSkippedDriveIn(const TPathCheckTables& t, const QString& text)
{
    return !text.isEmpty() && t.skippedDriveLetters.contains(UpperAscii(text[0]));
}

bool FileOrFolderExistsIn(const TPathCheckTables& t, const QString& path, bool& isFolder)
{
    isFolder = false;
    if (path.isEmpty())
        return false;
    if (IsExistingDriveRootIn(t, path) || FolderExistsW(path)) {
        isFolder = true;
        return true;
    }
    if (FileExistsW(path))
        return true;
    for (const QString& ext : KnownExtensions())
        if (FileExistsW(path + ext))
            return true;
    return false;
}

/// True for "X:\name\..." whose components Windows takes as written: none empty, "." or "..", or
/// ending in a dot or a space, no "/", no wildcard and no character a name may not hold. The parent
/// of such a path is its text up to the last backslash, and nothing below a missing folder exists.
/// Texts with surrogates are left out too: a broken pair would reach the host as another name.
bool IsPlainDrivePath(const QString& s)
{
    const qsizetype n = s.size();
    if (n < 4 || !IsAsciiLetter(s[0]) || s[1] != QLatin1Char(':') || s[2] != Backslash)
        return false;
    char16_t previous = u'\\';
    for (qsizetype i = 3; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\\') {
            if (previous == u'\\' || previous == u'.' || previous == u' ')
                return false;
        } else if (c < 0x20 || c == u'/' || c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u':' ||
                   c == u'"' || c == u'|' || QChar::isSurrogate(c)) {
            return false;
        }
        previous = c;
    }
    return previous != u'\\' && previous != u'.' && previous != u' ';
}

enum class TFolderState : std::uint8_t
{
    Unknown,   ///< not judged here: the caller looks at the disk itself
    Folder,    ///< an existing folder
    NotFolder, ///< missing, or a file: nothing can exist below it
};

/// Whether `folder` (a drive "X:" or a plain drive path) is an existing folder, from the pass's
/// answers where it can: below a folder known to be missing nothing is looked at again. Drives the
/// tables do not list (the program folder seen through Z:) are left to the caller. A folder whose
/// parent is not known yet is resolved from the drive down, one name at a time, and the walk ends
/// at the first name that is missing: a path of thousands of names below a missing one costs one
/// look, not one per name.
TFolderState FolderStateIn(const TPathCheckTables& t, TPathExistenceCache& cache, const QString& folder)
{
    if (folder.size() == 2)
        return t.driveLetters.contains(UpperAscii(folder[0])) ? TFolderState::Folder : TFolderState::Unknown;
    std::uint8_t kind = TPathExistenceCache::Missing;
    if (cache.FindFolder(folder, &kind))
        return kind == TPathExistenceCache::Folder ? TFolderState::Folder : TFolderState::NotFolder;
    if (!t.driveLetters.contains(UpperAscii(folder[0])))
        return TFolderState::Unknown;
    const auto look = [&cache](const QString& path) {
        const DWORD attributes = GetFileAttributesW(path);
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        cache.StoreFolder(path, isFolder ? TPathExistenceCache::Folder : TPathExistenceCache::Missing);
        return isFolder;
    };
    // The common case: the parent was judged a moment ago (a sibling of this folder). The parent is
    // looked up once: another scan thread may record it at any moment, and an answer read twice
    // could mix "not known" with "a folder".
    const qsizetype cut = folder.lastIndexOf(Backslash);
    std::uint8_t parentKind = TPathExistenceCache::Missing;
    const bool parentKnown = cut == 2 || cache.FindFolder(folder.left(cut), &parentKind);
    if (const TFolderLookupHook hook = g_folderLookupHook.load(); hook && cut > 2)
        hook(folder.left(cut));
    if (parentKnown && (cut == 2 || parentKind == TPathExistenceCache::Folder))
        return look(folder) ? TFolderState::Folder : TFolderState::NotFolder;
    if (parentKnown) {
        cache.StoreFolder(folder, TPathExistenceCache::Missing);
        return TFolderState::NotFolder;
    }
    for (qsizetype at = 2; at < folder.size();) {
        qsizetype next = folder.indexOf(Backslash, at + 1);
        if (next < 0)
            next = folder.size();
        const QString prefix = folder.left(next);
        const bool isFolder = cache.FindFolder(prefix, &kind) ? kind == TPathExistenceCache::Folder : look(prefix);
        if (!isFolder) {
            cache.StoreFolder(folder, TPathExistenceCache::Missing);
            return TFolderState::NotFolder;
        }
        at = next;
    }
    return TFolderState::Folder;
}

/// Whether a path that is not plain surely does not exist because the folder it would lie in (the
/// text before its last backslash or slash) is missing or a file. A last name of dots and spaces
/// alone names the folder itself or its parent, so it is not judged here. One look per folder text,
/// remembered in `cache`.
bool FolderPartMissing(const TPathCheckTables& t, TPathExistenceCache& cache, const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(Backslash), path.lastIndexOf(QLatin1Char('/')));
    if (cut < 3 || path.size() < 4 || !IsAsciiLetter(path[0]) || path[1] != QLatin1Char(':'))
        return false;
    bool onlyDots = true;
    for (qsizetype i = cut + 1; i < path.size() && onlyDots; ++i)
        onlyDots = path[i] == QLatin1Char('.') || path[i] == QLatin1Char(' ');
    if (onlyDots)
        return false;
    const QString folder = path.left(cut);
    if (IsPlainDrivePath(folder))
        return FolderStateIn(t, cache, folder) == TFolderState::NotFolder;
    std::uint8_t kind = TPathExistenceCache::Missing;
    if (!cache.FindFolder(folder, &kind)) {
        const DWORD attributes = GetFileAttributesW(folder);
        kind = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? TPathExistenceCache::Folder
                   : TPathExistenceCache::Missing;
        cache.StoreFolder(folder, kind);
    }
    return kind != TPathExistenceCache::Folder;
}

/// FileOrFolderExistsIn, answered from the pass's cache when there is one and the path is plain.
bool CachedExistsIn(const TPathCheckTables& t, TPathExistenceCache* cache, const QString& path, bool& isFolder)
{
    if (!cache)
        return FileOrFolderExistsIn(t, path, isFolder);
    if (!IsPlainDrivePath(path)) {
        if (FolderPartMissing(t, *cache, path)) {
            isFolder = false;
            return false;
        }
        return FileOrFolderExistsIn(t, path, isFolder);
    }
    std::uint8_t kind = TPathExistenceCache::Missing;
    if (!cache->FindPath(path, &kind)) {
        // Every name tried (the path itself and the path with each known extension) lies in the
        // path's folder and begins with the path's last name: when the folder is missing, or holds
        // no name that begins so, none of them is looked for. A short name ("PROGRA~1") is matched
        // by its alias, which the folder's names do not show.
        const qsizetype cut = path.lastIndexOf(Backslash);
        const QString folderPath = path.left(cut);
        const TFolderState parent = FolderStateIn(t, *cache, folderPath);
        bool look = parent != TFolderState::NotFolder;
        if (look && parent == TFolderState::Folder) {
            const QString name = path.mid(cut + 1);
            // A drive root is asked for as "X:\": a bare "X:" means the drive's current folder.
            look = name.contains(QLatin1Char('~')) ||
                   FolderHoldsNamePrefixW(cut == 2 ? path.left(3) : folderPath, name) != 0;
        }
        if (look) {
            bool folder = false;
            if (FileOrFolderExistsIn(t, path, folder))
                kind = folder ? TPathExistenceCache::Folder : TPathExistenceCache::File;
        }
        cache->StorePath(path, kind);
    }
    isFolder = kind == TPathExistenceCache::Folder;
    return kind != TPathExistenceCache::Missing;
}

/// Text without one leading and one trailing double quote.
QString WithoutSurroundingQuotes(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    if (from < to && s[from] == Quote)
        ++from;
    if (to > from && s[to - 1] == Quote)
        --to;
    return s.mid(from, to - from);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TEnvVarNamesList

TEnvVarNamesList::~TEnvVarNamesList()
{
    Clear();
}

void TEnvVarNamesList::Clear()
{
    for (TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node))
        delete static_cast<std::uint8_t*>(node->Object());
    ClearObjects();
    TWStrList::Clear();
}

std::uint8_t TEnvVarNamesList::Flags(int index) const
{
    const auto* flags = static_cast<const std::uint8_t*>(Objects(index));
    return flags ? *flags : 0;
}

void TEnvVarNamesList::SetFlags(int index, std::uint8_t bits)
{
    if (index < 0 || index >= GetCount())
        return;
    auto* flags = static_cast<std::uint8_t*>(Objects(index));
    if (!flags) {
        flags = new std::uint8_t(0);
        SetObjects(index, flags);
    }
    *flags = std::uint8_t(*flags | bits);
}

// ---------------------------------------------------------------------------------------------
// Unit routines

void InitFilePathCheck()
{
    auto t = BuildAll();
    std::lock_guard guard(TablesLock());
    TablesSlot() = std::move(t);
    ++g_slotsGeneration;
}

void BeginPathCheckPass()
{
    auto cache = std::make_shared<TPathExistenceCache>();
    std::lock_guard guard(TablesLock());
    PassCacheSlot() = std::move(cache);
    ++g_slotsGeneration;
}

void EndPathCheckPass()
{
    std::shared_ptr<TPathExistenceCache> old;
    std::lock_guard guard(TablesLock());
    old.swap(PassCacheSlot());
    ++g_slotsGeneration;
}

void FillEnvVarTable()
{
    std::lock_guard guard(TablesLock());
    auto& slot = TablesSlot();
    auto t = std::make_shared<TPathCheckTables>();
    if (slot && BuiltForCurrentMachine(*slot)) {
        // Drives and folders are taken once per machine; only the environment is read again.
        t->machine = slot->machine;
        t->machineFolder = slot->machineFolder;
        t->windowsPath = slot->windowsPath;
        t->system32Path = slot->system32Path;
        t->syswow64Path = slot->syswow64Path;
        t->driveLetters = slot->driveLetters;
        t->skippedDriveLetters = slot->skippedDriveLetters;
    } else {
        FillFixedTables(*t);
    }
    FillEnvTables(*t);
    slot = std::move(t);
    ++g_slotsGeneration;
}

bool FileOrFolderExists(const QString& path, bool& isFolder)
{
    return FileOrFolderExistsIn(*CurrentTables(), path, isFolder);
}

bool IsExistingDriveRoot(const QString& text)
{
    return IsExistingDriveRootIn(*CurrentTables(), text);
}

bool IsSkippedDrive(const QString& text)
{
    return IsSkippedDriveIn(*CurrentTables(), text);
}

bool IsPathSeparatorChar(QChar ch) noexcept
{
    switch (ch.unicode()) {
    case u' ':
    case u',':
    case u';':
    case u':':
    case u'\'':
    case u'`':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u'%':
    case u'^':
    case u'&':
    case u'(':
    case u')':
    case u'=':
    case u'[':
    case u']':
    case u'{':
    case u'}':
        return true;
    default:
        return false;
    }
}

bool FindInSystemPath(const QString& name, QString& foundPath)
{
    foundPath.clear();
    if (name.isEmpty())
        return false;
    const QString list =
        GetEnvVarW(QStringLiteral("PATH")) + QLatin1Char(';') + GetSystemDirW() + QLatin1Char(';') + GetWindowsDirW();
    foundPath = FindFileInPathListW(name, list);
    if (!foundPath.isEmpty())
        return true;
    for (const QString& ext : KnownExtensions()) {
        // The file found with an extension is given back too: a caller that offers it as the
        // program must not get an empty path with a true result.
        foundPath = FindFileInPathListW(name + ext, list);
        if (!foundPath.isEmpty())
            return true;
    }
    return false;
}

void SetFolderLookupHook(TFolderLookupHook hook) noexcept
{
    g_folderLookupHook.store(hook);
}

QString PathCheckDriveLetters()
{
    return CurrentTables()->driveLetters;
}

// ---------------------------------------------------------------------------------------------
// TFilePathCheckW

TFilePathCheckW::TFilePathCheckW() = default;

TFilePathCheckW::~TFilePathCheckW() = default;

void TFilePathCheckW::Refresh()
{
    // Called for every text checked: without a change of the slots (and of the machine) the
    // checker keeps what it has, and the shared lock is not taken.
    if (m_tables && m_generation == g_slotsGeneration.load() && BuiltForCurrentMachine(*m_tables))
        return;
    std::lock_guard guard(TablesLock());
    m_tables = CurrentTablesLocked();
    m_cache = PassCacheSlot();
    m_generation = g_slotsGeneration.load();
}

void TFilePathCheckW::GetInvalidPath(QString& path, const QString& text, bool expand)
{
    path.clear();
    TWStrList invalid;
    TWStrList valid;
    if (CheckPathString(text, &invalid, &valid, expand) && invalid.GetCount() > 0)
        path = bReportFirstInvalid ? invalid.Strings(0) : invalid.Strings(invalid.GetCount() - 1);
}

bool TFilePathCheckW::CheckPathString(const QString& text, TWStrList* invalidList, TWStrList* validList, bool expand)
{
    if (invalidList)
        invalidList->Clear();
    if (validList)
        validList->Clear();
    TWStrList candidates;
    if (!ExtractPathCandidates(text, &candidates, expand))
        return false;
    m_splitsLeft = MaxPathSplits;
    bool anyInvalid = false;
    for (const QString& candidate : candidates) {
        QString part;
        if (CheckCandidateWith(candidate, part, expand)) {
            anyInvalid = true;
            if (invalidList)
                invalidList->Add(part);
        } else if (validList) {
            validList->Add(part);
        }
    }
    return anyInvalid;
}

bool TFilePathCheckW::ExtractPathCandidates(const QString& text, TWStrList* list, bool variableAnchors)
{
    if (!list)
        return false;
    list->Clear();
    if (text.size() < 2)
        return false;
    Refresh();
    const TPathCheckTables& t = *m_tables;

    // Position (1-based) of the rightmost anchor: a drive letter before ":\", or a variable whose
    // value begins with a drive; 0 when there is none. The text only ever shrinks from its end, so
    // every search goes on backwards from where the last one stopped: the whole cut costs the
    // length of the text, however many anchors it holds.
    const qsizetype firstPercent = variableAnchors ? text.indexOf(QLatin1Char('%')) : -1;
    const QString lowerAll = firstPercent >= 0 ? LowerCaseW(text) : QString();
    std::vector<qsizetype> varAt(std::size_t(t.driveVars.GetCount()), -2); // -2: not searched yet
    qsizetype driveAt = -2;
    auto lastBefore = [](QStringView s, qsizetype end, QStringView what, qsizetype& at) {
        // The last occurrence of `what` that ends at or before `end`; -1 when none.
        if (at == -1 || (at >= 0 && at + what.size() <= end))
            return at;
        const qsizetype from = end - what.size();
        at = from < 0 ? -1 : s.left(end).lastIndexOf(what, from);
        return at;
    };
    auto anchor = [&](const QString& s) {
        const qsizetype end = s.size();
        int k = std::max<qsizetype>(0, lastBefore(text, end, u":\\", driveAt));
        if (firstPercent >= 0 && firstPercent < end) {
            int i = 0;
            for (const QString& var : t.driveVars) {
                const qsizetype at = lastBefore(lowerAll, end, var, varAt[std::size_t(i++)]);
                k = std::max<int>(k, int(at + 1));
            }
        }
        return k;
    };

    QString rest = text;
    int k = anchor(rest);
    while (k >= 1) {
        QString candidate = TrimSpacesW(rest.mid(k - 1));
        const QChar previous = k >= 2 ? rest[k - 2] : QChar();
        rest.truncate(k - 1);
        const bool accepted = candidate.startsWith(QLatin1Char('%')) ||
                              (candidate.size() > 3 && IsAsciiLetter(candidate[0]) && candidate[3] != Backslash);
        if (accepted) {
            if (previous == QLatin1Char('\'')) {
                const qsizetype q = candidate.indexOf(QLatin1Char('\''));
                if (q >= 0)
                    candidate.truncate(q);
            }
            for (QChar end : CandidateEndChars()) {
                const qsizetype at = candidate.indexOf(end);
                if (at >= 0)
                    candidate.truncate(at);
            }
            if (candidate.size() > 1)
                list->Add(candidate);
        }
        if (rest.isEmpty())
            break;
        k = anchor(rest);
    }
    return list->GetCount() > 0;
}

void TFilePathCheckW::DetectEnvVars(const QString& candidate)
{
    m_pathContainsEnvVar = false;
    m_pathContainsEnvVarUser = false;
    bPathContainsProgramFiles = false;
    bPathContainsCommonProgramFiles = false;
    if (!candidate.contains(QLatin1Char('%')))
        return;
    const QString lower = LowerCaseW(candidate);
    for (const TMyListNode* node = m_tables->envVars.GetFirstNode(); node; node = TMyList::GetNextNode(node)) {
        const QString& entry = static_cast<const TWsRec*>(node->Data())->S;
        if (!lower.contains(entry))
            continue;
        const auto* flagsPtr = static_cast<const std::uint8_t*>(node->Object());
        const std::uint8_t flags = flagsPtr ? *flagsPtr : 0;
        m_pathContainsEnvVar = true;
        m_pathContainsEnvVarUser = (flags & EnvVarPerUser) != 0;
        bPathContainsProgramFiles = (flags & EnvVarProgramFiles) != 0;
        bPathContainsCommonProgramFiles = (flags & EnvVarCommonProgramFiles) != 0;
    }
}

bool TFilePathCheckW::CheckCandidate(const QString& candidate, QString& pathPart, bool expand)
{
    Refresh();
    m_splitsLeft = MaxPathSplits;
    return CheckCandidateWith(candidate, pathPart, expand);
}

bool TFilePathCheckW::CheckCandidateWith(const QString& candidate, QString& pathPart, bool expand)
{
    if (!m_tables)
        Refresh();
    const TPathCheckTables& t = *m_tables;
    DetectEnvVars(candidate);
    qsizetype delta = 0;
    int length = 0;
    bool invalid = false;

    // A system32 path that a 32-bit program registered may live in syswow64.
    auto retryInSysWow64 = [&](const QString& text) {
        QString lower = LowerCaseAsciiW(text);
        if (!lower.contains(t.system32Path))
            return true;
        lower.replace(t.system32Path, t.syswow64Path);
        int unused = 0;
        return CheckPathCandidate(lower, unused);
    };

    if (m_pathContainsEnvVar) {
        if (expand && (bCheckUserEnvVarPaths || !m_pathContainsEnvVarUser)) {
            QString alternative;
            qsizetype altDelta = 0;
            if (bTryWow64Paths && (bPathContainsProgramFiles || bPathContainsCommonProgramFiles)) {
                QString alt = candidate;
                if (bPathContainsProgramFiles)
                    StrReplaceExW(ProgramFilesVar(), ProgramFilesX86Var(), alt, false);
                if (bPathContainsCommonProgramFiles)
                    StrReplaceExW(CommonProgramFilesVar(), CommonProgramFilesX86Var(), alt, false);
                alternative = ExpandEnvStrW(alt);
                altDelta = alternative.size() - candidate.size();
            }
            const QString expanded = ExpandEnvStrW(candidate);
            delta = expanded.size() - candidate.size();
            invalid = CheckPathCandidate(expanded, length);
            // The expanded form of "%SystemRoot%\system32\..." gets the same syswow64 retry as a
            // literal one: otherwise every 32-bit registration written with the variable would
            // look broken.
            if (invalid && bTryWow64Paths)
                invalid = retryInSysWow64(expanded);
            if (invalid && !alternative.isEmpty()) {
                invalid = CheckPathCandidate(alternative, length);
                delta = altDelta;
            }
        } else {
            length = int(candidate.size());
        }
    } else {
        invalid = CheckPathCandidate(candidate, length);
        if (invalid && bTryWow64Paths)
            invalid = retryInSysWow64(candidate);
    }
    const qsizetype partLength = std::clamp<qsizetype>(length - delta, 0, candidate.size());
    pathPart = candidate.left(partLength);
    return invalid;
}

bool TFilePathCheckW::CheckPathCandidate(const QString& text, int& length) const
{
    const TPathCheckTables& t = *m_tables;
    QString c = text;
    while (!c.isEmpty() && c.back() == QLatin1Char(' '))
        c.chop(1);
    length = int(c.size());
    if (c.isEmpty())
        return true;
    if (IsExistingDriveRootIn(t, WithoutSurroundingQuotes(c)) || IsSkippedDriveIn(t, c))
        return false;
    while (!c.isEmpty() && c.back() == Backslash)
        c.chop(1);
    length = int(c.size());
    // Outside a scan pass, a text of many names still resolves each folder once: its prefixes
    // share their answers.
    TPathExistenceCache* cache = m_cache.get();
    std::unique_ptr<TPathExistenceCache> local;
    if (!cache && c.count(Backslash) > 16) {
        local = std::make_unique<TPathExistenceCache>();
        cache = local.get();
    }
    // Every test spends one split of the text's budget; with none left the candidate is not
    // judged (valid, as an unseen path must be).
    bool spent = false;
    const auto exists = [&](const QString& path, bool& isFolder) {
        if (m_splitsLeft <= 0) {
            spent = true;
            isFolder = false;
            return false;
        }
        --m_splitsLeft;
        return CachedExistsIn(t, cache, path, isFolder);
    };
    bool unusedFolder = false;
    if (exists(c, unusedFolder) || spent)
        return false;

    // The folders of the candidate, from the drive down, up to the first name that is not an
    // existing folder (0-based index of the backslash after it in `chainEnd`; the whole length
    // when every folder exists or cannot be told). No prefix that reaches below that name exists,
    // and only that name itself may be an existing file: the tests below skip such prefixes
    // without a look, so a text of thousands of names below a missing folder costs its length.
    qsizetype chainEnd = c.size();
    bool chainEndIsFile = false;
    if (cache && c.size() > 3 && c[1] == QLatin1Char(':') && c[2] == Backslash) {
        for (qsizetype from = 2;;) {
            const qsizetype next = c.indexOf(Backslash, from + 1);
            if (next < 0 || m_splitsLeft <= 0)
                break;
            const QString folder = c.left(next);
            if (!IsPlainDrivePath(folder))
                break;
            --m_splitsLeft;
            const TFolderState state = FolderStateIn(t, *cache, folder);
            if (state == TFolderState::Unknown)
                break;
            if (state == TFolderState::NotFolder) {
                chainEnd = next;
                bool isFolder = false;
                chainEndIsFile = exists(folder, isFolder) && !isFolder;
                if (spent)
                    return false;
                break;
            }
            from = next;
        }
    }
    const qsizetype afterChainEnd = chainEnd < c.size() ? c.indexOf(Backslash, chainEnd + 1) : -1;

    // 1-based access, as the positions below are counted.
    auto at = [&c](int i) { return c[i - 1]; };

    // The longest existing prefix that ends before a separator (arguments after a program), or
    // at the end of a name with an extension.
    const int b = LastCharPosW(Backslash, c);
    // The folder of the last name is missing: no prefix in that name exists (the cuts are still
    // made, as they decide the reported length).
    const bool lastFolderMissing = chainEnd <= b - 1;
    if (b > 2) {
        int r = length;
        for (;;) {
            while (r > b && !IsPathSeparatorChar(at(r)))
                --r;
            if (r <= b)
                break;
            --r;
            while (r > 0 && at(r) == QLatin1Char(' '))
                --r;
            if (r >= 1 && !lastFolderMissing && exists(c.left(r), unusedFolder)) {
                length = r;
                return false;
            }
            if (spent)
                return false;
            int e = r;
            for (;;) {
                if (e <= b || IsPathSeparatorChar(at(e)))
                    break;
                --e;
                if (at(e) == QLatin1Char('.'))
                    break;
            }
            if (e > b && at(e) == QLatin1Char('.')) {
                c.truncate(r);
                length = r;
                if (!lastFolderMissing && (exists(c, unusedFolder) || spent))
                    return false;
                continue;
            }
            if (e <= b)
                break;
            r = e;
        }
    }

    // Not found: walk towards the root. The first existing prefix decides: a folder means the
    // named file is missing from it, a file means the rest are its arguments.
    if (IsSkippedDriveIn(t, c))
        return false;
    const int colon = PosW(QStringLiteral(":\\"), c);
    const int p = colon > 0 ? colon + 2 : 2;
    const int n = int(c.size());
    int i = n;
    while (i >= p) {
        while (i >= p && !IsPathSeparatorChar(at(i)) && at(i) != Backslash)
            --i;
        if (i < p)
            break;
        if (i < n && i - 1 > chainEnd) {
            // Below a name that is not an existing folder: missing, and its folder part is an
            // existing file only when that is the name itself.
            if (chainEndIsFile && (afterChainEnd < 0 || afterChainEnd >= i - 1))
                return false;
        } else if (i < n) {
            const QString prefix = c.left(i - 1);
            bool isFolder = false;
            if (exists(prefix, isFolder))
                return isFolder;
            if (spent)
                return false;
            const QString parent = ExcludeTrailingBackslashW(ExtractFilePathW(prefix));
            if (!parent.isEmpty() && exists(parent, isFolder) && !isFolder)
                return false;
            if (spent)
                return false;
        }
        --i;
    }
    return true;
}

} // namespace cvn
