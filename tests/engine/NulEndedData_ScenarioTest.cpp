// String values that name an existing file or folder but end in one NUL too many, or in a NUL
// followed by leftover bytes, as installers and damage leave them. Every program reading such a
// value sees the text up to its first NUL, so the scan judges that text: none of them is a
// missing file. Where an analyzer offers the size repair (the text up to the NUL), that repair is
// what a fix of everything runs; every other value is left as it was.

#include "uRegFixClassTestSupport.h"

#include "platform/uWinReg.h"
#include "support/uRegDump.h"

#include <optional>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString Tool = QStringLiteral("C:\\Program Files\\Tool\\tool.exe");

/// The bytes of a string value: the text's UTF-16 units, then the tail.
QByteArray StringBytes(const QString& text, const QString& tail)
{
    const QString all = text + tail;
    return QByteArray(reinterpret_cast<const char*>(all.utf16()), all.size() * 2);
}

/// A value line of the Wine registry text with the bytes as hex(1) (REG_SZ) or hex(2).
QString WineValue(const QString& name, const QByteArray& bytes, int type = 1)
{
    QString escaped = name;
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    QStringList hex;
    for (char b : bytes)
        hex << QStringLiteral("%1").arg(std::uint8_t(b), 2, 16, QLatin1Char('0'));
    const QString head = name.isEmpty() ? QStringLiteral("@") : u'"' + escaped + u'"';
    return head + QStringLiteral("=hex(%1):").arg(type) + hex.join(u',') + u'\n';
}

QString WineKey(const QString& path)
{
    QString escaped = path;
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'[' + escaped + QStringLiteral("] 1700000000\n");
}

struct TNulValue
{
    const char* what;
    QString key; // below HKEY_LOCAL_MACHINE
    QString name;
    QString text;  // what a program reading the value sees
    int type;      // 1 REG_SZ, 2 REG_EXPAND_SZ
    bool repaired; // an analyzer offers the text up to the NUL, and the fix writes it
};

const QString Classes = QStringLiteral("Software\\Classes\\");
const QString CurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\");

std::vector<TNulValue> NulValues()
{
    return {
        {"a program", QStringLiteral("Software\\NulTool"), QStringLiteral("Exe"), Tool, 1, false},
        {"a folder", QStringLiteral("Software\\NulTool"), QStringLiteral("Dir"),
         QStringLiteral("C:\\Program Files\\Tool"), 1, false},
        {"an expandable path", QStringLiteral("Software\\NulTool"), QStringLiteral("Icon"),
         QStringLiteral("%SystemRoot%\\system32\\kernel32.dll,2"), 2, false},
        {"a run command", CurrentVersion + QStringLiteral("Run"), QStringLiteral("NulRun"), Tool, 1, false},
        {"a quoted run command", CurrentVersion + QStringLiteral("Run"), QStringLiteral("NulRunQuoted"),
         u'"' + Tool + QStringLiteral("\" -tray"), 1, false},
        {"an application's default", CurrentVersion + QStringLiteral("App Paths\\tool.exe"), QString(), Tool, 1, false},
        {"a font file", QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
         QStringLiteral("Nul Font"), QStringLiteral("arial.ttf"), 1, false},
        {"a font path", QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
         QStringLiteral("Nul Font Path"), QStringLiteral("C:\\windows\\Fonts\\arial.ttf"), 1, false},
        {"a COM server", Classes + QStringLiteral("CLSID\\{0B1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}\\InprocServer32"),
         QString(), QStringLiteral("C:\\Program Files\\Tool\\tool.dll"), 1, true},
        {"an uninstall command", CurrentVersion + QStringLiteral("Uninstall\\NulTool"),
         QStringLiteral("UninstallString"), Tool + QStringLiteral(" /uninstall"), 1, true},
        {"an uninstall icon", CurrentVersion + QStringLiteral("Uninstall\\NulTool"), QStringLiteral("DisplayIcon"),
         Tool + QStringLiteral(",0"), 1, true},
    };
}

/// The two damaged endings: one terminator too many, and a terminator with leftover bytes.
const QString Nul(QChar(u'\0'));
const std::pair<const char*, QString> Tails[] = {
    {"NUL NUL", Nul + Nul},
    {"NUL and junk", Nul + QStringLiteral("garbage") + Nul},
    {"NUL and junk without a terminator", Nul + QStringLiteral("junk")},
};

/// The fixture machine of the engine tests with the values added, each ending in `tail`.
void Plant(TEngineMachine& t, const QString& tail)
{
    QString text;
    QString lastKey;
    for (const TNulValue& v : NulValues()) {
        if (v.key != lastKey)
            text += WineKey(v.key);
        lastKey = v.key;
        text += WineValue(v.name, StringBytes(v.text, tail), v.type);
    }
    text += WineKey(Classes + QStringLiteral("CLSID\\{0B1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}\\InprocServer32")) +
            QStringLiteral("\"ThreadingModel\"=\"Both\"\n") +
            WineKey(CurrentVersion + QStringLiteral("Uninstall\\NulTool")) +
            QStringLiteral("\"DisplayName\"=\"Nul Tool\"\n");
    t.m.System(text)
        .File(QStringLiteral("Program Files/Tool/tool.exe"))
        .File(QStringLiteral("Program Files/Tool/tool.dll"))
        .File(QStringLiteral("windows/Fonts/arial.ttf"));
}

/// "category key | name" of the entries on the planted values.
QStringList EntriesOnPlanted(const TRegFixClass& e)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            for (const TNulValue& v : NulValues())
                if (entry->RootKey == HKEY_LOCAL_MACHINE && entry->KeyPath.compare(v.key, Qt::CaseInsensitive) == 0 &&
                    entry->ValueName.compare(v.name, Qt::CaseInsensitive) == 0) {
                    out << CategoryPrefix(entry->EntryType) + u' ' + v.key + QStringLiteral(" | ") + v.name;
                }
        }
    out.sort();
    return out;
}

/// The entries of the values whose analyzer offers the size repair.
QStringList SizeRepairs()
{
    QStringList out;
    for (const TNulValue& v : NulValues())
        if (v.repaired)
            out << (v.key.startsWith(Classes) ? QStringLiteral("actvxcom ") : QStringLiteral("uninst ")) + v.key +
                       QStringLiteral(" | ") + v.name;
    out.sort();
    return out;
}

} // namespace

TEST(NulEndedData, OnlyTheSizeRepairsAreListedAndFixingEverythingTrimsJustThose)
{
    for (const auto& [tailName, tail] : Tails) {
        SCOPED_TRACE(tailName);
        TEngineMachine t;
        Plant(t, tail);
        TRegFixClass& e = t.Open();
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(ListedCategories()));
        EXPECT_EQ(EntriesOnPlanted(e), SizeRepairs());

        CheckEveryEntryAsFixAll(e);
        TFixRunResult result;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Failed, 0);
        for (const TNulValue& v : NulValues()) {
            SCOPED_TRACE(v.what);
            DWORD type = 0;
            const QByteArray now = ReadValueData(HKEY_LOCAL_MACHINE, v.key, v.name, &type);
            EXPECT_EQ(type, DWORD(v.type));
            EXPECT_EQ(now, v.repaired ? StringBytes(v.text, Nul) : StringBytes(v.text, tail));
        }
        ASSERT_TRUE(t.Scan(ListedCategories()));
        EXPECT_EQ(EntriesOnPlanted(e), QStringList());

        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

namespace {

/// A value naming a missing file in its text up to a NUL, with more behind the NUL: the entry the
/// scan lists for it is corrected by the correction it offers.
struct TNulMissing
{
    const char* what;
    QString key; // below HKEY_LOCAL_MACHINE
    QString name;
    int type; // 1 REG_SZ, 7 REG_MULTI_SZ
    QString data;
    /// The one category scanned (its analyzer alone, without the file-path twin); else all listed.
    std::optional<TEntryType> only = std::nullopt;
};

const QString Gone = QStringLiteral("C:\\Gone\\gone.exe");

std::vector<TNulMissing> NulMissing()
{
    const QString appPaths = CurrentVersion + QStringLiteral("App Paths\\");
    return {
        {"an application's default, NUL NUL", appPaths + QStringLiteral("nulgone.exe"), QString(), 1,
         QStringLiteral("C:\\nowhere\\nulgone.exe") + Nul + Nul},
        {"an application's folder list, NUL NUL", appPaths + QStringLiteral("nuldir.exe"), QStringLiteral("Path"), 1,
         QStringLiteral("C:\\nowhere\\dir") + Nul + Nul},
        {"an application's default, a missing path NUL a valid one", appPaths + QStringLiteral("nulmix.exe"), QString(),
         1, QStringLiteral("C:\\nowhere\\mix.exe") + Nul + Tool + Nul},
        {"an application's default alone, NUL NUL", appPaths + QStringLiteral("nulgone.exe"), QString(), 1,
         QStringLiteral("C:\\nowhere\\nulgone.exe") + Nul + Nul, etInvalidAppPath},
        {"an uninstall location as a multi-string", CurrentVersion + QStringLiteral("Uninstall\\NulMulti"),
         QStringLiteral("InstallLocation"), 7, Gone + Nul + Tool + Nul + Nul},
        {"an uninstall location as a multi-string, uninstall entries alone",
         CurrentVersion + QStringLiteral("Uninstall\\NulMulti"), QStringLiteral("InstallLocation"), 7,
         Gone + Nul + Tool + Nul + Nul, etInvalidUninstall},
    };
}

/// "category key | name" of the entries on the planted values.
QStringList EntriesOnMissing(const TRegFixClass& e)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            for (const TNulMissing& v : NulMissing())
                if (entry->RootKey == HKEY_LOCAL_MACHINE && entry->KeyPath.compare(v.key, Qt::CaseInsensitive) == 0 &&
                    entry->ValueName.compare(v.name, Qt::CaseInsensitive) == 0)
                    out << CategoryPrefix(entry->EntryType) + u' ' + v.key + QStringLiteral(" | ") + v.name;
        }
    out.sort();
    return out;
}

} // namespace

TEST(NulEndedData, MissingFilesBeforeANulAreCorrectedByTheCorrectionTheListOffers)
{
    for (const TNulMissing& v : NulMissing()) {
        SCOPED_TRACE(v.what);
        TEngineMachine t;
        QString text = WineKey(v.key) + WineValue(v.name, StringBytes(v.data, QString()), v.type);
        if (v.key.endsWith(QStringLiteral("nuldir.exe")))
            text += QStringLiteral("@=\"") + QString(Tool).replace(QStringLiteral("\\"), QStringLiteral("\\\\")) +
                    QStringLiteral("\"\n");
        if (v.key.contains(QStringLiteral("Uninstall")))
            text += QStringLiteral("\"DisplayName\"=\"Nul Multi\"\n\"UninstallString\"=\"") +
                    QString(Tool).replace(QStringLiteral("\\"), QStringLiteral("\\\\")) + QStringLiteral("\"\n");
        t.m.System(text).File(QStringLiteral("Program Files/Tool/tool.exe"));
        TRegFixClass& e = t.Open();
        const QStringList before = DumpWholeRegistry();
        const TEntryTypeSet categories = v.only ? TEntryTypeSet{*v.only} : ListedCategories();
        ASSERT_TRUE(t.Scan(categories));
        ASSERT_FALSE(EntriesOnMissing(e).isEmpty());

        CheckEveryEntryAsFixAll(e);
        TFixRunResult result;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Failed, 0);
        EXPECT_EQ(result.Skipped, 0);
        ASSERT_TRUE(t.Scan(categories));
        EXPECT_EQ(EntriesOnMissing(e), QStringList());

        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}
