#pragma once
// INI-style access to one registry key below HKEY_CURRENT_USER: a section is a subkey, an ident is
// a REG_SZ value in it, numbers and Booleans are stored as text. The registry back end of the
// settings storage (used to read the settings older versions kept in the registry).

#include "foundation/uNTReg.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace cvn {

class TWStrList;

/// Opens (creating it when missing) one key below HKEY_CURRENT_USER; when the key can only be read
/// it is opened read-only and every write raises `ERegistryException`. Section names are relative to
/// the key (one beginning with a backslash is taken from the root); an empty section is the key
/// itself. A section that cannot be opened makes readers return their default and writers do nothing.
class TNTRegIniFileW : public TNTRegistry
{
public:
    /// Raises `ERegistryException` "Cannot open registry key "<KeyPath>"" when the key can be neither
    /// created nor opened for reading.
    explicit TNTRegIniFileW(const QString& KeyPath);

    /// The key path the object was created for.
    const QString& FileName() const noexcept { return m_wsFileName; }
    /// True when the key could only be opened for reading.
    bool ReadOnly() const noexcept { return m_bReadOnly; }

    /// True when writable; raises `ERegistryException` "Cannot write into registry key "<KeyPath>" - it
    /// was opened as read-only" otherwise.
    bool CheckWritable() const;

    /// The value as text (`TNTRegistry::ReadString`); Default when the section or value is missing.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    /// Creates the section when missing and writes Value as REG_SZ. A refused write is not reported.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    /// Decimal text, or hexadecimal after "0x"/"0X"/"$"; Default for an empty, missing or non-numeric
    /// value or one outside 32 bits.
    std::int32_t ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default) const;
    void WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value);
    /// As `ReadInteger` with 64 bits.
    std::int64_t ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default) const;
    void WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value);
    /// A number with "." as decimal separator whatever the locale; Default for an empty, missing or
    /// non-numeric value.
    double ReadFloat(const QString& Section, const QString& Ident, double Default) const;
    /// Up to 15 significant digits with "." as decimal separator.
    void WriteFloat(const QString& Section, const QString& Ident, double Value);
    /// Any non-zero number is true; Default for a value that is no number.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    /// `ReadBool` with ANSI names.
    bool ReadBoolA(const QByteArray& Section, const QByteArray& Ident, bool Default) const;
    /// Stores "1" or "0".
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    /// `ReadString` with UTF-8 arguments and result.
    QByteArray ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Default) const;
    /// `WriteString` with UTF-8 arguments.
    void WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value);

    /// Clears the list, then the value names of the section (empty when it cannot be opened).
    void ReadSection(const QString& Section, TWStrList* Strings) const;
    /// Clears the list, then the subkey names of the key.
    void ReadSections(TWStrList* Strings) const;
    /// Deletes the section with all its subkeys; true when it was deleted.
    bool EraseSection(const QString& Section);
    /// Deletes the value Ident of the section when the section opens.
    void DeleteKey(const QString& Section, const QString& Ident);
    /// Whether the section exists (also when it cannot be opened).
    bool SectionExists(const QString& Section) const;
    /// True when the section opens and the value can be queried.
    bool ValueExists(const QString& Section, const QString& Ident) const;

private:
    QString m_wsFileName;
    bool m_bReadOnly = false;
};

} // namespace cvn
