#pragma once
// The update checker: reads a URL in a worker thread, cuts marked values out of the reply,
// compares the version found there with the program's own, and downloads a file. It knows
// nothing of the shell; the update flow (uProcAgent) drives it. Its events run in the thread that
// owns the checker (the main thread).
//
// Every read has limits: a reply or download larger than its limit, or one that does not end in
// time (or stalls), fails; a redirect may not leave the host it was sent to. Destroying the checker
// stops its threads and waits for them.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

/// The reader thread: one GET of `sURL`, into memory or into a file.
class TThreadInternetReadFile : public QThread
{
public:
    TThreadInternetReadFile() = default;
    ~TThreadInternetReadFile() override;
    TThreadInternetReadFile(const TThreadInternetReadFile&) = delete;
    TThreadInternetReadFile& operator=(const TThreadInternetReadFile&) = delete;

    // Set before the start; read after the end.
    QByteArray sURL;
    bool bSaveToFile = false;
    QByteArray sSavePath;             ///< host folder of the target file (UTF-8)
    QByteArray sSaveName;             ///< name of the target file (UTF-8)
    std::int64_t iMaxBytes = 1 << 20; ///< more than this fails the read
    int iTimeoutMs = 30000;           ///< the whole read must end within this
    int iStallTimeoutMs = 15000;      ///< no byte for this long fails the read

    bool bResult = false;
    bool bReceived = false;
    std::uint32_t iReceivedSize = 0;

    /// The received bytes (reading into memory).
    QByteArray GetReceivedStr() const { return m_buffer; }
    void FreeBuffer() { m_buffer = QByteArray(); }
    /// Asks the read to end at once (any thread); the result is then false.
    void Abort() { m_abort = true; }

protected:
    void run() override;

private:
    /// The GET itself: hands each chunk received to `take` (false from it fails the read), `total` the
    /// bytes received; true when the whole reply came.
    bool Fetch(const std::function<bool(const QByteArray& chunk)>& take, std::int64_t& total);

    QByteArray m_buffer;
    std::atomic<bool> m_abort{false};
};

/// The checker. One instance lives as long as the main window.
class TCheckUpdate : public QObject
{
public:
    TCheckUpdate();
    ~TCheckUpdate() override;
    TCheckUpdate(const TCheckUpdate&) = delete;
    TCheckUpdate& operator=(const TCheckUpdate&) = delete;

    QByteArray sChkURL;
    std::int32_t iVerMajor = 1, iVerMinor = 0, iVerRelease = 1, iVerBuild = 0;
    std::int32_t iFoundVerMajor = -1, iFoundVerMinor = -1, iFoundVerRelease = -1, iFoundVerBuild = -1;
    QByteArray sVersionPrefix = "<!--version";
    QByteArray sVersionSuffix = "version-->";
    QByteArray sDownloadPrefix = "<Download>";
    QByteArray sDownloadSuffix = "</Download>";
    QByteArray sDownloadURL;
    QByteArray sSaveFilePath;
    QByteArray sSaveFileName;
    bool bConnected = false;
    bool bFoundVersionNewer = false;
    QByteArray sStrReceived;
    bool bThreadRunningCheckVer = false;
    bool bThreadRunningDownload = false;
    bool bConnectionFinished = false;
    bool bSkipActions = false;
    QByteArray sTag;

    // Limits of the reads.
    std::int64_t iMaxReplyBytes = 1 << 20;     ///< a version reply
    std::int64_t iMaxDownloadBytes = 16 << 20; ///< a downloaded file
    int iCheckTimeoutMs = 30000;
    int iDownloadTimeoutMs = 300000;
    int iStallTimeoutMs = 20000;

    std::function<void(TCheckUpdate* sender, bool& skipActions)> OnReceived;
    std::function<void(TCheckUpdate* sender)> OnEndCheck;
    std::function<void(TCheckUpdate* sender)> OnEndDownload;

    /// Starts a version check of `sChkURL`; false, doing nothing, while one runs.
    [[nodiscard]] bool StartCheck();
    /// Starts a download of URL into the host folder Folder + FileName; false, doing nothing,
    /// while one runs.
    [[nodiscard]] bool StartDownload(const QByteArray& URL, const QByteArray& Folder, const QByteArray& FileName);
    /// The value between Prefix and Suffix in `sStrReceived` (markers without regard to case; a
    /// missing suffix takes the rest); empty when the prefix is missing.
    void GetTextBetween(QByteArray& Value, const QByteArray& Prefix, const QByteArray& Suffix) const;
    /// Cuts a version text into its first four parts (leading digits and blanks of each, blanks
    /// removed); true when the first part is not empty.
    [[nodiscard]] static bool ParseVersion(const QByteArray& Text, QByteArray& Major, QByteArray& Minor,
                                           QByteArray& Release, QByteArray& Build);
    /// Whether the found version is greater than the given one.
    bool IsVersionNewer(std::int32_t Major, std::int32_t Minor, std::int32_t Release, std::int32_t Build) const;
    /// Parses the reply; raises OnReceived.
    virtual void ProcessReceived();

    /// Stops both reads and waits for their threads (shut-down); their end events are not raised.
    void StopAndWait();

private:
    void CheckVerTerminate();
    void DownloadTerminate();
    std::unique_ptr<TThreadInternetReadFile> ThreadCheckVer;
    std::unique_ptr<TThreadInternetReadFile> ThreadDownload;
};

/// Flags of the connection state.
inline constexpr std::uint8_t INET_STATE_NO_CONNECTION = 0x01;
inline constexpr std::uint8_t INET_STATE_CONFIGURED = 0x02;
inline constexpr std::uint8_t INET_STATE_LAN = 0x04;
inline constexpr std::uint8_t INET_STATE_MODEM = 0x08;
inline constexpr std::uint8_t INET_STATE_MODEM_BUSY = 0x10;
inline constexpr std::uint8_t INET_STATE_OFFLINE = 0x20;
inline constexpr std::uint8_t INET_STATE_PROXY = 0x40;
inline constexpr std::uint8_t INET_STATE_RAS_INSTALLED = 0x80;

/// The host's connection state: CONFIGURED and LAN while a network interface other than loopback
/// is up, else NO_CONNECTION alone.
std::uint8_t GetInternetConnectedState();
/// Appends the names of the set flags, in bit order, each after a blank.
void InternetConnectedStateText(std::uint8_t State, QByteArray& Text);

} // namespace cvn
