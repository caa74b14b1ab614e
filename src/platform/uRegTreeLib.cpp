/*
 * Holds registry keys and the changes to make to them as a tree of TRegTreeKey nodes under one
 * container root. The tree is filled from registry-editor export text or from the live registry,
 * and its items are then carried out against the registry. Text is decoded by its mark or its
 * content, split into lines, and parsed by TRegFileParser into a separate tree that is merged in
 * only when every line parses. Each item gets a sequence number from the tree and a source number
 * for its file or registry read, so writing sorts items back into the order they were added.
 * TTicker reports progress and polls a stop flag inside the long loops.
 */
#include "platform/uRegTreeLib.h"

#include "platform/uCodePage.h"
#include "platform/uRegTreeLib_Internal.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>

namespace cvn {

using enum TRegTreeItemKind;
using regtree::QueryWhole;
using regtree::ReadAllNames;
using regtree::TTicker;

namespace {

// One root key with its full and short spelling; RegTreeRootName and RegTreeRootFromName search
// the table linearly.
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

// Case folding gives the key under which sibling key names and value names are matched, so
// "Software" and "SOFTWARE" find the same entry.
QString FoldName(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

// Full name of a known root handle, or an empty string for any other handle; callers test for the
// empty result to reject unknown roots.
QString RegTreeRootName(HKEY root)
{
    for (const TRootName& r : RootNames)
        if (r.handle == root)
            return QString::fromUtf16(r.full);
    return {};
}

// Accepts either spelling in any case, so "hkcu" and "Hkey_Current_User" both give
// HKEY_CURRENT_USER; 0 means no match, and callers test for it.
HKEY RegTreeRootFromName(const QString& name)
{
    for (const TRootName& r : RootNames)
        if (name.compare(QString::fromUtf16(r.full), Qt::CaseInsensitive) == 0 ||
            name.compare(QString::fromUtf16(r.shortName), Qt::CaseInsensitive) == 0)
            return r.handle;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Progress

namespace regtree {

TTicker::TTicker(const TRegTreeProgress* progress, int total) : m_progress(progress)
{
    // With no progress record the ticker does nothing and Advance always answers "go on";
    // otherwise the total is announced once, up front.
    if (!m_progress)
        return;
    // At most about a thousand reports per operation, whatever interval was asked for.
    m_every = std::max({m_progress->Interval, total / 1000, 1});
    if (m_progress->OnTotal)
        m_progress->OnTotal(total);
}

// Counts gather in m_pending and go to OnStep in one call once they reach the step. With a step of
// 500 and n of 256, the report comes on the second call with 512. The result is false once the
// stop flag is set, whether or not a report was made.
bool TTicker::Advance(int n)
{
    if (!m_progress)
        return true;
    m_pending += n;
    if (m_pending >= m_every) {
        if (m_progress->OnStep)
            m_progress->OnStep(m_pending);
        m_pending = 0;
    }
    return !Stopped();
}

bool TTicker::Stopped() const noexcept
{
    // True only when there is a progress record, it has a stop flag, and that flag is set.
    return m_progress && m_progress->Stop && m_progress->Stop->load(std::memory_order_relaxed);
}

// Reports what is left below the step, so the OnStep totals add up to everything advanced; it also
// clears the count, so call it once at the end.
void TTicker::Finish()
{
    if (m_progress && m_pending > 0 && m_progress->OnStep)
        m_progress->OnStep(m_pending);
    m_pending = 0;
}

} // namespace regtree

// ---------------------------------------------------------------------------------------------
// TRegTreeKey

TRegTreeKey::TRegTreeKey(QString name, TRegTreeKey* parent) : m_name(std::move(name)), m_parent(parent) {}

// Marks the node as a top key. Its root handle is stored rather than derived from its name, and
// path is the registry path it stands for, which Path() puts in front of its descendants' names.
void TRegTreeKey::SetTop(HKEY root, const QString& path)
{
    m_top = true;
    m_rootKey = root;
    m_topPath = path;
}

// Walks up until it reaches a top node, the container, or a child of the container; that node is
// where paths start and where the root handle comes from.
const TRegTreeKey* TRegTreeKey::RootNode() const
{
    const TRegTreeKey* k = this;
    while (!k->m_top && !k->m_container && k->m_parent && !k->m_parent->m_container)
        k = k->m_parent;
    return k;
}

HKEY TRegTreeKey::RootHandle() const
{
    // A container has no handle (0). A top node knows its handle, and any other root node is taken
    // to be named like a root key, e.g. "HKLM".
    const TRegTreeKey* top = RootNode();
    if (top->m_container)
        return 0;
    return top->m_top ? top->m_rootKey : RegTreeRootFromName(top->m_name);
}

QString TRegTreeKey::RootName() const
{
    return RegTreeRootName(RootHandle());
}

QString TRegTreeKey::Path() const
{
    if (m_container)
        return {};
    // Names below the root node are collected upward. For a top node for HKLM with path
    // "Software\A" and a child "B", B gives "Software\A\B" and the top node itself gives
    // "Software\A"; the root node's own name is never included.
    QStringList parts;
    const TRegTreeKey* top = RootNode();
    const TRegTreeKey* k = this;
    for (; k != top; k = k->m_parent)
        parts.prepend(k->m_name);
    if (k->m_top && !k->m_topPath.isEmpty())
        parts.prepend(k->m_topPath);
    return parts.join(u'\\');
}

QString TRegTreeKey::FullPath() const
{
    const QString path = Path();
    const QString root = RootName();
    // Root name, then the path if there is one; the B above gives
    // "HKEY_LOCAL_MACHINE\Software\A\B", and a root node with no path gives just the root name.
    return path.isEmpty() ? root : root + u'\\' + path;
}

QString TRegTreeKey::Caption() const
{
    // Below the root node the caption is the key's own name. A top node shows the last part of its
    // path, e.g. "A" for "Software\A", and so shows nothing when it stands for a whole root key.
    if (m_container)
        return {};
    if (this != RootNode())
        return m_name;
    return m_top ? m_topPath.section(u'\\', -1) : QString();
}

TRegTreeKey* TRegTreeKey::AddSubKey(const QString& name)
{
    return AdoptSubKey(std::make_unique<TRegTreeKey>(name, this));
}

TRegTreeKey* TRegTreeKey::AdoptSubKey(std::unique_ptr<TRegTreeKey> key)
{
    // The node is kept even when a sibling with the same folded name exists. The lookup map keeps
    // pointing at the first one, so FindSubKey and SubKeyCreate return the earlier node.
    key->m_parent = this;
    TRegTreeKey* k = key.get();
    m_subKeys.push_back(std::move(key));
    const QString folded = FoldName(k->m_name);
    if (!m_byName.contains(folded))
        m_byName.insert(folded, k);
    return k;
}

void TRegTreeKey::ClearChildren()
{
    // The value index and the name map only point into the items and subkeys being cleared, so all
    // four are emptied together.
    m_values.clear();
    m_items.clear();
    m_byName.clear();
    m_subKeys.clear();
    m_state = 0;
}

TRegTreeItem& TRegTreeKey::AddItem(TRegTreeItem item)
{
    // The item is tied to this key before it is stored. Value items are also indexed in m_values
    // by address, in the order added, for Value(index).
    item.Key = this;
    TRegTreeItem& added = m_items.emplace_back(std::move(item));
    if (added.IsValueItem())
        m_values.push_back(&added);
    return added;
}

TRegTreeItem* TRegTreeKey::Value(int index) const
{
    // Out-of-range indexes, negatives included, give null.
    if (index < 0 || index >= int(m_values.size()))
        return nullptr;
    return m_values[std::size_t(index)];
}

void TRegTreeKey::MergeFrom(TRegTreeKey& other)
{
    // Other's items are appended after this key's own and keep their sequence numbers. Subkeys
    // with a matching folded name are merged recursively and the rest are moved over, so other
    // ends up empty.
    for (TRegTreeItem& it : other.m_items)
        AddItem(std::move(it));
    other.m_items.clear();
    other.m_values.clear();
    for (auto& sub : other.m_subKeys) {
        if (TRegTreeKey* mine = FindSubKey(sub->m_name))
            mine->MergeFrom(*sub);
        else
            AdoptSubKey(std::move(sub));
    }
    other.m_subKeys.clear();
    other.m_byName.clear();
}

TRegTreeKey* TRegTreeKey::SubKey(int index) const
{
    if (index < 0 || index >= int(m_subKeys.size()))
        return nullptr;
    return m_subKeys[std::size_t(index)].get();
}

TRegTreeKey* TRegTreeKey::FindSubKey(const QString& name) const
{
    // Case-insensitive lookup through the folded-name map; null when no child has that name.
    return m_byName.value(FoldName(name), nullptr);
}

TRegTreeKey* TRegTreeKey::SubKeyCreate(const QString& name)
{
    // Get-or-add, so repeated key lines for the same path reach the same node.
    if (TRegTreeKey* k = FindSubKey(name))
        return k;
    return AddSubKey(name);
}

bool TRegTreeKey::IsDeleted() const
{
    // A key counts as deleted when any of its own items deletes it, even if other items create it
    // again.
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
    // True when every item here, and below if recursive, is checked; a key without items counts as
    // checked.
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
    // Counts the items on every level below, not only this key's own.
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
    // Stateless decoding, so an invalid sequence is reported as an error instead of being carried
    // into a later call; the caller gets false plus whatever text was produced.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = dec(bytes);
    return !dec.hasError();
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // Each pair of bytes becomes one UTF-16 unit in the order asked for, and an odd last byte is
    // dropped. The bytes 41 00 give 'A' little-endian, while big-endian reads them as the single
    // unit 0x4100.
    const qsizetype n = bytes.size() / 2;
    QString text(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint8_t lo = in[bigEndian ? 2 * i + 1 : 2 * i];
        const std::uint8_t hi = in[bigEndian ? 2 * i : 2 * i + 1];
        out[i] = char16_t(lo | (hi << 8));
    }
    return text;
}

/// The text of a file by its mark or, without one, by its content.
QString DecodeText(const QByteArray& bytes, TRegTreeEncoding& encoding)
{
    // Tests run in this order: marks first, then a NUL in the second byte of unmarked text, then
    // UTF-8, and the ANSI route last. A UTF-8 mark followed by invalid bytes yields empty text,
    // which the parser then rejects for lacking a header.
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
    // Unmarked text whose second byte is zero and first is not is read as little-endian UTF-16,
    // e.g. a 'W' followed by a zero byte.
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') {
        encoding = TRegTreeEncoding::rteUtf16Le;
        return DecodeUtf16(bytes, false);
    }
    QString text;
    // Text headed REGEDIT4 skips the UTF-8 attempt even when it would decode, so its bytes always
    // take the single-byte route.
    if (!bytes.startsWith("REGEDIT4") && DecodeUtf8(bytes, text)) {
        encoding = TRegTreeEncoding::rteUtf8;
        return text;
    }
    encoding = TRegTreeEncoding::rteAnsi;
    return Cp1252ToWide(bytes);
}

/// The lines of a text, as views into it (the text must outlive them); empty when `stop` (may be
/// null) is set while it splits.
QList<QStringView> SplitLines(const QString& text, const std::atomic<bool>* stop = nullptr)
{
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    // CR, LF and CRLF each end one line, so "a\r\nb\n" gives "a" and "b" with no empty line after
    // them. Text without a final break still gives its last line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The stop flag is polled only at every multiple of 65536 characters, position 0 included,
        // to keep the check cheap.
        if ((i & 0xFFFF) == 0 && stop && stop->load(std::memory_order_relaxed))
            return {};
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << all.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << all.mid(start);
    return lines;
}

bool IsBlank(QChar c)
{
    // Only spaces and tabs count as blanks here; both TrimBlanks overloads remove just these,
    // unlike QString::trimmed.
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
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
    // With at most 8 digits the value always fits in 32 bits. "1f" gives 31, while "" or "0x1f"
    // fail.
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

// Parses the lines of one export file into a key tree. Keys are created as key lines are met,
// value items go under the latest key line, and the first error stops everything with a message
// naming the line. Run is the single entry point.
class TRegFileParser
{
public:
    TRegFileParser(TRegKeyTree& tree, QList<QStringView> lines, int source, const TRegTreeProgress* progress)
        : m_tree(tree), m_lines(std::move(lines)), m_source(source), m_progress(progress)
    {
    }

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
    QList<QStringView> m_lines; ///< views into the text, which outlives the parser
    int m_source = 0;
    const TRegTreeProgress* m_progress = nullptr;
    // Stays at this default until the header is read.
    TRegTreeFormat m_format = TRegTreeFormat::rtfRegEdit5;
    // Null until the first key line, which is how value lines before any key are caught.
    TRegTreeKey* m_key = nullptr;
    // Set by a deleting key line; value lines after it are refused until the next key line.
    bool m_keyDeleted = false;
    /// The value items of this file by key and folded name.
    QHash<std::pair<const TRegTreeKey*, QString>, TRegTreeItem*> m_valueByName;
    QString m_error;
};

bool TRegFileParser::Run(TRegTreeFormat& format)
{
    // Messages number lines from 1, as index + 1.
    int index = 0;
    // The header is the first line that is not blank.
    while (index < m_lines.size() && TrimBlanks(m_lines[index]).isEmpty())
        ++index;
    if (index >= m_lines.size())
        return Fail(1, QStringLiteral("the file holds no registry-editor header"));
    // After blanks are trimmed, the header must equal one of two strings exactly; only blank lines
    // may come before it.
    const QString header = TrimBlanks(m_lines[index]);
    if (header == QLatin1String("REGEDIT4"))
        m_format = TRegTreeFormat::rtfRegEdit4;
    else if (header == QLatin1String("Windows Registry Editor Version 5.00"))
        m_format = TRegTreeFormat::rtfRegEdit5;
    else
        return Fail(index + 1, QStringLiteral("no registry-editor header (\"REGEDIT4\" or \"Windows Registry Editor "
                                              "Version 5.00\") but \"%1\"")
                                   .arg(header.left(60)));
    // Lines are counted in batches of 256, and the stop flag is read only then; Finish reports the
    // rest. A stop turns into an ordinary parse failure.
    TTicker ticker(m_progress, int(m_lines.size()));
    int sinceCheck = 0;
    for (++index; index < m_lines.size(); ++index) {
        if (++sinceCheck == 256) {
            sinceCheck = 0;
            if (!ticker.Advance(256))
                return Fail(index + 1, QStringLiteral("the reading was stopped"));
        }
        const QString line = TrimBlanks(m_lines[index]);
        // Lines that start with a semicolon after trimming are comments.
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
    ticker.Finish();
    format = m_format;
    return true;
}

bool TRegFileParser::ParseKeyLine(const QString& line, int lineNo)
{
    // "[-HKCU\Software\X\]" is a deletion: its trailing backslash is dropped, its root is "HKCU",
    // and its parts are "Software" and "X". "[HKCU]" puts a key item on the root node itself,
    // while "[-HKCU]" is refused.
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
        // A doubled backslash, as in "A\\B", leaves an empty part and fails.
        if (part.isEmpty())
            return Fail(lineNo, QStringLiteral("empty key name in \"%1\"").arg(inner));
        key = key->SubKeyCreate(part);
    }
    TRegTreeItem item;
    item.Kind = deletion ? rtiDeleteKey : rtiKey;
    // Deleting items carry State -1 and creating ones 0; value deletions below also get -1.
    item.State = deletion ? -1 : 0;
    item.Source = m_source;
    // The tree's counter numbers items in file order across all files added, which is the order
    // writing follows.
    item.Sequence = m_tree.NextSequence();
    item.Line = lineNo;
    key->AddItem(std::move(item));
    m_key = key;
    m_keyDeleted = deletion;
    return true;
}

bool TRegFileParser::ParseQuoted(const QString& line, qsizetype& pos, QString& out, int lineNo, const QString& what)
{
    // Only five escapes are known. A backslash as the last character, or a missing quote, ends in
    // the "without closing quote" error. For a"b written with an escaped quote, out is a"b and pos
    // stops just past the closing quote.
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
    // Tokens are comma separated, with blanks allowed around them. "01, ff," gives the bytes 01
    // and ff with the final comma tolerated, while ",01" or "01,,02" fail on the empty token and
    // "100" fails for having more than two digits.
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
    // index is taken by reference because continuation lines of hex data are consumed here; Run
    // then carries on after the last of them.
    const int lineNo = index + 1;
    if (!m_key)
        return Fail(lineNo, QStringLiteral("value line before the first key line"));
    if (m_keyDeleted)
        return Fail(lineNo, QStringLiteral("value line in the block of a deleted key"));
    qsizetype pos = 0;
    QString name;
    // "@" stands for the default value, which is kept as an empty name.
    if (line[0] == u'@') {
        pos = 1;
    } else if (line[0] == u'"') {
        if (!ParseQuoted(line, pos, name, lineNo, QStringLiteral("value name")))
            return false;
    } else {
        return Fail(lineNo, QStringLiteral("unrecognised line \"%1\"").arg(line.left(60)));
    }
    // Blanks are allowed on both sides of "=".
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
    item.Source = m_source;
    // A lone "-" deletes the value.
    if (data == QLatin1String("-")) {
        item.Kind = rtiDeleteValue;
        item.State = -1;
    } else if (data.startsWith(u'"')) {
        qsizetype p = 0;
        QString text;
        if (!ParseQuoted(data, p, text, lineNo, QStringLiteral("string data")))
            return false;
        // Nothing but blanks may follow the closing quote.
        if (!TrimBlanks(data.mid(p)).isEmpty())
            return Fail(lineNo, QStringLiteral("text after the closing quote of string data"));
        item.Type = REG_SZ;
        // String data is stored as UTF-16 bytes with a terminating NUL, so "ab" becomes six bytes:
        // 61 00 62 00 00 00.
        text += QChar(u'\0');
        item.Data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        std::uint32_t v = 0;
        // "dword:0000002a" gives 42, stored low byte first as 2a 00 00 00; more than 8 digits
        // fail.
        if (!ParseHexNumber(TrimBlanks(data.mid(6)), 8, v))
            return Fail(lineNo, QStringLiteral("bad dword data \"%1\"").arg(data.left(40)));
        item.Type = REG_DWORD;
        item.Data = QByteArray(4, '\0');
        for (int i = 0; i < 4; ++i)
            item.Data[i] = char((v >> (8 * i)) & 0xFF);
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        // "hex:" gives REG_BINARY, and "hex(n):" reads n as a hexadecimal type number of up to 8
        // digits.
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
        // "hex:01,02,\" followed by a line "  03" joins to "01,02," + "03" = "01,02,03", because
        // each piece is trimmed and loses only its backslash.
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
        // Errors in the byte list are reported on the last line of the value.
        if (!ParseHexBytes(hex, byteLine, bytes))
            return false;
        if (m_format == TRegTreeFormat::rtfRegEdit4 &&
            (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // REGEDIT4 keeps the strings of these types in the ANSI code page.
            QString text = Cp1252ToWide(bytes);
            // The NUL is added to SZ and EXPAND_SZ data only when missing, so the bytes 61 62
            // become "ab" plus NUL; MULTI_SZ data is converted as it stands.
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && (text.isEmpty() || text.back() != QChar(u'\0')))
                text += QChar(u'\0');
            bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        }
        item.Type = type;
        item.Data = bytes;
    } else {
        return Fail(lineNo, QStringLiteral("unrecognised value data \"%1\"").arg(data.left(40)));
    }
    // The sequence number is taken even when an earlier item is replaced, so the value moves to
    // the last line's place in the order.
    item.Sequence = m_tree.NextSequence();
    // A value named twice in one file is set twice by an import and the last line wins: it stays one
    // item, in the place it was first listed, with the last line's data and its place in the order.
    TRegTreeItem*& named = m_valueByName[std::pair<const TRegTreeKey*, QString>(m_key, FoldName(name))];
    // The replaced item keeps the first line's spelling of the name and its key. A deleting line
    // and a setting line with the same name also replace each other.
    if (named) {
        item.ValueName = named->ValueName;
        item.Key = named->Key;
        *named = std::move(item);
    } else {
        named = &m_key->AddItem(std::move(item));
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRegKeyTree

TRegKeyTree::TRegKeyTree() : m_root(std::make_unique<TRegTreeKey>(QString(), nullptr))
{
    // The container has no name or handle; its children are the top keys.
    m_root->m_container = true;
}

TRegKeyTree::~TRegKeyTree() = default;

void TRegKeyTree::Clear()
{
    // Numbering, source counts, format and encoding return to their defaults; the encoding becomes
    // UTF-16 little-endian.
    m_root->ClearChildren();
    m_nextSequence = 0;
    m_sourceCount = 0;
    m_parseSource = 0;
    m_format = TRegTreeFormat::rtfRegEdit5;
    m_encoding = TRegTreeEncoding::rteUtf16Le;
}

TRegTreeKey* TRegKeyTree::RootCreate(const QString& rootName)
{
    // Either spelling reaches one node, named with the full name, so "HKCU" after
    // "HKEY_CURRENT_USER" finds the same top key. Top keys with a path of their own are not
    // reused, and an unknown name gives null.
    const HKEY h = RegTreeRootFromName(rootName);
    if (h == 0)
        return nullptr;
    for (int i = 0; i < m_root->SubKeyCount(); ++i) {
        TRegTreeKey* k = m_root->SubKey(i);
        if (k->m_top && k->m_rootKey == h && k->m_topPath.isEmpty())
            return k;
    }
    TRegTreeKey* k = m_root->AddSubKey(RegTreeRootName(h));
    k->SetTop(h, QString());
    return k;
}

TRegTreeKey* TRegKeyTree::Root(int index) const
{
    return m_root->SubKey(index);
}

TRegTreeKey* TRegKeyTree::FindKey(const QString& fullPath) const
{
    // A top key matches when its path is a case-insensitive prefix of the wanted path; the rest is
    // walked by name. With a top key for HKLM at "Software\A", "HKLM\software\a\B" finds its child
    // B, while "HKLM\Software" finds nothing there. The first top key that leads to a node wins.
    QString path = fullPath;
    while (path.endsWith(u'\\'))
        path.chop(1);
    const qsizetype bs = path.indexOf(u'\\');
    const HKEY h = RegTreeRootFromName(bs < 0 ? path : path.left(bs));
    if (h == 0)
        return nullptr;
    const QStringList wanted = bs < 0 ? QStringList() : path.mid(bs + 1).split(u'\\');
    for (int i = 0; i < m_root->SubKeyCount(); ++i) {
        TRegTreeKey* key = m_root->SubKey(i);
        if (!key->m_top || key->m_rootKey != h)
            continue;
        const QStringList top = key->m_topPath.isEmpty() ? QStringList() : key->m_topPath.split(u'\\');
        if (top.size() > wanted.size())
            continue;
        bool match = true;
        for (qsizetype j = 0; j < top.size() && match; ++j)
            match = top[j].compare(wanted[j], Qt::CaseInsensitive) == 0;
        for (qsizetype j = top.size(); j < wanted.size() && match && key; ++j)
            key = key->FindSubKey(wanted[j]);
        if (match && key)
            return key;
    }
    return nullptr;
}

int TRegKeyTree::ItemCount() const
{
    return m_root->TotalItemCount();
}

void TRegKeyTree::SetAllChecked(bool checked)
{
    m_root->SetChecked(checked, true);
}

bool TRegKeyTree::Parse(const QByteArray& bytes, QString* Error)
{
    TRegTreeEncoding encoding = TRegTreeEncoding::rteAnsi;
    const QString text = DecodeText(bytes, encoding);
    if (!ParseText(text, Error))
        return false;
    // The encoding found by DecodeText replaces the one ParseText set, and only on success.
    m_encoding = encoding;
    return true;
}

bool TRegKeyTree::ParseText(const QString& textIn, QString* Error)
{
    // The tree is replaced: it is cleared before parsing and again after a failure, so a bad text
    // leaves it empty.
    Clear();
    QString text = textIn;
    // A trailing NUL would otherwise form a last line of its own, which is not blank and would
    // fail as an unrecognised line.
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    TRegFileParser parser(*this, SplitLines(text), m_parseSource, nullptr);
    TRegTreeFormat format = TRegTreeFormat::rtfRegEdit5;
    if (!parser.Run(format)) {
        Clear();
        if (Error)
            *Error = parser.Error();
        return false;
    }
    m_format = format;
    m_encoding = TRegTreeEncoding::rteUtf16Le;
    m_sourceCount = 1;
    return true;
}

bool TRegKeyTree::LoadFromFile(const QString& hostPath, QString* Error)
{
    QByteArray bytes;
    QString why;
    // Unlike AddFile, a file that cannot be read also empties the tree.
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

bool TRegKeyTree::AddBytes(const QByteArray& bytes, TRegTreeKey* Into, const TRegTreeProgress* Progress, QString* Error)
{
    TRegTreeEncoding encoding = TRegTreeEncoding::rteAnsi;
    QString text = DecodeText(bytes, encoding);
    // Decodes and hands over to AddText, which keeps the detected encoding.
    return AddText(std::move(text), encoding, Into, Progress, Error);
}

bool TRegKeyTree::AddText(QString text, TRegTreeEncoding encoding, TRegTreeKey* Into, const TRegTreeProgress* Progress,
                          QString* Error)
{
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    // Parsed into a tree of its own first: a bad line or a stop leaves this tree as it was.
    TRegKeyTree part;
    // Numbering continues from this tree's counter, so the new items sort after the existing ones;
    // the source number is m_sourceCount, which grows only on success.
    part.m_nextSequence = m_nextSequence;
    const std::atomic<bool>* stop = Progress ? Progress->Stop : nullptr;
    QList<QStringView> lines = SplitLines(text, stop);
    // A stop while splitting yields an empty list; it is caught here so it is not reported as a
    // missing header.
    if (stop && stop->load()) {
        if (Error)
            *Error = QStringLiteral("the reading was stopped");
        return false;
    }
    TRegFileParser parser(part, std::move(lines), m_sourceCount, Progress);
    TRegTreeFormat format = TRegTreeFormat::rtfRegEdit5;
    if (!parser.Run(format)) {
        if (Error)
            *Error = parser.Error();
        return false;
    }
    // With no target given, the parsed keys go under the container.
    TRegTreeKey* into = Into ? Into : m_root.get();
    // Each top key of the parsed tree is matched against the target's children by handle and path,
    // case-insensitively; a match is merged, anything else is moved over whole.
    while (part.m_root->SubKeyCount() > 0) {
        std::unique_ptr<TRegTreeKey> top = std::move(part.m_root->m_subKeys.front());
        part.m_root->m_subKeys.erase(part.m_root->m_subKeys.begin());
        TRegTreeKey* same = nullptr;
        for (int i = 0; i < into->SubKeyCount() && !same; ++i) {
            TRegTreeKey* k = into->SubKey(i);
            if (k->m_top && k->m_rootKey == top->m_rootKey &&
                k->m_topPath.compare(top->m_topPath, Qt::CaseInsensitive) == 0)
                same = k;
        }
        if (same)
            same->MergeFrom(*top);
        else
            into->AdoptSubKey(std::move(top));
    }
    // The parsed tree's lookup map still points at nodes that were moved out; it is cleared so
    // nothing can reach them through it.
    part.m_root->m_byName.clear();
    m_nextSequence = part.m_nextSequence;
    ++m_sourceCount;
    // Format and encoding describe the text added last.
    m_format = format;
    m_encoding = encoding;
    return true;
}

bool TRegKeyTree::AddFile(const QString& hostPath, TRegTreeKey* Into, const TRegTreeProgress* Progress, QString* Error)
{
    // Read like any outside file: never blocking on a pipe, a regular file only, and bounded.
    QByteArray bytes;
    QString why;
    if (!ReadHostFile(hostPath, kMaxRegFileBytes, &bytes, &why)) {
        if (Error)
            *Error = QStringLiteral("%1: %2").arg(hostPath, why);
        return false;
    }
    // A stop requested during the read is honoured before the costly decode.
    if (Progress && Progress->Stop && Progress->Stop->load()) {
        if (Error)
            *Error = QStringLiteral("%1: the reading was stopped").arg(hostPath);
        return false;
    }
    TRegTreeEncoding encoding = TRegTreeEncoding::rteAnsi;
    // The bytes go as soon as they are decoded.
    QString text = DecodeText(std::exchange(bytes, QByteArray()), encoding);
    if (!AddText(std::move(text), encoding, Into, Progress, &why)) {
        if (Error)
            *Error = hostPath + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading from the registry

namespace regtree {

LONG ReadAllNames(HKEY key, bool subKeys, QStringList& names)
{
    // Names are listed by index until ERROR_NO_MORE_ITEMS, which counts as success. Any other code
    // stops the listing and is returned, with the names read so far kept.
    names.clear();
    std::u16string buf(260, u'\0');
    for (DWORD index = 0;; ++index) {
        DWORD len = DWORD(buf.size());
        LONG rc = subKeys ? RegEnumKeyExW(key, index, buf.data(), &len, nullptr)
                          : RegEnumValueW(key, index, buf.data(), &len, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            // The buffer grows to the larger of twice its size and the reported length plus one,
            // e.g. from 260 to 520, and the same index is tried once more.
            buf.assign(std::size_t(len) + 1 > buf.size() * 2 ? std::size_t(len) + 1 : buf.size() * 2, u'\0');
            len = DWORD(buf.size());
            rc = subKeys ? RegEnumKeyExW(key, index, buf.data(), &len, nullptr)
                         : RegEnumValueW(key, index, buf.data(), &len, nullptr, nullptr, nullptr);
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        // len holds the name's length in characters without its terminator, so it bounds the name
        // exactly.
        names << QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(len));
    }
}

LONG QueryWhole(HKEY key, const QString& name, DWORD& type, QByteArray& data)
{
    // The size is asked for first, then the data is read. If the value grew between the two calls,
    // the pair is retried, at most four times in all, after which ERROR_MORE_DATA is returned; on
    // success the data is cut to the size actually read.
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

} // namespace regtree

namespace {

// One key read from the registry: its path below the root handle and its items, the key item first
// and then its values in listing order.
struct TReadKey
{
    QString path;
    std::vector<TRegTreeItem> items;
};

bool ReadKeyTree(HKEY root, const QString& path, int depth, bool subKeysToo, TTicker& ticker,
                 std::vector<TReadKey>& out, QString& error)
{
    // The ticker advances once per key, and a stop ends the read as an error.
    if (!ticker.Advance()) {
        error = QStringLiteral("the reading was stopped");
        return false;
    }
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
    // The handle is closed before recursing, so only one key is open at a time; each subkey is
    // reopened by its full path from the root.
    RegCloseKey(key);
    // Each key is pushed before its subkeys, so the order in out, and with it the sequence
    // numbers, puts parents before children.
    out.push_back(std::move(rk));
    if (!subKeysToo)
        return true;
    for (const QString& sub : subKeys) {
        const QString subPath = path.isEmpty() ? sub : path + u'\\' + sub;
        // The first failure anywhere aborts the whole read.
        if (!ReadKeyTree(root, subPath, depth + 1, true, ticker, out, error))
            return false;
    }
    return true;
}

QString TrimSlashes(const QString& path)
{
    // "\Software\A\" becomes "Software\A".
    qsizetype b = 0;
    qsizetype e = path.size();
    while (b < e && path[b] == u'\\')
        ++b;
    while (e > b && path[e - 1] == u'\\')
        --e;
    return path.mid(b, e - b);
}

/// Hangs the keys read from the registry below `top` (each key's path relative to it after its
/// first `skip` characters), their items numbered in the tree's order as one new source.
void AddReadKeys(TRegKeyTree& tree, TRegTreeKey* top, std::vector<TReadKey>& keys, qsizetype skip)
{
    // One source number covers the whole read, and sequence numbers follow the order of the keys.
    const int source = tree.NewSource();
    for (TReadKey& rk : keys) {
        TRegTreeKey* node = top;
        // With the path "Software\A\B" and a skip of 11, the length of "Software\A" plus the
        // backslash, rel is "B".
        const QString rel = rk.path.mid(skip);
        if (!rel.isEmpty())
            for (const QString& part : rel.split(u'\\'))
                node = node->SubKeyCreate(part);
        for (TRegTreeItem& it : rk.items) {
            it.Sequence = tree.NextSequence();
            it.Source = source;
            node->AddItem(std::move(it));
        }
    }
}

} // namespace

bool TRegKeyTree::AddFromRegistry(HKEY root, const QString& path, QString* Error)
{
    const QString p = TrimSlashes(path);
    const QString rootName = RegTreeRootName(root);
    if (rootName.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("unknown root key");
        return false;
    }
    std::vector<TReadKey> keys;
    QString why;
    // With no progress record, the read reports nothing and cannot be stopped.
    TTicker ticker(nullptr, 0);
    if (!ReadKeyTree(root, p, 0, true, ticker, keys, why)) {
        if (Error)
            *Error = why;
        return false;
    }
    // Items go under the ordinary top key for the root, with a skip of 0, so every component of
    // the path becomes a node.
    AddReadKeys(*this, RootCreate(rootName), keys, 0);
    return true;
}

bool TRegKeyTree::ReadRegistryInto(TRegTreeKey* Item, HKEY root, const QString& path, bool SubKeys,
                                   const TRegTreeProgress* Progress, QString* Error)
{
    auto fail = [Error](const QString& why) {
        if (Error)
            *Error = why;
        return false;
    };
    // The node is about to become a top key for the path, so it must have no content yet.
    if (!Item || Item->IsContainer() || Item->ItemCount() > 0 || Item->SubKeyCount() > 0)
        return fail(QStringLiteral("the registry is read into an empty key item only"));
    if (RegTreeRootName(root).isEmpty())
        return fail(QStringLiteral("unknown root key"));
    const QString p = TrimSlashes(path);
    std::vector<TReadKey> keys;
    QString why;
    // The total is 0 because the number of keys is not known in advance; only steps and the stop
    // flag work.
    TTicker ticker(Progress, 0);
    if (!ReadKeyTree(root, p, 0, SubKeys, ticker, keys, why))
        return fail(why);
    ticker.Finish();
    // From now on Path() for the node is the path read, and its own name plays no part.
    Item->SetTop(root, p);
    // Keys are hung relative to the path read, so the key at the path itself lands on Item.
    AddReadKeys(*this, Item, keys, p.isEmpty() ? 0 : p.size() + 1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing back

namespace {

QString ItemText(const TRegTreeKey& key, const TRegTreeItem& item)
{
    // The default value shows as "@", e.g. "HKEY_CURRENT_USER\Software | @".
    if (item.IsValueItem())
        return key.FullPath() + QStringLiteral(" | ") +
               (item.ValueName.isEmpty() ? QStringLiteral("@") : item.ValueName);
    return key.FullPath();
}

LONG CreateKey(HKEY root, const QString& path)
{
    HKEY h = 0;
    // Missing parent keys are created along with the key.
    LONG rc = RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &h, nullptr);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(h);
        return rc;
    }
    // A key that exists but may not be changed is still there as the line asks.
    HKEY r = 0;
    // Success when the key can at least be read, even though it could not be opened for change.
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
        // A write the registry accepted but that reads back with a different type or different
        // bytes counts as failed, with ERROR_CANTWRITE.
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
    // A missing key or value is already what the line asks for, so both count as success.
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
    // An empty path would mean the root key itself, so it is refused and a whole root is never
    // deleted.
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
    // Subkeys go first, bottom up, because RegDeleteKeyW does not remove a key that still has
    // subkeys.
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
    // Pre-order collection; a stable sort keeps this order among equal sequence numbers.
    for (const TRegTreeItem& it : key.Items())
        out.push_back({&key, &it});
    for (int i = 0; i < key.SubKeyCount(); ++i)
        CollectAll(*key.SubKey(i), out);
}

void CollectItems(const TRegTreeKey& key, std::vector<TPendingItem>& out, int& skipped)
{
    // Unchecked items are only counted, never applied.
    for (const TRegTreeItem& it : key.Items()) {
        if (it.Checked)
            out.push_back({&key, &it});
        else
            ++skipped;
    }
    for (int i = 0; i < key.SubKeyCount(); ++i)
        CollectItems(*key.SubKey(i), out, skipped);
}

/// Carries out one item; a Win32 error code.
LONG ApplyItem(const TRegTreeKey& key, const TRegTreeItem& item)
{
    const HKEY root = key.RootHandle();
    // The handle is 0 for the container and for a root node whose name is not a root key.
    if (root == 0)
        return ERROR_INVALID_PARAMETER;
    const QString path = key.Path();
    switch (item.Kind) {
    case rtiKey:
        return CreateKey(root, path);
    case rtiDeleteKey:
        return DeleteKeyTree(root, path, 0);
    case rtiValue:
        return WriteValue(root, path, item);
    case rtiDeleteValue:
        return DeleteValue(root, path, item.ValueName);
    }
    return ERROR_INVALID_PARAMETER;
}

void CountApplied(const TRegTreeKey& key, const TRegTreeItem& item, LONG rc, TRegTreeApplyResult& result)
{
    // Tallies are kept per source as well as in total, and each failure adds a message naming the
    // key, the value and the code.
    if (rc == ERROR_SUCCESS) {
        ++result.Applied;
        ++result.AppliedBySource[item.Source];
        result.AppliedItems.push_back(&item);
    } else {
        ++result.Failed;
        ++result.FailedBySource[item.Source];
        result.FailedItems.push_back(&item);
        result.Errors << QStringLiteral("%1: error %2").arg(ItemText(key, item)).arg(rc);
    }
}

} // namespace

std::vector<TRegKeyTree::TOrderedItem> TRegKeyTree::ItemsInOrder() const
{
    return ItemsInOrder(*m_root);
}

std::vector<TRegKeyTree::TOrderedItem> TRegKeyTree::ItemsInOrder(const TRegTreeKey& key)
{
    // Collects every item below the key whatever its checked state, sorted by sequence number.
    std::vector<TOrderedItem> items;
    CollectAll(key, items);
    std::stable_sort(items.begin(), items.end(),
                     [](const TOrderedItem& a, const TOrderedItem& b) { return a.Item->Sequence < b.Item->Sequence; });
    return items;
}

bool TRegKeyTree::WriteToRegistry(TRegTreeApplyResult& result) const
{
    // The result is reset. Each checked item is attempted even after others fail, and the call
    // succeeds only when none failed.
    result = TRegTreeApplyResult();
    std::vector<TPendingItem> items;
    CollectItems(*m_root, items, result.Skipped);
    std::stable_sort(items.begin(), items.end(),
                     [](const TPendingItem& a, const TPendingItem& b) { return a.item->Sequence < b.item->Sequence; });
    for (const TPendingItem& p : items)
        CountApplied(*p.key, *p.item, ApplyItem(*p.key, *p.item), result);
    return result.Failed == 0;
}

bool TRegKeyTree::WriteKey(const TRegTreeKey& key, TRegTreeApplyResult& result, const TRegTreeProgress* Progress)
{
    // The result accumulates over calls, so success is judged only by failures added here. Checked
    // state is not consulted.
    const std::vector<TOrderedItem> items = ItemsInOrder(key);
    TTicker ticker(Progress, int(items.size()));
    const int failedBefore = result.Failed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // What the stop left unwritten is added to FailedBySource for each item's source but not
        // to Failed.
        if (ticker.Stopped()) {
            // What the stop left out counts against its source, not as a failed write.
            result.Stopped = true;
            for (std::size_t j = i; j < items.size(); ++j)
                ++result.FailedBySource[items[j].Item->Source];
            break;
        }
        // The stop answer of Advance is not used here; Stopped is checked again before the next
        // item.
        CountApplied(*items[i].Key, *items[i].Item, ApplyItem(*items[i].Key, *items[i].Item), result);
        (void)ticker.Advance();
    }
    ticker.Finish();
    return result.Failed == failedBefore && !result.Stopped;
}

bool TRegKeyTree::WriteItem(const TRegTreeItem& item, TRegTreeApplyResult& result)
{
    // An item without a key is recorded as failed with ERROR_INVALID_PARAMETER, and the registry
    // is not touched.
    if (!item.Key) {
        ++result.Failed;
        ++result.FailedBySource[item.Source];
        result.FailedItems.push_back(&item);
        result.Errors << QStringLiteral("an item without its key: error %1").arg(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int failedBefore = result.Failed;
    CountApplied(*item.Key, item, ApplyItem(*item.Key, item), result);
    return result.Failed == failedBefore;
}

} // namespace cvn
