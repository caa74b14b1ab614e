// What the export of the found entries takes from the pages' language (the default value's name, the
// label of a fix's failure reason), and the reasons the registry routines give for an entry a fix left
// as it was, told as sentences for the page and the saved file.

#include "pagekit/intface_regfix.h"

#include "engine/uRegFixClass.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"

#include <QRegularExpression>

namespace cvn {

namespace {

QString Quoted(const QString& s)
{
    return u'"' + s + u'"';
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

QString RF_FixFailureSentence(const TEntry* Entry, const QString& Why)
{
    QString why = ExclusionWords(OneLine(Why));
    // A routine's name in front ("RegDeleteKey: ...") belongs to the trace, not to the user.
    static const QRegularExpression routine(QStringLiteral(R"re(^[A-Z][a-z]+(?:[A-Z][A-Za-z]*)+: )re"));
    why.remove(routine);
    QString told;
    bool namesEntry = false;
    const QString own = Entry ? TrimCharW(Entry->KeyPath, u'\\') : QString();
    for (const TReasonForm& f : kForms) {
        const QRegularExpression re(QString::fromUtf8(f.pattern));
        if (const QRegularExpressionMatch m = re.match(why); m.hasMatch()) {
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
        for (const TReasonForm& f : kValueFirstForms) {
            const QRegularExpression re(QString::fromUtf8(f.pattern));
            if (const QRegularExpressionMatch m = re.match(why); m.hasMatch()) {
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

TEntryExportWords RF_EntryExportWords(TCvnServices& services)
{
    TEntryExportWords words;
    words.DefaultName = RF_TextI(services, 267);
    words.ReasonLabel = RF_TextI(services, 2021).trimmed() + u' ';
    return words;
}

} // namespace cvn
