#include "engine/uRegSnapshots.h"

#include "engine/uRegistryScan.h"
#include "platform/uRegTree.h"
#include "platform/uWinReg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace cvn {

namespace {

/// How many keys pass between two step reports of a read key by key.
constexpr std::int64_t kStepEvery = 256;
/// How often a read in one piece reports its steps.
constexpr int kStepMilliseconds = 20;
/// Deeper than the registry lets any path go: a read stops descending there.
constexpr int kMaxReadDepth = 512;

/// Closes a handle when it goes out of scope.
class THandleCloser
{
public:
    explicit THandleCloser(HKEY key) noexcept : m_key(key) {}
    ~THandleCloser() { RegCloseKey(m_key); }
    THandleCloser(const THandleCloser&) = delete;
    THandleCloser& operator=(const THandleCloser&) = delete;

private:
    HKEY m_key;
};

/// Errors after which a key is left out of a snapshot instead of failing it: its security refuses
/// reading, or it was deleted while the snapshot was read.
bool IsSkippable(LONG rc)
{
    return rc == ERROR_ACCESS_DENIED || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_KEY_DELETED;
}

} // namespace

QString SnapshotFileTitle(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyMMdd_HHmmss"));
}

std::vector<TSnapshotFileRec> ListSnapshots(const QString& folder)
{
    std::vector<TSnapshotFileRec> list;
    QDir dir(QDir(folder).absolutePath());
    if (folder.isEmpty() || !dir.exists())
        return list;
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.snp")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& f : files) {
        const QDateTime when = f.lastModified();
        if (!when.isValid())
            continue;
        TSnapshotFileRec rec;
        rec.wsFileName = f.absoluteFilePath();
        rec.dtDate = when.toLocalTime();
        // A damaged header gives an empty comment; the file is still listed so it can be deleted.
        (void)TRegSnapshot::ReadComment(rec.wsFileName, rec.wsComment);
        list.push_back(std::move(rec));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const TSnapshotFileRec& a, const TSnapshotFileRec& b) { return a.dtDate < b.dtDate; });
    return list;
}

bool DeleteSnapshot(const QString& fileName, QString* error)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QFile file(path);
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("%1: the file does not exist").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.remove()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Taking a snapshot

struct TRegSnapshotTaker::TReadState
{
    std::int64_t keys = 0;  ///< keys read
    std::int64_t steps = 0; ///< keys read down to the depth level
    std::u16string name;    ///< buffers reused by every key
    QByteArray data;
    /// The subkey names of the key being read at each level, kept from key to key so that listing
    /// the subkeys allocates nothing once the lists have grown (a deque: deeper levels added while a
    /// shallower list is in use leave it where it is).
    std::deque<std::vector<QString>> names;
    TSnapInterner intern;
    QString error;
};

TRegSnapshotTaker::TRegSnapshotTaker() = default;

TRegSnapshotTaker::~TRegSnapshotTaker()
{
    StopCount();
}

void TRegSnapshotTaker::StartCount()
{
    if (IsCounting() || KeyList.isEmpty())
        return;
    StopCount();
    m_pool = std::make_unique<TMultiThreader>(QStringLiteral("snp"));
    (void)m_pool->SetMaxThreadsRun(4);
    m_total = 0;
    m_pool->OnThreadTerminate = [this](TMultiThreaderElement* worker) {
        if (auto* counter = dynamic_cast<TThreadCountReg*>(worker))
            m_total += counter->iKeysCounted.load();
    };
    m_pool->OnTerminateAll = [this](TMultiThreader* pool) {
        // A stopped count is no total.
        if (!pool->bTerminating.load() && OnTotal)
            OnTotal(m_total);
    };
    for (const QString& keyText : KeyList) {
        HKEY root = 0;
        QString path;
        QString rootName;
        if (!SplitRegPathW(keyText, root, path, rootName))
            continue;
        HKEY probe = 0;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &probe) != ERROR_SUCCESS)
            continue;
        RegCloseKey(probe);
        auto counter = std::make_unique<TThreadCountReg>();
        counter->iMaxLevel = iDepthLevel;
        counter->ClassScanReg->ClearKeys();
        counter->ClassScanReg->AddKey(root, path, QString(), TSearchInSet{TSearchIn::siRegPath});
        counter->ClassScanReg->ClearExcludedKeys();
        counter->ConnectClassScanReg();
        m_pool->Add(std::move(counter));
    }
    if (m_pool->Count() > 0)
        m_pool->StartAll();
}

void TRegSnapshotTaker::StopCount()
{
    if (!m_pool)
        return;
    // A counter that ended waits in a synchronized call for the main thread: the wait serves it, and
    // the pool is emptied only once nothing runs any more, so emptying it cannot fail.
    while (m_pool->IsRunning()) {
        m_pool->TerminateAll();
        (void)m_pool->WaitForAll(100);
    }
    m_pool->Clear();
    m_pool.reset();
}

bool TRegSnapshotTaker::IsCounting() const
{
    return m_pool && m_pool->IsRunning();
}

bool TRegSnapshotTaker::ReadKey(HKEY key, TSnapKey& out, int level, TReadState& st)
{
    if (m_stop.load())
        return false;
    ++st.keys;
    if (level <= iDepthLevel)
        ++st.steps;
    if (st.keys % kStepEvery == 0 && OnStep) {
        OnStep(st.steps);
        if (m_stop.load())
            return false;
    }

    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0;
    DWORD values = 0;
    DWORD maxValueNameLen = 0;
    DWORD maxValueLen = 0;
    LONG rc = RegQueryInfoKeyW(key, &subKeys, &maxSubKeyLen, &values, &maxValueNameLen, &maxValueLen, nullptr);
    if (rc != ERROR_SUCCESS) {
        st.error = QStringLiteral("cannot read key \"%1\": error %2").arg(out.Name).arg(rc);
        return false;
    }

    // The counts the key gave bound both listings: each item costs one call of the registry (each
    // taking its lock), and asking past the end once more per list would add a fifth to a read.
    out.Values.reserve(values);
    for (DWORD i = 0; i < values; ++i) {
        if (st.name.size() < std::size_t(maxValueNameLen) + 1)
            st.name.resize(std::size_t(maxValueNameLen) + 1);
        if (st.data.size() < qsizetype(maxValueLen))
            st.data.resize(qsizetype(maxValueLen));
        DWORD nameLen = DWORD(st.name.size());
        DWORD type = 0;
        DWORD size = DWORD(st.data.size());
        rc = RegEnumValueW(key, i, st.name.data(), &nameLen, &type, reinterpret_cast<BYTE*>(st.data.data()), &size);
        if (rc == ERROR_MORE_DATA) {
            // Grown since the key was asked about: ask again, with room to spare.
            (void)RegQueryInfoKeyW(key, nullptr, nullptr, &values, &maxValueNameLen, &maxValueLen, nullptr);
            maxValueNameLen = std::max(maxValueNameLen, DWORD(st.name.size()) * 2);
            maxValueLen = std::max(maxValueLen, DWORD(st.data.size()) * 2 + 16);
            --i;
            continue;
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            if (IsSkippable(rc))
                break;
            st.error = QStringLiteral("cannot read the values of \"%1\": error %2").arg(out.Name).arg(rc);
            return false;
        }
        TSnapValue v;
        v.Name = st.intern.Name(st.name.data(), qsizetype(nameLen));
        v.Type = type;
        v.Data = st.intern.Data(st.data.constData(), qsizetype(size));
        out.Values.push_back(std::move(v));
    }

    if (level >= kMaxReadDepth)
        return true;
    if (st.names.size() <= std::size_t(level))
        st.names.resize(std::size_t(level) + 1);
    std::vector<QString>& names = st.names[std::size_t(level)];
    names.clear();
    names.reserve(subKeys);
    for (DWORD i = 0; i < subKeys; ++i) {
        if (st.name.size() < std::size_t(maxSubKeyLen) + 1)
            st.name.resize(std::size_t(maxSubKeyLen) + 1);
        DWORD nameLen = DWORD(st.name.size());
        rc = RegEnumKeyExW(key, i, st.name.data(), &nameLen, nullptr);
        if (rc == ERROR_MORE_DATA) {
            maxSubKeyLen = std::max(nameLen, DWORD(st.name.size()) * 2);
            --i;
            continue;
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            if (IsSkippable(rc))
                break;
            st.error = QStringLiteral("cannot list the subkeys of \"%1\": error %2").arg(out.Name).arg(rc);
            return false;
        }
        names.push_back(st.intern.Name(st.name.data(), qsizetype(nameLen)));
    }

    out.SubKeys.reserve(names.size());
    for (QString& name : names) {
        HKEY sub = 0;
        // A link key is kept as it is stored (its target value), never followed: a snapshot holds
        // each key once and a link that points back up cannot make the read go round.
        rc = RegOpenKeyExW(key, name, REG_OPTION_OPEN_LINK, KEY_READ, &sub);
        if (rc != ERROR_SUCCESS) {
            if (IsSkippable(rc)) {
                ++SkippedKeys;
                continue;
            }
            st.error = QStringLiteral("cannot open \"%1\\%2\": error %3").arg(out.Name, name).arg(rc);
            return false;
        }
        THandleCloser closer(sub);
        out.SubKeys.emplace_back();
        TSnapKey& child = out.SubKeys.back();
        child.Name = std::move(name);
        if (!ReadKey(sub, child, level + 1, st))
            return false;
    }
    return true;
}

bool TRegSnapshotTaker::ReadTree(HKEY key, TSnapKey& out, TReadState& st, bool& merged)
{
    merged = false;
    TRegTreeRead how;
    how.maxDepth = kMaxReadDepth;
    how.stepDepth = iDepthLevel;
    how.stop = &m_stop;
    LONG rc = ERROR_SUCCESS;
    std::exception_ptr failure;
    auto read = [&] {
        try {
            rc = RegReadTreeW(key, out, how);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (!OnStep) {
        read();
    } else {
        // The registry stays locked for writing while the tree is read: step reports (which may
        // process events, and so reach code that writes) come from this thread, never from inside.
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::thread reader;
        try {
            reader = std::thread([&] {
                read();
                std::lock_guard guard(lock);
                done = true;
                changed.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread to be had: read here, with the steps reported at the end only.
            read();
            done = true;
        }
        try {
            for (;;) {
                {
                    std::unique_lock wait(lock);
                    if (changed.wait_for(wait, std::chrono::milliseconds(kStepMilliseconds), [&] { return done; }))
                        break;
                }
                OnStep(st.steps + how.steps.load());
            }
        } catch (...) {
            // A step report that throws ends the read; the reader is waited for before it goes.
            m_stop = true;
            if (reader.joinable())
                reader.join();
            throw;
        }
        if (reader.joinable())
            reader.join();
    }
    if (failure)
        std::rethrow_exception(failure);
    st.keys += how.keys.load();
    st.steps += how.steps.load();
    SkippedKeys += how.skipped;
    if (rc == kTreeReadMerged) {
        merged = true;
        return false;
    }
    if (rc == kTreeReadStopped || m_stop.load())
        return false;
    if (rc != ERROR_SUCCESS) {
        const QString where = how.failedAt.isEmpty() ? out.Name : out.Name + QLatin1Char('\\') + how.failedAt;
        st.error = QStringLiteral("cannot read \"%1\": error %2").arg(where).arg(rc);
        return false;
    }
    return true;
}

bool TRegSnapshotTaker::ReadRegistry(TRegSnapshot& into, const QString& comment, QString* error)
{
    into.Clear();
    m_stop = false;
    SkippedKeys = 0;
    TReadState st;
    TSnapKey root;
    bool any = false;
    for (const QString& keyText : KeyList) {
        HKEY rootKey = 0;
        QString path;
        QString rootName;
        if (!SplitRegPathW(keyText, rootKey, path, rootName))
            continue;
        HKEY key = 0;
        if (RegOpenKeyExW(rootKey, path, REG_OPTION_OPEN_LINK, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        THandleCloser closer(key);
        // The snapshot's tree follows the path: root, then each element of the key path.
        TSnapKey* parent = &root;
        const QStringList parts = (rootName + QLatin1Char('\\') + path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        for (qsizetype n = 0; n < parts.size(); ++n) {
            auto it = std::find_if(parent->SubKeys.begin(), parent->SubKeys.end(),
                                   [&](const TSnapKey& k) { return reg::SameName(k.Name, parts[n]); });
            if (it == parent->SubKeys.end()) {
                parent->SubKeys.emplace_back();
                parent->SubKeys.back().Name = parts[n];
                it = parent->SubKeys.end() - 1;
            }
            parent = &*it;
        }
        any = true;
        bool merged = false;
        bool read = ReadTree(key, *parent, st, merged);
        if (merged)
            read = ReadKey(key, *parent, 0, st);
        if (!read) {
            if (error)
                *error = m_stop.load() ? QStringLiteral("stopped") : QStringLiteral("%1: %2").arg(keyText, st.error);
            return false;
        }
    }
    if (!any) {
        if (error)
            *error = QStringLiteral("none of the keys to read exists: %1").arg(KeyList.join(QStringLiteral(", ")));
        return false;
    }
    // The last report may still ask to stop.
    if (OnStep) {
        OnStep(st.steps);
        if (m_stop.load()) {
            if (error)
                *error = QStringLiteral("stopped");
            return false;
        }
    }
    root.SortSubKeys();
    into.Root() = std::move(root);
    into.Comment = comment;
    into.Created = QDateTime::currentDateTimeUtc();
    return true;
}

bool TRegSnapshotTaker::Take(const QString& folder, const QString& comment, TRegSnapshot& into, QString* savedPath,
                             QString* error)
{
    into.Clear();
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("no snapshot folder");
        return false;
    }
    const QString dir = QDir(folder).absolutePath();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("%1: the folder cannot be created").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    StartCount();
    const bool read = ReadRegistry(into, comment, error);
    bool saved = false;
    if (read) {
        saved = into.SaveAsNewFile(dir + QLatin1Char('/') + SnapshotFileTitle(into.Created.toLocalTime()) +
                                       QStringLiteral(".snp"),
                                   savedPath, error);
        if (!saved)
            into.Clear();
    }
    StopCount();
    return saved;
}

} // namespace cvn
