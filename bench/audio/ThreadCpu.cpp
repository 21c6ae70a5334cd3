/*
 * Reads CPU time from /proc. CpuSnapshot::take records the user plus system ticks of each thread
 * of this process and of one other process, with a steady-clock instant. threadUse and peerUse
 * turn two snapshots into percent of one core, converting ticks with sysconf(_SC_CLK_TCK).
 */
#include "bench/audio/ThreadCpu.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

/// utime + stime of a /proc stat file (fields 14 and 15; the name in field 2 may hold spaces).
bool readTicks(const std::string &path, uint64_t &ticks)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The name in field 2 sits in parentheses and may hold spaces or ')', so the last ')' marks
    // its end and the counting resumes at field 3.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    uint64_t user = 0, system = 0;
    // Stops after field 15; a shorter line leaves the missing fields at 0 and still returns true.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    ticks = user + system;
    return true;
}

double percentOf(uint64_t ticks, double seconds)
{
    // For example, 50 ticks at 100 ticks a second over 1 s gives 50%. An interval of zero or less
    // gives 0.
    return seconds > 0 ? 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds : 0;
}

} // namespace

CpuSnapshot CpuSnapshot::take(long peer)
{
    CpuSnapshot s;
    s.atSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (peer > 0)
        s.peerSeen = readTicks("/proc/" + std::to_string(peer) + "/stat", s.peerTicks);
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *e = readdir(dir)) {
            // Skips the "." and ".." entries.
            if (e->d_name[0] == '.')
                continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            Thread t;
            std::ifstream comm(base + "/comm");
            std::getline(comm, t.name);
            if (readTicks(base + "/stat", t.ticks))
                s.threads[std::atoi(e->d_name)] = t;
        }
        closedir(dir);
    }
    return s;
}

std::vector<ThreadUse> threadUse(const CpuSnapshot &from, const CpuSnapshot &to)
{
    const double seconds = to.atSeconds - from.atSeconds;
    std::vector<ThreadUse> use;
    for (const auto &kv : to.threads) {
        const auto was = from.threads.find(kv.first);
        const uint64_t before = was == from.threads.end() ? 0 : was->second.ticks;
        use.push_back({kv.first, kv.second.name,
                       percentOf(kv.second.ticks - std::min(before, kv.second.ticks), seconds)});
    }
    std::sort(use.begin(), use.end(),
              [](const ThreadUse &a, const ThreadUse &b) { return a.percent > b.percent; });
    return use;
}

double peerUse(const CpuSnapshot &from, const CpuSnapshot &to)
{
    // A snapshot without the peer, or a count that went down, gives 0.
    if (!from.peerSeen || !to.peerSeen || to.peerTicks < from.peerTicks)
        return 0;
    return percentOf(to.peerTicks - from.peerTicks, to.atSeconds - from.atSeconds);
}
