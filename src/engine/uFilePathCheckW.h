#pragma once
// File-path checking: which file paths a registry text (a value name or value data) holds and
// whether each of them exists on the machine.
//
// Every analyzer that reports missing files judges paths here, so the cutting rules, the retries
// (the 32-bit program-files folder, syswow64 for system32) and the reported invalid substring
// shape the whole scan result. Paths are Windows paths of the current machine: environment
// variables, the Windows folder and the drives are the machine's (platform layer), never the
// host's.
//
// The unit tables (Windows folders, drive letters, the environment-variable table) are one
// immutable snapshot per machine. They are built on first use and the environment part is
// rebuilt by `FillEnvVarTable` in the main thread before a scan starts; scan threads only read
// them. Each analyzer owns its own `TFilePathCheckW`, whose fields are per-check state.

#include "foundation/uUnicodeStringList.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace cvn {

/// Flag bits of an environment-variable table entry.
inline constexpr std::uint8_t EnvVarProgramFiles = 1;       ///< bit 0: "%programfiles%"
inline constexpr std::uint8_t EnvVarCommonProgramFiles = 2; ///< bit 1: "%commonprogramfiles%"
inline constexpr std::uint8_t EnvVarPerUser = 4;            ///< bit 2: one of the eight per-user variables
inline constexpr std::uint8_t EnvVarDrive = 8;              ///< bit 3: its value begins with "X:"

/// The environment-variable table: entries "%" + lower-case name + "%", each with a flag byte
/// (the bits above) as its attached object, owned by the list.
class TEnvVarNamesList : public TWStrList
{
public:
    TEnvVarNamesList() = default;
    ~TEnvVarNamesList() override;

    /// Frees every flag byte, then removes the items.
    void Clear() override;
    /// The flag byte of the item at `index`; 0 when it has none or there is no such item.
    [[nodiscard]] std::uint8_t Flags(int index) const;
    /// Sets `bits` in the flag byte of the item at `index` (allocated on first use); nothing
    /// without an item.
    void SetFlags(int index, std::uint8_t bits);
};

// ---------------------------------------------------------------------------------------------
// Unit routines

/// Builds the unit tables for the current machine: the Windows, system32 and syswow64 paths, the
/// drive letters and the skipped drive letters (unknown, no root, removable and CD-ROM drives),
/// and the environment-variable table. Called at start-up and whenever another machine is
/// opened; a check made on a machine the tables were not built for builds them first.
void InitFilePathCheck();
/// Rebuilds the environment-variable table and the drive-variable list from the machine's
/// environment (PATH is left out). Called before any scan thread starts.
void FillEnvVarTable();

/// Starts a scan pass: from now on the checkers remember what they found on disk, by the path as
/// written, so that the many registry texts naming the same file or the same missing folder cost
/// one look each. A file created or removed during the pass may go unseen until the next one;
/// each call starts afresh, forgetting what an earlier pass saw. Called in the main thread with
/// the environment table, before any scan thread starts.
void BeginPathCheckPass();
/// Ends the pass: checks look at the disk again every time (and the remembered answers are freed).
void EndPathCheckPass();

/// Whether `path` names something on the machine, tried in this order: an existing drive root, a
/// folder (`isFolder` true), a file, then the path with each known extension (".exe", ".dll",
/// ...) appended as a file. False (and `isFolder` false) for an empty path or when none exists.
[[nodiscard]] bool FileOrFolderExists(const QString& path, bool& isFolder);
/// True when `text` is a drive root of the machine in one of the forms "C", "C:" or "C:\" (any
/// letter case) and that drive exists.
[[nodiscard]] bool IsExistingDriveRoot(const QString& text);
/// True when the first character of `text` is the letter of a drive whose paths cannot be judged
/// (type unknown, no root, removable or CD-ROM when the tables were built).
[[nodiscard]] bool IsSkippedDrive(const QString& text);
/// True for the 20 characters " ,;:'`!@#$%^&()=[]{}" that end a name inside a command line.
[[nodiscard]] bool IsPathSeparatorChar(QChar ch) noexcept;
/// Finds a bare program name on the machine's PATH, then in the system and Windows folders, as
/// given and then with each known extension appended. `foundPath` receives the file found; false
/// (empty path) when none is.
[[nodiscard]] bool FindInSystemPath(const QString& name, QString& foundPath);

/// The drive letters the tables hold now (for tests and the driver).
[[nodiscard]] QString PathCheckDriveLetters();

/// Called inside a pass when a folder's parent has been looked up in the pass's memory and found
/// unknown or known, before the folder itself is judged (with the parent's text): tests use it to
/// let another check record the parent at that moment. Null (the default) for none; set only while
/// no pass runs.
using TFolderLookupHook = void (*)(const QString& parent);
void SetFolderLookupHook(TFolderLookupHook hook) noexcept;

struct TPathCheckTables;
class TPathExistenceCache;

/// How many prefixes of one registry text the checker tests at most (see `TFilePathCheckW`).
inline constexpr int MaxPathSplits = 256;

// ---------------------------------------------------------------------------------------------
// The checker

class TFilePathCheckW
{
public:
    TFilePathCheckW();
    ~TFilePathCheckW();
    TFilePathCheckW(const TFilePathCheckW&) = delete;
    TFilePathCheckW& operator=(const TFilePathCheckW&) = delete;

    /// The path the analyzers report as the invalid substring of `text`: the first (rightmost in
    /// the text) or, without `bReportFirstInvalid`, the last invalid candidate's path part; empty
    /// when the text holds no invalid candidate. `expand` is false for value names, true for data.
    void GetInvalidPath(QString& path, const QString& text, bool expand);
    /// Cuts the candidates of `text` and checks each; its path part goes to `invalidList` or
    /// `validList` (either may be null; a given list is cleared first). True when any candidate
    /// is invalid.
    bool CheckPathString(const QString& text, TWStrList* invalidList, TWStrList* validList, bool expand);
    /// Cuts the path candidates of `text`, rightmost first, into `list` (cleared first). With
    /// `variableAnchors` the variables whose value begins with a drive start candidates too. A
    /// candidate ends at a NUL (as at the other characters no path holds), so the items of a
    /// multi-string read with its NULs are candidates of their own. False when none was found or
    /// `list` is null.
    bool ExtractPathCandidates(const QString& text, TWStrList* list, bool variableAnchors);
    /// Checks one candidate; `pathPart` receives the part of the candidate that was judged (up to
    /// the end of the existing prefix, or of the last name with an extension that was tried).
    /// True when the candidate is invalid.
    bool CheckCandidate(const QString& candidate, QString& pathPart, bool expand);

    /// Whether the candidate checked last holds a variable of the environment-variable table.
    [[nodiscard]] bool bPathContainsEnvVar() const noexcept { return m_pathContainsEnvVar; }
    /// Whether the deciding variable of the candidate checked last is a per-user one.
    [[nodiscard]] bool bPathContainsEnvVarUser() const noexcept { return m_pathContainsEnvVarUser; }

    bool bPathContainsProgramFiles = false;
    bool bPathContainsCommonProgramFiles = false;
    /// Also check candidates whose deciding variable is a per-user one (they belong to another
    /// user's profile more often than not); otherwise they count as valid unchecked.
    bool bCheckUserEnvVarPaths = false;
    bool bReportFirstInvalid = true;
    /// Retry a missing program-files path in the 32-bit program-files folder and a missing
    /// system32 path in syswow64.
    bool bTryWow64Paths = true;

private:
    /// True when invalid; `length` is the path part's length within `text`.
    bool CheckPathCandidate(const QString& text, int& length) const;
    void DetectEnvVars(const QString& candidate);
    bool CheckCandidateWith(const QString& candidate, QString& pathPart, bool expand);
    void Refresh();

    bool m_pathContainsEnvVar = false;
    bool m_pathContainsEnvVarUser = false;
    /// Existence tests left for the text being checked (`MaxPathSplits` per text): a value that
    /// would need more (thousands of names or arguments) is not judged beyond them, so no value can
    /// stall a scan. A candidate left unjudged counts as valid: nothing is reported that was not seen.
    mutable int m_splitsLeft = 0;
    std::shared_ptr<const TPathCheckTables> m_tables;
    std::shared_ptr<TPathExistenceCache> m_cache; ///< the pass's answers; null outside a pass
    std::uint64_t m_generation = 0;               ///< the slots' count when they were last taken
};

} // namespace cvn
