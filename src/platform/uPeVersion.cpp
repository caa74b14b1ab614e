/*
 * Extracts the version resource of a PE image and answers queries on it in the manner of the Win32
 * version API. ExtractPeVersionBlock walks the headers, the section table and the three-level
 * resource tree to copy the first version resource of the first name and language;
 * ReadPeVersionBlock feeds it a file's bytes. VerQueryValueW, VerQueryString and VerQueryFixedInfo
 * then parse that block as a VS_VERSIONINFO tree of nodes, reached by a backslash path. Every read
 * goes through TReader, whose checks fail rather than read past the range.
 */
#include "platform/uPeVersion.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace cvn {

namespace {

/// Bounds-checked little-endian reads over a byte range.
class TReader
{
public:
    TReader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const BYTE*>(bytes.constData())), m_size(std::size_t(bytes.size()))
    {
    }
    TReader(const BYTE* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t Size() const { return m_size; }
    const BYTE* Data() const { return m_data; }
    // Checks offset first and then compares count with size - offset, so large values cannot wrap
    // the sum.
    bool Has(std::size_t offset, std::size_t count) const { return offset <= m_size && count <= m_size - offset; }

    std::optional<std::uint16_t> U16(std::size_t offset) const
    {
        if (!Has(offset, 2))
            return std::nullopt;
        return std::uint16_t(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::optional<DWORD> U32(std::size_t offset) const
    {
        if (!Has(offset, 4))
            return std::nullopt;
        return DWORD(m_data[offset]) | (DWORD(m_data[offset + 1]) << 8) | (DWORD(m_data[offset + 2]) << 16) |
               (DWORD(m_data[offset + 3]) << 24);
    }

private:
    const BYTE* m_data;
    std::size_t m_size;
};

bool Fail(QString* why, const char* text)
{
    if (why)
        *why = QString::fromLatin1(text);
    return false;
}

struct TSection
{
    DWORD virtualAddress;
    DWORD virtualSize;
    DWORD rawSize;
    DWORD rawPointer;
};

/// File offset of an RVA through the section table; nullopt when no section holds it on disk.
std::optional<std::size_t> RvaToOffset(const std::vector<TSection>& sections, DWORD rva, DWORD length)
{
    for (const TSection& s : sections) {
        // The whole `length` (at least one byte) must lie in the raw part of the section. Example:
        // virtual address 0x2000, raw size 0x100: RVA 0x20F0 with length 0x20 needs 0x110 bytes,
        // so it gives nullopt.
        const std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && std::uint64_t(rva) - s.virtualAddress < extent) {
            const std::uint64_t within = std::uint64_t(rva) - s.virtualAddress;
            if (within + std::max<DWORD>(length, 1) > s.rawSize)
                return std::nullopt; // not backed by file data
            return std::size_t(s.rawPointer + within);
        }
    }
    return std::nullopt;
}

constexpr DWORD kSubdirFlag = 0x80000000u;

/// The first entry of a resource directory whose id matches `id` (any entry when `id` is empty).
/// Returns the entry's OffsetToData field.
std::optional<DWORD> FindEntry(const TReader& rsrc, std::size_t dirOffset, std::optional<DWORD> id)
{
    const auto named = rsrc.U16(dirOffset + 12);
    const auto ids = rsrc.U16(dirOffset + 14);
    if (!named || !ids)
        return std::nullopt;
    const std::size_t count = std::size_t(*named) + *ids;
    // The count is summed in size_t, so two 0xFFFF fields cannot wrap; a read past the resource
    // bytes ends the search as not found.
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t entry = dirOffset + 16 + n * 8;
        const auto name = rsrc.U32(entry);
        const auto data = rsrc.U32(entry + 4);
        if (!name || !data)
            return std::nullopt;
        // With no id, the first entry wins whatever its name; with an id, string-named entries
        // (high bit set) are passed over.
        if (!id || (!(*name & kSubdirFlag) && *name == *id))
            return data;
    }
    return std::nullopt;
}

} // namespace

bool ExtractPeVersionBlock(const QByteArray& image, QByteArray& block, QString* why)
{
    block.clear();
    const TReader r(image);
    if (r.Size() < 64 || image[0] != 'M' || image[1] != 'Z')
        return Fail(why, "not an executable (no MZ header)");
    // The size check above guarantees that the four bytes at 0x3C exist.
    const DWORD peOffset = *r.U32(0x3C);
    const auto sig = r.U32(peOffset);
    if (!sig || *sig != 0x00004550u)
        return Fail(why, "no PE signature");
    // The COFF header follows the 4-byte signature: section count at +2, optional-header size at
    // +16; the optional header starts 20 bytes after the COFF header.
    const std::size_t coff = std::size_t(peOffset) + 4;
    const auto sectionCount = r.U16(coff + 2);
    const auto optSize = r.U16(coff + 16);
    if (!sectionCount || !optSize)
        return Fail(why, "truncated COFF header");
    const std::size_t opt = coff + 20;
    const auto magic = r.U16(opt);
    if (!magic)
        return Fail(why, "truncated optional header");
    std::size_t dirCountAt = 0;
    std::size_t dirsAt = 0;
    if (*magic == 0x10B) { // PE32
        dirCountAt = opt + 92;
        dirsAt = opt + 96;
    } else if (*magic == 0x20B) { // PE32+
        dirCountAt = opt + 108;
        dirsAt = opt + 112;
    } else {
        return Fail(why, "unknown optional header");
    }
    const auto dirCount = r.U32(dirCountAt);
    // The resource directory is entry 2 of the data directories, 8 bytes each; both the declared
    // count and the optional header's declared size must cover it.
    if (!dirCount || *dirCount < 3 || dirsAt + 3 * 8 > opt + *optSize)
        return Fail(why, "no resource directory");
    const DWORD rsrcRva = r.U32(dirsAt + 2 * 8).value_or(0);
    const DWORD rsrcSize = r.U32(dirsAt + 2 * 8 + 4).value_or(0);
    if (rsrcRva == 0 || rsrcSize == 0)
        return Fail(why, "no resources");

    std::vector<TSection> sections;
    const std::size_t table = opt + *optSize;
    for (std::size_t n = 0; n < *sectionCount; ++n) {
        const std::size_t s = table + n * 40;
        const auto vsize = r.U32(s + 8), va = r.U32(s + 12), rawSize = r.U32(s + 16), rawPtr = r.U32(s + 20);
        if (!vsize || !va || !rawSize || !rawPtr)
            return Fail(why, "truncated section table");
        sections.push_back({*va, *vsize, *rawSize, *rawPtr});
    }
    // The raw data of every section must lie in the file; a section that claims more is cut to
    // what is there, so the lookups below stay inside the image.
    for (TSection& s : sections) {
        // A raw pointer past the end gives size 0, so no RVA in that section maps into the file.
        if (s.rawPointer >= r.Size())
            s.rawSize = 0;
        else
            s.rawSize = DWORD(std::min<std::uint64_t>(s.rawSize, r.Size() - s.rawPointer));
    }
    DWORD rsrcLen = rsrcSize;
    // Length 0 requires only the directory's first byte to be on disk.
    std::optional<std::size_t> rsrcOffset = RvaToOffset(sections, rsrcRva, 0);
    if (!rsrcOffset || *rsrcOffset >= r.Size())
        return Fail(why, "resource directory outside the file");
    // Cut the directory to the bytes present on disk.
    if (!r.Has(*rsrcOffset, rsrcLen))
        rsrcLen = DWORD(r.Size() - *rsrcOffset);
    // Covers only the resource bytes, so every directory offset below is relative to its start and
    // checked against its length.
    const TReader rsrc(r.Data() + *rsrcOffset, rsrcLen);

    // Three levels: type (16), then the first name, then the first language.
    std::size_t dir = 0;
    // Level 0 picks the entry with the version type id; levels 1 and 2 take the first entry,
    // whatever its name or language. Levels 0 and 1 must lead to subdirectories, level 2 to a data
    // entry.
    std::optional<DWORD> want = RT_VERSION_ID;
    DWORD leaf = 0;
    for (int level = 0; level < 3; ++level) {
        const auto entry = FindEntry(rsrc, dir, want);
        if (!entry)
            return Fail(why, level == 0 ? "no version resource" : "malformed resource directory");
        want.reset();
        const bool isDir = (*entry & kSubdirFlag) != 0;
        if (level < 2) {
            if (!isDir)
                return Fail(why, "malformed resource directory");
            // Subdirectory offsets are relative to the resource section, so the flag is stripped
            // and the rest used as is.
            dir = *entry & ~kSubdirFlag;
        } else {
            if (isDir)
                return Fail(why, "malformed resource directory");
            leaf = *entry;
        }
    }
    // The data entry holds the data's RVA and size; the RVA maps through the section table and is
    // checked against the whole image, not the resource reader.
    const auto dataRva = rsrc.U32(leaf);
    const auto dataSize = rsrc.U32(leaf + 4);
    if (!dataRva || !dataSize || *dataSize == 0)
        return Fail(why, "malformed resource entry");
    const auto dataOffset = RvaToOffset(sections, *dataRva, *dataSize);
    if (!dataOffset || !r.Has(*dataOffset, *dataSize))
        return Fail(why, "version resource outside the file");
    block = image.mid(qsizetype(*dataOffset), qsizetype(*dataSize));
    return true;
}

bool ReadPeVersionBlock(const QString& hostPath, QByteArray& block, QString* why)
{
    block.clear();
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(why, "cannot open the file");
    // Two bytes tell whether it is an executable at all, so that a large data file is not loaded
    // whole only to be refused.
    const QByteArray head = f.read(2);
    // Fewer than two bytes also fail here.
    if (head != "MZ")
        return Fail(why, "not an executable (no MZ header)");
    // Rewinds so that the image is read from its start.
    f.seek(0);
    const QByteArray image = f.readAll();
    return ExtractPeVersionBlock(image, block, why);
}

namespace {

/// One node of a VS_VERSIONINFO tree: key, value bytes and the range of its children.
struct TVerNode
{
    QString key;
    // valueOffset, valueBytes and childrenBegin are all clamped to end, which is the node's offset
    // plus its stored length.
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0;
    std::uint16_t type = 0;
    std::uint16_t valueLength = 0; ///< as stored: bytes (binary) or characters (text)
    std::size_t childrenBegin = 0;
    std::size_t end = 0;
};

std::size_t Align4(std::size_t v)
{
    // Rounds up to a multiple of 4; for example, 5, 6, 7 and 8 all give 8.
    return (v + 3) & ~std::size_t(3);
}

std::optional<TVerNode> ReadNode(const TReader& r, std::size_t offset, std::size_t limit)
{
    // Node header: total length, value length and type, 2 bytes each, then the key as
    // zero-terminated UTF-16.
    const auto length = r.U16(offset);
    const auto valueLength = r.U16(offset + 2);
    const auto type = r.U16(offset + 4);
    // A node must cover at least its 6-byte header and end within its parent's limit, so child
    // walks cannot leave the parent.
    if (!length || !valueLength || !type || *length < 6 || offset + *length > limit)
        return std::nullopt;
    TVerNode node;
    node.end = offset + *length;
    node.type = *type;
    node.valueLength = *valueLength;
    std::size_t pos = offset + 6;
    while (true) {
        const auto c = r.U16(pos);
        // The key's terminator must come before the node's end; a key that runs past it fails the
        // node.
        if (!c || pos + 2 > node.end)
            return std::nullopt;
        pos += 2;
        if (*c == 0)
            break;
        node.key += QChar(char16_t(*c));
    }
    pos = Align4(pos);
    // Type 1 marks text, whose value length counts UTF-16 characters; otherwise it counts bytes.
    // Example: a text length of 5 gives 10 bytes.
    const std::size_t bytes = node.type == 1 ? std::size_t(*valueLength) * 2 : *valueLength;
    // Clamped to the node's end, so a value length that overstates the node gives a shorter value,
    // not a read past it.
    node.valueOffset = std::min(pos, node.end);
    node.valueBytes = std::min(bytes, node.end - node.valueOffset);
    node.childrenBegin = std::min(Align4(node.valueOffset + node.valueBytes), node.end);
    return node;
}

} // namespace

namespace {

/// The node at `subBlock` ("\\" is the root), or nullopt.
std::optional<TVerNode> FindNode(const TReader& r, const QString& subBlock)
{
    // The root is read first; each path part then scans the current node's children for a key
    // equal to it, ignoring case.
    auto node = ReadNode(r, 0, r.Size());
    if (!node)
        return std::nullopt;
    // Empty parts are skipped, so "\\" leaves the root itself and "\\A\\B" goes to child A, then
    // to its child B.
    const QStringList parts = subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        std::optional<TVerNode> found;
        std::size_t pos = node->childrenBegin;
        while (pos < node->end) {
            const auto child = ReadNode(r, pos, node->end);
            // A malformed child ends the scan of this node, and the part counts as not found.
            if (!child)
                break;
            if (child->key.compare(part, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
            pos = Align4(child->end); // a child is at least 6 bytes long, so this always advances
        }
        if (!found)
            return std::nullopt;
        node = found;
    }
    return node;
}

} // namespace

bool VerQueryValueW(const QByteArray& block, const QString& subBlock, const BYTE** buffer, DWORD* len)
{
    if (buffer)
        *buffer = nullptr;
    if (len)
        *len = 0;
    const TReader r(block);
    const auto node = FindNode(r, subBlock);
    if (!node)
        return false;
    // A binary node with no value fails; a text node with an empty value succeeds with length 0.
    if (node->valueBytes == 0 && node->type != 1)
        return false;
    // Points into `block`, so the pointer is only valid while the block lives and is unchanged.
    if (buffer)
        *buffer = r.Data() + node->valueOffset;
    // Text lengths are given in characters, binary lengths in bytes.
    if (len)
        *len = node->type == 1 ? DWORD(node->valueBytes / 2) : DWORD(node->valueBytes);
    return true;
}

bool VerQueryString(const QByteArray& block, const QString& subBlock, QString& text)
{
    text.clear();
    const TReader r(block);
    const auto node = FindNode(r, subBlock);
    if (!node)
        return false;
    const BYTE* p = r.Data() + node->valueOffset;
    // Decodes little-endian UTF-16 up to the first zero or the end of the value; returns true even
    // for empty text, and does not check the node's type.
    for (std::size_t n = 0; n + 1 < node->valueBytes; n += 2) {
        const char16_t c = char16_t(p[n] | (p[n + 1] << 8));
        if (c == 0)
            break;
        text += QChar(c);
    }
    return true;
}

bool VerQueryFixedInfo(const QByteArray& block, TVsFixedFileInfo& info)
{
    info = {};
    const BYTE* p = nullptr;
    DWORD len = 0;
    // The root's value must be at least as long as the structure.
    if (!VerQueryValueW(block, QStringLiteral("\\"), &p, &len) || len < sizeof(TVsFixedFileInfo))
        return false;
    // Each word is assembled byte by byte, little-endian, so host byte order and the block's
    // alignment do not matter; the words are then copied into info whole.
    DWORD words[13];
    for (int n = 0; n < 13; ++n)
        words[n] =
            DWORD(p[n * 4]) | (DWORD(p[n * 4 + 1]) << 8) | (DWORD(p[n * 4 + 2]) << 16) | (DWORD(p[n * 4 + 3]) << 24);
    std::memcpy(&info, words, sizeof(info));
    // True only when the signature word matches; otherwise info still holds the words that were
    // read.
    return info.dwSignature == VS_FFI_SIGNATURE;
}

} // namespace cvn
