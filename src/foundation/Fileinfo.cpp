/*
 * Reads what the file system and the version resource say about one file into a TFileInfo, and
 * gives free functions built on it. ReadFileInfo first takes attributes, times and size from a
 * FindFirstFileW entry, clears every version field, then for a non-directory reads the PE version
 * block from the host path of the entry found. It fills the fixed version numbers and flags, then
 * the language and code page from the translation table, which in turn pick the StringFileInfo
 * texts. GetFileVersionW and GetFileVersionStrW check the file with FileExistsNotDirW, run
 * ReadFileInfo on a fresh TFileInfo and hand out four numbers or their decimal texts.
 */
#include "foundation/Fileinfo.h"

#include "foundation/uOSInfo.h"
#include "platform/uWinFiles.h"

#include <limits>

namespace cvn {

namespace {

/// FILETIME (100-ns steps since 1601-01-01) to calendar fields; false for times beyond year 30827.
bool FileTimeToSystemTime(const FILETIME& time, TSystemTime& st)
{
    const std::uint64_t ticks = time.Value();
    // A tick count of 2^63 or more is refused before any field is set.
    if (ticks >= 0x8000000000000000ull)
        return false;
    const std::uint64_t totalMs = ticks / 10000;
    std::int64_t days = std::int64_t(totalMs / 86400000);
    const std::uint64_t msOfDay = totalMs % 86400000;
    // Days counted from 1601-01-01, Sunday being 0: day 0 gives 1 and day 6 gives 0.
    st.wDayOfWeek = std::uint16_t((days + 1) % 7); // 1601-01-01 was a Monday
    // Civil date from days since 1601-01-01 (a 400-year cycle starts there).
    std::int64_t year = 1601 + 400 * (days / 146097);
    // Whole 400-year cycles of 146097 days are taken out first, so the year loop below runs at
    // most 399 times; e.g. day 146156 gives year 2001 and 59 days left.
    days %= 146097;
    auto isLeap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    while (true) {
        const int len = isLeap(year) ? 366 : 365;
        if (days < len)
            break;
        days -= len;
        ++year;
    }
    static const int kMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    int month = 0;
    // Continuing the example, 2001 is no leap year: 59 - 31 leaves 28, which is not below
    // February's 28, so it ends at month index 2 with 0 days, March 1.
    while (days >= kMonth[isLeap(year) ? 1 : 0][month]) {
        days -= kMonth[isLeap(year) ? 1 : 0][month];
        ++month;
    }
    st.wYear = std::uint16_t(year);
    st.wMonth = std::uint16_t(month + 1);
    st.wDay = std::uint16_t(days + 1);
    st.wHour = std::uint16_t(msOfDay / 3600000);
    st.wMinute = std::uint16_t(msOfDay / 60000 % 60);
    st.wSecond = std::uint16_t(msOfDay / 1000 % 60);
    st.wMilliseconds = std::uint16_t(msOfDay % 1000);
    // The fields are filled even for a year past 30827; only the result tells the caller to drop
    // them.
    return year <= 30827;
}

double LocalDateTime(const FILETIME& utc)
{
    FILETIME local;
    TSystemTime st;
    if (!FileTimeToLocalFileTime(utc, &local) || !FileTimeToSystemTime(local, st))
        return 0;
    double dt = 0;
    return OSSystemTimeToDateTime(st, dt) ? dt : 0;
}

QString Hex4(std::uint16_t v)
{
    // Four upper-case hex digits, zero-padded: 0x407 gives "0407".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void TFileInfo::ClearVersion()
{
    m_fixed = {};
    m_fileVersionMS = m_fileVersionLS = m_productVersionMS = m_productVersionLS = 0;
    m_languageInfo.clear();
    m_langCharSet.clear();
    for (QString* s : {&m_companyName, &m_fileDescription, &m_fileVersion, &m_internalName, &m_legalCopyright,
                       &m_originalFilename, &m_productName, &m_productVersion, &m_comments})
        s->clear();
    m_debugBuild = m_preRelease = m_privateBuild = m_specialBuild = false;
}

bool TFileInfo::ReadFileInfo(const QString& path)
{
    m_fileName = path;
    WIN32_FIND_DATAW fd;
    const HANDLE find = FindFirstFileW(path, &fd);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);

    m_dosFileName = fd.cAlternateFileName.left(13);
    const DWORD a = fd.dwFileAttributes;
    m_directory = a & FILE_ATTRIBUTE_DIRECTORY;
    m_hidden = a & FILE_ATTRIBUTE_HIDDEN;
    m_systemFile = a & FILE_ATTRIBUTE_SYSTEM;
    m_archive = a & FILE_ATTRIBUTE_ARCHIVE;
    m_compressed = a & 0x800; // FILE_ATTRIBUTE_COMPRESSED
    m_readOnly = a & FILE_ATTRIBUTE_READONLY;
    m_creationTime = LocalDateTime(fd.ftCreationTime);
    m_lastAccessedTime = LocalDateTime(fd.ftLastAccessTime);
    m_lastWrittenTime = LocalDateTime(fd.ftLastWriteTime);
    // Sizes above the largest int32 are clamped to it: a 3 GB file, or any with a nonzero high
    // word, is stored as 2147483647.
    m_fileSize = fd.nFileSizeHigh != 0 || fd.nFileSizeLow > DWORD(std::numeric_limits<std::int32_t>::max())
                     ? std::numeric_limits<std::int32_t>::max()
                     : std::int32_t(fd.nFileSizeLow);

    // Cleared on every read, so a directory or a file without a version block keeps no version
    // data from a file read before.
    ClearVersion();
    if (m_directory)
        return true;
    // The entry found may differ from the text given (a mask, a short name): read that one.
    QString found = path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    // A mask or short name in the last part is swapped for the name actually found: "C:\dir\*.exe"
    // with app.exe found becomes "C:\dir\app.exe"; a path with no backslash is kept as given.
    if (slash >= 0)
        found = path.left(slash + 1) + fd.cFileName;
    const QString host = WinPathToHostPath(found);
    QByteArray block;
    if (host.isEmpty() || !ReadPeVersionBlock(host, block))
        return true;

    TVsFixedFileInfo fixed;
    if (VerQueryFixedInfo(block, fixed)) {
        m_fixed = fixed;
        m_fileVersionMS = std::uint16_t(fixed.dwProductVersionMS & 0xFFFF);
        m_fileVersionLS = std::uint16_t(fixed.dwProductVersionMS >> 16);
        m_productVersionMS = std::uint16_t(fixed.dwProductVersionLS & 0xFFFF);
        m_productVersionLS = std::uint16_t(fixed.dwProductVersionLS >> 16);
        // Only flag bits the mask marks as valid count.
        const DWORD flags = fixed.dwFileFlags & fixed.dwFileFlagsMask;
        m_debugBuild = flags & 0x01;
        m_preRelease = flags & 0x02;
        m_privateBuild = flags & 0x08;
        m_specialBuild = flags & 0x20;
    }

    const BYTE* tr = nullptr;
    DWORD trLen = 0;
    if (VerQueryValueW(block, QStringLiteral("\\VarFileInfo\\Translation"), &tr, &trLen) && trLen >= 4) {
        // Each translation entry is two little-endian 16-bit words; only the first entry is read.
        // Language 0x0407 with code page 0x04E4 gives "040704E4".
        const std::uint16_t language = std::uint16_t(tr[0] | (tr[1] << 8));
        const std::uint16_t codePage = std::uint16_t(tr[2] | (tr[3] << 8));
        m_langCharSet = Hex4(language);
        m_languageInfo = m_langCharSet + Hex4(codePage);
    }
    const struct
    {
        const char* name;
        QString* target;
    } texts[] = {{"CompanyName", &m_companyName},
                 {"FileDescription", &m_fileDescription},
                 {"FileVersion", &m_fileVersion},
                 {"InternalName", &m_internalName},
                 {"LegalCopyright", &m_legalCopyright},
                 {"OriginalFilename", &m_originalFilename},
                 {"ProductName", &m_productName},
                 {"ProductVersion", &m_productVersion},
                 {"Comments", &m_comments}};
    // Without a translation no string is queried, so all nine texts stay cleared.
    if (!m_languageInfo.isEmpty()) {
        for (const auto& t : texts) {
            const QString query =
                QStringLiteral("\\StringFileInfo\\") + m_languageInfo + QLatin1Char('\\') + QLatin1String(t.name);
            if (!VerQueryString(block, query, *t.target))
                t.target->clear();
        }
    }
    return true;
}

bool GetFileVersionW(const QString& path, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& release,
                     std::uint16_t& build)
{
    major = minor = release = build = 0;
    // A path matching only directories fails here, before any read.
    if (!FileExistsNotDirW(path))
        return false;
    TFileInfo info;
    if (!info.ReadFileInfo(path))
        return false;
    major = info.wFileVersionLS();
    minor = info.wFileVersionMS();
    release = info.wProductVersionLS();
    build = info.wProductVersionMS();
    return true;
}

bool GetFileVersionStrW(const QString& path, QString& major, QString& minor, QString& release, QString& build)
{
    std::uint16_t v[4] = {0, 0, 0, 0};
    // On failure all four texts are emptied rather than set to "0".
    if (!GetFileVersionW(path, v[0], v[1], v[2], v[3])) {
        major.clear();
        minor.clear();
        release.clear();
        build.clear();
        return false;
    }
    major = QString::number(v[0]);
    minor = QString::number(v[1]);
    release = QString::number(v[2]);
    build = QString::number(v[3]);
    return true;
}

bool FileExistsNotDirW(const QString& path)
{
    WIN32_FIND_DATAW fd;
    const HANDLE find = FindFirstFileW(path, &fd);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    // With a mask, the first non-directory among the matches makes the result true; directories
    // are skipped.
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            found = true;
            break;
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return found;
}

} // namespace cvn
