/*
 * Builds a throwaway machine folder for a test and opens it through the program's start-up
 * sequence. The constructor lays out drive_c/windows/system32 and a relative dosdevices/c: link.
 * System, User and UserDefault only append registry text to three in-memory buffers, while File,
 * Folder, NoDosDevices and Drive change the folder at once. WriteHives turns the buffers into the
 * three hive files, and Open calls it first unless it already ran. The destructor drops the
 * start-up object before it checks which machine is current.
 */
#include "support/uTempMachine.h"

#include "engine/uStartup.h"
#include "platform/uMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace cvn::test {

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("TTempMachine: cannot write " + path.toStdString());
}

QByteArray Hive(const QString& relativeTo, const QString& body)
{
    // The header is "WINE REGISTRY Version 2", the relative-to line, a blank line and
    // "#arch=win64"; with body "" the text ends right after "#arch=win64\n".
    QString text = QStringLiteral("WINE REGISTRY Version 2\n;; All keys relative to ") + relativeTo +
                   QStringLiteral("\n\n#arch=win64\n");
    if (!body.isEmpty())
        text += QLatin1Char('\n') + body;
    // Covers a body given without its last newline, so the file always ends with one.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

void CopyDemoMachine(const QString& target)
{
    std::error_code ec;
    std::filesystem::copy(TMachine::DemoMachineFolder().toStdString(), target.toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    ASSERT_FALSE(ec) << ec.message();
}

std::unique_ptr<TStartup> OpenMachineFolder(const QString& folder)
{
    TStartupOptions options;
    options.traceHandler = false;
    auto startup = std::make_unique<TStartup>(options);
    QString error;
    if (!startup->Open(folder, &error))
        throw std::runtime_error("cannot open the machine: " + error.toStdString());
    return startup;
}

TTempMachine::TTempMachine()
{
    if (!m_dir.isValid())
        throw std::runtime_error("TTempMachine: no temporary folder");
    QDir(m_dir.path()).mkpath(QStringLiteral("drive_c/windows/system32"));
    QDir(m_dir.path()).mkpath(QStringLiteral("dosdevices"));
    // The target is relative to dosdevices, so the link resolves to the sibling drive_c wherever
    // the temporary folder lies.
    QFile::link(QStringLiteral("../drive_c"), m_dir.path() + QStringLiteral("/dosdevices/c:"));
}

TTempMachine::~TTempMachine()
{
    // Destroying the start-up object may already close the machine, so the current one is looked
    // up only afterwards, and closed only when it is this folder's.
    m_startup.reset();
    if (TMachine::HasCurrent() && TMachine::Current().Folder() == QDir::cleanPath(m_dir.path()))
        TMachine::Close();
}

TTempMachine& TTempMachine::System(const QString& wineText)
{
    m_system += wineText;
    // Each block ends with a newline so that the next appended block starts on its own line.
    if (!m_system.endsWith(QLatin1Char('\n')))
        m_system += QLatin1Char('\n');
    return *this;
}

TTempMachine& TTempMachine::User(const QString& wineText)
{
    m_user += wineText;
    if (!m_user.endsWith(QLatin1Char('\n')))
        m_user += QLatin1Char('\n');
    return *this;
}

TTempMachine& TTempMachine::UserDefault(const QString& wineText)
{
    m_userDefault += wineText;
    if (!m_userDefault.endsWith(QLatin1Char('\n')))
        m_userDefault += QLatin1Char('\n');
    return *this;
}

TTempMachine& TTempMachine::File(const QString& relPath, const QByteArray& content)
{
    WriteFile(HostPath(QStringLiteral("drive_c/") + relPath), content);
    return *this;
}

TTempMachine& TTempMachine::Folder(const QString& relPath)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("drive_c/") + relPath);
    return *this;
}

TTempMachine& TTempMachine::NoDosDevices()
{
    // This also takes away the c: link made by the constructor.
    QDir(HostPath(QStringLiteral("dosdevices"))).removeRecursively();
    return *this;
}

TTempMachine& TTempMachine::Drive(char letter, const QString& target)
{
    // Drive may follow NoDosDevices, which removed the folder.
    QDir(m_dir.path()).mkpath(QStringLiteral("dosdevices"));
    const QString link = HostPath(QStringLiteral("dosdevices/%1:").arg(QChar::fromLatin1(letter)));
    // QFile::link does not overwrite an existing entry, so Drive('c', ...) would otherwise leave
    // the constructor's link in place.
    QFile::remove(link);
    QFile::link(target, link);
    return *this;
}

void TTempMachine::WriteHives()
{
    WriteFile(HostPath(QStringLiteral("system.reg")), Hive(QStringLiteral("\\\\Machine"), m_system));
    WriteFile(HostPath(QStringLiteral("user.reg")), Hive(QStringLiteral("\\\\User\\\\") + UserSid(), m_user));
    WriteFile(HostPath(QStringLiteral("userdef.reg")), Hive(QStringLiteral("\\\\User\\\\.Default"), m_userDefault));
    // Text appended after this is not written by a later Open, which skips WriteHives once this is
    // set.
    m_written = true;
}

TMachine& TTempMachine::Open()
{
    if (!m_written)
        WriteHives();
    // OpenMachineFolder throws when opening fails, and m_startup then keeps its old value.
    m_startup = OpenMachineFolder(m_dir.path());
    return TMachine::Current();
}

} // namespace cvn::test
