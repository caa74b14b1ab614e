/*
 * Turns the key security sidecar file into rules. ReadKeySecurity reads the file with a size limit
 * and splits it into lines. It skips blank and comment lines, splits each other line at a TAB into
 * a key path and a level, and maps the path's first name to its long root through LongRootName. A
 * bad line is skipped and the reading goes on, so every good line still becomes a rule.
 */
#include "platform/uKeySecurity.h"

#include "platform/uWinFiles.h"

#include <QFile>
#include <QFileInfo>

namespace cvn::reg {

QString KeySecurityFileName()
{
    return QStringLiteral("corvenna-keysecurity.txt");
}

// Each root matches by its long or short name, ignoring case: "hklm" and "HKEY_LOCAL_MACHINE" both
// give "HKEY_LOCAL_MACHINE", while "HKLM2" gives an empty string.
QString LongRootName(const QString& name)
{
    static const struct
    {
        const char* longName;
        const char* shortName;
    } kRoots[] = {
        {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_LOCAL_MACHINE", "HKLM"},
        {"HKEY_USERS", "HKU"},         {"HKEY_CURRENT_CONFIG", "HKCC"},
    };
    for (const auto& r : kRoots) {
        if (name.compare(QLatin1String(r.longName), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(r.shortName), Qt::CaseInsensitive) == 0)
            return QLatin1String(r.longName);
    }
    return {};
}

bool ReadKeySecurity(const QString& filePath, std::vector<TKeySecurityRule>* rules, QString* error)
{
    // Cleared first, so a missing or unreadable file leaves no rules from an earlier call.
    rules->clear();
    if (!QFileInfo::exists(filePath))
        return true;
    // Like the hives: a pipe or a device here would never end; the rules of a machine are a few lines.
    QByteArray bytes;
    QString why;
    if (!ReadHostFile(filePath, kMaxTextFileBytes, &bytes, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QFileInfo(filePath).fileName(), why);
        return false;
    }
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool ok = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Drops the CR of CRLF line ends, so the level reads "ro" and not "ro\r".
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            continue;
        // The last TAB splits a line, so any TAB inside the path stays part of the path. For
        // example "HKLM\Software\X<TAB>ro" gives the path "HKLM\Software\X" and the level "ro".
        const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
        TKeySecurityRule rule;
        QString why;
        if (tab < 0) {
            why = QStringLiteral("expected a key path, a TAB and ro or none");
        } else {
            const QString level = line.mid(tab + 1).trimmed();
            if (level.compare(QLatin1String("ro"), Qt::CaseInsensitive) == 0)
                rule.level = TKeySecurity::ksReadOnly;
            else if (level.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
                rule.level = TKeySecurity::ksUnopenable;
            else
                why = QStringLiteral("unknown rule \"%1\" (ro or none)").arg(level);
            // Empty parts are dropped, so "HKLM\\Software\" gives ["HKLM", "Software"]. Only the
            // root name is trimmed below; the key names keep their spaces.
            QStringList parts = line.left(tab).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            if (why.isEmpty()) {
                // A path made only of backslashes gives no parts, and so an empty root and an
                // error.
                rule.root = parts.isEmpty() ? QString() : LongRootName(parts.front().trimmed());
                if (rule.root.isEmpty())
                    why = QStringLiteral("the key path does not start with a root name");
                else {
                    // After the root is removed the path may be empty; the rule then covers the
                    // whole root.
                    parts.removeFirst();
                    rule.path = parts;
                }
            }
        }
        if (!why.isEmpty()) {
            // Only the first bad line is written to `error`, with a 1-based line number. Later bad
            // lines only keep the result false.
            if (ok && error)
                *error = QStringLiteral("%1:%2: %3").arg(QFileInfo(filePath).fileName()).arg(i + 1).arg(why);
            ok = false;
            continue;
        }
        rules->push_back(std::move(rule));
    }
    return ok;
}

} // namespace cvn::reg
