/*
 * Tests how task triggers become systemd user timer units or crontab lines, and how those are
 * installed, replaced and removed. Local helpers read the generated text back the way cron,
 * /bin/sh and systemd would: CronCommandText applies cron's percent rules, UnitWords splits a
 * quoted Exec line, and RunShell runs a script so guards are really evaluated. The scheduler tests
 * each open a TScopedHostScheduler over a temporary folder. HostScheduler() is non-null only while
 * that object is in scope, and the tests check the fake runner's recorded commands and crontab.
 */
#include "platform/uHostScheduler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace cvn;
using enum TTaskTrigger::TKind;

namespace {

// Serves as the unit name and as the "# id:" tag that marks crontab lines. The crontab test uses a
// second id that differs only in its hex part, to show that other ids are left alone.
const QString kId = QStringLiteral("corvenna-0123456789abcdef");
// Holds double quotes and slashes, and appears verbatim in Description= and after the cron tag.
const QString kDescription = QStringLiteral("Corvenna task \"Corvenna auto\" of the machine /home/u/.wine");
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0)); // a Monday

// Every field is set so the expected texts cover the working directory, environment and stamp
// file. Tests that need a field absent clear it on a copy.
THostJob SampleJob()
{
    THostJob job;
    job.Program = QStringLiteral("/opt/cvn/corvenna");
    job.Arguments = {QStringLiteral("/autoscan")};
    job.WorkingDirectory = QStringLiteral("/opt/cvn");
    job.Environment = {QStringLiteral("WINEPREFIX=/home/u/.wine")};
    // The cron line touches this file before exec, and LastRun falls back to its modification
    // time.
    job.StampFile = QStringLiteral("/home/u/.wine/drive_c/windows/Tasks/Corvenna auto.lastrun");
    return job;
}

// Builds a local date-time with zero seconds, matching the ":00" in calendar lines.
QDateTime At(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Gives the second counts that the guard texts embed and the shell loop compares.
qint64 Epoch(const QDateTime& t)
{
    return t.toSecsSinceEpoch();
}

/// What the shell receives of a crontab command: cron turns "\%" into "%" and ends the command at
/// a bare "%". Empty optional when a bare "%" is found.
std::optional<QString> CronCommandText(const QString& command)
{
    // Example: "a\%b" gives "a%b"; "a\xb" keeps its backslash; "a%b" gives nullopt.
    QString out;
    bool escaped = false;
    for (const QChar c : command) {
        if (escaped) {
            // Only a percent drops the backslash held in out; any other character after a
            // backslash keeps both.
            if (c == u'%')
                out.chop(1);
            out += c;
            // Clearing the flag means the escaped character cannot escape the one after it. So in
            // "\\%" the percent is bare.
            escaped = false;
            continue;
        }
        if (c == u'%')
            return std::nullopt;
        escaped = c == u'\\';
        out += c;
    }
    return out;
}

/// The words of a unit's Exec line as systemd reads them: double-quoted words, C escapes, "%%" and
/// (Exec lines) "$$".
QStringList UnitWords(const QString& line, bool exec)
{
    // Each word must open with a double quote; unquoted text fails the expectation rather than
    // being split.
    QStringList words;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == u' ') {
            ++i;
            continue;
        }
        EXPECT_EQ(line[i], u'"') << line.toStdString();
        ++i;
        QString w;
        while (i < line.size() && line[i] != u'"') {
            const QChar c = line[i];
            if (c == u'\\') {
                const QChar n = line[i + 1];
                if (n == u'x') {
                    // "\x0a" reads the two hex digits as one UTF-16 unit, here a line feed, and
                    // skips all four characters. Any other escape keeps the next character
                    // literally.
                    w += QChar(char16_t(line.mid(i + 2, 2).toUShort(nullptr, 16)));
                    i += 4;
                } else {
                    w += n;
                    i += 2;
                }
            } else if ((c == u'%' || (exec && c == u'$')) && line[i + 1] == c) {
                w += c;
                i += 2;
            } else {
                EXPECT_FALSE(c == u'%' || (exec && c == u'$')) << "unescaped in " << line.toStdString();
                w += c;
                ++i;
            }
        }
        // Steps over the closing quote so the next word starts after it.
        ++i;
        words << w;
    }
    return words;
}

// Runs the script as "sh -c", waits up to 60 s and returns standard output only.
QString RunShell(const QString& script)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    EXPECT_TRUE(sh.waitForFinished(60000));
    return QString::fromUtf8(sh.readAllStandardOutput());
}

// Returns the rest of the first line that starts with key. A missing line and an empty value both
// give an empty string, which the guard check relies on.
QString LineOf(const QByteArray& text, const QString& key)
{
    for (const QString& l : QString::fromUtf8(text).split(u'\n')) {
        if (l.startsWith(key))
            return l.mid(key.size());
    }
    return {};
}

// Each value strains one layer: blanks and tab for word splitting, quotes, percent specifiers for
// cron and systemd, a backslash before a percent, shell expansions, and non-ASCII text.
const QStringList kNastyValues = {
    QStringLiteral("/plain/path"),
    QStringLiteral("/with blanks/and\ttab"),
    QStringLiteral("/it's \"quoted\""),
    QStringLiteral("/100% sure/%s %h %%"),
    QStringLiteral("/back\\slash\\%before percent\\"),
    QStringLiteral("/$(touch /tmp/x) `id` $HOME ${PATH}; rm -rf ~ && echo |"),
    QStringLiteral("/ünïcödé/日本"),
};

} // namespace

// Each schedule kind becomes one timer calendar; recurrences the calendar cannot express are
// checked by a guard of numbers only.
TEST(HostSchedulerTest, UnitTextsForEachScheduleKind)
{
    // Start of the daily cases, used as the anchor that the day-count guard subtracts.
    const qint64 dec1 = Epoch(At(2026, 12, 1, 9, 30));
    struct TCase
    {
        const char* what;
        TTaskTrigger trigger;
        QString calendar;
        QString guard; // the sh text of ExecCondition, empty: none
    };
    // Fields are kind, start, interval and day mask. The weekly cases show the mask bits: 0x01
    // Monday, 0x04 Wednesday, 0x40 Sunday, so 0x05 gives "Mon,Wed".
    const TCase cases[] = {
        {"once", {tkOnce, At(2026, 12, 20, 7, 0), 1, 0x7F}, "2026-12-20 07:00:00", ""},
        {"daily", {tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F}, "*-*-* 09:30:00", ""},
        {"every third day",
         {tkDaily, At(2026, 12, 1, 9, 30), 3, 0x7F},
         "*-*-* 09:30:00",
         QStringLiteral("[ $(( ($(date +%s) - %1 + 43200) / 86400 % 3 )) -eq 0 ]").arg(dec1)},
        {"daily from a later start",
         {tkDaily, At(2027, 3, 1, 1, 0), 1, 0x7F},
         "*-*-* 01:00:00",
         QStringLiteral("[ \"$(date +%s)\" -ge %1 ]").arg(Epoch(At(2027, 3, 1, 1, 0)))},
        {"weekly on Monday and Wednesday", {tkWeekly, At(2026, 12, 1, 9, 30), 1, 0x05}, "Mon,Wed *-*-* 09:30:00", ""},
        {"fortnightly on Sunday",
         {tkWeekly, At(2026, 12, 1, 9, 30), 2, 0x40},
         "Sun *-*-* 09:30:00",
         QStringLiteral("[ $(( ($(date +%s) - %1 + 43200) / 86400 / 7 % 2 )) -eq 0 ]")
             .arg(Epoch(At(2026, 11, 30, 9, 30)))},
    };
    for (const TCase& c : cases) {
        std::vector<THostUnitPair> units;
        QString why;
        // Takes the id, description, job, triggers and now. It fills units and, on failure, why.
        ASSERT_TRUE(MakeSystemdUnits(kId, kDescription, SampleJob(), {c.trigger}, kNow, units, why)) << c.what;
        ASSERT_EQ(units.size(), 1u) << c.what;
        EXPECT_EQ(units[0].Name, kId) << c.what;
        EXPECT_EQ(LineOf(units[0].Timer, "OnCalendar="), c.calendar) << c.what;
        // The guard is the first quoted word after "/bin/sh -c". It is read with Exec rules, so
        // the doubled "%%" of "date +%s" comes back single.
        const QString condition = LineOf(units[0].Service, "ExecCondition=/bin/sh -c ");
        // Every third day: on Dec 4, 09:30, seconds since dec1 plus 43200 is 3.5 days, which
        // floors to 3, and 3 % 3 is 0, so it runs. Dec 5 gives 4 and is skipped. The half day
        // keeps a clock shift from moving the day count.
        EXPECT_EQ(condition.isEmpty() ? QString() : UnitWords(condition, true).value(0), c.guard) << c.what;
    }

    // The whole text of a daily task.
    std::vector<THostUnitPair> units;
    QString why;
    ASSERT_TRUE(MakeSystemdUnits(kId, kDescription, SampleJob(), {{tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F}}, kNow,
                                 units, why));
    // The service holds no stamp file; LastRun asks systemctl for a timer's last trigger.
    EXPECT_EQ(QString::fromUtf8(units[0].Service),
              "# Written by Corvenna; it is replaced or removed with the task.\n"
              "[Unit]\n"
              "Description=Corvenna task \"Corvenna auto\" of the machine /home/u/.wine\n"
              "\n"
              "[Service]\n"
              "Type=oneshot\n"
              "Environment=\"WINEPREFIX=/home/u/.wine\"\n"
              "WorkingDirectory=/opt/cvn\n"
              "ExecStart=\"/opt/cvn/corvenna\" \"/autoscan\"\n");
    // Unit= ties the timer to the service of the same name.
    EXPECT_EQ(QString::fromUtf8(units[0].Timer),
              "# Written by Corvenna; it is replaced or removed with the task.\n"
              "[Unit]\n"
              "Description=Corvenna task \"Corvenna auto\" of the machine /home/u/.wine\n"
              "\n"
              "[Timer]\n"
              "OnCalendar=*-*-* 09:30:00\n"
              "AccuracySec=1s\n"
              "Unit=corvenna-0123456789abcdef.service\n"
              "\n"
              "[Install]\n"
              "WantedBy=timers.target\n");

    // Two triggers: a pair each; a trigger that never runs again: none.
    ASSERT_TRUE(MakeSystemdUnits(kId, kDescription, SampleJob(),
                                 {{tkOnce, At(2026, 1, 1, 7, 0), 1, 0x7F},
                                  {tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F},
                                  {tkWeekly, At(2026, 12, 1, 18, 0), 1, 0x10}},
                                 kNow, units, why));
    // The January once trigger is already past, so only two pairs are made. The third trigger gets
    // "-2", so the suffix counts pairs made, not trigger positions. Mask 0x10 gives Friday.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].Name, kId + "-2");
    EXPECT_EQ(LineOf(units[1].Timer, "OnCalendar="), "Fri *-*-* 18:00:00");
    EXPECT_EQ(LineOf(units[1].Timer, "Unit="), kId + "-2.service");
}

TEST(HostSchedulerTest, CronLinesForEachScheduleKind)
{
    // All values are single-quoted. With a working directory and stamp, the line runs cd, touch
    // and exec env inside braces. The trailing "# id: description" is the tag that
    // ReplaceCronLines matches.
    const QString run = QStringLiteral(
        "cd '/opt/cvn' && { touch '/home/u/.wine/drive_c/windows/Tasks/Corvenna auto.lastrun'; exec env "
        "'WINEPREFIX=/home/u/.wine' '/opt/cvn/corvenna' '/autoscan'; } # corvenna-0123456789abcdef: Corvenna task "
        "\"Corvenna auto\" of the machine /home/u/.wine");
    const qint64 dec1 = Epoch(At(2026, 12, 1, 9, 30));
    struct TCase
    {
        const char* what;
        TTaskTrigger trigger;
        QString line;
    };
    // Cron has no year field, so a once trigger gets a year guard. Guard percents are written "\%"
    // because cron ends the command at a bare "%". Mask 0x41 gives "1,0", Monday before Sunday,
    // with Sunday as cron's 0.
    const TCase cases[] = {
        {"once",
         {tkOnce, At(2026, 12, 20, 7, 0), 1, 0x7F},
         QStringLiteral("0 7 20 12 * [ \"$(date +\\%Y)\" -eq 2026 ] && ") + run},
        {"daily", {tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F}, QStringLiteral("30 9 * * * ") + run},
        {"every third day",
         {tkDaily, At(2026, 12, 1, 9, 30), 3, 0x7F},
         QStringLiteral("30 9 * * * [ $(( ($(date +\\%s) - %1 + 43200) / 86400 \\% 3 )) -eq 0 ] && ").arg(dec1) + run},
        {"weekly on Monday and Sunday", {tkWeekly, At(2026, 12, 1, 9, 5), 1, 0x41}, "5 9 * * 1,0 " + run},
    };
    for (const TCase& c : cases) {
        QStringList lines;
        QString why;
        ASSERT_TRUE(MakeCronLines(kId, kDescription, SampleJob(), {c.trigger}, kNow, lines, why)) << c.what;
        ASSERT_EQ(lines.size(), 1) << c.what;
        EXPECT_EQ(lines[0], c.line) << c.what;
    }
}

// The runs the crontab line lets through are exactly the runs the store computes: the guards are
// evaluated by the shell (with a stand-in `date`) on every day the time fields match.
TEST(HostSchedulerTest, CronRunsAgreeWithTheNextRunTime)
{
    // Covers intervals above one, a start after now, two- and three-week cycles, single-day masks
    // and a future once.
    const TTaskTrigger cases[] = {
        {tkDaily, At(2026, 12, 1, 9, 30), 3, 0x7F},  {tkDaily, At(2027, 1, 10, 23, 59), 1, 0x7F},
        {tkDaily, At(2026, 11, 20, 0, 5), 7, 0x7F},  {tkWeekly, At(2026, 12, 1, 9, 30), 2, 0x50},
        {tkWeekly, At(2026, 12, 20, 6, 0), 3, 0x7F}, {tkWeekly, At(2026, 12, 1, 9, 30), 1, 0x01},
        {tkOnce, At(2027, 1, 5, 7, 0), 1, 0x7F},
    };
    // Seventy days covers several cycles of every interval used.
    const QDate last = kNow.date().addDays(70);
    for (const TTaskTrigger& t : cases) {
        const std::string what = t.Start.toString(Qt::ISODate).toStdString() + " every " + std::to_string(t.Interval) +
                                 " kind " + std::to_string(int(t.Kind));
        TTaskData task;
        task.Triggers = {t};
        QStringList expected;
        // Each call gets the previous run as its "now", which lists the successive runs up to the
        // last day.
        for (QDateTime next = TaskNextRunTime(task, kNow); next.isValid() && next.date() <= last;
             next = TaskNextRunTime(task, next))
            expected << QString::number(Epoch(next));
        EXPECT_FALSE(expected.isEmpty()) << what;

        QStringList lines;
        QString why;
        THostJob job = SampleJob();
        // With no working directory or stamp, the command begins with "{ exec env", which the cut
        // below looks for.
        job.WorkingDirectory.clear();
        job.StampFile.clear();
        ASSERT_TRUE(MakeCronLines(kId, kDescription, job, {t}, kNow, lines, why)) << what;
        ASSERT_EQ(lines.size(), 1) << what;
        // The first five space-separated fields are minute, hour, day of month, month and weekday;
        // the rest is rejoined as the command.
        const QStringList f = lines[0].split(u' ');
        // Handles only "*" and comma lists, the only forms these lines use.
        const auto fits = [](const QString& field, int value) {
            return field == u"*" || field.split(u',').contains(QString::number(value));
        };
        const std::optional<QString> command = CronCommandText(f.mid(5).join(u' '));
        ASSERT_TRUE(command) << what;
        const qsizetype cut = command->indexOf(QStringLiteral("{ exec env"));
        // When the command starts at the braces (cut 0), there is no guard and nothing to chop.
        const QString guard = command->left(cut).chopped(cut > 0 ? 4 : 0); // drop " && "
        QStringList candidates;
        for (QDate d = kNow.date(); d <= last; d = d.addDays(1)) {
            // Qt's Sunday is 7; "% 7" maps it to cron's 0.
            if (!fits(f[2], d.day()) || !fits(f[3], d.month()) || !fits(f[4], d.dayOfWeek() % 7))
                continue;
            const QDateTime at(d, QTime(f[1].toInt(), f[0].toInt()));
            // Only times after kNow count, since the expected list begins with the first run after
            // kNow. Each candidate is "epoch:year" for the two answers date must give.
            if (at > kNow)
                candidates << QString::number(Epoch(at)) + u':' + QString::number(d.year());
        }
        // The shell function date shadows the command and answers "+%s" with $T and "+%Y" with $Y.
        // The loop splits each pair at the colon and prints $T when the guard succeeds.
        const QString script =
            QStringLiteral("date() { case \"$1\" in +%s) echo \"$T\";; +%Y) echo \"$Y\";; esac; }\n"
                           "for P in %1; do T=${P%%:*}; Y=${P##*:}; if %2; then echo \"$T\"; fi; done\n")
                .arg(candidates.join(u' '), guard.isEmpty() ? QStringLiteral("true") : guard);
        // Equal lists mean cron's time fields plus the guard fire on exactly the days
        // TaskNextRunTime computes.
        EXPECT_EQ(RunShell(script).split(u'\n', Qt::SkipEmptyParts), expected) << what;
    }
}

// A value written into a crontab line reaches the program as it was, whatever it holds; a line
// break cannot be carried and is refused.
TEST(HostSchedulerTest, CronQuotingSurvivesCronAndTheShell)
{
    // Each quoted value goes through cron's percent handling first and then through the shell as a
    // printf argument.
    QStringList quoted;
    for (const QString& v : kNastyValues) {
        QString q;
        ASSERT_TRUE(CronQuote(v, q)) << v.toStdString();
        const std::optional<QString> seen = CronCommandText(q);
        ASSERT_TRUE(seen) << "a bare % in " << q.toStdString();
        quoted << *seen;
    }
    // printf repeats its format for each argument, printing one value per line. None of the values
    // holds a line break, so the split gives them back.
    const QString out = RunShell(QStringLiteral("printf '%s\\n' ") + quoted.join(u' '));
    EXPECT_EQ(out.split(u'\n', Qt::SkipEmptyParts), kNastyValues);

    // A line break or carriage return would end or corrupt the crontab line. Quoting fails, and
    // the whole line set is refused with a reason and nothing written.
    for (const char* bad : {"/line\nbreak", "/carriage\rreturn"}) {
        QString q;
        EXPECT_FALSE(CronQuote(QString::fromUtf8(bad), q)) << bad;
        QStringList lines;
        QString why;
        THostJob job = SampleJob();
        job.Environment = {QStringLiteral("WINEPREFIX=") + QString::fromUtf8(bad)};
        EXPECT_FALSE(MakeCronLines(kId, kDescription, job, {{tkDaily, kNow, 1, 0x7F}}, kNow, lines, why)) << bad;
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_FALSE(why.isEmpty());
    }
}

// Unit files take any value but NUL, escaped; the working folder, which the unit file takes
// unquoted, refuses what it could not carry.
TEST(HostSchedulerTest, UnitQuotingKeepsEveryValue)
{
    QStringList values = kNastyValues;
    // Cron refused these characters, but escaped unit text must carry them.
    values << QStringLiteral("/line\nbreak\r\x01");
    for (const QString& v : values) {
        THostJob job = SampleJob();
        job.Program = v;
        job.Arguments = {v, QStringLiteral("/autoscan")};
        job.Environment = {QStringLiteral("WINEPREFIX=") + v};
        std::vector<THostUnitPair> units;
        QString why;
        ASSERT_TRUE(MakeSystemdUnits(kId, kDescription + v, job, {{tkDaily, kNow, 1, 0x7F}}, kNow, units, why))
            << why.toStdString();
        const QString service = QString::fromUtf8(units[0].Service);
        // The full service text above has nine line breaks, so any value that added a line would
        // show here. That includes the description, which has v appended.
        EXPECT_EQ(service.count(u'\n'), 9) << "no value adds a line: " << v.toStdString();
        // The program and the first argument are both v, so the Exec escaping must bring back each
        // value whole.
        EXPECT_EQ(UnitWords(LineOf(units[0].Service, "ExecStart="), true), (QStringList{v, v, "/autoscan"}));
        EXPECT_EQ(UnitWords(LineOf(units[0].Service, "Environment="), false), QStringList{"WINEPREFIX=" + v});
        // Once every "%%" pair is removed, any "%" left would be one that systemd expands.
        EXPECT_FALSE(LineOf(units[0].Service, "Description=").replace(QStringLiteral("%%"), QString()).contains(u'%'))
            << "every % of the description is doubled";
    }
    QString q;
    // NUL is the one value that unit quoting cannot carry.
    EXPECT_FALSE(UnitQuote(QString(QChar(0)), true, q));
    // WorkingDirectory= is written unquoted, so quotes, backslashes, line breaks, a leading blank
    // and a relative path are refused.
    for (const char* dir : {"/it's", "/a\"b", "/back\\slash", "/line\nbreak", " /lead", "relative"}) {
        THostJob job = SampleJob();
        job.WorkingDirectory = QString::fromUtf8(dir);
        std::vector<THostUnitPair> units;
        QString why;
        EXPECT_FALSE(MakeSystemdUnits(kId, kDescription, job, {{tkDaily, kNow, 1, 0x7F}}, kNow, units, why)) << dir;
    }
    THostJob job = SampleJob();
    job.WorkingDirectory = QStringLiteral("/100% sure");
    std::vector<THostUnitPair> units;
    QString why;
    ASSERT_TRUE(MakeSystemdUnits(kId, kDescription, job, {{tkDaily, kNow, 1, 0x7F}}, kNow, units, why));
    // Even unquoted, a percent is doubled.
    EXPECT_EQ(LineOf(units[0].Service, "WorkingDirectory="), "/100%% sure");
    // The program must be an absolute path.
    job.Program = QStringLiteral("relative/program");
    EXPECT_FALSE(MakeSystemdUnits(kId, kDescription, job, {{tkDaily, kNow, 1, 0x7F}}, kNow, units, why));
}

TEST(HostSchedulerTest, OnlyOurCrontabLinesAreReplaced)
{
    // Only the third line is ours. The comment merely names the id, and the fourth line carries
    // another id.
    const QByteArray user = "MAILTO=me\n"
                            "# a note that names corvenna-0123456789abcdef: on purpose\n"
                            "0 1 * * * backup # corvenna-0123456789abcdef: old\n"
                            "5 5 * * * other # corvenna-fedcba9876543210: other machine\n"
                            "@reboot keep\n";
    // The new line takes the old one's place, and every other line stays in order.
    EXPECT_EQ(ReplaceCronLines(user, kId, {"1 2 * * * new # " + kId + ": x"}),
              "MAILTO=me\n"
              "# a note that names corvenna-0123456789abcdef: on purpose\n"
              "1 2 * * * new # corvenna-0123456789abcdef: x\n"
              "5 5 * * * other # corvenna-fedcba9876543210: other machine\n"
              "@reboot keep\n");
    // An empty list only deletes our lines.
    EXPECT_EQ(ReplaceCronLines(user, kId, {}), "MAILTO=me\n"
                                               "# a note that names corvenna-0123456789abcdef: on purpose\n"
                                               "5 5 * * * other # corvenna-fedcba9876543210: other machine\n"
                                               "@reboot keep\n");
    // A missing final newline is added before appending, so the two lines do not join.
    EXPECT_EQ(ReplaceCronLines("no newline at end", kId, {"L # " + kId + ": x"}),
              "no newline at end\nL # corvenna-0123456789abcdef: x\n");
    EXPECT_EQ(ReplaceCronLines("", kId, {}), "");
}

TEST(HostSchedulerTest, NoSchedulerIsInstalledUnlessTheProgramInstallsOne)
{
    // No scheduler exists by default; the scoped object installs one for its lifetime only.
    EXPECT_EQ(HostScheduler(), nullptr);
    {
        QTemporaryDir units;
        TScopedHostScheduler scoped(units.path());
        EXPECT_NE(HostScheduler(), nullptr);
    }
    EXPECT_EQ(HostScheduler(), nullptr);
    const THostSchedulerConfig mine = THostSchedulerConfig::ForThisUser();
    EXPECT_TRUE(mine.UnitFolder.endsWith("/systemd/user"));
}

TEST(HostSchedulerTest, SystemdTimersAreInstalledReplacedAndRemoved)
{
    QTemporaryDir units;
    TScopedHostScheduler scoped(units.path() + "/systemd/user");
    TFakeHostCommandRunner& fake = scoped.Fake();
    // The stale tagged cron line shows that a systemd install also clears a cron install.
    fake.HasCrontab = true;
    fake.Crontab = "0 1 * * * mine\n0 2 * * * stale # " + kId.toUtf8() + ": old\n";
    THostScheduler& host = scoped.Scheduler();
    const QString folder = units.path() + "/systemd/user/";
    QString why;
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(),
                             {{tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F}, {tkOnce, At(2026, 12, 24, 8, 0), 1, 0x7F}},
                             kNow, why))
        << why.toStdString();
    // entryList sorts by name, and "-" sorts before ".", so the "-2" files come first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{kId + "-2.service", kId + "-2.timer", kId + ".service", kId + ".timer"}));
    // show-environment is the probe that picks systemd. The reload follows the file writes, and
    // each timer is enabled and then restarted so new times take effect. The crontab calls remove
    // the stale line.
    EXPECT_EQ(fake.CommandLines(), (QStringList{
                                       "systemctl --user show-environment",
                                       "systemctl --user daemon-reload",
                                       "systemctl --user enable " + kId + ".timer",
                                       "systemctl --user restart " + kId + ".timer",
                                       "systemctl --user enable " + kId + "-2.timer",
                                       "systemctl --user restart " + kId + "-2.timer",
                                       "crontab -l",
                                       "crontab -l",
                                       "crontab -",
                                   }));
    // The user's own line is kept.
    EXPECT_EQ(fake.Crontab, "0 1 * * * mine\n") << "the cron line of an earlier install is gone";
    EXPECT_TRUE(host.IsInstalled(kId));

    // One trigger left: the second pair goes, its timer stopped first.
    fake.Commands.clear();
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, At(2026, 12, 1, 10, 0), 1, 0x7F}}, kNow, why));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{kId + ".service", kId + ".timer"}));
    // "--now" stops the dropped timer as well as disabling it.
    EXPECT_TRUE(fake.CommandLines().contains("systemctl --user disable --now " + kId + "-2.timer"));
    QFile timer(folder + kId + ".timer");
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly));
    EXPECT_EQ(LineOf(timer.readAll(), "OnCalendar="), "*-*-* 10:00:00");

    // A refused command is reported.
    fake.FailingArguments = {QStringLiteral("restart")};
    EXPECT_FALSE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, kNow, 1, 0x7F}}, kNow, why));
    EXPECT_TRUE(why.contains("restart")) << why.toStdString();
    fake.FailingArguments.clear();

    // Removing stops the timer, deletes the files and reloads.
    fake.Commands.clear();
    ASSERT_TRUE(host.Remove(kId, why)) << why.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // The timer is stopped before its files go, then systemd reloads.
    EXPECT_EQ(fake.CommandLines().mid(0, 3),
              (QStringList{"systemctl --user show-environment", "systemctl --user disable --now " + kId + ".timer",
                           "systemctl --user daemon-reload"}));
    EXPECT_FALSE(host.IsInstalled(kId));

    // No trigger that runs again: nothing is installed.
    fake.Commands.clear();
    // A once trigger in the past yields no pair, so nothing is written or enabled.
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(), {{tkOnce, At(2026, 1, 1, 0, 0), 1, 0x7F}}, kNow, why));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(fake.CommandLines().join(u'\n').contains("enable"));
}

TEST(HostSchedulerTest, CrontabIsUsedWithoutSystemdAndKeepsTheUsersLines)
{
    QTemporaryDir units;
    TScopedHostScheduler scoped(units.path());
    TFakeHostCommandRunner& fake = scoped.Fake();
    // With systemd not answering, Install falls back to crontab.
    fake.SystemdAnswers = false;
    THostScheduler& host = scoped.Scheduler();
    QString why;

    // A user without a crontab gets one with our line only, the session's display passed on.
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, At(2026, 12, 1, 9, 30), 1, 0x7F}}, kNow, why))
        << why.toStdString();
    EXPECT_TRUE(fake.Crontab.startsWith("30 9 * * * cd '/opt/cvn' && { touch "));
    // The session's DISPLAY comes first in the env list, before the job's own variables.
    EXPECT_TRUE(fake.Crontab.contains("exec env 'DISPLAY=:0' 'WINEPREFIX=/home/u/.wine' '/opt/cvn/corvenna'"));
    // One line ending in a newline, so a count of one.
    EXPECT_EQ(fake.Crontab.count('\n'), 1);
    EXPECT_TRUE(QDir(units.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(host.IsInstalled(kId));

    // Installing again replaces the line in place; the user's lines stay.
    fake.Crontab = "MAILTO=me\n" + fake.Crontab + "@reboot keep\n";
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, At(2026, 12, 1, 6, 15), 1, 0x7F}}, kNow, why));
    // The trailing newline leaves an empty last element, so there are four items for three lines.
    const QList<QByteArray> rows = fake.Crontab.split('\n');
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "MAILTO=me");
    EXPECT_TRUE(rows[1].startsWith("15 6 * * * "));
    EXPECT_EQ(rows[2], "@reboot keep");

    // A crontab that cannot be read is never overwritten.
    fake.CrontabReadExit = 2;
    fake.Commands.clear();
    EXPECT_FALSE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, kNow, 1, 0x7F}}, kNow, why));
    EXPECT_FALSE(fake.CommandLines().contains("crontab -"));
    EXPECT_FALSE(host.Remove(kId, why));
    fake.CrontabReadExit = 0;

    ASSERT_TRUE(host.Remove(kId, why));
    EXPECT_EQ(fake.Crontab, "MAILTO=me\n@reboot keep\n");

    // Neither scheduler: installing fails with the reason, removing has nothing to do.
    fake.CrontabInstalled = false;
    // Install reports a reason that names crontab. Remove succeeds because there is nothing to
    // remove.
    EXPECT_FALSE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, kNow, 1, 0x7F}}, kNow, why));
    EXPECT_TRUE(why.contains("crontab")) << why.toStdString();
    EXPECT_TRUE(host.Remove(kId, why));
}

TEST(HostSchedulerTest, LastRunComesFromTheTimerOrTheStampFile)
{
    QTemporaryDir units;
    TScopedHostScheduler scoped(units.path());
    TFakeHostCommandRunner& fake = scoped.Fake();
    THostScheduler& host = scoped.Scheduler();
    const QString stamp = units.path() + "/task.lastrun";
    // With no timer and no stamp, the result is invalid and no command is run.
    EXPECT_FALSE(host.LastRun(kId, stamp).isValid());
    EXPECT_TRUE(fake.Commands.empty()) << "no timer, no question";

    QFile f(stamp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QDateTime stamped = At(2026, 12, 10, 9, 30);
    // setFileTime needs an open file, so the empty stamp is reopened before its time is set.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(stamped, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(host.LastRun(kId, stamp), stamped);

    QString why;
    ASSERT_TRUE(host.Install(kId, kDescription, SampleJob(), {{tkDaily, kNow, 1, 0x7F}}, kNow, why));
    struct TCase
    {
        QByteArray shown;
        QDateTime expected;
    };
    // An empty value or "n/a" falls back to the stamp. A trigger later than the stamp wins, one
    // earlier loses to it, and the "@seconds" form is read as epoch seconds.
    const TCase cases[] = {
        {"", stamped},
        {"n/a", stamped},
        {"Sun 2026-12-13 09:30:00 UTC", At(2026, 12, 13, 9, 30)},
        {"Tue 2026-12-01 09:30:00 UTC", stamped},
        {"@" + QByteArray::number(Epoch(At(2026, 12, 12, 8, 0))), At(2026, 12, 12, 8, 0)},
    };
    for (const TCase& c : cases) {
        fake.LastTrigger = c.shown;
        EXPECT_EQ(host.LastRun(kId, stamp), c.expected) << c.shown.toStdString();
    }
    // The last trigger is read as a single property value of the task's timer.
    EXPECT_EQ(fake.CommandLines().back(), "systemctl --user show " + kId + ".timer --property=LastTriggerUSec --value");
}
