#pragma once
// The version resource of PE files (executables and DLLs), read without any system library: the
// resource directory is walked from the PE headers, and the VS_VERSIONINFO block it holds is
// queried the way the Win32 version calls do.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QString>

namespace cvn {

/// The fixed part of a version resource (VS_FIXEDFILEINFO, 52 bytes).
struct TVsFixedFileInfo
{
    DWORD dwSignature = 0; ///< 0xFEEF04BD
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};
static_assert(sizeof(TVsFixedFileInfo) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD RT_VERSION_ID = 16;

/// Finds the version resource (type 16, first name, first language) in the bytes of a PE image.
/// True with the raw VS_VERSIONINFO block in `block`; false (with the reason in `why` when given)
/// for anything that is not a well-formed PE file or has no version resource. Every offset is
/// checked against the image: truncated or hostile files fail, they never read out of bounds.
[[nodiscard]] bool ExtractPeVersionBlock(const QByteArray& image, QByteArray& block, QString* why = nullptr);

/// The same for a file on the host. False when the file cannot be read or has no version resource.
[[nodiscard]] bool ReadPeVersionBlock(const QString& hostPath, QByteArray& block, QString* why = nullptr);

/// Looks a value up in a version block as VerQueryValueW does: "\" gives the fixed record,
/// "\VarFileInfo\Translation" the array of (language, code page) word pairs, and
/// "\StringFileInfo\<lang+codepage hex>\<name>" a NUL-terminated UTF-16 text. `buffer` points into
/// `block`; `len` is in bytes for binary values and in characters (NUL included) for texts.
/// Names compare without case. False when the path does not exist or the block is malformed.
[[nodiscard]] bool VerQueryValueW(const QByteArray& block, const QString& subBlock, const BYTE** buffer, DWORD* len);

/// A text of the block (for example "\StringFileInfo\040904B0\CompanyName") cut at its first
/// NUL. False, with `text` empty, when the path does not exist.
[[nodiscard]] bool VerQueryString(const QByteArray& block, const QString& subBlock, QString& text);

/// Convenience: the fixed record of a block; false when it has none (or a bad signature).
[[nodiscard]] bool VerQueryFixedInfo(const QByteArray& block, TVsFixedFileInfo& info);

} // namespace cvn
