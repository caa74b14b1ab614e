// The lines of a save of several hives that name another user's hive: settled at the opening by the
// profile list as the machine's system.reg holds it once the hives beside the journal are settled.

#include "platform/uRenameJournal.h"

#include "platform/uHiveList_Internal.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uSafeFolder.h"
#include "platform/uSafeName.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace cvn::renames {

namespace {

/// Whether the profile folder `windowsFolder` ("C:\users\bob") reaches the folder of `file` (relative to
/// the machine, its names as they are on disk) by its own names below its drive: a link on the way would
/// have led to other names, a "." or ".." to another place.
bool ReachedByItsNames(const QString& windowsFolder, const QString& file)
{
    if (windowsFolder.size() < 2 || windowsFolder[1] != QLatin1Char(':'))
        return false;
    const QStringList names = windowsFolder.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QStringList onDisk = file.split(QLatin1Char('/'));
    onDisk.removeLast(); // the hive file itself
    if (names.size() > onDisk.size())
        return false;
    for (qsizetype i = 1; i <= names.size(); ++i) {
        const QString& name = names[names.size() - i];
        if (name == QLatin1String(".") || name == QLatin1String("..") ||
            name.compare(onDisk[onDisk.size() - i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

/// One profile's folder inside the machine, opened by its names (never through a link).
struct TProfileFolder
{
    QString path; ///< under the canonical machine folder, as the store names a hive's folder in its lines
    QString relative;
    QString name;
    TSafeFolder folder;
    int hive = -1; ///< whether its hive file is a regular file that loads as a hive; -1 not looked at yet
};

/// Whether `p`'s hive file is there as a hive: a regular file (no link, pipe or folder) that loads.
bool HiveThere(TProfileFolder& p)
{
    if (p.hive < 0) {
        QByteArray text;
        hivelist::TParsedHive parsed;
        p.hive = p.folder.Read(p.name, reg::kMaxHiveBytes, &text, nullptr) &&
                 hivelist::ParseText(text, p.folder.PathOf(p.name), parsed);
    }
    return p.hive == 1;
}

} // namespace

QStringList SettleProfileLines(const TSafeFolder& machine, const QString& machineFolder, const TFolderOf& beside,
                               QStringList* unplaced, QStringList* report, const std::function<bool()>& serverStarted)
{
    const QString real = QFileInfo(machineFolder).canonicalFilePath();
    if (real.isEmpty())
        return {};
    std::vector<TProfileFolder> profiles;
    for (const hivelist::TProfileHive& hive : hivelist::ProfileHiveFiles(machine, machineFolder)) {
        const auto [relative, name] = hivelist::SplitRelative(hive.file);
        if (relative.isEmpty() || !ReachedByItsNames(hive.windowsFolder, hive.file))
            continue;
        TSafeFolder folder = machine.Sub(relative, false);
        if (!folder.IsOpen())
            continue;
        profiles.push_back({real + QLatin1Char('/') + relative, relative, name, std::move(folder)});
    }
    if (profiles.empty())
        return {};
    // The lines the queue's journal settles: a line of the journal's first form naming a new file that
    // a replacement of the queue names in the same folder.
    std::vector<hivelist::TRename> queued;
    if (const TSafeFolder pending = machine.Sub(hivelist::kPendingName, false); pending.IsOpen()) {
        QByteArray text;
        hivelist::TApplyJournal journal;
        if (pending.Read(hivelist::kApplyJournalName, hivelist::kMaxQueueFileBytes, &text, nullptr) &&
            journal.Parse(text))
            queued = journal.renames;
    }
    std::vector<const TSafeFolder*> folders{&machine};
    for (const TProfileFolder& p : profiles)
        folders.push_back(&p.folder);
    QString why;
    const auto locks = hivelist::LockAll(folders, &why);
    if (locks.empty()) {
        if (report)
            *report << QStringLiteral("not settled: the journal of a save of several hives waits: %1").arg(why);
        return {};
    }
    const auto folderOf = [&](const QString& folder, const QString& name, const QString& temp) {
        // The lines of the hives beside the journal were settled before the profile list was read.
        if (const int at = beside(folder, name, temp); at != kUnplaced)
            return at >= 0 ? kLeaveLine : at;
        for (TProfileFolder& p : profiles) {
            if (folder != p.path || name != p.name)
                continue;
            for (const hivelist::TRename& r : queued)
                if (!temp.isEmpty() && r.folder == p.relative && r.temp == temp)
                    return kDropLine;
            return HiveThere(p) ? p.folder.Fd() : kUnplaced;
        }
        return kUnplaced;
    };
    unplaced->clear();
    return SettleStoreJournal(machine.Fd(), machineFolder, folderOf, unplaced, serverStarted);
}

} // namespace cvn::renames
