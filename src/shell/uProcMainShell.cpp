/*
 * Decides at start whether tracing switches on. A "/debug" switch, a crash log left by an earlier
 * run, or a leftover dump each does so. The crash log is moved to the dump's name after any
 * existing dump is kept under a numbered name. procmain_CloseCheckCrash deletes the crash log at a
 * clean exit, so a log found at the next start is one that no clean exit removed.
 */
#include "shell/uProcMainShell.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uCmdSwitches.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "shell/uProcAgent.h"

namespace cvn {

void procmain_CheckCrash(TCvnServices& services, const QString& message)
{
    TTraceScope trace("procmain_CheckCrash");
    QString line;
    // With "/debug" the dump and log files are left untouched.
    if (ReadCmdSwitches().bDebug) {
        line = QStringLiteral("Trace=ON: running with parameter: /debug");
    } else {
        const QString dump = procmain_DumpFile();
        const QString log = procmain_CrashLogFile();
        if (!log.isEmpty() && FileExistsW(log)) {
            line = QStringLiteral("Trace=ON: debug log file is found, renaming to ") + dump;
            if (FileExistsW(dump)) {
                // The earlier dump may be the one the user still means to send: keep it under a
                // free name instead of deleting it.
                const qsizetype dot = dump.lastIndexOf(QLatin1Char('.'));
                // A dot counts as an extension only after the last backslash: "dump.log" is kept
                // as "dump_1.log", and "C:\a.b\dump" as "C:\a.b\dump_1".
                const bool hasExt = dot > dump.lastIndexOf(QLatin1Char('\\'));
                const QString base = hasExt ? dump.left(dot) : dump;
                const QString ext = hasExt ? dump.mid(dot) : QString();
                for (int n = 1; n < 1000; ++n) {
                    const QString kept = base + QStringLiteral("_%1").arg(n) + ext;
                    if (!FileExistsW(kept)) {
                        FileMoveW(dump, kept);
                        break;
                    }
                }
            }
            // If all 999 numbered names are taken, the dump stays and the crash log is not moved
            // onto it.
            if (!FileExistsW(dump))
                FileMoveW(log, dump);
        } else if (!dump.isEmpty() && FileExistsW(dump)) {
            line = QStringLiteral("Trace=ON: an old debug log file is found");
        }
    }
    // With no reason to trace, nothing is switched on and no message appears.
    if (line.isEmpty())
        return;
    services.Shell().bDebugLog = true;
    procagent_SetDebugLog(true);
    TraceMsgW(line);
    if (!message.isEmpty())
        procagent_MsgDlg(services, message, MB_ICONINFORMATION | MB_HELP, 260);
}

void procmain_CloseCheckCrash()
{
    TTraceScope trace("procmain_CloseCheckCrash");
    const QString log = procmain_CrashLogFile();
    if (!log.isEmpty() && FileExistsW(log))
        FileDeleteW(log);
}

} // namespace cvn
