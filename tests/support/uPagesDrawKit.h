#pragma once
// Entries and colour tables for the drawing tests of the pages and the shell.

#include "engine/uEntries.h"
#include "pagekit/intface_regfix.h"

#include <QDir>
#include <QFont>
#include <QImage>

#include <memory>

namespace cvn::test {

/// Pure colours that anti-aliasing-free text keeps exactly, one per kind of part.
struct TProbeColors
{
    static constexpr TColor Text = 0x00000000;       // black
    static constexpr TColor Warning = 0x000000FF;    // red
    static constexpr TColor Parameter = 0x0000C000;  // green
    static constexpr TColor Value = 0x00808000;      // teal
    static constexpr TColor Link = 0x00FF0000;       // blue
    static constexpr TColor Correction = 0x00FF00FF; // magenta
    static constexpr TColor ReadOnly = 0x00808080;   // grey
    static constexpr TColor Selected = 0x00008080;   // olive
};

inline TEntryColorTable ProbeTable()
{
    using enum TEntryColors;
    TEntryColorTable t;
    SetDefaultColors(t);
    auto set = [&](TEntryColors normal, TColor c) {
        t[std::size_t(normal)].Color = c;
        t[std::size_t(normal) + 1].Color = TProbeColors::Selected;
        t[std::size_t(normal) + 2].Color = TProbeColors::ReadOnly;
    };
    t[std::size_t(ciBkgrndColor)].Color = 0x00FFFFFF;
    set(ciTextColor, TProbeColors::Text);
    set(ciWarningColor, TProbeColors::Warning);
    set(ciParameterColor, TProbeColors::Parameter);
    set(ciValueColor, TProbeColors::Value);
    for (TEntryColors c : {ciCorrection0Color, ciCorrection1Color, ciCorrection2Color, ciCorrection3Color})
        set(c, TProbeColors::Correction);
    t[std::size_t(ciCorrectionColorLink)].Color = TProbeColors::Link;
    return t;
}

/// Caption and description arrays filled from the result-list texts of one category, those of the
/// given services object.
struct TEntryTexts
{
    TEntryTexts(TCvnServices& services, TEntryType Category)
    {
        for (int k = 0; k < CorrectionTypeDescrCount; ++k)
            RF_GetCorrectionTypeDescriptionW(services, Corrections[std::size_t(k)], TCorrectionTypeDescr(k));
        for (int k = 0; k < ErrorTypeCount; ++k)
            RF_GetErrorTypeDescriptionW(services, Errors[std::size_t(k)], Category, TErrorType(k));
    }
    TCorrectionTypeDescrArrayW Corrections;
    TErrorTypeDescrArrayW Errors;
};

/// One entry of the list: root HKEY_CURRENT_USER, the given texts, error set and category.
inline TEntry* AddProbeEntry(TEntries& List, TEntryType Category, const QString& KeyPath, const QString& ValueName,
                             const QString& Data, const QString& Invalid, TErrorSet Errors, bool Writable = true)
{
    TEntry* e = List.AddNewEntry();
    InitEntry(e, HKEY_CURRENT_USER, QString(), KeyPath, ValueName, Data, Invalid, QString(), QString(),
              ieRootKey | ieKeyPath | ieValueName | ieValueData | ieInvalidSubString);
    e->EntryType = Category;
    e->ErrorSet = Errors;
    e->HasWriteAccess = Writable;
    return e;
}

/// A font without anti-aliasing, so that drawn pixels carry exactly the pen colour.
inline QFont ProbeFont(bool Bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(Bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

inline QColor Q(TColor c)
{
    return ColorToQColor(c);
}

/// Pixels of exactly this colour in the columns [x0, x1) and rows [y0, y1).
inline int CountColor(const QImage& Image, const QColor& Color, int x0, int x1, int y0, int y1)
{
    int n = 0;
    const QRgb want = Color.rgb();
    for (int y = std::max(0, y0); y < std::min(Image.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(Image.width(), x1); ++x)
            if ((Image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF))
                ++n;
    return n;
}

/// Where the tests leave their pictures for a look.
inline QString PictureFolder()
{
    QString dir = qEnvironmentVariable("CVN_TEST_PNG_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/cvn-test-png");
    QDir().mkpath(dir);
    return dir;
}

} // namespace cvn::test
