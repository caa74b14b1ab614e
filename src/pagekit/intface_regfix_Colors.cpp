// The colour scheme of the result lists: 28 slots with their defaults and captions, section
// "Colors" of the settings and the colour files ("*.cls") of 8-byte records.
#include "pagekit/intface_regfix.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "platform/uWinFiles.h"

#include <QGuiApplication>
#include <QPalette>

namespace cvn {

namespace {

constexpr std::array<TColor, EntryColorCount> kDefaultColors{
    clSysWindow,     // ciBkgrndColor
    0x00CAFBAA,      // ciBkgrndColorSelected
    0x00E7FED8,      // ciBkgrndColorHotTrack
    clSysWindowText, // ciTextColor
    clSysWindowText, // ciTextColorSelected
    0x00808080,      // ciTextColorReadOnly
    0x00000080,      // ciWarningColor
    0x00000080,      // ciWarningColorSelected
    0x008080FF,      // ciWarningColorReadOnly
    0x00800000,      // ciParameterColor
    0x00FF0000,      // ciParameterColorSelected
    0x00FF8080,      // ciParameterColorReadOnly
    0x00606060,      // ciValueColor
    0x00606060,      // ciValueColorSelected
    0x00B0B0B0,      // ciValueColorReadOnly
    clSysWindowText, // ciCorrection0Color
    clSysWindowText, // ciCorrection0ColorSelected
    0x00808080,      // ciCorrection0ColorReadOnly
    0x00008080,      // ciCorrection1Color
    0x00008080,      // ciCorrection1ColorSelected
    0x0000FFFF,      // ciCorrection1ColorReadOnly
    0x00800080,      // ciCorrection2Color
    0x00800080,      // ciCorrection2ColorSelected
    0x00FF00FF,      // ciCorrection2ColorReadOnly
    0x00008000,      // ciCorrection3Color
    0x00008000,      // ciCorrection3ColorSelected
    0x00008000,      // ciCorrection3ColorReadOnly
    0x00FF0000,      // ciCorrectionColorLink
};

// Captions of the first fifteen slots and of the last two; the correction slots in between are
// the templates 259 to 261 with the correction's number.
constexpr std::array<int, 15> kPlainCaptions{245, 246, 454, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258};

constexpr int kRecordSize = 8;
const QString kColorsSection = QStringLiteral("Colors");

} // namespace

TEntryColorTable& RF_Colors(TCvnServices& services)
{
    return RF_State(services).Colors;
}

TColorsDescrArray& RF_ColorDescriptions(TCvnServices& services)
{
    return RF_State(services).ColorDescriptions;
}

void SetDefaultColors(TEntryColorTable& Table)
{
    for (std::size_t i = 0; i < Table.size(); ++i) {
        Table[i].Slot = std::uint8_t(i + 1);
        Table[i].Color = kDefaultColors[i];
    }
}

void RF_LoadColors(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    for (TEntryColorItem& item : RF_Colors(services))
        item.Color = Storage.ReadInteger(kColorsSection, QString::number(item.Slot), item.Color);
}

void RF_SaveColors(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    for (const TEntryColorItem& item : RF_Colors(services))
        Storage.WriteInteger(kColorsSection, QString::number(item.Slot), item.Color);
}

void RF_SetColorDescriptions(TCvnServices& services, TColorsDescrArray& Descriptions)
{
    for (std::size_t i = 0; i < kPlainCaptions.size(); ++i)
        Descriptions[i] = RF_TextI(services, kPlainCaptions[i]).toUtf8();
    // Slots 16..27: four corrections, each normal, selected and read-only. The number goes in as
    // an argument of the checked formatter, so a translation without a fitting "%s" stays as it is.
    for (int correction = 0; correction < 4; ++correction) {
        const QString digit(QChar(u'1' + correction));
        for (int state = 0; state < 3; ++state)
            Descriptions[std::size_t(15 + correction * 3 + state)] =
                FormatWinW(RF_TextI(services, 259 + state), {digit}).toUtf8();
    }
    Descriptions[27] = RF_TextI(services, 453).toUtf8();
}

bool RF_LoadFileColors(const QString& FileName, TEntryColorTable& Table)
{
    // Only the first 28 records are ever read, whatever the file's size.
    const HANDLE file = OpenFileForReadW(FileName);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    QByteArray bytes(EntryColorCount * kRecordSize, '\0');
    DWORD total = 0;
    while (total < DWORD(bytes.size())) {
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + total, DWORD(bytes.size()) - total, &read) || read == 0)
            break;
        total += read;
    }
    CloseHandle(file);
    bytes.truncate(qsizetype(total));
    const int records = std::min<int>(int(bytes.size() / kRecordSize), EntryColorCount);
    for (int r = 0; r < records; ++r) {
        const auto* rec = reinterpret_cast<const unsigned char*>(bytes.constData()) + r * kRecordSize;
        const std::uint8_t slot = rec[0];
        const std::uint32_t value = std::uint32_t(rec[4]) | std::uint32_t(rec[5]) << 8 | std::uint32_t(rec[6]) << 16 |
                                    std::uint32_t(rec[7]) << 24;
        for (TEntryColorItem& item : Table) {
            if (item.Slot == slot) {
                item.Color = TColor(value);
                break;
            }
        }
    }
    return true;
}

bool RF_SaveFileColors(const QString& FileName, const TEntryColorTable& Table)
{
    QByteArray bytes(EntryColorCount * kRecordSize, '\0');
    for (int i = 0; i < EntryColorCount; ++i) {
        auto* rec = reinterpret_cast<unsigned char*>(bytes.data()) + i * kRecordSize;
        const auto value = std::uint32_t(Table[std::size_t(i)].Color);
        rec[0] = Table[std::size_t(i)].Slot;
        rec[4] = std::uint8_t(value);
        rec[5] = std::uint8_t(value >> 8);
        rec[6] = std::uint8_t(value >> 16);
        rec[7] = std::uint8_t(value >> 24);
    }
    return SaveBufferToFileW(bytes.constData(), bytes.size(), FileName);
}

} // namespace cvn
