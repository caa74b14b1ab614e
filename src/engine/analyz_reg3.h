#pragma once
// The category analyzers that work with the generic walk (file paths, empty keys, fonts, start
// menu, application paths, help files, shared DLLs, run entries, empty software keys, known DLLs,
// firewall rules), the factory that builds the analyzer of any category, the worker thread that
// runs one analyzer, and the analyzer of the search category.
//
// Every analyzer is a set of walker hooks bound by its constructor; `AddRoots` adds its start
// keys (root tag 1 unless a tag is named). A finding is one `ReportEntry`: value name, data,
// display text (the part shown as invalid) and error kinds; its key is the walker's current key.

#include "engine/analyz_reg_common.h"
#include "engine/uClassReferences.h"

#include <QString>

#include <functional>
#include <memory>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Factory, analyzer thread, search matches

/// Builds the analyzer of a category, empty when its analyzer class is not part of the program.
using TCategoryAnalyzerMaker = std::function<std::unique_ptr<TClassScanReg>()>;

/// The analyzer of a category; any value outside 1 to 15 gives the file-path analyzer. Null only
/// when a registered maker gives none. The caller owns the result.
std::unique_ptr<TClassScanReg> NewCategoryAnalyzer(std::uint8_t category);

/// A scan thread whose walker is its category's analyzer.
class TThreadScanRegA : public TThreadScanReg
{
public:
    explicit TThreadScanRegA(std::uint8_t category);
    ~TThreadScanRegA() override;
};

/// The search: the string-match walker with the report fields of an analyzer. A match in a key
/// path is {itInvalidKeyName}, in a value name {itInvalidValueName}, in data {itInvalidValueData}.
class TClassScanRegForStrMatchesA : public TClassScanRegForStrMatches, public TAnalyzerReport
{
public:
    TClassScanRegForStrMatchesA();
    ~TClassScanRegForStrMatchesA() override;

    void DoEntryFound() override;
    /// Stores `places` (bit 0 key paths, bit 1 value names, bit 2 data) as the report set of the
    /// start keys, then adds them (`AddSearchRoots`).
    void SetSearchPlaces(bool loadUserHives, std::uint8_t places);
};

// ---------------------------------------------------------------------------------------------
// File paths, empty keys, fonts, start menu, application paths, help files, shared DLLs

/// Every value name and string data of the whole registry that holds a missing path.
class TClassScanRegForInvalidFilePaths : public TClassScanRegPathCheck
{
public:
    TClassScanRegForInvalidFilePaths();
    void AddRoots(bool loadUserHives) override;
};

/// Keys below the software branches with no values and only empty subkeys, innermost first. A key
/// named by a GUID in braces counts as holding values.
class TClassScanRegForEmptyKeys : public TClassScanRegA
{
public:
    TClassScanRegForEmptyKeys();
    void AddRoots(bool loadUserHives) override;

private:
    /// A program id, COM class or application's key a reference names is no plain empty key.
    TClassReferences m_classReferences;
};

/// Font values whose file is missing (a bare name is looked up in the fonts folder).
class TClassScanRegForInvalidFonts : public TClassScanRegA
{
public:
    TClassScanRegForInvalidFonts();
    ~TClassScanRegForInvalidFonts() override;
    void AddRoots(bool loadUserHives) override;

    QString wsFontsFolder;
};

/// Start-menu order keys of program folders that exist in neither programs folder.
class TClassScanRegForObsoleteStartMenuItems : public TClassScanRegA
{
public:
    TClassScanRegForObsoleteStartMenuItems();
    ~TClassScanRegForObsoleteStartMenuItems() override;
    void AddRoots(bool loadUserHives) override;

    QString wsUserProgramsFolder;
    QString wsCommonProgramsFolder;

private:
    bool IsObsolete(const QString& remainderUpper) const;
};

/// Application-path keys whose program, "Path" folders or program in those folders are missing.
class TClassScanRegForInvalidAppPaths : public TClassScanRegPathCheck
{
public:
    TClassScanRegForInvalidAppPaths();
    void AddRoots(bool loadUserHives) override;

private:
    void CheckAppKey();
};

/// Help-file values (name: the file, data: its folder) whose file is missing.
class TClassScanRegForInvalidHelpPaths : public TClassScanRegPathCheck
{
public:
    TClassScanRegForInvalidHelpPaths();
    void AddRoots(bool loadUserHives) override;
    /// Whether the help file of a value is missing; `displayText` receives the part reported.
    /// A file whose drive cannot be judged (removable, CD-ROM, unknown, network path) is not.
    bool IsHelpFileMissing(const QString& valueName, const QString& data, QString& displayText);
};

/// Shared-DLL values (name: the DLL, data: its usage count) with a bad count or a missing DLL.
class TClassScanRegForInvalidSharedDLLs : public TClassScanRegPathCheck
{
public:
    TClassScanRegForInvalidSharedDLLs();
    void AddRoots(bool loadUserHives) override;

private:
    void CheckSharedDll(HKEY key);
};

// ---------------------------------------------------------------------------------------------
// Run entries

/// The programs Windows starts at log-on: Run-type keys (tag 1), the disabled entries of the
/// system configuration tool (tags 2, 3; Windows XP to 7) and the start-up approval lists (tags
/// 4, 5; Windows 8 and later).
class TClassScanRegForRunEntries : public TClassScanRegPathCheck
{
public:
    TClassScanRegForRunEntries();
    ~TClassScanRegForRunEntries() override;
    void AddRoots(bool loadUserHives) override;

    /// Resolves a start command: a rundll32/regsvr32 call by its DLL, a command with a folder as
    /// it stands, a bare program on the search path. `command` becomes the file found;
    /// `programPart` the part that was looked up (the display text when it is not found).
    bool ResolveRunCommand(QString& command, QString& programPart);
    /// The program name of a command without a folder; empty when there is none.
    static QString ExtractRunProgramToken(const QString& command);

    /// Filled by the scan run; no check reads it.
    TWStrList KnownRunFiles;

private:
    /// The error kinds of a start command (empty when it is valid) and the display text. The
    /// command is the value's text up to its first NUL.
    TErrorSet CheckStartCommand(const QString& value, QString& displayText);
    void CheckDisabledEntries(int tag);
    void CheckApprovals(int tag);
    static QString RunSearchList();
};

// ---------------------------------------------------------------------------------------------
// Empty software keys, known DLLs, firewall rules

/// Vendor keys directly below the software branches with no values and only empty subkeys.
class TClassScanRegForEmptySoftKeys : public TClassScanRegA
{
public:
    TClassScanRegForEmptySoftKeys();
    void AddRoots(bool loadUserHives) override;
};

/// The KnownDLLs list: its DLL folders and the DLLs in them.
class TClassScanRegForKnownDLLs : public TClassScanRegA
{
public:
    TClassScanRegForKnownDLLs();
    ~TClassScanRegForKnownDLLs() override;
    void AddRoots(bool loadUserHives) override;

    const QString wsDllDirectoryName = QStringLiteral("DllDirectory");
    const QString wsDllDirectory32Name = QStringLiteral("DllDirectory32");
    QString wsDllDirectory;
    QString wsDllDirectory32;
    QString wsDllDirectoryExpanded;
    QString wsDllDirectory32Expanded;

private:
    void CheckStartKey(HKEY key, bool& scanValues);
    /// False when the folder value was reported.
    bool CheckDllFolder(HKEY key, const QString& valueName, TErrorType element, QString& raw, QString& expanded);
};

/// Firewall rules whose program ("app=" field) is missing.
class TClassScanRegForInvalidFirewallRule : public TClassScanRegPathCheck
{
public:
    TClassScanRegForInvalidFirewallRule();
    void AddRoots(bool loadUserHives) override;
};

} // namespace cvn
