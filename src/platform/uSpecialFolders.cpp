/*
 * Resolves the path of a Windows special folder, named by its CSIDL number, for the machine being
 * worked on. A constant table describes each known folder: the hive and value name under which the
 * Explorer Shell Folders keys record it, and an environment variable plus a tail from which a
 * default path is built. MachineSpecialFolder looks the number up, tries the recorded registry
 * values when a current machine is present, and otherwise builds the default. Entries with no base
 * are listed only so that their constant names are known; they never resolve to a path. The other
 * two functions report a constant's name and the numbers that can resolve.
 */
#include "platform/uSpecialFolders.h"

#include "platform/uEnvironment.h"
#include "platform/uMachine.h"

#include <array>

namespace cvn {

namespace {

// Picks the hive that MachineSpecialFolder reads: User reads HKEY_CURRENT_USER, Common reads
// HKEY_LOCAL_MACHINE. None skips the registry, so the path comes only from the environment.
enum class TScope : std::uint8_t
{
    None = 0,   ///< not recorded in a Shell Folders key
    User = 1,   ///< HKCU
    Common = 2, ///< HKLM
};

/// How a default path is formed: `base` names an environment variable, `tail` is appended.
struct TFolderDef
{
    // Compared with the caller's number after its flag bits are masked off.
    int csidl;
    // The text SpecialFolderConstantName returns.
    const char* constant;
    TScope scope;
    const char* valueName; ///< name in the Shell Folders keys
    const char* base;      ///< environment variable the default starts from; null: virtual folder
    // Appended as written to the base variable's value. An empty tail yields the variable's value
    // itself. The tail "\.." is not appended; it is handled as a request for the parent folder.
    const char* tail;
};

// Ordered by CSIDL number. Defaults follow a current Windows installation.
constexpr std::array kFolders = {
    TFolderDef{CSIDL_DESKTOP, "CSIDL_DESKTOP", TScope::User, "Desktop", "USERPROFILE", "\\Desktop"},
    TFolderDef{CSIDL_INTERNET, "CSIDL_INTERNET", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_PROGRAMS, "CSIDL_PROGRAMS", TScope::User, "Programs", "APPDATA",
               "\\Microsoft\\Windows\\Start Menu\\Programs"},
    TFolderDef{CSIDL_CONTROLS, "CSIDL_CONTROLS", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_PRINTERS, "CSIDL_PRINTERS", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_PERSONAL, "CSIDL_PERSONAL", TScope::User, "Personal", "USERPROFILE", "\\Documents"},
    TFolderDef{CSIDL_FAVORITES, "CSIDL_FAVORITES", TScope::User, "Favorites", "USERPROFILE", "\\Favorites"},
    TFolderDef{CSIDL_STARTUP, "CSIDL_STARTUP", TScope::User, "Startup", "APPDATA",
               "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    TFolderDef{CSIDL_RECENT, "CSIDL_RECENT", TScope::User, "Recent", "APPDATA", "\\Microsoft\\Windows\\Recent"},
    TFolderDef{CSIDL_SENDTO, "CSIDL_SENDTO", TScope::User, "SendTo", "APPDATA", "\\Microsoft\\Windows\\SendTo"},
    TFolderDef{CSIDL_BITBUCKET, "CSIDL_BITBUCKET", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_STARTMENU, "CSIDL_STARTMENU", TScope::User, "Start Menu", "APPDATA",
               "\\Microsoft\\Windows\\Start Menu"},
    TFolderDef{CSIDL_MYMUSIC, "CSIDL_MYMUSIC", TScope::User, "My Music", "USERPROFILE", "\\Music"},
    TFolderDef{CSIDL_MYVIDEO, "CSIDL_MYVIDEO", TScope::User, "My Videos", "USERPROFILE", "\\Videos"},
    TFolderDef{CSIDL_DESKTOPDIRECTORY, "CSIDL_DESKTOPDIRECTORY", TScope::User, "Desktop", "USERPROFILE", "\\Desktop"},
    TFolderDef{CSIDL_DRIVES, "CSIDL_DRIVES", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_NETWORK, "CSIDL_NETWORK", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_NETHOOD, "CSIDL_NETHOOD", TScope::User, "NetHood", "APPDATA",
               "\\Microsoft\\Windows\\Network Shortcuts"},
    TFolderDef{CSIDL_FONTS, "CSIDL_FONTS", TScope::User, "Fonts", "SystemRoot", "\\Fonts"},
    TFolderDef{CSIDL_TEMPLATES, "CSIDL_TEMPLATES", TScope::User, "Templates", "APPDATA",
               "\\Microsoft\\Windows\\Templates"},
    TFolderDef{CSIDL_COMMON_STARTMENU, "CSIDL_COMMON_STARTMENU", TScope::Common, "Common Start Menu", "ProgramData",
               "\\Microsoft\\Windows\\Start Menu"},
    TFolderDef{CSIDL_COMMON_PROGRAMS, "CSIDL_COMMON_PROGRAMS", TScope::Common, "Common Programs", "ProgramData",
               "\\Microsoft\\Windows\\Start Menu\\Programs"},
    TFolderDef{CSIDL_COMMON_STARTUP, "CSIDL_COMMON_STARTUP", TScope::Common, "Common Startup", "ProgramData",
               "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    TFolderDef{CSIDL_COMMON_DESKTOPDIRECTORY, "CSIDL_COMMON_DESKTOPDIRECTORY", TScope::Common, "Common Desktop",
               "PUBLIC", "\\Desktop"},
    TFolderDef{CSIDL_APPDATA, "CSIDL_APPDATA", TScope::User, "AppData", "APPDATA", ""},
    TFolderDef{CSIDL_PRINTHOOD, "CSIDL_PRINTHOOD", TScope::User, "PrintHood", "APPDATA",
               "\\Microsoft\\Windows\\Printer Shortcuts"},
    TFolderDef{CSIDL_LOCAL_APPDATA, "CSIDL_LOCAL_APPDATA", TScope::User, "Local AppData", "LOCALAPPDATA", ""},
    TFolderDef{CSIDL_ALTSTARTUP, "CSIDL_ALTSTARTUP", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_COMMON_ALTSTARTUP, "CSIDL_COMMON_ALTSTARTUP", TScope::None, nullptr, nullptr, nullptr},
    TFolderDef{CSIDL_COMMON_FAVORITES, "CSIDL_COMMON_FAVORITES", TScope::Common, "Common Favorites", "USERPROFILE",
               "\\Favorites"},
    TFolderDef{CSIDL_INTERNET_CACHE, "CSIDL_INTERNET_CACHE", TScope::User, "Cache", "LOCALAPPDATA",
               "\\Microsoft\\Windows\\INetCache"},
    TFolderDef{CSIDL_COOKIES, "CSIDL_COOKIES", TScope::User, "Cookies", "LOCALAPPDATA",
               "\\Microsoft\\Windows\\INetCookies"},
    TFolderDef{CSIDL_HISTORY, "CSIDL_HISTORY", TScope::User, "History", "LOCALAPPDATA",
               "\\Microsoft\\Windows\\History"},
    TFolderDef{CSIDL_COMMON_APPDATA, "CSIDL_COMMON_APPDATA", TScope::Common, "Common AppData", "ProgramData", ""},
    TFolderDef{CSIDL_WINDOWS, "CSIDL_WINDOWS", TScope::None, nullptr, "SystemRoot", ""},
    TFolderDef{CSIDL_SYSTEM, "CSIDL_SYSTEM", TScope::None, nullptr, "SystemRoot", "\\system32"},
    TFolderDef{CSIDL_PROGRAM_FILES, "CSIDL_PROGRAM_FILES", TScope::None, nullptr, "ProgramFiles", ""},
    TFolderDef{CSIDL_MYPICTURES, "CSIDL_MYPICTURES", TScope::User, "My Pictures", "USERPROFILE", "\\Pictures"},
    TFolderDef{CSIDL_PROFILE, "CSIDL_PROFILE", TScope::None, nullptr, "USERPROFILE", ""},
    TFolderDef{CSIDL_SYSTEMX86, "CSIDL_SYSTEMX86", TScope::None, nullptr, "SystemRoot", "\\syswow64"},
    TFolderDef{CSIDL_PROGRAM_FILESX86, "CSIDL_PROGRAM_FILESX86", TScope::None, nullptr, "ProgramFiles(x86)", ""},
    TFolderDef{CSIDL_PROGRAM_FILES_COMMON, "CSIDL_PROGRAM_FILES_COMMON", TScope::None, nullptr, "CommonProgramFiles",
               ""},
    TFolderDef{CSIDL_PROGRAM_FILES_COMMONX86, "CSIDL_PROGRAM_FILES_COMMONX86", TScope::None, nullptr,
               "CommonProgramFiles(x86)", ""},
    TFolderDef{CSIDL_COMMON_TEMPLATES, "CSIDL_COMMON_TEMPLATES", TScope::Common, "Common Templates", "ProgramData",
               "\\Microsoft\\Windows\\Templates"},
    TFolderDef{CSIDL_COMMON_DOCUMENTS, "CSIDL_COMMON_DOCUMENTS", TScope::Common, "Common Documents", "PUBLIC",
               "\\Documents"},
    TFolderDef{CSIDL_COMMON_ADMINTOOLS, "CSIDL_COMMON_ADMINTOOLS", TScope::Common, "Common Administrative Tools",
               "ProgramData", "\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    TFolderDef{CSIDL_ADMINTOOLS, "CSIDL_ADMINTOOLS", TScope::User, "Administrative Tools", "APPDATA",
               "\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    TFolderDef{CSIDL_COMMON_MUSIC, "CSIDL_COMMON_MUSIC", TScope::Common, "CommonMusic", "PUBLIC", "\\Music"},
    TFolderDef{CSIDL_COMMON_PICTURES, "CSIDL_COMMON_PICTURES", TScope::Common, "CommonPictures", "PUBLIC",
               "\\Pictures"},
    TFolderDef{CSIDL_COMMON_VIDEO, "CSIDL_COMMON_VIDEO", TScope::Common, "CommonVideo", "PUBLIC", "\\Videos"},
    TFolderDef{CSIDL_CDBURN_AREA, "CSIDL_CDBURN_AREA", TScope::User, "CD Burning", "LOCALAPPDATA",
               "\\Microsoft\\Windows\\Burn\\Burn"},
    TFolderDef{CSIDL_PROFILES, "CSIDL_PROFILES", TScope::None, nullptr, "USERPROFILE", "\\.."},
};

// Linear scan of the table. The first entry with the number wins, and an unknown number gives
// null.
const TFolderDef* FindDef(int csidl)
{
    for (const TFolderDef& def : kFolders) {
        if (def.csidl == csidl)
            return &def;
    }
    return nullptr;
}

// Drops trailing backslashes but never shortens below three characters, so a drive root such as
// "C:\" survives. For example, "D:\Data\\" becomes "D:\Data", while "C:\" is left unchanged.
QString Trimmed(QString path)
{
    while (path.size() > 3 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

/// The folder above a path ("C:\users\alice" -> "C:\users").
QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    // A slash at index 2 or earlier, or no slash at all (-1), means the path is at or directly
    // below a drive root. "C:\Users" (slash at index 2) therefore gives "C:\".
    if (slash <= 2)
        return path.left(3);
    return path.left(slash);
}

} // namespace

QString MachineSpecialFolder(int csidl)
{
    // Flag bits such as CSIDL_FLAG_CREATE are masked off, so a caller's flags do not defeat the
    // lookup.
    const TFolderDef* def = FindDef(csidl & ~CSIDL_FLAG_MASK);
    // Unknown numbers and virtual folders such as the recycle bin have no path, so the result is
    // empty.
    if (!def || !def->base)
        return {};
    const auto env = MachineEnvironment();
    // The registry is consulted only for folders recorded in the Shell Folders keys, and only when
    // a current machine exists; otherwise the environment default is used.
    if (def->scope != TScope::None && TMachine::HasCurrent()) {
        const HKEY root = def->scope == TScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const QString explorer = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");
        const QString name = QString::fromLatin1(def->valueName);
        QString value;
        DWORD type = REG_NONE;
        // The "Shell Folders" value is tried first. It is used as stored unless its type is
        // REG_EXPAND_SZ, in which case its variables are expanded through the machine's
        // environment. A missing or empty value falls through to the next source.
        if (RegReadMachineString(root, explorer + QStringLiteral("Shell Folders"), name, value, &type) &&
            !value.isEmpty())
            return Trimmed(type == REG_EXPAND_SZ ? env->Expand(value) : value);
        // A "User Shell Folders" value is expanded whatever its recorded type.
        if (RegReadMachineString(root, explorer + QStringLiteral("User Shell Folders"), name, value, &type) &&
            !value.isEmpty())
            return Trimmed(env->Expand(value));
    }
    const QString base = env->Value(QString::fromLatin1(def->base));
    // A missing or empty base variable gives an empty result, never a bare tail such as
    // "\Desktop".
    if (base.isEmpty())
        return {};
    const QString tail = QString::fromLatin1(def->tail);
    // For CSIDL_PROFILES the result is the folder above USERPROFILE: "C:\Users\me" gives
    // "C:\Users".
    if (tail == QLatin1String("\\.."))
        return ParentOf(base);
    // For example, USERPROFILE "C:\Users\me" plus "\Documents" gives "C:\Users\me\Documents".
    // CSIDL_APPDATA, whose tail is empty, gives the APPDATA value with any trailing backslashes
    // trimmed.
    return Trimmed(base + tail);
}

QString SpecialFolderConstantName(int csidl)
{
    // Masked the same way as in MachineSpecialFolder, so a number with flags still finds its name.
    const TFolderDef* def = FindDef(csidl & ~CSIDL_FLAG_MASK);
    return def ? QString::fromLatin1(def->constant) : QString();
}

// Lists the numbers in table order, keeping only entries with a base variable. Each listed number
// can therefore yield a path once its variable is set.
QList<int> KnownSpecialFolders()
{
    QList<int> list;
    for (const TFolderDef& def : kFolders) {
        if (def.base)
            list.append(def.csidl);
    }
    return list;
}

} // namespace cvn
