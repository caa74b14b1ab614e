// Root-key names and numbers, splitting of full registry paths, and the small key tests.

#include "foundation/uNTReg.h"

#include "foundation/uNTReg_Internal.h"
#include "foundation/uStrTools.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace cvn {

using namespace ntreg;

namespace {

struct TRootName
{
    HKEY key;
    const char* name;
};

// The order is the order of the root-key numbers (1 to 6) and of the name searches.
constexpr std::array<TRootName, 6> RootNames = {{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
}};

} // namespace

QString RootKeyToNameW(HKEY Root)
{
    return QString::fromLatin1(RootKeyToNameA(Root));
}

QByteArray RootKeyToNameA(HKEY Root)
{
    for (const TRootName& r : RootNames)
        if (r.key == Root)
            return QByteArray(r.name);
    return {};
}

namespace {

/// Equal without regard to the case of ASCII letters only: the six names are ASCII, and a wider
/// folding would let look-alikes such as the Kelvin sign stand for "K".
template <typename Text> bool SameAsciiName(const Text& name, const char* root)
{
    const qsizetype len = qsizetype(std::strlen(root));
    if (name.size() != len)
        return false;
    for (qsizetype i = 0; i < len; ++i) {
        unsigned c;
        if constexpr (std::is_same_v<Text, QString>)
            c = name[i].unicode();
        else
            c = std::uint8_t(name[i]);
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (c != unsigned(std::uint8_t(root[i])))
            return false;
    }
    return true;
}

} // namespace

HKEY RootKeyFromNameW(const QString& Name)
{
    for (const TRootName& r : RootNames)
        if (SameAsciiName(Name, r.name))
            return r.key;
    return 0;
}

HKEY RootKeyFromNameA(const QByteArray& Name)
{
    for (const TRootName& r : RootNames)
        if (SameAsciiName(Name, r.name))
            return r.key;
    return 0;
}

TRegRootKeyId RootKeyToId(HKEY Root)
{
    for (std::size_t i = 0; i < RootNames.size(); ++i)
        if (RootNames[i].key == Root)
            return TRegRootKeyId(i + 1);
    return RootKeyIdNone;
}

HKEY RootIdToKey(int Number)
{
    if (Number < 1 || Number > int(RootNames.size()))
        return 0;
    return RootNames[std::size_t(Number - 1)].key;
}

QByteArray RootIdToNameA(int Number)
{
    if (Number < 1 || Number > int(RootNames.size()))
        return {};
    return QByteArray(RootNames[std::size_t(Number - 1)].name);
}

namespace {

bool IsKeyPathLead(QChar c)
{
    return c == u'\\' || c == u']' || c == u')' || c == u' ';
}

/// The root name that `text` begins with at `pos`, ending at the end of the text or at one of the
/// characters that may follow it; -1 when none.
int RootNameAt(const QString& text, qsizetype pos)
{
    for (std::size_t i = 0; i < RootNames.size(); ++i) {
        const QLatin1String name(RootNames[i].name);
        if (QStringView(text).mid(pos).startsWith(name)) {
            const qsizetype end = pos + name.size();
            if (end == text.size() || IsKeyPathLead(text[end]))
                return int(i);
        }
    }
    return -1;
}

} // namespace

bool SplitRegPathW(const QString& FullPath, HKEY& RootKey, QString& KeyPath, QString& RootName)
{
    // The root name must head the path: a root name further inside the text belongs to a key name
    // (a key called "HKEY_USERS" below HKEY_CURRENT_USER\Software is no path into HKEY_USERS).
    qsizetype pos = FullPath.startsWith(u'[') ? 1 : 0;
    int found = RootNameAt(FullPath, pos);
    if (found < 0) {
        // A computer node in front, as the registry editor shows it ("Computer\HKEY_...").
        const qsizetype slash = FullPath.indexOf(u'\\', pos);
        if (slash < 0)
            return false;
        pos = slash + 1;
        found = RootNameAt(FullPath, pos);
        if (found < 0)
            return false;
    }
    const TRootName& root = RootNames[std::size_t(found)];
    qsizetype rest = pos + qsizetype(std::strlen(root.name));
    while (rest < FullPath.size() && IsKeyPathLead(FullPath[rest]))
        ++rest;
    RootName = QString::fromLatin1(root.name);
    KeyPath = FullPath.mid(rest);
    RootKey = root.key;
    return true;
}

bool RegKeyExistsW(HKEY BaseKey, const QString& Path)
{
    const QString p = TrimCharW(Path, u'\\');
    if (p.isEmpty()) {
        HKEY h = 0;
        if (RegOpenKeyExW(BaseKey, QString(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }
    const qsizetype slash = p.lastIndexOf(u'\\');
    const QString parent = slash < 0 ? QString() : TrimRightCharW(p.left(slash), u'\\');
    const QString name = p.mid(slash + 1);
    HKEY h = 0;
    if (RegOpenKeyExW(BaseKey, parent, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    TKeyCloser closer(h);
    bool found = false;
    WalkKeyNames(h, [&](const QString& n) {
        found = SameTextW(n, name);
        return !found;
    });
    return found;
}

bool RegKeyIsGoneW(HKEY BaseKey, const QString& Path)
{
    HKEY key = 0;
    const LONG rc = RegOpenKeyExW(BaseKey, Path, 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    return rc == ERROR_FILE_NOT_FOUND;
}

bool RegValueExistsW(HKEY BaseKey, const QString& KeyPath, const QString& ValueName)
{
    HKEY h = 0;
    if (RegOpenKeyExW(BaseKey, TrimCharW(KeyPath, u'\\'), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    TKeyCloser closer(h);
    DWORD type = REG_NONE;
    DWORD size = 0;
    return RegQueryValueExW(h, ValueName, &type, nullptr, &size) == ERROR_SUCCESS;
}

bool RegCreateSubKeyW(HKEY BaseKey, const QString& SubKey)
{
    HKEY h = 0;
    if (RegCreateKeyExW(BaseKey, SubKey, 0, KEY_ALL_ACCESS, &h, nullptr) != ERROR_SUCCESS &&
        RegCreateKeyExW(BaseKey, SubKey, 0, KEY_READ_CREATE_SET, &h, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

} // namespace cvn
