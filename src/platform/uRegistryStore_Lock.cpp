#include "platform/uRegistryStore_Lock.h"

namespace cvn::regstore {

std::size_t TTreeLock::ThreadSlot() noexcept
{
    static std::atomic<std::size_t> s_next{0};
    thread_local const std::size_t t_slot = s_next.fetch_add(1, std::memory_order_relaxed) % kCounters;
    return t_slot;
}

void TTreeLock::WaitForWriter(TCounter& mine)
{
    for (;;) {
        if (mine.readers.fetch_sub(1, std::memory_order_seq_cst) == 1)
            mine.readers.notify_all(); // the writer may be waiting for this counter
        while (m_writer.load(std::memory_order_seq_cst) != 0)
            m_writer.wait(1, std::memory_order_seq_cst);
        mine.readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writer.load(std::memory_order_seq_cst) == 0)
            return;
    }
}

void TTreeLock::lock()
{
    m_writers.lock();
    // Announced first, counted after: a reader either sees the announcement and steps back, or is
    // counted here and waited for (both sides order these steps the same way).
    m_writer.store(1, std::memory_order_seq_cst);
    for (TCounter& c : m_counters) {
        for (;;) {
            const std::uint32_t n = c.readers.load(std::memory_order_seq_cst);
            if (n == 0)
                break;
            c.readers.wait(n, std::memory_order_seq_cst);
        }
    }
}

void TTreeLock::unlock()
{
    m_writer.store(0, std::memory_order_seq_cst);
    m_writer.notify_all();
    m_writers.unlock();
}

} // namespace cvn::regstore
