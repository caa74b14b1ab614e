/*
 * Maps INI-style reads and writes onto one registry key held open by the object. The constructor
 * first tries to open the key writable and, failing that, sets read-only mode and opens it again;
 * if that also fails the constructor throws. Each reader opens the section subkey through GetKey
 * for the length of one call and returns its Default when the subkey or value is missing. Numbers
 * and Booleans are stored as text: they go out through WriteString and come back through
 * ReadString and a parser. Every writer calls CheckWritable before touching the registry, so in
 * read-only mode each write throws.
 */
#include "foundation/uNTRegIniW.h"

#include "foundation/uNTReg_Internal.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace cvn {

using namespace ntreg;

TNTRegIniFileW::TNTRegIniFileW(const QString& KeyPath) : m_wsFileName(KeyPath)
{
    if (OpenKey(KeyPath, true))
        return;
    // The flag is set before the second OpenKey; if that attempt also fails, the constructor
    // throws and no object exists.
    m_bReadOnly = true;
    if (!OpenKey(KeyPath, false))
        throw ERegistryException(QStringLiteral("Cannot open registry key \"%1\"").arg(m_wsFileName));
}

bool TNTRegIniFileW::CheckWritable() const
{
    // This either throws or returns true, never false, so callers can ignore the result.
    if (m_bReadOnly)
        throw ERegistryException(
            QStringLiteral("Cannot write into registry key \"%1\" - it was opened as read-only").arg(m_wsFileName));
    return true;
}

QString TNTRegIniFileW::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    // The handle is held by TKeyCloser for this call only; a zero handle means the section could
    // not be opened.
    const TKeyCloser key(GetKey(Section));
    if (key.Get() == 0)
        return Default;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With a null data pointer this only asks for the type and size, so a missing value returns
    // Default before ReadStringValue is reached.
    if (RegQueryValueExW(key.Get(), Ident, &type, nullptr, &size) != ERROR_SUCCESS)
        return Default;
    return ReadStringValue(key.Get(), Ident);
}

void TNTRegIniFileW::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    CheckWritable();
    // An empty section needs no CreateKey; a named one is created first so a new section can take
    // its first value.
    if (!Section.isEmpty() && !KeyExists(Section))
        CreateKey(Section);
    const TKeyCloser key(GetKey(Section));
    // If the section still cannot be opened, the write is dropped without any error.
    if (key.Get() != 0)
        WriteStringValue(key.Get(), Ident, REG_SZ, Value);
}

std::int32_t TNTRegIniFileW::ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default) const
{
    const QString text = ReadString(Section, Ident, QString());
    std::int32_t v = 0;
    // Empty text covers both a missing value and a stored empty string; e.g. "12" gives 12, while
    // "abc" or "" gives Default.
    if (text.isEmpty() || !TryStrToIntW(text, v))
        return Default;
    return v;
}

void TNTRegIniFileW::WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

std::int64_t TNTRegIniFileW::ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default) const
{
    const QString text = ReadString(Section, Ident, QString());
    std::int64_t v = 0;
    if (text.isEmpty() || !TryStrToInt64W(text, v))
        return Default;
    return v;
}

void TNTRegIniFileW::WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value)
{
    WriteString(Section, Ident, QString::number(qint64(Value)));
}

double TNTRegIniFileW::ReadFloat(const QString& Section, const QString& Ident, double Default) const
{
    const QByteArray text = WideToAnsi(ReadString(Section, Ident, QString()));
    if (text.isEmpty())
        return Default;
    // QByteArray::toDouble reads with "." whatever the locale and touches no global state.
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A stored "inf" or "nan" can parse successfully but is refused here, so it yields Default.
    if (!ok || !std::isfinite(v))
        return Default;
    return v;
}

void TNTRegIniFileW::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    // With 15 significant digits, 0.1 is written as "0.1" and 1e20 as "1e+20".
    WriteString(Section, Ident, QString::number(Value, 'g', 15));
}

bool TNTRegIniFileW::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    // Default is passed on as 1 or 0, so a missing or non-numeric value gives Default back; any
    // other number such as "2" reads as true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TNTRegIniFileW::ReadBoolA(const QByteArray& Section, const QByteArray& Ident, bool Default) const
{
    return ReadBool(AnsiToWide(Section), AnsiToWide(Ident), Default);
}

void TNTRegIniFileW::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TNTRegIniFileW::ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident,
                                          const QByteArray& Default) const
{
    return WideToUTF8(ReadString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Default)));
}

void TNTRegIniFileW::WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value)
{
    WriteString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Value));
}

void TNTRegIniFileW::ReadSection(const QString& Section, TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    // The list is cleared before the key is opened, so a section that cannot be opened leaves it
    // empty.
    Strings->Clear();
    const TKeyCloser key(GetKey(Section));
    if (key.Get() == 0)
        return;
    WalkValueNames(key.Get(), [Strings](const QString& name) {
        Strings->Add(name);
        return true;
    });
}

void TNTRegIniFileW::ReadSections(TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    Strings->Clear();
    // An empty section names the opened key itself, so this lists that key's subkeys.
    const TKeyCloser key(GetKey(QString()));
    if (key.Get() == 0)
        return;
    WalkKeyNames(key.Get(), [Strings](const QString& name) {
        Strings->Add(name);
        return true;
    });
}

bool TNTRegIniFileW::EraseSection(const QString& Section)
{
    CheckWritable();
    // Qualified, because this class's two-argument DeleteKey hides every DeleteKey of the base.
    return TNTRegistry::DeleteKey(Section);
}

void TNTRegIniFileW::DeleteKey(const QString& Section, const QString& Ident)
{
    CheckWritable();
    const TKeyCloser key(GetKey(Section));
    if (key.Get() != 0)
        RegDeleteValueW(key.Get(), Ident);
}

bool TNTRegIniFileW::SectionExists(const QString& Section) const
{
    return KeyExists(Section);
}

bool TNTRegIniFileW::ValueExists(const QString& Section, const QString& Ident) const
{
    const TKeyCloser key(GetKey(Section));
    if (key.Get() == 0)
        return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    return RegQueryValueExW(key.Get(), Ident, &type, nullptr, &size) == ERROR_SUCCESS;
}

} // namespace cvn
