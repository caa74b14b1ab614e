// The system's texts for Windows error numbers. The machine speaks English, so the user's
// default language finds the English texts; a number without a text gives an empty result, as
// the system's message table does.

#include "foundation/uStrTools.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace cvn {

namespace {

using TErrorText = std::pair<std::uint32_t, const char16_t*>;

// Sorted by number; every text fits the system formatter's 255-character buffer. The error numbers the program's own
// layers return, and those a user is likely to meet from files, folders and the registry.
constexpr std::array kErrorTexts = {
    TErrorText{0, u"The operation completed successfully."},
    TErrorText{1, u"Incorrect function."},
    TErrorText{2, u"The system cannot find the file specified."},
    TErrorText{3, u"The system cannot find the path specified."},
    TErrorText{4, u"The system cannot open the file."},
    TErrorText{5, u"Access is denied."},
    TErrorText{6, u"The handle is invalid."},
    TErrorText{8, u"Not enough memory resources are available to process this command."},
    TErrorText{13, u"The data is invalid."},
    TErrorText{14, u"Not enough memory resources are available to complete this operation."},
    TErrorText{15, u"The system cannot find the drive specified."},
    TErrorText{16, u"The directory cannot be removed."},
    TErrorText{17, u"The system cannot move the file to a different disk drive."},
    TErrorText{18, u"There are no more files."},
    TErrorText{19, u"The media is write protected."},
    TErrorText{21, u"The device is not ready."},
    TErrorText{23, u"Data error (cyclic redundancy check)."},
    TErrorText{29, u"The system cannot write to the specified device."},
    TErrorText{30, u"The system cannot read from the specified device."},
    TErrorText{32, u"The process cannot access the file because it is being used by another process."},
    TErrorText{33, u"The process cannot access the file because another process has locked a portion of the file."},
    TErrorText{38, u"Reached the end of the file."},
    TErrorText{39, u"The disk is full."},
    TErrorText{50, u"The request is not supported."},
    TErrorText{53, u"The network path was not found."},
    TErrorText{80, u"The file exists."},
    TErrorText{82, u"The directory or file cannot be created."},
    TErrorText{87, u"The parameter is incorrect."},
    TErrorText{110, u"The system cannot open the device or file specified."},
    TErrorText{112, u"There is not enough space on the disk."},
    TErrorText{120, u"This function is not supported on this system."},
    TErrorText{122, u"The data area passed to a system call is too small."},
    TErrorText{123, u"The filename, directory name, or volume label syntax is incorrect."},
    TErrorText{126, u"The specified module could not be found."},
    TErrorText{127, u"The specified procedure could not be found."},
    TErrorText{145, u"The directory is not empty."},
    TErrorText{161, u"The specified path is invalid."},
    TErrorText{170, u"The requested resource is in use."},
    TErrorText{183, u"Cannot create a file when that file already exists."},
    TErrorText{193, u"%1 is not a valid Win32 application."},
    TErrorText{206, u"The filename or extension is too long."},
    TErrorText{234, u"More data is available."},
    TErrorText{259, u"No more data is available."},
    TErrorText{267, u"The directory name is invalid."},
    TErrorText{288, u"Attempt to release mutex not owned by caller."},
    TErrorText{1009, u"The configuration registry database is corrupt."},
    TErrorText{1010, u"The configuration registry key is invalid."},
    TErrorText{1011, u"The configuration registry key could not be opened."},
    TErrorText{1012, u"The configuration registry key could not be read."},
    TErrorText{1013, u"The configuration registry key could not be written."},
    TErrorText{1015, u"The registry is corrupted. The structure of one of the files containing registry data is "
                     u"corrupted, or the system's memory image of the file is corrupted, or the file could not be "
                     u"recovered because the alternate copy or log was absent or corrupted."},
    TErrorText{1016, u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read "
                     u"in, or write out, or flush, one of the files that contain the system's image of the registry."},
    TErrorText{1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    TErrorText{1021, u"Cannot create a stable subkey under a volatile parent key."},
    TErrorText{1117, u"The request could not be performed because of an I/O device error."},
    TErrorText{1155, u"No application is associated with the specified file for this operation."},
    TErrorText{1223, u"The operation was canceled by the user."},
    TErrorText{1224, u"The requested operation cannot be performed on a file with a user-mapped section open."},
    TErrorText{1314, u"A required privilege is not held by the client."},
    TErrorText{1392, u"The file or directory is corrupted and unreadable."},
    TErrorText{1450, u"Insufficient system resources exist to complete the requested service."},
    TErrorText{1460, u"This operation returned because the timeout period expired."},
};

// The two extra units leave room for the line end that SysErrorMessageW appends to each text, so
// every returned message still fits the 255-character buffer; an entry that is too long stops the
// build.
static_assert(std::all_of(kErrorTexts.begin(), kErrorTexts.end(),
                          [](const TErrorText& e) { return std::u16string_view(e.second).size() + 2 <= 255; }));
// The lookup below is a binary search and finds entries only when the numbers ascend, so an entry
// added out of order fails to compile instead of silently going unfound.
static_assert(std::is_sorted(kErrorTexts.begin(), kErrorTexts.end(),
                             [](const TErrorText& a, const TErrorText& b) { return a.first < b.first; }));

} // namespace

// An unknown number gives an empty string rather than a placeholder text, so callers can test for
// it with isEmpty.
QString SysErrorMessageW(std::uint32_t code)
{
    // lower_bound finds the first entry whose number is not below `code`. For code 7, which has no
    // text, it lands on the entry for 8.
    const auto it = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), code,
                                     [](const TErrorText& e, std::uint32_t c) { return e.first < c; });
    // Both misses come back empty: a code past the last entry, such as 2000, reaches end(), and a
    // code that falls in a gap, such as 7, finds a different number.
    if (it == kErrorTexts.end() || it->first != code)
        return {};
    // Each text ends in a zero unit, which is where fromUtf16 stops reading.
    return QString::fromUtf16(it->second) + QString::fromUtf16(CrLfW);
}

// Adds the system text to a line that ends in ": error N". For example, "Copy failed: error 5"
// becomes "Copy failed: error 5 (Access is denied.)". A line with no marker, no readable number or
// no known text comes back unchanged.
QString WithSysErrorTextW(const QString& line)
{
    static const QString marker = QStringLiteral(": error ");
    // Only the last marker counts, so an earlier ": error " inside a file name or message does not
    // decide the number.
    const qsizetype at = line.lastIndexOf(marker);
    if (at < 0)
        return line;
    bool numbered = false;
    // The whole rest of the line must read as the number. "error 5 in x" fails to parse, so the
    // line is left as it stands.
    const std::uint32_t code = line.mid(at + marker.size()).toUInt(&numbered);
    // trimmed drops the line end that SysErrorMessageW appends, so the words stay on the same line
    // inside the parentheses.
    const QString words = numbered ? SysErrorMessageW(code).trimmed() : QString();
    // The two-argument arg fills %1 and %2 in one pass and does not scan the inserted text again.
    // A "%1" inside the line or inside the words, as in the text for 193, therefore stays literal.
    return words.isEmpty() ? line : QStringLiteral("%1 (%2)").arg(line, words);
}

} // namespace cvn
