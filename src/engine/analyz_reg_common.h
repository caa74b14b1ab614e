#pragma once
// The base classes of the category analyzers.
//
// `TClassScanRegA` is a registry walker that knows its category, adds its start keys (also once
// per user hive under HKEY_USERS), reads typed values with findings for a wrong type, empty data
// and a wrong data size, and reports a finding with its error kinds. `TClassScanRegPathCheck`
// adds a file-path checker and the path findings built on it. The engine's found-entry handler
// reads a finding from the report fields (`TAnalyzerReport`) while the analyzer's thread waits.
//
// The unit also says how the engine turns a finding into the risk and checked state of a new
// entry where a category needs more than its entry list's risk lists (`UpdateFoundEntryRisk`,
// `IsFoundEntryAutoChecked`).

#include "engine/uEntries.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegistryScan.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace cvn {

/// The fields of the last finding that the engine reads from any analyzer (the category
/// analyzers and the search-match analyzer alike).
struct TAnalyzerReport
{
    /// Size figure of the last data-size finding: for a string, its characters without one
    /// terminator; for a REG_DWORD, its size in bytes.
    std::int32_t iInvalidDataSize = 0;
    /// 1 after every report; `GetFirstInvalidPath` stores the number of invalid paths here.
    std::int32_t iFound = 0;
    TErrorSet ErrorSet;
    TEntryType EntryType = TEntryType::etInvalidPath;
    /// A further text an analyzer may attach to its findings (the text of a user-string correction).
    QString wsExtraText;
};

/// The report fields of an analyzer; null for a walker that is none.
TAnalyzerReport* AnalyzerReport(TClassScanReg* walker);

/// Report flags of the typed readers.
inline constexpr std::uint8_t rfWrongType = 1; ///< report a value of another type
inline constexpr std::uint8_t rfEmptyData = 2; ///< report a value without data
inline constexpr std::uint8_t rfWrongSize = 4; ///< report a wrong data size

/// The subkeys of HKEY_USERS, filled by the first `AddRoots` that loads user hives and kept while
/// not empty. Filled in the main thread before the scan threads start; only read by them.
TWStrList& UserHives();
/// Empties `UserHives`, so the next `AddRoots` with user hives reads HKEY_USERS again (after
/// other users' hives were loaded or another machine was opened).
void ClearUserHives();

class TClassScanRegA : public TClassScanReg, public TAnalyzerReport
{
public:
    explicit TClassScanRegA(TEntryType category);
    ~TClassScanRegA() override;

    void DoEntryFound() override;

    /// Clears the start keys; with `loadUserHives` fills `UserHives` when it is empty. Every
    /// analyzer overrides it, calls it first and then adds its start keys.
    virtual void AddRoots(bool loadUserHives);

    /// Reads the names of the subkeys of HKEY_USERS into `UserHives` (cleared first).
    static void FillUserHives();

    /// Adds a start key with `rootTag` as its root tag; returns its index.
    int AddRootKey(HKEY root, const QString& keyPath, TSearchInSet reportSet, int rootTag);
    /// One start key below HKEY_USERS for every user hive (hives named "..._classes" skipped):
    /// ".DEFAULT" + `defaultUserPath`, any other hive + `userPath`. True when one was added.
    bool AddUserRoots(const QString& defaultUserPath, const QString& userPath, TSearchInSet reportSet, int rootTag);
    /// The user roots of `keyPath`: with user hives loaded (the flag of the last `AddRoots`) one
    /// start key per user hive; otherwise HKEY_CURRENT_USER and HKEY_USERS\.DEFAULT.
    void AddUserRootsOf(const QString& keyPath, int rootTag);
    /// HKEY_LOCAL_MACHINE `keyPath`, and with a 64-bit machine the same with "\Software\Wow6432Node"
    /// in place of "\Software".
    void AddMachineRootWith64(const QString& keyPath, int rootTag);

    /// Whether the value can be queried.
    [[nodiscard]] bool ValueExists(HKEY key, const QString& valueName) const;
    /// Reads a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ). True when a string value was
    /// read and nothing was reported; false for a missing value (no finding), another type or a
    /// reported finding (`reported`). Complete data comes without its terminator.
    bool ReadString(HKEY key, const QString& valueName, std::uint8_t flags, QString& text, bool& reported);
    /// Reads a REG_DWORD value. True for a REG_DWORD (also when its size was reported); false for
    /// a missing value or another type.
    bool ReadDWord(HKEY key, const QString& valueName, std::uint8_t flags, std::uint32_t& value, bool& reported);
    /// Announces a finding at the walker's current key: value name, data, the display text (the
    /// part shown as invalid) and the error kinds.
    void ReportEntry(const QString& valueName, const QString& data, const QString& displayText,
                     const TErrorSet& errors);

protected:
    /// The flag of the last `AddRoots`.
    bool m_loadUserHives = false;

private:
    /// What `QueryValueHead` found of a value before its data is read.
    enum class TValueHead
    {
        vhMissing,
        vhWrongType,
        vhEmpty,
        vhData
    };
    /// Asks a value's type and size; reports another type than `accepted` takes, or no bytes, as
    /// `flags` ask (`reported`).
    TValueHead QueryValueHead(HKEY key, const QString& valueName, std::uint8_t flags, bool (*accepted)(DWORD),
                              DWORD& type, DWORD& size, bool& reported);
};

class TClassScanRegPathCheck : public TClassScanRegA
{
public:
    explicit TClassScanRegPathCheck(TEntryType category);
    ~TClassScanRegPathCheck() override;

    /// Reports a value name that holds an invalid path (variables are not expanded in names).
    bool CheckNameAsPath(const QString& valueName);
    /// Reports data that holds an invalid path, for the current value name.
    bool CheckDataAsPath(const QString& data);
    /// Reports `data` when `judged`, the part of it that counts (a string up to its first NUL),
    /// holds an invalid path.
    bool CheckDataAsPath(const QString& data, const QString& judged);
    /// Reports data that holds an invalid path, or no path and no program found on the system
    /// path. A network path cannot be judged on the machine and is never reported.
    bool CheckAllDataPaths(const QString& data);
    /// Reads the value as a string (size findings reported) and checks it with `CheckDataAsPath`.
    /// True only when the path check reported.
    bool CheckValueDataAsPath(HKEY key, const QString& valueName);
    /// The same with all typed findings and `CheckAllDataPaths`.
    bool CheckValueDataPaths(HKEY key, const QString& valueName);
    /// `CheckValueDataAsPath`, then, when that reported nothing, `CheckNameAsPath`.
    bool CheckValueAsPath(HKEY key, const QString& valueName);
    /// The first (rightmost) invalid path of `data`; `iFound` receives the number of invalid
    /// paths. Nothing is reported. False when there is none.
    bool GetFirstInvalidPath(const QString& data, QString& path);

    std::unique_ptr<TFilePathCheckW> PathCheck;
};

/// True for a text that begins with two backslashes (after blanks and a double quote): a network
/// path, which the machine cannot judge.
[[nodiscard]] bool IsNetworkPathW(const QString& text);
/// True for a path whose existence the machine cannot judge: a network path, or a path on a
/// removable, CD-ROM or unknown drive. No analyzer reports such a path as missing.
[[nodiscard]] bool IsUnjudgedPathW(const QString& text);
/// String data as a program reading it sees it: the text up to its first NUL (an extra terminator
/// or a terminator followed by leftover bytes ends it there); the whole text when it holds none.
[[nodiscard]] QString TextUpToNulW(const QString& data);

// ---------------------------------------------------------------------------------------------
// Risk and checked state of new entries

/// The lowest risk an entry of the category may have, whatever the risk lists say: entries whose
/// wrong correction can keep Windows from starting (known DLLs) are high, firewall rules medium.
[[nodiscard]] TRiskLevel CategoryMinimumRisk(TEntryType category) noexcept;
/// Whether entries of the category may start checked; known DLLs never do.
[[nodiscard]] bool CategoryAutoCheckAllowed(TEntryType category) noexcept;
/// The lowest risk of an entry by where it lies: medium for the system's own places, where a
/// finding on a healthy Windows is far more likely than a leftover and a deletion can break
/// Windows itself: anything in HKEY_LOCAL_MACHINE\SYSTEM (services, drivers, boot settings); the
/// Windows Installer's records, judged by path heuristics only (`IsInstallerRecordKey`); a
/// missing file in the Windows folder (system files that an edition or Wine does not ship);
/// empty keys of Windows' and Wine's own branches (Software\Microsoft, Classes, Clients, Policies,
/// RegisteredApplications, Wine); machine-wide class registrations (HKLM Software\Classes and its
/// 32-bit twin), which every user and program shares. Low otherwise. `list` gives the entry's file folder.
[[nodiscard]] TRiskLevel SystemPlaceMinimumRisk(TEntries& list, TEntry* entry);
/// The risk of a new entry: its list's `UpdateEntryRisk`, raised to the category's minimum and to
/// `SystemPlaceMinimumRisk`, and stored in the entry.
TRiskLevel UpdateFoundEntryRisk(TEntries& list, TEntry* entry);
/// `IsEntryAutoChecked`, and never for a category that may not start checked.
[[nodiscard]] bool IsFoundEntryAutoChecked(const TEntry* entry);

/// Turns the analyzer's last finding into a new entry of `list`: texts, write access, error kinds,
/// found count, data size and user string from the walker and its report fields, status found;
/// then the list's corrections and the risk (`UpdateFoundEntryRisk`). The checked flag is left to
/// the caller (`IsFoundEntryAutoChecked`). Null when the list makes no entry or `walker` is no
/// analyzer.
TEntry* AddFoundEntry(TEntries& list, TClassScanReg* walker);
/// The entry `AddFoundEntry` would add, made but not added: it belongs to `list` (which reads it
/// only) and may be made in the analyzer's thread while the list is used elsewhere. The caller
/// adds it to the list or lets it go.
[[nodiscard]] std::unique_ptr<TEntry> MakeFoundEntry(TEntries& list, TClassScanReg* walker);

/// The prefix of a category in settings, lists and texts ("paths", "empt", "ext", ...).
[[nodiscard]] QString CategoryPrefix(TEntryType category);
/// The category of a prefix (compared without regard to case); false when no category has it.
[[nodiscard]] bool CategoryFromPrefix(const QString& prefix, TEntryType& category);

} // namespace cvn
