#pragma once
// TMachine: the machine the program works on, a folder laid out like a Wine prefix, and its services.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace cvn {

class TRegistryStore;
class TDriveMap;

/// The machine the program works on: a folder laid out like a Wine prefix (system.reg, user.reg,
/// userdef.reg, dosdevices/, drive_c/). Exactly one is current; the composition root opens it once at
/// start-up and tests open a temporary one. Its services (registry store, drive map) are made on first
/// use, so a test that only touches files never parses a hive.
///
/// Every TMachine holds its machine for its lifetime: a shared lock on a lock file in the machine's
/// runtime folder (platform/uRuntimeFolder.h), so that every process of the program that has the
/// machine open holds it. Pending hive replacements and boot-time file changes are carried out by
/// Open only while it can take that lock exclusively, that is, while no other instance holds the
/// machine; otherwise they stay pending for a later opening.
class TMachine
{
public:
    explicit TMachine(QString folder);
    ~TMachine();
    TMachine(const TMachine&) = delete;
    TMachine& operator=(const TMachine&) = delete;

    /// Absolute host path of the machine folder, without a trailing slash.
    const QString& Folder() const noexcept { return m_folder; }

    /// The registry of this machine, loaded from its hive files on first use.
    TRegistryStore& Registry();
    /// The drives of this machine (dosdevices, or drive_c as C:), with their types from
    /// HKLM\Software\Wine\Drives when that key exists.
    TDriveMap& Drives();

    /// The current machine. Throws ECvnException when none was opened.
    static TMachine& Current();
    /// True when a machine was opened.
    static bool HasCurrent() noexcept;
    /// Makes the machine in `folder` the current one; the previous one is flushed and released.
    /// First carries out the pending hive replacements and boot-time file changes, unless another
    /// instance holds the machine (or the runtime folder cannot tell): then they stay pending and
    /// the log says why. Call only while no worker thread uses the registry or the drives.
    static TMachine& Open(const QString& folder);
    /// Flushes and releases the current machine (at exit, and between tests).
    static void Close();

    /// Picks the machine folder as the program does at start-up: WINEPREFIX when set, else ~/.wine
    /// when it exists, else the demo machine, copied on first use into the user's data folder.
    /// `why` receives one line for the log. Returns an empty text when the demo machine cannot be
    /// copied (the reason is in `why`).
    static QString SelectFolder(QString* why);

    /// The program's data folder on the host (language files, exclusion definitions, help, plug-ins):
    /// CVN_PROGRAM_DIR when set, else the folder the build was made from.
    static QString ProgramDataFolder();
    /// The demo machine shipped with the program.
    static QString DemoMachineFolder();

private:
    /// Takes over `holdFd`, a descriptor of the machine's lock file that holds a lock already.
    TMachine(QString folder, int holdFd);
    /// Drops the hold (after the registry was saved).
    void ReleaseHold() noexcept;

    QString m_folder;
    int m_holdFd = -1;       // lock file of the machine, locked shared while this object lives
    std::mutex m_lock;       // guards m_registry
    std::mutex m_drivesLock; // guards m_drives; apart, since making the drive map reads the registry
    std::unique_ptr<TRegistryStore> m_registry;
    std::atomic<TRegistryStore*> m_registryFast{nullptr}; // every registry call reads it: no lock once made
    std::unique_ptr<TDriveMap> m_drives;
};

} // namespace cvn
