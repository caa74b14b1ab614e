/*
 * Names the parts of a found entry for cvn-dev's one-line output: its error kinds, risk level and
 * default correction, with the key written as root name plus path. The two tables map enum values
 * to their identifier names by position. The second FoundEntryLine builds the key text from the
 * entry's root handle and then uses the first.
 */
#include "driver/uDevEntryLine.h"

#include "engine/analyz_reg_common.h"
#include "foundation/uNTReg.h"

#include <QStringList>

#include <cstddef>

namespace cvn::dev {

namespace {

// Looked up by the numeric TErrorType value, so the order must follow the enum's order exactly.
const char* const ErrorTypeNames[ErrorTypeCount] = {
    "itAppPathDefaultEmpty",
    "itAppPathInvalidPath",
    "itAppPathInvalidFile",
    "itAppPathInvalidDefaultFile",
    "itInvalidDLLCount",
    "itKnownRunParameter",
    "itRunEntryIsOK",
    "itInvalidDisabledRunKey",
    "itNoKnownDLLPath",
    "itNoKnownDLLPath32",
    "itExtEmptyReferenceProgID",
    "itExtEmptyReferenceContentType",
    "itExtInvalidReferenceContentType",
    "itExtEmptyReferencePerceivedType",
    "itExtInvalidReferencePerceivedType",
    "itExtInvalidReferenceApplication",
    "itInvalidReferenceProgID",
    "itInvalidReferenceCLSID",
    "itInvalidReferenceAppID",
    "itInvalidInstallerComponent",
    "itInvalidExplorerExtsMRUList",
    "itInvalidExplorerExtsNoUserChoice",
    "itInvalidDataType",
    "itInvalidDataSize",
    "itObsoleteKey",
    "itObsoleteValue",
    "itUnusedKey",
    "itUnusedValue",
    "itUnknownKey",
    "itUnknownValue",
    "itEmptyKey",
    "itEmptyValue",
    "itInvalidValueData",
    "itInvalidValueName",
    "itInvalidKeyName",
    "itInvalidFilePath",
    "itExtDeepScan",
};

// Indexed by the correction's Kind value; the order must follow TCorrectionTypeDescr.
const char* const CorrectionTypeNames[CorrectionTypeDescrCount] = {
    "tcsNone",
    "tcsLeaveAsIsNoPermission",
    "tcsLeaveAsIs",
    "tcsDeleteSimpl",
    "tcsDeleteSimplNoSearch",
    "tcsDeleteEmpty",
    "tcsDeleteObsolete",
    "tcsDeleteUnused",
    "tcsDeleteValue",
    "tcsDeleteValueDefault",
    "tcsDeleteAllSubkeys",
    "tcsCutSubStr",
    "tcsInstallFont",
    "tcsReplaceStrLength",
    "tcsReplaceToUserStrUnknown",
    "tcsReplaceToUserStrDefined",
};

} // namespace

QString ErrorKindsText(const TErrorSet& errors)
{
    QStringList names;
    // Walks every kind in enum order: a set holding itObsoleteKey and itEmptyKey gives
    // "itObsoleteKey,itEmptyKey"; an empty set gives an empty string.
    for (int i = 0; i < ErrorTypeCount; ++i)
        if (errors.Has(TErrorType(i)))
            names << QLatin1String(ErrorTypeNames[i]);
    return names.join(QLatin1Char(','));
}

QString RiskText(TRiskLevel risk)
{
    switch (risk) {
    case TRiskLevel::rlLow:
        return QStringLiteral("low");
    case TRiskLevel::rlMedium:
        return QStringLiteral("medium");
    case TRiskLevel::rlHigh:
        return QStringLiteral("high");
    }
    // A value outside the three named levels is also printed as "low".
    return QStringLiteral("low");
}

QString DefaultCorrectionText(const TEntry* entry)
{
    // The entry must not be null; "-" is printed when GetEntryCorrection finds no correction for
    // the entry's default.
    const TCorrection* c = GetEntryCorrection(entry, entry->DefaultCorrection);
    return c ? QLatin1String(CorrectionTypeNames[std::size_t(c->Kind)]) : QStringLiteral("-");
}

QString EntryKeyText(const QString& rootName, const QString& keyPath)
{
    return keyPath.isEmpty() ? rootName : rootName + QLatin1Char('\\') + keyPath;
}

QString FoundEntryLine(const TEntry* entry, const QString& keyText)
{
    return QStringList{CategoryPrefix(entry->EntryType), RiskText(entry->RiskLevel), keyText, entry->ValueName,
                       ErrorKindsText(entry->ErrorSet), DefaultCorrectionText(entry)}
        .join(QLatin1Char('\t'));
}

QString FoundEntryLine(const TEntry* entry)
{
    return FoundEntryLine(entry, EntryKeyText(RootKeyToNameW(entry->RootKey), entry->KeyPath));
}

} // namespace cvn::dev
