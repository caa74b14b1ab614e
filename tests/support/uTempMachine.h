#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace cvn {
class TMachine;
class TStartup;
} // namespace cvn

namespace cvn::test {

/// Opens a machine folder (a copy of the demo machine, say) through the program's start-up
/// sequence, without the trace handler, as TTempMachine::Open does. Throws when it cannot;
/// destroying the result closes it.
std::unique_ptr<TStartup> OpenMachineFolder(const QString& folder);

/// Copies the demo machine (its folder with everything below it, links as links) to `target`; a
/// failure fails the test (wrap the call in ASSERT_NO_FATAL_FAILURE to stop there).
void CopyDemoMachine(const QString& target);

/// The system hive keys of a Windows 10 workstation (version and product type), for TTempMachine::System.
inline constexpr const char* kWindows10System = R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.3"
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19045"

[System\\CurrentControlSet\\Control\\ProductOptions] 1700000000
"ProductType"="WinNT"
)reg";

/// Builds a tiny machine in a temporary folder: hive files from a few lines of Wine registry text,
/// files below drive_c, and dosdevices/c: pointing at it. Open() opens it through the program's
/// start-up sequence (without the trace handler) as the current machine; the destructor closes it
/// again.
///
///     TTempMachine m;
///     m.System(R"([Software\\Corvenna] 1700000000
///     "Name"="value"
///     )").File("windows/system32/kernel32.dll").Open();
class TTempMachine
{
public:
    TTempMachine();
    ~TTempMachine();
    TTempMachine(const TTempMachine&) = delete;
    TTempMachine& operator=(const TTempMachine&) = delete;

    /// Key blocks appended to system.reg (HKEY_LOCAL_MACHINE), user.reg (the user's hive) and
    /// userdef.reg (HKEY_USERS\.DEFAULT). The header is written by the builder.
    TTempMachine& System(const QString& wineText);
    TTempMachine& User(const QString& wineText);
    TTempMachine& UserDefault(const QString& wineText);

    /// A file below drive_c, relative path with '/' (for example "windows/system32/kernel32.dll").
    TTempMachine& File(const QString& relPath, const QByteArray& content = QByteArray("MZ"));
    /// A folder below drive_c.
    TTempMachine& Folder(const QString& relPath);
    /// Without dosdevices the machine has drive_c as C: only.
    TTempMachine& NoDosDevices();
    /// A dosdevices entry, e.g. Drive('d', "../drive_d") or Drive('z', "/").
    TTempMachine& Drive(char letter, const QString& target);

    /// Writes the hive files (when not written yet) and opens the machine as the current one, with
    /// its OS facts, environment, path-checker tables and user hives. Throws when it cannot.
    TMachine& Open();
    /// The start-up sequence Open went through; null before.
    TStartup* Startup() const { return m_startup.get(); }
    /// Writes the hive files without opening the machine.
    void WriteHives();

    /// Host path of the machine folder.
    QString Path() const { return m_dir.path(); }
    /// Host path of a file below the machine folder.
    QString HostPath(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }

    /// The user's sid the builder writes into user.reg.
    static QString UserSid() { return QStringLiteral("S-1-5-21-0-0-0-1000"); }

private:
    QTemporaryDir m_dir;
    QString m_system;
    QString m_user;
    QString m_userDefault;
    bool m_written = false;
    std::unique_ptr<TStartup> m_startup;
};

} // namespace cvn::test
