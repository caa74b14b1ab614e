// Which classes keys other classes keys name.

#include "engine/uClassReferences.h"

#include "engine/uRegistryScan.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

#include <QSet>

namespace cvn {

namespace {

using THow = TClassReferences::TRef::THow;

bool Is(const QString& part, QLatin1StringView name)
{
    return part.compare(name, Qt::CaseInsensitive) == 0;
}

QStringList PathParts(const QString& keyPath)
{
    const QString path = TrimCharW(keyPath, u'\\');
    return path.isEmpty() ? QStringList() : path.split(u'\\', Qt::SkipEmptyParts);
}

QString ProgIdName(const QString& name)
{
    return name.isEmpty() || name.contains(u'\\') ? QString() : LowerCaseW(name);
}

QString ClassName(const QString& id)
{
    return id.isEmpty() || id.contains(u'\\') ? QString() : QStringLiteral("clsid\\") + LowerCaseW(id);
}

QString ApplicationName(const QString& name)
{
    return name.isEmpty() || name.contains(u'\\') ? QString() : QStringLiteral("applications\\") + LowerCaseW(name);
}

/// The text a string value holds up to its first NUL, without surrounding blanks; empty when it is
/// missing or no string.
QString ReadText(const TNTRegistry& reg, const QString& name)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (!reg.ReadRawValue(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    if (data.size() % 2 != 0)
        data.append('\0');
    QString text(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

/// What a place names, by where it lies below its classes key (`Rel`) and what it holds.
QString NameAt(const QStringList& rel, const QString& valueName, const QString& text, bool keyEntry)
{
    if (rel.isEmpty())
        return {};
    const QString& top = rel[0];
    if (top.startsWith(u'.')) {
        if (rel.size() == 1)
            return !keyEntry && valueName.isEmpty() ? ProgIdName(text) : QString();
        const QString& sub = rel[1];
        if (rel.size() == 2 && !keyEntry) {
            if (Is(sub, QLatin1StringView("OpenWithProgids")))
                return ProgIdName(valueName);
            if (Is(sub, QLatin1StringView("OpenWithList")))
                return ApplicationName(valueName);
            if (Is(sub, QLatin1StringView("PersistentHandler")) && valueName.isEmpty())
                return ClassName(text);
        }
        if (rel.size() == 3 && keyEntry && Is(sub, QLatin1StringView("OpenWithList")))
            return ApplicationName(rel[2]);
        return {};
    }
    if (keyEntry || !valueName.isEmpty())
        return {};
    if (Is(top, QLatin1StringView("CLSID"))) {
        if (rel.size() == 3 &&
            (Is(rel[2], QLatin1StringView("TreatAs")) || Is(rel[2], QLatin1StringView("AutoTreatAs"))))
            return ClassName(text);
        return {};
    }
    if (rel.size() == 2 && !Is(top, QLatin1StringView("Applications"))) {
        if (Is(rel[1], QLatin1StringView("CurVer")))
            return ProgIdName(text);
        if (Is(rel[1], QLatin1StringView("CLSID")))
            return ClassName(text);
    }
    return {};
}

using TView = std::pair<HKEY, QString>;

/// The classes keys of a hive, both bitnesses: `prefix` is empty for the machine and the current
/// user, else the hive's name below HKEY_USERS with a backslash. A user's "_Classes" hive is a
/// classes key of its own.
void AddHiveViews(std::vector<TView>& views, HKEY root, const QString& prefix)
{
    if (root == HKEY_USERS && prefix.chopped(1).endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive)) {
        views.emplace_back(root, prefix.chopped(1));
        views.emplace_back(root, prefix + QStringLiteral("Wow6432Node"));
        return;
    }
    views.emplace_back(root, prefix + QStringLiteral("Software\\Classes"));
    views.emplace_back(root, prefix + QStringLiteral("Software\\Classes\\Wow6432Node"));
    views.emplace_back(root, prefix + QStringLiteral("Software\\Wow6432Node\\Classes"));
}

bool SubKeyNames(HKEY root, const QString& path, TWStrList& names)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    if (!reg.OpenKeyAccess(path.isEmpty() ? QString() : u'\\' + path, KEY_READ))
        return false;
    reg.GetKeyNames(&names);
    reg.CloseKey();
    return true;
}

/// The current user's hive name below HKEY_USERS (in lower case); empty when there is no machine.
QString CurrentUserHive()
{
    return TMachine::HasCurrent() ? LowerCaseW(TMachine::Current().Registry().UserSid()) : QString();
}

/// The hive a "_Classes" key below HKEY_USERS shows the Software\Classes of (in lower case): its
/// name without "_Classes" when a hive of that name is loaded too; empty for any other key.
QString ClassesMountOf(const QString& hive, const QSet<QString>& loaded)
{
    const QString lower = LowerCaseW(hive);
    if (!lower.endsWith(QLatin1StringView("_classes")))
        return {};
    const QString user = lower.chopped(int(QLatin1StringView("_classes").size()));
    return loaded.contains(user) ? user : QString();
}

/// The classes keys whose references are read: the machine's, the current user's and those of
/// every other hive loaded below HKEY_USERS (the default user's, other users'), each in both
/// bitnesses. The current user's hive is read as HKEY_CURRENT_USER only, and a user's "_Classes"
/// key, which shows that user's Software\Classes, through the user's hive only: each once.
std::vector<TView> ClassesViews()
{
    std::vector<TView> views;
    AddHiveViews(views, HKEY_LOCAL_MACHINE, QString());
    AddHiveViews(views, HKEY_CURRENT_USER, QString());
    TWStrList hives;
    if (SubKeyNames(HKEY_USERS, QString(), hives)) {
        const QString current = CurrentUserHive();
        QSet<QString> loaded;
        for (int i = 0; i < hives.GetCount(); ++i)
            loaded.insert(LowerCaseW(hives.Strings(i)));
        for (int i = 0; i < hives.GetCount(); ++i) {
            // The current user's hive and its "_Classes" key are read through HKEY_CURRENT_USER already.
            QString hive = LowerCaseW(hives.Strings(i));
            if (!ClassesMountOf(hive, loaded).isEmpty())
                continue;
            if (hive.endsWith(QLatin1StringView("_classes")))
                hive.chop(int(QLatin1StringView("_classes").size()));
            if (hive != current)
                AddHiveViews(views, HKEY_USERS, hives.Strings(i) + u'\\');
        }
    }
    return views;
}

bool ValueNames(HKEY root, const QString& path, TWStrList& names)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    if (!reg.OpenKeyAccess(u'\\' + path, KEY_READ))
        return false;
    reg.GetValueNames(&names);
    reg.CloseKey();
    return true;
}

QMultiHash<QString, TClassReferences::TRef> ReadRefs()
{
    QMultiHash<QString, TClassReferences::TRef> refs;
    const auto add = [&refs](const QString& name, HKEY root, const QString& path, const QString& value, THow how,
                             const QString& target) {
        if (!name.isEmpty())
            refs.insert(name, {root, path, value, how, target});
    };
    for (const auto& view : ClassesViews()) {
        // Named copies, not a structured binding: the lambda below captures them.
        const HKEY root = view.first;
        const QString& base = view.second;
        TWStrList names;
        if (!SubKeyNames(root, base, names))
            continue;
        // A reference held in the default value of a key.
        const auto byDefault = [&](const QString& path, const QStringList& rel) {
            TNTRegistry reg;
            reg.SetRootKey(root);
            if (!reg.OpenKeyAccess(u'\\' + path, KEY_READ))
                return;
            const QString text = ReadText(reg, QString());
            reg.CloseKey();
            add(NameAt(rel, QString(), text, false), root, path, QString(), THow::rhValueData, text);
        };
        for (int i = 0; i < names.GetCount(); ++i) {
            const QString& name = names.Strings(i);
            const QString path = base + u'\\' + name;
            if (name.startsWith(u'.')) {
                byDefault(path, {name});
                byDefault(path + QStringLiteral("\\PersistentHandler"), {name, QStringLiteral("PersistentHandler")});
                for (const QLatin1StringView list :
                     {QLatin1StringView("OpenWithProgids"), QLatin1StringView("OpenWithList")}) {
                    const QString key = path + u'\\' + list;
                    const QStringList rel{name, QString(list)};
                    TWStrList values;
                    if (ValueNames(root, key, values))
                        for (int v = 0; v < values.GetCount(); ++v)
                            add(NameAt(rel, values.Strings(v), QString(), false), root, key, values.Strings(v),
                                THow::rhValueName, values.Strings(v));
                    if (list != QLatin1StringView("OpenWithList"))
                        continue;
                    TWStrList apps;
                    if (SubKeyNames(root, key, apps))
                        for (int a = 0; a < apps.GetCount(); ++a)
                            add(NameAt({name, QString(list), apps.Strings(a)}, QString(), QString(), true), root,
                                key + u'\\' + apps.Strings(a), QString(), THow::rhSubKey, apps.Strings(a));
                }
                continue;
            }
            if (Is(name, QLatin1StringView("CLSID"))) {
                TWStrList classes;
                if (!SubKeyNames(root, path, classes))
                    continue;
                for (int c = 0; c < classes.GetCount(); ++c)
                    for (const QLatin1StringView sub : {QLatin1StringView("TreatAs"), QLatin1StringView("AutoTreatAs")})
                        byDefault(path + u'\\' + classes.Strings(c) + u'\\' + sub,
                                  {name, classes.Strings(c), QString(sub)});
                continue;
            }
            for (const QLatin1StringView sub : {QLatin1StringView("CurVer"), QLatin1StringView("CLSID")})
                byDefault(path + u'\\' + sub, {name, QString(sub)});
        }
    }
    return refs;
}

} // namespace

qsizetype ClassesKeyBase(HKEY Root, const QStringList& Parts)
{
    qsizetype base = -1;
    if (Root == HKEY_CLASSES_ROOT) {
        base = 0;
    } else if (Root == HKEY_USERS && !Parts.isEmpty() &&
               Parts[0].endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive)) {
        base = 1;
    } else if (Root == HKEY_USERS || Root == HKEY_CURRENT_USER || Root == HKEY_LOCAL_MACHINE) {
        qsizetype i = Root == HKEY_USERS ? 1 : 0;
        if (Parts.size() > i + 1 && Is(Parts[i], QLatin1StringView("Software"))) {
            ++i;
            if (Is(Parts[i], QLatin1StringView("Wow6432Node")))
                ++i;
            if (Parts.size() > i && Is(Parts[i], QLatin1StringView("Classes")))
                base = i + 1;
        }
    }
    if (base >= 0 && Parts.size() > base && Is(Parts[base], QLatin1StringView("Wow6432Node")))
        ++base;
    return base;
}

QString ClassReferenceNameOf(const QString& RelativePath)
{
    const QStringList rel = PathParts(RelativePath);
    if (rel.size() == 1)
        return rel[0].startsWith(u'.') || rel[0] == QLatin1StringView("*") ? QString() : ProgIdName(rel[0]);
    if (rel.size() == 2 && Is(rel[0], QLatin1StringView("CLSID")))
        return ClassName(rel[1]);
    if (rel.size() == 2 && Is(rel[0], QLatin1StringView("Applications")))
        return ApplicationName(rel[1]);
    return {};
}

TClassReferenceTarget ClassReferenceTargetOf(HKEY Root, const QString& KeyPath, const QString& ValueName,
                                             const QString& ValueData, bool KeyEntry)
{
    const QStringList parts = PathParts(KeyPath);
    const qsizetype base = ClassesKeyBase(Root, parts);
    if (base < 0 || parts.size() <= base)
        return {};
    // The name as the system reads it, up to its first NUL; a name with blanks around it names no
    // key of the name without them, so nothing is taken along for it.
    const QString text = ValueData.section(QChar(0), 0, 0);
    if (text != text.trimmed())
        return {};
    const QString name = NameAt(parts.mid(base), ValueName, text, KeyEntry);
    if (name.isEmpty())
        return {};
    // The named key as the place writes it, in the same classes key.
    QString relative;
    if (name.startsWith(QLatin1StringView("clsid\\")))
        relative = QStringLiteral("CLSID\\") + text;
    else if (name.startsWith(QLatin1StringView("applications\\")))
        relative = QStringLiteral("Applications\\") + (KeyEntry ? parts.last() : ValueName);
    else
        relative = parts.mid(base).size() == 2 && !KeyEntry && !ValueName.isEmpty() ? ValueName : text;
    QStringList key = parts.mid(0, base);
    key << relative;
    return {name, key.join(u'\\'), relative};
}

std::vector<TClassKeyCopy> ClassReferenceCopiesOf(HKEY Root, const QString& KeyPath,
                                                  const TClassReferenceTarget& Target)
{
    std::vector<TClassKeyCopy> copies;
    if (Target.KeyPath.isEmpty() || Target.Relative.isEmpty())
        return copies;
    // Where a classes view may find the name: the reference's own classes key first, then the
    // machine's and the current user's, then those of the user hive the reference lies in.
    std::vector<TView> places{{Root, Target.KeyPath}};
    std::vector<TView> views;
    AddHiveViews(views, HKEY_LOCAL_MACHINE, QString());
    AddHiveViews(views, HKEY_CURRENT_USER, QString());
    const QStringList parts = PathParts(KeyPath);
    if (Root == HKEY_USERS && !parts.isEmpty()) {
        // A user's classes lie in its "_Classes" hive and in its Software\Classes alike.
        QString hive = parts[0];
        if (hive.endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive))
            hive.chop(int(QLatin1StringView("_Classes").size()));
        if (LowerCaseW(hive) != CurrentUserHive()) {
            AddHiveViews(views, HKEY_USERS, hive + u'\\');
            AddHiveViews(views, HKEY_USERS, hive + QStringLiteral("_Classes\\"));
        }
    }
    for (const auto& view : views)
        places.emplace_back(view.first, view.second + u'\\' + Target.Relative);
    // Each key once, under the first of its names: a user's classes are found through the user's
    // "_Classes" key and through the user's hive alike.
    QSet<QString> seen;
    for (const auto& place : places) {
        HKEY root = 0;
        QString path;
        (void)ResolveKeyLinks(place.first, place.second, root, path);
        if (path.isEmpty() || !RegKeyExistsW(root, path))
            continue;
        const QString id = KeyPlaceIdentity(root, path);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        copies.push_back({root, path});
    }
    return copies;
}

bool TClassReferences::Names(const QString& Name) const
{
    if (Name.isEmpty())
        return false;
    if (!m_refs)
        m_refs = ReadRefs();
    for (auto it = m_refs->constFind(Name); it != m_refs->constEnd() && it.key() == Name; ++it) {
        const TRef& ref = it.value();
        TNTRegistry reg;
        reg.SetRootKey(ref.Root);
        if (!reg.OpenKeyAccess(u'\\' + ref.Path, KEY_READ))
            continue;
        bool named = false;
        switch (ref.How) {
        case THow::rhValueData:
            named = EqualTextW(ReadText(reg, ref.ValueName), ref.Target);
            break;
        case THow::rhValueName:
            named = reg.ValueExists(ref.ValueName);
            break;
        case THow::rhSubKey:
            named = true;
            break;
        }
        reg.CloseKey();
        if (named)
            return true;
    }
    return false;
}

} // namespace cvn
