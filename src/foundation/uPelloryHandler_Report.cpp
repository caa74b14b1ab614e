// The system report of the bug-report dump. It is our own small text report: what the program
// knows of the system, and the shape (never the content) of the registry keys, files, folders and
// settings files it was told to describe. Registry data and INI values are redacted, process lists
// carry names only, module lists carry file names without their folders: a dump is sent to the
// developers and must not carry the user's data. Nothing is loaded for it.

#include "foundation/uPelloryHandler.h"

#include "foundation/Fileman.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTReg.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "platform/uWinReg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

namespace cvn {

namespace {

// Line break of the report, the same CR LF the dump uses elsewhere.
const QString NL = QStringLiteral("\r\n");
constexpr int kMaxEntries = 200; ///< entries listed per folder, key or file mask

// Gives the symbolic name of a registry value type. Unknown types show their number, e.g. "type
// 42".
QString TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return QStringLiteral("REG_NONE");
    case REG_SZ:
        return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ:
        return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY:
        return QStringLiteral("REG_BINARY");
    case REG_DWORD:
        return QStringLiteral("REG_DWORD");
    case REG_DWORD_BIG_ENDIAN:
        return QStringLiteral("REG_DWORD_BIG_ENDIAN");
    case REG_LINK:
        return QStringLiteral("REG_LINK");
    case REG_MULTI_SZ:
        return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD:
        return QStringLiteral("REG_QWORD");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

// Formats a file time as year-month-day and 24-hour time.
QString DateText(TDateTime t)
{
    return FromDayNumber(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Writes the key's path line before any check, so a missing or invalid key still shows which path
// was asked for.
void DescribeKey(QString& out, const QString& fullPath)
{
    HKEY root = 0;
    QString keyPath, rootName;
    out += fullPath + NL;
    if (!SplitRegPathW(fullPath, root, keyPath, rootName) || root == 0) {
        out += QStringLiteral("  (not a registry path)") + NL;
        return;
    }
    HKEY key = 0;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        out += QStringLiteral("  (missing or not readable)") + NL;
        return;
    }
    // One name buffer serves values and subkeys. nameLen is reset before each call because the
    // enumeration overwrites it with the name's length.
    std::vector<char16_t> name(16384);
    DWORD index = 0;
    for (; index < DWORD(kMaxEntries); ++index) {
        DWORD nameLen = DWORD(name.size());
        DWORD type = 0, size = 0;
        // A null data pointer makes the call report only the value's type and byte size; the data
        // itself is never read.
        const LONG rc = RegEnumValueW(key, index, name.data(), &nameLen, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        // A value that fails to enumerate is skipped, but its index still counts toward the limit.
        if (rc != ERROR_SUCCESS)
            continue;
        const QString valueName = QString::fromUtf16(name.data(), nameLen);
        // The unnamed default value is shown as "@". Example: a 24-byte REG_SZ value "Path" gives
        // "Path" = <REG_SZ, 24 bytes, redacted>.
        out += QStringLiteral("  %1 = <%2, %3 bytes, redacted>")
                   .arg(valueName.isEmpty() ? QStringLiteral("@") : QLatin1Char('"') + valueName + QLatin1Char('"'),
                        TypeName(type))
                   .arg(size) +
               NL;
    }
    DWORD subkeys = 0;
    // Counts subkeys until enumeration fails; unlike values there is no limit.
    for (;; ++subkeys) {
        DWORD nameLen = DWORD(name.size());
        if (RegEnumKeyExW(key, subkeys, name.data(), &nameLen, nullptr) != ERROR_SUCCESS)
            break;
    }
    // The value count is the index where enumeration stopped, so it is at most kMaxEntries.
    out += QStringLiteral("  %1 values, %2 subkeys").arg(index).arg(subkeys) + NL;
    RegCloseKey(key);
}

void DescribeFile(QString& out, const QString& path)
{
    if (!FileExistsW(path)) {
        out += path + QStringLiteral(": missing") + NL;
        return;
    }
    TDateTime written = 0;
    GetFileLastWriteTimeW(path, true, &written);
    // Line "path: size bytes, yyyy-MM-dd hh:mm:ss".
    out += QStringLiteral("%1: %2 bytes, %3").arg(path).arg(GetFileSizeW(path)).arg(DateText(written)) + NL;
}

void DescribeFolder(QString& out, const QString& folder)
{
    out += folder + NL;
    TFileSearchRecW rec;
    int listed = 0;
    // A nonzero result means no entry was found; the note is written and the loop does not run.
    DWORD rc = FindFirstW(IncludeTrailingBackslashW(folder) + QStringLiteral("*"), 63, rec);
    if (rc != 0)
        out += QStringLiteral("  (missing or empty)") + NL;
    for (; rc == 0; rc = FindNextW(rec)) {
        // "." and ".." are neither listed nor counted.
        if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String(".."))
            continue;
        // The 201st entry is replaced by "..." and listing stops.
        if (++listed > kMaxEntries) {
            out += QStringLiteral("  ...") + NL;
            break;
        }
        // Entries with this attribute bit are shown with a trailing backslash and no size; all
        // others show their size.
        if (rec.Attr & 0x10)
            out += QStringLiteral("  %1\\").arg(rec.Name) + NL;
        else
            out += QStringLiteral("  %1  %2 bytes").arg(rec.Name).arg(rec.Size) + NL;
    }
    FindCloseW(rec);
}

void DescribeIniFiles(QString& out, const QString& mask)
{
    TFileSearchRecW rec;
    // Found names carry no folder, so the mask's folder is put in front of each.
    const QString folder = ExtractFilePathW(mask);
    int listed = 0;
    // The search mask leaves out the bit DescribeFolder marks with a trailing backslash.
    DWORD rc = FindFirstW(mask, 63 & ~0x10, rec);
    if (rc != 0)
        out += mask + QStringLiteral(": no file") + NL;
    // At most kMaxEntries files are described per mask.
    for (; rc == 0 && listed < kMaxEntries; rc = FindNextW(rec), ++listed) {
        const QString path = folder + rec.Name;
        out += path + NL;
        TIniFileW ini(path);
        // Switched off so that describing the file does not update it.
        ini.SetUpdateOnDestroy(false);
        // Lists each section and its key names; every value is replaced by <redacted>.
        for (const QString& section : ini.SectionNames()) {
            out += QStringLiteral("  [%1]").arg(section) + NL;
            TWStrList names;
            ini.ReadSection(section, &names);
            for (const QString& key : names)
                out += QStringLiteral("    %1=<redacted>").arg(key) + NL;
        }
    }
    FindCloseW(rec);
}

/// The names of this user's processes on the host (no command lines: they may hold anything).
void DescribeProcesses(QString& out)
{
    // Walks the numeric /proc entries owned by the current user and reads each process's name from
    // comm. A process whose comm cannot be opened is left out.
    const uid_t me = ::getuid();
    QStringList lines;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/") + pid).ownerId() != me)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            lines << QStringLiteral("  %1 %2").arg(pid, QString::fromUtf8(comm.readAll()).trimmed());
        // Stops after kMaxEntries lines.
        if (lines.size() >= kMaxEntries)
            break;
    }
    // An empty list still ends the section with one line break.
    out += lines.join(NL) + NL;
}

/// The libraries of the program's own process, by file name only.
void DescribeModules(QString& out)
{
    // Without /proc/self/maps the section keeps its heading and lists nothing.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QStringList names;
    QSet<QString> seen;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The path of a mapping starts at its first '/'. Lines without one, such as anonymous
        // mappings, are skipped. Example: a line ending in "/usr/lib/libc.so.6" lists "libc.so.6"
        // once, however many mappings it has.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromUtf8(line.mid(slash))).fileName();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << QStringLiteral("  ") + name;
        }
    }
    out += names.join(NL) + NL;
}

} // namespace

// Builds the whole report in memory and appends it in one call. Sections appear in this order:
// registry keys, files, folders, INI files, windows, processes, modules.
void TPelloryHandler::WriteSystemReport(const QString& exceptionText)
{
    const QString& nl = NL;
    QString out = QStringLiteral("---------------SYSTEM REPORT----------------") + nl;
    out += QStringLiteral("Exception: ") + exceptionText + nl;
    out += QStringLiteral("Title: ") + wsCaption + nl;
    out += QStringLiteral("Time: ") + QDateTime::currentDateTime().toString(Qt::ISODate) + nl;
    out += QStringLiteral("Program: ") + GetExeFileNameW() + nl;
    out += QStringLiteral("Windows: %1 (%2.%3.%4)")
               .arg(GetWinVersionNameW())
               .arg(WinMajorVersion)
               .arg(WinMinorVersion)
               .arg(WinBuildNumber) +
           nl;
    out += QStringLiteral("Processors: %1, architecture %2").arg(ProcessorCount).arg(ProcessorArchitecture) + nl;
    out += QStringLiteral("Dump: ") + m_dumpFileNameFull + nl;

    // Each list gets a section only when it holds entries.
    if (RegistryKeys.GetCount() > 0) {
        out += nl + QStringLiteral("[Registry keys] (data redacted)") + nl;
        for (const QString& key : RegistryKeys)
            DescribeKey(out, key);
    }
    if (Files.GetCount() > 0) {
        out += nl + QStringLiteral("[Files]") + nl;
        for (const QString& file : Files)
            DescribeFile(out, file);
    }
    if (Folders.GetCount() > 0) {
        out += nl + QStringLiteral("[Folders]") + nl;
        for (const QString& folder : Folders)
            DescribeFolder(out, folder);
    }
    if (IniFiles.GetCount() > 0) {
        out += nl + QStringLiteral("[INI files] (values redacted)") + nl;
        for (const QString& mask : IniFiles)
            DescribeIniFiles(out, mask);
    }
    // Only a fixed note is written for this switch; no windows are listed.
    if (bEnumVisibleWindows)
        out += nl + QStringLiteral("[Visible windows]") + nl + QStringLiteral("  (not collected on this system)") + nl;
    if (bEnumProcesses) {
        out += nl + QStringLiteral("[Processes] (names only)") + nl;
        DescribeProcesses(out);
    }
    if (bEnumProcessModules) {
        out += nl + QStringLiteral("[Process modules] (file names only)") + nl;
        DescribeModules(out);
    }
    out += QStringLiteral("-------------END SYSTEM REPORT--------------") + nl;
    AppendText(out);
}

} // namespace cvn
