/*
 * Wraps the Win32 registry behind a quiet layer. It maps type numbers to the layer's enumeration,
 * reads whole values through a size-then-read loop, walks key and value names, converts
 * REG_MULTI_SZ bytes, and implements TNTRegistry. TNTRegistry keeps a root handle, at most one
 * owned current key and that key's path below the root. Every key-path operation resolves its path
 * with ResolvePath and picks its base with GetBaseKey. Value operations act only on the current
 * key, so OpenKey or OpenKeyAccess must succeed first; without an open key they return false, 0,
 * -1 or nothing.
 */
#include "foundation/uNTReg.h"

#include "foundation/uNTReg_Internal.h"
#include "foundation/uStrTools.h"

#include <cstring>

namespace cvn {

using enum TRegDataType;

// ---------------------------------------------------------------------------------------------
// Value types

TRegDataType RegTypeToDataType(DWORD regType) noexcept
{
    // The eleven listed numbers map one to one; any other number, REG_NONE included, becomes
    // rdUnknown, so a round trip through DataTypeToRegType turns it into REG_NONE. Callers that
    // must keep the exact number use TRegDataInfo::RegType or the raw read and write.
    switch (regType) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_DWORD_BIG_ENDIAN:
        return rdDWordBE;
    case REG_BINARY:
        return rdBinary;
    case REG_MULTI_SZ:
        return rdMultiString;
    case REG_QWORD:
        return rdQWord;
    case REG_LINK:
        return rdLink;
    case REG_RESOURCE_LIST:
        return rdResList;
    case REG_FULL_RESOURCE_DESCRIPTOR:
        return rdResDescrptr;
    case REG_RESOURCE_REQUIREMENTS_LIST:
        return rdResRequirList;
    default:
        return rdUnknown;
    }
}

DWORD DataTypeToRegType(TRegDataType dataType) noexcept
{
    switch (dataType) {
    case rdString:
        return REG_SZ;
    case rdExpandString:
        return REG_EXPAND_SZ;
    case rdInteger:
        return REG_DWORD;
    case rdDWordBE:
        return REG_DWORD_BIG_ENDIAN;
    case rdBinary:
        return REG_BINARY;
    case rdMultiString:
        return REG_MULTI_SZ;
    case rdQWord:
        return REG_QWORD;
    case rdLink:
        return REG_LINK;
    case rdResList:
        return REG_RESOURCE_LIST;
    case rdResDescrptr:
        return REG_FULL_RESOURCE_DESCRIPTOR;
    case rdResRequirList:
        return REG_RESOURCE_REQUIREMENTS_LIST;
    case rdUnknown:
        break;
    }
    // rdUnknown breaks out of the switch instead of returning inside it, so it ends here, and so
    // does any ordinal outside the enumeration.
    return REG_NONE;
}

// ---------------------------------------------------------------------------------------------
// Handle-level helpers

namespace ntreg {

LONG QueryValue(HKEY key, const QString& name, DWORD& type, QByteArray& data)
{
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and size; when it fails (missing
    // value, no right) the loop is skipped and that error is returned with empty data.
    LONG rc = RegQueryValueExW(key, name, &type, nullptr, &size);
    // The value may grow between the size query and the read; a few rounds settle it.
    for (int round = 0; rc == ERROR_SUCCESS && round < 8; ++round) {
        // A size of 0 makes the call below pass a null buffer, so it again reports only a size in
        // got; a value that grew from 0 to 6 bytes gives got 6 and another round.
        data.resize(qsizetype(size));
        DWORD got = size;
        // got goes in as the buffer size and comes back as the bytes written or, on
        // ERROR_MORE_DATA, the bytes needed.
        rc = RegQueryValueExW(key, name, &type, size ? reinterpret_cast<BYTE*>(data.data()) : nullptr, &got);
        if (rc == ERROR_SUCCESS) {
            if (size == 0 && got != 0) {
                // Without a buffer only the size came back: the value grew to `got` bytes.
                size = got;
                continue;
            }
            data.resize(qsizetype(got));
            return ERROR_SUCCESS;
        }
        // The buffer was too small because the value grew: got holds the new size, and rc is reset
        // so the loop runs again with a buffer that large. A 10-byte value that grew to 14 bytes
        // reads in round 1 with 14 bytes.
        if (rc == ERROR_MORE_DATA) {
            size = got;
            rc = ERROR_SUCCESS;
        }
    }
    // After eight rounds without a stable read, success is turned into ERROR_MORE_DATA, and data
    // is cleared on every failure so a half-read buffer is never taken for data.
    if (rc == ERROR_SUCCESS)
        rc = ERROR_MORE_DATA;
    data.clear();
    return rc;
}

QString ReadStringValue(HKEY key, const QString& name)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (QueryValue(key, name, type, data) != ERROR_SUCCESS || data.size() < 2)
        return {};
    // The bytes are taken as UTF-16 code units and an odd last byte is dropped by the division: 7
    // bytes give 3 characters.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Only the two string types are cut at their first NUL; any other type keeps embedded NULs
        // as characters.
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
    }
    return text;
}

LONG WriteStringValue(HKEY key, const QString& name, DWORD type, const QString& value)
{
    // utf16() gives size() code units, hence two bytes each; the two zero bytes add the
    // terminating NUL, so "abc" is stored as 8 bytes and an empty text as 2.
    QByteArray bytes(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
    bytes.append(2, '\0');
    return RegSetValueExW(key, name, type, reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size()));
}

bool CollectKeyNames(HKEY key, QStringList& names)
{
    // Names are appended to the list, not replacing it; the callback never stops, so the result is
    // false only when the walk ended on something other than the end of the list, and the names
    // found so far stay.
    return WalkKeyNames(key, [&](const QString& n) {
               names << n;
               return true;
           }) == TWalkEnd::NoMoreItems;
}

bool CollectValueNames(HKEY key, QStringList& names)
{
    return WalkValueNames(key, [&](const QString& n) {
               names << n;
               return true;
           }) == TWalkEnd::NoMoreItems;
}

} // namespace ntreg

using namespace ntreg;

// ---------------------------------------------------------------------------------------------
// Name enumerations

namespace {

/// Calls the given callbacks in order; the answer of the last called one counts.
bool CallNameCallbacks(TRegEnumNameProc proc, const TRegEnumNameMethod& method, HKEY key, const QString& name,
                       void* data)
{
    // Proc's false does not stop Method from running, and Method's true then lets the walk go on;
    // with neither callback the answer is true.
    bool answer = true;
    if (proc)
        answer = proc(key, name, data);
    if (method)
        answer = method(key, name, data);
    return answer;
}

} // namespace

bool EnumRegKeyNamesW(HKEY Key, TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data)
{
    if (Key == 0)
        return false;
    // result starts false, so a key without subkeys, where the callback never runs, reports false;
    // each reported name sets it true and a stop sets it false again.
    bool result = false;
    WalkKeyNames(Key, [&](const QString& name) {
        if (!CallNameCallbacks(Proc, Method, Key, name, Data)) {
            result = false;
            return false;
        }
        result = true;
        return true;
    });
    return result;
}

bool EnumRegValueNamesW(HKEY Key, TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data)
{
    if (Key == 0)
        return false;
    bool result = false;
    WalkValueNames(Key, [&](const QString& name) {
        // result is set before the callbacks answer, so a stop does not clear it.
        result = true;
        return CallNameCallbacks(Proc, Method, Key, name, Data);
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// REG_MULTI_SZ

QByteArray StringsToMultiSzBytes(const QStringList& Strings)
{
    QByteArray out;
    // An empty list gives no bytes, not the double NUL.
    if (Strings.isEmpty())
        return out;
    // ["a", "b"] gives a, NUL, b, NUL, NUL: five code units, 10 bytes.
    for (const QString& s : Strings) {
        out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        out.append(2, '\0');
    }
    out.append(2, '\0');
    return out;
}

QStringList MultiSzBytesToStrings(const QByteArray& Data)
{
    QStringList out;
    // An odd last byte is ignored; fewer than two bytes give an empty list.
    const qsizetype count = Data.size() / 2;
    if (count < 1)
        return out;
    QString current;
    bool prevNul = false;
    for (qsizetype i = 0; i < count; ++i) {
        // The code unit is assembled from its byte pair in little-endian order, whatever the host
        // order.
        const char16_t ch = char16_t(std::uint8_t(Data[2 * i]) | (std::uint8_t(Data[2 * i + 1]) << 8));
        if (ch == 0) {
            // A NUL straight after another NUL ends the walk: a, NUL, b, NUL, NUL gives a and b;
            // NUL, NUL gives one empty string.
            if (prevNul)
                break;
            out << current;
            current.clear();
            prevNul = true;
        } else {
            current.append(QChar(ch));
            prevNul = false;
        }
    }
    // The last string without its NUL is still a string: data that lost its final NUL (or was
    // written without it) keeps every string it holds when it is read and written back.
    if (!current.isEmpty())
        out << current;
    return out;
}

// ---------------------------------------------------------------------------------------------
// TNTRegistry: object, root and current key

TNTRegistry::TNTRegistry() = default;

TNTRegistry::~TNTRegistry()
{
    // Only the current key is closed; the root handle is never closed.
    CloseKey();
}

void TNTRegistry::SetRootKey(HKEY Root)
{
    // Setting the same root keeps the current key and its path.
    if (Root == m_hRootKey)
        return;
    m_hRootKey = Root;
    // The current key's path belongs to the old root, so it cannot stay current under a new one.
    CloseKey();
}

void TNTRegistry::CloseKey()
{
    if (m_hCurrentKey != 0) {
        RegCloseKey(m_hCurrentKey);
        m_hCurrentKey = 0;
        m_wsCurrentPath.clear();
    }
}

void TNTRegistry::ChangeKey(HKEY Key, const QString& Path)
{
    // The old handle is closed before Key is taken over; from here on the object owns Key and
    // closes it in CloseKey.
    CloseKey();
    m_hCurrentKey = Key;
    m_wsCurrentPath = Path;
}

HKEY TNTRegistry::GetBaseKey(bool Relative) const noexcept
{
    return (Relative && m_hCurrentKey != 0) ? m_hCurrentKey : m_hRootKey;
}

namespace {

/// The path rule: an absolute path loses its leading backslashes, every path its trailing ones.
struct TResolvedPath
{
    bool relative;
    QString path;
};

TResolvedPath ResolvePath(const QString& key)
{
    // "\\Software\\X\\" is absolute and becomes "Software\\X"; "Sub\\" is relative and becomes
    // "Sub". A relative path keeps any inner backslashes.
    const bool relative = !key.startsWith(u'\\');
    return {relative, relative ? TrimRightCharW(key, u'\\') : TrimCharW(key, u'\\')};
}

QString JoinPath(const QString& a, const QString& b)
{
    // An empty part adds no stray backslash: ("", "A") gives "A" and ("Soft", "A") gives
    // "Soft\\A".
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u'\\' + b;
}

} // namespace

HKEY TNTRegistry::OpenWithFallback(HKEY Base, const QString& Path)
{
    static constexpr REGSAM steps[] = {KEY_ALL_ACCESS, KEY_READ_CREATE_SET, KEY_READ};
    for (REGSAM access : steps) {
        HKEY h = 0;
        const LONG rc = RegOpenKeyExW(Base, Path, 0, access, &h);
        // Any other error, such as access denied, moves on to the next, weaker access; when the
        // last step fails too, the result is 0.
        if (rc == ERROR_SUCCESS)
            return h;
        // A missing key stays missing whatever the access.
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_INVALID_HANDLE)
            return 0;
    }
    return 0;
}

bool TNTRegistry::OpenAndChange(const QString& Key, bool CanCreate, const REGSAM* OneAccess)
{
    const TResolvedPath rp = ResolvePath(Key);
    const HKEY base = GetBaseKey(rp.relative);
    HKEY h = 0;
    // Creation needs CanCreate, a non-empty path and no fixed access; an empty path with CanCreate
    // falls to the plain open, which opens a new handle of the base key itself.
    if (CanCreate && !rp.path.isEmpty() && !OneAccess) {
        if (RegCreateKeyExW(base, rp.path, 0, KEY_ALL_ACCESS, &h, nullptr) != ERROR_SUCCESS) {
            h = 0;
            if (RegCreateKeyExW(base, rp.path, 0, KEY_READ_CREATE_SET, &h, nullptr) != ERROR_SUCCESS)
                h = 0;
        }
    } else if (OneAccess) {
        // Exactly one attempt with the caller's access; no fallback.
        if (RegOpenKeyExW(base, rp.path, 0, *OneAccess, &h) != ERROR_SUCCESS)
            h = 0;
    } else {
        h = OpenWithFallback(base, rp.path);
    }
    if (h == 0)
        return false;
    // The path is computed before ChangeKey, because ChangeKey closes the current key and clears
    // m_wsCurrentPath. The base handle may be that current key, so the open must also happen
    // first. With current path "Software\\A", relative "B" gives "Software\\A\\B".
    const QString newPath = (m_hCurrentKey != 0 && rp.relative) ? JoinPath(m_wsCurrentPath, rp.path) : rp.path;
    ChangeKey(h, newPath);
    return true;
}

bool TNTRegistry::OpenKey(const QString& Key, bool CanCreate)
{
    return OpenAndChange(Key, CanCreate, nullptr);
}

bool TNTRegistry::OpenKeyAccess(const QString& Key, REGSAM Access)
{
    // Access is a parameter, so its address stays valid for the whole call.
    return OpenAndChange(Key, false, &Access);
}

bool TNTRegistry::CreateKey(const QString& Key)
{
    const TResolvedPath rp = ResolvePath(Key);
    // The current key and path are left unchanged.
    return RegCreateSubKeyW(GetBaseKey(rp.relative), rp.path);
}

HKEY TNTRegistry::GetKey(const QString& Key) const
{
    const TResolvedPath rp = ResolvePath(Key);
    // Does not change the current key; the returned handle belongs to the caller.
    return OpenWithFallback(GetBaseKey(rp.relative), rp.path);
}

bool TNTRegistry::KeyExists(const QString& Key) const
{
    const TResolvedPath rp = ResolvePath(Key);
    return RegKeyExistsW(GetBaseKey(rp.relative), rp.path);
}

namespace {

/// True when `Path` below `Base` is a link key: its own REG_LINK value "SymbolicLinkValue" names
/// another key, and opening it normally would lead there.
bool IsLinkKey(HKEY Base, const QString& Path)
{
    HKEY k = 0;
    // REG_OPTION_OPEN_LINK opens the link key itself instead of the key it points to; only the
    // value's type is queried, no data.
    if (RegOpenKeyExW(Base, Path, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    const bool link =
        RegQueryValueExW(k, QStringLiteral("SymbolicLinkValue"), &type, nullptr, nullptr) == ERROR_SUCCESS &&
        type == REG_LINK;
    RegCloseKey(k);
    return link;
}

} // namespace

bool TNTRegistry::DeleteKeyTree(HKEY Base, const QString& Path)
{
    // A link key goes alone: descending into it would empty the key it points to, which lives
    // elsewhere and is not part of this tree.
    if (!Path.isEmpty() && IsLinkKey(Base, Path))
        return RegDeleteKeyW(Base, Path) == ERROR_SUCCESS;
    // When the key cannot be opened, the delete below is still tried; it succeeds only for a key
    // that has no subkeys left.
    const HKEY h = OpenWithFallback(Base, Path);
    if (h != 0) {
        TKeyCloser closer(h);
        QStringList subKeys;
        // The names are collected before any deletion, because deleting while enumerating by index
        // would shift the indexes and skip keys. A subkey that could not be deleted makes the
        // final delete of this key fail.
        CollectKeyNames(h, subKeys);
        for (const QString& name : subKeys)
            DeleteKeyTree(h, name);
        // The values go with the key itself; deleting them one by one first would only lose them
        // when the key cannot be deleted after all.
    }
    return RegDeleteKeyW(Base, Path) == ERROR_SUCCESS;
}

bool TNTRegistry::DeleteKey(const QString& Key)
{
    const TResolvedPath rp = ResolvePath(Key);
    const HKEY base = GetBaseKey(rp.relative);
    // An empty path below the root names the whole root: emptying HKEY_LOCAL_MACHINE is never meant.
    if (rp.path.isEmpty() && base == m_hRootKey)
        return false;
    // A relative empty path with a key open resolves to the current key itself, and that deletion
    // is let through.
    return DeleteKeyTree(base, rp.path);
}

namespace {

bool CopyValues(HKEY source, HKEY target)
{
    QStringList names;
    // ok turns false when the name walk did not reach its end, but the names found are still
    // copied.
    bool ok = CollectValueNames(source, names);
    for (const QString& name : names) {
        DWORD type = REG_NONE;
        QByteArray data;
        // The registry's own type number and bytes are kept, so types the layer has no name for
        // are copied exactly.
        const LONG rc = QueryValue(source, name, type, data);
        if (rc == ERROR_FILE_NOT_FOUND)
            continue; // gone meanwhile: nothing left to copy
        if (rc != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        if (RegSetValueExW(target, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size())) !=
            ERROR_SUCCESS)
            ok = false;
    }
    return ok;
}

HKEY CreateForWriting(HKEY base, const QString& path)
{
    HKEY h = 0;
    // The target must take values and subkeys, so there is no read-only step.
    if (RegCreateKeyExW(base, path, 0, KEY_ALL_ACCESS, &h, nullptr) == ERROR_SUCCESS)
        return h;
    if (RegCreateKeyExW(base, path, 0, KEY_READ_CREATE_SET, &h, nullptr) == ERROR_SUCCESS)
        return h;
    return 0;
}

// The forward declaration is needed because CopyKeyContent and CopySubKeys call each other for
// each level of the tree.
bool CopySubKeys(HKEY source, HKEY target);

bool CopyKeyContent(HKEY source, HKEY target)
{
    // Both steps run even when the first fails, so as much as possible is copied; the result is
    // true only when both are.
    const bool values = CopyValues(source, target);
    const bool subKeys = CopySubKeys(source, target);
    return values && subKeys;
}

bool CopySubKeys(HKEY source, HKEY target)
{
    QStringList names;
    bool ok = CollectKeyNames(source, names);
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        HKEY s = 0;
        // The three accesses of OpenWithFallback, without its stop on a missing key: a subkey
        // deleted since its name was collected fails all three and counts as a failure.
        for (REGSAM access : {KEY_ALL_ACCESS, KEY_READ_CREATE_SET, KEY_READ}) {
            if (RegOpenKeyExW(source, names[i], 0, access, &s) == ERROR_SUCCESS)
                break;
            s = 0;
        }
        if (s == 0) {
            ok = false;
            continue;
        }
        TKeyCloser sc(s);
        const HKEY t = CreateForWriting(target, names[i]);
        if (t == 0) {
            ok = false;
            continue;
        }
        TKeyCloser tc(t);
        if (!CopyKeyContent(s, t))
            ok = false;
    }
    return ok;
}

} // namespace

bool TNTRegistry::MoveKey(HKEY SourceRoot, HKEY TargetRoot, const QString& OldPath, const QString& NewPath, bool Delete)
{
    // The caller's root is restored on every return below.
    const HKEY savedRoot = m_hRootKey;
    // Both paths are made absolute while the current key they may be relative to is still open:
    // switching roots closes it, and a relative path would then point somewhere else.
    SetRootKey(SourceRoot);
    const TResolvedPath rs = ResolvePath(OldPath);
    const QString fullOld = (rs.relative && m_hCurrentKey != 0) ? JoinPath(m_wsCurrentPath, rs.path) : rs.path;
    // fullOld is already below the root, so it is opened from SourceRoot and not from the current
    // key.
    const HKEY s = OpenWithFallback(SourceRoot, fullOld);
    if (s == 0) {
        SetRootKey(savedRoot);
        return false;
    }
    TKeyCloser sc(s);

    // With a different target root this closes the current key, so a relative NewPath then
    // resolves below TargetRoot. With root HKCU, current key "Software\\A" and the same root for
    // both, "X" to "Y" becomes "Software\\A\\X" to "Software\\A\\Y".
    SetRootKey(TargetRoot);
    const TResolvedPath rt = ResolvePath(NewPath);
    const QString fullNew = (rt.relative && m_hCurrentKey != 0) ? JoinPath(m_wsCurrentPath, rt.path) : rt.path;
    // Copying a key into itself or below itself would never end and, with Delete, lose it.
    if (SourceRoot == TargetRoot && (fullOld.isEmpty() || fullNew.compare(fullOld, Qt::CaseInsensitive) == 0 ||
                                     fullNew.startsWith(fullOld + u'\\', Qt::CaseInsensitive))) {
        SetRootKey(savedRoot);
        return false;
    }
    // An empty target path is the target root itself, which is opened, never created.
    const HKEY t = fullNew.isEmpty() ? OpenWithFallback(TargetRoot, fullNew) : CreateForWriting(TargetRoot, fullNew);
    if (t == 0) {
        SetRootKey(savedRoot);
        return false;
    }
    bool ok;
    {
        // The target handle is closed at the end of this block, before the source is deleted.
        TKeyCloser tc(t);
        ok = CopyKeyContent(s, t);
    }
    if (ok && Delete) {
        // The source goes only when its whole tree arrived.
        ok = !fullOld.isEmpty() && DeleteKeyTree(SourceRoot, fullOld);
    }
    SetRootKey(savedRoot);
    return ok;
}

bool TNTRegistry::HasSubKeys() const
{
    TRegKeyInfo info;
    // A failed query reports no subkeys.
    return GetKeyInfo(info) && info.NumSubKeys > 0;
}

bool TNTRegistry::GetKeyInfo(TRegKeyInfo& Info) const
{
    // Info is zeroed first, so a failed query leaves zeros and not stale numbers.
    Info = TRegKeyInfo{};
    return RegQueryInfoKeyW(m_hCurrentKey, &Info.NumSubKeys, &Info.MaxSubKeyLen, &Info.NumValues, &Info.MaxValueLen,
                            &Info.MaxDataLen, &Info.FileTime) == ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Values

bool TNTRegistry::ValueExists(const QString& Name) const
{
    TRegDataInfo info;
    return GetDataInfo(Name, info);
}

bool TNTRegistry::GetDataInfo(const QString& Name, TRegDataInfo& Info) const
{
    Info = TRegDataInfo{};
    DWORD type = REG_NONE;
    DWORD size = 0;
    // A null data pointer asks only for the type and size.
    if (m_hCurrentKey == 0 || RegQueryValueExW(m_hCurrentKey, Name, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    Info.RegData = RegTypeToDataType(type);
    Info.DataSize = int(size);
    Info.RegType = type;
    return true;
}

int TNTRegistry::GetDataSize(const QString& Name) const
{
    TRegDataInfo info;
    return GetDataInfo(Name, info) ? info.DataSize : -1;
}

TRegDataType TNTRegistry::GetDataType(const QString& Name) const
{
    TRegDataInfo info;
    return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

int TNTRegistry::GetData(const QString& Name, void* Buffer, int BufSize, TRegDataType& DataType) const
{
    if (m_hCurrentKey == 0 || BufSize < 0)
        return -1;
    DWORD type = REG_NONE;
    // size goes in as the room in Buffer and comes back as the bytes written; a value larger than
    // BufSize makes the query fail.
    DWORD size = DWORD(BufSize);
    if (RegQueryValueExW(m_hCurrentKey, Name, &type, static_cast<BYTE*>(Buffer), &size) != ERROR_SUCCESS)
        return -1;
    // A null buffer only asks for the size; that is no read.
    if (Buffer == nullptr && size > 0)
        return -1;
    DataType = RegTypeToDataType(type);
    // A 0-byte value read with a null buffer counts as a read and returns 0.
    return int(size);
}

void TNTRegistry::PutData(const QString& Name, const void* Buffer, int Size, TRegDataType DataType)
{
    // A null buffer with Size 0 is accepted and writes an empty value; rdUnknown is written as
    // REG_NONE.
    if (m_hCurrentKey == 0 || Size < 0 || (Buffer == nullptr && Size > 0))
        return;
    RegSetValueExW(m_hCurrentKey, Name, DataTypeToRegType(DataType), static_cast<const BYTE*>(Buffer), DWORD(Size));
}

bool TNTRegistry::ReadRawValue(const QString& Name, DWORD& RegType, QByteArray& Data) const
{
    if (m_hCurrentKey == 0)
        return false;
    // On failure QueryValue leaves Data empty.
    return QueryValue(m_hCurrentKey, Name, RegType, Data) == ERROR_SUCCESS;
}

bool TNTRegistry::WriteRawValue(const QString& Name, DWORD RegType, const QByteArray& Data)
{
    if (m_hCurrentKey == 0)
        return false;
    return RegSetValueExW(m_hCurrentKey, Name, RegType, reinterpret_cast<const BYTE*>(Data.constData()),
                          DWORD(Data.size())) == ERROR_SUCCESS;
}

QString TNTRegistry::ReadString(const QString& Name) const
{
    return m_hCurrentKey == 0 ? QString() : ReadStringValue(m_hCurrentKey, Name);
}

void TNTRegistry::WriteString(const QString& Name, const QString& Value)
{
    if (m_hCurrentKey != 0)
        WriteStringValue(m_hCurrentKey, Name, REG_SZ, Value);
}

void TNTRegistry::WriteExpandString(const QString& Name, const QString& Value)
{
    if (m_hCurrentKey != 0)
        WriteStringValue(m_hCurrentKey, Name, REG_EXPAND_SZ, Value);
}

std::int32_t TNTRegistry::ReadInteger(const QString& Name) const
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    const int size = GetDataSize(Name);
    // Only 1 to 4 bytes are read; the bytes not filled stay 0, so a 2-byte value 34 12 gives
    // 0x1234. A REG_DWORD_BIG_ENDIAN value is read in the same little-endian order.
    if (size < 1 || size > 4)
        return 0;
    TRegDataType type = rdUnknown;
    // The value may have grown past 4 bytes since its size was taken; the read then fails and 0 is
    // returned.
    if (GetData(Name, bytes, 4, type) < 0)
        return 0;
    return std::int32_t(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                        (std::uint32_t(bytes[3]) << 24));
}

int TNTRegistry::ReadBinaryData(const QString& Name, void* Buffer, int BufSize) const
{
    TRegDataInfo info;
    if (!GetDataInfo(Name, info))
        return 0;
    // Only types the layer takes as raw bytes are copied, and only when the room holds the queried
    // size. The size is returned anyway, so a call with BufSize 0 on a 16-byte value copies
    // nothing and returns 16.
    if ((info.RegData == rdBinary || info.RegData == rdUnknown) && Buffer != nullptr && BufSize >= info.DataSize) {
        DWORD type = REG_NONE;
        QByteArray data;
        // The size is checked again because the value may have changed between the two queries.
        if (ReadRawValue(Name, type, data) && data.size() <= BufSize)
            std::memcpy(Buffer, data.constData(), std::size_t(data.size()));
    }
    return info.DataSize;
}

bool TNTRegistry::DeleteValue(const QString& Name)
{
    return m_hCurrentKey != 0 && RegDeleteValueW(m_hCurrentKey, Name) == ERROR_SUCCESS;
}

bool TNTRegistry::DeleteValueA(const QByteArray& Name)
{
    return DeleteValue(AnsiToWide(Name));
}

bool TNTRegistry::RenameValue(const QString& OldName, const QString& NewName)
{
    // Renaming a value to its own name is refused, because NewName then exists.
    if (m_hCurrentKey == 0 || !ValueExists(OldName) || ValueExists(NewName))
        return false;
    DWORD type = REG_NONE;
    QByteArray data;
    if (QueryValue(m_hCurrentKey, OldName, type, data) != ERROR_SUCCESS)
        return false;
    // The new value is written and checked first; the old one goes only when its copy is in place,
    // so a refused write loses nothing.
    if (!WriteRawValue(NewName, type, data))
        return false;
    DWORD checkType = REG_NONE;
    QByteArray check;
    // The copy counts only when its type number and every byte match what was read.
    if (QueryValue(m_hCurrentKey, NewName, checkType, check) != ERROR_SUCCESS || checkType != type || check != data) {
        RegDeleteValueW(m_hCurrentKey, NewName);
        return false;
    }
    // When the old value cannot be deleted, the copy is removed again, so only the old value
    // remains.
    if (RegDeleteValueW(m_hCurrentKey, OldName) != ERROR_SUCCESS) {
        RegDeleteValueW(m_hCurrentKey, NewName);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names

bool TNTRegistry::EnumerateKeyNames(TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data) const
{
    // Without callbacks the call returns before the key check, so it raises nothing.
    if (!Proc && !Method)
        return false;
    if (m_hCurrentKey == 0)
        throw ERegistryException(QStringLiteral("The registry key should be opened before calling EnumerateKeyNames"));
    return EnumRegKeyNamesW(m_hCurrentKey, Proc, Method, Data);
}

bool TNTRegistry::EnumerateValueNames(TRegEnumNameProc Proc, const TRegEnumNameMethod& Method, void* Data) const
{
    if (!Proc && !Method)
        return false;
    // Without an open key, EnumRegValueNamesW gets handle 0 and returns false.
    return EnumRegValueNamesW(m_hCurrentKey, Proc, Method, Data);
}

} // namespace cvn
