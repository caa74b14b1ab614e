#pragma once
// TSafeName: the one place where text becomes a file name of the layer's own file road. A name read from
// a file of the machine (a note, a list, an index, a journal, a setting) or from a listing is checked here
// once, as the bytes the system call gets: one name of a folder, or a relative path of such names, with no
// empty, "." or ".." name, no backslash, no control character (a NUL would cut the name where the system
// reads it), nothing the file-name encoding would spell otherwise, nothing too long. `ShownPath` is how
// every message shows a path or a name that came from outside.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cvn {

/// The most bytes one name of a folder may hold (the host's NAME_MAX).
inline constexpr qsizetype kMaxNameBytes = 255;
/// The most bytes a relative path of names may hold.
inline constexpr qsizetype kMaxRelativePathBytes = 4095;

class TSafeName
{
public:
    /// No name: every file call given it fails.
    TSafeName() = default;
    /// `text` checked as `Make` checks it. Text that is no name makes no name (`IsValid` false), which
    /// every file call refuses with its `Problem`: for the program's own names, and for text whose
    /// refusal the caller tells through the call's failure.
    TSafeName(const QString& text); // NOLINT: checked on the way, as `Make` checks
    TSafeName(QLatin1String text);  // NOLINT

    /// The one check: `text` as one name or a relative path of names ("a/b/c"). Refused, with the reason
    /// in `why` (may be null): an empty text, a leading "/", an empty, "." or ".." name, a backslash, a
    /// control character (NUL included), text the file-name encoding does not give back as it was, a name
    /// of more than `kMaxNameBytes` bytes or a path of more than `kMaxRelativePathBytes`.
    static TSafeName Make(const QString& text, QString* why = nullptr);
    /// `Make`, for one name only: a "/" is refused too.
    static TSafeName MakeSingle(const QString& text, QString* why = nullptr);

    bool IsValid() const noexcept { return !m_native.isEmpty(); }
    /// One name, without a folder part.
    bool IsSingle() const noexcept { return IsValid() && m_count == 1; }
    /// The text it was made of (also when it was refused).
    const QString& Text() const noexcept { return m_text; }
    /// The bytes a system call gets; empty when refused.
    const QByteArray& Native() const noexcept { return m_native; }
    /// Why the text is no name ("... is refused as a file name: ..."); empty for a name.
    const QString& Problem() const noexcept { return m_problem; }
    /// The names of the path, one after the other.
    QStringList Names() const;
    /// The path less its last name: no name (`IsValid` false, no problem) for a single name.
    TSafeName Folder() const;
    /// The last name of the path.
    TSafeName Leaf() const;
    /// This path and `name` below it; refused when either is, or when the whole is too long.
    TSafeName Below(const TSafeName& name) const;

    friend bool operator==(const TSafeName& a, const TSafeName& b) noexcept { return a.m_native == b.m_native; }

private:
    static TSafeName Check(const QString& text, bool single, QString* why);

    QString m_text;
    QByteArray m_native;
    QString m_problem;
    int m_count = 0; ///< how many names
};

/// A path or a name that came from outside, as a message shows it: whole, with every character that is
/// not printable (a control character, a line or paragraph separator, a format character such as a
/// direction mark, a lone surrogate) escaped as "\x00" or "\u202e", so that nothing in it cuts the
/// message, breaks its line or turns its text around. Text without such characters is returned as it is.
QString ShownPath(const QString& text);

} // namespace cvn
