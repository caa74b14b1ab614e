// cvn-dev reg ...: the registry of a machine through the Win32-style calls of the platform layer.
//
//   reg dump   --machine DIR [--users] [KEYPATH]   (--users: with the other users' hives loaded)
//   reg get    --machine DIR KEYPATH NAME
//   reg set    --machine DIR KEYPATH NAME TYPE DATA   (TYPE: a number or REG_SZ, REG_DWORD, ...)
//   reg delete --machine DIR KEYPATH [NAME]
//   reg resave --machine DIR

#include "driver/uDevCommand.h"

#include "foundation/uHiveListDllHandler.h"
#include "platform/uKeySecurity.h"
#include "platform/uMachine.h"
#include "platform/uRegTree.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace cvn::dev {

namespace {

struct TKeyPath
{
    // Stays 0 unless the root name matches one of the five known roots, and ParseKeyPath rejects
    // the text exactly when it is still 0.
    HKEY root = 0;
    QString rootName; ///< long form, e.g. HKEY_CURRENT_USER
    QString path;     ///< below the root, without leading backslash
};

// Splits "ROOT\\a\\b" at the first backslash. The root part is turned into its long form by
// reg::LongRootName and must match a table entry. The rest loses empty parts, so
// "HKEY_LOCAL_MACHINE\\\\Software\\X\\" gives path "Software\\X". Text with no backslash names the
// root key itself, with an empty path.
TKeyPath ParseKeyPath(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    const QString first = slash < 0 ? text : text.left(slash);
    TKeyPath kp;
    kp.rootName = reg::LongRootName(first);
    static const struct
    {
        const char* name;
        HKEY key;
    } kRoots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                  {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                  {"HKEY_USERS", HKEY_USERS},
                  {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
    for (const auto& r : kRoots)
        if (kp.rootName == QLatin1String(r.name))
            kp.root = r.key;
    // An unknown root is a usage error (exit 2), raised before any registry call.
    if (!kp.root)
        throw EDevUsage(
            QStringLiteral("a key path starts with a root name (HKEY_LOCAL_MACHINE, HKLM, ...): %1").arg(text));
    // SkipEmptyParts drops doubled, leading and trailing backslashes, so the path never starts or
    // ends with one.
    const QStringList parts =
        slash < 0 ? QStringList() : text.mid(slash + 1).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    kp.path = parts.join(QLatin1Char('\\'));
    return kp;
}

// Turns a registry return code into the text after "what: ". For access denied and a hive that
// failed to load it adds the current machine's registry's own reason when there is one. For a load
// error it keeps only its first line.
QString ErrorText(LONG rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("not found");
    case ERROR_ACCESS_DENIED: {
        const QString why = TMachine::Current().Registry().ReadOnlyReason();
        return why.isEmpty() ? QStringLiteral("access denied") : QStringLiteral("access denied: %1").arg(why);
    }
    case ERROR_KEY_DELETED:
        return QStringLiteral("the key was deleted");
    case ERROR_BADDB: {
        const QString why = TMachine::Current().Registry().LoadError();
        return why.isEmpty() ? QStringLiteral("the hive did not load") : why.split(QLatin1Char('\n')).front();
    }
    default:
        return QStringLiteral("error %1").arg(rc);
    }
}

// Every error line goes to standard error with the "cvn-dev: " prefix, apart from standard output.
void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

/// Exit code of a failed registry call: a hive that did not parse is bad input (2), anything else 1.
int Fail(const QString& what, LONG rc)
{
    Err(QStringLiteral("%1: %2").arg(what, ErrorText(rc)));
    // Dump keeps the larger of these codes over all its paths, so one unparsed hive makes the
    // whole dump exit 2.
    return rc == ERROR_BADDB ? 2 : 1;
}

// Lists subkey names by index from 0 until the first call that does not succeed; a missing key
// ends the list the same way an error does. When a name does not fit, the buffer grows to len + 1
// characters and that index is retried once. The larger buffer is kept for later indexes.
std::vector<QString> SubKeyNames(HKEY key)
{
    std::vector<QString> out;
    std::vector<char16_t> name(260);
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(name.size());
        LONG rc = RegEnumKeyExW(key, i, name.data(), &len, nullptr);
        if (rc == ERROR_MORE_DATA) {
            name.resize(len + 1);
            len = DWORD(name.size());
            rc = RegEnumKeyExW(key, i, name.data(), &len, nullptr);
        }
        if (rc != ERROR_SUCCESS)
            break;
        // Only len characters are taken, so the terminator is not part of the name.
        out.emplace_back(QString::fromUtf16(name.data(), len));
    }
    return out;
}

/// The names of `path` below `root` in the case the registry keeps (a part not listed stays as given).
QString StoredCase(HKEY root, const QString& path)
{
    // An empty path is the root itself and has no names to correct.
    if (path.isEmpty())
        return path;
    QStringList out;
    HKEY cur = root;
    const QStringList parts = path.split(QLatin1Char('\\'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString shown = parts[i];
        // Once a part fails to open, cur is 0 and every later part is kept as typed. For example,
        // "software\\nope\\x" with a stored "Software" gives "Software\\nope\\x".
        if (cur) {
            for (const QString& n : SubKeyNames(cur))
                if (reg::SameName(n, parts[i])) {
                    shown = n;
                    break;
                }
        }
        out << shown;
        HKEY next = 0;
        if (cur && RegOpenKeyExW(cur, parts[i], 0, KEY_READ, &next) != ERROR_SUCCESS)
            next = 0;
        // The root handle belongs to the caller and is never closed here; each handle opened on
        // the way down is closed once the next level is open.
        if (cur && cur != root)
            RegCloseKey(cur);
        cur = next;
    }
    if (cur && cur != root)
        RegCloseKey(cur);
    return out.join(QLatin1Char('\\'));
}

/// True when `name` below `parent` is a link key (its own value names where it points).
bool IsLinkKey(HKEY parent, const QString& name)
{
    HKEY k = 0;
    // REG_OPTION_OPEN_LINK opens the link key itself rather than its target. A key that cannot be
    // opened this way counts as no link.
    if (RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    const bool link =
        RegQueryValueExW(k, QStringLiteral("SymbolicLinkValue"), &type, nullptr, nullptr) == ERROR_SUCCESS &&
        type == REG_LINK;
    RegCloseKey(k);
    return link;
}

void AppendHex(QByteArray& out, const QByteArray& data)
{
    // QByteArray::toHex writes two lowercase digits per byte with no separator, e.g. bytes 01 ff
    // give "01ff".
    out.append(data.toHex());
}

/// Dumps `key` (already open) with the full path `path`, then every subkey. Link keys are listed but not
/// followed, so nothing is shown twice and a link to a parent cannot loop.
void DumpKey(HKEY key, const QString& path, QByteArray& out)
{
    // Output is one line per fact: "K<TAB>PATH" for a key, then
    // "V<TAB>PATH<TAB>NAME<TAB>TYPE<TAB>HEX" for each of its values, then its subkeys in the same
    // form.
    out.append("K\t").append(path.toUtf8()).append('\n');
    std::vector<char16_t> name(16384);
    QByteArray data;
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(name.size());
        DWORD type = 0;
        DWORD size = 0;
        // The first call has no data buffer and only learns the value's size; any failure ends the
        // value list of this key.
        LONG rc = RegEnumValueW(key, i, name.data(), &len, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            break;
        data.resize(qsizetype(size));
        // Both the first call and the second take len in and out, so len is reset to the full
        // buffer before the second call.
        len = DWORD(name.size());
        rc = RegEnumValueW(key, i, name.data(), &len, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc != ERROR_SUCCESS)
            break;
        out.append("V\t").append(path.toUtf8()).append('\t');
        out.append(QString::fromUtf16(name.data(), len).toUtf8()).append('\t');
        out.append(QByteArray::number(type)).append('\t');
        // Only `size` bytes are kept, since the second call may report less than the first.
        AppendHex(out, data.left(qsizetype(size)));
        out.append('\n');
    }
    for (const QString& sub : SubKeyNames(key)) {
        const QString subPath = path + QLatin1Char('\\') + sub;
        // A link is shown as a key line only; nothing below it is read.
        if (IsLinkKey(key, sub)) {
            out.append("K\t").append(subPath.toUtf8()).append('\n');
            continue;
        }
        HKEY child = 0;
        if (RegOpenKeyExW(key, sub, 0, KEY_READ, &child) != ERROR_SUCCESS) {
            // Unopenable keys are listed by their parent all the same.
            out.append("K\t").append(subPath.toUtf8()).append('\n');
            continue;
        }
        DumpKey(child, subPath, out);
        RegCloseKey(child);
    }
}

// Writes what has gathered to standard output and empties the buffer, so the text before an error
// or a large key is out before the dump goes on.
void FlushOut(QByteArray& out)
{
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    out.clear();
}

int Dump(const QStringList& args)
{
    const TDevArgs a = ParseDevArgs(args, {QStringLiteral("--machine")}, {QStringLiteral("--users")});
    if (a.positional.size() > 1)
        throw EDevUsage(QStringLiteral("usage: reg dump --machine DIR [--users] [KEYPATH]"));
    OpenDevMachine(a);
    // With --users the other users' hives are loaded for the dump, as a scan of all users loads them;
    // unloading writes nothing, for nothing changed.
    std::optional<THiveListDll> users;
    if (a.Has(QStringLiteral("--users"))) {
        // Loading failures are only warned about; the dump goes on with whatever hives are there.
        users.emplace(nullptr, true, QString(), QString());
        if (!users->ReadHivesToLoad() || !users->LoadUserHives(false))
            std::fprintf(stderr, "cvn-dev: the users' hives could not all be loaded: %s\n",
                         qPrintable(users->LastError()));
    }
    QStringList paths;
    // Without a KEYPATH the dump covers HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
    // HKEY_USERS\\.DEFAULT, plus one HKEY_USERS\\SID per user hive that was loaded.
    if (a.positional.isEmpty()) {
        paths << QStringLiteral("HKEY_LOCAL_MACHINE") << QStringLiteral("HKEY_CURRENT_USER")
              << QStringLiteral("HKEY_USERS\\.DEFAULT");
        if (users)
            for (const QString& sid : users->LoadedUserHives())
                paths << QStringLiteral("HKEY_USERS\\") + sid;
    } else {
        paths << a.positional.front();
    }
    QByteArray out;
    int rc = 0;
    for (const QString& p : paths) {
        const TKeyPath kp = ParseKeyPath(p);
        HKEY key = 0;
        const LONG st = RegOpenKeyExW(kp.root, kp.path, 0, KEY_READ, &key);
        // A path that does not open is reported and skipped; the other paths are still dumped.
        if (st != ERROR_SUCCESS) {
            FlushOut(out);
            rc = std::max(rc, Fail(p, st));
            continue;
        }
        // The printed path uses the registry's own case, so "hklm\\software" dumps under its
        // stored names rather than as typed.
        const QString shown = StoredCase(kp.root, kp.path);
        DumpKey(key, shown.isEmpty() ? kp.rootName : kp.rootName + QLatin1Char('\\') + shown, out);
        RegCloseKey(key);
        // The 1 MiB limit is checked only between paths, so a single large path is held whole
        // before it is written.
        if (out.size() > (1 << 20))
            FlushOut(out);
    }
    FlushOut(out);
    return rc;
}

int Get(const QStringList& args)
{
    const TDevArgs a = ParseDevArgs(args, {QStringLiteral("--machine")}, {});
    if (a.positional.size() != 2)
        throw EDevUsage(QStringLiteral("usage: reg get --machine DIR KEYPATH NAME"));
    OpenDevMachine(a);
    const TKeyPath kp = ParseKeyPath(a.positional[0]);
    HKEY key = 0;
    LONG st = RegOpenKeyExW(kp.root, kp.path, 0, KEY_QUERY_VALUE, &key);
    if (st != ERROR_SUCCESS)
        return Fail(a.positional[0], st);
    DWORD type = 0;
    DWORD size = 0;
    // The first query has no buffer and returns the size, which then sizes the buffer for the
    // second query. If the first query fails, its code is reported after the key is closed.
    st = RegQueryValueExW(key, a.positional[1], &type, nullptr, &size);
    QByteArray data(qsizetype(size), '\0');
    if (st == ERROR_SUCCESS)
        st = RegQueryValueExW(key, a.positional[1], &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (st != ERROR_SUCCESS)
        return Fail(QStringLiteral("%1 value \"%2\"").arg(a.positional[0], a.positional[1]), st);
    // Prints the type number and the data in hex, e.g. a REG_DWORD of 1 prints "4<TAB>01000000".
    OutLine(QStringLiteral("%1\t%2").arg(type).arg(QString::fromLatin1(data.left(qsizetype(size)).toHex())));
    return 0;
}

QByteArray ParseData(DWORD type, const QString& text)
{
    // Strings are stored as the host's UTF-16 units with a terminating zero, two bytes each: "ab"
    // gives 6 bytes.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    if (type == REG_DWORD || type == REG_QWORD) {
        bool ok = false;
        const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        qulonglong v = 0;
        // A leading minus is read as signed decimal and kept as two's complement: "-1" as
        // REG_DWORD becomes ff ff ff ff. A DWORD may go down to -2147483648.
        if (text.startsWith(QLatin1Char('-'))) {
            const qlonglong s = text.toLongLong(&ok, 10);
            v = qulonglong(s);
            if (ok && type == REG_DWORD && s < -2147483648LL)
                ok = false;
        } else {
            // Without a minus, "0x" selects hex. A DWORD above 0xFFFFFFFF is rejected.
            v = hex ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
            if (ok && type == REG_DWORD && v > 0xFFFFFFFFull)
                ok = false;
        }
        if (!ok)
            throw EDevUsage(QStringLiteral("DATA for type %1 is a number: %2").arg(type).arg(text));
        QByteArray out;
        // Bytes go out low byte first: 0x1234 as REG_DWORD gives 34 12 00 00, and a REG_QWORD
        // takes 8 bytes.
        for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
        return out;
    }
    // Every other type, REG_BINARY and REG_MULTI_SZ included, takes raw hex. Empty text gives
    // empty data.
    if (text.size() % 2 != 0)
        throw EDevUsage(QStringLiteral("DATA is hex with two digits a byte: %1").arg(text));
    for (QChar c : text)
        if (!QStringLiteral("0123456789abcdefABCDEF").contains(c))
            throw EDevUsage(QStringLiteral("DATA is hex without separators: %1").arg(text));
    return QByteArray::fromHex(text.toLatin1());
}

/// Flushes the machine's registry; a write that did not reach the disk is reported.
int FlushOrFail()
{
    QString why;
    // Registry changes reach the disk only through this flush; set and delete call it only after
    // the change itself succeeded.
    if (!TMachine::Current().Registry().Flush(&why)) {
        Err(QStringLiteral("the change was not saved: %1").arg(why.split(QLatin1Char('\n')).front()));
        return 1;
    }
    return 0;
}

/// A value type by its number or by its name (REG_SZ, REG_DWORD, ...; any case).
DWORD ParseType(const QString& text)
{
    bool ok = false;
    // Any decimal number is taken as the type without checking it against the names below.
    const uint number = text.toUInt(&ok, 10);
    if (ok)
        return DWORD(number);
    static const struct
    {
        const char* name;
        DWORD type;
    } kTypes[] = {{"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                  {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
                  {"REG_QWORD", REG_QWORD}};
    for (const auto& t : kTypes)
        if (text.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    throw EDevUsage(
        QStringLiteral("TYPE is a decimal type number or one of REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, "
                       "REG_MULTI_SZ, REG_BINARY, REG_NONE: %1")
            .arg(text));
}

int Set(const QStringList& args)
{
    const TDevArgs a = ParseDevArgs(args, {QStringLiteral("--machine")}, {});
    if (a.positional.size() != 4)
        throw EDevUsage(QStringLiteral("usage: reg set --machine DIR KEYPATH NAME TYPE DATA"));
    // Type and data are checked before the machine is opened, so malformed input exits 2 without
    // touching the registry.
    const DWORD type = ParseType(a.positional[2]);
    const QByteArray data = ParseData(type, a.positional[3]);
    const TKeyPath kp = ParseKeyPath(a.positional[0]);
    OpenDevMachine(a);
    HKEY key = 0;
    // Opens the key or creates it when missing, so setting a value also makes its key.
    LONG st = RegCreateKeyExW(kp.root, kp.path, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key, nullptr);
    if (st != ERROR_SUCCESS)
        return Fail(a.positional[0], st);
    st =
        RegSetValueExW(key, a.positional[1], type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
    RegCloseKey(key);
    if (st != ERROR_SUCCESS)
        return Fail(QStringLiteral("%1 value \"%2\"").arg(a.positional[0], a.positional[1]), st);
    return FlushOrFail();
}

/// Deletes `path` below `root` with every subkey, depth first. Link keys are removed themselves and never
/// followed: following one would delete what it points at.
LONG DeleteTree(HKEY root, const QString& path)
{
    HKEY key = 0;
    LONG st = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (st != ERROR_SUCCESS)
        return st;
    // The subkey names are listed once before any deletion, so removing keys does not shift the
    // indexes being read.
    for (const QString& sub : SubKeyNames(key)) {
        if (IsLinkKey(key, sub))
            st = RegDeleteKeyW(key, sub);
        else
            st = DeleteTree(key, sub);
        // The first failure stops the walk and is returned; keys already removed stay removed.
        if (st != ERROR_SUCCESS) {
            RegCloseKey(key);
            return st;
        }
    }
    RegCloseKey(key);
    // The key is deleted from its parent only once every subkey below it is gone.
    return RegDeleteKeyW(root, path);
}

int Delete(const QStringList& args)
{
    const TDevArgs a = ParseDevArgs(args, {QStringLiteral("--machine")}, {});
    if (a.positional.isEmpty() || a.positional.size() > 2)
        throw EDevUsage(QStringLiteral("usage: reg delete --machine DIR KEYPATH [NAME]"));
    const TKeyPath kp = ParseKeyPath(a.positional[0]);
    OpenDevMachine(a);
    // With a NAME only that value is deleted and the key stays. Without one, the whole key and its
    // subkeys go.
    if (a.positional.size() == 2) {
        HKEY key = 0;
        LONG st = RegOpenKeyExW(kp.root, kp.path, 0, KEY_SET_VALUE, &key);
        if (st != ERROR_SUCCESS)
            return Fail(a.positional[0], st);
        st = RegDeleteValueW(key, a.positional[1]);
        RegCloseKey(key);
        if (st != ERROR_SUCCESS)
            return Fail(QStringLiteral("%1 value \"%2\"").arg(a.positional[0], a.positional[1]), st);
    } else {
        // An empty path means the KEYPATH was only a root name.
        if (kp.path.isEmpty())
            throw EDevUsage(QStringLiteral("a root key cannot be deleted: %1").arg(a.positional[0]));
        const LONG st = DeleteTree(kp.root, kp.path);
        if (st != ERROR_SUCCESS) {
            const int rc = Fail(a.positional[0], st);
            // What was deleted before the failure still goes to the disk.
            (void)FlushOrFail();
            return rc;
        }
    }
    return FlushOrFail();
}

int Resave(const QStringList& args)
{
    const TDevArgs a = ParseDevArgs(args, {QStringLiteral("--machine")}, {});
    if (!a.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: reg resave --machine DIR"));
    OpenDevMachine(a);
    TRegistryStore& store = TMachine::Current().Registry();
    // The registry is loaded afresh and then saved whole, even when the load reported an error.
    store.Load();
    const QString loadError = store.LoadError();
    QString why;
    const bool saved = store.SaveAll(&why);
    // A load error takes precedence over the save result and exits 2, as a hive that did not parse
    // is bad input.
    if (!loadError.isEmpty()) {
        Err(loadError.split(QLatin1Char('\n')).front());
        return 2;
    }
    if (!saved) {
        Err(why.split(QLatin1Char('\n')).front());
        return 1;
    }
    return 0;
}

// Each registrar ties a command name and its usage line to the handler that runs it.
const TDevRegistrar kDump(QStringLiteral("reg dump"), QStringLiteral("reg dump --machine DIR [--users] [KEYPATH]"),
                          Dump);
const TDevRegistrar kGet(QStringLiteral("reg get"), QStringLiteral("reg get --machine DIR KEYPATH NAME"), Get);
const TDevRegistrar kSet(QStringLiteral("reg set"), QStringLiteral("reg set --machine DIR KEYPATH NAME TYPE DATA"),
                         Set);
const TDevRegistrar kDelete(QStringLiteral("reg delete"), QStringLiteral("reg delete --machine DIR KEYPATH [NAME]"),
                            Delete);
const TDevRegistrar kResave(QStringLiteral("reg resave"), QStringLiteral("reg resave --machine DIR"), Resave);

} // namespace

} // namespace cvn::dev
