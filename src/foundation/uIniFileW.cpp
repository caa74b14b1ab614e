#include "foundation/uIniFileW.h"

#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uCodePage.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uSafeFolder.h"

#include <QSet>

#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>

namespace cvn {

using enum TTextFileType;

namespace {

/// `Name` with every UTF-16 unit folded the way `EqualTextW` folds it: two names are equal without
/// regard to case exactly when their folded forms are equal.
QString FoldedName(const QString& Name)
{
    QString out(Name.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const char16_t* s = reinterpret_cast<const char16_t*>(Name.constData());
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            d[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        } else if (QChar::isSurrogate(c)) {
            d[i] = c;
        } else {
            const char32_t f = QChar::toCaseFolded(char32_t(c));
            d[i] = f > 0xFFFF ? c : char16_t(f);
        }
    }
    return out;
}

/// What begins a section name, key name or value written in its escaped form: U+FDD0, a Unicode
/// noncharacter, which no text meant for interchange holds, so no file written before holds it there.
constexpr char16_t kEscapeMark = 0xFDD0;

enum class TTextRole
{
    trSection,
    trName,
    trValue
};

/// Whether a text must be written escaped to be read back as it is: a line break or a NUL in it would
/// split or end its line, a leading mark would be taken for an escaped text; in a key name also the
/// separator (the name ends at the first "="), spaces at either end (they are trimmed) and a leading "["
/// (the line could read as a section header).
bool NeedsEscape(const QString& text, TTextRole role)
{
    if (text.isEmpty())
        return false;
    if (text.front() == QChar(kEscapeMark) || text.contains(u'\r') || text.contains(u'\n') ||
        text.contains(QChar(u'\0')))
        return true;
    return role == TTextRole::trName &&
           (text.contains(u'=') || text.front() == u' ' || text.back() == u' ' || text.front() == u'[');
}

/// The escaped form: the mark, then the text with "\\" for a backslash and "\uXXXX" (four hex digits)
/// for each character that must not stand as it is.
QString Escape(const QString& text, TTextRole role)
{
    qsizetype lastKept = text.size() - 1;
    while (role == TTextRole::trName && lastKept >= 0 && text[lastKept] == u' ')
        --lastKept;
    QString out{QChar(kEscapeMark)};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r' || c == u'\n' || c == QChar(u'\0') || (role == TTextRole::trName && c == u'=') ||
                 (role == TTextRole::trName && c == u' ' && i > lastKept))
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

/// The text as written: escaped when it must be (see `NeedsEscape`), else as it is, so that every file
/// whose texts need no escape is written as before.
QString Written(const QString& text, TTextRole role)
{
    return NeedsEscape(text, role) ? Escape(text, role) : text;
}

/// The text a file holds, read back: an escaped form is taken only when it is exactly what `Written`
/// makes of a text (anything else, also a text of an older file that merely begins with the mark, is
/// taken as it stands).
QString Read(const QString& text, TTextRole role)
{
    if (text.isEmpty() || text.front() != QChar(kEscapeMark))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'\\') {
            out += c;
            ++i;
            continue;
        }
        bool ok = false;
        const ushort unit = i + 5 < text.size() && text[i + 1] == u'u' ? text.mid(i + 2, 4).toUShort(&ok, 16) : 0;
        if (!ok)
            return text;
        out += QChar(char16_t(unit));
        i += 5;
    }
    return Written(out, role) == text ? out : text;
}

/// Whether the entry `path` names is itself a symbolic link (one that leads nowhere too).
bool IsLinkW(const QString& path)
{
    const DWORD attrs = GetFileAttributesW(path);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

/// Why a file that is a link is not used.
QString LinkRefusal(const QString& path)
{
    return QStringLiteral("%1 is a symbolic link: the settings it holds are not used, and neither the link nor "
                          "what it leads to is read or written; put the file itself in its place to use them")
        .arg(path);
}

/// Tells the user, once for each file in this process, that the file `path` is a link and why its settings
/// are not used: through the notice the program shows at its start, and the log.
void TellLinkOnce(const QString& path)
{
    static std::mutex lock;
    static QSet<QString> told;
    const QString machine = TMachine::HasCurrent() ? TMachine::Current().Folder() : QString();
    {
        const std::lock_guard guard(lock);
        const QString key = machine + QLatin1Char('\n') + path.toCaseFolded();
        if (told.contains(key))
            return;
        told.insert(key);
    }
    const QString text = LinkRefusal(path);
    qWarning("%s", qUtf8Printable(text));
    if (!machine.isEmpty())
        TellNextOpening(machine, {text});
}

/// Reads the file `path` (a Windows path) whole, at most `kMaxTextFileBytes`: its folder as named, the file
/// itself never through a link, so that what is read is the file the name holds. False with the reason;
/// `link` set when the file turned out to be a link.
bool ReadNoLink(const QString& path, QByteArray& data, QString* why, bool* link)
{
    *link = false;
    const QString host = WinPathToHostPath(path);
    if (host.isEmpty())
        return LoadBoundedFileW(path, kMaxTextFileBytes, data, why);
    QString problem;
    if (TSafeFolder::ReadPath(host, kMaxTextFileBytes, &data, &problem))
        return true;
    *link = IsLinkW(path);
    // Named by its Windows path, as every other message of the file names it.
    if (why) {
        const QString phrase = problem.startsWith(host) ? problem.mid(host.size()).trimmed() : problem;
        *why = phrase.startsWith(QLatin1String("cannot be read"))
                   ? QStringLiteral("%1 %2").arg(path, phrase)
                   : QStringLiteral("%1 cannot be read: it %2").arg(path, phrase);
    }
    return false;
}

} // namespace

// ---- TSection ---------------------------------------------------------------------------------

TSection::TSection(const QString& Name) : m_name(Name) {}

int TSection::IndexOfName(const QString& Name) const
{
    if (Name.isEmpty())
        return -1;
    if (m_indexed)
        return m_byName.value(FoldedName(Name), -1);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!m_lines[i].Name.isEmpty() && EqualTextW(m_lines[i].Name, Name))
            return int(i);
    }
    return -1;
}

QString TSection::ReadValue(const QString& Name) const
{
    const int i = IndexOfName(Name);
    return i < 0 ? QString() : m_lines[std::size_t(i)].Value;
}

int TSection::WriteValue(const QString& Name, const QString& Value)
{
    const int i = IndexOfName(Name);
    if (i >= 0) {
        m_lines[std::size_t(i)].Value = Value;
        return i;
    }
    // A new line goes after the last real line, so the blank lines that part this section from
    // the next one stay where they are.
    std::size_t at = m_lines.size();
    while (at > 0 && m_lines[at - 1].Blank)
        --at;
    TLine line;
    line.Name = Name;
    line.Value = Value;
    m_lines.insert(m_lines.begin() + std::ptrdiff_t(at), line);
    if (m_indexed && !Name.isEmpty())
        m_byName.insert(FoldedName(Name), int(at));
    IndexWhenLarge();
    return int(at);
}

void TSection::AddLine(const QString& Line, const QString& Separator)
{
    TLine line;
    const qsizetype sep = Line.indexOf(Separator);
    if (sep >= 0) {
        const QString name = Read(TrimSpacesW(Line.left(sep)), TTextRole::trName);
        // "=value" has no key: treating it as a value with an empty name would let it take the
        // place of the first comment line of the section and lose its "=" on writing.
        if (!name.isEmpty()) {
            const QString value = Read(Line.mid(sep + Separator.size()), TTextRole::trValue);
            const int i = IndexOfName(name);
            if (i >= 0) {
                m_lines[std::size_t(i)].Value = value;
                return;
            }
            if (m_indexed)
                m_byName.insert(FoldedName(name), int(m_lines.size()));
            line.Name = name;
            line.Value = value;
            line.Prefix = Line.left(sep + Separator.size());
            m_lines.push_back(line);
            IndexWhenLarge();
            return;
        }
    }
    if (Line.isEmpty())
        line.Blank = true;
    else
        line.Value = Line;
    m_lines.push_back(line);
}

void TSection::IndexWhenLarge()
{
    if (m_indexed || m_lines.size() < IndexFromLines)
        return;
    m_byName.reserve(qsizetype(m_lines.size()) * 2);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].Name.isEmpty())
            continue;
        const QString key = FoldedName(m_lines[i].Name);
        if (!m_byName.contains(key)) // the first line of a name is the one that counts
            m_byName.insert(key, int(i));
    }
    m_indexed = true;
}

int TSection::TakeTrailingBlanks()
{
    int n = 0;
    while (!m_lines.empty() && m_lines.back().Blank) {
        m_lines.pop_back();
        ++n;
    }
    return n;
}

bool TSection::HasEntries() const
{
    for (const TLine& line : m_lines) {
        if (!line.Blank)
            return true;
    }
    return false;
}

// ---- encodings ----------------------------------------------------------------------------------

QString AnsiTextLossless(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = std::uint8_t(bytes[i]);
        const char16_t ch = Cp1252Char(b);
        out[i] = QChar(ch != 0 || b == 0 ? ch : char16_t(b));
    }
    return text;
}

QByteArray AnsiBytesLossless(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        int b = Cp1252Byte(ch);
        if (b < 0 && ch >= 0x80 && ch <= 0x9F && Cp1252Char(std::uint8_t(ch)) == 0)
            b = ch; // one of the five undefined bytes, read by AnsiTextLossless
        bytes[i] = char(b < 0 ? DefaultCharA : b);
    }
    return bytes;
}

namespace {

/// The encoding by the first bytes, by the rules of `DetectTextFileTypeOfHandle`.
TTextFileType DetectFromBytes(const QByteArray& data)
{
    const auto b = [&](int i) { return std::uint8_t(data[i]); };
    const qsizetype got = std::min<qsizetype>(data.size(), 3);
    if (got >= 2 && b(0) == 0xFF && b(1) == 0xFE)
        return ftUnicode_le;
    if (got >= 2 && b(0) == 0xFE && b(1) == 0xFF)
        return ftUnicode_be;
    if (got == 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return ftUTF8;
    for (qsizetype i = 0; i < got; ++i) {
        if (b(int(i)) == 0)
            return ftUnknown;
    }
    return ftAnsi;
}

bool HasNonAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (std::uint8_t(c) >= 0x80)
            return true;
    }
    return false;
}

QString Utf16Text(const QByteArray& data, qsizetype from, bool bigEndian)
{
    const qsizetype units = (data.size() - from) / 2;
    QString text(units, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < units; ++i) {
        const auto lo = std::uint8_t(data[from + 2 * i + (bigEndian ? 1 : 0)]);
        const auto hi = std::uint8_t(data[from + 2 * i + (bigEndian ? 0 : 1)]);
        out[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return text;
}

QByteArray Utf16Bytes(const QString& text, bool bigEndian, bool mark)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    const auto put = [&](char16_t u) {
        const char lo = char(u & 0xFF);
        const char hi = char(u >> 8);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    };
    if (mark)
        put(0xFEFF);
    for (const QChar ch : text)
        put(ch.unicode());
    return bytes;
}

/// Splits a text into lines as the string list does (CR LF, CR and LF each end a line; no empty
/// line after a final break). Also reports the first line break and whether the text ended with one.
QStringList SplitLines(const QString& text, QString& lineBreak, bool& finalBreak)
{
    QStringList lines;
    lineBreak.clear();
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            qsizetype next = i + 1;
            if (c == u'\r' && next < n && text[next] == u'\n')
                ++next;
            if (lineBreak.isEmpty())
                lineBreak = text.mid(i, next - i);
            i = start = next;
        } else {
            ++i;
        }
    }
    finalBreak = start == n;
    if (start < n)
        lines.append(text.mid(start));
    if (lineBreak.isEmpty())
        lineBreak = QString::fromUtf16(CrLfW);
    return lines;
}

} // namespace

// ---- TIniFileW ----------------------------------------------------------------------------------

TIniFileW::TIniFileW(const QString& FileName) : m_fileName(FileName) {}

TIniFileW::~TIniFileW()
{
    if (m_updateOnDestroy)
        (void)UpdateFile();
}

TSection* TIniFileW::FindSection(const QString& Name) const
{
    return m_sectionsByName.value(FoldedName(Name), nullptr);
}

int TIniFileW::IndexOfSection(const QString& Name) const
{
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (EqualTextW(m_sections[i]->Name(), Name))
            return static_cast<int>(i);
    }
    return -1;
}

TSection* TIniFileW::AddSection(const QString& Name)
{
    m_sections.push_back(std::make_unique<TSection>(Name));
    m_sectionsByName.insert(FoldedName(Name), m_sections.back().get());
    return m_sections.back().get();
}

void TIniFileW::Clear()
{
    m_sections.clear();
    m_sectionsByName.clear();
    m_leadingBlanks = 0;
    m_trailingBlanks = 0;
}

bool TIniFileW::Reload()
{
    Clear();
    m_loaded = true;
    m_loadFailed = false;
    m_loadError.clear();
    m_modified = false;
    m_loadedType = ftUnknown;
    m_loadedUtf8NoMark = false;
    m_lineBreak = QString::fromUtf16(CrLfW);
    m_finalLineBreak = true;
    // A file that is itself a link is not read: what it leads to may be any file of the user's, outside
    // the machine too, and its text must not come into the machine with the next write.
    bool link = IsLinkW(m_fileName);
    if (!link && !FileExistsW(m_fileName))
        return false;
    QByteArray data;
    if (link || !ReadNoLink(m_fileName, data, &m_loadError, &link)) {
        // Remember it: writing now would put the few values set since in place of the file.
        m_loadFailed = true;
        if (link) {
            m_loadError = LinkRefusal(m_fileName);
            TellLinkOnce(m_fileName);
        }
        return false;
    }
    const QString text = DecodeBytes(data, m_loadedType, m_loadedUtf8NoMark);
    Parse(text);
    return !m_sections.empty();
}

QString TIniFileW::DecodeBytes(const QByteArray& data, TTextFileType& type, bool& utf8NoMark) const
{
    type = DetectFromBytes(data);
    utf8NoMark = false;
    QString text;
    switch (type) {
    case ftUnicode_le:
        text = Utf16Text(data, 2, false);
        break;
    case ftUnicode_be:
        text = Utf16Text(data, 2, true);
        break;
    case ftUnknown: // a zero byte among the first three without a mark: UTF-16 without mark
        text = Utf16Text(data, 0, false);
        break;
    case ftUTF8:
        text = UTF8ToWide(data.mid(3));
        break;
    case ftAnsi:
        // A UTF-8 file without a mark looks like ANSI by its first bytes; bytes that form valid
        // UTF-8 with characters beyond ASCII are read as what they are, as the string list does.
        if (!m_ansiAsUtf8 && HasNonAscii(data) && MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, data, text))
            utf8NoMark = true;
        else
            text = m_ansiAsUtf8 ? UTF8ToWide(data) : AnsiTextLossless(data);
        break;
    }
    return text;
}

void TIniFileW::Parse(const QString& text)
{
    const QStringList lines = SplitLines(text, m_lineBreak, m_finalLineBreak);
    TSection* current = nullptr;
    int pendingBlanks = 0; // blank lines before the first line that belongs to a section
    for (const QString& line : lines) {
        const QString t = TrimSpacesW(line);
        if (t.size() > 2 && t.startsWith(u'[') && t.endsWith(u']')) {
            const QString name = Read(t.mid(1, t.size() - 2), TTextRole::trSection);
            if (current != nullptr) {
                // The blank lines before a header part the sections; those before a repeated
                // header go with it, as its lines join the earlier section.
                const int blanks = current->TakeTrailingBlanks();
                if (current->SeparatorBlanks() < 0)
                    current->SetSeparatorBlanks(blanks);
            } else {
                m_leadingBlanks = pendingBlanks;
                pendingBlanks = 0;
            }
            current = FindSection(name);
            if (current == nullptr) {
                current = AddSection(name);
                current->SetHeaderLine(line);
            }
            continue;
        }
        if (current == nullptr) {
            if (line.isEmpty()) {
                ++pendingBlanks;
                continue;
            }
            m_leadingBlanks = pendingBlanks;
            pendingBlanks = 0;
            current = FindSection(QString());
            if (current == nullptr)
                current = AddSection(QString());
        }
        current->AddLine(line, m_separator);
    }
    if (current != nullptr)
        m_trailingBlanks = current->TakeTrailingBlanks();
    else
        m_leadingBlanks = pendingBlanks;
}

bool TIniFileW::EnsureLoaded()
{
    if (!m_loaded)
        (void)Reload();
    return true;
}

QString TIniFileW::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    EnsureLoaded();
    const TSection* s = FindSection(Section);
    if (s == nullptr)
        return Default;
    const int i = s->IndexOfName(Ident);
    return i < 0 ? Default : s->Lines()[std::size_t(i)].Value;
}

QString TIniFileW::ReadRawString(const QString& Section, const QString& Ident)
{
    return ReadString(Section, Ident, QString());
}

void TIniFileW::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    EnsureLoaded();
    if (Ident.isEmpty())
        return;
    TSection* s = FindSection(Section);
    if (s == nullptr)
        s = AddSection(Section);
    s->WriteValue(Ident, Value);
    m_modified = true;
}

std::int32_t TIniFileW::ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default)
{
    std::int32_t v = 0;
    return TryStrToIntW(TrimSpacesW(ReadRawString(Section, Ident)), v) ? v : Default;
}

std::int64_t TIniFileW::ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default)
{
    std::int64_t v = 0;
    return TryStrToInt64W(TrimSpacesW(ReadRawString(Section, Ident)), v) ? v : Default;
}

bool TIniFileW::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TIniFileW::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    const QByteArray text = WideToAnsi(ReadRawString(Section, Ident));
    if (text.trimmed().isEmpty())
        return Default;
    // QByteArray::toDouble reads with "." whatever the locale and touches no global state.
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : Default;
}

void TIniFileW::WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TIniFileW::WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value)
{
    WriteString(Section, Ident, QString::number(qint64(Value)));
}

void TIniFileW::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteInteger(Section, Ident, Value ? 1 : 0);
}

void TIniFileW::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    WriteString(Section, Ident, QString::number(Value, 'g', 15));
}

QByteArray TIniFileW::ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Default)
{
    return WideToUTF8(ReadString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Default)));
}

void TIniFileW::WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value)
{
    WriteString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Value));
}

bool TIniFileW::SectionExists(const QString& Section)
{
    EnsureLoaded();
    return FindSection(Section) != nullptr;
}

bool TIniFileW::ValueExists(const QString& Section, const QString& Ident)
{
    EnsureLoaded();
    const TSection* s = FindSection(Section);
    return s != nullptr && s->IndexOfName(Ident) >= 0;
}

void TIniFileW::ReadSection(const QString& Section, TWStrList* Strings)
{
    EnsureLoaded();
    const TSection* s = FindSection(Section);
    if (s == nullptr || Strings == nullptr)
        return;
    for (const TSection::TLine& line : s->Lines()) {
        if (!line.Blank)
            Strings->Add(line.Name);
    }
}

bool TIniFileW::ReadSectionValues(const QString& Section, TWStrList* Names, TWStrList* Values)
{
    EnsureLoaded();
    const TSection* s = FindSection(Section);
    if (s == nullptr)
        return false;
    for (const TSection::TLine& line : s->Lines()) {
        if (line.Blank)
            continue;
        if (Names != nullptr)
            Names->Add(line.Name);
        if (Values != nullptr)
            Values->Add(line.Value);
    }
    return true;
}

bool TIniFileW::ReadSections(TWStrList* Strings)
{
    if (Strings == nullptr)
        return false;
    Strings->Clear();
    for (const QString& name : SectionNames())
        Strings->Add(name);
    return Strings->GetCount() > 0;
}

QStringList TIniFileW::SectionNames()
{
    EnsureLoaded();
    QStringList names;
    for (const auto& s : m_sections)
        names.append(s->Name());
    return names;
}

QString TIniFileW::SectionNameAsWritten(const QString& Section)
{
    return Written(Section, TTextRole::trSection);
}

bool TIniFileW::EraseSection(const QString& Section)
{
    EnsureLoaded();
    const int index = IndexOfSection(Section);
    if (index < 0)
        return false;
    const auto it = m_sections.begin() + index;
    m_sectionsByName.remove(FoldedName((*it)->Name()));
    m_sections.erase(it);
    m_modified = true;
    return true;
}

void TIniFileW::SetIniFileType(TTextFileType FileType, bool Force)
{
    m_fileType = FileType;
    m_forceFileType = Force;
}

QString TIniFileW::BuildText() const
{
    QStringList out;
    for (int i = 0; i < m_leadingBlanks; ++i)
        out.append(QString());
    // Lines before the first header can only be read back as such when they come first.
    std::vector<const TSection*> order;
    for (const auto& s : m_sections) {
        if (s->Name().isEmpty())
            order.insert(order.begin(), s.get());
        else
            order.push_back(s.get());
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TSection* s = order[k];
        if (s->Name().isEmpty() && !s->HasEntries())
            continue;
        if (!s->Name().isEmpty())
            out.append(s->HeaderLine().isEmpty()
                           ? QLatin1Char('[') + Written(s->Name(), TTextRole::trSection) + QLatin1Char(']')
                           : s->HeaderLine());
        for (const TSection::TLine& line : s->Lines()) {
            if (line.Blank)
                out.append(QString());
            else if (line.Name.isEmpty())
                out.append(line.Value);
            else
                out.append((line.Prefix.isEmpty() ? Written(line.Name, TTextRole::trName) + m_separator : line.Prefix) +
                           Written(line.Value, TTextRole::trValue));
        }
        if (k + 1 < order.size()) {
            const int blanks = s->SeparatorBlanks() >= 0 ? s->SeparatorBlanks() : 1;
            for (int i = 0; i < blanks; ++i)
                out.append(QString());
        }
    }
    for (int i = 0; i < m_trailingBlanks; ++i)
        out.append(QString());
    QString text = out.join(m_lineBreak);
    if (!out.isEmpty() && m_finalLineBreak)
        text += m_lineBreak;
    return text;
}

bool TIniFileW::EncodeText(const QString& text, TTextFileType type, QByteArray& bytes) const
{
    switch (type) {
    case ftAnsi:
        bytes = m_ansiAsUtf8 || m_loadedUtf8NoMark ? WideToUTF8(text) : AnsiBytesLossless(text);
        return true;
    case ftUTF8:
        bytes = QByteArray("\xEF\xBB\xBF") + WideToUTF8(text);
        return true;
    case ftUnicode_be:
        bytes = Utf16Bytes(text, true, true);
        return true;
    case ftUnknown:
        bytes = Utf16Bytes(text, false, false);
        return true;
    case ftUnicode_le:
        bytes = Utf16Bytes(text, false, true);
        return true;
    }
    return false;
}

bool TIniFileW::UpdateFile()
{
    if (!m_modified || m_loadFailed)
        return false;
    // Nor is a link written over: it and what it leads to stay as they are.
    if (IsLinkW(m_fileName)) {
        TellLinkOnce(m_fileName);
        return false;
    }
    TTextFileType type = ftUnicode_le;
    if (m_forceFileType) {
        // A forced type other than ANSI and UTF-8 means UTF-16 little-endian with mark.
        type = (m_fileType == ftAnsi || m_fileType == ftUTF8) ? m_fileType : ftUnicode_le;
    } else if (FileExistsW(m_fileName)) {
        const std::int64_t size = GetFileSizeW(m_fileName);
        QByteArray head;
        if (size > 0 && !ReadFileAnsiW(m_fileName, 0, std::min<std::int64_t>(size, 3), head))
            return false; // its encoding cannot be learned: do not guess over the user's file
        type = DetectFromBytes(head);
    }
    const QString text = BuildText();
    QByteArray bytes;
    if (!EncodeText(text, type, bytes))
        return false;
    // The next reading must take the bytes in the encoding they are written in: 8-bit bytes that
    // begin like a byte-order mark or form UTF-8, or UTF-16 without mark whose first bytes hold no
    // zero, would be read in another one and their values change. Such a text is written as UTF-16
    // with mark, which every reading takes as it is.
    TTextFileType readAs = ftUnknown;
    bool utf8NoMark = false;
    (void)DecodeBytes(bytes, readAs, utf8NoMark);
    const bool wroteUtf8 = type == ftAnsi && (m_ansiAsUtf8 || m_loadedUtf8NoMark);
    // The ANSI code page has no byte for the mark of an escaped text, which would be written as "?" and
    // read back as other text: a file that holds one goes as UTF-16 too.
    const bool sameEncoding = readAs == type && (type != ftAnsi || wroteUtf8 || !utf8NoMark) &&
                              (type != ftAnsi || wroteUtf8 || !text.contains(QChar(kEscapeMark)));
    if (!sameEncoding && !EncodeText(text, ftUnicode_le, bytes))
        return false;
    if (!SaveBufferToFileW(bytes.constData(), bytes.size(), m_fileName))
        return false;
    m_modified = false;
    return true;
}

} // namespace cvn
