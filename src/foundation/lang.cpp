#include "foundation/lang.h"

#include "foundation/Fileman.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"

#include <QSet>

namespace cvn {

namespace {

const QString kErrorText = QString::fromUtf16(kLangErrorTextW);
const QByteArray kErrorTextUtf8 = kErrorText.toUtf8();
const QString kMarkerW = QString::fromUtf16(kLangLineBreakW);
const QByteArray kMarkerA = kMarkerW.toUtf8();

/// Header region of a language file: the 600 characters after the first four.
constexpr int kHeaderSkip = 4;
constexpr int kHeaderChars = 600;

// The parser works on either form of a text: UTF-16 from a UTF-16 file, UTF-8 from an 8-bit one.
template <typename Str> struct TForm;

template <> struct TForm<QString>
{
    static QString Lower(const QString& s) { return LowerCaseW(s); }
    static QString Of(const QString& s) { return s; }
    static QString Marker() { return kMarkerW; }
    static QString CrLf() { return QString::fromUtf16(CrLfW); }
    static QString ToWide(const QString& s) { return s; }
    static TLangRec Rec(const QString& s) { return TLangRec::FromWide(s); }
};

template <> struct TForm<QByteArray>
{
    // Only ASCII letters need folding: every marker and key the parser looks for is ASCII.
    static QByteArray Lower(const QByteArray& s) { return s.toLower(); }
    static QByteArray Of(const QString& s) { return s.toUtf8(); }
    static QByteArray Marker() { return kMarkerA; }
    static QByteArray CrLf() { return QByteArray(CrLfA); }
    static QString ToWide(const QByteArray& s) { return UTF8ToWide(s); }
    static TLangRec Rec(const QByteArray& s) { return TLangRec::FromUtf8(s); }
};

/// One line of a text: where it starts, its length and the length of its line break (0 for a last
/// line without one).
struct TLineSpan
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    qsizetype Break = 0;
};

/// Splits at CR LF, CR or LF (no empty line after a final break).
template <typename Str> std::vector<TLineSpan> SplitLines(const Str& text)
{
    std::vector<TLineSpan> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const auto c = text[i];
        if (c == '\r' || c == '\n') {
            const qsizetype brk = c == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            lines.push_back({start, i - start, brk});
            i += brk;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.push_back({start, n - start, 0});
    return lines;
}

enum class TLangSection : std::uint8_t
{
    None = 0,
    Interface = 1,
    Messages = 2,
    Program = 3,
};

/// What the parser gives for each of the two text sections.
struct TParsedSection
{
    std::vector<TLangRec>* Texts = nullptr;
    std::vector<TLangTextSource>* Sources = nullptr;
    QString* Font = nullptr;
};

template <typename Str>
void ParseTexts(const Str& text, const QString& sectionI, const QString& sectionM, const QString& sectionP,
                const TParsedSection& outI, const TParsedSection& outM)
{
    using F = TForm<Str>;
    const auto marker = [](const QString& name) { return name.isEmpty() ? Str() : F::Of(u'[' + name + u']'); };
    const Str markI = marker(sectionI);
    const Str markM = marker(sectionM);
    const Str markP = marker(sectionP);
    const Str fontKeyI = F::Of(QStringLiteral("fonti="));
    const Str fontKeyM = F::Of(QStringLiteral("fontm="));
    bool fontSeenI = false;
    bool fontSeenM = false;
    TLangSection section = TLangSection::None;
    const std::vector<TLineSpan> spans = SplitLines(text);
    for (std::size_t at = 0; at < spans.size(); ++at) {
        const Str line = text.mid(spans[at].Start, spans[at].Length);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            const Str lower = F::Lower(line);
            if (!markI.isEmpty() && lower.contains(markI))
                section = TLangSection::Interface;
            else if (!markM.isEmpty() && lower.contains(markM))
                section = TLangSection::Messages;
            else if (!markP.isEmpty() && lower.contains(markP))
                section = TLangSection::Program;
            else if (!line.contains(';'))
                section = TLangSection::None;
            continue;
        }
        if (section != TLangSection::Interface && section != TLangSection::Messages)
            continue;
        const bool isI = section == TLangSection::Interface;
        const TParsedSection& out = isI ? outI : outM;
        bool& fontSeen = isI ? fontSeenI : fontSeenM;
        if (!fontSeen && F::Lower(line.left(6)) == (isI ? fontKeyI : fontKeyM)) {
            fontSeen = true;
            if (out.Font != nullptr)
                *out.Font = F::ToWide(line.mid(eq + 1));
            continue;
        }
        if (out.Texts != nullptr) {
            Str value = line.mid(eq + 1);
            value.replace(F::Marker(), F::CrLf());
            out.Texts->push_back(F::Rec(value));
        }
        out.Sources->push_back({qsizetype(at), F::ToWide(line.left(eq))});
    }
}

/// A text with every line break (CR LF, a lone CR or a lone LF) written as "|||", so that it stays
/// on its one line of the file.
QString MarkLineBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += kMarkerW;
        } else {
            out += c;
        }
    }
    return out;
}

/// One edited text to write back: the line it was read from, that line's key then, its new value.
struct TLangEdit
{
    TLangSection Section = TLangSection::None;
    std::size_t Number = 0;
    TLangTextSource Source;
    QString Value;
};

/// Whether a trimmed line is a section header "[name]" (as the INI files of the program read it).
template <typename Str> bool IsIniHeader(const Str& trimmed)
{
    return trimmed.size() > 2 && trimmed.startsWith('[') && trimmed.endsWith(']');
}

/// Writes the edits into their lines and appends the pairs to the pair section (made at the end
/// when the file has none), leaving every other line and line break as it is. False, with `text`
/// unchanged, when a text no longer stands at the line and key it was read from, or when the pair
/// section has no free number below 1001.
template <typename Str>
bool ApplyEdits(Str& text, const QString& sectionI, const QString& sectionM, const QString& sectionP,
                const std::vector<TLangEdit>& edits, const TWStrList& pairsOld, const TWStrList& pairsNew)
{
    using F = TForm<Str>;
    const std::vector<TLineSpan> spans = SplitLines(text);
    std::vector<TLangTextSource> nowI(1);
    std::vector<TLangTextSource> nowM(1);
    ParseTexts(text, sectionI, sectionM, sectionP, {nullptr, &nowI, nullptr}, {nullptr, &nowM, nullptr});

    std::vector<Str> lines;
    std::vector<Str> breaks;
    lines.reserve(spans.size());
    breaks.reserve(spans.size());
    for (const TLineSpan& span : spans) {
        lines.push_back(text.mid(span.Start, span.Length));
        breaks.push_back(text.mid(span.Start + span.Length, span.Break));
    }
    for (const TLangEdit& edit : edits) {
        const std::vector<TLangTextSource>& now = edit.Section == TLangSection::Interface ? nowI : nowM;
        if (edit.Number >= now.size() || now[edit.Number].Line != edit.Source.Line ||
            now[edit.Number].Key != edit.Source.Key)
            return false; // the file changed since it was read: its lines are no longer ours to write
        Str& line = lines[std::size_t(edit.Source.Line)];
        line = line.left(line.indexOf('=') + 1) + F::Of(edit.Value);
    }

    if (pairsOld.GetCount() > 0) {
        // The pair section: its lines (it may occur more than once) and the line that ends it.
        const QString pairSection = QString::fromUtf16(kLangNotFoundSectionW);
        QSet<QString> keys;
        qsizetype insertAfter = -1;
        bool inPairs = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QString trimmed = TrimSpacesW(F::ToWide(lines[i]));
            if (IsIniHeader(trimmed)) {
                inPairs = EqualTextW(trimmed.mid(1, trimmed.size() - 2), pairSection);
                if (inPairs)
                    insertAfter = qsizetype(i);
                continue;
            }
            if (!inPairs || trimmed.isEmpty())
                continue;
            insertAfter = qsizetype(i);
            const qsizetype eq = trimmed.indexOf(u'=');
            if (eq > 0)
                keys.insert(LowerCaseW(TrimSpacesW(trimmed.left(eq))));
        }
        Str lineBreak = F::Of(QString::fromUtf16(CrLfW));
        for (const Str& b : breaks) {
            if (!b.isEmpty()) {
                lineBreak = b;
                break;
            }
        }
        std::vector<Str> added;
        if (insertAfter < 0) {
            if (!lines.empty() && !TrimSpacesW(F::ToWide(lines.back())).isEmpty())
                added.push_back(Str());
            added.push_back(F::Of(u'[' + pairSection + u']'));
            insertAfter = qsizetype(lines.size()) - 1;
        }
        int k = 1;
        for (int j = 0; j < pairsOld.GetCount(); ++j) {
            while (keys.contains(QStringLiteral("n%1.old").arg(k + j))) {
                if (++k >= 1001)
                    return false;
            }
            const QString key = u'N' + QString::number(k + j);
            added.push_back(F::Of(key + QStringLiteral(".old=") + MarkLineBreaks(pairsOld.Strings(j))));
            added.push_back(F::Of(key + QStringLiteral(".new=") + MarkLineBreaks(pairsNew.Strings(j))));
        }
        if (insertAfter >= 0 && breaks[std::size_t(insertAfter)].isEmpty())
            breaks[std::size_t(insertAfter)] = lineBreak;
        const auto at = std::size_t(insertAfter + 1);
        lines.insert(lines.begin() + qsizetype(at), added.begin(), added.end());
        breaks.insert(breaks.begin() + qsizetype(at), added.size(), lineBreak);
    }

    Str out;
    out.reserve(text.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += lines[i] + breaks[i];
    text = out;
    return true;
}

/// The value after `key` in the lower-cased header region, up to the next CR or the region's end;
/// false when the key does not occur.
template <typename Str> bool HeaderValue(const Str& region, const Str& lower, const char* key, QString& value)
{
    const Str k(key);
    const qsizetype at = lower.indexOf(k);
    if (at < 0)
        return false;
    const qsizetype from = at + k.size();
    qsizetype end = region.indexOf('\r', from);
    if (end < 0)
        end = region.size();
    value = TForm<Str>::ToWide(region.mid(from, end - from));
    return true;
}

QString LowerAscii(const QString& s)
{
    return LowerCaseAsciiW(s);
}

/// How a language file is encoded, learned from its first bytes.
enum class TLangEncoding : std::uint8_t
{
    Unreadable = 0, ///< empty, UTF-16 big-endian or of unknown encoding
    Utf16Le = 1,    ///< UTF-16 little-endian with byte-order mark
    Utf8Mark = 2,   ///< 8-bit with the UTF-8 byte-order mark
    Bit8 = 3,       ///< 8-bit without mark (read as UTF-8)
};

TLangEncoding EncodingOf(const QByteArray& data)
{
    const auto b = [&](int i) { return std::uint8_t(data[i]); };
    const qsizetype n = data.size();
    const bool le = n >= 2 && b(0) == 0xFF && b(1) == 0xFE;
    const bool be = n >= 2 && b(0) == 0xFE && b(1) == 0xFF;
    const bool utf8Mark = n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF;
    bool zero = false;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 3); ++i)
        zero = zero || data[i] == 0;
    if (n == 0 || be || (!le && !utf8Mark && zero))
        return TLangEncoding::Unreadable;
    return le ? TLangEncoding::Utf16Le : utf8Mark ? TLangEncoding::Utf8Mark : TLangEncoding::Bit8;
}

/// The text of a UTF-16 little-endian file after its mark (an odd last byte is not part of it).
QString Utf16LeText(const QByteArray& data)
{
    QString text((data.size() - 2) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(std::uint8_t(data[2 + 2 * i]) | (std::uint8_t(data[3 + 2 * i]) << 8)));
    return text;
}

} // namespace

// ---- TLangRec -----------------------------------------------------------------------------------

TLangRec TLangRec::FromWide(const QString& text)
{
    TLangRec r;
    r.SetWide(text);
    return r;
}

TLangRec TLangRec::FromUtf8(const QByteArray& text)
{
    TLangRec r;
    r.SetUtf8(text);
    return r;
}

const QString& TLangRec::Wide() const
{
    if (!m_hasWide) {
        m_wide = UTF8ToWide(m_utf8);
        m_hasWide = true;
    }
    return m_wide;
}

const QByteArray& TLangRec::Utf8() const
{
    if (!m_hasUtf8) {
        m_utf8 = WideToUTF8(m_wide);
        m_hasUtf8 = true;
    }
    return m_utf8;
}

void TLangRec::SetWide(const QString& text)
{
    m_wide = text;
    m_hasWide = true;
    m_utf8.clear();
    m_hasUtf8 = false;
    m_holdsUtf8 = false;
}

void TLangRec::SetUtf8(const QByteArray& text)
{
    m_utf8 = text;
    m_hasUtf8 = true;
    m_wide.clear();
    m_hasWide = false;
    m_holdsUtf8 = true;
}

// ---- TLang --------------------------------------------------------------------------------------

TLang::TLang(const QString& ProgName)
    : CipherKey(kLangCipherKeyDefault), m_progName(LowerAscii(ProgName)), m_fullProgName(ProgName)
{
    SetSectionI(QStringLiteral("Interface"));
    SetSectionM(QStringLiteral("Messages"));
    SetSectionP(QStringLiteral("Program"));
}

TLang::~TLang()
{
    try {
        AskSaveChanges();
    } catch (...) {
        // The question runs at shut-down: nothing may escape a destructor.
    }
}

void TLang::SetPathToLangFiles(const QString& path)
{
    m_pathToLangFiles = path.isEmpty() || path.endsWith(u'\\') ? path : path + u'\\';
}

void TLang::SetSectionI(const QString& name)
{
    m_sectionI = LowerAscii(name);
}

void TLang::SetSectionM(const QString& name)
{
    m_sectionM = LowerAscii(name);
}

void TLang::SetSectionP(const QString& name)
{
    m_sectionP = LowerAscii(name);
}

QString TLang::GetTextIW(int N) const
{
    return N >= 1 && N <= CountI() ? m_textsI[std::size_t(N)].Wide() : kErrorText;
}

QString TLang::GetTextMW(int N) const
{
    return N >= 1 && N <= CountM() ? m_textsM[std::size_t(N)].Wide() : kErrorText;
}

QByteArray TLang::GetTextI(int N) const
{
    return N >= 1 && N <= CountI() ? m_textsI[std::size_t(N)].Utf8() : kErrorTextUtf8;
}

QByteArray TLang::GetTextM(int N) const
{
    return N >= 1 && N <= CountM() ? m_textsM[std::size_t(N)].Utf8() : kErrorTextUtf8;
}

void TLang::AddMacro(const QString& Name, const QString& Value)
{
    MacroNames.Add(Name);
    MacroValues.Add(Value);
}

void TLang::AddProgramMacros()
{
    AddMacro(QStringLiteral("%FULLPROGNAME%"), m_fullProgName);
    AddMacro(QStringLiteral("%SHORTPROGNAME%"), QStringLiteral("CVN"));
}

bool TLang::UsableHeader(const QString& path, QString& language, QString& id) const
{
    const std::int64_t size = GetFileSizeW(path);
    constexpr int kUtf16Need = 2 * (kHeaderSkip + kHeaderChars);
    QByteArray head;
    if (size < 3 || !ReadFileAnsiW(path, 0, std::min<std::int64_t>(size, kUtf16Need), head))
        return false;
    // The cipher is a stream: the start of an enciphered file deciphers on its own.
    if (FileEnciphered)
        head = DecipherBytes(CipherKey, head);
    const auto b = [&](int i) { return std::uint8_t(head[i]); };
    QString program;
    bool found = false;
    if (b(0) == 0xFF && b(1) == 0xFE) {
        // UTF-16: characters counted in code units, the byte-order mark included.
        if (size < kUtf16Need)
            return false;
        QString region(kHeaderChars, Qt::Uninitialized);
        for (int i = 0; i < kHeaderChars; ++i) {
            const int at = 2 * (kHeaderSkip + i);
            region[i] = QChar(char16_t(b(at) | (b(at + 1) << 8)));
        }
        const QString lower = LowerCaseW(region);
        found = HeaderValue(region, lower, "program=", program) && HeaderValue(region, lower, "language=", language);
        if (found && !HeaderValue(region, lower, "langid=", id))
            id.clear();
    } else if (!(b(0) == 0xFE && b(1) == 0xFF) && b(0) != 0 && b(1) != 0 && b(2) != 0) {
        // 8-bit (read as UTF-8): characters counted in bytes.
        if (size < kHeaderSkip + kHeaderChars)
            return false;
        const QByteArray region = head.mid(kHeaderSkip, kHeaderChars);
        const QByteArray lower = region.toLower();
        found = HeaderValue(region, lower, "program=", program) && HeaderValue(region, lower, "language=", language);
        if (found && !HeaderValue(region, lower, "langid=", id))
            id.clear();
    }
    return found && EqualTextW(program, m_progName) && !language.isEmpty();
}

bool TLang::ListLanguageFiles(const QString& Folder)
{
    LanguageNames.Clear();
    LanguageFiles.Clear();
    LanguageIds.Clear();
    const QString folder = IncludeTrailingBackslashW(Folder);
    TFileSearchRecW rec;
    for (DWORD rc = FindFirstW(folder + u'*' + FileExt, 63, rec); rc == 0; rc = FindNextW(rec)) {
        if (rec.Attr & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        QString language;
        QString id;
        if (!UsableHeader(folder + rec.Name, language, id))
            continue;
        LanguageNames.Add(language);
        LanguageFiles.Add(rec.Name);
        LanguageIds.Add(id);
    }
    FindCloseW(rec);
    return LanguageFiles.GetCount() > 0;
}

bool TLang::ReadStoredChoice(QString& choice) const
{
    choice.clear();
    if (ChoiceStore.Read) {
        choice = ChoiceStore.Read();
        return !choice.isEmpty();
    }
    if (SettingsKey.isEmpty())
        return false;
    TNTRegistry reg;
    reg.SetRootKey(SettingsRoot == 1 ? HKEY_CURRENT_USER : SettingsRoot == 2 ? HKEY_USERS : HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyAccess(SettingsKey, KEY_READ) || !reg.ValueExists(SettingsValueName))
        return false;
    choice = reg.ReadString(SettingsValueName);
    return true;
}

int TLang::LoadLanguage()
{
    (void)ListLanguageFiles(m_pathToLangFiles);
    QString stored;
    bool chosen = false;
    if (ReadStoredChoice(stored)) {
        int i = LanguageFiles.IndexOfText(stored);
        if (i >= 0) {
            LangFile = stored;
            LangName = LanguageNames.Strings(i);
            LangId = LanguageIds.Strings(i);
            chosen = true;
        } else if ((i = LanguageNames.IndexOfText(stored)) >= 0) {
            LangName = stored;
            LangFile = LanguageFiles.Strings(i);
            LangId = LanguageIds.Strings(i);
            chosen = true;
        }
    }
    if (!chosen && !LangFile.isEmpty()) {
        const int i = LanguageFiles.IndexOfText(LangFile);
        if (i >= 0) {
            LangName = LanguageNames.Strings(i);
            LangId = LanguageIds.Strings(i);
            chosen = true;
        }
    } else if (!chosen) {
        const int i = LanguageNames.IndexOfText(LangName);
        if (i >= 0) {
            LangFile = LanguageFiles.Strings(i);
            LangId = LanguageIds.Strings(i);
            chosen = true;
        }
    }
    const QString path = m_pathToLangFiles + LangFile;
    if (!chosen || !FileExistsW(path))
        return 254;
    QByteArray data;
    LoadError.clear();
    if (!LoadBoundedFileW(path, kMaxTextFileBytes, data, &LoadError))
        return 254;
    // An enciphered file is deciphered in memory: a plain copy on disk would outlive a crash.
    if (FileEnciphered)
        data = DecipherBytes(CipherKey, data);
    if (!LoadFromBytes(data))
        return 254;
    ApplyMacros();
    return 0;
}

bool TLang::LoadFromFile(const QString& Path)
{
    QByteArray data;
    LoadError.clear();
    if (!LoadBoundedFileW(Path, kMaxTextFileBytes, data, &LoadError))
        data.clear();
    return LoadFromBytes(data);
}

bool TLang::LoadFromBytes(const QByteArray& data)
{
    m_textsI.clear();
    m_textsM.clear();
    m_sourceI.clear();
    m_sourceM.clear();
    m_editedI.clear();
    m_editedM.clear();
    NewTextsOld.Clear();
    NewTextsNew.Clear();
    Modified = false;
    HasNewTexts = false;
    const TLangEncoding encoding = EncodingOf(data);
    if (encoding == TLangEncoding::Unreadable)
        return false;
    const bool le = encoding == TLangEncoding::Utf16Le;
    const bool utf8Mark = encoding == TLangEncoding::Utf8Mark;
    m_textsI.emplace_back();
    m_textsM.emplace_back();
    m_sourceI.emplace_back();
    m_sourceM.emplace_back();
    const TParsedSection outI{&m_textsI, &m_sourceI, &FontI};
    const TParsedSection outM{&m_textsM, &m_sourceM, &FontM};
    if (le)
        ParseTexts(Utf16LeText(data), m_sectionI, m_sectionM, m_sectionP, outI, outM);
    else
        ParseTexts(utf8Mark ? data.mid(3) : data, m_sectionI, m_sectionM, m_sectionP, outI, outM);
    m_editedI.assign(m_textsI.size(), false);
    m_editedM.assign(m_textsM.size(), false);
    return true;
}

void TLang::ApplyMacros()
{
    for (int m = 0; m < MacroNames.GetCount(); ++m) {
        const QString name = MacroNames.Strings(m);
        const QString value = MacroValues.Strings(m);
        if (name.isEmpty())
            continue;
        for (std::vector<TLangRec>* texts : {&m_textsI, &m_textsM}) {
            for (std::size_t i = 1; i < texts->size(); ++i) {
                TLangRec& rec = (*texts)[i];
                if (!rec.Wide().contains(name))
                    continue;
                QString w = rec.Wide();
                w.replace(name, value);
                rec.SetWide(w);
            }
        }
    }
}

bool TLang::ReplaceText(const QByteArray& OldText, const QByteArray& NewText)
{
    const QString oldW = UTF8ToWide(OldText);
    const QString newW = UTF8ToWide(NewText);
    bool changed = false;
    const auto replace = [&](std::vector<TLangRec>& texts, std::vector<bool>& edited) {
        for (std::size_t i = 1; i < texts.size(); ++i) {
            TLangRec& rec = texts[i];
            if (rec.HoldsUtf8()) {
                if (rec.Utf8() != OldText)
                    continue;
                rec.SetUtf8(NewText);
            } else {
                if (rec.Wide() != oldW)
                    continue;
                rec.SetWide(newW);
            }
            changed = true;
            // A text confirmed unchanged is not written: it may hold a macro's value in the file.
            if (OldText != NewText)
                edited[i] = true;
        }
    };
    replace(m_textsI, m_editedI);
    replace(m_textsM, m_editedM);
    Modified = Modified || changed;
    if (!changed) {
        HasNewTexts = true;
        NewTextsOld.Add(oldW);
        NewTextsNew.Add(newW);
    }
    return changed;
}

bool TLang::SaveToFile(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    if (!FileExistsW(Path))
        throw ELangException(QStringLiteral("File not found: ") + Path);
    // Nothing in the program enciphers: writing plain texts into an enciphered file would ruin it.
    if (FileEnciphered)
        return false;

    // The backup: ".bak" for the first save, then the first free numbered name. When all are taken
    // the oldest numbered one is reused, so the plain ".bak" (the file before any translation)
    // is never replaced.
    const QString bak = ChangeFileExtW(Path, QStringLiteral(".bak"));
    QString target = bak;
    if (FileExistsW(bak)) {
        target.clear();
        QString oldest;
        TDateTime oldestTime = 0;
        for (int i = 1; i <= 99 && target.isEmpty(); ++i) {
            const QString name = bak + QString::number(i);
            TDateTime written = 0;
            if (!FileExistsW(name))
                target = name;
            else if (GetFileLastWriteTimeW(name, false, &written) && (oldest.isEmpty() || written < oldestTime)) {
                oldest = name;
                oldestTime = written;
            }
        }
        if (target.isEmpty())
            target = oldest.isEmpty() ? bak + QStringLiteral("1") : oldest;
    }
    if (!FileCopyW(Path, target, false))
        return false; // no backup, no change

    std::vector<TLangEdit> edits;
    const auto collect = [&](TLangSection section, const std::vector<TLangRec>& texts,
                             const std::vector<TLangTextSource>& sources, const std::vector<bool>& edited) {
        for (std::size_t n = 1; n < texts.size(); ++n) {
            if (edited[n])
                edits.push_back({section, n, sources[n], MarkLineBreaks(texts[n].Wide())});
        }
    };
    collect(TLangSection::Interface, m_textsI, m_sourceI, m_editedI);
    collect(TLangSection::Messages, m_textsM, m_sourceM, m_editedM);

    QByteArray data;
    if (!LoadBoundedFileW(Path, kMaxTextFileBytes, data))
        return false;
    QByteArray bytes;
    switch (EncodingOf(data)) {
    case TLangEncoding::Unreadable:
        return false;
    case TLangEncoding::Utf16Le: {
        QString text = Utf16LeText(data);
        if (!ApplyEdits(text, m_sectionI, m_sectionM, m_sectionP, edits, NewTextsOld, NewTextsNew))
            return false;
        bytes = data.left(2);
        for (const QChar ch : text) {
            bytes.append(char(ch.unicode() & 0xFF));
            bytes.append(char(ch.unicode() >> 8));
        }
        if (data.size() % 2 == 1)
            bytes.append(data.back());
        break;
    }
    case TLangEncoding::Utf8Mark:
    case TLangEncoding::Bit8: {
        const qsizetype mark = EncodingOf(data) == TLangEncoding::Utf8Mark ? 3 : 0;
        QByteArray text = data.mid(mark);
        if (!ApplyEdits(text, m_sectionI, m_sectionM, m_sectionP, edits, NewTextsOld, NewTextsNew))
            return false;
        bytes = data.left(mark) + text;
        break;
    }
    }
    if (!SaveBufferToFileW(bytes.constData(), bytes.size(), Path))
        return false;
    // Saved: asking again (the destructor does) must not write the pairs a second time.
    Modified = false;
    HasNewTexts = false;
    NewTextsOld.Clear();
    NewTextsNew.Clear();
    m_editedI.assign(m_textsI.size(), false);
    m_editedM.assign(m_textsM.size(), false);
    return true;
}

void TLang::AskSaveChanges()
{
    if (!Modified && !HasNewTexts)
        return;
    const QString caption = QStringLiteral("Language was changed: \"") + LangName + u'"';
    // Without a hook of its own the question goes to the message-box service like every other
    // question of the program: the user is asked, a test's hook answers, a run without a window
    // writes it out and answers No there.
    const auto answer = [this](TLangNotice kind, const QString& cap, const QString& text) {
        try {
            if (OnAnswer)
                return OnAnswer(kind, cap, text);
            switch (kind) {
            case TLangNotice::lnAskSave:
                return MsgBoxW(OwnerWindow, text, cap, MB_YESNO | MB_ICONQUESTION) == IDYES;
            case TLangNotice::lnSaved:
                MsgBoxW(OwnerWindow, text, cap, MB_OK | MB_ICONINFORMATION);
                return true;
            case TLangNotice::lnNotSaved:
                MsgBoxW(OwnerWindow, text, cap, MB_OK | MB_ICONWARNING);
                return true;
            }
            return false;
        } catch (...) {
            return false;
        }
    };
    // The caption names the language already: the question itself does not repeat it.
    if (!answer(TLangNotice::lnAskSave, caption, QStringLiteral("Save language changes?")))
        return;
    if (LangFile.isEmpty())
        LangFile = LangName + FileExt;
    bool saved = false;
    try {
        saved = SaveToFile(m_pathToLangFiles + LangFile);
    } catch (...) {
        saved = false;
    }
    const QString quoted = u'"' + LangFile + u'"';
    if (saved)
        answer(TLangNotice::lnSaved, caption, QStringLiteral("File was saved: ") + quoted);
    else
        answer(TLangNotice::lnNotSaved, caption, QStringLiteral("File was not saved: ") + quoted);
}

bool TLang::SaveDefLang(const QString& File)
{
    LangFile = File;
    const QString name = ExtractFileNameW(File);
    if (ChoiceStore.Write) {
        ChoiceStore.Write(name);
        return true;
    }
    if (SettingsKey.isEmpty())
        return false;
    try {
        TNTRegIniFileW reg(SettingsKey);
        reg.WriteString(QString(), SettingsValueName, name);
        return reg.ValueExists(QString(), SettingsValueName) &&
               reg.ReadString(QString(), SettingsValueName, QString()) == name;
    } catch (const ECvnException&) {
        return false; // the key cannot be opened, or only for reading
    }
}

} // namespace cvn
