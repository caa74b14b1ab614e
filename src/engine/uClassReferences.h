#pragma once
// Which classes keys other classes keys name: the program ids, COM classes and application keys
// that a file type, a program id or a COM class refers to, read from the registry itself.
//
// A reference is a place and the name it holds: an extension's default value, the value names of
// its `OpenWithProgids`, a program id's `CurVer` name program ids; a program id's `CLSID`, an
// extension's `PersistentHandler` and a class's `TreatAs` and `AutoTreatAs` name COM classes; the
// subkeys and value names of an extension's `OpenWithList` name keys below `Applications`. A key
// named by such a place is not registered when it holds neither values nor subkeys, but it is not
// a plain empty key either: the reference is the finding, and the key goes with the reference.

#include "platform/uWinReg.h"

#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cvn {

/// The index of the first element below the classes key in which the key lies (the key names of
/// HKEY_CLASSES_ROOT, of a user's or the machine's Software\Classes, of a user's "_Classes" hive,
/// each also through its Wow6432Node); -1 when the key lies in no classes key.
qsizetype ClassesKeyBase(HKEY Root, const QStringList& Parts);

/// The name references use for a classes key that a reference may name (in lower case): a program
/// id's own name, "clsid\" and the class id for a COM class, "applications\" and the name for an
/// application's key; empty for any other key. `RelativePath` is the key below its classes key.
QString ClassReferenceNameOf(const QString& RelativePath);

/// The name a reference at this place names (as `ClassReferenceNameOf` gives it), and the key it
/// names below the same classes key; empty when the place is no reference. `KeyPath` is the key of
/// the place, `ValueName` its value (for a reference held in a value), `ValueData` the value's text
/// and `KeyEntry` true when the place is the key itself (an `OpenWithList` subkey).
struct TClassReferenceTarget
{
    QString Name;     ///< as `ClassReferenceNameOf`
    QString KeyPath;  ///< the named key, below the same classes key as the place
    QString Relative; ///< the named key below its classes key, as the place writes it
};
TClassReferenceTarget ClassReferenceTargetOf(HKEY Root, const QString& KeyPath, const QString& ValueName,
                                             const QString& ValueData, bool KeyEntry);

/// A key in the registry: a root and the path below it.
struct TClassKeyCopy
{
    HKEY Root = 0;
    QString KeyPath;
};

/// The copies of the key a reference names, wherever a classes view may find it: the key below the
/// reference's own classes key (`Target.KeyPath`, first), and the key of that name below the
/// classes keys of the machine, of the current user and of the user hive the reference lies in,
/// each in both bitnesses. Only keys that exist now, each once, named by its own path (through the
/// links on its way). `Root` and `KeyPath` are the reference's place.
std::vector<TClassKeyCopy> ClassReferenceCopiesOf(HKEY Root, const QString& KeyPath,
                                                  const TClassReferenceTarget& Target);

/// The references of the classes keys of every hive loaded (the machine, the current user, the
/// default user and any other user hive, both bitnesses), read once when first asked; each is read
/// again when asked whether it still names its key, whichever copy of the key it would find.
class TClassReferences
{
public:
    /// Whether a reference names the key of this name (`ClassReferenceNameOf`) now.
    bool Names(const QString& Name) const;
    /// Forgets what was read: the next question reads the registry again.
    void Reset() { m_refs.reset(); }

    /// A place that names a key.
    struct TRef
    {
        HKEY Root = 0;
        QString Path;
        QString ValueName;
        enum class THow : std::uint8_t
        {
            rhValueData, ///< the value's text is the name
            rhValueName, ///< the value's name is the name
            rhSubKey     ///< the key at Path is there
        } How = THow::rhValueData;
        QString Target; ///< the name as written (letter case kept)
    };

private:
    mutable std::optional<QMultiHash<QString, TRef>> m_refs;
};

} // namespace cvn
