// The text export of the found entries: one block per scanned category with its total, and for
// each entry its key, its error, the invalid value, the chosen correction, its check state, its
// risk and every correction offered. Every word but the punctuation is one of the engine's UI
// words, which the pages set to language texts.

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

} // namespace

bool TRegFixClass::EntryToStringW(TEntry* Entry, QString& Text)
{
    if (!Entry)
        return true;
    Text += FormatWinW(UIWord(TUIWord::uwKeyLine), {Quoted(Entry->DisplayPath)}) + CrLf;
    TEntries* list = Entry->Owner ? Entry->Owner : EntryList(Entry->EntryType);
    if (list) {
        const TErrorDescriptionRec d = list->GetErrorDescription(Entry);
        Text += d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix;
    }
    Text += CrLf;
    Text += QStringLiteral("Invalid value: ") + Entry->InvalidSubString + CrLf;
    Text += UIWord(TUIWord::uwCorrection) + u' ' + Quoted(GetEntrySelectedCorrectionText(Entry)) + CrLf;
    Text += UIWord(TUIWord::uwStatusLabel) + UIWord(StatusWord(Entry->CheckStatus)) + CrLf;
    Text += UIWord(TUIWord::uwRiskLabel) + QStringLiteral(": ") + UIWord(RiskWord(Entry->RiskLevel)) + CrLf;
    for (int i = 0; i < GetEntryCorrectionCount(Entry); ++i)
        Text += UIWord(TUIWord::uwCorrection) + QStringLiteral(" [") + QString::number(i) + QStringLiteral("] ") +
                Quoted(GetEntryCorrectionCaption(Entry, i)) + CrLf;
    Text += CrLf;
    return true;
}

bool TRegFixClass::SaveEntriesToStringW(std::uint8_t StatusFlags, QString& Text)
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
        written = true;
        const TEntries* list = EntryList(category);
        const TEntriesGroup* group = m_groupsAll->GetCategoryGroup(category);
        Text += QString(47, u'=') + CrLf;
        Text += QStringLiteral(" *** ") + (group ? group->Caption : QString()) + QStringLiteral(" ***  ") +
                FormatWinW(UIWord(TUIWord::uwCategoryTotal), {list ? list->GetCount() : 0}) + CrLf + CrLf;
        if (list) {
            int position = 0;
            for (void* p : *list) {
                auto* entry = static_cast<TEntry*>(p);
                // Positions count every entry of the list, so gaps show where entries were left out.
                if (StatusFlags == 0 || (StatusFlags & (1u << std::uint8_t(entry->CheckStatus)))) {
                    Text += QString::number(position) + QStringLiteral("     ");
                    (void)EntryToStringW(entry, Text);
                }
                ++position;
            }
        }
        Text += CrLf;
    }
    return written;
}

bool TRegFixClass::SaveEntriesToTextFile(std::uint8_t StatusFlags, const QString& FileName, const QString& Header)
{
    TTraceScope trace("TRegFixClass.SaveEntriesToTextFile");
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QString text = QString(QChar(0xFEFF)) + Header + CrLf + QStringLiteral("List of entries. Saved: ") +
                   locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                   locale.toString(now.time(), QLocale::LongFormat) + CrLf;
    QString body;
    if (SaveEntriesToStringW(StatusFlags, body))
        text += body;
    // One write that replaces the file whole: a failure leaves an older file of that name as it was.
    return SaveStringToFileW(text, FileName);
}

} // namespace cvn
