/*
 * Reads icon resources from a PE image held in memory and rebuilds them as .ico files. TPeImage
 * parses the headers and section table once, finds the resource section, and lists the data
 * entries of one resource type; every read goes through bounds-checked helpers, and malformed
 * entries are skipped. ReadPeIconGroup takes one group directory from RT_GROUP_ICON, looks up each
 * of its images among the RT_ICON entries by id, and writes an ICONDIR header, one 16-byte entry
 * per image found, and then the image bytes in the same order.
 */
#include "platform/uPeIcons.h"

#include <QList>
#include <QtEndian>

#include <cstdint>
#include <optional>

namespace cvn {

namespace {

constexpr std::uint32_t RT_ICON = 3;
constexpr std::uint32_t RT_GROUP_ICON = 14;

// Keeps a reference to the bytes, so they must outlive the object. Ok is false only when the
// headers cannot be read; an image with no usable resource section is Ok and lists no entries.
class TPeImage
{
public:
    explicit TPeImage(const QByteArray& bytes) : m_b(bytes) { m_ok = Parse(); }
    bool Ok() const { return m_ok; }
    bool HasResources() const { return m_rsrcOffset != 0; }

    /// Data entries (id, offset in file, size) of a resource type, in directory order (first language).
    struct TEntry
    {
        std::uint32_t id;
        qsizetype offset;
        std::uint32_t size;
    };
    QList<TEntry> Entries(std::uint32_t type) const
    {
        QList<TEntry> out;
        if (!HasResources())
            return out;
        const std::optional<std::uint32_t> typeDir = FindSubdir(0, type);
        if (!typeDir)
            return out;
        // Named entries come before id entries in a resource directory; both are walked, 8 bytes
        // each after the 16-byte header, capped at 4096 as in FindSubdir. A bad entry is skipped
        // rather than ending the list.
        std::uint32_t named = 0, ids = 0;
        if (!U16(m_rsrcOffset + *typeDir + 12, named) || !U16(m_rsrcOffset + *typeDir + 14, ids))
            return out;
        for (std::uint32_t i = 0; i < named + ids && i < 4096; ++i) {
            const qsizetype e = m_rsrcOffset + *typeDir + 16 + qsizetype(i) * 8;
            std::uint32_t name = 0, target = 0;
            if (!U32(e, name) || !U32(e + 4, target) || !(target & 0x80000000u))
                continue;
            // The first language of the name.
            const qsizetype langDir = m_rsrcOffset + (target & 0x7FFFFFFFu);
            std::uint32_t lNamed = 0, lIds = 0, lTarget = 0;
            // The language directory's first entry sits at +16 with its target at +20; that target
            // must be a data entry (high bit clear), whose RVA and size lie at that offset within
            // the resource section.
            if (!U16(langDir + 12, lNamed) || !U16(langDir + 14, lIds) || lNamed + lIds == 0 ||
                !U32(langDir + 20, lTarget) || (lTarget & 0x80000000u))
                continue;
            std::uint32_t rva = 0, size = 0;
            if (!U32(m_rsrcOffset + lTarget, rva) || !U32(m_rsrcOffset + lTarget + 4, size))
                continue;
            const std::optional<qsizetype> offset = RvaToOffset(rva);
            // Entries whose data is not wholly in the file are dropped, so Slice never returns a
            // short image.
            if (!offset || !Has(*offset, size))
                continue;
            // A string-named entry gets id 0xFFFFFFFF, so no lookup by numeric id matches it.
            out.append(TEntry{(name & 0x80000000u) ? 0xFFFFFFFFu : name, *offset, size});
        }
        return out;
    }
    QByteArray Slice(qsizetype offset, std::uint32_t size) const { return m_b.mid(offset, size); }

private:
    bool Has(qsizetype pos, qsizetype count) const { return pos >= 0 && count >= 0 && pos + count <= m_b.size(); }
    bool U16(qsizetype pos, std::uint32_t& v) const
    {
        if (!Has(pos, 2))
            return false;
        v = qFromLittleEndian<quint16>(m_b.constData() + pos);
        return true;
    }
    bool U32(qsizetype pos, std::uint32_t& v) const
    {
        if (!Has(pos, 4))
            return false;
        v = qFromLittleEndian<quint32>(m_b.constData() + pos);
        return true;
    }
    std::optional<qsizetype> RvaToOffset(std::uint32_t rva) const
    {
        for (const TSection& s : m_sections) {
            // A section spans the larger of its virtual and raw sizes; an RVA past the raw part
            // has no bytes on disk. Example: va 0x1000, raw pointer 0x400, raw size 0x200: RVA
            // 0x1080 maps to 0x480, RVA 0x1300 gives nullopt.
            const std::uint32_t span = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.va && rva - s.va < span) {
                const qsizetype off = qsizetype(s.rawPointer) + (rva - s.va);
                if (rva - s.va >= s.rawSize)
                    return std::nullopt; // in memory only: not in the file
                return off;
            }
        }
        return std::nullopt;
    }
    /// The subdirectory of `id` in the directory at `dirOffset` (relative to the resource section).
    std::optional<std::uint32_t> FindSubdir(std::uint32_t dirOffset, std::uint32_t id) const
    {
        std::uint32_t named = 0, ids = 0;
        const qsizetype dir = m_rsrcOffset + dirOffset;
        if (!U16(dir + 12, named) || !U16(dir + 14, ids))
            return std::nullopt;
        for (std::uint32_t i = 0; i < named + ids && i < 4096; ++i) {
            std::uint32_t name = 0, target = 0;
            if (!U32(dir + 16 + qsizetype(i) * 8, name) || !U32(dir + 20 + qsizetype(i) * 8, target))
                return std::nullopt;
            // Only an id entry (high bit clear in the name) whose target is a subdirectory
            // matches; the flag is stripped to give the offset within the resource section. A read
            // that leaves the image ends the search.
            if (!(name & 0x80000000u) && name == id && (target & 0x80000000u))
                return target & 0x7FFFFFFFu;
        }
        return std::nullopt;
    }
    bool Parse()
    {
        // e_lfanew at 0x3C locates the PE signature; the COFF header follows it, with the section
        // count at +6 and the optional-header size at +20, and the optional header starts at +24
        // with its magic (PE32 or PE32+).
        if (!Has(0, 0x40) || m_b[0] != 'M' || m_b[1] != 'Z')
            return false;
        std::uint32_t pe = 0, sections = 0, optSize = 0, magic = 0;
        if (!U32(0x3C, pe) || !Has(pe, 24) || m_b.mid(pe, 4) != QByteArray("PE\0\0", 4))
            return false;
        if (!U16(pe + 6, sections) || !U16(pe + 20, optSize) || !U16(pe + 24, magic))
            return false;
        const qsizetype opt = pe + 24;
        const bool plus = magic == 0x20B;
        if (!plus && magic != 0x10B)
            return false;
        std::uint32_t dirCount = 0, rsrcRva = 0;
        // The data-directory count and the directories sit 92/96 bytes into a PE32 optional header
        // and 108/112 into a PE32+ one; the resource directory is entry 2, 16 bytes in.
        if (!U32(opt + (plus ? 108 : 92), dirCount))
            return false;
        // Section headers follow the optional header, 40 bytes each; at most 96 are read, and a
        // short table fails the whole parse.
        const qsizetype table = opt + optSize;
        for (std::uint32_t i = 0; i < sections && i < 96; ++i) {
            TSection s;
            const qsizetype at = table + qsizetype(i) * 40;
            if (!U32(at + 8, s.virtualSize) || !U32(at + 12, s.va) || !U32(at + 16, s.rawSize) ||
                !U32(at + 20, s.rawPointer))
                return false;
            m_sections.append(s);
        }
        // A resource RVA that maps to no file bytes leaves m_rsrcOffset at 0, which HasResources
        // reads as no resources.
        if (dirCount > 2 && U32(opt + (plus ? 112 : 96) + 16, rsrcRva) && rsrcRva != 0)
            if (const std::optional<qsizetype> off = RvaToOffset(rsrcRva))
                m_rsrcOffset = *off;
        return true;
    }

    struct TSection
    {
        std::uint32_t virtualSize = 0, va = 0, rawSize = 0, rawPointer = 0;
    };
    const QByteArray& m_b;
    QList<TSection> m_sections;
    qsizetype m_rsrcOffset = 0;
    bool m_ok = false;
};

// Appends little-endian values for the .ico header and entries.
void PutU16(QByteArray& b, std::uint32_t v)
{
    char two[2];
    qToLittleEndian<quint16>(quint16(v), two);
    b.append(two, 2);
}

void PutU32(QByteArray& b, std::uint32_t v)
{
    char four[4];
    qToLittleEndian<quint32>(v, four);
    b.append(four, 4);
}

} // namespace

int CountPeIconGroups(const QByteArray& image)
{
    // Gives -1 only when parsing fails; a PE without a resource section or without groups gives 0.
    const TPeImage pe(image);
    if (!pe.Ok())
        return -1;
    return int(pe.Entries(RT_GROUP_ICON).size());
}

bool ReadPeIconGroup(const QByteArray& image, int index, QByteArray& icoFile)
{
    const TPeImage pe(image);
    if (!pe.Ok())
        return false;
    const QList<TPeImage::TEntry> groups = pe.Entries(RT_GROUP_ICON);
    const TPeImage::TEntry* group = nullptr;
    if (index >= 0) {
        if (index < groups.size())
            group = &groups[index];
    } else {
        // Matches the resource id against -index, negated in 64 bits so INT_MIN cannot overflow.
        // Example: -5 matches the group with id 5. If ids repeat, the last match wins.
        for (const TPeImage::TEntry& g : groups)
            if (g.id == std::uint32_t(-std::int64_t(index)))
                group = &g;
    }
    if (!group)
        return false;
    const QByteArray dir = pe.Slice(group->offset, group->size);
    if (dir.size() < 6)
        return false;
    // A group directory is a 6-byte header with the image count at offset 4, then 14-byte entries;
    // the image id is the last 2 bytes of each entry.
    const std::uint32_t count = qFromLittleEndian<quint16>(dir.constData() + 4);
    if (count == 0 || dir.size() < 6 + qsizetype(count) * 14)
        return false;
    const QList<TPeImage::TEntry> images = pe.Entries(RT_ICON);
    QList<QByteArray> datas;
    QList<qsizetype> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype e = 6 + qsizetype(i) * 14;
        const std::uint32_t id = qFromLittleEndian<quint16>(dir.constData() + e + 12);
        // An id missing from RT_ICON is skipped, so the .ico may hold fewer images than the group
        // lists; if none is found there is no icon.
        for (const TPeImage::TEntry& img : images)
            if (img.id == id) {
                datas << pe.Slice(img.offset, img.size);
                entries << e;
                break;
            }
    }
    if (datas.isEmpty())
        return false;
    QByteArray ico;
    PutU16(ico, 0);
    PutU16(ico, 1);
    PutU16(ico, std::uint32_t(datas.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. Example: two
    // images of 1000 and 2000 bytes get offsets 38 and 1038. The size written is that of the
    // RT_ICON data actually found.
    std::uint32_t offset = 6 + std::uint32_t(datas.size()) * 16;
    for (qsizetype i = 0; i < datas.size(); ++i) {
        ico += dir.mid(entries[i], 8);               // width, height, colours, reserved, planes, bit count
        PutU32(ico, std::uint32_t(datas[i].size())); // bytes of the image
        PutU32(ico, offset);
        offset += std::uint32_t(datas[i].size());
    }
    for (const QByteArray& d : datas)
        ico += d;
    icoFile = ico;
    return true;
}

} // namespace cvn
