// What an opening put in place while a Wine server started for the machine: kept, checked once by the
// first opening without a server and told as it is found; and the marks that keep a telling of the
// queue from being made twice.

#include "platform/uHiveList.h"

#include "platform/uBootFileChanges.h"
#include "platform/uHiveList_Internal.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace cvn::hivelist {

namespace {

const QByteArray kUncheckedHeading = QByteArrayLiteral("CORVENNA PUT IN UNCHECKED 1");

bool IsDigestText(const QByteArray& d)
{
    return d.size() == 64 &&
           std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QString UncheckedName(const QByteArray& id)
{
    return kUncheckedPrefix + QString::fromLatin1(id.left(16)) + QStringLiteral(".txt");
}

QString CopyName(const QByteArray& id, const QString& file)
{
    return QStringLiteral("put-in-%1-%2").arg(QString::fromLatin1(id.left(16)), QString(file).replace('/', '_'));
}

/// A check's file as it was written; what it holds is outside input, checked before it leads to a write.
struct TUnchecked
{
    QByteArray id;
    std::vector<TPutIn> hives;

    QByteArray Text() const
    {
        QByteArray t = kUncheckedHeading + '\n' + "id\t" + id + '\n';
        for (const TPutIn& h : hives) {
            t += "hive\t" + h.file.toUtf8() + '\t' + h.newDigest + '\t' + h.oldDigest + '\t' + h.copy.toUtf8() + '\n';
            for (const QString& line : h.applied)
                t += "applied\t" + h.file.toUtf8() + '\t' + line.toUtf8() + '\n';
        }
        return t;
    }

    bool Parse(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.isEmpty() || lines.front() != kUncheckedHeading || !text.endsWith('\n'))
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split('\t');
            if (lines[i].isEmpty())
                continue;
            if (f.size() == 2 && f[0] == "id" && IsDigestText(f[1]) && id.isEmpty()) {
                id = f[1];
            } else if (f.size() == 5 && f[0] == "hive" && IsDigestText(f[2]) && (IsDigestText(f[3]) || f[3] == "-")) {
                TPutIn h{QString::fromUtf8(f[1]), f[2], f[3], QString::fromUtf8(f[4]), {}};
                if (!TSafeName::Make(h.file).IsValid() || !TSafeName::MakeSingle(h.copy).IsValid() ||
                    !h.copy.startsWith(QLatin1String("put-in-")) ||
                    std::any_of(hives.begin(), hives.end(), [&](const TPutIn& o) { return o.file == h.file; }))
                    return false;
                hives.push_back(h);
            } else if (f.size() >= 3 && f[0] == "applied") {
                const QString file = QString::fromUtf8(f[1]);
                const auto it =
                    std::find_if(hives.begin(), hives.end(), [&](const TPutIn& h) { return h.file == file; });
                if (it == hives.end())
                    return false;
                it->applied << QString::fromUtf8(lines[i].mid(f[0].size() + f[1].size() + 2));
            } else {
                return false;
            }
        }
        return !id.isEmpty() && !hives.empty();
    }
};

/// What a hive's lines of `kAppliedName` put in it, as the notice names it: "the restore of <title>", of
/// the part it names, or "the compacted copy of <part>".
QString WhatWasPutIn(const TPutIn& h)
{
    QStringList what;
    for (const QString& line : h.applied) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2 && f[0] == QLatin1String("restore"))
            what << QStringLiteral("the restore of %1").arg(ShownPath(f[1]));
    }
    if (what.isEmpty())
        for (const QString& line : h.applied) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 3 && f[0] == QLatin1String("replaced"))
                what << QStringLiteral("the restore of %1")
                            .arg(ShownPath(f.size() == 4 && !f[3].isEmpty() ? f[3] : PartName(f[1], f[2])));
            else if (f.size() == 3 && f[0] == QLatin1String("compacted"))
                what << QStringLiteral("the compacted copy of %1").arg(ShownPath(PartName(f[1], f[2])));
        }
    if (what.isEmpty())
        what << QStringLiteral("the new text of %1").arg(ShownPath(h.file));
    what.removeDuplicates();
    return what.join(QStringLiteral(", "));
}

/// The lines of `kAppliedName` of `h` that start with `kind` ("restore\t", "replaced\t", "compacted\t").
QStringList LinesOf(const TPutIn& h, const QString& kind)
{
    QStringList lines;
    for (const QString& line : h.applied)
        if (line.startsWith(kind))
            lines << line;
    return lines;
}

/// How the notice names what the lines `lines` of `kAppliedName` of `h` put in: the restore by its title,
/// with the parts inside the file it names, or the parts alone; a compaction by its part.
QString WhatOf(const TPutIn& h, const QStringList& lines)
{
    QStringList titles;
    for (const QString& line : LinesOf(h, QStringLiteral("restore\t")))
        titles << ShownPath(line.section(QLatin1Char('\t'), 1));
    QStringList parts;
    QStringList inner;
    QStringList compacted;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 3 && f[0] == QLatin1String("replaced")) {
            const QString part = ShownPath(f.size() == 4 && !f[3].isEmpty() ? f[3] : PartName(f[1], f[2]));
            parts << part;
            if (!f[2].isEmpty())
                inner << part;
        } else if (f.size() == 3 && f[0] == QLatin1String("compacted")) {
            compacted << QStringLiteral("the compacted copy of %1").arg(ShownPath(PartName(f[1], f[2])));
        }
    }
    QStringList what;
    if (!parts.isEmpty() && titles.isEmpty())
        what << QStringLiteral("the restore of %1").arg(parts.join(QStringLiteral(", ")));
    else if (!parts.isEmpty())
        what << QStringLiteral("the restore of %1%2")
                    .arg(titles.join(QStringLiteral(", ")),
                         inner.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(inner.join(QStringLiteral(", "))));
    what << compacted;
    return what.join(QStringLiteral(", "));
}

/// The key `innerPath` of a loaded hive (its root for an empty path); null when it is not there.
const reg::TRegKey* KeyAt(const reg::THive& hive, const QString& innerPath)
{
    const reg::TRegKey* key = hive.root.get();
    for (const QString& name : innerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        key = key ? key->Child(name) : nullptr;
    return key;
}

QString ClassOf(const reg::TRegKey* key)
{
    return key && key->className ? *key->className : QString();
}

bool SameValue(const reg::TRegValue* a, const reg::TRegValue& b)
{
    return a && a->type == b.type && a->data == b.data;
}

/// Whether every key and value that `put` changed from `before` (null: no key there) is in `now` (null: no
/// key there) as it was put in. What the change left as it was may have changed since, and the keys' times
/// are not compared: any writer moves them.
bool HoldsChanges(const reg::TRegKey* before, const reg::TRegKey& put, const reg::TRegKey* now)
{
    if (!before && !now)
        return false; // a key put in is gone
    for (const reg::TRegValue& v : put.values)
        if (!(before && SameValue(before->Value(v.name), v)) && !(now && SameValue(now->Value(v.name), v)))
            return false;
    if (before && now)
        for (const reg::TRegValue& v : before->values)
            if (!put.Value(v.name) && now->Value(v.name))
                return false; // a value taken out is there again
    if ((!before || ClassOf(before) != ClassOf(&put)) && (!now || ClassOf(now) != ClassOf(&put)))
        return false;
    for (const reg::TRegKey* child : put.children)
        if (!HoldsChanges(before ? before->Child(child->name) : nullptr, *child,
                          now ? now->Child(child->name) : nullptr))
            return false;
    if (before && now)
        for (const reg::TRegKey* child : before->children)
            if (!put.Child(child->name) && now->Child(child->name))
                return false; // a key taken out is there again
    return true;
}

/// What a hive file that was written after a text was put in it can be known to hold of it, by its lines of
/// `kAppliedName`: the restores of the parts it holds as put in (each part alike in the file and in the copy
/// put in, or, by the text the file held before where the queue's folder still keeps it, every key and
/// value the restore changed as it was put in), those it may or may not hold, and its compactions.
struct TWrittenSince
{
    QStringList held;
    QStringList unsure;
    QStringList compacted;
};

TWrittenSince WhatItHolds(const TSafeFolder& pending, const TPutIn& h, const QByteArray* now)
{
    TWrittenSince found;
    const QStringList restores = LinesOf(h, QStringLiteral("replaced\t"));
    found.compacted = LinesOf(h, QStringLiteral("compacted\t"));
    if (restores.isEmpty())
        return found;
    found.unsure = restores;
    // Each text loaded on its own: the file as it is now (none when it is missing), the copy put in, and the
    // text it replaced (none where the file was missing then).
    TParsedHive nowHive;
    TParsedHive putHive;
    TParsedHive beforeHive;
    QByteArray put;
    if ((now && !ParseText(*now, QString(), nowHive)) || !pending.Read(h.copy, reg::kMaxHiveBytes, &put, nullptr) ||
        Digest(put) != h.newDigest || !ParseText(put, QString(), putHive))
        return found;
    bool before = false;
    if (h.oldDigest == "-") {
        before = true;
    } else {
        QString kept = PreviousName(h.file);
        QByteArray text;
        if (!pending.Read(kept, reg::kMaxHiveBytes, &text, nullptr) || Digest(text) != h.oldDigest) {
            kept = KeptDamaged(pending, h.file, h.oldDigest, QStringLiteral(".changed-"));
            if (kept.isEmpty() || !pending.Read(kept, reg::kMaxHiveBytes, &text, nullptr) ||
                Digest(text) != h.oldDigest)
                text.clear();
        }
        before = !text.isEmpty() && ParseText(text, QString(), beforeHive);
    }
    found.unsure.clear();
    for (const QString& line : restores) {
        const QStringList f = line.split(QLatin1Char('\t'));
        const QString inner = f.size() >= 3 ? f[2] : QString();
        const reg::TRegKey* putKey = KeyAt(putHive.hive, inner);
        const reg::TRegKey* nowKey = now ? KeyAt(nowHive.hive, inner) : nullptr;
        const bool alike =
            !inner.isEmpty() && now && PartDigest(nowHive.hive, inner) == PartDigest(putHive.hive, inner);
        const bool changesHold =
            before &&
            (putKey ? HoldsChanges(h.oldDigest == "-" ? nullptr : KeyAt(beforeHive.hive, inner), *putKey, nowKey)
                    : !nowKey);
        (alike || changesHold ? found.held : found.unsure) << line;
    }
    return found;
}

/// Sets aside for good, beside a check's file that is set aside, the copies of the texts put in that its name
/// names ("put-in-<id>-<file>", each a whole hive): under "<copy>.aside-<n>", never removed. Their names in
/// the queue's folder, with those an opening stopped meanwhile set aside already, so that the notice names
/// them all.
QStringList SetCopiesAside(const TSafeFolder& pending, const QString& checkName)
{
    QStringList kept;
    const QString id = checkName.mid(kUncheckedPrefix.size()).chopped(4);
    if (id.size() != 16 || !std::all_of(id.begin(), id.end(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        }))
        return kept; // a name this program never gave a check: none of the copies are its
    const QString prefix = QStringLiteral("put-in-") + id + QLatin1Char('-');
    static const QRegularExpression asideName(QStringLiteral("\\.aside-[0-9]+$"));
    QStringList names = pending.Names();
    names.sort();
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        if (name.contains(asideName)) {
            kept << name;
            continue;
        }
        if (!pending.IsRegular(name))
            continue;
        for (int n = 1; n < 1000; ++n) {
            const QString aside = name + QStringLiteral(".aside-") + QString::number(n);
            if (pending.Has(aside))
                continue;
            if (pending.MoveTo(name, pending, aside, false)) {
                kept << aside;
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
    pending.Sync();
    return kept;
}

/// Puts `copy` in place of the hive file `fileName` only while that file still holds the text with digest
/// `oldDigest` ("-" absent): the new file is written beside it, and the file read again right before the
/// rename, so that a write of another program since the check's reading is never renamed over.
bool PutInAgain(const TSafeFolder& folder, const QString& fileName, const QByteArray& copy, const QByteArray& oldDigest)
{
    QString temp;
    QString why;
    if (!folder.WriteTemporary(fileName, copy, &temp, &why))
        return false;
    if (ApplyStepHook())
        ApplyStepHook()("check-written");
    QByteArray now;
    bool missing = false;
    const bool read = folder.Read(fileName, reg::kMaxHiveBytes, &now, nullptr, &missing);
    const bool same = read ? Digest(now) == oldDigest : missing && oldDigest == "-";
    if (!same || !folder.Rename(temp, fileName)) {
        folder.Remove(temp);
        folder.Sync();
        return false;
    }
    return true;
}

} // namespace

QString ToldMark(const QByteArray& id)
{
    return QLatin1Char(kToldMark) + QStringLiteral("told\t") + QString::fromLatin1(id);
}

void TellOnce(const TSafeFolder& pending, const QString& name, const QStringList& lines, const QString& mark)
{
    if (lines.isEmpty())
        return;
    QByteArray text;
    bool missing = false;
    if (pending.Read(name, kMaxQueueFileBytes, &text, nullptr, &missing) && text.split('\n').contains(mark.toUtf8()))
        return;
    AddLines(pending, name, QStringList(lines) << mark);
}

void DropToldMarks(const TSafeFolder& pending, const QStringList* keep)
{
    for (const QString& name : {kNoticeName, kAppliedName}) {
        QByteArray text;
        if (!pending.Read(name, kMaxQueueFileBytes, &text, nullptr))
            continue;
        QList<QByteArray> marks;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith(kToldMark) && (!keep || !keep->contains(QString::fromUtf8(line))))
                marks << line;
        if (!marks.isEmpty())
            RemoveLines(pending, name, marks);
    }
}

QByteArray TellingId(const TApplyJournal& journal)
{
    TApplyJournal renames;
    renames.renames = journal.renames;
    return Digest(renames.Text());
}

bool KeepForCheck(const TSafeFolder& pending, const QByteArray& id, const std::vector<TPutIn>& hives,
                  const std::vector<QByteArray>& texts, QString* why)
{
    TUnchecked unchecked{id, hives};
    for (std::size_t i = 0; i < hives.size(); ++i) {
        TPutIn& h = unchecked.hives[i];
        h.copy = CopyName(id, h.file);
        if (!pending.Write(h.copy, texts[i], why))
            return false;
    }
    pending.Sync();
    return pending.Write(UncheckedName(id), unchecked.Text(), why);
}

bool WaitsForCheck(const TSafeFolder& pending, const QByteArray& id, std::vector<TPutIn>* hives)
{
    if (!pending.Has(UncheckedName(id)))
        return false;
    QByteArray text;
    TUnchecked unchecked;
    if (pending.Read(UncheckedName(id), kMaxQueueFileBytes, &text, nullptr) && unchecked.Parse(text) &&
        unchecked.id == id)
        *hives = unchecked.hives;
    return true;
}

QString PutInWhileServedLine(const std::vector<TPutIn>& hives, const QString& machinePath)
{
    QStringList what;
    QStringList files;
    for (const TPutIn& h : hives) {
        what << WhatWasPutIn(h);
        files << ShownPath(h.file);
    }
    what.removeDuplicates();
    QString line = QStringLiteral("%1 was put in place (%2) while a Wine server started for %3: Wine may write its own "
                                  "copies of the hives over it when it ends. The next start checks the hives and tells "
                                  "what it can know of what they hold.")
                       .arg(what.join(QStringLiteral(", ")), files.join(QStringLiteral(", ")), machinePath);
    line[0] = line[0].toUpper();
    return line;
}

namespace {

/// Runs `visit` on each check still to make (but the one named `except`) that reads as one of ours.
void ForEachCheck(const TSafeFolder& pending, const QString& except,
                  const std::function<void(const QString& name, TUnchecked& unchecked)>& visit)
{
    for (const QString& name : pending.Names()) {
        if (!name.startsWith(kUncheckedPrefix) || !name.endsWith(QLatin1String(".txt")) || name == except)
            continue;
        QByteArray text;
        TUnchecked unchecked;
        if (pending.Read(name, kMaxQueueFileBytes, &text, nullptr) && unchecked.Parse(text) &&
            UncheckedName(unchecked.id) == name)
            visit(name, unchecked);
    }
}

bool IsRestoreLineOf(const QString& line, const QStringList& titles)
{
    return line.startsWith(QLatin1String("restore\t")) && titles.contains(line.mid(8));
}

} // namespace

QStringList RestoresWaitingForCheck(const TSafeFolder& pending, const QString& except)
{
    QStringList titles;
    ForEachCheck(pending, except, [&](const QString&, TUnchecked& unchecked) {
        for (const TPutIn& h : unchecked.hives)
            for (const QString& line : h.applied)
                if (line.startsWith(QLatin1String("restore\t")) && !titles.contains(line.mid(8)))
                    titles << line.mid(8);
    });
    return titles;
}

void ForgetRestoreTitles(const TSafeFolder& pending, const QStringList& titles, const QString& except)
{
    if (titles.isEmpty())
        return;
    QString why;
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(pending, &damaged);
    bool changed = false;
    for (TPending& r : records)
        if (!damaged && r.IsRestore() && !r.title.isEmpty() && titles.contains(r.title)) {
            r.title.clear();
            changed = true;
        }
    if (changed && !WriteIndex(pending, records, &why))
        qWarning("the queue cannot be rewritten without the title of a restore not whole: %s", qUtf8Printable(why));
    ForEachCheck(pending, except, [&](const QString& name, TUnchecked& unchecked) {
        bool dropped = false;
        for (TPutIn& h : unchecked.hives)
            dropped =
                h.applied.removeIf([&](const QString& line) { return IsRestoreLineOf(line, titles); }) > 0 || dropped;
        if (dropped && !pending.Write(name, unchecked.Text(), &why))
            qWarning("a check cannot be rewritten without the title of a restore not whole: %s", qUtf8Printable(why));
    });
}

bool CheckPutInPlace(const TSafeFolder& machine, const QString& machineFolder, const TSafeFolder& pending,
                     QStringList& report)
{
    QStringList names;
    for (const QString& name : pending.Names())
        if (name.startsWith(kUncheckedPrefix) && name.endsWith(QLatin1String(".txt")))
            names << name;
    names.sort();
    // The marks of tellings made go, but those of the checks still to make.
    QStringList keep;
    for (const QString& name : names)
        keep << ToldMark("check-" + name.toLatin1());
    DropToldMarks(pending, &keep);
    if (names.isEmpty())
        return true;
    if (WineServerRunsFor(machineFolder)) {
        report << QStringLiteral("not checked: a Wine server runs for %1").arg(machineFolder);
        return false;
    }
    for (const QString& name : names) {
        const QString mark = ToldMark("check-" + name.toLatin1());
        QByteArray text;
        QString why;
        TUnchecked unchecked;
        if (!pending.Read(name, kMaxQueueFileBytes, &text, &why) || !unchecked.Parse(text) ||
            UncheckedName(unchecked.id) != name) {
            // The copies go aside first: an opening stopped before the check's file is set aside finds them.
            QStringList copies = SetCopiesAside(pending, name);
            const QString aside = SetAside(pending, name);
            if (why.isEmpty())
                why = QStringLiteral("it is damaged");
            for (QString& copy : copies)
                copy = pending.PathOf(copy);
            const QString line =
                QStringLiteral("What an opening put in place while a Wine server started cannot be checked: %1%2.%3")
                    .arg(why,
                         aside.isEmpty() ? QString() : QStringLiteral("; it is kept as %1").arg(pending.PathOf(aside)),
                         copies.isEmpty()
                             ? QString()
                             : QStringLiteral(" The texts it put in place, each a whole hive, are kept as %1.")
                                   .arg(copies.join(QStringLiteral(", "))));
            report << QStringLiteral("not checked: %1").arg(line);
            TellOnce(pending, kNoticeName, {line}, mark);
            keep.removeAll(mark);
            DropToldMarks(pending, &keep);
            continue;
        }
        // Each hive in its folder, never through a link, and none of them saved while it is checked.
        std::vector<TSafeFolder> folders;
        for (const TPutIn& h : unchecked.hives)
            folders.push_back(IsQueueTarget(machine, machineFolder, h.file)
                                  ? machine.Sub(SplitRelative(h.file).first, false)
                                  : TSafeFolder());
        std::vector<const TSafeFolder*> lockFolders{&machine};
        for (const TSafeFolder& folder : folders)
            if (folder.IsOpen())
                lockFolders.push_back(&folder);
        const auto locks = LockAll(lockFolders, &why);
        if (locks.empty()) {
            report << QStringLiteral("not checked: %1").arg(why);
            return false;
        }
        QStringList applied;
        QStringList notice;
        bool lost = false; ///< a hive may not hold a restore put in
        std::vector<TPutIn> again;
        std::vector<QByteArray> againTexts;
        for (std::size_t i = 0; i < unchecked.hives.size(); ++i) {
            const TPutIn& h = unchecked.hives[i];
            const TSafeFolder& folder = folders[i];
            const QString fileName = SplitRelative(h.file).second;
            const QString shown = machine.Path() + QLatin1Char('/') + ShownPath(h.file);
            QByteArray now;
            bool missing = false;
            const bool read = folder.IsOpen() && folder.Read(fileName, reg::kMaxHiveBytes, &now, nullptr, &missing);
            const QByteArray digest = read ? Digest(now) : missing ? QByteArray("-") : QByteArray("?");
            if (digest == h.newDigest) {
                report << QStringLiteral("confirmed: %1").arg(shown);
                applied << h.applied;
                continue;
            }
            QByteArray copy;
            TParsedHive parsed;
            // Put in again only over exactly the text it replaced, and only a copy that is what was put in
            // and loads as that hive.
            if (digest == h.oldDigest && folder.IsOpen() && pending.Read(h.copy, reg::kMaxHiveBytes, &copy, nullptr) &&
                Digest(copy) == h.newDigest && ParseText(copy, pending.PathOf(h.copy), parsed) &&
                (!read || Fits(RelativeToOf(now), parsed.hive.relativeTo, QString())) &&
                PutInAgain(folder, fileName, copy, h.oldDigest)) {
                folder.Sync();
                report << QStringLiteral("replaced again: %1").arg(shown);
                notice << QStringLiteral("%1 held again what it held before %2, as Wine wrote it when it ended; %2 was "
                                         "put in place again.")
                              .arg(shown, WhatWasPutIn(h));
                again.push_back(h);
                againTexts.push_back(copy);
                continue;
            }
            if (!folder.IsOpen()) {
                // Named by no check this program wrote: nothing is written, and only that is told.
                report << QStringLiteral("not checked: %1 is no hive file of the machine").arg(shown);
                notice << QStringLiteral("What an opening put in place while a Wine server started names %1, which is "
                                         "no hive file of the machine; it was not checked.")
                              .arg(shown);
                continue;
            }
            // Written since by Wine or another program: told as far as can be known, and nothing is written.
            const TWrittenSince found = WhatItHolds(pending, h, read ? &now : nullptr);
            if (!found.held.isEmpty()) {
                report << QStringLiteral("confirmed, written since: %1").arg(shown);
                applied << found.held << LinesOf(h, QStringLiteral("restore\t"));
                notice << QStringLiteral("%1 holds %2 as it was put in place; Wine or another program wrote to the "
                                         "file after that, and what it wrote stays.")
                              .arg(shown, WhatOf(h, found.held));
            }
            if (!found.unsure.isEmpty()) {
                lost = true;
                report << QStringLiteral("not confirmed: %1 was written since").arg(shown);
                notice << QStringLiteral("%1 was changed by Wine or another program after %2 was put in place, so it "
                                         "may or may not hold it. What the file holds now stays; putting it back again "
                                         "discards what was written to the file since.")
                              .arg(shown, WhatOf(h, found.unsure));
            }
            if (!found.compacted.isEmpty()) {
                report << QStringLiteral("not compacted: %1 was written since").arg(shown);
                notice << QStringLiteral("%1 was changed by Wine or another program after %2 was put in place; what "
                                         "it wrote stays: compact the hive again to have it compacted.")
                              .arg(shown, WhatOf(h, found.compacted));
            }
        }
        // A server that started while the texts were put in again may write its copies over them too: those
        // are kept for the next check, and told as such.
        std::vector<TPutIn> served;
        std::vector<QByteArray> servedTexts;
        if (!again.empty() && WineServerRunsFor(machineFolder)) {
            served = again;
            servedTexts = againTexts;
            notice << PutInWhileServedLine(served, machineFolder);
        } else {
            for (const TPutIn& h : again)
                applied << h.applied;
        }
        if (lost) {
            // A restore that lost a hive here is never told carried out: not by the queue carrying out the
            // rest of it, nor by another check.
            QStringList titles;
            for (const TPutIn& h : unchecked.hives)
                for (const QString& line : h.applied)
                    if (line.startsWith(QLatin1String("restore\t")))
                        titles << line.mid(8);
            ForgetRestoreTitles(pending, titles, name);
        }
        if (!served.empty()) {
            // Nor by the further check.
            if (lost)
                for (TPutIn& h : served)
                    h.applied.erase(
                        std::remove_if(h.applied.begin(), h.applied.end(),
                                       [](const QString& line) { return line.startsWith(QLatin1String("restore\t")); }),
                        h.applied.end());
            const QByteArray id = Digest(text + "again");
            if (!KeepForCheck(pending, id, served, servedTexts, &why))
                qWarning("what was put in place again cannot be kept for its check: %s", qUtf8Printable(why));
            else
                keep << ToldMark("check-" + UncheckedName(id).toLatin1());
        }
        // A restore is told as carried out only where all it put in holds; each part that holds is told. Not
        // while a hive of it waits for a further check or a part of it stays queued either: the telling of
        // that completes it.
        applied.removeDuplicates();
        QStringList waiting;
        for (const TPutIn& h : served)
            for (const QString& line : h.applied)
                if (line.startsWith(QLatin1String("restore\t")))
                    waiting << line;
        for (const TPending& r : ReadIndex(pending))
            if (r.IsRestore() && !r.title.isEmpty())
                waiting << QStringLiteral("restore\t") + r.title;
        for (const QString& title : RestoresWaitingForCheck(pending, name))
            waiting << QStringLiteral("restore\t") + title;
        applied.erase(std::remove_if(applied.begin(), applied.end(),
                                     [&](const QString& line) {
                                         return line.startsWith(QLatin1String("restore\t")) &&
                                                (lost || waiting.contains(line));
                                     }),
                      applied.end());
        TellOnce(pending, kNoticeName, notice, mark);
        TellOnce(pending, kAppliedName, applied, mark);
        pending.Remove(name);
        for (const TPutIn& h : unchecked.hives)
            pending.Remove(h.copy);
        pending.Sync();
        keep.removeAll(mark);
        DropToldMarks(pending, &keep);
    }
    return true;
}

} // namespace cvn::hivelist
