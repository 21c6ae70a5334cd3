/*
 * Builds a 48 kHz stereo Opus stream of the chord with known jumps in its sample position and
 * judges it as if its packets had been received. Each step the judge reports is then matched with
 * the cut that caused it. The cut list is computed once at static initialisation and is ordered by
 * time, which encodeWithCuts relies on as it walks it with a single index. runSelfTest also
 * prints, through leastLargestTurn, how close the chord's phases come to repeating for shifts up
 * to 2 s and up to 4 s.
 */
#include "bench/audio/SelfTest.h"

#include "bench/audio/Chord.h"
#include "bench/audio/ToneJudge.h"

#include "QnScreenShare/h264/OpusCodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 48000;

/// Where the synthetic stream jumps: at `at` seconds of output, `samples` of the chord are left
/// out (positive) or played again (negative).
struct Cut
{
    double at;
    long samples;
    bool excluded; ///< inside the window that is not judged
};

/// The sizes asked for, odd sizes, repeats, one cut in a window not judged, then a sweep of sizes
/// from 10 ms to 2 s, each cut 1.5 s after the last.
std::vector<Cut> cuts()
{
    std::vector<Cut> out{
        {3.0, 480, false},     {6.0, 3840, false},  {9.0052, 24000, false}, {12.0, 48000, false},
        {15.5, 96000, false},  {19.0, 1790, false}, {22.0, -1440, false},   {25.0021, 95999, false},
        {28.0, -24000, false}, {31.0, 24000, true},
    };
    uint32_t random = 12345;
    // 30 cuts at 34, 35.5, ... 77.5 s. Each draws one value from a linear congruential generator
    // with a fixed seed, so the sweep is the same on every run.
    for (double at = 34; at < 34 + 1.5 * 30; at += 1.5) {
        random = random * 1664525u + 1013904223u;
        // random % 95521 is 0..95520, so sizes run from 480 to 96000 samples (10 ms to 2 s). Bit
        // 16 picks the sign, and random % 480 moves the cut up to 10 ms into its slot.
        const long size = 480 + long(random % 95521u);
        out.push_back({at + double(random % 480) / kRate, random & 0x10000 ? -size : size, false});
    }
    return out;
}
const std::vector<Cut> kCuts = cuts();
// Leaves 3 s of chord after the last cut (about 77.5 s), so the judge has readings after it in
// which to settle.
const double kSeconds = kCuts.back().at + 3;

std::vector<ToneJudge::Packet> encodeWithCuts()
{
    OpusCodec encoder;
    encoder.createEncoder();
    std::vector<ToneJudge::Packet> packets;
    std::vector<int16_t> frame(size_t(OpusCodec::kFrameSamples) * 2);
    std::vector<uint8_t> out(size_t(OpusCodec::kMaxPacketBytes));
    long source = 0;
    size_t next = 0;
    const long total = long(kSeconds * kRate);
    // The 16-bit counter wraps 536 packets after 65000, so the stream passes the wrap that the
    // judge has to unwrap.
    uint16_t seq = 65000; // wraps on the way
    for (long o = 0; o + OpusCodec::kFrameSamples <= total; o += OpusCodec::kFrameSamples) {
        for (int m = 0; m < OpusCodec::kFrameSamples; ++m, ++source) {
            // A cut acts at output sample long(at * 48000); for example 9.0052 s gives 432249.
            // From then on the synthesis jumps ahead (or back, for a negative size) while the
            // output index runs on. The exact match needs the cuts in time order.
            if (next < kCuts.size() && o + m == long(kCuts[next].at * kRate))
                source += kCuts[next++].samples;
            double x = 0;
            for (double f : chordTones()) {
                // Keeping only the fraction of a cycle holds the phase exact once source reaches
                // millions of samples.
                const double cycles = f * double(source) / kRate;
                x += kToneAmplitude * std::sin(2 * M_PI * (cycles - std::floor(cycles)));
            }
            // Both channels get the same value. The peak is at most 7 × 0.11 = 0.77 of full scale,
            // about 25231, so int16 cannot overflow.
            frame[size_t(2 * m)] = frame[size_t(2 * m + 1)] = int16_t(std::lround(x * 32767));
        }
        const int bytes = encoder.encode(frame.data(), out.data());
        if (bytes <= 0)
            std::abort();
        // The timestamp is the output sample offset, so timestamps stay continuous across cuts and
        // no clock move should be found. The arrival is 1000 ms plus o / 48, i.e. paced in real
        // time from 1000 ms.
        packets.push_back({seq++, uint32_t(o), false, uint64_t(1000 + o / 48),
                           std::vector<uint8_t>(out.begin(), out.begin() + bytes)});
    }
    return packets;
}

} // namespace

int runSelfTest()
{
    const ToneJudge judge(chordTones(), kRate);
    std::printf("chord:");
    for (double f : chordTones())
        std::printf(" %.2f", f);
    long at2 = 0, at4 = 0;
    const double worst2 = judge.leastLargestTurn(kRate / 100, 2 * kRate, &at2);
    const double worst4 = judge.leastLargestTurn(kRate / 100, 4 * kRate, &at4);
    std::printf(
        " Hz\n  least turn of the tone that turns most, over every shift of 10 ms..2 s: %.1f deg "
        "(at %.3f ms), against a threshold of %.0f deg; over 10 ms..4 s (any two sizes within +-2 s told "
        "from each other): %.1f deg (at %.3f ms)\n",
        worst2, 1000.0 * double(at2) / kRate, ToneJudge::kThreshold, worst4, 1000.0 * double(at4) / kRate);

    // The cut marked excluded lies in an arrival window that is not judged.
    const uint64_t excludedMs = 1000 + uint64_t(31.0 * 1000);
    // The first 1.0 s is skipped. The cut at 31 s arrives at 32000 ms, so the window not judged
    // spans 31500..33000 ms of arrival.
    const ToneJudge::Verdict v = judge.judge(encodeWithCuts(), 1.0, {{excludedMs - 500, excludedMs + 1000}});
    int expectedPieces = 0, expectedSteps = 0, wrong = 0;
    for (const Cut &c : kCuts) {
        const double ms = 1000.0 * double(c.samples) / kRate;
        const ToneJudge::Step *found = nullptr;
        for (const ToneJudge::Step &s : v.steps)
            if (std::fabs(s.at - c.at) < 0.05)
                found = &s;
        const bool right = found && std::fabs(found->shiftMs - ms) < 0.05 && found->excluded == c.excluded;
        wrong += right ? 0 : 1;
        if (!c.excluded) {
            ++expectedSteps;
            // Counted as the judge counts: 1790 samples is 37.29 ms, which gives 4 pieces; 480
            // samples gives 1.
            expectedPieces += std::max(1, int(std::lround(std::fabs(ms) / 10)));
        }
        std::printf("  cut at %6.3f s of %+9.3f ms%s: %s", c.at, ms, c.excluded ? " (window not judged)" : "",
                    found ? "" : "not found\n");
        if (found)
            std::printf("found at %.2f s, %+9.3f ms%s  %s\n", found->at, found->shiftMs,
                        found->excluded ? " (not judged)" : "", right ? "right" : "WRONG");
    }
    // Also demands exactly one step per cut, so no extra steps. It demands zero clock moves and
    // silences too, since the timestamps are continuous and the chord never stops.
    const bool counts = v.phaseSteps == expectedSteps && v.piecesLeftOut == expectedPieces &&
                        v.steps.size() == kCuts.size() && v.clockMoves == 0 && v.silences == 0;
    std::printf("  judged %.0f s: %d phase steps, %d pieces left out (expected %d and %d), %zu steps in all, "
                "%d clock moves, %d silences; phase noise %.2f deg\n",
                v.seconds, v.phaseSteps, v.piecesLeftOut, expectedSteps, expectedPieces, v.steps.size(),
                v.clockMoves, v.silences, v.noise);
    std::printf("selftest %s\n", wrong == 0 && counts ? "passed" : "FAILED");
    return wrong == 0 && counts ? 0 : 1;
}
