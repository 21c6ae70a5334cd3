/*
 * Turns the sender's probe log and the received packets into text: the delay from capture to send,
 * how far capture stamps lead, and a report for each pause of the sink. A log entry stands for a
 * sent packet only when its packetsSent differs from the entry before it. That is why the loops
 * start at index 1 and compare neighbours, with the first entry serving only as a baseline.
 */
#include "bench/audio/SoundLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...)
{
    // Results longer than 511 characters are cut short; vsnprintf still ends them with a
    // terminator.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// v is taken by value so sorting leaves the caller's data alone. The rank is rounded to nearest:
// with 11 values and q 0.9, 0.9 × 10 + 0.5 = 9.5, which truncates to index 9. An empty input gives
// T(), i.e. zero.
template<typename T> T percentile(std::vector<T> v, double q)
{
    if (v.empty())
        return T();
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

bool inside(const ToneJudge::Windows &windows, uint64_t ms)
{
    // Both ends of a window count as inside.
    return std::any_of(windows.begin(), windows.end(),
                       [ms](const auto &w) { return ms >= w.first && ms <= w.second; });
}

/// The largest gap between packets that arrived from `from` to `to` (steady ms).
uint64_t largestGap(const std::vector<ToneJudge::Packet> &packets, uint64_t from, uint64_t to)
{
    std::vector<uint64_t> at;
    for (const ToneJudge::Packet &p : packets)
        at.push_back(p.arrivalMs);
    std::sort(at.begin(), at.end());
    uint64_t gap = 0;
    // A gap counts when it overlaps [from, to]: its later packet is at or after from and its
    // earlier packet at or before to. With arrivals at 100 and 900 and a range of 500..600, the
    // result is 800.
    for (size_t i = 1; i < at.size(); ++i)
        if (at[i] >= from && at[i - 1] <= to)
            gap = std::max(gap, at[i] - at[i - 1]);
    return gap;
}

/// The packets' timestamps in sequence order, on a sequence counter that does not wrap.
std::vector<uint32_t> timestampsInOrder(const std::vector<ToneJudge::Packet> &packets)
{
    std::vector<std::pair<int64_t, uint32_t>> bySeq;
    // Starts from the first packet's sequence number and adds each signed 16-bit difference, so
    // 65535 followed by 2 adds +3. A jump of more than 32767 reads as going back. Duplicates are
    // kept.
    int64_t extended = packets.empty() ? 0 : packets.front().seq;
    uint16_t last = packets.empty() ? 0 : packets.front().seq;
    for (const ToneJudge::Packet &p : packets) {
        extended += int16_t(uint16_t(p.seq - last));
        last = p.seq;
        bySeq.push_back({extended, p.timestamp});
    }
    std::sort(bySeq.begin(), bySeq.end());
    std::vector<uint32_t> out;
    for (const auto &s : bySeq)
        out.push_back(s.second);
    return out;
}

std::string judgedIn(const std::vector<ToneJudge::Step> &steps, uint64_t from, uint64_t to, uint64_t originMs)
{
    std::string text;
    for (const ToneJudge::Step &s : steps) {
        // Only steps marked excluded whose arrival lies in [from, to] are listed, at seconds from
        // originMs.
        if (!s.excluded || s.arrivalMs < from || s.arrivalMs > to)
            continue;
        char item[48];
        std::snprintf(item, sizeof item, "%s%+.1f ms at %.2f s", text.empty() ? "" : ", ", s.shiftMs,
                      double(int64_t(s.arrivalMs - originMs)) / 1000);
        text += item;
    }
    return text.empty() ? "none" : text;
}

} // namespace

std::string describeDelay(const std::vector<SoundRecord> &log, uint64_t fromMs,
                          const ToneJudge::Windows &pauses)
{
    std::vector<double> delays;
    std::vector<size_t> queued;
    for (size_t i = 1; i < log.size(); ++i) {
        const SoundRecord &r = log[i];
        // Entries with no new packet, entries before fromMs and entries in a pause window are
        // skipped.
        if (r.packetsSent == log[i - 1].packetsSent || r.atMs < fromMs || inside(pauses, r.atMs))
            continue;
        queued.push_back(r.queued);
        // A captureMs of 0 (unknown) still counts toward the queue figures but not toward the
        // delay. The signed cast shows a stamp later than the send as a negative delay.
        if (r.captureMs)
            delays.push_back(double(int64_t(r.atMs - r.captureMs)));
    }
    return format(
        "delay from capture to send (ours): median %.0f ms, p90 %.0f ms, max %.0f ms over %zu packets; "
        "loopback queue median %zu, max %zu frames",
        percentile(delays, 0.5), percentile(delays, 0.9), percentile(delays, 1.0), delays.size(),
        percentile(queued, 0.5), percentile(queued, 1.0));
}

std::string describeLead(const std::vector<SoundRecord> &log, uint64_t fromMs)
{
    std::vector<double> all;
    std::string stretches;
    for (size_t begin = 1; begin < log.size();) {
        // A stretch is 30 s from its first entry, or from fromMs if that is later. That first
        // entry is always below stretchEnd, so i moves past begin and the loop ends.
        const uint64_t stretchEnd = std::max(log[begin].atMs, fromMs) + 30000;
        std::vector<double> stretch;
        size_t i = begin;
        for (; i < log.size() && log[i].atMs < stretchEnd; ++i)
            if (log[i].atMs >= fromMs && log[i].packetsSent != log[i - 1].packetsSent)
                stretch.push_back(double(log[i].leadUs) / 1000);
        begin = i;
        // A stretch with no packets sent at or after fromMs adds nothing to the line.
        if (stretch.empty())
            continue;
        all.insert(all.end(), stretch.begin(), stretch.end());
        stretches += format(" %.0f..%.0f", percentile(stretch, 0.0), percentile(stretch, 1.0));
    }
    return format("  ours: capture stamps ahead of where the reports map them (ms): min %.1f, median %.1f, "
                  "max %.1f; by 30 s:",
                  percentile(all, 0.0), percentile(all, 0.5), percentile(all, 1.0)) +
           stretches;
}

std::string describePause(const SinkPause &pause, uint64_t originMs, const std::vector<SoundRecord> &log,
                          const std::vector<ToneJudge::Packet> &ours,
                          const std::vector<ToneJudge::Packet> &theirs, const ToneJudge::Verdict &oursJudged,
                          const ToneJudge::Verdict &theirsJudged)
{
    // end reaches kAfterResumeMs past the resume, the same span in which readings go unjudged.
    const uint64_t start = pause.startMs, resume = pause.resumeMs, end = resume + kAfterResumeMs;
    std::string out =
        format("pause at %.1f s, %d ms asked (sink stopped for %llu ms): packets stopped for %llu ms "
               "(ours), %llu ms (ffmpeg)\n",
               pause.at, pause.ms, ull(resume - start), ull(largestGap(ours, start - 1000, resume + 3000)),
               ull(largestGap(theirs, start - 1000, resume + 3000)));

    // Our packets after the resume are counted by send time: the first one sent after it is packet
    // 1. The capture stamps there are themselves under test; the count by them is shown beside.
    uint64_t firstSent = 0, firstStamped = 0, stampLag = 0;
    size_t queued = 0;
    for (size_t i = 1; i < log.size(); ++i) {
        const SoundRecord &r = log[i];
        const bool sent = r.packetsSent != log[i - 1].packetsSent;
        // Keeps the queue of the last entry before the sink stopped.
        if (r.atMs < start)
            queued = r.queued;
        // firstSent and firstStamped stay 0 when no such packet exists, and position then shows
        // "-".
        if (sent && !firstSent && r.atMs >= resume)
            firstSent = r.packetsSent;
        if (sent && !firstStamped && r.captureMs >= resume)
            firstStamped = r.packetsSent;
        if (sent && r.captureMs && r.atMs >= resume && r.atMs < resume + kStampWatchMs)
            stampLag = std::max(stampLag, r.atMs - r.captureMs);
    }
    out += format(
        "    %zu frames were queued when the sink stopped; capture to send up to %llu ms in the %llu ms "
        "after the resume\n",
        queued, ull(stampLag), ull(kStampWatchMs));
    const std::vector<uint32_t> ts = timestampsInOrder(ours);
    // The unsigned difference is read as signed, so the first packet after the resume is 1 and
    // earlier ones are 0 or below; for example, packet 98 with first 100 gives -1.
    const auto position = [](uint64_t packet, uint64_t first) {
        return first ? std::to_string(static_cast<long long>(packet - first) + 1) : std::string("-");
    };
    std::string moves;
    for (size_t i = 1; i < log.size(); ++i) {
        const SoundRecord &r = log[i];
        if (r.atMs < start || r.atMs > resume + kMoveWatchMs || r.clockMoves == log[i - 1].clockMoves)
            continue;
        // Packet n of the send count is taken as the nth received timestamp. The step is its
        // timestamp minus the previous one, less one 480-sample frame, in ms at 48 samples per ms:
        // a difference of 960 gives +10.0 ms. Out of range gives 0.
        const size_t k = size_t(r.packetsSent) - 1;
        const double stepMs = k >= 1 && k < ts.size() ? double(int32_t(ts[k] - ts[k - 1]) - 480) / 48.0 : 0;
        // Several moves between two probes are shown as one line with their count.
        const uint64_t count = r.clockMoves - log[i - 1].clockMoves;
        moves +=
            format("\n      packet %s by send time, %s by capture stamp (stamped %+lld ms): timestamps "
                   "stepped %+.1f ms%s",
                   position(r.packetsSent, firstSent).c_str(), position(r.packetsSent, firstStamped).c_str(),
                   static_cast<long long>(r.captureMs - resume), stepMs,
                   count > 1 ? format(" (%llu moves)", ull(count)).c_str() : "");
    }
    out +=
        format("    our media clock moved, from the pause to %llu ms after the resume (packet 1 is the first "
               "after the resume, 0 and below came before it; stamps from the resume):",
               ull(kMoveWatchMs)) +
        (moves.empty() ? std::string(" never") : moves) + "\n";
    // The returned text ends without a newline.
    return out + "    judged in its window (not counted): ours " +
           judgedIn(oursJudged.steps, start, end, originMs) + "; ffmpeg " +
           judgedIn(theirsJudged.steps, start, end, originMs) + "; our clock moves " +
           judgedIn(oursJudged.moves, start, end, originMs);
}
