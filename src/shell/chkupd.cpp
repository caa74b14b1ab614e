/*
 * Fetches a web resource on a worker thread and uses it to check for and download program updates.
 * TThreadInternetReadFile runs one HTTP or HTTPS GET under a size cap, an overall timeout and a
 * stall timeout. It keeps the body in memory or writes it to a temporary file that is renamed into
 * place once complete. TCheckUpdate owns up to two such threads, one for the version check and one
 * for a download. Each thread's finished signal is queued back to the checker's thread, where a
 * terminate handler reads the results and calls the owner's callbacks. A check cuts the text
 * between configured prefix and suffix markers and compares the version found with the program's
 * own, part by part.
 */
#include "shell/chkupd.h"

#include "foundation/uPelloryHandler.h"
#include "platform/uFdFiles.h"
#include "platform/uSafeFolder.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace cvn {

namespace {

constexpr qsizetype kChunk = 4095; // the reader hands the data on in chunks of this size at most
// Worker stack size: 4 << 20 bytes, that is 4 MiB.
constexpr uint kThreadStack = 4u << 20;

/// The leading run of digits and blanks of a version part, without the blanks.
QByteArray VersionPart(const QByteArray& part)
{
    QByteArray out;
    // Example: " 1 2b" gives "12"; "rc1" gives an empty part, which PartToInt turns into 0.
    for (const char c : part) {
        if (c == ' ')
            continue;
        if (c < '0' || c > '9')
            break;
        out += c;
    }
    return out;
}

std::int32_t PartToInt(const QByteArray& part)
{
    bool ok = false;
    const int value = part.toInt(&ok);
    // An empty or unparsable part counts as 0, so "2.x" compares as 2.0.
    return ok ? value : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The reader thread.

TThreadInternetReadFile::~TThreadInternetReadFile()
{
    // Aborting before the wait keeps destruction from blocking for a whole transfer; the buffer is
    // freed only once run can no longer touch it.
    Abort();
    wait();
    FreeBuffer();
}

void TThreadInternetReadFile::run()
{
    TTraceScope trace("TThreadInternetReadFile.run");
    // Results are reset first, so every early return below reports nothing received.
    bReceived = false;
    bResult = false;
    iReceivedSize = 0;

    // A download is written whole beside its name and renamed over it once complete, as the layer
    // writes its own files: a partial download is never left behind, nor one of a stale name.
    TSafeFolder folder;
    QString name;
    if (bSaveToFile) {
        name = QString::fromUtf8(sSaveName);
        // Names with a slash, or equal to . or .., are refused, which keeps the file inside the
        // chosen folder.
        if (sSavePath.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
            name == QLatin1String(".."))
            return;
        folder = TSafeFolder::Open(QString::fromUtf8(sSavePath));
        if (!folder.IsOpen())
            return;
        (void)folder.RemoveTemporaries({name}, {}, kDeadTemporarySeconds);
        folder.Remove(name);
        if (folder.Has(name))
            return;
    } else {
        m_buffer.clear();
    }

    bool ok = false;
    bool writeFailed = false;
    std::int64_t total = 0;
    if (!bSaveToFile) {
        ok = Fetch(
            [this](const QByteArray& chunk) {
                m_buffer.append(chunk);
                return true;
            },
            total);
    } else {
        QString temp;
        QString why;
        const bool written = folder.WriteTemporaryWith(
            name,
            [&](int fd, QString& fault) {
                ok = Fetch(
                    [&](const QByteArray& chunk) {
                        if (WriteAllToFd(fd, chunk.constData(), chunk.size()))
                            return true;
                        writeFailed = true;
                        fault = ErrnoText(errno);
                        return false;
                    },
                    total);
                // A fetch that succeeded but brought no bytes returns false, so no empty file is
                // written.
                return ok && total > 0;
            },
            &temp, &why);
        // A fetch that brought data but whose temporary was not written counts as a write failure;
        // an empty or failed fetch does not.
        writeFailed = writeFailed || (ok && total > 0 && !written);
        // Place renames the temporary over the final name, and only then does the file appear
        // under that name.
        if (written && !folder.Place(temp, name, true, &why))
            writeFailed = true;
    }

    // Clamped to the largest 32-bit value for bodies of 4 GiB or more.
    iReceivedSize = std::uint32_t(std::min<std::int64_t>(total, UINT32_MAX));
    // bReceived means data arrived; bResult also needs the write to have succeeded, so for an
    // in-memory read the two are equal.
    bReceived = ok && total > 0;
    bResult = bReceived && !writeFailed;
    // A failed in-memory read leaves no partial data behind for GetReceivedStr.
    if (!bResult && !bSaveToFile)
        m_buffer.clear();
}

bool TThreadInternetReadFile::Fetch(const std::function<bool(const QByteArray& chunk)>& take, std::int64_t& total)
{
    total = 0;
    const QUrl url(QString::fromUtf8(sURL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https URLs with a host are fetched; anything else fails without
    // touching the network.
    bool ok = url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
    if (ok) {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/2.0 (Update)"));
        // Bypassing and not filling the cache makes every check see the server's current text.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // A redirect may not take the read to another host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        // Qt aborts the reply when no data moves for this many milliseconds, apart from the
        // overall timer below.
        request.setTransferTimeout(iStallTimeoutMs);
        QNetworkReply* reply = manager.get(request);
        bool failed = false;
        const auto drain = [&] {
            // The cap is checked after counting each chunk, so the chunk that crosses iMaxBytes is
            // not handed on and the reply is aborted. Example: with a 10000-byte cap, three
            // 4095-byte chunks stop at the third, at 12285 bytes.
            while (!failed && reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(kChunk);
                if (chunk.isEmpty())
                    break;
                total += chunk.size();
                if (total > iMaxBytes) {
                    failed = true;
                    break;
                }
                if (!take(chunk))
                    failed = true;
            }
            if (failed && !reply->isFinished())
                reply->abort();
        };
        // The loop runs in the worker thread, so the manager, the reply and the timers all live
        // and fire there.
        QEventLoop loop;
        // A declared Content-Length above the cap aborts before any body is read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > iMaxBytes) {
                failed = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer overall;
        overall.setSingleShot(true);
        QObject::connect(&overall, &QTimer::timeout, &loop, [&] {
            failed = true;
            reply->abort();
        });
        overall.start(iTimeoutMs);
        QTimer poll;
        // No signal reaches this loop when the abort flag is set from another thread, so the flag
        // is polled every 50 ms.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_abort) {
                failed = true;
                reply->abort();
            }
        });
        poll.start(50);
        // Waiting is skipped when the reply has already finished or an abort was requested before
        // the loop starts.
        if (!reply->isFinished() && !m_abort)
            loop.exec();
        // A last drain picks up data that arrived with the finished signal and was not yet read.
        drain();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success needs no cap, timeout or abort, no network error and a 2xx status.
        ok = !failed && !m_abort && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // The reply is deleted while its manager, a local of this block, still exists.
        delete reply;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The checker.

TCheckUpdate::TCheckUpdate() = default;

TCheckUpdate::~TCheckUpdate()
{
    StopAndWait();
}

void TCheckUpdate::StopAndWait()
{
    TTraceScope trace("TCheckUpdate.StopAndWait");
    // Disconnecting first keeps the finished signals from reaching the terminate handlers; each
    // thread is then aborted and waited for in turn.
    for (auto* thread : {ThreadCheckVer.get(), ThreadDownload.get()}) {
        if (!thread)
            continue;
        QObject::disconnect(thread, nullptr, this, nullptr);
        thread->Abort();
        thread->wait();
    }
    // The flags are cleared here because the terminate handlers that would clear them no longer
    // run.
    bThreadRunningCheckVer = false;
    bThreadRunningDownload = false;
}

bool TCheckUpdate::StartCheck()
{
    TTraceScope trace("TCheckUpdate.StartCheck");
    // Only one check runs at a time: a call while one is running returns false.
    if (bThreadRunningCheckVer)
        return false;
    iFoundVerMajor = iFoundVerMinor = iFoundVerRelease = iFoundVerBuild = -1;
    sStrReceived.clear();
    sTag.clear();
    bConnectionFinished = false;
    // Destroying the previous thread object aborts it and waits, which returns at once when it has
    // already finished.
    ThreadCheckVer.reset();
    bThreadRunningCheckVer = true;
    ThreadCheckVer = std::make_unique<TThreadInternetReadFile>();
    ThreadCheckVer->sURL = sChkURL;
    ThreadCheckVer->bSaveToFile = false;
    ThreadCheckVer->iMaxBytes = iMaxReplyBytes;
    ThreadCheckVer->iTimeoutMs = iCheckTimeoutMs;
    ThreadCheckVer->iStallTimeoutMs = iStallTimeoutMs;
    // Queued so the handler runs on the checker's thread after run has returned, where the results
    // can be read without locking.
    QObject::connect(
        ThreadCheckVer.get(), &QThread::finished, this, [this] { CheckVerTerminate(); }, Qt::QueuedConnection);
    ThreadCheckVer->setStackSize(kThreadStack);
    ThreadCheckVer->start();
    return true;
}

bool TCheckUpdate::StartDownload(const QByteArray& URL, const QByteArray& Folder, const QByteArray& FileName)
{
    TTraceScope trace("TCheckUpdate.StartDownload");
    if (bThreadRunningDownload)
        return false;
    bConnectionFinished = false;
    sSaveFilePath = Folder;
    sSaveFileName = FileName;
    ThreadDownload.reset();
    bThreadRunningDownload = true;
    ThreadDownload = std::make_unique<TThreadInternetReadFile>();
    ThreadDownload->sURL = URL;
    ThreadDownload->bSaveToFile = true;
    ThreadDownload->sSavePath = Folder;
    ThreadDownload->sSaveName = FileName;
    ThreadDownload->iMaxBytes = iMaxDownloadBytes;
    ThreadDownload->iTimeoutMs = iDownloadTimeoutMs;
    ThreadDownload->iStallTimeoutMs = iStallTimeoutMs;
    QObject::connect(
        ThreadDownload.get(), &QThread::finished, this, [this] { DownloadTerminate(); }, Qt::QueuedConnection);
    ThreadDownload->setStackSize(kThreadStack);
    ThreadDownload->start();
    return true;
}

void TCheckUpdate::CheckVerTerminate()
{
    TTraceScope trace("TCheckUpdate.CheckVerTerminate");
    // Cleared first, so a failed check leaves no URL from an earlier one.
    sDownloadURL.clear();
    // For a check, bConnected means data arrived at all, even when parsing then finds no version.
    bConnected = ThreadCheckVer && ThreadCheckVer->bReceived;
    if (bConnected) {
        sStrReceived = ThreadCheckVer->GetReceivedStr();
        ProcessReceived();
    }
    if (ThreadCheckVer)
        ThreadCheckVer->FreeBuffer();
    bConnectionFinished = true;
    if (OnEndCheck)
        OnEndCheck(this);
    // The running flag is cleared only after the callback, so StartCheck called from inside
    // OnEndCheck returns false.
    bThreadRunningCheckVer = false;
}

void TCheckUpdate::DownloadTerminate()
{
    TTraceScope trace("TCheckUpdate.DownloadTerminate");
    // For a download, bConnected requires the file to have been written and placed.
    bConnected = ThreadDownload && ThreadDownload->bResult;
    bConnectionFinished = true;
    if (OnEndDownload)
        OnEndDownload(this);
    bThreadRunningDownload = false;
}

void TCheckUpdate::GetTextBetween(QByteArray& Value, const QByteArray& Prefix, const QByteArray& Suffix) const
{
    Value.clear();
    if (Prefix.isEmpty())
        return;
    // Matching ignores case; lowercasing a byte array keeps its length, so offsets found in the
    // lowered copy cut the original text with its case intact. A missing or empty suffix takes the
    // rest of the text, and a missing prefix gives an empty value.
    const QByteArray lower = sStrReceived.toLower();
    const qsizetype start = lower.indexOf(Prefix.toLower());
    if (start < 0)
        return;
    const qsizetype from = start + Prefix.size();
    const qsizetype end = Suffix.isEmpty() ? -1 : lower.indexOf(Suffix.toLower(), from);
    Value = end < 0 ? sStrReceived.mid(from) : sStrReceived.mid(from, end - from);
}

bool TCheckUpdate::ParseVersion(const QByteArray& Text, QByteArray& Major, QByteArray& Minor, QByteArray& Release,
                                QByteArray& Build)
{
    QByteArray* parts[4] = {&Major, &Minor, &Release, &Build};
    for (QByteArray* p : parts)
        p->clear();
    const QList<QByteArray> fields = Text.split('.');
    for (int i = 0; i < 4 && i < fields.size(); ++i)
        *parts[i] = VersionPart(fields[i]);
    return !Major.isEmpty();
}

bool TCheckUpdate::IsVersionNewer(std::int32_t Major, std::int32_t Minor, std::int32_t Release,
                                  std::int32_t Build) const
{
    const std::int32_t found[4] = {iFoundVerMajor, iFoundVerMinor, iFoundVerRelease, iFoundVerBuild};
    const std::int32_t own[4] = {Major, Minor, Release, Build};
    for (int i = 0; i < 4; ++i) {
        if (found[i] != own[i])
            return found[i] > own[i];
    }
    return false;
}

void TCheckUpdate::ProcessReceived()
{
    TTraceScope trace("TCheckUpdate.ProcessReceived");
    QByteArray text;
    GetTextBetween(text, sVersionPrefix, sVersionSuffix);
    QByteArray major, minor, release, build;
    // Without a readable major part, the found version stays at -1 in every part.
    if (ParseVersion(text, major, minor, release, build)) {
        iFoundVerMajor = PartToInt(major);
        iFoundVerMinor = PartToInt(minor);
        iFoundVerRelease = PartToInt(release);
        iFoundVerBuild = PartToInt(build);
        bFoundVersionNewer = IsVersionNewer(iVerMajor, iVerMinor, iVerRelease, iVerBuild);
        // The download URL is taken only when a version was found, and surrounding whitespace is
        // removed.
        GetTextBetween(sDownloadURL, sDownloadPrefix, sDownloadSuffix);
        sDownloadURL = sDownloadURL.trimmed();
    } else {
        bFoundVersionNewer = false;
    }
    // Reset before the callback, so OnReceived can set it for this result only.
    bSkipActions = false;
    if (OnReceived)
        OnReceived(this, bSkipActions);
}

// ---------------------------------------------------------------------------------------------
// Connection state.

std::uint8_t GetInternetConnectedState()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        // Any interface that is up, running and not loopback reports a configured LAN; nothing is
        // sent to the internet, so a local network alone counts.
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack))
            return INET_STATE_CONFIGURED | INET_STATE_LAN;
    }
    return INET_STATE_NO_CONNECTION;
}

void InternetConnectedStateText(std::uint8_t State, QByteArray& Text)
{
    static const char* const names[8] = {" No Connection", " CONFIGURED", " LAN",   " MODEM",
                                         " MODEM_BUSY",    " OFFLINE",    " PROXY", " RAS_INSTALLED"};
    // Appends one name for each set bit of the low eight bits, indexed by bit position; Text is
    // not cleared, so the caller's prefix is kept.
    for (int bit = 0; bit < 8; ++bit) {
        if (State & (1u << bit))
            Text += names[bit];
    }
}

} // namespace cvn
