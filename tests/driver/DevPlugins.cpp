// cvn-dev plugins: what the plug-in management page would show for the program folder
// (CVN_PROGRAM_DIR when set), without a window.
//
//   plugins --machine DIR [--backup FOLDER] [--brief]
//
// One line per fact, fields separated by tabs, nesting shown by two spaces per level:
//   file<TAB>NAME<TAB>loaded | refused | not loadable | skipped[<TAB>REASON]
//   language<TAB>PATH                      the plug-ins' language file
//   backup<TAB>FOLDER<TAB>ok | REASON      the plug-ins' backup folder ("BackupPath" of "RegMan",
//                                          else CVN_Backups in the common application data)
//   category<TAB>ID<TAB>TITLE<TAB>HANDLERS
//     command<TAB>ID<TAB>CAPTION<TAB>enabled | disabled      the category's commands
//     group<TAB>TITLE<TAB>STATE
//       command ...                                          the group's commands
//       entry<TAB>STATE<TAB>FLAGS<TAB>LINE 0 | LINE 1 | ...   FLAGS: switchable, read-only,
//         command ...                                        invalid, or "-"
//     cut                                  the plug-ins offered more than the page reads
//   count<TAB>N                            the home page's count after this load
// STATE is the check state's number (0 off, 1 on, 2 mixed, 5 off and 6 on disabled, 7 mixed
// disabled). --brief leaves out the commands of groups and entries.

#include "driver/uDevCommand.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uFolders.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPlugHandler_Model.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"

namespace cvn::dev {

namespace {

/// A plug-in's text on one line of its own: tabs and line breaks become blanks.
QString Clean(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

QString VerdictText(TPlugFileVerdict verdict)
{
    switch (verdict) {
    case TPlugFileVerdict::pfLoaded:
        return QStringLiteral("loaded");
    case TPlugFileVerdict::pfRefused:
        return QStringLiteral("refused");
    case TPlugFileVerdict::pfNotLoadable:
        return QStringLiteral("not loadable");
    case TPlugFileVerdict::pfNoHandlers:
        return QStringLiteral("skipped");
    }
    return QStringLiteral("?");
}

void Commands(const std::vector<TPlugCommand>& commands, const QString& indent)
{
    for (const TPlugCommand& c : commands)
        OutLine(QStringLiteral("%1command\t%2\t%3\t%4")
                    .arg(indent)
                    .arg(c.Id)
                    .arg(Clean(c.Caption), c.Enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

QString Flags(const TPlugEntryNode& e)
{
    QStringList flags;
    if (e.Switchable)
        flags << QStringLiteral("switchable");
    if (e.ReadOnly)
        flags << QStringLiteral("read-only");
    if (!e.Valid)
        flags << QStringLiteral("invalid");
    return flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(','));
}

QString BackupFolder(const TDevArgs& args)
{
    QString folder = args.Option(QStringLiteral("--backup"));
    if (!folder.isEmpty())
        return folder;
    const QString settings = GetMainSettingsFileW();
    if (!settings.isEmpty() && FileExistsW(settings))
        folder =
            OpenSettingsFileW(settings)->ReadString(QStringLiteral("RegMan"), QStringLiteral("BackupPath"), QString());
    if (folder.isEmpty()) {
        const QString common = GetSpecialFolderW(35);
        if (!common.isEmpty())
            folder = PathJoinW(common, QStringLiteral("CVN_Backups\\"));
    }
    return folder;
}

int Plugins(const QStringList& argv)
{
    const TDevArgs args =
        ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--backup")}, {QStringLiteral("--brief")});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("plugins takes no arguments besides its options"));
    OpenDevMachine(args);
    const bool brief = args.Has(QStringLiteral("--brief"));
    const QString program = HostPathToWinPath(TMachine::ProgramDataFolder());

    TPlugManager manager;
    manager.RM_CreateHandlers(program);
    for (const TPlugFileReport& r : manager.FileReports()) {
        QString line = QStringLiteral("file\t%1\t%2").arg(r.FileName, VerdictText(r.Verdict));
        if (!r.Reason.isEmpty())
            line += QLatin1Char('\t') + r.Reason;
        OutLine(line);
    }

    TLang lang(QStringLiteral("Corvenna"));
    lang.SetPathToLangFiles(IncludeTrailingBackslashW(program));
    lang.LangFile = QStringLiteral("english.lan");
    OutLine(QStringLiteral("language\t%1").arg(TPlugManager::PlugLangFile(lang.wsPathToLangFiles(), lang.LangFile)));
    manager.RM_SetLangSettings(lang);
    const QString backup = BackupFolder(args);
    QString why;
    const bool backupOk = manager.RM_SetPluginsBackupDir(backup, &why);
    OutLine(
        QStringLiteral("backup\t%1\t%2").arg(ExcludeTrailingBackslashW(backup), backupOk ? QStringLiteral("ok") : why));

    manager.RM_ShowPluginList();
    for (std::size_t item = 0; item < manager.Categories().size(); ++item) {
        manager.RM_ShowPluginItems(std::int32_t(item));
        const TPlugCategoryData& category = manager.Categories()[item];
        OutLine(QStringLiteral("category\t%1\t%2\t%3")
                    .arg(category.CategoryID)
                    .arg(Clean(category.Title))
                    .arg(category.Handlers.size()));
        Commands(manager.RM_CreateCommandList(-1, -1), QStringLiteral("  "));
        const auto& groups = manager.Groups();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            OutLine(QStringLiteral("  group\t%1\t%2").arg(Clean(groups[g].Title)).arg(int(GroupCheckState(groups[g]))));
            if (!brief)
                Commands(manager.RM_CreateCommandList(std::int32_t(g), -1), QStringLiteral("    "));
            for (std::size_t e = 0; e < groups[g].Entries.size(); ++e) {
                const TPlugEntryNode& entry = groups[g].Entries[e];
                OutLine(QStringLiteral("    entry\t%1\t%2\t%3")
                            .arg(int(entry.State))
                            .arg(Flags(entry), Clean(entry.Lines.join(QStringLiteral(" | ")))));
                if (!brief)
                    Commands(manager.RM_CreateCommandList(std::int32_t(g), std::int32_t(e)), QStringLiteral("      "));
            }
        }
        if (manager.TreeCut())
            OutLine(QStringLiteral("  cut"));
    }
    OutLine(QStringLiteral("count\t%1").arg(RM_GetNumberOfPlugins(program)));
    return 0;
}

const TDevRegistrar kPlugins(QStringLiteral("plugins"),
                             QStringLiteral("plugins --machine DIR [--backup FOLDER] [--brief]"), Plugins);

} // namespace

} // namespace cvn::dev
