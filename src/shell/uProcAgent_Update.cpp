// The update check of the shell: when it is due, the request, the dialogs and the installation of
// new exclusion definitions. Everything here runs in the main thread; the reads run in the
// checker's threads (chkupd).

#include "shell/uProcAgent.h"

#include "shell/uShellState.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"
#include "shell/chkupd.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <QUrl>
#include <cctype>
#include <cmath>

#include <cstdio>
#include <unistd.h>

namespace cvn {

namespace {

const QString kSectionMain = QStringLiteral("Main");
// Marks a reply whose only news is newer exclusion definitions; ChckUpdProcessReceivedStr sets it
// and procagent_ShowConnectionDialogs tests it.
const QByteArray kTagNewExclDef = QByteArrayLiteral("new_exc_def_ver");
constexpr std::int32_t kTaskDialogIcon = 99;

TDateTime Now(TCvnServices& services)
{
    const auto& now = ProcAgentContext(services).Now;
    // A clock injected through the context replaces the system date, so the date rules below can
    // be driven from outside.
    return now ? now() : ToDayNumber(QDateTime::currentDateTime());
}

bool IsBackgroundAutoCheck(TCvnServices& services)
{
    // Background mode needs both the automatic check flag and the background setting; only then
    // are the "nothing found" and connection messages suppressed.
    return UpdateFlow(services).bAutoCheckUpdate && CheckVerSettings(services).CheckVersionBackground;
}

int Box(TCvnServices& services, const QString& text, std::uint32_t flags)
{
    return MsgBoxW(ProcAgentOwner(services), text, QString::fromUtf16(kProgTitleFixed), flags);
}

void ShowConnectionWarning(TCvnServices& services)
{
    // The first sentence ends before the line break: where the break is shown as a blank (the
    // line printed without a window) the two sentences would run together.
    QString first = ProcAgentTextM(services, 62) + QStringLiteral(": ") + ProcAgentTextM(services, 38);
    // E.g. a first sentence ending in "failed" becomes "failed." before the line break is added.
    if (!first.endsWith(u'.') && !first.endsWith(u'!') && !first.endsWith(u'?'))
        first += u'.';
    Box(services, first + QStringLiteral("\r\n") + ProcAgentTextM(services, 14), MB_ICONWARNING);
}

int AskYesNo(TCvnServices& services, const QString& instruction, const QString& content)
{
    return TaskDialogUsrW(ProcAgentOwner(services), QString::fromUtf16(kProgTitleFixed), instruction, content,
                          TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, kTaskDialogIcon);
}

void ShowFormCancel(TCvnServices& services)
{
    TUpdateFlowState& f = UpdateFlow(services);
    TraceMsg("before FormCancel create");
    // The cancel form is kept in the shared flow state; procagent_EndCheckUpdate reads its
    // visibility to learn whether the user cancelled.
    f.FormCancel = CreateMessageDialogUsrW(ProcAgentTextM(services, 62), 2, TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuCancel});
    f.FormCancel->SetudFormStyle(TUsrDlgFormStyle(3));
    TraceMsg("before FormCancel show");
    f.FormCancel->show();
    TraceMsg("FormCancel shown");
}

QString ProgramFolder(TCvnServices& services)
{
    const QString dir = ProcAgentContext(services).ProgramDir;
    return dir.isEmpty() ? GetExeDirW() : dir;
}

QString TempFolder(TCvnServices& services)
{
    const QString dir = ProcAgentContext(services).TempDir;
    return dir.isEmpty() ? GetTempFolderW() : dir;
}

bool OpenWebAddress(TCvnServices& services, const QString& url)
{
    const TProcAgentContext& c = ProcAgentContext(services);
    if (c.OpenURL)
        return c.OpenURL(url);
    // Without an injected opener an empty address is refused before the desktop is asked to open
    // it.
    return !url.isEmpty() && procagent_OpenWebAddressOnDesktop(url);
}

std::int32_t DecimalOrZero(const QByteArray& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Surrounding spaces are ignored; text that is not a decimal integer, e.g. "abc", yields 0.
    return ok ? value : 0;
}

/// The scheme, host and port of the configured update server; false when it names no host.
bool UpdateServerUrl(TCvnServices& services, QUrl& url)
{
    QString server = CheckVerSettings(services).UpdateServer.trimmed();
    if (server.isEmpty())
        server = QString::fromLatin1(kDefaultUpdateServer);
    if (!server.contains(QStringLiteral("://")))
        server = QStringLiteral("http://") + server;
    url = QUrl(server, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Anything but http or https, or a URL without a host, is rejected; callers then build no
    // request.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

int EffectivePort(const QUrl& url)
{
    // Without an explicit port the scheme decides: 443 for https, 80 otherwise; an explicit
    // ":8080" stays 8080.
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

/// The MD5 digest of a host file, read whole; false when it cannot be read or is too large.
bool FileDigest(const QString& path, std::int64_t maxBytes, QByteArray& digest)
{
    QFile file(path);
    // The size is checked before any bytes are hashed, so an oversized file is refused without
    // being read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return false;
    digest = hash.result();
    return true;
}

bool SameDigest(const QByteArray& digest, const std::array<std::uint8_t, 16>& expected)
{
    // A digest of any length other than 16 bytes never matches.
    return digest.size() == 16 &&
           std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(digest.constData()));
}

/// Puts the verified download in place of "excluded.def": written whole beside the target as the
/// layer writes its own files (flushed, checked once more as it lies on the disk), then renamed over
/// it in one step. On any failure nothing new is left and the old file stays as it was.
bool InstallExclDef(TCvnServices& services, const QString& downloaded, const std::array<std::uint8_t, 16>& expected,
                    std::int64_t maxBytes)
{
    // The trailing backslash is dropped before the Windows path is turned into a host path for the
    // folder.
    const QString folderPath = WinPathToHostPath(ExcludeTrailingBackslashW(ProgramFolder(services)));
    QString why;
    const TSafeFolder folder = folderPath.isEmpty() ? TSafeFolder() : TSafeFolder::Open(folderPath, &why);
    if (!folder.IsOpen()) {
        TraceMsg("Mutual Copy failed");
        return false;
    }
    QByteArray bytes;
    // The download is read whole into memory, bounded by maxBytes, so the later writes work from
    // these bytes and not from the file.
    if (!TSafeFolder::ReadPath(downloaded, maxBytes, &bytes, &why))
        return false;
    const QString name = QString::fromUtf16(kExclDefFile);
    // What an installer stopped half-way left beside the file goes first.
    (void)folder.RemoveTemporaries({name}, {}, kDeadTemporarySeconds);
    TraceMsg("Before copy");
    TSafeWriteOptions options;
    // Applies to the newly written file; Place is then asked to replace the existing one.
    options.newMode = 0644; // readable as the old file was (a replaced file keeps its own permissions)
    QString temp;
    if (!folder.WriteTemporary(name, bytes, &temp, &why, options)) {
        TraceMsg("Mutual Copy failed");
        return false;
    }
    QByteArray written;
    // The temporary is read back and hashed again, so a write that went wrong on disk is caught
    // before it replaces the old definitions.
    if (!folder.Read(temp, maxBytes, &written, &why) ||
        !SameDigest(QCryptographicHash::hash(written, QCryptographicHash::Md5), expected)) {
        // The bad temporary is removed so nothing new is left behind.
        folder.Remove(temp);
        TraceMsg("Checksum incorrect");
        return false;
    }
    if (!folder.Place(temp, name, true, &why)) {
        TraceMsg("Mutual Copy failed");
        return false;
    }
    return true;
}

} // namespace

TCheckVerSettings& CheckVerSettings(TCvnServices& services)
{
    return ShellState(services).CheckVer;
}

TUpdateFlowState& UpdateFlow(TCvnServices& services)
{
    return ShellState(services).UpdateFlow;
}

std::int32_t procagent_PeriodToDays(std::int32_t period)
{
    // Periods are already counted in days; the value passes through unchanged.
    return period;
}

// ---------------------------------------------------------------------------------------------
// Settings.

void procagent_LoadCheckVerSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_LoadCheckVerSettings");
    TCheckVerSettings& s = CheckVerSettings(services);
    s.PeriodCheckVersion = storage.ReadInteger(kSectionMain, QStringLiteral("PeriodCheckVersion"), 7);
    // Accepted range is 0 to 30; anything else is reset to 7, and 0 turns the scheduled check off
    // (see IsDateOfVersionCheck).
    if (s.PeriodCheckVersion < 0 || s.PeriodCheckVersion > 30)
        s.PeriodCheckVersion = 7;
    s.CheckVersionBackground =
        storage.ReadBool(kSectionMain, QStringLiteral("CheckVersionBackground"), s.CheckVersionBackground);
    s.CheckForUpdates = storage.ReadBool(kSectionMain, QStringLiteral("CheckForUpdates"), s.CheckForUpdates);
    s.UpdateServer = storage.ReadString(kSectionMain, QStringLiteral("UpdateServer"), QString()).trimmed();
    // A blank stored server falls back to the built-in one, so UpdateServer is never left empty
    // after loading.
    if (s.UpdateServer.isEmpty())
        s.UpdateServer = QString::fromLatin1(kDefaultUpdateServer);
}

void procagent_SaveCheckVerSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_SaveCheckVerSettings");
    const TCheckVerSettings& s = CheckVerSettings(services);
    storage.WriteInteger(kSectionMain, QStringLiteral("PeriodCheckVersion"), s.PeriodCheckVersion);
    storage.WriteBool(kSectionMain, QStringLiteral("CheckVersionBackground"), s.CheckVersionBackground);
}

void procagent_LoadIniVersionCheckDate(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_LoadIniVersionCheckDate");
    TCheckVerSettings& s = CheckVerSettings(services);
    const auto date = [&storage](const char* key, TDateTime& value) {
        const TDateTime read = storage.ReadFloat(kSectionMain, QString::fromLatin1(key), value);
        // Only a positive stored date replaces the value in memory; zero or a negative number
        // keeps what is already there.
        if (read > 0)
            value = read;
    };
    date("DateLastCheckVersion", s.DateLastCheckVersion);
    date("DateLastConnectionFailed", s.DateLastConnectionFailed);
    date("DateAskCheckUpdateAgent", s.DateAskCheckUpdateAgent);
    s.AgentMaxDaysAskCheckUpdate =
        storage.ReadInteger(kSectionMain, QStringLiteral("AgentMaxDaysAskCheckUpdate"), s.AgentMaxDaysAskCheckUpdate);
    s.AgentMaxDaysConnectionFailed = storage.ReadInteger(kSectionMain, QStringLiteral("AgentMaxDaysConnectionFailed"),
                                                         s.AgentMaxDaysConnectionFailed);
    s.DateInstall = storage.ReadInteger(kSectionMain, QStringLiteral("DateInstall"), s.DateInstall);
}

void procSaveIniVersionCheckDate(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procSaveIniVersionCheckDate");
    const TCheckVerSettings& s = CheckVerSettings(services);
    // Dates that were never set are not written, so an unset date does not overwrite a stored one.
    if (s.DateLastCheckVersion > 0)
        storage.WriteFloat(kSectionMain, QStringLiteral("DateLastCheckVersion"), s.DateLastCheckVersion);
    if (s.DateLastConnectionFailed > 0)
        storage.WriteFloat(kSectionMain, QStringLiteral("DateLastConnectionFailed"), s.DateLastConnectionFailed);
    // Tested for nonzero rather than positive because a ticked "don't ask" can move this date
    // forward (see procagent_StartCheckUpdatesMessage).
    if (s.DateAskCheckUpdateAgent != 0)
        storage.WriteFloat(kSectionMain, QStringLiteral("DateAskCheckUpdateAgent"), s.DateAskCheckUpdateAgent);
    storage.WriteInteger(kSectionMain, QStringLiteral("AgentMaxDaysAskCheckUpdate"), s.AgentMaxDaysAskCheckUpdate);
    storage.WriteInteger(kSectionMain, QStringLiteral("AgentMaxDaysConnectionFailed"), s.AgentMaxDaysConnectionFailed);
}

void procLoadIniDefFileVer(TCvnServices& services)
{
    // Without a settings object the version in memory is left as it was.
    if (TNTSettingsStorageW* s = ProcAgentSettings(services))
        UpdateFlow(services).sDefFileVer =
            s->ReadString(kSectionMain, QStringLiteral("DefFileVer"), QString()).toUtf8();
}

void procSaveIniDefFileVer(TCvnServices& services, const QByteArray& version)
{
    TTraceScope trace("procSaveIniDefFileVer");
    if (TNTSettingsStorageW* s = ProcAgentSettings(services)) {
        UpdateFlow(services).sDefFileVer = version;
        s->WriteString(kSectionMain, QStringLiteral("DefFileVer"), QString::fromUtf8(version));
    }
}

// ---------------------------------------------------------------------------------------------
// When and what to ask.

bool IsDateOfVersionCheck(TCvnServices& services)
{
    const TCheckVerSettings& s = CheckVerSettings(services);
    const TDateTime now = Now(services);
    // A clock earlier than the install date never triggers a check.
    if (now - s.DateInstall < 0)
        return false;
    const std::int32_t period = procagent_PeriodToDays(s.PeriodCheckVersion);
    // A period of 0 disables the scheduled check.
    if (period <= 0)
        return false;
    // All three waits must be over. E.g. now 100, last check 92, period 7, last ask 97 with a
    // 2-day wait, last failure 90 with a 3-day wait: 8 ≥ 7, 3 ≥ 2 and 10 ≥ 3, so a check is due.
    return now - s.DateLastCheckVersion >= period && now - s.DateAskCheckUpdateAgent >= s.AgentMaxDaysAskCheckUpdate &&
           now - s.DateLastConnectionFailed >= s.AgentMaxDaysConnectionFailed;
}

bool procagent_IsInternetConnectionActive(TCvnServices& services)
{
    TTraceScope trace("procagent_IsInternetConnectionActive");
    const auto& query = ProcAgentContext(services).ConnectedState;
    const std::uint8_t state = query ? query() : GetInternetConnectedState();
    QByteArray text("Internet state:");
    InternetConnectedStateText(state, text);
    TraceMsg(text.toStdString());
    // Only the "no connection" bit decides; any other state bits count as connected.
    return (state & INET_STATE_NO_CONNECTION) == 0;
}

QByteArray BuildCheckUrl(TCvnServices& services)
{
    TUpdateFlowState& f = UpdateFlow(services);
    QUrl server;
    if (!UpdateServerUrl(services, server))
        return {};
    QString mid = f.MachineId;
    // The cached id is used when present; otherwise GetMachineID fills mid, using the settings
    // store when one exists.
    if (mid.isEmpty()) {
        if (TNTSettingsStorageW* s = ProcAgentSettings(services))
            GetMachineID(mid, QString::fromUtf16(kMachineIdText), MachineIdStore(*s));
        else
            GetMachineID(mid, QString::fromUtf16(kMachineIdText));
    }
    const QByteArray ver = QByteArray::number(f.iVerMajor) + '.' + QByteArray::number(f.iVerMinor) + '.' +
                           QByteArray::number(f.iVerRelease) + '.' + QByteArray::number(f.iVerBuild);
    QUrl base = server;
    base.setPath(QString::fromLatin1(kUpdateCheckPath));
    base.setQuery(QString());
    base.setFragment(QString());
    // Only scheme, host, port and the fixed path come from QUrl; the query is added by hand with
    // each value percent-encoded.
    return base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment) +
           "?prog=" + QUrl::toPercentEncoding(QString::fromLatin1(kUpdateProductCode)) +
           "&ver=" + QUrl::toPercentEncoding(ver) + "&mid=" + QUrl::toPercentEncoding(mid);
}

bool IsUpdateHostUrl(TCvnServices& services, const QByteArray& url)
{
    QUrl server;
    if (!UpdateServerUrl(services, server))
        return false;
    // Reply URLs are parsed strictly; any user info in them is refused outright.
    const QUrl u(QString::fromUtf8(url.trimmed()), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != u"http" && scheme != u"https") || !u.userInfo().isEmpty())
        return false;
    return u.host().compare(server.host(), Qt::CaseInsensitive) == 0 && EffectivePort(u) == EffectivePort(server);
}

std::array<std::uint8_t, 16> DigestFromHex(const QByteArray& hex)
{
    std::array<std::uint8_t, 16> digest{};
    // Any length other than 32 hex characters yields a zero-filled array.
    if (hex.size() != 32)
        return digest;
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        const int byte = hex.mid(2 * i, 2).toInt(&ok, 16);
        // toInt may tolerate forms such as a leading sign, so both characters are checked as hex
        // digits too; e.g. "ff" gives 255, and any bad pair zero-fills the whole result.
        if (!ok || !std::isxdigit(static_cast<unsigned char>(hex[2 * i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[2 * i + 1])))
            return std::array<std::uint8_t, 16>{};
        digest[size_t(i)] = std::uint8_t(byte);
    }
    return digest;
}

// ---------------------------------------------------------------------------------------------
// Starting and ending a check.

void StartConnectionVerCheck(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd)
{
    TUpdateFlowState& f = UpdateFlow(services);
    TraceMsgBool("ChckVerStarted=", f.ChckVerStarted);
    // A check already in progress is left alone; ChckVerStarted is cleared only in
    // procagent_EndCheckUpdate.
    if (f.ChckVerStarted)
        return;
    f.ChckVerStarted = true;
    f.bAskingConnection = false;
    f.bCheckCancelled = false;
    checker.OnEndCheck = onEnd;
    // The reply carries the version between these markers, and the checker is given the running
    // version to compare against.
    checker.sVersionPrefix = QByteArrayLiteral("<!--CVN_version");
    checker.sVersionSuffix = QByteArrayLiteral("-->");
    checker.iVerMajor = f.iVerMajor;
    checker.iVerMinor = f.iVerMinor;
    checker.iVerRelease = f.iVerRelease;
    checker.iVerBuild = f.iVerBuild;
    checker.sChkURL = BuildCheckUrl(services);
    // A request that cannot even start is reported at once, except in background mode.
    if (!checker.StartCheck() && !IsBackgroundAutoCheck(services))
        ShowConnectionWarning(services);
}

void procagent_StartCheckUpdatesMessage(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd)
{
    TTraceScope trace("procagent_StartCheckUpdatesMessage");
    TUpdateFlowState& f = UpdateFlow(services);
    TraceMsgBool("ChckVerStarted=", f.ChckVerStarted);
    if (f.ChckVerStarted)
        return;
    StartConnectionVerCheck(services, checker, onEnd);
    TCheckVerSettings& s = CheckVerSettings(services);
    // The time of asking is recorded even before the user answers, feeding the ask interval in
    // IsDateOfVersionCheck.
    s.DateAskCheckUpdateAgent = Now(services);
    f.FormCancel.reset();
    // While this flag is set procagent_EndCheckUpdate saves dates but shows no dialogs, because
    // the check above already runs while the question is open.
    f.bAskingConnection = true;
    const int answer = Box(services, ProcAgentTextM(services, 67), MB_OKCANCEL | MB_ICONINFORMATION);
    f.bAskingConnection = false;
    if (answer == IDOK) {
        TraceMsg("user allowed the connection");
        ShowFormCancel(services);
        // The reply may have come while the question was open; its end showed nothing then.
        if (checker.bConnectionFinished && !checker.bThreadRunningCheckVer)
            procagent_EndCheckUpdate(services, checker);
        return;
    }
    TraceMsg("user *did not* allow the connection");
    bool ticked = false;
    const int confirm = MessageDlgUsrCheckBoxW(
        ProcAgentTextM(services, 70) + QStringLiteral("\r\n\r\n") + ProcAgentTextM(services, 69),
        ProcAgentTextM(services, 72), 0, TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuYes, TUsrMsgDlgBtn::mbuNo}, 0, ticked);
    if (confirm == int(TUsrMsgDlgBtn::mbuYes)) {
        // Ticking the box delays the next question by one full period: asked at 100 with period 7
        // and a 2-day wait, the date becomes 105 and 105 + 2 reaches 107.
        if (ticked)
            s.DateAskCheckUpdateAgent =
                Now(services) + procagent_PeriodToDays(s.PeriodCheckVersion) - s.AgentMaxDaysAskCheckUpdate;
        return;
    }
    // Starts the check with the cancel form; it returns at once while ChckVerStarted is still set.
    procagent_StartCheckUpdate(services, checker, onEnd);
}

void procagent_StartCheckUpdate(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd)
{
    TTraceScope trace("procagent_StartCheckUpdate");
    TUpdateFlowState& f = UpdateFlow(services);
    TraceMsgBool("ChckVerStarted=", f.ChckVerStarted);
    if (f.ChckVerStarted)
        return;
    f.FormCancel.reset();
    StartConnectionVerCheck(services, checker, onEnd);
    ShowFormCancel(services);
}

void procagent_EndCheckUpdate(TCvnServices& services, TCheckUpdate& checker)
{
    TTraceScope trace("procagent_EndCheckUpdate");
    TUpdateFlowState& f = UpdateFlow(services);
    TCheckVerSettings& s = CheckVerSettings(services);
    // A successful connection resets the check schedule; a failure starts the failure wait
    // instead.
    if (checker.bConnected)
        s.DateLastCheckVersion = Now(services);
    else
        s.DateLastConnectionFailed = Now(services);
    if (TNTSettingsStorageW* storage = ProcAgentSettings(services)) {
        // The store is loaded before the dates are written, and UpdateFile then writes them out.
        storage->EnsureLoaded();
        procSaveIniVersionCheckDate(services, *storage);
        storage->UpdateFile();
    }
    if (f.FormCancel) {
        TraceMsg("FormCancel is not nil");
        // A cancel form that is no longer visible is taken as the user having cancelled, which
        // suppresses the result dialogs.
        f.bCheckCancelled = !f.FormCancel->isVisible();
        f.FormCancel->close();
        TraceMsg("FormCancel closed");
        f.FormCancel.reset();
        TraceMsg("FormCancel freed");
    } else {
        f.bCheckCancelled = false;
    }
    if (!f.bCheckCancelled && !f.bAskingConnection) {
        TraceMsg("before procagent_ShowConnectionDialogs");
        procagent_ShowConnectionDialogs(services, checker);
    }
    // Cleared last, after any dialogs, so no new check can begin while they are shown.
    f.ChckVerStarted = false;
}

void procagent_ShowConnectionDialogs(TCvnServices& services, TCheckUpdate& checker)
{
    TTraceScope trace("procagent_ShowConnectionDialogs");
    if (!checker.bConnected) {
        procagent_CheckUpdateNotConnected(services);
        return;
    }
    // bSkipActions is set by ChckUpdProcessReceivedStr; when set, no dialog follows a successful
    // connection.
    if (checker.bSkipActions)
        return;
    // A newer program wins over newer definitions; the tag is only looked at when no newer program
    // was found.
    if (checker.bFoundVersionNewer)
        procagent_CheckUpdateFound(services, checker);
    else if (checker.sTag != kTagNewExclDef)
        procagent_CheckUpdateNotFound(services);
    else
        procagent_CheckUpdateExclDefFound(services, checker);
}

void procagent_CheckUpdateFound(TCvnServices& services, TCheckUpdate& checker)
{
    TTraceScope trace("procagent_CheckUpdateFound");
    // The download page comes from the reply: only a web address is opened, never a file or a
    // program the reply might name.
    QString target = QString::fromUtf8(checker.sDownloadURL).trimmed();
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An empty, malformed or non-web address is replaced by the maker's site.
    if (target.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https"))
        target = QString::fromLatin1(kMakerWebSite);
    QString version = QString::number(checker.iFoundVerMajor);
    for (const std::int32_t part : {checker.iFoundVerMinor, checker.iFoundVerRelease, checker.iFoundVerBuild}) {
        // Negative parts are left out: 3, 1, -1 and 5 give "3.1.5".
        if (part >= 0)
            version += u'.' + QString::number(part);
    }
    if (AskYesNo(services, ProcAgentTextM(services, 156), FormatWinW(ProcAgentTextM(services, 36), {version})) == IDYES)
        OpenWebAddress(services, target);
}

void procagent_CheckUpdateNotFound(TCvnServices& services)
{
    if (!IsBackgroundAutoCheck(services))
        Box(services, ProcAgentTextM(services, 37), MB_ICONINFORMATION);
}

void procagent_CheckUpdateNotConnected(TCvnServices& services)
{
    if (!IsBackgroundAutoCheck(services))
        ShowConnectionWarning(services);
}

void procagent_CheckUpdateExclDefFound(TCvnServices& services, TCheckUpdate& checker)
{
    TTraceScope trace("procagent_CheckUpdateExclDefFound");
    if (AskYesNo(services, ProcAgentTextM(services, 156),
                 ProcAgentTextM(services, 154) + QStringLiteral("\r\n") + ProcAgentTextM(services, 155)) != IDYES)
        return;
    QByteArray url;
    // Nothing is downloaded without a URL; the checksum is optional here, and an absent or
    // malformed one leaves a zero-filled digest.
    checker.GetTextBetween(url, "<exc_def_url>", "</exc_def_url>");
    url = url.trimmed();
    if (url.isEmpty())
        return;
    QByteArray sum;
    checker.GetTextBetween(sum, "<exc_def_checksum>", "</exc_def_checksum>");
    TUpdateFlowState& f = UpdateFlow(services);
    // The expected digest is stored in shared state because OnEndDownloadExclFile checks the file
    // against it later.
    f.ExclDefDigest = DigestFromHex(sum.trimmed());
    if (!IsUpdateHostUrl(services, url)) {
        // The definitions decide what scans leave alone: they come from the update server only.
        TraceMsgW(QStringLiteral("Download refused, not the update host: ") + QString::fromUtf8(url));
        Box(services, ProcAgentTextM(services, 157), MB_ICONWARNING);
        return;
    }
    const QString temp = WinPathToHostPath(ExcludeTrailingBackslashW(TempFolder(services)));
    TraceMsgW(QStringLiteral("Start download: ") + QString::fromUtf8(url) + QStringLiteral(" to ") + temp);
    // The file is saved under the fixed download name in the temporary folder;
    // OnEndDownloadExclFile then runs as the checker's OnEndDownload.
    if (!checker.StartDownload(url, temp.toUtf8(), kExclDefDownloadName))
        TraceMsg("A download runs already: the definitions are not downloaded again");
}

void ChckUpdProcessReceivedStr(TCvnServices& services, TCheckUpdate& checker, bool& bSkipActions,
                               const TCheckEvent& onEndDownload)
{
    TTraceScope trace("ChckUpdProcessReceivedStr");
    bSkipActions = false;
    // A newer program takes precedence, so the definitions are not looked at.
    if (checker.bFoundVersionNewer)
        return;
    TUpdateFlowState& f = UpdateFlow(services);
    // The installed version is reloaded from the settings so the comparison uses the stored value.
    procLoadIniDefFileVer(services);
    checker.GetTextBetween(f.sNewDefFileVer, "<exc_def_ver>", "</exc_def_ver>");
    f.sNewDefFileVer = f.sNewDefFileVer.trimmed();
    // Both versions must be present and compare as decimals: "8" against "7" qualifies, while a
    // non-numeric new version reads as 0 and never does.
    if (!f.sDefFileVer.isEmpty() && !f.sNewDefFileVer.isEmpty() &&
        DecimalOrZero(f.sNewDefFileVer) > DecimalOrZero(f.sDefFileVer)) {
        checker.sTag = kTagNewExclDef;
        // Only a reply with newer definitions hooks up the download-end handler.
        checker.OnEndDownload = onEndDownload;
    }
}

void OnEndDownloadExclFile(TCvnServices& services, TCheckUpdate* sender)
{
    if (!sender)
        return;
    TUpdateFlowState& f = UpdateFlow(services);
    const QString downloaded =
        QDir(QString::fromUtf8(sender->sSaveFilePath)).filePath(QString::fromUtf8(sender->sSaveFileName));
    bool ok = false;
    QByteArray digest;
    if (!sender->bConnected) {
        TraceMsg("Connection failed");
    } else if (sender->sSaveFilePath.isEmpty() || !QFile::exists(downloaded)) {
        TraceMsgW(QStringLiteral("File does not exist: ") + downloaded);
    } else if (!FileDigest(downloaded, sender->iMaxDownloadBytes, digest) || !SameDigest(digest, f.ExclDefDigest)) {
        TraceMsg("Checksum incorrect");
    } else {
        ok = InstallExclDef(services, downloaded, f.ExclDefDigest, sender->iMaxDownloadBytes);
    }
    // The download is deleted whether or not installing worked, since InstallExclDef works from
    // its own copy of the bytes.
    if (!sender->sSaveFilePath.isEmpty())
        QFile::remove(downloaded);
    if (!ok) {
        Box(services, ProcAgentTextM(services, 157), MB_ICONWARNING);
        return;
    }
    TraceMsg("Successfuly updated");
    // The new version is recorded only after a successful install and written out at once.
    procSaveIniDefFileVer(services, f.sNewDefFileVer);
    if (TNTSettingsStorageW* storage = ProcAgentSettings(services))
        storage->UpdateFile();
    if (AskYesNo(services, ProcAgentTextM(services, 151) + QStringLiteral("\r\n") + ProcAgentTextM(services, 153),
                 ProcAgentTextM(services, 152)) == IDYES)
        services.Shell().bRestartAfterUpdate = true;
}

} // namespace cvn
