#pragma once
// Two one-time jobs of the main window's creation: copying the settings of the newest older
// installed version (kept in the registry under "Software\Valcor Software\CVN\<major>.<minor>")
// into the current settings files, and the uninstall run ("/uninstall"), which stops the agent,
// removes its autostart, opens the backup folder and leaves the "Uninstalled" mark.
// Main thread only.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace cvn {

class TCvnServices;

class TNTSettingsStorageW;
class TWStrList;

/// The key below HKEY_CURRENT_USER under which older versions kept one key per version.
inline constexpr char16_t kOldSettingsBase[] = u"Software\\Valcor Software\\CVN";

/// A participant's section lister: appends the names of the sections it owns (empty: default section).
using TOldSectionLister =
    std::function<void(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections)>;
/// A participant's key filter: may replace or shorten the value names to copy from Section.
using TOldKeyFilter = std::function<void(int OldMajor, int OldMinor, int CurMajor, int CurMinor, const QString& Section,
                                         TWStrList& Keys)>;

/// True when section "Main" of Storage has no (or an empty) "Version" value.
bool procmain_NeedCopyOldIniSettings(TNTSettingsStorageW& Storage);
/// The newest older version's settings key (registry storage), or null; OldMajor/OldMinor name it.
/// SubKey (may be empty) is looked up below the version key; ValueName (may be empty) must exist.
std::unique_ptr<TNTSettingsStorageW> CopyOldIniSettings(int CurMajor, int CurMinor, const QString& SubKey,
                                                        const QString& ValueName, int& OldMajor, int& OldMinor);
/// Copies one participant's sections from Old into New, every value as text. An error is traced
/// ("CopySettings error") and ends this participant only.
void procmain_CopyOldSettings(TNTSettingsStorageW& Old, TNTSettingsStorageW& New, const TOldSectionLister& Lister,
                              const TOldKeyFilter& Filter, int OldMajor, int OldMinor, int CurMajor, int CurMinor);
/// The main window's key filter: between major versions only the ten agent and date keys travel.
void procmain_FilterOldMainKeys(int OldMajor, int OldMinor, int CurMajor, int CurMinor, const QString& Section,
                                TWStrList& Keys);
/// The whole migration (needs `MainSettings`; reads `ExclSettings` when set): runs only while
/// "Version" of section "Main" is missing. After the scan engine's sections come the pages' own,
/// in the order of their rows' migration ranks in the services' page table (compaction, snapshots,
/// full backup, restore, plug-ins, search); a page without rows there carries nothing over. True
/// when an older version was found and copied.
bool procmain_MigrateOldSettings(TCvnServices& services);

/// Whether the "Uninstalled" mark is set in the current version's key.
bool procmain_WasUninstallRun(TCvnServices& services);
/// Sets ("1") or deletes the mark.
void procmain_WriteUninstallRunMark(TCvnServices& services, bool Mark);
/// Opens the undo folder of the settings, else the program folder's "Backups" when it holds files.
void procmain_OpenBackupFolderUninstall(TCvnServices& services);
/// The uninstall run: unless the mark is set, BeforeProc (may veto), the backup folder, the mark.
/// Sets the exit code (1, or 2 after a veto) in the shell state's `iUninstallExitCode`; the result
/// is Continue. The backup folder opens through `services.Shell().Hooks.procmain_OpenFolderHook` when a check
/// set one.
bool procmain_UninstallRun(TCvnServices& services, const std::function<void(bool& Continue)>& BeforeProc);
/// The main window's step before the uninstall: close the agent, drop both autostart values.
void ProcBeforeUninstall(TCvnServices& services, bool& Continue);
/// The exit code of the last uninstall run (1 when none ran).
int procmain_UninstallExitCode(TCvnServices& services);

} // namespace cvn
