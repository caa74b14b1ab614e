#pragma once
// TWStrList, the list of UTF-16 strings the whole program uses for key and value names,
// settings sections, exclusion and risk lists, lines of registry-editor and INI text, search
// strings and folder lists. Each item is one string record (`TWsRec`) on a `TMyList` node and may
// carry one attached object (an untyped reference the owner manages; see `TMyList`).
//
// Beside the list: its text form, loading and saving text files in the encoding they were found
// in, case-sensitive and case-insensitive searches, helpers that keep lists of sub-strings and
// of folders free of redundant entries, shortening a long path for display, and splitting a
// text at a separator character.
//
// Not thread-safe for writers; concurrent readers are fine (no read caches anything).

#include "foundation/Fileman.h"
#include "foundation/uMyList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <iterator>

namespace cvn {

/// One item's data: the string.
struct TWsRec
{
    QString S;
};

class TWStrList : public TMyList
{
public:
    /// An empty list.
    TWStrList() = default;
    /// Clears through this class's `Clear`. A subclass that overrides `Clear` must clear in its
    /// own destructor.
    ~TWStrList() override;

    /// A new, empty string record.
    void* NewItem() override;
    /// Releases the attached object first (through `OnDestroyItem`): when that is refused the
    /// record stays untouched and the result is false; otherwise the record is freed.
    bool FreeItem(void*& data, void*& obj) override;
    /// Removes all items (see `TMyList::Clear` for a refused release). Every operation of this
    /// class that empties the list calls it, so a subclass's override runs.
    void Clear() override;

    /// Appends a copy of `s` with no object; returns its index.
    int Add(const QString& s);
    /// Appends a copy of `s` with `obj`; returns its index.
    int AddObject(const QString& s, void* obj);
    /// `InsertObject` with no object.
    void Insert(int index, const QString& s);
    /// A new item before `index` when 0 <= index <= count (at the count it is appended);
    /// otherwise nothing.
    void InsertObject(int index, const QString& s, void* obj);

    /// The string at `index`; empty for an index without an item.
    QString Strings(int index) const;
    /// Replaces the string at `index` (the attached object stays); nothing for an index without
    /// an item. Never raises.
    void SetStrings(int index, const QString& s);
    /// The attached object at `index`; null for an index without an item.
    void* Objects(int index) const { return GetObject(index); }
    /// Attaches `obj` at `index`; the old object is not released; nothing without an item.
    void SetObjects(int index, void* obj) { (void)SetObject(index, obj); }

    /// Appends all strings of `other` in order, without their objects; nothing for null.
    void AddStrings(const TWStrList* other);
    /// Appends all strings of `other` with their objects (no `Clear` first); nothing for null.
    void AddStringsWithObjects(const TWStrList* other);
    /// First index whose string equals `s` without regard to case (`EqualTextW`); -1 when none.
    int IndexOfText(const QString& s) const;
    /// First index whose attached object is `obj`; -1 when none.
    int IndexOfObject(const void* obj) const;

    /// All strings in order, each followed by CR LF; empty for an empty list.
    QString Text() const;
    /// `Text` in the ANSI code page.
    QByteArray TextA() const;
    /// `Text` in UTF-8.
    QByteArray TextUTF8() const;
    /// Replaces the content by the lines of `text`, which ends at its first NUL. CR LF, a lone CR
    /// and a lone LF each end one line (LF CR ends two); text after the last break is a last
    /// line; no empty line follows a final break.
    void SetText(const QString& text);
    /// The same for ANSI bytes.
    void SetTextA(const QByteArray& text);
    /// The same for UTF-8 bytes.
    void SetTextUTF8(const QByteArray& text);

    // Searches: an empty `s` or an empty list gives -1; without case both sides compare in
    // lower case.
    /// First index whose string T is not longer than `s` and occurs in `s` (an empty T never
    /// occurs).
    int IndexOfItemInStr(const QString& s, bool caseSensitive) const;
    /// `IndexOfItemInStr` with case.
    int IndexOfItemInStrCS(const QString& s) const { return IndexOfItemInStr(s, true); }
    /// First index whose string is not shorter than `s` and contains it.
    int IndexOfItemContaining(const QString& s, bool caseSensitive) const;
    /// First index whose string equals `s`.
    int IndexOfStr(const QString& s, bool caseSensitive) const;

    // Files. A missing or empty file name gives false. Loading remembers how the file was
    // written (encoding, byte-order mark, line break, final line break) and `SaveToFile` writes
    // it back the same way, so a file loaded and saved unchanged keeps every byte (barring bytes
    // its encoding cannot carry: NULs end the text, malformed UTF-8 becomes U+FFFD and the five
    // bytes Windows-1252 leaves undefined become '?'). Writers replace the file in one step
    // (temporary file, flush, rename): a failed write leaves the old file whole.

    /// Replaces the content by the file's lines in the encoding detected from its first bytes
    /// (stored in `ftFileEncoding`, also when reading then fails): UTF-16 LE or BE after their
    /// byte-order mark, UTF-8 after its mark, ANSI, or UTF-16 LE from the first byte for
    /// `ftUnknown`. An `ftAnsi` file whose bytes are valid UTF-8 with non-ASCII characters is read
    /// as UTF-8 (and written back so). False, with the content unchanged, when reading failed.
    [[nodiscard]] bool LoadFromFile(const QString& fileName);
    /// Decides only by a UTF-16 byte-order mark: FF FE little-endian, FE FF big-endian (both read
    /// after the mark), anything else UTF-16 LE from the first byte (`ftUnknown`). False for an
    /// empty or unreadable file.
    [[nodiscard]] bool LoadFromFileBOM(const QString& fileName);
    /// Writes the list in the encoding of `ftFileEncoding`: `ftUnicode_le` and `ftUnknown` as
    /// UTF-16 LE (with a mark, except for a file that had none), `ftUnicode_be` as UTF-16 BE with
    /// its mark, `ftAnsi` as ANSI (or UTF-8 without mark, see `LoadFromFile`), `ftUTF8` as UTF-8
    /// with its mark.
    [[nodiscard]] bool SaveToFile(const QString& fileName) const;
    /// FF FE and the lines as UTF-16 LE, each followed by the line break.
    [[nodiscard]] bool SaveToFileUnicode(const QString& fileName) const;
    /// The lines in the ANSI code page, each followed by the line break, without a mark.
    [[nodiscard]] bool SaveToFileAnsi(const QString& fileName) const;
    /// EF BB BF and the lines as UTF-8 joined by the line break, with no break after the last
    /// line (unless the loaded file had one).
    [[nodiscard]] bool SaveToFileUTF8(const QString& fileName) const;

    /// The encoding files are written in; `ftUnknown` after construction.
    TTextFileType ftFileEncoding = TTextFileType::ftUnknown;

    /// Range-for over the strings in order. Removing the current item invalidates the iterator.
    template <bool Const> class TIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QString;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const QString&, QString&>;
        using pointer = std::conditional_t<Const, const QString*, QString*>;

        explicit TIterator(const TMyListNode* node = nullptr) : m_node(node) {}
        reference operator*() const { return static_cast<TWsRec*>(m_node->Data())->S; }
        pointer operator->() const { return &**this; }
        TIterator& operator++() noexcept
        {
            m_node = GetNextNode(m_node);
            return *this;
        }
        TIterator operator++(int) noexcept
        {
            TIterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const TIterator& other) const noexcept { return m_node == other.m_node; }
        bool operator!=(const TIterator& other) const noexcept { return m_node != other.m_node; }

    private:
        const TMyListNode* m_node;
    };
    using iterator = TIterator<false>;
    using const_iterator = TIterator<true>;
    iterator begin() noexcept { return iterator(GetFirstNode()); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(GetFirstNode()); }
    const_iterator end() const noexcept { return const_iterator(); }

protected:
    // The untyped adders of the base would store a foreign pointer as a string record.
    using TMyList::Add;
    using TMyList::AddObject;

    static const QString& NodeString(const TMyListNode* node) { return static_cast<const TWsRec*>(node->Data())->S; }

private:
    /// How the last loaded file was written, beyond its encoding.
    struct TFileForm
    {
        bool loaded = false;
        TTextFileType encoding = TTextFileType::ftUnknown; ///< the encoding the flags below belong to
        bool noMark = false;     ///< UTF-16 without byte-order mark, or ANSI bytes that were UTF-8
        QString lineBreak;       ///< empty: CR LF
        bool finalBreak = false; ///< the text ended with a line break
        bool hadLines = false;   ///< the text had at least one line (else the final break is moot)
    };
    bool LoadDecoded(const QString& text, TTextFileType encoding, bool noMark);
    /// The lines joined by the loaded file's line break (CR LF for a list not loaded), with a
    /// break after the last line as the loaded file had it, else as `finalBreakByDefault` says.
    QString JoinedLines(bool finalBreakByDefault) const;
    /// True when the last load's mark-less form applies to the current encoding.
    bool WritesWithoutMark() const noexcept;
    static bool WriteWholeFile(const QString& fileName, const QByteArray& bytes);
    TFileForm m_form;
};

/// For a list of sub-strings tested without case: -1 when `s` is empty, `list` is null or an
/// entry already occurs in `s` (then `index` is that entry); the index of an entry that contains
/// `s` (also left in `index`); else the list's count (`index` -1).
int FindSubStrInList(const QString& s, const TWStrList* list, int& index);
/// Keeps the shortest sub-strings: `s` is appended when nothing covers it (result: its index),
/// replaces an entry that contains it (result: that index), or is dropped when an entry already
/// occurs in it (result -1).
int AddSubStrToList(const QString& s, TWStrList* list, int& index);
/// Adds a folder (compared without case, stored with exactly one trailing backslash) unless a
/// listed folder covers it; listed subfolders of it are replaced by it. True when it was
/// appended, replaced a subfolder or was already listed; false when a listed folder covers it,
/// for an empty path or a null list.
bool AddPathToList(const QString& path, TWStrList* list);
/// `AddPathToList` for every string of `source`, then `TidyPathList` on `target`; true when any
/// call gave true; false for a null source.
bool AddPathsToList(const TWStrList* source, TWStrList* target);
/// Removes empty entries, repeats (without case) and folders inside other listed folders; the
/// survivors keep their own text and order. Nothing for null.
void TidyPathList(TWStrList* list);
/// The display form of a long path: the path itself when not longer than `maxLen`; else the
/// drive, as many folders as fit (nearest the drive, or with `keepEnd` nearest the file name),
/// "...\" and the last element. When even drive, dots and last element do not fit: "...\" and
/// the last element.
void ShortenPathW(QString& result, const QString& path, std::uint16_t maxLen, bool keepEnd);
/// Clears `list` and fills it with the non-empty pieces of `s` between occurrences of `ch`.
/// False, with the list empty, when `s` holds no `ch` (then `s` itself is not added).
bool SplitStrByCharW(QChar ch, const QString& s, TWStrList* list);

} // namespace cvn
