/*
 * Writes a registry tree of TSnapKey records to a snapshot file and reads it back, checking
 * everything it reads. A file is a 64-byte header, a UTF-8 comment and a body of key records
 * written depth first. Two CRC-32 checksums guard it: the header's covers its first 60 bytes plus
 * the comment, and the body's covers the body. WriteFile encodes through TBodyWriter into
 * TChunkPipe, which checksums and writes on its own thread, then writes the header last at offset
 * 0; Encode builds the same bytes in memory. LoadFromFile and Decode check the header with
 * ParseHeader and the body's checksum before TBodyReader builds the tree, sharing repeated names
 * and short data through TSnapInterner.
 */
#include "platform/uRegSnapshot.h"

#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uRegTree.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cvn {

namespace {

// The eight bytes every snapshot file starts with; ParseHeader and ReadComment compare the file's
// first bytes against them.
constexpr char kMagic[8] = {'C', 'V', 'N', 'S', 'N', 'A', 'P', 0x1A};
// The largest count or length that a 32-bit field of the format can hold.
constexpr std::uint32_t kMaxCount = 0xFFFFFFFFu;
/// The biggest snapshot file read: far above what the registry's hives can hold; a bigger file is
/// refused before it is read.
constexpr qint64 kMaxSnapshotFileBytes = qint64(2) << 30;
// Smallest records: a key is three numbers, a value four.
constexpr std::int64_t kMinKeyBytes = 12;
// TBodyReader multiplies these by a key's counts, so counts that the rest of the file cannot hold
// are refused before any vector is sized.
constexpr std::int64_t kMinValueBytes = 12;
// How often a long operation reports a step.
constexpr std::int64_t kStepEvery = 4096;

/// The eight tables of a slicing-by-8 CRC-32 (reflected polynomial 0xEDB88320).
struct TCrcTables
{
    // t[s][i] is the CRC register after byte i followed by s zero bytes, which lets SnapshotCrc32
    // fold eight input bytes at once.
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    TCrcTables()
    {
        // t[0] is the ordinary one-byte table of the reflected polynomial, built bit by bit.
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Each further table pushes the previous table's entries through one more zero byte.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

// Built once, on first use; C++ makes the construction of the local static thread-safe.
const TCrcTables& CrcTables()
{
    static const TCrcTables tables;
    return tables;
}

// Little-endian, least significant byte at out[at]; out must already be long enough.
void PutU32At(QByteArray& out, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

void PutU64At(QByteArray& out, qsizetype at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Reads a little-endian value byte by byte, so p needs no alignment.
std::uint32_t GetU32(const char* p) noexcept
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) | (std::uint32_t(u[3]) << 24);
}

std::uint64_t GetU64(const char* p) noexcept
{
    return std::uint64_t(GetU32(p)) | (std::uint64_t(GetU32(p + 4)) << 32);
}

/// The bytes a key record takes, with everything below it; false when a count does not fit the format.
bool RecordSize(const TSnapKey& key, std::int64_t& bytes, std::int64_t& keys, std::int64_t& values)
{
    // Every count and length is checked against the 32-bit fields before it is added. Example: a
    // key named Run with one value x holding 4 bytes and no subkeys adds 12 + 6 bytes for the key
    // and 12 + 2 + 4 for the value, 36 in all.
    if (std::uint64_t(key.Name.size()) > kMaxCount || key.Values.size() > kMaxCount || key.SubKeys.size() > kMaxCount)
        return false;
    bytes += 12 + std::int64_t(key.Name.size()) * 2;
    for (const TSnapValue& v : key.Values) {
        if (std::uint64_t(v.Name.size()) > kMaxCount || std::uint64_t(v.Data.size()) > kMaxCount)
            return false;
        bytes += 12 + std::int64_t(v.Name.size()) * 2 + v.Data.size();
    }
    // The container's subkeys are counted but not the container itself, matching what TBodyReader
    // counts on reading.
    values += std::int64_t(key.Values.size());
    keys += std::int64_t(key.SubKeys.size());
    for (const TSnapKey& k : key.SubKeys)
        if (!RecordSize(k, bytes, keys, values))
            return false;
    return true;
}

/// Writes key records through a buffer to a sink, keeping the checksum of what passed.
class TBodyWriter
{
public:
    using TSink = std::function<bool(const char* data, std::size_t size)>;

    /// Hands each full buffer over instead; the receiver keeps the checksum and gives back an empty
    /// buffer of the same size in its place.
    using THandoff = std::function<bool(std::vector<char>& buf, std::size_t fill)>;

    // A writer holds either a sink or a handoff, and Flush uses the handoff whenever one is set.
    explicit TBodyWriter(TSink sink) : m_sink(std::move(sink)), m_buf(kChunk) {}
    explicit TBodyWriter(THandoff handoff) : m_handoff(std::move(handoff)), m_buf(kChunk) {}

    // Buffers are 1 MiB; TChunkPipe's spare buffers use the same size.
    static constexpr std::size_t kChunk = std::size_t(1) << 20;

    // Writes a key, its values, then its subkeys depth first, in vector order. A tree whose
    // subkeys are not in CompareNames order gives a file that Decode refuses.
    void Key(const TSnapKey& key)
    {
        Name(key.Name);
        U32(std::uint32_t(key.Values.size()));
        U32(std::uint32_t(key.SubKeys.size()));
        for (const TSnapValue& v : key.Values) {
            Name(v.Name);
            U32(v.Type);
            U32(std::uint32_t(v.Data.size()));
            Put(v.Data.constData(), std::size_t(v.Data.size()));
        }
        for (const TSnapKey& k : key.SubKeys)
            Key(k);
    }
    /// Writes what the buffer holds; false when the sink failed at any point.
    bool Finish()
    {
        // A failure is sticky: once the sink or handoff refuses, Put and Flush do nothing more.
        Flush();
        return m_ok;
    }
    std::uint32_t Crc() const noexcept { return m_crc; }

private:
    // The value's bytes are laid out little-endian by hand, not copied from memory.
    void U32(std::uint32_t v)
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
                                    static_cast<unsigned char>((v >> 16) & 0xFF),
                                    static_cast<unsigned char>((v >> 24) & 0xFF)};
        Put(b, 4);
    }
    void Name(const QString& name)
    {
        U32(std::uint32_t(name.size()));
        // UTF-16LE on the little-endian hosts the program runs on.
        Put(name.constData(), std::size_t(name.size()) * 2);
    }
    void Put(const void* data, std::size_t size)
    {
        const char* p = static_cast<const char*>(data);
        // Copies in pieces that fill the buffer, flushing whenever it is full, so a record longer
        // than kChunk spans several buffers; nothing is copied once m_ok is false.
        while (size > 0 && m_ok) {
            if (m_fill == m_buf.size())
                Flush();
            const std::size_t n = std::min(size, m_buf.size() - m_fill);
            std::memcpy(m_buf.data() + m_fill, p, n);
            m_fill += n;
            p += n;
            size -= n;
        }
    }
    void Flush()
    {
        if (m_fill == 0 || !m_ok)
            return;
        // With a handoff the receiver computes the checksum, so m_crc stays 0 and Crc means
        // something only for a sink.
        if (m_handoff) {
            m_ok = m_handoff(m_buf, m_fill);
        } else {
            m_crc = SnapshotCrc32(m_buf.data(), m_fill, m_crc);
            m_ok = m_sink(m_buf.data(), m_fill);
        }
        // After a handoff, m_buf is the empty buffer given back, so filling starts again at its
        // front.
        m_fill = 0;
    }

    TSink m_sink;
    THandoff m_handoff;
    std::vector<char> m_buf;
    std::size_t m_fill = 0;
    std::uint32_t m_crc = 0;
    bool m_ok = true;
};

/// What the header needs besides the body's checksum.
struct TEncodePlan
{
    QByteArray comment;
    // The body's size in bytes as RecordSize sums it; FileSize adds the 64 header bytes and the
    // comment.
    std::int64_t body = 0;
    std::int64_t keys = 0;
    std::int64_t values = 0;
    // Milliseconds since the epoch, or 0 for no creation time.
    std::int64_t createdMs = 0;
    std::int64_t FileSize() const noexcept { return 64 + comment.size() + body; }
};

/// The 64 header bytes.
QByteArray MakeHeader(const TEncodePlan& plan, std::uint32_t bodyCrc)
{
    // Layout, little-endian: magic at 0, version at 8, header size at 12, file size at 16,
    // creation time at 24, comment size at 32, key count at 36, value count at 40 and body CRC at
    // 44. Bytes 48 to 59 stay zero. At 60 sits the CRC of bytes 0 to 59 followed by the comment.
    QByteArray h(64, '\0');
    std::memcpy(h.data(), kMagic, 8);
    PutU32At(h, 8, TRegSnapshot::kVersion);
    PutU32At(h, 12, TRegSnapshot::kHeaderSize);
    PutU64At(h, 16, std::uint64_t(plan.FileSize()));
    PutU64At(h, 24, std::uint64_t(plan.createdMs));
    PutU32At(h, 32, std::uint32_t(plan.comment.size()));
    PutU32At(h, 36, std::uint32_t(plan.keys));
    PutU32At(h, 40, std::uint32_t(plan.values));
    PutU32At(h, 44, bodyCrc);
    std::uint32_t crc = SnapshotCrc32(h.constData(), 60);
    crc = SnapshotCrc32(plan.comment.constData(), std::size_t(plan.comment.size()), crc);
    PutU32At(h, 60, crc);
    return h;
}

bool WriteAll(int fd, const char* p, std::size_t left, QString& why)
{
    if (WriteAllToFd(fd, p, qsizetype(left)))
        return true;
    // The reason reads errno right after the failed write, so nothing may run in between that
    // changes it.
    why = QStringLiteral("cannot write: %1").arg(ErrnoText(errno));
    return false;
}

/// Checks and writes the encoded body in a thread of its own, chunk by chunk, while the next chunk
/// is encoded; each chunk is sent on to the disk at once (without waiting), so that the flush
/// before the rename finds little left to write.
class TChunkPipe
{
public:
    // Two spare buffers start out empty; with the writer's own buffer, three buffers circulate
    // however big the body is.
    TChunkPipe(int fd, off_t offset) : m_fd(fd), m_offset(offset)
    {
        for (int i = 0; i < 2; ++i)
            m_empty.emplace_back(TBodyWriter::kChunk);
        m_thread = std::thread([this] { Run(); });
    }
    // The destructor finishes as well, so the thread is joined even when the caller leaves early.
    ~TChunkPipe() { (void)Finish(); }
    TChunkPipe(const TChunkPipe&) = delete;
    TChunkPipe& operator=(const TChunkPipe&) = delete;

    /// Takes a full buffer and gives an empty one back; false once a write failed.
    bool Hand(std::vector<char>& buf, std::size_t fill)
    {
        // Queues the full buffer, then waits until a spare buffer is free or a write has failed.
        std::unique_lock lock(m_lock);
        if (m_failed)
            return false;
        m_full.push_back({std::move(buf), fill});
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_empty.empty() || m_failed; });
        // When a write has failed and no spare is left, the caller gets a fresh buffer so the
        // writer's buffer keeps its size; the false result stops the writer.
        if (m_empty.empty()) {
            buf.assign(TBodyWriter::kChunk, '\0');
            return false;
        }
        buf = std::move(m_empty.back());
        m_empty.pop_back();
        return !m_failed;
    }
    /// Waits until every chunk is written; false with the reason when a write failed.
    bool Finish(QString* why = nullptr)
    {
        {
            std::lock_guard lock(m_lock);
            // m_closed makes Run return once the queue is empty; chunks queued before it are still
            // written.
            m_closed = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        if (why)
            *why = m_why;
        return !m_failed;
    }
    /// The checksum of everything written; valid after Finish.
    std::uint32_t Crc() const noexcept { return m_crc; }

private:
    struct TChunk
    {
        std::vector<char> buf;
        std::size_t fill = 0;
    };

    // Takes chunks in the order they were handed over, checksumming and writing each outside the
    // lock. After the first failure, later chunks are only given back as spares, so Hand never
    // waits forever.
    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_full.empty() || m_closed; });
            if (m_full.empty())
                return;
            TChunk chunk = std::move(m_full.front());
            m_full.pop_front();
            const bool failed = m_failed;
            lock.unlock();
            QString why;
            bool ok = true;
            if (!failed) {
                m_crc = SnapshotCrc32(chunk.buf.data(), chunk.fill, m_crc);
                ok = WriteAll(m_fd, chunk.buf.data(), chunk.fill, why);
                if (ok)
                    (void)::sync_file_range(m_fd, m_offset, off_t(chunk.fill), SYNC_FILE_RANGE_WRITE);
                // m_offset tracks where the next chunk lands; it starts after the header and the
                // comment.
                m_offset += off_t(chunk.fill);
            }
            lock.lock();
            if (!ok) {
                m_failed = true;
                m_why = why;
            }
            m_empty.push_back(std::move(chunk.buf));
            m_changed.notify_all();
        }
    }

    int m_fd;
    off_t m_offset;
    // Written only on the pipe's thread; Crc reads it after Finish has joined that thread.
    std::uint32_t m_crc = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<TChunk> m_full;
    std::vector<std::vector<char>> m_empty;
    bool m_closed = false;
    bool m_failed = false;
    QString m_why;
    std::thread m_thread;
};

/// Fills a new file's descriptor; false with the reason.
using TFill = TSafeFolder::TFill;

/// Reads the body; every length is checked against what is left before it is used.
class TBodyReader
{
public:
    // The range from p to end is the body; progress may be null.
    TBodyReader(const char* p, const char* end, const TSnapProgress* progress)
        : m_p(p), m_end(end), m_progress(progress)
    {
    }

    // Reads one key record and, recursively, its subtree into key. On failure, Error holds the
    // first reason and the tree is left partly filled. depth is 0 for the nameless container.
    bool ReadKey(TSnapKey& key, int depth)
    {
        // The depth cap keeps the recursion bounded whatever the file holds.
        if (depth > TRegSnapshot::kMaxDepth)
            return Fail(QStringLiteral("the keys are nested deeper than %1 levels").arg(TRegSnapshot::kMaxDepth));
        std::uint32_t valueCount = 0;
        std::uint32_t subKeyCount = 0;
        if (!ReadName(key.Name, QStringLiteral("a key name")) ||
            !ReadU32(valueCount, QStringLiteral("a value count")) ||
            !ReadU32(subKeyCount, QStringLiteral("a subkey count")))
            return false;
        // Below the container every key has a name that a registry path can hold, and the keys right
        // below it are roots of the registry.
        if (depth > 0 && (key.Name.isEmpty() || key.Name.contains(QLatin1Char('\\'))))
            return Fail(QStringLiteral("a key name is empty or holds a backslash (\"%1\")").arg(key.Name));
        // The name must come back unchanged, ignoring case, from a round trip through the root
        // lookup, so only known root names pass at the first level.
        if (depth == 1 && RegTreeRootName(RegTreeRootFromName(key.Name)).compare(key.Name, Qt::CaseInsensitive) != 0)
            return Fail(QStringLiteral("\"%1\" is no root of the registry").arg(key.Name));
        // Example: 1,000,000 values need at least 12,000,000 bytes left; with fewer, the key is
        // refused before resize allocates anything.
        if (std::int64_t(valueCount) * kMinValueBytes + std::int64_t(subKeyCount) * kMinKeyBytes > Left())
            return Fail(QStringLiteral("the counts of key \"%1\" run past the end of the file").arg(key.Name));
        key.Values.resize(valueCount);
        for (TSnapValue& v : key.Values) {
            std::uint32_t size = 0;
            if (!ReadName(v.Name, QStringLiteral("a value name")) || !ReadU32(v.Type, QStringLiteral("a value type")) ||
                !ReadU32(size, QStringLiteral("a data size")))
                return false;
            if (std::int64_t(size) > Left())
                return Fail(QStringLiteral("the data of value \"%1\" of key \"%2\" runs past the end of the file")
                                .arg(v.Name, key.Name));
            // Short data that repeats across the file shares one copy through the interner.
            v.Data = m_intern.Data(m_p, qsizetype(size));
            m_p += size;
        }
        m_values += valueCount;
        key.SubKeys.resize(subKeyCount);
        for (std::uint32_t i = 0; i < subKeyCount; ++i) {
            TSnapKey& sub = key.SubKeys[i];
            if (!ReadKey(sub, depth + 1))
                return false;
            // Each subkey must sort strictly after the one before it, so the subkeys come out in
            // the order FindSubKey's binary search needs and no name appears twice.
            if (i > 0 && reg::CompareNames(key.SubKeys[i - 1].Name, sub.Name) >= 0)
                return Fail(QStringLiteral("the subkeys of \"%1\" are out of order or named twice (\"%2\")")
                                .arg(key.Name, sub.Name));
            // Only subkeys are counted, matching the header's count, which leaves out the
            // container.
            ++m_keys;
            // Every 4096 keys, OnStep gets the running count; a false answer stops the read with
            // the reason "stopped".
            if (m_progress && m_progress->OnStep && m_keys % kStepEvery == 0 && !m_progress->OnStep(m_keys))
                return Fail(QStringLiteral("stopped"));
        }
        return true;
    }

    std::int64_t Left() const noexcept { return m_end - m_p; }
    std::int64_t Keys() const noexcept { return m_keys; }
    std::int64_t Values() const noexcept { return m_values; }
    const QString& Error() const noexcept { return m_error; }

private:
    // Only the first reason is kept, so failures reported further up the recursion do not
    // overwrite it.
    bool Fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }
    bool ReadU32(std::uint32_t& v, const QString& what)
    {
        if (Left() < 4)
            return Fail(QStringLiteral("the file ends inside %1").arg(what));
        v = GetU32(m_p);
        m_p += 4;
        return true;
    }
    // Names are UTF-16 code units of two bytes each; the length is checked against what is left
    // before anything is copied.
    bool ReadName(QString& name, const QString& what)
    {
        std::uint32_t len = 0;
        if (!ReadU32(len, what))
            return false;
        if (std::int64_t(len) * 2 > Left())
            return Fail(QStringLiteral("%1 runs past the end of the file").arg(what));
        name = m_intern.Name(m_p, qsizetype(len));
        m_p += std::size_t(len) * 2;
        return true;
    }

    const char* m_p;
    const char* m_end;
    const TSnapProgress* m_progress;
    std::int64_t m_keys = 0;
    std::int64_t m_values = 0;
    QString m_error;
    TSnapInterner m_intern;
};

/// The header fields that matter, read and checked from the first bytes of a file.
struct THeader
{
    std::uint64_t fileSize = 0;
    std::int64_t createdMs = 0;
    std::uint32_t commentSize = 0;
    std::uint32_t keys = 0;
    std::uint32_t values = 0;
    std::uint32_t bodyCrc = 0;
};

/// Checks the header in `head` (at least the header; the comment too when `head` holds it, else
/// `comment` must) against `fileSize`.
bool ParseHeader(const QByteArray& head, std::int64_t fileSize, THeader& h, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Fewer than 8 bytes is too short to be a snapshot; 8 or more that differ from kMagic is no
    // snapshot.
    if (head.size() < 8 || std::memcmp(head.constData(), kMagic, 8) != 0)
        return fail(head.size() < 8 ? QStringLiteral("the file is too short to be a snapshot")
                                    : QStringLiteral("the file is not a snapshot"));
    if (head.size() < TRegSnapshot::kHeaderSize)
        return fail(QStringLiteral("the file is cut short inside its header"));
    const char* p = head.constData();
    const std::uint32_t version = GetU32(p + 8);
    if (version != TRegSnapshot::kVersion)
        return fail(QStringLiteral("the snapshot is of format version %1; this program reads version %2")
                        .arg(version)
                        .arg(TRegSnapshot::kVersion));
    if (GetU32(p + 12) != std::uint32_t(TRegSnapshot::kHeaderSize))
        return fail(QStringLiteral("the snapshot's header has a wrong size"));
    h.fileSize = GetU64(p + 16);
    h.createdMs = std::int64_t(GetU64(p + 24));
    h.commentSize = GetU32(p + 32);
    h.keys = GetU32(p + 36);
    h.values = GetU32(p + 40);
    h.bodyCrc = GetU32(p + 44);
    // The recorded size must equal the real size exactly: a smaller file is cut short, and a
    // larger one has bytes after the snapshot. The extra byte LoadFromFile reads shows up here.
    if (std::int64_t(h.fileSize) != fileSize)
        return fail(
            std::int64_t(h.fileSize) > fileSize
                ? QStringLiteral("the file is cut short: %1 of %2 bytes").arg(fileSize).arg(h.fileSize)
                : QStringLiteral("the file is %1 bytes long, its header says %2").arg(fileSize).arg(h.fileSize));
    // The comment must fit in the file before head is expected to hold it.
    if (std::int64_t(TRegSnapshot::kHeaderSize) + h.commentSize > fileSize)
        return fail(QStringLiteral("the comment runs past the end of the file"));
    if (head.size() < TRegSnapshot::kHeaderSize + qsizetype(h.commentSize))
        return fail(QStringLiteral("the file is cut short inside its comment"));
    // The header's checksum covers its first 60 bytes and the comment, just as MakeHeader computed
    // it.
    std::uint32_t crc = SnapshotCrc32(p, 60);
    crc = SnapshotCrc32(p + TRegSnapshot::kHeaderSize, h.commentSize, crc);
    if (crc != GetU32(p + 60))
        return fail(QStringLiteral("the snapshot's header checksum is wrong"));
    return true;
}

// Prefixes the reason with the path in native separators.
QString Reason(const QString& path, const QString& why)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
}

/// Opens a snapshot file to read: only a regular file, opened without waiting on it (a pipe or a
/// device in its place would block). The descriptor, or -1 with the reason.
int OpenSnapshotFile(const QString& path, struct stat* st, QString* why)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = ErrnoText(errno);
        return -1;
    }
    // fstat on the opened descriptor decides, so the check and the later reads concern the same
    // file.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK was needed only for the open; reads of the regular file then block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

/// Reads up to `max` bytes from `fd` into `out` (appended); false with the reason on a read error.
bool ReadUpTo(int fd, qint64 max, QByteArray& out, QString* why)
{
    // out is grown to the full size first, then cut back to what was read; on a read error it
    // returns to its old size. End of file ends the loop early.
    const qsizetype start = out.size();
    out.resize(start + qsizetype(max));
    qint64 done = 0;
    while (done < max) {
        const ssize_t n = ::read(fd, out.data() + start + done, size_t(max - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = ErrnoText(errno);
            out.truncate(start);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    out.truncate(start + qsizetype(done));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t SnapshotCrc32(const void* data, std::size_t size, std::uint32_t crc) noexcept
{
    // Uses slicing-by-8 over whole 8-byte groups, then goes byte by byte. The incoming crc is
    // inverted on entry and the result on exit, so passing one call's result as crc continues the
    // checksum: SnapshotCrc32(b, nb, SnapshotCrc32(a, na)) equals the checksum of a followed by b.
    const auto& t = CrcTables().t;
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    while (size >= 8) {
        // The first four bytes are read little-endian and merged with the register; the other four
        // go straight through their tables.
        const std::uint32_t lo = (std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                  (std::uint32_t(p[3]) << 24)) ^
                                 crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// Writes through a temporary file in the target's folder and moves it into place. With replace
// false, an existing target is left alone and reported through exists.
bool WriteAtomically(const QString& path, const TFill& fill, bool replace, QString* error, bool* exists)
{
    if (exists)
        *exists = false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    QString why;
    const TSafeFolder folder = TSafeFolder::Open(info.absolutePath(), &why);
    // What killed writers left: a live writer holds its temporary file locked, and one quiet for a few
    // seconds whose lock can be taken has no writer any more.
    folder.RemoveTemporaries({name}, {}, 5);
    QString temp;
    // Snapshots hold the whole registry: readable by their owner only.
    bool ok = folder.IsOpen() && folder.WriteTemporaryWith(name, fill, &temp, &why, {0600, false, {}}) &&
              folder.Place(temp, name, replace, &why, exists);
    // When the target exists, the message names it; otherwise the reason from the folder or the
    // fill is passed on as it came.
    if (!ok && error)
        *error = exists && *exists ? Reason(path, QStringLiteral("the file exists")) : why;
    return ok;
}

} // namespace

// Writes bytes whole to a file that is put in place atomically and is readable by its owner only.
bool WriteHostFileAtomically(const QString& path, const QByteArray& bytes, bool replace, QString* error, bool* exists)
{
    return WriteAtomically(
        path,
        [&bytes](int fd, QString& why) { return WriteAll(fd, bytes.constData(), std::size_t(bytes.size()), why); },
        replace, error, exists);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A power of two, so InternHash can mask instead of dividing.
constexpr std::size_t kInternSlots = 8192;

// FNV-1a over the bytes, with the size mixed in at the end and the result masked to a slot index.
std::size_t InternHash(const void* data, std::size_t size) noexcept
{
    const auto* b = static_cast<const unsigned char*>(data);
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ b[i]) * 16777619u;
    return (h ^ std::uint32_t(size)) & (kInternSlots - 1);
}

} // namespace

TSnapInterner::TSnapInterner() : m_names(kInternSlots), m_data(kInternSlots) {}

// Each slot holds the last name seen there: a match is returned as a shared copy of the slot's
// string, and a miss replaces the slot. Because the bytes are compared, a collision costs only
// sharing and never gives a wrong name.
QString TSnapInterner::Name(const void* p, qsizetype n)
{
    const std::size_t bytes = std::size_t(n) * 2;
    QString& slot = m_names[InternHash(p, bytes)];
    if (slot.size() != n || std::memcmp(slot.constData(), p, bytes) != 0) {
        slot = QString(n, Qt::Uninitialized);
        if (bytes > 0)
            std::memcpy(slot.data(), p, bytes);
    }
    return slot;
}

QByteArray TSnapInterner::Data(const char* p, qsizetype n)
{
    // Data longer than 16 bytes is copied without interning.
    if (n > 16)
        return QByteArray(p, n);
    QByteArray& slot = m_data[InternHash(p, std::size_t(n))];
    if (slot.size() != n || std::memcmp(slot.constData(), p, std::size_t(n)) != 0)
        slot = QByteArray(p, n);
    return slot;
}

// ---------------------------------------------------------------------------------------------

LONG RegReadTreeW(HKEY key, TSnapKey& out, TRegTreeRead& how)
{
    // With no current machine there is no registry to read.
    if (!TMachine::HasCurrent())
        return ERROR_INVALID_HANDLE;
    return TMachine::Current().Registry().ReadTree(key, out, how);
}

// Binary search by CompareNames; SubKeys must be in the order that SortSubKeys or Decode leaves
// them.
const TSnapKey* TSnapKey::FindSubKey(const QString& name) const
{
    auto it = std::lower_bound(SubKeys.begin(), SubKeys.end(), name,
                               [](const TSnapKey& k, const QString& n) { return reg::CompareNames(k.Name, n) < 0; });
    if (it == SubKeys.end() || reg::CompareNames(it->Name, name) != 0)
        return nullptr;
    return &*it;
}

void TSnapKey::SortSubKeys()
{
    auto less = [](const TSnapKey& a, const TSnapKey& b) { return reg::CompareNames(a.Name, b.Name) < 0; };
    // Sorting is skipped when the order is already right, as it is after a Decode.
    if (!std::is_sorted(SubKeys.begin(), SubKeys.end(), less))
        std::sort(SubKeys.begin(), SubKeys.end(), less);
    for (TSnapKey& k : SubKeys)
        k.SortSubKeys();
}

// Adds to the counts, so callers start them at 0; this key itself is not counted.
void TSnapKey::CountBelow(std::int64_t& keys, std::int64_t& values) const
{
    values += std::int64_t(Values.size());
    keys += std::int64_t(SubKeys.size());
    for (const TSnapKey& k : SubKeys)
        k.CountBelow(keys, values);
}

// ---------------------------------------------------------------------------------------------

void TRegSnapshot::Clear()
{
    // Resets the tree and every field, FileName included.
    m_root = TSnapKey();
    Comment.clear();
    Created = QDateTime();
    FileName.clear();
}

std::int64_t TRegSnapshot::KeyCount() const
{
    std::int64_t keys = 0;
    std::int64_t values = 0;
    m_root.CountBelow(keys, values);
    return keys;
}

const TSnapKey* TRegSnapshot::FindKey(const QString& fullPath) const
{
    const TSnapKey* key = &m_root;
    // Empty parts are skipped, so leading, trailing or doubled backslashes are allowed and an
    // empty path gives the container.
    for (const QString& part : fullPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->FindSubKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

bool TRegSnapshot::Plan(void* plan, QString* error) const
{
    // plan points to a TEncodePlan, filled here with the comment's UTF-8, the creation time and
    // the sizes; false means some count exceeds the 32-bit fields.
    auto& p = *static_cast<TEncodePlan*>(plan);
    p.comment = Comment.toUtf8();
    p.createdMs = Created.isValid() ? Created.toMSecsSinceEpoch() : 0;
    if (!RecordSize(m_root, p.body, p.keys, p.values) || p.keys > std::int64_t(kMaxCount) ||
        p.values > std::int64_t(kMaxCount) || std::uint64_t(p.comment.size()) > kMaxCount) {
        if (error)
            *error = QStringLiteral("the snapshot holds more than the file format can count");
        return false;
    }
    return true;
}

bool TRegSnapshot::Encode(QByteArray& bytes, QString* error) const
{
    bytes.clear();
    TEncodePlan plan;
    if (!Plan(&plan, error))
        return false;
    // The header is held as zeros and overwritten once the body's checksum is known.
    bytes.reserve(qsizetype(plan.FileSize()));
    bytes.append(QByteArray(kHeaderSize, '\0'));
    bytes.append(plan.comment);
    TBodyWriter writer([&bytes](const char* data, std::size_t size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    // The in-memory sink never fails, so Finish's result carries nothing here.
    writer.Key(m_root);
    (void)writer.Finish();
    const QByteArray header = MakeHeader(plan, writer.Crc());
    std::memcpy(bytes.data(), header.constData(), kHeaderSize);
    return true;
}

bool TRegSnapshot::WriteFile(const QString& path, bool replace, QString* error, bool* exists) const
{
    TEncodePlan plan;
    QString why;
    if (!Plan(&plan, &why)) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    // Written as it is encoded, through a small buffer: a whole-file copy in memory would cost more
    // than the writing itself. The header, with the body's checksum, comes last.
    return WriteAtomically(
        path,
        [&](int fd, QString& fault) {
            // A zero header stands in until the body's checksum is known. It is then overwritten
            // at offset 0 with pwrite, which leaves the file offset alone.
            const QByteArray blank(kHeaderSize, '\0');
            if (!WriteAll(fd, blank.constData(), std::size_t(kHeaderSize), fault) ||
                !WriteAll(fd, plan.comment.constData(), std::size_t(plan.comment.size()), fault))
                return false;
            // The pipe starts writing right after the header and comment, where the two writes
            // before it left the offset.
            TChunkPipe pipe(fd, off_t(kHeaderSize) + off_t(plan.comment.size()));
            TBodyWriter writer([&pipe](std::vector<char>& buf, std::size_t fill) { return pipe.Hand(buf, fill); });
            writer.Key(m_root);
            (void)writer.Finish();
            // Finish joins the pipe's thread, so its checksum is final and any write error becomes
            // the fault.
            if (!pipe.Finish(&fault))
                return false;
            const QByteArray header = MakeHeader(plan, pipe.Crc());
            if (::pwrite(fd, header.constData(), std::size_t(kHeaderSize), 0) != kHeaderSize) {
                fault = QStringLiteral("cannot write: %1").arg(ErrnoText(errno));
                return false;
            }
            return true;
        },
        replace, error, exists);
}

bool TRegSnapshot::Decode(const QByteArray& bytes, QString* error, const TSnapProgress* progress)
{
    // Clears first, so a failure leaves an empty snapshot. The body's checksum is checked before
    // parsing, so damaged bytes never reach the reader.
    Clear();
    THeader h;
    if (!ParseHeader(bytes, bytes.size(), h, error))
        return false;
    const char* body = bytes.constData() + kHeaderSize + h.commentSize;
    const char* end = bytes.constData() + bytes.size();
    if (SnapshotCrc32(body, std::size_t(end - body)) != h.bodyCrc) {
        if (error)
            *error = QStringLiteral("the snapshot's checksum is wrong: the file is damaged");
        return false;
    }
    if (progress && progress->OnTotal)
        progress->OnTotal(h.keys);
    TSnapKey root;
    TBodyReader reader(body, end, progress);
    QString why;
    // After the tree is read, no bytes may follow it, the container must have no name and no
    // values, and the counts read must match the header's.
    if (!reader.ReadKey(root, 0))
        why = reader.Error();
    else if (reader.Left() != 0)
        why = QStringLiteral("%1 bytes follow the last key").arg(reader.Left());
    else if (!root.Name.isEmpty() || !root.Values.empty())
        why = QStringLiteral("the container key has a name or values");
    else if (reader.Keys() != h.keys || reader.Values() != h.values)
        why = QStringLiteral("the file holds %1 keys and %2 values, its header says %3 and %4")
                  .arg(reader.Keys())
                  .arg(reader.Values())
                  .arg(h.keys)
                  .arg(h.values);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    m_root = std::move(root);
    Comment = QString::fromUtf8(bytes.constData() + kHeaderSize, qsizetype(h.commentSize));
    // Created comes back in UTC; a 0 in the file gives the epoch, not an invalid time.
    Created = QDateTime::fromMSecsSinceEpoch(h.createdMs, Qt::UTC);
    return true;
}

bool TRegSnapshot::SaveToFile(const QString& path, QString* error)
{
    // FileName is cleared first and set only after the write succeeds.
    FileName.clear();
    if (!WriteFile(path, true, error, nullptr))
        return false;
    FileName = QFileInfo(path).absoluteFilePath();
    return true;
}

bool TRegSnapshot::SaveAsNewFile(const QString& path, QString* savedPath, QString* error)
{
    FileName.clear();
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    // Tries the name itself, then stem_2 up to stem_9999 with the suffix kept: snap.dat,
    // snap_2.dat, snap_3.dat. Any failure other than an existing file stops at once with that
    // error.
    for (int n = 1; n < 10000; ++n) {
        QString name = n == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(n);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        const QString target = dir + QLatin1Char('/') + name;
        bool exists = false;
        if (WriteFile(target, false, error, &exists)) {
            FileName = target;
            if (savedPath)
                *savedPath = target;
            return true;
        }
        if (!exists)
            return false;
    }
    if (error)
        *error = Reason(info.absoluteFilePath(), QStringLiteral("no free name"));
    return false;
}

bool TRegSnapshot::LoadFromFile(const QString& path, QString* error, const TSnapProgress* progress)
{
    Clear();
    QString why;
    struct stat st
    {
    };
    const int fd = OpenSnapshotFile(path, &st, &why);
    if (fd < 0) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    // The size is checked before anything is read; a file that grows meanwhile is cut at one byte
    // past it, which the checks below refuse.
    QByteArray bytes;
    const bool tooBig = qint64(st.st_size) > kMaxSnapshotFileBytes;
    // Example: a snapshot whose header says 1000 bytes and which grows to 1200 bytes after fstat
    // is read as 1001 bytes and refused by the size check.
    const bool read = !tooBig && ReadUpTo(fd, qint64(st.st_size) + 1, bytes, &why);
    ::close(fd);
    if (tooBig)
        why = QStringLiteral("it is larger than %1 MiB, more than any snapshot holds").arg(kMaxSnapshotFileBytes >> 20);
    if (tooBig || !read) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    if (!Decode(bytes, &why, progress)) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    FileName = QFileInfo(path).absoluteFilePath();
    return true;
}

// Reads only the header and the comment, never the body, so the body's checksum is not checked
// here.
bool TRegSnapshot::ReadComment(const QString& path, QString& comment, QDateTime* created, QString* error)
{
    comment.clear();
    QString why;
    struct stat st
    {
    };
    const int fd = OpenSnapshotFile(path, &st, &why);
    if (fd < 0) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    const std::int64_t size = std::int64_t(st.st_size);
    QByteArray head;
    bool read = ReadUpTo(fd, kHeaderSize, head, &why);
    THeader h;
    // The comment is read only when the header starts like a snapshot's and its comment fits in
    // the file; otherwise ParseHeader names the fault from what was read.
    if (read && head.size() == kHeaderSize && std::memcmp(head.constData(), kMagic, 8) == 0) {
        const std::uint32_t commentSize = GetU32(head.constData() + 32);
        if (std::int64_t(kHeaderSize) + commentSize <= size)
            read = ReadUpTo(fd, commentSize, head, &why);
    }
    ::close(fd);
    if (!read) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    if (!ParseHeader(head, size, h, &why)) {
        if (error)
            *error = Reason(path, why);
        return false;
    }
    comment = QString::fromUtf8(head.constData() + kHeaderSize, qsizetype(h.commentSize));
    if (created)
        *created = QDateTime::fromMSecsSinceEpoch(h.createdMs, Qt::UTC);
    return true;
}

} // namespace cvn
