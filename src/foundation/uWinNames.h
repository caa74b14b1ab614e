#pragma once
// The names Windows can hold, and the one rule for a folder the program is to make where a user named it
// (an undo folder, the snapshot folder, the full-backup folder): it is refused, with the reason and before
// anything is made, when Windows could not hold it. A folder that is there is used whatever its name.

#include <QString>

namespace cvn {

/// The longest name of a file or folder, in characters and in bytes on the host's disk.
inline constexpr qsizetype kLongestWinName = 255;
/// The host's limit of a path, in bytes with the NUL that ends it.
inline constexpr qsizetype kHostPathLimit = 4096;

/// The device a name stands for on Windows, with or without an extension, in any case, the spaces
/// before the extension ignored: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 and COM or
/// LPT followed by a superscript 1, 2 or 3. Empty when it stands for none.
QString WinDeviceName(const QString& Name);

/// Why Windows cannot hold a file or folder named `Name` (one name, no path): it holds one of
/// `: * ? " < > |` or a control character, it is a device's name (`WinDeviceName`), or it is longer
/// than 255 characters or 255 bytes on disk. Empty when it can.
QString WinNameProblem(const QString& Name);

/// The rule: why Windows cannot hold the folder `Folder` (a Windows path of the machine, "/" taken as
/// "\", "\\?\unix\..." for a host folder) were it made now: a name of it that `WinNameProblem` refuses
/// (the drive's colon aside), or a host path so long that `RoomBelow` more bytes (what is to go into it,
/// with its separators) would pass the host's limit. The reason names the folder: "the folder C:\CON is
/// no folder Windows can hold: ..." or "the folder ... is too long to hold `Holds`: ... with `Below` in
/// it ...". Empty when Windows can hold it. Only the text and its drive are looked at: nothing is made or
/// looked up, and whether the folder is there is the caller's to ask.
QString NewFolderProblem(const QString& Folder, qsizetype RoomBelow = 1 + kLongestWinName,
                         const QString& Holds = QStringLiteral("files"),
                         const QString& Below = QStringLiteral("a file"));

/// The length part of `NewFolderProblem` alone, for a folder that is there as well as for one to be made:
/// why `RoomBelow` more bytes in it would pass the host's limit, worded as there. Empty when they fit.
QString FolderRoomProblem(const QString& Folder, qsizetype RoomBelow = 1 + kLongestWinName,
                          const QString& Holds = QStringLiteral("files"),
                          const QString& Below = QStringLiteral("a file"));

/// Why the folder `Folder` a user named is not made: empty when it is there (it is used whatever its
/// name) or when Windows can hold it; else a sentence that says nothing was made and why ("Nothing was
/// made, as the folder C:\CON is no folder Windows can hold: ..."). The arguments are those of
/// `NewFolderProblem`. Nothing is made.
QString TypedFolderRefusal(const QString& Folder, qsizetype RoomBelow = 1 + kLongestWinName,
                           const QString& Holds = QStringLiteral("files"),
                           const QString& Below = QStringLiteral("a file"));

/// Whether `Folder` names a folder with its drive and that drive's root ("C:\x", "Z:/x"), or by Wine's own
/// spelling of a host folder ("\\?\unix\tmp\x"): a whole path, which leads to the same folder wherever a
/// current folder stands. "C:x", "x\y" and "\x" lead from a current folder; a network path to no drive.
bool IsWholeWinPath(const QString& Folder);
/// Why `Folder` is no whole Windows path, naming the folder: "the folder C:x is no whole Windows path: `Kind`
/// is named with its drive and that drive's root, such as `Example`". Empty for a whole path.
QString NotWholePathProblem(const QString& Folder, const QString& Kind, const QString& Example);
/// The whole path of a folder a user typed or a setting holds, as the file calls take it: one named from a
/// current folder ("C:new", "new", "\new") is completed from the program's current folder (the root of C:,
/// which it never leaves) as every file call completes it ("C:\new"); a trailing "\" is kept. A whole path, a network
/// path and an empty or unusable text come back as they are.
QString WholeFolderPath(const QString& Folder);

/// The first part of the path `Folder` (the folder itself included, "/" taken as "\\") that is there and is
/// no folder (a file, or a link to one), with links followed as the file calls follow them; empty when every
/// part that is there is a folder. This is the one check of the place a folder is to be taken or made at.
QString FirstNonFolderOnTheWay(const QString& Folder);
/// Why no folder can be at `Folder` as named: "C:\windows\win.ini is not a folder" for the first part
/// of its path that is there and is no folder (`FirstNonFolderOnTheWay`), as the backups word it. Empty
/// when there is none.
QString FolderPlaceProblem(const QString& Folder);

/// Why the folder `Folder` a user named, or a setting holds, cannot be taken as `Kind` (the words and the
/// `Example` of `NotWholePathProblem`): no whole path, a file in its place or on its way to it
/// (`FolderPlaceProblem`), or, when it is not there, a name Windows cannot hold or a path too long
/// (`NewFolderProblem` with the other arguments). Empty when it is there, whatever its name, or when it is
/// not there and could be made. Only looks.
QString NamedFolderProblem(const QString& Folder, const QString& Kind, const QString& Example,
                           qsizetype RoomBelow = 1 + kLongestWinName, const QString& Holds = QStringLiteral("files"),
                           const QString& Below = QStringLiteral("a file"));

/// A path or a name as a message shows it (`ShownPath`), its middle left out when it is longer than
/// `Keep` characters at either end and one more.
QString ShortenedPathText(const QString& Text, qsizetype Keep);

/// `Templ` with its one "%s" filled with `Path` (`FormatWinW`). Where the whole text would pass the
/// formatter's limit and be cut, the path is named with its middle left out (`ShortenedPathText`, 48
/// characters at either end) instead: the sentence around it stays whole.
QString FormatWithPathW(const QString& Templ, const QString& Path);

/// "Nothing was made, as " followed by `Why` and a full stop: a refusal of the rule as its own sentence.
QString NothingMadeSentence(const QString& Why);

} // namespace cvn
