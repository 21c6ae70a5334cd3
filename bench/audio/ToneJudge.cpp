#include "bench/audio/ToneJudge.h"

#include "QnScreenShare/h264/OpusCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

double wrapDegrees(double d)
{
    while (d > 180)
        d -= 360;
    while (d <= -180)
        d += 360;
    return d;
}

} // namespace

ToneJudge::Verdict ToneJudge::judge(std::vector<Packet> packets, double skipSeconds) const
{
    Verdict v;
    if (packets.empty())
        return v;
    // Sequence order, on a sequence counter that does not wrap; a duplicate counts once.
    std::map<int64_t, Packet> ordered;
    int64_t extended = packets.front().seq;
    uint16_t last = packets.front().seq;
    for (Packet &p : packets) {
        extended += int16_t(uint16_t(p.seq - last));
        last = p.seq;
        ordered.emplace(extended, std::move(p));
    }
    v.lostInTransit = int((ordered.rbegin()->first - ordered.begin()->first + 1) - int64_t(ordered.size()));

    OpusCodec decoder;
    decoder.createDecoder();
    std::vector<int16_t> track; // the left channel, as decoded in order
    const size_t skip = size_t(skipSeconds * m_rate);
    bool havePrevious = false;
    int64_t previousSeq = 0;
    uint32_t previousTimestamp = 0;
    int previousSamples = 0;
    for (const auto &kv : ordered) {
        const Packet &p = kv.second;
        int16_t pcm[OpusCodec::kMaxPacketSamples * 2];
        const int samples =
            decoder.decode(p.payload.data(), int(p.payload.size()), pcm, OpusCodec::kMaxPacketSamples);
        if (samples <= 0)
            continue;
        // The clock moved where a packet's timestamp is not the previous one's plus its samples.
        if (havePrevious && kv.first == previousSeq + 1 && track.size() >= skip &&
            int32_t(p.timestamp - previousTimestamp) != previousSamples)
            ++v.clockMoves;
        havePrevious = true;
        previousSeq = kv.first;
        previousTimestamp = p.timestamp;
        previousSamples = samples;
        for (int i = 0; i < samples; ++i)
            track.push_back(pcm[2 * i]);
    }

    // The tone's phase and level every 10 ms, against a clock that runs on with the samples.
    const size_t chunk = size_t(m_rate / 100);
    const double w = 2 * M_PI * m_frequency / m_rate;
    struct Reading
    {
        double phase, level;
    };
    std::vector<Reading> readings;
    for (size_t from = skip; from + chunk <= track.size(); from += chunk) {
        double re = 0, im = 0;
        for (size_t n = from; n < from + chunk; ++n) {
            const double a = w * double(n % size_t(m_rate)); // n mod one second keeps the angle small
            re += track[n] * std::cos(a);
            im += track[n] * std::sin(a);
        }
        readings.push_back({std::atan2(im, re) * 180 / M_PI, 2 * std::hypot(re, im) / double(chunk)});
    }
    v.seconds = double(readings.size()) * double(chunk) / m_rate;
    if (readings.size() < 3)
        return v;
    std::vector<double> levels;
    for (const Reading &r : readings)
        levels.push_back(r.level);
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    const double quiet = 0.3 * levels[levels.size() / 2];
    // One piece of sound left out turns the phase by the tone's advance over 10 ms.
    const double advance = std::fabs(wrapDegrees(360.0 * m_frequency * double(chunk) / m_rate));

    // A step is counted once the phase has settled at a new level for two readings in a row (the
    // reading that straddles the cut is a mixture of both sides).
    bool haveBase = false;
    bool silent = false;
    double base = 0;
    for (size_t j = 0; j < readings.size(); ++j) {
        if (readings[j].level < quiet) {
            if (!silent)
                ++v.silences;
            silent = true;
            haveBase = false;
            continue;
        }
        silent = false;
        if (!haveBase) {
            base = readings[j].phase;
            haveBase = true;
            continue;
        }
        const double d = wrapDegrees(readings[j].phase - base);
        if (std::fabs(d) <= 15) {
            base = readings[j].phase;
            continue;
        }
        if (j + 2 >= readings.size() || readings[j + 1].level < quiet || readings[j + 2].level < quiet ||
            std::fabs(wrapDegrees(readings[j + 2].phase - readings[j + 1].phase)) > 10)
            continue; // not settled yet
        const double step = wrapDegrees(readings[j + 2].phase - base);
        if (std::fabs(step) > 15) {
            ++v.phaseSteps;
            v.piecesLeftOut += std::max(1, int(std::lround(std::fabs(step) / advance)));
            if (v.phaseSteps <= 8) {
                char text[64];
                std::snprintf(text, sizeof text, "%s%.2f s: %+.0f deg", v.where.empty() ? "" : ", ",
                              skipSeconds + double(j) * double(chunk) / m_rate, step);
                v.where += text;
            }
        }
        base = readings[j + 2].phase;
        j += 2;
    }
    return v;
}
