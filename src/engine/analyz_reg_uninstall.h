#pragma once
// The uninstall-entry analyzer: the programs list of the control panel (the Uninstall keys of
// every user and of the machine) and the Windows Installer's own records (folders, per-user
// components, patches and products).
//
// An uninstall entry is invalid where a value points to a missing file or folder, or where it
// carries no uninstall indication at all (no uninstall command, no system-component or no-remove
// flag, no update number in its name). The Installer's records are judged by the paths they hold;
// such a judgement is a heuristic, so their findings never count as safe (see
// `IsInstallerRecordKey`).

#include "engine/analyz_reg_onebranch.h"
#include "platform/uWinReg.h"

#include <QString>

#include <cstdint>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Whether a value of an uninstall entry can be an uninstall indication, and how it is read.
enum class TUninstallIndication : std::uint8_t
{
    uiNone,        ///< never an indication
    uiUpdateName,  ///< the default value: an indication when its text holds "KB" (an update)
    uiFlag,        ///< "SYSTEMCOMPONENT", "NOREMOVE": an indication when 1 or when misread
    uiUninstallCmd ///< "UNINSTALLSTRING", "QUIETUNINSTALLSTRING": an indication when a string
};
[[nodiscard]] TUninstallIndication UninstallIndication(const QString& valueName);
/// Whether the default value's text names an update ("KB" as written, upper case).
[[nodiscard]] bool IsUpdateName(const QString& text);

/// Rule of a subkey of an Installer start key.
enum class TInstallerSubKeyRule : std::uint8_t
{
    irFolders,  ///< "FOLDERS": value names are folders
    irSecure,   ///< "SECURE": not checked
    irUserData, ///< "USERDATA": one subkey per user
    irOther     ///< any other name: every value at any depth checked as a path
};
[[nodiscard]] TInstallerSubKeyRule InstallerSubKeyRule(const QString& subKeyName);

/// Rule of a subkey of one user's Installer data.
enum class TUserDataSubKeyRule : std::uint8_t
{
    udComponents,
    udPatches,
    udProducts,
    udOther ///< every value at any depth checked as a path
};
[[nodiscard]] TUserDataSubKeyRule UserDataSubKeyRule(const QString& subKeyName);

/// Whether a patch value is checked: only "LocalPackage" (the cached patch file).
[[nodiscard]] bool IsPatchPackageValue(const QString& valueName);

/// Whether a key (path below its root, any backslashes) lies inside a Windows Installer start key
/// (HKEY_LOCAL_MACHINE \Software[\Wow6432Node]\Microsoft\Windows\CurrentVersion\Installer). The
/// Installer's records are checked by path heuristics only and a wrong deletion breaks the repair
/// and removal of installed programs, so their findings are at least of medium risk and never
/// start checked.
[[nodiscard]] bool IsInstallerRecordKey(HKEY root, const QString& keyPath);

// ---------------------------------------------------------------------------------------------
// The analyzer

/// Checks the Uninstall keys of the users and of the machine (root tag 1) and the Windows
/// Installer's records (tag 2), each also in the 32-bit branch of a 64-bit machine.
class TClassScanRegForInvalidUninstall : public TClassScanRegOneBranch
{
public:
    TClassScanRegForInvalidUninstall();
    ~TClassScanRegForInvalidUninstall() override;

    void AddRoots(bool loadUserHives) override;
    void ScanRoot(HKEY key, const QString& startName, bool& descend) override;
    /// Adds the extra error set to the finding, then reports it.
    void DoEntryFound() override;

    /// The checks of one uninstall entry (a subkey of an Uninstall key).
    void CheckUninstallEntry(HKEY uninstallKey, const QString& entryName);

    /// Added to every finding while it is not empty: {itInvalidInstallerComponent} while the
    /// values of an Installer component key are checked.
    TErrorSet ExtraErrorSet;
    /// Set while an uninstall entry has shown no uninstall indication yet.
    bool bOrphan = false;

private:
    bool EntryValue(HKEY key, const QString& name);
    bool InstallerValue(HKEY key, const QString& name);
    bool InstallerSubKey(HKEY key, const QString& name);
    bool UserDataSubKey(HKEY key, const QString& name);
    /// Every value at any depth below the subkey checked as a path; an unknown-key report when
    /// it cannot be opened.
    void RecursivePathCheck(HKEY key, const QString& name);
};

} // namespace cvn
