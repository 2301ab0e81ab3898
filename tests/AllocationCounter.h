#pragma once

// Counts the heap allocations and frees of the calling thread between start() and stop(), and can
// hold other threads where they allocate.
namespace allocationcounter
{
struct Counts
{
    long allocations, frees;
};

void start();
Counts stop();

// Holds every thread of this name at its next heap allocation until released: a worker made as slow
// as a starved one.
void holdThreadsNamed (const char* name);
void releaseHeldThreads();
} // namespace allocationcounter
