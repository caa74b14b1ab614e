// The walker of the registry search: key names, value names and string data that hold the
// user's search strings.

#include "engine/uRegistryScan.h"

#include "foundation/uStrTools.h"

namespace cvn {

TClassScanRegForStrMatches::TClassScanRegForStrMatches()
{
    OnKeyCheck = [this](TClassScanReg*, HKEY key, int, bool&, std::intptr_t&, bool& scanValues) {
        const qsizetype slash = wsRegPath.lastIndexOf(QLatin1Char('\\'));
        MatchText(slash < 0 ? wsRegPath : wsRegPath.mid(slash + 1), key);
        scanValues = true;
    };
    OnValueNameCheck = [this](TClassScanReg*, HKEY key, std::intptr_t, bool& proceed) {
        MatchText(wsRegValueName, key);
        proceed = true;
    };
    OnStringValueCheck = [this](TClassScanReg*, HKEY key, std::intptr_t, bool& proceed) {
        // Only the text up to a NUL inside the data is searched: what a program reads, what the
        // list shows and what a cut or replacement changes; the bytes after it are kept as they are.
        const qsizetype nul = wsRegValueData.indexOf(QChar(u'\0'));
        MatchText(nul < 0 ? wsRegValueData : wsRegValueData.left(nul), key);
        proceed = true;
    };
}

TClassScanRegForStrMatches::~TClassScanRegForStrMatches() = default;

void TClassScanRegForStrMatches::AddSearchRoots(bool otherHivesLoaded)
{
    ClearKeys();
    if (otherHivesLoaded) {
        AddKey(HKEY_USERS, QString(), QString(), SearchIn);
    } else {
        AddKey(HKEY_CURRENT_USER, QString(), QString(), SearchIn);
        AddKey(HKEY_USERS, QStringLiteral(".DEFAULT"), QString(), SearchIn);
    }
    AddKey(HKEY_LOCAL_MACHINE, QString(), QString(), SearchIn);
}

bool TClassScanRegForStrMatches::PrepareScan(QString& error)
{
    m_strings.clear();
    m_lower.clear();
    m_indexes.clear();
    int index = 0;
    for (const QString& s : SearchStrings) {
        if (!s.isEmpty()) {
            m_strings.push_back(s);
            m_lower.push_back(LowerCaseW(s));
            m_indexes.push_back(index);
        }
        ++index;
    }
    if (m_strings.empty()) {
        error = QStringLiteral("No search string given");
        return false;
    }
    return true;
}

void TClassScanRegForStrMatches::MatchText(const QString& text, HKEY key)
{
    if (text.isEmpty() || m_strings.empty())
        return;
    const QString lowerText = bSearchCaseSensitive ? QString() : LowerCaseW(text);
    const QString& haystack = bSearchCaseSensitive ? text : lowerText;
    if (bSearchAll) {
        for (size_t i = 0; i < m_strings.size(); ++i)
            if (!haystack.contains(bSearchCaseSensitive ? m_strings[i] : m_lower[i]))
                return;
        iMatchIndex = -2;
        // The finding marks the first search string: a cut or replacement of the match works on
        // it (an unmarked finding would leave a cut nothing to take away).
        ReportMatch(key, m_lower.front());
        return;
    }
    // One finding per search string the text holds, in the order of the search strings, each
    // named by its index. The report clears fields of the walker (the data of a key finding, for
    // one), so every report starts from the walker's own fields again.
    const QString name = wsRegValueName;
    const QString data = wsRegValueData;
    for (size_t i = 0; i < m_strings.size(); ++i) {
        if (!haystack.contains(bSearchCaseSensitive ? m_strings[i] : m_lower[i]))
            continue;
        wsRegValueName = name;
        wsRegValueData = data;
        iMatchIndex = m_indexes[i];
        ReportMatch(key, m_lower[i]);
    }
}

void TClassScanRegForStrMatches::ReportMatch(HKEY key, const QString& lowerSearch)
{
    // The marked part is the first occurrence found without regard to case, in the letter case of
    // the field it lies in.
    auto marked = [&lowerSearch](const QString& field) {
        if (lowerSearch.isEmpty())
            return QString();
        const qsizetype at = LowerCaseW(field).indexOf(lowerSearch);
        return at < 0 ? QString() : field.mid(at, lowerSearch.size());
    };
    switch (tsiWhere) {
    case TSearchIn::siRegPath:
        // Only the key's own name was tested: the mark lies there, never in a parent's name.
        wsInvalidSubString = marked(wsRegPath.mid(wsRegPath.lastIndexOf(QLatin1Char('\\')) + 1));
        wsRegValueName.clear();
        wsRegValueData.clear();
        wsComment.clear();
        break;
    case TSearchIn::siRegValueName:
        wsInvalidSubString = marked(wsRegValueName);
        wsRegValueData.clear();
        wsComment.clear();
        break;
    case TSearchIn::siRegData:
        wsInvalidSubString = marked(wsRegValueData);
        wsComment.clear();
        break;
    }
    ReadKeyDate(key);
    DoEntryFound();
}

} // namespace cvn
