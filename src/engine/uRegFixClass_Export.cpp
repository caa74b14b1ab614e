// The text export of the found entries: one block per scanned category with its total, and for
// each entry its key, its value line worded as the result list draws it, the invalid value, the
// chosen correction, its check state, the reason a fix left it as it was, its risk and every
// correction offered. Every word but the punctuation is one of the engine's UI words, which the
// pages set to language texts, or one of the export words the caller gives.

#include "engine/uRegFixClass.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"

#include <QDateTime>
#include <QLocale>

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

} // namespace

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
