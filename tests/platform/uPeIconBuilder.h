#pragma once
// Builds tiny PE images with icon resources (RT_GROUP_ICON groups of 32-bit 16x16 RT_ICON images),
// byte by byte from the PE/COFF layout, for the tests of the icon readers.

#include "platform/uPeImageBuilder.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstdint>
#include <map>

namespace cvn::test {

/// A 16x16 32-bit icon image as a DIB (header, colour pixels, AND mask), all pixels `argb`.
inline QByteArray IconDib(std::uint32_t argb)
{
    QByteArray b;
    AppendU32(b, 40);
    AppendU32(b, 16);
    AppendU32(b, 32); // twice the height: colour and mask
    AppendU16(b, 1);
    AppendU16(b, 32);
    for (int i = 0; i < 6; ++i)
        AppendU32(b, 0);
    for (int i = 0; i < 16 * 16; ++i)
        AppendU32(b, argb);
    b += QByteArray(16 * 4, '\0'); // the mask: every pixel shown
    return b;
}

/// A resource section at `rva`: types -> ids -> one language (0x409) -> data.
inline QByteArray ResourceSection(const std::map<std::uint32_t, QList<QPair<std::uint32_t, QByteArray>>>& types,
                                  std::uint32_t rva)
{
    auto dirHeader = [](QByteArray& b, int count) {
        b += QByteArray(12, '\0');
        AppendU16(b, 0);
        AppendU16(b, std::uint32_t(count));
    };
    // Sizes first: root, type dirs, language dirs, data entries, data.
    std::uint32_t nameCount = 0;
    for (const auto& [type, names] : types)
        nameCount += std::uint32_t(names.size());
    const std::uint32_t rootSize = 16 + 8 * std::uint32_t(types.size());
    std::uint32_t typeDirsSize = 0;
    for (const auto& [type, names] : types)
        typeDirsSize += 16 + 8 * std::uint32_t(names.size());
    const std::uint32_t langDirsAt = rootSize + typeDirsSize;
    const std::uint32_t entriesAt = langDirsAt + nameCount * 24;
    std::uint32_t dataAt = entriesAt + nameCount * 16;

    QByteArray root, typeDirs, langDirs, entries, data;
    dirHeader(root, int(types.size()));
    std::uint32_t typeDirAt = rootSize;
    std::uint32_t n = 0;
    for (const auto& [type, names] : types) {
        AppendU32(root, type);
        AppendU32(root, 0x80000000u | typeDirAt);
        QByteArray dir;
        dirHeader(dir, int(names.size()));
        for (const auto& [id, bytes] : names) {
            AppendU32(dir, id);
            AppendU32(dir, 0x80000000u | (langDirsAt + n * 24));
            dirHeader(langDirs, 1);
            AppendU32(langDirs, 0x409);
            AppendU32(langDirs, entriesAt + n * 16);
            AppendU32(entries, rva + dataAt + std::uint32_t(data.size()));
            AppendU32(entries, std::uint32_t(bytes.size()));
            AppendU32(entries, 0);
            AppendU32(entries, 0);
            data += bytes;
            Pad4(data);
            ++n;
        }
        typeDirs += dir;
        typeDirAt += std::uint32_t(dir.size());
    }
    return root + typeDirs + langDirs + entries + data;
}

/// A PE32+ image whose icon groups have the given resource ids, each group holding one image of
/// its own colour.
inline QByteArray PeImageWithIcons(const QList<std::uint32_t>& groupIds)
{
    constexpr std::uint32_t kFileAlign = 0x200;
    constexpr std::uint32_t kRsrcRva = 0x1000;
    std::map<std::uint32_t, QList<QPair<std::uint32_t, QByteArray>>> types;
    std::uint32_t iconId = 1;
    for (std::uint32_t group : groupIds) {
        const QByteArray dib = IconDib(0xFF000000u | (group * 0x203040u));
        types[3].append({iconId, dib});
        QByteArray dir;
        AppendU16(dir, 0);
        AppendU16(dir, 1);
        AppendU16(dir, 1);
        dir.append(char(16)).append(char(16)).append(char(0)).append(char(0));
        AppendU16(dir, 1);
        AppendU16(dir, 32);
        AppendU32(dir, std::uint32_t(dib.size()));
        AppendU16(dir, iconId);
        types[14].append({group, dir});
        ++iconId;
    }
    const QByteArray rsrc = groupIds.isEmpty() ? QByteArray() : ResourceSection(types, kRsrcRva);
    const std::uint32_t rawSize = (std::uint32_t(rsrc.size()) + kFileAlign - 1) / kFileAlign * kFileAlign;
    QByteArray b(0x40, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    PutU32(b, 0x3C, 0x40);
    b += QByteArray("PE\0\0", 4);
    AppendU16(b, 0x8664);
    AppendU16(b, 1);
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU16(b, 240);
    AppendU16(b, 0x2022);
    const qsizetype opt = b.size();
    b += QByteArray(240, '\0');
    PutU16(b, opt, 0x20B);
    PutU32(b, opt + 108, 16);
    if (!rsrc.isEmpty()) {
        PutU32(b, opt + 112 + 16, kRsrcRva);
        PutU32(b, opt + 112 + 20, std::uint32_t(rsrc.size()));
    }
    QByteArray section(".rsrc\0\0\0", 8);
    AppendU32(section, std::uint32_t(rsrc.size()));
    AppendU32(section, kRsrcRva);
    AppendU32(section, rawSize);
    AppendU32(section, kFileAlign);
    section += QByteArray(16, '\0');
    b += section;
    b.resize(kFileAlign, '\0');
    b += rsrc;
    b.resize(kFileAlign + rawSize, '\0');
    return b;
}

} // namespace cvn::test
