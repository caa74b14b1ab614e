#pragma once
// TIniFileW, the INI file of the program: the whole file is read into memory on first use, reads
// and writes work on that copy, and the file is written back in one piece when the owner asks or
// when the object is destroyed. It backs the settings files, the translation edits of language
// files, the report-tool settings and the backup-folder index.
//
// The format is a plain one: "[name]" starts a section, "key=value" is a value (the key without
// surrounding spaces, the value exactly as written), any other line is kept as it is. There is no
// comment syntax, no quote and no continuation line. Section and key names compare without regard to
// case, so "[Main]" and "[main]" are one section.
//
// One escape keeps every text as it was given: a section name, key name or value that could not stand
// in its line as it is (a line break or a NUL in it; in a key name also "=", spaces at either end or a
// leading "["; any text that begins with U+FDD0) is written as U+FDD0 followed by the text with "\\"
// for each backslash and "\uXXXX" for each such character. U+FDD0 is a Unicode noncharacter, which no
// text meant for interchange holds: every other text is written, and every file written before is
// read, exactly as before. A text that begins with it but is not exactly such a form is taken as it
// stands. An ANSI file that comes to hold an escaped text is written as UTF-16, which holds the mark.
//
// Writing back keeps the file as it was wherever nothing changed: its encoding, its line breaks,
// the order of its lines, comment and other keyless lines, blank lines, and the spacing of every
// line (a changed value keeps the "key =" part of its line). A repeated section header continues
// the earlier section, and a key repeated within a section keeps its first line and takes the
// later value; both are written back merged.
//
// File names are Windows paths of the current machine. Not thread-safe: one owner, one thread.

#include "foundation/Fileman.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

class TWStrList;

/// One section of an INI file: its lines in file order. Lines with a key name are values; lines
/// without one (comments, text, "=x") are kept as keyless lines; blank lines are kept for writing
/// back only and are invisible to every reader.
class TSection
{
public:
    /// One line of the section.
    struct TLine
    {
        QString Name;   ///< key name without surrounding spaces; empty for a keyless or blank line
        QString Value;  ///< the text after the first "=" (as written); the whole line when keyless
        QString Prefix; ///< as read: the line up to and including its first "="; empty for new keys
        bool Blank = false;
    };

    explicit TSection(const QString& Name);

    const QString& Name() const noexcept { return m_name; }
    /// The lines, blank ones included.
    const std::vector<TLine>& Lines() const noexcept { return m_lines; }

    /// Index (into `Lines`) of the first value line whose key name equals Name without regard to
    /// case; -1 when none or when Name is empty.
    int IndexOfName(const QString& Name) const;
    /// The value of the first line with that key name; empty when none.
    QString ReadValue(const QString& Name) const;
    /// Replaces the value of the first line with that key name, or appends a new line "Name=Value"
    /// after the section's last non-blank line (an empty Name appends Value as a keyless line).
    /// The result is the line's index.
    int WriteValue(const QString& Name, const QString& Value);
    /// Adds one line as read from a file: "key=value" becomes a value (a key seen before in this
    /// section takes the new value in its first place); a line whose text before "=" is only spaces,
    /// and any line without "=", is kept as a keyless line; an empty line is kept as a blank line.
    void AddLine(const QString& Line, const QString& Separator);

    /// The header line as read (with its own spacing); empty for a section made in memory.
    const QString& HeaderLine() const noexcept { return m_headerLine; }
    void SetHeaderLine(const QString& line) { m_headerLine = line; }
    /// Blank lines that stood between this section and the next header in the file; -1 when the
    /// section was never followed by a header there (then one blank line separates it on writing).
    int SeparatorBlanks() const noexcept { return m_separatorBlanks; }
    void SetSeparatorBlanks(int count) { m_separatorBlanks = count; }
    /// Removes the blank lines at the end of the section; returns how many there were.
    int TakeTrailingBlanks();
    /// Whether the section holds any line other than blank ones.
    bool HasEntries() const;

private:
    QString m_name;
    QString m_headerLine;
    std::vector<TLine> m_lines;
    /// The first value line of each key name, by the name folded as `EqualTextW` compares: a
    /// section of many lines is read and looked up in linear time. New lines only ever go in
    /// before blank lines, so the indexes of named lines never move.
    QHash<QString, int> m_byName;
    /// Small sections are searched line by line; `m_byName` is built once a section has this many.
    static constexpr std::size_t IndexFromLines = 16;
    bool m_indexed = false;
    void IndexWhenLarge();
    int m_separatorBlanks = -1;
};

/// An INI file held in memory (see the unit note). No operation throws.
///
/// Failure rules: a missing file reads as empty and is created by the first `UpdateFile` after a
/// write. A file that exists but cannot be read leaves the object empty and is never written over
/// by this object (the write would replace the user's settings with the few values set since):
/// `LoadFailed` tells, and `UpdateFile` refuses until a `Reload` reads the file. Every write
/// replaces the file in one step (temporary file, flush, rename): a failed write leaves the old
/// file as it was and the modified flag set, so a later `UpdateFile` or the destructor try again.
/// A file replaced keeps its permissions; a new one takes the layer's default.
///
/// A file that is itself a symbolic link is never read and never written, neither through the link
/// nor over it: it counts as a file that cannot be read (`LoadError` says why), the link and what it
/// leads to stay as they are, and the user is told once, through the notice the program shows at its
/// start, that the settings it holds are not used. The folders on the file's way are taken as named.
class TIniFileW
{
public:
    /// Stores the file name; nothing is read yet. Writing follows the existing file's encoding, and
    /// a new file is UTF-16 little-endian with byte-order mark, unless `SetIniFileType` forces one.
    explicit TIniFileW(const QString& FileName);
    /// Writes unsaved changes (`UpdateFile`) when update-on-destroy is set.
    ~TIniFileW();
    TIniFileW(const TIniFileW&) = delete;
    TIniFileW& operator=(const TIniFileW&) = delete;

    const QString& FileName() const noexcept { return m_fileName; }
    /// The memory copy differs from the file.
    bool Modified() const noexcept { return m_modified; }
    /// The file has been read (or its reading attempted) at least once.
    bool Loaded() const noexcept { return m_loaded; }
    /// The last reading found the file but could not read it; writing back is refused meanwhile.
    bool LoadFailed() const noexcept { return m_loadFailed; }
    /// Why the last reading failed (a file over 16 MiB, a pipe or a symbolic link in the file's place, a
    /// read error); empty when it did not.
    const QString& LoadError() const noexcept { return m_loadError; }

    // Every reader and writer first reads the file when it has never been read (`EnsureLoaded`).
    // An empty Ident names no value: readers give their default, writers do nothing.

    /// The value when the section and the key exist (an existing empty value gives the empty
    /// value); Default otherwise.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
    /// The value, or empty when the section or the key is missing.
    QString ReadRawString(const QString& Section, const QString& Ident);
    /// Writes into the memory copy (the section is appended when missing) and sets the modified
    /// flag; the file is not written.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    /// A signed 32-bit number: decimal, or hexadecimal after "$", "0x" or "0X", optional sign,
    /// spaces around it ignored. Default when missing or not such a number.
    std::int32_t ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default);
    /// The same with 64 bits.
    std::int64_t ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default);
    /// `ReadInteger` with Default as 1 or 0; true when the number is not 0.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    /// A number with "." as decimal separator whatever the locale; Default when empty, missing or
    /// not a finite number. No global number format is touched.
    double ReadFloat(const QString& Section, const QString& Ident, double Default);
    /// Decimal text.
    void WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value);
    void WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value);
    /// "1" or "0".
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    /// Up to 15 significant digits with "." as decimal separator.
    void WriteFloat(const QString& Section, const QString& Ident, double Value);
    /// `ReadString` and `WriteString` with UTF-8 texts.
    QByteArray ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Default);
    void WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value);

    bool SectionExists(const QString& Section);
    /// The section exists and has a value with that key name.
    bool ValueExists(const QString& Section, const QString& Ident);
    /// Appends the section's key names in file order (keyless lines give empty names); the list is
    /// not cleared; nothing when the section is missing or the list is null.
    void ReadSection(const QString& Section, TWStrList* Strings);
    /// Appends the section's key names and values (keyless lines: empty name, the line as value) to
    /// the two lists (either may be null); false when the section is missing.
    bool ReadSectionValues(const QString& Section, TWStrList* Names, TWStrList* Values);
    /// Clears the list and adds every section name in file order (the empty name of lines before
    /// the first header included); true when the list is not empty afterwards.
    bool ReadSections(TWStrList* Strings);
    /// The same as a result.
    QStringList SectionNames();
    /// A section name as a file holds it between its brackets: in the escaped form when it could not
    /// stand there as it is (a line break in it, see above), else as it is. One line, always.
    static QString SectionNameAsWritten(const QString& Section);
    /// Removes the section with its lines and sets the modified flag; false when there is none.
    bool EraseSection(const QString& Section);

    /// Writes the file when the memory copy was modified, in the forced encoding, else in the
    /// encoding of the file as it stands on disk (a new file: UTF-16 little-endian with mark).
    /// True when written (the flag is then cleared). False when nothing was modified, the last
    /// reading failed, the file on disk cannot be read to learn its encoding, or the write failed.
    bool UpdateFile();
    /// Reads the file again, dropping unsaved changes. A file that no longer exists leaves the
    /// object empty and unmodified (so no empty file is written for it). True when the file was
    /// read and held at least one line.
    bool Reload();
    /// `Reload` when the file has never been read; true.
    bool EnsureLoaded();
    /// The encoding to write in, and whether it is forced over the existing file's own.
    void SetIniFileType(TTextFileType FileType, bool Force);
    /// Whether the destructor writes unsaved changes (on after construction).
    void SetUpdateOnDestroy(bool on) noexcept { m_updateOnDestroy = on; }
    /// Reads and writes every 8-bit file (no byte-order mark, no zero byte) as UTF-8, valid or
    /// not; language files are such files. Without it an 8-bit file is read as UTF-8 when its
    /// bytes are valid UTF-8 with characters beyond ASCII (a UTF-8 file without mark), else in
    /// the ANSI code page, and written back the same way.
    void SetAnsiAsUTF8(bool on) noexcept { m_ansiAsUtf8 = on; }

    /// The text the file would be written with (lines joined by the file's own line break).
    QString BuildText() const;

private:
    TSection* FindSection(const QString& Name) const;
    /// The place of the first section of that name (names compared ignoring case), -1 when none.
    int IndexOfSection(const QString& Name) const;
    TSection* AddSection(const QString& Name);
    void Clear();
    void Parse(const QString& text);
    /// The bytes of `text` in `type`; false when the type cannot be written.
    bool EncodeText(const QString& text, TTextFileType type, QByteArray& bytes) const;
    /// The text of a file's bytes as a reading takes it, with the encoding found (and whether
    /// 8-bit bytes were taken as UTF-8 without mark).
    QString DecodeBytes(const QByteArray& data, TTextFileType& type, bool& utf8NoMark) const;

    QString m_fileName;
    bool m_modified = false;
    bool m_loaded = false;
    bool m_loadFailed = false;
    QString m_loadError;
    std::vector<std::unique_ptr<TSection>> m_sections;
    /// The sections by their name folded as `EqualTextW` compares (names are unique).
    QHash<QString, TSection*> m_sectionsByName;
    QString m_separator = QStringLiteral("=");
    TTextFileType m_fileType = TTextFileType::ftUnicode_le;
    bool m_forceFileType = false;
    bool m_updateOnDestroy = true;
    bool m_ansiAsUtf8 = false;
    // What the file looked like when read, so that writing back keeps it.
    TTextFileType m_loadedType = TTextFileType::ftUnknown;
    bool m_loadedUtf8NoMark = false; ///< an 8-bit file that held valid UTF-8 beyond ASCII
    QString m_lineBreak = QStringLiteral("\r\n");
    bool m_finalLineBreak = true;
    int m_leadingBlanks = 0;
    int m_trailingBlanks = 0;
};

/// The text of 8-bit bytes in the ANSI code page, losing nothing: the five bytes the code page
/// leaves undefined become the control characters of the same number, so `AnsiBytesLossless`
/// gives the bytes back unchanged.
QString AnsiTextLossless(const QByteArray& bytes);
/// The ANSI bytes of a text; characters outside the code page become "?".
QByteArray AnsiBytesLossless(const QString& text);

} // namespace cvn
