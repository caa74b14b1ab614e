// cvn-dev task ...: the machine's scheduled tasks as the host's scheduler would get them.
//
//   task show --machine DIR [--systemd | --cron] NAME
//       prints the systemd units ("==> <unit>" before each file) or the crontab lines the task
//       would be installed as now; nothing for a disabled task or one without a trigger that runs
//       again. Without --systemd or --cron, systemd when `systemctl --user` answers, else cron.
//       Nothing is installed.
//
// Exit 0 on success, 2 on bad input, 1 when the task cannot be read or has no job on this host
// (the reason on standard error).

#include "driver/uDevCommand.h"

#include "platform/uHostScheduler.h"
#include "platform/uTaskStore.h"

#include <cstdio>
#include <memory>

namespace cvn::dev {

namespace {

int Show(const QStringList& argv)
{
    const TDevArgs args =
        ParseDevArgs(argv, {QStringLiteral("--machine")}, {QStringLiteral("--systemd"), QStringLiteral("--cron")});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("task show takes one NAME"));
    if (args.Has(QStringLiteral("--systemd")) && args.Has(QStringLiteral("--cron")))
        throw EDevUsage(QStringLiteral("task show takes --systemd or --cron, not both"));
    OpenDevMachine(args);
    const QString name = args.positional[0];
    TTaskData data;
    if (LoadTask(name, data) != TTaskStoreResult::tsOk) {
        std::fprintf(stderr, "cvn-dev: cannot read the task %s\n", name.toUtf8().constData());
        return 1;
    }
    bool systemd = args.Has(QStringLiteral("--systemd"));
    if (!systemd && !args.Has(QStringLiteral("--cron"))) {
        THostScheduler probe(THostSchedulerConfig::ForThisUser(), std::make_unique<THostProcessRunner>());
        systemd = probe.SystemdAnswers();
    }
    QString text;
    QString why;
    if (!HostTaskTexts(name, data, systemd, text, why)) {
        std::fprintf(stderr, "cvn-dev: %s\n", why.toUtf8().constData());
        return 1;
    }
    Out(text);
    return 0;
}

const TDevRegistrar kShow(QStringLiteral("task show"),
                          QStringLiteral("task show --machine DIR [--systemd | --cron] NAME"), Show);

} // namespace

} // namespace cvn::dev
