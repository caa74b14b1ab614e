// The text export of the found entries: one block per scanned category with its total, and for
// each entry its key, its value line worded as the result list draws it, the invalid value, the
// chosen correction, its check state, the reason a fix left it as it was, its risk and every
// correction offered. Every word but the punctuation is one of the engine's UI words, which the
// pages set to language texts, or one of the export words the caller gives. The reasons the
// registry routines give for an entry a fix left as it was are told as sentences.

#include "engine/uRegFixClass.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <vector>

namespace cvn {

namespace {

const QString CrLf = QStringLiteral("\r\n");

TUIWord StatusWord(TEntryCheckStatus status)
{
    switch (status) {
    case TEntryCheckStatus::csNeedCheck:
        return TUIWord::uwStatusNeedCheck;
    case TEntryCheckStatus::csCheckOK:
        return TUIWord::uwStatusCheckOK;
    case TEntryCheckStatus::csCheckFailed:
        return TUIWord::uwStatusCheckFailed;
    case TEntryCheckStatus::csFound:
        break;
    }
    return TUIWord::uwStatusFound;
}

TUIWord RiskWord(TRiskLevel risk)
{
    switch (risk) {
    case TRiskLevel::rlMedium:
        return TUIWord::uwRiskMedium;
    case TRiskLevel::rlHigh:
        return TUIWord::uwRiskHigh;
    case TRiskLevel::rlLow:
        break;
    }
    return TUIWord::uwRiskLow;
}

QString Quoted(const QString& s)
{
    return u'"' + s + u'"';
}

bool Included(const TEntry* e, std::uint8_t flags)
{
    return flags == 0 || (flags & (1u << std::uint8_t(e->CheckStatus)));
}

/// One line, without line breaks: the reason may come from a routine that joins several.
QString OneLine(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s.trimmed();
}

// ----- Reasons as sentences ----------------------------------------------------------------------

/// The key's path as the user knows it: with its root, one backslash between the parts.
QString FullKey(const TEntry* entry, const QString& path)
{
    const QString trimmed = TrimCharW(path, u'\\');
    if (!entry)
        return trimmed;
    const QString own = TrimCharW(entry->KeyPath, u'\\');
    const QString root = RootKeyToNameW(entry->RootKey);
    // Only the entry's own key is known to lie under the entry's root; another key (a key taken
    // along, a target) is named as the routine named it.
    if (!root.isEmpty() && trimmed.compare(own, Qt::CaseInsensitive) == 0)
        return root + u'\\' + own;
    return trimmed;
}

QString ValueWords(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("The default value") : QStringLiteral("The value ") + Quoted(name);
}

/// The entry as the subject of a sentence: its value of its key, or its key.
QString Subject(const TEntry* entry)
{
    const QString key = Quoted(FullKey(entry, entry->KeyPath));
    // An entry of a key has neither a value's name nor data; the default value has data.
    if (entry->ValueName.isEmpty() && entry->ValueData.isEmpty())
        return QStringLiteral("The key ") + key;
    return ValueWords(entry->ValueName) + QStringLiteral(" of the key ") + key;
}

QString Sentence(QString s)
{
    s = s.trimmed();
    while (s.endsWith(u'.') || s.endsWith(u':') || s.endsWith(u';'))
        s.chop(1);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s.isEmpty() ? s : s + u'.';
}

struct TReasonForm
{
    const char* pattern;
    /// What the match says; %k is the key (capture 1, with its root when it is the entry's), %n the
    /// value's name in its words, %1.. the captures.
    const char* sentence;
};

/// The routines' reasons ("Routine: what") and the sentence each becomes. A path and a value's name
/// are joined as "path | name" in them.
const TReasonForm kForms[] = {
    {R"re(^the key "(.+)" is not deleted: (.+)$)re", "The key %k was not deleted: %2"},
    {R"re(^undo lines of "(.+) \| (.*)" could not be made: (.+)$)re",
     "%n of the key %k was not changed, because its undo lines could not be made: %3"},
    {R"re(^undo lines of "(.+)" could not be made: (.+)$)re",
     "The key %k was not changed, because its undo lines could not be made: %2"},
    {R"re(^can't open key "(.+)"$)re", "The key %k could not be opened for writing"},
    {R"re(^key deletion failed: "(.+)"$)re", "The key %k could not be deleted"},
    {R"re(^key value deletion failed: "(.+) \| (.*)"$)re", "%n of the key %k could not be deleted"},
    {R"re(^value "(.+) \| (.*)" not found$)re", "%n was not found in the key %k"},
    {R"re(^value "(.+) \| (.*)" holds no text \(type \d+\)$)re",
     "%n of the key %k holds no text, so it was not changed"},
    {R"re(^value "(.+) \| (.*)" cannot be read$)re", "%n of the key %k could not be read"},
    {R"re(^"(.+) \| (.*)" holds that text already$)re", "%n of the key %k holds that text already"},
    {R"re(^writing "(.+) \| (.*)" failed$)re", "%n of the key %k could not be written"},
    {R"re(^key "(.+)" not found$)re", "The key %k was not found"},
    {R"re(^key "(.+)" exists already$)re", "The key was not moved, because the key %k exists already"},
    {R"re(^unknown root key of "(.+)"$)re", "The key %k lies under no root key the program knows"},
};

/// "value "N" exists already in key "K"" and "value "N" not found in key "K"" name the value first.
const TReasonForm kValueFirstForms[] = {
    {R"re(^value "(.*)" exists already in key "(.+)"$)re",
     "%n was not renamed, because the key %k holds a value of that name already"},
    {R"re(^value "(.*)" not found in key "(.+)"$)re", "%n was not found in the key %k"},
};

/// The patterns of `forms`, compiled once for all the reasons told.
template <std::size_t N> std::vector<QRegularExpression> Compiled(const TReasonForm (&forms)[N])
{
    std::vector<QRegularExpression> out;
    out.reserve(N);
    for (const TReasonForm& f : forms)
        out.emplace_back(QString::fromUtf8(f.pattern));
    return out;
}

QString Fill(const char* sentence, const TEntry* entry, const QString& key, const QString& name,
             const QRegularExpressionMatch& m)
{
    // One pass over the template: a path or a name holding "%" is copied as it stands.
    const QString t = QString::fromUtf8(sentence);
    QString s;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'%' || i + 1 >= t.size()) {
            s += t[i];
            continue;
        }
        const QChar c = t[++i];
        if (c == u'k')
            s += Quoted(FullKey(entry, key));
        else if (c == u'n')
            s += ValueWords(name);
        else if (c.isDigit())
            s += m.captured(c.digitValue());
        else
            s += u'%' + QString(c);
    }
    return s;
}

/// An exclusion as the exclusion list keeps it ("key\\value\" for a value, "key\" for a key) in
/// words: the value of the key, or the key, each with its own path.
QString ExclusionWords(QString s)
{
    static const QRegularExpression exclusion(QStringLiteral(R"re(the exclusion "([^"]*)")re"));
    QString out;
    qsizetype from = 0;
    for (auto it = exclusion.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += s.mid(from, m.capturedStart() - from);
        const QString text = m.captured(1);
        const qsizetype split = text.indexOf(QStringLiteral("\\\\"));
        if (split >= 0) {
            const QString name = TrimCharW(text.mid(split + 2), u'\\');
            out += (name.isEmpty() ? QStringLiteral("the exclusion of the default value")
                                   : QStringLiteral("the exclusion of the value ") + Quoted(name)) +
                   QStringLiteral(" of the key ") + Quoted(TrimCharW(text.left(split), u'\\'));
        } else
            out += QStringLiteral("the exclusion of the key ") + Quoted(TrimCharW(text, u'\\'));
        from = m.capturedEnd();
    }
    return out + s.mid(from);
}

} // namespace

QString FixFailureSentence(const TEntry* Entry, const QString& Why)
{
    QString why = ExclusionWords(OneLine(Why));
    // A routine's name in front ("RegDeleteKey: ...") belongs to the trace, not to the user.
    static const QRegularExpression routine(QStringLiteral(R"re(^[A-Z][a-z]+(?:[A-Z][A-Za-z]*)+: )re"));
    why.remove(routine);
    QString told;
    bool namesEntry = false;
    const QString own = Entry ? TrimCharW(Entry->KeyPath, u'\\') : QString();
    static const std::vector<QRegularExpression> forms = Compiled(kForms);
    static const std::vector<QRegularExpression> valueFirst = Compiled(kValueFirstForms);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const TReasonForm& f = kForms[i];
        if (const QRegularExpressionMatch m = forms[i].match(why); m.hasMatch()) {
            const QString key = m.captured(1);
            // "path | name": the value's name follows the path.
            const QString name =
                QString::fromUtf8(f.pattern).contains(QStringLiteral(" \\| ")) ? m.captured(2) : QString();
            told = Fill(f.sentence, Entry, key, name, m);
            namesEntry = TrimCharW(key, u'\\').compare(own, Qt::CaseInsensitive) == 0;
            break;
        }
    }
    if (told.isEmpty())
        for (std::size_t i = 0; i < valueFirst.size(); ++i) {
            const TReasonForm& f = kValueFirstForms[i];
            if (const QRegularExpressionMatch m = valueFirst[i].match(why); m.hasMatch()) {
                told = Fill(f.sentence, Entry, m.captured(2), m.captured(1), m);
                namesEntry = TrimCharW(m.captured(2), u'\\').compare(own, Qt::CaseInsensitive) == 0;
                break;
            }
        }
    if (!Entry)
        return Sentence(told.isEmpty() ? why : told);
    if (!told.isEmpty() && namesEntry)
        return Sentence(told);
    // A reason about the entry itself ("its change was not found done") or about another key: the
    // entry that was not changed comes first.
    QString because = told.isEmpty() ? why : told;
    while (because.endsWith(u'.'))
        because.chop(1);
    if (!because.isEmpty() && !(because.size() > 1 && because[1].isUpper()))
        because[0] = because[0].toLower();
    return Sentence(Subject(Entry) + QStringLiteral(" was not changed") +
                    (because.isEmpty() ? QString() : QStringLiteral(": ") + because));
}

TErrorDescriptionRec ShapeValueLineParts(TErrorDescriptionRec d, const TEntry* Entry, const QString& DefaultName)
{
    if (!Entry)
        return d;
    // Data without its value's name reads "Title: data =": the name goes in front of the data.
    if (d.NamePart.isEmpty() && !d.ValuePart.isEmpty() && d.Middle.isEmpty() &&
        d.Suffix.trimmed() == QStringLiteral("=")) {
        d.NamePart = Entry->ValueName.isEmpty() ? DefaultName : Entry->ValueName;
        d.Middle = d.Suffix.startsWith(u' ') ? d.Suffix : QStringLiteral(" ") + d.Suffix;
        if (!d.Middle.endsWith(u' '))
            d.Middle += u' ';
        d.Suffix.clear();
    }
    // A name without data shown ends with the name, not with " = ".
    if (!d.NamePart.isEmpty() && d.ValuePart.isEmpty() && d.Suffix.isEmpty() &&
        d.Middle.trimmed() == QStringLiteral("="))
        d.Middle.clear();
    // A title without a place for the name ("Empty default value") is followed by a colon.
    if (!d.Prefix.isEmpty() && !d.NamePart.isEmpty() && !d.Prefix.back().isSpace())
        d.Prefix += d.Prefix.endsWith(u':') ? QStringLiteral(" ") : QStringLiteral(": ");
    return d;
}

bool TRegFixClass::EntryToStringW(TEntry* Entry, QString& Text, const TEntryExportWords& Words)
{
    if (!Entry)
        return true;
    Text += FormatWinW(UIWord(TUIWord::uwKeyLine), {Quoted(Entry->DisplayPath)}) + CrLf;
    if (TEntries* list = Entry->Owner ? Entry->Owner : EntryList(Entry->EntryType)) {
        // The value line as the result list draws it: the value's name and its data each in its place.
        const TErrorDescriptionRec d = ShapeValueLineParts(list->GetErrorDescription(Entry), Entry, Words.DefaultName);
        Text += d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix;
    }
    Text += CrLf;
    Text += QStringLiteral("Invalid value: ") + Entry->InvalidSubString + CrLf;
    Text += UIWord(TUIWord::uwCorrection) + u' ' + Quoted(GetEntrySelectedCorrectionText(Entry)) + CrLf;
    Text += UIWord(TUIWord::uwStatusLabel) + UIWord(StatusWord(Entry->CheckStatus)) + CrLf;
    if (Words.ReasonOf)
        if (const QString why = OneLine(Words.ReasonOf(Entry)); !why.isEmpty())
            Text += Words.ReasonLabel + why + CrLf;
    Text += UIWord(TUIWord::uwRiskLabel) + QStringLiteral(": ") + UIWord(RiskWord(Entry->RiskLevel)) + CrLf;
    for (int i = 0; i < GetEntryCorrectionCount(Entry); ++i)
        Text += UIWord(TUIWord::uwCorrection) + QStringLiteral(" [") + QString::number(i) + QStringLiteral("] ") +
                Quoted(GetEntryCorrectionCaption(Entry, i)) + CrLf;
    Text += CrLf;
    return true;
}

bool TRegFixClass::SaveEntriesToStringW(std::uint8_t StatusFlags, QString& Text, const TEntryExportWords& Words)
{
    TTraceScope trace("TRegFixClass.SaveEntriesToStringW");
    // Only bits 0 to 3 name states; without any of them every entry is written, as the label says.
    StatusFlags &= 0x0F;
    Text += UIWord(TUIWord::uwStatusLabel);
    if (StatusFlags == 0) {
        Text += QStringLiteral("any; ");
    } else {
        for (int bit = 0; bit < 4; ++bit)
            if (StatusFlags & (1u << bit))
                Text += UIWord(StatusWord(TEntryCheckStatus(bit))) + QStringLiteral("; ");
    }
    Text += CrLf;
    bool written = false;
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        if (!ScanFor.Has(category))
            continue;
        TEntries* list = EntryList(category);
        int saved = 0;
        QString entries;
        if (list) {
            int position = 0;
            for (void* p : *list) {
                auto* entry = static_cast<TEntry*>(p);
                // Positions count every entry of the list, so gaps show where entries were left out.
                if (Included(entry, StatusFlags)) {
                    entries += QString::number(position) + QStringLiteral("     ");
                    (void)EntryToStringW(entry, entries, Words);
                    ++saved;
                }
                ++position;
            }
        }
        // A selection of states lists only the categories with entries in them, each counting those.
        if (StatusFlags != 0 && saved == 0)
            continue;
        written = true;
        const TEntriesGroup* group = m_groupsAll->GetCategoryGroup(category);
        Text += QString(47, u'=') + CrLf;
        Text += QStringLiteral(" *** ") + (group ? group->Caption : QString()) + QStringLiteral(" ***  ") +
                FormatWinW(UIWord(TUIWord::uwCategoryTotal), {saved}) + CrLf + CrLf;
        Text += entries;
        Text += CrLf;
    }
    return written;
}

bool TRegFixClass::SaveEntriesToTextFile(std::uint8_t StatusFlags, const QString& FileName, const QString& Header,
                                         const TEntryExportWords& Words)
{
    TTraceScope trace("TRegFixClass.SaveEntriesToTextFile");
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QString text = QString(QChar(0xFEFF)) + Header + CrLf + QStringLiteral("List of entries. Saved: ") +
                   locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                   locale.toString(now.time(), QLocale::LongFormat) + CrLf;
    QString body;
    if (SaveEntriesToStringW(StatusFlags, body, Words))
        text += body;
    // One write that replaces the file whole: a failure leaves an older file of that name as it was.
    return SaveStringToFileW(text, FileName);
}

} // namespace cvn
