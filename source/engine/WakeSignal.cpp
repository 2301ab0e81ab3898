/*
 * Forwards each call to the platform's own counting semaphore, created with a count of zero, so a
 * wait blocks until something has been posted.
 */
#include "WakeSignal.h"

#include <cerrno>

#if defined(__APPLE__)

WakeSignal::WakeSignal() : semaphore (dispatch_semaphore_create (0)) {}
WakeSignal::~WakeSignal() { dispatch_release (semaphore); }
void WakeSignal::post() noexcept { dispatch_semaphore_signal (semaphore); }
void WakeSignal::wait() noexcept { dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER); }

#else

WakeSignal::WakeSignal() { sem_init (&semaphore, 0, 0); }
WakeSignal::~WakeSignal() { sem_destroy (&semaphore); }
// An atomic increment, and a futex wake only when a thread waits.
void WakeSignal::post() noexcept { sem_post (&semaphore); }

void WakeSignal::wait() noexcept
{
    // A signal handler can interrupt sem_wait without a post; EINTR therefore waits again.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

#endif
