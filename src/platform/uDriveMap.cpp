/*
 * Maps Windows paths onto the host file system of a Wine-style machine folder. Drive roots come
 * from the "x:" links in dosdevices, or drive_c alone as C:. Resolve splits a path, tries it as
 * written, then matches each component case-insensitively against cached folder listings, also
 * accepting generated NAME~N.EXT aliases. ToWindowsPath goes back by the longest matching drive
 * root. Listings are shared under m_cacheLock and reused while the folder's mtime, device and
 * inode are unchanged; drive types are atomics.
 */
#include "platform/uDriveMap.h"

#include "platform/uMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <ctime>

#include <dirent.h>
#include <sys/stat.h>

namespace cvn {

namespace {

// Bound of the listing cache; when full it is simply emptied (scans revisit few folders often).
constexpr qsizetype kMaxCachedFolders = 1024;
// A listing read less than this after the folder's last change is not trusted from the cache.
constexpr std::int64_t kRacyWindowNs = 100 * 1000 * 1000;

// Case-insensitive letter to 0..25: 'c' and 'C' give 2, anything else -1.
int LetterIndex(QChar letter)
{
    const char16_t c = letter.unicode();
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    return -1;
}

// Avoids a doubled slash when the folder is the host root: JoinHost("/", "etc") is "/etc".
QString JoinHost(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// lstat looks at a link itself, stat at its target; ResolveOnRoot needs both to accept a link to a
// folder where a trailing separator asks for a folder.
bool HostLStat(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

bool HostStat(const QString& path, struct stat* st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// Separators are not listed because callers have already split on them; wildcards are checked
// apart, since the last component may hold them.
bool IsForbiddenChar(char16_t c)
{
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|';
}

bool IsWildcard(char16_t c)
{
    return c == u'*' || c == u'?';
}

// Characters an 8.3 name may hold besides letters and digits.
bool Is83Special(char16_t c)
{
    static const QString specials = QStringLiteral("!#$%&'()-@^_`{}~");
    return specials.contains(QChar(c));
}

bool Is83Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || Is83Special(c);
}

/// Upper-case 8.3 basis and extension (at most three characters) of a long name.
void ShortBasis(const QString& name, QString* basis, QString* ext3)
{
    // Example: "my file.txt.bak" folds to "MY FILE.TXT.BAK", the last dot splits it, and clean
    // gives basis "MYFILETXT" and ext "BAK". ".bashrc" loses its leading dot and gives basis
    // "BASHRC" with no extension. The basis is not cut to length here; callers take its prefix.
    QString t = TDriveMap::FoldName(name);
    qsizetype lead = 0;
    while (lead < t.size() && t[lead] == QLatin1Char('.'))
        ++lead;
    t = t.mid(lead);
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    QString base = dot >= 0 ? t.left(dot) : t;
    QString ext = dot >= 0 ? t.mid(dot + 1) : QString();
    auto clean = [](const QString& s) {
        QString out;
        out.reserve(s.size());
        for (QChar ch : s) {
            const char16_t c = ch.unicode();
            if (c == u' ' || c == u'.')
                continue;
            // Anything outside ASCII letters, digits and the specials becomes '_': "a+b" gives
            // "A_B", and an accented letter gives '_' too.
            out += Is83Char(c) ? ch : QLatin1Char('_');
        }
        return out;
    };
    *basis = clean(base);
    *ext3 = clean(ext).left(3);
}

} // namespace

TDriveMap::TDriveMap(const QString& machineFolder) : m_folder(QDir::cleanPath(machineFolder))
{
    for (auto& t : m_types)
        t.store(static_cast<std::uint8_t>(TDriveType::Fixed), std::memory_order_relaxed);
    Reload();
    // Drive types: every drive is fixed until TMachine::Drives() applies the values of
    // HKLM\Software\Wine\Drives ("d:"="cdrom", "e:"="network", ...) through ApplyWineDriveTypes.
}

TDriveMap::~TDriveMap() = default;

void TDriveMap::Reload()
{
    // Roots are cleared first so a letter whose link has gone disappears; types in m_types are
    // left as set.
    for (auto& d : m_drives)
        d.root.clear();
    const QString dosdevices = m_folder + QStringLiteral("/dosdevices");
    auto setDrive = [this](int index, const QString& linkPath) {
        const QFileInfo fi(linkPath);
        // canonicalFilePath is empty when the link's target does not exist, so a dangling link
        // gives no drive.
        const QString canonical = fi.canonicalFilePath();
        // The kernel's own trees are no drive: searching them never ends and reads what is no file.
        for (const QLatin1String kernel : {QLatin1String("/proc"), QLatin1String("/sys")})
            if (canonical == kernel || canonical.startsWith(kernel + QLatin1Char('/')))
                return;
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir())
            m_drives[static_cast<size_t>(index)].root = canonical;
    };
    if (QFileInfo(dosdevices).isDir()) {
        const QDir dir(dosdevices);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            // Only two-character "x:" entries name drives; "c::" or "com1" are skipped.
            if (name.size() != 2 || name[1] != QLatin1Char(':'))
                continue;
            const int index = LetterIndex(name[0]);
            if (index >= 0)
                setDrive(index, dosdevices + QLatin1Char('/') + name);
        }
    } else {
        // Without dosdevices the machine has exactly one drive, C: on drive_c.
        setDrive(2, m_folder + QStringLiteral("/drive_c"));
    }
    // Listings read before the reload are dropped with the old roots.
    std::lock_guard guard(m_cacheLock);
    m_cache.clear();
}

const QString& TDriveMap::HostPrefix()
{
    static const QString prefix = QStringLiteral("\\\\?\\unix\\");
    return prefix;
}

bool TDriveMap::IsHostSpelling(const QString& winPath)
{
    // "\\?\unix" alone is the host's root.
    const QString root = HostPrefix().chopped(1);
    if (winPath.size() < root.size())
        return false;
    QString head = winPath.left(root.size() + 1);
    head.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return head.compare(root, Qt::CaseInsensitive) == 0 || head.compare(HostPrefix(), Qt::CaseInsensitive) == 0;
}

// Letters with a root, in alphabetical order, e.g. "CZ".
QString TDriveMap::DriveLetters() const
{
    QString out;
    for (int i = 0; i < 26; ++i) {
        if (!m_drives[static_cast<size_t>(i)].root.isEmpty())
            out += QChar(u'A' + i);
    }
    return out;
}

QString TDriveMap::DriveRoot(QChar letter) const
{
    const int index = LetterIndex(letter);
    return index < 0 ? QString() : m_drives[static_cast<size_t>(index)].root;
}

// A letter without a root is NoRootDir whatever type was stored for it.
TDriveType TDriveMap::DriveType(QChar letter) const
{
    const int index = LetterIndex(letter);
    if (index < 0 || m_drives[static_cast<size_t>(index)].root.isEmpty())
        return TDriveType::NoRootDir;
    return static_cast<TDriveType>(m_types[static_cast<size_t>(index)].load(std::memory_order_relaxed));
}

// The type is stored even for a letter without a root and shows once one appears; relaxed atomics
// let another thread read it meanwhile.
void TDriveMap::SetDriveType(QChar letter, TDriveType type)
{
    const int index = LetterIndex(letter);
    if (index >= 0)
        m_types[static_cast<size_t>(index)].store(static_cast<std::uint8_t>(type), std::memory_order_relaxed);
}

// Keys not of the "x:" form are ignored.
void TDriveMap::ApplyWineDriveTypes(const QHash<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& name = it.key();
        if (name.size() != 2 || name[1] != QLatin1Char(':') || LetterIndex(name[0]) < 0)
            continue;
        SetDriveType(name[0], DriveTypeFromWineName(it.value()));
    }
}

TDriveType TDriveMap::DriveTypeFromWineName(const QString& word)
{
    // Case and surrounding space are ignored: " CDROM " gives CdRom.
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("network"))
        return TDriveType::Remote;
    if (w == QLatin1String("floppy"))
        return TDriveType::Removable;
    if (w == QLatin1String("cdrom"))
        return TDriveType::CdRom;
    if (w == QLatin1String("ramdisk"))
        return TDriveType::RamDisk;
    return TDriveType::Fixed; // "hd" and anything Wine may add later
}

// Each UTF-16 unit is upper-cased on its own, so the result always has the same length as the
// input. A character whose upper case lies beyond the BMP is left as is, and surrogate halves are
// never changed.
QString TDriveMap::FoldName(const QString& name)
{
    QString out = name;
    char16_t* data = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = data[i];
        if (c < 0x80) {
            if (c >= u'a' && c <= u'z')
                data[i] = static_cast<char16_t>(c - 0x20);
        } else if (!QChar::isSurrogate(c)) {
            const char32_t up = QChar::toUpper(char32_t(c));
            if (up <= 0xFFFF)
                data[i] = static_cast<char16_t>(up);
        }
    }
    return out;
}

// Lower case counts: "readme.txt" is an 8.3 name and so gets no alias. "a.b.c", "name." and the
// ten-character "longername" are not 8.3 names.
bool TDriveMap::Is83Name(const QString& name)
{
    if (name.isEmpty() || name[0] == QLatin1Char('.'))
        return false;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const qsizetype baseLen = dot < 0 ? name.size() : dot;
    if (baseLen < 1 || baseLen > 8)
        return false;
    if (dot >= 0) {
        const qsizetype extLen = name.size() - dot - 1;
        if (extLen < 1 || extLen > 3 || name.indexOf(QLatin1Char('.'), dot + 1) >= 0)
            return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (i != dot && !Is83Char(name[i].unicode()))
            return false;
    }
    return true;
}

// The alias is the name's rank among the list's non-8.3 names whose basis starts with the prefix
// and whose extension is equal, counted in list order up to the name. Example: "Program Files" and
// "Program Files (x86)" have bases "PROGRAMFILES" and "PROGRAMFILES(X86)"; the one-digit prefix is
// "PROGRA", so the second gets "PROGRA~2".
QString TDriveMap::ShortAliasAmong(const std::vector<QString>& names, qsizetype index)
{
    if (index < 0 || index >= qsizetype(names.size()))
        return {};
    const QString& name = names[size_t(index)];
    if (Is83Name(name))
        return {};
    QString basis, ext;
    ShortBasis(name, &basis, &ext);
    if (basis.isEmpty())
        return {};
    // Bases and extensions of the other names are needed for every digit count tried.
    std::vector<std::pair<QString, QString>> all(names.size());
    for (size_t j = 0; j < names.size(); ++j) {
        if (!Is83Name(names[j]))
            ShortBasis(names[j], &all[j].first, &all[j].second);
    }
    // A rank must fit the digits tried: below 10 for ~N, below 100 for ~NN. Each extra digit
    // shortens the prefix by one, so the rank is counted again in the wider group.
    qint64 limit = 10;
    for (int digits = 1; digits <= 6; ++digits, limit *= 10) {
        const qsizetype len = std::min<qsizetype>(basis.size(), 7 - digits);
        if (len < 1)
            break;
        const QString prefix = basis.left(len);
        qint64 rank = 0;
        for (size_t j = 0; j < names.size(); ++j) {
            // Entries of 8.3 names keep an empty basis from the vector's construction and are
            // skipped here.
            if (all[j].first.isEmpty() || !all[j].first.startsWith(prefix) || all[j].second != ext)
                continue;
            ++rank;
            if (qsizetype(j) == index)
                break;
        }
        if (rank < limit)
            return prefix + QLatin1Char('~') + QString::number(rank) +
                   (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    }
    return {};
}

// Gives the same aliases as calling ShortAliasAmong for every index, in one pass for the usual
// case.
std::vector<QString> TDriveMap::ShortAliasesOf(const std::vector<QString>& names)
{
    std::vector<QString> aliases(names.size());
    // One pass with a running count per (six-character prefix, extension) gives every rank below 10;
    // the rare larger ranks and bases shorter than six characters take the general route.
    QHash<QString, qint64> counts;
    for (size_t j = 0; j < names.size(); ++j) {
        if (Is83Name(names[j]))
            continue;
        QString basis, ext;
        ShortBasis(names[j], &basis, &ext);
        if (basis.size() < 6) {
            // A short basis is a prefix of longer ones, so its group is not one of the counted ones.
            aliases[j] = ShortAliasAmong(names, qsizetype(j));
            continue;
        }
        const QString prefix = basis.left(6);
        // For a basis of six or more characters the one-digit prefix is basis.left(6). A running
        // count keyed by prefix and extension then equals the rank. The '.' in the key cannot be
        // confused because clean drops dots from both parts.
        const qint64 rank = ++counts[prefix + QLatin1Char('.') + ext];
        if (rank < 10)
            aliases[j] = prefix + QLatin1Char('~') + QString::number(rank) +
                         (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        else
            aliases[j] = ShortAliasAmong(names, qsizetype(j));
    }
    return aliases;
}

const std::vector<QString>& TFolderListing::Aliases() const
{
    // Computed on first use only, and call_once lets threads sharing one listing race for it
    // without computing it twice.
    std::call_once(m_aliasOnce, [this] { m_aliases = TDriveMap::ShortAliasesOf(names); });
    return m_aliases;
}

// Inverse of the alias rules: "PROGRA~2" gives prefix "PROGRA" and n 2, so it returns the second
// non-8.3 name whose basis starts with "PROGRA" and has no extension. Text before the last '~' is
// the prefix; digits run to the next '.'.
qsizetype TDriveMap::ResolveAliasAmong(const std::vector<QString>& names, const QString& alias)
{
    const qsizetype tilde = alias.lastIndexOf(QLatin1Char('~'));
    if (tilde < 1)
        return -1;
    const qsizetype dot = alias.indexOf(QLatin1Char('.'), tilde);
    const QString prefix = FoldName(alias.left(tilde));
    const QString digits = alias.mid(tilde + 1, dot < 0 ? -1 : dot - tilde - 1);
    const QString ext = dot < 0 ? QString() : FoldName(alias.mid(dot + 1));
    if (prefix.size() > 6 || prefix.contains(QLatin1Char('.')) || digits.isEmpty() ||
        prefix.size() + 1 + digits.size() > 8 || ext.size() > 3 || (dot >= 0 && ext.isEmpty()))
        return -1;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    for (QChar c : digits) {
        // toLongLong alone would let through text such as a leading sign, and isDigit alone other
        // scripts' digits; together only ASCII 0-9 pass.
        if (!c.isDigit() || c.unicode() > u'9')
            return -1;
    }
    // Ranks start at 1, so "~0" never resolves.
    if (!ok || n < 1)
        return -1;
    qint64 count = 0;
    for (size_t j = 0; j < names.size(); ++j) {
        if (Is83Name(names[j]))
            continue;
        QString basis, ext3;
        ShortBasis(names[j], &basis, &ext3);
        if (basis.isEmpty() || !basis.startsWith(prefix) || ext3 != ext)
            continue;
        if (++count == n)
            return qsizetype(j);
    }
    return -1;
}

TResolveResult TDriveMap::SplitPath(const QString& winPath, TWinPathParts* out, TNameCheck check)
{
    QString p = winPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    TWinPathParts parts;
    // For "C:" alone and for the bare host root, start lies past the end and the path is the root.
    qsizetype start = 3; // after "X:\"
    if (IsHostSpelling(p)) {
        parts.host = true;
        start = HostPrefix().size();
    } else if (p.startsWith(QLatin1String("\\\\?\\")) || p.startsWith(QLatin1String("\\??\\"))) {
        p = p.mid(4);
        if (p.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
            return TResolveResult::NetworkPath;
    } else if (p.startsWith(QLatin1String("\\\\"))) {
        if (p.startsWith(QLatin1String("\\\\.\\")))
            return TResolveResult::NoDrive; // device namespace
        return TResolveResult::NetworkPath;
    }
    if (!parts.host) {
        if (p.size() < 2 || p[1] != QLatin1Char(':') || LetterIndex(p[0]) < 0)
            return TResolveResult::NoDrive;
        if (p.size() > 2 && p[2] != QLatin1Char('\\'))
            return TResolveResult::NoDrive; // drive-relative ("C:file") needs a current folder
        parts.drive = QChar(u'A' + LetterIndex(p[0]));
    }
    parts.trailingSeparator = p.size() > start && p.endsWith(QLatin1Char('\\'));
    const QStringList raw = p.mid(start).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString comp = raw[i];
        if (comp == QLatin1String("."))
            continue;
        if (comp == QLatin1String("..")) {
            if (!parts.parts.isEmpty())
                parts.parts.removeLast();
            continue;
        }
        // Windows drops trailing dots and spaces of a component ("file." is "file"); a host name
        // is taken as it stands.
        qsizetype end = comp.size();
        while (!parts.host && end > 0 && (comp[end - 1] == QLatin1Char('.') || comp[end - 1] == QLatin1Char(' ')))
            --end;
        comp.truncate(end);
        if (comp.isEmpty())
            continue;
        const bool last = i == raw.size() - 1;
        const bool wildcardsAllowed = check == TNameCheck::WildcardsInLast && last;
        for (QChar ch : comp) {
            // TextOnly skips all character checks; WildcardsInLast allows '*' and '?' in the final
            // component only.
            if (check == TNameCheck::TextOnly)
                break;
            const char16_t c = ch.unicode();
            if (IsForbiddenChar(c) || (IsWildcard(c) && !wildcardsAllowed))
                return TResolveResult::InvalidName;
        }
        parts.parts << comp;
    }
    // "C:\a\..\" collapses to the root, which carries no trailing-separator flag.
    if (parts.parts.isEmpty())
        parts.trailingSeparator = false;
    *out = std::move(parts);
    return TResolveResult::Found;
}

TResolveResult TDriveMap::Resolve(const QString& winPath, TResolvedPath* out) const
{
    TWinPathParts parts;
    const TResolveResult split = SplitPath(winPath, &parts);
    if (split != TResolveResult::Found)
        return split;
    // Host spelling resolves from the host root "/" whatever drives exist.
    if (parts.host)
        return ResolveOnRoot(QStringLiteral("/"), parts, out);
    const QString root = DriveRoot(parts.drive);
    if (root.isEmpty())
        return TResolveResult::NoDrive;
    return ResolveOnRoot(root, parts, out);
}

// Results: Found with the path as spelt on disk, NameMissing when only the last component is
// absent, PathMissing when a folder on the way is missing or not a folder.
TResolveResult TDriveMap::ResolveOnRoot(const QString& root, const TWinPathParts& parts, TResolvedPath* out) const
{
    const QString drivePrefix = parts.host ? HostPrefix() : QString(parts.drive) + QStringLiteral(":\\");
    TResolvedPath r;
    if (parts.parts.isEmpty()) {
        r.hostPath = root;
        r.winPath = drivePrefix;
        r.isRoot = true;
        *out = std::move(r);
        return TResolveResult::Found;
    }
    struct stat st
    {
    };
    // Fast path: the path exists exactly as written (the usual case for paths we wrote ourselves).
    const QString exact = JoinHost(root, parts.parts.join(QLatin1Char('/')));
    // lstat finds a link even when its target is missing. On this path winPath keeps the caller's
    // spelling, which exists exactly as written.
    if (HostLStat(exact, &st)) {
        struct stat target
        {
        };
        if (parts.trailingSeparator && !S_ISDIR(st.st_mode) &&
            !(S_ISLNK(st.st_mode) && HostStat(exact, &target) && S_ISDIR(target.st_mode)))
            return TResolveResult::PathMissing;
        r.hostMode = st.st_mode;
        r.hostPath = exact;
        r.hostParent = parts.parts.size() == 1
                           ? root
                           : JoinHost(root, parts.parts.mid(0, parts.parts.size() - 1).join(QLatin1Char('/')));
        r.winPath = drivePrefix + parts.parts.join(QLatin1Char('\\'));
        r.name = parts.parts.last();
        *out = std::move(r);
        return TResolveResult::Found;
    }
    // Component by component; each folder's listing (cached while the folder is unchanged) answers
    // both whether the folder is one and how its entry is spelt on disk.
    QString cur = root;
    QStringList onDiskParts;
    for (qsizetype i = 0; i < parts.parts.size(); ++i) {
        const QString& comp = parts.parts[i];
        const bool last = i == parts.parts.size() - 1;
        QString onDisk;
        // LookupIn gives -1 when cur is no folder, 0 when it has no such entry, and 1 with the
        // entry's on-disk spelling in onDisk.
        const int found = LookupIn(cur, comp, &onDisk);
        if (found < 0)
            return TResolveResult::PathMissing;
        // A missing last component still yields hostParent and a hostPath built from the written
        // name, so a caller can create it there.
        if (found == 0) {
            if (!last)
                return TResolveResult::PathMissing;
            onDiskParts << comp;
            r.hostParent = cur;
            r.hostPath = JoinHost(cur, comp);
            r.winPath = drivePrefix + onDiskParts.join(QLatin1Char('\\'));
            r.name = comp;
            *out = std::move(r);
            return TResolveResult::NameMissing;
        }
        onDiskParts << onDisk;
        if (last) {
            r.hostParent = cur;
            r.name = onDisk;
        }
        cur = JoinHost(cur, onDisk);
    }
    // The walk used cached listings, so the final path is checked on disk again.
    if (!HostLStat(cur, &st))
        return TResolveResult::PathMissing; // gone while we looked
    if (parts.trailingSeparator && !S_ISDIR(st.st_mode)) {
        struct stat target
        {
        };
        if (!S_ISLNK(st.st_mode) || !HostStat(cur, &target) || !S_ISDIR(target.st_mode))
            return TResolveResult::PathMissing;
    }
    r.hostMode = st.st_mode;
    r.hostPath = cur;
    r.winPath = drivePrefix + onDiskParts.join(QLatin1Char('\\'));
    *out = std::move(r);
    return TResolveResult::Found;
}

QString TDriveMap::ToHostPath(const QString& winPath) const
{
    TResolvedPath r;
    // Anything but Found, NameMissing included, gives an empty string.
    return Resolve(winPath, &r) == TResolveResult::Found ? r.hostPath : QString();
}

QString TDriveMap::ToWindowsPath(const QString& hostPath) const
{
    if (hostPath.isEmpty())
        return {};
    // The loop climbs until a prefix exists and collects the missing names in tail. For
    // "/w/drive_c/new/f.txt" with "new" missing, existing becomes "/w/drive_c" and tail
    // "new/f.txt"; links are resolved only in the part that exists.
    const QString abs = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    // Resolve links in the part that exists, keep the rest as written.
    QString existing = abs;
    QString tail;
    QString canonical;
    while (true) {
        canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty() || existing == QLatin1String("/"))
            break;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        const QString name = existing.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    if (canonical.isEmpty())
        canonical = QStringLiteral("/");
    const QString full = tail.isEmpty() ? canonical : JoinHost(canonical, tail);
    int best = -1;
    qsizetype bestLen = -1;
    QString bestRel;
    // The longest matching root wins, and an equal-length later root never replaces an earlier
    // one. With C at "/w/drive_c" and Z at "/", a path under drive_c becomes "C:\...", not
    // "Z:\w\drive_c\...".
    for (int i = 0; i < 26; ++i) {
        const QString& root = m_drives[static_cast<size_t>(i)].root;
        if (root.isEmpty() || root.size() <= bestLen)
            continue;
        QString rel;
        if (full == root)
            rel.clear();
        else if (root == QLatin1String("/"))
            rel = full.mid(1);
        else if (full.startsWith(root + QLatin1Char('/')))
            rel = full.mid(root.size() + 1);
        else
            continue;
        best = i;
        bestLen = root.size();
        bestRel = rel;
    }
    if (best < 0) {
        // On no drive: the host spelling, as Wine gives it.
        QString rel = full.mid(1);
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return HostPrefix() + rel;
    }
    bestRel.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QChar(u'A' + best) + QStringLiteral(":\\") + bestRel;
}

bool TDriveMap::LookupName(const QString& hostFolder, const QString& name, QString* onDisk) const
{
    // Only a found entry counts; -1 and 0 both give false.
    return LookupIn(hostFolder, name, onDisk) == 1;
}

int TDriveMap::LookupIn(const QString& hostFolder, const QString& name, QString* onDisk) const
{
    struct stat st
    {
    };
    const auto listing = Listing(hostFolder);
    // opendir failed although the folder may be entered, so no listing exists and case-insensitive
    // and alias matches are impossible.
    if (!listing) {
        if (!HostStat(hostFolder, &st) || !S_ISDIR(st.st_mode))
            return -1;
        // A folder we may enter but not read: only the exact name can be tried.
        if (!HostLStat(JoinHost(hostFolder, name), &st))
            return 0;
        *onDisk = name;
        return 1;
    }
    const QString folded = FoldName(name);
    // ReadListing sorts entries by folded name, so equal folded names are adjacent and byFolded
    // points at the first of them.
    const auto it = listing->byFolded.constFind(folded);
    if (it != listing->byFolded.cend()) {
        // The exact name first (a host folder may hold "a" and "A"), else the first of equal ones.
        qsizetype pick = it.value();
        for (qsizetype j = pick; j < qsizetype(listing->names.size()) && listing->folded[size_t(j)] == folded; ++j) {
            if (listing->names[size_t(j)] == name) {
                pick = j;
                break;
            }
        }
        *onDisk = listing->names[size_t(pick)];
        return 1;
    }
    // Aliases are tried only when no real entry folds to the name, so a real "PROGRA~1" wins over
    // an alias.
    if (name.contains(QLatin1Char('~'))) {
        const qsizetype index = ResolveAliasAmong(listing->names, name);
        if (index >= 0) {
            *onDisk = listing->names[size_t(index)];
            return 1;
        }
    }
    return 0;
}

// Empty for an 8.3 name, an unreadable folder, an absent name, or a name for which no alias fits
// in six digits.
QString TDriveMap::ShortNameOf(const QString& hostFolder, const QString& name) const
{
    if (Is83Name(name))
        return {};
    const auto listing = Listing(hostFolder);
    if (!listing)
        return {};
    const auto it = listing->byFolded.constFind(FoldName(name));
    if (it == listing->byFolded.cend())
        return {};
    // Exact entry among equal folded names (a host folder may hold "a" and "A").
    qsizetype index = it.value();
    for (qsizetype j = index; j < qsizetype(listing->names.size()) && listing->folded[size_t(j)] == it.key(); ++j) {
        if (listing->names[size_t(j)] == name) {
            index = j;
            break;
        }
    }
    return listing->Aliases()[size_t(index)];
}

std::shared_ptr<const TFolderListing> TDriveMap::Listing(const QString& hostFolder) const
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder is listed as that folder, keyed by the path as
    // given.
    if (!HostStat(hostFolder, &st) || !S_ISDIR(st.st_mode))
        return nullptr;
    {
        std::lock_guard guard(m_cacheLock);
        const auto it = m_cache.constFind(hostFolder);
        if (it != m_cache.cend()) {
            const TFolderListing& l = **it;
            // A racy listing is never reused from the cache, even with an unchanged stamp.
            if (!l.racy && l.mtimeSec == st.st_mtim.tv_sec && l.mtimeNsec == st.st_mtim.tv_nsec &&
                l.device == st.st_dev && l.inode == st.st_ino)
                return *it;
        }
    }
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto fresh = ReadListing(hostFolder);
    if (!fresh)
        return nullptr;
    // ReadListing creates the listing non-const and nobody else holds it yet, so writing the stamp
    // through this cast is allowed.
    auto listing = std::const_pointer_cast<TFolderListing>(fresh);
    // Stamped with the state seen before reading: a change during the read makes it stale at once.
    // Folder times advance in coarse ticks, so a change made just after the read may keep the same
    // stamp; a listing of a folder changed very recently is therefore read again on its next use.
    const std::int64_t ageNs = (std::int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL +
                               (std::int64_t(now.tv_nsec) - st.st_mtim.tv_nsec);
    // Example: a folder changed 30 ms before the read has ageNs 30,000,000, below 100,000,000, so
    // it is racy. It is still returned and cached, but read again on the next use. A clock behind
    // the folder time gives a negative age and also counts as racy.
    listing->racy = ageNs < kRacyWindowNs;
    listing->mtimeSec = st.st_mtim.tv_sec;
    listing->mtimeNsec = st.st_mtim.tv_nsec;
    listing->device = st.st_dev;
    listing->inode = st.st_ino;
    std::lock_guard guard(m_cacheLock);
    if (m_cache.size() >= kMaxCachedFolders)
        m_cache.clear();
    // If two threads read the same folder at once, the later insert replaces the earlier listing.
    m_cache.insert(hostFolder, fresh);
    return fresh;
}

// For a caller that has changed the folder and needs the next lookup to read it again, whatever
// its time stamp shows.
void TDriveMap::Invalidate(const QString& hostFolder) const
{
    std::lock_guard guard(m_cacheLock);
    m_cache.remove(hostFolder);
}

std::shared_ptr<const TFolderListing> TDriveMap::ReadListing(const QString& hostFolder) const
{
    DIR* dir = ::opendir(QFile::encodeName(hostFolder).constData());
    if (!dir)
        return nullptr;
    auto listing = std::make_shared<TFolderListing>();
    // Pairs sort by folded name, then by name, which makes equal folded names adjacent and their
    // order fixed.
    std::vector<std::pair<QString, QString>> entries; // folded, name
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        // A name that does not survive the round trip could not be opened again by its text.
        if (QFile::encodeName(name) != raw)
            continue;
        entries.emplace_back(FoldName(name), name);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    listing->names.reserve(entries.size());
    listing->folded.reserve(entries.size());
    // names and folded are parallel vectors with one index per entry; byFolded keeps the first
    // index of each folded name.
    for (auto& [folded, name] : entries) {
        if (!listing->byFolded.contains(folded))
            listing->byFolded.insert(folded, qsizetype(listing->names.size()));
        listing->folded.push_back(std::move(folded));
        listing->names.push_back(std::move(name));
    }
    return listing;
}

// Fails with a reason in why, if given, for an empty path, no open machine, or a path outside
// every drive. The host spelling counts as outside, and the reason lists the drives as "C: =
// /root".
bool DialogPathToWinPath(const QString& hostPath, QString& winPath, QString* why)
{
    winPath.clear();
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (hostPath.isEmpty())
        return fail(QStringLiteral("no path was chosen"));
    if (!TMachine::HasCurrent())
        return fail(QStringLiteral("no machine is open, so %1 has no Windows path").arg(hostPath));
    const TDriveMap& drives = TMachine::Current().Drives();
    const QString win = drives.ToWindowsPath(hostPath);
    if (win.isEmpty() || TDriveMap::IsHostSpelling(win)) {
        QStringList letters;
        for (const QChar c : drives.DriveLetters())
            letters << QString(c) + QStringLiteral(": = ") + drives.DriveRoot(c);
        return fail(
            QStringLiteral("%1 lies on no drive of the machine (its drives: %2)")
                .arg(hostPath, letters.isEmpty() ? QStringLiteral("none") : letters.join(QStringLiteral(", "))));
    }
    winPath = win;
    return true;
}

} // namespace cvn
