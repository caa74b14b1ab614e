// The registry-tree library's text side: a value's data as display text, and a key with the items
// below it saved as a registry-editor file (every item, or what a comparison marked as a redo or an
// undo file).

#include "platform/uRegTreeLib.h"

#include "platform/uCodePage.h"
#include "platform/uRegTreeLib_Internal.h"
#include "platform/uSafeFolder.h"

#include <QFileInfo>

namespace cvn {

using enum TRegTreeItemKind;

namespace {

/// The UTF-16 units of registry data (an odd last byte is dropped).
QString Utf16Of(const QByteArray& data)
{
    return QString(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
}

// Writes each byte as two lowercase hex digits, with a space between bytes. A negative maxChars
// means no limit. The limit is checked before each byte, so the output can run up to three
// characters past it. For example, with maxChars 4, three bytes 00 11 22 give "00 11" (five
// characters), because the check only fails once the size has reached 5.
QString HexBytes(const QByteArray& data, int maxChars)
{
    QString out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (maxChars >= 0 && out.size() >= maxChars)
            break;
        if (i > 0)
            out += u' ';
        out += QStringLiteral("%1").arg(std::uint8_t(data[i]), 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

// Deleted values read "(deleted)"; keys and any other kind give an empty string. Strings stop at
// their first NUL, multi-strings are joined with spaces, and a DWORD or QWORD of exactly 4 or 8
// bytes shows as hex plus decimal. Everything else, including a DWORD of the wrong size, falls
// back to hex bytes.
QString RegTreeValueText(const TRegTreeItem& item, int maxChars)
{
    QString text;
    if (item.Kind == rtiDeleteValue) {
        text = QStringLiteral("(deleted)");
    } else if (item.Kind != rtiValue) {
        return {};
    } else if (item.Type == REG_SZ || item.Type == REG_EXPAND_SZ) {
        text = Utf16Of(item.Data);
        // Cutting at the first NUL hides the terminator and anything stored after it.
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
    } else if (item.Type == REG_MULTI_SZ) {
        QStringList parts = Utf16Of(item.Data).split(QChar(u'\0'));
        // Only trailing empty parts are dropped: "a\0b\0\0" splits into "a", "b", "", "" and shows
        // as "a b". An empty string in the middle stays as a double space.
        while (!parts.isEmpty() && parts.back().isEmpty())
            parts.removeLast();
        text = parts.join(u' ');
    } else if (item.Type == REG_DWORD && item.Data.size() == 4) {
        std::uint32_t v = 0;
        // The bytes are little-endian. Data 78 56 34 12 gives v = 0x12345678, shown as "0x12345678
        // (305419896)".
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | std::uint8_t(item.Data[i]);
        text = QStringLiteral("0x%1 (%2)").arg(v, 8, 16, QLatin1Char('0')).arg(v);
    } else if (item.Type == REG_QWORD && item.Data.size() == 8) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | std::uint8_t(item.Data[i]);
        text = QStringLiteral("0x%1 (%2)").arg(v, 16, 16, QLatin1Char('0')).arg(v);
    } else {
        text = HexBytes(item.Data, maxChars);
    }
    // This cut applies to every branch, including the hex text, which may have run a little past
    // maxChars.
    if (maxChars >= 0 && text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}

namespace {

// Builds the whole file text in memory with CRLF line ends, starting with the header line of the
// chosen format. m_blockKey is the key whose "[path]" line was written last, compared by address,
// so items of one key written in a row share one block.
class TRegTextWriter
{
public:
    explicit TRegTextWriter(TRegTreeFormat format) : m_format(format)
    {
        m_text = format == TRegTreeFormat::rtfRegEdit4 ? QStringLiteral("REGEDIT4\r\n")
                                                       : QStringLiteral("Windows Registry Editor Version 5.00\r\n");
    }

    bool Add(const TRegTreeKey& key, const TRegTreeItem& item, bool asDeletion, QString& error);
    bool DeleteKey(const TRegTreeKey& key);
    const QString& Text() const { return m_text; }

private:
    // Each block is preceded by an empty line.
    void StartBlock(const QString& line) { m_text += QStringLiteral("\r\n") + line + QStringLiteral("\r\n"); }
    static QString Quote(const QString& s);
    void AddHex(const QString& prefix, const QByteArray& bytes);

    TRegTreeFormat m_format;
    QString m_text;
    const TRegTreeKey* m_blockKey = nullptr;
};

// Escapes backslash, quote, CR, LF and NUL; every other character is copied as it is.
QString TRegTextWriter::Quote(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\0':
            out += QStringLiteral("\\0");
            break;
        default:
            out += c;
        }
    }
    return out + u'"';
}

// Every byte but the last takes three characters ("xx,"). A line is broken when adding one would
// pass 77 characters, leaving room for the backslash. Continuation lines start with two spaces,
// and the last byte never starts a line of its own. Empty data writes the prefix alone, for
// example "@=hex:".
void TRegTextWriter::AddHex(const QString& prefix, const QByteArray& bytes)
{
    // Lines of at most 80 characters, continued with a backslash.
    QString line = prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString byte = QStringLiteral("%1").arg(std::uint8_t(bytes[i]), 2, 16, QLatin1Char('0'));
        const bool last = i + 1 == bytes.size();
        if (line.size() + 3 > 77 && !last) {
            m_text += line + QStringLiteral("\\\r\n");
            line = QStringLiteral("  ");
        }
        line += byte;
        if (!last)
            line += u',';
    }
    m_text += line + QStringLiteral("\r\n");
}

// A key with an empty Path, a root key, is refused. Clearing m_blockKey makes the next Add, even
// for this same key, open a fresh "[path]" block after the deletion line.
bool TRegTextWriter::DeleteKey(const TRegTreeKey& key)
{
    if (key.Path().isEmpty())
        return false;
    StartBlock(QStringLiteral("[-%1]").arg(key.FullPath()));
    m_blockKey = nullptr;
    return true;
}

bool TRegTextWriter::Add(const TRegTreeKey& key, const TRegTreeItem& item, bool asDeletion, QString& error)
{
    // An item needs a root key, because every block line names a full path.
    if (key.RootHandle() == 0) {
        error = QStringLiteral("an item without a root key");
        return false;
    }
    if (item.Kind == rtiDeleteKey) {
        if (!DeleteKey(key)) {
            error = QStringLiteral("%1: a whole root key is never deleted").arg(key.FullPath());
            return false;
        }
        return true;
    }
    // A new header is written whenever the key object changes. Items of one key must therefore
    // come together, or the header repeats.
    if (m_blockKey != &key) {
        StartBlock(QStringLiteral("[%1]").arg(key.FullPath()));
        m_blockKey = &key;
    }
    // A key item needs only its header, so an empty key appears as a bare "[path]".
    if (item.Kind == rtiKey)
        return true;
    // The unnamed default value is written as @.
    const QString name = item.ValueName.isEmpty() ? QStringLiteral("@") : Quote(item.ValueName);
    if (asDeletion || item.Kind == rtiDeleteValue) {
        m_text += name + QStringLiteral("=-\r\n");
        return true;
    }
    const QByteArray& data = item.Data;
    const bool ansi = m_format == TRegTreeFormat::rtfRegEdit4;
    // A quoted string is used only when the data has an even size of at least 2, ends in one NUL,
    // and has no other NUL, CR or LF. For example, bytes 68 00 69 00 00 00 become ="hi". Any other
    // REG_SZ falls through to hex(1).
    if (item.Type == REG_SZ && data.size() % 2 == 0 && data.size() >= 2) {
        const QString text = Utf16Of(data);
        const QString body = text.left(text.size() - 1);
        if (text.back() == QChar(u'\0') && !body.contains(QChar(u'\0')) && !body.contains(u'\n') &&
            !body.contains(u'\r')) {
            m_text += name + u'=' + Quote(body) + QStringLiteral("\r\n");
            return true;
        }
    }
    // Bytes 01 00 00 00 give "dword:00000001". Any other size goes to hex(4).
    if (item.Type == REG_DWORD && data.size() == 4) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | std::uint8_t(data[i]);
        m_text += name + QStringLiteral("=dword:%1\r\n").arg(v, 8, 16, QLatin1Char('0'));
        return true;
    }
    // The copy keeps item.Data untouched when REGEDIT4 turns the text into code-page bytes.
    QByteArray bytes = data;
    if (ansi && (item.Type == REG_SZ || item.Type == REG_EXPAND_SZ || item.Type == REG_MULTI_SZ)) {
        // REGEDIT4 keeps these strings as ANSI bytes; the reader turns them back and ends REG_SZ
        // and REG_EXPAND_SZ text with a terminator. Only data that comes back unchanged is written.
        const QString text = Utf16Of(data);
        bytes = WideToCp1252(text);
        QString back = Cp1252ToWide(bytes);
        if (item.Type != REG_MULTI_SZ && (back.isEmpty() || back.back() != QChar(u'\0')))
            back += QChar(u'\0');
        // Odd-sized data is refused too, since Utf16Of dropped its last byte and the check would
        // not see it.
        if (data.size() % 2 != 0 || back != text) {
            error = QStringLiteral("%1 | %2: the text cannot be written as REGEDIT4 text without change")
                        .arg(key.FullPath(), item.ValueName);
            return false;
        }
    }
    // REG_BINARY is written as "hex:"; other types as "hex(n):" with the type in unpadded hex. For
    // example, REG_EXPAND_SZ (2) gives "hex(2):" and REG_QWORD (11) gives "hex(b):".
    const QString prefix = item.Type == REG_BINARY ? name + QStringLiteral("=hex:")
                                                   : name + QStringLiteral("=hex(%1):").arg(item.Type, 0, 16);
    AddHex(prefix, bytes);
    return true;
}

/// Whether `key` holds a value item of that name and state.
bool HasValue(const TRegTreeKey& key, const QString& name, int state)
{
    // Names are matched case-insensitively, the way registry value names are.
    for (int i = 0; i < key.ValueCount(); ++i) {
        const TRegTreeItem* v = key.Value(i);
        if (v->State == state && v->Kind == rtiValue && v->ValueName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

/// The items of a redo (`want` 1) or undo (`want` -1) file below `key`, depth first.
bool WriteMarked(const TRegTreeKey& key, int want, TRegTextWriter& writer, regtree::TTicker& ticker, QString& error)
{
    // The ticker advances once per key visited, so a stop request is seen between keys.
    if (!ticker.Advance()) {
        error = QStringLiteral("the saving was stopped");
        return false;
    }
    // Container keys are never written as deleted. Subkeys of a deleted key are not visited,
    // because its deletion covers them.
    if (!key.IsContainer() && key.State() == -want && key.RootHandle() != 0) {
        // A key found on the other side only goes as a whole.
        if (!writer.DeleteKey(key)) {
            error = QStringLiteral("%1: a whole root key is never deleted").arg(key.FullPath());
            return false;
        }
        return true;
    }
    // Items in the wanted state are written as they are. A value in the opposite state becomes a
    // deletion line unless a value of the same name in the wanted state already replaces it.
    for (const TRegTreeItem& it : key.Items()) {
        if (it.State == want) {
            if (!writer.Add(key, it, false, error))
                return false;
        } else if (it.State == -want && it.Kind == rtiValue && !HasValue(key, it.ValueName, want)) {
            if (!writer.Add(key, it, true, error))
                return false;
        }
    }
    // Subkeys come after the key's own items, so a parent's block always comes before its
    // children's.
    for (int i = 0; i < key.SubKeyCount(); ++i)
        if (!WriteMarked(*key.SubKey(i), want, writer, ticker, error))
            return false;
    return true;
}

} // namespace

// The whole text is built and encoded before anything touches the disk. Any failure before the
// write leaves the target file as it was.
bool RegTreeSaveRegFile(const TRegTreeKey& key, const QString& hostPath, TRegTreeFormat format, TRegTreeExportKind kind,
                        const TRegTreeProgress* Progress, QString* Error)
{
    // Error is set only when the caller passed one; the function returns false either way.
    auto fail = [Error](const QString& why) {
        if (Error)
            *Error = why;
        return false;
    };
    TRegTextWriter writer(format);
    QString error;
    if (kind == TRegTreeExportKind::rekAll) {
        // The ticker's total is the item count, so progress goes up once per item.
        const std::vector<TRegKeyTree::TOrderedItem> items = TRegKeyTree::ItemsInOrder(key);
        regtree::TTicker ticker(Progress, int(items.size()));
        for (const TRegKeyTree::TOrderedItem& o : items) {
            if (!ticker.Advance())
                return fail(QStringLiteral("the saving was stopped"));
            if (!writer.Add(*o.Key, *o.Item, false, error))
                return fail(error);
        }
        ticker.Finish();
    } else {
        // A marked export does not know its count ahead, so it starts with a total of 0.
        regtree::TTicker ticker(Progress, 0);
        // rekRedo writes items in state 1; any other kind writes state -1, the undo file.
        if (!WriteMarked(key, kind == TRegTreeExportKind::rekRedo ? 1 : -1, writer, ticker, error))
            return fail(error);
        ticker.Finish();
    }
    QByteArray bytes;
    // Add checked value data already. This round trip of the whole text also catches key paths and
    // value names the code page cannot hold.
    if (format == TRegTreeFormat::rtfRegEdit4) {
        bytes = WideToCp1252(writer.Text());
        if (Cp1252ToWide(bytes) != writer.Text())
            return fail(QStringLiteral("a key or value name cannot be written as REGEDIT4 text without change"));
    } else {
        // UTF-16 little-endian with an FF FE mark, each unit written low byte first whatever the
        // host's byte order.
        bytes = QByteArray("\xFF\xFE", 2);
        const QString& t = writer.Text();
        for (QChar c : t) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    // Written whole beside its name and renamed over it: a link planted at the name (an undo file's
    // name is easy to foresee) is replaced itself, never written through.
    const QFileInfo target(hostPath);
    QString why;
    const TSafeFolder folder = TSafeFolder::Open(target.absolutePath(), &why);
    TSafeWriteOptions options;
    // A newly made file gets mode 0644: the owner can read and write, others can only read.
    options.newMode = 0644;
    // A folder that cannot be opened and a write that fails both report the host path with the
    // reason.
    if (!folder.IsOpen() || !folder.Write(target.fileName(), bytes, &why, options))
        return fail(QStringLiteral("%1: cannot be written (%2)").arg(hostPath, why));
    return true;
}

} // namespace cvn
