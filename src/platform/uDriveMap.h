#pragma once
// The drives of a machine and the mapping between Windows paths and host paths.
//
// A Windows path "C:\WINDOWS\System32\kernel32.dll" is resolved one component at a time, each
// matched without regard to case as Wine does, and reported in its on-disk case
// ("C:\windows\system32\kernel32.dll"). Nothing above the platform layer sees a host path.
//
// A host path that no drive holds (the program folder, a file the user names) is spelled as Wine
// spells it, "\\?\unix\" followed by the host path with "\" for "/"; such a path maps back to
// the host path. It is no drive: drive listings never show it.

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cvn {

/// Drive types with the numbers of the Windows DRIVE_* constants.
enum class TDriveType : std::uint8_t
{
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

/// How far a Windows path resolved.
enum class TResolveResult : std::uint8_t
{
    Found = 0,       ///< every component exists
    NameMissing = 1, ///< the folder exists, its last component does not (a name to create)
    PathMissing = 2, ///< a folder on the way is missing or is a file
    InvalidName = 3, ///< a component holds a character Windows forbids (wildcards included)
    NoDrive = 4,     ///< no such drive, or not a drive path at all (relative, device path)
    NetworkPath = 5, ///< a UNC path: network shares do not exist on a machine
};

/// Which characters SplitPath refuses besides the forbidden ones (< > : " | and control characters).
enum class TNameCheck : std::uint8_t
{
    NoWildcards = 0,     ///< "*" and "?" are refused everywhere
    WildcardsInLast = 1, ///< allowed in the last component (a search mask)
    TextOnly = 2,        ///< nothing is refused: the text is only normalised
};

/// A Windows path taken apart: drive letter (upper case), components, and whether it ended in "\".
/// A host path ("\\?\unix\...") has no drive letter and `host` set.
struct TWinPathParts
{
    QChar drive;
    bool host = false;
    QStringList parts;
    bool trailingSeparator = false;
};

/// The outcome of resolving a Windows path (see TDriveMap::Resolve).
struct TResolvedPath
{
    QString hostPath;           ///< host path; a missing last component is appended as given
    QString hostParent;         ///< host folder holding the last component; empty for a drive root
    QString winPath;            ///< the Windows path in on-disk case, e.g. "C:\windows\system32"; "C:\" for a root
    QString name;               ///< the last component (on-disk case when it exists); empty for a root
    std::uint32_t hostMode = 0; ///< host mode bits of the entry itself (not followed) when found; 0 for a root
    bool isRoot = false;
};

/// One folder's names as read from the host, sorted by their case-folded form. Immutable once built,
/// so a search may keep it while the cache replaces it.
struct TFolderListing
{
    std::vector<QString> names;         ///< on-disk names, sorted by folded name, then by name
    std::vector<QString> folded;        ///< FoldName of each entry of `names`, same order
    QHash<QString, qsizetype> byFolded; ///< folded name -> index of its first entry
    // Identity of the folder when read; a change of any of them makes the listing stale.
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /// Read so soon after the folder's last change that a further change within the same tick of
    /// the file system's clock would leave the time stamp as it is: not trusted from the cache.
    bool racy = false;

    /// The 8.3 alias of each entry (empty when it has none), computed on first use.
    const std::vector<QString>& Aliases() const;

private:
    mutable std::once_flag m_aliasOnce;
    mutable std::vector<QString> m_aliases;
};

/// The drives of one machine: `dosdevices/<letter>:` links (`c:` -> `../drive_c`, `z:` -> `/`), or
/// `drive_c` as C: when the machine has no dosdevices folder. A drive whose target is not an existing
/// folder is not a drive. Thread-safe for lookups; Reload only while no other thread uses the map.
///
/// Short names: a component such as "PROGRA~1" that names no entry resolves to the n-th entry of the
/// folder that has no valid 8.3 name of its own, whose 8.3 basis (upper case, spaces and all dots
/// but the last removed, characters an 8.3 name forbids turned into "_") starts with the part before
/// "~", and whose extension's first three characters equal the alias's extension; the entries are
/// taken in ascending order of their case-folded names. "Program Files", "Program Files (x86)" and
/// "ProgramData" are therefore PROGRA~1, PROGRA~2 and PROGRA~3, as on a typical Windows installation.
class TDriveMap
{
public:
    explicit TDriveMap(const QString& machineFolder);
    ~TDriveMap();
    TDriveMap(const TDriveMap&) = delete;
    TDriveMap& operator=(const TDriveMap&) = delete;

    /// Reads the drives again from the machine folder; drive types set before are kept.
    void Reload();
    /// Host path of the machine folder.
    const QString& MachineFolder() const noexcept { return m_folder; }
    /// The letters of all drives, upper case, in alphabetical order (e.g. "CZ").
    QString DriveLetters() const;
    /// Canonical host folder of the drive; empty when `letter` is no drive.
    QString DriveRoot(QChar letter) const;
    /// The drive's type; NoRootDir for a letter that is no drive. Drives are fixed unless set.
    TDriveType DriveType(QChar letter) const;
    /// Sets the type of a drive letter (either case); ignored for a character that is no letter.
    void SetDriveType(QChar letter, TDriveType type);
    /// Applies the values of HKLM\Software\Wine\Drives: names such as "d:" with Wine's type words
    /// ("hd", "network", "floppy", "cdrom", "ramdisk"); names that are no drive letter are skipped.
    void ApplyWineDriveTypes(const QHash<QString, QString>& values);
    /// The drive type a Wine type word stands for (without regard to case); Fixed for unknown words.
    static TDriveType DriveTypeFromWineName(const QString& word);

    /// The prefix of a host path that no drive holds: "\\?\unix\".
    static const QString& HostPrefix();
    /// True when `winPath` is spelled as a host path ("\\?\unix\..." or "//?/unix/...").
    static bool IsHostSpelling(const QString& winPath);

    /// Takes an absolute Windows path apart: "/" counts as "\", "\\?\" is stripped, "." components
    /// go, ".." removes the component before it (never the drive), trailing dots and spaces of a
    /// component are dropped as Windows does. NetworkPath for UNC paths, NoDrive for anything that is
    /// not "X:" followed by "\" or the end, InvalidName for a character `check` refuses. Found on
    /// success.
    static TResolveResult SplitPath(const QString& winPath, TWinPathParts* out,
                                    TNameCheck check = TNameCheck::NoWildcards);

    /// Resolves an absolute Windows path on this machine (see SplitPath for the text rules). A
    /// trailing "\" requires the entry to be a folder. On Found and NameMissing `out` is filled
    /// (for NameMissing the last component keeps the case it was given in).
    TResolveResult Resolve(const QString& winPath, TResolvedPath* out) const;
    /// Host path of an existing Windows path; empty when it does not exist.
    QString ToHostPath(const QString& winPath) const;
    /// The Windows path of a host path (absolute, or relative to the host's current folder): the
    /// drive whose folder holds it (the longest match wins, then the lower letter), else the host
    /// spelling "\\?\unix\...". Links in the existing part of the path are resolved first.
    QString ToWindowsPath(const QString& hostPath) const;

    /// Finds `name` in the host folder as Windows would: the exact name first, then without regard
    /// to case, then as a short-name alias. `onDisk` receives the on-disk name. False when missing.
    bool LookupName(const QString& hostFolder, const QString& name, QString* onDisk) const;
    /// The 8.3 alias Windows would show for `name` in the host folder: empty when the name is a
    /// valid 8.3 name itself (it then has no alias) or the folder cannot be read.
    QString ShortNameOf(const QString& hostFolder, const QString& name) const;
    /// The folder's listing, from the cache when the folder did not change; null when unreadable.
    std::shared_ptr<const TFolderListing> Listing(const QString& hostFolder) const;
    /// Forgets the cached listing of a host folder; every write of the platform layer calls it for
    /// the folder it changed, so that our own changes are seen at once.
    void Invalidate(const QString& hostFolder) const;

    /// The case-folded form used to compare names: every UTF-16 unit through its simple upper case.
    static QString FoldName(const QString& name);
    /// True when `name` is a valid 8.3 name (1-8 characters, optional dot and 1-3 characters).
    static bool Is83Name(const QString& name);
    /// The alias of names[index] among `names` (sorted as a listing is) by the rule in the class note;
    /// empty when it has none.
    static QString ShortAliasAmong(const std::vector<QString>& names, qsizetype index);
    /// The aliases of all `names` at once (each as ShortAliasAmong gives it), in about linear time.
    static std::vector<QString> ShortAliasesOf(const std::vector<QString>& names);
    /// Index in `names` of the entry that `alias` names by the rule in the class note; -1 when none.
    static qsizetype ResolveAliasAmong(const std::vector<QString>& names, const QString& alias);

private:
    struct TDrive
    {
        QString root; ///< canonical host folder, empty when the letter is no drive
    };

    std::shared_ptr<const TFolderListing> ReadListing(const QString& hostFolder) const;
    /// LookupName that also tells a missing name (0) from a folder that is none (-1); 1 when found.
    int LookupIn(const QString& hostFolder, const QString& name, QString* onDisk) const;

    TResolveResult ResolveOnRoot(const QString& root, const TWinPathParts& parts, TResolvedPath* out) const;

    QString m_folder;
    std::array<TDrive, 26> m_drives;
    std::array<std::atomic<std::uint8_t>, 26> m_types;

    // Listing cache: a bounded map of host folder -> listing, checked against the folder's
    // modification time on every use and dropped at once on our own writes.
    mutable std::mutex m_cacheLock;
    mutable QHash<QString, std::shared_ptr<const TFolderListing>> m_cache;
};

/// The Windows path of a host path the user chose in a file or folder dialog (the toolkit's dialogs
/// give host paths): through the drive of the current machine that holds it, links in its existing
/// part resolved. False when no machine is open or no drive holds the path: then nothing may reach a
/// Windows-path call, and `why` (may be null) says so, naming the path and the machine's drives.
[[nodiscard]] bool DialogPathToWinPath(const QString& hostPath, QString& winPath, QString* why = nullptr);

} // namespace cvn
