#pragma once
// The program's file cipher (a PC1 stream cipher with its step reduced modulo 0xFFFF) and the
// read-only reader of enciphered INI files such as the exclusion definitions "excluded.def".

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvn {

class TWStrList;

/// Default key of the exclusion definitions "excluded.def". The shipped file is enciphered with
/// it; the settings will carry it as a setting with this value as its default, so a changed key
/// can read a differently enciphered file while existing files stay readable.
inline constexpr const char* kDefFileKeyDefault = "Cvn#Excl.def";
/// Default key of enciphered language files (nine lower-case letters).
inline constexpr const char* kLangCipherKeyDefault = "corvtexts";

/// The ten key bytes made from a key text: the text padded with "&" to nine characters, then its
/// first ten bytes with the terminating zero (a text of exactly nine characters ends in 0).
QByteArray CipherKeyBytes(const QByteArray& key);

/// Deciphers `count` bytes of `source` into `target` (they may be the same buffer). Every call
/// starts from a fresh cipher state, so the same input and key always give the same output; the
/// state lives on the caller's stack, so calls in several threads do not disturb each other.
void DecipherBuffer(const QByteArray& key, const std::uint8_t* source, std::uint8_t* target, std::size_t count);
/// The enciphering direction, used only to prepare files for the program (and by the tests).
void EncipherBuffer(const QByteArray& key, const std::uint8_t* source, std::uint8_t* target, std::size_t count);
/// Buffer forms of the two directions.
QByteArray DecipherBytes(const QByteArray& key, const QByteArray& data);
QByteArray EncipherBytes(const QByteArray& key, const QByteArray& data);

// File names are Windows paths of the current machine.

/// Deciphers the whole source file into the target file (created or replaced; the source itself
/// may be named). The target is replaced in one step: it holds the whole deciphered text or is
/// left as it was. False when the source is missing, unreadable or larger than a text file may be
/// (kMaxTextFileBytes), or the target cannot be written.
[[nodiscard]] bool DecipherFileToFile(const QByteArray& key, const QString& sourceFileName,
                                      const QString& targetFileName);

/// Reads the whole file, deciphers it and converts it from UTF-8 (a leading byte-order mark is
/// dropped). False, with `text` empty, when the name is empty, the file is missing, empty or
/// unreadable.
[[nodiscard]] bool ReadDecipheredText(const QByteArray& key, const QString& fileName, QString& text);

/// One section of an enciphered INI file: the names and values of its lines, index for index.
struct TIniFileSectionW
{
    QStringList Names;
    /// Same length as `Names`; a line without "=" has an empty value.
    QStringList Values;
};

/// An enciphered INI file read wholly into memory at construction; read-only. A missing, empty
/// or unreadable file gives a reader without sections (the caller decides what that means).
class TCryptedIniFileW
{
public:
    /// Reads and parses the file. Section lines are "[name]" (the first "[" and first "]" are
    /// removed, all else kept); other lines are name=value (split at the first "=", nothing
    /// trimmed) or a name alone; lines before the first section and blank lines are skipped.
    explicit TCryptedIniFileW(const QString& fileName, const QByteArray& key = kDefFileKeyDefault);
    ~TCryptedIniFileW();
    TCryptedIniFileW(const TCryptedIniFileW&) = delete;
    TCryptedIniFileW& operator=(const TCryptedIniFileW&) = delete;

    /// The file read; empty when the file did not exist.
    const QString& wsFileName() const noexcept { return m_fileName; }

    /// Clears each given list (either may be null) and fills it with the section's names or
    /// values. False when the section name is empty or the section is missing.
    [[nodiscard]] bool ReadSectionValues(const QString& section, QStringList* names, QStringList* values) const;
    /// Appends the section's names to `list` without clearing it. False when `list` is null, the
    /// section name is empty or the section is missing.
    [[nodiscard]] bool ReadSection(const QString& section, QStringList* list) const;
    /// The same with the program's string lists.
    [[nodiscard]] bool ReadSectionValues(const QString& section, TWStrList* names, TWStrList* values) const;
    [[nodiscard]] bool ReadSection(const QString& section, TWStrList* list) const;
    /// The value of `key` in `section`; empty when the key is empty or the section or key is missing.
    void ReadString(QString& value, const QString& section, const QString& key) const;
    /// The same as a result.
    QString ReadString(const QString& section, const QString& key) const;

    /// The section names in file order.
    QStringList SectionNames() const;

private:
    void Parse(const QString& text);
    const TIniFileSectionW* FindSection(const QString& name) const;

    QString m_fileName;
    QStringList m_sectionNames;
    std::vector<TIniFileSectionW> m_sections;
};

} // namespace cvn
