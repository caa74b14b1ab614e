#include "platform/uMachine.h"

#include "platform/uBootFileChanges.h"
#include "platform/uCvnException.h"
#include "platform/uDriveMap.h"
#include "platform/uHiveList.h"
#include "platform/uRegistryStore.h"
#include "platform/uRuntimeFolder.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinReg.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace cvn {

namespace {

std::unique_ptr<TMachine>& CurrentSlot()
{
    static std::unique_ptr<TMachine> current;
    return current;
}

/// Copies a folder tree; symbolic links are copied as links (dosdevices/c: -> ../drive_c).
bool CopyTree(const QString& from, const QString& to, QString* why)
{
    if (!QDir().mkpath(to)) {
        *why = QStringLiteral("cannot create %1").arg(to);
        return false;
    }
    const QDir src(from);
    const auto entries = src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isSymLink()) {
            std::error_code ec;
            const auto linkText = std::filesystem::read_symlink(fi.filePath().toStdString(), ec);
            if (!ec)
                std::filesystem::create_symlink(linkText, target.toStdString(), ec);
            if (ec) {
                *why = QStringLiteral("cannot create link %1").arg(target);
                return false;
            }
        } else if (fi.isDir()) {
            if (!CopyTree(fi.filePath(), target, why))
                return false;
        } else if (!QFile::copy(fi.filePath(), target)) {
            *why = QStringLiteral("cannot copy %1").arg(fi.filePath());
            return false;
        }
    }
    return true;
}

/// The string values of HKLM\Software\Wine\Drives ("d:" -> "cdrom"); empty when the key is missing.
QHash<QString, QString> ReadWineDriveTypes(TRegistryStore& registry)
{
    QHash<QString, QString> values;
    HKEY key = 0;
    if (registry.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Wine\\Drives"), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD nameLen = 256;
        DWORD type = 0;
        BYTE data[512];
        DWORD dataSize = sizeof(data);
        const LONG rc = registry.EnumValue(key, index, name, &nameLen, &type, data, &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        QString text = QString(reinterpret_cast<const QChar*>(data), dataSize / 2);
        if (const auto nul = text.indexOf(QChar(0)); nul >= 0)
            text.truncate(nul);
        values.insert(QString(reinterpret_cast<const QChar*>(name), nameLen).toLower(), text);
    }
    registry.CloseKey(key);
    return values;
}

QString CleanFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

/// Opens the lock file by which the processes of the program hold the machine in `folder` (a clean
/// path); -1, with the reason in `why`, when the runtime folder cannot be used.
int OpenHoldFile(const QString& folder, QString* why)
{
    const QString runtime = MachineRuntimeFolder(folder);
    if (runtime.isEmpty()) {
        *why = QStringLiteral("the runtime folder cannot be used");
        return -1;
    }
    const QByteArray native = QFile::encodeName(runtime + QStringLiteral("/.machine-held"));
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        *why = QStringLiteral("the lock file of the machine cannot be opened: %1").arg(ErrnoText(errno));
    return fd;
}

/// Takes the shared hold on `fd`. An exclusive holder only carries out the pending changes and
/// then shares the hold, so this waits for that a while; -1 (the descriptor closed) when it
/// takes too long.
int TakeSharedHold(int fd, const QString& folder,
                   std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                    std::chrono::seconds(30))
{
    if (fd < 0)
        return -1;
    while (!LockFileRetrying(fd, LOCK_SH | LOCK_NB)) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) {
            qWarning("The machine %s is opened without holding it: its lock file cannot be locked",
                     qUtf8Printable(folder));
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

/// Takes the hold on `fd` alone, to carry out the pending changes: true when it is taken. While another
/// opening holds it alone this waits (as `TakeSharedHold` would): once that one has shared its hold, the
/// changes are its own to carry out; once it ended without sharing (killed in the middle of them), they
/// are this opening's, before anything of it is written. False when another process shares the hold (the
/// changes wait for a later start; the hold is taken shared) or the wait takes too long (no hold taken).
bool TakeHoldAlone(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (LockFileRetrying(fd, LOCK_EX | LOCK_NB))
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        // Shared by others: nobody carries anything out now, and the shared hold taken stays.
        if (LockFileRetrying(fd, LOCK_SH | LOCK_NB))
            return false;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/// What Windows would do at the next boot (restored hives, scheduled renames), done before the
/// registry is read. A change that fails is logged and left for the next opening.
void ApplyPendingChanges(const QString& folder)
{
    TBootChangeReport report;
    if (!ApplyBootTimeFileChanges(folder, &report)) {
        for (const QString& line : std::as_const(report.Failed))
            qWarning("Pending file change not made: %s", qUtf8Printable(line));
        if (!report.Refused.isEmpty())
            qWarning("Pending file changes wait: %s", qUtf8Printable(report.Refused));
    }
    // Every line is told: what was dropped or refused (a damaged queue) counts as much as a failure.
    QStringList hiveReport;
    const bool applied = ApplyPendingHiveReplacements(folder, &hiveReport);
    for (const QString& line : std::as_const(hiveReport)) {
        if (applied && (line.startsWith(QLatin1String("replaced:")) || line.startsWith(QLatin1String("removed:"))))
            qInfo("Pending hive replacement: %s", qUtf8Printable(line));
        else
            qWarning("Pending hive replacement: %s", qUtf8Printable(line));
    }
}

} // namespace

TMachine::TMachine(QString folder) : m_folder(CleanFolder(folder))
{
    QString why;
    const int fd = OpenHoldFile(m_folder, &why);
    if (fd < 0)
        qWarning("The machine %s is opened without holding it: %s", qUtf8Printable(m_folder), qUtf8Printable(why));
    m_holdFd = TakeSharedHold(fd, m_folder);
}

TMachine::TMachine(QString folder, int holdFd) : m_folder(std::move(folder)), m_holdFd(holdFd) {}

TMachine::~TMachine()
{
    QString error;
    if (m_registry && !m_registry->Flush(&error))
        qWarning("The registry of %s could not be saved: %s", qUtf8Printable(m_folder), qUtf8Printable(error));
    // The hold goes last: once it is dropped, another instance may replace the hive files.
    m_drives.reset();
    m_registryFast.store(nullptr, std::memory_order_release);
    m_registry.reset();
    ReleaseHold();
}

void TMachine::ReleaseHold() noexcept
{
    if (m_holdFd >= 0)
        ::close(m_holdFd); // closing drops the lock
    m_holdFd = -1;
}

TRegistryStore& TMachine::Registry()
{
    if (TRegistryStore* store = m_registryFast.load(std::memory_order_acquire))
        return *store;
    std::lock_guard guard(m_lock);
    if (!m_registry) {
        m_registry = std::make_unique<TRegistryStore>(m_folder);
        m_registryFast.store(m_registry.get(), std::memory_order_release);
    }
    return *m_registry;
}

TDriveMap& TMachine::Drives()
{
    {
        std::lock_guard guard(m_drivesLock);
        if (m_drives)
            return *m_drives;
    }
    // Built outside the lock: reading the drive types parses the hives. Two threads racing here
    // build the same map twice and keep the first.
    auto drives = std::make_unique<TDriveMap>(m_folder);
    drives->ApplyWineDriveTypes(ReadWineDriveTypes(Registry()));
    std::lock_guard guard(m_drivesLock);
    if (!m_drives)
        m_drives = std::move(drives);
    return *m_drives;
}

TMachine& TMachine::Current()
{
    auto& slot = CurrentSlot();
    if (!slot)
        throw ECvnException(QStringLiteral("No machine is open"));
    return *slot;
}

bool TMachine::HasCurrent() noexcept
{
    return CurrentSlot() != nullptr;
}

TMachine& TMachine::Open(const QString& folder)
{
    auto& slot = CurrentSlot();
    slot.reset();
    const QString clean = CleanFolder(folder);
    // The pending changes swap files under every process that has the machine open: they are
    // carried out only while this process alone holds the machine, else they wait.
    QString why;
    int fd = OpenHoldFile(clean, &why);
    // One wait in all for the hold, alone or shared.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (fd >= 0 && TakeHoldAlone(fd, deadline)) {
        ApplyPendingChanges(clean);
    } else {
        if (fd >= 0)
            why = QStringLiteral("another instance of the program holds the machine");
        qWarning("Pending hive replacements and file changes are left for a later start: %s", qUtf8Printable(why));
    }
    slot.reset(new TMachine(clean, TakeSharedHold(fd, clean, deadline)));
    return *slot;
}

void TMachine::Close()
{
    CurrentSlot().reset();
}

QString TMachine::ProgramDataFolder()
{
    const QString env = qEnvironmentVariable("CVN_PROGRAM_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QStringLiteral(CVN_DEFAULT_PROGRAM_DIR);
}

QString TMachine::DemoMachineFolder()
{
    const QString env = qEnvironmentVariable("CVN_DEMO_MACHINE");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QStringLiteral(CVN_DEFAULT_DEMO_MACHINE);
}

QString TMachine::SelectFolder(QString* why)
{
    QString dummy;
    QString& reason = why ? *why : dummy;
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (!prefix.isEmpty()) {
        reason = QStringLiteral("machine: %1 (WINEPREFIX)").arg(prefix);
        return QDir::cleanPath(prefix);
    }
    const QString wine = QDir::homePath() + QStringLiteral("/.wine");
    if (QFileInfo(wine).isDir()) {
        reason = QStringLiteral("machine: %1 (~/.wine)").arg(wine);
        return wine;
    }
    const QString target =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corvenna/machine");
    if (QFileInfo(target + QStringLiteral("/system.reg")).isFile()) {
        reason = QStringLiteral("machine: %1 (demo machine)").arg(target);
        return target;
    }
    QString copyWhy;
    if (!CopyTree(DemoMachineFolder(), target, &copyWhy)) {
        reason = QStringLiteral("the demo machine could not be copied to %1: %2").arg(target, copyWhy);
        return {};
    }
    reason = QStringLiteral("machine: %1 (demo machine, copied on first use)").arg(target);
    return target;
}

} // namespace cvn
