#pragma once
// TLang, the language object: every visible text of the program comes from a language file and is
// fetched by number ("interface" texts for captions, labels and menus; "message" texts for message
// boxes and reports; each numbered from 1 in file order). It lists the language files of a folder,
// picks one by the stored choice, loads its texts, replaces macros such as the program name, and in
// translation mode changes texts on request and offers to write them back into the file.
//
// Language-file format (".lan"; the engine reads ".exc" files the same way): UTF-16 little-endian
// with byte-order mark, or 8-bit text read as UTF-8 (with or without mark); lines end with CR LF,
// CR or LF. The first lines carry "program=", "language=" and "langid=" headers, found in the 600
// characters after the first four of the file, each value running to the next CR (so header lines
// end with CR LF). A line without "=" holding "[interface]", "[messages]" or "[program]" (any case,
// anywhere in the line) starts that section; a line without "=" holding ";" is a comment; any
// other line without "=" (an empty one too) ends the section. In a text section every "key=text"
// line is the next text (its number is its place, not its key; "|||" stands for a line break),
// except a first line beginning "fonti=" ("fontm=" among the messages), which is the section's
// font. Saving a translation writes each edited text back into the line it was read from, under
// that line's own key, and touches no other line; translation pairs that matched no text go to
// the section "Translated.Not.Found" as "N<n>.old" and "N<n>.new".
//
// Main thread only: texts convert between their two forms on first request, so they must not be
// fetched from two threads at once. File names are Windows paths of the current machine.

#include "foundation/uDpi.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uCvnException.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace cvn {

class TNTSettingsStorageW;

/// The text that stands in for every text that does not exist.
inline constexpr char16_t kLangErrorTextW[] = u"Error in language file";
/// What language files write for a line break inside a text.
inline constexpr char16_t kLangLineBreakW[] = u"|||";
/// The section that keeps translation pairs that matched no text.
inline constexpr char16_t kLangNotFoundSectionW[] = u"Translated.Not.Found";

/// Raised by `TLang::SaveToFile` for a language file that does not exist.
class ELangException : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

/// One text in two forms: UTF-16 and UTF-8. It is kept in the form it was read in; the other is
/// made on first request and kept until the text changes.
class TLangRec
{
public:
    TLangRec() = default;
    static TLangRec FromWide(const QString& text);
    static TLangRec FromUtf8(const QByteArray& text);

    const QString& Wide() const;
    const QByteArray& Utf8() const;
    /// Sets the text; the UTF-8 form is made again on request.
    void SetWide(const QString& text);
    /// Sets the text; the UTF-16 form is made again on request.
    void SetUtf8(const QByteArray& text);
    /// Whether the text is held as UTF-8 (read from an 8-bit file and not changed since).
    bool HoldsUtf8() const noexcept { return m_holdsUtf8; }

private:
    mutable QString m_wide;
    mutable QByteArray m_utf8;
    mutable bool m_hasWide = false;
    mutable bool m_hasUtf8 = false;
    bool m_holdsUtf8 = false;
};

/// Where a text was read: its line in the file (counted from 0 after any byte-order mark) and the
/// key before the line's first "=", as written.
struct TLangTextSource
{
    qsizetype Line = -1;
    QString Key;
};

/// What the language object asks or tells the user.
enum class TLangNotice : std::uint8_t
{
    lnAskSave = 0,  ///< a question: save the translation changes? (Yes / No)
    lnSaved = 1,    ///< information: the file was saved
    lnNotSaved = 2, ///< warning: the file was not saved
};

/// Shows a question or a notice with its caption and text; for `lnAskSave` the result is whether
/// the user answered Yes (the result of the notices is ignored).
using TLangAnswerHook = std::function<bool(TLangNotice kind, const QString& caption, const QString& text)>;

/// Where the chosen language is kept, when not in the registry key of `TLang::SettingsKey`.
/// `Read` gives the stored choice (empty: none); `Write` keeps a file name.
struct TLangChoiceStore
{
    std::function<QString()> Read;
    std::function<void(const QString&)> Write;
};

/// The language object (see the unit note). Created empty; `LoadLanguage` or `LoadFromFile` fill
/// it and a later load replaces every text.
class TLang
{
public:
    /// Defaults: extension ".lng", no current file, language "English", sections "Interface",
    /// "Messages" and "Program", settings root 0 (HKEY_LOCAL_MACHINE), no settings key, value name
    /// "DefLang", the built-in cipher key, files not enciphered. Nothing is read.
    explicit TLang(const QString& ProgName);
    /// Asks whether to save translation changes (`AskSaveChanges`); never throws.
    virtual ~TLang();
    TLang(const TLang&) = delete;
    TLang& operator=(const TLang&) = delete;

    /// Folder of the language files, with a trailing backslash (an empty text stays empty).
    const QString& wsPathToLangFiles() const noexcept { return m_pathToLangFiles; }
    void SetPathToLangFiles(const QString& path);
    void SetSectionI(const QString& name);
    void SetSectionM(const QString& name);
    void SetSectionP(const QString& name);
    /// The program name given to the constructor, with A-Z turned into a-z.
    const QString& wsProgName() const noexcept { return m_progName; }

    /// Highest text number of each section; -1 when no file was read.
    int CountI() const noexcept { return int(m_textsI.size()) - 1; }
    int CountM() const noexcept { return int(m_textsM.size()) - 1; }
    /// Interface or message text N; "Error in language file" when N is not between 1 and the count.
    QString GetTextIW(int N) const;
    QString GetTextMW(int N) const;
    /// The same as UTF-8; the UTF-8 form of "Error in language file" when N is out of range.
    QByteArray GetTextI(int N) const;
    QByteArray GetTextM(int N) const;

    /// Appends a macro; its name is replaced by its value in every text by `LoadLanguage`.
    void AddMacro(const QString& Name, const QString& Value);
    /// Appends the program's name macros as the window shows them: "%FULLPROGNAME%" (the program
    /// name the object was made with) and "%SHORTPROGNAME%".
    void AddProgramMacros();
    /// Fills `LanguageNames`, `LanguageFiles` and `LanguageIds` with the usable files ("*" +
    /// `FileExt`) of the folder, in the order of the folder search: files of this program (by the
    /// "program=" header, without regard to case) with a language name. True when any was listed.
    bool ListLanguageFiles(const QString& Folder);
    /// Lists the files of `wsPathToLangFiles`, chooses one (the stored choice as a listed file name,
    /// else as a listed language name, else `LangFile` when listed, else when `LangFile` is empty
    /// `LangName` when listed), loads it (deciphered in memory with `FileEnciphered`) and applies
    /// the macros. 0 on success; 254 when nothing could be chosen or the file is missing or cannot
    /// be read.
    int LoadLanguage();
    /// Reads one language file into the two text lists (no macros). False, with both lists empty,
    /// when the file cannot be read or is UTF-16 big-endian or of unknown encoding.
    bool LoadFromFile(const QString& Path);
    /// Makes the file the current one and stores its name (without folder) as the stored choice:
    /// in `ChoiceStore` when set, else as the value `SettingsValueName` of the key `SettingsKey`
    /// below HKEY_CURRENT_USER (created when missing). False when it could not be stored.
    bool SaveDefLang(const QString& File);
    /// Translation mode: every text equal to `OldText` (case-sensitive, both sections) becomes
    /// `NewText` and counts as edited when that changed it. When none matched, the pair is kept for
    /// `SaveToFile`. True when a text matched.
    bool ReplaceText(const QByteArray& OldText, const QByteArray& NewText);
    /// Writes the edited texts, each as typed (line breaks as "|||") into the line it was read from
    /// under that line's key, and appends the kept pairs to the pair section, after copying the
    /// file to a backup (".bak", else the first free of ".bak1" to ".bak99", else the oldest of
    /// those; the plain ".bak" is never replaced). Every other byte of the file stays as it was.
    /// True when written; the changes then count as saved. False for an empty path, an enciphered
    /// file, a failed backup, a file that cannot be read or written, a file whose texts no longer
    /// stand where they were read (changed since), or when the pair section has no free number
    /// below 1001. Raises `ELangException` "File not found: <path>" when the file does not exist.
    bool SaveToFile(const QString& Path);
    /// When texts were changed or pairs kept: asks whether to save them (through `OnAnswer` when
    /// set, else through the message-box service with `OwnerWindow` as owner) and, on Yes, saves into
    /// `wsPathToLangFiles` + `LangFile` (`LangName` + `FileExt` when there is no current file) and tells whether it
    /// worked. Never throws: a failed save, a missing file included, is told as "File was not saved".
    void AskSaveChanges();

    /// Asks the user in place of the message boxes of `AskSaveChanges` (a hook that throws answers
    /// No).
    TLangAnswerHook OnAnswer;
    /// Owner of the message boxes of the save question.
    TWindowHandle OwnerWindow = 0;
    /// Keeps the chosen language elsewhere than the registry (see `TLangChoiceStore`).
    TLangChoiceStore ChoiceStore;

    QString FontI;
    QString FontM;
    TWStrList MacroNames;
    TWStrList MacroValues;
    TWStrList NewTextsOld;
    TWStrList NewTextsNew;
    bool Modified = false;
    bool HasNewTexts = false;
    TWStrList LanguageNames;
    TWStrList LanguageFiles;
    TWStrList LanguageIds;
    /// Registry root of the stored choice: 1 HKEY_CURRENT_USER, 2 HKEY_USERS, else HKEY_LOCAL_MACHINE.
    std::uint8_t SettingsRoot = 0;
    QString SettingsKey;
    QString SettingsValueName = QStringLiteral("DefLang");
    /// Key text of enciphered language files.
    QByteArray CipherKey;
    bool FileEnciphered = false;
    /// Extension of the language files, with its point.
    QString FileExt = QStringLiteral(".lng");
    QString LangFile;
    /// Why the last `LoadLanguage` or `LoadFromFile` could not read its file (too big, not a regular
    /// file, unreadable); empty when it could.
    QString LoadError;
    QString LangName = QStringLiteral("English");
    QString LangId;

private:
    bool LoadFromBytes(const QByteArray& data);
    void ApplyMacros();
    bool ReadStoredChoice(QString& choice) const;
    bool UsableHeader(const QString& path, QString& language, QString& id) const;

    QString m_pathToLangFiles;
    QString m_sectionI;
    QString m_sectionM;
    QString m_sectionP;
    QString m_progName;
    QString m_fullProgName; ///< as the object was made with it, for the name macro
    std::vector<TLangRec> m_textsI;
    std::vector<TLangRec> m_textsM;
    // Parallel to the texts: where each was read, and whether a translation changed it.
    std::vector<TLangTextSource> m_sourceI;
    std::vector<TLangTextSource> m_sourceM;
    std::vector<bool> m_editedI;
    std::vector<bool> m_editedM;
};

} // namespace cvn
