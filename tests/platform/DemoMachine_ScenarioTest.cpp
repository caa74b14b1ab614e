// Sanity checks of the demo machine shipped in samples/machine: it must load without an error, come
// back byte for byte when saved unchanged (so the program never rewrites it on first use), look
// like Windows 10, and every key and value its manifest names must exist.

#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace cvn;

namespace {

// The three hive files that a save writes and that are compared byte for byte.
const QStringList kHives = {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker naming its path. Two missing files then differ
    // instead of comparing equal as empty arrays.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing: ") + path.toUtf8() + '>';
}

/// A copy of the demo machine in a temporary folder, opened as the current machine, so that a save
/// never touches the shipped files.
class DemoMachine : public ::testing::Test
{
protected:
    // Works on a copy in a temporary folder, so a save cannot change the shipped files. TearDown
    // closes the machine, so each test opens the copy afresh.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_copy = m_dir.path() + QStringLiteral("/machine");
        ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(m_copy));
        TMachine::Open(m_copy);
    }
    void TearDown() override { TMachine::Close(); }

    // The shipped files, used as the reference for comparisons and for checks that only read.
    static QString Shipped(const QString& name) { return TMachine::DemoMachineFolder() + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
    QString m_copy;
};

/// The text of a REG_SZ or REG_EXPAND_SZ value, or "<missing>".
QString Text(HKEY root, const QString& path, const QString& name)
{
    // Queries twice: first with no buffer to learn the size in bytes, then to read the data. The
    // byte size is halved to get UTF-16 units, and trailing NULs are chopped; for example, 8 bytes
    // give "6.3" plus a NUL, which becomes "6.3". A key that cannot be opened gives "<no key>".
    HKEY k = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    DWORD type = 0;
    DWORD size = 0;
    QString out = QStringLiteral("<missing>");
    if (RegQueryValueExW(k, name, &type, nullptr, &size) == ERROR_SUCCESS) {
        QByteArray data(qsizetype(size), '\0');
        if (RegQueryValueExW(k, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            out = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), qsizetype(size / 2));
            while (out.endsWith(QChar(0)))
                out.chop(1);
        }
    }
    RegCloseKey(k);
    return out;
}

DWORD Number(HKEY root, const QString& path, const QString& name)
{
    HKEY k = 0;
    // Returns 0xFFFFFFFF when the key or value is missing or the type is not REG_DWORD, so none of
    // these can pass a check against 10 or 0.
    DWORD value = 0xFFFFFFFF;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return value;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(k, name, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS || type != REG_DWORD)
        value = 0xFFFFFFFF;
    RegCloseKey(k);
    return value;
}

} // namespace

TEST_F(DemoMachine, LoadsWithoutErrorAndSavesBackByteIdentical)
{
    TRegistryStore& store = TMachine::Current().Registry();
    store.Load();
    // An empty error text means the load found nothing to report.
    EXPECT_EQ(store.LoadError(), QString());
    EXPECT_EQ(store.UserSid(), QStringLiteral("S-1-5-21-0-0-0-1000"));
    QString why;
    // The save must succeed, and its reason is printed if it does not, before each hive is
    // compared with the shipped one.
    ASSERT_TRUE(store.SaveAll(&why)) << why.toStdString();
    for (const QString& hive : kHives)
        EXPECT_EQ(ReadAll(m_copy + QLatin1Char('/') + hive), ReadAll(Shipped(hive))) << hive.toStdString();
}

TEST_F(DemoMachine, DriveCIsARelativeLinkAndNoOtherDriveReachesTheHost)
{
    const QFileInfo c(Shipped(QStringLiteral("dosdevices/c:")));
    ASSERT_TRUE(c.isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(c.filePath()), QFileInfo(Shipped(QStringLiteral("drive_c"))).canonicalFilePath());
    // The link's stored target must be exactly "../drive_c", a relative path, and not only resolve
    // to the right folder.
    EXPECT_EQ(std::filesystem::read_symlink(c.filePath().toStdString()).string(), "../drive_c");
    EXPECT_EQ(
        QDir(Shipped(QStringLiteral("dosdevices"))).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("c:")});
}

TEST_F(DemoMachine, LooksLikeWindows10)
{
    const QString nt = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion");
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, nt, QStringLiteral("CurrentVersion")), QStringLiteral("6.3"));
    EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, nt, QStringLiteral("CurrentMajorVersionNumber")), 10u);
    EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, nt, QStringLiteral("CurrentMinorVersionNumber")), 0u);
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, nt, QStringLiteral("CurrentBuildNumber")), QStringLiteral("19045"));
    // Reached through the CurrentControlSet link, stored under ControlSet001
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, QStringLiteral("System\\CurrentControlSet\\Control\\ProductOptions"),
                   QStringLiteral("ProductType")),
              QStringLiteral("WinNT"));
    // The profile of the SID that the store reported in the load test.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, nt + QStringLiteral("\\ProfileList\\S-1-5-21-0-0-0-1000"),
                   QStringLiteral("ProfileImagePath")),
              QStringLiteral("C:\\users\\demo"));
    EXPECT_EQ(Text(HKEY_CURRENT_USER,
                   QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                   QStringLiteral("Fonts")),
              QStringLiteral("C:\\windows\\Fonts"));
    // The 32-bit classes are seen through the Wow6432Node link as well
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE,
                   QStringLiteral("Software\\Wow6432Node\\Classes\\CLSID\\{2F6D8A4C-9E1B-4375-B0C2-4E8F1A6D3B97}"),
                   QString()),
              QStringLiteral("Brightleaf Thumbnail Provider"));
}

TEST_F(DemoMachine, EveryKeyAndValueOfTheManifestExists)
{
    QFile manifest(TMachine::DemoMachineFolder() + QStringLiteral("/../MANIFEST.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // More than 50 lines guards against an empty or truncated manifest passing the loop below.
    ASSERT_GT(lines.size(), 50);
    EXPECT_EQ(lines.first(), QStringLiteral("kind\tcategory\tkey\tvalue\twhy"));
    const struct
    {
        QString prefix;
        HKEY root;
    } roots[] = {{QStringLiteral("HKEY_LOCAL_MACHINE\\"), HKEY_LOCAL_MACHINE},
                 {QStringLiteral("HKEY_CURRENT_USER\\"), HKEY_CURRENT_USER},
                 {QStringLiteral("HKEY_USERS\\"), HKEY_USERS}};
    int broken = 0;
    // Starts at 1 to skip the header row.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 5) << lines[i].toStdString();
        ASSERT_TRUE(cells[0] == QLatin1String("broken") || cells[0] == QLatin1String("valid"))
            << lines[i].toStdString();
        // Rows marked broken still need their key and value to exist; more than 40 of them are
        // expected at the end.
        broken += cells[0] == QLatin1String("broken");
        HKEY root = 0;
        QString path;
        // The three prefixes cannot overlap, so at most one sets root; a row matching none fails
        // the check below.
        for (const auto& r : roots) {
            if (cells[2].startsWith(r.prefix)) {
                root = r.root;
                path = cells[2].mid(r.prefix.size());
            }
        }
        ASSERT_NE(root, HKEY(0)) << lines[i].toStdString();
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExW(root, path, 0, KEY_READ, &k), ERROR_SUCCESS) << lines[i].toStdString();
        if (!cells[3].isEmpty()) {
            // "@" stands for the default value, which is queried under an empty name.
            const QString name = cells[3] == QLatin1String("@") ? QString() : cells[3];
            DWORD type = 0;
            DWORD size = 0;
            // A query with no buffer only checks that the value exists.
            EXPECT_EQ(RegQueryValueExW(k, name, &type, nullptr, &size), ERROR_SUCCESS) << lines[i].toStdString();
        }
        RegCloseKey(k);
    }
    EXPECT_GT(broken, 40);
}
