#pragma once

#include "bench/audio/ToneJudge.h"

#include <cstdint>
#include <string>
#include <vector>

/// What the sender's sound probe saw of one encoded packet (steady clock, ms).
struct SoundRecord
{
    uint64_t atMs = 0;      ///< when the probe ran, right after the packet was handed over
    uint64_t captureMs = 0; ///< its capture stamp (0: unknown)
    uint64_t packetsSent = 0;
    uint64_t clockMoves = 0;
    uint64_t skipped = 0; ///< packets not sent, captured behind the media clock
    size_t queued = 0;    ///< loopback frames queued at that moment
    int64_t leadUs = 0;   ///< QnRtpStats::soundLeadUs
};

/// A stop of the sink: asked for at `at` seconds into the run for `ms`; when it began and ended.
struct SinkPause
{
    double at = 0;
    int ms = 0;
    uint64_t startMs = 0;  ///< before the sink was suspended
    uint64_t resumeMs = 0; ///< once it was running again
};

/// Readings and clock moves that arrived from a pause's start to this long after its end are not
/// judged: the sink really stopped there.
constexpr uint64_t kAfterResumeMs = 1000;
/// After a resume the capture stamps are watched this long; the delay from capture to send leaves
/// out each pause and this time after it.
constexpr uint64_t kStampWatchMs = 3000;
/// Moves of our media clock are looked for from a pause to this long after its end.
constexpr uint64_t kMoveWatchMs = 5000;

/// The delay from capture to send of the packets sent after `fromMs` and outside `pauses`, and the
/// loopback queue at those moments: one line.
std::string describeDelay(const std::vector<SoundRecord> &log, uint64_t fromMs,
                          const ToneJudge::Windows &pauses);

/// How far the capture stamps of the packets sent after `fromMs` lay ahead of where the sender's
/// reports map them (the lip sync of the sound), in all and by stretches of 30 s: one line.
std::string describeLead(const std::vector<SoundRecord> &log, uint64_t fromMs);

/// For one pause: how long each stream's packets stopped, where our media clock moved after it and
/// by how much the timestamps stepped there, and what was judged in its window (at seconds from
/// `originMs`, by arrival). `ours` and `theirs` as received.
std::string describePause(const SinkPause &pause, uint64_t originMs, const std::vector<SoundRecord> &log,
                          const std::vector<ToneJudge::Packet> &ours,
                          const std::vector<ToneJudge::Packet> &theirs, const ToneJudge::Verdict &oursJudged,
                          const ToneJudge::Verdict &theirsJudged);
