// Registry-editor text: the two headers, key and value lines, escaping, hexadecimal data with its
// 25-byte lines, deletion lines, and the gathering of the blocks of whole keys.
//
// The text exists for undoing: importing it must put back exactly what was there. So a key that
// exists but cannot be read is an export failure, never a deletion line; every value type is
// written in a form that restores its type and bytes; and nothing may put a line break into a line.

#include "foundation/uNTReg.h"

#include "foundation/Fileman.h"
#include "foundation/uNTReg_Internal.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uCodePage.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

namespace cvn {

using namespace ntreg;
using enum TRegExportKind;
using enum TRegFileType;

QString RegFileHeader(TRegFileType FileType)
{
    return FileType == rftRegEdit4 ? QStringLiteral("REGEDIT4")
                                   : QStringLiteral("Windows Registry Editor Version 5.00");
}

TRegExportEntry TRegExportEntry::Key(const QString& RootName, const QString& KeyPath)
{
    TRegExportEntry e;
    e.Kind = rekKey;
    e.RootName = RootName;
    e.KeyPath = KeyPath;
    return e;
}

TRegExportEntry TRegExportEntry::DeleteKey(const QString& RootName, const QString& KeyPath)
{
    TRegExportEntry e = Key(RootName, KeyPath);
    e.Kind = rekDeleteKey;
    return e;
}

TRegExportEntry TRegExportEntry::DeleteValue(const QString& RootName, const QString& KeyPath, const QString& ValueName)
{
    TRegExportEntry e = Key(RootName, KeyPath);
    e.Kind = rekDeleteValue;
    e.ValueName = ValueName;
    return e;
}

namespace {

constexpr int BytesPerLine = 25;

bool HasLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

QString HexByte(std::uint8_t b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = {QChar(digits[b >> 4]), QChar(digits[b & 15])};
    return QString(pair, 2);
}

/// Windows-1252 bytes of a text; false when a character has no byte there.
bool ToCp1252(QStringView text, QByteArray& out)
{
    out.clear();
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = Cp1252Byte(c.unicode());
        if (b < 0)
            return false;
        out.append(char(b));
    }
    return true;
}

QByteArray Utf16Bytes(QStringView text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

/// The UTF-16 units of data, a last odd byte left out.
QStringView Utf16Units(const QByteArray& data)
{
    return QStringView(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
}

/// The text of UTF-16 data unit for unit. Not `QString::fromUtf16`, which takes a leading U+FEFF or
/// U+FFFE for a byte-order mark: it drops it, and for U+FFFE swaps the bytes of every unit after it.
QString Utf16Text(const QByteArray& data)
{
    const QStringView units = Utf16Units(data);
    return QString(units.data(), units.size());
}

/// The text of string data up to its first NUL (a last odd byte ignored).
QString TextUpToNul(const QByteArray& data)
{
    const QStringView units = Utf16Units(data);
    const qsizetype nul = units.indexOf(QChar(u'\0'));
    return (nul < 0 ? units : units.left(nul)).toString();
}

/// Whether REG_SZ data is a text with exactly one NUL, at its end: only then does the quoted form
/// give back the same bytes.
bool IsCleanString(const QByteArray& data)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    const QStringView units = Utf16Units(data);
    return units.indexOf(QChar(u'\0')) == units.size() - 1;
}

/// Hexadecimal text of the ANSI form of REG_MULTI_SZ data. The wrap count runs over the bytes of the
/// strings only (not the NULs between them) and a wrap falls only between two bytes of one string.
/// The NULs are written where they stand in the data, so a list holding an empty string, or data
/// without its final NUL, comes back as it was.
bool MultiSzAnsiHex(const QByteArray& data, QString& out, QString* badChar)
{
    const QString units = Utf16Text(data);
    out.clear();
    int counted = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i].unicode();
        int b = 0;
        if (u != 0) {
            b = Cp1252Byte(u);
            if (b < 0) {
                if (badChar)
                    *badChar = QString(units[i]);
                return false;
            }
        }
        out += HexByte(std::uint8_t(b));
        if (i + 1 < units.size()) {
            out += u',';
            if (u != 0 && ++counted % BytesPerLine == 0 && units[i + 1].unicode() != 0)
                out += QStringView(RegHexWrapMarker);
        }
    }
    return true;
}

/// The value line broken at the wrap markers: each line but the last ends with ",\ " and each
/// continuation begins with six spaces.
void AppendWrapped(const QString& valueLine, QStringList& lines)
{
    const QStringView marker(RegHexWrapMarker);
    qsizetype start = 0;
    bool first = true;
    for (;;) {
        const qsizetype at = valueLine.indexOf(marker, start);
        const QString part = valueLine.mid(start, at < 0 ? -1 : at - start);
        QString line = first ? part : QStringLiteral("      ") + part;
        if (at < 0) {
            lines << line;
            return;
        }
        lines << line + QStringLiteral("\\ ");
        start = at + marker.size();
        first = false;
    }
}

bool ParseDword(const QString& text, std::uint32_t& value)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || v < qint64(INT32_MIN) || v > qint64(UINT32_MAX))
        return false;
    value = std::uint32_t(v);
    return true;
}

} // namespace

QString RegBytesToHexText(const QByteArray& Bytes)
{
    QString out;
    out.reserve(Bytes.size() * 3 + Bytes.size() / BytesPerLine * 8);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        out += HexByte(std::uint8_t(Bytes[i]));
        if (i + 1 < Bytes.size()) {
            out += u',';
            if ((i + 1) % BytesPerLine == 0)
                out += QStringView(RegHexWrapMarker);
        }
    }
    return out;
}

namespace {

/// Appends a text with backslashes doubled and a backslash before every double quote.
void AppendEscaped(QString& out, QStringView s)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != u'\\' && c != u'"')
            continue;
        out += s.mid(plain, i - plain);
        out += u'\\';
        out += c;
        plain = i + 1;
    }
    out += s.mid(plain);
}

/// The key line of a block: "[ROOT\path]", or "[-ROOT\path]" for the deletion of the key.
QString KeyLine(const QString& root, const QString& keyPath, bool deleteKey)
{
    const QString path = TrimCharW(keyPath, u'\\');
    QString line;
    line.reserve(root.size() + path.size() + 4);
    line += u'[';
    if (deleteKey)
        line += u'-';
    line += root;
    if (!path.isEmpty()) {
        line += u'\\';
        line += path;
    }
    line += u']';
    return line;
}

/// Appends the lines that follow the key line in the block of a value or of a value's deletion.
/// False, with nothing appended, when the text cannot carry the value.
bool AppendValueLines(const TRegExportEntry& Entry, TRegFileType FileType, QStringList& Lines)
{
    // Only the empty name is the default value; a name of one space is a value of its own.
    QString line;
    // The exact length of a quoted string without escapes, room for the type of any other form.
    const bool quoted = Entry.RegType == REG_SZ && !Entry.bHexData;
    line.reserve((Entry.ValueName.isEmpty() ? 2 : Entry.ValueName.size() + 3) + Entry.DataText.size() +
                 (quoted ? 2 : 16));
    if (Entry.ValueName.isEmpty()) {
        line += QStringLiteral("@=");
    } else {
        line += u'"';
        AppendEscaped(line, Entry.ValueName);
        line += QStringLiteral("\"=");
    }
    if (Entry.Kind == rekDeleteValue) {
        line += u'-';
        Lines << line;
        return true;
    }

    if (Entry.RegType == REG_SZ && !Entry.bHexData) {
        if (!HasLineBreak(Entry.DataText)) {
            line += u'"';
            AppendEscaped(line, Entry.DataText);
            line += u'"';
            Lines << line;
            return true;
        }
        // Inside quotes a line break would end the line and let the rest of the text stand as
        // lines of their own; the byte form carries it safely.
        QByteArray bytes;
        if (FileType == rftRegEdit5) {
            bytes = Utf16Bytes(Entry.DataText);
            bytes.append(2, '\0');
        } else if (!ToCp1252(Entry.DataText, bytes)) {
            return false;
        }
        line += QStringLiteral("hex(1):");
        line += RegBytesToHexText(bytes);
    } else if (Entry.RegType == REG_DWORD && !Entry.bHexData) {
        std::uint32_t v = 0;
        if (!ParseDword(Entry.DataText, v))
            return false;
        static constexpr char digits[] = "0123456789ABCDEF";
        line += QStringLiteral("dword:");
        for (int shift = 28; shift >= 0; shift -= 4)
            line += QChar(digits[(v >> shift) & 15]);
        Lines << line;
        return true;
    } else {
        if (HasLineBreak(Entry.DataText))
            return false;
        if (Entry.RegType == REG_BINARY)
            line += QStringLiteral("hex:");
        else
            line += QStringLiteral("hex(%1):").arg(Entry.RegType, 0, 16);
        line += Entry.DataText;
    }
    AppendWrapped(line, Lines);
    return true;
}

} // namespace

bool RegExportFormatEntry(const TRegExportEntry& Entry, TRegFileType FileType, QStringList& Lines)
{
    QString root = Entry.RootName;
    bool deleteKey = Entry.Kind == rekDeleteKey;
    // A key line "[-..." deletes the key whatever was meant; take the mark for what it says.
    if (root.startsWith(u'-')) {
        root.remove(0, 1);
        deleteKey = true;
    }
    const bool hasValue = !deleteKey && Entry.Kind != rekKey;
    if (HasLineBreak(root) || HasLineBreak(Entry.KeyPath) || (hasValue && HasLineBreak(Entry.ValueName)))
        return false;

    QStringList block{KeyLine(root, Entry.KeyPath, deleteKey)};
    if (Entry.Kind == rekKey && !deleteKey)
        block << QString();
    else if (hasValue && !AppendValueLines(Entry, FileType, block))
        return false;
    Lines = std::move(block);
    return true;
}

bool RegExportSetValueData(TRegExportEntry& Entry, DWORD RegType, const QByteArray& Data, TRegFileType FileType,
                           QString* Error)
{
    Entry.Kind = rekValue;
    Entry.RegType = RegType;
    Entry.bHexData = false;
    Entry.DataText.clear();
    const auto notAnsi = [&](const QString& what) {
        if (Error)
            *Error = QStringLiteral("value \"%1\" holds %2 that REGEDIT4 text cannot hold").arg(Entry.ValueName, what);
        return false;
    };
    const auto notExact = [&](const QString& why) {
        if (Error)
            *Error = QStringLiteral("value \"%1\" holds string data that REGEDIT4 text cannot give back (%2 bytes, "
                                    "%3); version 5.00 text can")
                         .arg(Entry.ValueName)
                         .arg(Data.size())
                         .arg(why);
        return false;
    };
    const bool isText = RegType == REG_SZ || RegType == REG_EXPAND_SZ;
    if (isText && FileType == rftRegEdit4 && !IsCleanString(Data)) {
        // NULs inside the text, no terminating NUL, an odd size or no data at all. REGEDIT4 holds
        // string data as Windows-1252 bytes, which an import turns back into UTF-16 and ends with a
        // NUL when they lack one: the bytes of the whole data, its NULs included, give it back when it
        // ends with its NUL and has an even size. Any other such data is refused, never changed.
        QByteArray bytes;
        if (Data.size() < 2 || Data.size() % 2 != 0 || Utf16Units(Data).back() != u'\0')
            return notExact(Data.size() % 2 != 0 ? QStringLiteral("an odd size")
                                                 : QStringLiteral("no terminating NUL"));
        if (!ToCp1252(Utf16Units(Data), bytes))
            return notAnsi(QStringLiteral("characters"));
        Entry.bHexData = true;
        Entry.DataText = RegBytesToHexText(bytes);
    } else if (RegType == REG_SZ) {
        if (FileType == rftRegEdit5 && !IsCleanString(Data)) {
            // Embedded NULs, no terminating NUL or an odd size: only the bytes give it back.
            Entry.bHexData = true;
            Entry.DataText = RegBytesToHexText(Data);
        } else {
            Entry.DataText = TextUpToNul(Data);
        }
    } else if (RegType == REG_DWORD) {
        if (Data.size() == 4) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(Data.constData());
            const std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                    (std::uint32_t(p[3]) << 24);
            Entry.DataText = QString::number(std::int32_t(v));
        } else {
            Entry.bHexData = true;
            Entry.DataText = RegBytesToHexText(Data);
        }
    } else if (RegType == REG_EXPAND_SZ && FileType == rftRegEdit4) {
        QByteArray bytes;
        if (!ToCp1252(TextUpToNul(Data), bytes))
            return notAnsi(QStringLiteral("characters"));
        Entry.DataText = RegBytesToHexText(bytes);
    } else if (RegType == REG_MULTI_SZ && FileType == rftRegEdit4) {
        // The last byte of an odd size has no character to stand for it.
        if (Data.size() % 2 != 0)
            return notExact(QStringLiteral("an odd size"));
        QString bad;
        if (!MultiSzAnsiHex(Data, Entry.DataText, &bad))
            return notAnsi(QStringLiteral("characters"));
    } else {
        // Every other type, and every type but the two text forms in version 5.00: the bytes as stored,
        // under the value's own type number, so the import restores type and data exactly.
        Entry.DataText = RegBytesToHexText(Data);
    }
    return true;
}

namespace {

/// Renders one value of an open key as an entry of the flavour.
TRegReadResult ReadValueEntry(HKEY key, const QString& name, TRegFileType fileType, TRegExportEntry& e, QString* error)
{
    DWORD type = REG_NONE;
    QByteArray data;
    const LONG rc = QueryValue(key, name, type, data);
    if (rc == ERROR_FILE_NOT_FOUND) {
        e.Kind = rekDeleteValue;
        return TRegReadResult::rrValueMissing;
    }
    if (rc != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("cannot read value \"%1\" (error %2)").arg(name).arg(rc);
        return TRegReadResult::rrFailed;
    }
    return RegExportSetValueData(e, type, data, fileType, error) ? TRegReadResult::rrOk : TRegReadResult::rrFailed;
}

QString KeyText(const QString& rootName, const QString& path)
{
    return path.isEmpty() ? rootName : rootName + u'\\' + path;
}

/// Opens a key for reading: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (the key is missing) or another
/// error (it exists, or may exist, but cannot be read).
LONG OpenForReading(HKEY root, const QString& path, HKEY& key)
{
    key = 0;
    if (root == 0)
        return ERROR_INVALID_HANDLE;
    const LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        key = 0;
    return rc;
}

} // namespace

TRegReadResult RegGetValueDataText(const QString& RootName, const QString& KeyPath, const QString& ValueName,
                                   TRegFileType FileType, TRegExportEntry& Entry, QString* Error)
{
    const QString path = TrimCharW(KeyPath, u'\\');
    Entry.RootName = RootName;
    Entry.KeyPath = path;
    Entry.ValueName = ValueName;
    const HKEY root = RootKeyFromNameW(RootName);
    if (root == 0) {
        if (Error)
            *Error = QStringLiteral("unknown root key \"%1\"").arg(RootName);
        return TRegReadResult::rrFailed;
    }
    HKEY key = 0;
    const LONG rc = OpenForReading(root, path, key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        Entry.Kind = rekDeleteKey;
        return TRegReadResult::rrKeyMissing;
    }
    if (rc != ERROR_SUCCESS) {
        if (Error)
            *Error = QStringLiteral("cannot read key \"%1\" (error %2)").arg(KeyText(RootName, path)).arg(rc);
        return TRegReadResult::rrFailed;
    }
    TKeyCloser closer(key);
    return ReadValueEntry(key, ValueName, FileType, Entry, Error);
}

namespace {

/// One key of an export: its key line, the names of its subkeys and the lines of its values in the
/// order the registry lists them, with where each value's block starts among them.
struct TExportKey
{
    bool Gone = false;
    QString KeyLine;
    QStringList SubKeys;
    QStringList ValueLines;
    std::vector<qsizetype> BlockStarts;

    /// The value lines of block `b`.
    std::span<const QString> ValueBlock(std::size_t b) const
    {
        const qsizetype from = BlockStarts[b];
        const qsizetype to = b + 1 < BlockStarts.size() ? BlockStarts[b + 1] : ValueLines.size();
        return {ValueLines.constData() + from, std::size_t(to - from)};
    }
};

/// Lists the values of an open key with their types and data, one registry call for each (by index,
/// as the names are listed), and calls `take(name, type, data)` for each; `data` is the buffer reused
/// from value to value. False when the key cannot be listed; a false from `take` ends the listing.
/// A value whose data does not settle is never left out: `unread` gets its name and the walk fails.
template <typename Take> bool WalkValues(HKEY key, QByteArray& data, QString& unread, Take&& take)
{
    DWORD type = REG_NONE;
    const auto readAt = [&](DWORD index, char16_t* name, DWORD* len) {
        const DWORD room = *len;
        // The data may grow between two calls; a few rounds settle it.
        for (int round = 0; round < 8; ++round) {
            *len = room;
            data.resize(std::max<qsizetype>(data.capacity(), 64));
            auto size = DWORD(data.size());
            const LONG rc = RegEnumValueW(key, index, name, len, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            if (rc == ERROR_SUCCESS)
                data.resize(qsizetype(size));
            // A name longer than the room is the walk's to grow; data longer than the buffer is ours.
            if (rc != ERROR_MORE_DATA || *len >= room)
                return rc;
            data.resize(qsizetype(size));
        }
        unread = QString(reinterpret_cast<const QChar*>(name), qsizetype(*len));
        return LONG(ERROR_INVALID_HANDLE); // ends the walk as failed: skipping the value would lose it
    };
    return WalkNames(ValueNameChars, readAt, [&](const QString& name) { return take(name, type, data); }) ==
           TWalkEnd::NoMoreItems;
}

/// Reads one key of an export; `data` is the buffer values are read into. A key below the top one
/// that vanished meanwhile gives `Gone`; anything that exists but cannot be read fails with the reason.
bool ReadExportKey(HKEY root, const QString& rootName, const QString& path, TRegFileType fileType, bool top,
                   TExportKey& out, QByteArray& data, QString* error)
{
    HKEY key = 0;
    const LONG rc = OpenForReading(root, path, key);
    if (rc == ERROR_FILE_NOT_FOUND && !top) {
        out.Gone = true;
        return true;
    }
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (rc != ERROR_SUCCESS)
        return fail(rc == ERROR_FILE_NOT_FOUND
                        ? QStringLiteral("key \"%1\" does not exist").arg(KeyText(rootName, path))
                        : QStringLiteral("cannot read key \"%1\" (error %2)").arg(KeyText(rootName, path)).arg(rc));
    const TKeyCloser closer(key);
    if (!CollectKeyNames(key, out.SubKeys))
        return fail(QStringLiteral("cannot list key \"%1\"").arg(KeyText(rootName, path)));
    if (HasLineBreak(rootName) || HasLineBreak(path))
        return fail(
            QStringLiteral("key \"%1\" cannot be written as registry-editor text").arg(KeyText(rootName, path)));
    out.KeyLine = KeyLine(rootName, path, false);
    // REGEDIT4 text is Windows-1252: what it cannot hold is refused here, where the key or the value
    // can be named, not later as a line of the file.
    const auto ansi = [fileType](const QString& line) {
        QByteArray bytes;
        return fileType != rftRegEdit4 || ToCp1252(line, bytes);
    };
    if (!ansi(out.KeyLine))
        return fail(QStringLiteral("key \"%1\" has a name that REGEDIT4 files (Windows-1252) cannot hold")
                        .arg(KeyText(rootName, path)));
    TRegExportEntry e;
    bool valuesOk = true;
    QString unread;
    const bool listed = WalkValues(key, data, unread, [&](const QString& name, DWORD type, const QByteArray& bytes) {
        e.ValueName = name;
        out.BlockStarts.push_back(out.ValueLines.size());
        if (!RegExportSetValueData(e, type, bytes, fileType, error))
            valuesOk = false;
        else if (HasLineBreak(name) || !AppendValueLines(e, fileType, out.ValueLines))
            valuesOk = fail(QStringLiteral("value \"%1\" of key \"%2\" cannot be written as registry-editor text")
                                .arg(name, KeyText(rootName, path)));
        else if (!std::all_of(out.ValueLines.cbegin() + out.BlockStarts.back(), out.ValueLines.cend(), ansi))
            valuesOk = fail(QStringLiteral("value \"%1\" of key \"%2\" holds characters that REGEDIT4 files "
                                           "(Windows-1252) cannot hold")
                                .arg(name, KeyText(rootName, path)));
        return valuesOk;
    });
    if (!valuesOk)
        return false;
    if (!unread.isNull())
        return fail(QStringLiteral("cannot read value \"%1\" (error %2)").arg(unread).arg(ERROR_MORE_DATA));
    if (!listed)
        return fail(QStringLiteral("cannot list key \"%1\"").arg(KeyText(rootName, path)));
    return true;
}

const QString EmptyLine;

/// The keys of a tree in the order their blocks were made: each key after its subkeys, its values'
/// blocks in the order the registry lists them, then its own. The text shows the newest block first.
struct TGatheredTree
{
    std::vector<TExportKey> Keys;

    template <typename Fn> void NewestFirst(Fn&& fn) const
    {
        for (auto k = Keys.rbegin(); k != Keys.rend(); ++k) {
            fn(k->KeyLine, std::span(&EmptyLine, 1));
            for (std::size_t b = k->BlockStarts.size(); b-- > 0;)
                fn(k->KeyLine, k->ValueBlock(b));
        }
    }
    template <typename Fn> void OldestFirst(Fn&& fn) const
    {
        for (const TExportKey& k : Keys) {
            for (std::size_t b = 0; b < k.BlockStarts.size(); ++b)
                fn(k.KeyLine, k.ValueBlock(b));
            fn(k.KeyLine, std::span(&EmptyLine, 1));
        }
    }
};

/// Reads a key tree, each key after its subkeys. A subkey that vanishes during the walk is skipped;
/// anything that exists but cannot be read fails the whole export.
bool GatherKeyTree(HKEY root, const QString& rootName, const QString& path, TRegFileType fileType, bool top,
                   QByteArray& data, TGatheredTree& tree, QString* error)
{
    TExportKey k;
    if (!ReadExportKey(root, rootName, path, fileType, top, k, data, error))
        return false;
    if (k.Gone)
        return true;
    for (const QString& sub : k.SubKeys) {
        if (!GatherKeyTree(root, rootName, path.isEmpty() ? sub : path + u'\\' + sub, fileType, false, data, tree,
                           error))
            return false;
    }
    k.SubKeys.clear();
    tree.Keys.push_back(std::move(k));
    return true;
}

/// Puts blocks into a list: the newest right after the header and its empty line, blocks separated
/// by one empty line. A fresh text (`Clear` or an empty list) has no empty line at its end and takes
/// the blocks newest first; blocks added in front of older ones are followed by one empty line and
/// come oldest first.
class TBlockMerge
{
public:
    TBlockMerge(TWStrList* lines, bool clear, TRegFileType fileType)
        : m_lines(lines), m_type(fileType), m_fresh(clear || lines->GetCount() == 0)
    {
    }

    bool Fresh() const { return m_fresh; }

    void Block(const QString& keyLine, std::span<const QString> rest)
    {
        if (m_fresh) {
            if (m_blocks++ == 0) {
                m_lines->Clear();
                m_lines->Add(RegFileHeader(m_type));
                m_lines->Add(QString());
            } else {
                m_lines->Add(QString());
            }
            m_lines->Add(keyLine);
            for (const QString& l : rest)
                m_lines->Add(l);
            return;
        }
        if (m_blocks++ == 0) {
            // A list shorter than a header and its empty line still keeps what it holds.
            while (m_lines->GetCount() < 2)
                m_lines->Add(QString());
        }
        // Inserted back to front at one place near the head, so no insertion walks the list.
        m_lines->Insert(2, QString());
        for (auto l = rest.rbegin(); l != rest.rend(); ++l)
            m_lines->Insert(2, *l);
        m_lines->Insert(2, keyLine);
    }

private:
    TWStrList* m_lines;
    TRegFileType m_type;
    bool m_fresh;
    int m_blocks = 0;
};

} // namespace

bool RegExportAddEntry(TWStrList* Lines, const TRegExportEntry& Entry, bool Clear, TRegFileType FileType)
{
    if (Lines == nullptr)
        return false;
    QStringList block;
    if (!RegExportFormatEntry(Entry, FileType, block))
        return false;
    TBlockMerge(Lines, Clear, FileType).Block(block.first(), std::span(block.constData() + 1, block.size() - 1));
    return true;
}

bool RegExportAddEntry(TWStrList* Lines, const QString& RootName, const QString& KeyPath, const QString& ValueName,
                       const QString& DataText, TRegDataType DataType, bool Clear, TRegFileType FileType,
                       bool DeleteValue)
{
    TRegExportEntry e;
    e.RootName = RootName;
    e.KeyPath = KeyPath;
    e.ValueName = ValueName;
    if (RootName.startsWith(u'-')) {
        e.Kind = rekDeleteKey;
        e.RootName = RootName.mid(1);
    } else if (DeleteValue) {
        e.Kind = rekDeleteValue;
    } else if (DataType == TRegDataType::rdUnknown && ValueName.isEmpty() && DataText.isEmpty()) {
        e.Kind = rekKey;
    } else {
        e.Kind = rekValue;
        e.RegType = DataTypeToRegType(DataType);
        e.DataText = DataText;
    }
    return RegExportAddEntry(Lines, e, Clear, FileType);
}

bool RegExportValue(TWStrList* Lines, const QString& RootName, const QString& KeyPath, const QString& ValueName,
                    bool Clear, TRegFileType FileType, QString* Error)
{
    if (Lines == nullptr)
        return false;
    TRegExportEntry e;
    // A missing value or key gives its deletion; a key or value that exists but cannot be read gives
    // nothing: written as a deletion it would delete what the text is meant to restore.
    if (RegGetValueDataText(RootName, KeyPath, ValueName, FileType, e, Error) == TRegReadResult::rrFailed)
        return false;
    if (!RegExportAddEntry(Lines, e, Clear, FileType)) {
        if (Error)
            *Error = QStringLiteral("value \"%1\" of key \"%2\" cannot be written as registry-editor text")
                         .arg(ValueName, KeyText(RootName, TrimCharW(KeyPath, u'\\')));
        return false;
    }
    return true;
}

bool RegExportKey(TWStrList* Lines, const QString& RootName, const QString& KeyPath, bool Clear, TRegFileType FileType,
                  QString* Error)
{
    if (Lines == nullptr)
        return false;
    const HKEY root = RootKeyFromNameW(RootName);
    if (root == 0) {
        if (Error)
            *Error = QStringLiteral("unknown root key \"%1\"").arg(RootName);
        return false;
    }
    TGatheredTree tree;
    QByteArray data;
    if (!GatherKeyTree(root, RootName, TrimCharW(KeyPath, u'\\'), FileType, true, data, tree, Error))
        return false;
    TBlockMerge merge(Lines, Clear, FileType);
    const auto put = [&](const QString& keyLine, std::span<const QString> rest) { merge.Block(keyLine, rest); };
    if (merge.Fresh())
        tree.NewestFirst(put);
    else
        tree.OldestFirst(put);
    return true;
}

namespace {

/// A registry-editor file written as its text is made: handed on in pieces to the whole-file writer,
/// which puts it in place of the target once it is complete, so the text never has to be held whole.
/// The digest of what was written is kept for the read-back.
class TRegFileStream
{
public:
    TRegFileStream(const QString& fileName, TRegFileType fileType) : m_target(fileName), m_type(fileType) {}
    TRegFileStream(const TRegFileStream&) = delete;
    TRegFileStream& operator=(const TRegFileStream&) = delete;

    /// Writes the file: the header, then what `body` streams through `Block`, then the read-back.
    bool Write(const std::function<bool(QString* error)>& body, QString* error)
    {
        const QString full = GetFullPathNameW(m_target);
        if (full.isEmpty() || full.endsWith(u'\\'))
            return Fail(error, QStringLiteral("cannot write \"%1\"").arg(m_target));
        m_target = full;
        if (error)
            error->clear();
        bool streamed = false;
        const bool written = WriteWholeFileW(
            m_target,
            [&](const TWholeFilePut& put) {
                m_put = &put;
                if (m_type == rftRegEdit5)
                    m_buffer = QByteArray("\xFF\xFE", 2);
                streamed = Block(RegFileHeader(m_type), {}, error) && Flush(error) && body(error) && Flush(error);
                m_put = nullptr;
                return streamed;
            },
            false);
        if (!written) {
            // A failure of the text itself said so already.
            if (streamed || (error && error->isEmpty()))
                Fail(error, QStringLiteral("cannot write \"%1\"").arg(m_target));
            return false;
        }
        // Read back: a file that is not there as written (a full disk, a folder another process
        // replaced) is no way back for the changes that follow it.
        if (!ReadsBack())
            return Fail(error, QStringLiteral("\"%1\" does not read back as it was written").arg(m_target));
        return true;
    }

    /// One block: its lines, each followed by CR LF, after an empty line unless it is the first
    /// after the header's.
    bool Block(const QString& keyLine, std::span<const QString> rest, QString* error)
    {
        if (m_blocks++ > 0)
            Put(QStringView());
        bool ok = Put(keyLine);
        for (const QString& l : rest)
            ok = ok && Put(l);
        if (!ok)
            return Fail(error,
                        QStringLiteral("the text holds characters that REGEDIT4 files (Windows-1252) cannot hold"));
        return m_buffer.size() < FlushBytes || Flush(error);
    }

private:
    static constexpr qsizetype FlushBytes = qsizetype(1) << 20;

    static bool Fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    /// Appends a line and CR LF in the file's encoding; false for a character REGEDIT4 cannot hold.
    bool Put(QStringView line)
    {
        const qsizetype at = m_buffer.size();
        if (m_type == rftRegEdit5) {
            m_buffer.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
            m_buffer.append("\r\0\n\0", 4);
            return true;
        }
        m_buffer.resize(at + line.size() + 2);
        char* out = m_buffer.data() + at;
        for (const QChar c : line) {
            const int b = Cp1252Byte(c.unicode());
            if (b < 0)
                return false;
            *out++ = char(b);
        }
        *out++ = '\r';
        *out = '\n';
        return true;
    }

    bool Flush(QString* error)
    {
        if (m_buffer.isEmpty())
            return true;
        if (!m_put || !(*m_put)(m_buffer.constData(), m_buffer.size()))
            return Fail(error, QStringLiteral("cannot write \"%1\"").arg(m_target));
        m_digest.addData(m_buffer);
        m_size += m_buffer.size();
        m_buffer.resize(0); // the room stays for the next blocks
        return true;
    }

    bool ReadsBack() const
    {
        const HANDLE h = CreateFileW(m_target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        QByteArray chunk(FlushBytes, Qt::Uninitialized);
        std::int64_t size = 0;
        bool ok = true;
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(h, chunk.data(), DWORD(chunk.size()), &read)) {
                ok = false;
                break;
            }
            if (read == 0)
                break;
            digest.addData(QByteArrayView(chunk.constData(), qsizetype(read)));
            size += read;
        }
        CloseHandle(h);
        return ok && size == m_size && digest.result() == m_digest.result();
    }

    QString m_target;
    TRegFileType m_type;
    const TWholeFilePut* m_put = nullptr;
    QByteArray m_buffer;
    int m_blocks = 0;
    std::int64_t m_size = 0;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
};

/// Writes the blocks of a key tree in the order `RegExportKey` puts them: the key, its values from the
/// last to the first, then its subkeys from the last to the first, each the same way. One key is read
/// and written at a time; the same failures as `GatherKeyTree`.
bool StreamKeyTree(HKEY root, const QString& rootName, const QString& path, TRegFileType fileType, bool top,
                   QByteArray& data, TRegFileStream& out, QString* error)
{
    TExportKey k;
    if (!ReadExportKey(root, rootName, path, fileType, top, k, data, error))
        return false;
    if (k.Gone)
        return true;
    if (!out.Block(k.KeyLine, std::span(&EmptyLine, 1), error))
        return false;
    for (std::size_t b = k.BlockStarts.size(); b-- > 0;)
        if (!out.Block(k.KeyLine, k.ValueBlock(b), error))
            return false;
    for (qsizetype i = k.SubKeys.size() - 1; i >= 0; --i) {
        if (!StreamKeyTree(root, rootName, path.isEmpty() ? k.SubKeys[i] : path + u'\\' + k.SubKeys[i], fileType, false,
                           data, out, error))
            return false;
    }
    return true;
}

} // namespace

bool RegExportKeyToFile(const QString& RootName, const QString& KeyPath, const QString& FileName, TRegFileType FileType,
                        QString* Error)
{
    const HKEY root = RootKeyFromNameW(RootName);
    if (root == 0) {
        if (Error)
            *Error = QStringLiteral("unknown root key \"%1\"").arg(RootName);
        return false;
    }
    if (FileName.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("cannot write \"%1\"").arg(FileName);
        return false;
    }
    TRegFileStream out(FileName, FileType);
    QByteArray data;
    return out.Write(
        [&](QString* error) {
            return StreamKeyTree(root, RootName, TrimCharW(KeyPath, u'\\'), FileType, true, data, out, error);
        },
        Error);
}

bool RegExportTextBytes(const QStringList& Lines, TRegFileType FileType, QByteArray& Bytes)
{
    QString text;
    qsizetype total = 0;
    for (const QString& l : Lines)
        total += l.size() + 2;
    text.reserve(total);
    for (const QString& l : Lines) {
        text += l;
        text += QStringLiteral("\r\n");
    }
    if (FileType == rftRegEdit5) {
        Bytes = QByteArray("\xFF\xFE", 2) + Utf16Bytes(text);
        return true;
    }
    return ToCp1252(text, Bytes);
}

bool RegExportWriteFile(const TWStrList& Lines, const QString& FileName, TRegFileType FileType, QString* Error,
                        bool MayReplace, bool* Exists)
{
    if (Exists)
        *Exists = false;
    QStringList lines;
    for (const QString& l : Lines)
        lines << l;
    QByteArray bytes;
    if (!RegExportTextBytes(lines, FileType, bytes)) {
        if (Error)
            *Error = QStringLiteral("the text holds characters that REGEDIT4 files (Windows-1252) cannot hold");
        return false;
    }
    // Written beside the old file and renamed over it: a failed write leaves the old file whole. A file
    // that must be new is renamed into place only while the name is free, in one step.
    const bool written =
        !FileName.isEmpty() && (MayReplace ? SaveBufferToFileW(bytes.constData(), bytes.size(), FileName)
                                           : WriteBufferToFileW(CREATE_NEW, bytes.constData(), bytes.size(), FileName));
    if (!written) {
        const bool exists = !MayReplace && !FileName.isEmpty() && FileExistsW(FileName);
        if (Exists)
            *Exists = exists;
        if (Error)
            *Error = exists ? QStringLiteral("\"%1\" exists already and is not replaced").arg(FileName)
                            : QStringLiteral("cannot write \"%1\"").arg(FileName);
        return false;
    }
    // Read back: a file that is not there as written (a full disk, a folder another process
    // replaced) is no way back for the changes that follow it.
    QByteArray back;
    if (!LoadAnsiFileW(FileName, back) || back != bytes) {
        if (Error)
            *Error = QStringLiteral("\"%1\" does not read back as it was written").arg(FileName);
        return false;
    }
    return true;
}

} // namespace cvn
