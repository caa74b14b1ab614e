#pragma once
// Icons for the program's image lists and for lists of files. The program's own icons are Qt
// resources: a "module" is a resource folder (":/cvnres"), the empty text standing for none. A
// file's icons come from its icon resources (an .exe or .dll of the machine) or the file itself
// (an .ico); a file without icons of its own shows the desktop's icon for its type.
// These helpers need the GUI (icons), so they live with the dialog units, not in the engine.

#include <QIcon>
#include <QList>
#include <QString>

namespace cvn {

/// The icons of a list or tree view, by index.
class TImageList
{
public:
    /// Appends an icon; returns its index.
    int Add(const QIcon& icon);
    int Count() const noexcept { return int(m_icons.size()); }
    /// The icon at `index`; a null icon outside the list.
    QIcon Icon(int index) const { return m_icons.value(index); }
    void Clear() { m_icons.clear(); }

private:
    QList<QIcon> m_icons;
};

/// Appends the icon `resourceName` of `module` to `imageList`: the picture file of that name in
/// the module's folder, as named or with ".ico" or ".png" appended. Nothing is reported: with no
/// module (empty), no list, a name that is not a plain file name (empty, or holding "/", "\" or
/// "..") or no readable picture of that name, the list stays as it was.
void AddResIconToImageList(const QString& module, TImageList* imageList, const QString& resourceName);

/// The icon of a file: see the header note. A negative `index` asks for an icon of the file's own
/// (-1 for the first; below -1 the icon whose resource id is -index); otherwise, or when the file
/// has none there, the file's own icon at `index` or the icon of its type, and `index` becomes the
/// index the icon was found at. When the file exists, `index` ends as the number of icons in the
/// file. A null icon when there is none (a missing file among others).
QIcon GetFileIconW(const QString& fileName, int& index);

/// The number of icons in a file (icon groups of a program, 1 for an .ico file, else 0); -1 when
/// the file does not exist.
int ExtractIconCountW(const QString& fileName);
/// The file's own icon: `index` 0 or more by position, below 0 by resource id. Null when none.
QIcon ExtractIconW(const QString& fileName, int index);

} // namespace cvn
