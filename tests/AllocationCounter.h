#pragma once

// Counts the heap allocations and frees of the calling thread between start() and stop().
namespace allocationcounter
{
struct Counts
{
    long allocations, frees;
};

void start();
Counts stop();
} // namespace allocationcounter
