#include "engine/uSearchFixGuard.h"

#include <QStringList>

#include <vector>

namespace cvn {

bool IsProtectedKeyTree(HKEY Root, const QString& KeyPath)
{
    const QStringList parts = KeyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Below HKEY_USERS a user's hive starts one level down: its own top keys count as the top
    // keys of a root (HKEY_USERS\<sid>\Software is HKEY_CURRENT_USER\Software).
    const int guarded = Root == HKEY_USERS ? 2 : 1;
    return parts.size() <= guarded;
}

void CountKeyTree(HKEY Root, const QString& KeyPath, std::int64_t& Keys, std::int64_t& Values)
{
    HKEY key = 0;
    if (RegOpenKeyExW(Root, KeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    ++Keys;
    DWORD subKeys = 0, values = 0, maxSubKeyLen = 0;
    QStringList names;
    if (RegQueryInfoKeyW(key, &subKeys, &maxSubKeyLen, &values, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        Values += values;
        std::vector<char16_t> buf(std::size_t(maxSubKeyLen) + 2);
        for (DWORD i = 0; i < subKeys; ++i) {
            DWORD len = DWORD(buf.size());
            if (RegEnumKeyExW(key, i, buf.data(), &len, nullptr) == ERROR_SUCCESS)
                names << QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(len));
        }
    }
    RegCloseKey(key);
    for (const QString& n : names)
        CountKeyTree(Root, KeyPath.isEmpty() ? n : KeyPath + QLatin1Char('\\') + n, Keys, Values);
}

} // namespace cvn
