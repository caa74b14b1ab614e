/*
 * Reads the machine's registry through Win32-style calls to build the Windows environment
 * variables its programs see, and reports machine facts (version, processor architecture, computer
 * name, volume serial), falling back to host values where the registry has none. The registry
 * helpers hold key handles in an RAII wrapper and decode UTF-16LE text and little-endian DWORD
 * data. TEnvironmentBlock is a list of names and values matched without regard to case, with
 * %NAME% expansion. BuildMachineEnvironment sets defaults in an order that lets later registry
 * values expand against earlier ones, then lays the system and user Environment keys over them.
 * MachineEnvironment caches the built block for the current machine and folder, and
 * ResetMachineEnvironment forces a rebuild.
 */
#include "platform/uEnvironment.h"

#include "platform/uMachine.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace cvn {

// --- Registry readers ---------------------------------------------------------------------------

namespace {

/// RAII for an opened key.
class TKey
{
public:
    // Opens the key for reading. On any failure the handle stays 0, which operator bool reports,
    // so callers test the object before using Get().
    TKey(HKEY root, const QString& path)
    {
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = 0;
    }
    // Closes only a key that was opened. Copying is deleted below, so each handle is closed
    // exactly once.
    ~TKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    explicit operator bool() const { return m_key != 0; }
    HKEY Get() const { return m_key; }

private:
    // 0 is the not-open value that the destructor and operator bool test.
    HKEY m_key = 0;
};

/// UTF-16LE bytes to text, cut at the first NUL.
QString TextOf(const QByteArray& data)
{
    // Each code unit takes two bytes, so half the byte count is the most units the text can hold.
    QString text;
    text.reserve(data.size() / 2);
    // Pairs are read low byte first, and an odd last byte has no partner and is ignored. For
    // example, bytes 41 00 42 00 00 00 give "AB", stopping at the NUL unit.
    for (qsizetype n = 0; n + 1 < data.size(); n += 2) {
        const char16_t c = char16_t(std::uint8_t(data[n]) | (std::uint8_t(data[n + 1]) << 8));
        if (c == 0)
            break;
        text += QChar(c);
    }
    return text;
}

bool QueryRaw(HKEY key, const QString& name, DWORD& type, QByteArray& data)
{
    DWORD size = 0;
    // A first call with no buffer asks only for the type and the size in bytes. A missing value or
    // a key error ends here with false.
    if (RegQueryValueExW(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The value may grow between the two calls; try a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Sizes the buffer to the last known size and reads. On success the buffer is cut to the
        // bytes actually returned, which may be fewer.
        data.resize(qsizetype(size));
        DWORD got = size;
        const LONG rc = RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_SUCCESS) {
            data.resize(qsizetype(got));
            return true;
        }
        if (rc != ERROR_MORE_DATA)
            return false;
        // On ERROR_MORE_DATA the code takes got as the size now needed and retries with it. Any
        // other error is final.
        size = got;
    }
    // Four attempts without success give up with false, so a value that keeps growing cannot loop
    // forever.
    return false;
}

bool IsTextType(DWORD type)
{
    // Only the three string types count as text. TextOf stops at the first NUL, so a REG_MULTI_SZ
    // value yields just its first string.
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

bool RegReadMachineString(HKEY root, const QString& path, const QString& name, QString& value, DWORD* type)
{
    // Outputs are cleared first. On a false return value is empty, and *type is REG_NONE unless
    // the value existed but was not text, in which case its real type is reported.
    value.clear();
    if (type)
        *type = REG_NONE;
    const TKey key(root, path);
    if (!key)
        return false;
    DWORD t = REG_NONE;
    QByteArray data;
    if (!QueryRaw(key.Get(), name, t, data))
        return false;
    if (type)
        *type = t;
    if (!IsTextType(t))
        return false;
    value = TextOf(data);
    return true;
}

bool RegReadMachineDword(HKEY root, const QString& path, const QString& name, DWORD& value)
{
    value = 0;
    const TKey key(root, path);
    if (!key)
        return false;
    DWORD t = REG_NONE;
    QByteArray data;
    // A DWORD must be exactly four bytes of type REG_DWORD. Anything else leaves value at 0 and
    // returns false.
    if (!QueryRaw(key.Get(), name, t, data) || t != REG_DWORD || data.size() != 4)
        return false;
    // Bytes are assembled little-endian: 01 00 00 00 gives 1, and 00 01 00 00 gives 256.
    value = DWORD(std::uint8_t(data[0])) | (DWORD(std::uint8_t(data[1])) << 8) | (DWORD(std::uint8_t(data[2])) << 16) |
            (DWORD(std::uint8_t(data[3])) << 24);
    return true;
}

// Enumerates the key's values and keeps only REG_SZ and REG_EXPAND_SZ ones, in the order the
// enumeration gives them. An unreadable key gives an empty list.
QList<TRegTextValue> RegReadMachineTextValues(HKEY root, const QString& path)
{
    QList<TRegTextValue> values;
    const TKey key(root, path);
    if (!key)
        return values;
    DWORD count = 0, maxName = 0, maxData = 0;
    // The key's longest value name and largest data size the buffers once, so most values are read
    // in a single call.
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, &count, &maxName, &maxData, nullptr) != ERROR_SUCCESS)
        return values;
    // One unit more than the longest name leaves room for the terminating NUL.
    std::vector<char16_t> name(maxName + 1);
    QByteArray data;
    for (DWORD index = 0;; ++index) {
        DWORD nameLen = DWORD(name.size());
        DWORD type = REG_NONE;
        // Each call restores the full buffer size, because the previous read cut data to that
        // value's length and dataSize is both input and output.
        data.resize(qsizetype(maxData) + 2);
        DWORD dataSize = DWORD(data.size());
        const LONG rc = RegEnumValueW(key.Get(), index, name.data(), &nameLen, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA) {
            // Changed since the key information was taken: grow and read this index again.
            name.resize(std::max<std::size_t>(name.size() * 2, nameLen + 1));
            // The buffer doubles, or grows to the reported size if that is larger, and --index
            // makes the loop read the same index again. An index of 0 wraps around, and the ++
            // brings it back to 0.
            maxData = std::max<DWORD>(maxData * 2, dataSize);
            --index;
            // Once the data buffer would pass 64 MiB (64 << 20 bytes), the enumeration stops and
            // returns what it has so far.
            if (maxData > (64u << 20))
                break;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break;
        // Other types, REG_MULTI_SZ and REG_DWORD included, are skipped without ending the loop.
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            continue;
        data.resize(qsizetype(dataSize));
        // The name comes back as nameLen UTF-16 units without its NUL. The data is cut to its
        // reported length before TextOf decodes it.
        values.append({QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(nameLen)), type, TextOf(data)});
    }
    return values;
}

// Lists subkey names in enumeration order; a key that cannot be opened gives an empty list.
// MachineUserSid calls it with an empty path on HKEY_USERS.
QStringList RegReadMachineSubKeys(HKEY root, const QString& path)
{
    QStringList names;
    const TKey key(root, path);
    if (!key)
        return names;
    // 256 units start the name buffer. A longer name grows it to the reported length plus one for
    // the NUL, and the same index is read again.
    std::vector<char16_t> name(256);
    for (DWORD index = 0;; ++index) {
        DWORD nameLen = DWORD(name.size());
        const LONG rc = RegEnumKeyExW(key.Get(), index, name.data(), &nameLen, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA) {
            name.resize(std::size_t(nameLen) + 1);
            --index;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break;
        names.append(QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(nameLen)));
    }
    return names;
}

// --- TEnvironmentBlock --------------------------------------------------------------------------

qsizetype TEnvironmentBlock::IndexOf(const QString& name) const
{
    // Names compare without regard to case, as Windows environment names do. The search is linear
    // over the parallel name and value lists, which keep insertion order.
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// An absent name gives a null QString, the same as an empty value would. Has tells the two apart,
// though Set never stores an empty value.
QString TEnvironmentBlock::Value(const QString& name) const
{
    const qsizetype i = IndexOf(name);
    return i < 0 ? QString() : m_values[i];
}

bool TEnvironmentBlock::Has(const QString& name) const
{
    return IndexOf(name) >= 0;
}

void TEnvironmentBlock::Set(const QString& name, const QString& value)
{
    // "=" ends a name in an environment block; such a name could never be read back.
    if (name.isEmpty() || name.contains(QLatin1Char('=')))
        return;
    // An empty value deletes the variable, so the block never holds a name with an empty value.
    if (value.isEmpty()) {
        Remove(name);
        return;
    }
    const qsizetype i = IndexOf(name);
    if (i >= 0) {
        // Replacing keeps the name's first spelling and its place: Set("path", x) after
        // Set("PATH", y) leaves the name "PATH".
        m_values[i] = value;
    } else {
        // A new name goes at the end, so Names() lists variables in the order they were first set.
        m_names.append(name);
        m_values.append(value);
    }
}

void TEnvironmentBlock::Remove(const QString& name)
{
    const qsizetype i = IndexOf(name);
    if (i >= 0) {
        m_names.removeAt(i);
        m_values.removeAt(i);
    }
}

QStringList TEnvironmentBlock::Names() const
{
    return m_names;
}

// Copies text and replaces each %NAME% whose name is set with its value, in one pass, so inserted
// values are not expanded again. With SystemRoot set to C:\windows, "%systemroot%\system32"
// becomes "C:\windows\system32".
QString TEnvironmentBlock::Expand(const QString& text) const
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            // An unfinished reference stays as written.
            out += QStringView(text).mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        // An empty name, as in "%%", is never looked up, so both signs are copied.
        const qsizetype i = name.isEmpty() ? -1 : IndexOf(name);
        if (i >= 0)
            out += m_values[i];
        else
            out += QStringView(text).mid(open, close - open + 1); // unknown: copied with both '%'
        // Scanning resumes after the closing sign, so that sign never opens the next reference. In
        // "%x%y%" with x unset, "%x%" is copied, the last "%" has no partner, and the result is
        // "%x%y%".
        pos = close + 1;
    }
    return out;
}

// --- Building the machine's environment ---------------------------------------------------------

namespace {

const QString kNtCurrentVersion = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion");
const QString kCurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion");
const QString kSessionEnvironment = QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\Environment");
const QString kUserEnvironment = QStringLiteral("Environment");
const QString kVolatileEnvironment = QStringLiteral("Volatile Environment");
const QString kUserShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// Any failure, a value that is not text included, reads as an empty string, so callers fall back
// through FirstOf or isEmpty checks.
QString MachineString(HKEY root, const QString& path, const QString& name)
{
    QString value;
    if (!RegReadMachineString(root, path, name, value))
        return {};
    return value;
}

/// The first non-empty of the candidates.
QString FirstOf(std::initializer_list<QString> candidates)
{
    for (const QString& c : candidates) {
        if (!c.isEmpty())
            return c;
    }
    return {};
}

QString WithoutTrailingSlash(QString path)
{
    // At least three characters are kept, so a drive root "C:\" keeps its separator while
    // "C:\windows\" becomes "C:\windows".
    while (path.size() > 3 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

/// The sid of the machine's user: the HKEY_USERS key with a domain sid, not its _Classes twin.
QString MachineUserSid()
{
    // Only the first match in enumeration order counts, so on a machine with several users it is
    // whichever the registry lists first.
    for (const QString& name : RegReadMachineSubKeys(HKEY_USERS, QString())) {
        if (name.startsWith(QLatin1String("S-1-5-21-"), Qt::CaseInsensitive) &&
            !name.endsWith(QLatin1String("_Classes"), Qt::CaseInsensitive))
            return name;
    }
    return {};
}

/// The profile folder the machine records for its user; empty when it records none.
QString RecordedUserProfile(const TEnvironmentBlock& env)
{
    // The Volatile Environment value comes first, then the ProfileList entry for the user's sid.
    // Both are expanded against env, so env must already hold SystemDrive and any other folder
    // they may reference.
    QString profile = MachineString(HKEY_CURRENT_USER, kVolatileEnvironment, QStringLiteral("USERPROFILE"));
    if (!profile.isEmpty())
        return WithoutTrailingSlash(env.Expand(profile));
    const QString sid = MachineUserSid();
    if (!sid.isEmpty()) {
        profile = MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion + QStringLiteral("\\ProfileList\\") + sid,
                                QStringLiteral("ProfileImagePath"));
        if (!profile.isEmpty())
            return WithoutTrailingSlash(env.Expand(profile));
    }
    return {};
}

/// A user folder name found under drive_c/users, when the registry names none.
QString UserFolderOnDisk()
{
    // Without a current machine there is no folder to look in.
    if (!TMachine::HasCurrent())
        return {};
    const QDir users(TMachine::Current().Folder() + QStringLiteral("/drive_c/users"));
    // Entries are sorted by name, so with several user folders the first in that order wins. The
    // shared folders named below are never taken.
    const QStringList names = users.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("Public"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("Default"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("All Users"), Qt::CaseInsensitive) != 0)
            return name;
    }
    return {};
}

QString LastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ArchitectureName(WORD arch)
{
    // Any value not listed, AMD64 included, gives "AMD64".
    switch (arch) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return QStringLiteral("x86");
    case PROCESSOR_ARCHITECTURE_IA64:
        return QStringLiteral("IA64");
    case PROCESSOR_ARCHITECTURE_ARM64:
        return QStringLiteral("ARM64");
    default:
        return QStringLiteral("AMD64");
    }
}

// Reads the key's text values into env. REG_EXPAND_SZ values are expanded against the block as it
// stands, so a value may use any variable set before it, including one set earlier from this same
// key.
void ApplyRegistryValues(TEnvironmentBlock& env, HKEY root, const QString& path, bool appendPath)
{
    for (const TRegTextValue& v : RegReadMachineTextValues(root, path)) {
        QString value = v.type == REG_EXPAND_SZ ? env.Expand(v.text) : v.text;
        // With appendPath, a non-empty PATH joins the existing one after ";". For example,
        // "C:\windows\system32" followed by a user value of "C:\tools" gives
        // "C:\windows\system32;C:\tools". Without appendPath the registry's PATH replaces the
        // default. An empty value removes the variable through Set.
        if (appendPath && v.name.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0 && env.Has(v.name) &&
            !value.isEmpty()) {
            // The user's PATH extends the system's, it does not replace it.
            value = env.Value(v.name) + QLatin1Char(';') + value;
        }
        env.Set(v.name, value);
    }
}

} // namespace

// Builds the block in dependency order, setting each default before any registry value that may
// reference it is expanded. Without a current machine every registry read gives an empty string,
// and only the defaults are used.
TEnvironmentBlock BuildMachineEnvironment()
{
    TEnvironmentBlock env;
    const bool machine = TMachine::HasCurrent();
    auto reg = [&](HKEY root, const QString& path, const QString& name) {
        return machine ? MachineString(root, path, name) : QString();
    };

    // The registry's SystemRoot wins, otherwise "C:\windows". SystemDrive is its first two
    // characters, e.g. "C:".
    const QString systemRoot = WithoutTrailingSlash(FirstOf(
        {reg(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("SystemRoot")), QStringLiteral("C:\\windows")}));
    env.Set(QStringLiteral("SystemRoot"), systemRoot);
    env.Set(QStringLiteral("windir"), systemRoot);
    const QString systemDrive = systemRoot.left(2);
    env.Set(QStringLiteral("SystemDrive"), systemDrive);

    // A registry value is expanded with the variables set so far, while the fallback is used as
    // written. Both lose trailing backslashes.
    auto expandReg = [&](const QString& path, const QString& name, const QString& fallback) {
        const QString value = reg(HKEY_LOCAL_MACHINE, path, name);
        return WithoutTrailingSlash(value.isEmpty() ? fallback : env.Expand(value));
    };
    const QString programFiles =
        expandReg(kCurrentVersion, QStringLiteral("ProgramFilesDir"), systemDrive + QStringLiteral("\\Program Files"));
    const QString programFilesX86 = expandReg(kCurrentVersion, QStringLiteral("ProgramFilesDir (x86)"),
                                              systemDrive + QStringLiteral("\\Program Files (x86)"));
    env.Set(QStringLiteral("ProgramFiles"), programFiles);
    env.Set(QStringLiteral("ProgramFiles(x86)"), programFilesX86);
    // ProgramW6432 and, below, CommonProgramW6432 repeat the native folders.
    env.Set(QStringLiteral("ProgramW6432"), programFiles);
    const QString commonFiles =
        expandReg(kCurrentVersion, QStringLiteral("CommonFilesDir"), programFiles + QStringLiteral("\\Common Files"));
    env.Set(QStringLiteral("CommonProgramFiles"), commonFiles);
    env.Set(QStringLiteral("CommonProgramFiles(x86)"),
            expandReg(kCurrentVersion, QStringLiteral("CommonFilesDir (x86)"),
                      programFilesX86 + QStringLiteral("\\Common Files")));
    env.Set(QStringLiteral("CommonProgramW6432"), commonFiles);

    const QString profileList = kNtCurrentVersion + QStringLiteral("\\ProfileList");
    const QString programData =
        expandReg(profileList, QStringLiteral("ProgramData"), systemDrive + QStringLiteral("\\ProgramData"));
    env.Set(QStringLiteral("ProgramData"), programData);
    env.Set(QStringLiteral("ALLUSERSPROFILE"), programData);
    const QString profilesDir =
        expandReg(profileList, QStringLiteral("ProfilesDirectory"), systemDrive + QStringLiteral("\\users"));
    env.Set(QStringLiteral("PUBLIC"),
            expandReg(profileList, QStringLiteral("Public"), profilesDir + QStringLiteral("\\Public")));

    // COMPUTERNAME and USERDOMAIN get the same name. MachineComputerName never returns an empty
    // name, so both are always set.
    const QString computer = MachineComputerName();
    env.Set(QStringLiteral("COMPUTERNAME"), computer);
    env.Set(QStringLiteral("USERDOMAIN"), computer);

    const QString recordedProfile = machine ? RecordedUserProfile(env) : QString();
    // The user name comes from Volatile Environment, else the last component of the recorded
    // profile, else a folder under drive_c/users, else "user".
    QString user =
        machine ? MachineString(HKEY_CURRENT_USER, kVolatileEnvironment, QStringLiteral("USERNAME")) : QString();
    if (user.isEmpty() && !recordedProfile.isEmpty())
        user = LastComponent(recordedProfile);
    if (user.isEmpty())
        user = FirstOf({UserFolderOnDisk(), QStringLiteral("user")});
    env.Set(QStringLiteral("USERNAME"), user);
    const QString profile = FirstOf({recordedProfile, profilesDir + QLatin1Char('\\') + user});
    env.Set(QStringLiteral("USERPROFILE"), profile);
    env.Set(QStringLiteral("HOMEDRIVE"), profile.left(2));
    env.Set(QStringLiteral("HOMEPATH"), profile.mid(2));

    // User shell folders are read under HKEY_CURRENT_USER and expanded against the block, which by
    // now holds USERPROFILE.
    auto userFolder = [&](const QString& valueName, const QString& fallback) {
        const QString value = reg(HKEY_CURRENT_USER, kUserShellFolders, valueName);
        return WithoutTrailingSlash(value.isEmpty() ? fallback : env.Expand(value));
    };
    const QString appData = userFolder(QStringLiteral("AppData"), profile + QStringLiteral("\\AppData\\Roaming"));
    const QString localAppData =
        userFolder(QStringLiteral("Local AppData"), profile + QStringLiteral("\\AppData\\Local"));
    env.Set(QStringLiteral("APPDATA"), appData);
    env.Set(QStringLiteral("LOCALAPPDATA"), localAppData);

    env.Set(QStringLiteral("OS"), QStringLiteral("Windows_NT"));
    env.Set(QStringLiteral("NUMBER_OF_PROCESSORS"), QString::number(HostProcessorCount()));
    env.Set(QStringLiteral("PROCESSOR_ARCHITECTURE"), ArchitectureName(MachineProcessorArchitecture()));
    env.Set(QStringLiteral("ComSpec"), systemRoot + QStringLiteral("\\system32\\cmd.exe"));
    // The default PATH is system32, then the Windows folder, then wbem. The system Environment key
    // below may replace it.
    env.Set(QStringLiteral("PATH"), systemRoot + QStringLiteral("\\system32;") + systemRoot + QLatin1Char(';') +
                                        systemRoot + QStringLiteral("\\system32\\wbem"));
    env.Set(QStringLiteral("PATHEXT"), QStringLiteral(".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"));
    // TEMP and TMP both sit under LOCALAPPDATA, so they follow its registry value when one is set.
    env.Set(QStringLiteral("TEMP"), localAppData + QStringLiteral("\\Temp"));
    env.Set(QStringLiteral("TMP"), localAppData + QStringLiteral("\\Temp"));

    // The registry's own variables come last, so they override every default above. The user key
    // is applied after the system key and wins for any name both set, except PATH, which it
    // extends.
    if (machine) {
        ApplyRegistryValues(env, HKEY_LOCAL_MACHINE, kSessionEnvironment, false);
        ApplyRegistryValues(env, HKEY_CURRENT_USER, kUserEnvironment, true);
    }
    return env;
}

namespace {

// The last built block and the machine object and folder it was built for, all guarded by lock.
struct TEnvCache
{
    std::mutex lock;
    std::shared_ptr<const TEnvironmentBlock> env;
    const TMachine* machine = nullptr;
    QString folder;
};

TEnvCache& EnvCache()
{
    // A function-local static is initialised once, on first use, even when threads race to call
    // it.
    static TEnvCache cache;
    return cache;
}

} // namespace

// Rebuilds when there is no block, or when the current machine object or its folder differs from
// the recorded ones. Otherwise every caller shares one immutable block. The build runs under the
// lock, so concurrent first calls build it only once.
std::shared_ptr<const TEnvironmentBlock> MachineEnvironment()
{
    TEnvCache& cache = EnvCache();
    std::lock_guard guard(cache.lock);
    const TMachine* machine = TMachine::HasCurrent() ? &TMachine::Current() : nullptr;
    const QString folder = machine ? machine->Folder() : QString();
    if (!cache.env || cache.machine != machine || cache.folder != folder) {
        cache.env = std::make_shared<const TEnvironmentBlock>(BuildMachineEnvironment());
        cache.machine = machine;
        cache.folder = folder;
    }
    return cache.env;
}

// Drops the block so the next MachineEnvironment call rebuilds it. Blocks already handed out stay
// valid through their shared_ptr.
void ResetMachineEnvironment()
{
    TEnvCache& cache = EnvCache();
    std::lock_guard guard(cache.lock);
    cache.env.reset();
}

QString GetEnvironmentVariableW(const QString& name)
{
    return MachineEnvironment()->Value(name);
}

QString ExpandEnvironmentStringsW(const QString& text)
{
    return MachineEnvironment()->Expand(text);
}

QString MachineTempPath()
{
    const auto env = MachineEnvironment();
    QString path;
    for (const char* name : {"TMP", "TEMP", "USERPROFILE", "SystemRoot"}) {
        path = env->Value(QString::fromLatin1(name));
        if (!path.isEmpty())
            break;
    }
    if (path.isEmpty())
        path = QStringLiteral("C:\\windows");
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    return path;
}

// --- Machine facts ------------------------------------------------------------------------------

namespace {

/// "6.1" -> 6 and 1; false when the text is no version.
bool ParseMajorMinor(const QString& text, DWORD& major, DWORD& minor)
{
    // Text after the second dot is ignored, so "6.1.7601" gives 6 and 1. Inputs such as "10" or
    // "6.x" return false and leave major and minor untouched.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    bool ok1 = false, ok2 = false;
    const uint ma = parts[0].toUInt(&ok1);
    const uint mi = parts[1].toUInt(&ok2);
    if (!ok1 || !ok2)
        return false;
    major = ma;
    minor = mi;
    return true;
}

} // namespace

// The DWORD pair CurrentMajorVersionNumber and CurrentMinorVersionNumber is preferred, and a
// missing minor reads as 0. Otherwise the CurrentVersion text is parsed.
bool QueryMachineVersion(TOsVersionInfo& info)
{
    info = {};
    if (!TMachine::HasCurrent())
        return false;
    bool found = false;
    DWORD major = 0, minor = 0;
    if (RegReadMachineDword(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CurrentMajorVersionNumber"),
                            major)) {
        info.majorVersion = major;
        (void)RegReadMachineDword(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CurrentMinorVersionNumber"),
                                  minor);
        info.minorVersion = minor;
        found = true;
    } else if (ParseMajorMinor(MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CurrentVersion")),
                               major, minor)) {
        info.majorVersion = major;
        info.minorVersion = minor;
        found = true;
    }
    // The build number comes from CurrentBuildNumber, else CurrentBuild. Text that is not a number
    // gives 0.
    const QString build =
        FirstOf({MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CurrentBuildNumber")),
                 MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CurrentBuild"))});
    info.buildNumber = build.trimmed().toUInt();
    info.csdVersion = MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("CSDVersion"));
    info.productName = MachineString(HKEY_LOCAL_MACHINE, kNtCurrentVersion, QStringLiteral("ProductName"));
    const QString type =
        MachineString(HKEY_LOCAL_MACHINE, QStringLiteral("System\\CurrentControlSet\\Control\\ProductOptions"),
                      QStringLiteral("ProductType"));
    // ServerNT maps to server and LanmanNT to domain controller. Any other ProductType text, empty
    // included, means workstation.
    if (type.compare(QLatin1String("ServerNT"), Qt::CaseInsensitive) == 0)
        info.productType = VER_NT_SERVER;
    else if (type.compare(QLatin1String("LanmanNT"), Qt::CaseInsensitive) == 0)
        info.productType = VER_NT_DOMAIN_CONTROLLER;
    else
        info.productType = VER_NT_WORKSTATION;
    // Without a version, every field read above is discarded, so a false return always leaves info
    // empty.
    if (!found) {
        info = {};
        return false;
    }
    return true;
}

WORD MachineProcessorArchitecture()
{
    // Three sources are tried in order: the PROCESSOR_ARCHITECTURE variable in the system
    // Environment key, the "#arch=" line of system.reg, then the host's processor.
    if (TMachine::HasCurrent()) {
        const QString name =
            MachineString(HKEY_LOCAL_MACHINE, kSessionEnvironment, QStringLiteral("PROCESSOR_ARCHITECTURE"));
        if (name.compare(QLatin1String("AMD64"), Qt::CaseInsensitive) == 0)
            return PROCESSOR_ARCHITECTURE_AMD64;
        if (name.compare(QLatin1String("x86"), Qt::CaseInsensitive) == 0)
            return PROCESSOR_ARCHITECTURE_INTEL;
        if (name.compare(QLatin1String("IA64"), Qt::CaseInsensitive) == 0)
            return PROCESSOR_ARCHITECTURE_IA64;
        if (name.compare(QLatin1String("ARM64"), Qt::CaseInsensitive) == 0)
            return PROCESSOR_ARCHITECTURE_ARM64;
        // Wine notes the prefix's architecture in the header of its hive files.
        // Only the head of a regular file: a pipe or a device in its place must not hold up the start.
        const QByteArray native = QFile::encodeName(TMachine::Current().Folder() + QStringLiteral("/system.reg"));
        // O_NONBLOCK keeps open from waiting on a FIFO. The fstat check that follows lets only a
        // regular file be read.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            struct stat st
            {
            };
            QByteArray head(4096, Qt::Uninitialized);
            ssize_t n = -1;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                n = ::read(fd, head.data(), size_t(head.size()));
            ::close(fd);
            // At most the first 4096 bytes are kept. A failed or empty read leaves no lines to
            // match.
            head.truncate(n > 0 ? qsizetype(n) : 0);
            const QList<QByteArray> lines = head.split('\n');
            // Only the first eight lines are examined, each trimmed before it is compared.
            for (qsizetype i = 0; i < std::min<qsizetype>(8, lines.size()); ++i) {
                const QByteArray line = lines[i].trimmed();
                if (line == "#arch=win64")
                    return PROCESSOR_ARCHITECTURE_AMD64;
                if (line == "#arch=win32")
                    return PROCESSOR_ARCHITECTURE_INTEL;
            }
        }
    }
    // Of the architecture names QSysInfo reports, "arm64" and "i386" map directly, and every other
    // name gives AMD64.
    const QString host = QSysInfo::currentCpuArchitecture();
    if (host == QLatin1String("arm64"))
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (host == QLatin1String("i386"))
        return PROCESSOR_ARCHITECTURE_INTEL;
    return PROCESSOR_ARCHITECTURE_AMD64;
}

DWORD HostProcessorCount()
{
    // hardware_concurrency returns 0 when the count is unknown, and 1 is reported then.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : DWORD(n);
}

TMemoryStatus QueryHostMemoryStatus()
{
    TMemoryStatus status;
    struct sysinfo si
    {
    };
    // If sysinfo fails, every field keeps its TMemoryStatus default.
    if (::sysinfo(&si) == 0) {
        // Counts are in units of mem_unit bytes, and a unit of 0 counts as 1.
        const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        status.totalPhys = std::uint64_t(si.totalram) * unit;
        // Available memory is free RAM plus buffers. The load is the percentage in use: 8 GiB
        // total with 2 GiB available gives 100 - 25 = 75.
        status.availPhys = (std::uint64_t(si.freeram) + std::uint64_t(si.bufferram)) * unit;
        if (status.totalPhys > 0)
            status.memoryLoad = DWORD(100 - (status.availPhys * 100 / status.totalPhys));
    }
    return status;
}

QString MachineComputerName()
{
    if (TMachine::HasCurrent()) {
        // The configured ComputerName value is tried first, then ActiveComputerName.
        const QString name = FirstOf(
            {MachineString(HKEY_LOCAL_MACHINE,
                           QStringLiteral("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName"),
                           QStringLiteral("ComputerName")),
             MachineString(HKEY_LOCAL_MACHINE,
                           QStringLiteral("System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName"),
                           QStringLiteral("ComputerName"))});
        if (!name.isEmpty())
            return name;
    }
    // Otherwise the host name is taken up to its first dot and upper-cased, so "build.example.org"
    // gives "BUILD". An empty host name gives "WINEPC".
    QString host = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper();
    return host.isEmpty() ? QStringLiteral("WINEPC") : host;
}

QString MachineUserName()
{
    // This is the USERNAME of the cached environment, so it follows the same fallbacks.
    return MachineEnvironment()->Value(QStringLiteral("USERNAME"));
}

DWORD MachineVolumeSerialC()
{
    if (!TMachine::HasCurrent())
        return 0;
    const QString folder = TMachine::Current().Folder();
    // The C: link under dosdevices is used when it leads to a folder, otherwise drive_c.
    QString driveC = folder + QStringLiteral("/dosdevices/c:");
    if (!QFileInfo(driveC).isDir())
        driveC = folder + QStringLiteral("/drive_c");
    QByteArray serial;
    QString why;
    // The first line of .windows-serial, from at most 4096 bytes read, is parsed as hexadecimal,
    // so "1a2b3c4d" gives 0x1A2B3C4D. A value above 32 bits, or text that is not a number, falls
    // through to the fallback.
    if (ReadHostFile(driveC + QStringLiteral("/.windows-serial"), 4096, &serial, &why)) {
        const QByteArray text = serial.left(serial.indexOf('\n')).trimmed();
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok, 16);
        if (ok && value <= 0xFFFFFFFFull)
            return DWORD(value);
    }
    // The fallback is the first four bytes of the SHA-256 of the machine folder's path, most
    // significant first, so each folder keeps the same serial from run to run.
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256);
    return DWORD(std::uint8_t(digest[0])) << 24 | DWORD(std::uint8_t(digest[1])) << 16 |
           DWORD(std::uint8_t(digest[2])) << 8 | DWORD(std::uint8_t(digest[3]));
}

} // namespace cvn
