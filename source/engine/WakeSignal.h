#pragma once

#if defined(__APPLE__)
    #include <dispatch/dispatch.h>
#else
    #include <semaphore.h>
#endif

// A counting semaphore: post() wakes a thread blocked in wait(), or lets its next wait() return at
// once. post() takes no lock, so a real-time thread may call it.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    void post() noexcept;
    void wait() noexcept;

private:
#if defined(__APPLE__)
    dispatch_semaphore_t semaphore;
#else
    sem_t semaphore;
#endif

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;
};
