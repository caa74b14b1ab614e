#include "platform/uHiveList_Internal.h"

#include "platform/uBootFileChanges.h"
#include "platform/uDriveMap.h"
#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uRenameJournal.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn::hivelist {

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray ReadLiveHive(const QString& hostFile, bool* ok)
{
    return ReadLiveHive(hostFile, ok, nullptr);
}

QByteArray ReadLiveHive(const QString& hostFile, bool* ok, TReadingStamp* from)
{
    // The file as the registry store sees it: through a link the machine put in its place.
    const auto stampOf = [native = QFile::encodeName(hostFile)](struct stat* st) {
        return ::stat(native.constData(), st) == 0 && S_ISREG(st->st_mode) ? regstore::StampOf(*st) : QByteArray();
    };
    struct stat st
    {
    };
    // A time this recent when the reading begins cannot tell a rewrite made while it lasts.
    const std::int64_t began = regstore::RealTimeNs();
    const QByteArray before = from ? stampOf(&st) : QByteArray();
    QByteArray bytes;
    QString why;
    const bool read = ReadHostFile(hostFile, reg::kMaxHiveBytes, &bytes, &why);
    if (ok)
        *ok = read;
    if (from) {
        *from = TReadingStamp();
        struct stat now
        {
        };
        // What was read is the file stamped only when no other file took its place meanwhile.
        if (read && !before.isEmpty() && stampOf(&now) == before) {
            from->stamp = before;
            if (std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec >= began - regstore::kTrustedTimeNs)
                from->digest = regstore::ContentDigest(bytes.constData(), bytes.size());
        }
    }
    return read ? bytes : QByteArray();
}

bool SameContent(const TReadingStamp& read, const QByteArray& stamp, const QByteArray& digest)
{
    // The stamp tells a rewrite, except while the file's time was too recent: then the content does.
    return !read.stamp.isEmpty() && read.stamp == stamp && (read.digest.isEmpty() || read.digest == digest);
}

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

QString DriveRoot(const QString& winPath)
{
    if (winPath.size() < 2 || winPath[1] != QLatin1Char(':'))
        return {};
    return winPath.left(1).toUpper() + QStringLiteral(":\\");
}

QString PartName(const QString& file, const QString& innerPath)
{
    const QString name = QFileInfo(file).fileName();
    return innerPath.isEmpty() ? name : QStringLiteral("%1 (key %2)").arg(name, innerPath);
}

void AddLines(const TSafeFolder& pending, const QString& name, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QByteArray text;
    bool missing = false;
    QString why;
    if (!pending.Read(name, kMaxQueueFileBytes, &text, &why, &missing) && !missing)
        qWarning("%s is replaced: %s", qUtf8Printable(pending.PathOf(name)), qUtf8Printable(why));
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    const QList<QByteArray> old = text.split('\n');
    for (const QString& line : lines) {
        const QByteArray bytes = QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
        if (!old.contains(bytes) && text.size() + bytes.size() < kMaxQueueFileBytes)
            text += bytes + '\n';
    }
    if (!pending.Write(name, text, &why))
        qWarning("%s cannot be kept: %s", qUtf8Printable(pending.PathOf(name)), qUtf8Printable(why));
}

void AddNotice(const TSafeFolder& pending, const QStringList& lines)
{
    AddLines(pending, kNoticeName, lines);
}

void AddNoticeOutsideQueue(const TSafeFolder& pending, const QStringList& lines)
{
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    // A lock that cannot be had in time still leaves the lines told: a line lost is worse than a race.
    if (!queueLock.Held())
        qWarning("%s cannot be locked: %s", qUtf8Printable(pending.Path()), qUtf8Printable(queueLock.Error()));
    // Marked, so that the notice shows them apart from the replacements the queue itself tells.
    QStringList marked;
    for (const QString& line : lines)
        marked << QLatin1Char(kOutsideQueueMark) + line;
    AddNotice(pending, marked);
}

void RemoveLines(const TSafeFolder& pending, const QString& name, const QList<QByteArray>& lines)
{
    QByteArray text;
    bool missing = false;
    QString why;
    if (!pending.Read(name, kMaxQueueFileBytes, &text, &why, &missing)) {
        if (!missing)
            qWarning("%s cannot be read: %s", qUtf8Printable(pending.PathOf(name)), qUtf8Printable(why));
        return;
    }
    QByteArray left;
    for (const QByteArray& line : text.split('\n'))
        if (!line.trimmed().isEmpty() && !lines.contains(line))
            left += line + '\n';
    if (left.isEmpty())
        pending.Remove(name);
    else if (left != text && !pending.Write(name, left, &why))
        qWarning("%s cannot be kept: %s", qUtf8Printable(pending.PathOf(name)), qUtf8Printable(why));
    if (pending.Has(name) && left.isEmpty())
        qWarning("%s cannot be removed", qUtf8Printable(pending.PathOf(name)));
    pending.Sync();
}

bool IsCopyName(const QString& name)
{
    return (name.startsWith(QLatin1String("compact-")) || name.startsWith(QLatin1String("restore-"))) &&
           TSafeName::MakeSingle(name).IsValid();
}

bool ParseRecord(const QByteArray& line, TPending& out, QString* why)
{
    const QList<QByteArray> f = line.split('\t');
    if (f.size() < 4 || f.size() > 6)
        return false;
    out = {QString::fromUtf8(f[0]),
           QString::fromUtf8(f[1]),
           QString::fromUtf8(f[2]),
           f[3] == "-" ? QByteArray() : f[3],
           f.size() > 4 ? QString::fromUtf8(f[4]) : QString(),
           f.size() > 5 ? QString::fromUtf8(f[5]) : QString()};
    // The file is a path of names inside the machine, checked as the bytes it is opened by.
    if (!TSafeName::Make(out.file, why).IsValid())
        return false;
    if (!IsCopyName(out.replacement) || out.innerPath.contains(QLatin1Char('\r')))
        return false;
    if (f[3] == "-")
        return out.replacement.startsWith(QLatin1String("restore-"));
    // A compaction's stamp: the digest of the hive file its copy was made from, never empty.
    const bool digest = f[3].size() == 64 && std::all_of(f[3].begin(), f[3].end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                        });
    return digest && f.size() == 4 && out.replacement.startsWith(QLatin1String("compact-"));
}

std::vector<TPending> ReadIndex(const TSafeFolder& pending, bool* damaged, QString* why)
{
    std::vector<TPending> out;
    if (damaged)
        *damaged = false;
    QByteArray text;
    bool missing = false;
    QString problem;
    const auto refuse = [&](const QString& what) {
        out.clear();
        if (damaged)
            *damaged = true;
        if (why)
            *why = what;
        return out;
    };
    if (!pending.Read(kIndexName, kMaxQueueFileBytes, &text, &problem, &missing))
        return missing ? out : refuse(problem);
    if (!text.isEmpty() && !text.endsWith('\n'))
        return refuse(QStringLiteral("%1 ends in a cut line").arg(pending.PathOf(kIndexName)));
    int number = 0;
    for (const QByteArray& line : text.split('\n')) {
        ++number;
        if (line.isEmpty())
            continue;
        TPending r;
        QString problem;
        if (!ParseRecord(line, r, &problem))
            return refuse(QStringLiteral("line %1 of %2 is no replacement of a file inside the machine%3")
                              .arg(number)
                              .arg(pending.PathOf(kIndexName),
                                   problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
        out.push_back(r);
    }
    return out;
}

QString SetAside(const TSafeFolder& pending, const QString& name)
{
    for (int n = 1; n < 1000; ++n) {
        const QString aside = name + kDamagedSuffix + QString::number(n);
        if (pending.Has(aside))
            continue;
        if (pending.MoveTo(name, pending, aside, false)) {
            pending.Sync();
            return aside;
        }
        if (errno != EEXIST)
            break;
    }
    // A folder in its place goes with what it holds: nothing of it is read again either way.
    if (pending.IsFolder(name))
        (void)pending.RemoveTree(name);
    else
        pending.Remove(name);
    pending.Sync();
    return {};
}

QString QueueBlocker(const TSafeFolder& machine, const TSafeFolder& pending, const std::vector<TPending>& records)
{
    if (pending.Has(kApplyJournalName)) {
        // The journal rewrites the index when it is completed: a record added before that would be lost.
        QByteArray text;
        QString why;
        TApplyJournal journal;
        if (!pending.Read(kApplyJournalName, kMaxQueueFileBytes, &text, &why))
            return QStringLiteral("the journal of a hive replacement cannot be read (%1); it is put aside the next "
                                  "time the machine is opened")
                .arg(why);
        if (!journal.Parse(text))
            return QStringLiteral("the journal of a hive replacement %1 is damaged; it is put aside the next time the "
                                  "machine is opened")
                .arg(pending.PathOf(kApplyJournalName));
        return QStringLiteral("a hive replacement is under way; it is completed the next time the machine is opened");
    }
    for (const TPending& r : records) {
        QString why;
        if (!machine.Sub(SplitRelative(r.file).first, false, &why).IsOpen())
            return QStringLiteral("the queued replacement of %1 cannot be carried out (%2); it is set aside the next "
                                  "time the machine is opened")
                .arg(ShownPath(r.file), why);
    }
    return {};
}

QByteArray IndexText(const std::vector<TPending>& records)
{
    QByteArray text;
    for (const TPending& r : records)
        text += r.Line();
    return text;
}

bool WriteIndex(const TSafeFolder& pending, const std::vector<TPending>& records, QString* why)
{
    if (records.empty()) {
        pending.Remove(kIndexName);
        if (pending.Has(kIndexName)) {
            if (why)
                *why = QStringLiteral("%1 cannot be removed").arg(pending.PathOf(kIndexName));
            return false;
        }
        pending.Remove(kQueuedPartsName);
        pending.Sync();
        return true;
    }
    if (!pending.Write(kIndexName, IndexText(records), why))
        return false;
    // The lines of records no longer queued go; one left by a kill in between names no record's copy.
    if (pending.Has(kQueuedPartsName)) {
        std::map<QString, TQueuedPart> parts = ReadQueuedParts(pending);
        const std::size_t before = parts.size();
        std::erase_if(parts, [&](const auto& entry) {
            return std::none_of(records.begin(), records.end(),
                                [&](const TPending& r) { return r.replacement == entry.first; });
        });
        if (parts.size() != before || parts.empty())
            (void)WriteQueuedParts(pending, parts, nullptr);
    }
    return true;
}

QByteArray PartDigest(const QByteArray* text, const QString& innerPath)
{
    if (!text)
        return "-";
    if (innerPath.isEmpty())
        return Digest(*text);
    TParsedHive parsed;
    if (!ParseText(*text, QString(), parsed))
        return Digest(*text);
    return PartDigest(parsed.hive, innerPath);
}

QByteArray PartDigest(const reg::THive& loaded, const QString& innerPath)
{
    const reg::TRegKey* key = loaded.root.get();
    for (const QString& part : innerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->Child(part);
        if (!key)
            return "-";
    }
    return Digest(reg::WriteKeyTree(key, {}));
}

std::map<QString, TQueuedPart> ReadQueuedParts(const TSafeFolder& pending)
{
    std::map<QString, TQueuedPart> parts;
    QByteArray text;
    if (!pending.Read(kQueuedPartsName, kMaxQueueFileBytes, &text, nullptr))
        return parts;
    const auto isDigest = [](const QByteArray& d) {
        return d.size() == 64 &&
               std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Any program of the machine may write it: a line that is not of this form tells nothing.
        if (f.size() != 3 || !IsCopyName(QString::fromUtf8(f[0])) || !isDigest(f[1]) ||
            (!isDigest(f[2]) && f[2] != "-"))
            continue;
        parts[QString::fromUtf8(f[0])] = {f[1], f[2]};
    }
    return parts;
}

bool WriteQueuedParts(const TSafeFolder& pending, const std::map<QString, TQueuedPart>& parts, QString* why)
{
    if (parts.empty()) {
        pending.Remove(kQueuedPartsName);
        pending.Sync();
        return !pending.Has(kQueuedPartsName);
    }
    QByteArray text;
    for (const auto& [copy, part] : parts)
        text += copy.toUtf8() + '\t' + part.copyDigest + '\t' + part.partDigest + '\n';
    return pending.Write(kQueuedPartsName, text, why);
}

QString KeepChangedText(const TSafeFolder& pending, const QString& file, const QByteArray& text, QString* why)
{
    const QString base = QString(file).replace(QLatin1Char('/'), QLatin1Char('_')) + QStringLiteral(".changed-");
    const QByteArray digest = Digest(text);
    QString free;
    for (int n = 1; n < 1000; ++n) {
        const TSafeName name = TSafeName::MakeSingle(base + QString::number(n), why);
        if (!name.IsValid())
            return {};
        QByteArray kept;
        bool missing = false;
        if (pending.Read(name, reg::kMaxHiveBytes, &kept, nullptr, &missing)) {
            // An opening stopped before it could tell its copy wrote it already: that one is named.
            if (Digest(kept) == digest)
                return name.Text();
            continue;
        }
        if (!missing || !free.isEmpty())
            continue;
        free = name.Text();
        break;
    }
    if (free.isEmpty()) {
        if (why)
            *why = QStringLiteral("no name is free in %1 to keep %2 as it was").arg(pending.Path(), ShownPath(file));
        return {};
    }
    return pending.Write(TSafeName::MakeSingle(free), text, why) ? free : QString();
}

QString FreeName(const TSafeFolder& pending, const std::vector<TPending>& records, const QString& kind,
                 const QString& fileName)
{
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1-%2-%3").arg(kind).arg(n).arg(fileName);
        const bool named =
            std::any_of(records.begin(), records.end(), [&](const TPending& r) { return r.replacement == name; });
        if (!named && !pending.Has(name))
            return name;
    }
}

bool ParseText(const QByteArray& text, const QString& name, TParsedHive& out)
{
    out.hive.filePath = name;
    out.hive.root = std::make_unique<reg::TRegKey>();
    out.hive.textSize = text.size();
    out.keys = text.startsWith('[') || text.contains("\n[");
    reg::THiveError e;
    if (!reg::ParseHive(text.constData(), text.size(), out.hive, &e)) {
        out.error = QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(e.message);
        return false;
    }
    return true;
}

bool ParseToolFile(const QString& hostFile, TParsedHive& out)
{
    QByteArray text;
    if (!TSafeFolder::ReadPath(hostFile, reg::kMaxHiveBytes, &text, &out.error))
        return false;
    return ParseText(text, hostFile, out);
}

QString RelativeToOf(const QByteArray& text)
{
    qsizetype end = text.startsWith('[') ? 0 : text.indexOf("\n[");
    if (end < 0)
        end = text.size();
    TParsedHive head;
    return ParseText(text.left(end + 1), QString(), head) ? head.hive.relativeTo : QString();
}

void Splice(reg::THive& into, TParsedHive& from, const QString& innerPath)
{
    reg::TRegKey* target = into.root.get();
    const QStringList parts = innerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!from.keys && !parts.isEmpty()) {
        // The copy's key did not exist when it was saved: after the restore it does not either.
        for (qsizetype i = 0; target && i + 1 < parts.size(); ++i)
            target = target->Child(parts[i]);
        if (reg::TRegKey* gone = target ? target->Child(parts.back()) : nullptr) {
            target->DetachChild(gone);
            delete gone;
        }
        return;
    }
    for (const QString& part : parts) {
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
    reg::TRegKey* source = from.hive.root.get();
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

bool HiveFileLacksKey(const THiveItem& Item)
{
    TParsedHive file;
    if (!ParseToolFile(Item.HostFile, file))
        return false;
    const reg::TRegKey* key = file.hive.root.get();
    for (const QString& part : Item.InnerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->Child(part);
        if (!key)
            return true;
    }
    return false;
}

namespace {

/// A hive's place as its header names it, in one spelling: Wine writes "\\User\\.Default" in older
/// versions and "REGISTRY\\User\\.Default" since, for the same place.
QString PlaceSpelling(const QString& relativeTo)
{
    QString place = relativeTo;
    while (place.startsWith(QLatin1Char('\\')))
        place.remove(0, 1);
    if (place.startsWith(QLatin1String("REGISTRY\\"), Qt::CaseInsensitive))
        place.remove(0, 9);
    return place;
}

} // namespace

bool Fits(const QString& hiveRelativeTo, const QString& copyRelativeTo, const QString& innerPath)
{
    if (hiveRelativeTo.isEmpty())
        return true;
    QString expected = PlaceSpelling(hiveRelativeTo);
    if (!innerPath.isEmpty())
        expected += QLatin1Char('\\') + innerPath;
    return SameText(expected, PlaceSpelling(copyRelativeTo));
}

QString RelativeToMachine(const QString& machineFolder, const QString& hostFile)
{
    const QString machine = QFileInfo(machineFolder).canonicalFilePath();
    const QFileInfo file(hostFile);
    QString real = file.canonicalFilePath();
    if (real.isEmpty()) {
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        real = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + file.fileName();
    }
    if (machine.isEmpty() || real.isEmpty())
        return {};
    const QString relative = QDir(machine).relativeFilePath(real);
    return TSafeName::Make(relative).IsValid() ? relative : QString();
}

std::pair<QString, QString> SplitRelative(const QString& relative)
{
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? std::pair{QString(), relative} : std::pair{relative.left(cut), relative.mid(cut + 1)};
}

std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> LockAll(std::vector<const TSafeFolder*> folders, QString* why)
{
    std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> locks;
    std::sort(folders.begin(), folders.end(),
              [](const TSafeFolder* a, const TSafeFolder* b) { return a->Identity() < b->Identity(); });
    std::pair<dev_t, ino_t> last{};
    for (const TSafeFolder* f : folders) {
        if (!locks.empty() && f->Identity() == last)
            continue;
        last = f->Identity();
        auto lock = std::make_unique<TRegistryStore::TFolderLock>(f->Fd());
        if (!lock->Held()) {
            if (why)
                *why = QStringLiteral("%1 cannot be locked (%2)").arg(f->Path(), lock->Error());
            locks.clear();
            return locks;
        }
        locks.push_back(std::move(lock));
    }
    return locks;
}

void RemoveUnqueued(const TSafeFolder& pending, const std::vector<TPending>& records)
{
    for (const QString& name : pending.Names()) {
        const bool copy = IsCopyName(name);
        const bool temporary = name.startsWith(QLatin1Char('.'));
        if (!copy && !temporary)
            continue;
        if (std::any_of(records.begin(), records.end(), [&](const TPending& r) { return r.replacement == name; }))
            continue;
        if (pending.IsRegular(name))
            pending.Remove(name);
    }
}

std::vector<TProfileHive> ProfileHiveFiles(const TSafeFolder& machine, const QString& machineFolder)
{
    // The profiles as the machine's own system.reg lists them, before its registry is read.
    std::vector<TProfileHive> found;
    QByteArray text;
    TParsedHive system;
    if (!machine.Read(QStringLiteral("system.reg"), reg::kMaxHiveBytes, &text, nullptr) ||
        !ParseText(text, machine.PathOf(QStringLiteral("system.reg")), system))
        return found;
    const reg::TRegKey* list = system.hive.root.get();
    for (const QString& part : kProfileList.split(QLatin1Char('\\')))
        list = list ? list->Child(part) : nullptr;
    if (!list)
        return found;
    const TDriveMap drives(machineFolder);
    for (const reg::TRegKey* profile : list->children) {
        const reg::TRegValue* v = profile->Value(QStringLiteral("ProfileImagePath"));
        if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
            continue;
        QString folder = QString::fromUtf16(reinterpret_cast<const char16_t*>(v->data.constData()), v->data.size() / 2)
                             .section(QChar(0), 0, 0);
        // The variables a profile's folder is written with before the machine's environment exists.
        folder.replace(QStringLiteral("%SystemDrive%"), QStringLiteral("C:"), Qt::CaseInsensitive);
        folder.replace(QStringLiteral("%SystemRoot%"), QStringLiteral("C:\\windows"), Qt::CaseInsensitive);
        folder.replace(QStringLiteral("%windir%"), QStringLiteral("C:\\windows"), Qt::CaseInsensitive);
        while (folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        if (folder.isEmpty() || folder.contains(QLatin1Char('%')))
            continue;
        QString host = drives.ToHostPath(folder + QLatin1Char('\\') + kProfileHiveName);
        if (host.isEmpty()) {
            const QString hostFolder = drives.ToHostPath(folder);
            if (hostFolder.isEmpty())
                continue;
            host = hostFolder + QLatin1Char('/') + kProfileHiveName;
        }
        if (const QString file = RelativeToMachine(machineFolder, host); !file.isEmpty())
            found.push_back({file, folder});
    }
    return found;
}

bool IsQueueTarget(const TSafeFolder& machine, const QString& machineFolder, const QString& file)
{
    if (file == QLatin1String("system.reg") || file == QLatin1String("user.reg") ||
        file == QLatin1String("userdef.reg"))
        return true;
    if (SplitRelative(file).second != kProfileHiveName)
        return false;
    const std::vector<TProfileHive> profiles = ProfileHiveFiles(machine, machineFolder);
    return std::any_of(profiles.begin(), profiles.end(), [&](const TProfileHive& p) { return p.file == file; });
}

bool PlaceOfCopy(const QString& copyPlace, const QString& innerPath, QString& place)
{
    if (innerPath.isEmpty()) {
        place = copyPlace;
        return true;
    }
    const QString tail = QLatin1Char('\\') + innerPath;
    if (!copyPlace.endsWith(tail, Qt::CaseInsensitive))
        return false;
    place = copyPlace.left(copyPlace.size() - tail.size());
    return true;
}

namespace {

/// A text without a single key line gives its root the time it is loaded at. The text a replacement
/// makes is worked out again by the opening that completes it after a kill and must come out the same,
/// so such a root gets no time at all.
void ForgetLoadTime(TParsedHive& parsed)
{
    if (!parsed.keys) {
        parsed.hive.root->modified = 0;
        parsed.hive.root->seconds = 0;
    }
}

} // namespace

bool CarriedOutText(const TSafeFolder& pending, const QString& name, const QByteArray* prior,
                    const std::vector<TPending>& records, QByteArray& text, QString* why, QString* priorError)
{
    // The copies hold the memory of the keys spliced in: they go after the hive.
    std::vector<std::unique_ptr<TParsedHive>> copies;
    TParsedHive live;
    const bool loaded = prior && ParseText(*prior, name, live);
    if (loaded)
        ForgetLoadTime(live);
    if (prior && !loaded && priorError)
        *priorError = live.error;
    QString place = loaded ? live.hive.relativeTo : prior ? RelativeToOf(*prior) : QString();
    for (const TPending& r : records) {
        QByteArray bytes;
        auto copy = std::make_unique<TParsedHive>();
        if (!pending.Read(r.replacement, reg::kMaxHiveBytes, &bytes, why))
            return false;
        if (!ParseText(bytes, pending.PathOf(r.replacement), *copy)) {
            if (why)
                *why = copy->error;
            return false;
        }
        ForgetLoadTime(*copy);
        if (!loaded && place.isEmpty())
            (void)PlaceOfCopy(copy->hive.relativeTo, r.innerPath, place);
        copies.push_back(std::move(copy));
    }
    TParsedHive fresh;
    TParsedHive& into = loaded ? live : fresh;
    if (!loaded) {
        // A hive file that is missing or does not load is begun anew at its place.
        fresh.hive.root = std::make_unique<reg::TRegKey>();
        fresh.hive.relativeTo = place;
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        Splice(into.hive, *copies[i], records[i].innerPath);
    text = reg::WriteHive(into.hive);
    TParsedHive check;
    if (!ParseText(text, name, check)) {
        if (why)
            *why = QStringLiteral("the new %1 does not load (%2)").arg(name, check.error);
        return false;
    }
    return true;
}

std::function<void(const char* step)>& ApplyStepHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

namespace {

void Step(const char* name)
{
    if (ApplyStepHook())
        ApplyStepHook()(name);
    ReachJournalStep((QByteArrayLiteral("apply-") + name).constData());
}

/// Whether the new file of a journaled rename may be put in place: a regular file whose digest is the one
/// noted when it was written, and which loads as the hive it replaces (its keys relative to the path that
/// file's heading names; `now` is that file's text, empty when it is missing).
bool TempMatches(const TSafeFolder& folder, const TRename& r, const QByteArray& now)
{
    QByteArray text;
    if (!folder.Read(r.temp, reg::kMaxHiveBytes, &text, nullptr) || Digest(text) != r.newDigest)
        return false;
    TParsedHive parsed;
    if (!ParseText(text, folder.PathOf(r.temp), parsed))
        return false;
    return now.isEmpty() || Fits(RelativeToOf(now), parsed.hive.relativeTo, QString());
}

/// What is told of the renames a journal may not make (shown as "folder/file"): their new files are not
/// what it recorded or do not load, and what was queued for those files stays queued.
QString RefusedRenamesLine(const QStringList& refused)
{
    const bool one = refused.size() == 1;
    return (one ? QStringLiteral("the new file of %1 is not what its journal recorded or does not load, so it was not "
                                 "put in place; what was queued for it stays queued")
                : QStringLiteral("the new files of %1 are not what their journal recorded or do not load, so they "
                                 "were not put in place; what was queued for them stays queued"))
        .arg(refused.join(QStringLiteral(", ")));
}

/// What the renames of a journal did, as the files show it now: one sentence for the notice.
QString WhatItsLinesDid(const TSafeFolder& machine, const TApplyJournal& journal)
{
    QStringList made;
    QStringList madeChanged;
    QStringList same;
    QStringList notMade;
    for (const TRename& r : journal.renames) {
        const QString shown = ShownPath(TApplyJournal::FileOf(r));
        if (r.newDigest == r.oldDigest) {
            same << shown;
            continue;
        }
        const TSafeFolder folder = r.folder.isEmpty() ? machine.Sub(QString(), false) : machine.Sub(r.folder, false);
        renames::TLineState state;
        QByteArray bytes;
        bool missing = false;
        const bool read = folder.IsOpen() && folder.Read(r.name, reg::kMaxHiveBytes, &bytes, nullptr, &missing);
        state.targetDigest = read ? Digest(bytes) : missing ? renames::kAbsent : QByteArray("?");
        missing = false;
        const bool tempRead = folder.IsOpen() && folder.Read(r.temp, reg::kMaxHiveBytes, &bytes, nullptr, &missing);
        state.tempThere = folder.IsOpen() && (tempRead || !missing);
        if (state.tempThere)
            state.tempDigest = tempRead ? Digest(bytes) : QByteArray("?");
        switch (renames::Settle(state, r.newDigest, r.oldDigest, r.newDigest)) {
        case renames::TSettled::stMade:
            made << shown;
            break;
        case renames::TSettled::stMadeChangedSince:
            madeChanged << shown;
            break;
        default:
            notMade << shown;
            break;
        }
    }
    const QString list = QStringLiteral(", ");
    QStringList did;
    if (!made.isEmpty())
        did << QStringLiteral("it had put its new %1 in place").arg(made.join(list));
    if (!madeChanged.isEmpty())
        did << QStringLiteral("it had put its new %1 in place, changed again since").arg(madeChanged.join(list));
    if (!notMade.isEmpty())
        did << QStringLiteral("it had not replaced %1").arg(notMade.join(list));
    if (!same.isEmpty())
        did << QStringLiteral("it noted no change of %1").arg(same.join(list));
    if (did.isEmpty())
        return QStringLiteral("It renamed no hive.");
    QString sentence = did.join(QStringLiteral("; ")) + QLatin1Char('.');
    sentence[0] = sentence[0].toUpper();
    return sentence;
}

/// Puts a journal that completes nothing aside, says so once with what its lines did (`journal`, null when
/// it could not be read), and counts its replacement as given up.
bool SetJournalAside(const TSafeFolder& machine, const TSafeFolder& pending, const TApplyJournal* journal,
                     const QString& what, QStringList& report, bool* gaveUp)
{
    // Told from the files as they are before anything of it moves.
    const QString did = journal ? WhatItsLinesDid(machine, *journal)
                                : QStringLiteral("What its lines did cannot be told, as it cannot be read.");
    const QString aside = SetAside(pending, kApplyJournalName);
    const QString kept = aside.isEmpty() ? QStringLiteral("it was removed")
                                         : QStringLiteral("it is kept as %1 for inspection").arg(pending.PathOf(aside));
    report << QStringLiteral("dropped: %1; %2").arg(what, kept);
    AddNotice(
        pending,
        {QStringLiteral("A hive replacement was not completed from its journal: %1; %2. %3").arg(what, kept, did)});
    *gaveUp = true;
    return true;
}

} // namespace

QString PreviousName(const QString& file)
{
    return QStringLiteral("previous-") + QString(file).replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString KeptDamaged(const TSafeFolder& pending, const QString& file, const QByteArray& digest, const QString& suffix)
{
    const QString flat = QString(file).replace(QLatin1Char('/'), QLatin1Char('_'));
    for (int n = 1; n < 1000; ++n) {
        const QString name = flat + suffix + QString::number(n);
        QByteArray text;
        bool missing = false;
        if (!pending.Read(name, reg::kMaxHiveBytes, &text, nullptr, &missing)) {
            if (missing)
                break;
            continue;
        }
        if (Digest(text) == digest)
            return name;
    }
    return {};
}

namespace {

/// Whether the target of a rename still holds what the journal noted before it (absent for "-"), read
/// right before the rename.
bool StillAsNoted(const TSafeFolder& folder, const TRename& r)
{
    QByteArray now;
    bool missing = false;
    if (folder.Read(r.name, reg::kMaxHiveBytes, &now, nullptr, &missing))
        return Digest(now) == r.oldDigest;
    return missing && r.oldDigest == renames::kAbsent;
}

} // namespace

bool CompleteApply(const TSafeFolder& machine, const QString& machineFolder, const TSafeFolder& pending,
                   QStringList& report, bool* gaveUp, const TApplyJournal* own, const std::vector<TPriorFacts>* facts,
                   QStringList* changedFirst)
{
    *gaveUp = false;
    QString why;
    TApplyJournal journal;
    if (own) {
        journal = *own;
    } else {
        QByteArray text;
        // A journal is written whole before its first rename: one that cannot be read or is not ours was
        // planted or broken, and waiting on it would hold the queue for good.
        if (!pending.Read(kApplyJournalName, kMaxQueueFileBytes, &text, &why))
            return SetJournalAside(machine, pending, nullptr,
                                   QStringLiteral("the journal of a replacement cannot be read (%1)").arg(why), report,
                                   gaveUp);
        if (!journal.Parse(text))
            return SetJournalAside(machine, pending, nullptr,
                                   QStringLiteral("%1 is damaged").arg(pending.PathOf(kApplyJournalName)), report,
                                   gaveUp);
    }
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(pending, &damaged, &why);
    if (damaged)
        return SetJournalAside(machine, pending, &journal,
                               QStringLiteral("the queue it completes is damaged (%1)").arg(why), report, gaveUp);
    // Any program of the machine may write one: a journal of no replacement this program made tells
    // nothing, drops nothing and renames nothing.
    const auto notOurs = [&](const QString& reason) {
        return SetJournalAside(
            machine, pending, &journal,
            QStringLiteral("%1 is not one of this program's (%2)").arg(pending.PathOf(kApplyJournalName), reason),
            report, gaveUp);
    };
    if (!own) {
        const QString reason =
            journal.NotOurs(records, [&](const QString& file) { return IsQueueTarget(machine, machineFolder, file); });
        if (!reason.isEmpty())
            return notOurs(reason);
    }
    struct TState
    {
        TSafeFolder folder;
        bool done = false;
        bool ready = false;
        std::vector<TPending> records; ///< the queue's records of the file, in its order
        TPriorFacts prior;
        QByteArray newText; ///< the text this settling puts in or finds put in; empty for none
    };
    std::vector<TState> states(journal.renames.size());
    QStringList refused; // new files that may not be put in place
    QStringList first;   // hive files another writer changed before their renames
    // Noted by an opening killed after it settled them: their records stay queued.
    if (changedFirst)
        *changedFirst << journal.changed;
    for (std::size_t i = 0; i < journal.renames.size(); ++i) {
        using enum renames::TSettled;
        const TRename& r = journal.renames[i];
        TState& s = states[i];
        const QString file = TApplyJournal::FileOf(r);
        for (const TPending& p : records)
            if (p.file == file)
                s.records.push_back(p);
        s.folder = r.folder.isEmpty() ? machine.Sub(QString(), false) : machine.Sub(r.folder, false);
        QByteArray now;
        bool missing = false;
        const bool read = s.folder.Read(r.name, reg::kMaxHiveBytes, &now, nullptr, &missing);
        renames::TLineState state;
        state.targetDigest = read ? Digest(now) : missing ? renames::kAbsent : QByteArray("?");
        QByteArray temp;
        bool tempMissing = false;
        const bool tempRead = s.folder.Read(r.temp, reg::kMaxHiveBytes, &temp, nullptr, &tempMissing);
        state.tempThere = tempRead || !tempMissing;
        if (state.tempThere)
            state.tempDigest = tempRead ? Digest(temp) : QByteArray("?");
        const QString shown = QStringLiteral("%1/%2").arg(r.folder.isEmpty() ? QStringLiteral(".") : r.folder, r.name);
        // The new file is the new text itself: the journal's digest of it is the one of the text it makes.
        const renames::TSettled settled = renames::Settle(state, r.newDigest, r.oldDigest, r.newDigest);
        if (own) {
            if (facts && i < facts->size())
                s.prior = (*facts)[i];
        } else if (journal.told && (state.tempThere || (settled != stMade && settled != stMadeChangedSince))) {
            // Told after every rename was made and its new file gone.
            return notOurs(QStringLiteral("it was told before %1 was replaced").arg(ShownPath(file)));
        }
        switch (settled) {
        case stMade:
        case stMadeChangedSince:
            s.done = true;
            if (settled == stMade)
                s.newText = now;
            break;
        case stRename:
            s.ready = TempMatches(s.folder, r, now);
            if (!s.ready)
                refused << shown;
            else
                s.newText = temp;
            break;
        case stRefused:
            refused << shown;
            break;
        case stChangedFirst:
        case stLost:
            // Not made: its records stay queued, and the queue's own rules decide at this opening.
            if (settled == stChangedFirst)
                first << file;
            break;
        }
        if (own || (!s.done && !s.ready))
            continue;
        // The file before the replacement: as it is now when the rename waits, else as the queue's folder
        // kept it. What the rename puts in place must be what the queue's records make of it.
        QByteArray before;
        const bool had = r.oldDigest != "-";
        if (had && s.done) {
            // Kept as its previous text, or for good when a restore put back a part changed after it was
            // queued (or another writer changed the file first).
            bool kept =
                pending.Read(PreviousName(file), reg::kMaxHiveBytes, &before, nullptr) && Digest(before) == r.oldDigest;
            if (!kept) {
                // The copies kept for good are looked through only when the previous text is not it.
                const QString changedCopy = KeptDamaged(pending, file, r.oldDigest, QStringLiteral(".changed-"));
                kept = !changedCopy.isEmpty() && pending.Read(changedCopy, reg::kMaxHiveBytes, &before, nullptr) &&
                       Digest(before) == r.oldDigest;
            }
            if (!kept)
                return notOurs(QStringLiteral("what %1 held before it is not kept").arg(ShownPath(file)));
        } else if (had) {
            before = now;
        }
        if (!s.records.empty() || !journal.told) {
            QByteArray expected;
            if (!CarriedOutText(pending, s.folder.PathOf(r.name), had ? &before : nullptr, s.records, expected, &why,
                                &s.prior.damaged) ||
                Digest(expected) != r.newDigest)
                return notOurs(
                    QStringLiteral("the new %1 is not what the queue's records make of it").arg(ShownPath(file)));
        }
        s.prior.missing = !had;
        if (!s.prior.damaged.isEmpty())
            s.prior.kept = KeptDamaged(pending, file, r.oldDigest);
    }
    // A rename not made leaves the journal first, its file noted as left to the queue (whose records of it
    // stay), so that after a kill its target is never taken for one made and changed since; then its new
    // file goes, unless it was refused (it stays as it is, for the sweep's rule).
    std::vector<std::pair<TSafeFolder, QString>> unmade;
    const bool allMade = std::all_of(states.begin(), states.end(), [](const TState& t) { return t.done || t.ready; });
    // The run that has just written its journal settles it the same way: a file another writer changed
    // after the run decided is left to the queue, its copy with it.
    if (!allMade) {
        std::vector<TRename> made;
        std::vector<TState> madeStates;
        for (std::size_t i = 0; i < journal.renames.size(); ++i) {
            const TRename& r = journal.renames[i];
            if (states[i].done || states[i].ready) {
                made.push_back(r);
                madeStates.push_back(std::move(states[i]));
                continue;
            }
            journal.left << TApplyJournal::FileOf(r);
            if (first.contains(TApplyJournal::FileOf(r)))
                journal.changed << TApplyJournal::FileOf(r);
            const QString shown =
                QStringLiteral("%1/%2").arg(r.folder.isEmpty() ? QStringLiteral(".") : r.folder, r.name);
            if (!refused.contains(shown))
                unmade.emplace_back(std::move(states[i].folder), r.temp);
        }
        if (made.empty()) {
            // Nothing of it was made: every line is settled, and the queue decides anew at this opening.
            pending.Remove(kApplyJournalName);
            pending.Sync();
            for (const auto& [folder, temp] : unmade) {
                folder.Remove(temp);
                folder.Sync();
            }
            if (changedFirst)
                *changedFirst << first;
            if (!refused.isEmpty()) {
                const QString line = RefusedRenamesLine(refused);
                report << line;
                AddNotice(pending, {line});
            }
            return true;
        }
        if (made.size() != journal.renames.size()) {
            journal.renames = std::move(made);
            states = std::move(madeStates);
            if (!pending.Write(kApplyJournalName, journal.Text(), &why)) {
                report << QStringLiteral("not complete: %1; the replacement is completed the next time the machine "
                                         "is opened")
                              .arg(why);
                return false;
            }
        }
    }
    for (const auto& [folder, temp] : unmade) {
        folder.Remove(temp);
        folder.Sync();
    }
    if (changedFirst)
        *changedFirst << first;
    QStringList failed;
    std::vector<std::size_t> late; // targets another writer changed after they were read: not renamed
    for (std::size_t i = 0; i < journal.renames.size(); ++i) {
        const TRename& r = journal.renames[i];
        // Read again right before its rename: a write that came after the first reading (between two
        // renames of this run, or after the run decided) is never renamed over.
        if (states[i].ready && !StillAsNoted(states[i].folder, r)) {
            late.push_back(i);
            continue;
        }
        if (states[i].ready && !states[i].folder.Rename(r.temp, r.name))
            failed << QStringLiteral("%1 (%2)").arg(r.name, ErrnoText(errno));
        else if (states[i].done)
            states[i].folder.Remove(r.temp); // the file holds the new text already: its copy is not needed
        states[i].folder.Sync();
        if (states[i].ready)
            Step("renamed");
    }
    if (!failed.isEmpty()) {
        // The journal stays with the new files: the next opening puts the rest in place (a line whose target
        // changed meanwhile is settled then as one changed first).
        report << QStringLiteral("not complete: %1 could not be put in place; the replacement is completed the next "
                                 "time the machine is opened")
                      .arg(failed.join(QStringLiteral(", ")));
        return false;
    }
    if (!late.empty()) {
        // Left to the queue as a file changed first: the journal forgets its line before its new file goes,
        // so that a kill in between settles the line the same way.
        std::vector<TRename> made;
        std::vector<TState> madeStates;
        std::vector<std::pair<TSafeFolder, QString>> lateTemps;
        for (std::size_t i = 0; i < journal.renames.size(); ++i) {
            const TRename& r = journal.renames[i];
            if (std::find(late.begin(), late.end(), i) == late.end()) {
                made.push_back(r);
                madeStates.push_back(std::move(states[i]));
                continue;
            }
            journal.left << TApplyJournal::FileOf(r);
            journal.changed << TApplyJournal::FileOf(r);
            if (changedFirst)
                *changedFirst << TApplyJournal::FileOf(r);
            report << QStringLiteral("left queued: %1/%2 was changed by another program while it was replaced")
                          .arg(machine.Path(), ShownPath(TApplyJournal::FileOf(r)));
            lateTemps.emplace_back(std::move(states[i].folder), r.temp);
        }
        journal.renames = std::move(made);
        states = std::move(madeStates);
        if (journal.renames.empty()) {
            pending.Remove(kApplyJournalName);
        } else if (!pending.Write(kApplyJournalName, journal.Text(), &why)) {
            report << QStringLiteral("not complete: %1; the replacement is completed the next time the machine "
                                     "is opened")
                          .arg(why);
            return false;
        }
        pending.Sync();
        for (const auto& [folder, temp] : lateTemps) {
            folder.Remove(temp);
            folder.Sync();
        }
        if (journal.renames.empty())
            return true;
    }
    // What is told comes from the queue's records of the files replaced, never from the journal's text.
    QStringList applied;
    QStringList notice;
    const QByteArray id = TellingId(journal);
    // A restore is told carried out only once every hive of it holds it: not while a record of it stays.
    QStringList partTitles;
    for (const TPending& p : records) {
        const bool renamed = std::any_of(journal.renames.begin(), journal.renames.end(),
                                         [&](const TRename& r) { return TApplyJournal::FileOf(r) == p.file; });
        if (p.IsRestore() && !renamed)
            partTitles << p.title;
    }
    partTitles << RestoresWaitingForCheck(pending);
    const auto wholeRestoreLine = [&](const TPending& p) {
        return p.title.isEmpty() || partTitles.contains(p.title) ? QString() : QStringLiteral("restore\t") + p.title;
    };
    // A Wine server that started while the files were put in place writes its own copies over them when it
    // ends (one that ended meanwhile has written them already): each file is read back and the server asked
    // for again before anything is told as carried out.
    std::vector<TPutIn> unconfirmed;
    if (std::vector<TPutIn> kept; !journal.told && !own && WaitsForCheck(pending, id, &kept)) {
        // Kept by an opening killed before it told: told as that one would have.
        unconfirmed = kept.empty() ? std::vector<TPutIn>(1) : std::move(kept);
    } else if (!journal.told) {
        std::vector<TPutIn> putIn;
        std::vector<QByteArray> texts;
        bool held = !WineServerRunsFor(machineFolder);
        for (std::size_t i = 0; i < journal.renames.size(); ++i) {
            const TRename& r = journal.renames[i];
            if (states[i].newText.isEmpty() || states[i].records.empty())
                continue;
            QByteArray now;
            held =
                held && states[i].folder.Read(r.name, reg::kMaxHiveBytes, &now, nullptr) && Digest(now) == r.newDigest;
            TPutIn h{TApplyJournal::FileOf(r), r.newDigest, r.oldDigest, {}, {}};
            for (const TPending& p : states[i].records)
                h.applied << (p.IsRestore()
                                  ? QStringList{p.title.isEmpty() ? QString() : QStringLiteral("restore\t") + p.title,
                                                QStringLiteral("replaced\t%1\t%2\t%3").arg(p.file, p.innerPath, p.name)}
                                  : QStringList{QStringLiteral("compacted\t%1\t%2").arg(p.file, p.innerPath)});
            h.applied.removeAll(QString());
            h.applied.removeDuplicates();
            putIn.push_back(h);
            texts.push_back(states[i].newText);
        }
        if (!held && !putIn.empty()) {
            if (!KeepForCheck(pending, id, putIn, texts, &why)) {
                report << QStringLiteral("not complete: %1; the replacement is completed the next time the machine "
                                         "is opened")
                              .arg(why);
                return false;
            }
            unconfirmed = std::move(putIn);
        }
    }
    std::vector<TPending> left;
    QStringList used;
    for (const TPending& p : records) {
        const auto it = std::find_if(journal.renames.begin(), journal.renames.end(),
                                     [&](const TRename& r) { return TApplyJournal::FileOf(r) == p.file; });
        const TState* s = it == journal.renames.end() ? nullptr : &states[std::size_t(it - journal.renames.begin())];
        if (!s || (!s->done && !s->ready)) {
            left.push_back(p);
            continue;
        }
        used << p.replacement;
        if (!unconfirmed.empty()) {
            // Told by the check of the next opening without a server.
        } else if (p.IsRestore()) {
            if (const QString whole = wholeRestoreLine(p); !whole.isEmpty() && !applied.contains(whole))
                applied << whole;
            applied << QStringLiteral("replaced\t%1\t%2\t%3").arg(p.file, p.innerPath, p.name);
        } else {
            applied << QStringLiteral("compacted\t%1\t%2").arg(p.file, p.innerPath);
        }
        report << QStringLiteral("%1: %2/%3%4")
                      .arg(unconfirmed.empty() ? QStringLiteral("replaced") : QStringLiteral("put in, not confirmed"),
                           machine.Path(), ShownPath(p.file),
                           p.innerPath.isEmpty() ? QString() : QStringLiteral(" \\") + ShownPath(p.innerPath));
    }
    if (!unconfirmed.empty() && !unconfirmed.front().file.isEmpty()) {
        const QString line = PutInWhileServedLine(unconfirmed, machine.Path());
        report << QStringLiteral("not confirmed: %1").arg(line);
        notice << line;
    } else if (!unconfirmed.empty()) {
        report << QStringLiteral("not confirmed: what was put in place waits for its check at the next opening");
    }
    for (std::size_t i = 0; i < journal.renames.size(); ++i) {
        const TState& s = states[i];
        if ((!s.done && !s.ready) || s.records.empty())
            continue;
        const QString shown = machine.Path() + QLatin1Char('/') + ShownPath(TApplyJournal::FileOf(journal.renames[i]));
        if (s.prior.missing)
            notice << QStringLiteral("%1 was missing; the restore made it anew.").arg(shown);
        else if (!s.prior.damaged.isEmpty())
            notice << QStringLiteral("%1 did not load (%2); the restore replaced it.").arg(shown, s.prior.damaged);
        if (!s.prior.damaged.isEmpty() && !s.prior.kept.isEmpty())
            notice << QStringLiteral("The file %1 as it was is kept as %2.").arg(shown, pending.PathOf(s.prior.kept));
    }
    if (!refused.isEmpty()) {
        // Only a new file that may not be put in place is told here: a file another writer changed first
        // stays queued and is replaced at this opening, so nothing is said of it that would not hold.
        const QString partly = RefusedRenamesLine(refused);
        report << partly;
        notice << partly;
    }
    if (!journal.told) {
        // Told before the queue is rewritten: a kill from here on completes the rest and tells nothing twice.
        // Each file's telling is marked in it, so that an opening killed before the journal notes it as told
        // does not tell it again, also once an opening that could not complete it showed it meanwhile.
        TellOnce(pending, kNoticeName, notice, ToldMark(id));
        TellOnce(pending, kAppliedName, applied, ToldMark(id));
        Step("told");
        journal.told = true;
        if (!pending.Write(kApplyJournalName, journal.Text(), &why)) {
            report << why;
            return false;
        }
        Step("marked");
    }
    if (!WriteIndex(pending, left, &why)) {
        report << why;
        return false;
    }
    Step("queue rewritten");
    for (const QString& name : used)
        if (std::none_of(left.begin(), left.end(), [&](const TPending& p) { return p.replacement == name; }))
            pending.Remove(name);
    // A file kept for good in place of its previous text (its part changed after its restore was queued)
    // leaves no older previous text beside it to be taken for this one.
    for (const TRename& r : journal.renames) {
        const QString file = TApplyJournal::FileOf(r);
        QByteArray previous;
        if (r.oldDigest != "-" && pending.Read(PreviousName(file), reg::kMaxHiveBytes, &previous, nullptr) &&
            Digest(previous) != r.oldDigest &&
            !KeptDamaged(pending, file, r.oldDigest, QStringLiteral(".changed-")).isEmpty())
            pending.Remove(PreviousName(file));
    }
    pending.Sync();
    Step("copies removed");
    pending.Remove(kApplyJournalName);
    pending.Sync();
    for (const QString& name : {kNoticeName, kAppliedName})
        RemoveLines(pending, name, {ToldMark(id).toUtf8()});
    return true;
}

QStringList RemoveDeadWritersFiles(const TSafeFolder& machine)
{
    QStringList removed;
    // The temporary files a journal in place names (the store's of a save of several hives, the queue's of
    // a replacement) are the new hives it puts in place when the machine is opened: they stay. Nothing goes
    // while a journal is there that cannot be read.
    QStringList keep;
    if (!renames::JournalTemporaries(machine.Fd(), &keep))
        return removed;
    // Only the temporaries of the files the store writes here are its own: a user's ".mykeys.reg.backup"
    // beside "mykeys.reg" is none.
    const QStringList hives{kStoreRenameJournal, QStringLiteral("system.reg"), QStringLiteral("user.reg"),
                            QStringLiteral("userdef.reg")};
    removed << machine.RemoveTemporaries(hives, keep);
    // The users' own hives, each in its profile folder (no link followed on the way).
    const TSafeFolder users = machine.Sub(QStringLiteral("drive_c/users"), false);
    for (const QString& user : users.Names()) {
        const TSafeFolder profile = users.Sub(user, false);
        if (profile.IsOpen())
            for (const QString& name : profile.RemoveTemporaries({kProfileHiveName}, keep))
                removed << QStringLiteral("drive_c/users/%1/%2").arg(user, name);
    }
    return removed;
}

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// The start of the first line after `from` that opens with a bracket (a key's header), else `size`.
qsizetype NextHeader(const char* data, qsizetype from, qsizetype size)
{
    for (qsizetype at = from + 1; at < size;) {
        const void* hit = std::memchr(data + at, '[', std::size_t(size - at));
        if (!hit)
            break;
        const qsizetype q = static_cast<const char*>(hit) - data;
        if (data[q - 1] == '\n')
            return q;
        at = q + 1;
    }
    return size;
}

} // namespace

bool IsBelow(const char* key, qsizetype size, const QByteArray& prefix)
{
    const qsizetype n = prefix.size();
    if (n == 0)
        return true;
    if (size < n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (LowerAscii(key[i]) != prefix[i])
            return false;
    return size == n || (size >= n + 2 && key[n] == '\\' && key[n + 1] == '\\');
}

std::int64_t MeasureText(const QByteArray& text, const QString& InnerPath, const QStringList& Outer,
                         const QString& AsIfBelow)
{
    if (text.isEmpty())
        return 0;
    const QByteArray inner = EscapedPath(InnerPath);
    std::vector<QByteArray> outer;
    for (const QString& o : Outer)
        outer.push_back(EscapedPath(o));
    // A copy's headers lack the path of the key it was saved from: count them as its hive file would.
    // Blank lines between the blocks do not count, so a block costs the same wherever it stands.
    const qsizetype below = AsIfBelow.isEmpty() ? 0 : EscapedPath(AsIfBelow).size();
    // One pass over the bytes in place: hives run to hundreds of thousands of keys and are measured on
    // every listing and save.
    const char* const data = text.constData();
    const qsizetype size = text.size();
    std::int64_t total = 0;
    bool counting = false;
    qsizetype pos = 0;
    while (pos < size) {
        if (!counting && data[pos] != '[') {
            pos = NextHeader(data, pos, size); // nothing counts up to the next key
            continue;
        }
        const void* eol = std::memchr(data + pos, '\n', std::size_t(size - pos));
        const qsizetype next = eol ? static_cast<const char*>(eol) - data + 1 : size;
        if (data[pos] == '[') {
            qsizetype i = pos + 1;
            while (i < next && data[i] != ']')
                i += data[i] == '\\' ? 2 : 1;
            const char* key = data + pos + 1;
            const qsizetype keySize = std::min(i, next) - pos - 1;
            counting =
                IsBelow(key, keySize, inner) &&
                std::none_of(outer.begin(), outer.end(), [&](const QByteArray& o) { return IsBelow(key, keySize, o); });
            if (counting && below)
                total += below + (keySize == 0 ? 0 : 2);
        }
        if (counting) {
            qsizetype i = pos;
            while (i < next && IsBlank(data[i]))
                ++i;
            if (i < next)
                total += next - pos;
        }
        pos = next;
    }
    return total;
}

} // namespace cvn::hivelist
