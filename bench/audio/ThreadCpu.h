#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// CPU time used so far, from /proc: every thread of this process by name, and one other process
/// in all (every thread of it, the ones that ended too).
struct CpuSnapshot
{
    struct Thread
    {
        std::string name;
        uint64_t ticks = 0; ///< user and system time, in clock ticks
    };
    std::map<int, Thread> threads; ///< by thread id
    uint64_t peerTicks = 0;
    bool peerSeen = false;
    double atSeconds = 0; ///< steady clock

    /// Takes one now; `peer` is the other process' id (0: none).
    static CpuSnapshot take(long peer);
};

/// What one thread used between two snapshots, in % of one core.
struct ThreadUse
{
    int tid = 0;
    std::string name;
    double percent = 0;
};

/// Every thread alive at the second snapshot, busiest first; a thread born between them counts from
/// zero.
std::vector<ThreadUse> threadUse(const CpuSnapshot &from, const CpuSnapshot &to);
/// What the other process used between the snapshots, in % of one core.
double peerUse(const CpuSnapshot &from, const CpuSnapshot &to);
