#include "platform/uHiveList.h"

#include "platform/uBootFileChanges.h"
#include "platform/uEnvironment.h"
#include "platform/uHiveFile.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace cvn {

namespace {

const QString kProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
const QString kProfileHiveName = QStringLiteral("NTUSER.DAT");
const QString kIndexName = QStringLiteral("index.txt");
const QString kNoticeName = QStringLiteral("notice.txt");

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray ReadWhole(const QString& hostFile, bool* ok = nullptr)
{
    QFile f(hostFile);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool WriteWhole(const QString& hostFile, const QByteArray& bytes, QString* why)
{
    QSaveFile f(hostFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(hostFile, f.errorString());
        return false;
    }
    return true;
}

/// The key path's escaped, lower-cased form as a hive file writes it between brackets.
QByteArray EscapedPath(const QString& path)
{
    QByteArray out;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out.append("\\\\", 2);
        reg::AppendEscaped(out, reinterpret_cast<const char16_t*>(parts[i].constData()), parts[i].size(), '[', ']');
    }
    return out.toLower();
}

bool IsBelow(const QByteArray& key, const QByteArray& prefix)
{
    if (prefix.isEmpty())
        return true;
    return key == prefix || (key.startsWith(prefix) && key.mid(prefix.size(), 2) == "\\\\");
}

/// The host folder of a Windows folder, made when missing; empty when it cannot be.
QString EnsureWinFolder(const QString& winFolder)
{
    QString folder = winFolder;
    while (folder.endsWith(QLatin1Char('\\')) && folder.size() > 3)
        folder.chop(1);
    if (folder.isEmpty())
        return {};
    QString host = WinPathToHostPath(folder);
    if (!host.isEmpty())
        return QFileInfo(host).isDir() ? host : QString();
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut < 2 || folder.size() <= 3)
        return {};
    const QString parent = EnsureWinFolder(cut == 2 ? folder.left(3) : folder.left(cut));
    if (parent.isEmpty() || !CreateDirectoryW(folder))
        return {};
    host = WinPathToHostPath(folder);
    return host;
}

/// The Windows drive root of a Windows path ("C:\"), upper-cased; empty when it has none.
QString DriveRoot(const QString& winPath)
{
    if (winPath.size() < 2 || winPath[1] != QLatin1Char(':'))
        return {};
    return winPath.left(1).toUpper() + QStringLiteral(":\\");
}

/// The lock every writer of the hive files in one folder takes, in every process, from its check that
/// a file did not change to the rename of the new file: an exclusive lock on the folder itself (the
/// registry store saves under the same lock). Waits up to half a minute.
class THiveFolderLock
{
public:
    explicit THiveFolderLock(const QString& folder)
    {
        const QByteArray native = QFile::encodeName(folder);
        do {
            m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        for (int waited = 0;; waited += 5) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (waited >= 30000) {
                m_error = QStringLiteral("another process kept writing it for 30 s");
                break;
            }
            ::usleep(5000);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    ~THiveFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing drops the lock
    }
    THiveFolderLock(const THiveFolderLock&) = delete;
    THiveFolderLock& operator=(const THiveFolderLock&) = delete;
    bool Held() const noexcept { return m_fd >= 0; }
    const QString& Error() const noexcept { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

/// Adds lines to the notice the next opener of the machine shows (kept until it is taken).
void AddNotice(const QString& folder, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + kNoticeName;
    QByteArray text = ReadWhole(path);
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    for (const QString& line : lines)
        text += QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n';
    QString why;
    if (!WriteWhole(path, text, &why))
        qWarning("The notice of the hive replacements cannot be kept: %s", qUtf8Printable(why));
}

/// How a hive part is named in messages: the file, and the key inside it when not the whole file.
QString PartName(const QString& hostFile, const QString& innerPath)
{
    const QString name = QFileInfo(hostFile).fileName();
    return innerPath.isEmpty() ? name : QStringLiteral("%1 (key %2)").arg(name, innerPath);
}

/// One recorded replacement.
struct TPending
{
    QString hostFile;    ///< the hive file to change
    QString innerPath;   ///< the key inside it ("" the whole file)
    QString replacement; ///< file name inside the pending folder
    QByteArray stamp;    ///< digest the hive file must still have; empty for none
};

std::vector<TPending> ReadIndex(const QString& folder, bool* damaged = nullptr)
{
    std::vector<TPending> out;
    if (damaged)
        *damaged = false;
    const QByteArray text = ReadWhole(folder + QLatin1Char('/') + kIndexName);
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 4) {
            if (damaged)
                *damaged = true;
            continue;
        }
        out.push_back({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
                       f[3] == "-" ? QByteArray() : f[3]});
    }
    return out;
}

bool WriteIndex(const QString& folder, const std::vector<TPending>& records, QString* why)
{
    const QString path = folder + QLatin1Char('/') + kIndexName;
    if (records.empty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            if (why)
                *why = QStringLiteral("%1 cannot be removed").arg(path);
            return false;
        }
        return true;
    }
    QByteArray text;
    for (const TPending& r : records)
        text += r.hostFile.toUtf8() + '\t' + r.innerPath.toUtf8() + '\t' + r.replacement.toUtf8() + '\t' +
                (r.stamp.isEmpty() ? QByteArray("-") : r.stamp) + '\n';
    return WriteWhole(path, text, why);
}

/// A name for a new file in the pending folder, "<kind>-<n>-<file name>", that no file has and no
/// record names: a copy still waiting in the queue is never overwritten by a later one.
QString FreeName(const QString& folder, const QString& kind, const QString& fileName)
{
    const std::vector<TPending> records = ReadIndex(folder);
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1-%2-%3").arg(kind).arg(n).arg(fileName);
        const bool named =
            std::any_of(records.begin(), records.end(), [&](const TPending& r) { return r.replacement == name; });
        if (!named && !QFileInfo::exists(folder + QLatin1Char('/') + name))
            return name;
    }
}

/// A hive file parsed on its own.
struct TParsedHive
{
    reg::THive hive;
    QString error;
};

bool ParseFile(const QString& hostFile, TParsedHive& out)
{
    bool ok = false;
    const QByteArray text = ReadWhole(hostFile, &ok);
    if (!ok) {
        out.error = QStringLiteral("%1 cannot be read").arg(hostFile);
        return false;
    }
    out.hive.filePath = hostFile;
    out.hive.root = std::make_unique<reg::TRegKey>();
    out.hive.textSize = text.size();
    reg::THiveError e;
    if (!reg::ParseHive(text.constData(), text.size(), out.hive, &e)) {
        out.error = QStringLiteral("%1:%2: %3").arg(hostFile).arg(e.line).arg(e.message);
        return false;
    }
    return true;
}

/// Puts the content of `from`'s root into the key `innerPath` of `into` (made when missing): its
/// values, class name and time, and its subkeys in place of the old ones. The moved keys stay in
/// `from`'s memory, so `from` must outlive `into`.
void Splice(reg::THive& into, reg::THive& from, const QString& innerPath)
{
    reg::TRegKey* target = into.root.get();
    for (const QString& part : innerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        reg::TRegKey* child = target->Child(part);
        target = child ? child : target->AddChild(part);
    }
    while (!target->children.empty()) {
        reg::TRegKey* old = target->children.back();
        target->DetachChild(old);
        delete old;
    }
    while (!target->values.empty())
        target->values.erase(target->values.begin());
    reg::TRegKey* source = from.root.get();
    for (const reg::TRegValue& v : source->values)
        target->values.push_back(v);
    target->className = source->className ? std::make_unique<QString>(*source->className) : nullptr;
    target->modified = source->modified;
    target->seconds = source->seconds;
    while (!source->children.empty()) {
        reg::TRegKey* child = source->children.front();
        source->DetachChild(child);
        target->InsertChild(child);
    }
}

/// True when the key of `Item` is missing from its hive file, which itself exists and loads.
bool HiveFileLacksKey(const THiveItem& Item)
{
    TParsedHive file;
    if (!ParseFile(Item.HostFile, file))
        return false;
    const reg::TRegKey* key = file.hive.root.get();
    for (const QString& part : Item.InnerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->Child(part);
        if (!key)
            return true;
    }
    return false;
}

/// Whether a saved copy belongs where it is to go: its keys are relative to the hive's own place
/// (the hive file's, with the inner path).
bool Fits(const reg::THive& hive, const reg::THive& copy, const QString& innerPath)
{
    if (hive.relativeTo.isEmpty())
        return true;
    QString expected = hive.relativeTo;
    if (!innerPath.isEmpty())
        expected += QLatin1Char('\\') + innerPath;
    return SameText(expected, copy.relativeTo);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Free functions

QString PendingHivesFolder(const QString& MachineFolder)
{
    return MachineFolder + QStringLiteral("/corvenna-pending");
}

QString ProfileHiveFile(const QString& Sid)
{
    if (Sid.isEmpty() || Sid.contains(QLatin1Char('\\')))
        return {};
    QString folder;
    if (!RegReadMachineString(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + Sid,
                              QStringLiteral("ProfileImagePath"), folder) ||
        folder.isEmpty())
        return {};
    folder = ExpandEnvironmentStringsW(folder);
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString host = WinPathToHostPath(folder + QLatin1Char('\\') + kProfileHiveName);
    return host.isEmpty() || !QFileInfo(host).isFile() ? QString() : host;
}

bool HiveFileLoads(const QString& HostFile, QString* Why)
{
    TParsedHive parsed;
    const bool ok = ParseFile(HostFile, parsed);
    if (!ok && Why)
        *Why = parsed.error;
    return ok;
}

std::int64_t MeasureHiveFile(const QString& HostFile, const QString& InnerPath, const QStringList& Outer,
                             const QString& AsIfBelow)
{
    const QByteArray text = ReadWhole(HostFile);
    if (text.isEmpty())
        return 0;
    const QByteArray inner = EscapedPath(InnerPath);
    std::vector<QByteArray> outer;
    for (const QString& o : Outer)
        outer.push_back(EscapedPath(o));
    // A copy's headers lack the path of the key it was saved from: count them as its hive file would.
    // Blank lines between the blocks do not count, so a block costs the same wherever it stands.
    const qsizetype below = AsIfBelow.isEmpty() ? 0 : EscapedPath(AsIfBelow).size();
    std::int64_t total = 0;
    bool counting = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eol = text.indexOf('\n', pos);
        const qsizetype next = eol < 0 ? text.size() : eol + 1;
        if (text[pos] == '[') {
            qsizetype i = pos + 1;
            while (i < next && text[i] != ']')
                i += text[i] == '\\' ? 2 : 1;
            const QByteArray key = text.mid(pos + 1, std::min(i, next) - pos - 1).toLower();
            counting = IsBelow(key, inner) &&
                       std::none_of(outer.begin(), outer.end(), [&](const QByteArray& o) { return IsBelow(key, o); });
            if (counting && below)
                total += below + (key.isEmpty() ? 0 : 2);
        }
        if (counting) {
            qsizetype i = pos;
            while (i < next && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
                ++i;
            if (i < next)
                total += next - pos;
        }
        pos = next;
    }
    return total;
}

bool ApplyPendingHiveReplacements(const QString& MachineFolder, QStringList* Report)
{
    const QString folder = PendingHivesFolder(MachineFolder);
    if (!QFileInfo::exists(folder + QLatin1Char('/') + kIndexName))
        return true;
    if (WineServerRunsFor(MachineFolder)) {
        // The server owns the hive files now and would write its own over ours.
        if (Report)
            *Report << QStringLiteral("not replaced: a Wine server runs for %1").arg(MachineFolder);
        return false;
    }
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(folder, &damaged);
    if (damaged && Report)
        *Report << QStringLiteral("%1/%2: lines that are no replacement were dropped").arg(folder, kIndexName);
    std::vector<TPending> left;
    QStringList notice;
    bool allDone = true;
    // Hive by hive: every record of a file is checked against the file as it was before any of them.
    std::map<QString, std::vector<TPending>> byFile;
    std::vector<QString> order;
    for (const TPending& r : records) {
        if (!byFile.count(r.hostFile))
            order.push_back(r.hostFile);
        byFile[r.hostFile].push_back(r);
    }
    for (const QString& file : order) {
        std::vector<TPending>& group = byFile[file];
        // Like every save of a hive: no other writer between the check of the file and its rename.
        const THiveFolderLock lock(QFileInfo(QFileInfo(file).absoluteFilePath()).absolutePath());
        if (!lock.Held()) {
            if (Report)
                *Report << QStringLiteral("not replaced: %1 cannot be locked (%2)").arg(file, lock.Error());
            left.insert(left.end(), group.begin(), group.end());
            allDone = false;
            continue;
        }
        bool ok = false;
        const QByteArray before = ReadWhole(file, &ok);
        TParsedHive live;
        if (!ok || !ParseFile(file, live)) {
            if (Report)
                *Report << QStringLiteral("not replaced: %1")
                               .arg(ok ? live.error : file + QStringLiteral(" cannot be read"));
            left.insert(left.end(), group.begin(), group.end());
            allDone = false;
            continue;
        }
        const QByteArray stamp = Digest(before);
        std::vector<std::unique_ptr<TParsedHive>> copies; // outlive `live`'s writing (see Splice)
        std::vector<TPending> done;
        std::vector<TPending> dropped;
        QStringList restoredParts; // parts a restore of this run put back: older copies of them are stale
        const auto overlapsRestored = [&](const QString& inner) {
            return std::any_of(restoredParts.begin(), restoredParts.end(), [&](const QString& p) {
                return p.isEmpty() || inner.isEmpty() || SameText(p, inner) ||
                       inner.startsWith(p + QLatin1Char('\\'), Qt::CaseInsensitive) ||
                       p.startsWith(inner + QLatin1Char('\\'), Qt::CaseInsensitive);
            });
        };
        for (const TPending& r : group) {
            const QString copyFile = folder + QLatin1Char('/') + r.replacement;
            if (!r.stamp.isEmpty() && overlapsRestored(r.innerPath)) {
                dropped.push_back(r);
                if (Report)
                    *Report << QStringLiteral("dropped: a restore of %1 was recorded before its compaction").arg(file);
                notice << QStringLiteral("%1 was not replaced by its compacted copy: a restore recorded earlier "
                                         "replaced it first. Compact it again.")
                              .arg(PartName(file, r.innerPath));
                continue;
            }
            if (!r.stamp.isEmpty() && r.stamp != stamp) {
                dropped.push_back(r);
                if (Report)
                    *Report << QStringLiteral("dropped: %1 changed after its copy was made; it is kept").arg(file);
                notice << QStringLiteral("%1 was not replaced by its compacted copy: it changed after the "
                                         "compaction, and the copy would lose that change. Compact it again.")
                              .arg(PartName(file, r.innerPath));
                continue;
            }
            auto copy = std::make_unique<TParsedHive>();
            if (!ParseFile(copyFile, *copy) || !Fits(live.hive, copy->hive, r.innerPath)) {
                if (Report)
                    *Report << QStringLiteral("dropped: %1 does not fit %2").arg(copyFile, file) +
                                   (copy->error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(copy->error));
                notice << QStringLiteral("%1 was not replaced: the file to replace it by does not belong there or "
                                         "does not load.")
                              .arg(PartName(file, r.innerPath));
                dropped.push_back(r);
                continue;
            }
            Splice(live.hive, copy->hive, r.innerPath);
            copies.push_back(std::move(copy));
            done.push_back(r);
            if (r.stamp.isEmpty())
                restoredParts << r.innerPath;
        }
        QString why;
        if (!done.empty()) {
            // The hive as it was stays beside the pending copies until the next replacement of it, and
            // goes back in place when the new file does not load.
            const QString previous = folder + QStringLiteral("/previous-") + QFileInfo(file).fileName();
            TParsedHive check;
            bool written = WriteWhole(previous, before, &why) && WriteWhole(file, reg::WriteHive(live.hive), &why);
            if (written && !ParseFile(file, check)) {
                why = QStringLiteral("the new %1 does not load (%2); the old file is back").arg(file, check.error);
                if (!WriteWhole(file, before, nullptr))
                    why += QStringLiteral(" - it could not be put back, it is kept as %1").arg(previous);
                written = false;
            }
            if (!written) {
                if (Report)
                    *Report << QStringLiteral("not replaced: %1").arg(why);
                notice << QStringLiteral("%1 was not replaced: %2").arg(QFileInfo(file).fileName(), why);
                left.insert(left.end(), done.begin(), done.end());
                allDone = false;
                done.clear();
            } else if (Report) {
                for (const TPending& r : done)
                    *Report << QStringLiteral("replaced: %1%2")
                                   .arg(file, r.innerPath.isEmpty() ? QString() : QStringLiteral(" \\") + r.innerPath);
            }
        }
        live.hive.root.reset(); // the spliced keys go before the copies that hold their memory
        for (const TPending& r : done)
            QFile::remove(folder + QLatin1Char('/') + r.replacement);
        for (const TPending& r : dropped)
            QFile::remove(folder + QLatin1Char('/') + r.replacement);
    }
    AddNotice(folder, notice);
    QString why;
    if (!WriteIndex(folder, left, &why)) {
        if (Report)
            *Report << why;
        return false;
    }
    return allDone;
}

QStringList TakePendingHiveNotice(const QString& MachineFolder)
{
    const QString path = PendingHivesFolder(MachineFolder) + QLatin1Char('/') + kNoticeName;
    if (!QFileInfo::exists(path))
        return {};
    const QByteArray text = ReadWhole(path);
    QStringList lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line);
    if (!QFile::remove(path))
        qWarning("The notice of the hive replacements cannot be removed: %s", qUtf8Printable(path));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// THiveList

THiveList::THiveList()
{
    Fill();
}

THiveList::~THiveList()
{
    StopSave();
    // The owner's worker must have ended before the list goes; wait for a run still inside RunSave.
    while (m_saving.load())
        std::this_thread::yield();
    (void)UnloadUserHives();
}

void THiveList::Fill()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
    if (!TMachine::HasCurrent())
        return;
    TMachine& machine = TMachine::Current();
    m_machineFolder = machine.Folder();
    (void)machine.Registry().Refresh(); // the list shows the hives as they are on disk now
    const QString sid = machine.Registry().UserSid();
    auto add = [&](HKEY root, const QString& key, const QString& hostFile, const QString& inner,
                   const QStringList& outer, const QString& fileName) {
        if (!QFileInfo(hostFile).isFile())
            return; // only what exists is listed (a machine may lack a hive file)
        auto item = std::make_unique<THiveItem>();
        item->RootKey = root;
        item->KeyName = key;
        item->HostFile = hostFile;
        item->Folder = HostPathToWinPath(QFileInfo(hostFile).absolutePath());
        item->InnerPath = inner;
        item->OuterParts = outer;
        item->FileName = fileName;
        item->Size = MeasureHiveFile(hostFile, inner, outer);
        m_items.push_back(std::move(item));
    };
    const QString system = m_machineFolder + QStringLiteral("/system.reg");
    const QString user = m_machineFolder + QStringLiteral("/user.reg");
    add(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), system, QStringLiteral("Software"), {},
        QStringLiteral("SOFTWARE.reg"));
    add(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM"), system, QStringLiteral("System"), {},
        QStringLiteral("SYSTEM.reg"));
    add(HKEY_USERS, QStringLiteral(".DEFAULT"), m_machineFolder + QStringLiteral("/userdef.reg"), QString(), {},
        QStringLiteral("DEFAULT.reg"));
    add(HKEY_USERS, sid, user, QString(), {QStringLiteral("Software\\Classes")}, sid + QStringLiteral(".reg"));
    add(HKEY_USERS, sid + QStringLiteral("_Classes"), user, QStringLiteral("Software\\Classes"), {},
        sid + QStringLiteral("_Classes.reg"));
    for (const QString& name : RegReadMachineSubKeys(HKEY_USERS, QString())) {
        if (SameText(name, QStringLiteral(".DEFAULT")) || SameText(name, sid) ||
            SameText(name, sid + QStringLiteral("_Classes")))
            continue;
        const QString file = ProfileHiveFile(name);
        if (!file.isEmpty())
            add(HKEY_USERS, name, file, QString(), {}, name + QStringLiteral(".reg"));
    }
}

int THiveList::GetCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_items.size());
}

int THiveList::GetSelectedCount() const
{
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return i->Selected; }));
}

int THiveList::GetSavedCount() const
{
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return i->Saved; }));
}

THiveItem* THiveList::GetItem(int Index) const
{
    std::lock_guard guard(m_lock);
    return Index >= 0 && Index < int(m_items.size()) ? m_items[std::size_t(Index)].get() : nullptr;
}

THiveItem* THiveList::GetNext(const THiveItem* Item) const
{
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i + 1 < m_items.size(); ++i)
        if (m_items[i].get() == Item)
            return m_items[i + 1].get();
    return nullptr;
}

THiveItem* THiveList::GetCurrentItem() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

bool THiveList::RemoveItem(THiveItem* Item)
{
    if (m_saving.load())
        return false;
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i.get() == Item; });
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
}

bool THiveList::SetItemSelected(THiveItem* Item, bool Value)
{
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i.get() == Item; });
    if (it == m_items.end())
        return false;
    Item->Selected = Value && !Item->Replaced;
    return true;
}

THiveItem THiveList::Snapshot(const THiveItem* Item) const
{
    std::lock_guard guard(m_lock);
    return Item ? *Item : THiveItem();
}

void THiveList::SetItemSize(THiveItem* Item, std::int64_t Size)
{
    std::lock_guard guard(m_lock);
    if (Item)
        Item->Size = Size;
}

void THiveList::ResetItem(THiveItem* Item)
{
    std::lock_guard guard(m_lock);
    if (!Item)
        return;
    Item->Saved = false;
    Item->NewSize = 0;
    Item->SavedFile.clear();
    Item->Stamp.clear();
}

QString THiveList::ItemKeyPath(const THiveItem& Item)
{
    return (Item.RootKey == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE\\")
                                               : QStringLiteral("HKEY_USERS\\")) +
           Item.KeyName;
}

std::int64_t THiveList::GetSpaceNeeded(const QString& Drive) const
{
    const QString drive = DriveRoot(Drive);
    if (drive.isEmpty())
        return 0;
    QString target = DriveRoot(BackupFolder);
    // The copies of a compaction go beside the hive files, in the machine folder that holds drive_c:
    // C: is the drive of their file system.
    if (m_mode == THiveSaveMode::hsCompact)
        target = QStringLiteral("C:\\");
    if (target != drive)
        return 0;
    std::lock_guard guard(m_lock);
    std::int64_t total = 0;
    for (const auto& i : m_items)
        if (i->Selected)
            total += i->Size;
    return total;
}

bool THiveList::SetSaveMode(THiveSaveMode Mode)
{
    if (m_saving.load())
        return false;
    m_mode = Mode;
    return true;
}

void THiveList::ClearError()
{
    std::lock_guard guard(m_lock);
    m_error.clear();
}

void THiveList::Fail(const QString& Line)
{
    std::lock_guard guard(m_lock);
    if (!m_error.isEmpty())
        m_error += QLatin1Char('\n');
    m_error += Line;
}

QString THiveList::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

bool THiveList::OpenItemKey(const THiveItem& Item, HKEY* Key) const
{
    return RegOpenKeyExW(Item.RootKey, Item.KeyName, 0, KEY_READ, Key) == ERROR_SUCCESS;
}

bool THiveList::SaveItem(THiveItem& Item)
{
    THiveItem item = Snapshot(&Item);
    QString target;
    if (m_mode == THiveSaveMode::hsBackup) {
        const QString host = EnsureWinFolder(BackupFolder);
        if (host.isEmpty()) {
            Fail(QStringLiteral("%1: the backup folder \"%2\" cannot be used").arg(ItemKeyPath(item), BackupFolder));
            return false;
        }
        target = host + QLatin1Char('/') + item.FileName;
    } else {
        const QString folder = PendingHivesFolder(m_machineFolder);
        if (!QDir().mkpath(folder)) {
            Fail(QStringLiteral("%1 cannot be made").arg(folder));
            return false;
        }
        target = folder + QLatin1Char('/') + FreeName(folder, QStringLiteral("compact"), item.FileName);
        item.Stamp = Digest(ReadWhole(item.HostFile));
    }
    HKEY key = 0;
    LONG rc = ERROR_SUCCESS;
    if (OpenItemKey(item, &key)) {
        rc = RegSaveKeyW(key, target);
        RegCloseKey(key);
    } else if (m_mode == THiveSaveMode::hsBackup && !item.InnerPath.isEmpty() && HiveFileLacksKey(item)) {
        // A hive inside a file that does not hold its key yet (a fresh prefix's classes) has no content:
        // its copy is an empty hive of its place, which a restore puts back as such.
        TParsedHive file;
        QString why;
        if (!ParseFile(item.HostFile, file) ||
            !WriteWhole(target, reg::MakePreamble(file.hive.relativeTo + QLatin1Char('\\') + item.InnerPath), &why)) {
            Fail(QStringLiteral("%1 cannot be saved to %2 (%3)")
                     .arg(ItemKeyPath(item), target, file.error.isEmpty() ? why : file.error));
            return false;
        }
    } else {
        Fail(QStringLiteral("%1 cannot be opened").arg(ItemKeyPath(item)));
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        Fail(QStringLiteral("%1 cannot be saved to %2 (error %3)").arg(ItemKeyPath(item), target).arg(rc));
        return false;
    }
    // The copy holds the whole key; the parts of the file that belong to other items do not count.
    QStringList outer;
    for (const QString& o : item.OuterParts)
        outer << (item.InnerPath.isEmpty() ? o : o.mid(item.InnerPath.size() + 1));
    const std::int64_t newSize = MeasureHiveFile(target, QString(), outer, item.InnerPath);
    // The size before is the hive's as the save found it (a compaction wrote the registry out first).
    const std::int64_t size = MeasureHiveFile(item.HostFile, item.InnerPath, item.OuterParts);
    std::lock_guard guard(m_lock);
    Item.Size = size;
    Item.Saved = true;
    Item.SavedFile = target;
    Item.NewSize = newSize;
    Item.Stamp = item.Stamp;
    return true;
}

bool THiveList::RunSave(const TItemEvent& OnItemStart, const TItemEvent& OnItemDone, const TFinishEvent& OnFinish)
{
    bool expected = false;
    if (!m_saving.compare_exchange_strong(expected, true))
        return false;
    m_stop.store(false);
    ClearError();
    // A backup copies, and a compaction rewrites, the hives as they are on disk now, with the changes of
    // this process written there first (a backup could hold neither otherwise).
    if (QString why; TMachine::HasCurrent() && !TMachine::Current().Registry().Refresh(&why))
        Fail(QStringLiteral("the registry could not be read again: %1").arg(why));
    if (m_mode == THiveSaveMode::hsBackup && TMachine::HasCurrent()) {
        TRegistryStore& store = TMachine::Current().Registry();
        if (QString why; store.ReadOnlyReason().isEmpty() && !store.Flush(&why))
            Fail(QStringLiteral("the changes not saved yet could not be written before the backup, which holds the "
                                "hive files as they are: %1")
                     .arg(why));
    }
    if (m_mode == THiveSaveMode::hsCompact)
        m_copiesUsed.store(false);
    bool all = true;
    if (m_mode == THiveSaveMode::hsCompact && TMachine::HasCurrent()) {
        // The copies must hold everything: the registry goes to its files first. A registry that a
        // Wine server owns is not ours to rewrite.
        TRegistryStore& store = TMachine::Current().Registry();
        QString why;
        if (!store.ReadOnlyReason().isEmpty()) {
            Fail(QStringLiteral("the hives cannot be compacted: %1").arg(store.ReadOnlyReason()));
            all = false;
        } else if (!store.Flush(&why)) {
            Fail(QStringLiteral("the registry could not be written before the compaction: %1").arg(why));
            all = false;
        }
    }
    std::vector<THiveItem*> selected;
    {
        std::lock_guard guard(m_lock);
        for (const auto& i : m_items)
            if (i->Selected)
                selected.push_back(i.get());
    }
    for (THiveItem* item : selected) {
        if (!all && m_mode == THiveSaveMode::hsCompact)
            break;
        if (m_stop.load()) {
            all = false;
            break;
        }
        {
            std::lock_guard guard(m_lock);
            m_current = item;
        }
        if (OnItemStart)
            OnItemStart(item);
        all = SaveItem(*item) && all;
        if (OnItemDone)
            OnItemDone(item);
    }
    {
        std::lock_guard guard(m_lock);
        m_current = nullptr;
    }
    m_lastRunOk.store(all);
    m_saving.store(false);
    if (OnFinish)
        OnFinish();
    return all;
}

bool THiveList::ReplaceSelected(bool& NeedReboot)
{
    NeedReboot = false;
    ClearError();
    if (m_saving.load() || m_machineFolder.isEmpty())
        return false;
    const QString folder = PendingHivesFolder(m_machineFolder);
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("%1 cannot be made").arg(folder));
        return false;
    }
    const bool compact = m_mode == THiveSaveMode::hsCompact;
    if (compact && m_copiesUsed.load()) {
        // The copies of the last compaction went into a replacement: whatever changed since would be
        // lost with a copy taken before it.
        Fail(QStringLiteral("the hives were replaced since their compaction: compact them again first"));
        return false;
    }
    std::vector<TPending> records = ReadIndex(folder);
    bool all = true;
    std::vector<THiveItem*> selected;
    {
        std::lock_guard guard(m_lock);
        for (const auto& i : m_items)
            if (i->Selected && !i->Replaced)
                selected.push_back(i.get());
    }
    for (THiveItem* p : selected) {
        const THiveItem item = Snapshot(p);
        TPending r{item.HostFile, item.InnerPath, QString(), QByteArray()};
        if (item.HostFile.contains(QLatin1Char('\t')) || item.HostFile.contains(QLatin1Char('\n'))) {
            Fail(QStringLiteral("%1: its file name cannot be recorded").arg(ItemKeyPath(item)));
            all = false;
            continue;
        }
        if (compact) {
            if (!item.Saved || !QFileInfo(item.SavedFile).isFile()) {
                Fail(QStringLiteral("%1 has no compacted copy: compact it first").arg(ItemKeyPath(item)));
                all = false;
                continue;
            }
            // Only a copy that loads is ever queued.
            TParsedHive parsed;
            if (!ParseFile(item.SavedFile, parsed)) {
                Fail(QStringLiteral("%1: its compacted copy does not load (%2)").arg(ItemKeyPath(item), parsed.error));
                all = false;
                continue;
            }
            r.replacement = QFileInfo(item.SavedFile).fileName();
            r.stamp = item.Stamp;
        } else {
            // A restore: the hive's file in the backup folder, or in a folder named after the hive there.
            const QString base = WinPathToHostPath(BackupFolder);
            QString source;
            for (const QString& rel : {item.FileName, item.KeyName + QLatin1Char('/') + item.FileName}) {
                if (!base.isEmpty() && QFileInfo(base + QLatin1Char('/') + rel).isFile()) {
                    source = base + QLatin1Char('/') + rel;
                    break;
                }
            }
            if (source.isEmpty()) {
                Fail(QStringLiteral("%1: nothing to replace it by").arg(ItemKeyPath(item)));
                all = false;
                continue;
            }
            // A copy of our own: the backup folder may change before the machine is opened again.
            r.replacement = FreeName(folder, QStringLiteral("restore"), item.FileName);
            TParsedHive parsed;
            if (!ParseFile(source, parsed)) {
                Fail(QStringLiteral("%1: its backup does not load (%2)").arg(ItemKeyPath(item), parsed.error));
                all = false;
                continue;
            }
            QString why;
            bool ok = false;
            const QByteArray bytes = ReadWhole(source, &ok);
            if (!ok || !WriteWhole(folder + QLatin1Char('/') + r.replacement, bytes, &why)) {
                Fail(QStringLiteral("%1: %2").arg(ItemKeyPath(item),
                                                  ok ? why : source + QStringLiteral(" cannot be read")));
                all = false;
                continue;
            }
        }
        records.push_back(r);
        QString why;
        if (!WriteIndex(folder, records, &why)) {
            records.pop_back();
            Fail(why);
            all = false;
            continue;
        }
        std::lock_guard guard(m_lock);
        p->Replaced = true;
        p->Selected = false;
        NeedReboot = true;
        if (compact)
            m_copiesUsed.store(true);
    }
    return all;
}

bool THiveList::FinishReplace()
{
    return true;
}

bool THiveList::CleanTempFiles()
{
    if (m_machineFolder.isEmpty() || m_saving.load())
        return false;
    const QString folder = PendingHivesFolder(m_machineFolder);
    QStringList keep;
    for (const TPending& r : ReadIndex(folder))
        keep << r.replacement;
    bool ok = true;
    const QStringList copies = QDir(folder).entryList({QStringLiteral("compact-*")}, QDir::Files);
    for (const QString& name : copies)
        if (!keep.contains(name))
            ok = QFile::remove(folder + QLatin1Char('/') + name) && ok;
    std::lock_guard guard(m_lock);
    for (const auto& i : m_items)
        if (!keep.contains(QFileInfo(i->SavedFile).fileName()) && m_mode == THiveSaveMode::hsCompact)
            i->SavedFile.clear();
    return ok;
}

// ----- Other users' hives ------------------------------------------------------------------------

bool THiveList::ReadHivesToLoad()
{
    ClearError();
    m_toLoad.clear();
    if (!TMachine::HasCurrent())
        return false;
    const QString own = TMachine::Current().Registry().UserSid();
    const QStringList mounted = RegReadMachineSubKeys(HKEY_USERS, QString());
    for (const QString& sid : RegReadMachineSubKeys(HKEY_LOCAL_MACHINE, kProfileList)) {
        if (SameText(sid, own) || SameText(sid, QStringLiteral("S-1-5-18")) ||
            SameText(sid, QStringLiteral("S-1-5-19")) || SameText(sid, QStringLiteral("S-1-5-20")))
            continue;
        if (std::any_of(mounted.begin(), mounted.end(), [&](const QString& m) { return SameText(m, sid); }))
            continue;
        const QString file = ProfileHiveFile(sid);
        if (!file.isEmpty())
            m_toLoad.push_back({sid, file});
    }
    return true;
}

bool THiveList::BackupHivesToLoad(const QString& Folder)
{
    ClearError();
    HivesBackupFolder = Folder;
    if (Folder.isEmpty())
        return true;
    bool all = true;
    for (const TUserHive& h : m_toLoad) {
        const QString host = EnsureWinFolder(Folder + QLatin1Char('\\') + h.Sid);
        QString why;
        bool ok = false;
        const QByteArray bytes = ReadWhole(h.HostFile, &ok);
        if (host.isEmpty() || !ok || !WriteWhole(host + QLatin1Char('/') + kProfileHiveName, bytes, &why)) {
            Fail(QStringLiteral("the hive of %1 cannot be backed up into %2%3")
                     .arg(h.Sid, Folder, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            all = false;
        }
    }
    return all;
}

bool THiveList::LoadUserHives()
{
    ClearError();
    bool all = true;
    std::vector<TUserHive> still;
    for (const TUserHive& h : m_toLoad) {
        const LONG rc = RegLoadKeyW(HKEY_USERS, h.Sid, h.HostFile);
        if (rc == ERROR_SUCCESS) {
            m_loaded.push_back(h);
        } else {
            Fail(QStringLiteral("the hive of %1 cannot be loaded (error %2)").arg(h.Sid).arg(rc));
            still.push_back(h);
            all = false;
        }
    }
    m_toLoad = still;
    return all;
}

bool THiveList::UnloadUserHives()
{
    ClearError();
    std::vector<TUserHive> still;
    for (const TUserHive& h : m_loaded) {
        const LONG rc = TMachine::HasCurrent() ? RegUnLoadKeyW(HKEY_USERS, h.Sid) : LONG(ERROR_FILE_NOT_FOUND);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            Fail(QStringLiteral("the hive of %1 cannot be unloaded yet (error %2)").arg(h.Sid).arg(rc));
            still.push_back(h);
        }
    }
    m_loaded = still;
    return m_loaded.empty();
}

QStringList THiveList::HivesToLoad() const
{
    QStringList out;
    for (const TUserHive& h : m_toLoad)
        out << h.Sid;
    return out;
}

QStringList THiveList::LoadedHives() const
{
    QStringList out;
    for (const TUserHive& h : m_loaded)
        out << h.Sid;
    return out;
}

} // namespace cvn
