#pragma once
// TTreeLock: the readers-writer lock of the registry store's tree, whose readers each count on a line of
// their own, so that many walker threads reading side by side never write to memory they share.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace cvn::regstore {

/// A readers-writer lock for many short reads from many threads. A reader adds itself to a counter of its
/// thread's own cache line and looks whether a writer is in; a writer announces itself, then waits until
/// every counter is back to zero. A waiting writer goes before new readers, so a stream of scan threads
/// cannot starve a fix; writers are served one at a time. Not recursive: a thread takes it once. Usable with
/// std::shared_lock and std::unique_lock.
class TTreeLock
{
public:
    TTreeLock() = default;
    TTreeLock(const TTreeLock&) = delete;
    TTreeLock& operator=(const TTreeLock&) = delete;

    void lock_shared()
    {
        TCounter& mine = Mine();
        mine.readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writer.load(std::memory_order_seq_cst) != 0) [[unlikely]]
            WaitForWriter(mine);
    }
    void unlock_shared()
    {
        TCounter& mine = Mine();
        if (mine.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 && m_writer.load(std::memory_order_seq_cst) != 0)
            [[unlikely]]
            mine.readers.notify_all();
    }
    void lock();
    void unlock();

private:
    /// Threads beyond this many share counters (each thread keeps to one for its life).
    static constexpr std::size_t kCounters = 64;
    struct alignas(64) TCounter
    {
        std::atomic<std::uint32_t> readers{0};
    };
    TCounter& Mine() noexcept { return m_counters[ThreadSlot()]; }
    static std::size_t ThreadSlot() noexcept;
    /// A reader that found a writer in steps back, waits for it to leave and comes in again.
    void WaitForWriter(TCounter& mine);

    std::array<TCounter, kCounters> m_counters;
    alignas(64) std::atomic<std::uint32_t> m_writer{0}; ///< 1 while a writer waits for readers or holds the lock
    std::mutex m_writers;                               ///< one writer at a time
};

} // namespace cvn::regstore
