#pragma once
// Handle-level helpers shared by the parts of the registry layer (object, paths, registry-editor
// text, INI access). Not for use outside uNTReg*.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>

namespace cvn::ntreg {

/// Room of the first key-name buffer and of the first value-name buffer (the longest value name
/// the registry allows), in characters without the NUL.
inline constexpr DWORD KeyNameChars = 260;
inline constexpr DWORD ValueNameChars = 16383;

/// Reads the whole value with its type number; retries when the value grows between the size query
/// and the read. Returns the registry's error number (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
LONG QueryValue(HKEY key, const QString& name, DWORD& type, QByteArray& data);

/// `TNTRegistry::ReadString` on a handle: a string type up to its first NUL, any other type as its
/// raw bytes taken as UTF-16 code units; empty when the value is missing or cannot be read.
QString ReadStringValue(HKEY key, const QString& name);
/// Writes a REG_SZ or REG_EXPAND_SZ value with its terminating NUL; the registry's error number.
LONG WriteStringValue(HKEY key, const QString& name, DWORD type, const QString& value);

/// Result of a name walk.
enum class TWalkEnd
{
    NoMoreItems, ///< the registry reported the end
    Failed       ///< the handle failed (no right to enumerate, deleted meanwhile, bad handle)
};

/// Calls `fn(name)` for every subkey name (true continues); by index from 0 with a growing buffer.
/// Indexes that fail for a reason of their own are skipped; a handle that keeps failing ends the walk.
template <typename Fn> TWalkEnd WalkKeyNames(HKEY key, Fn&& fn);
/// The same for value names.
template <typename Fn> TWalkEnd WalkValueNames(HKEY key, Fn&& fn);

/// All subkey names; false when the walk failed (the names found so far are in `names`).
bool CollectKeyNames(HKEY key, QStringList& names);
/// All value names; false when the walk failed.
bool CollectValueNames(HKEY key, QStringList& names);

/// Whether an enumeration error means the handle itself is unusable, so the walk must stop.
inline bool IsHandleError(LONG rc)
{
    return rc == ERROR_INVALID_HANDLE || rc == ERROR_ACCESS_DENIED || rc == ERROR_KEY_DELETED || rc == ERROR_BADDB;
}

/// Consecutive failing indexes after which a walk gives up.
inline constexpr int MaxSkippedIndexes = 64;

/// The walk of both kinds of names: `enumAt(index, buffer, length)` is the registry's enumeration
/// call for one index.
template <typename EnumAt, typename Fn> TWalkEnd WalkNames(DWORD firstChars, EnumAt&& enumAt, Fn&& fn)
{
    std::u16string buf(firstChars + 1, u'\0');
    int skipped = 0;
    for (DWORD index = 0;; ++index) {
        DWORD len = DWORD(buf.size());
        LONG rc = enumAt(index, buf.data(), &len);
        for (int grow = 0; rc == ERROR_MORE_DATA && grow < 4; ++grow) {
            buf.assign(std::size_t(len) + 1, u'\0');
            len = DWORD(buf.size());
            rc = enumAt(index, buf.data(), &len);
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            return TWalkEnd::NoMoreItems;
        if (rc != ERROR_SUCCESS) {
            if (IsHandleError(rc) || ++skipped > MaxSkippedIndexes)
                return TWalkEnd::Failed;
            continue;
        }
        skipped = 0;
        // The reported length, not the first NUL: a name holding a NUL must not turn into the
        // name of another key or value. Unit for unit: `QString::fromUtf16` would take a leading
        // U+FEFF or U+FFFE for a byte-order mark and drop it (or swap the bytes after it).
        if (!fn(QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(len))))
            return TWalkEnd::NoMoreItems;
    }
}

template <typename Fn> TWalkEnd WalkKeyNames(HKEY key, Fn&& fn)
{
    return WalkNames(
        KeyNameChars,
        [key](DWORD index, char16_t* name, DWORD* len) { return RegEnumKeyExW(key, index, name, len, nullptr); },
        std::forward<Fn>(fn));
}

template <typename Fn> TWalkEnd WalkValueNames(HKEY key, Fn&& fn)
{
    return WalkNames(
        ValueNameChars,
        [key](DWORD index, char16_t* name, DWORD* len) {
            return RegEnumValueW(key, index, name, len, nullptr, nullptr, nullptr);
        },
        std::forward<Fn>(fn));
}

/// Closes a handle when it goes out of scope.
class TKeyCloser
{
public:
    explicit TKeyCloser(HKEY key) noexcept : m_key(key) {}
    ~TKeyCloser()
    {
        if (m_key != 0)
            RegCloseKey(m_key);
    }
    TKeyCloser(const TKeyCloser&) = delete;
    TKeyCloser& operator=(const TKeyCloser&) = delete;
    HKEY Get() const noexcept { return m_key; }

private:
    HKEY m_key;
};

} // namespace cvn::ntreg
