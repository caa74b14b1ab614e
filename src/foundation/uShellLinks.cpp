/*
 * Writes and reads shortcut files byte by byte and finds where a moved target now lies.
 * BuildShellLink lays out a 0x4C-byte header, a link-info block for drive-letter targets, counted
 * UTF-16 strings and a zero terminal block. ParseShellLink walks the same layout and also reads
 * network targets and environment-variable blocks; besides the record, it returns the target's
 * recorded attributes, size and relative path as a TShellLinkTrack. ResolveShellLinkTarget uses
 * those facts to look for the target. ReadShellLinkW, WriteShellLinkW and CreateShellLinkW join
 * file I/O, building or parsing and resolving, and raise EShellLinkError with the system's message
 * and the path.
 */
#include "foundation/uShellLinks.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "platform/uWinFiles.h"

#include <QtEndian>

#include <utility>
#include <vector>

namespace cvn {

namespace {

// The header is 76 bytes: size, the 16-byte id, flags, attributes, three file times, size, icon
// index, show command, hot key and three zero fields (4+16+4+4+24+4+4+4+2+2+4+4). The parser
// rejects any other header size.
constexpr std::uint32_t kHeaderSize = 0x4C;
// Written right after the header size and compared byte for byte at offset 4 when parsing.
constexpr char kLinkClsid[16] = {0x01,       0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 char(0xC0), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Link flags.
constexpr std::uint32_t HasLinkTargetIDList = 0x1;
constexpr std::uint32_t HasLinkInfo = 0x2;
constexpr std::uint32_t HasName = 0x4;
constexpr std::uint32_t HasRelativePath = 0x8;
constexpr std::uint32_t HasWorkingDir = 0x10;
constexpr std::uint32_t HasArguments = 0x20;
constexpr std::uint32_t HasIconLocation = 0x40;
constexpr std::uint32_t IsUnicode = 0x80;
constexpr std::uint32_t ForceNoLinkInfo = 0x100;

// The signature of an extra-data block whose target text is read only when neither link info nor
// anything else gave a path.
constexpr std::uint32_t kEnvironmentBlock = 0xA0000001;
// The limit every text is cut to after parsing and resolving.
constexpr int kMaxReadChars = 260;

// An append-only little-endian byte buffer; each call grows the data by exactly the bytes named,
// so offsets can be computed ahead.
class TWriter
{
public:
    void U16(std::uint32_t v)
    {
        char b[2];
        qToLittleEndian<quint16>(quint16(v), b);
        m_bytes.append(b, 2);
    }
    void U32(std::uint32_t v)
    {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        m_bytes.append(b, 4);
    }
    void Bytes(const QByteArray& b) { m_bytes += b; }
    void Raw(const char* p, int n) { m_bytes.append(p, n); }
    void Patch32(qsizetype at, std::uint32_t v) { qToLittleEndian<quint32>(v, m_bytes.data() + at); }
    qsizetype Size() const { return m_bytes.size(); }
    const QByteArray& Data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A bounds-checked view of shortcut bytes; it keeps a reference, so the array must outlive the
// reader.
class TReader
{
public:
    explicit TReader(const QByteArray& bytes) : m_bytes(bytes) {}
    // Negative positions or counts fail, so offsets read from a damaged file cannot index before
    // the data or past its end.
    bool Has(qsizetype pos, qsizetype count) const { return pos >= 0 && count >= 0 && pos + count <= m_bytes.size(); }
    bool U16(qsizetype pos, std::uint32_t& v) const
    {
        if (!Has(pos, 2))
            return false;
        v = qFromLittleEndian<quint16>(m_bytes.constData() + pos);
        return true;
    }
    bool U32(qsizetype pos, std::uint32_t& v) const
    {
        if (!Has(pos, 4))
            return false;
        v = qFromLittleEndian<quint32>(m_bytes.constData() + pos);
        return true;
    }
    /// A NUL-terminated 8-bit text at `pos`, within `end`.
    bool Ansi(qsizetype pos, qsizetype end, QString& s) const
    {
        // Fails when no NUL lies before `end`, so an unterminated text is never read into
        // neighbouring fields.
        if (pos < 0 || pos >= end || end > m_bytes.size())
            return false;
        const qsizetype nul = m_bytes.indexOf('\0', pos);
        if (nul < 0 || nul >= end)
            return false;
        s = AnsiToWide(m_bytes.mid(pos, nul - pos));
        return true;
    }
    /// A NUL-terminated UTF-16 text at `pos`, within `end`.
    bool Wide(qsizetype pos, qsizetype end, QString& s) const
    {
        if (pos < 0 || end > m_bytes.size())
            return false;
        s.clear();
        // Steps in whole UTF-16 units; an odd last byte before `end` is not read, and no zero unit
        // before `end` gives false.
        for (qsizetype p = pos; p + 2 <= end; p += 2) {
            const char16_t c = qFromLittleEndian<quint16>(m_bytes.constData() + p);
            if (c == 0)
                return true;
            s += QChar(c);
        }
        return false;
    }
    const QByteArray& Data() const { return m_bytes; }

private:
    const QByteArray& m_bytes;
};

// UTF-16 code units in little-endian order, without a terminator; the string sections store a
// count instead.
QByteArray Utf16Le(const QString& s)
{
    QByteArray b;
    b.reserve(s.size() * 2);
    for (QChar c : s) {
        char two[2];
        qToLittleEndian<quint16>(c.unicode(), two);
        b.append(two, 2);
    }
    return b;
}

// Only the "X:\" form counts; UNC paths, relative paths and an empty link path fail, which turns
// off link info and relative paths.
bool IsDrivePath(const QString& path)
{
    return path.size() >= 3 && path[0].isLetter() && path[1] == QLatin1Char(':') && path[2] == QLatin1Char('\\');
}

void WriteString(TWriter& w, const QString& s)
{
    // The character count is a 16-bit field, so longer texts are cut to 65535 units before the
    // count is written.
    const QString cut = s.left(0xFFFF);
    w.U16(std::uint32_t(cut.size()));
    w.Bytes(Utf16Le(cut));
}

QString Cut(const QString& s)
{
    return s.left(kMaxReadChars);
}

/// The path of `target` seen from the link's folder (".\\app.exe", "..\\bin\\app.exe"), as the
/// shell stores it; empty when the link has no folder or the two lie on different drives.
QString RelativeLinkPath(const QString& linkPath, const QString& target)
{
    // A link path without a drive (as from the one-argument BuildShellLink) or a target on another
    // drive gives no relative path.
    if (!IsDrivePath(linkPath) || !IsDrivePath(target) || linkPath[0].toUpper() != target[0].toUpper())
        return {};
    // ExtractFilePathW keeps the link's folder; for "C:\apps\links\x.lnk" this gives [apps,
    // links].
    const QStringList from = ExtractFilePathW(linkPath).mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QStringList to = target.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (to.isEmpty())
        return {};
    qsizetype common = 0;
    // The last part of `to` is the file name and is never counted as common. Target
    // "C:\apps\bin\app.exe" against [apps, links]: common is 1, one "..", result "..\bin\app.exe".
    while (common < from.size() && common < to.size() - 1 && EqualTextW(from[common], to[common]))
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i)
        parts << QStringLiteral("..");
    // Target in the link's own folder: "C:\a\x.lnk" to "C:\a\b.exe" gives ".\b.exe".
    if (parts.isEmpty())
        parts << QStringLiteral(".");
    parts += to.mid(common);
    return parts.join(QLatin1Char('\\'));
}

// The message falls back to "Error 13 (C:\x.lnk)" style text when the system has none for the
// code.
[[noreturn]] void Raise(DWORD error, const QString& path)
{
    QString text = SysErrorMessageW(error).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Error %1").arg(error);
    throw EShellLinkError(text + QStringLiteral(" (") + path + QLatin1Char(')'));
}

} // namespace

QByteArray BuildShellLink(const TShellLinkInfoW& info)
{
    return BuildShellLink(info, QString());
}

QByteArray BuildShellLink(const TShellLinkInfoW& info, const QString& linkPath)
{
    // A non-drive target (a share, a bare name) gets no link info and is stored whole as the
    // relative path.
    const bool linkInfo = IsDrivePath(info.wsPath);
    // The way from the link to its target as well, so that a folder moved with both inside still
    // leads there.
    const QString relative = linkInfo ? RelativeLinkPath(linkPath, info.wsPath) : info.wsPath;
    // Strings are always written as UTF-16; each Has flag is set only for a non-empty field, so
    // the string section holds exactly the fields present.
    std::uint32_t flags = IsUnicode;
    if (linkInfo)
        flags |= HasLinkInfo;
    else
        flags |= ForceNoLinkInfo;
    if (!info.wsDescription.isEmpty())
        flags |= HasName;
    if (!relative.isEmpty())
        flags |= HasRelativePath;
    if (!info.wsWorkingDirectory.isEmpty())
        flags |= HasWorkingDir;
    if (!info.wsArguments.isEmpty())
        flags |= HasArguments;
    if (!info.wsIconLocation.isEmpty())
        flags |= HasIconLocation;

    // What the target is now (a shortcut to a missing file is still written, with zeros).
    WIN32_FIND_DATAW target{};
    // A wildcard would make FindFirstFileW report some other matching entry, so such targets keep
    // zero attributes and times.
    if (!info.wsPath.isEmpty() && !info.wsPath.contains(QLatin1Char('*')) && !info.wsPath.contains(QLatin1Char('?'))) {
        // The trailing backslash is dropped so that a folder target such as "C:\dir\" finds the
        // folder itself rather than its contents.
        const HANDLE find = FindFirstFileW(ExcludeTrailingBackslashW(info.wsPath), &target);
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        else
            target = WIN32_FIND_DATAW{};
    }

    TWriter w;
    w.U32(kHeaderSize);
    w.Raw(kLinkClsid, 16);
    w.U32(flags);
    w.U32(target.dwFileAttributes);
    // Creation, access and write times, each as low then high 32 bits.
    for (const FILETIME& t : {target.ftCreationTime, target.ftLastAccessTime, target.ftLastWriteTime}) {
        w.U32(t.dwLowDateTime);
        w.U32(t.dwHighDateTime);
    }
    // Only the low 32 bits of the size fit; the resolver compares against these same bits.
    w.U32(target.nFileSizeLow);
    // A negative icon index keeps its bit pattern and reads back as the same int32.
    w.U32(std::uint32_t(info.iIconIndex));
    w.U32(std::uint32_t(info.iShowCmd));
    w.U16(info.wHotKey);
    w.U16(0);
    w.U32(0);
    w.U32(0);

    if (linkInfo) {
        // Link info with a volume id (no label) and the local base path in both forms.
        const QByteArray ansiPath = WideToAnsi(info.wsPath) + '\0';
        const QByteArray widePath = Utf16Le(info.wsPath) + QByteArray(2, '\0');
        // Nine 32-bit fields: size, header size, flags, volume offset, base offset, network offset
        // (0), suffix offset and the two UTF-16 offsets, 9 × 4 = 36.
        constexpr std::uint32_t headerSize = 0x24;
        // Four 32-bit fields plus the one NUL byte of an empty label: 4 × 4 + 1 = 17.
        constexpr std::uint32_t volumeSize = 0x11;
        const std::uint32_t baseOffset = headerSize + volumeSize;
        const std::uint32_t suffixOffset = baseOffset + std::uint32_t(ansiPath.size());
        std::uint32_t wideOffset = suffixOffset + 1;
        // Worked example for "C:\a.exe": base at 53, 9 ANSI bytes, suffix at 62, wide text at 63
        // padded to 64, 18 wide bytes, wide suffix at 82, total 84.
        const std::uint32_t pad = wideOffset % 2; // the UTF-16 texts start on an even offset
        wideOffset += pad;
        const std::uint32_t wideSuffixOffset = wideOffset + std::uint32_t(widePath.size());
        const std::uint32_t total = wideSuffixOffset + 2;
        w.U32(total);
        w.U32(headerSize);
        w.U32(1); // VolumeIDAndLocalBasePath
        w.U32(headerSize);
        w.U32(baseOffset);
        w.U32(0);
        w.U32(suffixOffset);
        w.U32(wideOffset);
        w.U32(wideSuffixOffset);
        // The drive root "X:\" taken from the target.
        const UINT driveType = GetDriveTypeW(info.wsPath.left(3));
        w.U32(volumeSize);
        w.U32(driveType);
        // Only a target on drive C gets a serial number; every other drive records 0.
        w.U32(info.wsPath[0].toUpper() == QLatin1Char('C') ? GetVolumeSerialC() : 0);
        w.U32(0x10);
        // The empty volume label, at offset 0x10 of the volume block as written just above.
        w.Raw("", 1);
        w.Bytes(ansiPath);
        // The empty ANSI suffix; the next byte, when needed, is the pad that makes the UTF-16 path
        // start at an even offset.
        w.Raw("", 1);
        if (pad)
            w.Raw("", 1);
        w.Bytes(widePath);
        // The empty UTF-16 suffix, which the parser prefers over the ANSI one.
        w.U16(0);
    }
    if (flags & HasName)
        WriteString(w, info.wsDescription);
    if (flags & HasRelativePath)
        WriteString(w, relative);
    if (flags & HasWorkingDir)
        WriteString(w, info.wsWorkingDirectory);
    if (flags & HasArguments)
        WriteString(w, info.wsArguments);
    if (flags & HasIconLocation)
        WriteString(w, info.wsIconLocation);
    // A block size of 0 ends the extra data; the parser's block loop stops at any size below 8.
    w.U32(0); // terminal block
    return w.Data();
}

bool ParseShellLink(const QByteArray& bytes, const QString& linkPath, TShellLinkInfoW& info)
{
    TShellLinkTrack track;
    return ParseShellLink(bytes, linkPath, info, track);
}

bool ParseShellLink(const QByteArray& bytes, const QString& linkPath, TShellLinkInfoW& info, TShellLinkTrack& track)
{
    const TReader r(bytes);
    std::uint32_t headerSize = 0, flags = 0, v = 0;
    // The whole fixed header must be present before any of its fields is read, so the unchecked
    // reads below cannot fail.
    if (!r.U32(0, headerSize) || headerSize != kHeaderSize || !r.Has(0, kHeaderSize) ||
        bytes.mid(4, 16) != QByteArray(kLinkClsid, 16))
        return false;
    // The results go to locals and reach `info` and `track` only on success, so a failed parse
    // leaves the caller's values untouched.
    TShellLinkInfoW out;
    TShellLinkTrack facts;
    r.U32(0x14, flags);
    r.U32(0x18, facts.Attributes);
    r.U32(0x34, facts.Size);
    r.U32(0x38, v);
    out.iIconIndex = std::int32_t(v);
    r.U32(0x3C, v);
    out.iShowCmd = std::int32_t(v);
    r.U16(0x40, v);
    out.wHotKey = std::uint16_t(v);
    qsizetype pos = kHeaderSize;

    // An item-id list is skipped by its 16-bit size; its content is never read.
    if (flags & HasLinkTargetIDList) {
        if (!r.U16(pos, v))
            return false;
        pos += 2 + v;
    }
    // Link info is read only when it is flagged and not forced off, as BuildShellLink writes
    // ForceNoLinkInfo for non-drive targets.
    if ((flags & HasLinkInfo) && !(flags & ForceNoLinkInfo)) {
        std::uint32_t size = 0, infoHeader = 0, infoFlags = 0, baseOff = 0, netOff = 0, suffixOff = 0;
        if (!r.U32(pos, size) || size < 0x1C || !r.Has(pos, size) || !r.U32(pos + 4, infoHeader) ||
            !r.U32(pos + 8, infoFlags) || !r.U32(pos + 16, baseOff) || !r.U32(pos + 20, netOff) ||
            !r.U32(pos + 24, suffixOff))
            return false;
        const qsizetype end = pos + size;
        std::uint32_t wideBaseOff = 0, wideSuffixOff = 0;
        // Headers of at least 0x24 bytes carry the UTF-16 offsets; shorter ones have only the ANSI
        // texts.
        if (infoHeader >= 0x24) {
            r.U32(pos + 28, wideBaseOff);
            r.U32(pos + 32, wideSuffixOff);
        }
        QString base, suffix;
        // The UTF-16 suffix is preferred; the ANSI one is the fallback when it is absent or
        // unterminated.
        if (wideSuffixOff == 0 || !r.Wide(pos + wideSuffixOff, end, suffix))
            r.Ansi(pos + suffixOff, end, suffix);
        // Flag bit 1 marks a local base path, which must be readable; bit 2 marks a share whose
        // name offset lies 8 bytes into the network block.
        if (infoFlags & 1) {
            if (wideBaseOff == 0 || !r.Wide(pos + wideBaseOff, end, base))
                if (!r.Ansi(pos + baseOff, end, base))
                    return false;
        } else if (infoFlags & 2) {
            // A network share: the share's name, then the path below it.
            std::uint32_t netNameOff = 0;
            if (!r.U32(pos + netOff + 8, netNameOff) || !r.Ansi(pos + netOff + netNameOff, end, base))
                return false;
            // The share name and the path below it are joined with exactly one backslash.
            if (!suffix.isEmpty())
                base = IncludeTrailingBackslashW(base);
        }
        out.wsPath = base + suffix;
        // Parsing resumes after the whole block as its size states, whatever lies inside.
        pos = end;
    }
    const bool unicode = flags & IsUnicode;
    const auto readString = [&](QString& s) {
        std::uint32_t count = 0;
        if (!r.U16(pos, count))
            return false;
        // The count is in characters, so UTF-16 strings take twice as many bytes as the count.
        const qsizetype bytesLen = qsizetype(count) * (unicode ? 2 : 1);
        if (!r.Has(pos + 2, bytesLen))
            return false;
        const QByteArray raw = bytes.mid(pos + 2, bytesLen);
        s = unicode ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), count) : AnsiToWide(raw);
        pos += 2 + bytesLen;
        return true;
    };
    QString relative;
    if ((flags & HasName) && !readString(out.wsDescription))
        return false;
    if ((flags & HasRelativePath) && !readString(relative))
        return false;
    if ((flags & HasWorkingDir) && !readString(out.wsWorkingDirectory))
        return false;
    if ((flags & HasArguments) && !readString(out.wsArguments))
        return false;
    if ((flags & HasIconLocation) && !readString(out.wsIconLocation))
        return false;

    // Extra data: a target given with environment variables stands in for a missing path.
    for (int blocks = 0; blocks < 64; ++blocks) {
        // Each block starts with its size and signature; a size below 8 or one running past the
        // data ends the walk.
        std::uint32_t size = 0, signature = 0;
        if (!r.U32(pos, size) || size < 8 || !r.Has(pos, size) || !r.U32(pos + 4, signature))
            break;
        // 0x314 (788) leaves room for the 8-byte head, 260 bytes of 8-bit text and 520 bytes of
        // UTF-16 text.
        if (signature == kEnvironmentBlock && size >= 0x314 && out.wsPath.isEmpty()) {
            QString target;
            // The UTF-16 copy is preferred; the 8-bit one in the first 260 bytes is used when that
            // is missing or empty.
            if (!r.Wide(pos + 8 + 260, pos + size, target) || target.isEmpty())
                r.Ansi(pos + 8, pos + 8 + 260, target);
            out.wsPath = ExpandEnvStrW(target);
        }
        // Blocks of unknown signature are stepped over by their size.
        pos += size;
    }
    // Last resort: the stored relative path, taken from the link's folder and normalized by
    // GetFullPathNameW, unless it is already a full drive path.
    if (out.wsPath.isEmpty() && !relative.isEmpty())
        out.wsPath = IsDrivePath(relative) ? relative : GetFullPathNameW(ExtractFilePathW(linkPath) + relative);

    // Texts are cut only after the relative path has been used whole to find the target.
    out.wsPath = Cut(out.wsPath);
    out.wsArguments = Cut(out.wsArguments);
    out.wsDescription = Cut(out.wsDescription);
    out.wsWorkingDirectory = Cut(out.wsWorkingDirectory);
    out.wsIconLocation = Cut(out.wsIconLocation);
    // The relative path is kept uncut for the resolver.
    facts.RelativePath = relative;
    info = out;
    track = facts;
    return true;
}

namespace {

// How far the resolver looks for a moved target: up to this many folders above the nearest one
// that still exists, down to this depth below each, and at most this many folders in all.
constexpr int kResolveLevelsUp = 2;
constexpr int kResolveDepth = 3;
constexpr int kResolveFolderBudget = 3000;

// With the kind unknown, any file or folder of that name counts; otherwise a file never stands in
// for a folder or the reverse.
bool EntryExists(const QString& path, bool wantFolder, bool kindKnown)
{
    const DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    return !kindKnown || ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) == wantFolder;
}

/// The nearest folder at or above `folder` that exists; empty when not even the drive does.
QString NearestExistingFolder(QString folder)
{
    while (!folder.isEmpty()) {
        if (DirectoryExistsW(folder))
            return folder;
        const QString parent = ExtractFileDirW(folder);
        // The parent must get shorter, so the walk ends at a root whose parent is itself instead
        // of looping.
        if (parent == folder || parent.size() >= folder.size())
            return {};
        folder = parent;
    }
    return {};
}

/// Breadth first below `start` (down to kResolveDepth), passing over `skip` (a subtree searched
/// already) and symbolic links: the entries named `name` of the shallowest level that has any,
/// with their sizes.
void FindByName(const QString& start, const QString& skip, const QString& name, bool wantFolder, bool kindKnown,
                int& budget, std::vector<std::pair<QString, quint64>>& found)
{
    // A breadth-first walk, level by level, so hits of a shallower level always win over deeper
    // ones.
    std::vector<QString> level{ExcludeTrailingBackslashW(start)};
    // The search stops after the first level with any hit, but that level is finished, so all its
    // hits are collected.
    for (int depth = 0; depth <= kResolveDepth && !level.empty() && found.empty(); ++depth) {
        std::vector<QString> next;
        for (const QString& folder : level) {
            // Every folder listed uses up one unit of the budget shared by all rounds of the
            // caller, so a large tree ends the search early.
            if (--budget < 0)
                return;
            WIN32_FIND_DATAW fd;
            const HANDLE h = FindFirstFileW(folder + QStringLiteral("\\*"), &fd);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            do {
                if (fd.cFileName == QLatin1String(".") || fd.cFileName == QLatin1String(".."))
                    continue;
                const QString path = folder + QLatin1Char('\\') + fd.cFileName;
                const bool isFolder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                // Names are compared as by EqualTextW, and the kind is checked only when known.
                if (EqualTextW(fd.cFileName, name) && (!kindKnown || isFolder == wantFolder))
                    found.emplace_back(path, (quint64(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
                // Reparse points are not entered, which keeps link loops out of the walk, and
                // neither is the subtree a previous round already searched.
                if (isFolder && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (skip.isEmpty() || !EqualTextW(path, skip)))
                    next.push_back(path);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        level = std::move(next);
    }
}

} // namespace

QString ResolveShellLinkTarget(const QString& linkPath, const QString& target, const TShellLinkTrack& track)
{
    // A wildcard target is no single entry to check, so it is returned as given; so is an empty
    // one.
    if (target.isEmpty() || target.contains(QLatin1Char('*')) || target.contains(QLatin1Char('?')))
        return target;
    // The header holds the target's attributes when the link was made; 0 says nothing of its kind.
    const bool kindKnown = track.Attributes != 0 && track.Attributes != INVALID_FILE_ATTRIBUTES;
    // Used only when kindKnown is true.
    const bool wantFolder = track.Attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (EntryExists(target, wantFolder, kindKnown))
        return target;
    // The link's own way to it: link and target moved together.
    if (!track.RelativePath.isEmpty()) {
        const QString viaLink = IsDrivePath(track.RelativePath)
                                    ? track.RelativePath
                                    : GetFullPathNameW(ExtractFilePathW(linkPath) + track.RelativePath);
        // The relative path is tried only when it names something other than the missing target
        // itself.
        if (!viaLink.isEmpty() && !EqualTextW(viaLink, target) && EntryExists(viaLink, wantFolder, kindKnown))
            return GetLongPathNameW(viaLink).isEmpty() ? viaLink : GetLongPathNameW(viaLink);
    }
    // The same name in the folders around the old place, nearest first; among equally near ones
    // the one of the recorded size.
    const QString name = ExtractFileNameW(ExcludeTrailingBackslashW(target));
    // Searching around needs a drive path and a name; a share or a root stays unchanged.
    if (!IsDrivePath(target) || name.isEmpty())
        return target;
    QString folder = NearestExistingFolder(ExtractFileDirW(ExcludeTrailingBackslashW(target)));
    QString searched;
    int budget = kResolveFolderBudget;
    // At most three rounds: the nearest existing folder of the old path, then up to two folders
    // above it, each while budget remains.
    for (int up = 0; up <= kResolveLevelsUp && !folder.isEmpty() && budget > 0; ++up) {
        std::vector<std::pair<QString, quint64>> found;
        FindByName(folder, searched, name, wantFolder, kindKnown, budget, found);
        if (!found.empty()) {
            // Among equally near hits the one of the recorded size wins; with size 0 or no size
            // match, the first one listed is taken.
            for (const auto& [path, size] : found)
                if (track.Size != 0 && size == track.Size)
                    return path;
            return found.front().first;
        }
        // The folder just searched is skipped when its parent is searched next, so no subtree is
        // listed twice.
        searched = ExcludeTrailingBackslashW(folder);
        const QString parent = ExtractFileDirW(searched);
        // Stops at the top, where the parent is empty or no shorter.
        if (parent.isEmpty() || EqualTextW(ExcludeTrailingBackslashW(parent), searched))
            break;
        folder = parent;
    }
    return target;
}

namespace {

/// Reads and parses a shortcut; raises as ReadShellLinkW.
void LoadShellLink(const QString& linkPath, TShellLinkInfoW& info, TShellLinkTrack& track)
{
    QByteArray bytes;
    if (!FileExistsW(linkPath))
        Raise(ERROR_FILE_NOT_FOUND, linkPath);
    // A zero last error still raises, then as access denied.
    if (!LoadAnsiFileW(linkPath, bytes))
        Raise(GetLastError() ? GetLastError() : DWORD(ERROR_ACCESS_DENIED), linkPath);
    if (!ParseShellLink(bytes, linkPath, info, track))
        Raise(13, linkPath); // ERROR_INVALID_DATA
}

} // namespace

void ReadShellLinkW(const QString& linkPath, TShellLinkInfoW& info)
{
    TShellLinkTrack track;
    LoadShellLink(linkPath, info, track);
    // The target is resolved before cutting, so a found path also obeys the 260-character limit.
    info.wsPath = Cut(ResolveShellLinkTarget(linkPath, info.wsPath, track));
}

void WriteShellLinkW(const QString& linkPath, const TShellLinkInfoW& info)
{
    // It must be a shortcut before it is rewritten; its target is resolved as on reading, and a
    // record that still names the old, missing target gets the place it was found at.
    TShellLinkInfoW old;
    TShellLinkTrack track;
    // Loading first makes sure the file exists and is a shortcut; otherwise the raise comes before
    // anything is written.
    LoadShellLink(linkPath, old, track);
    TShellLinkInfoW record = info;
    // Only a record still naming the old target is redirected; a new target from the caller is
    // written as given.
    if (!old.wsPath.isEmpty() && EqualTextW(record.wsPath, old.wsPath))
        record.wsPath = ResolveShellLinkTarget(linkPath, old.wsPath, track);
    // Passing the link's path stores a relative path when the target is on the same drive.
    const QByteArray bytes = BuildShellLink(record, linkPath);
    if (!SaveBufferToFileW(bytes.constData(), bytes.size(), linkPath))
        Raise(GetLastError() ? GetLastError() : DWORD(ERROR_ACCESS_DENIED), linkPath);
}

void CreateShellLinkW(QString& linkPath, const QString& target, const QString& workingDir, const QString& arguments,
                      const QString& description, const QString& folder, const QString& name)
{
    TShellLinkInfoW info;
    info.wsPath = target;
    info.wsWorkingDirectory = workingDir;
    info.wsArguments = arguments;
    info.wsDescription = description;
    const QString path = folder + QLatin1Char('\\') + name;
    // The folder is checked first so that a missing one raises path-not-found with the full
    // shortcut path.
    if (!FolderExistsW(folder))
        Raise(ERROR_PATH_NOT_FOUND, path);
    const QByteArray bytes = BuildShellLink(info, path);
    if (!SaveBufferToFileW(bytes.constData(), bytes.size(), path))
        Raise(GetLastError() ? GetLastError() : DWORD(ERROR_ACCESS_DENIED), path);
    // `linkPath` is set only after the file is saved, so it keeps its old value when a raise
    // happens.
    linkPath = path;
}

} // namespace cvn
