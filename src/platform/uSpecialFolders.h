#pragma once
// The shell's special folders of the machine, by CSIDL number: from the machine's Shell Folders
// keys when it records them, else the Windows defaults built on the machine's environment.

#include <QList>
#include <QString>

namespace cvn {

// The CSIDL numbers the program knows (the Windows values).
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_INTERNET = 0x0001;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_CONTROLS = 0x0003;
inline constexpr int CSIDL_PRINTERS = 0x0004;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYDOCUMENTS = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_RECENT = 0x0008;
inline constexpr int CSIDL_SENDTO = 0x0009;
inline constexpr int CSIDL_BITBUCKET = 0x000A;
inline constexpr int CSIDL_STARTMENU = 0x000B;
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_DRIVES = 0x0011;
inline constexpr int CSIDL_NETWORK = 0x0012;
inline constexpr int CSIDL_NETHOOD = 0x0013;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_PRINTHOOD = 0x001B;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_ALTSTARTUP = 0x001D;
inline constexpr int CSIDL_COMMON_ALTSTARTUP = 0x001E;
inline constexpr int CSIDL_COMMON_FAVORITES = 0x001F;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COOKIES = 0x0021;
inline constexpr int CSIDL_HISTORY = 0x0022;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_SYSTEMX86 = 0x0029;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C;
inline constexpr int CSIDL_COMMON_TEMPLATES = 0x002D;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
inline constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002F;
inline constexpr int CSIDL_ADMINTOOLS = 0x0030;
inline constexpr int CSIDL_COMMON_MUSIC = 0x0035;
inline constexpr int CSIDL_COMMON_PICTURES = 0x0036;
inline constexpr int CSIDL_COMMON_VIDEO = 0x0037;
inline constexpr int CSIDL_CDBURN_AREA = 0x003B;
inline constexpr int CSIDL_PROFILES = 0x003E;
/// Flag bits a caller may add to a CSIDL number (create, do not verify, ...); they are ignored.
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

/// The path of a special folder of the current machine, without a trailing backslash: the value
/// of the machine's Shell Folders key (HKCU for the user's folders, HKLM for the common ones),
/// else its User Shell Folders value expanded, else the Windows default under the machine's
/// environment (C:\windows, C:\windows\system32, C:\windows\Fonts, C:\ProgramData,
/// C:\Program Files, the profile's AppData\Roaming and \Local, Desktop, Start Menu, ...).
/// Empty for virtual folders (control panel, printers, recycle bin, ...) and unknown numbers.
/// The folder need not exist; callers that need an existing one check it.
QString MachineSpecialFolder(int csidl);

/// The name Windows gives a special folder's constant, e.g. "CSIDL_APPDATA"; empty when unknown.
QString SpecialFolderConstantName(int csidl);

/// Every CSIDL number with a file-system folder, in ascending order.
QList<int> KnownSpecialFolders();

} // namespace cvn
