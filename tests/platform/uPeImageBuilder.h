#pragma once
// Builds tiny PE images with a version resource, byte by byte from the PE/COFF layout, for the
// tests of the version reader and of the file information built on it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace cvn::test {

inline void PutU16(QByteArray& b, qsizetype at, std::uint32_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

inline void PutU32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    PutU16(b, at, v & 0xFFFF);
    PutU16(b, at + 2, v >> 16);
}

inline void AppendU16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

inline void AppendU32(QByteArray& b, std::uint32_t v)
{
    AppendU16(b, v & 0xFFFF);
    AppendU16(b, v >> 16);
}

inline void Pad4(QByteArray& b)
{
    while (b.size() % 4)
        b.append('\0');
}

/// One VS_VERSIONINFO node: length, value length (characters for texts, bytes otherwise), type,
/// key, padding, value, padding, children.
inline QByteArray VerNode(const QString& key, bool text, const QByteArray& value, std::uint16_t valueLength,
                          const QList<QByteArray>& children = {})
{
    QByteArray b(6, '\0');
    for (QChar c : key)
        AppendU16(b, c.unicode());
    AppendU16(b, 0);
    Pad4(b);
    b += value;
    for (const QByteArray& child : children) {
        Pad4(b);
        b += child;
    }
    PutU16(b, 0, std::uint32_t(b.size()));
    PutU16(b, 2, valueLength);
    PutU16(b, 4, text ? 1 : 0);
    return b;
}

/// A text node (String) with its NUL counted in the value length.
inline QByteArray VerString(const QString& name, const QString& value)
{
    QByteArray v;
    for (QChar c : value)
        AppendU16(v, c.unicode());
    AppendU16(v, 0);
    return VerNode(name, true, v, std::uint16_t(value.size() + 1));
}

struct TVersionFacts
{
    std::uint16_t fileVersion[4] = {1, 2, 3, 4};
    std::uint16_t productVersion[4] = {11, 3, 0, 120};
    std::uint32_t flagsMask = 0x3F;
    std::uint32_t flags = 0;
    std::uint16_t language = 0x0409;
    std::uint16_t codePage = 0x04B0;
    bool withTranslation = true;
    QList<QPair<QString, QString>> strings = {{"CompanyName", "Corvenna Test Works"},
                                              {"FileDescription", "Tiny test image"},
                                              {"FileVersion", "1.2.3.4"},
                                              {"ProductName", "Tiny"},
                                              {"ProductVersion", "11.3.0.120"}};
};

/// The whole VS_VERSIONINFO block for the given facts.
inline QByteArray VersionBlock(const TVersionFacts& s)
{
    QByteArray fixed;
    AppendU32(fixed, 0xFEEF04BD);
    AppendU32(fixed, 0x00010000);
    AppendU32(fixed, (std::uint32_t(s.fileVersion[0]) << 16) | s.fileVersion[1]);
    AppendU32(fixed, (std::uint32_t(s.fileVersion[2]) << 16) | s.fileVersion[3]);
    AppendU32(fixed, (std::uint32_t(s.productVersion[0]) << 16) | s.productVersion[1]);
    AppendU32(fixed, (std::uint32_t(s.productVersion[2]) << 16) | s.productVersion[3]);
    AppendU32(fixed, s.flagsMask);
    AppendU32(fixed, s.flags);
    AppendU32(fixed, 0x00040004); // VOS_NT_WINDOWS32
    AppendU32(fixed, 1);          // VFT_APP
    AppendU32(fixed, 0);
    AppendU32(fixed, 0);
    AppendU32(fixed, 0);

    QList<QByteArray> strings;
    for (const auto& [name, value] : s.strings)
        strings << VerString(name, value);
    const QString tableName = QStringLiteral("%1%2")
                                  .arg(s.language, 4, 16, QLatin1Char('0'))
                                  .arg(s.codePage, 4, 16, QLatin1Char('0'))
                                  .toUpper();
    QList<QByteArray> children;
    children << VerNode("StringFileInfo", true, {}, 0, {VerNode(tableName, true, {}, 0, strings)});
    if (s.withTranslation) {
        QByteArray tr;
        AppendU16(tr, s.language);
        AppendU16(tr, s.codePage);
        children << VerNode("VarFileInfo", true, {}, 0, {VerNode("Translation", false, tr, 4)});
    }
    return VerNode("VS_VERSION_INFO", false, fixed, 52, children);
}

/// A PE image (PE32+ by default, PE32 on request) with one ".rsrc" section whose resource tree
/// holds `versionBlock` as type 16, id 1, language 0x409. Without a block the image has no
/// resource directory at all.
inline QByteArray PeImage(const QByteArray& versionBlock, bool pe32Plus = true)
{
    constexpr std::uint32_t kFileAlign = 0x200;
    constexpr std::uint32_t kRsrcRva = 0x1000;
    const std::uint16_t optSize = pe32Plus ? 240 : 224;

    QByteArray rsrc;
    if (!versionBlock.isEmpty()) {
        // Root directory -> type 16 -> id 1 -> language 0x409 -> data entry -> data.
        auto dir = [](QByteArray& b, std::uint32_t id, std::uint32_t target) {
            b += QByteArray(12, '\0');
            AppendU16(b, 0); // named entries
            AppendU16(b, 1); // id entries
            AppendU32(b, id);
            AppendU32(b, target);
        };
        dir(rsrc, 16, 0x80000000u | 24);
        dir(rsrc, 1, 0x80000000u | 48);
        dir(rsrc, 0x409, 72);
        const std::uint32_t dataAt = 72 + 16;
        AppendU32(rsrc, kRsrcRva + dataAt);
        AppendU32(rsrc, std::uint32_t(versionBlock.size()));
        AppendU32(rsrc, 0);
        AppendU32(rsrc, 0);
        rsrc += versionBlock;
    }
    const std::uint32_t rawSize = (std::uint32_t(rsrc.size()) + kFileAlign - 1) / kFileAlign * kFileAlign;

    QByteArray b(0x40, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    PutU32(b, 0x3C, 0x40);
    b += QByteArray("PE\0\0", 4);
    // COFF header.
    AppendU16(b, pe32Plus ? 0x8664 : 0x14C);
    AppendU16(b, 1); // one section
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU16(b, optSize);
    AppendU16(b, 0x2022);
    // Optional header: only the fields a loader of resources needs are filled.
    const qsizetype opt = b.size();
    b += QByteArray(optSize, '\0');
    PutU16(b, opt, pe32Plus ? 0x20B : 0x10B);
    PutU32(b, opt + 32, 0x1000);     // section alignment
    PutU32(b, opt + 36, kFileAlign); // file alignment
    const qsizetype dirCount = opt + (pe32Plus ? 108 : 92);
    const qsizetype dirs = opt + (pe32Plus ? 112 : 96);
    PutU32(b, dirCount, 16);
    if (!rsrc.isEmpty()) {
        PutU32(b, dirs + 2 * 8, kRsrcRva);
        PutU32(b, dirs + 2 * 8 + 4, std::uint32_t(rsrc.size()));
    }
    // Section table.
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
