#include "platform/uRegTreeLib.h"

#include "platform/uCodePage.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace cvn {

using enum TRegTreeItemKind;

namespace {

struct TRootName
{
    HKEY handle;
    const char16_t* full;
    const char16_t* shortName;
};

constexpr std::array<TRootName, 6> RootNames = {{
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER", u"HKCU"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {HKEY_USERS, u"HKEY_USERS", u"HKU"},
    {HKEY_CURRENT_CONFIG, u"HKEY_CURRENT_CONFIG", u"HKCC"},
    {HKEY_DYN_DATA, u"HKEY_DYN_DATA", u"HKDD"},
}};

/// Deepest key path the registry accepts.
constexpr int MaxKeyDepth = 512;

QString FoldName(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

QString RegTreeRootName(HKEY root)
{
    for (const TRootName& r : RootNames)
        if (r.handle == root)
            return QString::fromUtf16(r.full);
    return {};
}

HKEY RegTreeRootFromName(const QString& name)
{
    for (const TRootName& r : RootNames)
        if (name.compare(QString::fromUtf16(r.full), Qt::CaseInsensitive) == 0 ||
            name.compare(QString::fromUtf16(r.shortName), Qt::CaseInsensitive) == 0)
            return r.handle;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TRegTreeKey

TRegTreeKey::TRegTreeKey(QString name, TRegTreeKey* parent) : m_name(std::move(name)), m_parent(parent) {}

const TRegTreeKey* TRegTreeKey::RootNode() const
{
    const TRegTreeKey* k = this;
    while (k->m_parent)
        k = k->m_parent;
    return k;
}

HKEY TRegTreeKey::RootHandle() const
{
    return RegTreeRootFromName(RootNode()->m_name);
}

QString TRegTreeKey::Path() const
{
    QStringList parts;
    for (const TRegTreeKey* k = this; k->m_parent; k = k->m_parent)
        parts.prepend(k->m_name);
    return parts.join(u'\\');
}

QString TRegTreeKey::FullPath() const
{
    const QString path = Path();
    return path.isEmpty() ? RootNode()->m_name : RootNode()->m_name + u'\\' + path;
}

TRegTreeKey* TRegTreeKey::SubKey(int index) const
{
    if (index < 0 || index >= int(m_subKeys.size()))
        return nullptr;
    return m_subKeys[std::size_t(index)].get();
}

TRegTreeKey* TRegTreeKey::FindSubKey(const QString& name) const
{
    return m_byName.value(FoldName(name), nullptr);
}

TRegTreeKey* TRegTreeKey::SubKeyCreate(const QString& name)
{
    if (TRegTreeKey* k = FindSubKey(name))
        return k;
    m_subKeys.push_back(std::make_unique<TRegTreeKey>(name, this));
    TRegTreeKey* k = m_subKeys.back().get();
    m_byName.insert(FoldName(name), k);
    return k;
}

bool TRegTreeKey::IsDeleted() const
{
    for (const TRegTreeItem& it : m_items)
        if (it.Kind == rtiDeleteKey)
            return true;
    return false;
}

void TRegTreeKey::SetChecked(bool checked, bool recursive)
{
    for (TRegTreeItem& it : m_items)
        it.Checked = checked;
    if (recursive)
        for (auto& k : m_subKeys)
            k->SetChecked(checked, true);
}

bool TRegTreeKey::IsChecked(bool recursive) const
{
    for (const TRegTreeItem& it : m_items)
        if (!it.Checked)
            return false;
    if (recursive)
        for (const auto& k : m_subKeys)
            if (!k->IsChecked(true))
                return false;
    return true;
}

int TRegTreeKey::TotalItemCount() const
{
    int n = int(m_items.size());
    for (const auto& k : m_subKeys)
        n += k->TotalItemCount();
    return n;
}

// ---------------------------------------------------------------------------------------------
// Decoding and parsing

namespace {

bool DecodeUtf8(QByteArrayView bytes, QString& text)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = dec(bytes);
    return !dec.hasError();
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = std::uint8_t(bytes[bigEndian ? i + 1 : i]);
        const auto hi = std::uint8_t(bytes[bigEndian ? i : i + 1]);
        text += QChar(char16_t(lo | (hi << 8)));
    }
    return text;
}

/// The text of a file by its mark or, without one, by its content.
QString DecodeText(const QByteArray& bytes, TRegTreeEncoding& encoding)
{
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = TRegTreeEncoding::rteUtf16Le;
        return DecodeUtf16(bytes.mid(2), false);
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = TRegTreeEncoding::rteUtf16Be;
        return DecodeUtf16(bytes.mid(2), true);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = TRegTreeEncoding::rteUtf8;
        QString text;
        if (!DecodeUtf8(bytes.mid(3), text))
            text.clear();
        return text;
    }
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') {
        encoding = TRegTreeEncoding::rteUtf16Le;
        return DecodeUtf16(bytes, false);
    }
    QString text;
    if (!bytes.startsWith("REGEDIT4") && DecodeUtf8(bytes, text)) {
        encoding = TRegTreeEncoding::rteUtf8;
        return text;
    }
    encoding = TRegTreeEncoding::rteAnsi;
    return Cp1252ToWide(bytes);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

/// 1 to `maxDigits` hexadecimal digits as a number; false for anything else.
bool ParseHexNumber(QStringView s, int maxDigits, std::uint32_t& value)
{
    if (s.isEmpty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (QChar c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        value = (value << 4) | std::uint32_t(d);
    }
    return true;
}

class TRegFileParser
{
public:
    TRegFileParser(TRegKeyTree& tree, QStringList lines) : m_tree(tree), m_lines(std::move(lines)) {}

    bool Run(TRegTreeFormat& format);
    const QString& Error() const { return m_error; }

private:
    bool Fail(int line, const QString& message)
    {
        m_error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return false;
    }
    bool ParseKeyLine(const QString& line, int lineNo);
    bool ParseValueLine(const QString& line, int& index);
    /// A quoted text starting at `pos` (on the opening quote); `pos` ends after the closing quote.
    bool ParseQuoted(const QString& line, qsizetype& pos, QString& out, int lineNo, const QString& what);
    bool ParseHexBytes(const QString& text, int lineNo, QByteArray& out);

    TRegKeyTree& m_tree;
    QStringList m_lines;
    TRegTreeFormat m_format = TRegTreeFormat::rtfRegEdit5;
    TRegTreeKey* m_key = nullptr;
    bool m_keyDeleted = false;
    QString m_error;
};

bool TRegFileParser::Run(TRegTreeFormat& format)
{
    int index = 0;
    // The header is the first line that is not blank.
    while (index < m_lines.size() && TrimBlanks(m_lines[index]).isEmpty())
        ++index;
    if (index >= m_lines.size())
        return Fail(1, QStringLiteral("the file holds no registry-editor header"));
    const QString header = TrimBlanks(m_lines[index]);
    if (header == QLatin1String("REGEDIT4"))
        m_format = TRegTreeFormat::rtfRegEdit4;
    else if (header == QLatin1String("Windows Registry Editor Version 5.00"))
        m_format = TRegTreeFormat::rtfRegEdit5;
    else
        return Fail(index + 1, QStringLiteral("no registry-editor header (\"REGEDIT4\" or \"Windows Registry Editor "
                                              "Version 5.00\") but \"%1\"")
                                   .arg(header.left(60)));
    for (++index; index < m_lines.size(); ++index) {
        const QString line = TrimBlanks(m_lines[index]);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (!ParseKeyLine(line, index + 1))
                return false;
            continue;
        }
        if (!ParseValueLine(line, index))
            return false;
    }
    format = m_format;
    return true;
}

bool TRegFileParser::ParseKeyLine(const QString& line, int lineNo)
{
    if (!line.endsWith(u']'))
        return Fail(lineNo, QStringLiteral("key line without closing \"]\""));
    QString inner = line.mid(1, line.size() - 2);
    const bool deletion = inner.startsWith(u'-');
    if (deletion)
        inner.remove(0, 1);
    while (inner.endsWith(u'\\'))
        inner.chop(1);
    const qsizetype bs = inner.indexOf(u'\\');
    const QString rootName = bs < 0 ? inner : inner.left(bs);
    TRegTreeKey* key = m_tree.RootCreate(rootName);
    if (!key)
        return Fail(lineNo, QStringLiteral("unknown root key \"%1\"").arg(rootName));
    const QStringList parts = bs < 0 ? QStringList() : inner.mid(bs + 1).split(u'\\');
    if (deletion && parts.isEmpty())
        return Fail(lineNo, QStringLiteral("refusing to delete the whole root key \"%1\"").arg(rootName));
    if (parts.size() > MaxKeyDepth)
        return Fail(lineNo, QStringLiteral("key path deeper than %1 keys").arg(MaxKeyDepth));
    for (const QString& part : parts) {
        if (part.isEmpty())
            return Fail(lineNo, QStringLiteral("empty key name in \"%1\"").arg(inner));
        key = key->SubKeyCreate(part);
    }
    TRegTreeItem item;
    item.Kind = deletion ? rtiDeleteKey : rtiKey;
    item.Sequence = m_tree.NextSequence();
    item.Line = lineNo;
    key->AddItem(std::move(item));
    m_key = key;
    m_keyDeleted = deletion;
    return true;
}

bool TRegFileParser::ParseQuoted(const QString& line, qsizetype& pos, QString& out, int lineNo, const QString& what)
{
    out.clear();
    ++pos; // the opening quote
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"')
            return true;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (pos >= line.size())
            break;
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'"':
            out += u'"';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'0':
            out += QChar(u'\0');
            break;
        default:
            return Fail(lineNo, QStringLiteral("unknown escape \"\\%1\" in %2").arg(e).arg(what));
        }
    }
    return Fail(lineNo, QStringLiteral("%1 without closing quote").arg(what));
}

bool TRegFileParser::ParseHexBytes(const QString& text, int lineNo, QByteArray& out)
{
    out.clear();
    const QString t = TrimBlanks(text);
    if (t.isEmpty())
        return true;
    // The bytes are read in place, one comma-separated token after the other (no list of tokens:
    // a value of millions of bytes costs no allocation per byte).
    out.reserve(t.size() / 3 + 1);
    const QStringView all(t);
    qsizetype from = 0;
    for (;;) {
        qsizetype comma = all.indexOf(u',', from);
        const bool last = comma < 0;
        if (last)
            comma = all.size();
        QStringView tok = all.mid(from, comma - from);
        while (!tok.isEmpty() && IsBlank(tok.front()))
            tok = tok.mid(1);
        while (!tok.isEmpty() && IsBlank(tok.back()))
            tok.chop(1);
        if (tok.isEmpty() && last && from > 0)
            break; // a comma at the very end
        std::uint32_t v = 0;
        if (!ParseHexNumber(tok, 2, v))
            return Fail(lineNo, QStringLiteral("bad byte \"%1\" in hexadecimal data").arg(tok.left(20)));
        out.append(char(v));
        if (last)
            break;
        from = comma + 1;
    }
    return true;
}

bool TRegFileParser::ParseValueLine(const QString& line, int& index)
{
    const int lineNo = index + 1;
    if (!m_key)
        return Fail(lineNo, QStringLiteral("value line before the first key line"));
    if (m_keyDeleted)
        return Fail(lineNo, QStringLiteral("value line in the block of a deleted key"));
    qsizetype pos = 0;
    QString name;
    if (line[0] == u'@') {
        pos = 1;
    } else if (line[0] == u'"') {
        if (!ParseQuoted(line, pos, name, lineNo, QStringLiteral("value name")))
            return false;
    } else {
        return Fail(lineNo, QStringLiteral("unrecognised line \"%1\"").arg(line.left(60)));
    }
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return Fail(lineNo, QStringLiteral("\"=\" expected after the value name"));
    ++pos;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    const QString data = line.mid(pos);

    TRegTreeItem item;
    item.ValueName = name;
    item.Line = lineNo;
    item.Kind = rtiValue;
    if (data == QLatin1String("-")) {
        item.Kind = rtiDeleteValue;
    } else if (data.startsWith(u'"')) {
        qsizetype p = 0;
        QString text;
        if (!ParseQuoted(data, p, text, lineNo, QStringLiteral("string data")))
            return false;
        if (!TrimBlanks(data.mid(p)).isEmpty())
            return Fail(lineNo, QStringLiteral("text after the closing quote of string data"));
        item.Type = REG_SZ;
        text += QChar(u'\0');
        item.Data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        std::uint32_t v = 0;
        if (!ParseHexNumber(TrimBlanks(data.mid(6)), 8, v))
            return Fail(lineNo, QStringLiteral("bad dword data \"%1\"").arg(data.left(40)));
        item.Type = REG_DWORD;
        item.Data = QByteArray(4, '\0');
        for (int i = 0; i < 4; ++i)
            item.Data[i] = char((v >> (8 * i)) & 0xFF);
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        qsizetype p = 3;
        DWORD type = REG_BINARY;
        if (p < data.size() && data[p] == u'(') {
            const qsizetype close = data.indexOf(u')', p);
            std::uint32_t t = 0;
            if (close < 0 || !ParseHexNumber(data.mid(p + 1, close - p - 1), 8, t))
                return Fail(lineNo, QStringLiteral("bad type in \"%1\"").arg(data.left(20)));
            type = t;
            p = close + 1;
        }
        if (p >= data.size() || data[p] != u':')
            return Fail(lineNo, QStringLiteral("\":\" expected in \"%1\"").arg(data.left(20)));
        // Continuation: a line of bytes ending with a backslash goes on in the next line. The
        // pieces are appended one by one (a value of many lines costs its length, not its square).
        int byteLine = lineNo;
        QString hex;
        QString piece = TrimBlanks(data.mid(p + 1));
        while (piece.endsWith(u'\\')) {
            piece.chop(1);
            hex += piece;
            if (index + 1 >= m_lines.size())
                return Fail(byteLine, QStringLiteral("hexadecimal data continued past the end of the file"));
            ++index;
            byteLine = index + 1;
            piece = TrimBlanks(m_lines[index]);
        }
        hex += piece;
        QByteArray bytes;
        if (!ParseHexBytes(hex, byteLine, bytes))
            return false;
        if (m_format == TRegTreeFormat::rtfRegEdit4 &&
            (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // REGEDIT4 keeps the strings of these types in the ANSI code page.
            QString text = Cp1252ToWide(bytes);
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && (text.isEmpty() || text.back() != QChar(u'\0')))
                text += QChar(u'\0');
            bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        }
        item.Type = type;
        item.Data = bytes;
    } else {
        return Fail(lineNo, QStringLiteral("unrecognised value data \"%1\"").arg(data.left(40)));
    }
    item.Sequence = m_tree.NextSequence();
    m_key->AddItem(std::move(item));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRegKeyTree

TRegKeyTree::TRegKeyTree() = default;
TRegKeyTree::~TRegKeyTree() = default;

void TRegKeyTree::Clear()
{
    m_roots.clear();
    m_nextSequence = 0;
    m_format = TRegTreeFormat::rtfRegEdit5;
    m_encoding = TRegTreeEncoding::rteUtf16Le;
}

TRegTreeKey* TRegKeyTree::RootCreate(const QString& rootName)
{
    const HKEY h = RegTreeRootFromName(rootName);
    if (h == 0)
        return nullptr;
    const QString full = RegTreeRootName(h);
    for (auto& r : m_roots)
        if (r->Name() == full)
            return r.get();
    m_roots.push_back(std::make_unique<TRegTreeKey>(full, nullptr));
    return m_roots.back().get();
}

TRegTreeKey* TRegKeyTree::Root(int index) const
{
    if (index < 0 || index >= int(m_roots.size()))
        return nullptr;
    return m_roots[std::size_t(index)].get();
}

TRegTreeKey* TRegKeyTree::FindKey(const QString& fullPath) const
{
    QString path = fullPath;
    while (path.endsWith(u'\\'))
        path.chop(1);
    const qsizetype bs = path.indexOf(u'\\');
    const HKEY h = RegTreeRootFromName(bs < 0 ? path : path.left(bs));
    if (h == 0)
        return nullptr;
    const QString full = RegTreeRootName(h);
    TRegTreeKey* key = nullptr;
    for (const auto& r : m_roots)
        if (r->Name() == full)
            key = r.get();
    if (!key || bs < 0)
        return key;
    for (const QString& part : path.mid(bs + 1).split(u'\\')) {
        key = key->FindSubKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

int TRegKeyTree::ItemCount() const
{
    int n = 0;
    for (const auto& r : m_roots)
        n += r->TotalItemCount();
    return n;
}

void TRegKeyTree::SetAllChecked(bool checked)
{
    for (auto& r : m_roots)
        r->SetChecked(checked, true);
}

bool TRegKeyTree::Parse(const QByteArray& bytes, QString* Error)
{
    TRegTreeEncoding encoding = TRegTreeEncoding::rteAnsi;
    const QString text = DecodeText(bytes, encoding);
    if (!ParseText(text, Error))
        return false;
    m_encoding = encoding;
    return true;
}

bool TRegKeyTree::ParseText(const QString& textIn, QString* Error)
{
    Clear();
    QString text = textIn;
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    TRegFileParser parser(*this, SplitLines(text));
    TRegTreeFormat format = TRegTreeFormat::rtfRegEdit5;
    if (!parser.Run(format)) {
        Clear();
        if (Error)
            *Error = parser.Error();
        return false;
    }
    m_format = format;
    m_encoding = TRegTreeEncoding::rteUtf16Le;
    return true;
}

bool TRegKeyTree::LoadFromFile(const QString& hostPath, QString* Error)
{
    QByteArray bytes;
    QString why;
    if (!ReadHostFile(hostPath, kMaxRegFileBytes, &bytes, &why)) {
        Clear();
        if (Error)
            *Error = QStringLiteral("%1: %2").arg(hostPath, why);
        return false;
    }
    if (!Parse(bytes, &why)) {
        if (Error)
            *Error = hostPath + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading from the registry

namespace {

struct TReadKey
{
    QString path;
    std::vector<TRegTreeItem> items;
};

LONG ReadAllNames(HKEY key, bool subKeys, QStringList& names)
{
    names.clear();
    std::u16string buf(260, u'\0');
    for (DWORD index = 0;; ++index) {
        DWORD len = DWORD(buf.size());
        LONG rc = subKeys ? RegEnumKeyExW(key, index, buf.data(), &len, nullptr)
                          : RegEnumValueW(key, index, buf.data(), &len, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            buf.assign(std::size_t(len) + 1 > buf.size() * 2 ? std::size_t(len) + 1 : buf.size() * 2, u'\0');
            len = DWORD(buf.size());
            rc = subKeys ? RegEnumKeyExW(key, index, buf.data(), &len, nullptr)
                         : RegEnumValueW(key, index, buf.data(), &len, nullptr, nullptr, nullptr);
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        names << QString::fromUtf16(buf.data(), qsizetype(len));
    }
}

LONG QueryWhole(HKEY key, const QString& name, DWORD& type, QByteArray& data)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG rc = RegQueryValueExW(key, name, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.resize(qsizetype(size));
        rc = RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc == ERROR_SUCCESS)
            data.resize(qsizetype(size));
        return rc;
    }
    return ERROR_MORE_DATA;
}

bool ReadKeyTree(HKEY root, const QString& path, int depth, std::vector<TReadKey>& out, QString& error)
{
    const QString shown = path.isEmpty() ? RegTreeRootName(root) : RegTreeRootName(root) + u'\\' + path;
    if (depth > MaxKeyDepth) {
        error = QStringLiteral("%1: deeper than %2 keys").arg(shown).arg(MaxKeyDepth);
        return false;
    }
    HKEY key = 0;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        error = QStringLiteral("%1: cannot be opened (error %2)").arg(shown).arg(rc);
        return false;
    }
    TReadKey rk;
    rk.path = path;
    QStringList valueNames;
    QStringList subKeys;
    rc = ReadAllNames(key, false, valueNames);
    if (rc == ERROR_SUCCESS)
        rc = ReadAllNames(key, true, subKeys);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        error = QStringLiteral("%1: cannot be listed (error %2)").arg(shown).arg(rc);
        return false;
    }
    TRegTreeItem keyItem;
    keyItem.Kind = rtiKey;
    rk.items.push_back(keyItem);
    for (const QString& name : valueNames) {
        TRegTreeItem it;
        it.Kind = rtiValue;
        it.ValueName = name;
        rc = QueryWhole(key, name, it.Type, it.Data);
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            error = QStringLiteral("%1 | %2: cannot be read (error %3)").arg(shown, name).arg(rc);
            return false;
        }
        rk.items.push_back(std::move(it));
    }
    RegCloseKey(key);
    out.push_back(std::move(rk));
    for (const QString& sub : subKeys) {
        const QString subPath = path.isEmpty() ? sub : path + u'\\' + sub;
        if (!ReadKeyTree(root, subPath, depth + 1, out, error))
            return false;
    }
    return true;
}

} // namespace

bool TRegKeyTree::AddFromRegistry(HKEY root, const QString& path, QString* Error)
{
    QString p = path;
    while (p.startsWith(u'\\'))
        p.remove(0, 1);
    while (p.endsWith(u'\\'))
        p.chop(1);
    const QString rootName = RegTreeRootName(root);
    if (rootName.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("unknown root key");
        return false;
    }
    std::vector<TReadKey> keys;
    QString why;
    if (!ReadKeyTree(root, p, 0, keys, why)) {
        if (Error)
            *Error = why;
        return false;
    }
    TRegTreeKey* rootNode = RootCreate(rootName);
    for (TReadKey& rk : keys) {
        TRegTreeKey* node = rootNode;
        if (!rk.path.isEmpty())
            for (const QString& part : rk.path.split(u'\\'))
                node = node->SubKeyCreate(part);
        for (TRegTreeItem& it : rk.items) {
            it.Sequence = NextSequence();
            node->AddItem(std::move(it));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing back

namespace {

QString ItemText(const TRegTreeKey& key, const TRegTreeItem& item)
{
    if (item.IsValueItem())
        return key.FullPath() + QStringLiteral(" | ") +
               (item.ValueName.isEmpty() ? QStringLiteral("@") : item.ValueName);
    return key.FullPath();
}

LONG CreateKey(HKEY root, const QString& path)
{
    HKEY h = 0;
    LONG rc = RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &h, nullptr);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(h);
        return rc;
    }
    // A key that exists but may not be changed is still there as the line asks.
    HKEY r = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &r) == ERROR_SUCCESS) {
        RegCloseKey(r);
        return ERROR_SUCCESS;
    }
    return rc;
}

LONG WriteValue(HKEY root, const QString& path, const TRegTreeItem& item)
{
    HKEY h = 0;
    LONG rc = RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &h, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExW(h, item.ValueName, item.Type, reinterpret_cast<const BYTE*>(item.Data.constData()),
                        DWORD(item.Data.size()));
    if (rc == ERROR_SUCCESS) {
        DWORD type = 0;
        QByteArray back;
        rc = QueryWhole(h, item.ValueName, type, back);
        if (rc == ERROR_SUCCESS && (type != item.Type || back != item.Data))
            rc = ERROR_CANTWRITE;
    }
    RegCloseKey(h);
    return rc;
}

LONG DeleteValue(HKEY root, const QString& path, const QString& name)
{
    HKEY h = 0;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &h);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegDeleteValueW(h, name);
    RegCloseKey(h);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LONG DeleteKeyTree(HKEY root, const QString& path, int depth)
{
    if (path.isEmpty())
        return ERROR_ACCESS_DENIED;
    if (depth > MaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    HKEY h = 0;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &h);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    QStringList subKeys;
    rc = ReadAllNames(h, true, subKeys);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const QString& sub : subKeys) {
        rc = DeleteKeyTree(root, path + u'\\' + sub, depth + 1);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    rc = RegDeleteKeyW(root, path);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

struct TPendingItem
{
    const TRegTreeKey* key;
    const TRegTreeItem* item;
};

void CollectAll(const TRegTreeKey& key, std::vector<TRegKeyTree::TOrderedItem>& out)
{
    for (const TRegTreeItem& it : key.Items())
        out.push_back({&key, &it});
    for (int i = 0; i < key.SubKeyCount(); ++i)
        CollectAll(*key.SubKey(i), out);
}

void CollectItems(const TRegTreeKey& key, std::vector<TPendingItem>& out, int& skipped)
{
    for (const TRegTreeItem& it : key.Items()) {
        if (it.Checked)
            out.push_back({&key, &it});
        else
            ++skipped;
    }
    for (int i = 0; i < key.SubKeyCount(); ++i)
        CollectItems(*key.SubKey(i), out, skipped);
}

} // namespace

std::vector<TRegKeyTree::TOrderedItem> TRegKeyTree::ItemsInOrder() const
{
    std::vector<TOrderedItem> items;
    for (const auto& r : m_roots)
        CollectAll(*r, items);
    std::stable_sort(items.begin(), items.end(),
                     [](const TOrderedItem& a, const TOrderedItem& b) { return a.Item->Sequence < b.Item->Sequence; });
    return items;
}

bool TRegKeyTree::WriteToRegistry(TRegTreeApplyResult& result) const
{
    result = TRegTreeApplyResult();
    std::vector<TPendingItem> items;
    for (const auto& r : m_roots)
        CollectItems(*r, items, result.Skipped);
    std::stable_sort(items.begin(), items.end(),
                     [](const TPendingItem& a, const TPendingItem& b) { return a.item->Sequence < b.item->Sequence; });
    for (const TPendingItem& p : items) {
        const HKEY root = p.key->RootHandle();
        const QString path = p.key->Path();
        LONG rc = ERROR_INVALID_PARAMETER;
        switch (p.item->Kind) {
        case rtiKey:
            rc = CreateKey(root, path);
            break;
        case rtiDeleteKey:
            rc = DeleteKeyTree(root, path, 0);
            break;
        case rtiValue:
            rc = WriteValue(root, path, *p.item);
            break;
        case rtiDeleteValue:
            rc = DeleteValue(root, path, p.item->ValueName);
            break;
        }
        if (rc == ERROR_SUCCESS) {
            ++result.Applied;
        } else {
            ++result.Failed;
            result.Errors << QStringLiteral("%1: error %2").arg(ItemText(*p.key, *p.item)).arg(rc);
        }
    }
    return result.Failed == 0;
}

} // namespace cvn
